// docs/qzflash.md against the flash writer's texts: every error number with
// its text, and the status lines and message boxes of the write, each with
// an English reading and what to do written by hand (tools/docs.sh brings
// the made cells up to date).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashwriter/flash.h"
#include "tests/harness/reference_page.h"

using namespace qzflash;

TEST(QzflashReferencePage, ErrorTableIsCurrent) {
    std::vector<std::vector<std::string>> rows;
    for (int n : error_numbers()) rows.push_back({std::to_string(n), qzdoc::code(error_message(n))});
    // Every other number (200 among them) shows the general text.
    rows.push_back({"other", qzdoc::code(error_message(200))});
    qzdoc::check_generated("docs/qzflash.md", "errors", rows, 2);
}

TEST(QzflashReferencePage, StatusTextsAreCurrent) {
    std::vector<std::vector<std::string>> rows = {
        {"message box", qzdoc::code(kMessagePowerOn)},
        {"status", qzdoc::code(kStatusBoot)},
        {"status", qzdoc::code(kStatusTransfer)},
        {"status", qzdoc::code(kStatusErase)},
        {"status", qzdoc::code(writing_status(0x1F80))},
        {"status", qzdoc::code(kStatusDone)},
        {"message box", qzdoc::code(kMessagePowerOff)},
        {"status", qzdoc::code(kStatusFailed)},
    };
    qzdoc::check_generated("docs/qzflash.md", "texts", rows, 2);
}
