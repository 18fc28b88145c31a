#!/usr/bin/perl
# Writes a C unit t.c of N statements for the front end and optimizer
# benchmarks, in functions of 250 statements each, or, for units too large
# for that, in 500 functions of equal size (the front end takes at most 512
# function definitions in a unit); 50 statements to a line (the front end
# counts at most 65535 lines). With PER_FUNCTION, in functions of that many
# statements (at most 500 of them). The statements cycle through
# assignments, conditionals, loops and calls. The unit needs 2 symbols per
# function: run the front end with SYM of at least N / 64000.
#
#   perl bench/gen_c.pl N FILE [PER_FUNCTION]
use strict;
use warnings;

my ($n, $file, $given) = @ARGV;
die "usage: gen_c.pl N FILE [PER_FUNCTION]\n"
    unless defined $file && $n =~ /^\d+$/ && (!defined $given || $given =~ /^[1-9]\d*$/);

my $max_functions = 500;
my $per_function = $given // 250;
if (defined $given) {
    die "gen_c.pl: $n statements need more than $max_functions functions of $given\n"
        if $n > $given * $max_functions;
} elsif ($n > $per_function * $max_functions) {
    $per_function = int(($n + $max_functions - 1) / $max_functions);
}
my @kinds = (
    'a = b + c * 3;',
    'if (a > b) c = a - 1; else c = b;',
    'while (c > 0) c -= 2;',
    'p.i = g(a, b) & 0x7F;',
    'x[c & 7] = (char)(a << 2);',
);
my @out = ('int a, b, c; char x[8];', 'struct P { char ch; int i; } p;', 'int g(int u, int v) { return u ^ v; }');
my ($left, $f) = ($n, 0);
while ($left > 0) {
    my $count = $left < $per_function ? $left : $per_function;
    $left -= $count;
    $f++;
    push @out, "void f$f(void) {";
    my @line;
    for (1 .. $count) {
        push @line, $kinds[($f + $_) % @kinds];
        if (@line == 50 || $_ == $count) {
            push @out, '  ' . join(' ', @line);
            @line = ();
        }
    }
    push @out, '}';
}
open my $fh, '>', $file or die "gen_c.pl: $file: $!\n";
print $fh join("\n", @out), "\n";
close $fh or die "gen_c.pl: $file: $!\n";
