// Relational and logical operators through qzcc (fixture K): the compare
// and branch chosen for each kind of operand, outcomes that need no test,
// the run-time compare routines, values 0 and 1 in a register, and && and
// || as statements, conditions and values.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// The lines of an `if` condition's code: from its LINE line up to the
// next LINE line.
struct Span {
    int from = -1, to = -1;
};
Span if_condition(const fixk::Fixture& k) {
    Span s;
    s.from = k.find("LINE .*\\*if\\*");
    if (s.from >= 0) s.to = k.find("^ *LINE ", s.from + 1);
    return s;
}
int count_in(const fixk::Fixture& k, Span s, const std::string& pattern) {
    std::regex re(pattern, std::regex::ECMAScript);
    int n = 0;
    for (int i = s.from + 1; i >= 1 && i < s.to; ++i) n += std::regex_search(k.lines[static_cast<std::size_t>(i)], re);
    return n;
}

std::string if_source(const std::string& decl, const std::string& cond) {
    return decl + " int f(void) { if (" + cond + ") return 1; return 0; }\n";
}

// Comparisons whose outcome the operand's type decides: no compare, and a
// branch to the false label only when the relation can never hold. A
// volatile operand is still read.
TEST(ExprRelations, FixedOutcomesNeedNoCompare) {
    struct Case {
        const char* decl;
        const char* cond;
        int bra;        // BRANCH(BRA) lines in the condition
        int branches;   // all BRANCH lines there
        bool reads;     // a MOV of the operand remains
    } cases[] = {
        {"unsigned u;", "u < 0", 1, 1, false},
        {"unsigned u;", "0 <= u", 0, 0, false},
        {"unsigned u;", "u >= 0", 0, 0, false},
        {"unsigned u;", "0 > u", 1, 1, false},
        {"struct { unsigned f:1; } s;", "s.f == 2", 1, 1, false},
        {"struct { unsigned f:1; } s;", "s.f != 0xFFFF", 0, 0, false},
        {"struct { unsigned f:1; } s;", "2 > s.f", 0, 0, false},
        {"struct { int f:1; } s;", "s.f > 0", 1, 1, false},
        {"struct { int f:1; } s;", "s.f >= -1", 0, 0, false},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen("V20XN", if_source(c.decl, c.cond));
        Span s = if_condition(k);
        ASSERT_GE(s.to, 0) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "CMP|BTST"), 0) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "MOV"), c.reads ? 1 : 0) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "BRANCH\\(BRA\\)"), c.bra) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "BRANCH"), c.branches) << c.cond << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}

// A one-bit field against a constant it can equal: one bit test and the
// branch on false that the constant and the field's signedness call for
// (the bit is 1 for an unsigned 1 and a signed -1); no compare. The bit
// instruction reaches a short absolute address (V480N); elsewhere the byte
// is loaded first.
TEST(ExprRelations, OneBitFieldAgainstAConstantIsABitTest) {
    const std::string decl = "struct { unsigned f:1; int g:1; } s;";
    struct Case {
        const char* cpu;
        const char* cond;
        std::vector<std::string> lines;
    } cases[] = {
        {"V480N", "s.f == 1", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "1 == s.f", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.f != 0", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.f < 1", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BNE\\)"}},
        {"V480N", "0 < s.f", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.f <= 0", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BNE\\)"}},
        {"V480N", "s.f >= 1", {"BTST\\.B +#7,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.g == -1", {"BTST\\.B +#6,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.g < 0", {"BTST\\.B +#6,@L[0-9]+", "BRANCH\\(BEQ\\)"}},
        {"V480N", "s.g > -1", {"BTST\\.B +#6,@L[0-9]+", "BRANCH\\(BNE\\)"}},
        {"V480N", "s.g >= 0", {"BTST\\.B +#6,@L[0-9]+", "BRANCH\\(BNE\\)"}},
        {"V20XN", "s.f == 1", {"MOV\\.B +@L[0-9]+,R[0-6]H", "BTST\\.B +#7,R[0-6]H", "BRANCH\\(BEQ\\)"}},
        {"V20XN", "s.g < 0", {"MOV\\.B +@L[0-9]+,R[0-6]H", "BTST\\.B +#6,R[0-6]H", "BRANCH\\(BEQ\\)"}},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen(c.cpu, if_source(decl, c.cond));
        Span s = if_condition(k);
        ASSERT_GE(s.to, 0) << c.cond << "\n" << k.text();
        EXPECT_TRUE(k.in_order(c.lines)) << c.cpu << " " << c.cond;
        EXPECT_EQ(count_in(k, s, "BTST"), 1) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "BRANCH"), 1) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "CMP|AND"), 0) << c.cond << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
    // As a value: 1 or 0 in a word register by two short branches.
    fixk::Fixture k;
    EXPECT_TRUE(k.selects("V20XN", decl + " int f(void) { return s.f == 1; }\n",
                          {"BTST\\.B +#7,R[0-6]H", "BRANCH\\(BEQ\\) L[0-9]+ .*\\*S_label\\*", "MOV\\.W +#1,R0\\b",
                           "BRANCH\\(BRA\\) L[0-9]+ .*\\*S_label\\*", "\\(\\*S_label\\*\\)", "SUB\\.W +R0,R0",
                           "\\(\\*S_label\\*\\)"},
                          {"CMP"}));
}

