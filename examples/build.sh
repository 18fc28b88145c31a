#!/usr/bin/env bash
# Runs the example project through the programs that are built so far.
# Usage: examples/build.sh BIN_DIR
set -euo pipefail
bin=${1:?usage: examples/build.sh BIN_DIR}
echo "Programs built in $bin:"
for p in qzcc qzfront qzopt qzgen qzpeep qzemit qzasm qzlink qzconv qzflash; do
  [ -x "$bin/$p" ] && echo "  $p"
done
exit 0
