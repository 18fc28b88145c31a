// docs/qzcc.md against the driver's tables: every option of the usage text
// and of the option table is on the page, every option the page names is a
// row of the option table with the shortest form the table allows, and the
// message tables are the driver's and the passes' catalogue (tools/docs.sh
// brings them up to date).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"
#include "driver/driver.h"
#include "tests/harness/reference_page.h"

namespace {

const char* const kPage = "docs/qzcc.md";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The keywords of the usage text's option lines ("-ABS8 ...", "-CPU=<mode> ...").
std::vector<std::string> usage_keywords() {
    std::vector<std::string> out;
    for (const char* const* l = cc_usage; *l; ++l) {
        std::string line = *l;
        if (line.empty() || line[0] != '-') continue;
        std::string w;
        for (std::size_t i = 1; i < line.size() && std::isalnum(static_cast<unsigned char>(line[i])); ++i) w += line[i];
        out.push_back(w);
    }
    return out;
}

const cc_keyword* table_row(const std::string& keyword) {
    for (const cc_keyword* r = cc_option_table; r->keyword; ++r)
        if (upper(r->keyword) == keyword) return r;
    return nullptr;
}

} // namespace

// The usage text's options and every row of the option table (FRAME,
// NOFRAME, LOG and EXTRA are not in the usage text).
TEST(QzccReferencePage, EveryOptionIsDocumented) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::vector<qzdoc::OptionRow> rows = qzdoc::option_rows(page, "options");
    ASSERT_FALSE(rows.empty()) << kPage << ": no options part";
    std::vector<std::string> usage = usage_keywords();
    ASSERT_GT(usage.size(), 15u);
    for (const cc_keyword* r = cc_option_table; r->keyword; ++r) usage.push_back(upper(r->keyword));
    for (const std::string& k : usage) {
        bool found = false;
        for (const auto& r : rows) found = found || r.keyword == k;
        EXPECT_TRUE(found) << "-" << k << " is not in " << kPage;
    }
}

TEST(QzccReferencePage, EveryDocumentedOptionIsAccepted) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    for (const auto& r : qzdoc::option_rows(page, "options")) {
        const cc_keyword* row = table_row(r.keyword);
        ASSERT_NE(row, nullptr) << kPage << " names -" << r.keyword << ", which qzcc refuses";
        EXPECT_EQ(r.shortest, upper(std::string(row->keyword).substr(0, row->minimum))) << "-" << r.keyword;
    }
}

TEST(QzccReferencePage, MessageTablesAreCurrent) {
    std::vector<std::vector<std::string>> driver;
    for (const cc_message_text* m = cc_message_texts; m->number != -1; ++m) {
        std::string text = m->text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        driver.push_back({std::to_string(m->number), qzdoc::code(text)});
    }
    qzdoc::check_generated(kPage, "driver-messages", driver, 1);

    std::vector<std::vector<std::string>> passes;
    for (int level = 0; level < 4; ++level) {
        const cm_message_table_t& t = cm_message_table[level];
        for (int i = 0; i < t.count; ++i) {
            int n = t.rows[i].number;
            std::string text = t.rows[i].text;
            if (cm_message_shows_argument(n)) text += n == 3307 ? " \"%s\"" : ": \"%s\"";
            char number[8];
            std::snprintf(number, sizeof number, "%04d", n);
            passes.push_back({number, std::string(1, "IWEF"[level]), qzdoc::code(text)});
        }
    }
    qzdoc::check_generated(kPage, "pass-messages", passes, 1);
}
