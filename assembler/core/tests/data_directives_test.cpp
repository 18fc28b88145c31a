// Data and storage directives, output switches, symbol scope, listing
// control, END and LINE, through qzasm.
#include "assembler/core/tests/asm_run.h"

using asmtest::assemble;
using asmtest::records;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// All plain data bytes of the module in record order (A = 2).
qztest::Bytes data_bytes(const qztest::TempDir& t)
{
    qztest::Bytes out;
    for (const asmtest::Rec& r : records(t.read("t.OBJ"))) {
        // Repeat records have the same type but begin their body with C0, so they are left out
        // here.
        if (r.type != 0x9C || r.body[0] != 0x80) continue;
        // The four bytes skipped are the 80, a 2-byte address and a count. A module with 4-byte
        // addresses has a longer header and cannot be read this way.
        out.insert(out.end(), r.body.begin() + 4, r.body.end());
    }
    return out;
}

TEST(QzasmData, StringConstants)
{
    qztest::TempDir t;
    // .SDATAC puts the length 03 before its text and .SDATAZ a zero after it, so an empty string
    // gives just 00. <65> between two strings adds the byte 41 to the same operand.
    asmtest::Run r = assemble(t,
                              " .CPU V10\n .SDATA \"AB\"\"C\"<H'0D><H'0A>\n .SDATAC \"ABC\"\n"
                              " .SDATAZ \"\"\n .SDATA \"X\" <65> \"Y\",\"Z\"\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex("41 42 22 43 0D 0A 03 41 42 43 00 58 41 59 5A"), data_bytes(t)));
    // In order: no quotes, no closing quote, a code too large for a byte, and text straight after
    // the closing quote.
    for (const char* bad : {" .SDATA ABC\n", " .SDATA \"AB\n", " .SDATA <300>\n", " .SDATA \"A\"B\n"}) {
        r = assemble(t, std::string(" .CPU V10\n") + bad + " .END\n");
        EXPECT_EQ(r.exit, 2) << bad << r.out;
    }
}

TEST(QzasmData, ValueRanges)
{
    qztest::TempDir t;
    // Signed and unsigned readings are both accepted, so a byte may run from -128 to 255. 256 and
    // 65536 only draw a warning and are cut to their low bits, 00 and 00 00, which leaves the exit
    // code at 0.
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B -128\n .DATA.B 255\n .DATA.B 256\n"
                                 " .DATA.W -32768,65535\n .DATA.W 65536\n .DATA.L H'FFFFFFFF\n .END\n");
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_FALSE(r.mentions("t.src 2 ")) << r.out;
    EXPECT_FALSE(r.mentions("t.src 3 ")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 4 835 (W) ILLEGAL VALUE IN OPERAND")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 6 835 (W) ILLEGAL VALUE IN OPERAND")) << r.out;
    EXPECT_TRUE(same_bytes(from_hex("80 FF 00 80 00 FF FF 00 00 FF FF FF FF"), data_bytes(t)));
}

