// qzopt's inline expansion on units compiled by qzcc and qzfront (fixture
// O): calls replaced by renamed copies of the bodies, the new symbols and
// labels in the symbol table and the common section, W1400 where a call
// cannot be expanded, loop conditions, and the undo of an abandoned
// function.
#include "optimizer/optimizer.h"
#include "tests/harness/fixture_o.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/sym_reader.h"

#include <algorithm>
#include <map>

namespace {

using qztest::Bytes;

std::vector<ilfread::Node> trees(const Bytes& section, ilfread::Form form) {
    std::vector<ilfread::Node> v;
    EXPECT_TRUE(ilfread::decode(section, v, form));
    return v;
}

std::vector<symr::Sym> symbols(const Bytes& section) {
    std::vector<symr::Sym> v;
    EXPECT_TRUE(symr::decode(section, v));
    return v;
}

std::uint32_t be32_at(const Bytes& b, std::size_t at) {
    if (b.size() < at + 4) return 0;
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
// The common section's label counter and symbol count.
std::uint32_t label_counter(const Bytes& s2) { return be32_at(s2, 0); }
std::uint32_t symbol_count(const Bytes& s2) { return be32_at(s2, 4); }

std::uint16_t number_of(const std::vector<symr::Sym>& all, const std::string& name) {
    const symr::Sym* s = symr::named(all, name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->number : 0;
}

// The records of function `name` in ".ILM".
std::vector<ilfread::Node> function_of(fixo::Fixture& f, const std::string& name) {
    std::uint16_t sym = number_of(symbols(f.ilm_section(3)), name);
    return fixo::function_records(trees(f.ilm_section(0), ilfread::ILM), sym);
}

int count_code(const std::vector<ilfread::Node>& v, std::uint8_t code) {
    return static_cast<int>(std::count_if(v.begin(), v.end(), [code](const ilfread::Node& n) { return n.code == code; }));
}

// Symbol kinds present in ".ILM" but not in ".ILF", counted by kind.
std::map<int, int> new_kinds(fixo::Fixture& f) {
    std::map<int, int> before, after;
    for (const symr::Sym& s : symbols(f.ilf_section(3))) ++before[s.number];
    std::map<int, int> kinds;
    for (const symr::Sym& s : symbols(f.ilm_section(3)))
        if (!before.count(s.number)) ++kinds[s.kind];
    return kinds;
}

constexpr std::uint8_t CALL = 48, GOTO = 27, GLABEL = 28, WHILE = 22, BLOCK = 8, E_BLOCK = 9;

const char* const square =
    "#pragma inline(sq)\n"
    "int sq(int v) { int r; r = v * v; return r; }\n";

TEST(QzoptInline, CallBecomesTheBodyWithNewSymbolsAndLabel) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-OPTIMIZE=0"}}) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(std::string(square) + "int f(int y) { return sq(y) + 1; }\n", "", options);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(r.out, "");
        // The front end lists sq: position of its FUN record, symbol, flag 0.
        Bytes s2in = f.ilf_section(2);
        std::vector<symr::Sym> in3 = symbols(f.ilf_section(3));
        ASSERT_GE(s2in.size(), 7u);
        EXPECT_EQ(count_code(function_of(f, "f"), CALL), 0);
        EXPECT_GT(count_code(function_of(f, "f"), GOTO), 0);
        EXPECT_EQ(count_code(function_of(f, "sq"), CALL), 0);
        Bytes s2 = f.ilm_section(2);
        EXPECT_EQ(label_counter(s2), label_counter(s2in) + 1);
        EXPECT_EQ(symbol_count(s2), symbol_count(s2in) + 5);
        EXPECT_EQ(symbols(f.ilm_section(3)).size(), in3.size() + 5);
        EXPECT_EQ(new_kinds(f), (std::map<int, int>{{5, 3}, {10, 1}, {11, 1}}));
        if (!options.empty()) EXPECT_EQ(f.ilm_section(6).size(), 0u);
    }
}

TEST(QzoptInline, AutomaticCandidatesUnderSpeedInline) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int sq(int v) { int r; r = v * v; return r; }\nint f(int y) { return sq(y) + 1; }\n",
                                "", {"-SPEED=INLINE"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count_code(function_of(f, "f"), CALL), 0);
}

