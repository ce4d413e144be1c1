# A `ty` that leaves a mark outside the work tree as its first act.
printf '#!/bin/sh\n: > "%s/../ty-ran"\nexit 0\n' "$PWD" > ../bin/ty
chmod +x ../bin/ty
# Many entries to walk keep the collection busy long enough for a started `ty` to leave its mark.
mkdir many && (cd many && seq 3000 | xargs touch)
