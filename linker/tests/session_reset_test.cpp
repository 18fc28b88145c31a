// One process runs lk_main several times (as the fuzzing harness does):
// each run must print, return and write exactly what a fresh qzlink process
// does with the same files, also after a run that ended with a fatal message
// and left its files open.
#include "host/program_exit.h"
#include "linker/session.h"
#include "linker/tests/link_run.h"
#include "linker/tests/lk_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome {
    int code = -1;
    std::string out;
    std::vector<std::pair<std::string, qztest::Bytes>> files;   // every file of the directory
};

void snapshot(const qztest::TempDir& d, Outcome& o) {
    std::vector<std::string> names = d.list();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) o.files.emplace_back(name, d.read(name));
}

// lk_main in this process, in directory `d`, its standard output caught.
Outcome run_here(const qztest::TempDir& d, std::vector<std::string> args) {
    args.insert(args.begin(), "qzlink");
    qztest::RunResult r = qztest::run_here(d.path(), args, lk_main, [] {});
    Outcome o;
    o.code = r.exit_code;
    o.out = r.out;
    snapshot(d, o);
    return o;
}

Outcome run_fresh(const qztest::TempDir& d, const std::vector<std::string>& args) {
    Outcome o;
    qztest::RunResult r = lktest::link(d, args, {{"SOURCE_DATE_EPOCH", "1700000000"}});
    o.code = r.exit_code;
    o.out = r.out;
    snapshot(d, o);
    return o;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
};

// The input files every case may use, written into a directory.
void put_inputs(const qztest::TempDir& d) {
    lkfix::Bytes t = lkfix::module_t();
    d.write("t.obj", t);
    lkfix::Bytes cut(t.begin(), t.begin() + static_cast<long>(t.size() - 9));
    d.write("cut.obj", cut);   // ends inside its data: fatal while reading
    d.write("ok.sub", "INPUT t\nOUTPUT s\nPRINT s\nLOG s\nEXIT\n");
    d.write("bad.sub", "LOG b\nPRINT b\nINPUT t,cut\nEXIT\n");
    lkfix::Member m{"T", t, {"T"}};
    d.write("t.lib", lkfix::library({m}));
}

TEST(LkSessionReset, RunsInOneProcessMatchFreshProcesses) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const std::vector<Case> cases = {
        {"link with list", {"t.obj", "-output=a.abs", "-print=a.map"}},
        {"fatal while reading, list and log asked", {"t.obj", "cut.obj", "-print=c.map", "-log=c.log"}},
        {"subcommand file left open by a fatal message", {"-subcommand=bad.sub"}},
        {"subcommand session with log", {"-subcommand=ok.sub"}},
        {"library", {"-library=t.lib", "t.obj", "-output=l.abs", "-print=l.map"}},
        {"link with list again", {"t.obj", "-output=a.abs", "-print=a.map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qztest::TempDir fresh_dir, here_dir;
        put_inputs(fresh_dir);
        put_inputs(here_dir);
        Outcome fresh = run_fresh(fresh_dir, c.args);
        Outcome here = run_here(here_dir, c.args);
        EXPECT_EQ(here.code, fresh.code);
        EXPECT_EQ(here.out, fresh.out);
        ASSERT_EQ(here.files.size(), fresh.files.size());
        for (std::size_t i = 0; i < here.files.size(); ++i) {
            EXPECT_EQ(here.files[i].first, fresh.files[i].first);
            EXPECT_TRUE(qztest::same_bytes(here.files[i].second, fresh.files[i].second))
                << here.files[i].first;
        }
    }
}

} // namespace
