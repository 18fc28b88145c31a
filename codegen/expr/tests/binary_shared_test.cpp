// The shared routines of the binary operators and the bit-field masks on
// nodes built here, in a pass run of this process: the operand-constant
// step (folding, kept constant pairs, mixed signedness), and the keep
// mask and placed constant of a field.
#include "codegen/core/tests/registers_g.h"
#include "codegen/expr/expr.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint8_t t_char = 0x00, t_uchar = 0x04, t_int = 0x10, t_uint = 0x14, t_long = 0x18;

// A binary node over two evaluated operands.
struct Binary {
    fixg::ExprPass p{2, 0};
    fixg::Nodes n{p};
    cg_node* node = nullptr;
    cg_node* x = nullptr;
    cg_node* y = nullptr;

    cg_node* constant(std::uint8_t ntype, std::int32_t v) {
        cg_node* c = n.make(ntype, N_CONST);
        ci_set_ea(ci_of(c), R_CONST, 0, ea_imm, CMISC, 0, 0, v);
        return c;
    }
    void build(std::uint8_t code, std::uint8_t ntype, cg_node* a, cg_node* b) {
        node = n.make(ntype, code);
        x = a;
        y = b;
        node->head.nchld = cmn(x);
        x->head.nfath = cmn(node);
        x->head.nnxt = cmn(y);
        y->head.nfath = cmn(node);
    }
};

TEST(ExprBinaryShared, ConstantStepClassifiesAndFolds) {
    {
        Binary b;
        b.build(N_ADD, t_int, b.constant(t_int, 2), b.n.in_reg(RP_R | 1));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 1);
    }
    {
        Binary b;
        b.build(N_ADD, t_int, b.n.in_reg(RP_R | 1), b.constant(t_int, 2));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 2);
    }
    {
        // An address constant is no number: it is never folded.
        Binary b;
        cg_node* a = b.n.make(0x40, N_ID);
        ci_set_ea(ci_of(a), R_CONST, 0, ea_imm, LMISC, 0, 7, 0);
        b.build(N_ADD, 0x40, a, b.constant(t_uint, 4));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 2);
        EXPECT_EQ(cg_code(b.node), N_ADD);
    }
    {
        // Both numbers: the node becomes the constant, of its own width.
        Binary b;
        b.build(X_SUB, t_int, b.constant(t_int, 5), b.constant(t_int, 7));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 3);
        EXPECT_EQ(cg_code(b.node), N_CONST);
        EXPECT_EQ(ci_of(b.node)->kind, R_CONST);
        EXPECT_EQ(ci_of(b.node)->cnst, -2);
        EXPECT_EQ(b.p.run.buffered, 0);
    }
    {
        // A widening multiplication of one signedness keeps its operands.
        Binary b;
        b.build(X_MUL, t_uint, b.constant(t_uchar, 3), b.constant(t_uchar, 4));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 4);
        EXPECT_EQ(cg_code(b.node), X_MUL);
    }
    {
        Binary b;
        b.build(X_DIV, t_int, b.constant(t_long, 100), b.constant(t_int, 7));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 4);
    }
}

// A widening product or narrowing quotient whose result and operands
// differ in signedness is folded as C computes it: each operand's value in
// its own type (the records hold them as the operands' bytes), a divisor
// then converted to the dividend's type.
TEST(ExprBinaryShared, MixedSignednessOfAKeptPairFoldsInTheOperandsTypes) {
    const struct Case {
        std::uint8_t code, type, ltype;
        std::int32_t l;
        std::uint8_t rtype;
        std::int32_t r, folded;
    } cases[] = {
        {X_MUL, t_int, t_uchar, 200, t_uchar, 100, 20000},
        {X_MUL, t_int, t_uchar, 0xC8, t_uchar, 0x7E, 25200},
        {X_MUL, t_int, t_char, 0xFD, t_uchar, 4, -12},
        {X_MUL, t_uint, t_char, -5, t_char, 6, 0xFFE2},
        {X_MUL, t_long, t_uint, 0xEA60, t_uint, 30000, 1800000000},
        {X_MUL, 0x1C, t_int, -300, t_int, 1000, -300000},
        {X_DIV, t_uchar, t_uint, 60000, t_char, -1, 0},
        {X_DIV, t_char, t_int, 0xFED4, t_uchar, 7, -42},
        {X_DIV, t_int, t_long, -100000, t_uint, 7, -14285},
        {X_DIV, t_uint, 0x1C, 100000, t_int, -1, 0},
    };
    for (const Case& c : cases) {
        Binary b;
        b.build(c.code, c.type, b.constant(c.ltype, c.l), b.constant(c.rtype, c.r));
        EXPECT_EQ(const_operand_step(b.p.run, b.node, b.x, b.y), 3) << c.l << " " << c.r;
        EXPECT_EQ(cg_code(b.node), N_CONST);
        EXPECT_EQ(ci_of(b.node)->cnst, c.folded) << c.l << " " << c.r;
    }
}

TEST(ExprBinaryShared, FieldMasks) {
    struct Case {
        int width, nboff, nbsiz;
        std::uint32_t value, keep, placed;
    } cases[] = {
        {16, 9, 1, 1, 0xFFBF, 0x0040},   // bit 6 of the byte at address+1
        {8, 5, 3, 7, 0xF8, 0x07},
        {8, 0, 1, 1, 0x7F, 0x80},
        {16, 0, 16, 0x1234, 0x0000, 0x1234},
        {16, 4, 6, 0x7F, 0xF03F, 0x0FC0},   // the value cut to six bits
        {8, 2, 3, 0xFF, 0xC7, 0x38},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bf_keep_mask(c.width, c.nboff, c.nbsiz), c.keep) << c.width << " " << c.nboff << " " << c.nbsiz;
        EXPECT_EQ(bf_place_const(c.nboff, c.nbsiz, c.value, c.width), c.placed)
            << c.width << " " << c.nboff << " " << c.nbsiz;
    }
}

} // namespace
