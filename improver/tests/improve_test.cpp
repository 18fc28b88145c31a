// qzpeep's improvements inside a function, run as a program on fixture E:
// each case writes one function into h.ILG and compares the records of
// ".ILP" behind the function's label with the records expected there.
#include "improver/tests/records.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;
using qztest::Bytes;
using qztest::from_hex;
using namespace peeprec;

// AND equals the first byte of the hand-written AND.W records further down. ADDX is here because
// it adds the carry, so a flag left by an earlier instruction matters to it.
constexpr std::uint8_t AND = 0x16, ADDX = 0x0E, EEPMOV = 0x7B, BST = 0x67, BLD = 0x77;

// The addressing mode sits in the high half of the mode byte. base is a plain register number, so
// disp(4, 2) is @(4,ER2), while reg() takes codes such as 0x82 for ER2. CMISC is set on every
// result; misc can only add bits to it.
ea_rec disp(std::int32_t d, std::uint8_t base, std::uint16_t misc = 0) {
    ea_rec e;
    e.mode = ea_disp << 4;
    e.reg = base;
    e.misc = static_cast<std::uint16_t>(CMISC | misc);
    e.value = d;
    return e;
}

// The target is known by its label number alone. The cases use 0xC024 as a run-time routine and
// small numbers such as 5 and 6 as ordinary memory.
ea_rec at_label(std::uint16_t l) {
    ea_rec e;
    e.mode = ea_abs << 4;
    e.misc = LMISC;
    e.label = l;
    return e;
}

// A register-variable operand @(d,R6) of variable w.
ea_rec regvar(std::int32_t d, std::uint16_t w) {
    // REPMISC marks the operand as carrying the variable's word. That word, not the displacement,
    // links the operand to the entries lists() writes into the function record.
    ea_rec e = disp(d, 6, REPMISC);
    e.regvar = w;
    return e;
}

// Writes CMP.W R2,R0. It sets the condition codes anew, so nothing behind it can see the flags of
// the instructions before it. The default number 3 follows a pair numbered 1 and 2.
void cmp_w(Bytes& b, std::uint32_t e = 3) { insn(b, op_cmp, 0x10, {reg(0x22), reg(0x20)}, e); }

