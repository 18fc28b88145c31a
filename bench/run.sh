#!/usr/bin/env bash
# Benchmarks qzasm, qzlink, qzconv, qzfront, qzopt, qzgen and qzcc with each of its
# passes (bench/compiler.sh) on generated inputs of growing
# size and prints, for each program and size, the median wall time, the
# throughput and the peak memory, and each program against its peer on the
# same work, side by side with the ratio: the host's GNU as on an x86 source
# of the same number of lines (with the listing on: qzasm's listing against
# as -al=file; and off: qzasm -NOSOURCE -NOCROSS_REFERENCE -NOSECTION against
# plain as), ld on the same modules as x86 objects and archive members,
# objcopy -I binary -O srec on a binary of the same size, gcc -fsyntax-only
# on the same C unit; and whether cost grows linearly with the input. The
# cost of the measuring itself (a run of `true`) is measured too and taken
# off both sides of each ratio.
#
#   bash bench/run.sh            build the release preset (build/) and run
#   bash bench/run.sh --quick    smallest and middle sizes only
#   bash bench/run.sh --asm      the assemblers only (qzasm and GNU as)
#   bash bench/run.sh --cc       the compiler only (qzfront, qzopt and qzgen on their own
#                                inputs, then qzcc and its passes, bench/compiler.sh)
#   bash bench/run.sh --counts   the compiler's instruction counts only
#                                (bench/compiler_counts.sh), no times
#
# QZ_BENCH_BUILD=dir uses an existing build directory instead of the preset.
# QZ_BENCH_BIN=dir runs the programs in dir as they are (nothing is built;
# inputs and results go to dir/../bench), e.g. to time an older binary.
# QZ_BENCH_TIMEOUT (seconds, default 120) bounds one run of one program; a
# run that takes longer is reported as a time-out.
# The whole script is one block, read before it runs, so that editing or
# updating the file while a benchmark runs does not disturb it.
{
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0 asm_only=0 cc_only=0 counts_only=0
for a in "$@"; do
  case $a in
    --quick) quick=1 ;;
    --asm) asm_only=1 ;;
    --cc) cc_only=1 ;;
    --counts) cc_only=1 counts_only=1 ;;
    *) echo "usage: bash bench/run.sh [--quick] [--asm | --cc | --counts]" >&2; exit 2 ;;
  esac
done
targets=(qzasm qzlink qzconv qzgen qzopt qzfront qzcc qzpeep qzemit)
[ $asm_only = 1 ] && targets=(qzasm)
[ $cc_only = 1 ] && targets=(qzcc qzfront qzopt qzgen qzpeep qzemit)

. tools/packages.sh
qz_need_packages "${QZ_PACKAGES[@]}" time binutils perl

build=${QZ_BENCH_BUILD:-}
if [ -n "${QZ_BENCH_BIN:-}" ]; then
  build=$(cd "$QZ_BENCH_BIN/.." && pwd)
elif [ -z "$build" ]; then
  build=$root/build
  mkdir -p "$build"
  { cmake --preset default && cmake --build --preset default --target "${targets[@]}"; } \
    >"$build/bench-build.log" 2>&1 || { cat "$build/bench-build.log" >&2; exit 1; }
else
  build=$(cd "$build" && pwd)
  cmake --build "$build" --target "${targets[@]}" >"$build/bench-build.log" 2>&1 ||
    { cat "$build/bench-build.log" >&2; exit 1; }
fi
bin=${QZ_BENCH_BIN:+$(cd "$QZ_BENCH_BIN" && pwd)}
bin=${bin:-$build/bin}
timeout_s=${QZ_BENCH_TIMEOUT:-120}
work=$build/bench
mkdir -p "$work"
export SOURCE_DATE_EPOCH=0 TZ=UTC LC_ALL=C
unset QZVCPU QZLD_LIBRARY1 QZLD_LIBRARY2 QZLD_LIBRARY3

if [ $quick = 1 ]; then
  asm_sizes=(10000 100000); link_sizes=(10 100); conv_sizes=(65536 1048576)
  gen_sizes=(10000 100000)
  opt_sizes=(10000 100000)
else
  asm_sizes=(10000 100000 1000000); link_sizes=(10 100 1000 10000)
  conv_sizes=(65536 1048576 16777216 67108864)
  gen_sizes=(10000 100000 1000000)
  opt_sizes=(10000 100000 1000000)
