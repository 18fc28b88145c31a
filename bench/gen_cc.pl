#!/usr/bin/perl
# Writes a C unit for the compiler benchmark, one statement to a line:
#
#   perl bench/gen_cc.pl function N DIR   one function of N statements
#   perl bench/gen_cc.pl unit L DIR [S]   L lines in functions of S statements
#                                         (250 when not given)
#
# into DIR/t.c. The statements cycle through assignments, conditionals,
# loops, calls and array stores on the unit's globals, so every pass has
# work of each kind. The front end counts at most 50 000 lines of one file:
# a unit of more lines is split into t.c and included files t1.h, t2.h, ...
# of at most 50 000 lines each (every line of which still is a line of the
# unit's source).
use strict;
use warnings;

my ($mode, $n, $dir, $per) = @ARGV;
$per //= 250;
die "usage: gen_cc.pl function|unit N DIR [S]\n"
    unless defined $dir && $n =~ /^\d+$/ && $per =~ /^[1-9]\d*$/ && $mode =~ /^(function|unit)$/;

# Ten kinds of statement, two of which (the conditional and the loop) take
# labels: about 0.4 labels per statement.
my @kinds = (
    'a = b + c * 3;',
    'if (a > b) c = a - 1; else c = b;',
    'b = (a ^ c) + 7;',
    'p.i = g(a, b) & 0x7F;',
    'x[c & 7] = (char)(a << 2);',
    'c = b - (a >> 1);',
    'while (c > 0) c -= 2;',
    'p.ch = x[a & 7];',
    'a = (b | 3) - c;',
    'b = p.i + x[2];',
);
my @head = ('int a, b, c; char x[8];', 'struct P { char ch; int i; } p;', 'int g(int u, int v) { return u ^ v; }');
my @lines = @head;
if ($mode eq 'function') {
    push @lines, 'void f1(void) {';
    push @lines, '  ' . $kinds[$_ % @kinds] for 1 .. $n;
    push @lines, '}';
} else {
    # Each function takes its statements and its two braces.
    my $f = 0;
    while (@lines < $n) {
        $f++;
        my $count = $n - @lines - 2;
        $count = $per if $count > $per;
        $count = 1 if $count < 1;
        push @lines, "void f$f(void) {";
        push @lines, '  ' . $kinds[($f + $_) % @kinds] for 1 .. $count;
        push @lines, '}';
    }
}

# Files of at most 50 000 lines, split between functions.
my $limit = 50000;
my @files = ([]);
for my $line (@lines) {
    push @{ $files[-1] }, $line;
    push @files, [] if @{ $files[-1] } >= $limit - 260 && $line eq "}";
}
pop @files if !@{ $files[-1] };
my $main = shift @files;
push @$main, map { "#include \"t$_.h\"" } 1 .. @files;
my @names = ('t.c', map { "t$_.h" } 1 .. @files);
for my $i (0 .. $#names) {
    my $body = $i == 0 ? $main : $files[$i - 1];
    open my $fh, '>', "$dir/$names[$i]" or die "gen_cc.pl: $dir/$names[$i]: $!\n";
    print $fh join("\n", @$body), "\n";
    close $fh or die "gen_cc.pl: $dir/$names[$i]: $!\n";
}
