# A latin-1 file that Python runs and the reader refuses.
printf '# -*- coding: latin-1 -*-\nfrom lib import f, Box\n\nLABEL = "caf\351"\n\n\ndef run():\n    f()\n    Box()\n' > legacy.py
/usr/bin/python3 -B main.py > ../before.txt
