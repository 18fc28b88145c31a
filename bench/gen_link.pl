#!/usr/bin/perl
# Inputs of a link of N modules that call and point into each other.
#   gen_link.pl src N DIR    writes the sources DIR/m<i>.src
#   gen_link.pl pack N DIR   after they were assembled: packs the objects
#                            into libraries and writes DIR/link.sub
#   gen_link.pl x86 N DIR    the same modules for the host's GNU tools:
#                            DIR/x<i>.s (as --32), and DIR/pack.sh, which
#                            after they were assembled packs the same
#                            members into archives and writes DIR/ld.args
# Module i exports F<i>, G<i> and D<i> and imports the same names of
# modules i+1, i+3 and i-1 (modulo N): every module has outgoing and
# incoming cross-references. Every tenth module (at most 100, spread) is an
# INPUT object file; the others are library members that resolution pulls in.
use strict;
use warnings;

my ($mode, $n, $dir) = @ARGV;
die "usage: gen_link.pl src|pack|x86 MODULES DIR\n"
    unless defined $dir && $n =~ /^\d+$/ && $n >= 4 && $mode =~ /^(src|pack|x86)$/;

if ($mode eq 'pack') {
    pack_link();
    exit 0;
}
if ($mode eq 'x86') {
    x86_link();
    exit 0;
}

sub name { sprintf "%s%05d", $_[0], $_[1] }

for my $i (0 .. $n - 1) {
    my $f = name('F', $i);
    my $g = name('G', $i);
    my $d = name('D', $i);
    my $fn = name('F', ($i + 1) % $n);
    my $gn = name('G', ($i + 3) % $n);
    my $dp = name('D', ($i + $n - 1) % $n);
    my @s = (
        "; module $i of $n",
        " .CPU V480A",
        " .SECTION P,CODE,ALIGN=2",
        " .EXPORT $f,$g,$d",
        " .IMPORT $fn,$gn,$dp",
        "$f:",
        " MOV.L #$d,ER0",
    );
    for my $k (0 .. 11) {
        my $off = 4 * $k;
        push @s,
            " MOV.L \@($off,ER0),ER1",
            " MOV.L #$dp+$off,ER2",
            " ADD.L ER1,ER2",
            " JSR \@$fn",
            " BSR L${i}_$k",
            "L${i}_$k: MOV.L ER2,\@($off,ER0)";
    }
    push @s,
        " RTS",
        "$g:",
        " JSR \@$gn",
        " MOV.L #$f,ER3",
        " RTS",
        " .SECTION D,DATA,ALIGN=2",
        "$d: .DATA.L $f,$g,$fn,$gn,$dp,$d",
        " .DATA.W 1,2,3,4,5,6,7,8",
        " .SDATA \"MODULE $i OF $n\"",
        " .ALIGN 2",
        " .SECTION B,DATA,ALIGN=2",
        " .RES.L 16",
        " .END";
    my $file = "$dir/m$i.src";
    open my $fh, '>', $file or die "gen_link.pl: $file: $!\n";
    print $fh join("\n", @s), "\n";
    close $fh or die "gen_link.pl: $file: $!\n";
}

exit 0;

# One object record: type byte, length of the whole record, body, and the
# complement of the 8-bit sum of the bytes before it.
sub record {
    my ($type, $body) = @_;
    my $r = pack('CC', $type, length($body) + 3) . $body;
    my $sum = 0;
    $sum += $_ for unpack('C*', $r);
    return $r . pack('C', ~$sum & 0xFF);
}

sub counted { pack('C', length $_[0]) . $_[0] }

sub pad_block { my ($s) = @_; $s . ("\0" x ((256 - length($s) % 256) % 256)) }

sub slurp {
    my ($file) = @_;
    open my $fh, '<:raw', $file or die "gen_link.pl: $file: $!\n";
    local $/;
    my $data = <$fh>;
    close $fh;
    return $data;
}

