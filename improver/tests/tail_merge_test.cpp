// qzpeep's common tail merging, run as a program on fixture E: the new
// block, its label from the unit's label counter (in the table stream and
// the common section of ".ILP"), the trace and the stop at the label
// table's bound.
#include "improver/tests/records.h"

#include "host/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using namespace peeprec;

constexpr std::uint8_t BRA = 0, BEQ = 7;

void inc(Bytes& b, std::uint8_t r, std::uint16_t flags = 0) { insn(b, op_inc, flags, {reg(r)}, r + 1u); }
void mov(Bytes& b, std::uint8_t from, std::uint8_t to) { insn(b, op_mov, 0x10, {reg(from), reg(to)}, 9); }

void inner(Fixture& f, Bytes& b, std::uint16_t l) {
    ltab_write_label(f.table, 2, l, 0, 0);
    label(b, lk_inner, l);
}

// The two instructions both blocks end in.
void shared(Bytes& b, std::uint16_t vol = 0) {
    inc(b, 6, vol);
    mov(b, 0x23, 0x24);
}

// Two blocks that end in the shared instructions and BRA 4:
//   INC R0; BEQ 2; INC R1; shared; BRA 4; 2: INC R5; shared; BRA 4;
//   3: RTS; 4: INC R7; RTS
void same_exit(Fixture& f, Bytes& b, std::uint16_t vol = 0) {
    inc(b, 0);
    branch(b, BEQ, 2);
    inc(b, 1);
    shared(b, vol);
    branch(b, BRA, 4);
    inner(f, b, 2);
    inc(b, 5);
    shared(b, vol);
    branch(b, BRA, 4);
    ltab_write_label(f.table, 3, 3, 0, 0);
    label(b, lk_case, 3);
    rts(b);
    inner(f, b, 4);
    inc(b, 7);
    rts(b);
}

qztest::RunResult run(Fixture& f, std::uint16_t counter) {
    f.last_label = counter;
    f.label_counter = counter;
    qztest::RunResult r = f.run(peep);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    return r;
}

// The label counter of ".ILP"'s common section.
std::uint32_t label_counter_of(const Fixture& f) {
    cm_control back;
    back.input = f.dir.file("h.ILP");
    EXPECT_EQ(cm_read_common_section(&back), 0);
    return back.label_counter;
}

// Whether the table stream of ".ILP" holds the label's record of kind 2.
bool has_inner_label(const Fixture& f, std::uint16_t l) {
    Bytes s3 = f.section_of("h.ILP", 3);
    Bytes rec = {2, static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l), 0, 0};
    return std::search(s3.begin(), s3.end(), rec.begin(), rec.end()) != s3.end();
}

TEST(PeepTails, SameExitSharesOneNewBlock) {
    Fixture f;
    function_start(f, f.pcode);
    same_exit(f, f.pcode);
    run(f, 40);
    Bytes expect;
    inc(expect, 0);
    branch(expect, BEQ, 2);
    inc(expect, 1);
    branch(expect, BRA, 41);
    label(expect, lk_inner, 2);
    inc(expect, 5);                // falls into the new block now
    label(expect, lk_inner, 41);
    shared(expect);
    branch(expect, BRA, 4);
    label(expect, lk_case, 3);
    rts(expect);
    label(expect, lk_inner, 4);
    inc(expect, 7);
    rts(expect);
    EXPECT_TRUE(qztest::same_bytes(expect, body(f)));
    EXPECT_EQ(label_counter_of(f), 41u);
    EXPECT_TRUE(has_inner_label(f, 41));
}

TEST(PeepTails, FallThroughGivesItsTailToTheBranch) {
    Fixture f;
    function_start(f, f.pcode);
    Bytes& b = f.pcode;
    inc(b, 0);
    branch(b, BEQ, 2);
    inc(b, 1);
    shared(b);
    branch(b, BRA, 4);
    inner(f, b, 2);
    inc(b, 5);
    shared(b);                     // falls into 4
    inner(f, b, 4);
    inc(b, 7);
    rts(b);
    run(f, 40);
    Bytes expect;
    inc(expect, 0);
    branch(expect, BEQ, 2);
    inc(expect, 1);
    branch(expect, BRA, 41);
    label(expect, lk_inner, 2);
    inc(expect, 5);
    label(expect, lk_inner, 41);
    shared(expect);
    inc(expect, 7);                // label 4 has no reference left
    rts(expect);
    EXPECT_TRUE(qztest::same_bytes(expect, body(f)));
    EXPECT_EQ(label_counter_of(f), 41u);
    EXPECT_FALSE(has_inner_label(f, 4));
}

