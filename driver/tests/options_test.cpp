// The qzcc command line: option table, abbreviations, repeated options,
// lists, handlers, operands and the fix-up.
#include "driver/driver.h"
#include "host/host.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

namespace {

using qztest::TempDir;

// Feeds command lines to the driver's parser inside the test process and checks the records,
// messages and table rows that come out; the last test runs the qzcc program itself. The function
// parse calls cc_begin, then cc_parse_options on the global options, then cc_parse_file_operand
// and cc_fix_options for each source file. It returns the finished records with the captured
// stdout and the last return code, so a test can compare both the effect of an option and the
// exact text of its warning.
struct Parsed {
    std::vector<cc_options> files;
    std::string out;
    // 4 after a refused command line, 1 once the last operand has been read.
    int result = 0;
    cc_state st;
};

Parsed parse(const std::vector<std::string>& args) {
    Parsed p;
    ::testing::internal::CaptureStdout();
    cc_begin(p.st, args);
    int r = cc_parse_options(p.st, 0, p.st.global);
    if (r == 0) {
        for (int i = 0; i < 16; ++i) {
            // Each file starts from a fresh copy of the global options, so what follows one
            // operand does not reach the next: in "a.c -include=x b.c" only a.c gets x.
            cc_options rec = p.st.global;
            r = cc_parse_file_operand(p.st, rec);
            if (r == 4) break;
            if (cc_fix_options(p.st, rec) != 0) {
                r = 4;
                break;
            }
            // A record is kept only after its fix-up has succeeded, so a refused file does not
            // appear in files.
            p.files.push_back(rec);
            if (r == 1) break;
        }
    }
    p.out = ::testing::internal::GetCapturedStdout();
    p.result = r;
    return p;
}

std::string f3305(const std::string& what) {
    return std::string(17, ' ') + "3305 (F)  INVALID COMMAND PARAMETER \"" + what + "\"\n";
}

TEST(Options, Abbreviations) {
    struct Case {
        const char* option;
        int row;
    } const cases[] = {
        {"op", 0}, {"OPTIMIZE", 0}, {"optimization", 0}, {"l", 3}, {"lo", 19}, {"nol", 4},
        {"i", 9},  {"ind", 11},     {"abs80", 12},       {"noreg", 18}, {"o", -1}, {"no", -1},
        {"e", -1}, {"c", -1},       {"s", -1},           {"cpux", -1},  {"abs16", 13}, {"ca", 15},
    };
    // The row is an index into cc_option_table, or -1 for no match. Case does not count, and a
    // form can be too short: "op" is row 0, but "o" matches nothing. "l" is row 3, the listing,
    // while "lo" is row 19, the log.
    for (const Case& c : cases)
        EXPECT_EQ(cc_match_keyword(c.option, cc_option_table, nullptr), c.row) << c.option;
}

TEST(Options, ParsedRecords) {
    auto p = parse({"-op=0", "a.c"});
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].optimize, 0);
    p = parse({"-optimization=0", "-l", "-i=d", "-ind", "-abs80", "-noreg", "a.c"});
    ASSERT_EQ(p.files.size(), 1u) << p.out;
    EXPECT_EQ(p.out, "");
    const cc_options& r = p.files[0];
    EXPECT_EQ(r.optimize, 0);
    EXPECT_TRUE(r.output & cc_out_listing);
    EXPECT_EQ(r.includes, std::vector<std::string>{"d"});
    EXPECT_EQ(r.indirect, 1);
    EXPECT_EQ(r.abs8, 1);
    EXPECT_EQ(r.regexp, 0);
    EXPECT_EQ(r.listing_name, "a.lst");
    EXPECT_EQ(r.output_name, "a.obj");
    EXPECT_EQ(r.source, "a.c");
    // The later of the two wins, and the pair counts as one option given twice.
    p = parse({"-l", "-nol", "a.c"});
    EXPECT_FALSE(p.files[0].output & cc_out_listing);
    EXPECT_EQ(p.out, std::string(17, ' ') + "1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n");
}

