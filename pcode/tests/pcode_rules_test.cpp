// The redundancy rules on short record sequences, run with the code
// generator's ten slots: which records survive and how the survivors
// change; operand equality and use; the deletion trace.
#include "pcode/pcode_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Records and their operands in stable storage.
struct Seq {
    // A deque keeps references to its elements valid when it grows at the end, so the op1 and op2
    // pointers handed out by op() stay good while later operands are added.
    std::deque<ea_rec> ops;
    std::vector<pcode_rec> recs;
    int released = 0;

    ea_rec* op(ea_rec e) {
        ops.push_back(e);
        return &ops.back();
    }
    Seq& add(std::uint8_t opcode, std::uint16_t flags, std::vector<ea_rec> operands = {}) {
        pcode_rec r;
        r.opcode = opcode;
        r.flags = static_cast<std::uint16_t>(flags | operands.size());
        r.expno = 1;
        // The operands carry the record's size too, one bit position higher than in flags. The
        // PF_SIZE mask keeps the record's other flags, such as PF_VOL, out of misc.
        for (ea_rec& e : operands) e.misc = static_cast<std::uint16_t>(e.misc | ((flags & PF_SIZE) << 1));
        if (!operands.empty()) r.op1 = op(operands[0]);
        if (operands.size() > 1) r.op2 = op(operands[1]);
        recs.push_back(r);
        return *this;
    }
    // A BRANCH (kind: the condition) or a LABEL (kind: the label kind).
    Seq& pseudo(std::uint8_t opcode, std::uint16_t kind, std::uint16_t label) {
        pcode_rec r;
        r.opcode = opcode;
        r.kind = kind;
        r.label = label;
        recs.push_back(r);
        return *this;
    }
    Seq& branch(std::uint16_t cond, std::uint16_t label) { return pseudo(op_branch, cond, label); }
    Seq& lab(std::uint16_t kind, std::uint16_t label) { return pseudo(op_label, kind, label); }
    // Runs the rules over every live record; the survivors' indices.
    std::string run(bool trace = false) {
        pdel_window w;
        w.pass.pass = this;
        // The lambda captures nothing and gets its Seq back through the void pointer set in
        // pass.pass. It counts the operand pointers still set at the time of the call.
        w.pass.release = [](void* p, pcode_rec& r) {
            auto* s = static_cast<Seq*>(p);
            s->released += (r.op1 != nullptr) + (r.op2 != nullptr);
        };
        w.pass.trace = trace;
        w.pass.cpu_code = 3;
        w.pass.cpu_class = pcode_cpu_class(3);
        // Records enter the window one at a time in program order, and the call for a later record
        // may delete or rewrite earlier ones. recs must not grow during this loop, since the rules
        // work on the records in place.
        for (pcode_rec& r : recs)
            if (r.opcode != op_deleted) pcode_del(w, pdel_gen_slots, 10, r);
        // A survivor adds its index as one digit, so 02 means that record 1 of three went. This
        // holds for sequences of up to ten records.
        std::string kept;
        for (std::size_t i = 0; i < recs.size(); ++i)
            if (recs[i].opcode != op_deleted) kept += static_cast<char>('0' + i);
        return kept;
    }
};

ea_rec operand(int mode, std::uint8_t code, std::uint16_t misc = 0, std::uint16_t label = 0, std::int32_t value = 0) {
    ea_rec e;
    e.mode = static_cast<std::uint8_t>(mode << 4);
    e.reg = code;
    e.misc = misc;
    e.label = label;
    e.value = value;
    return e;
}
ea_rec reg(std::uint8_t code) { return operand(ea_reg, code); }
ea_rec imm(std::int32_t v) { return operand(ea_imm, 0, CMISC, 0, v); }
ea_rec abs_at(std::uint16_t label) { return operand(ea_abs, 0, LMISC, label); }
ea_rec postinc(std::uint8_t code) { return operand(ea_postinc, code); }

constexpr std::uint8_t AND = 0x16, OR = 0x14, ADDX = 0x0E, BEQ = 0x47, RTS = 0x54;
constexpr std::uint16_t B = 0x00, W = PF_WORD;

