// CPU selection, symbols, constants and expressions through the assembler
// program: exit codes, message lines and the bytes of the object module.
#include <gtest/gtest.h>

#include "assembler/core/tests/asm_run.h"
#include "tests/harness/harness.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run of the assembler leaves for a test to check. The exit code starts at -1, a value
// the tests do not expect from a run, and obj stays empty when no t.OBJ is found.
struct Out {
    int exit = -1;
    std::vector<std::string> lines;
    qztest::Bytes obj;
    // Compares whole lines, so a message with another line number, severity or trailing text does
    // not count as a match.
    bool has(const std::string& l) const
    {
        for (const std::string& x : lines)
            if (x == l) return true;
        return false;
    }
};

// The source is stored as t.src, which is why located messages begin with that name. t.OBJ is read
// whenever it exists, whichever run wrote it, so the tests here give each run its own directory.
Out assemble(const qztest::TempDir& t, const std::string& source, std::vector<std::string> options = {},
             std::vector<std::pair<std::string, std::string>> env = {})
{
    t.write("t.src", source);
    std::vector<std::string> args = {"t.src"};
    args.insert(args.end(), options.begin(), options.end());
    qztest::RunOptions o;
    o.cwd = t.path();
    // A fixed clock and time zone keep dates from varying between machines and runs.
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    bool qzvcpu = false;
    for (auto& e : env) {
        o.env.push_back(e);
        qzvcpu |= e.first == "QZVCPU";
    }
    // A QZVCPU inherited from the caller's shell would supply a CPU and defeat the tests that need
    // none, so it is removed unless the test passes one itself.
    if (!qzvcpu) o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", args, o);
    Out out;
    out.exit = r.exit_code;
    out.lines = r.out_lines();
    if (t.exists("t.OBJ")) out.obj = t.read("t.OBJ");
    return out;
}

// The data bytes of the first data record, whose addresses have `asize`
// bytes.
qztest::Bytes code_bytes(const qztest::Bytes& obj, std::size_t asize)
{
    // asize must match the CPU: the callers pass 2 for V10 and 4 for V20XA and V480A. Data that
    // continues in a later piece is not returned.
    std::vector<asmtest::DataPiece> d = asmtest::data_pieces(obj, asize);
    return d.empty() ? qztest::Bytes{} : d[0].bytes;
}

TEST(CpuProgram, LackingCpuIsFatal)
{
    qztest::TempDir t;
    Out o = assemble(t, "L1:\n .END\n", {"-LOG=t.log"});
    // Exit code 4 belongs to a fatal end; the tests below expect 2 for errors and 0 for a run
    // without them.
    EXPECT_EQ(o.exit, 4);
    EXPECT_TRUE(o.has("0 933 (F) LACKING CPU SPECIFICATION"));
    std::string log = t.read_text("t.log");
    EXPECT_NE(log.rfind("status=4"), std::string::npos);
    // The status must be the very end of the log: "status=4" and its newline are 9 characters.
    EXPECT_EQ(log.substr(log.size() - 9), "status=4\n");
    EXPECT_FALSE(t.exists("t.OBJ"));

    qztest::TempDir t2;
    Out ok = assemble(t2, "L1:\n .END\n", {}, {{"QZVCPU", "V10"}});
    EXPECT_EQ(ok.exit, 0);

    qztest::TempDir t3;
    // In the environment the semicolon is part of the value, so this text names no valid CPU and
    // the run ends as if none were given. The same text passes as an option below, where the
    // semicolon starts a comment.
    Out semi = assemble(t3, "L1:\n .END\n", {}, {{"QZVCPU", "V20XA:24;c"}});
    EXPECT_EQ(semi.exit, 4);
    EXPECT_TRUE(semi.has("0 933 (F) LACKING CPU SPECIFICATION"));

    qztest::TempDir t4;
    Out opt = assemble(t4, "L1:\n .END\n", {"-CPU=V20XA:24;c"});
    EXPECT_EQ(opt.exit, 0);

    qztest::TempDir t5;
    // An instruction ahead of .END, which needs a CPU to be encoded, ends in the same fatal
    // message as the bare label.
    Out insn = assemble(t5, " NOP\n .END\n");
    EXPECT_EQ(insn.exit, 4);
    EXPECT_TRUE(insn.has("0 933 (F) LACKING CPU SPECIFICATION"));
}

