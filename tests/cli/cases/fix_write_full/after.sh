for f in a.py b.py c.py d.py; do echo "== $f"; cat "$f"; done
echo "== c.py keeps its inode and modification time"
[ "$(stat -c '%i %y' c.py)" = "$(cat ../c.before)" ] && echo yes
echo "== files left in the tree"
ls -A
