#!/usr/bin/env bash
# Builds the toolchain with AddressSanitizer and UndefinedBehaviorSanitizer
# and, as part of that build, the release programs (warnings are errors
# there; build-test/fast), and runs every test; then builds the fuzz targets
# with clang and runs each one for a short while (test label "fuzz").
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
qz_need_packages "${QZ_PACKAGES[@]}"
# Compiles go through ccache where it is installed, with paths taken
# relative to this checkout, so that a build in another clone of the same
# sources reuses the objects of an earlier one.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake --preset test >/dev/null
cmake --preset fuzz >/dev/null
# The fuzz targets' build needs nothing of the test build: it runs beside
# it and beside the tests at the lowest priority, on the cores that those
# leave idle (a test waiting for the programs it starts, the last long
# tests), and takes hardly any other. Its output is shown when it ends.
# The log lives in the fuzz build's tree, not in a shared temporary
# folder, where another user's clean-up could remove it under the run.
background_log=build-fuzz/background-build.log
nice -n 19 cmake --build --preset fuzz -j "$(nproc)" >"$background_log" 2>&1 &
background=$!
tests=0
cmake --build --preset test -j "$(nproc)" && ctest --preset test -j "$(nproc)" || tests=$?
built=0
wait "$background" || built=$?
cat "$background_log" || echo "the fuzz targets' build log $background_log is missing"
[ "$tests" -eq 0 ] || exit "$tests"
[ "$built" -eq 0 ] || exit "$built"
# Each fuzz run lasts a set time whatever the machine: all of them at once
# end in one such period.
ctest --preset fuzz -L fuzz -j 16
