#!/usr/bin/env bash
# Runs two builds of qzasm, qzlink and qzconv on the same inputs and compares
# what they produce: exit code, standard output, standard error and every
# file left in the working directory (object, listing, load module, map,
# S-records, ...), byte for byte. Meant for changes that must not alter any
# output, such as speed work or a rework of the object-record code.
#
#   bash bench/compare_outputs.sh [options] REF NEW
#
# REF and NEW are directories holding qzasm, qzlink and qzconv, or two qzasm
# binaries (then the qzlink and qzconv beside each are compared too when
# both have them; the link and conversion cases are left out otherwise).
# The inputs (cases) are, by default:
#   - examples/*.src, each with the option sets below;
#   - the benchmark sources of 10 k and 100 k lines (bench/gen_asm.pl);
#   - fuzz/seeds/qzasm_source, fuzz/slow_seeds/qzasm_source and
#     fuzz/regressions/qzasm_source, each with
#     every command line of the qzasm_source fuzz target;
#   - the example firmware's link (examples/demo.sub) and conversion;
#   - a link of 10 modules from libraries (bench/gen_link.pl) and the
#     conversion of a 64 KiB load module (bench/gen_conv.pl), their inputs
#     made by REF's programs;
#   - fuzz/seeds and fuzz/regressions of qzlink_object, each input both as
#     an object module linked alone and as a library searched, and of
#     qzconv_module, each input as a load module converted.
# Options:
#   --fuzz DIR       also every input in DIR (a qzasm_source fuzz corpus:
#                    the first byte picks the command line, the rest is t.src)
#   --fuzz-link DIR  also every input in DIR (a qzlink_object fuzz corpus:
#                    the first byte picks object or library, as the target)
#   --fuzz-conv DIR  also every input in DIR (a qzconv_module fuzz corpus)
#   --cases DIR      also every recorded case in DIR: a directory per case
#                    with files/ (the working directory), args (arguments
#                    separated by NUL bytes), env (VAR=value lines) and prog
#                    (the program, qzasm when absent), as written by
#                    bench/record_runs.sh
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
  local c=$1 w=$2 b prog=qzasm
  rm -rf "$w"; mkdir -p "$w"
  [ -f "$c/prog" ] && prog=$(cat "$c/prog")
  local -a args=() envs=()
  while IFS= read -r -d '' a; do args+=("$a"); done <"$c/args"
  [ -f "$c/env" ] && while IFS= read -r l; do [ -n "$l" ] && envs+=("$l"); done <"$c/env"
  for b in ref new; do
    cp -a "$c/files" "$w/run"
    (cd "$w/run" && env -i PATH=/usr/bin:/bin HOME=/tmp SOURCE_DATE_EPOCH=1700000000 TZ=UTC \
       "${envs[@]}" timeout "$QZ_CMP_TIMEOUT" "$QZ_CMP_BIN/$b-$prog" "${args[@]}" \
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
default=1 jobs=2 fuzz_dirs=() link_dirs=() conv_dirs=() case_dirs=()
export QZ_CMP_TIMEOUT=60 QZ_CMP_BIN
while [ $# -gt 0 ]; do
  case $1 in
    --fuzz) fuzz_dirs+=("$2"); shift 2 ;;
    --fuzz-link) link_dirs+=("$2"); shift 2 ;;
    --fuzz-conv) conv_dirs+=("$2"); shift 2 ;;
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
# program_of ARG PROG: the program PROG of the build ARG names.
program_of() { if [ -d "$1" ]; then echo "$1/$2"; else echo "$(dirname "$1")/$2"; fi; }
linking=1
for p in qzasm qzlink qzconv; do
  r=$(program_of "$1" $p) w=$(program_of "$2" $p)
  [ $p = qzasm ] && [ ! -d "$1" ] && r=$1 && w=$2
  if [ -x "$r" ] && [ -x "$w" ]; then cp "$r" "$tmp/ref-$p"; cp "$w" "$tmp/new-$p"
  elif [ $p = qzasm ]; then echo "compare_outputs.sh: no qzasm in $1 or $2" >&2; exit 2
  else linking=0; fi
done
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
# prog_case PROG FILES_DIR ARG...: a case of another program than qzasm.
prog_case() {
  local prog=$1; shift
  new_case "$@"
  echo "$prog" >"$tmp/cases/$n/prog"
}

