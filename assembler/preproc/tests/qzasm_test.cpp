// The preprocessor inside the assembler: real sources through qzasm, with
// the exit code, the message lines, the object's data bytes and the listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include "assembler/core/tests/asm_run.h"
#include "tests/harness/harness.h"

namespace {

// These tests drive the real qzasm program on small sources and check what it leaves behind.
// assemble() writes t.src into the test's temporary directory, runs the assembler there and
// gathers exit code, output, object data and listing into one Asm. assembler_ready() does a trial
// run, and REQUIRE_ASSEMBLER skips a test when that run fails. Several tests call assemble() again
// in the same directory, so include files written earlier stay in place while the object and
// listing are made anew.
struct Asm {
    // The -1 is overwritten by the exit code of the run.
    int exit = -1;
    std::string out;
    qztest::Bytes data;  // the data bytes of the object, in record order
    // Tells a run without an object from an object without data records; data is empty in both
    // cases.
    bool object = false;
    // Stays empty when the run left no t.LIS.
    std::string listing;
};

// The bytes of the data records of an object module, each as often as its
// repeat count says.
qztest::Bytes data_bytes(const qztest::Bytes& obj) {
    qztest::Bytes out;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(obj, 4))  // V480A: 4-byte addresses
        for (std::uint32_t r = 0; r < d.repeat; ++r) out.insert(out.end(), d.bytes.begin(), d.bytes.end());
    return out;
}

// Assembles `source` followed by an END statement (unless `end` is false).
Asm assemble(const qztest::TempDir& t, const std::string& source,
             std::vector<std::string> extra = {}, bool end = true) {
    t.write("t.src", end ? source + " .END\n" : source);
    // A failed run leaves an older object as it was: start without one.
    unlink(t.file("t.OBJ").c_str());
    // The listing is picked up whenever the file exists, so one from an earlier call would be
    // taken for this run's.
    unlink(t.file("t.LIS").c_str());
    std::vector<std::string> args = {"t.src", "-CPU=V480A"};
    args.insert(args.end(), extra.begin(), extra.end());
    qztest::RunOptions o;
    // Sources name their include files relative to this directory, and t.OBJ and t.LIS are looked
    // for here.
    o.cwd = t.path();
    // A fixed epoch keeps time stamps from differing between runs.
    o.env = {{"SOURCE_DATE_EPOCH", "0"}};
    const qztest::RunResult r = qztest::run("qzasm", args, o);
    Asm a;
    a.exit = r.exit_code;
    a.out = r.out;
    a.object = t.exists("t.OBJ");
    if (a.object) a.data = data_bytes(t.read("t.OBJ"));
    if (t.exists("t.LIS")) a.listing = t.read_text("t.LIS");
    return a;
}

// The assembler is usable for these tests: it exists and assembles a byte.
bool assembler_ready() {
    // -1 means not tried yet, 0 unusable, 1 usable. The static keeps the answer, so the trial run
    // happens once per test process.
    static int ready = -1;
    if (ready < 0) {
        // Set before the checks, so a missing program counts as unusable and is not tried again.
        ready = 0;
        if (access(qztest::bin("qzasm").c_str(), X_OK) == 0) {
            qztest::TempDir t;
            const Asm a = assemble(t, " .SECTION P,CODE\n .DATA.B 9\n .DATA.B 1\n");
            // Two different bytes are compared in order: an exit code of 0 alone would also pass
            // for an assembler that writes no data yet.
            ready = a.exit == 0 && a.data == qztest::Bytes{9, 1};
        }
    }
    return ready == 1;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on. The do/while makes it a single statement.
#define REQUIRE_ASSEMBLER()                                                    \
    do {                                                                       \
        if (!assembler_ready()) GTEST_SKIP() << "qzasm cannot assemble data yet"; \
    } while (0)

const std::string kHead = " .SECTION P,CODE\n";

bool has(const Asm& a, const std::string& text) { return a.out.find(text) != std::string::npos; }

}  // namespace

