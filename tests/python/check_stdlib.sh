#!/bin/sh
# Checks the range invariants of tokens and tree over the standard library of
# the newest CPython here. usage: check_stdlib.sh PYAST_DUMP
set -eu
dump=$1
oracle=python3
for v in /root/.pyenv/versions/3.13*/bin/python3; do [ -x "$v" ] && oracle=$v; done
lib=$("$oracle" -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
find "$lib" -name '*.py' -print0 | sort -z | xargs -0 -n 500 "$dump" --check