TEST(ExprRelations, UnsignedBelowZeroNeedsNoCompareOrLabel) {
    fixk::Fixture k;
    k.gen("V20XN", "unsigned u; int f(void) { if (u < 0) return 1; return 0; }\n");
    Span s = if_condition(k);
    ASSERT_GE(s.to, 0) << k.text();
    EXPECT_EQ(count_in(k, s, "CMP"), 0) << k.text();
    EXPECT_EQ(count_in(k, s, "@L"), 0) << k.text();
    EXPECT_EQ(count_in(k, s, "BRANCH\\(BRA\\)"), 1) << k.text();
    k.gen("V20XN", "unsigned u; int f(void) { if (0 <= u) return 1; return 0; }\n");
    s = if_condition(k);
    ASSERT_GE(s.to, 0) << k.text();
    EXPECT_EQ(count_in(k, s, "CMP"), 0) << k.text();
    EXPECT_EQ(count_in(k, s, "@L"), 0) << k.text();
    EXPECT_EQ(count_in(k, s, "BRANCH"), 0) << k.text();
}

// A word against a non-zero constant: one CMP.W on the extended cores; on
// the base core a copy compared byte by byte with the borrow.
TEST(ExprRelations, WordAgainstConstant) {
    fixk::Fixture k;
    k.gen("V10", "int i; int f(void) { if (i == 5) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R([0-6])", "CMP\\.B +#5,R[0-6]L", "SUBX\\.B +#0,R[0-6]H", "BRANCH\\(BNE\\)"}));
    k.gen("V10", "int i; int f(void) { if (i < 0x1234) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"CMP\\.B +#52,R[0-6]L", "SUBX\\.B +#18,R[0-6]H", "BRANCH\\(BGE\\)"})) << k.text();
    k.gen("V20XN", "int i; int f(void) { if (i == 5) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"CMP\\.W +#5,R[0-6]\\b", "BRANCH\\(BNE\\)"}));
    EXPECT_FALSE(k.has("SUBX"));
    // The constant first: the relation is read the other way round.
    k.gen("V20XN", "unsigned u; int f(void) { if (7 < u) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"CMP\\.W +#7,R[0-6]\\b", "BRANCH\\(BLS\\)"})) << k.text();
    k.gen("V20XA", "long l; int f(void) { if (l >= 100000) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"CMP\\.L +#100000,ER[0-6]", "BRANCH\\(BLT\\)"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Against zero: the operand is tested by a MOV, the branch from the zero
// rows.
TEST(ExprRelations, AgainstZero) {
    struct Case {
        const char* cpu;
        const char* decl;
        const char* cond;
        const char* test;
        const char* branch;
    } cases[] = {
        {"V20XN", "int i;", "i < 0", "MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BGE\\)"},
        {"V20XN", "int i;", "0 < i", "MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BLE\\)"},
        {"V20XN", "unsigned u;", "u > 0", "MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BEQ\\)"},
        {"V20XA", "long l;", "l <= 0", "MOV\\.L +@L[0-9]+,ER[0-6]", "BRANCH\\(BGT\\)"},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen(c.cpu, if_source(c.decl, c.cond));
        EXPECT_TRUE(k.in_order({c.test, c.branch})) << c.cond;
        Span s = if_condition(k);
        EXPECT_EQ(count_in(k, s, "CMP"), 0) << c.cond << "\n" << k.text();
        EXPECT_EQ(count_in(k, s, "BRANCH"), 1) << c.cond << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}

// Two variables: both in registers, CMP y,x, the branch from the register
// rows.
TEST(ExprRelations, TwoOperandsInRegisters) {
    struct Case {
        const char* cpu;
        const char* decl;
        const char* cond;
        const char* cmp;
        const char* branch;
    } cases[] = {
        {"V20XN", "int a, b;", "a < b", "CMP\\.W +R[0-6],R[0-6]", "BRANCH\\(BGE\\)"},
        {"V20XN", "unsigned a, b;", "a < b", "CMP\\.W +R[0-6],R[0-6]", "BRANCH\\(BCC\\)"},
        {"V20XN", "unsigned a, b;", "a >= b", "CMP\\.W +R[0-6],R[0-6]", "BRANCH\\(BCS\\)"},
        {"V10", "int a, b;", "a != b", "CMP\\.W +R[0-6],R[0-6]", "BRANCH\\(BEQ\\)"},
        {"V20XA", "unsigned long a, b;", "a > b", "CMP\\.L +ER[0-6],ER[0-6]", "BRANCH\\(BLS\\)"},
    };
    for (const Case& c : cases) {
        fixk::Fixture k;
        k.gen(c.cpu, if_source(c.decl, c.cond));
        EXPECT_TRUE(k.in_order({c.cmp, c.branch})) << c.cpu << " " << c.cond;
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}

// Floats and doubles go to the compare routines: floats by value on the
// extended cores, doubles (and every class-0 float) by address.
TEST(ExprRelations, FloatingComparisonsCallTheirRoutines) {
    fixk::Fixture k;
    k.gen("V20XN", "float a, b; int f(void) { if (a < b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.L +@L[0-9]+,ER0", "MOV\\.L +@L[0-9]+,ER1", "JSR +@\\$LTF +\\(=L49216\\)",
                            "MOV\\.W +R0,R0", "BRANCH\\(BEQ\\)"}));
    k.gen("V20XN", "double a, b; int f(void) { if (a < b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R[01]\\b", "MOV\\.W +#L[0-9]+,R[01]\\b", "JSR +@\\$LTD +\\(=L49222\\)"}));
    EXPECT_TRUE(k.has("MOV\\.W +#L[0-9]+,R0\\b") && k.has("MOV\\.W +#L[0-9]+,R1\\b")) << k.text();
    k.gen("V20XA", "double a, b; int f(void) { if (a >= b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.L +#L[0-9]+,ER0", "MOV\\.L +#L[0-9]+,ER1", "JSR +@\\$GED"})) << k.text();
    k.gen("V10", "float a, b; int f(void) { if (a != b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#L[0-9]+,R1\\b", "JSR +@\\$NEF"})) << k.text();
    // As a value the routine's R0 is the result.
    k.gen("V20XN", "float a, b; int f(void) { return a > b; }\n");
    EXPECT_TRUE(k.in_order({"JSR +@\\$GTF", "RTS"})) << k.text();
    EXPECT_FALSE(k.has("BRANCH\\((BEQ|BNE)\\)")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// Longs on the base core: against 0 a word at a time, else $CMPL on the
// two addresses and a branch from the long rows.
TEST(ExprRelations, BaseCoreLongs) {
    fixk::Fixture k;
    k.gen("V10", "long l; int f(void) { if (l > 0) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BMI\\)", "BRANCH\\(BNE\\)", "MOV\\.W +@L[0-9]+\\+2,R[0-6]",
                            "BRANCH\\(BEQ\\)"}));
    EXPECT_FALSE(k.has("JSR"));
    k.gen("V10", "long a, b; int f(void) { if (a < b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +#L[0-9]+,R0\\b", "MOV\\.W +#L[0-9]+,R1\\b", "JSR +@\\$CMPL +\\(=L49212\\)",
                            "BRANCH\\(BGE\\)"}));
    k.gen("V10", "unsigned long a, b; int f(void) { if (a <= b) return 1; return 0; }\n");
    EXPECT_TRUE(k.in_order({"JSR +@\\$CMPL", "BRANCH\\(BHI\\)"})) << k.text();
    // Signed below zero: the sign of the high word alone.
    k.gen("V10", "long l; int f(void) { if (l < 0) return 1; return 0; }\n");
    Span s = if_condition(k);
    EXPECT_EQ(count_in(k, s, "MOV\\.W"), 1) << k.text();
    EXPECT_EQ(count_in(k, s, "BRANCH\\(BPL\\)"), 1) << k.text();
    // Unsigned below zero never holds.
    k.gen("V10", "unsigned long l; int f(void) { if (l < 0) return 1; return 0; }\n");
    s = if_condition(k);
    EXPECT_EQ(count_in(k, s, "MOV"), 0) << k.text();
    EXPECT_EQ(count_in(k, s, "BRANCH\\(BRA\\)"), 1) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A comparison's value: the register cleared before the compare, then a