// Errors end with exit code 2 and no object, while a warning keeps exit code 0 and the data.
TEST(PpQzasmPreprocessor, IncludeErrors) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    t.write("a.inc", " .DATA.B 9\n");
    // The operand lacks its quotes, which is a syntax error and not a file that cannot be opened.
    Asm a = assemble(t, kHead + " .INCLUDE x.inc\n");
    EXPECT_TRUE(has(a, "653 (E) SYNTAX ERROR IN OPERAND")) << a.out;
    EXPECT_EQ(a.exit, 2);
    EXPECT_FALSE(a.object);
    a = assemble(t, kHead + " .INCLUDE \"nofile.inc\"\n");
    EXPECT_TRUE(has(a, "651 (E) CANNOT OPEN INCLUDE FILE")) << a.out;
    // The characters after the closing quote only draw a warning; a.inc is still read, which the
    // byte 9 proves.
    a = assemble(t, kHead + " .INCLUDE \"a.inc\",junk\n");
    EXPECT_TRUE(has(a, "852 (W) UNNECESSARY CHARACTER")) << a.out;
    EXPECT_EQ(a.exit, 0);
    EXPECT_EQ(a.data, (qztest::Bytes{9}));
}

TEST(PpQzasmPreprocessor, IncludeNesting) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // Builds a chain of 31 files, each giving one byte and then including the next; the last one
    // includes nothing.
    for (int i = 1; i <= 31; ++i) {
        std::string body = " .DATA.B 1\n";
        if (i < 31) body += " .INCLUDE \"i" + std::to_string(i + 1) + ".inc\"\n";
        t.write("i" + std::to_string(i) + ".inc", body);
    }
    Asm a = assemble(t, kHead + " .INCLUDE \"i1.inc\"\n");
    // The refused statement is the include of i31.inc, which stands in i30.inc, so the output has
    // to name that file.
    EXPECT_TRUE(has(a, "i30.inc")) << a.out;
    EXPECT_TRUE(has(a, "652 (E) INCLUDE NEST TOO DEEP")) << a.out;
    // Ends the chain at the thirtieth file, the deepest level allowed. One byte per file then
    // gives 30 bytes.
    t.write("i30.inc", " .DATA.B 1\n");
    a = assemble(t, kHead + " .INCLUDE \"i1.inc\"\n");
    EXPECT_EQ(a.exit, 0) << a.out;
    EXPECT_EQ(a.data.size(), 30u);
}

TEST(PpQzasmPreprocessor, IncludeSearch) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    t.mkdir("sub");
    t.mkdir("inc");
    // The path is taken from the directory of the including file: sub/../y.inc is the y.inc below.
    // Taken from the working directory it would point outside the temporary directory.
    t.write("sub/x.inc", " .INCLUDE \"../y.inc\"\n");
    t.write("y.inc", " .DATA.B 2\n");
    Asm a = assemble(t, kHead + " .INCLUDE \"sub/x.inc\"\n");
    EXPECT_EQ(a.data, (qztest::Bytes{2})) << a.out;
    // The two files called x.inc hold different bytes, so the data shows which was read: 3 for the
    // one beside the source, which wins, and 4 for the one in the -INCLUDE directory.
    t.write("inc/x.inc", " .DATA.B 4\n");
    t.write("x.inc", " .DATA.B 3\n");
    a = assemble(t, kHead + " .INCLUDE \"x.inc\"\n", {"-INCLUDE=inc"});
    EXPECT_EQ(a.data, (qztest::Bytes{3})) << a.out;
    // ASSERT, because with the file still there the next run would read 3 again and tell nothing
    // about the search.
    ASSERT_EQ(unlink(t.file("x.inc").c_str()), 0);
    a = assemble(t, kHead + " .INCLUDE \"x.inc\"\n", {"-INCLUDE=inc"});
    EXPECT_EQ(a.data, (qztest::Bytes{4})) << a.out;
}

