// The redundancy rules as qzgen's buffer flush runs them: records made by
// the record builder and appended through out_code on CPU code 3, read
// back from the instruction stream after the flush.
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

using fixg::Builder;
using fixg::Bytes;

namespace {

constexpr std::uint8_t AND = 0x16, OR = 0x14, RTS = 0x54;
// The low digit is the register number and the high digit its form: R0L is 0x00, R0 is 0x20.
constexpr std::uint8_t R0L = 0x00, R2L = 0x02, R0 = 0x20, R1 = 0x21, ER1 = 0x81;

// Collects records through chained calls on a run with optimisation off by default, which is the
// setting under which the rules apply. Nothing is compared until the test calls flush() and reads
// the stream back with written().
struct Flush : Builder {
    explicit Flush(int opt = 0) : Builder(3, opt) {}
    ea_rec* imm(std::int32_t v) { return mk_ea(run, ea_imm, CMISC, 0, 0, v); }
    ea_rec* abs_at(std::int32_t address) { return mk_ea(run, ea_abs, CMISC, 0, 0, address); }
    // Size 0 prints as .B and 1 as .W. An operand may be null, as both are for RTS.
    Flush& ins(std::uint8_t opcode, int size, ea_rec* a, ea_rec* b = nullptr) {
        out(mk_code(run, opcode, size, 0, a, b));
        return *this;
    }
    // The condition travels in the argument that holds the size for other instructions, and the
    // target label in the one after it. Condition 0 prints as BRA, 7 as BEQ and 14 as BGT.
    Flush& branch(std::uint16_t condition, std::uint16_t label) {
        out(mk_code(run, op_branch, condition, label, nullptr, nullptr));
        return *this;
    }
    // The kind matters to the rules: a branch over a branch is folded when an inner label follows,
    // but kept when a function label does.
    Flush& label(std::uint16_t kind, std::uint16_t number) {
        out(mk_code(run, op_label, kind, number, nullptr, nullptr));
        return *this;
    }
    // The records written so far, as the trace prints them.
    std::vector<std::string> written() {
        // The this-> is needed because the local variable hides the member function of the same
        // name.
        Bytes code = this->code();
        pcode_in in = pcode_in_bytes(code);
        std::vector<std::string> lines;
        pcode_rec r;
        ea_rec o1, o2;
        while (pcode_read(in, r, o1, o2, run.cpu_class) == prs_ok) {
            std::string line = pcode_trace_line(r, run.cpu_code, run.cpu_class);
            // Cuts the object size remark, drops leading and trailing blanks and reduces each run
            // of blanks to one, so the expected lines need not follow the trace's columns. The
            // remark of a label line stays, as it does not begin with "; OBJ=".
            std::string squeezed;
            for (char ch : line.substr(0, line.find("; OBJ=")))
                if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
            while (!squeezed.empty() && (squeezed.back() == ' ' || squeezed.back() == '\n')) squeezed.pop_back();
            lines.push_back(squeezed);
        }
        return lines;
    }
};

using Lines = std::vector<std::string>;

// The builder is a plain function pointer, so the lambdas in the table cannot capture and work
// only on the Flush they are given.
struct rule_case {
    const char* what;
    void (*make)(Flush&);
    Lines kept;
};

TEST(FlushRules, WhatTheFlushKeeps) {
    // Several cases come in pairs that mark a rule's limit. A test after ADD stays before BGT,
    // since ADD can set the overflow flag that BGT reads and MOV clears; OR clears it too, so
    // there the test goes. Adding 100 twice would make 200, beyond a signed byte, so both records
    // stay, while 100 - 50 = 50 fits and becomes a subtraction of -50.
    const rule_case cases[] = {
        {"test after AND before BEQ",
         [](Flush& f) { f.ins(AND, 1, f.imm(15), f.reg(R0)).ins(op_mov, 1, f.reg(R0), f.reg(R0)).branch(7, 9); },
         {"AND.W #15,R0", "BRANCH(BEQ) L9"}},
        {"test after ADD before BGT",
         [](Flush& f) { f.ins(op_add, 1, f.imm(1), f.reg(R0)).ins(op_mov, 1, f.reg(R0), f.reg(R0)).branch(14, 9); },
         {"ADD.W #1,R0", "MOV.W R0,R0", "BRANCH(BGT) L9"}},
        {"test after OR before BGT",
         [](Flush& f) { f.ins(OR, 1, f.reg(R1), f.reg(R0)).ins(op_mov, 1, f.reg(R0), f.reg(R0)).branch(14, 9); },
         {"OR.W R1,R0", "BRANCH(BGT) L9"}},
        {"load from @ER1+ then another load",
         [](Flush& f) {
             // The loaded value is overwritten at once, but the load also advances ER1, so it must
             // not be deleted.
             f.ins(op_mov, 0, mk_ea(f.run, ea_postinc, 0, ER1, 0, 0), f.reg(R0L)).ins(op_mov, 0, f.reg(R2L), f.reg(R0L));
         },
         {"MOV.B @ER1+,R0L", "MOV.B R2L,R0L"}},
        {"overwritten register load",
         [](Flush& f) { f.ins(op_mov, 1, f.abs_at(0x1000), f.reg(R0)).ins(op_mov, 1, f.imm(1), f.reg(R0)); },
         {"MOV.W #1,R0"}},
        {"ADD.B 100 twice",
         [](Flush& f) { f.ins(op_add, 0, f.imm(100), f.reg(R0L)).ins(op_add, 0, f.imm(100), f.reg(R0L)); },
         {"ADD.B #100,R0L", "ADD.B #100,R0L"}},
        {"ADD.B 100 then SUB.B 50",
         [](Flush& f) { f.ins(op_add, 0, f.imm(100), f.reg(R0L)).ins(op_sub, 0, f.imm(50), f.reg(R0L)); },
         {"SUB.B #-50,R0L"}},
        {"code after a branch",
         [](Flush& f) { f.branch(0, 2).ins(op_add, 1, f.imm(1), f.reg(R0)).label(lk_inner, 3); },
         {"BRANCH(BRA) L2", "L3: ;LABEL (*inner label*)"}},
        {"RTS after a branch", [](Flush& f) { f.branch(0, 2).ins(RTS, 0, nullptr); }, {"BRANCH(BRA) L2", "RTS"}},
        {"branch over a branch",
         [](Flush& f) { f.branch(7, 1).branch(0, 2).label(lk_inner, 1); },
         {"BRANCH(BNE) L2", "L1: ;LABEL (*inner label*)"}},
        {"branch over a branch to a function label",
         [](Flush& f) { f.branch(7, 1).branch(0, 2).label(lk_function, 1); },
         {"BRANCH(BEQ) L1", "BRANCH(BRA) L2", "L1: ;LABEL (*function label*)"}},
        {"branch to the next label", [](Flush& f) { f.branch(6, 1).label(lk_inner, 1); },
         {"L1: ;LABEL (*inner label*)"}},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh run for each case, so that no record of an earlier one reaches the stream being
        // compared.
        Flush f;
        c.make(f);
        f.flush();
        EXPECT_EQ(f.written(), c.kept);
    }
}

// Compares the stored bytes of the merged record, which the squeezed trace text would not show in
// full.
TEST(FlushRules, MergedSubtractionRecord) {
    Flush f;
    f.ins(op_add, 0, f.imm(100), f.reg(R0L)).ins(op_sub, 0, f.imm(50), f.reg(R0L));
    f.flush();
    Bytes expected = qztest::from_hex("18 0002 00000000 41 00 CE 00 00");
    EXPECT_TRUE(qztest::same_bytes(expected, f.code()));
}

TEST(FlushRules, NothingWithOptimisationNorAcrossAFlush) {
    // These two sequences lose records in the table above; with optimisation on, all five records
    // come out as they went in.
    Flush opt(1);
    opt.branch(0, 2).ins(op_add, 1, opt.imm(1), opt.reg(R0)).label(lk_inner, 3);
    opt.ins(op_mov, 1, opt.abs_at(0x1000), opt.reg(R0)).ins(op_mov, 1, opt.imm(1), opt.reg(R0));
    opt.flush();
    EXPECT_EQ(opt.written(), (Lines{"BRANCH(BRA) L2", "ADD.W #1,R0", "L3: ;LABEL (*inner label*)",
                                    "MOV.W @H'1000:16,R0", "MOV.W #1,R0"}));

    // The overwritten load and the code after the branch are each parted from their partner by a
    // flush. A flush does not look back at records already written, so all four stay.
    Flush split;
    split.ins(op_mov, 1, split.abs_at(0x1000), split.reg(R0));
    split.flush();
    split.ins(op_mov, 1, split.imm(1), split.reg(R0));
    split.branch(0, 2);
    split.flush();
    split.ins(op_add, 1, split.imm(1), split.reg(R0));
    split.flush();
    EXPECT_EQ(split.written(), (Lines{"MOV.W @H'1000:16,R0", "MOV.W #1,R0", "BRANCH(BRA) L2", "ADD.W #1,R0"}));
}

TEST(FlushRules, DeletionTrace) {
    Flush f;
    // This bit of the pass word turns on the listing of deleted records and must be set before the
    // flush.
    f.run.pass_word = 0x1000;
    f.ins(op_mov, 1, f.abs_at(0x1000), f.reg(R0)).ins(op_mov, 1, f.imm(1), f.reg(R0));
    // Capture starts after the records are appended, so the text holds only what the flush prints:
    // the deleted load, in full columns with its object size, and not the kept MOV.
    testing::internal::CaptureStdout();
    f.flush();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "*----------------------------- DELETE PSEUDO CODE -----------------------------*\n"
                   "        MOV.W       @H'1000:16,R0        ; OBJ=4 *ea1:E* \n"
                   "*------------------------------------------------------------------------------*\n");
}

} // namespace
