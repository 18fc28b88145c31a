// Switch statements: the strategy table, and qzgen runs in this process
// with a selector that leaves the controlling value in a chosen register:
// the chain and table shapes, the case tables at the unit's end, the
// warning for a table that cannot be had, and bad switch records.
#include "codegen/core/statements.h"
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

#include <algorithm>

using fixg::Bytes;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// Gives each value the label 0. That is enough for sw_select, whose table and warn results are
// checked here against values alone; tests that generate code get their labels from Sw::with
// instead.
std::vector<sw_case> values(std::initializer_list<std::int32_t> list) {
    std::vector<sw_case> v;
    for (std::int32_t x : list) v.push_back({x, 0});
    return v;
}
// Both ends are included, so run_of(0, 19) is 20 cases and run_of(0, 19, 7) is 19 cases with a
// hole. The default for except is INT32_MIN, which leaves a run whole as long as the run does not
// start there. The loop steps past the upper end, so that end has to stay below INT32_MAX.
std::vector<sw_case> run_of(std::int32_t from, std::int32_t to, std::int32_t except = INT32_MIN) {
    std::vector<sw_case> v;
    for (std::int32_t x = from; x <= to; ++x)
        if (x != except) v.push_back({x, 0});
    return v;
}

TEST(SwitchSelect, StrategyTable) {
    // cas is 0 for no option, 1 for IFTHEN and 2 for TABLE. width is 0 for char, 1 for int and 2
    // for long. warn is expected just where TABLE was asked for and table is false; a chain chosen
    // without the option, or by IFTHEN, is silent.
    struct select_case {
        const char* what;
        int cls, spd, cas, width;
        std::vector<sw_case> cases;
        bool table, warn;
    };
    // Many rows come in pairs on either side of a limit. Class 0 takes a table for 0 5 10, a span
    // of 11 values for three cases, and a chain for 0 5 11, a span of 12. On class 2 the starting
    // value counts as well as the number of cases: twenty dense cases get a table from 0 and from
    // 300 but not from 1. TABLE cannot force a table for a single case or for a span of 65536
    // values.
    const select_case cases[] = {
        {"class 0, 0 5 10", 0, 0, 0, 1, values({0, 5, 10}), true, false},
        {"class 0, 0 5 11", 0, 0, 0, 1, values({0, 5, 11}), false, false},
        {"class 2, 0..19", 2, 0, 0, 1, run_of(0, 19), true, false},
        {"class 2, 0..9", 2, 0, 0, 1, run_of(0, 9), false, false},
        {"class 2, 0..19 without 7", 2, 0, 0, 1, run_of(0, 19, 7), false, false},
        {"class 2, 1..20", 2, 0, 0, 1, run_of(1, 20), false, false},
        {"class 2, 300..319", 2, 0, 0, 1, run_of(300, 319), true, false},
        {"class 1, speed, five chars", 1, 0x08, 0, 0, values({1, 3, 5, 8, 14}), true, false},
        {"class 1, speed, five chars over 15", 1, 0x08, 0, 0, values({1, 3, 5, 8, 15}), false, false},
        {"class 1, char, 8 dense", 1, 0, 0, 0, run_of(1, 8), true, false},
        {"class 1, char, 7", 1, 0, 0, 0, run_of(1, 7), false, false},
        {"class 1, int 1..7", 1, 0, 0, 1, run_of(1, 7), true, false},
        {"class 1, int 0..3", 1, 0, 0, 1, run_of(0, 3), false, false},
        {"class 1, int 0..4", 1, 0, 0, 1, run_of(0, 4), true, false},
        {"class 1, int 1..6", 1, 0, 0, 1, run_of(1, 6), false, false},
        {"class 3, long 4 in 2N", 3, 0, 0, 2, values({-4, -2, 0, 3}), true, false},
        {"class 4, long min 0 8 dense", 4, 0, 0, 2, run_of(0, 7), true, false},
        {"class 0, speed, long 20", 0, 0x08, 0, 2, run_of(0, 19), true, false},
        {"class 0, speed, long 19", 0, 0x08, 0, 2, run_of(0, 18), false, false},
        {"IFTHEN", 0, 0, 1, 1, values({0, 5, 10}), false, false},
        {"IFTHEN, speed", 2, 0x08, 1, 1, run_of(0, 40), false, false},
        {"range over 16 bits", 0, 0, 0, 2, values({0, 1, 2, 70000}), false, false},
        {"range over 16 bits, TABLE", 0, 0, 2, 2, values({0, 1, 2, 70000}), false, true},
        {"TABLE, one case", 1, 0, 2, 1, values({4}), false, true},
        {"TABLE, 1 and 100", 1, 0, 2, 1, values({1, 100}), false, true},
        {"TABLE, 10 and 11", 1, 0, 2, 1, values({10, 11}), true, false},
        {"TABLE, 65536 wide", 1, 0, 2, 2, values({0, 65535}), false, true},
    };
    for (const select_case& c : cases) {
        // The argument order differs from the column order: the rows hold cls, spd, cas, width,
        // while sw_select takes cas before spd. Swapping the two would compile without complaint,
        // as both are plain ints.
        sw_choice got = sw_select(c.cls, c.cas, c.spd, c.width, c.cases);
        EXPECT_EQ(got.table, c.table) << c.what;
        EXPECT_EQ(got.warn, c.warn) << c.what;
    }
    // Type bytes 0x00 and 0x04, signed and unsigned char in the Shapes rows, get separate kinds, 0
    // and 3, while 0x0C and 0x14 share kind 1. Kind 3 is checked here alone, since the strategy
    // rows above use widths 0 to 2.
    EXPECT_EQ(sw_width_kind(0x00), 0);
    EXPECT_EQ(sw_width_kind(0x04), 3);
    EXPECT_EQ(sw_width_kind(0x0C), 1);
    EXPECT_EQ(sw_width_kind(0x14), 1);
    EXPECT_EQ(sw_width_kind(0x1C), 2);
}

