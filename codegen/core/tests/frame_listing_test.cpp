// The stack-frame information of qzgen's listing: the page of a unit
// without functions, parameter and block allocation, frame sizes, the
// optimised form, file-name wrapping, used run-time routines, paging and a
// listing that cannot be written.
#include "codegen/core/tests/builder_g.h"
#include "codegen/core/tests/units_g.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixg;

namespace {

// Seven stars stand on the left and eight on the right, 40 characters in all. The tests compare
// whole lines, so the uneven ends count.
const std::string title = "******* STACK FRAME INFORMATION ********";

// Pads the name to 31 columns behind a 4-blank indent, so that rest begins at offset 35: "x" gets
// 30 blanks, 4 + 1 + 30 = 35. A name of more than 31 characters would make the unsigned
// subtraction wrap around.
std::string row(const std::string& name, const std::string& rest) {
    return "    " + name + std::string(31 - name.size(), ' ') + rest;
}

TEST(FrameListing, UnitWithoutFunctionsGivesOnePage) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.LEN = 8;
    f.syms = sym_x;
    f.S = 1;
    f.trees = UnitTrees().done();
    qztest::RunResult r = f.child();
    // A run that goes through ends with 1 here, not 0. The assertion stops the test before the
    // listing of a failed run is compared, and prints the run's output.
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Five lines of text and three empty ones make up the 8 lines that LEN asks for.
    std::vector<std::string> want = {page_header_line(1, 132), "", title, "", "No function definitions in the program.",
                                     "", "", ""};
    EXPECT_EQ(lines_of(f.listing()), want);
    // The byte count checks the line ends as well: header and newline, empty line, title and
    // newline, empty line, then 40 for the 39-character message with its newline, and 3 for the
    // empty lines that fill the page.
    EXPECT_EQ(f.listing().size(), want[0].size() + 1 + 1 + title.size() + 1 + 1 + 40 + 3);
}

// int f(char a, int b) {} on CPU code 0: both parameters on the stack.
TEST(FrameListing, StackParametersAndFrameSizes) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.CPU = 0;
    f.c.LEN = 0;
    // Parameters 2 and 3 have kind 7; type 0x00 is the char and 0x10 the int. The body block takes
    // the next free number, 4, which the tree names again.
    f.syms = cat(cat(unit_function(1, "f", {{2, 0}, {3, 0}}), unit_var(2, 7, 0x00, "a")),
                 cat(unit_var(3, 7, 0x10, "b"), unit_block(4)));
    f.S = 4;
    f.trees = UnitTrees().fun(1, 1, 4).end_fun(1).done();
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // The parameters begin above the 4-byte linkage area, each in a 2-byte slot. The char lies in
    // the second byte of its slot, 4 + 1 = 5, and the int fills the next slot from 6. Two slots
    // give the area 4 bytes, and 4 + 4 is the total of 8.
    std::vector<std::string> want = {
        page_header_line(1, 132),
        "",
        title,
        "",
        "FILE NAME: t.c",
        "",
        "Function (File t.c       , Line     1): f",
        "",
        "  Parameter Allocation",
        "    a" + std::string(36, ' ') + "0x0005",
        "    b" + std::string(36, ' ') + "0x0006",
        "",
        "Parameter Area Size     : 0x0004 Byte(s)",
        "Linkage Area Size       : 0x0004 Byte(s)",
        "Local Variable Size     : 0x0000 Byte(s)",
        "Temporary Size          : 0x0000 Byte(s)",
        "Register Save Area Size : 0x0000 Byte(s)",
        "Total Frame Size        : 0x0008 Byte(s)",
    };
    EXPECT_EQ(lines_of(f.listing()), want);
}