fi
if [ $asm_only = 1 ]; then link_sizes=(); conv_sizes=(); gen_sizes=(); opt_sizes=(); fi
if [ $cc_only = 1 ]; then asm_sizes=(); link_sizes=(); conv_sizes=(); fi
if [ $counts_only = 1 ]; then gen_sizes=(); opt_sizes=(); fi
# Repetitions by position in the size list: fewer for the largest inputs.
reps_for() { case $1 in 0) echo 5 ;; *) echo 3 ;; esac; }

# --- inputs ---------------------------------------------------------------
# Inputs are kept between runs and made again when a generator changes
# (remove the directory to make them again with newer programs).
stamp=$(cat bench/gen_*.pl bench/compiler.sh | md5sum | cut -c1-16)
inputs=$work/inputs-$stamp
if [ ! -d "$inputs" ]; then
  rm -rf "$work"/inputs-*
  mkdir -p "$inputs"
fi
echo "inputs in $inputs" >&2
for n in "${asm_sizes[@]}"; do
  [ -f "$inputs/asm$n.done" ] && continue
  echo "  generating sources of $n lines" >&2
  perl bench/gen_asm.pl q5 $n "$inputs/asm$n.src"
  perl bench/gen_asm.pl x86 $n "$inputs/x86_$n.s"
  # Both assemblers get the same number of lines.
  for f in "$inputs/asm$n.src" "$inputs/x86_$n.s"; do
    [ "$(wc -l <"$f")" = $n ] || { echo "bench: $f does not have $n lines" >&2; exit 1; }
  done
  touch "$inputs/asm$n.done"
done
for n in "${link_sizes[@]}"; do
  d=$inputs/link$n
  [ -f "$d.done" ] && continue
  echo "  generating and assembling $n modules" >&2
  rm -rf "$d"; mkdir -p "$d"
  perl bench/gen_link.pl src $n "$d"
  # Assembling the modules is set-up, not measured: run them in parallel.
  (cd "$d" && ls m*.src | xargs -P "$(nproc)" -n 1 "$bin/qzasm" >assemble.log 2>&1) || {
    echo "bench: assembling the link modules failed, see $d/assemble.log" >&2; exit 1; }
  perl bench/gen_link.pl pack $n "$d"
  # The same modules for ld: x86 objects and archives.
  perl bench/gen_link.pl x86 $n "$d"
  (cd "$d" && ls x*.s | sed 's/\.s$//' | xargs -P "$(nproc)" -I{} as --32 -o {}.o {}.s &&
    bash pack.sh) >"$d/x86.log" 2>&1 || {
    echo "bench: making the x86 objects in $d failed, see $d/x86.log" >&2; exit 1; }
  touch "$d.done"
done
for s in "${conv_sizes[@]}"; do
  d=$inputs/conv$s
  [ -f "$d.done" ] && continue
  echo "  generating a load module of $s bytes of data" >&2
  rm -rf "$d"; mkdir -p "$d"
  perl bench/gen_conv.pl $s "$d/c.src"
  (cd "$d" && "$bin/qzasm" c.src >assemble.log 2>&1 &&
    printf 'INPUT c.OBJ\nSTART P,D(1000)\nOUTPUT c.ABS\nEXIT\n' >c.sub &&
    "$bin/qzlink" -subcommand=c.sub >link.log 2>&1 && [ -f c.ABS ]) || {
    echo "bench: making the load module in $d failed" >&2; exit 1; }
  # objcopy's input: a binary of the same number of data bytes.
  perl -e '$b = join "", map { chr(($_ * 37 + 11) & 255) } 0 .. 65535; $n = shift;
           print substr($b x (int($n / 65536) + 1), 0, $n)' $s >"$d/b.bin"
  touch "$d.done"
done

for n in "${gen_sizes[@]}"; do
  d=$inputs/gen$n
  [ -f "$d.done" ] && continue
  echo "  generating an optimizer's file of $n statements" >&2
  rm -rf "$d"; mkdir -p "$d"
  perl bench/gen_ilm.pl $n "$d"
  touch "$d.done"
done

