// CPU keyword parsing and installation.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// A result of 0 is success, 1 an unknown keyword and 2 a bad width. The code and width are
// compared only on success, so the zeros in failing rows are fillers.
struct KeywordCase {
    const char* text;
    int result;
    std::uint8_t code;
    unsigned width;
};

TEST(CpuKeyword, ParsesKeywordsAndWidths)
{
    // Without a width the CPU's default applies, such as 24 for V20XA and 32 for V480A. V10 takes
    // no width at all, not even its own 16. Case and blanks do not matter, and text after a
    // semicolon is dropped.
    const KeywordCase cases[] = {
        {"v20xa", 0, CPU_V20XA, 24},
        {"V20XA:20", 0, CPU_V20XA, 20},
        {"V20XA:28", 2, 0, 0},
        {"V480A", 0, CPU_V480A, 32},
        {"V480A : 28", 0, CPU_V480A, 28},
        {"V400A:20", 0, CPU_V400A, 20},
        {"V400A:16", 2, 0, 0},
        {"V10", 0, CPU_V10, 16},
        {"V10E", 0, CPU_V10E, 16},
        {"V10:16", 2, 0, 0},
        {"V20XN", 0, CPU_V20XN, 16},
        {"V480N", 0, CPU_V480N, 16},
        {"V400N", 0, CPU_V400N, 16},
        {"V20XA:24;comment", 0, CPU_V20XA, 24},
        {"V20XA:", 2, 0, 0},
        {"V20XA:2x", 2, 0, 0},
        {"V20XA:24 x", 2, 0, 0},
        {"XYZ", 1, 0, 0},
        {"V10EE", 1, 0, 0},
        {"", 1, 0, 0},
        {" V 1 0 ", 0, CPU_V10, 16},
    };
    for (const auto& c : cases) {
        CpuParse p = as_cpu_from_keyword(c.text);
        EXPECT_EQ(p.result, c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(p.code, c.code) << c.text;
            EXPECT_EQ(p.width, c.width) << c.text;
        }
    }
}

TEST(CpuKeyword, EnvironmentTextKeepsSemicolon)
{
    // Here the semicolon is not a comment: "24;c" is a bad width (2), and "V10;" is an unknown
    // keyword (1).
    EXPECT_EQ(as_cpu_from_env_keyword("V20XA:24;c").result, 2);
    EXPECT_EQ(as_cpu_from_env_keyword("V20XA:24").result, 0);
    EXPECT_EQ(as_cpu_from_env_keyword("V10;").result, 1);
}

TEST(CpuKeyword, InstallSetsDescriptor)
{
    // The tests share one record, so each test using it starts with a reset to drop what an
    // earlier one installed.
    as_cpu_reset(as);
    as_cpu_keyword(as, CPU_V480A, 28);
    EXPECT_EQ(as.cpu.code, CPU_V480A);
    EXPECT_EQ(as.cpu.addr_width, 28);
    // A 28-bit address is still stored in 4 bytes.
    EXPECT_EQ(as.cpu.addr_size, 4);
    EXPECT_EQ(as.cpu.name, "V480");
    EXPECT_EQ(as.cpu.rel_fwd, 4);
    // V10 ignores the width passed in and stays at 16 bits.
    as_cpu_keyword(as, CPU_V10, 24);
    EXPECT_EQ(as.cpu.addr_width, 16);
    EXPECT_EQ(as.cpu.addr_size, 2);
    EXPECT_EQ(as.cpu.br_fwd, 1);
    // An unknown code leaves the installed CPU as it was.
    as_cpu_keyword(as, 9, 16);
    EXPECT_EQ(as.cpu.code, CPU_V10);
    EXPECT_EQ(as_cpu_mask(CPU_V400A), 0x80);
}

TEST(CpuKeyword, DirectiveAndOptionPrecedence)
{
    as_cpu_reset(as);
    // The option wins over the source: the first directive returns 0 but V10 stays, and a second
    // directive is refused with 520.
    EXPECT_EQ(as_cpu_option(as, "V10"), 0);
    EXPECT_EQ(as_cpu_directive(as, "V20XA"), 0);  // accepted, changes nothing
    EXPECT_EQ(as.cpu.code, CPU_V10);
    EXPECT_TRUE(as.cpu.fixed);
    EXPECT_EQ(as_cpu_directive(as, "V20XA"), 520);

    as_cpu_reset(as);
    // A refused directive does not use up the one allowed, so the third attempt still succeeds.
    EXPECT_EQ(as_cpu_directive(as, "XYZ"), 505);
    EXPECT_EQ(as_cpu_directive(as, "V20XA:28"), 524);
    EXPECT_EQ(as_cpu_directive(as, "V480A : 28"), 0);
    EXPECT_EQ(as.cpu.addr_width, 28);
}

TEST(CpuKeyword, FixReadsEnvironment)
{
    as_cpu_reset(as);
    // Clears a value inherited from the shell, which would otherwise supply a CPU.
    unsetenv("QZVCPU");
    EXPECT_FALSE(as_cpu_fix(as));
    as_cpu_reset(as);
    setenv("QZVCPU", "V20XA:24;c", 1);
    EXPECT_FALSE(as_cpu_fix(as));
    as_cpu_reset(as);
    setenv("QZVCPU", "v480a:24", 1);
    EXPECT_TRUE(as_cpu_fix(as));
    EXPECT_EQ(as.cpu.code, CPU_V480A);
    EXPECT_EQ(as.cpu.addr_width, 24);
    // The environment belongs to the whole process, so the value is removed before other tests
    // run.
    unsetenv("QZVCPU");
}

}  // namespace
