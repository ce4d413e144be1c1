truncate -s 4G huge.py
