#!/usr/bin/perl
# Writes an optimizer's file q.ILM of N expression statements, in functions
# of at most 1000 statements each (x = x + 1; on a global int x), and the
# control file q.ilc that makes qzgen read it (temporary base "q").
#
#   perl bench/gen_ilm.pl N DIR
use strict;
use warnings;

my ($n, $dir) = @ARGV;
die "usage: gen_ilm.pl N DIR\n" unless defined $dir && $n =~ /^\d+$/;

my $per_function = 1000;
my $functions = int(($n + $per_function - 1) / $per_function) || 1;

# Symbols: 1 the global x, then per function its symbol and its block.
my $syms = pack('n n C C a* C C C C', 1, 0, 1, 1, 'x', 0x10, 0, 0, 0);
for my $f (1 .. $functions) {
    my $name = "f$f";
    my ($fun, $block) = (2 * $f, 2 * $f + 1);
    $syms .= pack('n n C C a* C C C C C C C', $fun, 0, 1, length $name, $name, 0x48, 0, 1, 0, 0x50, 0, 0);
    $syms .= pack('n n C C C C C C n n', $block, 0, 10, 0, 0, 0, 0, 0, 0, 0);
}
my $symbol_count = 1 + 2 * $functions;

my $line = 0;
sub rec { my ($code, $ops) = @_; $line++; return pack('C n n N', $code, 1, $line & 0xFFFF, $line) . ($ops // ''); }

my $trees = rec(0);
my $left = $n;
for my $f (1 .. $functions) {
    $trees .= rec(4, pack('n', 2 * $f)) . rec(8, pack('n', 2 * $f + 1));
    my $count = $left < $per_function ? $left : $per_function;
    $left -= $count;
    for (1 .. $count) {
        # ASSIGN(ID x, ADD(ID x, CONST 1))
        $trees .= rec(95, pack('C C', 0x10, 2)) . rec(112, pack('n n C', 1, 0, 0))
                . rec(64, pack('C', 0x10)) . rec(112, pack('n n C', 1, 0, 0)) . rec(113, pack('C n', 0x10, 1));
    }
    $trees .= rec(9);
}
$trees .= rec(1);

my $input = "q.ILF";
my $common = pack('N N n', 0, $symbol_count, length($input) + 1) . "$input\0"
           . pack('n', 1) . pack('n', 1) . "t.c\0" . pack('n N n n', 0, 0, 0, 0);

# Sections 0, 2, 3, 4, 5, 6 in this order behind the 64-byte header.
my @body = ([0, $trees], [2, $common], [3, $syms], [4, ''], [5, ''], [6, '']);
my @pairs = ([0, 0]) x 8;
my $offset = 64;
for my $s (@body) {
    $pairs[$s->[0]] = [$offset, length $s->[1]];
    $offset += length $s->[1];
}
open my $out, '>:raw', "$dir/q.ILM" or die "gen_ilm.pl: $dir/q.ILM: $!\n";
print $out pack('N16', map { @$_ } @pairs), map { $_->[1] } @body;
close $out or die;

# Control file: EXTRA, the 188-byte block (28 option fields, 11 string
# lengths), then the strings, little-endian.
my %opt = (FRM => 1, COD => 1, OBJ => 1, CPU => 1, WID => 132, LEN => 60, MAC => 1, SYM => 1, RGEX => 1);
my @names = qw(FRM SHO LIS COD OBJ DEB OPT SPD CPU STR WID LEN MOD CPUEX ENM MSG MAC SYM CMT VOL ENV IND AB8 AB16 EMV CAS RGEX LOG);
my @strings = ("t.c", "t.lst", "t.obj", "", "", "", "", "", "", "", "q");
my $block = pack('v28', map { $opt{$_} // 0 } @names)
          . pack('V11', map { length($_) ? length($_) + 1 : 0 } @strings);
$block .= "\0" x (188 - length $block);
open my $ilc, '>:raw', "$dir/q.ilc" or die "gen_ilm.pl: $dir/q.ilc: $!\n";
print $ilc "\0" x 20, $block, map { length($_) ? "$_\0" : '' } @strings;
close $ilc or die;
