// qzgen run on fixture G with statements in the function body: the labels,
// branches and LINE records of every statement kind, the expression
// numbering, the return label, and bad or long trees.
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

#include <algorithm>

using fixg::Bytes;
using fixg::Fixture;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

const Bytes sym_c = from_hex("00 01 00 00 01 01 63 10 00 00 00");   // int c, global
const Bytes id_c = from_hex("00 01 0000 00");                          // ID 1
const std::string dummy = "sel_code call : dummy for debugging\n";

// Fixture G with OPT 1 and the selector's dummy trace: `int c;` and
// `void go(void) { ... }` with the statements that `fill` adds.
struct Stm : Fixture {
    // The three symbol records are c, the function go and its block, numbered 1 to 3. Labels that
    // the pass makes itself take the next numbers, so the expected codes count them from 4. One
    // more symbol here would shift all of those labels.
    Stm() {
        syms = fixg::cat(fixg::cat(sym_c, fixg::sym_go), fixg::sym_block);
        S = 3;
        c.OPT = 1;
        extra.C = 0x0008;
        ra = from_hex("00 02 01 00 00 00 02");
    }
    template <class F>
    void body(F fill) {
        // The function and block nodes name symbols 2 and 3, so they must agree with the records
        // set in the constructor. The tree is replaced whole, which lets a test give the same
        // object a second body and run it again.
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3));
        fill(t);
        t.add(N_E_BLOCK).add(N_E_FILE);
        trees = t.bytes;
    }
    // Section 1 without LINE records, after the function's ENTRY.
    Bytes after_entry() const {
        // LINE records are taken out first, so the expected bytes hold only block marks, labels
        // and branches. Without an ENTRY byte the result is empty, and the callers' size check
        // then stops the test before it compares or indexes.
        Bytes code = code_without_lines();
        auto fd = std::find(code.begin(), code.end(), std::uint8_t{op_entry});
        return fd == code.end() ? Bytes{} : Bytes(fd + 1, code.end());
    }
    // The statement kinds of the LINE records of section 1, in order.
    std::vector<int> line_kinds() const {
        Bytes s = section(1);
        pcode_in in = pcode_in_bytes(s);
        pcode_rec r;
        ea_rec o1, o2;
        std::vector<int> kinds;
        // Reading ends at the first result other than prs_ok, so a record that cannot be read
        // shows up as a list that is too short. The kind is the low byte of the flags, and the
        // mask drops the rest.
        while (pcode_read(in, r, o1, o2) == prs_ok)
            if (r.opcode == op_line) kinds.push_back(r.flags & 0xFF);
        return kinds;
    }
    // The expression count of the function record.
    std::uint32_t expression_count() const {
        for (const ltab_rec& t : fixg::table_records(section(3)))
            if (t.kind == 12) return t.expr_count;
        // The value for a missing function record equals none of the expected counts, so the
        // comparison fails instead of passing by chance.
        return 0xFFFFFFFF;
    }
};

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" is counted twice in
    // "aaaa". The line must not be empty, because the step would then be 0 and the loop would not
    // end.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}

bool contains(const Bytes& all, const Bytes& part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

TEST(Statements, WhileLoop) {
    Stm f;
    // The tree holds the body before the condition, and the code keeps that order: the loop is
    // entered by a branch down to the condition.
    f.body([](Trees& t) { t.add(N_WHILE).add(N_EMPTY).add(N_ID, id_c); });
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, dummy);
    // BRANCH C, LABEL T, the empty body, LABEL C, the condition; then the
    // body's BEND and the exit code.
    Bytes code = f.after_entry();
    // FA and FB enclose the body's block. FE is a branch with its label and a 4-byte expression
    // number, here 0 because nothing was selected before it; FC is a label. Label 4 is the loop's
    // top and label 5 its condition.
    Bytes expected = from_hex("FA FE 00 0005 00000000 FC 00 0004 FC 00 0005 FB");
    ASSERT_GE(code.size(), expected.size());
    EXPECT_TRUE(same_bytes(expected, Bytes(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(expected.size()))));
    EXPECT_EQ(code.at(expected.size()), 0x54);   // RTS: no break label
    EXPECT_TRUE(contains(f.section(7), from_hex("03 04 00000022 0005 01 0004 01 0005")));
    // Both labels stand at location 0x26, since the empty body puts no code between them.
    EXPECT_TRUE(contains(f.section(3), from_hex("02 0004 0000 00000026 02 0005 0000 00000026")));
    EXPECT_EQ(f.expression_count(), 1u);
    // LINE: function, body block, WHILE, its condition, the body's end.
    EXPECT_EQ(f.line_kinds(), (std::vector<int>{0, 0, 2, 10, 0}));
}

