// Intrinsic functions through qzcc (fixture K): the instructions each call
// expands into, and the calls refused for the CPU, the count or type of
// their arguments, or a value out of range, which are reported for the
// call's line while the compilation goes on. Sources put the prototype on
// line 1, the function on line 2, the call on line 3.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string in_f(const std::string& prototype, const std::string& call) {
    return prototype + "\nvoid f(void) {\n" + call + "\n}\n";
}

const std::string message_2021 = "^       t\\.c     3 2021 \\(E\\)  SYSTEM IDENTIFIER MISMATCH: \"_builtin_";
const std::string message_2801 = "^       t\\.c     3 2801 \\(E\\)  ILLEGAL PARAMETER TYPE IN IN-LINE FUNCTION$";
const std::string message_2802 = "^       t\\.c     3 2802 \\(E\\)  PARAMETER OUT OF RANGE IN IN-LINE FUNCTION$";

struct Expansion {
    const char* cpu;
    std::string source;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
};

TEST(ExprBuiltins, ShortFormsExpand) {
    const std::string ccr = "void _builtin_set_imask_ccr(unsigned char);";
    const std::string trapa = "void _builtin_trapa(unsigned int);";
    const Expansion cases[] = {
        {"V10", in_f(ccr, "_builtin_set_imask_ccr(1);"), {"ORC\\.B +#(-128|128),CCR"}, {"ANDC", "JSR"}},
        {"V10", in_f(ccr, "_builtin_set_imask_ccr(0);"), {"ANDC\\.B +#127,CCR"}, {"ORC", "JSR"}},
        {"V20XN", in_f(trapa, "_builtin_trapa(2);"), {"TRAPA +#2"}, {"JSR"}},
        {"V20XN", "unsigned char _builtin_get_ccr(void); unsigned char f(void) { return _builtin_get_ccr(); }\n",
         {"STC\\.B +CCR,R[0-6][LH]"}, {"JSR"}},
        // A variable argument: the bit goes through a scratch byte.
        {"V20XN", in_f("void _builtin_set_imask_ccr(unsigned char); unsigned char m;", "_builtin_set_imask_ccr(m);"),
         {"MOV\\.B +@L[0-9]+,R([0-6])L", "STC\\.B +CCR,R[0-6]H", "BLD\\.B +#0,R[0-6]L", "BST\\.B +#7,R[0-6]H",
          "LDC\\.B +R[0-6]H,CCR"},
         {"JSR"}},
        {"V10", "unsigned char _builtin_get_imask_ccr(void); unsigned char f(void) { return _builtin_get_imask_ccr(); }\n",
         {"STC\\.B +CCR,R[0-6][LH]", "AND\\.B +#(128|-128),R[0-6][LH]", "ROTL\\.B +R[0-6][LH]"}, {"JSR"}},
        {"V10", in_f("void _builtin_set_ccr(unsigned char); unsigned char m;", "_builtin_set_ccr(m);"),
         {"MOV\\.B +@L[0-9]+,R[0-6][LH]", "LDC\\.B +R[0-6][LH],CCR"}, {"JSR"}},
        {"V10", in_f("void _builtin_and_ccr(unsigned char);", "_builtin_and_ccr(0x3F);"), {"ANDC\\.B +#63,CCR"}, {}},
        {"V10", in_f("void _builtin_xor_ccr(unsigned char);", "_builtin_xor_ccr(1);"), {"XORC\\.B +#1,CCR"}, {}},
        {"V20XN", in_f("void _builtin_or_ccr(unsigned char); unsigned char m;", "_builtin_or_ccr(m);"),
         {"STC\\.B +CCR,R([0-6])H", "OR\\.B +R[0-6]L,R[0-6]H", "LDC\\.B +R[0-6]H,CCR"}, {"ORC"}},
        // The extended control register on the CPU classes that have it.
        {"V480A", in_f("void _builtin_set_imask_exr(unsigned char);", "_builtin_set_imask_exr(5);"),
         {"STC\\.B +EXR,R[0-6][LH]", "AND\\.B +#(248|-8),R[0-6][LH]", "OR\\.B +#5,R[0-6][LH]", "LDC\\.B +R[0-6][LH],EXR"},
         {}},
        {"V400N", in_f("void _builtin_set_imask_exr(unsigned char); unsigned char m;", "_builtin_set_imask_exr(m);"),
         {"AND\\.B +#7,R[0-6]L", "STC\\.B +EXR,R[0-6]H", "AND\\.B +#(248|-8),R[0-6]H", "OR\\.B +R[0-6]L,R[0-6]H",
          "LDC\\.B +R[0-6]H,EXR"},
         {}},
        {"V480N", "unsigned char _builtin_get_imask_exr(void); unsigned char f(void) { return _builtin_get_imask_exr(); }\n",
         {"STC\\.B +EXR,R[0-6][LH]", "AND\\.B +#7,R[0-6][LH]"}, {}},
        {"V480A", in_f("void _builtin_or_exr(unsigned char);", "_builtin_or_exr(0x80);"), {"ORC\\.B +#(128|-128),EXR"}, {}},
        {"V10", in_f("void _builtin_sleep(void);", "_builtin_sleep();"), {"SLEEP"}, {"JSR"}},
        {"V480A", in_f("void _builtin_tas(char *); char *p;", "_builtin_tas(p);"),
         {"MOV\\.L +@L[0-9]+,ER([0-6])", "TAS +@ER[0-6]"}, {"JSR"}},
        // Peripheral moves need an absolute address.
        {"V20XN", in_f("void _builtin_movfpe(char *, char); char port, v;", "_builtin_movfpe(&port, v);"),
         {"MOVFPE(\\.B)? +@L[0-9]+,R[0-6][LH]", "MOV\\.B +R[0-6][LH],@L[0-9]+"}, {"JSR"}},
        {"V10", in_f("void _builtin_movtpe(char, char *); char port, v;", "_builtin_movtpe(v, &port);"),
         {"MOV\\.B +@L[0-9]+,R[0-6][LH]", "MOVTPE(\\.B)? +R[0-6][LH],@L[0-9]+"}, {"JSR"}},
    };
    for (const Expansion& c : cases) {
        fixk::Fixture k;
        qztest::RunResult r = k.gen(c.cpu, c.source);
        const std::string what = std::string(c.cpu) + " " + c.source;
        EXPECT_TRUE(k.in_order(c.in_order)) << what;
        for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << what << " has " << a << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << what << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << k.text();
    }
}

