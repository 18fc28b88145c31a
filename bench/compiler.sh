# The compiler's part of the benchmark, read by bench/run.sh (which gives
# `bin`, `inputs`, `quick`, `measure` and `reps_for`): generated C units of
# growing size through qzcc at OPTIMIZE=0 and 1, and each pass on its own.
#
# Two series, one statement to a line (bench/gen_cc.pl): one function of
# 100, 1 000 and 10 000 statements (--quick: 100 and 1 000), and units of
# 10 000 and 100 000 lines in functions of 250 statements (--quick: 10 000).
# For each input and level, qzcc writes the control file and runs no pass
# (EXTRA c=5 keeps the intermediate files, named after the source t.c), the
# control file's SYM is raised for the unit's labels, and the passes run by
# hand as qzcc would run them: all in turn (names fn-all-O0, unit-all-O1,
# ...), then each on its own with its input made by the passes before it:
# qzfront, qzopt, qzgen, qzpeep (OPTIMIZE=1 only) and qzemit (fn-front-O0,
# unit-gen-O1, ...). The rows go to the results file beside the other
# programs', so the report shows every pass's time, time per unit and peak
# memory, and judges whether cost grows linearly with function size (names
# beginning "fn-") and unit size ("unit-").

if [ $quick = 1 ]; then
  cc_function_sizes=(100 1000); cc_unit_sizes=(10000)
else
  cc_function_sizes=(100 1000 10000); cc_unit_sizes=(10000 100000)
fi

# The inputs: t.c (and its included parts) per series and size, with one
# directory per level holding the control file and the files the passes
# leave, made once by running the chain (set-up, not measured).
# A third argument gives the unit's statements per function (the
# directory cc-unitN-fS; 250 otherwise).
cc_inputs() {
  local series=$1 n=$2 per=${3:-} d=$inputs/cc-$1$2${3:+-f$3}
  [ -f "$d.done" ] && return 0
  echo "  generating a C unit ($series $n${per:+, functions of $per}) and its intermediate files" >&2
  rm -rf "$d"; mkdir -p "$d"
  perl bench/gen_cc.pl "$series" "$n" "$d" $per
  # The label and symbol tables hold SYM x 2048 labels: about 0.4 labels
  # per statement (bench/gen_cc.pl), and the labels qzpeep's common-tail
  # merging makes (0.1 per statement more), with room in proportion to the
  # unit: merging stops for the rest of the unit when the table is full,
  # so room of a fixed size made the larger units' qzpeep cheaper per line.
  # 24 is the most: label numbers from H'C001 up name the run-time
  # routines, so a unit's labels stay at or below 24 x 2048. The unit of
  # 100 000 lines needs a little more, and its last few functions are not
  # merged.
  local level pass sym=$(( n * 6 / 10 / 2048 + 2 ))
  [ $sym -gt 24 ] && sym=24
  for level in 0 1; do
    mkdir -p "$d/O$level"
    cp "$d"/t.c "$d"/t*.h "$d/O$level/" 2>/dev/null || cp "$d/t.c" "$d/O$level/"
    (cd "$d/O$level" && "$bin/qzcc" -EXTRA=c=5 -OPTIMIZE=$level t.c >cc.log 2>&1 &&
      perl -e 'open F, "+<", "t.ilc" or die; binmode F; seek F, 54, 0; print F pack("v", $ARGV[0]); close F' $sym) ||
      { echo "bench: qzcc -EXTRA=c=5 failed in $d/O$level" >&2; exit 1; }
    for pass in qzfront qzopt qzgen qzpeep qzemit; do
      [ $level = 0 ] && [ $pass = qzpeep ] && continue
      (cd "$d/O$level" && "$bin/$pass" -v BS1.0E t.ilc >"$pass.log" 2>&1; r=$?; [ $r = 1 ] || [ $r = 3 ]) || {
        echo "bench: $pass failed on $d/O$level (see $pass.log)" >&2; exit 1; }
    done
  done
  touch "$d.done"
}

if [ $counts_only = 0 ]; then
  for n in "${cc_function_sizes[@]}"; do cc_inputs function $n; done
  for n in "${cc_unit_sizes[@]}"; do cc_inputs unit $n; done
fi

