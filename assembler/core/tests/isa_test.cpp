// The instruction set through the library: classification, matching and
// encoding of single statements, with the bytes worked out by hand from the
// target's encodings.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/isa.h"
#include "assembler/core/mnemonic_data.h"
#include "assembler/core/symbols.h"

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// Rebuilds the shared record from nothing, so a test case can't see symbols, sections, messages or
// options left by the one before. Callers run it before each new CPU type. Anything read from the
// record afterwards depends on both arguments, since the mnemonic rows in force vary with the CPU
// type and with optimize.
void fresh(const char* cpu, bool optimize = false)
{
    // Replacing the whole status also undoes the switch to pass 2 that assemble() and the random
    // test leave behind. Without it the next statement would be matched with the pass number still
    // at 2.
    as.status = AsStatus{};
    as.opt = AsOptions{};
    as.opt.optimize = optimize ? 1 : 0;
    // The CPU state is cleared before the named type is selected, so the selection is the last
    // word on the type when the tables below are set up.
    as_cpu_reset(as);
    as_cpu_option(as, cpu);
    as_symbols_reset(as);
    as_sections_reset(as);
    // These two steps work on the symbol and section tables just reset, so they have to follow the
    // resets.
    as_sym_first_use(as);
    as_open_default_section(as);
}

// Returns the message numbers in the order they were raised and empties the list. A second call
// therefore yields only what came in since the first, which lets callers tell the messages of one
// step from those of the next.
std::vector<int> take_messages()
{
    std::vector<int> out;
    for (const auto& m : as.status.messages) out.push_back(m.number);
    as.status.messages.clear();
    return out;
}

// What one statement produced: the finished bytes, the messages of both passes in order, and the
// return value of the operand step. That value stays 0 when the operation is not classified as an
// instruction, because the step is then skipped.
struct Result {
    std::vector<std::uint8_t> code;
    std::vector<int> msgs;
    int status = 0;
};

// Assembles one statement at location 0 (a label "L" may be defined there
// first), then finishes it as pass 2 would.
Result assemble(const char* cpu, const std::string& op, const std::string& operands,
                bool label = false)
{
    fresh(cpu);
    // L is defined before anything is assembled, so it stands at location 0, the address of the
    // statement itself. A branch to L is a branch to itself: its displacement is minus its own
    // length, -2 (FE) in the two-byte form and -4 (FF FC) in the four-byte form.
    if (label) as_sym_lookup_name(as, SYM_DEFINE, "L");
    Result r;
    AsInsn insn;
    as_classify_operation(as, op, nullptr);
    // Operands are matched only if the name was accepted as an instruction. Otherwise insn goes on
    // to the finishing step as it was constructed, and the cases for such names, STMAC on V400A
    // for one, expect 00 00 beside message 300.
    if (as.status.stmt_kind == STMT_INSN) r.status = as_assemble_insn_text(as, operands, insn);
    // The first pass's messages are taken out before the pass number changes, and those of the
    // finishing step are appended later. The expected lists are compared element by element, so
    // this order matters.
    r.msgs = take_messages();
    // The pass must be set before as_finish_insn, which stands here for the second pass over the
    // same statement. It stays at 2 until the next fresh().
    as.status.pass = 2;
    EncodedInsn e = as_finish_insn(as, insn);
    r.code = e.code;
    std::vector<int> more = take_messages();
    r.msgs.insert(r.msgs.end(), more.begin(), more.end());
    return r;
}

// One line of a test table. The cpu text may be a group name or a single type, and the bytes in
// hex are checked even when messages are expected, so a case also fixes what is emitted after an
// error. An operand text starting with "L:" asks for the label L and is not passed on with that
// prefix.
struct Case {
    const char* cpu;
    const char* op;
    const char* operands;
    const char* hex;
    std::vector<int> msgs;
};

// Groups of CPU types a case runs on: A all, S V10/V10E, W all but those,
// X V20XN and V20XA, H V480 and V400, M V480, N16 the types with a 16-bit space, NW the normal
// wide types, ADV the advanced types, A32 the 32-bit advanced types; any
// other text names one type.
std::vector<std::string> cpus_of(const std::string& g)
{
    // The groups overlap: A32 lies within ADV, which lies within W, which lies within A. A case
    // can therefore be repeated on a type under several groups, and a type added to the program
    // has to be entered in each list it belongs to.
    if (g == "A") return {"V10", "V10E", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};
    if (g == "S") return {"V10", "V10E"};
    if (g == "W") return {"V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};
    if (g == "X") return {"V20XN", "V20XA"};
    if (g == "H") return {"V480N", "V480A", "V400N", "V400A"};
    if (g == "M") return {"V480N", "V480A"};
    if (g == "N16") return {"V10", "V10E", "V20XN", "V480N", "V400N"};
    if (g == "NW") return {"V20XN", "V480N", "V400N"};
    if (g == "ADV") return {"V20XA", "V480A", "V400A"};
    if (g == "A32") return {"V480A", "V400A"};
    // Text that matches no group is handed back as a CPU name, so a new group must be added above
    // before a case uses it, or its letters go to as_cpu_option as they stand.
    return {g};
}

// Runs each case once per CPU type of its group, starting from a fresh record each time, and
// compares bytes and messages. Checks are EXPECT, so one failing type does not hide the results of
// the others.
void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string ops = c.operands;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // For "L:L:16" the prefix goes and "L:16" is left, a branch to L with the 16-bit size
        // written out; "L:L" leaves plain "L".
        bool label = ops.rfind("L:", 0) == 0;
        if (label) ops = ops.substr(2);
        for (const std::string& cpu : cpus_of(c.cpu)) {
            Result r = assemble(cpu.c_str(), c.op, ops, label);
            // The text names the single type being run, not the group, so a failure in an "A" case
            // tells which of the eight types differs.
            std::string where = cpu + " " + c.op + " " + c.operands;
            // The expected text is parsed and dumped again, so both sides have the same spacing
            // and letter case and a failure shows readable bytes.
            EXPECT_EQ(qztest::hex_dump(r.code), qztest::hex_dump(qztest::from_hex(c.hex))) << where;
            EXPECT_EQ(r.msgs, c.msgs) << where;
        }
    }
}

