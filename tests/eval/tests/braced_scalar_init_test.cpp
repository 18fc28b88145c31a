// Braces around a scalar's initial value, `int x = {5};`, static and
// automatic, compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1
// and -SPEED and run on the evaluator: a whole object, a string for a
// pointer, a structure's and an array's scalar members, bit fields, a
// union's first member, each with its value; and the initialisers that stay
// wrong (a second brace, an empty pair) give their numbered message at file
// scope and in a function alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// sN are static objects; aN copies of the automatic ones, which f makes on
// a stack that dirty() has just filled with non-zero bytes. Pointers are
// read through, so that the dumps do not depend on their size.
const char* kProgram =
    "struct pair { int a; char *p; };\n"
    "struct bits { int h : 4; int l : 4; int n; };\n"
    "union un { char c; long l; };\n"
    "int s1 = {5};\n"
    "char *s2 = {\"abc\"};\n"
    "long s3 = {70000L,};\n"
    "struct pair s4 = {{7}, {\"xy\"}};\n"
    "int s5[2] = {{1}, {2}};\n"
    "struct bits s6 = {{3}, {5}, {-2}};\n"
    "union un s7 = {{7}};\n"
    "unsigned char s8 = {200};\n"
    "float s9 = {1.5};\n"
    "char c2[4], c4[3], ac2[4], ac4[3];\n"
    "int a1, a4, a5[2], st, v, row;\n"
    "long a3;\n"
    "struct bits a6;\n"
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
    "void f(int n)\n"
    "{\n"
    "    int x = {5};\n"
    "    char *p = {\"abc\"};\n"
    "    long l = {70000L,};\n"
    "    struct pair s = {{7}, {\"xy\"}};\n"
    "    int a[2] = {{1}, {2}};\n"
    "    struct bits b = {{3}, {5}, {-2}};\n"
    "    static int ls = {9};\n"
    "    int y = {n + 1};\n"
    "    a1 = x;\n"
    "    copy(ac2, p, 4);\n"
    "    a3 = l;\n"
    "    a4 = s.a;\n"
    "    copy(ac4, s.p, 3);\n"
    "    a5[0] = a[0];\n"
    "    a5[1] = a[1];\n"
    "    a6 = b;\n"
    "    st = ls;\n"
    "    v = y;\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "    copy(c2, s2, 4);\n"
    "    copy(c4, s4.p, 3);\n"
    "    dirty();\n"
    "    f(41);\n"
    "}\n";

const evalrun::Dump kExpected[] = {
    {"s1", "00 05"},
    {"a1", "00 05"},
    {"c2", "61 62 63 00"},
    {"ac2", "61 62 63 00"},
    {"s3", "00 01 11 70"},
    {"a3", "00 01 11 70"},
    {"s4", "00 07"},
    {"a4", "00 07"},
    {"c4", "78 79 00"},
    {"ac4", "78 79 00"},
    {"s5", "00 01 00 02"},
    {"a5", "00 01 00 02"},
    {"s6", "35 00 FF FE"},
    {"a6", "35 00 FF FE"},
    {"s7", "07 00 00 00"},
    {"s8", "C8"},
    {"s9", "3F C0 00 00"},
    {"st", "00 09"},
    {"v", "00 2A"},
};

class EvalBracedScalarInit : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalBracedScalarInit, ValuesInBracesAreTaken) {
    const std::string cpu = GetParam();
    TempDir dir;
    dir.write("braced.c", kProgram);
    EXPECT_EQ(evalrun::dumps_at_levels(dir, cpu, "braced.c", kExpected), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalBracedScalarInit, ::testing::ValuesIn(evalrun::kCpuTypes));

// A second brace inside a scalar's braces and an empty pair, at file scope
// and in a function: the first message qzcc shows, on line 1, and no
// object.
TEST(EvalBracedScalarInit, WrongBracesGiveTheirMessage) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"int x = {{5}};\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"char *p = {{\"a\"}};\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"struct { int a; } s = {{{1}}};\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"int x = {};\n", "2500 (E)  ILLEGAL TOKEN: \"}\""},
        {"void f(void) { int x = {{5}}; }\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"void f(void) { char *p = {{\"a\"}}; }\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"void f(void) { static int x = {{5}}; }\n", "2129 (E)  ILLEGAL INITIALIZER TYPE"},
        {"void f(void) { int x = {}; }\n", "2500 (E)  ILLEGAL TOKEN: \"}\""},
        {"void f(void) { int x = {5, 6}; }\n", "2500 (E)  ILLEGAL TOKEN: \"6\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        dir.write("t.c", c.source);
        qztest::RunResult r = qztest::run("qzcc", {"-CPU=V480A", "t.c"}, evalrun::in_dir(dir));
        EXPECT_EQ(r.exit_code, 1) << r.out;
        std::string first;
        for (const std::string& line : r.out_lines())
            if (first.empty() && line.find(" (") != std::string::npos && line.find("QZCC") == std::string::npos)
                first = line;
        EXPECT_NE(first.find(std::string(" 1 ") + c.message), std::string::npos) << r.out;
        EXPECT_FALSE(dir.exists("t.obj"));
    }
}

} // namespace
