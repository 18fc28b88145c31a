// Casts on real sources through qzcc (fixture K): extensions in registers,
// the low-order bytes of wider values in memory, the run-time conversion
// routines; and the conversion tables of every source and target class.
#include "codegen/expr/expr.h"
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

// Offsets in the expected lines follow big-endian storage: the low byte of a 2-byte int is at +1,
// the low word of a long at +2 and its low byte at +3. A narrowing cast therefore loads just that
// part, with no extension after it. The folded case expects 4464 because 70000 - 65536 = 4464,
// which still fits a short as a positive value.
TEST(ExprCast, ExtensionsAndLowOrderBytes) {
    struct Case {
        const char* cpu;
        const char* source;
        std::vector<std::string> lines;
        const char* absent;   // a pattern no line may match, or null
    } cases[] = {
        {"V20XN", "signed char c; int f(void) { return c; }\n", {"MOV\\.B +@L[0-9]+,R([0-6])L", "EXTS\\.W +R[0-6]"}, nullptr},
        {"V20XN", "unsigned char c; int f(void) { return c; }\n", {"MOV\\.B +@L[0-9]+,R[0-6]L", "EXTU\\.W +R[0-6]"}, nullptr},
        {"V10", "signed char c; int f(void) { return c; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "BLD\\.B +#7,R[0-6]L", "SUBX\\.B +R[0-6]H,R[0-6]H"}, nullptr},
        {"V10", "unsigned char c; int f(void) { return c; }\n", {"MOV\\.B +@L[0-9]+,R[0-6]L", "SUB\\.B +R[0-6]H,R[0-6]H"},
         "BLD"},
        {"V20XN", "int i; char f(void) { return (char)i; }\n", {"MOV\\.B +@L[0-9]+\\+1,R0L"}, "EXT|AND"},
        {"V20XN", "long l; short f(void) { return (short)l; }\n", {"MOV\\.W +@L[0-9]+\\+2,R0\\b"}, "EXT"},
        {"V20XN", "long l; char f(void) { return (char)l; }\n", {"MOV\\.B +@L[0-9]+\\+3,R0L"}, "EXT"},
        {"V10", "long l; int f(void) { return (int)l; }\n", {"MOV\\.W +@L[0-9]+\\+2,R0\\b"}, nullptr},
        {"V20XA", "short s; long f(void) { return s; }\n", {"MOV\\.W +@L[0-9]+,R[0-6]\\b", "EXTS\\.L +ER[0-6]"}, nullptr},
        {"V20XA", "signed char c; long f(void) { return c; }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6]L", "EXTS\\.W +R[0-6]", "EXTS\\.L +ER[0-6]"}, nullptr},
        {"V20XA", "unsigned u; unsigned long f(void) { return u; }\n", {"MOV\\.W +@L[0-9]+,R[0-6]\\b", "EXTU\\.L +ER[0-6]"},
         nullptr},
        // A cast of a constant is folded: (short)70000 keeps its low word.
        {"V20XN", "int f(void) { return (short)70000L; }\n", {"MOV\\.W +#4464,R0\\b"}, "EXT"},
    };
    // Each case gets its own fixture, so k.last and k.text() describe that case alone when an
    // expectation fails.
    for (const Case& c : cases) {
        fixk::Fixture k;
        std::vector<std::string> absent;
        // The prefix ties the pattern to the first word after a line's leading spaces. The
        // parentheses matter for alternatives: without them "EXT|AND" would become "^ +EXT" or
        // "AND" anywhere in a line, and an unrelated line could fail the case.
        if (c.absent) absent.push_back(std::string("^ +(") + c.absent + ")");
        EXPECT_TRUE(k.selects(c.cpu, c.source, c.lines, absent));
        EXPECT_EQ(k.last.exit_code, 0) << k.text();
    }
}

