// Source input, statement fields, input frames and the statement records
// between the passes: real sources through qzasm, and the frame stack, pool
// and record packing directly.
#include "assembler/core/tests/asm_run.h"
#include "assembler/core/run.h"

#include <cstring>

#include "assembler/core/asm.h"
#include "assembler/preproc/preproc.h"

using asmtest::assemble;

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// Joins the bodies of the 0x9C records, headers included, so the expected strings below start with
// a flag byte, a two-byte V10 address and a byte count. In "80 00 00 02 01 02" the address is 0,
// the count is 2 and the data is 01 02. A second record would add another header in the middle, so
// these comparisons also fix how the data is grouped.
qztest::Bytes data_body(const qztest::TempDir& t, const char* obj = "t.OBJ")
{
    qztest::Bytes all;
    for (const asmtest::Rec& r : asmtest::records(t.read(obj)))
        if (r.type == 0x9C) all.insert(all.end(), r.body.begin(), r.body.end());
    return all;
}

TEST(QzasmSource, MissingEndIsSupplied)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n NOP\n");
    // An error gives exit code 2 and leaves no object file, even though the missing line was
    // supplied; a warning alone, as in the next test, still exits with 0.
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.mentions(" 103 (E) .END NOT FOUND")) << r.out;
    EXPECT_FALSE(t.exists("t.OBJ"));
    // The supplied line is listed as " .END ;".
    EXPECT_NE(t.read_text("t.LIS").find(" .END ;"), std::string::npos);
}

TEST(QzasmSource, OverlongLineIsCutAndContinued)
{
    qztest::TempDir t;
    // 255 kept characters end in "9"; the 256th ("Z") is dropped; the rest
    // ("NOP" indented) is the next line.
    std::string first = " .DATA.B 1 ;" + std::string(255 - 12 - 1, 'x') + "9";
    // The 12 characters of the statement and its semicolon, 242 of filler and the final "9" make
    // exactly 255, so "Z" is the first character over the limit. A change to the statement text
    // must keep this sum.
    ASSERT_EQ(first.size(), 255u);
    std::string src = " .CPU V10\n" + first + "Z" + " .DATA.B 2\n .END\n";
    asmtest::Run r = assemble(t, src, {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 2 837 (W) SOURCE STATEMENT TOO LONG")) << r.out;
    EXPECT_EQ(r.exit, 0);
    // The 02 shows that the tail after "Z" was assembled as a statement of its own and not lost in
    // the comment of the cut line.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 02 01 02"), data_body(t)));
}

TEST(QzasmSource, LabelsAndOperations)
{
    qztest::TempDir t;
    std::string longname(40, 'L');
    asmtest::Run r = assemble(t, " .CPU V10\n .SECTION A,CODE,LOCATE=0\nLAB NOP\n LAB NOP\n X: NOP\n" + longname +
                                     " NOP\n .DATA.W LAB,X\n .DATA.W " + longname.substr(0, 32) +
                                     "\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 4 300 (E) ILLEGAL MNEMONIC")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 6 800 (W) SYMBOL NAME TOO LONG")) << r.out;
    // LAB at 0, X at 4 (an unknown operation still takes two bytes), the
    // long name cut to 32 at 6.
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("80 00 00 0E 00 00 00 00 00 00 00 00 00 00 00 04 00 06"), data_body(t)));
}

TEST(QzasmSource, ContinuationLines)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B 1,\n+2,\n+ ; only a comment\n+3\n+4\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 6 108 (E) ILLEGAL CONTINUATION LINE")) << r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 03 01 02 03"), data_body(t)));
}

TEST(QzasmSource, DoubleByteCharacters)
{
    qztest::TempDir t;
    const std::string sjis = "\x82\xA0";
    asmtest::Run r = assemble(t, " .CPU V10\n NOP ; " + sjis + "\n .END\n");
    EXPECT_EQ(r.exit, 0);
    EXPECT_FALSE(r.mentions("838")) << r.out;
    r = assemble(t, " .CPU V10\n .SDATA \"" + sjis + "\"\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 2 838 (W) ILLEGAL CHARACTER CODE")) << r.out;
    r = assemble(t, " .CPU V10\n .SDATA \"" + sjis + "\"\n .END\n", {"-SJIS", "-SECRET_OPTION=OBJECT"});
    EXPECT_FALSE(r.mentions("838")) << r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 02 82 A0"), data_body(t)));
    // A control character is blanked.
    r = assemble(t, " .CPU V10\n .DATA.B\x01" "5\n .END\n", {"-SECRET_OPTION=OBJECT"});
    // The 01 byte turns into the blank that separates operation and operand. The source literal is
    // split before the 5 because a hex escape would otherwise take that digit as part of itself.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 01 05"), data_body(t)));
}

