// The register manager on a control block of fixture G's values: the
// register search and its ranks, spilling to stack temporaries and the
// records it rewrites, named and freed parts, the work-register table,
// argument registers, the table save and reload, and its internal errors.
// Instructions are read back from the pseudo-code buffer.
#include "codegen/core/tests/registers_g.h"

#include <gtest/gtest.h>


using fixg::Bytes;
using fixg::Nodes;
using Pass = fixg::ExprPass;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

using namespace fixg::types;

void take_words(Pass& p, Nodes& ns, int count) {
    for (int i = 0; i < count; ++i) ns.in_reg(GET_REG(p.run, RG_INT, nullptr));
}

// --------------------------------------------------------------------
// Search and spill
// --------------------------------------------------------------------

struct SeventhCase {
    int cpu, opt;
    std::uint8_t seventh;
    bool spills;
};

TEST(GetReg, SixWordsThenTheSeventh) {
    const SeventhCase cases[] = {
        {1, 0, 0x20, true},    // class 0 with a frame pointer: R0-R5, then a spill of R0
        {1, 1, 0x26, false},   // without a frame pointer R6 is allocatable
        {3, 0, 0x40, false},   // class 2: the upper half E0 comes after R0-R5
    };
    for (const SeventhCase& c : cases) {
        SCOPED_TRACE(c.cpu * 10 + c.opt);
        Pass p(c.cpu, c.opt);
        Nodes ns(p);
        std::vector<cg_node*> held;
        for (int i = 0; i < 6; ++i) {
            std::uint8_t r = GET_REG(p.run, RG_INT, nullptr);
            EXPECT_EQ(r, 0x20 + i);
            held.push_back(ns.in_reg(r));
        }
        EXPECT_EQ(p.run.buffered, 0);
        EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), c.seventh);
        if (!c.spills) {
            EXPECT_EQ(p.run.buffered, 0);
            continue;
        }
        // MOV.W R0,@(-2,R6) with UMISC|CMISC.
        EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 00 20 79 06 FFFFFFFE"), p.buffered_code()));
        const code_info* first = ci_of(held[0]);
        EXPECT_EQ(first->kind, R_TEMP);
        EXPECT_EQ(first->mode, ea_disp);
        EXPECT_EQ(first->reg, 0x26);
        EXPECT_EQ(first->misc, UMISC | CMISC);
        EXPECT_EQ(first->cnst, -2);
        EXPECT_EQ(p.run.rm.temp_lowest, 0xFFFFFFFEu);
        // R0's use-list entry went with the spill; R1 is now the oldest.
        EXPECT_EQ(p.run.rm.t.head, 1 * 5 + 2);
    }
}

TEST(Spill, WithoutAFramePointerTheTemporaryIsOnTheStack) {
    Pass p(1, 1);
    Nodes ns(p);
    take_words(p, ns, 7);
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x20);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 00 20 79 07 FFFFFFFE"), p.buffered_code()));
}

TEST(GetReg, Class0WordsAndBytes) {
    Pass p(1, 0);
    Nodes ns(p);
    // A word with a high-half preference is still Rn on class 0.
    std::uint8_t r = GET_REG(p.run, RG_INT | RG_HIG, nullptr);
    EXPECT_EQ(r, 0x20);
    FRE_REG(p.run, r);
    // Bytes with RG_HIG: only RnH, also after a spill.
    for (int i = 0; i < 7; ++i) {
        std::uint8_t b = GET_REG(p.run, RG_CHA | RG_HIG, nullptr);
        EXPECT_GE(b, 0x10);
        EXPECT_LE(b, 0x15);
        ns.in_reg(b, t_char);
    }
    EXPECT_EQ(p.run.buffered, 1);   // the seventh spilled R0 as a word
    EXPECT_INTERNAL(GET_REG(p.run, RG_LNG, nullptr), "4634");
    EXPECT_INTERNAL(GET_REG(p.run, RG_INT | RG_HIG | RG_LOW, nullptr), "4634");
}

