cp fake/ty ../bin/ty
chmod +x ../bin/ty