// An operator fault in a data operand is reported once, where it is first
// evaluated: in pass 1, or in pass 2 for an operand with a forward reference.
TEST(QzasmData, OperatorMessagesOncePerOperand)
{
    // count is how often the message must appear, and also the total of errors, so a follow-on
    // message of another kind fails the case too. It is 2 for 1/0,2/0 because each operand is
    // reported for itself.
    struct Case {
        const char* cpu;
        const char* line;
        const char* message;
        int count;
    };
    const Case cases[] = {
        {"V10", " .DATA.W 5/0", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V10", " .DATA.L 1/0,2/0", "t.src 1 408 (E) DIVISION BY ZERO", 2},
        {"V10", " .DATAB.B 2,1/0", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V10", " .DATA.B HIGH (1/0)", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V480A", " .DATA.L H'7FFFFFFF*H'7FFFFFFF*H'7FFFFFFF", "t.src 1 402 (E) ILLEGAL VALUE IN OPERAND", 1},
        {"V10", " .DATA.W L1*2", "t.src 1 403 (E) ILLEGAL OPERATION FOR RELATIVE VALUE", 1},
        {"V10", " .DATA.W L1+5/0", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V10", " .DATAB.W 2,L1*2", "t.src 1 403 (E) ILLEGAL OPERATION FOR RELATIVE VALUE", 1},
        // A count that divides by zero: no count, and no second message.
        {"V10", " .RES.B 1/0", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V10", " .DATAB.B 1/0,5", "t.src 1 408 (E) DIVISION BY ZERO", 1},
        {"V10", " .SRES 4/0", "t.src 1 408 (E) DIVISION BY ZERO", 1},
    };
    qztest::TempDir t;
    for (const Case& c : cases) {
        asmtest::Run r = assemble(t, std::string(c.line) + "\nL1: .DATA.W 0\n .END\n",
                                  {std::string("-CPU=") + c.cpu});
        int n = 0;
        for (const std::string& l : r.lines) n += l == c.message;
        EXPECT_EQ(n, c.count) << c.line << "\n" << r.out;
        EXPECT_TRUE(r.has_line("  *****TOTAL ERRORS       " + std::to_string(c.count))) << c.line << r.out;
        EXPECT_EQ(r.exit, 2) << c.line;
    }
}

// A statement that ends after a "," (the next line does not begin with "+")
// has an empty operand; a next line beginning with "+" continues the list.
TEST(QzasmData, ListEndingInAComma)
{
    qztest::TempDir t;
    for (const char* line : {" .DATA.B 1,", " .DATA.W 1,2,", " .DATAB.B 2,", " .SDATA \"A\",",
                             " .SDATAZ \"A\",", " .SRES 1,", " .DATA.B 1,\n+2,"}) {
        asmtest::Run r = assemble(t, std::string(" .CPU V10\n") + line + "\n NOP\n .END\n");
        EXPECT_EQ(r.exit, 2) << line << r.out;
        EXPECT_TRUE(r.has_line("t.src 2 102 (E) SYNTAX ERROR IN DIRECTIVE")) << line << r.out;
        EXPECT_TRUE(r.has_line("  *****TOTAL ERRORS       1")) << line << r.out;
    }
    // The line after the statement is still assembled, after the one byte.
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B 1,\n NOP\n .END\n");
    std::vector<std::string> l = asmtest::text_lines(t.read_text("t.LIS"));
    ASSERT_GT(l.size(), 7u) << r.out;
    // The operand before the comma is kept: 01 is stored at 0000, and the NOP follows at 0001
    // after the error line.
    EXPECT_EQ(l[4], "    2   0000 01                   2      .DATA.B 1,");
    EXPECT_EQ(l[5], "  *****ERROR   102");
    EXPECT_EQ(l[6], "    3   0001 0000                 3      NOP");
    // A continuation line holding just a comment adds no operand and does not end the list, so +3
    // still belongs to it.
    r = assemble(t, " .CPU V10\n .DATA.B 1,\n+2,\n+ ;c\n+3\n .SDATA \"A\",\n+\"B\"\n .END\n");
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(same_bytes(from_hex("01 02 03 41 42"), data_bytes(t))) << r.out;
}

TEST(QzasmData, ImportedValueGetsAFixup)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .IMPORT X\n .DATA.B 1\n .DATA.W X\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    // The imported word is stored as 00 00, right after the byte 01; the fixup below carries the
    // reference.
    EXPECT_TRUE(same_bytes(from_hex("80 00 00 03 01 00 00"), asmtest::first(recs, 0x9C).body));
    // Kind 05, field at address 1, bit offset 0, width 16, import 0.
    EXPECT_TRUE(same_bytes(from_hex("05 00 01 00 10 04 02 00 00 FF"), asmtest::first(recs, 0xA0).body));
}

TEST(QzasmData, RepeatAndStringRepeat)
{
    qztest::TempDir t;
    // Three 2-byte words fill addresses 0 to 5, so the counted string starts at 6 and the section
    // is 6 + 4 = 10 bytes long, the 0A in its record.
    asmtest::Run r = assemble(t, " .SECTION D,DATA\n .DATAB.W 3,H'1234\n .SDATAC \"ABC\"\n .END\n",
                              {"-CPU=V20XA"});
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    EXPECT_TRUE(same_bytes(from_hex("88 15 40 00 00 00 00 00 00 00 0A 00 00 00 02 10 FF C0 01 44 02"),
                           asmtest::first(recs, 0x88).whole));
    qztest::Bytes code;
    bool in_code = false;
    for (const asmtest::Rec& rec : recs) {
        // Everything from the first 9A record onward is kept, so the order and checksums of the
        // records are compared as well.
        if (rec.type == 0x9A) in_code = true;
        if (in_code) code.insert(code.end(), rec.whole.begin(), rec.whole.end());
    }
    // The repeated word is stored once with its count, 03 02 12 34, while the string follows as a
    // plain record.
    EXPECT_TRUE(same_bytes(from_hex("9A 07 00 00 00 00 5E 9C 0F C0 00 00 00 00 00 00 00 03 02 12 34 49"
                                    " 9A 07 00 00 00 00 5E 9C 0D 80 00 00 00 06 04 03 41 42 43 03 FF 03 FD"),
                           code));
    r = assemble(t, " .CPU V10\n .SDATAB 2,\"AB\"\n .DATAB 0,1\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 3 508 (E) ILLEGAL VALUE IN OPERAND")) << r.out;
}

TEST(QzasmData, StorageAndSwitches)
{
    qztest::TempDir t;
    // 400 is more than a length byte can hold. It is reported, but the location still moves on,
    // and not by the wrapped count 400 - 256 = 144.
    asmtest::Run r = assemble(t, " .CPU V10\n .SRESC 400\n .DATA.B 1\n .END\n", {"-SECRET_OPTION=OBJECT"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.has_line("t.src 2 508 (E) ILLEGAL VALUE IN OPERAND")) << r.out;
    // 256 bytes reserved: the data byte is at H'100.
    asmtest::Rec d = asmtest::first(records(t.read("t.OBJ")), 0x9C);
    EXPECT_TRUE(same_bytes(from_hex("80 01 00 01 01"), d.body));

    // The operand faults are an exclusive pair, an unknown word, a missing operand and another
    // unknown word. The label on the last directive only draws a warning.
    r = assemble(t, " .CPU V10\n .OUTPUT OBJ,NOOBJ\n .DEBUG MAYBE\n .DEBUG\n .OUTPUT XYZ\n"
                    "L: .OUTPUT OBJ\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 2 516 (E) EXCLUSIVE DIRECTIVES")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 3 505 (E) ILLEGAL OPERAND")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 4 102 (E) SYNTAX ERROR IN DIRECTIVE")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 5 505 (E) ILLEGAL OPERAND")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 6 811 (W) ILLEGAL SYMBOL DEFINITION")) << r.out;

    // The sizes allowed depend on the CPU: FRG=24 passes on V20XA and gives 511 on V480A, while an
    // unknown keyword gives 505.
    r = assemble(t, " .DISPSIZE FRG=24\n .END\n", {"-CPU=V20XA"});
    EXPECT_EQ(r.exit, 0) << r.out;
    r = assemble(t, " .DISPSIZE FRG=24\n .END\n", {"-CPU=V480A"});
    EXPECT_TRUE(r.has_line("t.src 1 511 (E) ILLEGAL DISPLACEMENT SIZE")) << r.out;
    r = assemble(t, " .DISPSIZE QQQ=16\n .END\n", {"-CPU=V480A"});
    EXPECT_TRUE(r.has_line("t.src 1 505 (E) ILLEGAL OPERAND")) << r.out;

    // The object switched off by the source: no object, nothing deleted.
    t.write("t.OBJ", "old");
    r = assemble(t, " .CPU V10\n .OUTPUT NOOBJ\n NOP\n .END\n");
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(t.read_text("t.OBJ"), "old");
}

