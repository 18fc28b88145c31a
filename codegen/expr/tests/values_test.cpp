// Expression code run by the test evaluator: functions f0, f1, ... compiled
// by qzcc, called one after the other from a small assembled main that
// stores each one's R0/ER0 in RAM, linked and converted; every value must be
// the one C gives.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Each table row becomes one C function and one four-byte result slot. expect_values joins the
// numbered sources of a table into one program per CPU type, runs it once and compares slot i with
// row i, so a row's index ties its function name, its store address and its check together. The
// value is compared as it stands with the masked result, so it must have no bits set above `bits`:
// a signed char of -2 is written 0xFE with 8, not 0xFFFE.
struct Case {
    const char* source;    // '@' stands for the case's number in every name
    std::uint32_t value;   // the low `bits` of R0 (ER0 where there is one)
    int bits;
};

// The tools are given bare file names such as h.src and x.ABS, which resolve only when they run in
// the fixture's directory.
qztest::RunOptions in_dir(const fixk::Fixture& k) {
    qztest::RunOptions o;
    o.cwd = k.dir.path();
    o.env = {{"SOURCE_DATE_EPOCH", "0"}};
    return o;
}

// All rows share one translation unit, so globals, struct tags and functions must differ by
// number: in row 3, `l@` becomes `l3` and `f@` becomes `f3`. Every '@' is replaced, so a source
// cannot contain a literal one.
std::string numbered(const char* text, std::size_t i) {
    std::string s;
    for (const char* p = text; *p; ++p) s += *p == '@' ? std::to_string(i) : std::string(1, *p);
    return s;
}

// The routine entries the evaluator performs natively.
const char* const routines[] = {"$NEGL", "$NEGF", "$NEGD", "$EQF", "$EQD", "$BFSC", "$BFUC", "$BFSI", "$BFUI"};

