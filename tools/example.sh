#!/usr/bin/env bash
# Builds the toolchain and runs the bundled example project through it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
qz_need_packages "${QZ_PACKAGES[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec bash examples/build.sh "$PWD/build/bin"
