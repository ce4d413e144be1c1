#!/usr/bin/env bash
# The layer check passes on a tree whose includes point down and fails, naming
# the file and the line, on one include that points up.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/support" "$tree/model" "$tree/cli"
printf '#include "support/a.h"\n' > "$tree/model/b.h"
printf '#include "model/b.h"\n#include "support/a.h"\n' > "$tree/cli/c.cpp"
printf '#include "cli/c.h"\n' > "$tree/main.cpp"
python3 "$check" "$tree" >/dev/null
printf '#include <vector>\n#include "cli/run.h"\n' > "$tree/model/d.cpp"
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "an upward include passed the check"; exit 1
fi
grep -q 'model/d.cpp:2: `model` includes `cli/`, a higher layer' <<<"$out" || { echo "unexpected report: $out"; exit 1; }
# Inside fix/, applying may not read the index, which may not read the call-site pass.
rm "$tree/model/d.cpp"
mkdir -p "$tree/fix/apply" "$tree/fix/index" "$tree/fix/pass"
printf '#include "fix/fix_records.h"\n' > "$tree/fix/apply/e.cpp"
printf '#include "fix/apply/e.h"\n' > "$tree/fix/index/f.cpp"
printf '#include "fix/index/f.h"\n' > "$tree/fix/pass/g.cpp"
python3 "$check" "$tree" >/dev/null
printf '#include "fix/pass/g.h"\n' > "$tree/fix/index/h.cpp"
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "the index reading the call-site pass passed the check"; exit 1
fi
grep -q 'fix/index/h.cpp:1: `fix/index` includes `fix/pass/`, a higher layer' <<<"$out" || { echo "unexpected report: $out"; exit 1; }
# The fixer reads nothing of the per-file check, at any depth of fix/.
rm "$tree/fix/index/h.cpp"
mkdir -p "$tree/detect"
printf '#include "model/b.h"\n' > "$tree/detect/i.h"
printf '#include "detect/i.h"\n' > "$tree/cli/j.cpp"
python3 "$check" "$tree" >/dev/null
for file in fix/k.cpp fix/index/k.cpp; do
  printf '#include "support/a.h"\n#include "detect/i.h"\n' > "$tree/$file"
  if out=$(python3 "$check" "$tree" 2>&1); then
    echo "$file reading the detector passed the check"; exit 1
  fi
  layer=$(dirname "$file")
  grep -q "$file:2: \`$layer\` includes \`detect/\`, which it is kept apart from" <<<"$out" || { echo "unexpected report: $out"; exit 1; }
  rm "$tree/$file"
done
echo "layer check self-test passed"