TEST(PpQzasmPreprocessor, MacroSerialsAndArguments) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // The serial number has five digits and goes up with each call: the two calls give "00000" and
    // "00001", hence nine bytes 30 and one 31.
    Asm a = assemble(t, kHead + " .MACRO SER\n .SDATA \"\\@\"\n .ENDM\n SER\n SER\n");
    EXPECT_EQ(a.data, qztest::from_hex("30 30 30 30 30 30 30 30 30 31")) << a.out;
    // The first call leaves B at its default 7; the second sets it by keyword, giving 1,7 and then
    // 2,9.
    a = assemble(t, kHead + " .MACRO PUT A,B=7\n .DATA.B \\A,\\B\n .ENDM\n PUT 1\n PUT 2,B=9\n");
    EXPECT_EQ(a.data, qztest::from_hex("01 07 02 09")) << a.out;
    EXPECT_EQ(a.exit, 0);
    // Three arguments for two parameters: the call is refused as a whole and gives no data.
    a = assemble(t, kHead + " .MACRO PUT A,B=7\n .DATA.B \\A,\\B\n .ENDM\n PUT 1,2,3\n");
    EXPECT_TRUE(has(a, "624 (E) MACRO PARAMETERS MISMATCH")) << a.out;
    EXPECT_TRUE(a.data.empty());
    a = assemble(t, kHead + " .MACRO M\n .ENDM\n .MACRO M\n .ENDM\n");
    EXPECT_TRUE(has(a, "610 (E) MULTIPLE MACRO NAMES")) << a.out;
    // Once the CPU type is settled a mnemonic cannot name a macro.
    a = assemble(t, kHead + " NOP\n .MACRO NOP\n");
    EXPECT_TRUE(has(a, "612 (E) ILLEGAL MACRO NAME")) << a.out;
    // The source stops inside the definition, and no .END is added after it.
    a = assemble(t, kHead + " .MACRO M\n .DATA.B 1\n", {}, false);
    EXPECT_TRUE(has(a, "660 (E) .ENDM NOT FOUND")) << a.out;
}

TEST(PpQzasmPreprocessor, MacroLinesAndExit) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // Both forms of the \; comment vanish from the expansion, and .EXITM ends it before the byte
    // 2.
    Asm a = assemble(t, kHead + " .MACRO M\n\\; gone\n .DATA.B 1 \\; comment\n .EXITM\n .DATA.B 2\n"
                                " .ENDM\n M\n");
    EXPECT_EQ(a.data, (qztest::Bytes{1})) << a.out;
    EXPECT_EQ(a.exit, 0);
    a = assemble(t, kHead + " .MACRO P\n .DATA.B 7\n .ENDM\n P\n NOP\n");
    // Lines that come from a macro body are marked M in the listing.
    EXPECT_NE(a.listing.find(" M             .DATA.B 7"), std::string::npos) << a.listing;
    // The line after the expansion is a file line again, with its number.
    EXPECT_NE(a.listing.find(" 6      NOP\n"), std::string::npos) << a.listing;
    // The macro calls itself. N 9,1 gives 9 and, as DEEP is 1, calls N DEEP=0; there A falls back
    // to its default 5 and the condition is false, so the recursion stops with 9,5.
    a = assemble(t, kHead + " .MACRO N A=5,DEEP=0\n .DATA.B \\A\n .AIF \\DEEP EQ 1\n N DEEP=0\n"
                            " .AENDI\n .ENDM\n N 9,1\n");
    EXPECT_EQ(a.data, (qztest::Bytes{9, 5})) << a.out;
}

TEST(PpQzasmPreprocessor, StringFunctionsAndVariables) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // Positions count from 0. From position 3 the "c" is found at 5; from 6 nothing is left and
    // the result is -1, the byte FF. SUBSTR at 2 gives "cde" (63 64 65), while 4 plus 3 runs past
    // the end and gives an empty string. N is 3+4, the last byte 07.
    Asm a = assemble(t, kHead + "N .ASSIGNA 3+4\n .MACRO T\n .DATA.B .LEN(\"abc\"),.LEN(\"\")\n"
                                " .DATA.B .INSTR(\"abcabc\",\"c\",3)\n .DATA.B .INSTR(\"abcabc\",\"c\",6)\n"
                                " .SDATA .SUBSTR(\"abcdef\",2,3)\n .SDATA .SUBSTR(\"abcdef\",4,3)\n"
                                " .DATA.B \\&N\n .ENDM\n T\n");
    EXPECT_EQ(a.data, qztest::from_hex("03 00 05 FF 63 64 65 07")) << a.out;
    a = assemble(t, kHead + " .MACRO T\n .DATA.B \\&Q\n .ENDM\n T\n");
    EXPECT_TRUE(has(a, "620 (E) UNDEFINED PREPROCESSOR VARIABLE")) << a.out;
    a = assemble(t, kHead + " .MACRO T\n .DATA.B \\(abc\n .ENDM\n T\n");
    EXPECT_TRUE(has(a, "622 (E) ')' NOT FOUND")) << a.out;
    // The evaluator itself refuses a constant over 32 bits; a product is
    // computed in 64 bits and then found out of range here.
    a = assemble(t, kHead + "N .ASSIGNA 65536*65536\n");
    EXPECT_TRUE(has(a, "t.src 2 605 (E) VALUE OUT OF RANGE")) << a.out;
    EXPECT_EQ(a.exit, 2);
}

