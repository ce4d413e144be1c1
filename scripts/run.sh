#!/usr/bin/env bash
# Sets up, builds and runs brevant on the given paths: scripts/run.sh [brevant options] [paths...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" release brevant >&2
PATH="$root/node_modules/.bin:$PATH" exec "$root/build/release/brevant" "$@"