TEST(GetReg, SizeFromTheNodesType) {
    struct Case {
        int cpu;
        std::uint8_t ntype;
        std::uint8_t first;
    };
    const Case cases[] = {
        {1, t_char, 0x00}, {1, t_int, 0x20}, {1, t_ptr, 0x20},
        {3, t_long, 0x80}, {3, t_ptr, 0x80}, {2, t_ptr, 0x20}, {2, t_int, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ntype + 256 * c.cpu);
        Pass p(c.cpu, 0);
        Nodes ns(p);
        EXPECT_EQ(GET_REG(p.run, RG_NON, ns.make(c.ntype)), c.first);
    }
    Pass p(1, 0);
    Nodes ns(p);
    EXPECT_INTERNAL(GET_REG(p.run, RG_NON, ns.make(t_long)), "4634");
}

TEST(GetReg, RanksCachedDestinationAndArgumentBound) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* x = ns.make(t_int, N_ID, 1);
    SET_WRGSTBL(p.run, x, 0x20);
    EXPECT_EQ(GET_WRGSTBL(p.run, x), 0x20);
    // The cached R0 is passed over while an uncached part is free.
    std::uint8_t r = GET_REG(p.run, RG_INT, nullptr);
    EXPECT_EQ(r, 0x21);
    FRE_REG(p.run, r);
    // The destination hint ranks after free parts, before cached ones.
    p.run.rm.dest_hint = 0x21;
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x22);
    for (int n = 3; n <= 5; ++n) GET_KNRG(p.run, static_cast<std::uint8_t>(0x20 | n));
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x21);
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x20);   // cached, last
    // Taking it forgot the variable.
    EXPECT_EQ(GET_WRGSTBL(p.run, x), no_reg);

    // Registers up to the argument bound come last of all.
    Pass q(3, 0);
    q.run.rm.arg_bound = 0x81;
    EXPECT_EQ(GET_REG(q.run, RG_LNG, nullptr), 0x82);
}

TEST(GetReg, PreassignedRegister) {
    Pass p(3, 0);
    Nodes ns(p);
    cg_node* n = ns.make(t_int, N_PLUS);
    node_pre_reg(p.run, 1, n, 0x43);
    EXPECT_EQ(node_pre_reg(p.run, 0, n, 0), 0x43);
    EXPECT_EQ(GET_REG(p.run, RG_RST, n), 0x43);
    // Busy now: the ordinary search runs.
    EXPECT_EQ(GET_REG(p.run, RG_RST, n), 0x20);
    // Without RG_RST the pre-assignment does not count.
    cg_node* m = ns.make(t_char, N_PLUS);
    node_pre_reg(p.run, 1, m, 0x15);
    EXPECT_EQ(GET_REG(p.run, RG_CHA, m), 0x01);
    EXPECT_EQ(GET_REG(p.run, RG_CHA | RG_RST, m), 0x15);
    // The avoided register (second pre-assignment) ranks like the hint.
    cg_node* a = ns.make(t_int, N_PLUS);
    node_pre_reg(p.run, -1, a, 0x22);
    EXPECT_EQ(node_pre_reg(p.run, 0, a, 0), no_reg);
    EXPECT_EQ(GET_REG(p.run, RG_INT, a), 0x23);
}

TEST(Spill, ByteHoldersOfOneRegisterShareOneWord) {
    Pass p(1, 0);
    Nodes ns(p);
    GET_KNRG(p.run, 0x02);
    cg_node* a = ns.in_reg(0x02, t_char);
    GET_KNRG(p.run, 0x12);
    cg_node* b = ns.in_reg(0x12, t_char);
    for (int n : {0, 1, 3, 4, 5}) {
        std::uint8_t r = static_cast<std::uint8_t>(0x20 | n);
        GET_KNRG(p.run, r);
        ns.in_reg(r);
    }
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x22);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 00 22 79 06 FFFFFFFE"), p.buffered_code()));
    EXPECT_EQ(ci_of(a)->cnst, -1);
    EXPECT_EQ(ci_of(b)->cnst, -2);
    EXPECT_EQ(ci_of(a)->kind, R_TEMP);
    EXPECT_EQ(ci_of(b)->kind, R_TEMP);
}