# Writes a library file: header at block 0, module directory from block 1,
# symbol index after it, each member at a block of its own. Directory and
# index items are never split across records.
sub write_library {
    my ($file, $name, @members) = @_;    # members: [name, object file, [exports]]
    my $stamp = '000101000000';
    my @items = map { [$_->[0], slurp($_->[1]), $_->[2]] } sort { $a->[0] cmp $b->[0] } @members;
    my @symbols;
    for my $m (0 .. $#items) { push @symbols, [$_, $m] for @{ $items[$m][2] } }
    @symbols = sort { $a->[0] cmp $b->[0] } @symbols;
    die "gen_link.pl: $file: too many symbols\n" if @symbols > 65535;

    # Records of whole items, each body at most 252 bytes.
    my $records = sub {
        my ($kind, @list) = @_;
        my @bodies = ('');
        for my $item (@list) {
            push @bodies, '' if length($bodies[-1]) + length($item) > 252;
            $bodies[-1] .= $item;
        }
        return join '', map { record($_ == $#bodies ? $kind | 0x80 : $kind, $bodies[$_]) } 0 .. $#bodies;
    };
    my $dir_len = length $records->(0x62, map { $stamp . pack('nn', 0, 0) . counted($_->[0]) } @items);
    my $index = pad_block($records->(0x64, map { pack('n', $_->[1]) . counted($_->[0]) } @symbols));
    my $index_block = 1 + int(($dir_len + 255) / 256);
    my $block = $index_block + length($index) / 256;
    my $body = '';
    my @blocks;
    for my $it (@items) {
        push @blocks, $block;
        my $m = pad_block($it->[1]);
        $body .= $m;
        $block += length($m) / 256;
    }
    die "gen_link.pl: $file: library too large\n" if $block > 65535;
    my $dir = pad_block($records->(0x62, map { $stamp . pack('nn', $blocks[$_], 0) . counted($items[$_][0]) } 0 .. $#items));
    my $header = record(0xE0, pack('C', 0) . $stamp . $stamp
                        . pack('nnn', scalar @items, scalar @symbols, $index_block) . counted($name));
    open my $fh, '>:raw', $file or die "gen_link.pl: $file: $!\n";
    print $fh pad_block($header), $dir, $index, $body;
    close $fh or die "gen_link.pl: $file: $!\n";
}

# The objects named directly and the library members, as module numbers.
sub split_modules {
    my (@inputs, @members);
    my $step = $n > 1000 ? int(($n + 99) / 100) : 10;
    for my $i (0 .. $n - 1) {
        if ($i % $step == 0) { push @inputs, $i } else { push @members, $i }
    }
    return (\@inputs, \@members);
}

# Module i for GNU as: the same calls, pointers and data as the Q5 module.
sub x86_link {
    for my $i (0 .. $n - 1) {
        my ($f, $g, $d) = map { lc name($_, $i) } qw(F G D);
        my $fn = lc name('F', ($i + 1) % $n);
        my $gn = lc name('G', ($i + 3) % $n);
        my $dp = lc name('D', ($i + $n - 1) % $n);
        my @s = ("# module $i of $n", " .text", " .globl $f,$g,$d", "$f:", " movl \$$d, %eax");
        for my $k (0 .. 11) {
            my $off = 4 * $k;
            push @s, " movl $off(%eax), %ebx", " movl \$$dp+$off, %ecx", " addl %ebx, %ecx",
                " call $fn", " call l${i}_$k", "l${i}_$k: movl %ecx, $off(%eax)";
        }
        push @s, " ret", "$g:", " call $gn", " movl \$$f, %edx", " ret",
            " .data", " .balign 2", "$d: .long $f,$g,$fn,$gn,$dp,$d",
            " .word 1,2,3,4,5,6,7,8", " .ascii \"MODULE $i OF $n\"", " .balign 2",
            " .bss", " .balign 2", " .skip 64";
        my $file = "$dir/x$i.s";
        open my $fh, '>', $file or die "gen_link.pl: $file: $!\n";
        print $fh join("\n", @s), "\n";
        close $fh or die "gen_link.pl: $file: $!\n";
    }
    my ($inputs, $members) = split_modules();
    my (@libs, @lines);
    my @left = @$members;
    while (@left) {
        my @part = splice @left, 0, 250;
        my $lib = sprintf "lib%03d.a", scalar @libs;
        push @lines, "ar rcs $lib " . join(' ', map { "x$_.o" } @part);
        push @libs, $lib;
    }
    my $file = "$dir/pack.sh";
    open my $fh, '>', $file or die "gen_link.pl: $file: $!\n";
    print $fh "set -e\n", map { "$_\n" } @lines;
    close $fh or die "gen_link.pl: $file: $!\n";
    # The archives are searched as a group: members refer to each other
    # across archives, as qzlink's libraries are searched until nothing new.
    $file = "$dir/ld.args";
    open $fh, '>', $file or die "gen_link.pl: $file: $!\n";
    print $fh join("\n", "-m", "elf_i386", "-e", lc name('F', 0), "-o", "x.out",
                   (map { "x$_.o" } @$inputs), "--start-group", @libs, "--end-group"), "\n";
    close $fh or die "gen_link.pl: $file: $!\n";
}

# Every tenth module, or evenly spread 100 of them for more than 1000
# modules, is an INPUT object; the others are members of libraries of up to
# 250 members that resolution searches (a link takes at most 256 input files
# and libraries: 10 000 modules make 100 objects and 40 libraries).
sub pack_link {
    my ($in, $mem) = split_modules();
    my @inputs = @$in;
    my @members = @$mem;
    my @libs;
    while (@members) {
        my @part = splice @members, 0, 250;
        my $lib = sprintf "lib%03d.LIB", scalar @libs;
        write_library("$dir/$lib", sprintf("BENCH%03d", scalar @libs),
                      map { [sprintf("M%05d", $_), "$dir/m$_.OBJ", [name('F', $_), name('G', $_), name('D', $_)]] } @part);
        push @libs, $lib;
    }
    my $sub = "$dir/link.sub";
    open my $fh, '>', $sub or die "gen_link.pl: $sub: $!\n";
    print $fh "INPUT m$_.OBJ\n" for @inputs;
    print $fh "LIBRARY $_\n" for @libs;
    print $fh "START P,D,B(1000)\n", "OUTPUT link.ABS\n", "EXIT\n";
    close $fh or die "gen_link.pl: $sub: $!\n";
}
