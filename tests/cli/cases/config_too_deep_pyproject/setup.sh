# A dotted key of 50,000 parts, and no [tool.brevant] table: every
# pyproject.toml on the way up is read.
/usr/bin/python3 -c "print('a' + '.a' * 50000 + ' = 1')" > pyproject.toml