TEST(PpQzasmPreprocessor, Iteration) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // 170 is AA in hexadecimal. A count of 0 drops the body altogether.
    Asm a = assemble(t, kHead + " .AREPEAT 3\n .DATA.B 170\n .AENDR\n .AREPEAT 0\n .DATA.B 1\n .AENDR\n");
    EXPECT_EQ(a.data, qztest::from_hex("AA AA AA")) << a.out;
    EXPECT_EQ(a.exit, 0);
    // A message after an expansion carries the file line number again.
    a = assemble(t, kHead + " .AREPEAT 2\n NOP\n .AENDR\n MOV.L #1+,ER0\n");
    EXPECT_TRUE(has(a, "t.src 5 101 ")) << a.out;
    // The condition never turns false, so the limit ends the loop after three passes. That is a
    // warning only: the three bytes stay and the exit code is 0.
    a = assemble(t, kHead + " .ALIMIT 3\n .AWHILE 1 EQ 1\n .DATA.B 1\n .AENDW\n");
    EXPECT_EQ(a.data, qztest::from_hex("01 01 01")) << a.out;
    EXPECT_TRUE(has(a, "854 (W) .AWHILE ABORTED BY .ALIMIT")) << a.out;
    EXPECT_TRUE(has(a, "  *****TOTAL WARNINGS     1")) << a.out;
    EXPECT_EQ(a.exit, 0);
}

TEST(PpQzasmPreprocessor, ConditionalAssembly) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // Strings compare character by character: the first four are equal and "e" comes before "f".
    // In the next two cases a string that is only the beginning of another counts as different, so
    // 2 is assembled and 3 is not.
    Asm a = assemble(t, kHead + " .AIF \"abcde\" LT \"abcdf\"\n .DATA.B 1\n .AENDI\n"
                                " .AIF \"abc\" NE \"abcdef\"\n .DATA.B 2\n .AENDI\n"
                                " .AIF \"abc\" EQ \"abcdef\"\n .DATA.B 3\n .AENDI\n");
    EXPECT_EQ(a.data, qztest::from_hex("01 02")) << a.out;
    // The condition is false and never closed, and the source ends without an .END.
    a = assemble(t, kHead + " .AIF 1 EQ 0\n .DATA.B 1\n", {}, false);
    EXPECT_TRUE(has(a, "664 (E) ILLEGAL .END DIRECTIVE POSITION")) << a.out;
    // The first and the last place found are the same only when the number occurs once; the check
    // above rules out that both searches found nothing.
    EXPECT_EQ(a.out.find("664"), a.out.rfind("664")) << a.out;  // once
    a = assemble(t, kHead + " .AIF 1 EQ 1\n .AELSE\n .AELSE\n .AENDI\n");
    EXPECT_TRUE(has(a, "631 (E) END DIRECTIVE MISMATCH")) << a.out;
    // An .AENDI in an include file cannot close a conditional opened in the file that includes it.
    t.write("e.inc", " .AENDI\n");
    a = assemble(t, kHead + " .AIF 1 EQ 1\n .INCLUDE \"e.inc\"\n .DATA.B 5\n .AENDI\n");
    EXPECT_TRUE(has(a, "631 (E) END DIRECTIVE MISMATCH")) << a.out;
    // The conditional stays open: the data after the include is assembled.
    EXPECT_NE(a.listing.find("00000000 05 "), std::string::npos) << a.listing;
    // Each end directive closes only its own kind: .AENDW does not end an .AREPEAT.
    a = assemble(t, kHead + " .AREPEAT 1\n .AENDW\n .AENDR\n");
    EXPECT_TRUE(has(a, "631 (E) END DIRECTIVE MISMATCH")) << a.out;
}