# A pass ends a good run with exit code 1 (3 after a warning); its output
# is created exclusively, so it is removed first.
check_pass() { ! grep -q '([EF?])' "$2"; }
# Every pass in turn from the control file, as qzcc runs them.
cc_chain='rm -f t.ILF t.ILM t.ILG t.ILP t.obj; for p in qzfront qzopt qzgen qzpeep qzemit; do [ $1 = 0 ] && [ $p = qzpeep ] && continue;
  "$0/$p" -v BS1.0E t.ilc; r=$?; [ $r = 1 ] || [ $r = 3 ] || exit 1; done'
cc_pass='rm -f "$1" && "$0" -v BS1.0E t.ilc; r=$?; [ $r = 1 ] || [ $r = 3 ]'
# The pass, and the file it writes.
cc_passes=(qzfront:t.ILF qzopt:t.ILM qzgen:t.ILG qzpeep:t.ILP qzemit:t.obj)

cc_measure_series() {
  local series=$1 tag=$2 unit=$3 level n i entry pass out d
  shift 3
  for level in 0 1; do
    i=0
    for n in "$@"; do
      reps=$(reps_for $i); i=$((i + 1))
      d=$inputs/cc-$series$n/O$level
      measure "$tag-all-O$level" $n $unit $n $reps "$d" check_pass -- sh -c "$cc_chain" "$bin" $level
      for entry in "${cc_passes[@]}"; do
        pass=${entry%%:*} out=${entry#*:}
        [ $level = 0 ] && [ $pass = qzpeep ] && continue
        measure "$tag-${pass#qz}-O$level" $n $unit $n $reps "$d" check_pass -- \
          sh -c "$cc_pass" "$bin/$pass" "$out"
      done
    done
  done
}

if [ $counts_only = 0 ]; then
cc_measure_series function fn statements "${cc_function_sizes[@]}"
cc_measure_series unit unit lines "${cc_unit_sizes[@]}"

# Start-up dominates the small inputs, so the report's growth check flatters
# them. Net of start-up (the CPU time of the same pass on the 100-statement
# function), the cost per statement of the largest function against the
# same statements spread over the largest unit's functions of 250 shows how
# a pass grows with function size, and the largest unit against the
# smallest how it grows with unit size.
perl -e '
  my (%cpu, %first);
  open my $fh, "<", $ARGV[0] or die;
  while (<$fh>) {
    my ($name, $size, $unit, $amount, $median, $peak, $status, $cpu) = split;
    next unless $name =~ /^(fn|unit)-(\w+)-(O\d)$/ && $status eq "ok";
    $cpu{"$1 $2 $3"}{$size} = $cpu;
  }
  print "\nCompiler passes, CPU seconds net of start-up (the pass on the 100-statement function)\n";
  printf "%-6s %-4s %10s %14s %14s %10s %14s %14s %10s\n", "pass", "", "start-up",
    "fn largest", "per stmt us", "fn x", "unit largest", "per line us", "unit x";
  for my $key (sort grep { /^fn / } keys %cpu) {
    my (undef, $pass, $level) = split " ", $key;
    my @fs = sort { $a <=> $b } keys %{ $cpu{$key} };
    my $u = $cpu{"unit $pass $level"} or next;
    my @us = sort { $a <=> $b } keys %$u;
    my $start = $cpu{$key}{ $fs[0] };
    my $net = sub { my $v = $_[0] - $start; $v > 0.005 ? $v : 0.005 };
    my $fn_each = $net->($cpu{$key}{ $fs[-1] }) / $fs[-1];
    my $unit_each = $net->($u->{ $us[-1] }) / $us[-1];
    my $unit_small = $net->($u->{ $us[0] }) / $us[0];
    printf "%-6s %-4s %10.3f %14s %14.2f %10s %14s %14.2f %10s\n", $pass, $level, $start,
      "$fs[-1] stmts", $fn_each * 1e6, sprintf("x%.1f", $fn_each / $unit_each),
      "$us[-1] lines", $unit_each * 1e6, sprintf("x%.1f", $unit_each / $unit_small);
  }
  print "(fn x: cost per statement in the largest function against the largest unit;\n";
  print " unit x: cost per line of the largest unit against the smallest; about 1 is linear)\n";
' "$results"
fi

# Instruction counts, which a loaded machine does not disturb.
. bench/compiler_counts.sh