// int v(int a, ...) {}: the parameter area of a variadic function has no
// size and counts 0 in the total.
TEST(FrameListing, VariadicParameterArea) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.CPU = 0;
    f.c.LEN = 0;
    f.syms = cat(cat(unit_function(1, "v", {{2, 0}}, 0x10, true, 1), unit_var(2, 7, 0x10, "a")), unit_block(3));
    f.S = 3;
    f.trees = UnitTrees().fun(1, 1, 3).end_fun(1).done();
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> got = lines_of(f.listing());
    // An int fills its whole slot, so the parameter starts right above the linkage area at 4, not
    // at 5 as a char would. The total is the linkage area alone.
    std::vector<std::string> want = {
        "    a" + std::string(36, ' ') + "0x0004",
        "",
        "Parameter Area Size     : ****** Byte(s)",
        "Linkage Area Size       : 0x0004 Byte(s)",
        "Local Variable Size     : 0x0000 Byte(s)",
        "Temporary Size          : 0x0000 Byte(s)",
        "Register Save Area Size : 0x0000 Byte(s)",
        "Total Frame Size        : 0x0004 Byte(s)",
    };
    // Only the tail of the listing is compared. Without this check a shorter listing would put the
    // iterator before the beginning of the vector.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(want.size()), got.end()), want);
}

// void g(int p) { int x; register int r; } on CPU code 1: p arrives in R0
// and is held in R4, r takes R5; both are saved, and x's displacement is
// shown below the save area.
TEST(FrameListing, RegisterParameterAndBlockVariables) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.LEN = 0;
    // Kind 7 is a parameter, 5 an automatic variable and 6 a register variable. The block lists
    // only 4 and 5; the parameter belongs to the function's own list.
    f.syms = cat(cat(unit_function(1, "g", {{2, 0}}, 0x50), unit_var(2, 7, 0x10, "p")),
                 cat(cat(unit_block(3, {{4, 0}, {5, 0}}), unit_var(4, 5, 0x10, "x")), unit_var(5, 6, 0x10, "r")));
    f.S = 5;
    f.trees = UnitTrees().fun(1, 7, 3).end_fun(9).done();
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> got = lines_of(f.listing());
    // The row is 43 characters long at this point (35 and the 8 of the register text) and is
    // filled up to column 47, where the note on the incoming register begins.
    std::string p = row("p", " REG  R4");
    p += std::string(47 - p.size(), ' ') + " saved from R0";
    // R4 and R5 take 4 bytes of saves, so the 2-byte x lies at -4 - 2 = -6, shown as the 16-bit
    // value 0xfffa. The total is 4 + 2 + 4 = 10, or 0x000a; the parameter that lives in a register
    // adds nothing to it.
    std::vector<std::string> want = {
        "Function (File t.c       , Line     7): g",
        "",
        "  Parameter Allocation",
        p,
        "",
        "  Level  1 (File t.c       , Line     7) Automatic/Register Variable Allocation",
        row("x", "      0xfffa"),
        row("r", " REG  R5"),
        "",
        "Parameter Area Size     : 0x0000 Byte(s)",
        "Linkage Area Size       : 0x0004 Byte(s)",
        "Local Variable Size     : 0x0002 Byte(s)",
        "Temporary Size          : 0x0000 Byte(s)",
        "Register Save Area Size : 0x0004 Byte(s)",
        "Total Frame Size        : 0x000a Byte(s)",
    };
    ASSERT_GE(got.size(), 6u);
    // The six lines skipped are the page header, the title and the file name, each followed by an
    // empty line.
    EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.end()), want);
}

