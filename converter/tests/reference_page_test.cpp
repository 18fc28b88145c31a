// docs/qzconv.md against the converter's messages (tools/docs.sh brings the
// table up to date).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.h"
#include "tests/harness/reference_page.h"

TEST(QzconvReferencePage, MessageTableIsCurrent) {
    std::vector<std::vector<std::string>> rows;
    for (int code = qzconv::kBadParameter; code <= qzconv::kMemoryOverflow; ++code)
        rows.push_back({std::to_string(code), qzdoc::code(qzconv::message_text(code, "%s"))});
    qzdoc::check_generated("docs/qzconv.md", "messages", rows, 1);
}
