#!/usr/bin/env bash
# Runs two qzasm binaries on the same inputs and compares what they produce:
# exit code, standard output, standard error and every file left in the
# working directory (object, listing, ...), byte for byte. Meant for changes
# that must not alter any output, such as speed work.
#
#   bash bench/compare_outputs.sh [options] REF_QZASM NEW_QZASM
#
# The inputs (cases) are, by default:
#   - examples/*.src, each with the option sets below;
#   - the benchmark sources of 10 k and 100 k lines (bench/gen_asm.pl);
#   - fuzz/seeds/qzasm_source and fuzz/regressions/qzasm_source, each with
#     every command line of the qzasm_source fuzz target.
# Options:
#   --fuzz DIR     also every input in DIR (a qzasm_source fuzz corpus: the
#                  first byte picks the command line, the rest is t.src)
#   --cases DIR    also every recorded case in DIR: a directory per case with
#                  files/ (the working directory), args (arguments separated
#                  by NUL bytes) and env (VAR=value lines), as written by
#                  bench/record_qzasm_runs.sh
#   --no-default   leave out the default cases
#   --jobs N       cases run at once (default 2)
#   --timeout S    seconds per run (default 60)
# Every run happens in the same directory path (the debug information holds
# the absolute source name) with SOURCE_DATE_EPOCH and TZ fixed. The script
# prints each differing case and the count; exit code 0 only when none
# differ.
{
set -uo pipefail

one_case() {   # one_case CASE_DIR WORK_DIR: runs both binaries on one case
  local c=$1 w=$2 b
  rm -rf "$w"; mkdir -p "$w"
  local -a args=() envs=()
  while IFS= read -r -d '' a; do args+=("$a"); done <"$c/args"
  [ -f "$c/env" ] && while IFS= read -r l; do [ -n "$l" ] && envs+=("$l"); done <"$c/env"
  for b in ref new; do
    cp -a "$c/files" "$w/run"
    (cd "$w/run" && env -i PATH=/usr/bin:/bin HOME=/tmp SOURCE_DATE_EPOCH=1700000000 TZ=UTC \
       "${envs[@]}" timeout "$QZ_CMP_TIMEOUT" "$QZ_CMP_BIN/$b-qzasm" "${args[@]}" \
       >"$w/run/=stdout" 2>"$w/run/=stderr"; echo $? >"$w/run/=rc")
    mv "$w/run" "$w/$b"
  done
  if ! diff -r "$w/ref" "$w/new" >"$w/diff" 2>&1; then
    echo "DIFF: $c"; head -5 "$w/diff"
  fi
  rm -rf "$w"
}
if [ "${1:-}" = --one ]; then one_case "$2" "$3"; exit 0; fi

set -e
root=$(cd "$(dirname "$0")/.." && pwd)
default=1 jobs=2 fuzz_dirs=() case_dirs=()
export QZ_CMP_TIMEOUT=60 QZ_CMP_BIN
while [ $# -gt 0 ]; do
  case $1 in
    --fuzz) fuzz_dirs+=("$2"); shift 2 ;;
    --cases) case_dirs+=("$2"); shift 2 ;;
    --no-default) default=0; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --timeout) QZ_CMP_TIMEOUT=$2; shift 2 ;;
    -*) echo "compare_outputs.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# = 2 ] || { sed -n '5,6p' "$0" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$1" "$tmp/ref-qzasm"; cp "$2" "$tmp/new-qzasm"
QZ_CMP_BIN=$tmp
mkdir -p "$tmp/cases" "$tmp/w"
n=0

# new_case FILES_DIR ARG...: a case whose working directory is a copy of
# FILES_DIR (a hard-linked copy when it can be).
new_case() {
  local files=$1; shift
  n=$((n + 1))
  local c=$tmp/cases/$n
  mkdir -p "$c"
  cp -al "$files" "$c/files" 2>/dev/null || cp -a "$files" "$c/files"
  printf '%s\0' "$@" >"$c/args"
}

