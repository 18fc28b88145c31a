// qzpeep's branch and label improvements between blocks, run as a program
// on fixture E: each case writes one function into h.ILG and compares the
// records of ".ILP" behind the function's label with those expected (the
// words are those of `peeprec::code`).
#include "improver/tests/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using namespace peeprec;

TEST(PeepBranch, ConditionalAroundUnconditionalInverted) {
    run_text_cases({
        {"Bcc L1; BRA L2; L1: nothing else refers to L1",
         "inc:0 beq:2 bra:3 L:2 inc:1 rts L:3 inc:2 rts",
         "inc:0 bne:3 inc:1 rts L:3 inc:2 rts"},
        {"another branch still refers to L1",
         "inc:0 beq:2 bra:3 L:2 inc:1 rts L:3 inc:2 bcs:2 rts",
         "inc:0 bne:3 L:2 inc:1 rts L:3 inc:2 bcs:2 rts"},
    });
}

TEST(PeepBranch, BranchToNextBlockAndUnreachableCode) {
    run_text_cases({
        {"a conditional branch to the next block goes", "inc:0 beq:2 L:2 rts", "inc:0 rts"},
        {"a branch past a block of labels only goes", "inc:0 bne:3 C:2 L:3 rts", "inc:0 C:2 rts"},
        {"code behind BRA up to the label goes, LINE stays, then the BRA",
         "inc:0 bra:2 inc:1 line:5 inc:2 L:2 rts",
         "inc:0 line:5 rts"},
        {"an RTS behind BRA stays and so does the BRA",
         "inc:0 bra:2 inc:1 rts inc:3 L:2 inc:2 rts",
         "inc:0 bra:2 rts L:2 inc:2 rts"},
    });
}

TEST(PeepBranch, ChainsOfBranchesAreThreaded) {
    run_text_cases({
        {"BEQ L1; L1: BRA L2; L2: BRA L3",
         "inc:0 beq:2 inc:1 rts L:3 bra:4 L:2 bra:3 L:4 inc:2 rts",
         "inc:0 beq:4 inc:1 rts L:4 inc:2 rts"},
        {"a cycle of branches ends",
         "inc:0 beq:2 inc:1 rts L:3 bra:2 L:2 bra:3",
         "inc:0 beq:3 inc:1 rts L:3 bra:3"},
    });
}

TEST(PeepBranch, BranchToReturnBecomesReturn) {
    run_text_cases({
        {"BRA to a block that starts with RTS",
         "inc:0 bcs:3 inc:1 bra:2 L:3 inc:3 bcs:3 L:2 rts",
         "inc:0 bcs:3 inc:1 ret L:3 inc:3 bcs:3 rts"},
        {"a case label stays though nothing refers to it any more",
         "inc:0 bcs:3 inc:1 bra:2 L:3 inc:3 bcs:3 C:2 rts",
         "inc:0 bcs:3 inc:1 ret L:3 inc:3 bcs:3 C:2 rts"},
    });
}

TEST(PeepBranch, BlockReachedByOneBranchMovesBehindIt) {
    // A: BRA L; B: BRA M; C (L): BRA N gives A, C, B; B then falls into M.
    run_text_cases({
        {"A, B, C",
         "inc:0 bra:2 C:5 inc:1 bra:3 L:2 inc:2 bra:4 L:3 inc:3 rts L:4 inc:4 rts",
         "inc:0 inc:2 bra:4 C:5 inc:1 inc:3 rts L:4 inc:4 rts"},
    });
}

TEST(PeepBranch, NextFunctionsSectionBehindAnEndlessLoopStays) {
    Fixture f;
    function_start(f, f.pcode);
    code(&f, f.pcode, "inc:0 L:2 inc:1 bra:2 sec F:20 rts");
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<pcode_rec> rs = records_of(f.section_of("h.ILP", 1));
    EXPECT_EQ(std::count_if(rs.begin(), rs.end(), [](const pcode_rec& x) { return x.opcode == op_section; }), 2);
    EXPECT_TRUE(qztest::same_bytes(f.pcode, f.section_of("h.ILP", 1)));
}

TEST(PeepBranch, LabelWrittenEarlyStaysForALaterBranch) {
    // Under a page budget the loop's head is written before the branch
    // back to it is read: its LABEL must still be written.
    std::string in = "L:2 inc:0";
    for (int k = 10; k < 50; ++k) in += " C:" + std::to_string(k) + " inc:1";
    in += " bne:2 rts";
    for (const char* pages : {"", "4"}) {
        Fixture f;
        function_start(f, f.pcode);
        code(&f, f.pcode, in);
        std::vector<std::pair<std::string, std::string>> env;
        if (*pages) env.push_back({"QZPEEP_PAGES", pages});
        qztest::RunResult r = f.run(peep, {"-v", "BS1.0E", "h.ilc"}, env);
        ASSERT_EQ(r.exit_code, 1) << r.out;
        Bytes want;
        code(nullptr, want, in);
        EXPECT_TRUE(qztest::same_bytes(want, body(f))) << pages;
        EXPECT_TRUE(section_size_matches(f)) << pages;
    }
}