// Each case pairs the operand's load with the JSR that follows. The decimal label after the
// routine name is the same number ConversionTables writes in hex: $UTOF is L49157, which is
// 0xC005. The load register likewise agrees with the pre-assigned one there, as with R1L for $CTOL
// on V10. A signed char going to float has no pre-assigned register; on V20XA it is first widened
// in R0 and then handed to $ITOF.
TEST(ExprCast, RunTimeConversionRoutines) {
    struct Case {
        const char* cpu;
        const char* source;
        std::vector<std::string> lines;
    } cases[] = {
        {"V20XA", "unsigned u; float f(void) { return u; }\n", {"MOV\\.W +@L[0-9]+,R0\\b", "JSR +@\\$UTOF +\\(=L49157\\)"}},
        {"V480A", "float x; unsigned long f(void) { return x; }\n", {"MOV\\.L +@L[0-9]+,ER0", "JSR +@\\$FTOL +\\(=L49165\\)"}},
        {"V20XN", "float x; double f(void) { return x; }\n", {"MOV\\.L +@L[0-9]+,ER1", "JSR +@\\$FTOD +\\(=L49167\\)"}},
        {"V20XN", "float x; int f(void) { return x; }\n", {"JSR +@\\$FTOL +\\(=L49165\\)"}},
        {"V10", "float x; int f(void) { return x; }\n", {"MOV\\.W +#L[0-9]+,R0\\b", "JSR +@\\$FTOI +\\(=L49163\\)"}},
        {"V10", "int i; long f(void) { return i; }\n", {"MOV\\.W +@L[0-9]+,R1\\b", "JSR +@\\$ITOL +\\(=L49154\\)"}},
        {"V10", "signed char c; long f(void) { return c; }\n", {"MOV\\.B +@L[0-9]+,R1L", "JSR +@\\$CTOL +\\(=L49153\\)"}},
        {"V20XA", "long l; float f(void) { return l; }\n", {"MOV\\.L +@L[0-9]+,ER0", "JSR +@\\$LTOF +\\(=L49159\\)"}},
        {"V20XA", "double d; float f(void) { return d; }\n", {"JSR +@\\$DTOF +\\(=L49172\\)"}},
        {"V20XA", "signed char c; float f(void) { return c; }\n",
         {"MOV\\.B +@L[0-9]+,R0L", "EXTS\\.W +R0\\b", "JSR +@\\$ITOF +\\(=L49155\\)"}},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        EXPECT_TRUE(k.selects(c.cpu, c.source, c.lines));
        EXPECT_EQ(k.last.exit_code, 0) << k.text();
    }
}