struct shape_case {
    const char* what;
    void (*fill)(Trees&);
    const char* code;          // after ENTRY, up to the body's BEND
    std::size_t dummies;       // expressions selected
    std::uint32_t count;       // expression count of the function
};

TEST(Statements, ShapesOfEachKind) {
    // The last four bytes of a branch give the number of expressions selected before it. In "for
    // (c; c; c) ;" the first c precedes the branch to the test, which gives 1; in a while loop the
    // condition comes after the body, which gives 0. The dummy selector writes only its trace
    // line, so the codes contain no branch for a condition.
    const shape_case cases[] = {
        {"for (;;) ;",
         [](Trees& t) { t.add(N_FOR).add(N_NULL).add(N_EMPTY).add(N_NULL).add(N_NULL); },
         "FA FE 00 0005 00000000 FC 00 0004 FC 00 0005 FE 00 0004 00000000 FB", 0, 0},
        {"for (c; c; c) ;",
         [](Trees& t) { t.add(N_FOR).add(N_ID, id_c).add(N_EMPTY).add(N_ID, id_c).add(N_ID, id_c); },
         "FA FE 00 0005 00000001 FC 00 0004 FC 00 0005 FB", 3, 3},
        {"if (c) ; else {}",
         [](Trees& t) { t.add(N_IF).add(N_ID, id_c).add(N_EMPTY).add(N_BLOCK, u16(0)).add(N_E_BLOCK); },
         "FA FE 00 0005 00000001 FC 00 0004 FA FB FC 00 0005 FB", 1, 1},
        {"if (c) ;",
         [](Trees& t) { t.add(N_IF).add(N_ID, id_c).add(N_EMPTY).add(N_EMPTY); },
         "FA FC 00 0004 FB", 1, 1},
        {"NULL statement",
         [](Trees& t) { t.add(N_NULL); },
         "FA FB", 0, 1},
        {"do ; while (c);",
         [](Trees& t) { t.add(N_DO).add(N_EMPTY).add(N_ID, id_c); },
         "FA FC 00 0004 FB", 1, 1},
        {"do continue; while (c);",
         [](Trees& t) { t.add(N_DO).add(N_CONTINUE).add(N_ID, id_c); },
         "FA FC 00 0004 FE 00 0005 00000000 FC 00 0005 FB", 1, 1},
        {"while (c) { break; continue; }",
         [](Trees& t) {
             // Label 4 is the top, label 5 the condition, which continue aims at, and label 6 the
             // exit for break. The exit label is there because of the break: the same loop without
             // one, in the test above, ends at label 5.
             t.add(N_WHILE).add(N_BLOCK, u16(0)).add(N_BREAK).add(N_CONTINUE).add(N_E_BLOCK).add(N_ID, id_c);
         },
         "FA FE 00 0005 00000000 FC 00 0004 FA FE 00 0006 00000000 FE 00 0005 00000000 FB"
         "FC 00 0005 FC 00 0006 FB",
         1, 1},
        {"c; with a label and a goto without number",
         [](Trees& t) { t.add(N_GOTO, u16(0xFFFF)).add(N_GLABEL, u16(0xFFFF)).add(N_ID, id_c); },
         "FA FE 00 0004 00000000 FC 00 0004 FB", 1, 1},
        {"a label with a symbol number",
         [](Trees& t) { t.add(N_GLABEL, u16(1)).add(N_EMPTY).add(N_GOTO, u16(1)); },
         "FA FC 00 0001 FE 00 0001 00000000 FB", 0, 0},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        Stm f;
        f.body(c.fill);
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(count_of(r.out, dummy), c.dummies);
        Bytes expected = from_hex(c.code);
        Bytes code = f.after_entry();
        ASSERT_GE(code.size(), expected.size());
        EXPECT_TRUE(same_bytes(expected, Bytes(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(expected.size()))));
        EXPECT_EQ(code.at(expected.size()), 0x54);   // the exit code follows the body
        // This count and the number of dummy lines differ for the NULL statement: it takes an
        // expression number but selects nothing, giving 1 and 0. The NULL parts of "for (;;) ;"
        // take no number, so both stay 0.
        EXPECT_EQ(f.expression_count(), c.count);
    }
}

