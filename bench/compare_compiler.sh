#!/usr/bin/env bash
# Runs two builds of the compiler (qzcc and its passes) on the same C sources
# and compares everything they leave: exit code, standard output and every
# file of the working directory, the kept intermediate files included (the
# driver's trace switch c=1 keeps .ILF, .ILM, .ILG, .ILP, .DBG and the rest).
# Meant for changes that must not alter any output, such as speed work.
#
#   bash bench/compare_compiler.sh [options] REF NEW
#
# REF and NEW are directories holding qzcc, qzfront, qzopt, qzgen, qzpeep and
# qzemit. The sources are, by default, the evaluator's corpus (tests/corpus,
# tests/corpus/classes), the front end's corpus (front/tests/corpus) and two
# generated units (bench/gen_cc.pl: one function of 400 statements, a unit
# of 2 000 lines); each on every CPU type with each option set below.
# Options:
#   --csmith DIR   also every folder of DIR holding a csmith program as the
#                  campaign keeps it (t.c, r.c, csmith.h; r.c is compiled)
#   --cpus LIST    CPU types, comma-separated (default: all eight)
#   --jobs N       cases run at once (default 2)
# Every case runs in the same directory path for both builds (debug records
# hold the source's path), with the time fixed (SOURCE_DATE_EPOCH=0).
# Prints one line per differing case and a count; exit status 1 when any
# case differs.
set -u
cd "$(dirname "$0")/.."
root=$PWD
csmith= jobs=2 cpus=V10,V10E,V20XN,V20XA,V480N,V480A,V400N,V400A
while [ $# -gt 2 ]; do
  case $1 in
    --csmith) csmith=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "compare_compiler: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# = 2 ] || { echo "usage: bash bench/compare_compiler.sh [--csmith DIR] [--cpus LIST] [--jobs N] REF NEW" >&2; exit 2; }
ref=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/qzcc-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The sources: a folder per source under $work/src, with the headers it
# may include beside it, and the name of the file to compile.
mkdir -p "$work/src"
n=0
add_source() {   # add_source FILE [HEADERS...]
  n=$((n + 1))
  local d=$work/src/$n
  mkdir -p "$d"
  cp "$@" "$d/"
  echo "$n $(basename "$1")" >>"$work/sources"
}
for f in tests/corpus/*.c; do add_source "$f" tests/qzt.h; done
for f in tests/corpus/classes/*.c; do add_source "$f" tests/qzt.h; done
for f in front/tests/corpus/*.c; do add_source "$f" $(ls front/tests/corpus/*.h 2>/dev/null); done
perl bench/gen_cc.pl function 400 "$work" && add_source "$work/t.c" && mv "$work/t.c" "$work/f400.c"
perl bench/gen_cc.pl unit 2000 "$work" && add_source "$work/t.c"
if [ -n "$csmith" ]; then
  for d in "$csmith"/*/; do
    [ -f "$d/r.c" ] && [ -f "$d/t.c" ] && add_source "$d/r.c" "$d/t.c" "$d/csmith.h"
  done
fi

# The option sets: each on every CPU type; -ABS16 only where it applies.
sets=("-OPTIMIZE=0" "-OPTIMIZE=1" "-SPEED" "-OPTIMIZE=0 -DEBUG" "-SPEED -DEBUG"
  "-CASE=TABLE -INDIRECT -EEPMOV" "-SPEED=INLINE -LIST" "-NOREGEXPANSION -CASE=IFTHEN")
: >"$work/cases"
while read -r id file; do
  for cpu in ${cpus//,/ }; do
    for k in "${!sets[@]}"; do echo "$id $file $cpu $k" >>"$work/cases"; done
    case $cpu in *A) echo "$id $file $cpu abs" >>"$work/cases" ;; esac
  done
done <"$work/sources"

one() {
  local id=$1 file=$2 cpu=$3 k=$4 opts side bin d
  if [ "$k" = abs ]; then opts="-ABS16"; else opts=${sets[$k]}; fi
  d=$work/run/$id-$cpu-$k
  for side in ref new; do
    bin=$ref; [ $side = new ] && bin=$new
    rm -rf "$d"; mkdir -p "$d"; cp "$work/src/$id"/* "$d/"
    (cd "$d" && env PATH="$bin:/usr/bin:/bin" SOURCE_DATE_EPOCH=0 TZ=UTC timeout 300 \
        qzcc -EXTRA=c=1 -CPU=$cpu $opts "$file" >stdout.txt 2>&1; echo $? >rc)
    (cd "$d" && md5sum -- $(ls -A)) >"$work/$side.$id-$cpu-$k"
    cp "$d/rc" "$d.rc"
  done
  rm -rf "$d"
  if cmp -s "$work/ref.$id-$cpu-$k" "$work/new.$id-$cpu-$k"; then echo "same rc=$(cat "$d.rc")"; else
    echo "DIFF $file ($id) -CPU=$cpu $opts: $(diff "$work/ref.$id-$cpu-$k" "$work/new.$id-$cpu-$k" | grep '^>' | awk '{print $3}' | tr '\n' ' ')"
  fi
}
export -f one
export work ref new
export sets_text=$(printf '%s\n' "${sets[@]}")
total=$(wc -l <"$work/cases")
echo "comparing $total compilations ($n sources) ..." >&2
xargs -P "$jobs" -L 1 bash -c 'mapfile -t sets <<<"$sets_text"; one "$@"' _ <"$work/cases" >"$work/results"
grep '^DIFF' "$work/results"
echo "exit codes of the reference: $(grep '^same' "$work/results" | sort | uniq -c | sed 's/same //' | tr '\n' ' ')"
differ=$(grep -c '^DIFF' "$work/results")
echo "$total compilations, $differ differ"
[ "$differ" = 0 ]
