// Debug information of compiled C taken through the linkage editor: a unit
// of several functions with parameters, locals, assignments and nested
// blocks, compiled by qzcc with -DEBUG optimised and not, linked by qzlink
// with DEBUG, plainly and with a ROM copy of the code section. The linker
// reads and rewrites every debug record; it must find them all well formed
// and present (no 124, 306 or 307). The same unit compiled without -DEBUG
// shows that the check sees a missing part.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

const char* const kUnit =
    "int total;\n"
    "long acc;\n"
    "char flag;\n"
    "int add(int a, int b)\n"
    "{\n"
    "    int s;\n"
    "    s = a + b;\n"
    "    {\n"
    "        int t;\n"
    "        t = s - 1;\n"
    "        s = t + a;\n"
    "    }\n"
    "    return s;\n"
    "}\n"
    "long widen(char c, long l)\n"
    "{\n"
    "    long r;\n"
    "    r = l + c;\n"
    "    if (r > 100L) {\n"
    "        long d;\n"
    "        d = r - 100L;\n"
    "        r = d;\n"
    "    }\n"
    "    return r;\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "    int k;\n"
    "    k = 3;\n"
    "    total = k + 4;\n"
    "    {\n"
    "        long m;\n"
    "        char c;\n"
    "        m = 70000L;\n"
    "        c = (char)k;\n"
    "        acc = m - total;\n"
    "        flag = c;\n"
    "    }\n"
    "}\n";

// The built programs on PATH, where qzcc finds its passes, and a fixed
// time stamp.
RunOptions in_dir(const TempDir& dir) {
    RunOptions o = qztest::with_programs_on_path(dir.path());
    o.env.emplace_back("SOURCE_DATE_EPOCH", "0");
    return o;
}

// The linker's complaints about debug information, one per line found.
std::vector<std::string> debug_complaints(const RunResult& r) {
    std::vector<std::string> found;
    const std::string text = r.out + "\n" + r.err;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        for (const char* m : {"** 124 ", "** 306 ", "** 307 "})
            if (line.find(m) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

struct Link {
    const char* label;
    const char* subcommands;
};

// The run-time routines the unit calls come from the test evaluator's
// entry module (rt), so that the link has no undefined symbol.
const Link kLinks[] = {
    {"plain", "DEBUG\nINPUT t,rt\nSTART P(1000),QZRT(3000),B(0E000)\nOUTPUT t\nPRINT t\nEXIT\n"},
    {"ROM copy",
     "DEBUG\nINPUT t,rt\nROM (P,R)\nSTART P(1000),QZRT(3000),R(8000),B(0E000)\nOUTPUT t\nPRINT t\nEXIT\n"},
};

// Writes and assembles the run-time entry module for the CPU type.
void runtime_module(const TempDir& dir, const std::string& cpu) {
    RunResult w = qztest::run(QZEVAL, {"--cpu=" + cpu, "--runtime-module=rt.src"}, in_dir(dir));
    ASSERT_EQ(w.exit_code, 0) << w.err;
    RunResult a = qztest::run("qzasm", {"rt.src"}, in_dir(dir));
    ASSERT_EQ(a.exit_code, 0) << a.out;
}

TEST(EmitCompiledDebug, LinkerReadsEveryDebugRecordOfCompiledC) {
    for (const char* cpu : {"V10", "V20XA", "V400A"})
        for (bool optimize : {false, true}) {
            SCOPED_TRACE(std::string(cpu) + (optimize ? " OPTIMIZE=1" : " OPTIMIZE=0"));
            TempDir dir;
            dir.write("t.c", kUnit);
            std::vector<std::string> args = {"-DEBUG", std::string("-CPU=") + cpu};
            if (!optimize) args.push_back("-OPTIMIZE=0");
            args.push_back("t.c");
            RunResult c = qztest::run("qzcc", args, in_dir(dir));
            ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
            runtime_module(dir, cpu);
            for (const Link& l : kLinks) {
                SCOPED_TRACE(l.label);
                dir.write("t.sub", l.subcommands);
                RunResult r = qztest::run("qzlink", {"-subcommand=t.sub"}, in_dir(dir));
                EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
                EXPECT_EQ(debug_complaints(r), std::vector<std::string>{}) << r.out;
                EXPECT_EQ(r.out.find("** 105 "), std::string::npos) << r.out;
                EXPECT_TRUE(dir.exists("t.ABS"));
            }
        }
}

TEST(EmitCompiledDebug, UnitWithoutDebugInformationIsReported) {
    TempDir dir;
    dir.write("t.c", kUnit);
    RunResult c = qztest::run("qzcc", {"-CPU=V480A", "t.c"}, in_dir(dir));
    ASSERT_EQ(c.exit_code, 0) << c.out << c.err;
    runtime_module(dir, "V480A");
    dir.write("t.sub", kLinks[0].subcommands);
    RunResult r = qztest::run("qzlink", {"-subcommand=t.sub"}, in_dir(dir));
    std::vector<std::string> found = debug_complaints(r);
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_NE(found[0].find("** 124 NO DEBUG INFORMATION"), std::string::npos) << r.out;
}

} // namespace
