// The one-bit forms on nodes built here, in a pass run of this process:
// the carry turned into a field's value, which field bytes the bit
// instructions reach, the in-place complement test, and one-bit
// assignments and operations in the carry flag.
#include "codegen/core/tests/registers_g.h"
#include "codegen/expr/expr.h"
#include "codegen/expr/tests/lines_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint8_t t_char = 0x00, t_uchar = 0x04, t_int = 0x10, t_uint = 0x14;

struct Bits {
    fixg::ExprPass p;
    fixg::Nodes n{p};
    explicit Bits(int cpu) : p(cpu, 0) {}

    // A one-bit field of a global container @L<label>+offset.
    cg_node* field(std::uint8_t ntype, int nboff, int label = 5, std::int32_t offset = 0) {
        cg_node* f = n.make(ntype, N_B_QUALIF);
        f->nboff = static_cast<std::uint8_t>(nboff);
        f->nbsiz = 1;
        f->nbitv = 1;
        ci_set_ea(ci_of(f), R_EA, 0, ea_abs, static_cast<std::uint16_t>(LMISC | (offset ? CMISC : 0)), 0,
                  static_cast<std::uint16_t>(label), offset);
        return f;
    }
    // A field of a container @Rn.
    cg_node* field_at(std::uint8_t ntype, int nboff, int nbsiz, std::uint8_t reg) {
        cg_node* f = n.make(ntype, N_B_QUALIF);
        f->nboff = static_cast<std::uint8_t>(nboff);
        f->nbsiz = static_cast<std::uint8_t>(nbsiz);
        ci_set_ea(ci_of(f), R_EA, 0, ea_ind, 0, reg, 0, 0);
        return f;
    }
    cg_node* node(std::uint8_t code, std::uint8_t ntype, cg_node* a, cg_node* b, std::uint8_t context) {
        cg_node* x = n.make(ntype, code);
        x->nbitv = 1;
        x->head.nchld = cmn(a);
        a->head.nfath = cmn(x);
        if (b) {
            a->head.nnxt = cmn(b);
            b->head.nfath = cmn(x);
        }
        ci_of(x)->context = context;
        return x;
    }
};

using linesk::match;

TEST(ExprOneBit, CarryIntoAValue) {
    struct Case {
        int cpu;
        std::uint8_t ntype;
        std::vector<std::string> lines;
    } cases[] = {
        {2, t_uchar, {"BST\\.B +#0,R2L", "AND\\.B +#1,R2L"}},
        {2, t_uint, {"BST\\.B +#0,R2L", "AND\\.B +#1,R2L", "SUB\\.B +R2H,R2H"}},
        {2, t_char, {"SUBX\\.B +R2L,R2L"}},
        {2, t_int, {"SUBX\\.B +R2L,R2L", "EXTS\\.W +R2\\b"}},
        {0, t_int, {"SUBX\\.B +R2L,R2L", "BLD\\.B +#7,R2L", "SUBX\\.B +R2H,R2H"}},
    };
    for (const Case& c : cases) {
        Bits b(c.cpu);
        cg_node* f = b.field(c.ntype, 0);
        const std::uint8_t r = (c.ntype & 0xF8) == 0 ? std::uint8_t{RP_L | 2} : std::uint8_t{RP_R | 2};
        bf_bit_value(b.p.run, f, r, 1);
        EXPECT_TRUE(match(b.p.lines(), c.lines)) << c.cpu << " " << int(c.ntype);
    }
}