// Two moves may become one wider move only if nobody reads the flags of the second, because the
// wide move sets N and Z from the whole value. A CMP behind the pair makes that certain; a
// conditional branch behind it does not, and there the pair stays.
TEST(PeepImprove, MovPairsWiden) {
    auto byte_pair = [](Bytes& b) {
        put(b, {0x0C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x11, 0x00, 0x10});   // MOV.B R1H,R0H
        put(b, {0x0C, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00});   // MOV.B R1L,R0L
    };
    // In these raw records the third byte holds the size and the operand count together: 0x12 is
    // word size 0x10 plus two operands. The next four bytes are the number that insn takes as its
    // last argument.
    auto cmp = [](Bytes& b) { put(b, {0x1C, 0x00, 0x12, 0x00, 0x00, 0x00, 0x03, 0x00, 0x22, 0x00, 0x20}); };
    // Loads R0H from @(4,ER2) and R0L from @(5,ER2). Unlike the register pair above, this one is
    // expected back unchanged even with a CMP behind it.
    auto memory_bytes = [](Bytes& b) {
        insn(b, op_mov, 0x00, {disp(4, 2), reg(0x10)}, 1);
        insn(b, op_mov, 0x00, {disp(5, 2), reg(0x00)}, 2);
    };
    // high is the displacement loaded into E1 (0x41), low the one loaded into R1 (0x21). The CPU
    // keeps the upper word of a long at the lower address, so only 4 and 6 match one MOV.L
    // @(4,ER2),ER1; with 6 and 4 a long load would swap the halves.
    auto word_pair = [](Bytes& b, std::int32_t high, std::int32_t low) {
        insn(b, op_mov, 0x10, {disp(high, 2), reg(0x41)}, 1);
        insn(b, op_mov, 0x10, {disp(low, 2), reg(0x21)}, 2);
    };
    auto cmp_l = [](Bytes& b) { insn(b, op_cmp, 0x20, {reg(0x83), reg(0x81)}, 3); };
    // The first function of a case builds the input and gets the fixture too, since a branch
    // target or a register list has to go into the tables. The second builds only the expected
    // records.
    run_cases({
        {"MOV.B R1H,R0H; MOV.B R1L,R0L; CMP",
         [&](Fixture&, Bytes& b) { byte_pair(b); cmp(b); rts(b); },
         [&](Bytes& b) {
             // The merged register move carries the number of the second MOV, 2, whereas the
             // merged memory load further down carries the number of the first, 1. The comparison
             // covers these numbers as well.
             put(b, {0x0C, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x00, 0x21, 0x00, 0x20});   // MOV.W R1,R0
             cmp(b);
             rts(b);
         }},
        {"the pair before a branch stays",
         [&](Fixture& f, Bytes& b) { byte_pair(b); branch(b, 6, 2); rts(b); label(b, lk_case, 2); rts(b); ltab_write_label(f.table, 3, 2, 0, 0); },
         [&](Bytes& b) { byte_pair(b); branch(b, 6, 2); rts(b); label(b, lk_case, 2); rts(b); }},
        {"adjacent memory bytes stay two loads",
         [&](Fixture&, Bytes& b) { memory_bytes(b); cmp(b); rts(b); },
         [&](Bytes& b) { memory_bytes(b); cmp(b); rts(b); }},
        {"words @(4,ER2) into E1 and @(6,ER2) into R1",
         [&](Fixture&, Bytes& b) { word_pair(b, 4, 6); cmp_l(b); rts(b); },
         [&](Bytes& b) {
             insn(b, op_mov, 0x20, {disp(4, 2), reg(0x81)}, 1);
             cmp_l(b);
             rts(b);
         }},
        {"the high half from the higher address stays two loads",
         [&](Fixture&, Bytes& b) { word_pair(b, 6, 4); cmp_l(b); rts(b); },
         [&](Bytes& b) { word_pair(b, 6, 4); cmp_l(b); rts(b); }},
    });
}

// Two AND.W on the halves of ER1 equal one AND.L whose mask joins both, but the flags then
// describe 32 bits instead of E1 alone. So the merge is expected before a CMP and refused before a
// conditional branch.
TEST(PeepImprove, LogicOnWordHalvesMerges) {
    auto pair = [](Bytes& b) {
        put(b, {0x16, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00, 0xF0, 0x00, 0x21});   // AND.W #0x00F0,R1
        put(b, {0x16, 0x00, 0x12, 0x00, 0x00, 0x00, 0x02, 0x41, 0x00, 0x00, 0x0F, 0x00, 0x41});   // AND.W #0x000F,E1
    };
    run_cases({
        {"AND.W on R1 and E1, then CMP",
         [&](Fixture&, Bytes& b) { pair(b); cmp_w(b); rts(b); },
         [&](Bytes& b) {
             // The mask for E1 becomes the upper word and the mask for R1 the lower: 0x000F and
             // 0x00F0 give 0x000F00F0 on ER1 (0x81). The size rises from 0x10 to 0x20, with the
             // operand count still 2.
             put(b, {0x16, 0x00, 0x22, 0x00, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00, 0x0F, 0x00, 0xF0, 0x00, 0x81});
             cmp_w(b);
             rts(b);
         }},
        {"AND.W on R1 and E1, then a branch",
         [&](Fixture& f, Bytes& b) { pair(b); branch(b, 6, 2); rts(b); label(b, lk_case, 2); rts(b); ltab_write_label(f.table, 3, 2, 0, 0); },
         [&](Bytes& b) { pair(b); branch(b, 6, 2); rts(b); label(b, lk_case, 2); rts(b); }},
        {"AND.B twice on R0L",
         [&](Fixture&, Bytes& b) {
             // Two masks on one register act as their AND: 0x0F & 0x03 is 0x03. One instruction
             // with the number of the first is left, and its result and flags are those of the
             // second.
             insn(b, AND, 0x00, {imm(0x0F), reg(0x00)}, 1);
             insn(b, AND, 0x00, {imm(0x03), reg(0x00)}, 2);
             rts(b);
         },
         [&](Bytes& b) { insn(b, AND, 0x00, {imm(0x03), reg(0x00)}, 1); rts(b); }},
    });
}