TEST(QzasmData, OddAddressWarnsOnce)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .DATA.B 1\n .DATA.W 1,2\n .DATA.B 1\n .RES.L 1\n .END\n");
    int count = 0;
    for (const std::string& l : r.lines) count += l == "t.src 3 816 (W) START ODD ADDRESS";
    EXPECT_EQ(count, 1) << r.out;
    EXPECT_FALSE(r.mentions("t.src 5 816")) << r.out;   // location 6 is even
}

TEST(QzasmData, EndAndScope)
{
    qztest::TempDir t;
    // Without .END the run ends in an error and leaves no module.
    asmtest::Run r = assemble(t, " .CPU V10\n NOP\n");
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.mentions(" 103 (E) .END NOT FOUND")) << r.out;
    EXPECT_FALSE(t.exists("t.OBJ"));

    // Y is exported but never defined, and Z is imported but defined here; both messages name the
    // line of the declaration, not of the label.
    r = assemble(t, " .CPU V10\n .EXPORT Y\n .IMPORT Z\nZ: NOP\n .GLOBAL G1,G2\nG1: NOP\n"
                    " .DATA.W G2\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 2 503 (E) UNDEFINED EXPORT SYMBOL")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 3 518 (E) INVALID IMPORT SYMBOL")) << r.out;
    // .GLOBAL works both ways: G1 is defined and so goes to the export record (94), G2 is not and
    // goes to the import record (8C).
    r = assemble(t, " .CPU V10\n .GLOBAL G1,G2\nG1: NOP\n .DATA.W G2\n .END\n");
    ASSERT_EQ(r.exit, 0) << r.out;
    std::vector<asmtest::Rec> recs = records(t.read("t.OBJ"));
    EXPECT_TRUE(same_bytes(from_hex("8C 07 C0 02 47 32 31"), asmtest::first(recs, 0x8C).whole));
    EXPECT_TRUE(same_bytes(from_hex("00 00 20 00 00 02 47 31"), asmtest::first(recs, 0x94).body));

    // The start address H'5000 is refused while the code is in a relocatable section, and accepted
    // once LOCATE puts the NOP at that address.
    r = assemble(t, " .CPU V10\n NOP\n .END H'5000\n");
    EXPECT_TRUE(r.has_line("t.src 3 512 (E) ILLEGAL EXECUTION START ADDRESS")) << r.out;
    r = assemble(t, " .CPU V10\n .SECTION A,CODE,LOCATE=H'5000\n NOP\n .END H'5000\n");
    EXPECT_EQ(r.exit, 0) << r.out;
}

