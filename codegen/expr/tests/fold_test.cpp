// Constant folding on nodes built here, in a pass run of this process: the
// target's arithmetic for every kind of operand (casts narrow to the
// target type, signedness from the first operand, the edge cases of 32-bit
// division and shifts), the messages of a division by zero with the
// expression's line, and the memory-constant pool's blocks of labels.
#include "codegen/core/tests/builder_g.h"
#include "codegen/expr/expr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Folding : fixg::Builder {
    // Owns the nodes, so the raw pointers handed out by make stay valid for the life of the
    // fixture. Each node is allocated by itself and does not move when the vector grows.
    std::vector<std::unique_ptr<cg_node>> kept;

    // The line set here is the 3 that the expected messages show after t.c.
    explicit Folding(int cpu = 1) : fixg::Builder(cpu) { run.cur_line = 3; }

    cg_node* make(std::uint8_t code, std::uint8_t ntype) {
        kept.push_back(std::make_unique<cg_node>());
        cg_node* n = kept.back().get();
        n->head.nname = code;
        n->ntype = ntype;
        return n;
    }
    // The value is stored as given, not narrowed to ntype, so a row can hand the folder an operand
    // wider than its type, such as 0x12340 in a short.
    cg_node* integer(std::uint8_t ntype, std::int32_t v) {
        cg_node* n = make(N_CONST, ntype);
        n->nlval = v;
        return n;
    }
    // Takes the bit pattern instead of a host float, so that values such as -0.0f are given
    // exactly.
    cg_node* single(std::uint32_t bits) {
        cg_node* n = make(N_CONST, 0x28);
        n->nfval = bits;
        return n;
    }
    // Folds and returns what the run printed.
    std::string fold(std::uint8_t op, cg_node* x, cg_node* y, cg_node* node) {
        testing::internal::CaptureStdout();
        fold_const(run, op, x, y, node);
        return testing::internal::GetCapturedStdout();
    }
};

// The unsigned types are the signed ones with 0x04 added, which is why the cases write unsigned
// long as t_long | 0x04.
constexpr std::uint8_t t_char = 0x00, t_uchar = 0x04, t_short = 0x08, t_int = 0x10, t_uint = 0x14, t_long = 0x18;

TEST(ExprFold, IntegerOperatorsUseTheTargetArithmetic) {
    // The rows wrap, mask or hit an edge: 260 is 0x104 and keeps 0x04 as a char, and 0x12340 + 5
    // keeps 0x2345 as a short. INT32_MIN / -1 and shifts by 40 are undefined in the host's own
    // 32-bit arithmetic, so the wanted results are fixed here: the quotient wraps to INT32_MIN
    // with remainder 0, and the shifts give 0 or, for a signed right shift, copies of the sign.
    struct Case {
        const char* what;
        std::uint8_t op;
        std::uint8_t xt;
        std::int32_t x;
        std::uint8_t yt;
        std::int32_t y;
        std::uint8_t nt;   // the node's type
        std::int32_t want;
    } cases[] = {
        {"cast 260 to char", N_CAST, t_char, 0, t_int, 260, t_char, 4},
        {"cast -1 to unsigned char", N_CAST, t_uchar, 0, t_int, -1, t_uchar, 255},
        {"short add 0x12345", N_ADD, t_short, 0x12340, t_short, 5, t_short, 0x2345},
        {"signed short wraps", N_ADD, t_short, 0x7FFF, t_short, 1, t_short, -32768},
        {"unsigned int masks", X_SUB, t_uint, 0, t_uint, 1, t_uint, 0xFFFF},
        {"-1 < 1u signed by x", X_LT, t_int, -1, t_uint, 1, t_int, 1},
        {"1u < -1 unsigned by x", X_LT, t_uint, 1, t_int, -1, t_int, 1},
        {"long min / -1", X_DIV, t_long, INT32_MIN, t_long, -1, t_long, INT32_MIN},
        {"long min % -1", X_MOD, t_long, INT32_MIN, t_long, -1, t_long, 0},
        {"1 << 40", X_SL, t_long, 1, t_long, 40, t_long, 0},
        {"-8 >> 40 signed", X_SR, t_long, -8, t_long, 40, t_long, -1},
        {"-8 >> 40 unsigned", X_SR, t_long | 0x04, -8, t_long, 40, t_long | 0x04, 0},
        {"-7 / 2 truncates", X_DIV, t_long, -7, t_long, 2, t_long, -3},
        {"equal", X_EQ, t_long, 5, t_long, 5, t_int, 1},
    };
    for (const Case& c : cases) {
        Folding f;
        cg_node* node = f.make(c.op, c.nt);
        // A cast is folded in place: the node itself is passed as x, to give the target type, and
        // the value to convert comes in as y.
        cg_node* x = c.op == N_CAST ? node : f.integer(c.xt, c.x);
        if (c.op == N_CAST) x->ntype = c.xt;
        cg_node* y = f.integer(c.yt, c.y);
        std::string out = f.fold(c.op, x, y, node);
        EXPECT_EQ(cg_code(node), N_CONST) << c.what;
        EXPECT_EQ(node->nlval, c.want) << c.what;
        EXPECT_EQ(out, "") << c.what;
        // Level 0 means that no row raised a warning or an error, even those that overflow.
        EXPECT_EQ(f.run.level, 0) << c.what;
    }
}

TEST(ExprFold, DivisionByZeroIsReportedAndFoldsToZero) {
    Folding f;
    cg_node* node = f.make(X_DIV, t_int);
    std::string out = f.fold(X_DIV, f.integer(t_int, 10), f.integer(t_int, 0), node);
    EXPECT_EQ(node->nlval, 0);
    EXPECT_EQ(out, "       t.c     3 2501 (E)  DIVISION BY ZERO\n");
    EXPECT_EQ(f.run.level, cm_status_error);
}

