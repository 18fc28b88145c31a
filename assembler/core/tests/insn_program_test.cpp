// Instruction statements through the assembler program: code bytes, message
// lines and the fix-ups of the object module.
#include <gtest/gtest.h>

#include "assembler/core/tests/asm_run.h"
#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

// The exit code stays -1 until a run fills it in, and obj stays empty when no object module was
// written, so a byte comparison then fails instead of reading a missing file. The search in has()
// wants the whole line, spaces included.
struct Out {
    int exit = -1;
    std::vector<std::string> lines;
    qztest::Bytes obj;
    bool has(const std::string& l) const
    {
        for (const std::string& x : lines)
            if (x == l) return true;
        return false;
    }
};

// The caller owns the temporary directory, so it can still ask afterwards whether t.OBJ exists.
// The source is named t.src, and the expected message lines begin with that name.
Out assemble(const qztest::TempDir& t, const std::string& source, std::vector<std::string> options)
{
    t.write("t.src", source);
    std::vector<std::string> args = {"t.src"};
    args.insert(args.end(), options.begin(), options.end());
    qztest::RunOptions o;
    o.cwd = t.path();
    // A fixed clock and time zone, and no QZVCPU taken over from the caller's environment, keep
    // the result dependent on the source and the options alone.
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", args, o);
    Out out;
    out.exit = r.exit_code;
    out.lines = r.out_lines();
    if (t.exists("t.OBJ")) out.obj = t.read("t.OBJ");
    return out;
}

// Gives the first data piece only, which is enough for these sources with a single run of code.
// The address size has to match the CPU of the run: the tests pass 2 for V10 and V10E, and 4 for
// the others.
qztest::Bytes code_bytes(const qztest::Bytes& obj, std::size_t asize)
{
    std::vector<asmtest::DataPiece> d = asmtest::data_pieces(obj, asize);
    return d.empty() ? qztest::Bytes{} : d[0].bytes;
}

bool contains(const qztest::Bytes& hay, const qztest::Bytes& needle)
{
    if (needle.size() > hay.size()) return false;
    // The bound keeps the three-iterator std::equal inside hay, as it would otherwise read past
    // the end. An empty needle matches at once.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i)))
            return true;
    return false;
}

