// The qzlink session run as a program: prompts, messages, ordering rules,
// subcommand handlers, list and log files, exit codes.
#include "linker/tests/lk_fixtures.h"
#include "tests/harness/harness.h"

#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

// Runs qzlink as a separate process in dir. The library variables are unset so that the caller's
// environment cannot add libraries, and the time is fixed so that output does not depend on the
// clock. Without with_input the standard input keeps its default, where the program meets the end
// of input at its first prompt.
RunResult link_in(const TempDir& dir, const std::vector<std::string>& args, const std::string& input,
                  bool with_input = true) {
    RunOptions o;
    o.cwd = dir.path();
    o.unset = {"QZLD_LIBRARY1", "QZLD_LIBRARY2", "QZLD_LIBRARY3"};
    o.env = {{"SOURCE_DATE_EPOCH", "1700000000"}};
    if (with_input) {
        o.input = input;
        o.stdin_null = false;
    }
    return qztest::run("qzlink", args, o);
}

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    // The search moves on by one character, so overlapping matches count as well: "aa" is found
    // twice in "aaa". The needle must not be empty.
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

TEST(LkSession, EndOfInputAndEndWithoutInput) {
    TempDir d;
    // With no arguments the program prompts at once. The end of input there is a fatal read error,
    // and not a quiet way to leave.
    RunResult r = link_in(d, {}, "", false);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(": ** 326 CANNOT READ\n\nLINKAGE EDITOR ABORT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("QZLINK Q5 Linkage Editor Ver. 1.0"), std::string::npos);

    // END asks for a link although no input was named, which is fatal too.
    r = link_in(d, {}, "END\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(": ** 301 ILLEGAL COMMAND PARAMETER\n\nLINKAGE EDITOR ABORT\n"), std::string::npos)
        << r.out;
}

TEST(LkSession, UnknownKeywordsAreRefused) {
    TempDir d;
    RunResult r = link_in(d, {}, "S\nOUTPUTS x\nABORT\n");
    EXPECT_EQ(r.exit_code, 1);
    // S could be several keywords and OUTPUTS is longer than any. After each refusal the session
    // goes on to the next line, and the absence of 326 shows that ABORT ended it before the input
    // ran out.
    EXPECT_EQ(count_of(r.out, ": ** 201 ILLEGAL SUBCOMMAND/OPTION\n"), 2) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR ABORT"), std::string::npos);
    EXPECT_EQ(r.out.find("** 326"), std::string::npos);
}

struct LineCase {
    const char* line;
    const char* message;   // nullptr: accepted without a message
};

TEST(LkSession, OperandSyntax) {
    // Some rows differ by one character. FF:2400 starts with a letter and is not taken as a page,
    // while 0FF:2400 is. 1G starts with a digit and so must be a number, while Y is a name. Page
    // 100 is 256 and exceeds the limit, and 1FFFFFFFF needs 33 bits. Quotes allow parentheses in a
    // symbol name, but f( without its closing one is refused.
    const LineCase cases[] = {
        {"START P1@100:0", "** 216 PAGE ADDRESS EXCEEDED"},
        {"START P1@1FFFFFFFF", "** 219 INVALID ADDRESS(1FFFFFFFF)"},
        {"START A.B", "** 207 ILLEGAL SECTION NAME(A.B)"},
        {"START P3(FF:2400)", "** 202 SYNTAX ERROR"},
        {"LIST Y", "** 202 SYNTAX ERROR"},
        {"OUTPUT X Y", "** 202 SYNTAX ERROR"},
        {"OUTPUT X ;c", nullptr},
        {"ST P1,P2@1000,P3(0FF:2400)", nullptr},
        {"ENTRY $", "** 208 ILLEGAL SYMBOL NAME($)"},
        {"ENTRY a+b", "** 208 ILLEGAL SYMBOL NAME(a+b)"},
        {"DEFINE X@1G", "** 219 INVALID ADDRESS(1G)"},
        {"DEFINE X@Y, Z(10)", nullptr},
        {"OUTPUT(x)", "** 202 SYNTAX ERROR"},
        {"START=A", "** 201 ILLEGAL SUBCOMMAND/OPTION"},
        {"  ; a comment", nullptr},
        {"ENTRY \"f(int)\"", nullptr},
        {"ENTRY \"f(\"", "** 208 ILLEGAL SYMBOL NAME(f()"},
        {"ENTRY \"f(int)", "** 202 SYNTAX ERROR"},
        {"DEFINE \"g(char)\"@100,h(\"k(int)\")", nullptr},
        {"RENAME ED=U.\"f(int)\"(\"g(int)\"),UN=A(B)", nullptr},
        {"DELETE ED=U.x,UN=V", nullptr},
        {"", nullptr},
    };
    // Each line gets its own directory and process, so no earlier operand can cause a duplicate or
    // sequence message.
    for (const LineCase& c : cases) {
        TempDir d;
        RunResult r = link_in(d, {}, std::string(c.line) + "\nABORT\n");
        // The leading ": " is the prompt. Finding the message directly behind it shows that it
        // answers this line.
        std::string expected = c.message ? std::string(": ") + c.message + "\n" : "";
        if (c.message) {
            EXPECT_NE(r.out.find(expected), std::string::npos) << c.line << "\n" << r.out;
        } else {
            // An accepted line must leave the whole session without a message, which also means
            // that ABORT prints none with "** " in it.
            EXPECT_EQ(r.out.find("** "), std::string::npos) << c.line << "\n" << r.out;
        }
    }
}

TEST(LkSession, LongLinesAndSequence) {
    TempDir d;
    // "OUTPUT " is 7 characters, so 503 and 504 letters make lines of 510 and 511. The longest
    // line accepted is 510 characters.
    std::string at510 = "OUTPUT " + std::string(503, 'a');
    std::string at511 = "OUTPUT " + std::string(504, 'a');
    RunResult r = link_in(d, {}, at510 + "\nABORT\n");
    EXPECT_EQ(r.out.find("** 203"), std::string::npos) << r.out;
    r = link_in(d, {}, at511 + "\nABORT\n");
    EXPECT_NE(r.out.find(": ** 203 TOO LONG SUBCOMMAND LINE\n"), std::string::npos) << r.out;

    // RENAME and DELETE belong before the other subcommands. The RENAME comes first and passes,
    // but OUTPUT closes that stage, so the DELETE after it is the one refused.
    r = link_in(d, {}, "RENAME UN=A(B)\nOUTPUT x\nDELETE UN=C\nABORT\n");
    EXPECT_NE(r.out.find(": ** 204 ILLEGAL SUBCOMMAND SEQUENCE\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "** 204"), 1) << r.out;
}

TEST(LkSession, HandlerRules) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    // The message shows the name that was looked for, with the default extension added.
    RunResult r = link_in(d, {}, "INPUT nofile\nABORT\n");
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(nofile.OBJ)"), std::string::npos) << r.out;

    // NOOUTPUT and OUTPUT count as the same setting, and the duplicate is reported under the name
    // OUTPUT. The first LOG creates its file at once and stays in force, so the file of the second
    // is not created.
    r = link_in(d, {}, "NOOUTPUT\nOUTPUT x\nLOG a\nLOG b\nABORT\n");
    EXPECT_NE(r.out.find("** 101 DUPLICATE OPTION/SUBCOMMAND(OUTPUT)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("** 101 DUPLICATE OPTION/SUBCOMMAND(LOG)"), std::string::npos) << r.out;
    EXPECT_TRUE(d.exists("a"));
    EXPECT_FALSE(d.exists("b"));

    // A second START is refused as a whole, even when it names a different section.
    r = link_in(d, {}, "START A\nSTART B\nABORT\n");
    EXPECT_NE(r.out.find("** 214 DUPLICATE START ADDRESS SPECIFIED"), std::string::npos) << r.out;

    r = link_in(d, {}, "START A,B@100,A@200\nABORT\n");
    EXPECT_NE(r.out.find("** 111 DUPLICATE SECTION NAME(A)"), std::string::npos) << r.out;
    // The repeated section inside one START gives a single message, with no second one about the
    // addresses.
    EXPECT_EQ(count_of(r.out, "** "), 1) << r.out;

    std::string dirs;
    // Sixteen directories fit and the seventeenth is refused.
    for (int i = 0; i < 17; ++i) dirs += "DIRECTORY D" + std::to_string(i) + "(p)\n";
    r = link_in(d, {}, dirs + "ABORT\n");
    EXPECT_EQ(count_of(r.out, "** 123 TOO MANY DIRECTORY COMMANDS"), 1) << r.out;

    std::string roms = "ROM ";
    // The 64 pairs fill the table from a single line of 495 characters, which stays under the line
    // limit of 510. X@Y is then the pair too many.
    for (int i = 0; i < 64; ++i) roms += (i ? "," : "") + std::string("R") + std::to_string(i) + "@M" + std::to_string(i);
    r = link_in(d, {}, roms + "\nROM X@Y\nABORT\n");
    EXPECT_EQ(count_of(r.out, "** 220 TOO MANY ROM COMMANDS"), 1) << r.out;
    // A is repeated as the first name of a pair and B as the second, two repeats for two messages.
    r = link_in(d, {}, "ROM A@B,A@C,(C,B)\nABORT\n");
    EXPECT_EQ(count_of(r.out, "** 111 DUPLICATE SECTION NAME"), 2) << r.out;

    // If the nested file were run, its ABORT would end the session. Instead the line is refused
    // and s1.sub continues to a completed link, but the refusal still makes the exit code 1.
    d.write("s1.sub", "SUBCOMMAND s2.sub\nINPUT T\nNOOUTPUT\nEXIT\n");
    d.write("s2.sub", "ABORT\n");
    r = link_in(d, {"-subcommand=s1.sub"}, "");
    EXPECT_NE(r.out.find(": SUBCOMMAND s2.sub\n** 217 SUBCOMMAND COMMAND IN SUBCOMMAND FILE\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LkSession, DirectoryPrefixAndPaths) {
    TempDir d;
    d.mkdir("fix");
    d.write("fix/T.OBJ", lkfix::module_t());
    // $OBJ at the start of a path is replaced by the directory given for OBJ, so the file opened
    // is fix/T.OBJ. The next case shows the replaced path in the message.
    RunResult r = link_in(d, {}, "DIRECTORY OBJ(fix)\nINPUT $OBJ/T\nNOOUTPUT\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;

    r = link_in(d, {}, "DIRECTORY OBJ(fix)\nINPUT $OBJ/U\nABORT\n");
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(fix/U.OBJ)"), std::string::npos) << r.out;

    d.mkdir("objs");
    d.write("objs/my-prog.obj", lkfix::module_t());
    // The "-" inside the file name must not be read as the start of an option, neither after
    // -input= nor, below, in a bare name.
    r = link_in(d, {"-input=objs/my-prog.obj", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
    r = link_in(d, {"objs/my-prog.obj", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The default extension is added and the name found without regard to case.
    r = link_in(d, {"objs/my-prog", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    r = link_in(d, {"objs/other-prog", "-nooutput"}, "", false);
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(objs/other-prog.OBJ)"), std::string::npos) << r.out;
}

TEST(LkSession, CommandLineLinksOnceWithoutPrompt) {
    TempDir d;
    d.write("a.OBJ", lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "A"}}}));
    d.write("b.OBJ", lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "B"}}}));
    RunResult r = link_in(d, {"a", "b", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // With inputs on the command line the link runs without a session, so not even one prompt may
    // appear.
    EXPECT_EQ(r.out.find(": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos);
    // Here -nooutput repeats itself, which is a warning and leaves the exit code at 0. An unknown
    // option, further down, is an error.
    r = link_in(d, {"a", "-nooutput", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("** 101 DUPLICATE OPTION/SUBCOMMAND(OUTPUT)"), std::string::npos) << r.out;
    // A leading "/" is a path unless an option keyword follows it.
    r = link_in(d, {d.file("a.OBJ"), "/nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
    r = link_in(d, {"a", "-bogus"}, "", false);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("** 201 ILLEGAL SUBCOMMAND/OPTION"), std::string::npos) << r.out;
    // Several absolute names, and directories whose names spell options.
    d.mkdir("run-log");
    d.mkdir("run-log/list");
    d.write("run-log/list/c.OBJ", lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "C"}}}));
    r = link_in(d, {d.file("a.OBJ"), d.file("b.OBJ"), "run-log/list/c", "/nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
    // The same kind of path has to survive inside a comma list as well, where no argument boundary
    // separates it from the name before it.
    r = link_in(d, {"-input=a,run-log/list/c", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
}

TEST(LkSession, ExitCodesAndLog) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    // An error earlier in the session is remembered: the link completes with T, yet the exit code
    // is 1.
    RunResult r = link_in(d, {}, "INPUT nofile\nINPUT T\nNOOUTPUT\nEXIT\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos);

    // The log option alone gives no input, so the program prompts and fails at the end of input.
    // The log is open by then and must record this.
    r = link_in(d, {"-log=l.txt"}, "", false);
    EXPECT_EQ(r.exit_code, 1);
    std::string log = d.read_text("l.txt");
    EXPECT_NE(log.find("** 326 CANNOT READ\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LINKAGE EDITOR ABORT\nstatus=1\n"), std::string::npos) << log;
    // The status line has to be the very last thing in the log, so the end of the file is compared
    // and not just searched.
    const std::string tail = "LINKAGE EDITOR ABORT\nstatus=1\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;

    r = link_in(d, {"T", "-log=ok.txt", "-nooutput", "-nooutput"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    log = d.read_text("ok.txt");
    // A warning is written to the log as well, while the status line stays 0.
    EXPECT_NE(log.find("** 101 DUPLICATE OPTION/SUBCOMMAND(OUTPUT) \n"), std::string::npos) << log;
    EXPECT_NE(log.find("LINKAGE EDITOR COMPLETED\nstatus=0\n"), std::string::npos) << log;
}

TEST(LkSession, MemoryOverflowSilencesTheLink) {
    TempDir d;
    RunOptions o;
    o.cwd = d.path();
    o.env = {{"QZLINK_ARENA_LIMIT", "20000"}};
    std::string lines;
    // The names alone come to 400 * 40 = 16000 characters, and what is stored along with them
    // takes the total past the limit of 20000. One long name would not do, since names are cut to
    // 251 characters.
    for (int i = 0; i < 400; ++i) lines += "START " + std::string(40, 'S') + "\n";
    o.input = lines + "ABORT\n";
    o.stdin_null = false;
    RunResult r = qztest::run("qzlink", {}, o);
    EXPECT_EQ(r.exit_code, 1);
    std::size_t at = r.out.find("** 310 MEMORY OVERFLOW");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The search starts inside the overflow message, past its own "** ", so any hit would be a
    // later message. The START lines that still follow must pass in silence, and just the closing
    // ABORT line is printed.
    EXPECT_EQ(r.out.find("** ", at + 5), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR ABORT", at), std::string::npos);
}

TEST(LkSession, SubcommandFileWithCrLfAndContinuation) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    // The "&" joins the next line to this one, so the two form INPUT T. The carriage returns must
    // not end up in the file name or hide the "&" at the end of the line.
    d.write("s.sub", "INPUT &\r\n  T\r\n; note\r\nNOOUTPUT\r\nEXIT\r\n");
    RunResult r = link_in(d, {"-subcommand=s.sub"}, "", false);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The echo of the file shows the line without its carriage return, and the continuation has
    // its own prompt "- ".
    EXPECT_NE(r.out.find(": INPUT &\n- "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
}

TEST(LkSession, ListsAndOrderingOfExclude) {
    TempDir d;
    d.mkdir("objs");
    d.write("objs/my-prog.obj", lkfix::module_t());
    // EXCLUDE comes too late after INPUT and is refused, but the remaining subcommands still run.
    // PRINT adds the default extension, which gives out.MAP.
    RunResult r = link_in(d, {}, "INPUT objs/my-prog.obj\nEXCLUDE\nPRINT out\nNOOUTPUT\nEXIT\n");
    EXPECT_NE(r.out.find("** 204 ILLEGAL SUBCOMMAND SEQUENCE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
    ASSERT_TRUE(d.exists("out.MAP"));
    std::string map = d.read_text("out.MAP");
    // The list repeats the subcommands that led to it.
    EXPECT_NE(map.find("PRINT out"), std::string::npos) << map;
    // Only the list itself is left: no scratch file beside it.
    std::vector<std::string> names = d.list();
    // The two entries are the objs directory and out.MAP.
    EXPECT_EQ(names.size(), 2u);

    // A list file that exists but may not be written ends the run.
    d.write("ro.MAP", "old");
    ASSERT_EQ(::chmod(d.file("ro.MAP").c_str(), 0444), 0);
    r = link_in(d, {}, "INPUT objs/my-prog\nPRINT ro\nNOOUTPUT\nEXIT\n");
    // Root can write to the file whatever its mode says, so the refusal can be checked for other
    // users only. The old contents must survive the failed run.
    if (::geteuid() != 0) {
        EXPECT_NE(r.out.find("** 302 CANNOT OPEN FILE(ro.MAP)"), std::string::npos) << r.out;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(d.read_text("ro.MAP"), "old");
    }
    // LIST prints to the console before any END or EXIT, so it has to work from what has been read
    // so far.
    r = link_in(d, {}, "INPUT objs/my-prog\nLIST M\nLIST X\nLIST U\nABORT\n");
    EXPECT_EQ(r.out.find(": ** "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINK MAP"), std::string::npos) << r.out;
}

TEST(LkSession, EndOfSubcommandFileContinuesAtTheConsole) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    d.write("s.sub", "INPUT T\nNOOUTPUT");   // the last line has no line end
    RunResult r = link_in(d, {"-subcommand=s.sub"}, "EXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // Lines from the file are echoed after their prompts, including the last one without a line
    // end. The third prompt belongs to the console, where EXIT is read from the pipe and so does
    // not appear in the output.
    EXPECT_NE(r.out.find(": INPUT T\n: NOOUTPUT\n: \nLINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;

    // A byte FF in the file is treated as a read failure and ends the run, so neither the EXIT in
    // the file nor the one at the console makes it succeed.
    d.write("bad.sub", std::string("INPUT T\n\xff\nEXIT\n"));
    r = link_in(d, {"-subcommand=bad.sub"}, "EXIT\n");
    EXPECT_NE(r.out.find("** 303 CANNOT READ INPUT FILE(bad.sub)"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);

    r = link_in(d, {"-subcommand=none.sub"}, "");
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(none.sub)"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LkSession, TwoLinksShareNothing) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    // END finishes a link and keeps the session open. The second NOOUTPUT would be a duplicate if
    // the settings of the first link were kept, and the second END would find T if its input list
    // were.
    RunResult r = link_in(d, {}, "INPUT T\nNOOUTPUT\nEND\nNOOUTPUT\nEND\n");
    // The second link has no input of its own.
    EXPECT_NE(r.out.find("** 301 ILLEGAL COMMAND PARAMETER"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("** 101"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace

namespace {

// Ctrl-C while qzlink waits at its prompt after a completed link: the run
// ends as an ABORT, and the log holds the whole session (no temporary left).
TEST(LkSession, InterruptAtThePrompt) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    std::string qzlink = qztest::bin("qzlink");
    std::string out_file = d.file("out.txt");
    // The parent keeps the writing end open until the child has ended. Closing it earlier would
    // give the child an end of input, and it would stop with 326 instead of waiting for the
    // signal.
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves with _exit so that it does not run the exit handlers or flush the
        // buffers it copied from the test process. The codes 100 to 102 tell a failed set-up apart
        // from the expected 1.
        if (::chdir(d.path().c_str()) != 0) ::_exit(100);
        std::FILE* out = std::fopen(out_file.c_str(), "w");
        if (!out) ::_exit(101);
        ::dup2(fileno(out), 1);
        ::dup2(in[0], 0);
        ::close(in[1]);
        char* argv[] = {qzlink.data(), const_cast<char*>("-log=l.txt"), nullptr};
        ::execv(qzlink.c_str(), argv);
        ::_exit(102);
    }
    ::close(in[0]);
    const std::string lines = "INPUT T\nNOOUTPUT\nEND\n";
    ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // Three prompts for the first link, the fourth for the next one.
    bool waiting = false;
    // Polls every 20 ms for up to 30 seconds, so that the signal is sent when the program is
    // really waiting and not while it is still starting or linking.
    for (int i = 0; i < 1500 && !waiting; ++i) {
        ::usleep(20000);
        waiting = d.exists("out.txt") && count_of(d.read_text("out.txt"), ": ") >= 4;
    }
    ASSERT_TRUE(waiting) << d.read_text("out.txt");
    ::usleep(100000);
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(in[1]);
    // The program has to catch the signal and exit by itself. Ending by the signal would skip the
    // closing message and the completion of the log.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out = d.read_text("out.txt");
    EXPECT_EQ(out.find("** 326"), std::string::npos) << out;
    EXPECT_NE(out.find("LINKAGE EDITOR ABORT"), std::string::npos) << out;
    // The exact list shows that nothing else was left behind in the directory. NOOUTPUT explains
    // why there is no load module.
    EXPECT_EQ(d.list(), (std::vector<std::string>{"T.OBJ", "l.txt", "out.txt"}));
    std::string log = d.read_text("l.txt");
    const std::string tail = "LINKAGE EDITOR ABORT\nstatus=1\n";
    ASSERT_GE(log.size(), tail.size()) << log;
    // An interrupted session closes its log in the same way as one ended by a fatal message.
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

} // namespace
