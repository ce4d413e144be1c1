stat -c '%i %y' c.py > ../c.before