// Returns void because the ASSERT macros need it. A fatal failure leaves only this call, so a
// caller's loop still goes on to its next CPU type.
void expect_values(const std::string& cpu, const std::vector<Case>& cases) {
    fixk::Fixture k;
    std::string source;
    for (std::size_t i = 0; i < cases.size(); ++i) source += numbered(cases[i].source, i) + "\n";
    qztest::RunResult c = k.compile(source, cpu, false, "0");
    ASSERT_EQ(c.exit_code, 0) << cpu << "\n" << source << c.out << c.err;
    // Decides both how main stores a result and how many bytes are read back; the two must agree.
    // The slot stays four bytes either way.
    const bool wide = cpu != "V10" && cpu != "V10E";
    std::string main = "        .CPU " + cpu + "\n        .EXPORT _main\n";
    for (const char* r : routines) main += std::string("        .EXPORT ") + r + "$3\n";
    for (std::size_t i = 0; i < cases.size(); ++i) main += "        .IMPORT _f" + std::to_string(i) + "\n";
    main += "        .SECTION P,CODE,ALIGN=2\n_main:\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        main += "        JSR @_f" + std::to_string(i) + "\n";
        char at[16];
        // Row 3 stores at H'F00C. The slots grow up from the start of the RAM while the stack
        // pointer starts at H'FE00, so a very long table would run into the stack.
        std::snprintf(at, sizeof at, "@H'%04X", static_cast<unsigned>(0xF000 + 4 * i));
        main += std::string(wide ? "        MOV.L ER0," : "        MOV.W R0,") + at + "\n";
    }
    main += "        SLEEP\n";
    // The stubs give the names an address to link against and do no work themselves.
    for (const char* r : routines) main += std::string(r) + "$3: RTS\n";
    main += "        .END _main\n";
    k.dir.write("h.src", main);
    k.dir.write("t.sub", "INPUT h,t\nSTART P(1000),D(4000)\nOUTPUT x\nPRINT x\nEXIT\n");
    std::string log;
    // The order matters: the link needs the assembled h beside the compiled t, and the conversion
    // needs the linked x.ABS. The log gathers all output, so a late failure also shows what
    // earlier tools said.
    for (auto step : {std::pair<std::string, std::vector<std::string>>{"qzasm", {"h.src"}},
                      {"qzlink", {"-subcommand=t.sub"}},
                      {"qzconv", {"x.ABS"}}}) {
        qztest::RunResult r = qztest::run(step.first, step.second, in_dir(k));
        log += r.out + r.err;
        ASSERT_EQ(r.exit_code, 0) << log;
    }
    // The length is decimal, unlike the H' addresses: 15 rows give 60.
    const std::string length = std::to_string(4 * cases.size());
    qztest::RunResult e = qztest::run(
        QZEVAL, {"--cpu=" + cpu, "--sp=H'FE00", "--ram=H'F000,H'E00", "--map=x.MAP", "--dump=H'F000," + length, "x.MOT"},
        in_dir(k));
    ASSERT_EQ(e.exit_code, 0) << log << e.out << e.err;
    // Any other halt means main did not reach its end, and later slots would hold no result.
    ASSERT_EQ(e.out.rfind("halt: SLEEP", 0), 0u) << e.out;
    // The dump line: "<what> <address>: bytes".
    const std::string& out = e.out;
    // Searches from the end because "halt: SLEEP" contains ": " too.
    std::size_t at = out.rfind(": ");
    ASSERT_NE(at, std::string::npos) << out;
    qztest::Bytes bytes = qztest::from_hex(out.substr(at + 2));
    ASSERT_EQ(bytes.size(), 4 * cases.size()) << out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::uint32_t v = 0;
        const std::size_t n = wide ? 4 : 2;
        // High byte first: FB 2E gives 0xFB2E. On the narrow types the slot's last two bytes are
        // never written, so they are not read.
        for (std::size_t b = 0; b < n; ++b) v = (v << 8) | bytes[4 * i + b];
        // 32 is handled apart because shifting a 32-bit value by 32 is undefined. For narrower
        // results the mask drops whatever the function left in the upper part of the register.
        const std::uint32_t mask = cases[i].bits == 32 ? 0xFFFFFFFFu : (1u << cases[i].bits) - 1u;
        EXPECT_EQ(v & mask, cases[i].value) << cpu << ": " << numbered(cases[i].source, i);
    }
}

// The long 0x10000 has a zero low word, so a `!` that tested only that half would wrongly give 1.
// The last row uses the conditional to decide a branch instead of yielding a value.
const std::vector<Case> unary_cases = {
    {"int i@ = 1234; int f@(void) { return -i@; }", 0xFB2E, 16},
    {"int i@ = 0x1234; int f@(void) { return ~i@; }", 0xEDCB, 16},
    {"signed char c@ = -5; signed char f@(void) { return -c@; }", 5, 8},
    {"long l@ = 0x10000; int f@(void) { return !l@; }", 0, 16},
    {"long l@ = 0; int f@(void) { return !l@; }", 1, 16},
    {"int i@ = 7; int f@(void) { return !i@; }", 0, 16},
    {"int i@ = 0; int f@(void) { return !i@; }", 1, 16},
    {"float x@ = 0.0f; int f@(void) { return !x@; }", 1, 16},
    {"float x@ = 2.0f; int f@(void) { return !x@; }", 0, 16},
    {"int a@ = 0, b@ = 11, c@ = 22; int f@(void) { return a@ ? b@ : c@; }", 22, 16},
    {"int a@ = 3, b@ = 11, c@ = 22; int f@(void) { return a@ ? b@ : c@; }", 11, 16},
    {"int a@ = 3, b@ = 11; int f@(void) { return (a@, b@); }", 11, 16},
    {"int v@ = 321; int *p@ = &v@; int **q@ = &p@; int f@(void) { return **q@; }", 321, 16},
    {"struct s@ { int a; char b; int c; } x@ = {1, 2, 3}, *p@ = &x@; int f@(void) { return p@->c; }", 3, 16},
    {"int a@ = 0, b@ = 5; int f@(void) { if (a@ ? 0 : b@) return 1; return 2; }", 1, 16},
};

