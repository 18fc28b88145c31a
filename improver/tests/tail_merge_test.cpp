// qzpeep's common tail merging, run as a program on fixture E: the new
// block, its label from the unit's label counter (in the table stream and
// the common section of ".ILP"), the trace and the stop at the label
// table's bound. Records are written as the words of `peeprec::code`.
#include "improver/tests/records.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using namespace peeprec;

// Two blocks that end in INC R6, MOV R3,R4 and BRA 4 (the first INC as
// given), the second behind a conditional branch.
std::string same_exit(const std::string& first_inc = "inc:6", const std::string& second_inc = "inc:6") {
    return "inc:0 beq:2 inc:1 " + first_inc + " mov:23:24 bra:4 L:2 inc:5 " + second_inc +
           " mov:23:24 bra:4 C:3 rts L:4 inc:7 rts";
}

// Runs qzpeep on the function with the label counter at `counter` and
// compares the function's records with `expect` (unless empty).
qztest::RunResult run(Fixture& f, std::uint16_t counter, const std::string& in, const std::string& expect) {
    function_start(f, f.pcode);
    code(&f, f.pcode, in);
    f.last_label = counter;
    f.label_counter = counter;
    qztest::RunResult r = f.run(peep);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    if (!expect.empty()) {
        Bytes want;
        code(nullptr, want, expect);
        EXPECT_TRUE(qztest::same_bytes(want, body(f))) << in;
    }
    EXPECT_TRUE(section_size_matches(f)) << in;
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
    // The second block falls into the new block 41 once its branch goes.
    Fixture f;
    run(f, 40, same_exit(), "inc:0 beq:2 inc:1 bra:41 L:2 inc:5 L:41 inc:6 mov:23:24 bra:4 C:3 rts L:4 inc:7 rts");
    EXPECT_EQ(label_counter_of(f), 41u);
    EXPECT_TRUE(has_inner_label(f, 41));
}

TEST(PeepTails, FallThroughGivesItsTailToTheBranch) {
    // Label 4 loses its last reference and is not written.
    Fixture f;
    run(f, 40, "inc:0 beq:2 inc:1 inc:6 mov:23:24 bra:4 L:2 inc:5 inc:6 mov:23:24 L:4 inc:7 rts",
        "inc:0 beq:2 inc:1 bra:41 L:2 inc:5 L:41 inc:6 mov:23:24 inc:7 rts");
    EXPECT_EQ(label_counter_of(f), 41u);
    EXPECT_FALSE(has_inner_label(f, 4));
}

TEST(PeepTails, WhatEndsTheTail) {
    const std::string rest = " L:41 mov:23:24 bra:4 C:3 rts L:4 inc:7 rts";
    {
        Fixture f;   // a volatile record
        run(f, 40, same_exit("incv:6", "incv:6"), "inc:0 beq:2 inc:1 incv:6 bra:41 L:2 inc:5 incv:6" + rest);
    }
    {
        Fixture f;   // two halves of one register are different registers
        run(f, 40, same_exit("inc:6", "inc:16"), "inc:0 beq:2 inc:1 inc:6 bra:41 L:2 inc:5 inc:16" + rest);
    }
    {
        // A short label in both tails: the INC before it stays in each
        // block (short labels themselves are never written).
        Fixture f;
        run(f, 40, same_exit("inc:6 S:C101", "inc:6 S:C101"), "inc:0 beq:2 inc:1 inc:6 bra:41 L:2 inc:5 inc:6" + rest);
        EXPECT_EQ(label_counter_of(f), 41u);
    }
}

TEST(PeepTails, NewBlockOnlyWhenThePoolsCanSupplyIt) {
    // Six blocks fill three pages of two chunks: with a budget of three
    // pages the new block cannot be had and the pair is left as it was.
    const std::string in = same_exit() + " C:8 rts";
    for (const char* pages : {"3", "4"}) {
        Fixture f;
        f.extra.P = 0x2000;
        function_start(f, f.pcode);
        code(&f, f.pcode, in);
        f.last_label = f.label_counter = 40;
        qztest::RunResult r = f.run(peep, {"-v", "BS1.0E", "h.ilc"}, {{"QZPEEP_PAGES", pages}});
        ASSERT_EQ(r.exit_code, 1) << pages << "\n" << r.out;
        bool merged = pages[0] == '4';
        EXPECT_NE(r.out.find(">>> d_comcd <<<"), std::string::npos) << pages;
        EXPECT_EQ(r.out.find("----- NEWP ----") != std::string::npos, merged) << pages;
        EXPECT_EQ(label_counter_of(f), merged ? 41u : 40u) << pages;
        Bytes want;
        code(nullptr, want, merged ? "inc:0 beq:2 inc:1 bra:41 L:2 inc:5 L:41 inc:6 mov:23:24 bra:4 C:3 rts L:4 inc:7 rts C:8 rts" : in);
        EXPECT_TRUE(qztest::same_bytes(want, body(f))) << pages;
        EXPECT_TRUE(section_size_matches(f)) << pages;
    }
}

