#!/usr/bin/env bash
# Records every run of the named programs that a command makes (typically
# test programs) as cases for bench/compare_outputs.sh --cases: for each run,
# a directory with files/ (a copy of the working directory before the run),
# args (the arguments, separated by NUL bytes), env (SOURCE_DATE_EPOCH, TZ
# and QZ* variables) and prog (the program's name).
#
#   bash bench/record_runs.sh [--programs "qzasm qzlink qzconv"] OUT_DIR BIN_DIR COMMAND...
#
# BIN_DIR holds the built programs; COMMAND runs with QZ_BIN_DIR and
# QZ_RECORD_BIN_DIR pointing at a directory where each recorded program
# records and then runs BIN_DIR's own, and the other programs are BIN_DIR's
# own (ctest sets QZ_BIN_DIR for every test; the test harness takes
# QZ_RECORD_BIN_DIR before it). Example:
#   bash bench/record_runs.sh /tmp/cases build/bin \
#       ctest --test-dir build -R '^qz_(asm|link|conv)'
{
set -euo pipefail
programs="qzasm qzlink qzconv"
if [ "${1:-}" = --programs ]; then programs=$2; shift 2; fi
[ $# -ge 3 ] || { sed -n '8p' "$0" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
bin=$(cd "$2" && pwd)
shift 2
wrap=$(mktemp -d)
trap 'rm -rf "$wrap"' EXIT
for p in "$bin"/*; do
  case " $programs " in *" $(basename "$p") "*) ;; *) ln -s "$p" "$wrap/" ;; esac
done
for prog in $programs; do
  cat >"$wrap/$prog" <<EOF
#!/usr/bin/env bash
c=\$(mktemp -d "$out/r.XXXXXX")
mkdir -p "\$c/files"
cp -a . "\$c/files/" 2>/dev/null || true
printf '%s\\0' "\$@" >"\$c/args"
echo $prog >"\$c/prog"
env | grep -E '^(SOURCE_DATE_EPOCH|TZ|QZ[A-Z_0-9]*)=' | grep -v -E '^QZ_(RECORD_)?BIN_DIR=' >"\$c/env" || true
exec "$bin/$prog" "\$@"
EOF
  chmod +x "$wrap/$prog"
done
QZ_BIN_DIR=$wrap QZ_RECORD_BIN_DIR=$wrap "$@"
echo "recorded $(find "$out" -mindepth 1 -maxdepth 1 -type d | wc -l) runs in $out" >&2
exit
}
