#!/usr/bin/perl
# Prints the benchmark table and the growth checks from the results file of
# bench/run.sh: one line per program and size,
#   NAME SIZE UNIT AMOUNT MEDIAN_S PEAK_KB STATUS
# (AMOUNT is the input in bytes for qzlink and qzconv, the size otherwise).
use strict;
use warnings;

my ($file) = @ARGV;
open my $fh, '<', $file or die "report.pl: $file: $!\n";
my (%rows, @order);
while (<$fh>) {
    my ($name, $size, $unit, $amount, $median, $peak, $status) = split;
    push @order, $name unless $rows{$name};
    push @{ $rows{$name} }, { name => $name, size => $size, unit => $unit, amount => $amount,
                              t => $median eq '-' ? undef : $median, kb => $peak, status => $status };
}
close $fh;

sub human {
    my ($v) = @_;
    return sprintf('%.2f G', $v / 1e9) if $v >= 1e9;
    return sprintf('%.2f M', $v / 1e6) if $v >= 1e6;
    return sprintf('%.1f k', $v / 1e3) if $v >= 1e3;
    return sprintf('%.0f ', $v);
}
sub size_text {
    my ($r) = @_;
    return human($r->{size}) =~ s/ $//r . " $r->{unit}" unless $r->{unit} eq 'bytes';
    return sprintf('%d KB', $r->{size} / 1024) if $r->{size} < 1048576;
    return sprintf('%d MB', $r->{size} / 1048576);
}

printf "\n%-8s %-14s %10s  %-28s %10s\n", 'program', 'input', 'median s', 'throughput', 'peak MB';
print '-' x 76, "\n";
for my $name (@order) {
    for my $r (@{ $rows{$name} }) {
        my ($t, $thr) = ('', '');
        if (defined $r->{t}) {
            $t = sprintf '%.3f', $r->{t};
            my $secs = $r->{t} > 0 ? $r->{t} : 1e-4;
            if ($r->{unit} eq 'lines') {
                $thr = human($r->{size} / $secs) . 'lines/s';
            } elsif ($r->{unit} eq 'modules') {
                $thr = human($r->{size} / $secs) . 'modules/s, '
                     . sprintf('%.1f MB/s', $r->{amount} / $secs / 1e6);
            } else {
                $thr = sprintf('%.1f MB/s', $r->{amount} / $secs / 1e6);
            }
        } else {
            $t = uc $r->{status};
        }
        printf "%-8s %-14s %10s  %-28s %10.1f\n", $name, size_text($r), $t, $thr, $r->{kb} / 1024;
    }
}

# qzasm against GNU as on the same number of lines.
my %as = map { $_->{size} => $_ } @{ $rows{as} || [] };
my %asl = map { $_->{size} => $_ } @{ $rows{'as-al'} || [] };
my @verdicts;
if ($rows{qzasm}) {
    print "\nqzasm (listing on) against GNU as (x86, same number of lines); ratio = qzasm time / as time\n";
    printf "%-14s %12s %12s\n", 'lines', 'vs as', 'vs as -al';
    my $all = 1;
    for my $r (@{ $rows{qzasm} }) {
        my @cols;
        for my $base ($as{ $r->{size} }, $asl{ $r->{size} }) {
            if (defined $r->{t} && $base && defined $base->{t} && $base->{t} > 0) {
                my $ratio = $r->{t} / $base->{t};
                $all = 0 if $ratio > 1.0;
                push @cols, sprintf '%.2f', $ratio;
            } else {
                $all = 0;
                push @cols, '-';
            }
        }
        printf "%-14s %12s %12s\n", size_text($r), @cols;
    }
    push @verdicts, sprintf('%-5s qzasm at least as fast as GNU as, listing on (ratio <= 1.0 at every size)',
                            $all ? 'HOLDS' : 'FAILS');
}

# Growth: time per unit and peak memory of the largest input against the smallest.
print "\nGrowth from the smallest to the largest input\n";
printf "%-8s %-30s %18s %28s\n", 'program', 'inputs', 'time per unit (x)', 'peak memory (x) / input (x)';
for my $name (@order) {
    next if $name =~ /^as/;
    my @r = @{ $rows{$name} };
    next if @r < 2;
    my ($a, $b) = ($r[0], $r[-1]);
    my $inputs = size_text($a) . ' -> ' . size_text($b);
    my $in_x = $b->{amount} / $a->{amount};
    my $mem_x = $a->{kb} ? $b->{kb} / $a->{kb} : 0;
    my $mem_ok = $b->{status} eq 'ok' && $mem_x <= $in_x;
    my ($time_text, $time_ok) = ('-', 0);
    if (defined $a->{t} && defined $b->{t}) {
        my $x = ($b->{t} / $b->{size}) / ($a->{t} / $a->{size});
        $time_text = sprintf '%.2f', $x;
        $time_ok = $x <= 1.5;
    } else {
        $time_text = uc($b->{status});
    }
    printf "%-8s %-30s %18s %28s\n", $name, $inputs, $time_text,
        $b->{status} eq 'ok' ? sprintf('%.2f / %.0f', $mem_x, $in_x) : '-';
    push @verdicts, sprintf('%-5s %s: time per unit at %s within 1.5x of %s', $time_ok ? 'HOLDS' : 'FAILS',
                            $name, size_text($b), size_text($a));
    push @verdicts, sprintf('%-5s %s: peak memory grows no faster than the input', $mem_ok ? 'HOLDS' : 'FAILS', $name);
}

print "\nChecks\n";
print "  $_\n" for @verdicts;
my @bad = grep { $_->{status} ne 'ok' } map { @{ $rows{$_} } } @order;
if (@bad) {
    print "\nRuns that did not finish well (outputs kept in the runs directory):\n";
    printf "  %s\n", join(', ', map { "$_->{name} " . size_text($_) . " $_->{status}" } @bad);
}
