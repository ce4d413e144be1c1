# 150 files to fix, more than the 64 descriptors the fix run below may open.
i=0
while [ $i -lt 150 ]; do
  n=$(printf '%03d' $i)
  printf 'def f%s(a=%s):\n    return a\n\n\nf%s()\n' $i $i $i > m$n.py
  i=$((i + 1))
done
