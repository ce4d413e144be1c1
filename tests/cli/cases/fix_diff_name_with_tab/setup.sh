# Names holding a tab (and one a backslash and a quote too), in a directory
# holding one as well.
mkdir "$(printf 'sub\tdir')"
printf 'def g(b=2):\n    return b\n' > "$(printf 'sub\tdir/m.py')"
printf 'def f(a=1):\n    return a\n\n\nf()\n' > "$(printf 'with\ttab \\\\ "q".py')"
