printf 'x = 1\n\377\n' > "$(printf 'bad\377.py')"
