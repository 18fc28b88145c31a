// docs/qzasm.md against the assembler's tables: the page's options are
// exactly the option table's keywords, each with the shortest form the
// table allows, and its message table is the assembler's (tools/docs.sh
// brings it up to date). Its examples of operands and of a message from a
// macro expansion are assembled by the real qzasm.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

#include "assembler/core/asm.h"
#include "assembler/core/command_line.h"
#include "tests/harness/reference_page.h"

namespace {
const char* const kPage = "docs/qzasm.md";

// Assembles `body` for V20XA behind a data section D of two bytes; the
// message lines (without the banner and the totals).
std::vector<std::string> assemble(const std::string& name, const std::string& body, int& exit_code) {
    qztest::TempDir dir;
    dir.write(name, "          .CPU        V20XA\n          .SECTION    D,DATA,ALIGN=2\n          .DATA.W     1\n"
                    "          .SECTION    P,CODE,ALIGN=2\n" + body + "          .END\n");
    qztest::RunOptions o;
    o.cwd = dir.path();
    qztest::RunResult r = qztest::run("qzasm", {name}, o);
    exit_code = r.exit_code;
    std::vector<std::string> out;
    for (const std::string& l : r.out_lines())
        if (l.rfind(name + " ", 0) == 0) out.push_back(l);
    return out;
}
} // namespace

TEST(QzasmReferencePage, OptionsAreTheOptionTable) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::vector<qzdoc::OptionRow> rows = qzdoc::option_rows(page, "options");
    ASSERT_FALSE(rows.empty()) << kPage << ": no options part";
    std::set<std::string> documented;
    for (const auto& r : rows) {
        documented.insert(r.keyword);
        const OptionRow* row = nullptr;
        for (const OptionRow* t = kOptionTable; t->min; ++t)
            if (r.keyword == t->keyword) row = t;
        ASSERT_NE(row, nullptr) << kPage << " names -" << r.keyword << ", which qzasm refuses";
        EXPECT_EQ(r.shortest, std::string(row->keyword).substr(0, row->min)) << "-" << r.keyword;
    }
    for (const OptionRow* t = kOptionTable; t->min; ++t)
        EXPECT_TRUE(documented.count(t->keyword)) << "-" << t->keyword << " is not in " << kPage;
}

TEST(QzasmReferencePage, MessageTableIsCurrent) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < kMessageTableRows; ++i)
        rows.push_back({std::to_string(kMessageTable[i].number), qzdoc::code(kMessageTable[i].text)});
    qzdoc::check_generated(kPage, "messages", rows, 1);
}

// The operand examples: the refused forms give 101, the written ones
// assemble, the page's code blocks among them.
TEST(QzasmReferencePage, OperandExamples) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::string block;
    bool in_part = false;
    for (const std::string& l : page.lines) {
        if (l.rfind("## ", 0) == 0) in_part = l == "## Operands";
        else if (in_part && l.rfind("    ", 0) == 0) block += l.substr(4) + "\n";
    }
    ASSERT_NE(block.find("STARTOF D"), std::string::npos) << kPage << ": no .EQU example under Operands";
    int code = -1;
    EXPECT_TRUE(assemble("e.src", block, code).empty());
    EXPECT_EQ(code, 0);

    struct Case {
        const char* operands;
        bool refused;
    };
    const Case cases[] = {
        {"MOV.W #1 +2,R0", true},
        {"MOV.W #1+2, R0", true},
        {"MOV.L #STARTOF D,ER0", true},
        {"MOV.W #1+2,R0", false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(qzdoc::page_has(page, std::string("`") + c.operands + "`")) << c.operands << " is not on " << kPage;
        std::vector<std::string> m = assemble("o.src", std::string("          ") + c.operands + "\n", code);
        if (c.refused) {
            EXPECT_EQ(m, std::vector<std::string>{"o.src 5 101 (E) SYNTAX ERROR IN SOURCE STATEMENT"}) << c.operands;
            EXPECT_EQ(code, 2) << c.operands;
        } else {
            EXPECT_TRUE(m.empty()) << c.operands;
            EXPECT_EQ(code, 0) << c.operands;
        }
    }
    // A section's size cannot be named by .EQU; the page's block loads it
    // from a data constant instead.
    EXPECT_TRUE(qzdoc::page_has(page, "`DLEN .EQU SIZEOF D` gives 504")) << kPage;
    EXPECT_NE(block.find("SIZEOF D"), std::string::npos) << kPage << ": no data constant of SIZEOF D";
    EXPECT_EQ(assemble("s.src", "DLEN .EQU SIZEOF D\n", code),
              std::vector<std::string>{"s.src 5 504 (E) INVALID RELATIVE SYMBOL IN OPERAND"});
    EXPECT_EQ(code, 2);
}

// A message about a line a macro call expanded carries line 0, as the page
// shows; one about the same statement written out carries its own line.
TEST(QzasmReferencePage, MacroMessageAtLineZero) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::string shown = "m.src 0 835 (W) ILLEGAL VALUE IN OPERAND";
    EXPECT_TRUE(qzdoc::page_has(page, "`" + shown + "`")) << kPage;
    int code = -1;
    std::vector<std::string> m = assemble("m.src",
                                          "          .MACRO      LOADB REG\n"
                                          "          MOV.B       #300,\\REG\n"
                                          "          .ENDM\n"
                                          "          LOADB       R0L\n"
                                          "          MOV.B       #300,R1L\n",
                                          code);
    EXPECT_EQ(m, (std::vector<std::string>{shown, "m.src 9 835 (W) ILLEGAL VALUE IN OPERAND"}));
    EXPECT_EQ(code, 0);
}