// Bit fields: in line and through the field routines, signed and unsigned.
const std::vector<Case> field_cases = {
    {"struct { unsigned a:4; unsigned b:2; unsigned c:10; } s@ = {9, 2, 700}; unsigned f@(void) { return s@.c; }", 700, 16},
    {"struct { unsigned a:4; unsigned b:2; unsigned c:10; } s@ = {9, 2, 700}; unsigned f@(void) { return s@.b; }", 2, 16},
    {"struct { unsigned a:4; unsigned b:2; unsigned c:10; } s@ = {9, 2, 700}; unsigned f@(void) { return s@.a; }", 9, 16},
    {"struct { int a:12; int b:4; } s@ = {-100, -3}; int f@(void) { return s@.a; }", 0xFF9C, 16},
    {"struct { int a:12; int b:4; } s@ = {-100, -3}; int f@(void) { return s@.b; }", 0xFFFD, 16},
    {"struct { int a:8; int b:8; } s@ = {-2, -7}; int f@(void) { return s@.b; }", 0xFFF9, 16},
    {"struct { int a:8; int b:8; } s@ = {-2, -7}; int f@(void) { return s@.a; }", 0xFFFE, 16},
    {"struct { signed char a:5; signed char b:3; } s@ = {1, -2}; signed char f@(void) { return s@.b; }", 0xFE, 8},
    {"struct { unsigned char a:5; unsigned char b:3; } s@ = {30, 5}; unsigned char f@(void) { return s@.b; }", 5, 8},
    {"struct { unsigned a:3; unsigned b:9; } s@ = {5, 300}; unsigned f@(void) { return s@.b; }", 300, 16},
    {"struct { unsigned a:1; unsigned b:1; } s@ = {0, 1}; int f@(void) { if (s@.b) return 7; return 8; }", 7, 16},
    {"struct { unsigned a:1; unsigned b:1; } s@ = {0, 1}; int f@(void) { if (s@.a) return 7; return 8; }", 8, 16},
    {"struct { unsigned a:1; unsigned b:1; } s@ = {0, 1}; unsigned f@(void) { return s@.b; }", 1, 16},
    {"struct { int a:1; unsigned b:9; } s@ = {-1, 3}; int f@(void) { return s@.a; }", 0xFFFF, 16},
    {"struct { unsigned a:9; unsigned b:1; } s@ = {0, 1}; unsigned f@(void) { return s@.b; }", 1, 16},
    {"struct { unsigned a:3; unsigned b:3; } s@ = {7, 0}; int f@(void) { if (s@.b) return 7; return 8; }", 8, 16},
    {"struct { unsigned a:4; unsigned b:8; } s@ = {15, 16}; int f@(void) { if (s@.b) return 7; return 8; }", 7, 16},
};

TEST(ExprValues, UnaryOperatorsAndConditionals) {
    for (const char* cpu : {"V10", "V20XN"}) expect_values(cpu, unary_cases);
}

// Signed fields are compared over 16 bits to catch a lost sign extension: -100 in 12 bits is 0xF9C
// but must be read as 0xFF9C.
TEST(ExprValues, BitFields) {
    for (const char* cpu : {"V10", "V20XN", "V480N"}) expect_values(cpu, field_cases);
}

// A float's sign flipped in its upper half.
TEST(ExprValues, FloatNegationInARegister) {
    // 1.5f is 0x3FC00000, and setting the top bit gives 0xBFC00000. The 32-bit comparison needs a
    // CPU type where main stores ER0.
    expect_values("V20XN", {{"float x@ = 1.5f; float f@(void) { return -x@; }", 0xBFC00000u, 32}});
}

} // namespace
