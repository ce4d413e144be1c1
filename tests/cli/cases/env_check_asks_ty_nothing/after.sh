echo "== the check ran ty with:"
cat ../ty-asked
rm ../ty-asked
echo "== --diff: status $(brevant --diff app.py > /dev/null 2>&1; echo $?), ty ran with:"
cat ../ty-asked