TEST(Statements, OneReturnLabelBeforeTheExitCode) {
    Stm f;
    f.body([](Trees& t) { t.add(N_RETURN, from_hex("50")).add(N_NULL).add(N_RETURN, from_hex("50")).add(N_NULL); });
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");   // a NULL value selects nothing and counts not
    Bytes code = f.after_entry();
    // The bytes are 1 for the block's begin, 8 for each of two branches, 1 for its end, 4 for the
    // label and 1 for the first byte of the exit code, 23 in all. Both returns share label 4,
    // which is placed once, behind the block's end.
    ASSERT_GE(code.size(), 23u);
    EXPECT_TRUE(same_bytes(from_hex("FA FE 00 0004 00000000 FE 00 0004 00000000 FB FC 00 0004 54"),
                           Bytes(code.begin(), code.begin() + 23)));
    EXPECT_EQ(f.expression_count(), 0u);
    EXPECT_EQ(f.line_kinds(), (std::vector<int>{0, 0, 9, 9, 0}));

    // A value is selected for its effects before the branch.
    f.body([](Trees& t) { t.add(N_RETURN, from_hex("10")).add(N_ID, id_c); });
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, dummy);
    code = f.after_entry();
    ASSERT_GE(code.size(), 15u);
    EXPECT_TRUE(same_bytes(from_hex("FA FE 00 0004 00000001 FB FC 00 0004 54"), Bytes(code.begin(), code.begin() + 15)));
}

