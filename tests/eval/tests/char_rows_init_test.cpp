// Arrays of character arrays initialised by strings, static and automatic,
// compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED
// and run on the evaluator: each row holds its string, a short string and
// the rows no string names are zero-filled, a string that fills its row
// exactly loses only its zero, an unbounded array takes its rows from the
// strings, and the same holds for a 3-D array and a structure member that
// is a 2-D character array (in braces and by elision).
#include <gtest/gtest.h>

#include <string>

#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// sN are static objects; aN copies of the automatic ones, which fN makes
// on a stack that dirty() has just filled with non-zero bytes.
const char* kProgram =
    "struct named { int n; char name[2][5]; };\n"
    "char s1[2][4] = {\"ab\", \"cd\"};\n"
    "char s2[3][4] = {\"ab\"};\n"
    "char s3[2][4] = {\"abc\", \"d\"};\n"
    "char s4[2][4] = {\"abcd\", \"e\"};\n"
    "char s5[][3] = {\"ab\", \"cd\", \"e\"};\n"
    "struct named s6 = {3, {\"ab\", \"xyz\"}};\n"
    "struct named s6e = {4, \"q\", \"rs\"};\n"
    "char s7[2][2][3] = {{\"a\", \"b\"}, {\"c\"}};\n"
    "char a1[8], a2[12], a3[8], a4[8], a5[9], a7[12];\n"
    "struct named a6, a6e;\n"
    "int n5, row;\n"
    "void dirty(void)\n"
    "{\n"
    "    char junk[64];\n"
    "    int i;\n"
    "    for (i = 0; i < 64; ++i) junk[i] = (char)(0xA0 + i);\n"
    "    row = junk[63];\n"
    "}\n"
    "void copy(char *to, char *from, int n)\n"
    "{\n"
    "    while (n-- > 0) *to++ = *from++;\n"
    "}\n"
    "int first(void) { char k[2][4] = {\"ab\", \"cd\"}; return k[1][0]; }\n"
    "void f1(void) { char k[2][4] = {\"ab\", \"cd\"}; copy(a1, k[0], 8); }\n"
    "void f2(void) { char k[3][4] = {\"ab\"}; copy(a2, k[0], 12); }\n"
    "void f3(void) { char k[2][4] = {\"abc\", \"d\"}; copy(a3, k[0], 8); }\n"
    "void f4(void) { char k[2][4] = {\"abcd\", \"e\"}; copy(a4, k[0], 8); }\n"
    "void f5(void) { char k[][3] = {\"ab\", \"cd\", \"e\"}; n5 = sizeof k; copy(a5, k[0], 9); }\n"
    "void f6(void)\n"
    "{\n"
    "    struct named l = {3, {\"ab\", \"xyz\"}};\n"
    "    struct named e = {4, \"q\", \"rs\"};\n"
    "    a6 = l;\n"
    "    a6e = e;\n"
    "}\n"
    "void f7(void) { char k[2][2][3] = {{\"a\", \"b\"}, {\"c\"}}; copy(a7, k[0][0], 12); }\n"
    "void main(void)\n"
    "{\n"
    "    dirty(); f1();\n"
    "    dirty(); f2();\n"
    "    dirty(); f3();\n"
    "    dirty(); f4();\n"
    "    dirty(); f5();\n"
    "    dirty(); f6();\n"
    "    dirty(); f7();\n"
    "    dirty(); row = first();\n"
    "}\n";

const evalrun::Dump kExpected[] = {
    {"s1", "61 62 00 00 63 64 00 00"},
    {"a1", "61 62 00 00 63 64 00 00"},
    {"s2", "61 62 00 00 00 00 00 00 00 00 00 00"},
    {"a2", "61 62 00 00 00 00 00 00 00 00 00 00"},
    {"s3", "61 62 63 00 64 00 00 00"},
    {"a3", "61 62 63 00 64 00 00 00"},
    {"s4", "61 62 63 64 65 00 00 00"},
    {"a4", "61 62 63 64 65 00 00 00"},
    {"s5", "61 62 00 63 64 00 65 00 00"},
    {"a5", "61 62 00 63 64 00 65 00 00"},
    {"n5", "00 09"},
    {"s6", "00 03 61 62 00 00 00 78 79 7A 00 00"},
    {"a6", "00 03 61 62 00 00 00 78 79 7A 00 00"},
    {"s6e", "00 04 71 00 00 00 00 72 73 00 00 00"},
    {"a6e", "00 04 71 00 00 00 00 72 73 00 00 00"},
    {"s7", "61 00 00 62 00 00 63 00 00 00 00 00"},
    {"a7", "61 00 00 62 00 00 63 00 00 00 00 00"},
    {"row", "00 63"},
};

class EvalCharRowsInit : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalCharRowsInit, RowsHoldTheirStringsAndZeros) {
    const std::string cpu = GetParam();
    TempDir dir;
    dir.write("rows.c", kProgram);
    EXPECT_EQ(evalrun::dumps_at_levels(dir, cpu, "rows.c", kExpected), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalCharRowsInit, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
