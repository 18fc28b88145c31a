#!/usr/bin/perl
# Prints the benchmark table and the growth checks from the results file of
# bench/run.sh: one line per program and size,
#   NAME SIZE UNIT AMOUNT MEDIAN_S PEAK_KB STATUS CPU_MEDIAN_S
# (AMOUNT is the input in bytes for qzlink and qzconv, the size otherwise).
use strict;
use warnings;

my ($file) = @ARGV;
open my $fh, '<', $file or die "report.pl: $file: $!\n";
my (%rows, @order);
while (<$fh>) {
    my ($name, $size, $unit, $amount, $median, $peak, $status, $cpu) = split;
    push @order, $name unless $rows{$name};
    push @{ $rows{$name} }, { name => $name, size => $size, unit => $unit, amount => $amount,
                              t => $median eq '-' ? undef : $median, kb => $peak, status => $status,
                              cpu => $cpu };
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

printf "\n%-8s %-14s %10s %8s  %-32s %-16s %8s\n", 'program', 'input', 'median s', 'cpu s', 'throughput',
    'per unit', 'peak MB';
print '-' x 103, "\n";
for my $name (@order) {
    for my $r (@{ $rows{$name} }) {
        my ($t, $thr, $per) = ('', '', '');
        if (defined $r->{t}) {
            $t = sprintf '%.3f', $r->{t};
            my $secs = $r->{t} > 0 ? $r->{t} : 1e-4;
            my $each = $r->{t} / $r->{size};
            $per = $r->{unit} eq 'lines' ? sprintf('%.1f us/line', $each * 1e6)
                 : $r->{unit} eq 'statements' ? sprintf('%.2f us/stmt', $each * 1e6)
                 : $r->{unit} eq 'modules' ? sprintf('%.2f ms/module', $each * 1e3)
                 : sprintf('%.1f ns/byte', $each * 1e9);
            if ($r->{unit} eq 'lines') {
                $thr = human($r->{size} / $secs) . 'lines/s';
            } elsif ($r->{unit} eq 'statements') {
                $thr = human($r->{size} / $secs) . 'statements/s';
            } elsif ($r->{unit} eq 'modules') {
                $thr = human($r->{size} / $secs) . 'modules/s, '
                     . sprintf('%.1f MB/s', $r->{amount} / $secs / 1e6);
            } else {
                $thr = sprintf('%.1f MB/s', $r->{amount} / $secs / 1e6);
            }
        } else {
            $t = uc $r->{status};
        }
        my $cpu = defined $r->{t} ? sprintf('%.3f', $r->{cpu}) : '';
        printf "%-8s %-14s %10s %8s  %-32s %-16s %8.1f\n", $name, size_text($r), $t, $cpu, $thr, $per, $r->{kb} / 1024;
    }
}

# qzasm against GNU as on the same number of lines: with the listing on
# (qzasm's default; as writes its listing with -al to a file) and without it
# (qzasm with the source lines, cross-reference and section lists off;
# plain as). The first is the check; qzasm with its listing against plain
# as is shown as well.
my %as = map { $_->{size} => $_ } @{ $rows{as} || [] };
my %asl = map { $_->{size} => $_ } @{ $rows{'as-al'} || [] };
my %qnl = map { $_->{size} => $_ } @{ $rows{'qzasm-nl'} || [] };
my @verdicts;
# The cost of measuring itself (a run of `true` through the same wrapper),
# taken off both sides of a ratio so that small inputs are not judged by it.
my ($harness) = @{ $rows{harness} || [] };
my ($h_t, $h_cpu) = $harness && defined $harness->{t} ? ($harness->{t}, $harness->{cpu}) : (0, 0);
if ($harness) {
    printf "\nMeasuring cost (a run of true, taken off both sides of every ratio): %.4f s wall, %.4f s cpu\n",
        $h_t, $h_cpu;
}
sub net { my ($v, $h) = @_; my $n = $v - $h; return $n > 1e-4 ? $n : 1e-4 }
sub ratio_text {
    my ($r, $base) = @_;
    return (undef, '-') unless $r && defined $r->{t} && $base && defined $base->{t} && $base->{t} > 0;
    my $ratio = net($r->{t}, $h_t) / net($base->{t}, $h_t);
    my $cr = $base->{cpu} > 0 ? net($r->{cpu}, $h_cpu) / net($base->{cpu}, $h_cpu) : 0;
    return ($ratio, sprintf '%.2f (%.2f)', $ratio, $cr);
}
if ($rows{qzasm}) {
    print "\nqzasm against GNU as (x86, same number of lines); ratio = qzasm time / as time\n";
    print "(median wall time; CPU time in parentheses)\n";
    printf "%-14s %22s %22s %22s\n", 'lines', 'listing on: vs as -al', 'listing off: vs as', 'listing vs plain as';
    my $all = 1;
    for my $r (@{ $rows{qzasm} }) {
        my ($on, $on_text) = ratio_text($r, $asl{ $r->{size} });
        my (undef, $off_text) = ratio_text($qnl{ $r->{size} }, $as{ $r->{size} });
        my (undef, $strict_text) = ratio_text($r, $as{ $r->{size} });
        $all = 0 if !defined $on || $on > 1.0;
        printf "%-14s %22s %22s %22s\n", size_text($r), $on_text, $off_text, $strict_text;
    }
    push @verdicts, sprintf('%-5s qzasm at least as fast as GNU as, listing on (ratio to as -al <= 1.0 at every size)',
                            $all ? 'HOLDS' : 'FAILS');
    my $big = $rows{qzasm}[-1];
    my ($on) = ratio_text($big, $asl{ $big->{size} });
    my ($off) = ratio_text($qnl{ $big->{size} }, $as{ $big->{size} });
    push @verdicts, sprintf('%-5s qzasm with its listing at most 0.6 of as -al at %s (%s)',
                            defined $on && $on <= 0.6 ? 'HOLDS' : 'FAILS', size_text($big),
                            defined $on ? sprintf('%.2f', $on) : '-');
    push @verdicts, sprintf('%-5s qzasm without listing at most 1.0 of plain as at %s (%s)',
                            defined $off && $off <= 1.0 ? 'HOLDS' : 'FAILS', size_text($big),
                            defined $off ? sprintf('%.2f', $off) : '-');
}

# The other programs against their peers on the same work.
my @pairs = (['qzlink', 'ld', 0.3, 1000], ['qzconv', 'objcopy', 0.5, 16777216], ['qzfront', 'gcc', 0.6, undef]);
if (grep { $rows{ $_->[0] } && $rows{ $_->[1] } } @pairs) {
    print "\nPrograms against their peers; ratio = ours / peer (median wall time; CPU time in parentheses)\n";
    printf "%-8s %-8s %-14s %12s %12s %16s\n", 'program', 'peer', 'input', 'ours s', 'peer s', 'ratio';
}
for my $pair (@pairs) {
    my ($ours, $peer, $goal, $at) = @$pair;
    next unless $rows{$ours} && $rows{$peer};
    my %p = map { $_->{size} => $_ } @{ $rows{$peer} };
    my $judged;
    for my $r (@{ $rows{$ours} }) {
        my $q = $p{ $r->{size} };
        my ($ratio, $text) = ratio_text($r, $q);
        printf "%-8s %-8s %-14s %12s %12s %16s\n", $ours, $peer, size_text($r),
            defined $r->{t} ? sprintf('%.3f', $r->{t}) : uc $r->{status},
            $q && defined $q->{t} ? sprintf('%.3f', $q->{t}) : '-', $text;
        $judged = [$r, $ratio] if !defined $at || $r->{size} == $at;
    }
    next unless $judged;
    push @verdicts, sprintf('%-5s %s at most %.1f of %s at %s (%s)',
                            defined $judged->[1] && $judged->[1] <= $goal ? 'HOLDS' : 'FAILS', $ours, $goal, $peer,
                            size_text($judged->[0]), defined $judged->[1] ? sprintf('%.2f', $judged->[1]) : '-');
}

# Growth: time per unit and peak memory of the largest input against the smallest.
print "\nGrowth from the smallest to the largest input\n";
printf "%-8s %-30s %18s %28s\n", 'program', 'inputs', 'time per unit (x)', 'peak memory (x) / input (x)';
for my $name (@order) {
    next if $name =~ /^(as|as-al|ld|objcopy|gcc|harness)$/;
    my @r = @{ $rows{$name} };
    next if @r < 2;
    my @ok = grep { $_->{status} eq 'ok' } @r;
    my ($a, $b) = ($r[0], $r[-1]);
    # When the largest input did not finish, the growth up to the largest
    # that did is shown for information.
    my $partial = $b->{status} ne 'ok' && @ok >= 2 && $ok[0] == $a;
    my $last = $partial ? $ok[-1] : $b;
    my $inputs = size_text($a) . ' -> ' . size_text($last);
    my ($time_text, $mem_text, $time_ok, $mem_ok) = (uc($b->{status}), '-', 0, 0);
    if ($a->{status} eq 'ok' && $last->{status} eq 'ok') {
        my $x = ($last->{t} / $last->{size}) / ($a->{t} / $a->{size});
        my $c = $a->{cpu} > 0 ? ($last->{cpu} / $last->{size}) / ($a->{cpu} / $a->{size}) : 0;
        my $in_x = $last->{amount} / $a->{amount};
        my $mem_x = $a->{kb} ? $last->{kb} / $a->{kb} : 0;
        $time_text = sprintf '%.2f (cpu %.2f)', $x, $c;
        $mem_text = sprintf '%.2f / %.0f', $mem_x, $in_x;
        $time_ok = !$partial && $x <= 1.5;
        $mem_ok = !$partial && $mem_x <= $in_x;
    }
    printf "%-8s %-30s %18s %28s%s\n", $name, $inputs, $time_text, $mem_text,
        $partial ? "  (" . size_text($b) . ": $b->{status})" : '';
    # Start-up cost flatters the smallest input; the step between the two
    # largest inputs that finished shows the cost of more input alone, and
    # is the one judged (within 1.3x).
    if (@ok >= 3) {
        my ($p, $q) = @ok[-2, -1];
        my $x = ($q->{t} / $q->{size}) / ($p->{t} / $p->{size});
        my $c = $p->{cpu} > 0 ? ($q->{cpu} / $q->{size}) / ($p->{cpu} / $p->{size}) : 0;
        printf "%-8s %-30s %18s\n", '', size_text($p) . ' -> ' . size_text($q), sprintf('%.2f (cpu %.2f)', $x, $c);
        push @verdicts, sprintf('%-5s %s: time per unit at %s within 1.3x of %s (%.2f)', $x <= 1.3 ? 'HOLDS' : 'FAILS',
                                $name, size_text($q), size_text($p), $x) if $q == $b;
    }
    my $verdict = sub { $_[0] ? 'HOLDS' : 'FAILS' };
    push @verdicts, sprintf('%-5s %s: time per unit at %s within 1.5x of %s%s', $verdict->($time_ok),
                            $name, size_text($b), size_text($a),
                            $b->{status} eq 'ok' ? '' : " ($b->{status} at " . size_text($b) . ')');
    push @verdicts, sprintf('%-5s %s: peak memory grows no faster than the input%s', $verdict->($mem_ok), $name,
                            $b->{status} eq 'ok' ? '' : ' (not measured at ' . size_text($b) . ')');
}

print "\nChecks\n";
print "  $_\n" for @verdicts;
my @bad = grep { $_->{status} ne 'ok' } map { @{ $rows{$_} } } @order;
if (@bad) {
    print "\nRuns that did not finish well (outputs kept in the runs directory):\n";
    printf "  %s\n", join(', ', map { "$_->{name} " . size_text($_) . " $_->{status}" } @bad);
}
