cat main.py
/usr/bin/python3 -B main.py
../bin/brevant --fix main.py
echo "second run: $?"
