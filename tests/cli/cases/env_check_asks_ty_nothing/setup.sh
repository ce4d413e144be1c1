# A `ty` that records each time it is run and with what, outside the work tree; as a server
# it ends at once, which fails a run that asks it anything.
printf '#!/bin/sh\necho "$*" >> "%s/../ty-asked"\n[ "$1" = version ]\n' "$PWD" > ../bin/ty
chmod +x ../bin/ty
