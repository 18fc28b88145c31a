// qzopt's loop optimisation: counted loops made DO loops and unrolled
// under -SPEED=LOOP (fixture O), invariant expressions hoisted in front of
// their loop, and the counter analysis as a table of cases.
#include "optimizer/optimizer.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"

#include <string>
#include <vector>

namespace {

using opttest::shape;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The tokens of f's records, counted: DO, FOR, CALL.
struct Counts {
    std::size_t dos, fors, calls;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Counts& c) {
    return o << "DO " << c.dos << " FOR " << c.fors << " CALL " << c.calls;
}

Counts loop_of(const std::string& head, const std::string& body, bool speed_loop, const char* counter = "int") {
    fixo::Fixture f;
    std::string source = std::string("void g(void); void f(void) { ") + counter + " i; for (" + head + ") " + body + " }";
    std::vector<std::string> options;
    if (speed_loop) options.push_back("-SPEED=LOOP");
    qztest::RunResult r = f.run(source, "", options);
    EXPECT_EQ(r.exit_code, 1) << source << "\n" << r.out;
    std::string s = shape(f.ilm_section(0), f.ilm_section(3), "f");
    return Counts{count(s, "DO"), count(s, "FOR"), count(s, "CALL")};
}

TEST(QzoptLoops, CountedLoopsBecomeDoLoopsAndUnroll) {
    struct Case {
        const char* head;
        const char* body;
        bool speed;
        const char* counter;
        Counts want;
    };
    const Case cases[] = {
        {"i = 3; i <= 20; i += 2", "g();", false, "int", {1, 0, 1}},
        // Nine rounds: two copies of the body added.
        {"i = 3; i <= 20; i += 2", "g();", true, "int", {1, 0, 3}},
        // Ten rounds: one copy.
        {"i = 10; i > 0; i--", "g();", true, "int", {1, 0, 2}},
        // Seven rounds: none.
        {"i = 0; i != 7; i++", "g();", true, "int", {1, 0, 1}},
        // Never runs.
        {"i = 8; i < 2; i++", "g();", false, "int", {0, 1, 1}},
        // No counter analysis with a BREAK.
        {"i = 3; i <= 20; i += 2", "{ if (i == 7) break; g(); }", false, "int", {0, 1, 1}},
        // The step never meets the limit.
        {"i = 0; i != 7; i += 2", "g();", true, "unsigned", {0, 1, 1}},
        // The last step would wrap the counter past its limit.
        {"i = 0; i <= 255; i++", "g();", false, "unsigned char", {0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loop_of(c.head, c.body, c.speed, c.counter), c.want) << c.head << " " << c.body << " " << c.speed;
}

TEST(QzoptLoops, InvariantProductIsHoistedInFrontOfTheLoop) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int x, int y) { int i, s; s = 0; for (i = 0; i < 10; i++) s += x * y; return s; }");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::string s = shape(f.ilm_section(0), f.ilm_section(3), "f");
    std::size_t loop = s.find(" DO ");
    ASSERT_NE(loop, std::string::npos) << s;
    std::string hoisted = "ASSIGN/10 ID:#ffff MUL/10 ID:x ID:y";
    EXPECT_EQ(s.rfind(hoisted, loop) + hoisted.size(), loop) << s;
    EXPECT_EQ(s.find("MUL", loop), std::string::npos) << s;
    unsetenv("SOURCE_DATE_EPOCH");
}

// An invariant aggregate (a structure reached through a pointer, a row of
// a two-dimensional array) stays in the loop; the address arithmetic inside
// it is what leaves: no pointer temporary takes an aggregate's place.
TEST(QzoptLoops, AggregatesStayAndTheirAddressArithmeticLeaves) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    fixo::Fixture f;
    qztest::RunResult r = f.run("int m[3][4]; int f(int k) { int s = 0, j; for (j = 0; j < 4; j++) s += m[k + 1][j]; "
                                "return s; }");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    std::string s = shape(f.ilm_section(0), f.ilm_section(3), "f");
    std::size_t loop = s.find(" DO ");
    ASSERT_NE(loop, std::string::npos) << s;
    EXPECT_EQ(s.find("ASSIGN/40 ID:#ffff"), std::string::npos) << s;
    EXPECT_NE(s.rfind("ASSIGN/1c ID:#ffff SL/1c CAST/1c ID:k", loop), std::string::npos) << s;
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(QzoptLoops, CounterAnalysis) {
    struct Case {
        std::uint8_t test, type;
        std::int64_t initial, limit;
        std::int32_t step;
        std::uint32_t flags;
        std::int32_t repet;
    };
    using namespace opt;
    const Case cases[] = {
        {OP_LT, T_INT, 0, 10, 1, 0, 10},
        {OP_GT, T_INT, 10, 0, -2, 0, 5},
        {OP_LE, T_INT, 0, 9, 3, 0, 4},
        {OP_NE, T_INT, 0, 12, 3, 0, 4},
        {OP_GE, T_INT, 9, 0, -3, 0, 4},
        {OP_LT, T_INT, 5, 3, 1, LP_NO_COUNT, 0},
        {OP_LT, T_CHAR, 0, 500, 1, LP_NO_COUNT, 0},
        {OP_NE, T_INT, 0, 7, 3, LP_NO_COUNT, 0},
        {OP_NE, T_UINT, 0, 7, 2, LP_NO_COUNT, 0},
        // Unsigned comparison: 0xF000 is a large value, not a negative one.
        {OP_LT, T_UINT, 0, 0xF000, 0x1000, 0, 15},
        // The step past 0xF000 wraps to 0, below the limit: no count.
        {OP_LT, T_UINT, 0, 0xFFFF, 0x1000, LP_NO_COUNT, 0},
        {OP_LE, T_UCHAR, 0, 255, 1, LP_NO_COUNT, 0},
        {OP_LT, T_LONG, 0, 100000, 1, 0, 100000},
    };
    for (const Case& c : cases) {
        std::int32_t repet = -1;
        EXPECT_EQ(op_loop_count(c.test, c.type, c.initial, c.limit, c.step, repet), c.flags)
            << int(c.test) << " " << c.initial << " " << c.limit << " " << c.step;
        EXPECT_EQ(repet, c.repet) << int(c.test) << " " << c.initial << " " << c.limit << " " << c.step;
    }
}

} // namespace
