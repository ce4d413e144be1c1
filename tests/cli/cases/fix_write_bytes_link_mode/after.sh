echo "== bom_crlf.py"; cat -A bom_crlf.py
echo "== plain.py"; cat -A plain.py
echo "== link.py"; readlink link.py
echo "== real/target.py"; stat -c %a real/target.py; cat real/target.py
echo "== files left in the tree"; ls -A . real