TEST(CpuProgram, CpuDirective)
{
    struct C {
        const char* src;
        const char* line;
    };
    const C cases[] = {
        {" .CPU V20XA:28\n .END\n", "t.src 1 524 (E) ILLEGAL ADDRESSING SPACE SIZE"},
        {" .CPU XYZ\n .END\n", "t.src 1 505 (E) ILLEGAL OPERAND"},
        {" .CPU\n .END\n", "t.src 1 102 (E) SYNTAX ERROR IN DIRECTIVE"},
        {" NOP\n .CPU V10\n .END\n", "t.src 2 520 (E) ILLEGAL .CPU DIRECTIVE POSITION"},
        {" .SECTION A,CODE\n .CPU V10\n .END\n", "t.src 2 520 (E) ILLEGAL .CPU DIRECTIVE POSITION"},
    };
    for (const C& c : cases) {
        qztest::TempDir t;
        // QZVCPU supplies a CPU for the run, so a refused directive ends as an ordinary error with
        // exit code 2 and not with the fatal 933.
        Out o = assemble(t, c.src, {}, {{"QZVCPU", "V10"}});
        EXPECT_TRUE(o.has(c.line)) << c.src;
        EXPECT_EQ(o.exit, 2) << c.src;
    }
    qztest::TempDir t;
    // .HEADING, unlike NOP or .SECTION, may stand before .CPU.
    Out h = assemble(t, " .HEADING \"X\"\n .CPU V10\n NOP\n .END\n");
    EXPECT_EQ(h.exit, 0);
    // The address width 28 makes H'FFFFF10 one of the top 256 addresses.
    qztest::TempDir t2;
    Out w = assemble(t2, " .CPU V480A:28\n MOV.B @H'FFFFF10,R0L\n .END\n");
    EXPECT_EQ(w.exit, 0);
    // The short form keeps only the low address byte: opcode 28, then 10.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("28 10"), code_bytes(w.obj, 4)));
    qztest::TempDir t4;
    // Blanks around the colon must not change the width, so the bytes are the same as above.
    Out wb = assemble(t4, " .CPU V480A : 28\n MOV.B @H'FFFFF10,R0L\n .END\n");
    EXPECT_EQ(wb.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("28 10"), code_bytes(wb.obj, 4)));
    qztest::TempDir t3;
    Out w32 = assemble(t3, " .CPU V480A\n MOV.B @H'FFFFF10,R0L\n .END\n");
    // Without a width V480A has 32-bit addresses. H'0FFFFF10 is then far below the top 256, which
    // start at H'FFFFFF00, so the full four address bytes are written.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 28 0F FF FF 10"), code_bytes(w32.obj, 4)));
}

