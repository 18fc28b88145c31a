// docs/qzlink.md against the linkage editor's tables: the page's options are
// the subcommand table's command-line rows and its subcommands the rest,
// each with the table's shortest form, and its message table is the
// linkage editor's catalogue (tools/docs.sh brings it up to date). Its
// exit codes are checked by running qzlink.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "linker/linker.h"
#include "linker/session.h"
#include "linker/tests/link_run.h"
#include "linker/tests/lk_fixtures.h"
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

// The exit-code table: the row of code 1 names the ending of each kind of
// run, and qzlink ends so. A 2xx message of a subcommand line or of the link
// leaves the run going to "LINKAGE EDITOR COMPLETED" with exit code 1 (and
// "status=1" in the log) and no load module; one on the command line, ABORT
// and the end of standard input end it with "LINKAGE EDITOR ABORT".
TEST(QzlinkReferencePage, ExitCodes) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    auto rows = qzdoc::table_rows(page, "exit-codes");
    ASSERT_EQ(rows.size(), 2u) << kPage << ": no exit-codes part";
    ASSERT_EQ(rows[1].size(), 2u);
    EXPECT_EQ(rows[0][0], "0");
    EXPECT_NE(rows[0][1].find("`LINKAGE EDITOR COMPLETED`"), std::string::npos) << rows[0][1];
    EXPECT_EQ(rows[1][0], "1");
    for (const char* named : {"`LINKAGE EDITOR COMPLETED`", "`status=1`", "`LINKAGE EDITOR ABORT`",
                              "`202 SYNTAX ERROR` in a `START` line", "`221` with `UDFCHECK`"})
        EXPECT_NE(rows[1][1].find(named), std::string::npos) << "the row of code 1 does not name " << named;

    struct Case {
        const char* what;
        std::vector<std::string> args;   // empty: the subcommand file alone
        const char* subcommands;
        const char* input;               // standard input, or none
        int exit_code;
        const char* message;             // a line the run prints, or none
        const char* last;                // the run's last line
    };
    const Case cases[] = {
        {"a link with warnings only", {"A.OBJ"}, nullptr, nullptr, 0, nullptr, "LINKAGE EDITOR COMPLETED"},
        {"202 in a subcommand file", {}, "LOG RUN.LOG\nINPUT A.OBJ\nSTART P@C000\nEXIT\n", nullptr, 1,
         "** 202 SYNTAX ERROR", "LINKAGE EDITOR COMPLETED"},
        {"221 with UDFCHECK", {"A.OBJ", "-udfcheck"}, nullptr, nullptr, 1, "** 221 CANNOT CREATE ABSOLUTE MODULE(A.ABS)",
         "LINKAGE EDITOR COMPLETED"},
        {"202 on the command line", {"A.OBJ", "-start=P@C000"}, nullptr, nullptr, 1, "** 202 SYNTAX ERROR",
         "LINKAGE EDITOR ABORT"},
        {"ABORT", {}, "INPUT A.OBJ\nABORT\n", nullptr, 1, nullptr, "LINKAGE EDITOR ABORT"},
        {"the end of standard input", {}, nullptr, "INPUT A.OBJ\n", 1, nullptr, "LINKAGE EDITOR ABORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qztest::TempDir d;
        lkfix::Unit unit{.name = "A", .imports = {"_nowhere"}};
        d.write("A.OBJ", lkfix::module(lkfix::Module{.units = {unit}, .name = "A"}));
        std::vector<std::string> args = c.args;
        if (c.subcommands) {
            d.write("cmd.sub", c.subcommands);
            args.push_back("-subcommand=cmd.sub");
        }
        qztest::RunOptions o;
        o.cwd = d.path();
        if (c.input) o.input = c.input;
        qztest::RunResult r = qztest::run("qzlink", args, o);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        std::vector<std::string> lines = r.out_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last) << r.out;
        if (c.message) EXPECT_TRUE(lktest::has_line(r, c.message)) << r.out;
        EXPECT_EQ(d.exists("A.ABS"), c.exit_code == 0) << r.out;
        if (c.subcommands && std::string(c.subcommands).rfind("LOG ", 0) == 0) {
            std::string log = d.read_text("RUN.LOG");
            EXPECT_NE(log.find("\nLINKAGE EDITOR COMPLETED\nstatus=1\n"), std::string::npos) << log;
        }
    }
}