TEST(InsnProgram, BranchesAndAbsoluteForms)
{
    qztest::TempDir t;
    Out o = assemble(t, "L1: NOP\n BCC L1\n MOV.B R0L,@H'FF10\n MOV.B R0L,@H'1000\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(o.exit, 0);
    // BCC stands at 2 and ends at 4, so reaching L1 at 0 takes a displacement of -4, the byte FC.
    // H'FF10 lies in the top 256 bytes and gets the two-byte form with 10 as its address; H'1000
    // needs the four-byte form.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 44 FC 38 10 6A 88 10 00"), code_bytes(o.obj, 2)));
}

TEST(InsnProgram, ForwardBranchOutOfRange)
{
    qztest::TempDir t;
    // The branch ends at 2 and L2 is at 2+200 = 202, so the displacement is 200, more than the 127
    // a signed byte can hold. The second option is passed in the tests that read the object of a
    // source with errors.
    Out o = assemble(t, " BRA L2\n .DATAB 200,0\nL2: NOP\n .DATA.W L2\n .END\n",
                     {"-CPU=V10", "-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(o.has("t.src 1 402 (E) ILLEGAL VALUE IN OPERAND"));
    EXPECT_EQ(o.exit, 2);
    // Still two bytes: L2 is at 202.
    std::vector<qztest::Bytes> relocs = asmtest::bodies(o.obj, objfmt::KIND_RELOCATION);
    ASSERT_FALSE(relocs.empty());
    EXPECT_TRUE(contains(relocs.back(), qztest::from_hex("03 04 00 00 00 CA 20")));
}

TEST(InsnProgram, OperandErrorStillTakesTwoBytes)
{
    qztest::TempDir t;
    Out o = assemble(t, " MOV.B @R0L+,R1L\nL3: .DATA.W L3\n .END\n", {"-CPU=V10", "-SECRET_OPTION=OBJECT"});
    EXPECT_TRUE(o.has("t.src 1 308 (E) SYNTAX ERROR IN OPERAND"));
    ASSERT_TRUE(t.exists("t.OBJ"));
    // The first two zero bytes stand for the refused MOV, the other two are the field of .DATA.W.
    // The address of L3 is in the fix-up, whose 00 00 00 02 shows that the refused statement was
    // counted as two bytes.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 00"), code_bytes(o.obj, 2)));
    std::vector<qztest::Bytes> relocs = asmtest::bodies(o.obj, objfmt::KIND_RELOCATION);
    ASSERT_FALSE(relocs.empty());
    EXPECT_TRUE(contains(relocs.back(), qztest::from_hex("03 04 00 00 00 02 20 FF")));
}

TEST(InsnProgram, RelocatableAbsoluteFieldSuffixes)
{
    qztest::TempDir t;
    Out o = assemble(t, " .IMPORT X\n MOV.B @X:8,R0L\n MOV.B @X:16,R0L\n MOV.B @X,R0L\n BRA X\n .END\n",
                     {"-CPU=V20XA"});
    EXPECT_EQ(o.exit, 0);
    // The suffix picks the width of the address field: one byte for :8, two for :16 and four
    // without a suffix. The statements take 2+4+6+4 = 16 bytes, which is the H'10 in the fix-up of
    // the branch.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("28 00 6A 08 00 00 6A 28 00 00 00 00 58 00 00 00"),
                                   code_bytes(o.obj, 4)));
    qztest::Bytes relocs;
    // The bodies of all relocation records are joined, so the searches below do not depend on
    // which record holds a fix-up.
    for (const qztest::Bytes& b : asmtest::bodies(o.obj, objfmt::KIND_RELOCATION)) relocs.insert(relocs.end(), b.begin(), b.end());
    // 8-bit field: minus the base of the top 256 bytes of the 24-bit space.
    EXPECT_TRUE(contains(relocs, qztest::from_hex("02 00 00 03 04 00 FF FF 00 21 FF")));
    // 16-bit field: sign-extended from 24 bits.
    EXPECT_TRUE(contains(relocs, qztest::from_hex("02 00 00 26 01 08 25 01 08 FF")));
    // The branch: X minus the end of the instruction.
    EXPECT_TRUE(contains(relocs, qztest::from_hex("02 00 00 00 00 00 03 04 00 00 00 10 20 21 FF")));
}

TEST(InsnProgram, FixupKindsOfFields)
{
    qztest::TempDir t;
    Out o = assemble(t, " .IMPORT X\n MOV.W #X,R0\n JSR @X\n MOV.L #X,ER0\n MOV.B @(X,ER1),R0L\n .END\n",
                     {"-CPU=V20XA"});
    EXPECT_EQ(o.exit, 0);
    // The statements start at 0, 4, 8 and H'0E, which gives the field addresses checked below. The
    // 32-bit immediate follows a two-byte opcode, so it is at 8+2 = H'0A. The displacement fills
    // four bytes from H'12, but its fix-up covers only the low 24 bits and so starts at H'13.
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("79 00 00 00 5E 00 00 00 7A 00 00 00 00 00 78 10 6A 28 00 00 00 00"), code_bytes(o.obj, 4)));
    qztest::Bytes relocs;
    for (const qztest::Bytes& b : asmtest::bodies(o.obj, objfmt::KIND_RELOCATION)) relocs.insert(relocs.end(), b.begin(), b.end());
    // Kind, field address, bit offset, width, expression.
    EXPECT_TRUE(contains(relocs, qztest::from_hex("05 00 00 00 02 00 10 04 02 00 00 FF")));   // 16-bit immediate
    EXPECT_TRUE(contains(relocs, qztest::from_hex("07 00 00 00 05 00 18 04 02 00 00 FF")));   // 24-bit address
    EXPECT_TRUE(contains(relocs, qztest::from_hex("05 00 00 00 0A 00 20 04 02 00 00 FF")));   // 32-bit immediate
    EXPECT_TRUE(contains(relocs, qztest::from_hex("05 00 00 00 13 00 18 04 02 00 00 FF")));   // 24-bit displacement
}

