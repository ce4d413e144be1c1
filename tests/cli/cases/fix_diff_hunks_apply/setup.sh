printf 'x = 1\ndef f(a=1): pass' > nonl.py
printf '\357\273\277def f(a=1):\r\n    return a\r\n' > bom_crlf.py
find . -type f | sort | xargs md5sum > ../before.md5
