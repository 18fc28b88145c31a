// The unary operators, indirection and address-of through qzcc (fixture
// K): negation, logical not and complement on every CPU class, with the
// run-time routines where the CPU lacks the operation, and pointers turned
// into memory operands and back.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* cpu;
    const char* source;
    std::vector<std::string> lines;   // in order
    std::vector<std::string> absent;  // no line matches
};

void check(const Case& c) {
    fixk::Fixture k;
    k.gen(c.cpu, c.source);
    EXPECT_TRUE(k.in_order(c.lines)) << c.cpu << " " << c.source;
    for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << c.cpu << " " << c.source << " has " << a << "\n" << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// -x: a float's sign bit flipped in its upper half where there are 32-bit
// registers, else the routine; an int on the base core as 0 - x.
TEST(ExprUnary, Negation) {
    const Case cases[] = {
        {"V20XN", "float x; float f(void) { return -x; }\n", {"MOV\\.L +@L[0-9]+,ER([0-6])", "XOR\\.W +#-32768,E[0-6]"}, {"JSR"}},
        {"V10", "float x; float f(void) { return -x; }\n",
         {"MOV\\.W +#L[0-9]+,R1\\b", "ADD\\.W +R6,R0", "JSR +@\\$NEGF +\\(=L49174\\)"}, {}},
        {"V10", "long l; long f(void) { return -l; }\n", {"JSR +@\\$NEGL"}, {"NEG\\."}},
        {"V20XN", "double d; double f(void) { return -d; }\n", {"JSR +@\\$NEGD"}, {}},
        {"V10", "int i; int f(void) { return -i; }\n", {"SUB\\.W +(R[0-6]),R[0-6]", "SUB\\.W +R[0-6],R[0-6]"}, {"NEG\\."}},
        {"V10", "char c; char f(void) { return -c; }\n", {"MOV\\.B +@L[0-9]+,R0L", "NEG\\.B +R0L"}, {}},
        {"V20XN", "long l; long f(void) { return -l; }\n", {"MOV\\.L +@L[0-9]+,ER0", "NEG\\.L +ER0"}, {"JSR"}},
        {"V20XN", "int f(void) { return -(5); }\n", {"MOV\\.W +#-5,R0"}, {"NEG\\."}},
    };
    for (const Case& c : cases) check(c);
    fixk::Fixture k;
    k.gen("V10", "int i; int f(void) { return -i; }\n");
    EXPECT_EQ(k.count("SUB\\.W +R[0-6],R[0-6]"), 2) << k.text();
}

// ~x: NOT of the size, on the base core a word as two byte NOTs and a long
// word by word into a temporary.
TEST(ExprUnary, Complement) {
    const Case cases[] = {
        {"V10", "int i; int f(void) { return ~i; }\n", {"MOV\\.W +@L[0-9]+,R0\\b", "NOT\\.B +R0L", "NOT\\.B +R0H"}, {"NOT\\.W"}},
        {"V20XN", "int i; int f(void) { return ~i; }\n", {"MOV\\.W +@L[0-9]+,R0\\b", "NOT\\.W +R0\\b"}, {"NOT\\.B"}},
        {"V20XA", "long l; long f(void) { return ~l; }\n", {"NOT\\.L +ER0"}, {}},
        {"V10", "long l; long f(void) { return ~l; }\n",
         {"MOV\\.W +@L[0-9]+\\+2,(R[0-6])", "NOT\\.B +R[0-6]L", "NOT\\.B +R[0-6]H", "MOV\\.W +R[0-6],@", "MOV\\.W +@L[0-9]+,R[0-6]",
          "NOT\\.B +R[0-6]L", "NOT\\.B +R[0-6]H", "MOV\\.W +R[0-6],@"},
         {"JSR"}},
    };
    for (const Case& c : cases) check(c);
}

// !x: 1 when the value is zero; a long on the base core tested a word at a
// time, a float through $EQF against the pool's zero.
TEST(ExprUnary, LogicalNot) {
    const Case cases[] = {
        {"V10", "long l; int f(void) { return !l; }\n",
         {"SUB\\.W +R[0-6],R[0-6]", "MOV\\.W", "BRANCH\\(BNE\\) .*\\*S_label\\*", "MOV\\.W", "BRANCH\\(BNE\\) .*\\*S_label\\*",
          "ADDS\\.W +#1,R[0-6]", "\\(\\*S_label\\*\\)"},
         {"JSR"}},
        {"V20XN", "int i; int f(void) { return !i; }\n",
         {"SUB\\.W +(R[0-6]),R[0-6]", "MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BNE\\)", "INC\\.W +#1,R[0-6]", "\\(\\*S_label\\*\\)"},
         {}},
        {"V10", "float x; int f(void) { return !x; }\n", {"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#L[0-9]+,R1\\b", "JSR +@\\$EQF"}, {}},
        {"V20XN", "float x; int f(void) { return !x; }\n", {"MOV\\.L +@L[0-9]+,ER0", "SUB\\.L +ER1,ER1", "JSR +@\\$EQF"}, {}},
        // As a condition: the operand's branches turned round, no value.
        {"V20XN", "int i; int f(void) { if (!i) return 1; return 2; }\n", {"MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BNE\\)"},
         {"INC", "SUB"}},
    };
    for (const Case& c : cases) check(c);
}

TEST(ExprUnary, IndirectionAndAddress) {
    const Case cases[] = {
        {"V10", "int **p; int f(void) { return **p; }\n",
         {"MOV\\.W +@L[0-9]+,(R[0-6])", "MOV\\.W +@R[0-6],R[0-6]", "MOV\\.W +@R[0-6],R0\\b"}, {}},
        {"V20XA", "char *p; char f(void) { return *p; }\n", {"MOV\\.L +@L[0-9]+,ER[0-6]", "MOV\\.B +@ER[0-6],R0L"}, {}},
        // A constant address is an absolute operand.
        {"V10", "int f(void) { return *(int *)0x1234; }\n", {"MOV\\.W +@(H'1234|4660|0x1234)[^,]*,R0\\b"}, {}},
        // &*&a is the address constant of a.
        {"V20XN", "int a; int *f(void) { return &*(&a); }\n", {"MOV\\.W +#L[0-9]+,R0\\b"}, {"@L"}},
        // A volatile object read through a pointer nobody uses is read.
        {"V20XN", "volatile int *p; void f(void) { *p; }\n", {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.W +@E?R[0-6],R[0-6] .*\\*vol\\*"}, {}},
        // A pointer plus a constant: the displacement of the memory operand.
        {"V20XN", "char *p; char f(void) { return *(p + 4u); }\n",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "MOV\\.B +@\\(4:16,E?R[0-6]\\),R0L"}, {"ADD"}},
        // Array member: its address.
        {"V20XN", "struct { int n; char b[4]; } s; char *f(void) { return s.b; }\n", {"MOV\\.W +#L[0-9]+\\+2,R0\\b"}, {}},
    };
    for (const Case& c : cases) check(c);
}

} // namespace
