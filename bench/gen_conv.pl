#!/usr/bin/perl
# Writes an assembly source whose linked load module carries SIZE bytes of
# data in two sections, P (code) and D (data), for the converter benchmark.
#   gen_conv.pl SIZE FILE
use strict;
use warnings;

my ($size, $file) = @ARGV;
die "usage: gen_conv.pl BYTES FILE\n" unless defined $file && $size =~ /^\d+$/ && $size >= 1024;

my @chars = ('A' .. 'Z', '0' .. '9');
my @out = ("; generated converter benchmark source, $size bytes", " .CPU V480A");
my $per_line = 200;
my $line = 0;
for my $section (['P', 'CODE', int($size / 2)], ['D', 'DATA', $size - int($size / 2)]) {
    my ($name, $attr, $bytes) = @$section;
    push @out, " .SECTION $name,$attr,ALIGN=2", " .EXPORT ${name}TOP", "${name}TOP:";
    while ($bytes > 0) {
        my $n = $bytes < $per_line ? $bytes : $per_line;
        my $s = '';
        $s .= $chars[($line * 7 + $_ * 13) % @chars] for 0 .. $n - 1;
        push @out, " .SDATA \"$s\"";
        $bytes -= $n;
        $line++;
    }
}
push @out, " .END";
open my $fh, '>', $file or die "gen_conv.pl: $file: $!\n";
print $fh join("\n", @out), "\n";
close $fh or die "gen_conv.pl: $file: $!\n";