TEST(Isa, TellingEncodings)
{
    // Byte registers are numbered 0 to 7 for the H halves and 8 to 15 for the L halves, so ADD.B
    // #1,R0H starts with 80 and ADD.B #H'12,R0L with 88. In ADD.L ER1,ER2 the source nibble is 8 +
    // 1, giving 92. A byte pushed through SP is still encoded, 6C F8, but raises 817; the word
    // push in the group cases raises nothing.
    run_cases({
        {"V10", "ADD.B", "#1,R0H", "80 01", {}},
        {"V10", "ADD.B", "#H'12,R0L", "88 12", {}},
        {"V10", "ADD.B", "R0H,R1H", "08 01", {}},
        {"V10", "NOP", "", "00 00", {}},
        {"V10", "BCC", "L:L", "44 FE", {}},
        {"V20XA", "ADD.W", "R1,R2", "09 12", {}},
        {"V20XA", "ADD.W", "#H'1234,R1", "79 11 12 34", {}},
        {"V20XA", "ADD.L", "ER1,ER2", "0A 92", {}},
        {"V20XA", "OR.L", "ER1,ER2", "01 F0 64 12", {}},
        {"V20XA", "MULXU.W", "R1,ER2", "52 12", {}},
        {"V20XA", "MOV.L", "ER1,ER2", "0F 92", {}},
        {"V480N", "ADDS", "#4,ER3", "0B 93", {}},
        {"V480N", "EEPMOV.W", "", "7B D4 59 8F", {}},
        {"V480N", "EEPMOV", "", "7B 5C 59 8F", {}},
        {"V480N", "EEPMOV.B", "", "7B 5C 59 8F", {}},
        {"V480N", "JMP", "@ER1", "59 10", {}},
        {"V480N", "JMP", "@@H'20", "5B 20", {}},
        {"V480N", "LDM.L", "@SP+,(ER0-ER1)", "01 10 6D 71", {}},
        {"V480A", "BSET", "#3,@H'12345678:32", "6A 38 12 34 56 78 70 30", {}},
        {"V480A", "BSET", "#3,R0L", "70 38", {}},
        {"V480A", "BIAND", "#1,R2H", "76 92", {}},
        {"V480A", "BSET", "R1L,@ER2", "7D 20 60 90", {}},
        {"V480A", "ORC", "#H'80,EXR", "01 41 04 80", {}},
        {"V480A", "STMAC", "MACH,ER0", "02 20", {}},
        {"V10", "MOV.B", "R0L,@H'FF10", "38 10", {}},
        {"V10", "MOV.B", "R0L,@H'1000", "6A 88 10 00", {}},
        {"V10", "MOV.B", "R0L,@-SP", "6C F8", {817}},
    });
}

TEST(Isa, MatchingMessages)
{
    // Some errors leave a usable encoding and others do not. ADD.B R1,R2 reports 830 once per
    // operand and takes the low halves, giving 08 9A as for R1L,R2L. A third operand gives 810
    // while the first two are still encoded as 88 01. ADDS #3 gives 835 and the bytes of #1. Where
    // no form fits, as with 304, 307 or 308, the result is 00 00.
    run_cases({
        {"V10", "NOP", "R0", "00 00", {810}},
        {"V20XA", "ADDS", "#3,ER0", "0B 00", {835}},
        {"V10", "ADD.B", "", "00 00", {304}},
        {"V20XA", "MOV.B", "@ER1,@ER2", "00 00", {307}},
        {"V20XA", "MOV.B", "@R0L+,R1L", "00 00", {308}},
        {"V10", "ADD.B", "R1,R2", "08 9A", {830, 830}},
        {"V10", "ADD.B", "R0L,R1L extra", "00 00", {101}},
        {"V10", "ADD.B", "R0L,R1L ;comment", "08 89", {}},
        {"V10", "NOP", ";comment", "00 00", {}},
        {"V10", "MOV.B", "R0L", "00 00", {304}},
        {"V10", "ADD.B", "#1,R0L,R1L", "88 01", {810}},
        {"V480A", "LDM.L", "@SP+,(ER1-ER2)", "00 00", {306}},
        {"V20XA", "LDM.L", "@SP+,(ER0-ER1)", "00 00", {300}},
        {"V10", "BRA", "L:L:8", "40 FE", {}},
        {"V10", "MOV.B", "@H'12:12,R0L", "6A 08 00 12", {814}},
    });
}

TEST(Isa, ClassificationMessages)
{
    // found tells whether a mnemonic row is still selected after classification, which the message
    // numbers alone do not show.
    struct C {
        const char* cpu;
        const char* op;
        std::vector<int> msgs;
        bool found;
    };
    // The two errors differ in what they leave behind. A wrong suffix, as in MOV.Q, NOP.B or
    // MOV.W.B, gives 807 but keeps the row, so operands can still be matched. A name the CPU type
    // does not have gives 300 and no row, which is why CLRMAC is found on V480A and refused on
    // V400A.
    const C cases[] = {
        {"V10", "mov.w", {}, true},     {"V10", "MOV.W.B", {807}, true},
        {"V10", "MOV.Q", {807}, true},  {"V10", "FOO", {300}, false},
        {"V400A", "CLRMAC", {300}, false}, {"V480A", "CLRMAC", {}, true},
        {"V10", "DIVXS", {300}, false}, {"V10", "TRAPA", {300}, false},
        {"V10", "LDM", {300}, false},   {"V10", "NOP.B", {807}, true},
        {"V10", "ADD.BW", {807}, true},
    };
    for (const C& c : cases) {
        fresh(c.cpu);
        as_classify_operation(as, c.op, nullptr);
        EXPECT_EQ(take_messages(), c.msgs) << c.cpu << " " << c.op;
        EXPECT_EQ(as.cls.row != nullptr, c.found) << c.cpu << " " << c.op;
    }
    // Directives: suffix entries, the default entry, and no ":" suffix.
    fresh("V10");
    // The directive checks share one record on purpose. The suffix .W sets dir_size to 2, and the
    // plain .data that follows must bring it back to 1 instead of keeping the earlier value; it is
    // also written in small letters, which must make no difference.
    as_classify_operation(as, ".DATA.W", nullptr);
    EXPECT_EQ(as.status.stmt_kind, STMT_DIRECTIVE);
    EXPECT_EQ(as.dir_size, 2);
    as_classify_operation(as, ".data", nullptr);
    EXPECT_EQ(as.dir_size, 1);
    EXPECT_TRUE(take_messages().empty());
    as_classify_operation(as, ".DATA.Q", nullptr);
    EXPECT_EQ(take_messages(), std::vector<int>{807});
    // A size written with ":" is not split off a directive name, so the whole text counts as
    // unknown and gives 300. The directive pointer must then be null although directives were
    // classified on this record just before.
    as_classify_operation(as, ".EQU:8", nullptr);
    EXPECT_EQ(take_messages(), std::vector<int>{300});
    EXPECT_EQ(as.status.directive, nullptr);
    fresh("V10");
    as_classify_operation(as, "mov.w", nullptr);
    // ASSERT stops the test here, because the next lines follow both pointers.
    ASSERT_TRUE(as.cls.row && as.cls.size);
    EXPECT_EQ(as.cls.row->name, "MOV");
    // Operation sizes are coded 1 for word and 2 for long, unlike dir_size above, where the word
    // suffix gives 2.
    EXPECT_EQ(as.cls.size->value, 1);
    fresh("V20XA");
    as_classify_operation(as, "PUSH", nullptr);
    // PUSH without a suffix takes its size from the CPU type: long on V20XA and word on V20XN. The
    // encoding cases rely on this, with PUSH ER1 giving 01 00 6D F1 on the advanced types and PUSH
    // R1 giving 6D F1 on the normal ones.
    EXPECT_EQ(as.cls.size->value, 2);
    fresh("V20XN");
    as_classify_operation(as, "PUSH", nullptr);
    EXPECT_EQ(as.cls.size->value, 1);
}

// Counts the names left once the table is cut down to one CPU type and one optimize setting.
// Adding or removing a mnemonic changes these numbers for each type that has it.
TEST(Isa, SurvivingNamesPerCpu)
{
    struct C { const char* cpu; std::size_t names; };
    // The V480 types have all 90 names of the table. The V400 types have four fewer, which agrees
    // with STMAC, LDMAC, MAC and CLRMAC, the four names whose encoding cases run on V480 alone.
    const C cases[] = {{"V10", 78}, {"V10E", 78}, {"V20XN", 83}, {"V20XA", 83},
                       {"V400N", 86}, {"V400A", 86}, {"V480N", 90}, {"V480A", 90}};
    // The count must be the same for both settings, because an optimising row takes the place of
    // its plain twin and does not join it. If both stayed, the name would count twice.
    for (bool opt : {false, true}) {
        for (const C& c : cases) {
            fresh(c.cpu, opt);
            const auto& rows = as_current_mnemonics(as);
            EXPECT_EQ(rows.size(), c.names) << c.cpu << (opt ? " optimize" : "");
            // The order is strict here, so a name may appear only once. The whole table, checked
            // further down, allows equal neighbours because several rows can share a name.
            // Starting at 1 keeps i - 1 in range.
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_LT(rows[i - 1]->name, rows[i]->name) << c.cpu;
        }
    }
}

// Every mnemonic in each of its operand forms, on each group of CPU types
// that has it: V10/V10E, V20X, V480, V400.
TEST(Isa, InstructionSetByGroup)
{
    // Register lists show the least obvious packing. The high nibble of the second byte is the
    // number of registers less one, and the last nibble is the highest register for LDM but the
    // lowest for STM: (ER0-ER3) loads as 01 30 6D 73, (ER4-ER6) stores as 01 20 6D F4. Values too
    // large for their field are reported with 835 and go in as 0, as in BSET #8 (70 08) and TRAPA
    // #4 (57 00). Displacements are two's complement, so -2 becomes FF FE.
    run_cases({
        // Data movement, V10.
        {"A", "MOV.B", "R1L,R2H", "0C 92", {}},
        {"A", "MOV.W", "R1,R2", "0D 12", {}},
        {"A", "MOV.B", "@R1,R2L", "68 1A", {}},
        {"A", "MOV.W", "@R1,R2", "69 12", {}},
        {"A", "MOV.B", "R2L,@R1", "68 9A", {}},
        {"A", "MOV.W", "R2,@R1", "69 92", {}},
        {"A", "MOV.B", "@R1+,R0L", "6C 18", {}},
        {"A", "MOV.W", "@SP+,R0", "6D 70", {}},
        {"A", "MOV.W", "R0,@-SP", "6D F0", {}},
        {"A", "MOV.B", "@SP+,R0L", "6C 78", {817}},
        {"A", "MOV.B", "#H'12,R1L", "F9 12", {}},
        {"A", "MOV.W", "#H'1234,R1", "79 01 12 34", {}},
        {"N16", "MOV.B", "@H'FF20,R0L", "28 20", {}},
        {"A", "MOV.B", "@H'1234,R0L", "6A 08 12 34", {}},
        {"A", "MOV.W", "@H'1234,R0", "6B 00 12 34", {}},
        {"A", "MOV.W", "R0,@H'1234", "6B 80 12 34", {}},
        {"A", "MOV.B", "@(4,R1),R2L", "6E 1A 00 04", {}},
        {"A", "MOV.W", "R2,@(-2,R1)", "6F 92 FF FE", {}},
        {"A", "MOV.B", "R2L,@(H'10,R1)", "6E 9A 00 10", {}},
        {"A", "MOV.W", "@(6,R1),R0", "6F 10 00 06", {}},
        {"A", "MOVFPE", "@H'1234,R0L", "6A 48 12 34", {}},
        {"A", "MOVTPE", "R0L,@H'1234", "6A C8 12 34", {}},
        {"S", "PUSH", "R0", "6D F0", {}},
        {"A", "POP.W", "R6", "6D 76", {}},
        {"A", "EEPMOV", "", "7B 5C 59 8F", {}},
        // Arithmetic and logic, V10.
        {"A", "ADD.W", "R1,R2", "09 12", {}},
        {"S", "ADDS", "#2,R0", "0B 80", {}},
        {"S", "SUBS.W", "#1,R3", "1B 03", {}},
        {"A", "ADDX", "#1,R0L", "98 01", {}},
        {"A", "SUBX", "R0L,R1L", "1E 89", {}},
        {"A", "SUB.B", "R0L,R1L", "18 89", {}},
        {"A", "SUB.W", "R0,R1", "19 01", {}},
        {"A", "CMP.B", "#5,R0L", "A8 05", {}},
        {"A", "CMP.W", "R1,R2", "1D 12", {}},
        {"A", "AND.B", "#H'0F,R1H", "E1 0F", {}},
        {"A", "AND", "R1H,R2H", "16 12", {}},
        {"A", "OR.B", "R0H,R0L", "14 08", {}},
        {"A", "OR", "#1,R0H", "C0 01", {}},
        {"A", "XOR.B", "#1,R0L", "D8 01", {}},
        {"A", "XOR", "R0L,R0H", "15 80", {}},
        {"A", "ANDC", "#H'FE,CCR", "06 FE", {}},
        {"A", "ORC", "#1,CCR", "04 01", {}},
        {"A", "XORC", "#1,CCR", "05 01", {}},
        {"A", "INC", "R0L", "0A 08", {}},
        {"A", "DEC.B", "R1H", "1A 01", {}},
        {"A", "NEG", "R0L", "17 88", {}},
        {"A", "NOT.B", "R0L", "17 08", {}},
        {"A", "DAA", "R0L", "0F 08", {}},
        {"A", "DAS", "R0L", "1F 08", {}},
        {"A", "MULXU", "R0L,R1", "50 81", {}},
        {"A", "DIVXU.B", "R0L,R1", "51 81", {}},
        {"A", "SHLL", "R0L", "10 08", {}},
        {"A", "SHAL", "R0L", "10 88", {}},
        {"A", "SHLR", "R1H", "11 01", {}},
        {"A", "SHAR", "R1H", "11 81", {}},
        {"A", "ROTXL", "R2L", "12 0A", {}},
        {"A", "ROTL", "R2L", "12 8A", {}},
        {"A", "ROTXR", "R2L", "13 0A", {}},
        {"A", "ROTR", "R2L", "13 8A", {}},
        // Bit operations, V10.
        {"A", "BSET", "#0,R0L", "70 08", {}},
        {"A", "BCLR", "#7,@R1", "7D 10 72 70", {}},
        {"N16", "BTST", "#2,@H'FF80", "7E 80 73 20", {}},
        {"A", "BSET", "R0H,R1L", "60 09", {}},
        {"A", "BNOT", "R0H,@R2", "7D 20 61 00", {}},
        {"N16", "BNOT", "R0H,@H'FF10", "7F 10 61 00", {}},
        {"A", "BST", "#1,R0L", "67 18", {}},
        {"A", "BIST", "#1,R0L", "67 98", {}},
        {"N16", "BLD", "#0,@H'FFF0", "7E F0 77 00", {}},
        {"A", "BILD", "#2,R0H", "77 A0", {}},
        {"A", "BOR", "#3,R0L", "74 38", {}},
        {"A", "BIOR", "#0,R0L", "74 88", {}},
        {"A", "BXOR", "#0,@R3", "7C 30 75 00", {}},
        {"A", "BIXOR", "#0,R0L", "75 88", {}},
        {"A", "BAND", "#0,R0L", "76 08", {}},
        {"N16", "BIAND", "#4,@H'FF00", "7E 00 76 C0", {}},
        {"A", "BSET", "#8,R0L", "70 08", {835}},
        // Branches and system control, V10.
        {"A", "BRA", "L:L", "40 FE", {}},
        {"A", "BT", "L:L", "40 FE", {}},
        {"A", "BRN", "L:L", "41 FE", {}},
        {"A", "BF", "L:L", "41 FE", {}},
        {"A", "BHI", "L:L", "42 FE", {}},
        {"A", "BLS", "L:L", "43 FE", {}},
        {"A", "BHS", "L:L", "44 FE", {}},
        {"A", "BCS", "L:L", "45 FE", {}},
        {"A", "BLO", "L:L", "45 FE", {}},
        {"A", "BNE", "L:L", "46 FE", {}},
        {"A", "BEQ", "L:L", "47 FE", {}},
        {"A", "BVC", "L:L", "48 FE", {}},
        {"A", "BVS", "L:L", "49 FE", {}},
        {"A", "BPL", "L:L", "4A FE", {}},
        {"A", "BMI", "L:L", "4B FE", {}},
        {"A", "BGE", "L:L", "4C FE", {}},
        {"A", "BLT", "L:L", "4D FE", {}},
        {"A", "BGT", "L:L", "4E FE", {}},
        {"A", "BLE", "L:L", "4F FE", {}},
        {"A", "BSR", "L:L", "55 FE", {}},
        {"A", "JMP", "@R1", "59 10", {}},
        {"A", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"A", "JMP", "@@H'10", "5B 10", {}},
        {"A", "JSR", "@R2", "5D 20", {}},
        {"A", "JSR", "@H'1000", "5E 00 10 00", {}},
        {"A", "JSR", "@@H'20", "5F 20", {}},
        {"A", "LDC", "#H'80,CCR", "07 80", {}},
        {"A", "LDC.B", "R0L,CCR", "03 08", {}},
        {"A", "STC", "CCR,R0L", "02 08", {}},
        {"A", "RTE", "", "56 70", {}},
        {"A", "RTS", "", "54 70", {}},
        {"A", "SLEEP", "", "01 80", {}},
        // V20X.
        {"W", "MOV.L", "ER0,@ER1", "01 00 69 90", {}},
        {"W", "MOV.L", "@ER1+,ER2", "01 00 6D 12", {}},
        {"W", "MOV.L", "ER2,@-SP", "01 00 6D F2", {}},
        {"W", "MOV.L", "@ER1,ER2", "01 00 69 12", {}},
        {"W", "MOV.L", "#H'12345678,ER3", "7A 03 12 34 56 78", {}},
        {"V20XA", "MOV.W", "R0,@H'123456", "6B A0 00 12 34 56", {}},
        {"W", "MOV.L", "@H'1000,ER0", "01 00 6B 00 10 00", {}},
        {"V20XA", "MOV.L", "ER0,@H'123456", "01 00 6B A0 00 12 34 56", {}},
        {"V20XA", "MOV.L", "@H'123456,ER0", "01 00 6B 20 00 12 34 56", {}},
        {"V20XA", "MOV.L", "ER5,@H'123456", "01 00 6B A5 00 12 34 56", {}},
        {"V20XA", "MOV.L", "@H'123456,ER3", "01 00 6B 23 00 12 34 56", {}},
        {"V20XA", "MOV.L", "@(H'10000,ER1),ER3", "01 00 78 10 6B 23 00 01 00 00", {}},
        {"V20XA", "MOV.L", "ER3,@(H'10000,ER1)", "01 00 78 90 6B A3 00 01 00 00", {}},
        {"V20XA", "MOV.L", "ER3,@(-4:24,ER1)", "01 00 78 90 6B A3 00 FF FF FC", {}},
        {"V20XA", "MOV.W", "R3,@(H'10000,ER1)", "78 10 6B A3 00 01 00 00", {}},
        {"ADV", "MOV.B", "@(H'10000,ER1),R0L", "78 10 6A 28 00 01 00 00", {}},
        {"ADV", "MOV.B", "R0L,@(H'10000,ER1)", "78 10 6A A8 00 01 00 00", {}},
        {"W", "MOV.W", "@(2,ER1),R0", "6F 10 00 02", {}},
        {"W", "MOV.B", "@(2,ER1),R0L", "6E 18 00 02", {}},
        {"W", "MOV.L", "@(4,ER1),ER2", "01 00 6F 12 00 04", {}},
        {"W", "MOV.L", "ER2,@(4,ER1)", "01 00 6F 92 00 04", {}},
        {"ADV", "MOV.L", "@(H'10000,ER1),ER2", "01 00 78 10 6B 22 00 01 00 00", {}},
        {"W", "MOV.W", "E1,R2", "0D 92", {}},
        {"W", "SUB.W", "R1,R2", "19 12", {}},
        {"W", "SUB.L", "ER1,ER2", "1A 92", {}},
        {"W", "SUB.W", "#1,R0", "79 30 00 01", {}},
        {"W", "SUB.L", "#1,ER0", "7A 30 00 00 00 01", {}},
        {"W", "CMP.L", "ER1,ER2", "1F 92", {}},
        {"W", "CMP.W", "#1,R0", "79 20 00 01", {}},
        {"W", "CMP.L", "#1,ER0", "7A 20 00 00 00 01", {}},
        {"W", "ADD.L", "#H'10,ER1", "7A 11 00 00 00 10", {}},
        {"W", "AND.W", "R1,R2", "66 12", {}},
        {"W", "XOR.L", "ER1,ER2", "01 F0 65 12", {}},
        {"W", "AND.L", "#H'FF,ER1", "7A 61 00 00 00 FF", {}},
        {"W", "OR.W", "#1,E1", "79 49 00 01", {}},
        {"W", "XOR.W", "#1,R1", "79 51 00 01", {}},
        {"NW", "ADD.W", "E1,R2", "09 92", {}},
        {"W", "ADDS", "#1,ER0", "0B 00", {}},
        {"W", "ADDS.L", "#2,ER1", "0B 81", {}},
        {"W", "SUBS", "#4,ER7", "1B 97", {}},
        {"W", "INC.W", "#1,R0", "0B 50", {}},
        {"W", "INC.W", "#2,R1", "0B D1", {}},
        {"W", "INC.L", "#1,ER2", "0B 72", {}},
        {"W", "INC.L", "#2,ER2", "0B F2", {}},
        {"W", "DEC.W", "#1,R0", "1B 50", {}},
        {"W", "DEC.L", "#2,ER3", "1B F3", {}},
        {"W", "EXTS.W", "R1", "17 D1", {}},
        {"W", "EXTS.L", "ER1", "17 F1", {}},
        {"W", "EXTU", "R1", "17 51", {}},
        {"W", "EXTU.L", "ER1", "17 71", {}},
        {"W", "NOT.W", "R1", "17 11", {}},
        {"W", "NOT.L", "ER1", "17 31", {}},
        {"W", "NEG.W", "R1", "17 91", {}},
        {"W", "NEG.L", "ER1", "17 B1", {}},
        {"W", "SHLL.W", "R1", "10 11", {}},
        {"W", "SHLL.L", "ER1", "10 31", {}},
        {"H", "SHLL.B", "#2,R0L", "10 48", {}},
        {"H", "SHAL.L", "#2,ER1", "10 F1", {}},
        {"H", "SHLR.W", "#2,R3", "11 53", {}},
        {"H", "ROTXL.W", "#2,E3", "12 5B", {}},
        {"W", "ROTR.L", "ER4", "13 B4", {}},
        {"H", "SHLL.B", "#1,R0L", "10 08", {835}},
        // The two-bit shifts and rotates are not on V20X.
        {"X", "SHLL.B", "#2,R0L", "00 00", {307}},
        {"X", "ROTR.L", "#2,ER1", "00 00", {307}},
        {"W", "PUSH.W", "E1", "6D F9", {}},
        {"W", "POP.W", "E7", "6D 7F", {}},
        {"W", "MULXS.B", "R0L,R1", "01 C0 50 81", {}},
        {"W", "MULXS.W", "R1,ER2", "01 C0 52 12", {}},
        {"W", "DIVXS.B", "R0L,R1", "01 D0 51 81", {}},
        {"W", "DIVXS.W", "R1,ER2", "01 D0 53 12", {}},
        {"W", "DIVXU.W", "R1,ER2", "53 12", {}},
        {"W", "MULXU.B", "R0L,E1", "50 89", {}},
        {"W", "TRAPA", "#2", "57 20", {}},
        {"W", "TRAPA", "#4", "57 00", {835}},
        {"ADV", "PUSH", "ER1", "01 00 6D F1", {}},
        {"W", "PUSH.W", "R1", "6D F1", {}},
        {"W", "POP.L", "ER6", "01 00 6D 76", {}},
        {"NW", "PUSH", "R1", "6D F1", {}},
        {"NW", "POP.L", "ER1", "01 00 6D 71", {}},
        {"ADV", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"W", "JSR", "@ER1", "5D 10", {}},
        {"W", "JSR", "@@H'40", "5F 40", {}},
        {"NW", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"W", "BRA", "L:L:16", "58 00 FF FC", {}},
        {"W", "BNE", "L:L", "46 FE", {}},
        {"W", "BSR", "L:L:16", "5C 00 FF FC", {}},
        {"W", "LDC.W", "@ER1,CCR", "01 40 69 10", {}},
        {"W", "LDC.W", "@ER1+,CCR", "01 40 6D 10", {}},
        {"W", "LDC.W", "@(4,ER1),CCR", "01 40 6F 10 00 04", {}},
        {"W", "LDC.W", "@H'1234,CCR", "01 40 6B 00 12 34", {}},
        {"W", "STC.W", "CCR,@-SP", "01 40 6D F0", {}},
        {"W", "STC.W", "CCR,@ER2", "01 40 69 A0", {}},
        {"W", "STC.W", "CCR,@H'1234", "01 40 6B 80 12 34", {}},
        {"W", "STC.W", "CCR,@(4,ER1)", "01 40 6F 90 00 04", {}},
        {"W", "EEPMOV.W", "", "7B D4 59 8F", {}},
        {"V20XA", "BSET", "#1,@H'FFFFF0", "7F F0 70 10", {}},
        {"W", "MOV.B", "@R1,R0L", "68 18", {}},
        // V480.
        {"A32", "MOV.L", "@(H'12345,ER1),ER2", "01 00 78 10 6B 22 00 01 23 45", {}},
        {"A32", "MOV.L", "ER2,@(H'12345,ER1)", "01 00 78 10 6B A2 00 01 23 45", {}},
        {"A32", "MOV.B", "@(H'12345,ER1),R0L", "78 10 6A 28 00 01 23 45", {}},
        {"A32", "MOV.W", "R0,@(H'12345,ER1)", "78 10 6B A0 00 01 23 45", {}},
        {"A32", "MOV.L", "@H'12345678,ER1", "01 00 6B 21 12 34 56 78", {}},
        {"A32", "MOV.L", "ER1,@H'12345678", "01 00 6B A1 12 34 56 78", {}},
        {"A32", "MOV.W", "@H'12345678,R1", "6B 21 12 34 56 78", {}},
        {"A", "MOV.W", "@H'1234,R1", "6B 01 12 34", {}},
        {"A32", "BCLR", "#0,@H'12345678", "6A 38 12 34 56 78 72 00", {}},
        {"A32", "BTST", "#7,@H'FFFFFFE0", "7E E0 73 70", {}},
        {"H", "BSET", "R1L,@H'1234", "6A 18 12 34 60 90", {}},
        {"A32", "BSET", "R1L,@H'12345678", "6A 38 12 34 56 78 60 90", {}},
        {"H", "BILD", "#3,@H'1234", "6A 10 12 34 77 B0", {}},
        {"H", "BST", "#2,@H'1234", "6A 18 12 34 67 20", {}},
        {"H", "BTST", "R0L,@H'1234", "6A 10 12 34 63 80", {}},
        {"H", "LDC", "#1,EXR", "01 41 07 01", {}},
        {"H", "LDC", "R0L,EXR", "03 18", {}},
        {"H", "STC", "EXR,R0L", "02 18", {}},
        {"H", "ANDC", "#H'F8,EXR", "01 41 06 F8", {}},
        {"H", "XORC", "#1,EXR", "01 41 05 01", {}},
        {"A32", "LDC.W", "@H'12345678,EXR", "01 41 6B 20 12 34 56 78", {}},
        {"H", "LDC.W", "@ER3,EXR", "01 41 69 30", {}},
        {"A32", "STC.W", "EXR,@(H'12345,ER2)", "01 41 78 20 6B A0 00 01 23 45", {}},
        {"H", "STC.W", "EXR,@-SP", "01 41 6D F0", {}},
        {"H", "STM.L", "(ER4-ER6),@-SP", "01 20 6D F4", {}},
        {"H", "STM", "(ER0-ER1),@-SP", "01 10 6D F0", {}},
        {"H", "LDM.L", "@SP+,(ER0-ER3)", "01 30 6D 73", {}},
        {"H", "LDM.L", "@SP+,(ER4-ER7)", "01 30 6D 77", {}},
        {"M", "STMAC", "MACL,ER1", "02 31", {}},
        {"M", "LDMAC", "ER2,MACH", "03 22", {}},
        {"M", "LDMAC.L", "ER2,MACL", "03 32", {}},
        {"M", "MAC", "@ER0+,@ER1+", "01 60 6D 01", {}},
        {"M", "CLRMAC", "", "01 A0", {}},
        {"H", "TAS", "@ER2", "01 E0 7B 2C", {}},
        {"ADV", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"NW", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"NW", "JSR", "@H'1234", "5E 00 12 34", {}},
        {"ADV", "PUSH", "ER6", "01 00 6D F6", {}},
        {"NW", "PUSH", "R6", "6D F6", {}},
        {"A", "ADD.B", "R1L,R2L", "08 9A", {}},
        {"W", "BRA", "L:L:16", "58 00 FF FC", {}},
        {"W", "TRAPA", "#3", "57 30", {}},
        // V400.
        {"A32", "MOV.L", "@(H'12345,ER1),ER2", "01 00 78 10 6B 22 00 01 23 45", {}},
        {"A32", "BSET", "#3,@H'12345678", "6A 38 12 34 56 78 70 30", {}},
        {"H", "BSET", "#3,@H'1234", "6A 18 12 34 70 30", {}},
        {"H", "ORC", "#H'80,EXR", "01 41 04 80", {}},
        {"H", "STM.L", "(ER0-ER3),@-SP", "01 30 6D F0", {}},
        {"H", "LDM.L", "@SP+,(ER2-ER3)", "01 10 6D 73", {}},
        {"H", "TAS", "@ER0", "01 E0 7B 0C", {}},
        {"ADV", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"NW", "POP", "R2", "6D 72", {}},
        {"ADV", "POP", "ER2", "01 00 6D 72", {}},
        {"W", "MULXS.W", "R1,ER2", "01 C0 52 12", {}},
        {"W", "EXTU.L", "ER0", "17 70", {}},
        {"W", "EEPMOV.W", "", "7B D4 59 8F", {}},
        {"V400A", "STMAC", "MACH,ER0", "00 00", {300}},
        {"V400A", "MAC", "@ER0+,@ER1+", "00 00", {300}},
    });
}

TEST(Isa, AbsoluteWidthChoice)
{
    // Without a written size the shortest form that reaches the address is taken. Short forms are
    // sign-extended to the address width: on V20XA H'FFFF10 needs only the byte 10, and H'FF8000
    // only the word 80 00. A written size wins, so H'1234:32 takes four address bytes. H'9000:16
    // gives 835 on V20XA because the word 90 00 would stand for H'FF9000, yet it is still encoded.
    run_cases({
        {"V10", "MOV.B", "@H'FF10,R0L", "28 10", {}},
        {"V10", "MOV.B", "@H'1000,R0L", "6A 08 10 00", {}},
        {"V20XA", "MOV.B", "@H'123456,R0L", "6A 28 00 12 34 56", {}},
        {"V20XA", "MOV.B", "@H'FFFF10,R0L", "28 10", {}},
        {"V20XA", "MOV.B", "@H'FF8000,R0L", "6A 08 80 00", {}},
        {"V480A", "MOV.W", "@H'FFFF8000,R1", "6B 01 80 00", {}},
        {"V480A", "MOV.B", "R0L,@H'12345678", "6A A8 12 34 56 78", {}},
        {"V480A", "MOV.B", "@H'1234:32,R0L", "6A 28 00 00 12 34", {}},
        {"V20XA", "MOV.B", "@H'12:16,R0L", "6A 08 00 12", {}},
        {"V20XA", "MOV.B", "@H'9000:16,R0L", "6A 08 90 00", {835}},
    });
}

}  // namespace

namespace {

// The table as data: names sorted, templates and fields consistent, and the
// rows for size optimisation equal to their plain twins but for the form
// numbers.
TEST(IsaTable, Structure)
{
    const std::vector<MnemonicRow>& rows = as_mnemonic_table();
    TableStats st = as_mnemonic_stats();
    EXPECT_EQ(st.names, 90u);
    EXPECT_EQ(st.rows, rows.size());
    // Equal neighbours are allowed, since one name can have separate rows for different CPU types
    // or optimize settings.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].name, rows[i].name);
    for (const MnemonicRow& r : rows) {
        EXPECT_LE(r.name.size(), 12u);
        // A row with an empty mask would belong to no CPU type and could not be selected.
        EXPECT_NE(r.cpu_mask, 0);
        EXPECT_TRUE(r.opt_set >= 1 && r.opt_set <= 3) << r.name;
        for (const Leaf& lf : r.leaves) {
            EXPECT_TRUE(lf.tlen >= 1 && lf.tlen <= 8) << r.name;
            // The operand count is stored apart from the operand classes, and the two must agree:
            // no first class means no operands, and a first class alone means one.
            EXPECT_EQ(lf.operands, lf.cls1 == 0 ? 0 : (lf.cls2 == 0 ? 1 : 2)) << r.name;
            // Running length of the code in bits. It starts with the template and grows with each
            // appended field, so the fields have to be visited in their stored order.
            unsigned bits = lf.tlen * 8u;
            for (const FieldDesc& f : lf.fields) {
                EXPECT_LE(f.operand, lf.operands) << r.name;
                // A field laid over existing bits must end within the code built so far. FK_LIST
                // fields are left out of this check.
                if (f.placement == 0x80 && f.kind != FK_LIST) {
                    EXPECT_LE(f.pos + f.width, bits) << r.name << " field " << int(f.kind);
                }
                // An appended field has to start exactly where the code ends, leaving neither gap
                // nor overlap. With a one-byte template bits is 8, so an 8-bit immediate must be
                // at position 8 and brings the total to 16.
                if (f.placement == 0 && f.width != 0) {
                    EXPECT_EQ(f.pos, bits) << r.name << " appended field " << int(f.kind);
                    bits += f.width;
                }
            }
            // Whole bytes are required once the appended fields are counted, and the total may not
            // pass 10. The longest cases reach that limit, such as MOV.L @(H'12345,ER1),ER2 with
            // 01 00 78 10 6B 22 00 01 23 45.
            EXPECT_EQ(bits % 8, 0u) << r.name;
            EXPECT_LE(bits / 8, 10u) << r.name;
            // A form number may stand only in rows used when optimising; elsewhere it must be 0.
            if (lf.form) {
                EXPECT_EQ(r.opt_set, 2) << r.name;
            }
        }
    }
    // Every OPTIMIZE row has a plain twin over its CPU types (the plain row
    // may serve more types).
    for (const MnemonicRow& r : rows) {
        // The value 2 marks a row that serves only the optimising run, and 1 its plain
        // counterpart. The twin's mask must contain each CPU bit of this row, or some type would
        // lose the mnemonic or change its forms when optimize is switched.
        if (r.opt_set != 2) continue;
        const MnemonicRow* twin = nullptr;
        for (const MnemonicRow& o : rows)
            if (o.opt_set == 1 && o.name == r.name && (o.cpu_mask & r.cpu_mask) == r.cpu_mask)
                twin = &o;
        ASSERT_TRUE(twin) << r.name;
        // The sizes are asserted first because the loop below uses one index for both lists. It
        // also means the forms must stand in the same order in both rows.
        ASSERT_EQ(twin->leaves.size(), r.leaves.size()) << r.name;
        for (std::size_t k = 0; k < r.leaves.size(); ++k) {
            EXPECT_EQ(twin->leaves[k].cls1, r.leaves[k].cls1) << r.name;
            EXPECT_EQ(twin->leaves[k].cls2, r.leaves[k].cls2) << r.name;
            EXPECT_EQ(twin->leaves[k].tlen, r.leaves[k].tlen) << r.name;
            // The form number is the one difference allowed here, so it is checked to be 0 in the
            // twin and not compared.
            EXPECT_EQ(twin->leaves[k].form, 0) << r.name;
        }
    }
    // The telling rows of the table.
    fresh("V20XA");
    // The lookup depends on the CPU type and the optimize setting that fresh() has just put in the
    // record, so each change of either needs another lookup.
    const MnemonicRow* add = as_find_mnemonic(as, "ADD");
    ASSERT_TRUE(add);
    // Without this flag the checks inside the loop would pass unnoticed if no form matched the
    // condition, which picks word size with the same three register classes on both sides.
    bool found = false;
    for (const Leaf& lf : add->leaves)
        if (lf.size == 1 && lf.cls1 == (CL_RW | CL_RL | CL_RE) && lf.cls2 == lf.cls1) {
            found = true;
            EXPECT_EQ(lf.tlen, 2);
            EXPECT_EQ(lf.tmpl[0], 0x09);
        }
    EXPECT_TRUE(found);
    fresh("V20XA", true);
    const MnemonicRow* bcc = as_find_mnemonic(as, "BCC");
    ASSERT_TRUE(bcc);
    // The number of forms is asserted before they are indexed. On V20XA the first takes a short
    // branch only and the second a short or a long one, so their order matters to a matcher that
    // tries them in turn.
    ASSERT_EQ(bcc->leaves.size(), 2u);
    EXPECT_EQ(bcc->leaves[0].cls1, CL_BR8);
    EXPECT_EQ(bcc->leaves[1].cls1, CL_BR8 | CL_BR16);
    EXPECT_EQ(bcc->leaves[1].form, 0xFF03);
    fresh("V20XA", false);
    // Same CPU type and same form, but without optimisation the form number has to be 0.
    EXPECT_EQ(as_find_mnemonic(as, "BCC")->leaves[1].form, 0);
    fresh("V10", true);
    EXPECT_EQ(as_find_mnemonic(as, "BCC")->leaves.size(), 1u);
    // V10 has a single BCC form, which accepts both branch classes, so even an operand classed as
    // a 16-bit branch finds a match there.
    EXPECT_EQ(as_find_mnemonic(as, "BCC")->leaves[0].cls1, CL_BR8 | CL_BR16);
}

}  // namespace

namespace {

// The shape of the whole table: how many names and leaves of each depth, and
// how often each field kind is used, over all rows. A lost or duplicated form
// on some CPU group shows up here even where no encoding case covers it.
TEST(IsaTable, Statistics)
{
    // The figures cover the table as a whole, so an optimising row and its plain twin both count.
    // An intended change to the forms means updating these totals together with it.
    TableStats st = as_mnemonic_stats();
    EXPECT_EQ(st.names, 90u);
    EXPECT_EQ(st.by_operands[0], 8u);
    EXPECT_EQ(st.by_operands[1], 426u);
    EXPECT_EQ(st.by_tlen[8], 96u);
    const struct {
        std::uint8_t kind;
        std::size_t uses;
    } kinds[] = {
        {FK_LREG3, 190}, {FK_IMM, 86},  {FK_IMM12, 10},   {FK_BITNO, 294}, {FK_IMM03, 2},
        {FK_IMM124, 4},  {FK_IMM2, 24}, {FK_MIND, 14},    {FK_PCREL, 105}, {FK_WREG, 190},
        {FK_BITSYM, 154}, {FK_SIZEBYTE, 2}, {FK_SPCHECK, 16},
    };
    // The field kind itself is the index into by_kind. The failure text casts it to int because an
    // 8-bit value would otherwise print as a character.
    for (const auto& k : kinds) EXPECT_EQ(st.by_kind[k.kind], k.uses) << "kind " << int(k.kind);
}

}  // namespace

namespace {

// Random operand texts never crash the lexer, the matcher or the encoder.
TEST(IsaRobustness, RandomOperands)
{
    const char* cpus[] = {"V10", "V20XA", "V480A", "V400N"};
    // The operations are not all present on each CPU type; LDM.L, for one, is unknown on V20XA.
    // Such pairs are wanted, as they put the later steps to work without a mnemonic row.
    const char* ops[] = {"MOV.B", "MOV.L", "ADD.W", "BSET", "JMP", "LDM.L", "BRA", "LDC.W", "STC", "NOP", "DIVXU.W"};
    // The characters are those that operands are built from, such as register letters, digits,
    // address signs, quotes and the comment sign, so that many texts get some way into the parser
    // before they fail.
    const std::string alphabet = "@#(),+-*/&|~:.'\"0123456789ABEHLRSPX er$_;";
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential generator on wrapping 32-bit arithmetic. The result is taken from bits
    // 16 to 30 because the low bits of such a generator repeat after short periods. From the seed
    // 12345 the first draw is 21468, and 21468 % 24 makes the first text 12 characters long.
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Lengths run from 0 to 23, so the empty operand text is tried too.
        int n = static_cast<int>(next() % 24);
        for (int k = 0; k < n; ++k) text += alphabet[next() % alphabet.size()];
        fresh(cpus[next() % 4]);
        // The divisors 4 and 11 are the lengths of the two lists above and must be changed along
        // with them.
        as_classify_operation(as, ops[next() % 11], nullptr);
        AsInsn insn;
        // Called whatever the classification said, unlike in assemble(), so it must also cope with
        // an operation that was refused.
        int r = as_assemble_insn_text(as, text, insn);
        EXPECT_TRUE(r >= 0 && r <= 2);
        // Even a failed statement takes at least two bytes.
        EXPECT_GE(insn.code.size(), 2u);
        as.status.pass = 2;
        EncodedInsn e = as_finish_insn(as, insn);
        // Finishing may fill in bytes but must not change the length, since the locations of the
        // statements after it were set from the length found in the first pass.
        EXPECT_EQ(e.code.size(), insn.code.size());
        OperandDesc d;
        // The same text also goes through the expression parser in its directive mode, with 1 or 2
        // as the last argument. The result is not looked at; the parser only has to return.
        as_expr_parse(as, PM_DIRECTIVE, text, d, 1 + static_cast<int>(next() % 2));
        as.status.messages.clear();
    }
}

}  // namespace

// The form rows are checked when the table is compiled; the check itself
// names what is wrong with a row.
TEST(FormRows, CheckNamesTheFault)
{
    // A null problem means the row text must be accepted; otherwise it is the exact message
    // expected.
    struct Case {
        const char* row;
        const char* problem;
    };
    // A row has three parts, with an optional form number as a fourth. A field reads
    // kind/operand/bit position/width, and "+" marks one that is appended. In the first row, with
    // 88 from ADD.B #H'12,R0L, operand 2 fills the 4 bits from bit 4 (8 for R0L) and operand 1
    // adds 8 bits from bit 8, giving 88 12. Each faulty row below has one fault, so the message
    // does not depend on which check comes first.
    const Case cases[] = {
        {"A B imm Rb/Rw/RL | P0 | BREG/2/4/4 IMM/1/8/8+", nullptr},
        {"H B imm a8/a16 | 6A P4 00 00 P0 P1 | ABS/2/16/16 BITNO/1/41/3 | F5", nullptr},
        {"A B imm Rb/Rw/RL | P0 | ZZ/2/4/4 IMM/1/8/8+", "unknown field kind"},
        {"A B imm Rb/Rw/RL | P0 | 00/2/4/4", "unknown field kind"},
        {"Q B imm Rb | P0 | BREG/2/4/4", "unknown CPU set"},
        {"A Q imm Rb | P0 | BREG/2/4/4", "unknown operation size"},
        {"A B imm Rx | P0 | BREG/2/4/4", "unknown operand class"},
        {"A B imm Rb | PX | BREG/2/4/4", "bad template byte"},
        {"A B imm Rb | 00 01 02 03 04 05 06 07 08 | BREG/2/4/4", "template longer than 8 bytes"},
        {"A B imm Rb | P0 | BREG/3/4/4", "bad field operand"},
        {"A B imm Rb | P0 | BREG/2/4", "bad field position or width"},
        {"A B imm Rb | P0 | BREG/2/4/4 | G5", "bad form number"},
        {"A B imm Rb | P0", "fewer than three parts"},
        {"A B imm Rb | P0 | BREG/2/4/4 BREG/2/4/4 BREG/2/4/4 BREG/2/4/4 BREG/2/4/4", "more than four fields"},
    };
    for (const Case& c : cases) {
        const char* p = form_check::form_problem(c.row);
        // The message streams p only when the comparison fails, and then p is not null. In the
        // other branch "(none)" stands in for a null result, so a fault that goes unreported is
        // easy to read in the output.
        if (!c.problem) EXPECT_EQ(p, nullptr) << c.row << ": " << p;
        else EXPECT_STREQ(p ? p : "(none)", c.problem) << c.row;
    }
    // Every row of the table passes (the build would have stopped first).
    std::size_t rows = 0;
    // Two results are checked for each form: the problem stored with the row, and that of the same
    // check run again here on the form's text.
    for (std::size_t f = 0; f < kFamilyRowCount; ++f) {
        EXPECT_EQ(kFamilyRows[f].problem, nullptr) << kFamilyRows[f].name;
        for (const FormRow& form : kFamilyRows[f].forms) {
            ++rows;
            EXPECT_EQ(form.problem, nullptr) << kFamilyRows[f].name << ": " << form.text;
            EXPECT_EQ(form_check::form_problem(form.text), nullptr) << kFamilyRows[f].name << ": " << form.text;
        }
    }
    // Makes sure the loops really visited the table; with no rows the checks above would pass
    // without testing anything.
    EXPECT_GT(rows, 100u);
}

// A family row is checked as well: its parameter bytes, size lists and row
// plan read, and every row it makes holds for all of the row's CPU types.
namespace {
// The first form uses parameter byte P0 and the second P1, so a family built on these needs two
// bytes. With "80 79" the templates start with 80 and with 79 79, and the tests below leave bytes
// out or damage them.
constexpr FormRow kCheckForms[] = {
    QZ_FORM("A B imm Rb/Rw/RL | P0 | BREG/2/4/4 IMM/1/8/8+"),
    QZ_FORM("W W imm Rw/RL/RE | 79 P1 | WREG/2/12/4 IMM/1/16/16+"),
};
// A form restricted to XN, used to see what happens when a planned row covers more CPU types than
// one of its forms does.
constexpr FormRow kPartForms[] = {QZ_FORM("XN B a8/a16 - | P0 00 | ABS/1/16/16+")};
}  // namespace

// Starts from one family that reads without a problem and then spoils one argument at a time: the
// parameter bytes, the size lists, the CPU set or the row plan. Leaving out the last argument
// means the usual plan.
TEST(FormRows, FamilyCheckNamesTheFault)
{
    using form_check::read_family;
    EXPECT_EQ(read_family("ADD", kCheckForms, "80 79", "S:B,_B W:B,W,_B", CPU_SET_ALL).problem, nullptr);
    // Only P0 gets a value here, while the second form still asks for P1.
    EXPECT_STREQ(read_family("ADD", kCheckForms, "80", "S:B,_B", CPU_SET_ALL).problem,
                 "a template names a parameter byte the family lacks");
    // "7" is half a byte and must be refused, not read as 07.
    EXPECT_STREQ(read_family("ADD", kCheckForms, "80 7", "-", CPU_SET_ALL).problem, "bad parameter bytes");
    // Q is wrong in either place: here as a size after the colon, in the next check as a CPU set
    // before it.
    EXPECT_STREQ(read_family("ADD", kCheckForms, "80 79", "S:B,Q", CPU_SET_ALL).problem, "bad size list");
    EXPECT_STREQ(read_family("ADD", kCheckForms, "80 79", "Q:B", CPU_SET_ALL).problem, "bad size list");
    // The plan asks for a row for S, the V10 types, but the family is limited to the wide types,
    // so that row would have none left.
    EXPECT_STREQ(read_family("ADD", kCheckForms, "80 79", "-", CPU_SET_WIDE, "S").problem,
                 "a row of the plan names no CPU type of the family");
    // The usual plan makes one row of V20XN and V20XA, which this form
    // splits; the per-type plan keeps them apart.
    EXPECT_STREQ(read_family("JMP", kPartForms, "5A", "-", CPU_SET_ALL).problem,
                 "a form holds for part of a row's CPU types");
    EXPECT_EQ(read_family("JMP", kPartForms, "5A", "-", CPU_SET_ALL, "S XN XA").problem, nullptr);
    // The two lists differ only in their last entry, _W against _L. The usual plan puts XN and XA
    // in one row, which can hold just one such list, so the difference has to be reported.
    EXPECT_STREQ(read_family("POP", kCheckForms, "80 79", "XN:W,_W XA:W,_L", CPU_SET_ALL).problem,
                 "the size lists differ between a row's CPU types");
    // Families are checked for name order here, apart from the order of the finished mnemonic rows
    // checked in the Structure test.
    EXPECT_TRUE(form_check::names_ascending(std::span<const FamilyRow>(kFamilyRows, kFamilyRowCount)));
}
