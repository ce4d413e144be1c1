# GNU patch and git apply read the quoted names and give the bytes --fix writes.
cp -r . ../fixed && cp -r . ../by_patch && cp -r . ../by_git
(cd ../fixed && brevant --fix . > /dev/null 2>&1)
brevant --diff . > ../tab.patch
(cd ../by_patch && patch -s -p1 < ../tab.patch) && echo "== patch -p1: $(diff -r ../fixed ../by_patch && echo same bytes as --fix)"
(cd ../by_git && git apply ../tab.patch) && echo "== git apply: $(diff -r ../fixed ../by_git && echo same bytes as --fix)"