TEST(QzasmData, ListingControlDirectives)
{
    qztest::TempDir t;
    // A file name with a colon and the line numbers 0 and 65536 are refused, while "x.c",7 passes.
    // The label on .PAGE only draws a warning.
    asmtest::Run r = assemble(t, " .CPU V10\nL: .PAGE\n .LINE \"C:x\",5\n .LINE 0\n .LINE 65536\n"
                                 " .LINE \"x.c\",7\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 2 811 (W) ILLEGAL SYMBOL DEFINITION")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 3 523 (E) ILLEGAL OPERAND")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 4 523 (E) ILLEGAL OPERAND")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 5 523 (E) ILLEGAL OPERAND")) << r.out;
    EXPECT_FALSE(r.mentions("t.src 6 ")) << r.out;
    // At 260 characters the file name is too long, although its line number is valid.
    std::string name(260, 'n');
    r = assemble(t, " .CPU V10\n .LINE \"" + name + "\",7\n .END\n");
    EXPECT_TRUE(r.mentions(" 523 (E) ILLEGAL OPERAND")) << r.out;

    r = assemble(t, " .HEADING \"A\"\"B\"\n .CPU V10\n .END\n");
    std::vector<std::string> lis = asmtest::text_lines(t.read_text("t.LIS"));
    bool found = false;
    // The heading text starts at column 48 of its line. The length is tested first because substr
    // throws when it starts beyond the end.
    for (const std::string& l : lis)
        if (l.rfind("PROGRAM NAME =", 0) == 0 && l.size() > 48 && l.substr(48) == "A\"B") found = true;
    EXPECT_TRUE(found);
}

} // namespace
