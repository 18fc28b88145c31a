// qzpeep run as a program on fixture E (input h.ILG): start-up, refusals,
// the pass-through of code and data, blocks, the page budget and the
// writer's location and table records.
#include "host/bytes.h"
#include "improver/tests/records.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;
using qztest::Bytes;
using namespace peeprec;

// A record's length in the final code on CPU 5.
std::uint16_t length_of(std::uint8_t op, std::uint16_t flags, std::vector<ea_rec> ops) {
    pcode_rec r;
    r.opcode = op;
    r.flags = static_cast<std::uint16_t>(flags | ops.size());
    if (!ops.empty()) r.op1 = &ops[0];
    if (ops.size() > 1) r.op2 = &ops[1];
    return pcode_len(r, 5);
}

int count_prefix(const qztest::RunResult& r, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : r.out_lines())
        if (l.rfind(prefix, 0) == 0) ++n;
    return n;
}

TEST(Peep, CommandLineChecked) {
    Fixture f;
    qztest::RunResult r = f.run(peep, {"-v", "BS1.0E"});
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(r.out, message_line("3307 (F)  COMPILER VERSION MISMATCH \"QZPEEP\"") + "\n");
}

TEST(Peep, BadInputStopsWithItsNumber) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> make;
        int number;
        int exit_code;
    } cases[] = {
        {"NOP", [](Fixture& f) { section0(f.pcode); put(f.pcode, {0xFF, 0, 0, 0, 0, 0, 1}); }, 4655, 11},
        {"mode 9",
         [](Fixture& f) {
             section0(f.pcode);
             put(f.pcode, {0x0C, 0x00, 0x01, 0, 0, 0, 1, 0x90, 0x00});
         },
         4657, 11},
        {"operand count 3", [](Fixture& f) { put(f.pcode, {0x0C, 0x00, 0x03, 0, 0, 0, 1}); }, 4663, 11},
        {"function without label",
         [](Fixture& f) {
             ltab_rec fn;
             fn.kind = 12;
             fn.label = 9;
             fn.name = "f";
             ltab_write_function(f.table_tail, fn);
         },
         4656, 11},
        {"kind 13", [](Fixture& f) { f.table.push_back(13); }, 4651, 11},
        {"end record of section 260", [](Fixture& f) { f.unit_sections = {{260, 0, 0, 0, 0}}; }, 4712, 11},
        {"code section 260", [](Fixture& f) { put(f.pcode, {0xF7, 0, 1, 4}); }, 4712, 11},
        {"branch to a label not in the table", [](Fixture& f) { section0(f.pcode); branch(f.pcode, 0, 5); },
         4656, 11},
        {"table cut short", [](Fixture& f) { f.end_records = false; f.table = {14, 0}; }, 3302, 9},
        {"record cut short", [](Fixture& f) { put(f.pcode, {0x54, 0, 0, 0}); }, 3302, 9},
    };
    for (const Case& c : cases) {
        Fixture f;
        c.make(f);
        qztest::RunResult r = f.run(peep);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out;
        std::string text = c.number >= 4000 ? std::to_string(c.number) + " (?)  INTERNAL ERROR"
                                            : std::to_string(c.number) + " (F)  CANNOT INPUT INTERNAL FILE";
        EXPECT_EQ(r.out, "       h.c       " + text + "\n") << c.what;
        EXPECT_TRUE(f.left_over().empty()) << c.what;
        EXPECT_FALSE(f.dir.exists("h.ILP")) << c.what;
    }
}

