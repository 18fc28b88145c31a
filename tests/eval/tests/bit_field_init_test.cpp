// Initial values of structures with unnamed bit fields, static and
// automatic, compiled by qzcc for every CPU type at OPTIMIZE=0, OPTIMIZE=1
// and -SPEED and run on the evaluator: the values go to the named members
// around the unnamed ones (between, first, width 0 closing a unit, nested
// and elided, in a union), and each object's bytes are those of the
// 16-bit-int m68k reference layout.
#include <gtest/gtest.h>

#include <string>

#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// sN are static objects, aN copies of automatic ones made by main.
const char* kProgram =
    "struct S1 { int a:4; int :4; int b:4; int c:4; };\n"
    "struct S2 { int :4; int a:4; int b:8; };\n"
    "struct S3 { int a:4; int :0; int b:4; };\n"
    "struct S4 { struct { int a:4; int :4; int b:4; } in[2]; int z; };\n"
    "union U5 { int :4; char c; int i; };\n"
    "struct S1 s1 = { 2, 3, 4 }, a1;\n"
    "struct S2 s2 = { 1, 2 }, a2;\n"
    "struct S3 s3 = { 1, 2 }, a3;\n"
    "struct S4 s4 = { 1, 2, 3, 4, 5 }, a4, s4b = { { { 1, 2 }, { 3, 4 } }, 5 };\n"
    "union U5 s5 = { 7 }, a5;\n"
    "int b1, b2;\n"
    "void main(void)\n"
    "{\n"
    "    struct S1 l1 = { 2, 3, 4 };\n"
    "    struct S2 l2 = { 1, 2 };\n"
    "    struct S3 l3 = { 1, 2 };\n"
    "    struct S4 l4 = { { { 1, 2 }, { 3, 4 } }, 5 };\n"
    "    union U5 l5 = { 7 };\n"
    "    a1 = l1; a2 = l2; a3 = l3; a4 = l4; a5 = l5;\n"
    "    b1 = s1.b;\n"
    "    b2 = l1.b;\n"
    "}\n";

const evalrun::Dump kExpected[] = {
    {"s1", "20 34"},          {"a1", "20 34"},          {"s2", "01 02"},
    {"a2", "01 02"},          {"s3", "10 00 20 00"},    {"a3", "10 00 20 00"},
    {"s4", "10 20 30 40 00 05"}, {"s4b", "10 20 30 40 00 05"}, {"a4", "10 20 30 40 00 05"},
    {"s5", "07 00"},          {"a5", "07 00"},          {"b1", "00 03"},
    {"b2", "00 03"},
};

class EvalBitFieldInit : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalBitFieldInit, UnnamedFieldsTakeNoValue) {
    const std::string cpu = GetParam();
    TempDir dir;
    dir.write("bits.c", kProgram);
    EXPECT_EQ(evalrun::dumps_at_levels(dir, cpu, "bits.c", kExpected), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalBitFieldInit, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