# link_cases MODE INPUT...: one qzlink case per input, as the qzlink_object
# fuzz target runs it: MODE "object" (a.obj linked alone with a map),
# "library" (a.lib searched for main.obj's imports) or "byte" (the first
# byte picks, even object, odd library); the first byte is not part of the
# file.
link_cases() {
  local mode=$1 f m; shift
  for f in "$@"; do
    [ -f "$f" ] && [ -s "$f" ] || continue
    m=$mode
    if [ "$m" = byte ]; then
      if [ $(( $(od -An -tu1 -N1 "$f") & 1 )) = 1 ]; then m=library; else m=object; fi
    fi
    n=$((n + 1))
    local c=$tmp/cases/$n
    mkdir -p "$c/files"
    echo qzlink >"$c/prog"
    if [ $m = library ]; then
      tail -c +2 "$f" >"$c/files/a.lib"
      cp "$root/fuzz/fixtures/main.obj" "$c/files/"
      printf '%s\0' main.obj -library=a.lib -output=o.abs >"$c/args"
    else
      tail -c +2 "$f" >"$c/files/a.obj"
      printf '%s\0' a.obj -output=o.abs -print=o.map >"$c/args"
    fi
  done
}
# conv_cases INPUT...: one qzconv case per input (a load module in.ABS).
conv_cases() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    local c=$tmp/cases/$n
    mkdir -p "$c/files"
    echo qzconv >"$c/prog"
    cp "$f" "$c/files/in.ABS"
    printf '%s\0' in.ABS out.MOT >"$c/args"
  done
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
    fuzz_cases $k "$root"/fuzz/seeds/qzasm_source/* "$root"/fuzz/slow_seeds/qzasm_source/* \
      "$root"/fuzz/regressions/qzasm_source/*
  done
fi
if [ $default = 1 ] && [ $linking = 1 ]; then
  # The example firmware: objects made by REF's qzasm, then linked and
  # converted by both.
  ex=$tmp/src/example
  mkdir -p "$ex"
  cp "$root"/examples/*.src "$root"/examples/*.inc "$root"/examples/demo.sub "$root"/examples/v2a9.cpu "$ex"/
  (cd "$ex" && for m in start main util; do "$tmp/ref-qzasm" $m.src >/dev/null; done)
  prog_case qzlink "$ex" -subcommand=demo.sub
  (cd "$ex" && "$tmp/ref-qzlink" -subcommand=demo.sub >/dev/null)
  prog_case qzconv "$ex" demo.ABS
  prog_case qzconv "$ex" demo.ABS demo2.MOT
  lk=$tmp/src/link10
  mkdir -p "$lk"
  perl "$root/bench/gen_link.pl" src 10 "$lk"
  (cd "$lk" && for m in m*.src; do "$tmp/ref-qzasm" "$m" >/dev/null; done)
  perl "$root/bench/gen_link.pl" pack 10 "$lk"
  prog_case qzlink "$lk" -subcommand=link.sub
  cv=$tmp/src/conv
  mkdir -p "$cv"
  perl "$root/bench/gen_conv.pl" 65536 "$cv/c.src"
  (cd "$cv" && "$tmp/ref-qzasm" c.src >/dev/null &&
     printf 'INPUT c.OBJ\nSTART P,D(1000)\nOUTPUT c.ABS\nEXIT\n' >c.sub &&
     "$tmp/ref-qzlink" -subcommand=c.sub >/dev/null)
  prog_case qzlink "$cv" -subcommand=c.sub
  prog_case qzconv "$cv" c.ABS c.MOT
  for m in object library; do
    link_cases $m "$root"/fuzz/seeds/qzlink_object/* "$root"/fuzz/regressions/qzlink_object/*
  done
  conv_cases "$root"/fuzz/seeds/qzconv_module/* "$root"/fuzz/regressions/qzconv_module/*
fi
for d in "${fuzz_dirs[@]}"; do fuzz_cases byte "$d"/*; done
if [ $linking = 1 ]; then
  for d in "${link_dirs[@]}"; do link_cases byte "$d"/*; done
  for d in "${conv_dirs[@]}"; do conv_cases "$d"/*; done
fi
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
