// Sections, the location counter and the location and value directives,
// through qzasm on real sources.
#include "assembler/core/tests/asm_run.h"

using asmtest::assemble;

namespace {

// Data records as {address, bytes} of A = 2 or 4.
struct Group {
    std::uint32_t address;
    qztest::Bytes bytes;
};
std::vector<Group> groups(const qztest::TempDir& t, unsigned a)
{
    std::vector<Group> out;
    for (const asmtest::Rec& r : asmtest::records(t.read("t.OBJ"))) {
        if (r.type != 0x9C) continue;
        Group g{0, {}};
        for (unsigned i = 0; i < a; ++i) g.address = (g.address << 8) | r.body[1 + i];
        std::size_t at = 1 + a;
        if (r.body[0] & 0x40) at += a;
        g.bytes.assign(r.body.begin() + static_cast<std::ptrdiff_t>(at + 1), r.body.end());
        out.push_back(g);
    }
    return out;
}

TEST(QzasmSections, AddressSpaceEnd)
{
    qztest::TempDir t;
    const char* exact = " .SECTION A,DATA,LOCATE=H'FFFFC\n .DATA.L 1\n .END\n";
    asmtest::Run r = assemble(t, exact, {"-CPU=V20XA:20"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_FALSE(r.mentions("104"));
    r = assemble(t, " .SECTION A,DATA,LOCATE=H'FFFFC\n .DATA.L 1\n .DATA.B 1\n .END\n", {"-CPU=V20XA:20"});
    EXPECT_TRUE(r.has_line("t.src 3 104 (E) LOCATION COUNTER OVERFLOW")) << r.out;
    // V10: code that ends exactly at H'10000 in a section starting at 0.
    r = assemble(t, " .CPU V10\n .RES.B H'FFFE\n NOP\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 3 104 (E) LOCATION COUNTER OVERFLOW")) << r.out;
}

TEST(QzasmSections, Align)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t,
                              " .CPU V10\n .SECTION A,CODE,LOCATE=0\n .DATA.B 1,2,3,4,5\n .ALIGN 4\n"
                              " .DATA.B 8\n .ALIGN 4\n .ALIGN 6\n .DATA.B 9\n .ALIGN 0\n .ALIGN 3\n"
                              " .DATA.B 10\nL: .ALIGN 2\n .ALIGN.B 2\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 7 510 (E) ILLEGAL BOUNDARY VALUE")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 9 510 (E) ILLEGAL BOUNDARY VALUE")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 10 510 (E) ILLEGAL BOUNDARY VALUE")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 12 811 (W) ILLEGAL SYMBOL DEFINITION")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 13 807 (W) ILLEGAL OPERATION SIZE")) << r.out;
    std::vector<Group> g = groups(t, 2);
    // 5 -> 8; 9 -> 12 -> (6: 510, to 8) 16; 17 -> (0: unchanged) -> (3: to 4) 20.
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].address, 0u);
    EXPECT_EQ(g[1].address, 8u);
    EXPECT_EQ(g[2].address, 16u);
    EXPECT_EQ(g[3].address, 20u);
}

TEST(QzasmSections, OrgAndReentry)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t,
                              " .CPU V10\n .SECTION A,CODE,LOCATE=H'100\n .ORG H'80\n"
                              " .SECTION X,DATA\n .DATA.B 1,2,3,4\n .ORG 1\n .DATA.B 5\n"
                              " .SECTION Y,DATA\n .DATA.B 6\n .SECTION X\n .DATA.B 7\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 3 501 (E) ILLEGAL ADDRESS VALUE IN OPERAND")) << r.out;
    std::vector<Group> g = groups(t, 2);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[1].address, 1u);
    EXPECT_EQ(g[3].address, 4u);   // X resumes at its highest location
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("07"), g[3].bytes));
}

TEST(QzasmSections, AttributesAndDefaultSection)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, " .CPU V10\n .SECTION X,CODE\n NOP\n .SECTION X,DATA\n .END\n");
    EXPECT_TRUE(r.has_line("t.src 4 813 (W) SECTION ATTRIBUTE MISMATCH")) << r.out;
    asmtest::Rec sec = asmtest::first(asmtest::records(t.read("t.OBJ")), 0x88);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("40 00 00 00 02 00 02 00 FF C0 01 58"), sec.body));
    // No empty "P": the section record is X's alone.
    int sections = 0;
    for (const asmtest::Rec& rec : asmtest::records(t.read("t.OBJ"))) sections += rec.type == 0x88;
    EXPECT_EQ(sections, 1);
    // A used default section stays, numbered 0, and X is number 1.
    r = assemble(t, " .CPU V10\n NOP\n .SECTION X,DATA\n .DATA.B 1\n .SECTION D,DUMMY\n .END\n");
    std::vector<asmtest::Rec> recs = asmtest::records(t.read("t.OBJ"));
    sections = 0;
    for (const asmtest::Rec& rec : recs) sections += rec.type == 0x88;
    EXPECT_EQ(sections, 2);
    asmtest::Rec unit = asmtest::first(recs, 0x86);
    EXPECT_EQ(unit.body[2], 2);   // DUMMY sections are not counted
}

TEST(QzasmSections, AssignAndEqu)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t,
                              " .CPU V10\nA: .ASSIGN 1\n .DATA.B A\nA: .ASSIGN 2\n .DATA.B A\n"
                              "Q: .EQU 1\nQ: .EQU 2\n .DATA.B Q\n .EQU 3\n .END\n",
                              {"-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(r.has_line("t.src 7 801 (W) MULTIPLE SYMBOLS")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 9 500 (E) SYMBOL NOT FOUND")) << r.out;
    std::vector<Group> g = groups(t, 2);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("01 02 01"), g[0].bytes));
    // P defined before the default section is opened.
    r = assemble(t, "P: .EQU 1\n NOP\n .END\n", {"-CPU=V10"});
    EXPECT_TRUE(r.has_line("t.src 2 832 (W) MULTIPLE 'P' DEFINITIONS")) << r.out;
}

