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

// One call and what its listing must show: the patterns of in_order have to be found one after the
// other, those of absent nowhere.
struct Expansion {
    const char* cpu;
    std::string source;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
};

// Where JSR is listed as absent, the intrinsic has to be expanded in place and not called as a
// function.
TEST(ExprBuiltins, ShortFormsExpand) {
    const std::string ccr = "void _builtin_set_imask_ccr(unsigned char);";
    const std::string trapa = "void _builtin_trapa(unsigned int);";
    // Byte constants are accepted in signed or unsigned spelling, as 128 or -128. The mask flag is
    // bit 7 of CCR: setting it ORs 128 and clearing it ANDs 127, and reading it keeps bit 7 and
    // rotates left once, so 0x80 becomes 1. The EXR mask is the low three bits: AND with 248
    // clears them before the new value, 5 in the constant case, is ORed in.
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
        // The right instructions are not enough: an accepted call must also compile without any
        // message.
        EXPECT_TRUE(k.messages().empty()) << what << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << k.text();
    }
}

TEST(ExprBuiltins, BlockMoveThroughEepmov) {
    // 256 is the smallest count that a byte counter cannot hold, so the word form with the whole
    // of R4 is needed.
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
    // Here the count goes into the low byte of R4 only, and the byte form of the instruction is
    // used.
    EXPECT_TRUE(k.in_order({"MOV\\.B +#20,R4L", "EEPMOV\\.B"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

// A call that must be refused, with the pattern of the one message expected for it.
struct Refusal {
    const char* cpu;
    std::string source;
    std::string message;
};

TEST(ExprBuiltins, RefusedCallsAreReportedAndTheCompilationGoesOn) {
    const std::string ccr = "void _builtin_set_imask_ccr(unsigned char);";
    const std::string trapa = "void _builtin_trapa(unsigned int);";
    const std::string eepmov = "void _builtin_eepmov(char *, char *, unsigned int); char d[300], s[300];";
    // 2021 stands for an intrinsic the CPU type lacks, 2801 for arguments of the wrong number or
    // kind, and 2802 for a constant out of range. Block move counts are the exception to watch: 0,
    // and 256 on the base core, give 2801 and not 2802. The limits show in pairs with the accepted
    // calls: trap 2 passes and 4 does not, an EXR mask of 5 passes and 8 does not.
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
        // Exactly one message is allowed, so a refusal must not set off further errors for the
        // same call. As an ASSERT this ends the whole test, and the cases after a failing one are
        // not run.
        ASSERT_EQ(m.size(), 1u) << what << "\n" << k.text();
        EXPECT_TRUE(k.has(c.message)) << what << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 1) << what;
        // A refused intrinsic must not fall back to a call of an ordinary function with that name.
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
    // The zero may be made by subtracting a register from itself or by loading 0. The 5 of the
    // next statement has to follow it, which shows that generation went on.
    EXPECT_TRUE(k.in_order({"(SUB\\.B +R[0-6][LH],R[0-6][LH]|MOV\\.B +#0,)", "MOV\\.B +#5,R[0-6][LH]"})) << k.text();
    EXPECT_EQ(r.exit_code, 1);
}

TEST(ExprBuiltins, MultiplyAccumulate) {
    const std::string source = "long _builtin_mac(long, int *, int *, unsigned long); int a[4], b[4]; "
                               "long f(void) { return _builtin_mac(0, a, b, 2); }\n";
    fixk::Fixture k;
    qztest::RunResult r = k.gen("V400A", source);
    EXPECT_TRUE(k.has("^       t\\.c     1 2021 \\(E\\)  SYSTEM IDENTIFIER MISMATCH: \"_builtin_mac\"$")) << k.text();
    EXPECT_EQ(r.exit_code, 1);
    // The same source on a CPU type that has the instructions. The checks below need the listing
    // and messages of this run alone: the refusal just reported must no longer be among the
    // messages.
    r = k.gen("V480A", source);
    EXPECT_EQ(k.count("CLRMAC"), 1) << k.text();
    // A constant count of 2 is written out as two MAC instructions with no loop around them.
    EXPECT_EQ(k.count("MAC +@ER[0-6]\\+,@ER[0-6]\\+"), 2) << k.text();
    EXPECT_EQ(k.count("STMAC\\.L +MACL,ER[0-6]"), 1) << k.text();
    // The start value is the constant 0, which CLRMAC has already put in the accumulator, so
    // nothing is to be loaded.
    EXPECT_FALSE(k.has("LDMAC")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    EXPECT_EQ(r.exit_code, 0);

    // A start value and a count from a variable: a tested loop.
    r = k.gen("V480N", "long _builtin_mac(long, int *, int *, unsigned long); int a[4], b[4]; long s; unsigned long n;\n"
                       "long f(void) { return _builtin_mac(s, a, b, n); }\n");
    // The loop tests at its end, so a count of 0 has to be caught before it: the MOV.L of the
    // count sets the flags and BEQ skips the loop. Without that jump one product would be added
    // and the counter would go on down from -1. The start value is now a variable and needs LDMAC.
    EXPECT_TRUE(k.in_order({"CLRMAC", "LDMAC(\\.L)? +ER[0-6],MACL", "MOV\\.L +ER([0-6]),ER[0-6]", "BRANCH\\(BEQ\\)",
                            "^L[0-9]+: +;LABEL", "MAC +@ER[0-6]\\+,@ER[0-6]\\+", "DEC\\.L +#1,ER[0-6]",
                            "BRANCH\\(BNE\\)", "STMAC\\.L +MACL,ER[0-6]"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    // macl keeps the second pointer inside its mask; 5 products loop.
    r = k.gen("V480A", "long _builtin_macl(long, int *, int *, unsigned long, unsigned long); int a[8], b[8];\n"
                       "long f(void) { return _builtin_macl(0, a, b, 5, 0xFFFFFFF7); }\n");
    // The AND stands inside the loop, after each product. 0xFFFFFFF7 clears bit 3 of the second
    // pointer, so with two-byte ints and b on a multiple of 16 the offsets run 0, 2, 4, 6 and then
    // 0 again in place of 8.
    EXPECT_TRUE(k.in_order({"CLRMAC", "^L[0-9]+: +;LABEL", "MAC +@ER[0-6]\\+,@ER[0-6]\\+", "AND\\.L +ER[0-6],ER[0-6]",
                            "DEC\\.L +#1,ER[0-6]", "BRANCH\\(BNE\\)", "STMAC\\.L"}))
        << k.text();
    // A constant 5 cannot be 0, so the test ahead of the loop is not wanted here.
    EXPECT_FALSE(k.has("BRANCH\\(BEQ\\)")) << k.text();
    // A count of 0 is out of range.
    r = k.gen("V480A", in_f("long _builtin_mac(long, int *, int *, unsigned long); int a[4], b[4];",
                            "_builtin_mac(0, a, b, 0);"));
    // A constant 0 is refused, although a variable count that happens to be 0 is allowed and skips
    // the loop.
    EXPECT_TRUE(k.has(message_2802)) << k.text();
    EXPECT_EQ(r.exit_code, 1);
}

TEST(ExprBuiltins, Rotates) {
    // Both strings stop inside the argument list; each case adds the count, the variable and the
    // closing text.
    const std::string rotlw = "int _builtin_rotlw(int, int); int v; int f(void) { return _builtin_rotlw(";
    const std::string rotll = "long _builtin_rotll(int, long); long v; long f(void) { return _builtin_rotll(";
    // One rotate and the code wanted for it.
    struct Rot {
        const char* cpu;
        std::string source;
        std::vector<std::string> in_order;
        // How often each pattern must occur in the listing; 0 means that it must not occur.
        std::vector<std::pair<std::string, int>> counts;
        // Further compiler options. The default lets a case leave them out.
        std::vector<std::string> more = {};
    };
    // The cases follow how a count is split. A swap of the halves does 8 of a word or 16 of a
    // long, and the rest is done in the shorter direction: 7 left is 8 left and 1 right, 20 left
    // is 16 and 4 left. Whether to loop depends on the count as written: 7 loops where 23, which
    // reduces to 7, does not. On the base core BLD puts the outgoing end bit in the carry, and
    // each ROTXL or ROTXR passes its own end bit on to the next byte.
    const Rot cases[] = {
        // Eight: the halves exchanged as the value is loaded, no rotate.
        {"V20XN", rotlw + "8, v); }\n", {"MOV\\.B +@L[0-9]+,R([0-6])L", "MOV\\.B +@L[0-9]+\\+1,R[0-6]H"},
         {{"ROTL|ROTR", 0}}},
        // 23 reduces to 7: the swap and one rotate the other way.
        {"V20XN", rotlw + "23, v); }\n", {"MOV\\.B +@L[0-9]+,R([0-6])L", "MOV\\.B +@L[0-9]+\\+1,R[0-6]H", "ROTR\\.W"},
         {{"ROTR\\.W", 1}, {"ROTL", 0}}},
        // Seven itself lies in the loop range of classes 1-2.
        {"V20XN", rotlw + "7, v); }\n",
         {"MOV\\.B +#7,R[0-6]L", "^L[0-9]+: +;LABEL", "ROTL\\.W", "DEC\\.B", "BRANCH\\(BGT\\)"}, {{"ROTL\\.W", 1}}},
        // ... but not with the shift speed set.
        {"V20XN", rotlw + "7, v); }\n", {"MOV\\.B +@L[0-9]+,R([0-6])L", "MOV\\.B +@L[0-9]+\\+1,R[0-6]H", "ROTR\\.W"},
         {{"ROTR\\.W", 1}, {"DEC", 0}}, {"-SPEED=SHIFT"}},
        // 20 on classes 3-4 lies in the long loop range 17..23.
        {"V480A", rotll + "20, v); }\n",
         {"MOV\\.B +#20,R[0-6]L", "^L[0-9]+: +;LABEL", "ROTL\\.L +ER[0-6]", "DEC\\.B", "BRANCH\\(BGT\\)"},
         {{"ROTL2", 0}}},
        // Inline: the words exchanged, four left rotates as two double steps.
        {"V480A", rotll + "20, v); }\n",
         {"MOV\\.W +@L[0-9]+,R[0-6]\\b", "MOV\\.W +@L[0-9]+\\+2,E[0-6]", "ROTL2\\.L", "ROTL2\\.L"},
         {{"ROTL2\\.L", 2}, {"ROTL\\.L", 0}, {"DEC", 0}}, {"-SPEED=SHIFT"}},
        {"V480A", rotll + "3, v); }\n", {"MOV\\.L +@L[0-9]+,ER[0-6]", "ROTL2\\.L", "ROTL\\.L"},
         {{"ROTL2\\.L", 1}, {"ROTL\\.L", 1}}},
        // Bytes never loop; five left is three right.
        {"V10", "char _builtin_rotlc(int, char); char v; char f(void) { return _builtin_rotlc(5, v); }\n",
         {"MOV\\.B +@L[0-9]+,R[0-6][LH]", "ROTR\\.B", "ROTR\\.B", "ROTR\\.B"}, {{"ROTR\\.B", 3}, {"ROTL", 0}}},
        // A variable count: tested before each round.
        {"V20XA", "int _builtin_rotrw(int, int); int v, n; int f(void) { return _builtin_rotrw(n, v); }\n",
         {"^L[0-9]+: +;LABEL", "DEC\\.B +R[0-6]L", "BRANCH\\(BMI\\)", "ROTR\\.W", "BRANCH\\(BRA\\)"}, {}},
        // A negative count rotates nothing.
        {"V20XN", rotlw + "-3, v); }\n", {"MOV\\.W +@L[0-9]+,R[0-6]"}, {{"ROT", 0}}},
        // The base core: a carry chain of byte rotates per step.
        {"V10", rotlw + "1, v); }\n", {"BLD\\.B +#7,R[0-6]H", "ROTXL\\.B +R[0-6]L", "ROTXL\\.B +R[0-6]H"},
         {{"ROTXL", 2}}},
        {"V10", "int _builtin_rotrw(int, int); int v; int f(void) { return _builtin_rotrw(5, v); }\n",
         {"MOV\\.B +#5,R[0-6]L", "^L[0-9]+: +;LABEL", "BLD\\.B +#0,R[0-6]L", "ROTXR\\.B +R[0-6]H", "ROTXR\\.B +R[0-6]L",
          "DEC\\.B", "BRANCH\\(BGT\\)"},
         {}},
        {"V10", rotll + "1, v); }\n",
         {"BLD\\.B +#7,R[0-6]H", "ROTXL\\.B", "ROTXL\\.B", "ROTXL\\.B", "ROTXL\\.B"}, {{"ROTXL", 4}}},
    };
    for (const Rot& c : cases) {
        fixk::Fixture k;
        // Compiled with compile() and not gen(), as the options of the case have to be passed on.
        qztest::RunResult r = k.compile(c.source, c.cpu, false, "10000000", false, c.more);
        const std::string what = std::string(c.cpu) + " " + c.source;
        EXPECT_TRUE(k.in_order(c.in_order)) << what;
        // The patterns keep the forms apart: ROTL\.L does not match the double step ROTL2.L, while
        // a bare ROTL matches both, and ROT matches any rotate.
        for (const auto& [pattern, times] : c.counts) EXPECT_EQ(k.count(pattern), times) << what << pattern << "\n" << k.text();
        EXPECT_TRUE(k.messages().empty()) << what << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 0) << what;
    }
}

TEST(ExprBuiltins, OverflowTestsBranchOnTheOverflowFlag) {
    const std::string ovf = "int _builtin_ovfaddw(int, int, int *); int a, b, r;\n";
    fixk::Fixture k;
    k.gen("V20XN", ovf + "int f(void) { if (_builtin_ovfaddw(a, b, (int *)0)) return 1; return 0; }\n");
    // BVC is taken when there was no overflow and so jumps past the return of 1. It can use the
    // flag straight from the addition.
    EXPECT_TRUE(k.in_order({"ADD\\.W", "BRANCH\\(BVC\\)"})) << k.text();
    // With a null pointer no result is stored between the addition and the branch, so the flags
    // need no copy.
    EXPECT_FALSE(k.has("STC")) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    k.gen("V20XN", ovf + "int f(void) { if (_builtin_ovfaddw(a, b, &r)) return 1; return 0; }\n");
    // Storing the sum changes the flags, so CCR has to be copied before the store. The branch then
    // tests bit 1 of the copy, the overflow flag, and BEQ is taken when it is clear.
    EXPECT_TRUE(k.in_order({"STC\\.B +CCR,R[0-6][LH]", "MOV\\.W +R[0-6],@L[0-9]+", "BTST\\.B +#1,R[0-6][LH]",
                            "BRANCH\\(BEQ\\)"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    // Outside a condition.
    qztest::RunResult r = k.gen("V20XN", "int _builtin_ovfaddw(int, int, int *); int a, b, r; int x;\nvoid f(void) {\n"
                                         "x = _builtin_ovfaddw(a, b, &r);\n}\n");
    // The test gives a condition to branch on and no value, so assigning it to x is refused.
    EXPECT_TRUE(k.has(message_2801)) << k.text();
    EXPECT_EQ(r.exit_code, 1);
    // The other operations and sizes.
    k.gen("V10", "char _builtin_ovfnegc(char, char *); char c;\nint f(void) { while (!_builtin_ovfnegc(c, &c)) c++; return c; }\n");
    // The same variable is operand and result, and the test stands negated in a loop condition;
    // the flags must still be copied before c is written.
    EXPECT_TRUE(k.in_order({"NEG\\.B +R[0-6][LH]", "STC\\.B +CCR", "MOV\\.B +R[0-6][LH],@L[0-9]+", "BTST\\.B +#1"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    k.gen("V480A", "long _builtin_ovfshall(long, long *); long l;\nint f(void) { return _builtin_ovfshall(l, (long *)0) ? 2 : 3; }\n");
    // Either sense of the branch is right, since it depends only on which arm of the conditional
    // is laid out first.
    EXPECT_TRUE(k.in_order({"SHAL\\.L +ER[0-6]", "BRANCH\\(BV[CS]\\)"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

TEST(ExprBuiltins, DecimalStrings) {
    const std::string dadd = "void _builtin_dadd(unsigned char, char *, char *, char *); char p[4], q[4], s[4];";
    fixk::Fixture k;
    k.gen("V20XN", in_f(dadd, "_builtin_dadd(4, p, q, s);"));
    // Works from the last byte to the first, storing with predecrement. 222 is 0xDE, which clears
    // bits 0 and 5 of CCR: ADDX adds the carry in, so the first byte must start without one. DAA
    // then corrects each binary sum to two decimal digits.
    EXPECT_TRUE(k.in_order({"MOV\\.B +#4,R[0-6]L", "ANDC\\.B +#(-34|222),CCR", "ADDX\\.B", "DAA\\.B",
                            "MOV\\.B +R[0-6]L,@-E?R[0-6]", "DEC\\.B", "BRANCH\\(BNE\\)"}))
        << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    // The two lengths on either side of what a nonzero byte count can hold.
    for (const char* length : {"0", "256"}) {
        qztest::RunResult r = k.gen("V20XN", in_f(dadd, std::string("_builtin_dadd(") + length + ", p, q, s);"));
        EXPECT_TRUE(k.has(message_2802)) << length << "\n" << k.text();
        EXPECT_EQ(r.exit_code, 1);
    }
    // The result pointer must not be a null constant here, unlike in the overflow tests, where it
    // means that no result is stored.
    qztest::RunResult r = k.gen("V20XN", in_f(dadd, "_builtin_dadd(2, p, q, (char *)0);"));
    EXPECT_TRUE(k.has(message_2802)) << k.text();
    EXPECT_EQ(r.exit_code, 1);
    // Two bytes inline; subtraction adjusts with DAS.
    k.gen("V10", in_f("void _builtin_dsub(unsigned char, char *, char *, char *); char p[2], q[2], s[2];",
                      "_builtin_dsub(2, p, q, s);"));
    // The low byte has no borrow coming in and uses plain SUB; the high byte uses SUBX to take the
    // borrow from it. Each needs its own DAS.
    EXPECT_TRUE(k.in_order({"SUB\\.B +R[0-6]L,R[0-6]L", "DAS\\.B", "SUBX\\.B +R[0-6]H,R[0-6]H", "DAS\\.B"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
    // The base core steps its source pointers back with SUBS.
    k.gen("V10", in_f("void _builtin_dsub(unsigned char, char *, char *, char *); char p[3], q[3], s[3];",
                      "_builtin_dsub(3, p, q, s);"));
    // Three bytes already take the loop. There is one SUBS for each of the two source pointers;
    // the result pointer is stepped by its predecrement store.
    EXPECT_TRUE(k.in_order({"SUBX\\.B", "DAS\\.B", "MOV\\.B +R[0-6]L,@-R[0-6]", "SUBS", "SUBS", "DEC\\.B"})) << k.text();
    EXPECT_TRUE(k.messages().empty()) << k.text();
}

} // namespace