TEST(InsnProgram, BitSymbols)
{
    qztest::TempDir t;
    Out o = assemble(t, "BYTE: .EQU H'FF10\nB3: .BEQU 3,BYTE\n BSET B3\n BTST B3\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(o.exit, 0);
    // A bit symbol carries both the address and the bit number, so one operand gives the whole
    // instruction: 10 is the low byte of H'FF10, and the 3 in 70 30 is the bit. BSET and BTST
    // differ in the first byte too, 7F against 7E.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("7F 10 70 30 7E 10 73 30"), code_bytes(o.obj, 2)));
    qztest::TempDir t2;
    Out w = assemble(t2, "BYTE: .EQU H'1234\nB3: .BEQU 3,BYTE\n BSET B3\n BILD B3\n .END\n", {"-CPU=V480A"});
    EXPECT_EQ(w.exit, 0);
    // H'1234 is outside the short address range, so each statement carries the full 16-bit address
    // and takes six bytes.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 18 12 34 70 30 6A 10 12 34 77 B0"), code_bytes(w.obj, 4)));
    qztest::TempDir t3;
    // The bit number is given twice here, as #1 and through B3, and the statement is refused.
    Out bad = assemble(t3, "BYTE: .EQU H'FF10\nB3: .BEQU 3,BYTE\n BSET #1,B3\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(bad.exit, 2);
}

TEST(InsnProgram, StatementMessages)
{
    struct C {
        const char* cpu;
        const char* src;
        const char* line;
    };
    const C cases[] = {
        {"-CPU=V10", " MOV.W.B R0,R1\n", "t.src 1 807 (W) ILLEGAL OPERATION SIZE"},
        {"-CPU=V10", " .DATA.Q 1\n", "t.src 1 807 (W) ILLEGAL OPERATION SIZE"},
        {"-CPU=V10", " FOO R0\n", "t.src 1 300 (E) ILLEGAL MNEMONIC"},
        {"-CPU=V400A", " CLRMAC\n", "t.src 1 300 (E) ILLEGAL MNEMONIC"},
        {"-CPU=V10", " DIVXS R0L,R1\n", "t.src 1 300 (E) ILLEGAL MNEMONIC"},
        {"-CPU=V10", " TRAPA #1\n", "t.src 1 300 (E) ILLEGAL MNEMONIC"},
        {"-CPU=V10", " LDM.L @SP+,(ER0-ER1)\n", "t.src 1 300 (E) ILLEGAL MNEMONIC"},
        {"-CPU=V10", " NOP R0\n", "t.src 1 810 (W) TOO MANY OPERANDS"},
        {"-CPU=V20XA", " ADDS #3,ER0\n", "t.src 1 835 (W) ILLEGAL VALUE IN OPERAND"},
        {"-CPU=V10", " ADD.B\n", "t.src 1 304 (E) LACKING OPERANDS"},
        {"-CPU=V20XA", " MOV.B @ER1,@ER2\n", "t.src 1 307 (E) ILLEGAL ADDRESSING MODE"},
        {"-CPU=V10", " ADD.B R1,R2\n", "t.src 1 830 (W) OPERATION SIZE MISMATCH"},
        {"-CPU=V10", " MOV.B R0L,@-SP\n", "t.src 1 817 (W) OPERATION SIZE MISMATCH"},
    };
    for (const C& c : cases) {
        qztest::TempDir t;
        Out o = assemble(t, std::string(c.src) + " .END\n", {c.cpu});
        EXPECT_TRUE(o.has(c.line)) << c.src << (o.lines.size() > 1 ? o.lines[1] : "");
    }
    qztest::TempDir t;
    Out nop = assemble(t, " NOP R0\n ADDS #3,ER0\n .END\n", {"-CPU=V20XA"});
    // Both statements were only warned about and still give code: the extra operand of NOP is
    // dropped, and ADDS #3 is assembled with field 0, as 0B 00.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 0B 00"), code_bytes(nop.obj, 4)));
}

}  // namespace

// Under size optimisation the other forms of an instruction are only
// candidates: a displacement or address that needs the long form gives no
// message, a word register in a byte field warns once, and each statement
// settles in the shortest form its value allows.
TEST(InsnProgram, OptimizedFormsGiveTheirMessagesOnce)
{
    qztest::TempDir t;
    Out o = assemble(t,
                     " MOV.L ER3,@(H'10000,ER1)\n MOV.B @(-H'10000,ER1),R0L\n MOV.L ER3,@(4,ER1)\n"
                     " MOV.B R0,@H'123456\n .END\n",
                     {"-CPU=V20XA", "-OPTIMIZE"});
    EXPECT_EQ(o.exit, 0);
    int warnings = 0;
    for (const std::string& l : o.lines) {
        // 402 is the range error that the short form of the first two displacements would give, so
        // it must not show up from a candidate that is then discarded.
        EXPECT_EQ(l.find("402"), std::string::npos) << l;
        if (l.find(" 830 ") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(warnings, 1);
    // H'10000 is just too large for a signed 16-bit displacement, and -H'10000 too small, so both
    // take the long form, the second as FF 00 00 in 24 bits. The displacement 4 settles in the
    // 16-bit form, 00 04.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("01 00 78 90 6B A3 00 01 00 00"
                                                    "78 10 6A 28 00 FF 00 00"
                                                    "01 00 6F 93 00 04"
                                                    "6A A8 00 12 34 56"),
                                   code_bytes(o.obj, 4)));
}

