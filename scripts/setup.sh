#!/usr/bin/env bash
# Installs what building and running brevant need, and with `tests` or `bench`
# also what the tests or the benchmarks use; safe to run again:
#   scripts/setup.sh [tests] [bench]
# Quiet when it succeeds: one line per step that installs something. When a
# step fails, its output is printed and kept in a log file.
set -euo pipefail
cd "$(dirname "$0")/.."

log_dir=${TMPDIR:-/tmp}
# Runs a step with its output sent to a log; prints the log and fails when the step fails.
quietly() {
  local what=$1
  shift
  local log
  log=$(mktemp "$log_dir/brevant-setup.XXXXXX.log")
  echo "brevant setup: $what" >&2
  if ! "$@" >"$log" 2>&1; then
    echo "brevant setup: $what failed; its output (kept in $log):" >&2
    cat "$log" >&2
    return 1
  fi
  rm -f "$log"
}

packages=(cmake ninja-build g++ pkg-config libfmt-dev libcli11-dev libtomlplusplus-dev
  nlohmann-json3-dev libutf8proc-dev libtbb-dev python3)
# The benchmarks' npm packages are the lock file's dev dependencies.
npm_omit=(--omit=dev)
for purpose in "$@"; do
  case "$purpose" in
    # clang and its runtime build the fuzzing target.
    # The installed packages the override tests subclass, the virtual environments they run in,
    # and patch for the diffs they apply.
    tests) packages+=(libgtest-dev libgmock-dev git clang libclang-rt-14-dev patch python3-venv
      python3-yaml python3-pygments python3-setuptools python3-click python3-markdown python3-lxml python3-attr
      python3-pkg-resources python3-requests) ;;
    # The installed packages bench/environment_program overrides, and the virtual environment it runs in.
    bench) packages+=(python3-pyflakes git python3-venv python3-yaml python3-pygments python3-setuptools python3-jwt bc); npm_omit=() ;;
    *) echo "usage: scripts/setup.sh [tests] [bench]" >&2; exit 2 ;;
  esac
done
# One query for every package: a query each costs seconds on a busy machine.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p install ok installed" <<<"$installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  quietly "updating the package lists" "${sudo_cmd[@]}" apt-get update -qq
  quietly "installing ${missing[*]}" env DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# pyright's language server stands behind the stand-in `ty`. The stamp records
# the lock file installed and whether its dev dependencies came with it; a set
# with them serves a run without them too.
stamp=node_modules/.brevant-installed-lock.json
with_dev=node_modules/.brevant-installed-dev
if [ ! -x node_modules/.bin/pyright-langserver ] || ! cmp -s package-lock.json "$stamp" ||
  { ((${#npm_omit[@]} == 0)) && [ ! -e "$with_dev" ]; }; then
  what="pyright"
  ((${#npm_omit[@]})) || what="pyright and the benchmarks' packages"
  quietly "installing $what from package-lock.json" npm ci "${npm_omit[@]}" --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
  ((${#npm_omit[@]})) || touch "$with_dev"
fi