TEST(SymbolProgram, LabelsAndReservedWords)
{
    qztest::TempDir t;
    Out o = assemble(t, "R0L: NOP\nL1: NOP\nL1: NOP\nEXR: NOP\nAbc: .DATA.B 1\nABC: .DATA.B 2\n"
                        " .DATA.W Abc,ABC,L1\n .END\n",
                     {"-CPU=V20XA"});
    // R0L is a register name and cannot be a label.
    EXPECT_TRUE(o.has("t.src 1 201 (E) ILLEGAL SYMBOL OR SECTION NAME"));
    EXPECT_TRUE(o.has("t.src 3 801 (W) MULTIPLE SYMBOLS"));
    // The exact count also proves what is not reported: EXR is an ordinary label on V20XA, and Abc
    // beside ABC is no duplicate.
    EXPECT_EQ(o.lines.size(), 5u);   // banner, two messages, two totals
    qztest::TempDir t2;
    // On V400A the same name EXR is reserved, so the check depends on the CPU.
    Out v4 = assemble(t2, "EXR: NOP\n .END\n", {"-CPU=V400A"});
    EXPECT_TRUE(v4.has("t.src 1 201 (E) ILLEGAL SYMBOL OR SECTION NAME"));
    // Abc and ABC are two symbols; L1 keeps its first value (2).
    qztest::TempDir t3;
    // LOCATE makes the labels absolute, so their final values can be read in the data. Two 2-byte
    // NOPs start at H'100, which puts Abc at H'104 and ABC at H'105, while L1 stays H'100 although
    // it is defined again at H'102.
    Out a = assemble(t3, " .SECTION A,CODE,LOCATE=H'100\nL1: NOP\nL1: NOP\nAbc: .DATA.B 1\nABC: .DATA.B 2\n"
                         " .DATA.W Abc,ABC,L1\n .END\n",
                     {"-CPU=V10"});
    qztest::Bytes code = code_bytes(a.obj, 2);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 00 00 01 02 01 04 01 05 01 00"), code));
}

// The cross-reference lists every symbol in name order (byte values, a
// shorter name before a longer one that begins with it) whatever order the
// symbols were made in; names with the same character sum (AB, BA) stay
// distinct symbols with their own values.
TEST(SymbolProgram, CrossReferenceOrderAndManySymbols)
{
    qztest::TempDir t;
    std::vector<std::string> names = {"ABD", "abc", "ABCD", "_x", "AB", "Zed", "A", "B12", "B2", "BA"};
    // The numbered names are made in falling order, so a listing in order of creation could not
    // pass.
    for (int i = 1999; i >= 0; --i) names.push_back("N" + std::to_string(i));
    std::string src = " .SECTION P,CODE,ALIGN=2\n";
    // Each name labels one 2-byte NOP, so its value is twice its index: AB at index 4 gets 8, BA
    // at index 9 gets 18, which is H'12.
    for (const std::string& n : names) src += n + ": NOP\n";
    src += " .SECTION D,DATA,ALIGN=2\n .DATA.W AB,BA\n .END\n";
    Out o = assemble(t, src, {"-CPU=V480A"});
    ASSERT_EQ(o.exit, 0);
    std::istringstream lis(t.read_text("t.LIS"));
    std::vector<std::string> listed;
    std::string ab_line, ba_line;
    bool in_xref = false;
    for (std::string line; std::getline(lis, line);) {
        // The column heading opens a stretch of entries. It may come again on a later page, after
        // a page heading has closed the stretch before.
        if (line.rfind("NAME ", 0) == 0 && line.find("SEQUENCE") != std::string::npos) {
            in_xref = true;
            continue;
        }
        if (!in_xref || line.empty()) continue;
        if (line.find("QZASM ") != std::string::npos) {   // page heading
            in_xref = false;
            continue;
        }
        // Lines beginning with an asterisk are not symbol entries.
        if (line[0] == '*') continue;
        std::string name = line.substr(0, line.find(' '));
        listed.push_back(name);
        if (name == "AB") ab_line = line;
        if (name == "BA") ba_line = line;
    }
    std::vector<std::string> expected = names;
    // Section names are listed among the symbols, so D and P belong to the expected names.
    expected.push_back("D");
    expected.push_back("P");
    // std::string compares bytes and puts a prefix first, which is the listing's rule: A, AB,
    // ABCD, ABD, and capitals before _x before abc.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // The 22 columns from 33 hold the section name, padded to 14 columns, and the value in 8 hex
    // digits.
    EXPECT_EQ(ab_line.substr(33, 22), "P             00000008");
    EXPECT_EQ(ba_line.substr(33, 22), "P             00000012");
}

