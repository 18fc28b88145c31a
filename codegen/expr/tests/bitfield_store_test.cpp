// Stores into bit fields on nodes built here, in a pass run of this
// process: the field's container operand is a global (@L5), the source a
// constant or a value in a register; the instructions are read back from
// the pseudo-code buffer in their trace form.
#include "codegen/core/tests/registers_g.h"
#include "codegen/expr/expr.h"
#include "codegen/expr/tests/lines_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint8_t t_char = 0x00, t_uchar = 0x04, t_int = 0x10, t_uint = 0x14;

struct Store {
    fixg::ExprPass p;
    fixg::Nodes n{p};
    cg_node* field = nullptr;
    cg_node* source = nullptr;

    Store(int cpu, std::uint8_t ntype, int nboff, int nbsiz) : p(cpu, 0) {
        field = n.make(ntype, N_B_QUALIF);
        field->nboff = static_cast<std::uint8_t>(nboff);
        field->nbsiz = static_cast<std::uint8_t>(nbsiz);
        ci_set_ea(ci_of(field), R_EA, 0, ea_abs, LMISC, 0, 5, 0);
    }
    void constant(std::uint8_t ntype, std::int32_t v) {
        source = n.make(ntype, N_CONST);
        ci_set_ea(ci_of(source), R_CONST, 0, ea_imm, CMISC, 0, 0, v);
    }
    void in_register(std::uint8_t code, std::uint8_t ntype) {
        GET_KNRG(p.run, code);
        source = n.in_reg(code, ntype);
    }
    std::vector<std::string> store(int mode) {
        gen_store(p.run, field, source, mode);
        return p.lines();
    }
};

using linesk::match;

TEST(ExprBitfieldStore, WholeContainerAndWholeByte) {
    {
        Store s(2, t_int, 0, 16);
        s.constant(t_int, 0);
        EXPECT_TRUE(match(s.store(1), {"SUB\\.W +(R[0-6]),\\1", "MOV\\.W +R[0-6],@L5\\b"}));
        EXPECT_EQ(ci_of(s.source)->kind, R_RTEMP);
        EXPECT_TRUE(ci_of(s.source)->codflg & ZBIT);
    }
    {
        Store s(2, t_char, 0, 8);
        s.in_register(RP_R | 3, t_int);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.B +R3L,@L5\\b"}));
        EXPECT_EQ(reg_state(s.p.run, RP_R | 3), 0);
    }
    {
        // The low byte of a word: the value widened by the field's type.
        Store s(2, t_uint, 8, 8);
        s.in_register(RP_R | 1, t_int);
        EXPECT_TRUE(match(s.store(1), {"MOV\\.B +R1L,@L5\\+1", "EXTU\\.W +R1"}));
    }
    {
        Store s(0, t_int, 0, 8);
        s.in_register(RP_R | 2, t_int);
        EXPECT_TRUE(match(s.store(1), {"MOV\\.B +R2L,@L5\\b", "BLD\\.B +#7,R2L", "SUBX\\.B +R2H,R2H"}));
    }
}

TEST(ExprBitfieldStore, SingleBit) {
    {
        // nboff 9 of a word container: bit 6 of the byte at address+1.
        Store s(4, t_int, 9, 1);
        s.constant(t_int, 1);
        EXPECT_TRUE(match(s.store(1), {"BSET\\.B +#6,@L5\\+1"}));
        EXPECT_EQ(ci_of(s.source)->kind, R_CONST);
        EXPECT_EQ(ci_of(s.source)->cnst, -1);   // a signed one-bit field holds -1
    }
    {
        Store s(4, t_uint, 2, 1);
        s.constant(t_int, 3);
        EXPECT_TRUE(match(s.store(1), {"BSET\\.B +#5,@L5\\b"}));
        EXPECT_EQ(ci_of(s.source)->cnst, 1);
    }
    {
        Store s(4, t_uchar, 7, 1);
        s.constant(t_int, 2);
        EXPECT_TRUE(match(s.store(1), {"BCLR\\.B +#0,@L5\\b"}));
        EXPECT_EQ(ci_of(s.source)->cnst, 0);
    }
    {
        // Out of the bit instructions' reach: the address in a register,
        // put there before BLD loads the carry.
        Store s(2, t_uint, 12, 1);
        s.in_register(RP_R | 1, t_int);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.W +#L5\\+1,R[0-6]\\b", "BLD\\.B +#0,R1L", "BST\\.B +#3,@E?R[0-6]\\b"}));
    }
    {
        // The value wanted: a register takes the carry at once (a SUB
        // clearing it first would clear the carry) and is cut to the bit.
        Store s(4, t_uint, 0, 1);
        s.in_register(RP_R | 1, t_int);
        EXPECT_TRUE(match(s.store(1), {"BLD\\.B +#0,R1L", "BST\\.B +#7,@L5\\b", "BST\\.B +#0,R[0-6]L",
                                       "AND\\.B +#1,R[0-6]L", "SUB\\.B +(R[0-6]H),\\1"}));
    }
}