namespace {

// What the base group (V10, V10E) lacks: ADDS and SUBS take only #1 and #2
// there, and AND, OR and XOR only the byte size. Such a statement is
// warned about with the numbered message and assembled in the form the type
// has (a small immediate outside the field's values as field 0, a suffix
// the mnemonic lacks as its default size); the wide types take the same
// statements as written. -ABORT=WARNING makes any of these warnings end the
// run without an object module.
TEST(InsnProgram, BaseGroupImmediatesAndSizes)
{
    struct C {
        const char* cpu;
        const char* src;
        std::vector<std::string> messages;
        const char* code;
    };
    const std::string w807 = "t.src 1 807 (W) ILLEGAL OPERATION SIZE";
    const std::string w830 = "t.src 1 830 (W) OPERATION SIZE MISMATCH";
    const std::string w835 = "t.src 1 835 (W) ILLEGAL VALUE IN OPERAND";
    // AND.W R1,R0 gives three messages on V10: 807 for the size, then 830 for each of the two word
    // registers, which are taken as R1L and R0L (16 98). XOR.L R1L,R0L already names byte
    // registers and gives 807 alone. ADDS #4 gets field 0 (0B 00), while the valid #2 gives 0B 80.
    const std::vector<C> cases = {
        {"V10", " ADDS #4,R0", {w835}, "0B 00"},
        {"V10E", " ADDS #4,R0", {w835}, "0B 00"},
        {"V10", " SUBS #4,R1", {w835}, "1B 01"},
        {"V10E", " ADDS.W #3,R2", {w835}, "0B 02"},
        {"V10", " ADDS #2,R0", {}, "0B 80"},
        {"V10E", " SUBS.W #1,R3", {}, "1B 03"},
        {"V10", " AND.W R1,R0", {w807, w830, w830}, "16 98"},
        {"V10E", " AND.W R1,R0", {w807, w830, w830}, "16 98"},
        {"V10", " OR.W R1,R0", {w807, w830, w830}, "14 98"},
        {"V10E", " XOR.L R1L,R0L", {w807}, "15 98"},
        {"V10", " AND.B R1L,R0L", {}, "16 98"},
        {"V10", " AND #H'0F,R0L", {}, "E8 0F"},
        {"V20XA", " ADDS #4,ER0", {}, "0B 90"},
        {"V20XA", " AND.W R1,R0", {}, "66 10"},
        {"V480A", " XOR.W #H'00FF,R0", {}, "79 50 00 FF"},
    };
    for (const C& c : cases) {
        qztest::TempDir t;
        Out o = assemble(t, std::string(c.src) + "\n .END\n", {std::string("-CPU=") + c.cpu});
        std::vector<std::string> messages;
        // Only lines that start with the source name are messages on a statement; the rest of the
        // output is left out, so the whole list can be compared, order and repeats included.
        for (const std::string& l : o.lines)
            if (l.rfind("t.src ", 0) == 0) messages.push_back(l);
        EXPECT_EQ(messages, c.messages) << c.cpu << c.src;
        EXPECT_EQ(o.exit, 0) << c.cpu << c.src;
        // The second character of the CPU name tells the address size: V10 and V10E have a 1 there
        // and use 2 bytes, V20XA and V480A use 4.
        EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(c.code), code_bytes(o.obj, c.cpu[1] == '1' ? 2 : 4)))
            << c.cpu << c.src;
    }
    qztest::TempDir t;
    Out stop = assemble(t, " ADDS #4,R0\n AND.W R1,R0\n .END\n", {"-CPU=V10", "-ABORT=WARNING"});
    // The same statements end with exit code 0 in the loop above, so the 2 comes from the option
    // alone.
    EXPECT_EQ(stop.exit, 2);
    EXPECT_TRUE(stop.has(w835));
    EXPECT_FALSE(t.exists("t.OBJ"));
}

