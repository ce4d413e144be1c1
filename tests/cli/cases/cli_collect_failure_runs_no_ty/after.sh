if [ -e ../ty-ran ]; then echo "ty ran"; else echo "ty did not run"; fi