TEST(ExprBitfieldStore, MaskedForms) {
    {
        // A field that ends at bit 0 of its byte, merged in a byte pair.
        Store s(2, t_uchar, 5, 3);
        s.in_register(RP_R | 2, t_int);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.B +@L5,R2H", "AND\\.B +#(-8|248),R2H", "AND\\.B +#7,R2L",
                                       "OR\\.B +R2L,R2H", "MOV\\.B +R2H,@L5\\b"}));
    }
    {
        // A constant across the bytes of a word.
        Store s(2, t_uint, 4, 6);
        s.constant(t_int, 0x7F);
        EXPECT_TRUE(match(s.store(1), {"MOV\\.W +@L5,R[0-6]", "AND\\.W +#(-4033|61503),R[0-6]", "OR\\.W +#4032,R[0-6]",
                                       "MOV\\.W +R[0-6],@L5\\b"}));
        EXPECT_EQ(ci_of(s.source)->cnst, 0x3F);
    }
    {
        // The same on the base core: byte instructions, OR only on a
        // non-zero byte. A field that ends with the high byte is still a
        // word (only fields wholly above bit 8 work on the high byte).
        Store s(0, t_int, 4, 4);
        s.constant(t_int, -1);
        EXPECT_TRUE(match(s.store(1), {"MOV\\.W +@L5,R[0-6]", "AND\\.B +#(-16|240),R[0-6]H", "AND\\.B +#(-1|255),R[0-6]L",
                                       "OR\\.B +#15,R[0-6]H", "MOV\\.W +R[0-6],@L5\\b"}));
        EXPECT_EQ(ci_of(s.source)->cnst, -1);
    }
    {
        Store s(0, t_uint, 6, 6);
        s.constant(t_int, 0x21);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.W +@L5,R[0-6]", "AND\\.B +#(-4|252),R[0-6]H", "AND\\.B +#15,R[0-6]L",
                                       "OR\\.B +#2,R[0-6]H", "OR\\.B +#16,R[0-6]L", "MOV\\.W +R[0-6],@L5\\b"}));
    }
    {
        // Wholly in the high byte: a byte operation at the address.
        Store s(0, t_uint, 1, 3);
        s.constant(t_int, 5);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.B +@L5,R[0-6]", "AND\\.B +#(-113|143),R[0-6]", "OR\\.B +#80,R[0-6]",
                                       "MOV\\.B +R[0-6]L?,@L5\\b"}));
    }
    {
        // Wholly in the low byte: at address+1.
        Store s(2, t_uint, 9, 3);
        s.constant(t_int, 0);
        EXPECT_TRUE(match(s.store(0), {"MOV\\.B +@L5\\+1,R[0-6]", "AND\\.B +#(-113|143),R[0-6]", "MOV\\.B +R[0-6]L?,@L5\\+1"}));
    }
}

// Width in the low byte of R2 and offset in its high byte for the
// run-time insertion.
TEST(ExprBitfieldStore, RuntimeInsertion) {
    Store s(2, t_int, 2, 5);
    s.in_register(RP_R | 3, t_int);
    EXPECT_TRUE(match(s.store(0), {"MOV\\.W +#L5,R0\\b", "MOV\\.W +R3,R1\\b", "MOV\\.W +#517,R2\\b",
                                   "JSR +@\\$BFINI"}));
    for (std::uint8_t r : {std::uint8_t{RP_R | 0}, std::uint8_t{RP_R | 1}, std::uint8_t{RP_R | 2}})
        EXPECT_EQ(reg_state(s.p.run, r), 0);
}

} // namespace
