# The compiler's instruction counts, read by bench/compiler.sh (which gives
# `bin`, `inputs`, `work`, `quick` and `cc_inputs`). Counted by valgrind's
# callgrind, which a loaded machine does not disturb, where valgrind is
# installed; nothing is counted otherwise.
#
# Inputs: generated units of 6 250, 25 000 and 100 000 lines in functions
# of 250 statements (--quick: the first two) and one of 25 000 lines in
# functions of 50, one statement to a line (bench/gen_cc.pl), and, when
# csmith is installed, three csmith programs wrapped as the checksum test
# wraps them (csmith.h and a main that calls the program's). For each
# input, OPTIMIZE=0 and 1: every pass on its own input, and qzcc end to end
# (the driver writing the control file, then every pass: their sum, as
# bench/compiler.sh runs the passes by hand to raise the unit's SYM), against
# `gcc -O0 -S` and `gcc -O2 -S` on the same C (all its processes counted).
#
# The table gives the instructions per statement (per line of the unit) of
# each pass at each size, the growth from the smallest to the largest unit
# and from functions of 250 to functions of 50, and qzcc against gcc.
{
if ! command -v valgrind >/dev/null 2>&1; then
  echo "(valgrind is not installed: no instruction counts)" >&2
  return 0 2>/dev/null || exit 0
fi
if [ $quick = 1 ]; then cc_count_sizes=(6250 25000); else cc_count_sizes=(6250 25000 100000); fi
for n in "${cc_count_sizes[@]}"; do cc_inputs unit $n; done
cc_inputs unit 25000 50
counts=$work/counts.txt
: >"$counts"

# count_ir DIR COMMAND...: the instructions COMMAND executes in DIR, its
# child processes included; "-" when it could not be counted.
count_ir() {
  local dir=$1 log
  shift
  log=$(mktemp)
  (cd "$dir" && valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$@") \
    >/dev/null 2>"$log" || true
  awk '/Collected :/ { s += $NF; n++ } END { if (n) printf "%.0f\n", s; else print "-" }' "$log"
  rm -f "$log"
}

# count_gcc DIR LEVEL SOURCE: the instructions of `gcc LEVEL -S` on SOURCE in
# DIR. The count is kept in DIR under the checksum of the C files there and
# gcc's version: it does not depend on the programs measured, and gcc -O2
# on the largest unit takes most of an hour under callgrind.
count_gcc() {
  local dir=$1 level=$2 src=$3 key kept n
  key=$(cd "$dir" && cat $(ls *.c *.h 2>/dev/null) | md5sum | cut -c1-16)-$(gcc -dumpfullversion 2>/dev/null)
  kept=$dir/gcc$level-$key.count
  if [ ! -s "$kept" ]; then
    n=$(count_ir "$dir" gcc $level -S -w -o /dev/null "$src")
    [ "$n" = - ] && { echo -; return; }
    echo "$n" >"$kept"
  fi
  cat "$kept"
}

# The wrapped csmith programs: made once (set-up), as the checksum test
# makes them, lines longer than the dialect's logical line wrapped.
cc_csmith=()
if command -v csmith >/dev/null 2>&1; then
  for seed in 5410516 131874564 227109383; do
    d=$inputs/csmith$seed
    if [ ! -f "$d.done" ]; then
      rm -rf "$d"; mkdir -p "$d"
      (cd "$d" && csmith --no-longlong --no-math64 --no-bitfields --no-packed-struct --max-funcs 5 \
          --max-expr-complexity 6 --seed $seed -o raw.c >/dev/null 2>&1 && rm -f platform.info) || continue
      perl -e '
        local $/; my $t = <STDIN>; my ($out, $inc) = ("", 0); my @l = split /\n/, $t, -1;
        for my $k (0 .. $#l) {
          my @c = split //, $l[$k]; my ($run, $q) = (0, ""); my $dir = !$inc && $l[$k] =~ /^\s*#/;
          for (my $i = 0; $i < @c; $i++) {
            my $c = $c[$i]; $out .= $c; $run++;
            if ($inc) { if ($c eq "*" && $i + 1 < @c && $c[$i + 1] eq "/") { $out .= "/"; $i++; $inc = 0 } next }
            if ($q) { if ($c eq "\\" && $i + 1 < @c) { $out .= $c[++$i] } elsif ($c eq $q) { $q = "" } next }
            if ($c eq "\"" || $c eq "\x27") { $q = $c }
            elsif ($c eq "/" && $i + 1 < @c && $c[$i + 1] eq "*") { $out .= "*"; $i++; $inc = 1 }
            elsif (($c eq "," || $c eq "(") && $run >= 200 && !$dir && $i + 1 < @c) { $out .= "\n"; $run = 0 }
          }
          $out .= "\n" if $k < $#l;
        }
        print $out;' <"$d/raw.c" >"$d/t.c"
      cp front/tests/csmith/csmith.h "$d/"
      printf '#define QZ_CSMITH_RUN\n#include "t.c"\n#undef main\nvoid main(void)\n{\n    qz_csmith_main(1, 0);\n}\n' >"$d/r.c"
      for level in 0 1; do
        mkdir -p "$d/O$level"
        cp "$d/t.c" "$d/r.c" "$d/csmith.h" "$d/O$level/"
        (cd "$d/O$level" && "$bin/qzcc" -EXTRA=c=5 -OPTIMIZE=$level r.c >cc.log 2>&1 &&
          for pass in qzfront qzopt qzgen qzpeep qzemit; do
            [ $level = 0 ] && [ $pass = qzpeep ] && continue
            "$bin/$pass" -v BS1.0E r.ilc >"$pass.log" 2>&1; r=$?; [ $r = 1 ] || [ $r = 3 ] || exit 1
          done) || { echo "  csmith program $seed does not compile: left out" >&2; rm -rf "$d"; continue 2; }
      done
      touch "$d.done"
    fi
    [ -f "$d.done" ] && cc_csmith+=("$seed")
  done
fi

# count_unit NAME DIR BASE STATEMENTS: the counts of one input into $counts as
#   NAME STATEMENTS LEVEL PROGRAM INSTRUCTIONS
count_unit() {
  local name=$1 d=$2 base=$3 stmts=$4 level pass out scratch
  for level in 0 1; do
    scratch=$(mktemp -d "$work/count.XXXXXX")
    # A unit of one file has no included parts (.h).
    cp "$d/O$level"/*.c "$scratch/"
    cp "$d/O$level"/*.h "$scratch/" 2>/dev/null || true
    echo "$name $stmts O$level qzcc-driver $(count_ir "$scratch" "$bin/qzcc" -EXTRA=c=5 -OPTIMIZE=$level $base.c)" >>"$counts"
    rm -rf "$scratch"
    for entry in qzfront:ILF qzopt:ILM qzgen:ILG qzpeep:ILP qzemit:obj; do
      pass=${entry%%:*} out=$base.${entry#*:}
      [ $level = 0 ] && [ $pass = qzpeep ] && continue
      # The pass on a copy of its inputs (hard links; it writes a new file).
      scratch=$(mktemp -d "$work/count.XXXXXX")
      cp -al "$d/O$level/." "$scratch/"
      rm -f "$scratch/$out"
      echo "$name $stmts O$level $pass $(count_ir "$scratch" "$bin/$pass" -v BS1.0E $base.ilc)" >>"$counts"
      rm -rf "$scratch"
    done
  done
  echo "$name $stmts O0 gcc $(count_gcc "$d" -O0 $base.c)" >>"$counts"
  echo "$name $stmts O1 gcc $(count_gcc "$d" -O2 $base.c)" >>"$counts"
  printf '  counted %s\n' "$name" >&2
}

echo "counting instructions (valgrind) ..." >&2
for n in "${cc_count_sizes[@]}"; do count_unit "unit$n" "$inputs/cc-unit$n" t $n; done
count_unit "unit25000-f50" "$inputs/cc-unit25000-f50" t 25000
for seed in "${cc_csmith[@]}"; do
  count_unit "csmith$seed" "$inputs/csmith$seed" r "$(cat "$inputs/csmith$seed/t.c" "$inputs/csmith$seed/r.c" | wc -l)"
done

perl -e '
  my (%ir, %lines, @names);
  open my $fh, "<", $ARGV[0] or die;
  while (<$fh>) {
    my ($name, $lines, $level, $prog, $n) = split;
    push @names, $name unless exists $lines{$name};
    $lines{$name} = $lines;
    $ir{$name}{$level}{$prog} = $n eq "-" ? undef : $n;
  }
  my @passes = qw(qzfront qzopt qzgen qzpeep qzemit);
  # qzcc end to end: the driver and every pass.
  for my $name (@names) {
    for my $level (qw(O0 O1)) {
      my $r = $ir{$name}{$level};
      my $sum = $r->{"qzcc-driver"};
      for my $p (@passes) { next if $level eq "O0" && $p eq "qzpeep"; $sum = defined $sum && defined $r->{$p} ? $sum + $r->{$p} : undef }
      $r->{qzcc} = $sum;
    }
  }
  my @units = grep { /^unit\d+$/ } @names;
  print "\nInstructions per line (callgrind), units in functions of 250 statements, one statement to a line\n";
  printf "%-8s %-5s", "program", "level";
  printf " %12s", "$lines{$_} lines" for @units;
  printf " %10s %10s\n", "growth", "f50/f250";
  for my $prog ("qzcc", @passes, "gcc") {
    for my $level (qw(O0 O1)) {
      next if $level eq "O0" && $prog eq "qzpeep";
      printf "%-8s %-5s", $prog, $prog eq "gcc" ? ($level eq "O0" ? "-O0" : "-O2") : $level;
      my @per;
      for my $u (@units) {
        my $v = $ir{$u}{$level}{$prog};
        push @per, defined $v ? $v / $lines{$u} : undef;
        printf " %12s", defined $v ? sprintf("%.0f", $v / $lines{$u}) : "-";
      }
      my $g = defined $per[0] && defined $per[-1] && $per[0] ? sprintf("x%.3f", $per[-1] / $per[0]) : "-";
      my ($a, $b) = ($ir{"unit25000-f50"}{$level}{$prog}, $ir{unit25000}{$level}{$prog});
      my $f = defined $a && defined $b && $b ? sprintf("x%.3f", $a / $b) : "-";
      printf " %10s %10s\n", $g, $f;
    }
  }
  print "(growth: per line at the largest unit against the smallest; f50/f250: the same 25 000 lines\n";
  print " in functions of 50 against functions of 250; about 1 is linear)\n";
  print "\nqzcc against gcc on the same C, instructions\n";
  printf "%-22s %8s %14s %14s %7s %14s %14s %7s\n", "input", "lines", "qzcc O0", "gcc -O0 -S", "ratio",
    "qzcc O1", "gcc -O2 -S", "ratio";
  for my $name (@names) {
    my @cols;
    for my $pair (["O0", "O0"], ["O1", "O1"]) {
      my ($q, $g) = ($ir{$name}{$pair->[0]}{qzcc}, $ir{$name}{$pair->[1]}{gcc});
      push @cols, defined $q ? sprintf("%.3g", $q) : "-", defined $g ? sprintf("%.3g", $g) : "-",
        defined $q && defined $g && $g ? sprintf("%.3f", $q / $g) : "-";
    }
    printf "%-22s %8d %14s %14s %7s %14s %14s %7s\n", $name, $lines{$name}, @cols;
  }
' "$counts"
}
