// One process runs fe_main several times (as the fuzzing harness does): each
// run must print, return and leave in its directory exactly what a fresh
// qzfront process does with the same files, also right after a run that
// stopped with a fatal message and left its outputs and sources open.
#include "front/state_reset.h"
#include "front/tests/fixture_f.h"
#include "host/program_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::vector<std::pair<std::string, qztest::Bytes>> files;   // every file, w/ included
};

void snapshot(const fixf::Fixture& f, Outcome& o) {
    std::vector<std::string> names;
    for (const std::string& n : fixf::Fixture::list_dir(f.dir.path()))
        if (n != "w") names.push_back(n);
    for (const std::string& n : fixf::Fixture::list_dir(f.dir.file("w"))) names.push_back("w/" + n);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) o.files.emplace_back(n, f.dir.read(n));
}

// The control file of the fixture's settings, written as its run() would.
void write_control(fixf::Fixture& f) {
    if (f.c.LIS != 0 && f.text.listing.empty()) f.text.listing = "t.lst";
    ASSERT_EQ(cm_write_control_file(f.dir.file("w/qz.ilc"), f.extra, f.c, f.text), 0);
}

// fe_main in this process, in the fixture's directory, its output caught.
Outcome run_here(fixf::Fixture& f) {
    Outcome o;
    write_control(f);
    qztest::RunResult r = qztest::run_here(f.dir.path(), {"qzfront", "-v", "BS1.0E", "w/qz.ilc"}, front::fe_main,
                                           front::fe_reset_state);
    o.code = r.exit_code;
    o.out = r.out;
    snapshot(f, o);
    return o;
}

// Removes every file of the fixture's directory (w/ stays, empty).
void clear_dir(fixf::Fixture& f) {
    for (const std::string& n : fixf::Fixture::list_dir(f.dir.file("w"))) std::remove(f.dir.file("w/" + n).c_str());
    for (const std::string& n : fixf::Fixture::list_dir(f.dir.path()))
        if (n != "w") std::remove(f.dir.file(n).c_str());
}

Outcome run_fresh(fixf::Fixture& f) {
    Outcome o;
    qztest::RunResult r = f.run();
    o.code = r.exit_code;
    o.out = r.out;
    snapshot(f, o);
    return o;
}

struct Case {
    const char* what;
    std::function<void(fixf::Fixture&)> setup;
};

const char kGoodUnit[] =
    "#include \"ring.h\"\n"
    "#define N 8\n"
    "static unsigned char buf[N];\n"
    "static int head, tail;\n"
    "struct reg { unsigned a : 3; unsigned b : 5; } regs[2] = {{1, 2}, {3, 4}};\n"
    "char *names[] = {\"one\", \"two\"};\n"
    "int put(unsigned char c) {\n"
    "    int next = (head + 1) % N;\n"
    "    if (next == tail) return -1;\n"
    "    buf[head] = c;\n"
    "    head = next;\n"
    "    return RING_OK;\n"
    "}\n"
    "int get(void) {\n"
    "    int c;\n"
    "    switch (head - tail) {\n"
    "    case 0: return -1;\n"
    "    default: c = buf[tail]; tail = (tail + 1) % N; return c;\n"
    "    }\n"
    "}\n"
    "long scale(long v) { return v * 3L / 4L + (long)sizeof(struct reg); }\n";

void good_unit(fixf::Fixture& f) {
    f.source(kGoodUnit);
    f.dir.write("ring.h", "#define RING_OK 0\nint put(unsigned char c);\n");
}

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"good unit, listing with expansions, debug information",
         [](fixf::Fixture& f) {
             good_unit(f);
             f.c.LIS = 1; f.c.SHO = 0x11; f.c.DEB = 1; f.c.MSG = 1;
         }},
        {"unit with errors and warnings, log file",
         [](fixf::Fixture& f) {
             f.source("int f(int a) { return a; }\n"
                      "int g(void) { int *p; long l; p = l; return f(1, 2) + undefined_name; }\n"
                      "int h(void) { return 1 +; }\n"
                      "int g(void);\n"
                      "char s[2] = \"abc\";\n");
             f.c.LOG = 1; f.text.log = "t.log"; f.c.MSG = 1;
         }},
        {"fatal message in the middle of the parse, listing on",
         [](fixf::Fixture& f) {
             // The file includes itself until the include stack is full.
             f.source("int a;\nint c(void) { return a; }\n#include \"t.c\"\nint b;\n");
             f.c.LIS = 1; f.c.SHO = 0x01;
         }},
        {"fatal message at start-up: no source file, outputs already open",
         [](fixf::Fixture& f) {
             f.text.source = "none.c";
             f.c.LIS = 1; f.c.DEB = 1;
         }},
        {"assembler-source output with an asm block, object listing records",
         [](fixf::Fixture& f) {
             f.source("#pragma asm\n  MOV R1,R2\n#pragma endasm\n"
                      "#pragma interrupt (vec1)\n"
                      "void vec1(void) { }\n"
                      "int x = 3;\n"
                      "int y(void) { return x; }\n");
             f.c.COD = 2; f.c.LIS = 1; f.c.SHO = 0x03; f.c.CPU = 5;
         }},
        {"conditionals and macros left open at the end",
         [](fixf::Fixture& f) {
             f.source("#define F(a, b) ((a) + (b))\n#if F(1, 2) == 3\nint v = F(4, 5);\n#ifdef X\n");
             f.c.LIS = 1; f.c.SHO = 0x10;
         }},
    };
    return list;
}

TEST(FeStateReset, RunsInOneProcessMatchFreshProcesses) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    // The fresh processes keep a failed run's .ILF (the fixture's setting);
    // the runs in this process must do the same to be compared with them.
    setenv("QZ_TEST_KEEP_FAILED_PRODUCT", "1", 1);
    unsetenv("QZCC");
    // Every case, then every case again: each run follows another that left
    // state behind (the first case follows the last).
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.what) + (round ? " (second round)" : ""));
            // Both runs in the same directory (the debug information names
            // the sources by their full paths).
            fixf::Fixture f;
            c.setup(f);
            Outcome fresh = run_fresh(f);
            clear_dir(f);
            c.setup(f);   // the same files again
            Outcome here = run_here(f);
            EXPECT_EQ(here.code, fresh.code);
            EXPECT_EQ(here.out, fresh.out);
            std::vector<std::string> here_names, fresh_names;
            for (const auto& f : here.files) here_names.push_back(f.first);
            for (const auto& f : fresh.files) fresh_names.push_back(f.first);
            ASSERT_EQ(here_names, fresh_names);
            for (std::size_t i = 0; i < here.files.size(); ++i)
                EXPECT_TRUE(qztest::same_bytes(here.files[i].second, fresh.files[i].second)) << here.files[i].first;
        }
    }
}

// The cases reach the roads they name.
TEST(FeStateReset, CasesTakeTheirRoads) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    unsetenv("QZCC");
    struct Expect {
        int code;
        const char* message;   // a message line the run prints ("" none)
    };
    const Expect expect[] = {
        {1, ""}, {7, "(E)"}, {9, "3010 (F)"}, {9, "3019 (F)"}, {1, ""}, {7, "2014 (E)"},
    };
    const std::vector<Case>& list = cases();
    ASSERT_EQ(list.size(), std::size(expect));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].what);
        fixf::Fixture f;
        list[i].setup(f);
        Outcome o = run_here(f);
        EXPECT_EQ(o.code, expect[i].code) << o.out;
        EXPECT_NE(o.out.find(expect[i].message), std::string::npos) << o.out;
        EXPECT_TRUE(f.scratch_left().empty());
    }
}

} // namespace