TEST(Spill, UpperAndLowerHalvesAsOneLong) {
    Pass p(3, 0);
    Nodes ns(p);
    GET_KNRG(p.run, 0x40);
    cg_node* e = ns.in_reg(0x40);
    GET_KNRG(p.run, 0x20);
    cg_node* r = ns.in_reg(0x20);
    GET_KNRG(p.run, 0x80);   // busy: spills R0 as ER0 (a stack-relative slot, no 16-bit mark)
    EXPECT_TRUE(same_bytes(from_hex("0C 0022 00000001 00 80 79 06 FFFFFFFC"), p.buffered_code()));
    EXPECT_EQ(ci_of(e)->cnst, -4);
    EXPECT_EQ(ci_of(r)->cnst, -2);
    EXPECT_EQ(reg_state(p.run, 0x80), 1);
}

// A victim whose low byte and upper half are held beside a locked high
// byte (a register variable's): the register is saved as a long, both
// holders move to the temporary, and the locked byte stays in place with
// its lock; the upper half is the part found. Asked for by name, the
// locked byte still cannot be given up.
TEST(Spill, ALockedByteBesideHeldPartsStaysInPlace) {
    Pass p(3, 0);
    Nodes ns(p);
    GET_KNRG(p.run, 0x40);
    cg_node* e = ns.in_reg(0x40);
    GET_KNRG(p.run, 0x00);
    cg_node* l = ns.in_reg(0x00, t_char);
    reg_take_locked(p.run, 0x10);
    for (int n = 1; n <= 5; ++n) {
        for (std::uint8_t part : {0x20, 0x40}) {
            const std::uint8_t r = static_cast<std::uint8_t>(part | n);
            GET_KNRG(p.run, r);
            ns.in_reg(r);
        }
    }
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x40);
    EXPECT_TRUE(same_bytes(from_hex("0C 0022 00000001 00 80 79 06 FFFFFFFC"), p.buffered_code()));
    EXPECT_EQ(ci_of(e)->kind, R_TEMP);
    EXPECT_EQ(ci_of(e)->cnst, -4);
    EXPECT_EQ(ci_of(l)->kind, R_TEMP);
    EXPECT_EQ(ci_of(l)->cnst, -1);
    EXPECT_EQ(reg_state(p.run, 0x10), 2);
    EXPECT_EQ(reg_state(p.run, 0x00), 0);
    EXPECT_INTERNAL(GET_KNRG(p.run, 0x10), "4635");
}

// A victim chosen for its own part keeps the other half that was just
// taken for the operation in progress (no holder yet): only the victim's
// part is saved, and the other half stays taken.
TEST(Spill, AHalfTakenWithoutAHolderStaysWithItsTaker) {
    Pass p(3, 0);
    Nodes ns(p);
    std::vector<cg_node*> held;
    for (int i = 0; i < 6; ++i) held.push_back(ns.in_reg(GET_REG(p.run, RG_INT, nullptr)));   // R0-R5
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x40);   // E0, for an operation still under way
    for (int i = 1; i < 6; ++i) EXPECT_EQ(ns.in_reg(GET_REG(p.run, RG_INT, nullptr)) != nullptr, true);   // E1-E5
    // Everything is busy: R0, the oldest entry, is spilled as a word.
    EXPECT_EQ(GET_REG(p.run, RG_INT, nullptr), 0x20);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 00 20 79 06 FFFFFFFE"), p.buffered_code()));
    EXPECT_EQ(ci_of(held[0])->kind, R_TEMP);
    EXPECT_EQ(ci_of(held[0])->cnst, -2);
    EXPECT_EQ(reg_state(p.run, 0x40), 1);
}