TEST(ExprOneBit, DirectReach) {
    {
        // @Rn: a byte, or the first byte of a word.
        Bits b(2);
        int nboff = 3;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, b.field_at(t_int, 3, 1, RP_R | 1)), 1);
        nboff = 9;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, b.field_at(t_int, 9, 1, RP_R | 1)), 0);
        nboff = 7;
        EXPECT_EQ(bf_bit_direct(b.p.run, 0, nboff, b.field_at(t_char, 7, 1, RP_R | 1)), 1);
    }
    {
        // An absolute address on the advanced classes: the byte at
        // address+1 for a bit in the low byte of a word, selected for
        // eval_ea; the field's own operand and offset stay as they are.
        Bits b(4);
        cg_node* f = b.field(t_int, 9);
        int nboff = 9;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, f), 0x102);
        EXPECT_EQ(nboff, 1);
        EXPECT_EQ(ci_of(f)->cnst, 0);
        EXPECT_EQ(f->nboff, 9);
        nboff = 9;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, f), 0x102);
        EXPECT_EQ(nboff, 1);
        nboff = 6;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, b.field(t_int, 6)), 1);
        EXPECT_EQ(nboff, 6);
    }
    {
        // A label out of the 8-bit area on the other classes.
        Bits b(2);
        int nboff = 2;
        EXPECT_EQ(bf_bit_direct(b.p.run, 1, nboff, b.field(t_int, 2)), 0);
    }
}

TEST(ExprOneBit, InPlaceComplement) {
    Bits b(2);
    EXPECT_EQ(bf_cmpl_in_place(b.p.run, b.field_at(t_int, 2, 6, RP_R | 1)), 1);
    EXPECT_EQ(bf_cmpl_in_place(b.p.run, b.field_at(t_int, 4, 6, RP_R | 1)), 0);   // crosses into the low byte
    EXPECT_EQ(bf_cmpl_in_place(b.p.run, b.field_at(t_char, 0, 8, RP_R | 1)), 0);  // a whole byte
    EXPECT_EQ(bf_cmpl_in_place(b.p.run, b.field_at(t_char, 1, 7, RP_R | 1)), 1);
    cg_node* abs = b.field(t_int, 0);
    abs->nbsiz = 3;
    EXPECT_EQ(bf_cmpl_in_place(b.p.run, abs), 0);   // an absolute word out of reach on this class
}

TEST(ExprOneBit, AssignmentThroughTheCarry) {
    {
        // a.x = b.y; the value not wanted.
        Bits b(4);
        cg_node* d = b.field(t_uint, 9);
        cg_node* s = b.field(t_uint, 2, 6);
        b.node(N_ASSIGN, t_uint, d, s, NO_CONTEXT);
        bf_assign_bit(b.p.run, cg_father(d));
        EXPECT_TRUE(match(b.p.lines(), {"BLD\\.B +#5,@L6\\b", "BST\\.B +#6,@L5\\+1"}));
    }
    {
        // a.x = ~b.y with the value wanted: BIST, then the carry made the
        // stored bit, then the value of a signed field.
        Bits b(4);
        cg_node* d = b.field(t_int, 0);
        cg_node* s = b.field(t_int, 0, 6);
        cg_node* c = b.node(N_CMPL, t_int, s, nullptr, VALUE_CONTEXT);
        cg_node* a = b.node(N_ASSIGN, t_int, d, c, VALUE_CONTEXT);
        bf_assign_bit(b.p.run, a);
        EXPECT_TRUE(match(b.p.lines(), {"BLD\\.B +#7,@L6\\b", "BIST\\.B +#7,@L5\\b", "XORC(\\.B)? +#1,CCR",
                                        "SUBX\\.B +(R[0-6])L,\\1L", "EXTS\\.W +R[0-6]\\b"}));
        EXPECT_EQ(ci_of(a)->kind, R_RTEMP);
    }
}

TEST(ExprOneBit, OperationsInTheCarry) {
    // (a.x & ~b.y) as the value of an unsigned field.
    Bits b(4);
    cg_node* x = b.field(t_uint, 1);
    cg_node* y = b.field(t_uint, 3, 6);
    cg_node* c = b.node(N_CMPL, t_uint, y, nullptr, VALUE_CONTEXT);
    cg_node* o = b.node(X_B_AND, t_uint, x, c, VALUE_CONTEXT);
    bf_bitop_bit(b.p.run, o);
    EXPECT_TRUE(match(b.p.lines(), {"BLD\\.B +#6,@L5\\b", "BIAND\\.B +#4,@L6\\b", "BST\\.B +#0,R[0-6]L",
                                    "AND\\.B +#1,R[0-6]L", "SUB\\.B +R[0-6]H,R[0-6]H"}));
    EXPECT_EQ(ci_of(o)->kind, R_RTEMP);
}

} // namespace