// With OPT 1 neither parameters nor blocks are listed; a long source name
// wraps at WID - 11 characters. Without an allocation f's parameter is
// held in a saved variable register.
TEST(FrameListing, OptimisedFunctionsAndWrappedFileName) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.OPT = 1;
    // The label "FILE NAME: " takes 11 of the 20 columns and leaves 9 for the name, so its 19
    // characters come out as 9, 9 and 1 short of a third full piece: "abcdefghi", "jklmnopqr" and
    // the rest ".c".
    f.c.WID = 20;
    f.c.LEN = 0;
    f.text.source = "abcdefghijklmnopqr.c";
    f.syms = cat(cat(unit_function(1, "f", {{2, 0}}, 0x50), unit_var(2, 7, 0x10, "p")),
                 cat(cat(unit_block(3), unit_function(4, "h", {}, 0x50)), unit_block(5)));
    f.S = 5;
    f.trees = UnitTrees().fun(1, 2, 3).end_fun(2).fun(4, 5, 5).end_fun(6).done();
    // Each record begins and ends with the number of its function, with 0000 before the closing
    // number. No web stands between them, and both functions of the unit have a record.
    f.ra = qztest::from_hex("0001 01 0000 0001  0004 01 0000 0004");
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // This is the part for h, which saves nothing. The linkage area is 2 bytes instead of 4, since
    // a function compiled with OPT 1 keeps no frame pointer.
    std::vector<std::string> function_part = {
        "",
        "  Optimize Option Specified : No Allocation Information Available",
        "",
        "Parameter Area Size     : 0x0000 Byte(s)",
        "Linkage Area Size       : 0x0002 Byte(s)",
        "Local Variable Size     : 0x0000 Byte(s)",
        "Temporary Size          : 0x0000 Byte(s)",
        "Register Save Area Size : 0x0000 Byte(s)",
        "Total Frame Size        : 0x0002 Byte(s)",
    };
    // f differs from h only in the register that holds its parameter: 2 bytes of saves, and a
    // total of 2 + 2 = 4. The indexes 7 and 8 depend on the order of the lines in function_part.
    std::vector<std::string> f_part = function_part;
    f_part[7] = "Register Save Area Size : 0x0002 Byte(s)";
    f_part[8] = "Total Frame Size        : 0x0004 Byte(s)";
    // The function lines do not wrap the source name but cut it to 10 characters; a shorter name
    // such as "t.c" is padded to the same width in the other tests.
    std::vector<std::string> want = {page_header_line(1, 20),
                                     "",
                                     title,
                                     "",
                                     "FILE NAME: abcdefghi",
                                     "           jklmnopqr",
                                     "           .c",
                                     "",
                                     "Function (File abcdefghij, Line     2): f"};
    want.insert(want.end(), f_part.begin(), f_part.end());
    want.insert(want.end(), {"", "Function (File abcdefghij, Line     5): h"});
    want.insert(want.end(), function_part.begin(), function_part.end());
    EXPECT_EQ(lines_of(f.listing()), want);
}

// Pages of LEN lines: each begins with the header and an empty line, and
// the last is filled up to LEN.
TEST(FrameListing, PagesOfTheGivenLength) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.OPT = 1;
    f.c.LEN = 12;
    f.syms = cat(unit_function(1, "f", {}, 0x50), unit_block(2));
    f.S = 2;
    f.trees = UnitTrees().fun(1, 1, 2).end_fun(1).done();
    f.ra = qztest::from_hex("0001 01 0000 0001");
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> got = lines_of(f.listing());
    // The first page holds the header, an empty line and 10 lines of text, so the break falls
    // between the linkage and the local size. The second has 2 + 4 lines and needs 6 empty ones to
    // reach 12.
    std::vector<std::string> want = {
        page_header_line(1, 132),
        "",
        title,
        "",
        "FILE NAME: t.c",
        "",
        "Function (File t.c       , Line     1): f",
        "",
        "  Optimize Option Specified : No Allocation Information Available",
        "",
        "Parameter Area Size     : 0x0000 Byte(s)",
        "Linkage Area Size       : 0x0002 Byte(s)",
        page_header_line(2, 132),
        "",
        "Local Variable Size     : 0x0000 Byte(s)",
        "Temporary Size          : 0x0000 Byte(s)",
        "Register Save Area Size : 0x0000 Byte(s)",
        "Total Frame Size        : 0x0002 Byte(s)",
        "", "", "", "", "", "",
    };
    EXPECT_EQ(got, want);
}

