#!/usr/bin/env bash
# Builds the toolchain with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
qz_need_packages "${QZ_PACKAGES[@]}"
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"