# The optimizer's input of N statements: the same kinds of statement in
# functions of 100 (about half of what reaches the optimizer's limits of
# blocks and definitions in a function, so that every function is
# optimised, none abandoned to a copy), in units of at most 500 functions
# (the front end's limit), as many units as N takes.
opt_per_function=100
opt_per_unit=50000
# unit_files DIR: the control file of DIR/t.c (temporaries t.*, no pass run),
# with room for two symbols per function (SYM, little-endian at offset 54);
# with "tree", then the front end's tree file: set-up, not measured.
unit_files() {
  (cd "$1" && "$bin/qzcc" -EXTRA=c=5 t.c >cc.log 2>&1 &&
    perl -e 'open F, "+<", "t.ilc" or die; binmode F; seek F, 54, 0; print F pack("v", 32); close F' &&
    if [ "${2:-}" = tree ]; then
      { "$bin/qzfront" -v BS1.0E t.ilc >front.log 2>&1; [ $? = 1 ]; } && [ -f t.ILF ]
    fi) || { echo "bench: making the ${2:-control} file in $1 failed" >&2; exit 1; }
}
for n in "${opt_sizes[@]}"; do
  d=$inputs/opt$n
  [ -f "$d.done" ] && continue
  echo "  generating C units of $n statements and their tree files" >&2
  rm -rf "$d"; mkdir -p "$d/front"
  # qzfront's directory: the unit and its control file.
  perl bench/gen_c.pl $n "$d/front/t.c"
  unit_files "$d/front"
  # qzopt's: a directory per unit with its tree file.
  left=$n k=0
  while [ $left -gt 0 ]; do
    k=$((k + 1)); count=$((left < opt_per_unit ? left : opt_per_unit)); left=$((left - count))
    mkdir -p "$d/opt/u$k"
    perl bench/gen_c.pl $count "$d/opt/u$k/t.c" $opt_per_function
    unit_files "$d/opt/u$k" tree
  done
  touch "$d.done"
done

# --- measuring ------------------------------------------------------------
runs=$work/runs
rm -rf "$runs"; mkdir -p "$runs"
results=$work/results.txt
: >"$results"

median_of() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure NAME SIZE UNIT AMOUNT REPS DIR CHECK -- COMMAND...
# Runs COMMAND in DIR REPS times (after one run that is not counted, which
# brings the program and its input into memory, when REPS is 5); records the median wall time and the peak
# resident memory in $results as
#   "NAME SIZE UNIT AMOUNT MEDIAN PEAK_KB STATUS CPU_MEDIAN"
# (CPU time is user plus system time: on a busy machine it shows what the
# program itself cost).
# CHECK names a function that judges the output of a run (0: good).
measure() {
  local name=$1 size=$2 unit=$3 amount=$4 reps=$5 dir=$6 check=$7
  shift 8
  local times=() cpus=() peak=0 status=ok r
  if [ "$reps" -ge 5 ]; then
    (cd "$dir" && timeout "$timeout_s" "$@" >/dev/null 2>&1) || true
  fi
  for ((r = 0; r < reps; r++)); do
    local out=$runs/$name-$size-$r.out mem=$runs/$name-$size-$r.time
    local t0=$EPOCHREALTIME rc=0
    (cd "$dir" && /usr/bin/time -v -o "$mem" timeout "$timeout_s" "$@" >"$out" 2>&1) || rc=$?
    local t1=$EPOCHREALTIME
    if [ $rc = 124 ] || grep -q "Command terminated by signal\|exit status 124" "$mem" 2>/dev/null; then
      status=timeout; break
    fi
    if [ $rc != 0 ] || ! $check "$dir" "$out"; then status=failed; break; fi
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
    cpus+=("$(awk -F: '/User time|System time/ { s += $2 } END { printf "%.4f", s }' "$mem")")
    local kb
    kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$mem")
    [ "${kb:-0}" -gt "$peak" ] && peak=$kb
  done
  local median=- cpu=-
  if [ $status = ok ]; then
    median=$(median_of "${times[@]}")
    cpu=$(median_of "${cpus[@]}")
  fi
  echo "$name $size $unit $amount $median $peak $status $cpu" >>"$results"
  if [ $status = ok ]; then printf '  %-8s %-9s %s s\n' "$name" "$size" "$median" >&2
  else printf '  %-8s %-9s %s\n' "$name" "$size" "$status" >&2; fi
}