// The member shown is what message 3305 quotes: the keyword when it is unknown or its list is not
// closed, otherwise the refused value or operand. For "-abs8-abs16" it is the rest after the valid
// option. The byte 0xFF cannot occur in UTF-8 text.
TEST(Options, InvalidParameters) {
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    } const cases[] = {
        {{"-o=0", "a.c"}, "o"},
        {{"-no", "a.c"}, "no"},
        {{"-e", "a.c"}, "e"},
        {{"-c", "a.c"}, "c"},
        {{"-s", "a.c"}, "s"},
        {{"-cpux=v10", "a.c"}, "cpux"},
        {{"-cpu=v20xa:28", "a.c"}, "v20xa:28"},
        {{"-cpu=v20xn:20", "a.c"}, "v20xn:20"},
        {{"-cpu=v10stk", "a.c"}, "v10stk"},
        {{"-list=x.lst", "a.c"}, "x.lst"},
        {{"-abs8-abs16", "a.c"}, "-abs16"},
        {{".x.c"}, ".x.c"},
        {{"dir/.x.c"}, "dir/.x.c"},
        {{"-optimize=2", "a.c"}, "2"},
        {{"-optimize=12", "a.c"}, "12"},
        {{"-include=(a", "a.c"}, "include"},
        {{std::string(129, 'n')}, std::string(129, 'n')},
        {{"-include=\xff", "a.c"}, "\xff"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.args);
        EXPECT_EQ(p.result, 4) << c.args[0];
        EXPECT_TRUE(p.files.empty()) << c.args[0];
        EXPECT_EQ(p.out, f3305(c.shown)) << c.args[0];
    }
    // The number after the colon is checked against the CPU type: 28 is refused for v20xa above
    // but accepted for v480a, where it gives width 3. Without a colon the width is 0.
    auto p = parse({"-cpu=v480a:28", "a.c"});
    ASSERT_EQ(p.files.size(), 1u) << p.out;
    EXPECT_EQ(p.files[0].cpu, 5);
    EXPECT_EQ(p.files[0].width, 3);
    p = parse({"-cpu=v10e", "a.c"});
    EXPECT_EQ(p.files[0].cpu, 1);
    EXPECT_EQ(p.files[0].width, 0);
    p = parse({"-cpu=V400A:32", "a.c"});
    EXPECT_EQ(p.files[0].cpu, 7);
    EXPECT_EQ(p.files[0].width, 4);
}

// The two options count as one for the warning, and the last one given wins. An option after the
// operand is counted apart from those before it, so the second command line gives no warning, yet
// -abs16 still clears abs8.
TEST(Options, SharedTwiceSlots) {
    auto p = parse({"-abs8", "-abs16", "a.c"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n");
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].abs16, 1);
    EXPECT_EQ(p.files[0].abs8, 0);
    p = parse({"-abs8", "a.c", "-abs16"});
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.files[0].abs16, 1);
    EXPECT_EQ(p.files[0].abs8, 0);
}

TEST(Options, FixUpWarnings) {
    auto p = parse({"-frame", "a.c"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "1302 (W)  'FRAME' OR 'NOFRAME' OPTION IGNORED\n");
    // At optimize 0, loop and inline are dropped when the list names them, each with its own
    // warning, which leaves 0. A bare -speed keeps its full value 0x2B and gives no warning.
    p = parse({"-optimize=0", "-speed=(loop,inline)", "a.c"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "1308 (W)  'SPEED=LOOP' OPTION IGNORED\n" + std::string(17, ' ') +
                         "1306 (W)  'SPEED=INLINE' OPTION IGNORED\n");
    EXPECT_EQ(p.files[0].speed, 0);
    p = parse({"-optimize=0", "-speed", "a.c"});
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.files[0].speed, 0x2B);
    // A word repeated inside one list gives the same warning as a repeated option.
    p = parse({"-speed=(register,register)", "a.c"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n");
    EXPECT_EQ(p.files[0].speed, 1);
    p = parse({"-case=table", "-noframe", "a.c"});
    EXPECT_EQ(p.files[0].case_form, 2);
    EXPECT_EQ(p.out, "");
}

TEST(Options, Operands) {
    // A name that does not end in .c or .C gets .C added and keeps its own extension: d.txt
    // becomes d.txt.C, with the object d.txt.obj.
    auto p = parse({"a", "b.c", "c.C", "d.txt"});
    ASSERT_EQ(p.files.size(), 4u);
    EXPECT_EQ(p.files[0].source, "a.C");
    EXPECT_EQ(p.files[1].source, "b.c");
    EXPECT_EQ(p.files[2].source, "c.C");
    EXPECT_EQ(p.files[3].source, "d.txt.C");
    EXPECT_EQ(p.files[3].output_name, "d.txt.obj");
    std::vector<std::string> many;
    // The loop in parse ends after 16 rounds, so the seventeenth operand is not read there and no
    // message appears.
    for (int i = 0; i < 17; ++i) many.push_back("f" + std::to_string(i) + ".c");
    p = parse(many);
    EXPECT_EQ(p.files.size(), 16u);
    EXPECT_EQ(p.out, "");
    // A leading slash can begin a path or an option: /tmp/x/a.c is taken as a source, /list as the
    // listing option.
    p = parse({"/tmp/x/a.c"});
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].source, "/tmp/x/a.c");
    EXPECT_EQ(p.files[0].output_name, "/tmp/x/a.obj");
    p = parse({"/list", "a.c"});
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_TRUE(p.files[0].output & cc_out_listing);
    p = parse({"a.c", "-include=x", "b.c"});
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].includes, std::vector<std::string>{"x"});
    EXPECT_TRUE(p.files[1].includes.empty());
    // Repeated -include options add their folders in the order given instead of replacing the
    // earlier ones.
    p = parse({"-include=(inc1,inc2)", "-include=inc3", "a.c"});
    EXPECT_EQ(p.files[0].includes, (std::vector<std::string>{"inc1", "inc2", "inc3"}));
    p = parse({"-list"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "3025 (F)  SOURCE FILE NOT FOUND\n");
}

