// docs/qzlink.md against the linkage editor's tables: the page's options are
// the subcommand table's command-line rows and its subcommands the rest,
// each with the table's shortest form, and its message table is the
// linkage editor's catalogue (tools/docs.sh brings it up to date).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "linker/linker.h"
#include "linker/session.h"
#include "tests/harness/reference_page.h"

namespace {

const char* const kPage = "docs/qzlink.md";

// The page's part `name` holds exactly the rows [first, last) of the table.
void expect_rows(const std::string& name, int first, int last) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::vector<qzdoc::OptionRow> rows = qzdoc::option_rows(page, name);
    ASSERT_FALSE(rows.empty()) << kPage << ": no part " << name;
    std::set<std::string> documented;
    for (const auto& r : rows) {
        documented.insert(r.keyword);
        int code = -1;
        for (int c = first; c < last; ++c)
            if (r.keyword == lk_keyword(c)) code = c;
        ASSERT_NE(code, -1) << kPage << " (" << name << ") names " << r.keyword << ", which qzlink refuses there";
        EXPECT_EQ(r.shortest, lk_keyword_abbreviation(code)) << r.keyword;
    }
    for (int c = first; c < last; ++c)
        EXPECT_TRUE(documented.count(lk_keyword(c))) << lk_keyword(c) << " is not in " << kPage << " (" << name << ")";
}

} // namespace

TEST(QzlinkReferencePage, OptionsAreTheCommandLineRows) { expect_rows("options", 0, lk_command_line_rows()); }

TEST(QzlinkReferencePage, SubcommandsAreTheOtherRows) { expect_rows("subcommands", lk_command_line_rows(), LK_C_COUNT); }

TEST(QzlinkReferencePage, MessageTableIsCurrent) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < lk_catalogue_size; ++i) {
        int n = lk_catalogue[i].number;
        rows.push_back({n >= 100 ? std::to_string(n) : std::string("–"), qzdoc::code(lk_catalogue[i].text)});
    }
    qzdoc::check_generated(kPage, "messages", rows, 1);
}