// The register the selector leaves the value in.
std::uint8_t g_value_reg = 0x22;

// Stands in for code selection of the controlling expression. It emits no code and ignores the
// tree, so what the trace shows after the switch line is the switch's own work. The register comes
// from a global because the fixed selector signature has no parameter for it; Sw::run_here sets
// that global before each run.
void value_selector(cg_run& run, cg_node*, std::uint16_t, std::uint16_t) {
    run.stmt_dest.kind = R_RTEMP;
    run.stmt_dest.mode = ea_reg;
    run.stmt_dest.reg = g_value_reg;
}

const Bytes sym_c = from_hex("00 01 00 00 01 01 63 10 00 00 00");   // int c, global
// Operand of the N_ID node. It opens with 00 01, the same number that opens the record of c in
// sym_c.
const Bytes id_c = from_hex("00 01 0000 00");

// Order of use: set type, call with(), then run_here(). with() copies type into the tree, so a
// later change to type has no effect. c and extra are read when run_here() writes the control
// file, so they can be set at any point before that. A test can also damage or replace keys,
// switches or trees between the two calls.
struct Sw : fixg::Fixture {
    std::uint8_t type = 0x10;   // of the controlling value (a CAST of c)
    Sw() {
        // The order matters: c comes first, then the function and its block, which the trees name
        // as symbols 2 and 3.
        syms = fixg::cat(fixg::cat(sym_c, fixg::sym_go), fixg::sym_block);
        S = 3;
        c.OPT = 1;
        ra = from_hex("00 02 01 00 00 00 02");
    }
    // `switch ((type) c) body`, switch number 1, with its record.
    void with(const std::vector<std::int32_t>& cases, int dflt = -1, void (*body)(Trees&) = nullptr) {
        // The tree is one function whose block holds one switch. Without a body builder the switch
        // controls an empty statement, so the case labels of the record are branched to but not
        // placed by the tree.
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_SWITCH, u16(1));
        t.add(N_CAST, Bytes{type}).add(N_ID, id_c);
        if (body) body(t);
        else t.add(N_EMPTY);
        t.add(N_E_BLOCK).add(N_E_FILE);
        trees = t.bytes;
        Bytes s5 = from_hex("00 07");   // another switch's record first
        fixg::append(s5, from_hex("00 00 0000"));
        // The record of switch 7 takes six bytes, so switch 1 starts at offset 6. A reader that
        // ignored the keys and took the first record would get the wrong switch.
        std::uint32_t at = static_cast<std::uint32_t>(s5.size());
        host::put_be16(s5, 1);
        // The default's label follows the flag only when the flag is 1; with dflt negative the
        // case count comes directly after the flag byte. A dflt of 0 counts as a default with
        // label 0.
        host::put_u8(s5, dflt >= 0 ? 1 : 0);
        if (dflt >= 0) host::put_be16(s5, static_cast<std::uint32_t>(dflt));
        host::put_be16(s5, static_cast<std::uint32_t>(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Each case is six bytes: the value in four, with negative values in two's complement
            // (-4 is FFFFFFFC), then the label in two. Labels count up from 100, so a test that
            // passes its own dflt has to keep it clear of 100 + i.
            host::put_be32(s5, static_cast<std::uint32_t>(cases[i]));
            host::put_be16(s5, static_cast<std::uint32_t>(100 + i));
        }
        switches = s5;
        // Pairs of byte offset and switch number. Switch 1 is listed first although its record
        // lies second.
        keys = {{at, 1}, {0, 7}};
    }
    // Runs cg_main inside the test process, which is what lets the test supply its own selector.
    // The old control file and ILG file are removed first, so that leftovers of an earlier run
    // cannot be taken for this one's. The check on the control file is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    qztest::RunResult run_here(std::uint8_t value_reg) {
        std::remove(dir.file("w/q.ilc").c_str());
        EXPECT_EQ(cm_write_control_file(dir.file("w/q.ilc"), extra, c, text), 0);
        write_ilm();
        std::remove(dir.file("w/q.ILG").c_str());
        g_value_reg = value_reg;
        cg_selector previous = sel_code_install(value_selector);
        qztest::RunResult r =
            qztest::run_here(dir.path(), {"qzgen", "-v", "BS1.0E", "w/q.ilc"}, cg_main, cg_reset_state);
        // The installed selector outlives the run, so the previous one is put back for whatever
        // runs next in this process.
        sel_code_install(previous);
        return r;
    }
};

