#!/usr/bin/env bash
# Brings the generated tables of the reference pages in docs/ (message
# numbers and texts, the flash writer's dialog texts) up to date with the
# programs' own tables: builds the pages' tests in the test build and runs
# them with QZ_UPDATE_DOCS=1, which rewrites the made cells of each table
# and keeps the hand-written ones. New rows get empty hand-written cells:
# fill them in. Without QZ_UPDATE_DOCS the same tests fail while a page is
# out of date.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(qz_driver_reference_page_test qz_asm_reference_page_test qz_linker_reference_page_test
       qz_converter_reference_page_test qz_flashwriter_reference_page_test)
cmake --preset test >/dev/null
cmake --build --preset test -j "$(nproc)" --target "${tests[@]}"
for t in "${tests[@]}"; do
  QZ_UPDATE_DOCS=1 build-test/test-bin/"$t" --gtest_brief=1
done
git diff --stat -- docs/ || true
