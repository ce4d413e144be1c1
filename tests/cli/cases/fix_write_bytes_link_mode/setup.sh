printf '\357\273\277def f(a=1):\r\n    return a\r\n' > bom_crlf.py
printf 'def g(b=2):\n    return b\n' > plain.py
mkdir real
printf 'def h(c=3):\n    return c\n' > real/target.py
chmod 754 real/target.py
ln -s real/target.py link.py