TEST(PpQzasmPreprocessor, StructuredStatements) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    Asm a = assemble(t, kHead + " .BREAK\n");
    EXPECT_TRUE(has(a, "633 (E) ILLEGAL .BREAK OR .CONTINUE DIRECTIVE POSITION")) << a.out;
    EXPECT_EQ(a.exit, 2);
    a = assemble(t, kHead + " .IF (R0L <EQ> R1L)\n NOP\n .ENDI\n");
    EXPECT_EQ(a.exit, 0) << a.out;
    // Generated lines carry "S"; the operation stands at column 10 of the
    // generated line, its operands at column 17.
    EXPECT_NE(a.listing.find("S                     CMP    R0L,R1L\n"), std::string::npos) << a.listing;
    EXPECT_NE(a.listing.find("S                     BNE    _$I00000\n"), std::string::npos) << a.listing;
    EXPECT_NE(a.listing.find("S            _$I00000: .EQU  $\n"), std::string::npos) << a.listing;
    // The .IF is still open when .ENDF comes, so the .ENDF meets the wrong statement.
    a = assemble(t, kHead + " .FOR (R0L=#0,#3)\n .IF (<T>)\n .ENDF\n");
    EXPECT_TRUE(has(a, "631 (E) END DIRECTIVE MISMATCH")) << a.out;
    // The generated compare has 16 columns before its operands, then 237 characters and ",R1L":
    // 257 in all, just over the limit of 255.
    a = assemble(t, kHead + " .IF (" + std::string(237, 'A') + " <EQ> R1L)\n .ENDI\n");
    EXPECT_TRUE(has(a, "634 (E) EXPANSION TOO LONG")) << a.out;
    // Each .IF uses up three label numbers, so the second starts at 3. The branch skips the body
    // and tests the opposite flag: BF for <T>, BT for <F>.
    a = assemble(t, kHead + " .IF (<T>)\n .ENDI\n .IF (<F>)\n .ENDI\n");
    EXPECT_NE(a.listing.find("BF     _$I00000"), std::string::npos) << a.listing;
    EXPECT_NE(a.listing.find("BT     _$I00003"), std::string::npos) << a.listing;
    // A counted loop with a selection and a .BREAK, against the same routine
    // written by hand.
    const std::string structured = kHead +
                                   " .FOR (R0L=#0,#10)\n"
                                   " .IF (R0L <EQ> R1L)\n"
                                   " .BREAK\n"
                                   " .ENDI\n"
                                   " ADD.B #1,R2L\n"
                                   " .ENDF\n";
    // Mirrors the generated order: the loop enters at its test, BNE steps over the branch that
    // stands for .BREAK, and the count goes up just before the test. Changing the loop layout
    // means changing this text too.
    const std::string by_hand = kHead +
                                " MOV #0,R0L\n"
                                " BRA LTEST\n"
                                "LBODY: CMP R0L,R1L\n"
                                " BNE LSKIP\n"
                                " BRA LEXIT\n"
                                "LSKIP:\n"
                                " ADD.B #1,R2L\n"
                                " ADD #1,R0L\n"
                                "LTEST: CMP #10,R0L\n"
                                " BLE LBODY\n"
                                "LEXIT:\n";
    const Asm s = assemble(t, structured);
    const Asm h = assemble(t, by_hand);
    EXPECT_EQ(s.exit, 0) << s.out;
    EXPECT_EQ(h.exit, 0) << h.out;
    // Without this, two runs that both gave no data would compare as equal.
    EXPECT_FALSE(s.data.empty());
    EXPECT_TRUE(qztest::same_bytes(h.data, s.data));
}

TEST(PpQzasmPreprocessor, ContinuationLinesOfMacroStatements) {
    REQUIRE_ASSEMBLER();
    qztest::TempDir t;
    // A line starting with "+" carries on a statement that ends in a comma, and a continuation
    // holding only a comment adds nothing. The first call has A=1, B=9 and the default C=3. The
    // second has a trailing comma but no "+" line after it, so it ends there as 2,7,3 and the byte
    // 4 is a statement of its own.
    const Asm a = assemble(t, kHead + " .MACRO PUT A,B=7,\n+C=3\n .DATA.B \\A,\\B,\\C\n .ENDM\n"
                                      " PUT 1,\n+ ; nothing\n+ B=9\n PUT 2,\n .DATA.B 4\n");
    EXPECT_EQ(a.exit, 0) << a.out;
    EXPECT_EQ(a.data, qztest::from_hex("01 09 03 02 07 03 04"));
}