// (long)uc on class 0 without a destination: a 4-byte temporary whose high
// word is 0 and whose low word is the zero-extended char.
TEST(ExprCast, UnsignedCharToLongOnClassZeroInMemory) {
    fixk::Fixture k;
    k.gen("V10", "unsigned char c; long l; void f(void) { l = c; }\n");
    // Only a signed char needs $CTOL here. The unsigned source has routine 0 in the class 0 table,
    // so a JSR to any run-time routine is wrong.
    EXPECT_FALSE(k.has("JSR +@\\$")) << k.text();
    EXPECT_TRUE(k.has("SUB\\.W +R([0-6]),R[0-6]")) << k.text();
    // The low word of the big-endian long is at +2. The space that ends the pattern closes the
    // offset, so that +20 or +24 cannot pass for it.
    EXPECT_TRUE(k.in_order({"MOV\\.B +@L[0-9]+,R[0-6]L", "MOV\\.W +R[0-6],@L[0-9]+\\+2 "})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A byte read through a pointer and widened on class 0 is read once: the
// load into the register's low byte is the widening's operand, and the
// pointer register it overwrote is not used again.
TEST(ExprCast, ByteThroughAPointerIsReadOnceWhenWidened) {
    const char* const sources[] = {
        "unsigned char *b; int g; void f(void) { g = *b; }\n",
        "signed char *b; int g; void f(void) { g = *b; }\n",
        "unsigned char *b; int f(void) { return *b + 1; }\n",
        "struct { char t; int v; } *p; int g; void f(void) { g = p->t; }\n",
    };
    for (const char* cpu : {"V10", "V10E"}) {
        for (const char* source : sources) {
            fixk::Fixture k;
            k.gen(cpu, source);
            // The count must be exactly 1: a second match would be a repeated read through the
            // pointer, and none would mean the byte was loaded in some other form. The optional
            // group accepts a displacement of 1 as well as the plain register indirect form.
            EXPECT_EQ(k.count("MOV\\.B +@(\\(1:16,)?R[0-6]\\)?,R[0-6]L"), 1) << cpu << " " << source << k.text();
            EXPECT_TRUE(k.messages().empty()) << k.text();
        }
    }
}

// The conversion tables: the class of each type byte, the code of every
// matrix cell, its routine on classes 0 and 2, and the operand's
// pre-assigned register.
TEST(ExprCast, ConversionTables) {
    // The tables are called directly, without compiling a source. cast_class reads the CPU class
    // from the run, so cpu_class has to be set before each group: type byte 0x40 gives 3 on class
    // 0 but 5 on class 2.
    cg_run run;
    run.cpu_class = 0;
    EXPECT_EQ(cast_class(run, 0x00), 0);
    EXPECT_EQ(cast_class(run, 0x04), 1);
    EXPECT_EQ(cast_class(run, 0x10), 2);
    EXPECT_EQ(cast_class(run, 0x14), 3);
    EXPECT_EQ(cast_class(run, 0x18), 4);
    EXPECT_EQ(cast_class(run, 0x1C), 5);
    EXPECT_EQ(cast_class(run, 0x28), 6);
    EXPECT_EQ(cast_class(run, 0x38), 7);
    // Class 8 exists only as a target, which is why the matrix below has nine rows but eight
    // columns.
    EXPECT_EQ(cast_class(run, 0x50), 8);
    EXPECT_EQ(cast_class(run, 0x40), 3);
    EXPECT_EQ(cast_class(run, 0x68), 3);
    // A type byte that belongs to no conversion class gives -1, not a default class.
    EXPECT_EQ(cast_class(run, 0x58), -1);
    EXPECT_EQ(cast_class(run, 0x90), -1);
    run.cpu_class = 2;
    EXPECT_EQ(cast_class(run, 0x40), 5);   // 32-bit pointer
    EXPECT_EQ(cast_class(run, 0x80), 5);   // array
    EXPECT_EQ(cast_class(run, 0x68), 3);   // structures keep class 3

    // Rows are target classes and columns source classes. Code 0 marks pairs that need no
    // conversion: the same class, or signed and unsigned of one size. Codes 1 to 50 each occur in
    // one cell, so a code alone identifies its pair; for example 13 is signed long to signed int,
    // at row 2, column 4. The whole last row shares 51.
    const int matrix[9][8] = {
        {0, 0, 5, 7, 9, 11, 17, 21},     {0, 0, 6, 8, 10, 12, 18, 22},    {1, 3, 0, 0, 13, 15, 19, 23},
        {2, 4, 0, 0, 14, 16, 20, 24},    {25, 27, 29, 31, 0, 0, 33, 35},  {26, 28, 30, 32, 0, 0, 34, 36},
        {37, 38, 39, 40, 41, 42, 0, 43}, {44, 45, 46, 47, 48, 49, 50, 0}, {51, 51, 51, 51, 51, 51, 51, 51},
    };
    for (int t = 0; t < 9; ++t)
        for (int s = 0; s < 8; ++s) EXPECT_EQ(cast_code(t, s), matrix[t][s]) << t << " " << s;
    // One past the last target and one past the last source: indexes outside the matrix give -1.
    EXPECT_EQ(cast_code(9, 0), -1);
    EXPECT_EQ(cast_code(0, 8), -1);

    // Routine labels: 0xC001 + position in the routine list.
    constexpr std::uint16_t CTOL = 0xC001, ITOL = 0xC002, ITOF = 0xC003, ITOD = 0xC004, UTOF = 0xC005,
                            UTOD = 0xC006, LTOF = 0xC007, LTOD = 0xC008, ULTOF = 0xC009, ULTOD = 0xC00A,
                            FTOI = 0xC00B, FTOL = 0xC00D, FTOD = 0xC00F, DTOI = 0xC010, DTOL = 0xC012,
                            DTOF = 0xC014;
    // Rows: target class; columns: source class. Registers: 0x0n RnL,
    // 0x2n Rn, 0x8n ERn, 0xFFFF none.
    struct cell {
        // 0 when the conversion calls no run-time routine.
        std::uint16_t routine;
        std::uint16_t reg;
    };
    constexpr std::uint16_t X = 0xFFFF;
    // No ERn appears in this table: even long, float and double operands are given a word
    // register. Floating to any of the four narrow integer classes goes through FTOI or DTOI in
    // R0, while the long targets take FTOL or DTOL in R1.
    const cell class0[9][8] = {
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOI, 0x20}, {DTOI, 0x20}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOI, 0x20}, {DTOI, 0x20}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOI, 0x20}, {DTOI, 0x20}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOI, 0x20}, {DTOI, 0x20}},
        {{CTOL, 0x01}, {0, X}, {ITOL, 0x21}, {0, X}, {0, X}, {0, X}, {FTOL, 0x21}, {DTOL, 0x21}},
        {{CTOL, 0x01}, {0, X}, {ITOL, 0x21}, {0, X}, {0, X}, {0, X}, {FTOL, 0x21}, {DTOL, 0x21}},
        {{ITOF, X}, {UTOF, X}, {ITOF, 0x21}, {UTOF, 0x21}, {LTOF, 0x21}, {ULTOF, 0x21}, {0, X}, {DTOF, 0x21}},
        {{ITOD, X}, {UTOD, X}, {ITOD, 0x21}, {UTOD, 0x21}, {LTOD, 0x21}, {ULTOD, 0x21}, {FTOD, 0x21}, {0, X}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}},
    };
    // Here every floating to integer conversion, even to char, uses FTOL or DTOL with the operand
    // in ER0, and widening between integers needs no routine. Conversions to double take their
    // operand in register 1, those to float in register 0.
    const cell class2[9][8] = {
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {FTOL, 0x80}, {DTOL, 0x80}},
        {{ITOF, X}, {UTOF, X}, {ITOF, 0x20}, {UTOF, 0x20}, {LTOF, 0x80}, {ULTOF, 0x80}, {0, X}, {DTOF, 0x80}},
        {{ITOD, X}, {UTOD, X}, {ITOD, 0x21}, {UTOD, 0x21}, {LTOD, 0x81}, {ULTOD, 0x81}, {FTOD, 0x81}, {0, X}},
        {{0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}, {0, X}},
    };
    for (int t = 0; t < 9; ++t)
        for (int s = 0; s < 8; ++s) {
            // The code comes from cast_code and not from the matrix above, so these checks follow
            // the whole chain from class pair to code to routine and register. Codes 0 and 51 are
            // met with several sources and must give neither routine nor register each time.
            int code = cast_code(t, s);
            EXPECT_EQ(cast_routine(0, code), class0[t][s].routine) << "class 0, matrix[" << t << "][" << s << "]";
            EXPECT_EQ(cast_pre_register(0, s, code), class0[t][s].reg) << "class 0, matrix[" << t << "][" << s << "]";
            EXPECT_EQ(cast_routine(2, code), class2[t][s].routine) << "class 2, matrix[" << t << "][" << s << "]";
            EXPECT_EQ(cast_pre_register(2, s, code), class2[t][s].reg) << "class 2, matrix[" << t << "][" << s << "]";
        }
    // The cells the brief names.
    EXPECT_EQ(cast_code(2, 5), 15);
    // Unsigned long to signed int just keeps the low word, so no routine is called.
    EXPECT_EQ(cast_routine(2, 15), 0);
    EXPECT_EQ(cast_code(6, 3), 40);
    EXPECT_EQ(cast_routine(2, 40), UTOF);
    // 0x20 is R0, the register loaded before $UTOF in RunTimeConversionRoutines.
    EXPECT_EQ(cast_pre_register(2, 3, 40), 0x20);
    EXPECT_EQ(cast_code(4, 0), 25);
    EXPECT_EQ(cast_routine(0, 25), CTOL);
    EXPECT_EQ(cast_pre_register(0, 0, 25), 0x01);
}

} // namespace