TEST(Peep, PassThroughKeepsCodeAndData) {
    Fixture f;
    put(f.pcode, {0xF7, 0, 0, 0, 0x54, 0, 0, 0, 0, 0, 1, 0xF7, 2, 0, 0, 0xF2, 1, 0, 0, 0, 1, 0, 0, 0x12, 0x34, 0, 0});
    f.label_counter = 3;
    f.last_label = 77;
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(qztest::same_bytes(f.pcode, f.section_of("h.ILP", 1)));
    Bytes t;
    put(t, {0x06, 0, 1, 0, 0, 0, 0, 0, 2, 0x0F, 0, 0, 0, 0});
    t.insert(t.end(), 32, 0);
    put(t, {0x0E, 0, 77, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(qztest::same_bytes(t, f.section_of("h.ILP", 3)));
    Bytes common = f.section_of("h.ILP", 2);
    ASSERT_GE(common.size(), 4u);
    EXPECT_EQ(host::get_be32(common.data()), 77u);   // the label counter of the end record
    EXPECT_TRUE(f.left_over().empty());
}

TEST(Peep, FunctionRecordWrittenBackWithEmptyListsAndImportsAhead) {
    Fixture f;
    function_start(f, f.pcode);
    insn(f.pcode, op_mov, 0x10, {imm(5), reg(0x20)});
    put(f.pcode, {0xF0, 0x12, 0x34});   // .IMPORT in the middle of the function
    rts(f.pcode);
    put(f.pcode, {0xF4, 1, 0, 0, 0, 2, 0x54, 0, 0, 0, 0, 0, 1});   // .RES, then code, passed as bytes
    ltab_write_label(f.table, 2, 0x1234, 0, 0);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 1;
    fn.name = "main";
    fn.frame_size = 2;
    fn.mtor = {{7, 0x20}};
    fn.rtor = {{0x21, 0x22}};
    fn.dele = {9};
    fn.rchg = {{0x83, 0x84}};
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes s1 = f.section_of("h.ILP", 1);
    // The .SECTION before the function is a window of its own, written
    // before the function's window is read.
    Bytes expect;
    section0(expect);
    put(expect, {0xF0, 0x12, 0x34});
    label(expect, lk_function, 1);
    insn(expect, op_mov, 0x10, {imm(5), reg(0x20)});
    rts(expect);
    put(expect, {0xF4, 1, 0, 0, 0, 2, 0x54, 0, 0, 0, 0, 0, 1});
    EXPECT_TRUE(qztest::same_bytes(expect, s1));
    Bytes s3 = f.section_of("h.ILP", 3);
    Bytes name = {4, 'm', 'a', 'i', 'n', 0, 0, 0, 0};
    EXPECT_NE(std::search(s3.begin(), s3.end(), name.begin(), name.end()), s3.end()) << qztest::hex_dump(s3);
}

TEST(Peep, BlockTrace) {
    Fixture f;
    f.extra.P = 0x1000;
    function_start(f, f.pcode);
    for (int i = 0; i < 14; ++i) insn(f.pcode, op_inc, 0, {reg(0x00)});
    branch(f.pcode, 0, 2);   // 15 records, then the BRANCH: a second chunk
    label(f.pcode, lk_inner, 2);
    insn(f.pcode, op_inc, 0, {reg(0x00)});
    label(f.pcode, lk_short, 0xC101);   // no block of its own
    insn(f.pcode, op_inc, 0, {reg(0x00)});
    branch(f.pcode, 0, 3);
    label(f.pcode, lk_case, 3);
    line(f.pcode, 7);
    line(f.pcode, 8);
    branch(f.pcode, 0, 4);
    label(f.pcode, lk_case, 4);
    rts(f.pcode);
    for (std::uint16_t l : {2, 3, 4}) ltab_write_label(f.table, 2, l, 0, 0);
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Blocks: the .SECTION before the function, the function's first (two
    // nodes), label 2 with the short label inside, label 3 with its LINE
    // records, label 4.
    EXPECT_EQ(count_prefix(r, ">>>> BLOCK ("), 5) << r.out;
    EXPECT_EQ(count_prefix(r, "    ---- NODE ("), 6) << r.out;
    // Each record as the code generator's trace line.
    EXPECT_TRUE(has_line(r, "L2:     ;LABEL      (*inner label*)")) << r.out;
    EXPECT_EQ(count_prefix(r, "        INC.B"), 16) << r.out;
}

TEST(Peep, BlockOfOnlyLineRecordsDropped) {
    Fixture f;
    f.extra.P = 0x1000;
    function_start(f, f.pcode);
    branch(f.pcode, 0, 2);
    line(f.pcode, 1);
    line(f.pcode, 2);
    label(f.pcode, lk_case, 2);
    rts(f.pcode);
    ltab_write_label(f.table, 2, 2, 0, 0);
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(count_prefix(r, ">>>> BLOCK ("), 3) << r.out;   // .SECTION, function, label 2
    Bytes s1 = f.section_of("h.ILP", 1);
    EXPECT_EQ(std::find(s1.begin(), s1.end(), 0xF9), s1.end()) << qztest::hex_dump(s1);
}

// Records before a frame MOV in one block: the MOV is the 239th counted
// record. The function's label, read while the block before was built,
// counts there, not in its own block.
TEST(Peep, BlockLimitBeforeFrameMoveAndAt240) {
    for (bool frame_move : {true, false}) {
        Fixture f;
        f.extra.P = 0x1000;
        function_start(f, f.pcode);
        for (int i = 0; i < 238; ++i) insn(f.pcode, op_inc, 0, {reg(0x00)});
        if (frame_move)
            insn(f.pcode, op_mov, 0x10 | PF_FPA, {imm(4), reg(0x20)});
        else
            insn(f.pcode, op_mov, 0x10, {imm(4), reg(0x20)});
        insn(f.pcode, op_inc, 0, {reg(0x00)});
        insn(f.pcode, op_inc, 0, {reg(0x00)});
        rts(f.pcode);
        qztest::RunResult r = f.run(peep);
        ASSERT_EQ(r.exit_code, 1) << r.out;
        std::vector<std::string> lines = r.out_lines();
        int second = -1;
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (lines[i].rfind(">>>> BLOCK (", 0) == 0) second = static_cast<int>(i);
        ASSERT_GT(second, 0) << frame_move;
        // The record printed first in the second block, behind its first
        // chunk's line, as the code generator's trace line.
        ASSERT_LT(static_cast<std::size_t>(second) + 2, lines.size());
        EXPECT_EQ(lines[static_cast<std::size_t>(second) + 1].rfind("    ---- NODE (0)", 0), 0u);
        const std::string& first = lines[static_cast<std::size_t>(second) + 2];
        if (frame_move)
            EXPECT_EQ(first.rfind("        MOV<fpa>.W", 0), 0u) << first;
        else
            EXPECT_EQ(first.rfind("        INC.B", 0), 0u) << first;   // the 240th record
        EXPECT_TRUE(qztest::same_bytes(f.pcode, f.section_of("h.ILP", 1)));
    }
}

// A function of several hundred records in small blocks.
void big_function(Fixture& f) {
    function_start(f, f.pcode);
    for (int b = 0; b < 60; ++b) {
        std::uint16_t l = static_cast<std::uint16_t>(10 + b);
        for (int i = 0; i < 6; ++i) insn(f.pcode, op_mov, 0x10, {imm(b * 10 + i), reg(static_cast<std::uint8_t>(0x20 + i))}, static_cast<std::uint32_t>(b));
        // Each block branches past the next one: no branch goes.
        branch(f.pcode, 6, static_cast<std::uint16_t>(b == 59 ? 10 : l + 1));
        label(f.pcode, lk_case, l);
        ltab_write_label(f.table, 3, l, 0, 0);
    }
    rts(f.pcode);
}

TEST(Peep, PageBudgetKeepsEveryRecordInOrder) {
    for (bool budget : {false, true}) {
        Fixture f;
        big_function(f);
        qztest::RunResult r = budget ? f.run(peep, {"-v", "BS1.0E", "h.ilc"}, {{"QZPEEP_PAGES", "4"}}) : f.run(peep);
        ASSERT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(qztest::same_bytes(f.pcode, f.section_of("h.ILP", 1))) << budget;
        // Section size: the sum of the records' lengths.
        pcode_in in = pcode_in_bytes(f.pcode);
        pcode_rec rec;
        ea_rec o1, o2;
        std::uint32_t size = 0;
        while (pcode_read(in, rec, o1, o2) == prs_ok) {
            std::uint16_t n = pcode_len(rec, 5);
            if (n != pcode_no_length) size += n;
        }
        Bytes s3 = f.section_of("h.ILP", 3);
        Bytes kind6 = {6, 0, 1, 0, 0};
        auto at = std::search(s3.begin(), s3.end(), kind6.begin(), kind6.end());
        ASSERT_NE(at, s3.end());
        EXPECT_EQ(host::get_be32(&*(at + 5)), size) << budget;
    }
}

TEST(Peep, WriterLocationAndLabelRecords) {
    Fixture f;
    function_start(f, f.pcode);
    insn(f.pcode, op_inc, 0, {reg(0x00)});
    label(f.pcode, lk_inner, 2);           // nothing refers to it
    insn(f.pcode, op_mov, 0x10 | PF_UAD, {imm(6, UMISC), reg(0x20)});
    insn(f.pcode, op_add, 0x10 | PF_UAD, {reg(0x27), reg(0x20)});
    insn(f.pcode, op_mov, 0x10 | PF_UAD, {imm(8, UMISC | OFFMISC), reg(0x20)});
    insn(f.pcode, op_inc, 0, {reg(0x00)});
    label(f.pcode, lk_short, 0xC101);
    branch(f.pcode, 1, 3);
    label(f.pcode, lk_case, 3);
    ea_rec rv = reg(0x21);
    ea_rec a;
    a.mode = ea_abs << 4;
    a.misc = LMISC | REPMISC;
    a.label = 3;
    a.regvar = 0x55;
    insn(f.pcode, op_mov, 0x10, {a, rv});
    for (int i = 0; i < 20; ++i) insn(f.pcode, op_inc, 0, {reg(0x00)});
    rts(f.pcode);
    ltab_write_label(f.table, 2, 2, 0, 0);
    ltab_write_label(f.table, 3, 3, 0, 0);
    // With one page of chunks the last block's second chunk pushes the two
    // blocks before it out of the window: the inner label's block is written
    // before the window ends, when a branch read later might still refer
    // to the label, so its LABEL is written though unreferenced.
    qztest::RunResult r = f.run(peep, {"-v", "BS1.0E", "h.ilc"}, {{"QZPEEP_PAGES", "1"}});
    ASSERT_EQ(r.exit_code, 1) << r.out;

    Bytes loc = f.section_of("h.ILP", 7);
    Bytes expect;
    loc_write_label(expect, 1);
    loc_write_label(expect, 2);
    loc_write_value(expect, 5, 0x00, 6);         // in front of the ADD
    loc_write_value(expect, 6, 0x10, 8);         // in front of the INC
    // The BRN's location: the lengths of the records before it, on CPU 5.
    std::uint16_t mov_len = length_of(op_mov, 0x10, {imm(6), reg(0x20)});
    std::uint16_t add_len = length_of(op_add, 0x10, {reg(0x27), reg(0x20)});
    std::uint16_t inc_len = length_of(op_inc, 0, {reg(0x00)});
    std::uint32_t at_branch = inc_len + mov_len + add_len + mov_len + inc_len;
    loc_write_branch(expect, 4, at_branch, 3);
    loc_write_label(expect, 3);
    EXPECT_TRUE(qztest::same_bytes(expect, f.section_of("h.ILP", 7)));

    // The inner label written early stays; the short label is not written.
    Bytes s1 = f.section_of("h.ILP", 1);
    Bytes inner = {0xFC, 0, 0, 2}, shortl = {0xFC, 4, 0xC1, 0x01};
    EXPECT_NE(std::search(s1.begin(), s1.end(), inner.begin(), inner.end()), s1.end());
    EXPECT_EQ(std::search(s1.begin(), s1.end(), shortl.begin(), shortl.end()), s1.end());
    // The operand with a register-variable word loses it.
    Bytes plain;
    a.misc = LMISC;
    insn(plain, op_mov, 0x10, {a, rv});
    EXPECT_NE(std::search(s1.begin(), s1.end(), plain.begin(), plain.end()), s1.end()) << qztest::hex_dump(s1);
    Bytes s3 = f.section_of("h.ILP", 3);
    Bytes rec2;
    ltab_write_label(rec2, 2, 2, 0, inc_len);
    EXPECT_NE(std::search(s3.begin(), s3.end(), rec2.begin(), rec2.end()), s3.end()) << qztest::hex_dump(s3);
}

}  // namespace

namespace {

TEST(Peep, OutputReadByTheOutputPass) {
    Fixture f;
    big_function(f);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 1;
    fn.name = "main";
    fn.mtor = {{7, 0x20}};
    fn.save_mask = 0x003C;   // R2 to R5, which the function's code sets
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
    ltab_write_symbol(f.table_tail, 10, 200, 0, 0, 0, "ext");
    f.unit_sections = {{0, 999, 0, 0, 0}};   // the code size is the improver's to write
    qztest::RunResult r = f.run(peep);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // The output pass reads the table whole (its counts traced); it then
    // encodes the records up to the end, or up to the first whose encoder
    // is still to come.
    f.extra.A = 0x0008;
    std::remove(f.dir.file("h.ilc").c_str());   // rewritten with the new EXTRA word
    r = f.run("qzemit");
    EXPECT_TRUE(has_line(r, "\tA_ASDTN=(61)\tA_ASMCN=(63)")) << r.out;
    if (r.exit_code != 1) {
        EXPECT_TRUE(has_line(r, message_line("4678 (?)  INTERNAL ERROR"))) << r.out;
        EXPECT_EQ(r.exit_code, 11);
    }
    EXPECT_TRUE(f.left_over().empty());
}

}  // namespace