// short branch over the increment.
TEST(ExprRelations, ValueInAWordRegister) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b; int f(void) { return a < b; }\n");
    EXPECT_TRUE(k.in_order({"SUB\\.W +(R[0-6]),R[0-6]", "CMP\\.W", "BRANCH\\(BGE\\) L[0-9]+ .*\\*S_label\\*",
                            "INC\\.W +#1,R[0-6]", "\\(\\*S_label\\*\\)"}));
    k.gen("V10", "int a, b; int f(void) { return a < b; }\n");
    EXPECT_TRUE(k.in_order({"SUB\\.W +R[0-6],R[0-6]", "CMP\\.W", "BRANCH\\(BGE\\) L[0-9]+ .*\\*S_label\\*",
                            "ADDS\\.W +#1,R[0-6]", "\\(\\*S_label\\*\\)"}));
    // A fixed outcome is a constant register.
    k.gen("V20XN", "struct { unsigned f:1; } s; int g(void) { return s.f == 2; }\n");
    EXPECT_TRUE(k.has("SUB\\.W +R0,R0")) << k.text();
    EXPECT_FALSE(k.has("CMP|S_label")) << k.text();
    k.gen("V20XN", "struct { unsigned f:1; } s; int g(void) { return s.f <= 1; }\n");
    EXPECT_TRUE(k.has("MOV\\.W +#1,R0")) << k.text();
    EXPECT_FALSE(k.has("CMP|BTST|S_label")) << k.text();
    // Two constants fold.
    k.gen("V20XN", "int f(void) { return 3 < 2; }\n");
    EXPECT_FALSE(k.has("CMP|S_label")) << k.text();
    // A base-core long against zero.
    k.gen("V10", "long l; int f(void) { return l > 0; }\n");
    EXPECT_TRUE(k.in_order({"SUB\\.W +R[0-6],R[0-6]", "MOV\\.W +@L[0-9]+,R[0-6]", "BRANCH\\(BMI\\)", "BRANCH\\(BNE\\)",
                            "MOV\\.W +@L[0-9]+\\+2,R[0-6]", "BRANCH\\(BEQ\\)", "\\(\\*inner label\\*\\)",
                            "ADDS\\.W +#1", "\\(\\*inner label\\*\\)"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// && and || as values without live registers.
TEST(ExprLogical, ValuesWithoutLiveRegisters) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b; int f(void) { return a && b; }\n");
    EXPECT_TRUE(k.in_order({"BRANCH\\(BEQ\\)", "BRANCH\\(BEQ\\)", "MOV\\.W +#1,R[0-6]", "BRANCH\\(BRA\\) L[0-9]+ .*\\*S_label\\*",
                            "\\(\\*inner label\\*\\)", "SUB\\.W +R[0-6],R[0-6]", "\\(\\*S_label\\*\\)"}));
    k.gen("V20XN", "int a, b; int f(void) { return a || b; }\n");
    EXPECT_TRUE(k.in_order({"BRANCH\\(BNE\\)", "BRANCH\\(BNE\\)", "SUB\\.W +R[0-6],R[0-6]", "BRANCH\\(BRA\\) .*\\*S_label\\*",
                            "\\(\\*inner label\\*\\)", "MOV\\.W +#1,R[0-6]", "\\(\\*S_label\\*\\)"}));
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A value of an enclosing operation held in a register while && or ||
// runs: no short labels; the outcome is set in a register that the
// enclosing compare reads.
TEST(ExprLogical, ValuesWithLiveRegisters) {
    fixk::Fixture k;
    // From the first line that matches `first` to the next that matches
    // `last`, no short-branch label.
    auto no_short_label_between = [&k](const std::string& first, const std::string& last) {
        const int from = k.find(first);
        const int to = k.find(last, from);
        ASSERT_GT(to, from) << k.text();
        for (int i = from; i < to; ++i) EXPECT_EQ(k.lines[static_cast<std::size_t>(i)].find("S_label"), std::string::npos);
    };
    k.gen("V20XN", "int a, b, c, d; int f(void) { return (c < d) == (a && b); }\n");
    EXPECT_TRUE(k.in_order({"INC\\.W", "\\(\\*S_label\\*\\)", "SUB\\.W +(R[0-6]),R[0-6]", "BRANCH\\(BEQ\\) L([0-9]+)",
                            "BRANCH\\(BEQ\\)", "MOV\\.B +#1,R[0-6]L", "\\(\\*inner label\\*\\)", "\\(\\*inner label\\*\\)",
                            "CMP\\.W +R[0-6],R[0-6]"}))
        << k.text();
    int from = k.find("MOV\\.B +#1");
    int to = k.find("CMP\\.W", from);
    for (int i = from; i >= 0 && i < to; ++i) EXPECT_EQ(k.lines[static_cast<std::size_t>(i)].find("S_label"), std::string::npos);
    // The value of an enclosing operation is held while && runs (the
    // shape of a product added to a logical value).
    k.gen("V20XN", "int a, b, c, d; int f(void) { return (c - d ^ c) + (a && b); }\n");
    EXPECT_TRUE(k.in_order({"XOR\\.W", "SUB\\.W +R[0-6],R[0-6]", "MOV\\.B +#1,R[0-6]L", "ADD\\.W"})) << k.text();
    no_short_label_between("XOR\\.W", "ADD\\.W");
    // The product itself held while && runs.
    k.gen("V20XN", "int a, b, c, d; int f(void) { return c * d + (a && b); }\n");
    EXPECT_TRUE(k.in_order({"MULXU\\.W", "SUB\\.W +R[0-6],R[0-6]", "MOV\\.B +#1,R[0-6]L", "ADD\\.W"})) << k.text();
    no_short_label_between("MULXU\\.W", "ADD\\.W");
    EXPECT_TRUE(k.messages().empty()) << k.text();
    k.gen("V20XN", "int a, b, c, d; int f(void) { return (c < d) != (a || b); }\n");
    EXPECT_TRUE(k.in_order({"INC\\.W", "MOV\\.W +#1,R[0-6]", "BRANCH\\(BNE\\)", "BRANCH\\(BNE\\)", "SUB\\.W +R[0-6],R[0-6]",
                            "\\(\\*inner label\\*\\)", "\\(\\*inner label\\*\\)", "CMP\\.W +R[0-6],R[0-6]"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// As conditions: the first operand leaves early, the second decides.
TEST(ExprLogical, Conditions) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b; int f(void) { if (a < 1 && b > 2) return 1; return 0; }\n");
    Span s = if_condition(k);
    EXPECT_EQ(count_in(k, s, "CMP"), 2) << k.text();
    EXPECT_TRUE(k.in_order({"CMP\\.W +#1", "BRANCH\\(BGE\\) L([0-9]+)", "CMP\\.W +#2", "BRANCH\\(BLE\\)"})) << k.text();
    k.gen("V20XN", "int a, b; int f(void) { if (a < 1 || b > 2) return 1; return 0; }\n");
    s = if_condition(k);
    // The first operand's true exit is a label behind the second operand.
    EXPECT_TRUE(k.in_order({"CMP\\.W +#1", "BRANCH\\(BLT\\) L[0-9]+", "CMP\\.W +#2", "BRANCH\\(BLE\\)", "\\(\\*inner label\\*\\)",
                            "LINE .*\\*return\\*"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// As a statement: the second operand (a volatile read) is skipped when the
// first decides, and no value is left.
TEST(ExprLogical, StatementsSkipTheSecondOperand) {
    fixk::Fixture k;
    k.gen("V20XN", "int a; volatile int b; void f(void) { a && b; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L1,R[0-6]", "BRANCH\\(BEQ\\) L([0-9]+)", "MOV\\.W +@L2,R[0-6].*\\*vol\\*",
                            "\\(\\*inner label\\*\\)"}))
        << k.text();
    k.gen("V20XN", "int a; volatile int b; void f(void) { a || b; }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.W +@L1,R[0-6]", "BRANCH\\(BNE\\) L([0-9]+)", "MOV\\.W +@L2,R[0-6].*\\*vol\\*",
                            "\\(\\*inner label\\*\\)"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A condition inside a value while registers are live: the second
// operand's paths meet at one label, a byte register carries the outcome,
// and its test branches on.
TEST(ExprLogical, ConditionWithLiveRegisters) {
    fixk::Fixture k;
    k.gen("V20XN", "int a, b, c, d, e; int f(void) { return (a < b) == (c && (d || e)); }\n");
    EXPECT_TRUE(k.in_order({"INC\\.W", "SUB\\.W +R[0-6],R[0-6]", "MOV\\.W +@L3,", "BRANCH\\(BEQ\\)", "MOV\\.W +@L4,",
                            "BRANCH\\(BNE\\)", "SUB\\.B +(R[0-6]L),R[0-6]L", "MOV\\.W +@L5,", "BRANCH\\(BEQ\\)",
                            "MOV\\.B +#1,R[0-6]L", "\\(\\*inner label\\*\\)", "MOV\\.B +(R[0-6]L),R[0-6]L",
                            "BRANCH\\(BEQ\\)", "\\(\\*inner label\\*\\)", "MOV\\.B +#1,R[0-6]L", "CMP\\.W"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

} // namespace
