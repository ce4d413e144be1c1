# The fix run under a soft limit of 64 open files replaces all 150 files and leaves no temporary file.
(ulimit -Sn 64 && brevant --fix . > ../fix.out 2> ../fix.err; echo "status $?")
cat ../fix.out
head -c 300 ../fix.err | head -n 1 | cut -c 1-60
cat m000.py m149.py
ls -a | grep -c brevant- || true