// Thousands of symbols, named again long after they were made and in an
// order unlike the one they were made in, keep their values; names used
// before their definition take the value defined later; a name defined a
// second time long after the first is still found as the same symbol.
TEST(SymbolProgram, ManySymbolsFoundAgain)
{
    qztest::TempDir t;
    const int n = 3000;
    std::vector<std::string> lines = {" .SECTION D,DATA,ALIGN=2", " .DATA.W F0,F1,F2"};
    // The largest value is 2999 * 7 = 20993, so the modulus never wraps and all values are
    // distinct and fit a word.
    for (int i = 0; i < n; ++i) lines.push_back("N" + std::to_string(i) + ": .EQU " + std::to_string(i * 7 % 30000));
    // The words 100, 101 and 102 for F0 to F2, which the source defines only near its end.
    qztest::Bytes want = qztest::from_hex("00 64 00 65 00 66");
    for (int i = 0; i < n; i += 10) {
        std::string l = " .DATA.W ";
        for (int k = i; k < i + 10; ++k) {
            // 1237 and 3000 share no factor, so j takes each index exactly once in a scattered
            // order: 0, 1237, 2474, 711 and so on.
            int j = k * 1237 % n;
            l += (k > i ? "," : "") + ("N" + std::to_string(j));
            int v = j * 7 % 30000;
            // Words are stored high byte first: N1237 is 8659, or H'21D3, giving 21 then D3.
            want.push_back(static_cast<std::uint8_t>(v >> 8));
            want.push_back(static_cast<std::uint8_t>(v));
        }
        lines.push_back(l);
    }
    for (int i = 0; i < 3; ++i) lines.push_back("F" + std::to_string(i) + ": .EQU " + std::to_string(100 + i));
    // The expected data holds 35 for N5, its first value, so this second definition must be
    // reported without replacing it.
    lines.push_back("N5: .EQU 1");
    lines.push_back(" .END");
    std::string src;
    for (const std::string& l : lines) src += l + "\n";
    Out o = assemble(t, src, {"-CPU=V10"});
    // .END is the last line, so the line before it is the second N5.
    EXPECT_TRUE(o.has("t.src " + std::to_string(lines.size() - 1) + " 801 (W) MULTIPLE SYMBOLS"));
    EXPECT_EQ(o.lines.size(), 4u);   // banner, the message, two totals
    qztest::Bytes data;
    // This much data does not have to fit one record, so the pieces are joined; code_bytes would
    // return just the first.
    for (const asmtest::DataPiece& d : asmtest::data_pieces(o.obj, 2)) data.insert(data.end(), d.bytes.begin(), d.bytes.end());
    EXPECT_TRUE(qztest::same_bytes(want, data));
}