// Two functions with a shared tail each.
std::string two_functions() {
    return same_exit() +
           " F:20 inc:0 beq:22 inc:1 inc:6 mov:23:24 bra:24 L:22 inc:5 inc:6 mov:23:24 bra:24 C:23 rts L:24 inc:7 rts";
}

TEST(PeepTails, TraceAndStopAtTheLabelBound) {
    const std::vector<std::string> trace = {">>> d_comcd <<<", "----- BP ----", "----- B1 ----", "----- NEWP ----"};
    auto lines_of = [](const qztest::RunResult& r, const std::string& l) {
        std::vector<std::string> all = r.out_lines();
        return std::count(all.begin(), all.end(), l);
    };
    auto branches_to = [](const Fixture& f, std::uint16_t l) {
        std::vector<pcode_rec> rs = records_of(f.section_of("h.ILP", 1));
        return std::count_if(rs.begin(), rs.end(), [&](const pcode_rec& r) { return r.opcode == op_branch && r.label == l; });
    };
    {
        Fixture f;
        f.extra.P = 0x2000;
        qztest::RunResult r = run(f, 40, two_functions(), "");
        for (const std::string& l : trace) EXPECT_EQ(lines_of(r, l), 2) << l << "\n" << r.out;
        EXPECT_EQ(label_counter_of(f), 42u);
        EXPECT_TRUE(has_inner_label(f, 41));
        EXPECT_TRUE(has_inner_label(f, 42));
        EXPECT_EQ(branches_to(f, 24), 1);
    }
    {
        // SYM 1: room for 2048 labels. The first function takes the last;
        // the second keeps both of its branches to 24.
        Fixture f;
        f.extra.P = 0x2000;
        qztest::RunResult r = run(f, 2047, two_functions(), "");
        for (const std::string& l : trace) EXPECT_EQ(lines_of(r, l), 1) << l << "\n" << r.out;
        EXPECT_EQ(label_counter_of(f), 2048u);
        EXPECT_EQ(branches_to(f, 4), 1);
        EXPECT_EQ(branches_to(f, 24), 2);
    }
    {
        // SYM 25: room up to H'C000 only, as from H'C001 up the numbers
        // name the run-time routines. SYM 32: no room at all (SYM x 2048
        // is kept to 16 bits).
        struct Case {
            std::int16_t sym;
            std::uint16_t counter;
            int merged;
        };
        for (const Case& k : {Case{24, 0xBFFF, 1}, Case{25, 0xBFFF, 1}, Case{25, 0xC000, 0}, Case{31, 0xBFFE, 2},
                              Case{32, 40, 0}}) {
            SCOPED_TRACE("SYM " + std::to_string(k.sym) + " from " + std::to_string(k.counter));
            Fixture f;
            f.c.SYM = k.sym;
            f.extra.P = 0x2000;
            qztest::RunResult r = run(f, k.counter, two_functions(), "");
            EXPECT_EQ(lines_of(r, "----- NEWP ----"), k.merged) << r.out;
            EXPECT_EQ(label_counter_of(f), k.counter + static_cast<std::uint32_t>(k.merged));
            EXPECT_EQ(branches_to(f, 24), k.merged == 2 ? 1 : 2);
        }
    }
    {
        // At the bound from the start: nothing merged, nothing reported.
        Fixture f;
        f.extra.P = 0x2000;
        qztest::RunResult r = run(f, 2048, two_functions(), "");
        EXPECT_EQ(r.out.find(">>> d_comcd <<<"), std::string::npos) << r.out;
        EXPECT_EQ(label_counter_of(f), 2048u);
        EXPECT_EQ(branches_to(f, 4), 2);
    }
}

}  // namespace