option_sets=("" "-DEBUG" "-CROSS_REFERENCE" "-OPTIMIZE" "-NOCROSS_REFERENCE"
             "-NOSOURCE -NOCROSS_REFERENCE -NOSECTION" "-DEBUG -OPTIMIZE -CROSS_REFERENCE -SHOW=CALLS,CODE,EXPANSIONS")
fuzz_lines=("" "-CPU=V20XA -DEBUG -OPTIMIZE" "-CPU=V480A -CROSS_REFERENCE -SECTION -SHOW=CALLS,CODE"
            "-CPU=V10 -SJIS -ABORT=WARNING")

# fuzz_cases K INPUT...: one case per input: t.src is the input without its
# first byte, v2a9.inc lies beside it; the command line is number K of the
# target's, or the one the first byte picks when K is "byte". One process
# writes them all (there may be thousands).
fuzz_cases() {
  local k=$1; shift
  n=$(perl -e '
    use strict; use warnings;
    my ($dir, $n, $k, $inc, @lines) = splice(@ARGV, 0, 8);
    my @files = @ARGV;
    open my $fh, "<:raw", $inc or die "$inc: $!"; local $/; my $fixture = <$fh>; close $fh;
    for my $f (@files) {
      next unless -f $f;
      open my $in, "<:raw", $f or die "$f: $!"; my $data = <$in>; close $in;
      next unless length $data;
      $n++;
      my $c = "$dir/$n";
      mkdir $c; mkdir "$c/files";
      open my $o, ">:raw", "$c/files/t.src" or die; print $o substr($data, 1); close $o;
      open $o, ">:raw", "$c/files/v2a9.inc" or die; print $o $fixture; close $o;
      my $line = $lines[$k eq "byte" ? ord($data) % 4 : $k];
      open $o, ">:raw", "$c/args" or die;
      print $o join("", map { "$_\0" } "t.src", split(" ", $line)); close $o;
    }
    print $n;' "$tmp/cases" "$n" "$k" "$root/fuzz/fixtures/v2a9.inc" "${fuzz_lines[@]}" "$@")
}

if [ $default = 1 ]; then
  for s in "$root"/examples/*.src; do
    for o in "${option_sets[@]}"; do
      # shellcheck disable=SC2086
      new_case "$root/examples" "$(basename "$s")" $o
    done
  done
  mkdir -p "$tmp/src/bench"
  for size in 10000 100000; do
    perl "$root/bench/gen_asm.pl" q5 $size "$tmp/src/bench/asm$size.src"
  done
  for o in "${option_sets[@]}"; do
    # shellcheck disable=SC2086
    new_case "$tmp/src/bench" asm10000.src $o
  done
  for o in "" "-DEBUG" "-NOSOURCE -NOCROSS_REFERENCE -NOSECTION" "-OPTIMIZE"; do
    # shellcheck disable=SC2086
    new_case "$tmp/src/bench" asm100000.src $o
  done
  for k in 0 1 2 3; do
    fuzz_cases $k "$root"/fuzz/seeds/qzasm_source/* "$root"/fuzz/regressions/qzasm_source/*
  done
fi
for d in "${fuzz_dirs[@]}"; do fuzz_cases byte "$d"/*; done
for d in "${case_dirs[@]}"; do
  for c in "$d"/*/; do
    c=${c%/}
    [ -f "$c/args" ] || continue
    n=$((n + 1))
    ln -s "$c" "$tmp/cases/$n"
  done
done

echo "comparing $n cases ..." >&2
seq 1 $n | xargs -P "$jobs" -I{} bash "$0" --one "$tmp/cases/{}" "$tmp/w/{}" >"$tmp/report"
bad=$(grep -c '^DIFF: ' "$tmp/report" || true)
cat "$tmp/report"
echo "cases $n, differing $bad"
[ "$bad" = 0 ]
exit
}