// The trace lines of the switch's code, from its LINE to the LINE of the
// block's end, with the blanks collapsed and the length comments cut.
std::vector<std::string> switch_lines(const std::string& out, const char* stop = "        LINE") {
    std::vector<std::string> lines;
    bool in = false;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.find("*switch*)") != std::string::npos) {
            in = true;
            continue;
        }
        if (!in) continue;
        if (line.find(stop) == 0) break;
        // Cuts at the object comment and not at the first semicolon, because label lines such as
        // "L4: ;LABEL (*default label*)" carry a semicolon that has to stay.
        std::size_t obj = line.find("; OBJ=");
        if (obj != std::string::npos) line.erase(obj);
        std::string squeezed;
        // A blank is kept only after a character that is not a blank, which drops the indentation
        // and shortens runs to one. One trailing blank can still remain, and the loop below
        // removes it.
        for (char ch : line)
            if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
        while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
        lines.push_back(squeezed);
    }
    return lines;
}

using Lines = std::vector<std::string>;

struct shape_case {
    const char* what;
    // The class in the row names is this number minus one: CPU 1 is class 0, 2 is class 1 and 3 is
    // class 2.
    int cpu;
    std::uint8_t type;
    std::vector<std::int32_t> cases;
    int dflt;
    // Selector register code, as the traces print it: 0x02 is R2L, 0x22 is R2, 0x23 is R3 and 0x82
    // is ER2. On class 0 a long is reached through the register, which then holds its address.
    std::uint8_t reg;
    Lines code;
    // Last, so that rows can leave it out. The one row with 0 gets R5 as scratch register where
    // the same switch with 1 gets R6.
    int opt = 1;
};