// A test before a branch on V stays unless the instruction before it left
// V cleared as the test does: after ADD or SUB, V holds the overflow.
TEST(PeepImprove, TestBeforeOverflowBranch) {
    // Input and expectation share this ending, but only the input has a fixture, so the expected
    // side passes nullptr. The label entry is needed because a branch to a label that is not in
    // the table stops the pass.
    auto tail = [](Fixture* f, Bytes& b) {
        branch(b, 9, 2);
        rts(b);
        label(b, lk_case, 2);
        rts(b);
        if (f) ltab_write_label(f->table, 3, 2, 0, 0);
    };
    // MOV.W R0,R0 changes no register; it sets N and Z from R0 and clears V. The clearing of V is
    // what a BVS behind it depends on.
    auto test = [](Bytes& b) { insn(b, op_mov, 0x10, {reg(0x20), reg(0x20)}, 2); };
    // With R0 = 0x7FFF and R1 = 1 the sum overflows and V is set. The test then clears V and the
    // BVS falls through; without the test the branch would be taken.
    auto add = [](Bytes& b) { insn(b, op_add, 0x10, {reg(0x21), reg(0x20)}, 1); };
    // AND sets N and Z from its result and clears V, the same state the test would produce, so
    // here the test can go.
    auto and_w = [](Bytes& b) { insn(b, AND, 0x10, {imm(0x0F), reg(0x20)}, 1); };
    run_cases({
        {"ADD.W; MOV.W R0,R0; BVS",
         [&](Fixture& f, Bytes& b) { add(b); test(b); tail(&f, b); },
         [&](Bytes& b) { add(b); test(b); tail(nullptr, b); }},
        {"AND.W; MOV.W R0,R0; BVS",
         [&](Fixture& f, Bytes& b) { and_w(b); test(b); tail(&f, b); },
         [&](Bytes& b) { and_w(b); tail(nullptr, b); }},
    });
}