TEST(PeepTails, VolatileRecordAndLabelEndTheTail) {
    {
        // INC R6 volatile in both blocks: only the MOV is shared.
        Fixture f;
        function_start(f, f.pcode);
        same_exit(f, f.pcode, PF_VOL);
        run(f, 40);
        Bytes expect;
        inc(expect, 0);
        branch(expect, BEQ, 2);
        inc(expect, 1);
        inc(expect, 6, PF_VOL);
        branch(expect, BRA, 41);
        label(expect, lk_inner, 2);
        inc(expect, 5);
        inc(expect, 6, PF_VOL);
        label(expect, lk_inner, 41);
        mov(expect, 0x23, 0x24);
        branch(expect, BRA, 4);
        label(expect, lk_case, 3);
        rts(expect);
        label(expect, lk_inner, 4);
        inc(expect, 7);
        rts(expect);
        EXPECT_TRUE(qztest::same_bytes(expect, body(f)));
    }
    {
        // A short label inside both tails: what lies before it stays.
        Fixture f;
        function_start(f, f.pcode);
        Bytes& b = f.pcode;
        inc(b, 0);
        branch(b, BEQ, 2);
        inc(b, 6);
        label(b, lk_short, 0xC101);
        mov(b, 0x23, 0x24);
        branch(b, BRA, 4);
        inner(f, b, 2);
        inc(b, 6);
        label(b, lk_short, 0xC101);
        mov(b, 0x23, 0x24);
        branch(b, BRA, 4);
        ltab_write_label(f.table, 3, 3, 0, 0);
        label(b, lk_case, 3);
        rts(b);
        inner(f, b, 4);
        inc(b, 7);
        rts(b);
        run(f, 40);
        // Both INC R6 stay where they were; the MOV moved into the new block.
        std::vector<pcode_rec> rs = records_of(body(f));
        auto count = [&](std::uint8_t op) {
            return std::count_if(rs.begin(), rs.end(), [&](const pcode_rec& r) { return r.opcode == op; });
        };
        EXPECT_EQ(count(op_inc), 4);
        EXPECT_EQ(count(op_mov), 1);
        EXPECT_EQ(label_counter_of(f), 41u);
    }
}

TEST(PeepTails, HalvesOfOneRegisterAreNotTheSame) {
    // INC.B R6L in one block, INC.B R6H in the other: only the MOV is shared.
    Fixture f;
    function_start(f, f.pcode);
    Bytes& b = f.pcode;
    inc(b, 0);
    branch(b, BEQ, 2);
    inc(b, 1);
    inc(b, 0x06);
    mov(b, 0x23, 0x24);
    branch(b, BRA, 4);
    inner(f, b, 2);
    inc(b, 5);
    inc(b, 0x16);
    mov(b, 0x23, 0x24);
    branch(b, BRA, 4);
    ltab_write_label(f.table, 3, 3, 0, 0);
    label(b, lk_case, 3);
    rts(b);
    inner(f, b, 4);
    inc(b, 7);
    rts(b);
    run(f, 40);
    Bytes expect;
    inc(expect, 0);
    branch(expect, BEQ, 2);
    inc(expect, 1);
    inc(expect, 0x06);
    branch(expect, BRA, 41);
    label(expect, lk_inner, 2);
    inc(expect, 5);
    inc(expect, 0x16);
    label(expect, lk_inner, 41);
    mov(expect, 0x23, 0x24);
    branch(expect, BRA, 4);
    label(expect, lk_case, 3);
    rts(expect);
    label(expect, lk_inner, 4);
    inc(expect, 7);
    rts(expect);
    EXPECT_TRUE(qztest::same_bytes(expect, body(f)));
}

// Two functions with a shared tail each; `p=2000` traces the merging.
void two_functions(Fixture& f) {
    function_start(f, f.pcode);
    same_exit(f, f.pcode);
    ltab_write_label(f.table, 1, 20, 0, 0);
    label(f.pcode, lk_function, 20);
    Bytes second;
    inc(second, 0);
    branch(second, BEQ, 22);
    inc(second, 1);
    shared(second);
    branch(second, BRA, 24);
    inner(f, second, 22);
    inc(second, 5);
    shared(second);
    branch(second, BRA, 24);
    ltab_write_label(f.table, 3, 23, 0, 0);
    label(second, lk_case, 23);
    rts(second);
    inner(f, second, 24);
    inc(second, 7);
    rts(second);
    f.pcode.insert(f.pcode.end(), second.begin(), second.end());
}

TEST(PeepTails, TraceAndStopAtTheLabelBound) {
    const std::vector<std::string> trace = {">>> d_comcd <<<", "----- BP ----", "----- B1 ----", "----- NEWP ----"};
    auto lines_of = [](const qztest::RunResult& r, const std::string& l) {
        std::vector<std::string> all = r.out_lines();
        return std::count(all.begin(), all.end(), l);
    };
    {
        Fixture f;
        f.extra.P = 0x2000;
        two_functions(f);
        qztest::RunResult r = run(f, 40);
        for (const std::string& l : trace) EXPECT_EQ(lines_of(r, l), 2) << l << "\n" << r.out;
        EXPECT_EQ(label_counter_of(f), 42u);
        EXPECT_TRUE(has_inner_label(f, 41));
        EXPECT_TRUE(has_inner_label(f, 42));
    }
    {
        // SYM 1: room for 2048 labels. The first function takes the last.
        Fixture f;
        f.extra.P = 0x2000;
        two_functions(f);
        qztest::RunResult r = run(f, 2047);
        for (const std::string& l : trace) EXPECT_EQ(lines_of(r, l), 1) << l << "\n" << r.out;
        EXPECT_EQ(label_counter_of(f), 2048u);
        // The second function keeps both of its branches to 24.
        std::vector<pcode_rec> rs = records_of(f.section_of("h.ILP", 1));
        EXPECT_EQ(std::count_if(rs.begin(), rs.end(),
                                [](const pcode_rec& r) { return r.opcode == op_branch && r.label == 24; }),
                  2);
    }
    {
        // At the bound from the start: nothing merged, nothing reported.
        Fixture f;
        f.extra.P = 0x2000;
        two_functions(f);
        qztest::RunResult r = run(f, 2048);
        EXPECT_EQ(r.out.find(">>> d_comcd <<<"), std::string::npos) << r.out;
        EXPECT_EQ(label_counter_of(f), 2048u);
    }
}

}  // namespace
