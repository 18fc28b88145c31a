#!/usr/bin/env bash
# Builds the release programs (warnings are errors there), then the toolchain
# with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test;
# then builds the fuzz targets with clang and runs each one for a short
# while (test label "fuzz").
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
qz_need_packages "${QZ_PACKAGES[@]}"
# The release build first: it treats every compiler warning as an error.
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)"
ctest --preset test -j "$(nproc)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
# Each fuzz run lasts a set time whatever the machine: all of them at once
# end in one such period.
ctest --preset fuzz -L fuzz -j 16
