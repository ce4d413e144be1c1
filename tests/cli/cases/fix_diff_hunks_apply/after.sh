echo "== --diff wrote nothing"
md5sum -c --quiet ../before.md5 && ls -A
# The diff applied by real patch tools gives exactly the bytes --fix writes,
# for files named one by one and for a directory argument.
cp -r . ../fixed && cp -r . ../by_git && cp -r . ../by_patch
(cd ../fixed && brevant --fix . > /dev/null 2>&1)
brevant --diff *.py > ../named.patch
(cd ../by_git && git apply ../named.patch) && echo "== git apply: $(diff -r ../fixed ../by_git && echo same bytes as --fix)"
brevant --diff . > ../dot.patch
(cd ../by_patch && patch -s -p1 < ../dot.patch) && echo "== patch -p1: $(diff -r ../fixed ../by_patch && echo same bytes as --fix)"
