cat a.py