TEST(PeepImprove, ScansOverTheBlock) {
    // Loads 1 into r, calls the run-time routine and loads 2 into r. The first load is useless
    // only if the routine does not read r: the cases expect that for R4 (0x24) and the opposite
    // for R0 (0x20).
    auto call_between = [](Bytes& b, std::uint8_t r) {
        insn(b, op_mov, 0x10, {imm(1), reg(r)}, 1);
        insn(b, op_jsr, 0x00, {at_label(0xC024)}, 2);
        insn(b, op_mov, 0x10, {imm(2), reg(r)}, 3);
    };
    // The second SUB.W R4,R4 clears a register that is already zero. Two things keep it: EEPMOV in
    // between, which uses R4 as its byte counter, and a following ADDX, which reads the carry.
    // ADD.W reads no flags and sets them anew.
    auto clears = [](Bytes& b, bool eepmov, std::uint8_t after) {
        insn(b, op_sub, 0x10, {reg(0x24), reg(0x24)}, 1);
        if (eepmov) insn(b, EEPMOV, 0x00, {}, 2);
        insn(b, op_sub, 0x10, {reg(0x24), reg(0x24)}, 3);
        // ADD is written as a word operation on R1 and R2, any other opcode as a byte operation on
        // R1L and R2L.
        if (after == op_add)
            insn(b, op_add, 0x10, {reg(0x21), reg(0x22)}, 4);
        else
            insn(b, after, 0x00, {reg(0x01), reg(0x02)}, 4);
    };
    run_cases({
        {"a load into R4 is dead past a run-time call",
         [&](Fixture&, Bytes& b) { call_between(b, 0x24); rts(b); },
         [&](Bytes& b) {
             // Numbers 2 and 3 remain, which shows that the load of 1 was deleted and the later
             // records were not renumbered.
             insn(b, op_jsr, 0x00, {at_label(0xC024)}, 2);
             insn(b, op_mov, 0x10, {imm(2), reg(0x24)}, 3);
             rts(b);
         }},
        {"a load into R0 is read by the run-time routine",
         [&](Fixture&, Bytes& b) { call_between(b, 0x20); rts(b); },
         [&](Bytes& b) { call_between(b, 0x20); rts(b); }},
        {"SUB.W R4,R4 twice around EEPMOV",
         [&](Fixture&, Bytes& b) { clears(b, true, op_add); rts(b); },
         [&](Bytes& b) { clears(b, true, op_add); rts(b); }},
        {"SUB.W R4,R4 twice, then ADD.W",
         [&](Fixture&, Bytes& b) { clears(b, false, op_add); rts(b); },
         [&](Bytes& b) {
             // Number 1 remains, so it is the second SUB that goes.
             insn(b, op_sub, 0x10, {reg(0x24), reg(0x24)}, 1);
             insn(b, op_add, 0x10, {reg(0x21), reg(0x22)}, 4);
             rts(b);
         }},
        {"SUB.W R4,R4 twice, then ADDX.B",
         [&](Fixture&, Bytes& b) { clears(b, false, ADDX); rts(b); },
         [&](Bytes& b) { clears(b, false, ADDX); rts(b); }},
        {"a repeated register copy",
         [&](Fixture&, Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x21), reg(0x20)}, 1);
             // The ADD writes R3 and only reads R0, so R0 still equals R1 when the copy is
             // repeated. The CMP behind the repeated copy replaces its flags.
             insn(b, op_add, 0x10, {reg(0x20), reg(0x23)}, 2);
             insn(b, op_mov, 0x10, {reg(0x21), reg(0x20)}, 3);
             insn(b, op_cmp, 0x10, {reg(0x20), reg(0x23)}, 4);
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x21), reg(0x20)}, 1);
             insn(b, op_add, 0x10, {reg(0x20), reg(0x23)}, 2);
             insn(b, op_cmp, 0x10, {reg(0x20), reg(0x23)}, 4);
             rts(b);
         }},
        {"a store overwritten past a register move",
         [&](Fixture&, Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x21), at_label(5)}, 1);
             // This move touches registers only, so nobody can see the first value stored at label
             // 5 before the second store replaces it.
             insn(b, op_mov, 0x10, {reg(0x23), reg(0x24)}, 2);
             insn(b, op_mov, 0x10, {reg(0x22), at_label(5)}, 3);
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x23), reg(0x24)}, 2);
             insn(b, op_mov, 0x10, {reg(0x22), at_label(5)}, 3);
             rts(b);
         }},
        {"a store that a load may read stays",
         [&](Fixture&, Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x21), at_label(5)}, 1);
             // The load is from label 6, not 5, yet it is enough to keep the first store: the
             // expected records treat a memory read in between as one that may see it.
             insn(b, op_mov, 0x10, {at_label(6), reg(0x24)}, 2);
             insn(b, op_mov, 0x10, {reg(0x22), at_label(5)}, 3);
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x21), at_label(5)}, 1);
             insn(b, op_mov, 0x10, {at_label(6), reg(0x24)}, 2);
             insn(b, op_mov, 0x10, {reg(0x22), at_label(5)}, 3);
             rts(b);
         }},
    });
}