TEST(ExprBuiltins, BlockMoveThroughEepmov) {
    const std::string source = "void _builtin_eepmov(char *, char *, unsigned int); char d[300], s[300];\n"
                               "void f(void) { _builtin_eepmov(d, s, 256); }\n";
    fixk::Fixture k;
    qztest::RunResult r = k.gen1("V20XN", source);
    EXPECT_TRUE(k.in_order({"MOV\\.W +#256,R4", "EEPMOV\\.W"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    EXPECT_EQ(r.exit_code, 0);
    // A byte count on the base core.
    k.gen("V10", "void _builtin_eepmov(char *, char *, unsigned char); char d[30], s[30];\n"
                 "void f(void) { _builtin_eepmov(d, s, 20); }\n");
    EXPECT_TRUE(k.in_order({"MOV\\.B +#20,R4L", "EEPMOV\\.B"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

struct Refusal {
    const char* cpu;
    std::string source;
    std::string message;
};

TEST(ExprBuiltins, RefusedCallsAreReportedAndTheCompilationGoesOn) {
    const std::string ccr = "void _builtin_set_imask_ccr(unsigned char);";
    const std::string trapa = "void _builtin_trapa(unsigned int);";
    const std::string eepmov = "void _builtin_eepmov(char *, char *, unsigned int); char d[300], s[300];";
    const Refusal cases[] = {
        {"V10", in_f(ccr, "_builtin_set_imask_ccr(2);"), message_2802},
        {"V10", in_f(trapa, "_builtin_trapa(2);"), message_2021 + "trapa\"$"},
        {"V20XN", in_f(trapa, "_builtin_trapa(4);"), message_2802},
        {"V20XN", in_f("void _builtin_trapa(unsigned int); unsigned i;", "_builtin_trapa(i);"), message_2801},
        {"V10", in_f(eepmov, "_builtin_eepmov(d, s, 256);"), message_2801},
        // A count of zero, and one above the byte counter of the base core.
        {"V20XN", in_f(eepmov, "_builtin_eepmov(d, s, 0);"), message_2801},
        {"V10", in_f("void _builtin_eepmov(char *, char *, unsigned char); char d[3], s[3];",
                     "_builtin_eepmov(d, s, 0);"),
         message_2801},
        // The wrong count or type of arguments for the table's row.
        {"V10", in_f("void _builtin_set_ccr(unsigned char, int);", "_builtin_set_ccr(1, 2);"), message_2801},
        {"V10", in_f("void _builtin_set_ccr(long);", "_builtin_set_ccr(1L);"), message_2801},
        {"V10", in_f("void _builtin_tas(char *); char c;", "_builtin_tas(&c);"), message_2021 + "tas\"$"},
        {"V20XA", in_f("void _builtin_get_exr(void);", "_builtin_get_exr();"), message_2021 + "get_exr\"$"},
        {"V480A", in_f("void _builtin_set_imask_exr(unsigned char);", "_builtin_set_imask_exr(8);"), message_2802},
        // Peripheral moves: no absolute address, a constant to read into.
        {"V20XN", in_f("void _builtin_movfpe(char *, char); char *p, v;", "_builtin_movfpe(p, v);"), message_2801},
        {"V20XN", in_f("void _builtin_movfpe(char *, char); char port;", "_builtin_movfpe(&port, 1);"), message_2801},
        {"V480A", in_f("void _builtin_movtpe(char, char *); char v;", "_builtin_movtpe(v, (char *)0x123456);"),
         message_2801},
    };
    for (const Refusal& c : cases) {
        fixk::Fixture k;
        qztest::RunResult r = k.gen(c.cpu, c.source);
        const std::string what = std::string(c.cpu) + " " + c.source;
        std::vector<std::string> m = k.messages();
        ASSERT_EQ(m.size(), 1u) << what << "\n" << k.text();
        EXPECT_TRUE(k.has(c.message)) << what << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 1) << what;
        EXPECT_FALSE(k.has("JSR")) << what << "\n" << k.text();
    }
}

// A refused call's value is 0 and the code after it is still generated.
TEST(ExprBuiltins, RefusedCallHasTheValueZero) {
    fixk::Fixture k;
    qztest::RunResult r =
        k.gen("V10", "unsigned char _builtin_get_exr(void); unsigned char x;\nvoid f(void) {\nx = _builtin_get_exr();\n"
                     "x = 5;\n}\n");
    EXPECT_TRUE(k.has(message_2021 + "get_exr\"$")) << k.text();
    EXPECT_TRUE(k.in_order({"(SUB\\.B +R[0-6][LH],R[0-6][LH]|MOV\\.B +#0,)", "MOV\\.B +#5,R[0-6][LH]"})) << k.text();
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace
