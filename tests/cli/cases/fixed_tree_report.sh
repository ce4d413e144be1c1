# What a `--fix` case's after.sh reports on the fixed tree: every Python file,
# whether main.py prints what it printed before the fix (setup.sh saved that
# in ../before.out), and the files a second run would still change.
for f in $(find . -type f \( -name '*.py' -o -name '*.pyi' \) | sort); do echo "== $f"; cat "$f"; done
echo "== behaviour"
/usr/bin/python3 -B main.py > ../after.out 2>&1 || true
if cmp -s ../before.out ../after.out; then echo same; else diff ../before.out ../after.out || true; fi
echo "== second run"
brevant --diff . 2>/dev/null | grep '^+++' || echo "no changes"