TEST(RedundancyRules, WhatSurvives) {
    struct Case {
        const char* what = "";
        Seq seq;
        const char* kept = "";
    };
    // A deque: records point at their operands, so cases never move.
    std::deque<Case> cases;
    auto add = [&](const char* what, const char* kept) -> Seq& {
        cases.emplace_back();
        cases.back().what = what;
        cases.back().kept = kept;
        return cases.back().seq;
    };
    // A move of a register to itself is a test: it changes nothing but the condition flags. AND
    // has already set N and Z from the same result and cleared V, so BEQ (condition 7) sees the
    // same flags without it.
    add("test after AND before BEQ", "02").add(AND, W, {imm(15), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(7, 9);
    // BGT (condition 14) reads V with N and Z. ADD leaves the overflow there while the test would
    // clear it, so the test must stay.
    add("test after ADD before BGT", "012").add(op_add, W, {imm(1), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(14, 9);
    add("test after OR before BGT", "02").add(OR, W, {imm(1), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(14, 9);
    // The test clears V; after ADD or SUB V is the overflow, which BVC and BVS read.
    add("test after ADD before BVC", "012").add(op_add, W, {imm(1), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(8, 9);
    add("test after SUB before BVS", "012").add(op_sub, W, {reg(0x21), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(9, 9);
    add("test after AND before BVS", "02").add(AND, W, {imm(15), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(9, 9);
    add("test of another register", "012").add(op_mov, W, {abs_at(5), reg(0x21)}).add(op_mov, W, {reg(0x20), reg(0x20)}).branch(7, 9);
    // R0L is overwritten, but dropping the load would also lose the increment of ER1.
    add("load from @ER1+ kept", "01").add(op_mov, B, {postinc(0x81), reg(0x00)}).add(op_mov, B, {reg(0x02), reg(0x00)});
    add("dead register load", "1").add(op_mov, W, {abs_at(5), reg(0x20)}).add(op_mov, W, {imm(1), reg(0x20)});
    add("dead byte load under a word load", "1").add(op_mov, B, {abs_at(5), reg(0x00)}).add(op_mov, W, {imm(1), reg(0x20)});
    add("byte part and upper half differ", "01").add(op_mov, B, {abs_at(5), reg(0x00)}).add(op_mov, W, {imm(1), reg(0x40)});
    add("the second load reads the first", "01").add(op_mov, W, {abs_at(5), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x20)});
    // The move back goes with no record before the first to step back to;
    // the next record's rules see the load before it again.
    add("dead load behind a deleted move back", "2").add(op_mov, W, {reg(0x21), reg(0x20)}).add(op_mov, W, {reg(0x20), reg(0x21)}).add(op_mov, W, {abs_at(5), reg(0x20)});
    add("dead store", "1").add(op_mov, W, {reg(0x21), abs_at(5)}).add(op_mov, W, {reg(0x22), abs_at(5)});
    add("volatile store kept", "01").add(op_mov, W | PF_VOL, {reg(0x21), abs_at(5)}).add(op_mov, W, {reg(0x22), abs_at(5)});
    add("move back", "0").add(op_mov, W, {reg(0x21), abs_at(5)}).add(op_mov, W, {abs_at(5), reg(0x21)});
    // 100 + 100 is 200, which as a signed byte is -56, so one merged byte constant would not leave
    // the same flags as the two additions do.
    add("ADD.B 100 twice changes sign", "01").add(op_add, B, {imm(100), reg(0x00)}).add(op_add, B, {imm(100), reg(0x00)});
    add("AND on two registers", "01").add(AND, B, {imm(0x0F), reg(0x00)}).add(AND, B, {imm(0x03), reg(0x01)});
    add("code after BRA", "02").branch(0, 2).add(op_add, W, {imm(1), reg(0x20)}).lab(lk_inner, 3);
    add("RTS after BRA", "01").branch(0, 2).add(RTS, 0);
    // With an inner label the BRA would be folded into the BEQ, as MergesChangeTheSurvivor shows;
    // a function label blocks this.
    add("branch over branch to a function label", "012").branch(7, 1).branch(0, 2).lab(lk_function, 1);
    add("branch to the next label", "1").branch(6, 1).lab(lk_inner, 1);
    add("self-move before a flag setter", "1").add(op_mov, W, {reg(0x20), reg(0x20)}).add(op_add, W, {reg(0x21), reg(0x22)});
    add("self-move read by a branch", "012").add(op_mov, W, {reg(0x20), reg(0x20)}).add(BEQ, 0).add(op_add, W, {reg(0x21), reg(0x22)});
    add("self-move before ADDX", "1").add(op_mov, W, {reg(0x20), reg(0x20)}).add(ADDX, B, {reg(0x01), reg(0x02)});
    for (Case& c : cases) EXPECT_EQ(c.seq.run(), c.kept) << c.what;
}

TEST(RedundancyRules, MergesChangeTheSurvivor) {
    Seq s;
    // ADD 100 and SUB 50 net to +50. The second record survives and stays a SUB, so its constant
    // becomes -50: subtracting -50 adds 50.
    s.add(op_add, B, {imm(100), reg(0x00)}).add(op_sub, B, {imm(50), reg(0x00)});
    EXPECT_EQ(s.run(), "1");
    EXPECT_EQ(s.recs[1].opcode, op_sub);
    EXPECT_EQ(s.recs[1].op1->value, -50);
    EXPECT_EQ(s.released, 2);   // the deleted ADD's operands went back

    Seq l;
    // Here the first record survives, with the masks combined: 0x0F & 0x03 = 0x03.
    l.add(AND, B, {imm(0x0F), reg(0x00)}).add(AND, B, {imm(0x03), reg(0x00)});
    EXPECT_EQ(l.run(), "0");
    EXPECT_EQ(l.recs[0].op1->value, 0x03);

    Seq b;
    b.branch(7, 1).branch(0, 2).lab(lk_inner, 1);
    EXPECT_EQ(b.run(), "02");
    // Opposite conditions differ in their low bit, so 7 turns into 6, and the branch takes over
    // the target 2 of the deleted BRA.
    EXPECT_EQ(b.recs[0].kind, 6);   // BEQ became BNE
    EXPECT_EQ(b.recs[0].label, 2);
}

TEST(RedundancyRules, OperandEqualityAndUse) {
    ea_rec r0 = reg(0x20), r0l = reg(0x00), e0 = reg(0x40), er0 = reg(0x80), r1 = reg(0x21);
    // With the third argument true, overlap is enough: R0L is part of R0 and E0 part of ER0. R0L
    // and E0 share no bits and stay unequal.
    EXPECT_TRUE(ea_equal(r0, r0, false));
    EXPECT_FALSE(ea_equal(r0, r0l, false));
    EXPECT_TRUE(ea_equal(r0, r0l, true));
    EXPECT_TRUE(ea_equal(er0, e0, true));
    EXPECT_FALSE(ea_equal(r0l, e0, true));
    EXPECT_FALSE(ea_equal(r0, r1, true));
    ea_rec p = postinc(0x81);
    // A post-increment operand is not even equal to itself, since a second use reads another
    // address.
    EXPECT_FALSE(ea_equal(p, p, false));
    ea_rec a = abs_at(5), a2 = abs_at(5);
    a2.misc |= LSIZEMISC | VMISC;   // size and volatility do not count
    EXPECT_TRUE(ea_equal(a, a2, false));

    ea_rec w0 = r0;
    w0.misc = WSIZEMISC;
    // The register code and size flag name what is looked for; the operand's own size comes from
    // its misc. ER0 covers R0, and R0L lies inside it, while E0 does not touch it.
    EXPECT_TRUE(ea_uses_reg(0x20, w0, PF_WORD, 1, 0));
    EXPECT_FALSE(ea_uses_reg(0x40, w0, PF_WORD, 1, 0));
    EXPECT_TRUE(ea_uses_reg(0x80, w0, PF_LONG, 1, 0));
    EXPECT_TRUE(ea_uses_reg(0x00, w0, 0, 1, 0));
    ea_rec b0 = r0l;   // byte operand R0L
    EXPECT_FALSE(ea_uses_reg(0x40, b0, PF_WORD, 1, 0));
    EXPECT_FALSE(ea_uses_reg(0x10, b0, 0, 1, 0));
    EXPECT_TRUE(ea_uses_reg(0x20, b0, 0, 1, 1));   // one size up: R0 against R0L by number
    ea_rec ind = operand(ea_disp, 0, CMISC);
    EXPECT_TRUE(ea_uses_reg(0x20, ind, PF_WORD, 1, 0));
    // The fourth argument decides whether the base register of this memory operand counts; with 0
    // it does not.
    EXPECT_FALSE(ea_uses_reg(0x20, ind, PF_WORD, 0, 0));
    // An immediate has 0 in its reg field, which must not be taken for register 0.
    EXPECT_FALSE(ea_uses_reg(0x20, imm(0), PF_WORD, 1, 0));
    EXPECT_TRUE(ea_is_imm(imm(3)));
    EXPECT_FALSE(ea_is_imm(abs_at(3)));
}

TEST(RedundancyRules, DeletionTraceAndRecordsThatStay) {
    Seq s;
    s.add(op_mov, W, {abs_at(5), reg(0x20)}).add(op_mov, W, {imm(1), reg(0x20)});
    testing::internal::CaptureStdout();
    s.run(true);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "*----------------------------- DELETE PSEUDO CODE -----------------------------*\n";
    const std::string tail = "*------------------------------------------------------------------------------*\n";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    ASSERT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(out.find("MOV.W"), std::string::npos) << out;

    pdel_pass quiet;
    // These three opcodes are exempt: pcode_delete returns with the opcode unchanged.
    for (std::uint8_t op : {op_line, op_bbgn, op_bend}) {
        pcode_rec r;
        r.opcode = op;
        pcode_delete(quiet, r);
        EXPECT_EQ(r.opcode, op);
    }
}

}  // namespace