TEST(SwitchCode, Shapes) {
    // Record labels appear raised by 3: case label 100 is L103 and default 7 is L10. Without a
    // default, misses go to L4, the label at the switch's end. Tables subtract the first case,
    // then use an unsigned compare, so values below it wrap and miss too: from 300, adding -300
    // (bytes -2 and -44) turns 299 into 65535, above the limit 2. The index is then doubled for
    // word entries, or doubled twice for long ones. A class-0 long chain compares words: 70000 is
    // 1 * 65536 + 4464.
    const shape_case cases[] = {
        {"no cases", 2, 0x10, {}, -1, 0x22, {"BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"no cases, a default", 2, 0x10, {}, 9, 0x22, {"BRANCH(BRA) L12", "L4: ;LABEL (*default label*)"}},
        {"int chain, class 1", 2, 0x10, {0, 1000}, -1, 0x22,
         {"MOV.W R2,R2", "BRANCH(BEQ) L103", "CMP.W #1000,R2", "BRANCH(BEQ) L104", "BRANCH(BRA) L4",
          "L4: ;LABEL (*default label*)"}},
        {"int chain, class 0", 1, 0x10, {0, 1000}, 7, 0x22,
         {"MOV.W R2,R2", "BRANCH(BEQ) L103", "MOV.W #1000,R6", "CMP.W R6,R2", "BRANCH(BEQ) L104", "BRANCH(BRA) L10",
          "L4: ;LABEL (*default label*)"}},
        {"int chain, class 0, frame pointer", 1, 0x10, {0, 1000}, 7, 0x22,
         {"MOV.W R2,R2", "BRANCH(BEQ) L103", "MOV.W #1000,R5", "CMP.W R5,R2", "BRANCH(BEQ) L104", "BRANCH(BRA) L10",
          "L4: ;LABEL (*default label*)"},
         0},
        {"int chain of byte values", 2, 0x10, {1, 100}, -1, 0x22,
         {"MOV.B R2H,R2H", "BRANCH(BNE) L4", "CMP.B #1,R2L", "BRANCH(BEQ) L103", "CMP.B #100,R2L", "BRANCH(BEQ) L104",
          "BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"signed char beyond a byte", 2, 0x00, {1, 200}, -1, 0x02,
         {"BLD.B #7,R2L", "SUBX.B R2H,R2H", "MOV.B R2H,R2H", "BRANCH(BNE) L4", "CMP.B #1,R2L", "BRANCH(BEQ) L103",
          "CMP.B #-56,R2L", "BRANCH(BEQ) L104", "BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"unsigned char chain", 2, 0x04, {0, 9}, -1, 0x02,
         {"MOV.B R2L,R2L", "BRANCH(BEQ) L103", "CMP.B #9,R2L", "BRANCH(BEQ) L104", "BRANCH(BRA) L4",
          "L4: ;LABEL (*default label*)"}},
        {"unsigned char beyond a byte", 2, 0x04, {0, 300}, -1, 0x02,
         {"SUB.B R2H,R2H", "MOV.W R2,R2", "BRANCH(BEQ) L103", "CMP.W #300,R2", "BRANCH(BEQ) L104", "BRANCH(BRA) L4",
          "L4: ;LABEL (*default label*)"}},
        {"long chain, class 1", 2, 0x18, {0, 70000}, -1, 0x82,
         {"MOV.L ER2,ER2", "BRANCH(BEQ) L103", "CMP.L #70000,ER2", "BRANCH(BEQ) L104", "BRANCH(BRA) L4",
          "L4: ;LABEL (*default label*)"}},
        {"long chain of word values, class 1", 2, 0x18, {0, 7000}, -1, 0x82,
         {"MOV.W E2,E2", "BRANCH(BNE) L4", "MOV.W R2,R2", "BRANCH(BEQ) L103", "CMP.W #7000,R2", "BRANCH(BEQ) L104",
          "BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"long chain of word values, class 0", 1, 0x18, {0, 7000}, -1, 0x22,
         {"MOV.W @R2,R6", "BRANCH(BNE) L4", "MOV.W @(2:16,R2),R5", "MOV.W R5,R5", "BRANCH(BEQ) L103",
          "MOV.W #7000,R6", "CMP.W R6,R5", "BRANCH(BEQ) L104", "BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"long chain, class 0", 1, 0x18, {0, 70000}, -1, 0x23,
         {"MOV.W @R3,R6", "MOV.W @(2:16,R3),R5", "MOV.W #0,R4", "CMP.W R4,R6", "BRANCH(BNE) L5", "MOV.W #0,R4",
          "CMP.W R4,R5", "BRANCH(BEQ) L103", "L5: ;LABEL (*inner label*)", "MOV.W #1,R4", "CMP.W R4,R6",
          "BRANCH(BNE) L6", "MOV.W #4464,R4", "CMP.W R4,R5", "BRANCH(BEQ) L104", "L6: ;LABEL (*inner label*)",
          "BRANCH(BRA) L4", "L4: ;LABEL (*default label*)"}},
        {"int table, class 0", 1, 0x10, {0, 5, 10}, -1, 0x22,
         {"ADD.B #0,R2L", "ADDX.B #0,R2H", "MOV.W #10,R6", "CMP.W R6,R2", "BRANCH(BHI) L4", "ADD.W R2,R2",
          "MOV.W @(L5,R2),R2", "JMP @R2", "L4: ;LABEL (*default label*)"}},
        {"int table from -1, class 0", 1, 0x10, {-1, 0, 1}, -1, 0x22,
         {"ADDS.W #1,R2", "MOV.W #2,R6", "CMP.W R6,R2", "BRANCH(BHI) L4", "ADD.W R2,R2", "MOV.W @(L5,R2),R2",
          "JMP @R2", "L4: ;LABEL (*default label*)"}},
        {"int table from 300, class 0", 1, 0x10, {300, 301, 302}, -1, 0x22,
         {"ADD.B #-44,R2L", "ADDX.B #-2,R2H", "MOV.W #2,R6", "CMP.W R6,R2", "BRANCH(BHI) L4", "ADD.W R2,R2",
          "MOV.W @(L5,R2),R2", "JMP @R2", "L4: ;LABEL (*default label*)"}},
        {"int table, class 2", 3, 0x10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, -1, 0x82,
         {"CMP.W #19,R2", "BRANCH(BHI) L4", "EXTU.L ER2", "ADD.L ER2,ER2", "ADD.L ER2,ER2", "MOV.L @(L5,ER2),ER2",
          "JMP @ER2", "L4: ;LABEL (*default label*)"}},
        {"unsigned char table, class 1", 2, 0x04, {1, 2, 3, 4, 5, 6, 7, 8}, -1, 0x02,
         {"ADD.B #-1,R2L", "CMP.B #7,R2L", "BRANCH(BHI) L4", "EXTU.W R2", "ADD.W R2,R2", "MOV.W @(L5,ER2),R2",
          "JMP @ER2", "L4: ;LABEL (*default label*)"}},
        {"long table, class 2", 3, 0x18, {-2, -1, 0, 1, 2, 3, 4, 5}, -1, 0x82,
         {"ADDS.L #2,ER2", "CMP.L #7,ER2", "BRANCH(BHI) L4", "ADD.L ER2,ER2", "ADD.L ER2,ER2", "MOV.L @(L5,ER2),ER2",
          "JMP @ER2", "L4: ;LABEL (*default label*)"}},
        {"long table, class 1", 2, 0x18, {-100, -99, -98, -97}, -1, 0x82,
         {"SUB.L #-100,ER2", "CMP.L #3,ER2", "BRANCH(BHI) L4", "ADD.L ER2,ER2", "MOV.W @(L5,ER2),R2", "JMP @ER2",
          "L4: ;LABEL (*default label*)"}},
        {"long table, class 0", 1, 0x18, {1, 2, 3}, -1, 0x22,
         {"MOV.W R2,R1", "MOV.W #L5,R0", "JSR @$SWI (=L49246)", "JMP @R0", "L4: ;LABEL (*default label*)"}},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        Sw f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        f.type = c.type;
        f.c.OPT = static_cast<std::int16_t>(c.opt);
        // Turns on the code trace that switch_lines reads. Tests that compare the whole output
        // leave this bit alone.
        f.extra.C = 0x10000000;
        f.with(c.cases, c.dflt);
        qztest::RunResult r = f.run_here(c.reg);
        // A run without messages exits with 1, not 0. The warning case below exits with 5, and the
        // error cases with 9 or 11.
        ASSERT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(switch_lines(r.out), c.code);
    }
}

// Matches at any byte offset, not just at the start of a record, so a pattern should be long
// enough not to turn up by chance.
bool contains(const Bytes& all, const Bytes& part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

TEST(SwitchCode, ChainRecords) {
    Sw f;
    f.c.CPU = 2;
    f.with({0, 1000});
    ASSERT_EQ(f.run_here(0x22).exit_code, 1);
    // The same chain as the "int chain, class 1" shape, seen as object records: 0067 and 0068 are
    // L103 and L104, 03E8 is 1000, and the last two records are the branch to L4 and L4 itself.
    EXPECT_TRUE(contains(f.section(1), from_hex("0C 0012 00000001 00 22 00 22  FE 07 0067 00000001"
                                                "1C 0012 00000001 41 00 03E8 00 22  FE 07 0068 00000001"
                                                "FE 00 0004 00000001  FC 02 0004")));
}

TEST(SwitchCode, CaseTablesAtTheUnitsEnd) {
    struct table_case {
        const char* what;
        int cpu;
        std::uint8_t type;
        std::vector<std::int32_t> cases;
        const char* tail;   // the end of section 1, before the reservation of symbol 1
    };
    // In the first row 0005 is the table's label and 000B its 11 entries for the values 0 to 10.
    // L103, L104 and L105 (0067 to 0069) sit at indexes 0, 5 and 10, and the holes hold 0004, the
    // label that misses branch to.
    const table_case cases[] = {
        {"short table, class 0", 1, 0x10, {0, 5, 10},
         "54 0800 00000001 FB  F7 01 0000  F8 01 0005 000B 0067 0004 0004 0004 0004 0068 0004 0004 0004 0004 0069"},
        {"short table of long entries, class 2", 3, 0x10, {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310},
         "F7 01 0000  F8 02 0005 000B 0067 0068 0069 006A 006B 006C 006D 006E 006F 0070 0071"},
        {"long table, class 0", 1, 0x18, {1, 2, 3}, "F7 01 0000  E9 0005 00000001 00000002 0004 0004 0067 0068 0069"},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.what);
        Sw f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        f.type = c.type;
        f.with(c.cases);
        ASSERT_EQ(f.run_here(c.cpu == 3 ? 0x82 : 0x22).exit_code, 1);
        Bytes tail = from_hex(std::string(c.tail) + " F7 03 0000 FC 00 0001 F4 01 00000001"), s1 = f.section(1);
        // Has to stop the test on failure: stepping back from the end by more bytes than the
        // section has would be undefined behaviour.
        ASSERT_GE(s1.size(), tail.size());
        EXPECT_TRUE(same_bytes(tail, Bytes(s1.end() - static_cast<std::ptrdiff_t>(tail.size()), s1.end())));
        // The table's label is in the label table, in the CONST part of
        // section 0 at the table's first byte.
        int found = 0;
        // Counting the matches makes the test fail when label 5 is missing or entered twice; the
        // checks inside the loop alone would pass if it never appeared.
        for (const ltab_rec& t : fixg::table_records(f.section(3))) {
            if (t.label != 5) continue;
            ++found;
            EXPECT_EQ(t.kind, 7);
            EXPECT_EQ(t.section, 0);
            EXPECT_EQ(t.location, 0u);
        }
        EXPECT_EQ(found, 1);
    }
    // The CONST counter of the section grows by the table.
    Sw f;
    // Eleven entries of two bytes each, for the values 0 to 10, give the 22 bytes expected in the
    // last record of the label table.
    f.c.CPU = 1;
    f.with({0, 5, 10});
    ASSERT_EQ(f.run_here(0x22).exit_code, 1);
    std::vector<ltab_rec> t = fixg::table_records(f.section(3));
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(t.back().kind, 14);
    ASSERT_EQ(t.back().sections.size(), 1u);
    EXPECT_EQ(t.back().sections[0].cnst, 22u);
}

// The scratch registers of a compare chain on class 0 are registers the
// function destroys: its register saves cover them.
TEST(SwitchCode, ChainScratchRegistersAreSaved) {
    // Bit n stands for Rn, so 0x0070 is R4, R5 and R6. The check masks save_mask with these bits
    // and so allows the function to save further registers.
    struct saved_case {
        const char* what;
        std::uint8_t type;
        std::vector<std::int32_t> cases;
        std::uint16_t saved;   // registers the chain takes (bit n)
    };
    const saved_case cases[] = {
        {"int chain: R6", 0x10, {0, 1000}, 0x0040},
        {"long chain of word values: R6 R5", 0x18, {0, 7000}, 0x0060},
        {"long chain: R6 R5 R4", 0x18, {0, 70000}, 0x0070},
    };
    for (const saved_case& c : cases) {
        SCOPED_TRACE(c.what);
        Sw f;
        f.c.CPU = 1;
        f.type = c.type;
        f.with(c.cases);
        // The value, or the address of a long, is left in R3, which keeps it apart from the
        // scratch registers R4 to R6 under test.
        ASSERT_EQ(f.run_here(0x23).exit_code, 1);
        int functions = 0;
        for (const ltab_rec& t : fixg::table_records(f.section(3))) {
            if (t.kind != 12) continue;
            ++functions;
            EXPECT_EQ(t.save_mask & c.saved, c.saved) << std::hex << t.save_mask;
        }
        // Without this count the test would pass even if the label table held no function record
        // at all.
        EXPECT_EQ(functions, 1);
    }
}

TEST(SwitchCode, TableOptionThatCannotBeFollowed) {
    struct warn_case {
        const char* what;
        int cas;
        std::uint8_t type;
        std::vector<std::int32_t> cases;
        bool table, warned;
    };
    // The two long rows hold the same cases and both get a chain. They differ in the option alone,
    // which shows that the warning comes from TABLE and not from the wide range.
    const warn_case cases[] = {
        {"TABLE with 1 and 100", 2, 0x10, {1, 100}, false, true},
        {"TABLE with 10 and 11", 2, 0x10, {10, 11}, true, false},
        {"TABLE with a long range over 16 bits", 2, 0x18, {0, 70000}, false, true},
        {"no option with a long range over 16 bits", 0, 0x18, {0, 70000}, false, false},
    };
    for (const warn_case& c : cases) {
        SCOPED_TRACE(c.what);
        Sw f;
        f.c.CPU = 2;
        f.c.CAS = static_cast<std::int16_t>(c.cas);
        f.type = c.type;
        f.with(c.cases);
        qztest::RunResult r = f.run_here(c.type == 0x18 ? 0x82 : 0x22);
        EXPECT_EQ(r.out, c.warned ? "       t.c     4 1404 (W)  'CASE=TABLE' OPTION IGNORED BY SWITCH\n" : "");
        EXPECT_EQ(r.exit_code, c.warned ? 5 : 1);
        // F8 01 0005 opens a table of word entries under label 5, so finding it tells a table from
        // a chain without the trace.
        EXPECT_EQ(contains(f.section(1), from_hex("F8 01 0005")), c.table);
    }
}

TEST(SwitchCode, BodyWithCaseDefaultAndBreak) {
    Sw f;
    f.c.CPU = 2;
    f.extra.C = 0x10000000;
    // The single case has label 100, so 101 is free for the default; a second case would take 101
    // as well. In the trace they become L103 and L104, and the break branches to L4.
    f.with({500}, 101, [](Trees& t) {
        t.add(N_BLOCK, u16(0)).add(N_CLABEL, u16(100)).add(N_BREAK).add(N_DLABEL, u16(101)).add(N_EMPTY).add(N_E_BLOCK);
    });
    qztest::RunResult r = f.run_here(0x22);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // The body has LINE records of its own, which would end the default capture at once, so the
    // lines are taken up to the function's RTS.
    EXPECT_EQ(switch_lines(r.out, "        RTS"),
              (Lines{"CMP.W #500,R2", "BRANCH(BEQ) L103", "BRANCH(BRA) L104",
                     "LINE (file_no=1,src_no=7,lst_no=7 *block*)", "BBGN",
                     "LINE (file_no=1,src_no=8,lst_no=8 *label*)", "L103: ;LABEL (*case label*)",
                     // The trace names the flag bits of every record, a LINE's kind too.
                     "LINE<uad> (file_no=1,src_no=9,lst_no=9 *break*)", "BRANCH(BRA) L4",
                     "LINE (file_no=1,src_no=10,lst_no=10 *label*)", "L104: ;LABEL (*default label*)",
                     "BEND", "L4: ;LABEL (*default label*)",
                     "LINE (file_no=1,src_no=13,lst_no=13 *block*)", "BEND"}));
}

// Leaves the value in R2 and marks all registers as used in the frame, so that the chain's request
// for a scratch register has to fail.
void all_registers_busy(cg_run& run, cg_node*, std::uint16_t, std::uint16_t) {
    run.stmt_dest.mode = ea_reg;
    run.stmt_dest.reg = 0x22;
    run.frame.usage_var.fill(0xFFFF);
}

TEST(SwitchCode, BadSwitchRecords) {
    std::vector<std::int32_t> many;
    // One case more than is accepted. The block below drops the last one and runs clean with 511,
    // which pins the limit from both sides.
    for (int i = 0; i < 512; ++i) many.push_back(i * 3);
    {
        Sw f;
        f.with(many);
        qztest::RunResult r = f.run_here(0x22);
        EXPECT_EQ(r.out, "       t.c       4613 (?)  INTERNAL ERROR\n");
        EXPECT_EQ(r.exit_code, 11);
    }
    {
        // 511 cases are read.
        Sw f;
        f.with(std::vector<std::int32_t>(many.begin(), many.begin() + 511));
        EXPECT_EQ(f.run_here(0x22).exit_code, 1);
    }
    {
        Sw f;
        f.with({1, 2});
        // The record of switch 1 is still in the stream, but no key leads to it any more.
        f.keys = {{0, 7}};
        qztest::RunResult r = f.run_here(0x22);
        EXPECT_EQ(r.out, "       t.c       4647 (?)  INTERNAL ERROR\n");
        EXPECT_EQ(r.exit_code, 11);
    }
    {
        // A case label beyond the label limit.
        Sw f;
        // The large number is passed as the default's label; the two cases keep 100 and 101.
        f.with({1, 2}, 2046);
        qztest::RunResult r = f.run_here(0x22);
        EXPECT_EQ(r.out, "       t.c       4822 (?)  INTERNAL ERROR\n");
        EXPECT_EQ(r.exit_code, 11);
    }
    {
        Sw f;
        f.with({1, 2});
        // The last case takes six bytes, so this cuts off its label and one byte of its value
        // while the count still promises two cases. The short read is reported as an input failure
        // with exit code 9, not as an internal error.
        f.switches.resize(f.switches.size() - 3);
        qztest::RunResult r = f.run_here(0x22);
        EXPECT_EQ(r.out, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE\n");
        EXPECT_EQ(r.exit_code, 9);
    }
    {
        // Class 0 needs a scratch register for an int chain.
        Sw f;
        f.c.CPU = 1;
        f.with({0, 1000});
        // Repeats the steps of Sw::run_here by hand, because that method always installs
        // value_selector and this test needs the other one.
        std::remove(f.dir.file("w/q.ilc").c_str());
        ASSERT_EQ(cm_write_control_file(f.dir.file("w/q.ilc"), f.extra, f.c, f.text), 0);
        f.write_ilm();
        cg_selector previous = sel_code_install(all_registers_busy);
        qztest::RunResult r = qztest::run_here(f.dir.path(), {"qzgen", "-v", "BS1.0E", "w/q.ilc"}, cg_main, cg_reset_state);
        sel_code_install(previous);
        EXPECT_EQ(r.out, "       t.c       4631 (?)  INTERNAL ERROR\n");
        EXPECT_EQ(r.exit_code, 11);
    }
}

TEST(SwitchCode, FullCaseTableQueue) {
    // 511 cases four apart make a class-0 table of 2041 entries: 4090 bytes
    // in the queue each. 72 of them fit, the 73rd does not.
    std::vector<std::int32_t> spaced;
    // The last value is 4 * 510 = 2040, hence 2041 entries from 0. At this spacing class 0 picks
    // the table by itself, with no CAS option set.
    for (int i = 0; i < 511; ++i) spaced.push_back(4 * i);
    for (int count : {72, 73}) {
        SCOPED_TRACE(count);
        Sw f;
        f.c.CPU = 1;
        f.with(spaced);
        // Replaces the tree that with() built but keeps its switch record. All the switches use
        // number 1, so one record is read again for each, and each adds its own table to the
        // queue.
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3));
        for (int i = 0; i < count; ++i) t.add(N_SWITCH, u16(1)).add(N_CAST, Bytes{0x10}).add(N_ID, id_c).add(N_EMPTY);
        t.add(N_E_BLOCK).add(N_E_FILE);
        f.trees = t.bytes;
        qztest::RunResult r = f.run_here(0x22);
        if (count == 72) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.exit_code, 1);
        } else {
            EXPECT_EQ(r.out, "       t.c       3017 (F)  TOO MANY CASE LABELS\n");
            EXPECT_EQ(r.exit_code, 9);
            // The fatal exit must clean up as well: no scratch files may be left in the directory.
            EXPECT_TRUE(f.scratch_left().empty());
        }
    }
}

} // namespace