// Statements of the same text give the same code and the same messages each
// time, and follow what changed between them (here the radix, for an
// instruction and for a data directive).
TEST(InsnProgram, RepeatedStatementTexts)
{
    qztest::TempDir t;
    // After .RADIX H the text 10 means 16, so the first MOV.W gives 00 0A and the later two 00 10.
    // The third copy comes after other statements, and the doubled MOV.B lines show a warning and
    // a plain statement repeated back to back.
    Out o = assemble(t,
                     " MOV.W #10,R0\n .DATA.W 10\n .RADIX H\n MOV.W #10,R0\n .DATA.W 10\n"
                     " MOV.B #H'1FF,R0L\n MOV.B #H'1FF,R0L\n MOV.W #10,R0\n MOV.B @ER1,R2L\n MOV.B @ER1,R2L\n .END\n",
                     {"-CPU=V480A"});
    std::vector<std::string> messages;
    for (const std::string& l : o.lines)
        if (l.rfind("t.src ", 0) == 0) messages.push_back(l);
    const std::vector<std::string> want = {"t.src 6 835 (W) ILLEGAL VALUE IN OPERAND",
                                           "t.src 7 835 (W) ILLEGAL VALUE IN OPERAND"};
    EXPECT_EQ(messages, want);
    EXPECT_EQ(o.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("79 00 00 0A 00 0A 79 00 00 10 00 10 F8 FF F8 FF 79 00 00 10 68 1A 68 1A"),
        code_bytes(o.obj, 4)));

    qztest::TempDir t2;
    Out w = assemble(t2, " AND.W R1,R0\n AND.W R1,R0\n .END\n", {"-CPU=V10"});
    std::vector<std::string> warnings;
    // Skips the six characters of the file name and its space and keeps five, such as "1 807".
    // This fits line numbers of one digit.
    for (const std::string& l : w.lines)
        if (l.rfind("t.src ", 0) == 0) warnings.push_back(l.substr(6, 5));
    const std::vector<std::string> want_w = {"1 807", "1 830", "1 830", "2 807", "2 830", "2 830"};
    EXPECT_EQ(warnings, want_w);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("16 98 16 98"), code_bytes(w.obj, 2)));
}

}  // namespace
