// Random mixtures of preprocessor statements and fragments must never crash
// the preprocessor or leave it looping; every run ends.
#include <gtest/gtest.h>

#include <cstdint>

#include "assembler/preproc/tests/pp_driver.h"

namespace {

// Strings random statement lines together into 150 sources and puts each through the preprocessor
// with a driver of its own. Neither output nor messages are compared, only whether the run came to
// its end. The generator is a xorshift whose whole state is the caller's seed, so every run of the
// test builds the same sources.
std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Openings, ends and faulty operands stand side by side, so mixtures leave blocks open, close the
// wrong ones and nest them at random.
const char* const kPieces[] = {
    " .MACRO M A,B=<x,y>", " .ENDM", " M 1,2", " M <a,<b>", " M \"q\"\"r\"", " M B=",
    " .EXITM", " .AIF 1 EQ 1", " .AIF \"abcdef\" NE 2", " .AELSE", " .AENDI", " .AREPEAT 2",
    " .AENDR", " .AWHILE \\&V LT 3", " .AENDW", " .ALIMIT 4", "V .ASSIGNA \\&V+1", "V .ASSIGNA 0",
    "S .ASSIGNC \"s\\&V\"", " .DATA.B \\A,\\B,\\@", " .SDATA .SUBSTR(\"abc\",1,1)",
    " .DATA.B .INSTR(\"aa\",\"a\",1)", " .DATA.B .LEN(\"\\&S\")", "\\; x", " .DATA.B \\(lit",
    " .IF (R0L <EQ> R1L)", " .ELSE", " .ENDI", " .FOR (R0L=#0,#3)", " .ENDF", " .WHILE (<T>)",
    " .ENDW", " .REPEAT", " .UNTIL (<F>)", " .SWITCH (R0L)", " .CASE #1", " .OTHERS", " .ENDS",
    " .BREAK", " .CONTINUE", " .INCLUDE \"none.inc\"", " .END", " NOP", "L: .IF:8 (<LT>)",
    " .FORU.W (R1=#5,#0,-#1)", " .CASE (#2)", " .ASSIGNA", " .AIF", " .MACRO", "+ cont",
};

}  // namespace

TEST(PpRobustness, RandomStatementMixturesEnd) {
    // Must not be zero: shifts and exclusive-ors would keep it there, and all sources would be
    // alike.
    std::uint32_t seed = 0x12345678u;
    const std::size_t n = sizeof(kPieces) / sizeof(kPieces[0]);
    for (int round = 0; round < 150; ++round) {
        // Conditional iterations that stay true run to the limit; keep it small.
        std::string src = " .ALIMIT 4\n";
        // Gives 5 to 44 lines.
        const int lines = 5 + static_cast<int>(next(seed) % 40);
        for (int i = 0; i < lines; ++i) {
            src += kPieces[next(seed) % n];
            src += '\n';
        }
        pptest::Driver d;
        d.run(src);
        // The source is printed on failure so that the mixture can be run by itself.
        EXPECT_TRUE(d.ended) << src;
    }
}