TEST(QzasmSections, RegisterLists)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, "RA: .REG (ER1-ER2)\nRB: .REG (ER0-ER3)\nRC: .REG (ER0 - ER1)\n"
                                 "RD: .REG ER1\nRE: .REG (CCR)\n .END\n",
                              {"-CPU=V480A"});
    EXPECT_TRUE(r.has_line("t.src 1 513 (E) ILLEGAL REGISTER NAME")) << r.out;
    EXPECT_FALSE(r.mentions("t.src 2 ")) << r.out;
    EXPECT_FALSE(r.mentions("t.src 3 ")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 4 102 (E) SYNTAX ERROR IN DIRECTIVE")) << r.out;
    EXPECT_TRUE(r.has_line("t.src 5 513 (E) ILLEGAL REGISTER NAME")) << r.out;
    std::string lis = t.read_text("t.LIS");
    EXPECT_NE(lis.find("RB                                        REG "), std::string::npos) << lis;
    r = assemble(t, "RB: .REG (ER0-ER3)\n .END\n", {"-CPU=V20XA"});
    EXPECT_TRUE(r.has_line("t.src 1 102 (E) SYNTAX ERROR IN DIRECTIVE")) << r.out;
}

TEST(QzasmSections, SectionOverflow)
{
    qztest::TempDir t;
    std::string src = " .CPU V10\n";
    for (int i = 0; i < 4; ++i) src += " .SECTION D" + std::to_string(i) + ",DUMMY\n";
    for (int i = 0; i < 65536; ++i) src += " .SECTION S" + std::to_string(i) + "\n";
    src += " .END\n";
    asmtest::Run r = assemble(t, src, {"-NOCROSS_REFERENCE", "-NOSECTION"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 908 (F) SECTION OVERFLOW")) << r.out;
    EXPECT_FALSE(t.exists("t.OBJ"));
}

} // namespace

// A section's size after the link cannot be a symbol's value: a symbol is an
// offset in a section or a number. EQU and ASSIGN of such a size are refused
// (504) instead of taking the section's start, with and without -OPTIMIZE;
// the start of a section, the size of a dummy section and a size written in
// the operand itself still work, through the linkage editor and the converter.
TEST(QzasmSections, EquOfASectionSize)
{
    const std::string head = " .CPU V20XA\n .SECTION D,DATA,ALIGN=2\n .RES.B 6\n .SECTION P,CODE,ALIGN=2\n";
    const char* refused[] = {"X .EQU SIZEOF D\n", "X .EQU SIZEOF D + 2\n", "X .EQU SIZEOF D - 2\n",
                             "X .ASSIGN SIZEOF D\n"};
    for (const char* line : refused)
        for (bool opt : {false, true}) {
            qztest::TempDir t;
            std::vector<std::string> options;
            if (opt) options.push_back("-OPTIMIZE");
            asmtest::Run r = assemble(t, head + line + " MOV.L #X,ER0\n .DATA.L X\n .END\n", options);
            EXPECT_TRUE(r.has_line("t.src 5 504 (E) INVALID RELATIVE SYMBOL IN OPERAND")) << line << r.out;
            EXPECT_NE(r.exit, 0) << line;
            EXPECT_FALSE(t.exists("t.OBJ")) << line;
        }

    for (bool opt : {false, true}) {
        qztest::TempDir t;
        std::vector<std::string> options;
        if (opt) options.push_back("-OPTIMIZE");
        asmtest::Run r = assemble(t,
                                  " .CPU V20XA\n .SECTION M,DUMMY\n .RES.B 3\n"
                                  " .SECTION D,DATA,ALIGN=2\n .RES.B 6\n .SECTION P,CODE,ALIGN=2\n"
                                  "DTOP .EQU STARTOF D\nMLEN .EQU SIZEOF M\n"
                                  " MOV.L #DTOP,ER0\n .DATA.L SIZEOF D\n .DATA.L MLEN\n"
                                  " .DATA.L STARTOF D + SIZEOF D\n .END\n",
                                  options);
        ASSERT_EQ(r.exit, 0) << r.out;
        t.write("t.sub", "INPUT t\nSTART P,D(1000)\nOUTPUT t\nEXIT\n");
        qztest::RunResult l = qztest::run("qzlink", {"-SUBCOMMAND=t.sub"}, qztest::with_programs_on_path(t.path()));
        ASSERT_EQ(l.exit_code, 0) << l.out;
        qztest::RunResult c = qztest::run("qzconv", {"t.ABS"}, qztest::with_programs_on_path(t.path()));
        ASSERT_EQ(c.exit_code, 0) << c.out;
        // The S1 records' data from H'1000 on, in the order written.
        std::string mot = t.read_text("t.MOT");
        qztest::Bytes image;
        for (const std::string& l : asmtest::text_lines(mot))
            if (l.rfind("S1", 0) == 0 && l.size() >= 10) {
                qztest::Bytes rec = qztest::from_hex(l.substr(2));
                if (image.empty()) EXPECT_EQ(l.substr(4, 4), "1000") << mot;
                image.insert(image.end(), rec.begin() + 3, rec.end() - 1);
            }
        // P at H'1000 and D behind its 18 bytes at H'1012: the start of D,
        // D's size, M's size, and the end of D.
        EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("7A 00 00 00 10 12  00 00 00 06  00 00 00 03  00 00 10 18"),
                                       image))
            << mot;
    }
}