TEST(Spill, APointerBaseBecomesASpilledRecordAndComesBack) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* n = ns.make(t_int, N_ASTER);
    std::uint8_t r = GET_REG(p.run, RG_POI, nullptr);
    ci_set_ea(ci_of(n), R_EA, 0, ea_disp, CMISC | LMISC, r, 7, 4);
    US_LSTND(p.run, n);
    reg_snapshot saved;
    SET_REGTB(p.run, 0, saved);
    GET_KNRG(p.run, r);
    const code_info* ci = ci_of(n);
    EXPECT_EQ(ci->mode, ci_mode_spilled);
    EXPECT_TRUE(ci->codflg & REGSAVE);
    EXPECT_EQ(ci->reg, 0x26);
    EXPECT_EQ(ci->cnst, -2);
    EXPECT_EQ(ci->coddisp, 4);
    EXPECT_EQ(ci->backlab, 7);
    // Back to the saved tables: REC_REG reloads the pointer and the
    // operand is @(L7+4,R0) again.
    FRE_REG(p.run, r);
    SET_REGTB(p.run, 1, saved);
    int before = p.run.buffered;
    REC_REG(p.run);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 79 06 FFFFFFFE 00 20"), p.buffered_code(before)));
    EXPECT_EQ(ci->mode, ea_disp);
    EXPECT_EQ(ci->reg, 0x20);
    EXPECT_EQ(ci->label, 7);
    EXPECT_EQ(ci->cnst, 4);
    EXPECT_FALSE(ci->codflg & REGSAVE);
}

TEST(Spill, AWordReloadedByRecReg) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* v = ns.in_reg(GET_REG(p.run, RG_INT, nullptr));
    reg_snapshot saved;
    SET_REGTB(p.run, 0, saved);
    GET_KNRG(p.run, 0x20);
    FRE_REG(p.run, 0x20);
    SET_REGTB(p.run, 1, saved);
    int before = p.run.buffered;
    REC_REG(p.run);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 79 06 FFFFFFFE 00 20"), p.buffered_code(before)));
    EXPECT_EQ(ci_of(v)->kind, R_RTEMP);
    EXPECT_EQ(ci_of(v)->mode, ea_reg);
    EXPECT_EQ(ci_of(v)->reg, 0x20);
}

TEST(RegisterManagerDeath, InternalErrors) {
    {
        Pass p(1, 0);
        reg_take_locked(p.run, 0x23);
        EXPECT_EQ(reg_state(p.run, 0x23), 2);
        EXPECT_INTERNAL(FRE_REG(p.run, 0x23), "4635");
    }
    {
        Pass p(1, 0);
        EXPECT_INTERNAL(GET_KNRG(p.run, 0x27), "4639");
        EXPECT_INTERNAL(reg_state(p.run, 0x33), "4633");
        EXPECT_INTERNAL(FRE_REG(p.run, 0x31), "4633");
        // Six parts taken without holders: nothing can be spilled.
        for (int i = 0; i < 6; ++i) GET_REG(p.run, RG_INT, nullptr);
        EXPECT_INTERNAL(GET_REG(p.run, RG_INT, nullptr), "4648");
        EXPECT_INTERNAL(SV_REG2(p.run, 0x20, -2), "4623");
        // A locked register's part requested by name cannot be spilled.
        EXPECT_INTERNAL(
            {
                FRE_REG(p.run, 0x23);
                reg_take_locked(p.run, 0x23);
                GET_KNRG(p.run, 0x23);
            },
            "4635");
    }
    {
        // A temporary that would wrap the frame.
        Pass p(1, 0);
        GT_temp(p.run, 2);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                GT_temp(p.run, 0xFFFFFFFE);
            },
            ::testing::ExitedWithCode(9), "3202 \\(F\\)  ILLEGAL STACK ACCESS");
    }
}

TEST(GetRegPart, NeverSpills) {
    Pass p(1, 0);
    Nodes ns(p);
    take_words(p, ns, 6);
    EXPECT_EQ(get_reg_part(p.run, 0x20), no_reg);
    EXPECT_EQ(p.run.buffered, 0);
    EXPECT_EQ(get_reg_part(p.run, 0x40), no_reg);   // no En on class 0
    Pass q(3, 0);
    EXPECT_EQ(get_reg_part(q.run, 0x40), 0x40);
    EXPECT_EQ(reg_state(q.run, 0x40), 1);
    EXPECT_EQ(reg_state(q.run, 0x20), 0);
    EXPECT_EQ(reg_state(q.run, 0x80), 1);
}

// --------------------------------------------------------------------
// Names, states, parts
// --------------------------------------------------------------------