// Calls the listing routine directly, with the used routines marked by hand, to see where the line
// breaks: six names of 12 columns each fill a line and the seventh starts a new one. The blanks
// behind the last name of a line stay.
TEST(FrameListing, SevenRoutinesOnTwoLines) {
    Builder b(1, 0);
    b.ctl.SHO = 0x08;
    b.run.listing = std::fopen(b.dir.file("t.lst").c_str(), "w+");
    ASSERT_NE(b.run.listing, nullptr);
    b.run.page = 2;   // past the first page, without paging: no header
    for (std::uint32_t label : {0xC001u, 0xC002u, 0xC003u, 0xC004u, 0xC005u, 0xC006u, 0xC009u})
        rt_set_used(b.run.rt_used_function, label);
    rt_set_used(b.run.rt_used_unit, 0xC00A);   // another function's: not listed
    frame_list(b.run, 6, nullptr);
    // Closing writes out what is still buffered, so it has to come before the file is read back.
    // The pointer is cleared so that the run does not keep a closed stream.
    std::fclose(b.run.listing);
    b.run.listing = nullptr;
    Bytes text = b.dir.read("t.lst");
    std::vector<std::string> want = {
        "",
        "Used Runtime Library Name",
        "$CTOL$3     $ITOL$3     $ITOF$3     $ITOD$3     $UTOF$3     $UTOD$3     ",
        "$ULTOF$3    ",
    };
    EXPECT_EQ(lines_of(std::string(text.begin(), text.end())), want);
}

// The routines the expression code called, through qzgen.
TEST(FrameListing, RoutinesTheFunctionUsed) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.c.LEN = 0;
    f.syms = cat(unit_function(1, "f", {}, 0x50), unit_block(2));
    f.S = 2;
    // The function needs an expression in its body, here an N_NULL record over an N_ID, so that
    // the callback below gets its turn and can ask for the routines.
    f.trees = UnitTrees().fun(1, 1, 2).rec(N_NULL, 1).rec(N_ID, 2, qztest::from_hex("0001 0000 00")).end_fun(3).done();
    qztest::RunResult r = f.here([](cg_run& run, cg_node*, std::uint16_t, std::uint16_t) {
        // The labels are requested out of order, yet the names are expected in ascending order of
        // label, with 0xC009 last: the listing follows the set of used routines and not the order
        // of the calls.
        for (std::uint16_t label : {0xC009, 0xC002, 0xC001, 0xC003, 0xC004, 0xC005, 0xC006}) rt_ea(run, label);
    });
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> got = lines_of(f.listing());
    ASSERT_GE(got.size(), 4u);
    std::vector<std::string> want = {
        "Total Frame Size        : 0x0004 Byte(s)",
        "",
        "Used Runtime Library Name",
        "$CTOL$3     $ITOL$3     $ITOF$3     $ITOD$3     $UTOF$3     $UTOD$3     ",
        "$ULTOF$3    ",
    };
    EXPECT_EQ(std::vector<std::string>(got.end() - 5, got.end()), want);
}

// On Linux /dev/full can be opened, but writing to it fails for lack of space. The run therefore
// meets the error while writing, reports message 3303 and ends with 9.
TEST(FrameListing, ListingThatCannotBeWritten) {
    UnitRun f;
    f.c.SHO = 0x08;
    f.text.listing = "/dev/full";
    f.syms = cat(unit_function(1, "f", {}, 0x50), unit_block(2));
    f.S = 2;
    f.trees = UnitTrees().fun(1, 1, 2).end_fun(1).done();
    qztest::RunResult r = f.child();
    EXPECT_EQ(r.exit_code, 9) << r.out;
    EXPECT_NE(r.out.find("3303"), std::string::npos) << r.out;
    // The run has to remove its scratch files on the way out of a fatal error too.
    EXPECT_TRUE(f.scratch_left().empty());
}

} // namespace
