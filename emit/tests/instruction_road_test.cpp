// Instruction records of the pseudo-code file through qzemit run as a
// program: the reader, the rows' handlers, the object module and the
// object listing's location, code and text columns.
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixe::Fixture;
using qztest::Bytes;
using qztest::from_hex;
using namespace pcrec;

// MOV.L @(H'12345678,ER1),ER2; ADD.B #5,R0L; BSET #3,R0L; MOV.W R0,R0 and,
// with `label`, MOV.W @x,R0 with x a label of the program area at offset
// 20 (CPU code 5).
void road(Fixture& f, bool label_operand = true) {
    f.unit_sections = {{0, label_operand ? 22u : 16u, 0, 0, 0}};
    ltab_write_named_label(f.table, 1, 0, 20, "x");
    f.pcode = {0xF7, 0, 0, 0};
    add(f.pcode, insn(0x0C, 2, 0, {disp(0x12345678, 0x81), reg(0x82)}));
    add(f.pcode, insn(0x08, 0, 0, {imm(5), reg(0x00)}));
    add(f.pcode, insn(0x60, 0, 0, {imm(3), reg(0x00)}));
    if (label_operand) add(f.pcode, insn(0x0C, 1, 0, {label_abs(1), reg(0x20)}));
    add(f.pcode, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}));
}

TEST(EmitInstructions, RecordsBecomeCodeAndFixups) {
    Fixture f;
    road(f);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    EXPECT_EQ(emtest::code_of(obj, 5), from_hex("01 00 78 10 6B 22 12 34 56 78 88 05 70 38 6B 20 00 00 00 00 0D 00"))
        << qztest::hex_dump(obj);
    std::vector<objfmt::RelocItem> items = emtest::items_of(obj, 5);
    ASSERT_EQ(items.size(), 1u) << qztest::hex_dump(obj);
    EXPECT_EQ(items[0].address, 16u);
    EXPECT_EQ(items[0].width, 32);
}

TEST(EmitInstructions, ObjectListingShowsLocationCodeAndText) {
    Fixture f;
    road(f);
    f.c.LIS = 1;
    f.c.SHO = 3;
    f.dir.write("h.lis", "");
    f.dir.write("h.PRF", "");
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = asmtest::text_lines(f.dir.read_text("h.lis"));
    auto has = [&](const std::string& want) {
        for (const std::string& l : lines)
            if (l == want) return true;
        return false;
    };
    // Location at column 2 (8 digits on CPU code 5), code at 11 in rows of
    // five bytes, mnemonic at 34, operands at 46.
    auto line = [](const char* location, const char* code, const char* mnemonic, const char* operands) {
        std::string l = std::string(2, ' ') + location;
        l.resize(11, ' ');
        l += code;
        if (*mnemonic) {
            l.resize(34, ' ');
            l += mnemonic;
            l.resize(46, ' ');
            l += operands;
        }
        return l;
    };
    std::string text = f.dir.read_text("h.lis");
    EXPECT_TRUE(has(line("00000000", "010078106B", "MOV.L", "@(305419896:32,ER1),ER2"))) << text;
    EXPECT_TRUE(has(std::string(11, ' ') + "2212345678")) << text;
    EXPECT_TRUE(has(line("0000000A", "8805", "ADD.B", "#5:8,R0L"))) << text;
    EXPECT_TRUE(has(line("0000000C", "7038", "BSET.B", "#3,R0L"))) << text;
    // A relocatable field that does not fit the row's rest opens a new row.
    EXPECT_TRUE(has(line("0000000E", "6B20", "MOV.W", "@_x:32,R0"))) << text;
    EXPECT_TRUE(has(std::string(11, ' ') + "<00000000>")) << text;
    EXPECT_TRUE(has(line("00000014", "0D00", "MOV.W", "R0,R0"))) << text;
}

// A frame offset that resolves to 0 makes MOV #d,Rn a clear of Rn, or,
// followed by ADD Rm,Rn, one MOV Rm,Rn (CPU code 5, FRM 1, ER4 and ER5
// saved: offset 8 is 0).
TEST(EmitInstructions, FrameMovesOfOffsetZero) {
    Fixture f;
    f.c.FRM = 1;
    f.unit_sections = {{0, 6, 0, 0, 0}};
    ltab_write_label(f.table, 1, 10, 0, 0);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 10;
    fn.name = "f";
    fn.save_mask = 0x3030;
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
    f.pcode = {0xF7, 0, 0, 0, 0xFC, 0, 0, 10};
    add(f.pcode, insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(0x20)}));
    add(f.pcode, insn(0x08, 1, PF_UAD, {reg(0x27), reg(0x20)}));
    add(f.pcode, insn(0x0C, 2, PF_VOL, {frame_imm(8), reg(0x80)}));
    add(f.pcode, insn(0x08, 2, PF_VOL, {reg(0x87), reg(0x80)}));
    add(f.pcode, insn(0x0C, 1, PF_UAD, {frame_imm(8), reg(0x20)}));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(emtest::code_of(f.dir.read("h.obj"), 5), from_hex("0D 70 0F F0 19 00"));
}

// The assembly source of the same records assembles to the same bytes.
TEST(EmitInstructions, AssemblySourceAssemblesToTheObjectsCode) {
    Fixture object;
    road(object, false);
    qztest::RunResult r = object.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Fixture assembly;
    road(assembly, false);
    assembly.c.COD = 2;
    assembly.dir.write("h.PRG", "");
    r = assembly.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::string source = assembly.dir.read_text("h.src");
    qztest::TempDir d;
    asmtest::Run a = asmtest::assemble(d, source);
    ASSERT_EQ(a.exit, 0) << a.out << source;
    EXPECT_EQ(emtest::code_of(d.read("t.OBJ"), 5), emtest::code_of(object.dir.read("h.obj"), 5)) << source;
}

}  // namespace