TEST(QzasmSource, PushedBackLineAssembledOnce)
{
    qztest::TempDir t;
    // The trailing comma makes the assembler look at the next line for a continuation. That line
    // does not start with "+", so it has to be handed back and read again as a statement; losing
    // it would drop the 04, and assembling it twice would repeat it.
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B 1,2,\n .DATA.B 4\n .END\n", {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 03 01 02 04"), data_body(t)));
    // The listing shows each line once.
    std::string lis = t.read_text("t.LIS");
    EXPECT_EQ(lis.find(".DATA.B 4"), lis.rfind(".DATA.B 4"));
}

TEST(QzasmSource, UnknownMnemonicReportedOnceInPassTwo)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n FOO R0\n .END\n");
    int count = 0;
    // The whole line is compared, so a second report of the same statement from the other pass
    // would raise the count to 2.
    for (const std::string& l : r.lines)
        if (l == "t.src 2 300 (E) ILLEGAL MNEMONIC") ++count;
    EXPECT_EQ(count, 1) << r.out;
    EXPECT_EQ(r.exit, 2);
}

TEST(QzasmSource, CrLfTwin)
{
    // Each variant gets its own directory, since both runs write t.OBJ and the two files are
    // compared afterwards.
    qztest::TempDir a, b;
    const char* lf = " .CPU V10\n ADD.B #1,R0H\n .DATA.W 1,2\n .END\n";
    const char* crlf = " .CPU V10\r\n ADD.B #1,R0H\r\n .DATA.W 1,2\r\n .END\r\n\x1a";
    EXPECT_EQ(assemble(a, lf).exit, 0);
    EXPECT_EQ(assemble(b, crlf).exit, 0);
    EXPECT_TRUE(qztest::same_bytes(a.read("t.OBJ"), b.read("t.OBJ")));
}

TEST(QzasmSource, IncludeFilesAreListed)
{
    qztest::TempDir t;
    t.write("inc.h", " .DATA.B 5\n .DATA.B 6\n");
    asmtest::Run r = assemble(t, " .CPU V10\n .INCLUDE \"inc.h\"\n .DATA.B 7\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 03 05 06 07"), data_body(t)));
    std::vector<std::string> lis = asmtest::text_lines(t.read_text("t.LIS"));
    std::vector<std::string> texts;
    // The source text of a listing line starts at column 40. Shorter lines and those that begin
    // with a form feed carry no statement and are skipped.
    for (const std::string& l : lis)
        if (l.size() > 40 && l[0] != '\f') texts.push_back(l.substr(40));
    std::vector<std::string> want = {" .CPU V10", " .INCLUDE \"inc.h\"", " .DATA.B 5", " .DATA.B 6",
                                     " .DATA.B 7", " .END"};
    // Stops the test before the loop could index past the end of texts; lines after the six wanted
    // ones are allowed.
    ASSERT_GE(texts.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(texts[i], want[i]) << i;
}

// ---------------------------------------------------------------- frames and pool

TEST(QzasmFrames, PoolBlocksComeBackZeroed)
{
    PpFrameState fs;
    void* a = pp_alloc(fs, PP_CLASS_TEXT, 0);
    // Fills the block with a nonzero pattern, so the zero check after the second allocation can
    // only pass if the pool cleared it.
    std::memset(a, 0xAB, pp_class_size(fs, PP_CLASS_TEXT));
    // pp_free sets the caller's pointer to null, so the address is kept here to recognise the
    // recycled block.
    void* keep = a;
    std::size_t before = pp_free_count(fs, PP_CLASS_TEXT);
    pp_free(fs, PP_CLASS_TEXT, a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(pp_free_count(fs, PP_CLASS_TEXT), before + 1);
    void* b = pp_alloc(fs, PP_CLASS_TEXT, 0);
    EXPECT_EQ(b, keep);   // recycled within its class
    const unsigned char* p = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < pp_class_size(fs, PP_CLASS_TEXT); ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(pp_class_size(fs, PP_CLASS_TOKEN), 264u);
    pp_free(fs, PP_CLASS_TEXT, b);
}

TEST(QzasmFrames, PushedBackLineComesFirstOnceWithItsMessages)
{
    PpFrameState fs;
    pp_frames_start(fs);
    int reads = 0;
    int macro_lines = 0;
    std::vector<int> raised;
    fs.hooks.read_line[0] = [&reads](char* line) {
        ++reads;
        std::snprintf(line, kPpLineSize, "line %d", reads);
        return 0;
    };
    // An exhausted macro frame pops itself and returns -1, after which pp_frame_next_line goes on
    // with the frame below. The counter is printed before it is lowered, so a value of 1 yields
    // "macro 1" and then the end.
    fs.hooks.read_line[1] = [&fs, &macro_lines](char* line) {
        if (macro_lines == 0) {
            pp_frame_pop(fs);
            return -1;
        }
        std::snprintf(line, kPpLineSize, "macro %d", macro_lines--);
        return 0;
    };
    fs.hooks.raise_message = [&raised](int n) { raised.push_back(n); };
    pp_frame_push(fs, PP_FRAME_SOURCE);
    char line[kPpLineSize];
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "line 1");
    std::uint16_t msgs[2] = {837, 838};
    pp_push_back(fs, "line 1", 0, msgs, 2);
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "line 1");
    EXPECT_EQ(raised, (std::vector<int>{837, 838}));
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "line 2");

    // A line pushed back below a macro frame is the next line after the
    // expansion ends.
    pp_push_back(fs, "line 2", 0, nullptr, 0);
    pp_frame_push(fs, PP_FRAME_MACRO);
    macro_lines = 1;
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "macro 1");
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "line 2");
    ASSERT_EQ(pp_frame_next_line(fs, line), 0);
    EXPECT_STREQ(line, "line 3");
}

