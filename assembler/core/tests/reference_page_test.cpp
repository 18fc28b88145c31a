// docs/qzasm.md against the assembler's tables: the page's options are
// exactly the option table's keywords, each with the shortest form the
// table allows, and its message table is the assembler's (tools/docs.sh
// brings it up to date).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assembler/core/asm.h"
#include "assembler/core/command_line.h"
#include "tests/harness/reference_page.h"

namespace {
const char* const kPage = "docs/qzasm.md";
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
