#!/usr/bin/perl
# Writes an assembly source of exactly N lines for the benchmark.
#   gen_asm.pl q5 N FILE    source for qzasm (V480A)
#   gen_asm.pl x86 N FILE   source of the same shape for the host's GNU as
# Both mix labels, instructions, data directives, macro definitions and
# calls, and (for qzasm) structured statements, in blocks of fixed shape.
use strict;
use warnings;

my ($kind, $n, $file) = @ARGV;
die "usage: gen_asm.pl q5|x86 LINES FILE\n" unless defined $file && $n =~ /^\d+$/;

my @out;
sub emit { push @out, @_ }

if ($kind eq 'q5') {
    emit "; generated benchmark source, $n lines",
         " .CPU V480A",
         " .SECTION P,CODE,ALIGN=2",
         " .IMPORT EXTF",
         " .EXPORT ENTRY",
         "LIMIT: .EQU 10",
         " .MACRO LOADW REG,VAL=#0",
         " MOV.W \\VAL,\\REG",
         " ADD.W #1,\\REG",
         " .ENDM",
         " .MACRO STOREL SRC,ADDR",
         " MOV.L \\SRC,\@\\ADDR",
         " .ENDM",
         "ENTRY:";
} elsif ($kind eq 'x86') {
    emit "# generated benchmark source, $n lines",
         " .text",
         " .globl entry",
         " .extern extf",
         " .set limit, 10",
         " .macro loadw reg, val=0",
         " movw \$\\val, \\reg",
         " addw \$1, \\reg",
         " .endm",
         " .macro storel src, addr",
         " movl \\src, (\\addr)",
         " .endm",
         "entry:";
} else {
    die "gen_asm.pl: unknown kind $kind\n";
}

# One block of code and data; every block has the same number of lines.
sub block_q5 {
    my ($i) = @_;
    my $k = sprintf "%06d", $i;
    my $next = sprintf "%06d", $i + 1;
    my $imm = sprintf "H'%04X", ($i * 7919) & 0xFFFF;
    return (
        "F$k:",
        " MOV.W #$imm,R0",
        " MOV.L #D$k,ER1",
        " MOV.W \@ER1,R2",
        " ADD.W R0,R2",
        " LOADW R3,#5",
        " STOREL ER2,ER1",
        " .IF.W (R0 <EQ> R2)",
        " MOV.B R0L,R1L",
        " .ELSE",
        " MOV.B R1L,R0L",
        " .ENDI",
        " .WHILE (#0 <NE> R2L)",
        " DEC.B R2L",
        " .ENDW",
        " .FOR (R4L = #0, #LIMIT)",
        " ADD.B R4L,R5L",
        " .ENDF",
        " .SWITCH (R6L)",
        " .CASE #1",
        " INC.B R6L",
        " .BREAK",
        " .CASE #2",
        " DEC.B R6L",
        " .OTHERS",
        " NOT.B R6L",
        " .ENDS",
        "L$k: SUB.W R1,R2",
        " BNE L$k",
        " MOV.L \@(4,ER1),ER3",
        " MOV.B R3L,\@H'FFFFFF10:8",
        " BSR F$next",
        " JSR \@EXTF",
        " RTS",
        " .SECTION D,DATA,ALIGN=2",
        "D$k: .DATA.W 1,2,3,$imm",
        " .DATA.L F$k,D$k,EXTF",
        " .SDATA \"TEXT$k\"",
        " .ALIGN 2",
        " .RES.W 4",
        " .SECTION P",
    );
}

sub block_x86 {
    my ($i) = @_;
    my $k = sprintf "%06d", $i;
    my $next = sprintf "%06d", $i + 1;
    my $imm = sprintf "0x%04x", ($i * 7919) & 0xFFFF;
    return (
        "f$k:",
        " movw \$$imm, %ax",
        " movl \$d$k, %ecx",
        " movw (%ecx), %dx",
        " addw %ax, %dx",
        " loadw %bx, 5",
        " storel %edx, %ecx",
        " cmpw %dx, %ax",
        " jne 1f",
        " movb %al, %cl",
        " jmp 2f",
        "1: movb %cl, %al",
        "2:",
        "3: testb %dl, %dl",
        " je 4f",
        " decb %dl",
        " jmp 3b",
        "4: movb \$0, %ah",
        " jmp 6f",
        "5: addb %ah, %bh",
        " addb \$1, %ah",
        "6: cmpb \$limit, %ah",
        " jle 5b",
        " cmpb \$1, %ch",
        " jne 7f",
        " incb %ch",
        " jmp 8f",
        "7: notb %ch",
        "8:",
        "l$k: subw %cx, %dx",
        " jne l$k",
        " movl 4(%ecx), %ebx",
        " movb %bl, 0xff10",
        " call f$next",
        " call extf",
        " ret",
        " .data",
        "d$k: .word 1,2,3,$imm",
        " .long f$k,d$k,extf",
        " .ascii \"TEXT$k\"",
        " .balign 2",
        " .skip 8",
        " .text",
    );
}

my $trailer_q5 = ["F%06d: RTS", " .END"];
my $trailer_x86 = ["f%06d: ret"];
my $trailer = $kind eq 'q5' ? $trailer_q5 : $trailer_x86;
my $block = $kind eq 'q5' ? \&block_q5 : \&block_x86;

my $i = 0;
while (1) {
    my @b = $block->($i);
    last if @out + @b + @$trailer > $n;
    emit @b;
    $i++;
}
my $fill = $kind eq 'q5' ? " NOP" : " nop";
emit $fill while @out + @$trailer < $n;
emit map { index($_, '%') >= 0 ? sprintf($_, $i) : $_ } @$trailer;

open my $fh, '>', $file or die "gen_asm.pl: $file: $!\n";
print $fh join("\n", @out), "\n";
close $fh or die "gen_asm.pl: $file: $!\n";