// What a function can do, as the set of its event sequences of up to six
// events: each instruction is an event, "ret" ends a path, "end" is running
// off the function's end, "hang" a loop of branches without events. Every
// conditional branch may go either way.
std::set<std::vector<std::string>> behaviour(const Bytes& code) {
    std::vector<pcode_rec> rs;
    std::vector<int> regs;   // operand 1's register, -1 none
    pcode_in in = pcode_in_bytes(code);
    pcode_rec rec;
    ea_rec o1, o2;
    while (pcode_read(in, rec, o1, o2) == prs_ok) {
        regs.push_back(rec.op1 ? o1.reg : -1);
        rec.op1 = rec.op2 = nullptr;
        rs.push_back(rec);
    }
    std::map<std::uint16_t, std::size_t> at;
    for (std::size_t i = 0; i < rs.size(); ++i)
        if (rs[i].opcode == op_label) at[rs[i].label] = i;
    std::set<std::vector<std::string>> out;
    std::vector<std::string> events;
    std::set<std::size_t> quiet;   // places passed since the last event
    std::function<void(std::size_t)> walk = [&](std::size_t pc) {
        while (true) {
            if (events.size() == 6) return void(out.insert(events));
            if (pc >= rs.size()) {
                events.push_back("end");
                out.insert(events);
                return events.pop_back();
            }
            if (!quiet.insert(pc).second) {
                events.push_back("hang");
                out.insert(events);
                return events.pop_back();
            }
            const pcode_rec& r = rs[pc];
            if (r.opcode == op_branch) {
                auto t = at.find(r.label);
                if (t == at.end()) {
                    events.push_back("undefined");
                    out.insert(events);
                    return events.pop_back();
                }
                if (r.kind != 0) {
                    std::set<std::size_t> keep = quiet;
                    walk(pc + 1);
                    quiet = keep;
                }
                pc = t->second;
                continue;
            }
            if (r.opcode >= 0x80 || r.opcode == 0) {
                ++pc;
                continue;
            }
            std::string e = std::to_string(r.opcode) + "/" + std::to_string(r.flags) + "/" +
                            std::to_string(regs[pc]);
            if (r.opcode == 0x54) e = "ret";
            events.push_back(e);
            std::set<std::size_t> keep;
            keep.swap(quiet);
            if (e == "ret")
                out.insert(events);
            else
                walk(pc + 1);
            quiet.swap(keep);
            events.pop_back();
            return;
        }
    };
    walk(0);
    return out;
}

// Functions of random blocks and branches: qzpeep ends normally, the code
// section's size is the sum of the written records, and every label that
// a written branch goes to is defined by a written LABEL; and the function
// can do what it could do before and nothing else.
TEST(PeepBranch, RandomFunctionsStayWhole) {
    std::mt19937 rng(77);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const conds[] = {"bra", "beq", "bne", "bcs"};
    const char* const insns[] = {"inc:0", "inc:1", "inc:6", "incv:6", "inc:5", "rts", "line:3"};
    for (int round = 0; round < 24; ++round) {
        int blocks = 3 + pick(20);
        // Which blocks begin with a label; branches go to those only.
        std::vector<int> labelled;
        for (int b = 0; b < blocks; ++b)
            if (b == 0 || pick(4) != 0) labelled.push_back(b);
        std::string in;
        for (int b = 0; b < blocks; ++b) {
            if (std::find(labelled.begin(), labelled.end(), b) != labelled.end())
                in += (pick(5) == 0 ? " C:" : " L:") + std::to_string(10 + b);
            for (int i = pick(4); i > 0; --i) in += std::string(" ") + insns[pick(7)];
            if (pick(3) != 0) in += std::string(" ") + conds[pick(4)] + ":" + std::to_string(10 + labelled[pick(static_cast<int>(labelled.size()))]);
        }
        in += " rts";
        Fixture f;
        function_start(f, f.pcode);
        code(&f, f.pcode, in);
        f.last_label = f.label_counter = 100;
        qztest::RunResult r = f.run(peep);
        ASSERT_EQ(r.exit_code, 1) << in << "\n" << r.out;
        EXPECT_TRUE(section_size_matches(f)) << in;
        std::set<std::uint16_t> defined, targets;
        for (const pcode_rec& x : records_of(f.section_of("h.ILP", 1))) {
            if (x.opcode == op_label) defined.insert(x.label);
            if (x.opcode == op_branch) targets.insert(x.label);
        }
        for (std::uint16_t t : targets) EXPECT_TRUE(defined.count(t)) << "label " << t << " in " << in;
        Bytes before;
        code(nullptr, before, in);
        EXPECT_EQ(behaviour(before), behaviour(body(f))) << in;
    }
}

}  // namespace
