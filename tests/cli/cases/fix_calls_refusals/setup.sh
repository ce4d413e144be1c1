/usr/bin/python3 -B main.py > ../before.out 2>&1 || true