check_asm() { grep -q "TOTAL ERRORS       0" "$2"; }
check_ld() { [ ! -s "$2" ] && [ -s "$1/x.out" ]; }
check_objcopy() { [ ! -s "$2" ] && [ -s "$1/b.srec" ]; }
check_front() { [ ! -s "$2" ] && [ -s "$1/t.ILF" ]; }
check_gcc() { [ ! -s "$2" ]; }
check_true() { true; }
# qzfront creates its .ILF exclusively and ends a good run with exit code 1.
front_run='rm -f t.ILF && "$0" -v BS1.0E t.ilc; [ $? = 1 ]'
# Without the listing: qzasm always writes a listing file; with these
# options it holds only the page header and the totals.
nolist=(-NOSOURCE -NOCROSS_REFERENCE -NOSECTION)
check_as() { [ ! -s "$2" ]; }
check_link() { ! grep -q '^\*\* ' "$2" && grep -q "LINKAGE EDITOR COMPLETED" "$2"; }
check_conv() { grep -q "COMPLETED" "$2" && ! grep -q '^\*\* ' "$2"; }
# Every unit's .ILM made, nothing printed.
check_opt() {
  [ ! -s "$2" ] || return 1
  local u
  for u in "$1"/u*; do [ -s "$u/t.ILM" ] || return 1; done
}
# qzopt on each unit in turn: it creates its .ILM exclusively and ends a
# good run with exit code 1; 3 (a function abandoned to a copy, or a
# warning) fails the run.
opt_run='for u in u*; do (cd "$u" && rm -f t.ILM && "$0" -v BS1.0E t.ilc; [ $? = 1 ]) || exit 1; done'
check_gen() { [ ! -s "$2" ] && [ -s "$1/q.ILG" ]; }
# qzgen creates its .ILG exclusively and ends a good run with exit code 1.
gen_run='rm -f q.ILG && "$0" -v BS1.0E q.ilc; [ $? = 1 ]'

echo "measuring (each run at most ${timeout_s} s) ..." >&2
# What the measuring costs by itself: a program that does nothing.
[ $counts_only = 1 ] || measure harness 1 runs 1 9 "$work" check_true -- true
i=0
for n in "${asm_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  # Every assembler writes its object (and listing) to files in the same
  # directory: qzasm names them after the source, as is told.
  measure qzasm $n lines $n $reps "$inputs" check_asm -- "$bin/qzasm" "asm$n.src"
  measure qzasm-nl $n lines $n $reps "$inputs" check_asm -- "$bin/qzasm" "asm$n.src" "${nolist[@]}"
  measure as $n lines $n $reps "$inputs" check_as -- as --32 -o "x86_$n.o" "x86_$n.s"
  measure as-al $n lines $n $reps "$inputs" check_as -- as --32 -al="x86_$n.lst" -o "x86_$n.o" "x86_$n.s"
done
i=0
for n in "${link_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  d=$inputs/link$n
  bytes=$(cat "$d"/m*.OBJ | wc -c)
  measure qzlink $n modules $bytes $reps "$d" check_link -- "$bin/qzlink" -subcommand=link.sub
  measure ld $n modules $bytes $reps "$d" check_ld -- sh -c 'exec ld $(cat ld.args)'
done
i=0
for s in "${conv_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  d=$inputs/conv$s
  bytes=$(wc -c <"$d/c.ABS")
  measure qzconv $s bytes $bytes $reps "$d" check_conv -- "$bin/qzconv" c.ABS "$runs/c$s.MOT"
  measure objcopy $s bytes $bytes $reps "$d" check_objcopy -- objcopy -I binary -O srec --srec-len=16 b.bin b.srec
done

i=0
for n in "${opt_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  measure qzopt $n statements $n $reps "$inputs/opt$n/opt" check_opt -- sh -c "$opt_run" "$bin/qzopt"
done

i=0
for n in "${opt_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  d=$inputs/opt$n/front
  measure qzfront $n statements $n $reps "$d" check_front -- sh -c "$front_run" "$bin/qzfront"
  measure gcc $n statements $n $reps "$d" check_gcc -- gcc -fsyntax-only -w t.c
done

i=0
for n in "${gen_sizes[@]}"; do
  reps=$(reps_for $i); i=$((i + 1))
  measure qzgen $n statements $n $reps "$inputs/gen$n" check_gen -- sh -c "$gen_run" "$bin/qzgen"
done

# The compiler and its passes on C units of growing size.
[ $asm_only = 1 ] || . bench/compiler.sh

# --- report ---------------------------------------------------------------
[ $counts_only = 1 ] || perl bench/report.pl "$results"
exit
}