TEST(Statements, LineKinds) {
    struct line_case {
        const char* what;
        void (*fill)(Trees&);
        int cod;
        std::vector<int> kinds;   // after the function's and the body's
    };
    // An if writes no record of kind 10 for its condition, unlike a loop: the first case gives 1
    // for the empty if, then 1, 10, 10 for the second if and its two statement parts.
    const line_case cases[] = {
        {"if with else, object output",
         [](Trees& t) { t.add(N_IF).add(N_ID, id_c).add(N_EMPTY).add(N_EMPTY).add(N_IF).add(N_ID, id_c).add(N_ID, id_c).add(N_ID, id_c); },
         1, {1, 1, 10, 10}},
        {"if with else, assembly output",
         [](Trees& t) { t.add(N_IF).add(N_ID, id_c).add(N_ID, id_c).add(N_ID, id_c); },
         2, {1, 10, 12, 10}},
        {"do with a statement body, assembly output",
         [](Trees& t) { t.add(N_DO).add(N_ID, id_c).add(N_ID, id_c); },
         2, {4, 10, 12, 10}},
        {"do with a block, assembly output",
         [](Trees& t) { t.add(N_DO).add(N_BLOCK, u16(0)).add(N_E_BLOCK).add(N_ID, id_c); },
         2, {4, 0, 12, 10}},
        {"for, switch-free kinds",
         [](Trees& t) {
             // The inner block gives one record of kind 0 where it begins and none where it ends;
             // the closing 0 of the expected list belongs to the function's body.
             t.add(N_FOR).add(N_NULL).add(N_BLOCK, u16(0)).add(N_BREAK).add(N_CONTINUE).add(N_GOTO, u16(1)).add(N_E_BLOCK)
                 .add(N_NULL).add(N_NULL);
         },
         1, {3, 0, 7, 8, 6, 10}},
        {"labels",
         [](Trees& t) { t.add(N_GLABEL, u16(1)).add(N_CLABEL, u16(1)).add(N_DLABEL, u16(2)).add(N_EMPTY); },
         1, {11, 11, 11}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        Stm f;
        f.c.COD = static_cast<std::int16_t>(c.cod);
        f.body(c.fill);
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << r.out;
        // Assembly output has a record of kind 12 between the function's and the body's. For the
        // plain if with else the full list is thus 0, 12, 0, 1, 10, 12, 10, 0.
        std::vector<int> expected = c.cod == 2 ? std::vector<int>{0, 12, 0} : std::vector<int>{0, 0};
        expected.insert(expected.end(), c.kinds.begin(), c.kinds.end());
        expected.push_back(0);
        EXPECT_EQ(f.line_kinds(), expected);
    }
}

TEST(Statements, ElseLineStandsOneLineBefore) {
    Stm f;
    f.c.COD = 2;
    // IF at line 1, its condition 2, then 3, else 4.
    Trees t;
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3));
    // The list number of the IF node is taken from the tree builder, so the check holds if nodes
    // are added before it.
    std::uint32_t first = t.n + 1;
    t.add(N_IF).add(N_ID, id_c).add(N_ID, id_c).add(N_ID, id_c).add(N_E_BLOCK).add(N_E_FILE);
    f.trees = t.bytes;
    ASSERT_EQ(f.run().exit_code, 1);
    Bytes s = f.section(1);
    pcode_in in = pcode_in_bytes(s);
    pcode_rec r;
    ea_rec o1, o2;
    std::vector<std::uint32_t> twelve;
    while (pcode_read(in, r, o1, o2) == prs_ok)
        if (r.opcode == op_line && (r.flags & 0xFF) == 12) twelve.push_back(r.label * 1000u + r.value);
    // The body's line, then the else's (line and list number less one).
    ASSERT_EQ(twelve.size(), 2u);
    // Line and list number were packed as line * 1000 + number, so one comparison checks both when
    // they are equal. With the IF at 4 the else part is at 7, its record must say 6 and 6, and the
    // packed value is 6006.
    EXPECT_EQ(twelve[1], (first + 3 - 1) * 1001u);
}

TEST(Statements, TraceOfStatementLines) {
    Stm f;
    // The bit 0x0100 adds the "line" trace; 0x0008 keeps the dummy trace that the other tests use
    // alone.
    f.extra.C = 0x0108;
    f.body([](Trees& t) { t.add(N_WHILE).add(N_NULL).add(N_ID, id_c); });
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "line : 3\nline : 4\nline : 5\n" + dummy);
}

TEST(Statements, TreeEndingInsideAStatement) {
    Stm f;
    Trees t;
    // The tree ends after the loop's body, where its condition should be read. This counts as a
    // failed read, with exit code 9.
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_WHILE).add(N_EMPTY);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_TRUE(f.scratch_left().empty());

    // An expression cut short inside its operands.
    t = Trees();
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_ASSIGN, from_hex("10 00")).add(N_ID, id_c);
    f.trees = t.bytes;
    r = f.run();
    EXPECT_EQ(r.out, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);

    // A statement part that is not the statement's child.
    t = Trees();
    // Here the file can be read to its end, but a block end stands in the condition's place. That
    // is an internal error with exit code 11, not a read error.
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_WHILE).add(N_EMPTY).add(N_E_BLOCK).add(N_E_FILE);
    f.trees = t.bytes;
    r = f.run();
    EXPECT_EQ(r.out, "       t.c       4823 (?)  INTERNAL ERROR\n");
    EXPECT_EQ(r.exit_code, 11);
}

TEST(Statements, ThousandStatementsInTheNodePool) {
    Stm f;
    f.body([](Trees& t) {
        // Each assignment is three nodes, so one function body holds 3000 of them besides the
        // frame. Every assignment must be selected once and numbered once.
        for (int i = 0; i < 1000; ++i) t.add(N_ASSIGN, from_hex("10 00")).add(N_ID, id_c).add(N_CONST, from_hex("10 0001"));
    });
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out.substr(0, 200);
    EXPECT_EQ(count_of(r.out, dummy), 1000u);
    EXPECT_EQ(f.expression_count(), 1000u);
}

} // namespace
