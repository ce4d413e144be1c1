cat lib.py main.py
/usr/bin/python3 -B main.py > ../after.txt && cmp ../before.txt ../after.txt && echo "== main.py prints the same"