// A call directly before RTS can become a jump, because the called routine's own return then goes
// straight to the caller; the RTS disappears with it. For JSR this is expected only when PF_ST0 is
// set.
TEST(PeepImprove, CallsFollowedByReturnAndBitReload) {
    // BST copies the carry into bit 3 of R2L, so a BLD of bit 3 loads what the carry already holds
    // and can go. Bit 4 may differ from the carry, so that BLD has to stay.
    auto bst_bld = [](Bytes& b, std::int32_t bit) {
        insn(b, BST, 0x00, {imm(3), reg(0x02)}, 1);
        insn(b, BLD, 0x00, {imm(bit), reg(0x02)}, 2);
    };
    run_cases({
        {"JSR <st0> then RTS",
         [&](Fixture&, Bytes& b) { insn(b, op_jsr, PF_ST0, {at_label(1)}, 1); rts(b); },
         [&](Bytes& b) { insn(b, op_jmp, PF_ST0, {at_label(1)}, 1); }},
        {"JSR without <st0> then RTS",
         [&](Fixture&, Bytes& b) { insn(b, op_jsr, 0, {at_label(1)}, 1); rts(b); },
         [&](Bytes& b) { insn(b, op_jsr, 0, {at_label(1)}, 1); rts(b); }},
        {"BBSR with its flag then RTS",
         [&](Fixture&, Bytes& b) { put(b, {0xEE, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01}); rts(b); },
         [&](Bytes& b) { put(b, {0xFE, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07}); }},
        {"BST #3,R2L then BLD #3,R2L",
         [&](Fixture&, Bytes& b) { bst_bld(b, 3); rts(b); },
         [&](Bytes& b) { insn(b, BST, 0x00, {imm(3), reg(0x02)}, 1); rts(b); }},
        {"BST #3,R2L then BLD #4,R2L",
         [&](Fixture&, Bytes& b) { bst_bld(b, 4); rts(b); },
         [&](Bytes& b) { bst_bld(b, 4); rts(b); }},
    });
}

// The function's kind-12 record with its register lists.
void lists(Fixture& f, std::vector<ltab_mtor> mtor, std::vector<std::uint16_t> dele = {},
           std::vector<ltab_regmove> rtor = {}, std::vector<ltab_regmove> rchg = {}) {
    // Label 1 ties the record to the function the cases write. mtor pairs a variable's word with a
    // register, dele names variables whose marked stores go, and rtor and rchg are register
    // renamings, applied in that order.
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 1;
    fn.name = "f";
    fn.mtor = std::move(mtor);
    fn.dele = std::move(dele);
    fn.rtor = std::move(rtor);
    fn.rchg = std::move(rchg);
    // A failed ASSERT returns from this helper only; the case would still run on, without its
    // lists.
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
}