TEST(ExprFold, FloatingOperationsUseTheLibrary) {
    Folding f;
    cg_node* node = f.make(X_DIV, 0x28);
    std::string out = f.fold(X_DIV, f.single(0x3F800000), f.single(0), node);
    // 1.0f / 0.0f still has a value, positive infinity, so the run is only raised to a warning,
    // where the integer division raises an error.
    EXPECT_EQ(node->nfval, 0x7F800000u);
    EXPECT_EQ(out, "       t.c     3 1200 (W)  DIVISION BY FLOATING POINT ZERO\n");
    EXPECT_EQ(f.run.level, cm_status_warning);

    // 0/0 is invalid: 1201, and the pass level stays at warning.
    cg_node* nan = f.make(X_DIV, 0x28);
    out = f.fold(X_DIV, f.single(0), f.single(0), nan);
    EXPECT_EQ(out, "       t.c     3 1201 (W)  INEFFECTIVE FLOATING POINT OPERATION\n");

    // A double: 1.5 + 1.0 = 2.5, its words kept low word first.
    cg_node* a = f.make(N_CONST, 0x30);
    a->ndoublv[0] = 0;
    a->ndoublv[1] = 0x3FF80000;
    cg_node* b = f.make(N_CONST, 0x30);
    b->ndoublv[1] = 0x3FF00000;
    cg_node* sum = f.make(N_ADD, 0x30);
    EXPECT_EQ(f.fold(N_ADD, a, b, sum), "");
    EXPECT_EQ(sum->ndoublv[1], 0x40040000u);
    EXPECT_EQ(sum->ndoublv[0], 0u);

    // Casts between integers and floating types.
    cg_node* c = f.make(N_CAST, 0x10);
    // The conversion truncates toward zero; rounding down would give -3.
    f.fold(N_CAST, c, f.single(0xC0200000), c);   // (int)-2.5f
    EXPECT_EQ(c->nlval, -2);
    cg_node* d = f.make(N_CAST, 0x28);
    // The operand's unsigned type matters: the same 16 bits read as a signed int would be -1 and
    // give -1.0f.
    f.fold(N_CAST, d, f.integer(t_uint, 0xFFFF), d);   // (float)65535u
    EXPECT_EQ(d->nfval, 0x477FFF00u);
}

TEST(ExprFold, UnaryOperators) {
    Folding f;
    cg_node* neg = f.make(N_MINUS, t_int);
    f.fold(N_MINUS, f.integer(t_int, 5), nullptr, neg);
    EXPECT_EQ(neg->nlval, -5);
    cg_node* cmpl = f.make(N_CMPL, t_uint);
    f.fold(N_CMPL, f.integer(t_uint, 0), nullptr, cmpl);
    // The complement of 0 has all 32 bits set and must be cut to the 16 of an unsigned int,
    // leaving 65535 and not -1.
    EXPECT_EQ(cmpl->nlval, 0xFFFF);
    cg_node* lnot = f.make(N_NOT, t_int);
    // The pattern 0x80000000 is nonzero as an integer but equals zero as a float, so the operator
    // has to compare the value, not the bits.
    f.fold(N_NOT, f.single(0x80000000), nullptr, lnot);   // !-0.0f
    EXPECT_EQ(lnot->nlval, 1);
}

// Seven doubles in one section: seven labels in chain order over two
// blocks of six slots, written as seven .DATA records in that order.
TEST(ExprPool, SevenDoublesFillTwoBlocks) {
    Folding f(2);
    f.run.last_function_section = 0;
    std::vector<std::uint16_t> labels;
    for (std::uint32_t i = 0; i < 7; ++i) {
        // Low word first, as in the nodes; the high words step from 2.0 by 0.125 up to 2.75, so
        // the seven values are all different.
        std::uint32_t v[2] = {0, 0x40000000u + (i << 16)};
        labels.push_back(lit_pool_find(f.run, 1, v));
    }
    std::uint32_t again[2] = {0, 0x40020000u};
    // 0x40020000 is the third value, 2.25, so the lookup must return its label and take no new
    // slot.
    EXPECT_EQ(lit_pool_find(f.run, 1, again), labels[2]);
    const constant_pool& pool = f.run.data.pools.at(0);
    ASSERT_EQ(pool.eight_chain.size(), 2u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pool.eight_chain[0][static_cast<std::size_t>(i)], labels[static_cast<std::size_t>(i)]);
    EXPECT_EQ(pool.eight_chain[1][0], labels[6]);
    // The seventh label opens the second block, and its other five slots must hold the empty mark.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(pool.eight_chain[1][static_cast<std::size_t>(i)], pool_slot_empty);
    EXPECT_TRUE(pool.four_chain.empty());

    lit_pools_out(f.run);
    fixg::Bytes code = f.code();
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < 7; ++i) {
        fixg::Bytes rec = qztest::from_hex("F2 02 00000002");
        // The record carries the high word first, the reverse of the order passed to
        // lit_pool_find; the zero low word is the start of the tail.
        host::put_be32(rec, 0x40000000u + (i << 16));
        fixg::Bytes tail = qztest::from_hex("0000 00000000 0000");
        rec.insert(rec.end(), tail.begin(), tail.end());
        auto it = std::search(code.begin() + static_cast<std::ptrdiff_t>(at), code.end(), rec.begin(), rec.end());
        ASSERT_NE(it, code.end()) << "record " << i << "\n" << qztest::hex_dump(code);
        // The next search starts behind this record, so records written in another order than the
        // labels would not be found.
        at = static_cast<std::size_t>(it - code.begin()) + rec.size();
    }
}

} // namespace