TEST(RegCode, NamesAndStates) {
    const std::pair<std::uint8_t, const char*> names[] = {
        {0x03, "R3L"}, {0x13, "R3H"}, {0x23, "R3"}, {0x43, "E3"}, {0x83, "ER3"}, {0x33, "R???3"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(pcode_reg_name(code), name);
    Pass p(1, 0);
    EXPECT_EQ(reg_state(p.run, 0x27), 3);
    EXPECT_EQ(reg_state(p.run, 0x40), 3);   // class 0 blocks the upper halves
    EXPECT_EQ(reg_state(p.run, 0x20), 0);
    GET_KNRG(p.run, 0x01);
    EXPECT_EQ(reg_state(p.run, 0x21), 1);
    EXPECT_EQ(reg_state(p.run, 0x11), 0);
    EXPECT_EQ(p.run.rm.t.usage[1], 0xFF01);
    EXPECT_EQ(p.run.rm.func_usage[1], 0x0001);
    EXPECT_EQ(p.run.used_registers, 0x0002);
}

TEST(RegCode, SlicesOfAPart) {
    // {code, slices of the part, slices in a usage word}: a code that is
    // no register part has no slices of its own, but stands for all of a
    // usage word once above the parts.
    const std::uint8_t code[] = {0x05, 0x15, 0x25, 0x35, 0x45, 0x55, 0x65, 0x75, 0x85, 0x95, 0xFF};
    const std::uint16_t part[] = {0x000F, 0x00F0, 0x00FF, 0, 0xFF00, 0, 0, 0, 0xFFFF, 0, 0};
    const std::uint16_t usage[] = {0x000F, 0x00F0, 0x00FF, 0, 0xFF00, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    for (std::size_t i = 0; i < std::size(code); ++i) {
        EXPECT_EQ(reg_slice_mask(code[i]), part[i]) << int{code[i]};
        EXPECT_EQ(usage_slices(code[i]), usage[i]) << int{code[i]};
    }
}

TEST(UsLstnd, RecordsHoldersOldestFirst) {
    Pass p(3, 0);
    Nodes ns(p);
    cg_node* a = ns.in_reg(GET_REG(p.run, RG_INT, nullptr));
    cg_node* b = ns.in_reg(GET_REG(p.run, RG_INT, nullptr));
    const reg_snapshot& t = p.run.rm.t;
    EXPECT_EQ(t.head, 2);
    EXPECT_EQ(t.tail, 7);
    // A new holder of a held part keeps the part's place.
    cg_node* c = ns.make(t_int, N_PLUS);
    ci_set_ea(ci_of(c), R_RTEMP, 0, ea_reg, 0, 0x20, 0, 0);
    US_LSTND(p.run, c);
    EXPECT_EQ(t.head, 2);
    EXPECT_EQ(t.parts[2].holder, c);
    // A record without a result is not entered.
    cg_node* d = ns.make(t_int, N_PLUS);
    ci_set_ea(ci_of(d), R_RTEMP, 0, ea_reg, NORESMISC, 0x40, 0, 0);
    GET_KNRG(p.run, 0x40);
    US_LSTND(p.run, d);
    EXPECT_EQ(t.parts[3].holder, nullptr);
    FRE_REG(p.run, 0x20);
    EXPECT_EQ(t.head, 7);
    (void)a;
    (void)b;
}

// --------------------------------------------------------------------
// Work-register table
// --------------------------------------------------------------------

TEST(WorkRegisters, EligibilityAndForgetting) {
    Pass p(1, 0);
    Nodes ns(p);
    struct Case {
        std::uint8_t code, ntype;
        std::int16_t lreg;
        bool cached;
    };
    const Case cases[] = {
        {N_ID, t_int, 0, true}, {N_ID, t_char, 0, true}, {N_ID, 0x44, 0, true},
        {N_ID, 0x12, 0, false},      // volatile
        {N_ID, t_long, 0, false},    // long on class 0
        {N_PLUS, t_int, 0, false},   // no variable
        {N_ID, t_int, -3, true},
    };
    for (const Case& c : cases) {
        cg_node* n = ns.make(c.ntype, c.code, 1);
        n->nnlreg = c.lreg;
        EXPECT_EQ(wrg_cacheable(p.run, n), c.cached) << int(c.ntype);
    }
    cg_node* x = ns.make(t_int, N_ID, 1);
    cg_node* y = ns.make(t_int, N_ID, 2);
    cg_node* w = ns.make(t_int, N_ID, 0);
    w->nnlreg = 5;
    SET_WRGSTBL(p.run, x, 0x21);
    SET_WRGSTBL(p.run, y, 0x22);
    SET_WRGSTBL(p.run, w, 0x23);
    // Recording x again moves it.
    SET_WRGSTBL(p.run, x, 0x24);
    EXPECT_EQ(GET_WRGSTBL(p.run, x), 0x24);
    EXPECT_EQ(p.run.rm.wrg_usage[1], 0);
    EXPECT_EQ(p.run.rm.wrg_usage[4], 0x0022);
    // A store through a register operand forgets that part.
    ea_rec* imm = mk_ea(p.run, ea_imm, CMISC, 0, 0, 1);
    out_code(p.run, oc_append, &mk_code(p.run, op_mov, 1, 0, imm, mk_ea(p.run, ea_reg, 0, 0x22, 0, 0)));
    EXPECT_EQ(GET_WRGSTBL(p.run, y), no_reg);
    // Forgetting memory variables keeps the one known by its register number.
    wrgs_ctl(p.run, 3, nullptr, 0);
    EXPECT_EQ(GET_WRGSTBL(p.run, x), no_reg);
    EXPECT_EQ(GET_WRGSTBL(p.run, w), 0x23);
    // A locked part is not reused; its slot is forgotten.
    reg_take_locked(p.run, 0x23);
    EXPECT_EQ(GET_WRGSTBL(p.run, w), no_reg);
    EXPECT_EQ(p.run.rm.wrg_usage[3], 0);
    // A LABEL built with tracking on clears the table; with tracking off it
    // leaves it.
    SET_WRGSTBL(p.run, x, 0x25);
    p.run.tracking_off = true;
    mk_code(p.run, op_label, 0, 9, nullptr, nullptr);
    p.run.tracking_off = false;
    EXPECT_EQ(GET_WRGSTBL(p.run, x), 0x25);
    mk_code(p.run, op_label, 0, 9, nullptr, nullptr);
    EXPECT_EQ(GET_WRGSTBL(p.run, x), no_reg);
}

TEST(WorkRegisters, TraceLines) {
    Pass p(1, 0);
    Nodes ns(p);
    p.run.pass_word = 0x00400000;
    cg_node* x = ns.make(t_int, N_ID, 1);
    testing::internal::CaptureStdout();
    SET_WRGSTBL(p.run, x, 0x21);
    GET_WRGSTBL(p.run, x);
    wrgs_ctl(p.run, 0, nullptr, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("* SET_WRGSTBL    *(R1)->[1,0]*"), std::string::npos) << out;
    EXPECT_NE(out.find("* GET_WRGSTBL    *(R1)[1,0]*"), std::string::npos) << out;
    EXPECT_NE(out.find("* FRE_WRGSTBL    *-ALL-"), std::string::npos) << out;
}

// --------------------------------------------------------------------
// Argument registers
// --------------------------------------------------------------------

TEST(ParmReg, ArgumentRegisters) {
    struct Case {
        int cpu;
        std::vector<std::uint8_t> types;
        std::vector<std::uint16_t> regs;
    };
    const Case cases[] = {
        {1, {t_char, t_char, t_char}, {0x00, 0x10, 0x01}},
        {1, {t_long}, {0xFFFF}},
        {2, {t_long, t_int}, {0x80, 0x21}},
        {2, {t_int, t_int, t_int}, {0x20, 0x40, 0x21}},
        {1, {t_int, t_int, t_int}, {0x20, 0x21, 0xFFFF}},
        {3, {t_ptr, t_ptr, t_ptr}, {0x80, 0x81, 0xFFFF}},
        {2, {t_ptr}, {0x20}},
        {2, {0x30}, {0xFFFF}},
    };
    for (const Case& c : cases) {
        Pass p(c.cpu, 0);
        std::uint16_t masks[2] = {0xAAAA, 0xAAAA};
        EXPECT_EQ(parm_reg(p.run, 1, masks, 0), no_reg);
        for (std::size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(parm_reg(p.run, 0, masks, c.types[i]), c.regs[i]) << "cpu " << c.cpu << " argument " << i;
    }
}

// --------------------------------------------------------------------
// Fixed registers
// --------------------------------------------------------------------

TEST(FixedRegisters, SaveBusyPushesALiveRegisterVariable) {
    Pass p(3, 0);
    reg_take_locked(p.run, 0x81);
    reg_busy_save s;
    p.run.tracking_off = true;
    reg_save_busy(p.run, 0x81, s, 1);
    EXPECT_EQ(reg_state(p.run, 0x81), 0);
    reg_restore_busy(p.run, 0x81, s);
    EXPECT_EQ(reg_state(p.run, 0x81), 2);
    EXPECT_TRUE(same_bytes(from_hex("6E 0021 00000001 00 81 6D 0021 00000001 00 81"), p.buffered_code()));
    // Without the push flag nothing is emitted.
    reg_save_busy(p.run, 0x81, s, 0);
    reg_restore_busy(p.run, 0x81, s);
    EXPECT_EQ(p.run.buffered, 2);
}

// A part taken with no value on record (by the operation under way) is
// told apart from one whose holder a spill would rewrite, and from a free
// or locked one; a smaller part of its register answers for it.
TEST(FixedRegisters, HeldWithoutRecord) {
    Pass p(3, 0);
    Nodes ns(p);
    const std::uint8_t er = GET_REG(p.run, RG_LNG, nullptr);
    const std::uint8_t low_word = static_cast<std::uint8_t>(RP_R | (er & 0x0F));
    EXPECT_TRUE(reg_held_unrecorded(p.run, er));
    EXPECT_TRUE(reg_held_unrecorded(p.run, low_word));
    ns.in_reg(er, t_long);
    EXPECT_FALSE(reg_held_unrecorded(p.run, er));
    FRE_REG(p.run, er);
    EXPECT_FALSE(reg_held_unrecorded(p.run, er));
    reg_take_locked(p.run, er);
    EXPECT_FALSE(reg_held_unrecorded(p.run, low_word));
}

TEST(FixedRegisters, ConflictsAndBases) {
    Pass p(1, 0);
    Nodes ns(p);
    cg_node* a = ns.make(t_int, N_ASTER);
    cg_node* b = ns.make(t_int, N_ASTER);
    ci_set_ea(ci_of(a), R_EA, 0, ea_ind, 0, 0x21, 0, 0);
    ci_set_ea(ci_of(b), R_EA, 0, ea_disp, CMISC, 0x20, 0, 2);
    std::uint16_t c1 = 0x20, c2 = 0x21;
    EXPECT_EQ(reg_conflict(p.run, ci_of(a), ci_of(b), &c1, &c2, 0), 0);   // both clash
    EXPECT_EQ(reg_conflict(p.run, ci_of(a), ci_of(b), &c1, &c2, 1), 0);
    EXPECT_EQ(c1, 0x21);
    EXPECT_EQ(c2, 0x20);
    std::uint16_t d1 = 0x22, d2 = 0x21;
    EXPECT_EQ(reg_conflict(p.run, ci_of(a), ci_of(b), &d1, &d2, 0), 1);
    std::uint16_t e1 = 0x20, e2 = 0x22;
    EXPECT_EQ(reg_conflict(p.run, ci_of(a), ci_of(b), &e1, &e2, 0), 2);
    std::uint16_t bad1 = 0x33, bad2 = 0x20;
    EXPECT_INTERNAL(reg_conflict(p.run, ci_of(a), ci_of(b), &bad1, &bad2, 0), "4633");

    // A base in a register variable is moved to a fresh register.
    reg_take_locked(p.run, 0x21);
    EXPECT_EQ(ea_base_reg(p.run, a, 0, 0), 0x21);
    EXPECT_EQ(ea_base_reg(p.run, b, 0, 0), no_reg);
    ea_move_base(p.run, a, 0);
    EXPECT_TRUE(same_bytes(from_hex("0C 0012 00000001 00 21 00 20"), p.buffered_code()));
    EXPECT_EQ(ci_of(a)->reg, 0x20);
    EXPECT_EQ(p.run.rm.t.parts[2].holder, a);
}

} // namespace