TEST(ExprProgram, ConstantsAndOperators)
{
    qztest::TempDir t;
    // Checks precedence, order and truncation: 1+2*3 is 7, and 6/4*2 is worked from the left as
    // 1*2 = 2. ~0&H'FF keeps the low byte, and -2*3 is stored as FFFA.
    Out o = assemble(t, " .DATA.W 1+2*3,6/4*2,~0&H'FF,-2*3,HIGH(H'1234),LOW(H'1234)\n .END\n",
                     {"-CPU=V10"});
    EXPECT_EQ(o.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 07 00 02 00 FF FF FA 00 12 00 34"),
                                   code_bytes(o.obj, 2)));
    qztest::TempDir t0;
    // HIGH and LOW also work as prefix operators without parentheses.
    Out hl = assemble(t0, " .DATA.W HIGH H'1234,LOW H'1234\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(hl.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 12 00 34"), code_bytes(hl.obj, 2)));
    qztest::TempDir tw;
    // HWORD and LWORD split a 32-bit value into its upper and lower 16 bits.
    Out hw = assemble(tw, " .DATA.W HWORD H'12345678,LWORD H'12345678\n .END\n", {"-CPU=V20XA"});
    EXPECT_EQ(hw.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("12 34 56 78"), code_bytes(hw.obj, 4)));
    struct C {
        const char* src;
        const char* line;
    };
    // Each source holds one fault. H'100000000 needs 33 bits, "ABCDE" has five characters for at
    // most four bytes, and L1*2 multiplies an address that is relative to its section.
    const C cases[] = {
        {" .DATA.L H'100000000\n", "t.src 1 402 (E) ILLEGAL VALUE IN OPERAND"},
        {" .DATA.L \"ABCDE\"\n", "t.src 1 400 (E) CHARACTER CONSTANT TOO LONG"},
        {" .DATA.W 5.X\n", "t.src 1 808 (W) ILLEGAL CONSTANT SIZE"},
        {" .DATA.W 200.B\n", "t.src 1 836 (W) CONSTANT SIZE OVERFLOW"},
        {" MOV.B @H'FF00:12,R0L\n", "t.src 1 814 (W) ILLEGAL OBJECT CODE SIZE"},
        {"L1: NOP\n .DATA.W L1*2\n", "t.src 2 403 (E) ILLEGAL OPERATION FOR RELATIVE VALUE"},
        {" .DATA.W 5/0\n", "t.src 1 408 (E) DIVISION BY ZERO"},
        {" .DATA.W R0*2\n", "t.src 1 409 (E) REGISTER IN EXPRESSION"},
        {" .DATA.W UNDEF\n", "t.src 1 200 (E) UNDEFINED SYMBOL REFERENCE"},
    };
    for (const C& c : cases) {
        qztest::TempDir d;
        std::string src = std::string(c.src) + " .END\n";
        Out r = assemble(d, src, {"-CPU=V10"});
        // On failure the second output line, the first after the banner, is shown if there is one.
        EXPECT_TRUE(r.has(c.line)) << c.src << (r.lines.size() > 1 ? r.lines[1] : "");
    }
    qztest::TempDir c1;
    // A doubled quote inside a string stands for one quote, so the last constant has three
    // characters and is right-aligned in its long: 00 41 22 42.
    Out ok = assemble(c1, " .DATA.L H'FFFFFFFF,D'4294967295,\"ABCD\",\"A\"\"B\"\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(ok.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("FF FF FF FF FF FF FF FF 41 42 43 44 00 41 22 42"), code_bytes(ok.obj, 2)));
    qztest::TempDir c2;
    // With radix H a number needs no prefix but must begin with a digit. 10 is H'10 and 0FF is
    // H'FF, while FF is the label at location 0 and gives 00 00.
    Out radix = assemble(c2, " .RADIX H\nFF: .DATA.W 10,0FF,FF\n .END\n", {"-CPU=V10"});
    EXPECT_EQ(radix.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 10 00 FF 00 00"), code_bytes(radix.obj, 2)));
}

TEST(ExprProgram, RegisterLists)
{
    qztest::TempDir t;
    // The range ER0-ER3 is accepted in STM.L; the pair ER1-ER2, which starts at an odd register,
    // is refused in LDM.L.
    Out o = assemble(t, " STM.L (ER0-ER3),@-SP\n LDM.L @SP+,(ER1-ER2)\n .END\n", {"-CPU=V480A"});
    EXPECT_TRUE(o.has("t.src 2 306 (E) SYNTAX ERROR IN REGISTER LIST"));
    qztest::TempDir t2;
    Out ok = assemble(t2, " STM.L (ER0-ER3),@-SP\n .END\n", {"-CPU=V480A"});
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("01 30 6D F0"), code_bytes(ok.obj, 4)));
    qztest::TempDir t3;
    // MOV.L takes no register list, so the whole statement is refused with 101 and not with the
    // list message 306.
    Out v20 = assemble(t3, " MOV.L (ER0-ER1),ER0\n .END\n", {"-CPU=V20XA"});
    EXPECT_TRUE(v20.has("t.src 1 101 (E) SYNTAX ERROR IN SOURCE STATEMENT"));
}

}  // namespace
