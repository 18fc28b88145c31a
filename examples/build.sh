#!/usr/bin/env bash
# Builds the example firmware (examples/*.src) with the programs in BIN_DIR:
# qzasm for each module, qzlink with the subcommand file demo.sub, qzconv for
# the S-records. Shows the section lines of the link map and the first lines
# of demo.MOT. Then the running light written in C: qzcc for lights.c,
# linked with the same start-up and helper modules and the register save
# routines of compiled C (regsave.src; demo_c.sub) into demo_c.MOT. Last
# the mixed-language example: weights.c (qzcc) calls fold.src (qzasm),
# which calls back into weights.c; linked with the
# start-up and helper modules (weights.sub) into weights.MOT, with the
# section lines of its map and its first S-records.
# Usage: examples/build.sh BIN_DIR
# The outputs go to BIN_DIR/../example, or to $QZ_EXAMPLE_OUT when it is set.
set -euo pipefail
bin=$(cd "${1:?usage: examples/build.sh BIN_DIR}" && pwd)
src=$(cd "$(dirname "$0")" && pwd)
out=${QZ_EXAMPLE_OUT:-$(dirname "$bin")/example}
for p in qzasm qzlink qzconv qzcc; do
  [ -x "$bin/$p" ] || { echo "examples/build.sh: $bin/$p is not built" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
cp "$src"/*.src "$src"/*.c "$src"/*.inc "$src"/*.sub "$src"/v2a9.cpu "$out"/
cd "$out"
# qzcc runs its passes from the same folder.
export PATH="$bin:$PATH"

run() {   # runs one step quietly; shows its output only when it fails
  local log
  if ! log=$("$@" 2>&1); then
    printf '%s\n' "$log" >&2
    echo "examples/build.sh: failed: $*" >&2
    exit 1
  fi
}
map_sections() {   # the section lines of a link map
  sed -n '/LINK MAP LIST/,/EXTERNALLY DEFINED SYMBOLS LIST/p' "$1" | grep -E "^ATTRIBUTE|H'"
}
for m in start main util; do
  run "$bin/qzasm" "$m.src"
done
run "$bin/qzlink" -subcommand=demo.sub
run "$bin/qzconv" demo.ABS

echo "Example firmware built in $out"
echo
echo "Link map (demo.MAP), sections:"
map_sections demo.MAP
echo
echo "S-records (first lines of demo.MOT):"
head -n 8 demo.MOT | tr -d '\r'

run "$bin/qzasm" regsave.src
run "$bin/qzcc" -CPU=V20XA lights.c
run "$bin/qzlink" -subcommand=demo_c.sub
run "$bin/qzconv" demo_c.ABS
echo
echo "The running light in C (lights.c) linked into demo_c.MOT; link map (demo_c.MAP), sections:"
map_sections demo_c.MAP

run "$bin/qzcc" -CPU=V20XA weights.c
run "$bin/qzasm" fold.src
run "$bin/qzlink" -subcommand=weights.sub
run "$bin/qzconv" weights.ABS
echo
echo "C calling assembly calling C (weights.c, fold.src) linked into weights.MOT; link map (weights.MAP), sections:"
map_sections weights.MAP
echo
echo "S-records (first lines of weights.MOT):"
head -n 8 weights.MOT | tr -d '\r'