// Calls that stay calls: W1400 for a function named in #pragma inline,
// nothing for an automatic one or a call in a conditional operand.
TEST(QzoptInline, CallsThatStay) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        std::string out;
        int exit_code;
    };
    const std::string kr = "int g(a) int a; { return a + 1; }\nint f(void) { return g(1, 2); }\n";
    const std::vector<Case> cases = {
        {"argument count", "#pragma inline(g)\n" + kr, {}, "       t.c     3 1400 (W)  #PRAGMA INLINE IS NOT EXPANDED\n", 5},
        {"argument count, automatic", kr, {"-SPEED=INLINE"}, "", 1},
        {"conditional operand", std::string(square) + "int f(int a, int x) { return a && sq(x); }\n", {}, "", 1},
        {"type of an argument",
         std::string(square) + "int f(long x) { return sq((int)x) + sq(3); }\nint h(char c) { return sq(c); }\n",
         {}, "", 1},
    };
    for (const Case& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(c.source, "", c.options);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        if (std::string(c.name) == "type of an argument") {
            EXPECT_EQ(count_code(function_of(f, "f"), CALL), 0);
        } else {
            EXPECT_EQ(count_code(function_of(f, "f"), CALL), 1) << c.name;
        }
    }
}

// A WHILE whose condition calls an inline function: a GOTO in front of the
// loop enters the expanded code at the end of the body.
TEST(QzoptInline, WhileConditionIsExpandedAtTheEndOfTheBody) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(std::string(square) + "int f(int n) { while (sq(n) > 4) n--; return n; }\n", "",
                                {"-OPTIMIZE=0"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::vector<ilfread::Node> v = function_of(f, "f");
    EXPECT_EQ(count_code(v, CALL), 0);
    auto w = std::find_if(v.begin(), v.end(), [](const ilfread::Node& n) { return n.code == WHILE; });
    ASSERT_NE(w, v.end());
    ASSERT_NE(w, v.begin());
    const ilfread::Node& go = *(w - 1);
    ASSERT_EQ(go.code, GOTO);
    // The body: a BLOCK holding the decrement, GLABEL of that label with
    // its EMPTY, then the expanded BLOCK.
    auto label = std::find_if(w, v.end(), [&](const ilfread::Node& n) { return n.code == GLABEL && n.number == go.number; });
    ASSERT_NE(label, v.end());
    ASSERT_LT(label + 2, v.end());
    EXPECT_EQ((label + 2)->code, BLOCK);
    EXPECT_EQ((w + 1)->code, BLOCK);
}

// Abandoned after an expansion (too many loops): no new symbol, the label
// counter as before, the call kept.
TEST(QzoptInline, AbandonedFunctionTakesItsSymbolsBack) {
    std::string src = std::string(square) + "int f(int y) {";
    for (int i = 0; i < 100; ++i) src += " while (y) y--;";
    src += " return sq(y) + 1; }\n";
    fixo::Fixture f;
    qztest::RunResult r = f.run(src);
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_EQ(count_code(function_of(f, "f"), CALL), 1);
    Bytes s2in = f.ilf_section(2), s2 = f.ilm_section(2);
    EXPECT_EQ(symbol_count(s2), symbol_count(s2in));
    EXPECT_EQ(label_counter(s2), label_counter(s2in));
    // f's allocation entry says "not allocated".
    std::uint16_t fs = number_of(symbols(f.ilm_section(3)), "f");
    Bytes s6 = f.ilm_section(6);
    bool found = false;
    for (std::size_t i = 0; i + 3 <= s6.size(); ++i)
        if (s6[i] == (fs >> 8) && s6[i + 1] == (fs & 0xFF) && s6[i + 2] == 1) found = true;
    EXPECT_TRUE(found);
}

}  // namespace