TEST(PeepImprove, RegisterLists) {
    constexpr std::uint16_t w = 7, v = 9;
    // vol is added to the flags of the first MOV only, so one helper serves both the pair that
    // collapses and the volatile pair that stays.
    auto copy_pair = [](Bytes& b, std::uint16_t vol) {
        insn(b, op_mov, static_cast<std::uint16_t>(0x10 | PF_REP | vol), {regvar(-2, w), reg(0x20)}, 1);
        insn(b, op_mov, 0x10 | PF_REP, {reg(0x20), at_label(5)}, 2);
    };
    run_cases({
        {"a register variable becomes its register",
         [&](Fixture& f, Bytes& b) {
             // With this entry an operand carrying word w becomes R3 (0x23), whatever its
             // displacement.
             lists(f, {{w, 0x23}});
             insn(b, op_mov, 0x10, {regvar(-2, w), reg(0x20)}, 1);
             insn(b, op_mov, 0x10 | PF_NOC, {regvar(-2, w), reg(0x21)}, 2);   // not to be changed
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, 0x10, {reg(0x23), reg(0x20)}, 1);
             // PF_NOC keeps the stack operand, so the expectation starts from the same operand and
             // takes off only the variable's word and the bit announcing it.
             ea_rec kept = regvar(-2, w);
             kept.misc &= static_cast<std::uint16_t>(~REPMISC);   // the writer drops the word
             kept.regvar = 0;
             insn(b, op_mov, 0x10 | PF_NOC, {kept, reg(0x21)}, 2);
             rts(b);
         }},
        {"a copy of a register variable passed on",
         [&](Fixture& f, Bytes& b) { lists(f, {{w, 0x23}}); copy_pair(b, 0); rts(b); },
         [&](Bytes& b) { insn(b, op_mov, 0x10 | PF_REP, {reg(0x23), at_label(5)}, 2); rts(b); }},
        // A copy into a register passed on to a register variable from
        // that register: the second MOV reads the first one's source. From
        // the other half of the register it reads another value, and both
        // MOVs stay (RnL then RnH, Rn then En).
        {"a byte copy passed on from the same half",
         [&](Fixture& f, Bytes& b) {
             // w lives in R3H (0x13). R0L goes to R5L and from there to w, so one MOV.B R0L,R3H
             // with the second record's number is enough.
             lists(f, {{w, 0x13}});
             insn(b, op_mov, PF_REP, {reg(0x00), reg(0x05)}, 1);
             insn(b, op_mov, PF_REP, {reg(0x05), regvar(-2, w)}, 2);
             rts(b);
         },
         [&](Bytes& b) { insn(b, op_mov, PF_REP, {reg(0x00), reg(0x13)}, 2); rts(b); }},
        {"a byte copy, then the other byte half passed on",
         [&](Fixture& f, Bytes& b) {
             lists(f, {{w, 0x13}});
             insn(b, op_mov, PF_REP, {reg(0x00), reg(0x05)}, 1);
             // 0x15 is R5H, while the first MOV wrote R5L (0x05). Passing R0L on here would put
             // the wrong byte into R3H.
             insn(b, op_mov, PF_REP, {reg(0x15), regvar(-2, w)}, 2);
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, PF_REP, {reg(0x00), reg(0x05)}, 1);
             insn(b, op_mov, PF_REP, {reg(0x15), reg(0x13)}, 2);
             rts(b);
         }},
        {"a word copy, then the upper word half passed on",
         [&](Fixture& f, Bytes& b) {
             lists(f, {{w, 0x23}});
             insn(b, op_mov, 0x10 | PF_REP, {reg(0x20), reg(0x25)}, 1);
             // 0x45 is E5, the upper word of ER5, which the copy into R5 (0x25) leaves alone. w is
             // still replaced by R3.
             insn(b, op_mov, 0x10 | PF_REP, {reg(0x45), regvar(-2, w)}, 2);
             rts(b);
         },
         [&](Bytes& b) {
             insn(b, op_mov, 0x10 | PF_REP, {reg(0x20), reg(0x25)}, 1);
             insn(b, op_mov, 0x10 | PF_REP, {reg(0x45), reg(0x23)}, 2);
             rts(b);
         }},
        {"a volatile copy stays",
         [&](Fixture& f, Bytes& b) { lists(f, {{w, 0x23}}); copy_pair(b, PF_VOL); rts(b); },
         [&](Bytes& b) {
             // PF_VOL does not stop the variable from becoming R3; it only keeps the two MOVs from
             // being joined.
             insn(b, op_mov, 0x10 | PF_REP | PF_VOL, {reg(0x23), reg(0x20)}, 1);
             insn(b, op_mov, 0x10 | PF_REP, {reg(0x20), at_label(5)}, 2);
             rts(b);
         }},
        {"a dropped store goes",
         [&](Fixture& f, Bytes& b) {
             lists(f, {}, {v});
             // Both conditions are present: the store carries PF_DEL and its variable is in the
             // dele list. Only the RTS is left.
             insn(b, op_mov, 0x10 | PF_DEL, {reg(0x20), regvar(-4, v)}, 1);
             rts(b);
         },
         [&](Bytes& b) { rts(b); }},
        {"renaming: ER1 to ER2, base included, then R2 to E2",
         [&](Fixture& f, Bytes& b) {
             // The data register goes through both lists: R1 is part of ER1 and becomes R2, then
             // R2 becomes E2 (0x42). The base goes from ER1 to ER2 in the first list and stays
             // there, since the second names only the word R2.
             lists(f, {}, {}, {{0x81, 0x82}}, {{0x22, 0x42}});
             insn(b, op_mov, 0x10, {disp(2, 1), reg(0x21)}, 1);
             rts(b);
         },
         [&](Bytes& b) { insn(b, op_mov, 0x10, {disp(2, 2), reg(0x42)}, 1); rts(b); }},
    });
}