TEST(Options, Extra) {
    // Of the nine digits given for f the first eight are kept. The c value goes to the trace bits
    // of the state, not to the file's record.
    auto p = parse({"-extra=(f=123456789,b=ff,c=5)", "a.c"});
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].extra[cc_x_f], "12345678");
    EXPECT_EQ(p.files[0].extra[cc_x_b], "ff");
    EXPECT_EQ(p.st.trace, 5u);
    // The second -extra clears what the first one set, so f is empty again although only c was
    // given anew.
    p = parse({"-extra=f=1", "-extra=c=5", "a.c"});
    EXPECT_EQ(p.out, std::string(17, ' ') + "1300 (W)  COMMAND PARAMETER SPECIFIED TWICE\n");
    EXPECT_EQ(p.files[0].extra[cc_x_f], "");
}

TEST(Options, LogReplacedCreatesNothing) {
    TempDir dir;
    // The log is created only for the name that is left at the end: one.txt never appears, while
    // two.txt already holds the banner although nothing has been compiled.
    auto p = parse({"-log=" + dir.file("one.txt"), "-log=" + dir.file("two.txt"), "a.c"});
    EXPECT_FALSE(dir.exists("one.txt"));
    EXPECT_EQ(dir.read_text("two.txt"), std::string(cc_banner) + "\n\n");
    EXPECT_EQ(p.files[0].log_name, dir.file("two.txt"));
    p = parse({"-lo=" + dir.file("x.log"), "a.c"});
    ASSERT_EQ(p.files.size(), 1u) << p.out;
    EXPECT_EQ(p.files[0].log_name, dir.file("x.log"));
    EXPECT_TRUE(dir.exists("x.log"));
    // A log name that begins with a dot and one in a folder that does not exist are both refused,
    // with the whole name quoted.
    p = parse({"-log=.hidden", "a.c"});
    EXPECT_EQ(p.out, f3305(".hidden"));
    p = parse({"-log=" + dir.file("no/dir/l.txt"), "a.c"});
    EXPECT_EQ(p.out, f3305(dir.file("no/dir/l.txt")));
}

// The program itself.
TEST(QzccProgram, UsageAndFailures) {
    TempDir dir;
    qztest::RunOptions o;
    o.cwd = dir.path();
    // Without arguments the usage text goes to stdout and the version line to stderr, and the run
    // counts as a success.
    auto r = qztest::run("qzcc", {}, o);
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::uint8_t> usage;
    ASSERT_TRUE(host::read_file(qztest::source_path("driver/tests/data/usage.txt"), usage));
    EXPECT_EQ(r.out, std::string(usage.begin(), usage.end()));
    // 57 is the length of the first line with its newline.
    EXPECT_EQ(r.out.substr(0, 57), "Usage:      qzcc [<option> ...] <operand>[ <operand>]...\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 52);
    EXPECT_EQ(r.err, "\nQZCC Q5 C Compiler Driver Ver. 1.0\n");

    dir.write("a.c", "int x;\n");
    r = qztest::run("qzcc", {"-o=0", "a.c"}, o);
    EXPECT_EQ(r.out, f3305("o"));
    EXPECT_EQ(r.exit_code, 1);
    // A refused command line must leave nothing new in the folder.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"a.c"});
    r = qztest::run("qzcc", {"-list"}, o);
    EXPECT_EQ(r.out, std::string(17, ' ') + "3025 (F)  SOURCE FILE NOT FOUND\n");
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace
