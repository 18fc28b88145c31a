// The instruction set through the library: classification, matching and
// encoding of single statements, with the bytes worked out by hand from the
// target's encodings.
#include "assembler/core/cpu.h"
#include "assembler/core/isa.h"
#include "assembler/core/symbols.h"

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

void fresh(const char* cpu, bool optimize = false)
{
    g_run = AsRun{};
    g_opt = AsOptions{};
    g_opt.optimize = optimize ? 1 : 0;
    as_cpu_reset();
    as_cpu_option(cpu);
    as_symbols_reset();
    as_sections_reset();
    as_sym_first_use();
    as_open_default_section();
}

std::vector<int> take_messages()
{
    std::vector<int> out;
    for (const auto& m : g_run.messages) out.push_back(m.number);
    g_run.messages.clear();
    return out;
}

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
    if (label) as_sym_lookup_name(SYM_DEFINE, "L");
    Result r;
    AsInsn insn;
    as_classify_operation(op, nullptr);
    if (g_run.stmt_kind == STMT_INSN) r.status = as_assemble_insn_text(operands, insn);
    r.msgs = take_messages();
    g_run.pass = 2;
    EncodedInsn e = as_finish_insn(insn);
    r.code = e.code;
    std::vector<int> more = take_messages();
    r.msgs.insert(r.msgs.end(), more.begin(), more.end());
    return r;
}

struct Case {
    const char* cpu;
    const char* op;
    const char* operands;
    const char* hex;
    std::vector<int> msgs;
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        std::string ops = c.operands;
        bool label = ops.rfind("L:", 0) == 0;
        if (label) ops = ops.substr(2);
        Result r = assemble(c.cpu, c.op, ops, label);
        std::string where = std::string(c.cpu) + " " + c.op + " " + c.operands;
        EXPECT_EQ(qztest::hex_dump(r.code), qztest::hex_dump(qztest::from_hex(c.hex))) << where;
        EXPECT_EQ(r.msgs, c.msgs) << where;
    }
}

TEST(Isa, TellingEncodings)
{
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
    struct C {
        const char* cpu;
        const char* op;
        std::vector<int> msgs;
        bool found;
    };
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
        as_classify_operation(c.op, nullptr);
        EXPECT_EQ(take_messages(), c.msgs) << c.cpu << " " << c.op;
        EXPECT_EQ(g_cls.row != nullptr, c.found) << c.cpu << " " << c.op;
    }
    fresh("V10");
    as_classify_operation("mov.w", nullptr);
    ASSERT_TRUE(g_cls.row && g_cls.size);
    EXPECT_EQ(g_cls.row->name, "MOV");
    EXPECT_EQ(g_cls.size->value, 1);
    fresh("V20XA");
    as_classify_operation("PUSH", nullptr);
    EXPECT_EQ(g_cls.size->value, 2);
    fresh("V20XN");
    as_classify_operation("PUSH", nullptr);
    EXPECT_EQ(g_cls.size->value, 1);
}

TEST(Isa, SurvivingNamesPerCpu)
{
    struct C { const char* cpu; std::size_t names; };
    const C cases[] = {{"V10", 78}, {"V10E", 78}, {"V20XN", 83}, {"V20XA", 83},
                       {"V400N", 86}, {"V400A", 86}, {"V480N", 90}, {"V480A", 90}};
    for (bool opt : {false, true}) {
        for (const C& c : cases) {
            fresh(c.cpu, opt);
            const auto& rows = as_current_mnemonics();
            EXPECT_EQ(rows.size(), c.names) << c.cpu << (opt ? " optimize" : "");
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_LT(rows[i - 1]->name, rows[i]->name) << c.cpu;
        }
    }
}

// Every mnemonic in each of its operand forms, on each group of CPU types
// that has it: V10/V10E, V20X, V480, V400.
TEST(Isa, InstructionSetByGroup)
{
    run_cases({
        // Data movement, V10.
        {"V10", "MOV.B", "R1L,R2H", "0C 92", {}},
        {"V10E", "MOV.W", "R1,R2", "0D 12", {}},
        {"V10", "MOV.B", "@R1,R2L", "68 1A", {}},
        {"V10", "MOV.W", "@R1,R2", "69 12", {}},
        {"V10", "MOV.B", "R2L,@R1", "68 9A", {}},
        {"V10", "MOV.W", "R2,@R1", "69 92", {}},
        {"V10", "MOV.B", "@R1+,R0L", "6C 18", {}},
        {"V10", "MOV.W", "@SP+,R0", "6D 70", {}},
        {"V10", "MOV.W", "R0,@-SP", "6D F0", {}},
        {"V10", "MOV.B", "@SP+,R0L", "6C 78", {817}},
        {"V10", "MOV.B", "#H'12,R1L", "F9 12", {}},
        {"V10", "MOV.W", "#H'1234,R1", "79 01 12 34", {}},
        {"V10", "MOV.B", "@H'FF20,R0L", "28 20", {}},
        {"V10", "MOV.B", "@H'1234,R0L", "6A 08 12 34", {}},
        {"V10", "MOV.W", "@H'1234,R0", "6B 00 12 34", {}},
        {"V10", "MOV.W", "R0,@H'1234", "6B 80 12 34", {}},
        {"V10", "MOV.B", "@(4,R1),R2L", "6E 1A 00 04", {}},
        {"V10", "MOV.W", "R2,@(-2,R1)", "6F 92 FF FE", {}},
        {"V10", "MOV.B", "R2L,@(H'10,R1)", "6E 9A 00 10", {}},
        {"V10", "MOV.W", "@(6,R1),R0", "6F 10 00 06", {}},
        {"V10", "MOVFPE", "@H'1234,R0L", "6A 48 12 34", {}},
        {"V10", "MOVTPE", "R0L,@H'1234", "6A C8 12 34", {}},
        {"V10", "PUSH", "R0", "6D F0", {}},
        {"V10", "POP.W", "R6", "6D 76", {}},
        {"V10", "EEPMOV", "", "7B 5C 59 8F", {}},
        // Arithmetic and logic, V10.
        {"V10", "ADD.W", "R1,R2", "09 12", {}},
        {"V10", "ADDS", "#2,R0", "0B 80", {}},
        {"V10", "SUBS.W", "#1,R3", "1B 03", {}},
        {"V10", "ADDX", "#1,R0L", "98 01", {}},
        {"V10", "SUBX", "R0L,R1L", "1E 89", {}},
        {"V10", "SUB.B", "R0L,R1L", "18 89", {}},
        {"V10", "SUB.W", "R0,R1", "19 01", {}},
        {"V10", "CMP.B", "#5,R0L", "A8 05", {}},
        {"V10", "CMP.W", "R1,R2", "1D 12", {}},
        {"V10", "AND.B", "#H'0F,R1H", "E1 0F", {}},
        {"V10", "AND", "R1H,R2H", "16 12", {}},
        {"V10", "OR.B", "R0H,R0L", "14 08", {}},
        {"V10", "OR", "#1,R0H", "C0 01", {}},
        {"V10", "XOR.B", "#1,R0L", "D8 01", {}},
        {"V10", "XOR", "R0L,R0H", "15 80", {}},
        {"V10", "ANDC", "#H'FE,CCR", "06 FE", {}},
        {"V10", "ORC", "#1,CCR", "04 01", {}},
        {"V10", "XORC", "#1,CCR", "05 01", {}},
        {"V10", "INC", "R0L", "0A 08", {}},
        {"V10", "DEC.B", "R1H", "1A 01", {}},
        {"V10", "NEG", "R0L", "17 88", {}},
        {"V10", "NOT.B", "R0L", "17 08", {}},
        {"V10", "DAA", "R0L", "0F 08", {}},
        {"V10", "DAS", "R0L", "1F 08", {}},
        {"V10", "MULXU", "R0L,R1", "50 81", {}},
        {"V10", "DIVXU.B", "R0L,R1", "51 81", {}},
        {"V10", "SHLL", "R0L", "10 08", {}},
        {"V10", "SHAL", "R0L", "10 88", {}},
        {"V10", "SHLR", "R1H", "11 01", {}},
        {"V10", "SHAR", "R1H", "11 81", {}},
        {"V10", "ROTXL", "R2L", "12 0A", {}},
        {"V10", "ROTL", "R2L", "12 8A", {}},
        {"V10", "ROTXR", "R2L", "13 0A", {}},
        {"V10", "ROTR", "R2L", "13 8A", {}},
        // Bit operations, V10.
        {"V10", "BSET", "#0,R0L", "70 08", {}},
        {"V10", "BCLR", "#7,@R1", "7D 10 72 70", {}},
        {"V10", "BTST", "#2,@H'FF80", "7E 80 73 20", {}},
        {"V10", "BSET", "R0H,R1L", "60 09", {}},
        {"V10", "BNOT", "R0H,@R2", "7D 20 61 00", {}},
        {"V10", "BNOT", "R0H,@H'FF10", "7F 10 61 00", {}},
        {"V10", "BST", "#1,R0L", "67 18", {}},
        {"V10", "BIST", "#1,R0L", "67 98", {}},
        {"V10", "BLD", "#0,@H'FFF0", "7E F0 77 00", {}},
        {"V10", "BILD", "#2,R0H", "77 A0", {}},
        {"V10", "BOR", "#3,R0L", "74 38", {}},
        {"V10", "BIOR", "#0,R0L", "74 88", {}},
        {"V10", "BXOR", "#0,@R3", "7C 30 75 00", {}},
        {"V10", "BIXOR", "#0,R0L", "75 88", {}},
        {"V10", "BAND", "#0,R0L", "76 08", {}},
        {"V10", "BIAND", "#4,@H'FF00", "7E 00 76 C0", {}},
        {"V10", "BSET", "#8,R0L", "70 08", {835}},
        // Branches and system control, V10.
        {"V10", "BRA", "L:L", "40 FE", {}},
        {"V10", "BT", "L:L", "40 FE", {}},
        {"V10", "BRN", "L:L", "41 FE", {}},
        {"V10", "BF", "L:L", "41 FE", {}},
        {"V10", "BHI", "L:L", "42 FE", {}},
        {"V10", "BLS", "L:L", "43 FE", {}},
        {"V10", "BHS", "L:L", "44 FE", {}},
        {"V10", "BCS", "L:L", "45 FE", {}},
        {"V10", "BLO", "L:L", "45 FE", {}},
        {"V10", "BNE", "L:L", "46 FE", {}},
        {"V10", "BEQ", "L:L", "47 FE", {}},
        {"V10", "BVC", "L:L", "48 FE", {}},
        {"V10", "BVS", "L:L", "49 FE", {}},
        {"V10", "BPL", "L:L", "4A FE", {}},
        {"V10", "BMI", "L:L", "4B FE", {}},
        {"V10", "BGE", "L:L", "4C FE", {}},
        {"V10", "BLT", "L:L", "4D FE", {}},
        {"V10", "BGT", "L:L", "4E FE", {}},
        {"V10", "BLE", "L:L", "4F FE", {}},
        {"V10", "BSR", "L:L", "55 FE", {}},
        {"V10", "JMP", "@R1", "59 10", {}},
        {"V10", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"V10", "JMP", "@@H'10", "5B 10", {}},
        {"V10", "JSR", "@R2", "5D 20", {}},
        {"V10", "JSR", "@H'1000", "5E 00 10 00", {}},
        {"V10", "JSR", "@@H'20", "5F 20", {}},
        {"V10", "LDC", "#H'80,CCR", "07 80", {}},
        {"V10", "LDC.B", "R0L,CCR", "03 08", {}},
        {"V10", "STC", "CCR,R0L", "02 08", {}},
        {"V10", "RTE", "", "56 70", {}},
        {"V10", "RTS", "", "54 70", {}},
        {"V10", "SLEEP", "", "01 80", {}},
        // V20X.
        {"V20XA", "MOV.L", "ER0,@ER1", "01 00 69 90", {}},
        {"V20XA", "MOV.L", "@ER1+,ER2", "01 00 6D 12", {}},
        {"V20XA", "MOV.L", "ER2,@-SP", "01 00 6D F2", {}},
        {"V20XA", "MOV.L", "@ER1,ER2", "01 00 69 12", {}},
        {"V20XA", "MOV.L", "#H'12345678,ER3", "7A 03 12 34 56 78", {}},
        {"V20XA", "MOV.W", "R0,@H'123456", "6B A0 00 12 34 56", {}},
        {"V20XA", "MOV.L", "@H'1000,ER0", "01 00 6B 00 10 00", {}},
        {"V20XA", "MOV.L", "ER0,@H'123456", "01 00 6B A0 00 12 34 56", {}},
        {"V20XA", "MOV.L", "@H'123456,ER0", "01 00 6B 20 00 12 34 56", {}},
        {"V20XA", "MOV.B", "@(H'10000,ER1),R0L", "78 10 6A 28 00 01 00 00", {}},
        {"V20XA", "MOV.B", "R0L,@(H'10000,ER1)", "78 10 6A A8 00 01 00 00", {}},
        {"V20XA", "MOV.W", "@(2,ER1),R0", "6F 10 00 02", {}},
        {"V20XA", "MOV.B", "@(2,ER1),R0L", "6E 18 00 02", {}},
        {"V20XA", "MOV.L", "@(4,ER1),ER2", "01 00 6F 12 00 04", {}},
        {"V20XA", "MOV.L", "ER2,@(4,ER1)", "01 00 6F 92 00 04", {}},
        {"V20XA", "MOV.L", "@(H'10000,ER1),ER2", "01 00 78 10 6B 22 00 01 00 00", {}},
        {"V20XA", "MOV.W", "E1,R2", "0D 92", {}},
        {"V20XA", "SUB.W", "R1,R2", "19 12", {}},
        {"V20XA", "SUB.L", "ER1,ER2", "1A 92", {}},
        {"V20XA", "SUB.W", "#1,R0", "79 30 00 01", {}},
        {"V20XA", "SUB.L", "#1,ER0", "7A 30 00 00 00 01", {}},
        {"V20XA", "CMP.L", "ER1,ER2", "1F 92", {}},
        {"V20XA", "CMP.W", "#1,R0", "79 20 00 01", {}},
        {"V20XA", "CMP.L", "#1,ER0", "7A 20 00 00 00 01", {}},
        {"V20XA", "ADD.L", "#H'10,ER1", "7A 11 00 00 00 10", {}},
        {"V20XA", "AND.W", "R1,R2", "66 12", {}},
        {"V20XA", "XOR.L", "ER1,ER2", "01 F0 65 12", {}},
        {"V20XA", "AND.L", "#H'FF,ER1", "7A 61 00 00 00 FF", {}},
        {"V20XA", "OR.W", "#1,E1", "79 49 00 01", {}},
        {"V20XA", "XOR.W", "#1,R1", "79 51 00 01", {}},
        {"V20XN", "ADD.W", "E1,R2", "09 92", {}},
        {"V20XA", "ADDS", "#1,ER0", "0B 00", {}},
        {"V20XA", "ADDS.L", "#2,ER1", "0B 81", {}},
        {"V20XA", "SUBS", "#4,ER7", "1B 97", {}},
        {"V20XA", "INC.W", "#1,R0", "0B 50", {}},
        {"V20XA", "INC.W", "#2,R1", "0B D1", {}},
        {"V20XA", "INC.L", "#1,ER2", "0B 72", {}},
        {"V20XA", "INC.L", "#2,ER2", "0B F2", {}},
        {"V20XA", "DEC.W", "#1,R0", "1B 50", {}},
        {"V20XA", "DEC.L", "#2,ER3", "1B F3", {}},
        {"V20XA", "EXTS.W", "R1", "17 D1", {}},
        {"V20XA", "EXTS.L", "ER1", "17 F1", {}},
        {"V20XA", "EXTU", "R1", "17 51", {}},
        {"V20XA", "EXTU.L", "ER1", "17 71", {}},
        {"V20XA", "NOT.W", "R1", "17 11", {}},
        {"V20XA", "NOT.L", "ER1", "17 31", {}},
        {"V20XA", "NEG.W", "R1", "17 91", {}},
        {"V20XA", "NEG.L", "ER1", "17 B1", {}},
        {"V20XA", "SHLL.W", "R1", "10 11", {}},
        {"V20XA", "SHLL.L", "ER1", "10 31", {}},
        {"V20XA", "SHLL.B", "#2,R0L", "10 48", {}},
        {"V20XA", "SHAL.L", "#2,ER1", "10 F1", {}},
        {"V20XA", "SHLR.W", "#2,R3", "11 53", {}},
        {"V20XA", "ROTR.L", "ER4", "13 B4", {}},
        {"V20XA", "SHLL.B", "#1,R0L", "10 08", {835}},
        {"V20XA", "MULXS.B", "R0L,R1", "01 C0 50 81", {}},
        {"V20XA", "MULXS.W", "R1,ER2", "01 C0 52 12", {}},
        {"V20XA", "DIVXS.B", "R0L,R1", "01 D0 51 81", {}},
        {"V20XA", "DIVXS.W", "R1,ER2", "01 D0 53 12", {}},
        {"V20XA", "DIVXU.W", "R1,ER2", "53 12", {}},
        {"V20XA", "MULXU.B", "R0L,E1", "50 89", {}},
        {"V20XA", "TRAPA", "#2", "57 20", {}},
        {"V20XA", "TRAPA", "#4", "57 00", {835}},
        {"V20XA", "PUSH", "ER1", "01 00 6D F1", {}},
        {"V20XA", "PUSH.W", "R1", "6D F1", {}},
        {"V20XA", "POP.L", "ER6", "01 00 6D 76", {}},
        {"V20XN", "PUSH", "R1", "6D F1", {}},
        {"V20XN", "POP.L", "ER1", "01 00 6D 71", {}},
        {"V20XA", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"V20XA", "JSR", "@ER1", "5D 10", {}},
        {"V20XA", "JSR", "@@H'40", "5F 40", {}},
        {"V20XN", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"V20XA", "BRA", "L:L:16", "58 00 FF FC", {}},
        {"V20XA", "BNE", "L:L", "46 FE", {}},
        {"V20XA", "BSR", "L:L:16", "5C 00 FF FC", {}},
        {"V20XA", "LDC.W", "@ER1,CCR", "01 40 69 10", {}},
        {"V20XA", "LDC.W", "@ER1+,CCR", "01 40 6D 10", {}},
        {"V20XA", "LDC.W", "@(4,ER1),CCR", "01 40 6F 10 00 04", {}},
        {"V20XA", "LDC.W", "@H'1234,CCR", "01 40 6B 00 12 34", {}},
        {"V20XA", "STC.W", "CCR,@-SP", "01 40 6D F0", {}},
        {"V20XA", "STC.W", "CCR,@ER2", "01 40 69 A0", {}},
        {"V20XA", "STC.W", "CCR,@H'1234", "01 40 6B 80 12 34", {}},
        {"V20XA", "STC.W", "CCR,@(4,ER1)", "01 40 6F 90 00 04", {}},
        {"V20XA", "EEPMOV.W", "", "7B D4 59 8F", {}},
        {"V20XA", "BSET", "#1,@H'FFFFF0", "7F F0 70 10", {}},
        {"V20XA", "MOV.B", "@R1,R0L", "68 18", {}},
        // V480.
        {"V480A", "MOV.L", "@(H'12345,ER1),ER2", "01 00 78 10 6B 22 00 01 23 45", {}},
        {"V480A", "MOV.L", "ER2,@(H'12345,ER1)", "01 00 78 10 6B A2 00 01 23 45", {}},
        {"V480A", "MOV.B", "@(H'12345,ER1),R0L", "78 10 6A 28 00 01 23 45", {}},
        {"V480A", "MOV.W", "R0,@(H'12345,ER1)", "78 10 6B A0 00 01 23 45", {}},
        {"V480A", "MOV.L", "@H'12345678,ER1", "01 00 6B 21 12 34 56 78", {}},
        {"V480A", "MOV.L", "ER1,@H'12345678", "01 00 6B A1 12 34 56 78", {}},
        {"V480A", "MOV.W", "@H'12345678,R1", "6B 21 12 34 56 78", {}},
        {"V480N", "MOV.W", "@H'1234,R1", "6B 01 12 34", {}},
        {"V480A", "BCLR", "#0,@H'12345678", "6A 38 12 34 56 78 72 00", {}},
        {"V480A", "BTST", "#7,@H'FFFFFFE0", "7E E0 73 70", {}},
        {"V480A", "BSET", "R1L,@H'1234", "6A 18 12 34 60 90", {}},
        {"V480A", "BSET", "R1L,@H'12345678", "6A 38 12 34 56 78 60 90", {}},
        {"V480A", "BILD", "#3,@H'1234", "6A 10 12 34 77 B0", {}},
        {"V480A", "BST", "#2,@H'1234", "6A 18 12 34 67 20", {}},
        {"V480A", "BTST", "R0L,@H'1234", "6A 10 12 34 63 80", {}},
        {"V480A", "LDC", "#1,EXR", "01 41 07 01", {}},
        {"V480A", "LDC", "R0L,EXR", "03 18", {}},
        {"V480A", "STC", "EXR,R0L", "02 18", {}},
        {"V480A", "ANDC", "#H'F8,EXR", "01 41 06 F8", {}},
        {"V480A", "XORC", "#1,EXR", "01 41 05 01", {}},
        {"V480A", "LDC.W", "@H'12345678,EXR", "01 41 6B 20 12 34 56 78", {}},
        {"V480A", "LDC.W", "@ER3,EXR", "01 41 69 30", {}},
        {"V480A", "STC.W", "EXR,@(H'12345,ER2)", "01 41 78 20 6B A0 00 01 23 45", {}},
        {"V480A", "STC.W", "EXR,@-SP", "01 41 6D F0", {}},
        {"V480A", "STM.L", "(ER4-ER6),@-SP", "01 20 6D F4", {}},
        {"V480A", "STM", "(ER0-ER1),@-SP", "01 10 6D F0", {}},
        {"V480A", "LDM.L", "@SP+,(ER0-ER3)", "01 30 6D 73", {}},
        {"V480A", "LDM.L", "@SP+,(ER4-ER7)", "01 30 6D 77", {}},
        {"V480A", "STMAC", "MACL,ER1", "02 31", {}},
        {"V480A", "LDMAC", "ER2,MACH", "03 22", {}},
        {"V480N", "LDMAC.L", "ER2,MACL", "03 32", {}},
        {"V480A", "MAC", "@ER0+,@ER1+", "01 60 6D 01", {}},
        {"V480N", "CLRMAC", "", "01 A0", {}},
        {"V480A", "TAS", "@ER2", "01 E0 7B 2C", {}},
        {"V480A", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"V480N", "JMP", "@H'1234", "5A 00 12 34", {}},
        {"V480N", "JSR", "@H'1234", "5E 00 12 34", {}},
        {"V480A", "PUSH", "ER6", "01 00 6D F6", {}},
        {"V480N", "PUSH", "R6", "6D F6", {}},
        {"V480A", "ADD.B", "R1L,R2L", "08 9A", {}},
        {"V480A", "BRA", "L:L:16", "58 00 FF FC", {}},
        {"V480A", "TRAPA", "#3", "57 30", {}},
        // V400.
        {"V400A", "MOV.L", "@(H'12345,ER1),ER2", "01 00 78 10 6B 22 00 01 23 45", {}},
        {"V400A", "BSET", "#3,@H'12345678", "6A 38 12 34 56 78 70 30", {}},
        {"V400N", "BSET", "#3,@H'1234", "6A 18 12 34 70 30", {}},
        {"V400A", "ORC", "#H'80,EXR", "01 41 04 80", {}},
        {"V400A", "STM.L", "(ER0-ER3),@-SP", "01 30 6D F0", {}},
        {"V400N", "LDM.L", "@SP+,(ER2-ER3)", "01 10 6D 73", {}},
        {"V400A", "TAS", "@ER0", "01 E0 7B 0C", {}},
        {"V400A", "JMP", "@H'123456", "5A 12 34 56", {}},
        {"V400N", "POP", "R2", "6D 72", {}},
        {"V400A", "POP", "ER2", "01 00 6D 72", {}},
        {"V400A", "MULXS.W", "R1,ER2", "01 C0 52 12", {}},
        {"V400A", "EXTU.L", "ER0", "17 70", {}},
        {"V400A", "EEPMOV.W", "", "7B D4 59 8F", {}},
        {"V400A", "STMAC", "MACH,ER0", "00 00", {300}},
        {"V400A", "MAC", "@ER0+,@ER1+", "00 00", {300}},
    });
}

TEST(Isa, AbsoluteWidthChoice)
{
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