// Renamings with no valid operand as a result, and a volatile store marked for dropping, must stop
// the pass with an internal error instead of producing code.
TEST(PeepImprove, RegisterListRefusals) {
    struct Bad {
        const char* what;
        std::function<void(Fixture&, Bytes&)> in;
    } cases[] = {
        {"a volatile dropped store",
         [](Fixture& f, Bytes& b) {
             lists(f, {}, {9});
             insn(b, op_mov, 0x10 | PF_DEL | PF_VOL, {reg(0x20), regvar(-4, 9)}, 1);
         }},
        {"a byte part through an Rn cell into En",
         [](Fixture& f, Bytes& b) {
             // The entry sends R1 to E1, but the operand is R1L (0x01). The upper word En has no
             // byte registers, so there is no code the byte could be renamed to.
             lists(f, {}, {}, {{0x21, 0x41}});
             insn(b, op_mov, 0x00, {reg(0x01), reg(0x00)}, 1);
         }},
        {"a base register renamed to En",
         [](Fixture& f, Bytes& b) {
             // An address needs a full 32-bit register as its base, so ER2 cannot be replaced by
             // the upper word E3.
             lists(f, {}, {}, {{0x82, 0x43}});
             insn(b, op_mov, 0x10, {disp(2, 2), reg(0x20)}, 1);
         }},
    };
    // Each case gets its own fixture, so the checks on h.ILP and on files left over see this run
    // alone. EXPECT is used so that one failing case does not hide the next.
    for (const Bad& c : cases) {
        Fixture f;
        function_start(f, f.pcode);
        c.in(f, f.pcode);
        rts(f.pcode);
        qztest::RunResult r = f.run(peep);
        EXPECT_EQ(r.exit_code, 11) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out, "       h.c       4661 (?)  INTERNAL ERROR\n") << c.what;
        EXPECT_FALSE(f.dir.exists("h.ILP")) << c.what;
        EXPECT_TRUE(f.left_over().empty()) << c.what;
    }
}

// Repeats the dead load into R4 with the trace switched on, to check that a deleted record is
// printed between a heading and a closing line.
TEST(PeepImprove, DeletionTrace) {
    Fixture f;
    f.extra.P = 0x1000;
    function_start(f, f.pcode);
    insn(f.pcode, op_mov, 0x10, {imm(1), reg(0x24)}, 1);
    insn(f.pcode, op_jsr, 0x00, {at_label(0xC024)}, 2);
    insn(f.pcode, op_mov, 0x10, {imm(2), reg(0x24)}, 3);
    rts(f.pcode);
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = r.out_lines();
    const std::string head = "*----------------------------- DELETE PSEUDO CODE -----------------------------*";
    const std::string tail = "*------------------------------------------------------------------------------*";
    auto at = std::find(lines.begin(), lines.end(), head);
    ASSERT_NE(at, lines.end()) << r.out;
    // The checks below read at[1] and at[2], so the heading and two more lines have to exist
    // before they are touched.
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_EQ(at[1].rfind("        MOV.W", 0), 0u) << at[1];
    EXPECT_NE(at[1].find("R4"), std::string::npos) << at[1];
    EXPECT_EQ(at[2], tail);
    // Only the load of 1 is deleted, so a second heading would mean that another record was
    // removed or the same one reported twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), head), 1);
}

}  // namespace
