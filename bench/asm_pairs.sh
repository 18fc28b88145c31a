#!/usr/bin/env bash
# qzasm without a listing against `as --32` in wall time, in pairs: the two
# run one after the other on the same core (taskset), the order changing
# from pair to pair, so that a load that comes and goes falls on both alike.
# The sources are bench/gen_asm.pl's of the same number of lines.
#
#   bash bench/asm_pairs.sh [-n PAIRS] [-c CORE] BIN_DIR [LINES ...]
#
# PAIRS: pairs per size (default 11); CORE: the core (default the last);
# LINES: the sizes (default 10000 100000 1000000). Prints per size the
# median wall time of each, their quotient, the median of the pairs'
# quotients, how many pairs qzasm won, the median CPU seconds of each
# (user and system, in hundredths), and the load average before and
# after (a busy machine makes the times longer, but the pairs still
# compare like with like).
{
set -euo pipefail
pairs=11 core=$(( $(nproc) - 1 ))
while [ $# -gt 0 ]; do
  case $1 in
    -n) pairs=$2; shift 2 ;;
    -c) core=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '7p' "$0" >&2; exit 2; }
bin=$(cd "$1" && pwd); shift
sizes=("$@"); [ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v taskset >/dev/null || { echo "asm_pairs.sh: taskset is needed" >&2; exit 2; }
command -v as >/dev/null || { echo "asm_pairs.sh: as is needed" >&2; exit 2; }

# wall DIR COMMAND...: the seconds COMMAND takes on the core, and the CPU
# seconds (user and system) it used; fails when it fails.
wall() {
  local dir=$1 t0 t1; shift
  t0=$EPOCHREALTIME
  (cd "$dir" && /usr/bin/time -f "%U %S" -o "$work/cpu" taskset -c "$core" "$@" >/dev/null 2>&1) || return 1
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" '{ printf "%.4f %.2f\n", b - a, $1 + $2 }' "$work/cpu"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %5s %10s %10s %7s %7s %5s %8s %8s  %s\n' lines pairs "qzasm s" "as s" "q/as" "pairs" won "qzasm cpu" "as cpu" "load before/after"
for n in "${sizes[@]}"; do
  perl "$root/bench/gen_asm.pl" q5 "$n" "$work/q.src"
  perl "$root/bench/gen_asm.pl" x86 "$n" "$work/x.s"
  # One run of each first: programs and sources in memory.
  (cd "$work" && "$bin/qzasm" q.src -NOSOURCE -NOCROSS_REFERENCE -NOSECTION >q.out 2>&1) || true
  grep -q "TOTAL ERRORS       0" "$work/q.out" || { echo "asm_pairs.sh: qzasm fails on $n lines" >&2; exit 1; }
  (cd "$work" && as --32 -o x.o x.s) || { echo "asm_pairs.sh: as fails on $n lines" >&2; exit 1; }
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  : >"$work/q.t"; : >"$work/a.t"; : >"$work/r.t"; : >"$work/qc.t"; : >"$work/ac.t"
  won=0
  for ((p = 0; p < pairs; p++)); do
    if (( p % 2 == 0 )); then
      q=$(wall "$work" "$bin/qzasm" q.src -NOSOURCE -NOCROSS_REFERENCE -NOSECTION)
      a=$(wall "$work" as --32 -o x.o x.s)
    else
      a=$(wall "$work" as --32 -o x.o x.s)
      q=$(wall "$work" "$bin/qzasm" q.src -NOSOURCE -NOCROSS_REFERENCE -NOSECTION)
    fi
    echo "${q% *}" >>"$work/q.t"; echo "${a% *}" >>"$work/a.t"
    echo "${q#* }" >>"$work/qc.t"; echo "${a#* }" >>"$work/ac.t"
    awk -v q="${q% *}" -v a="${a% *}" 'BEGIN { printf "%.4f\n", q / a }' >>"$work/r.t"
    awk -v q="${q% *}" -v a="${a% *}" 'BEGIN { exit !(q <= a) }' && won=$((won + 1))
  done
  load1=$(cut -d' ' -f1-3 /proc/loadavg)
  mq=$(median <"$work/q.t") ma=$(median <"$work/a.t") mr=$(median <"$work/r.t")
  printf '%-8s %5d %10.4f %10.4f %7.3f %7.3f %5s %8.2f %8.2f  %s / %s\n' "$n" "$pairs" "$mq" "$ma" \
    "$(awk -v q="$mq" -v a="$ma" 'BEGIN { print q / a }')" "$mr" "$won/$pairs" \
    "$(median <"$work/qc.t")" "$(median <"$work/ac.t")" "$load0" "$load1"
done
exit
}