TEST(QzasmFrames, IndentationColumn)
{
    PpFrameState fs;
    pp_frames_start(fs);
    struct Case {
        std::string line;
        bool label;
        unsigned column;
    };
    // The expected column is that of the operation plus 8, with tabs running to the next multiple
    // of 8: "LAB:" ends at 4, the tab leads to 8, and the result is 16. From 210 the sum would be
    // 218, but the column stops at 217.
    const Case cases[] = {
        {std::string(205, ' ') + "CALL", false, 213},
        {std::string(210, ' ') + "CALL", false, 217},
        {std::string(8, ' ') + "CALL", false, 16},
        {"\tCALL", false, 16},
        {"LAB:\tCALL", true, 16},
        {"LAB CALL", true, 12},
    };
    for (const Case& c : cases) {
        // The push takes its column from the line saved last, so the save has to come first. The
        // pop in each round empties the stack again, which the final check for column 0 relies on.
        pp_save_calling_line(fs, c.line.c_str(), c.label);
        pp_indent_push(fs, true);
        EXPECT_EQ(pp_indent_column(fs), c.column) << c.line.size();
        pp_indent_pop(fs);
    }
    EXPECT_EQ(pp_indent_column(fs), 0);
}

TEST(QzasmFrames, IncludeMarksAndDigits)
{
    PpFrameState fs;
    pp_frames_start(fs);
    pp_frame_push(fs, PP_FRAME_SOURCE);
    PpLineMarkInput in;
    in.include_depth = 12;
    PpLineMarks m = pp_line_marks(fs, in);
    EXPECT_EQ(m.mark, 'I');
    EXPECT_EQ(m.digits[0], '1');
    EXPECT_EQ(m.digits[1], '2');
    in.include_depth = 3;
    m = pp_line_marks(fs, in);
    EXPECT_EQ(m.mark, 'I');
    EXPECT_EQ(m.digits[0], '3');
    EXPECT_EQ(m.digits[1], ' ');
    // The include depth goes back to 0 so that the conditional depth alone decides the mark.
    in.include_depth = 0;
    in.cond_depth = 1;
    EXPECT_EQ(pp_line_marks(fs, in).mark, 'C');
    in.assembling = false;
    m = pp_line_marks(fs, in);
    EXPECT_EQ(m.mark, ' ');
    EXPECT_EQ(m.flags & 0x01, 0x01);
    // The structure frame on top gives "S" although the input still has a conditional depth of 1
    // and is not assembling.
    pp_frame_push(fs, PP_FRAME_STRUCT);
    EXPECT_EQ(pp_line_marks(fs, in).mark, 'S');
}

// ---------------------------------------------------------------- field packing

TEST(QzasmRecords, FieldPacking)
{
    // The 16-bit field at offset 0 is inserted in front of the existing code, not written over it,
    // so two bytes become four. A resolved field leaves the list once it is packed.
    AsInsn insn;
    insn.code = {0xAA, 0xBB};
    AsField f;
    f.kind = 1;
    f.bit_offset = 0;
    f.width = 16;
    f.flags = FIELD_RESOLVED;
    f.value[1] = 0x1234;
    insn.fields.push_back(f);
    as_pack_fields(as, insn);
    EXPECT_EQ(insn.code, (std::vector<std::uint8_t>{0x12, 0x34, 0xAA, 0xBB}));
    EXPECT_TRUE(insn.fields.empty());

    // This field is merged into the existing bytes and the length stays at two. Bits count from
    // the most significant end, so offset 5 with width 3 is the low three bits of the first byte:
    // F0 with 5 put in gives F5.
    AsInsn bits;
    bits.code = {0xF0, 0x00};
    AsField b;
    b.kind = 200;
    b.bit_offset = 5;
    b.width = 3;
    b.flags = FIELD_RESOLVED;
    b.value[1] = 5;
    bits.fields.push_back(b);
    as_pack_fields(as, bits);
    EXPECT_EQ(bits.code, (std::vector<std::uint8_t>{0xF5, 0x00}));
}

} // namespace
