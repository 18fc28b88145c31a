// qzpeep's branch and label improvements between blocks, run as a program
// on fixture E: each case writes one function into h.ILG and compares the
// records of ".ILP" behind the function's label with those expected.
#include "improver/tests/records.h"

#include <gtest/gtest.h>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using namespace peeprec;

// INC.B of a register: a record of its own that no rule touches.
void inc(Bytes& b, std::uint8_t r) { insn(b, op_inc, 0, {reg(r)}, r + 1u); }

// An inner label: a LABEL record of kind 0 with its table record of kind 2.
void inner(Fixture& f, Bytes& b, std::uint16_t l) {
    ltab_write_label(f.table, 2, l, 0, 0);
    label(b, lk_inner, l);
}
// A case label: LABEL kind 1, table kind 3.
void case_label(Fixture& f, Bytes& b, std::uint16_t l) {
    ltab_write_label(f.table, 3, l, 0, 0);
    label(b, lk_case, l);
}

constexpr std::uint8_t BRA = 0, BCS = 5, BNE = 6, BEQ = 7;

TEST(PeepBranch, ConditionalAroundUnconditionalInverted) {
    run_cases({
        {"Bcc L1; BRA L2; L1: nothing else refers to L1",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 2);
             branch(b, BRA, 3);
             inner(f, b, 2);
             inc(b, 1);
             rts(b);
             inner(f, b, 3);
             inc(b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BNE, 3);
             inc(b, 1);
             rts(b);
             label(b, lk_inner, 3);
             inc(b, 2);
             rts(b);
         }},
        {"another branch still refers to L1",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 2);
             branch(b, BRA, 3);
             inner(f, b, 2);
             inc(b, 1);
             rts(b);
             inner(f, b, 3);
             inc(b, 2);
             branch(b, BCS, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BNE, 3);
             label(b, lk_inner, 2);
             inc(b, 1);
             rts(b);
             label(b, lk_inner, 3);
             inc(b, 2);
             branch(b, BCS, 2);
             rts(b);
         }},
    });
}

TEST(PeepBranch, BranchToNextBlockAndUnreachableCode) {
    run_cases({
        {"a conditional branch to the next block goes",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 2);
             inner(f, b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             rts(b);
         }},
        {"a branch past a block of labels only goes",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BNE, 3);
             case_label(f, b, 2);
             inner(f, b, 3);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             label(b, lk_case, 2);
             rts(b);
         }},
        {"code behind BRA up to the label goes, LINE stays, then the BRA",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BRA, 2);
             inc(b, 1);
             line(b, 5);
             inc(b, 2);
             inner(f, b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             line(b, 5);
             rts(b);
         }},
        {"an RTS behind BRA stays and so does the BRA",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BRA, 2);
             inc(b, 1);
             rts(b);
             inc(b, 3);
             inner(f, b, 2);
             inc(b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BRA, 2);
             rts(b);
             label(b, lk_inner, 2);
             inc(b, 2);
             rts(b);
         }},
    });
}

TEST(PeepBranch, ChainsOfBranchesAreThreaded) {
    run_cases({
        {"BEQ L1; L1: BRA L2; L2: BRA L3",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 2);
             inc(b, 1);
             rts(b);
             inner(f, b, 3);
             branch(b, BRA, 4);
             inner(f, b, 2);
             branch(b, BRA, 3);
             inner(f, b, 4);
             inc(b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 4);
             inc(b, 1);
             rts(b);
             label(b, lk_inner, 4);
             inc(b, 2);
             rts(b);
         }},
        {"a cycle of branches ends",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 2);
             inc(b, 1);
             rts(b);
             inner(f, b, 3);
             branch(b, BRA, 2);
             inner(f, b, 2);
             branch(b, BRA, 3);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BEQ, 3);
             inc(b, 1);
             rts(b);
             label(b, lk_inner, 3);
             branch(b, BRA, 3);
         }},
    });
}

TEST(PeepBranch, BranchToReturnBecomesReturn) {
    run_cases({
        {"BRA to a block that starts with RTS",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BCS, 3);
             inc(b, 1);
             branch(b, BRA, 2);
             inner(f, b, 3);
             inc(b, 3);
             branch(b, BCS, 3);
             inner(f, b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BCS, 3);
             inc(b, 1);
             put(b, {0x54, 0, 0, 0, 0, 0, 0});   // RTS, no operands
             label(b, lk_inner, 3);
             inc(b, 3);
             branch(b, BCS, 3);
             rts(b);
         }},
        {"a case label stays though nothing refers to it any more",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BCS, 3);
             inc(b, 1);
             branch(b, BRA, 2);
             inner(f, b, 3);
             inc(b, 3);
             branch(b, BCS, 3);
             case_label(f, b, 2);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             branch(b, BCS, 3);
             inc(b, 1);
             put(b, {0x54, 0, 0, 0, 0, 0, 0});
             label(b, lk_inner, 3);
             inc(b, 3);
             branch(b, BCS, 3);
             label(b, lk_case, 2);
             rts(b);
         }},
    });
}

TEST(PeepBranch, BlockReachedByOneBranchMovesBehindIt) {
    run_cases({
        {"A: BRA L; B: BRA M; L: BRA N  gives A, C, B",
         [](Fixture& f, Bytes& b) {
             inc(b, 0);
             branch(b, BRA, 2);        // A
             case_label(f, b, 5);
             inc(b, 1);
             branch(b, BRA, 3);        // B
             inner(f, b, 2);
             inc(b, 2);
             branch(b, BRA, 4);        // C
             inner(f, b, 3);
             inc(b, 3);
             rts(b);
             inner(f, b, 4);
             inc(b, 4);
             rts(b);
         },
         [](Bytes& b) {
             inc(b, 0);
             inc(b, 2);
             branch(b, BRA, 4);
             label(b, lk_case, 5);
             inc(b, 1);               // B now falls into M
             inc(b, 3);
             rts(b);
             label(b, lk_inner, 4);
             inc(b, 4);
             rts(b);
         }},
    });
}

TEST(PeepBranch, NextFunctionsSectionBehindAnEndlessLoopStays) {
    Fixture f;
    function_start(f, f.pcode);
    Bytes& b = f.pcode;
    inc(b, 0);
    inner(f, b, 2);
    inc(b, 1);
    branch(b, BRA, 2);
    section0(b);                   // the next function's code section
    ltab_write_label(f.table, 1, 20, 0, 0);
    label(b, lk_function, 20);
    rts(b);
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<pcode_rec> rs = records_of(f.section_of("h.ILP", 1));
    EXPECT_EQ(std::count_if(rs.begin(), rs.end(), [](const pcode_rec& x) { return x.opcode == op_section; }), 2);
    EXPECT_TRUE(qztest::same_bytes(f.pcode, f.section_of("h.ILP", 1)));
}

}  // namespace
