// The compilation run with a chain of stand-in passes on PATH: pass order
// and arguments, exit-code decoding, deletion of the temporaries,
// interrupts.
#include "driver/driver.h"
#include "host/host.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the qzcc driver as a separate process and judges it from outside, by its output, its exit
// code, the files it leaves and the trace its passes write. Each test builds a Chain, a scratch
// directory in which five pass names all link to one probe program, and steers that probe through
// QZPROBE_ variables. Chain::run starts the driver and returns its result once it has ended. Where
// a test must send a signal or change files in mid-run, the driver is forked instead, and the test
// has to reap it before it reads the final output, trace and temporary directory.
extern char** environ;

namespace {

using qztest::TempDir;

struct Chain {
    TempDir dir;
    Chain() {
        dir.mkdir("bin");
        dir.mkdir("tmp");
        // All five links lead to the same program, so only the name it is started under tells one
        // pass from another.
        for (const char* name : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"}) {
            std::string link = dir.file(std::string("bin/") + name);
            // ADD_FAILURE records the failure and goes on. The ASSERT macros return from the
            // function they stand in and do not compile in a constructor.
            if (::symlink(QZ_PROBE, link.c_str()) != 0) ADD_FAILURE() << "symlink " << link;
        }
        dir.write("a.c", "int a;\n");
        dir.write("b.c", "int b;\n");
    }
    qztest::RunResult run(const std::vector<std::string>& args,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
        qztest::RunOptions o;
        o.cwd = dir.path();
        o.env = {{"PATH", dir.file("bin") + ":/usr/bin:/bin"},
                 {"QZCCTMP", dir.file("tmp")},
                 {"QZPROBE_TRACE", dir.file("trace")}};
        // An entry of the caller replaces the default of the same name, so the driver does not get
        // a variable twice with the choice left open. PassesMissing relies on this to put its own
        // PATH in place of the one that finds the links.
        for (auto& e : env) {
            bool replaced = false;
            for (auto& have : o.env)
                if (have.first == e.first) {
                    have.second = e.second;
                    replaced = true;
                }
            if (!replaced) o.env.push_back(e);
        }
        return qztest::run("qzcc", args, o);
    }
    std::vector<std::string> trace() const {
        std::vector<std::string> out;
        // No trace file means that no pass has run, which is a valid outcome and gives an empty
        // list.
        if (!dir.exists("trace")) return out;
        std::istringstream in(dir.read_text("trace"));
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }
    // The pass names in the order they ran, with the source each compiled.
    std::vector<std::string> passes() const {
        // Turns a trace line that begins with "qzopt " and holds " source=a.c" into "qzopt:a.c".
        std::vector<std::string> out;
        for (const std::string& l : trace()) {
            std::size_t sp = l.find(' ');
            std::size_t src = l.find(" source=");
            // Lines without a source field are not counted as runs of a pass.
            if (src == std::string::npos) continue;
            // The 8 is the length of " source=" with its leading blank. If the field is the last
            // on the line, end is npos and substr simply takes the rest.
            std::size_t end = l.find(' ', src + 8);
            out.push_back(l.substr(0, sp) + ":" + l.substr(src + 8, end - src - 8));
        }
        return out;
    }
    std::vector<std::string> tmp() const {
        std::vector<std::string> out;
        // A missing tmp directory counts as empty, and ls is not started for it.
        for (const std::string& f : host::is_directory(dir.file("tmp")) ? list("tmp") : std::vector<std::string>{})
            out.push_back(f);
        return out;
    }
    std::vector<std::string> list(const std::string& sub) const {
        std::vector<std::string> out;
        std::string p = dir.file(sub);
        qztest::RunOptions o;
        // The absolute path makes this independent of PATH. With -A hidden files are listed too,
        // so a leftover whose name begins with a dot still shows, while "." and ".." do not.
        auto r = qztest::run("/bin/ls", {"-A", p}, o);
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }
};

// One message line as the driver prints it: 17 blanks, the number, a blank and the text. Tests
// compare it with the whole output for equality, so a second message or a stray line fails them as
// well.
std::string f(int n, const std::string& text) { return std::string(17, ' ') + std::to_string(n) + " " + text + "\n"; }

TEST(Run, WholeChain) {
    Chain c;
    auto r = c.run({"a.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(c.passes(), (std::vector<std::string>{"qzfront:a.c", "qzopt:a.c", "qzgen:a.c", "qzpeep:a.c", "qzemit:a.c"}));
    for (const std::string& l : c.trace()) {
        // The four arguments are the program name and the three in brackets. The last is the
        // control file, which has to lie in the directory given by QZCCTMP.
        EXPECT_NE(l.find("argc=4 [-v] [BS1.0E] [" + c.dir.file("tmp") + "/qzvcc"), std::string::npos) << l;
        EXPECT_NE(l.find(".ilc] word=0"), std::string::npos) << l;
    }
    auto t = c.trace();
    // The size must be asserted first, since the checks below index into the list.
    ASSERT_EQ(t.size(), 5u);
    EXPECT_NE(t[2].find(" ilf=no"), std::string::npos) << t[2];   // qzgen: .ILF already gone
    EXPECT_NE(t[1].find(" ilf=yes"), std::string::npos) << t[1];  // qzopt reads it
    EXPECT_TRUE(c.tmp().empty());

    // A fresh Chain, because the trace of the first would still hold its five lines and the count
    // of four below would come out as nine.
    Chain c0;
    r = c0.run({"-optimize=0", "-debug", "a.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // With -optimize=0 only qzpeep drops out; qzopt still runs. This moves qzemit from index 4 to
    // index 3 in the trace.
    EXPECT_EQ(c0.passes(), (std::vector<std::string>{"qzfront:a.c", "qzopt:a.c", "qzgen:a.c", "qzemit:a.c"}));
    t = c0.trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NE(t[3].find(".ILG(yes)"), std::string::npos) << t[3];
    EXPECT_NE(t[3].find(".DBF dbg="), std::string::npos) << t[3];
    EXPECT_NE(t[3].find("sections=P/C/D/B"), std::string::npos) << t[3];
    // The streamed text is evaluated only when the expectation fails, that is when the list has a
    // first element.
    EXPECT_TRUE(c0.tmp().empty()) << c0.tmp()[0];
}

// The control file of `qzcc -extra=c=5 -optimize=0 -debug a.c` (names after
// the source, passes not run) handed to the passes one by one.
TEST(Run, NamesDerivedFromTheDriversControlFile) {
    // The driver leaves a.ilc beside the source here and starts no pass. The four trace lines
    // counted below therefore all come from the direct runs, in the order of the loop, and t[2] is
    // the line of qzgen.
    Chain c;
    auto r = c.run({"-extra=c=5", "-optimize=0", "-debug", "a.c"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ASSERT_TRUE(c.dir.exists("a.ilc"));
    qztest::RunOptions o;
    o.cwd = c.dir.path();
    o.env = {{"QZPROBE_TRACE", c.dir.file("trace")}};
    for (const char* pass : {"qzfront", "qzopt", "qzgen", "qzemit"}) {
        auto p = qztest::run(c.dir.file(std::string("bin/") + pass), {"-v", "BS1.0E", "a.ilc"}, o);
        // The status is expected to be 1 for every pass; what the test is after is the trace line
        // each one leaves.
        EXPECT_EQ(p.exit_code, 1) << pass << p.out;
    }
    auto t = c.trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NE(t[0].find("out=a.ILF dbf=a.DBF dbg= prg= prf="), std::string::npos) << t[0];
    EXPECT_NE(t[2].find("input=a.ILM(yes) out=a.ILG dbf= dbg=a.DBG"), std::string::npos) << t[2];
    EXPECT_NE(t[3].find("input=a.ILG(yes) out=a dbf=a.DBF dbg=a.DBG"), std::string::npos) << t[3];
    EXPECT_NE(t[3].find("sections=P/C/D/B"), std::string::npos) << t[3];
}

TEST(Run, LongTemporaryDirectory) {
    Chain c;
    std::string deep = "tmp";
    // Each round adds 41 characters, a slash and forty letters, so a path that starts at 60
    // characters reaches 306 after six rounds. Each component stays well under the usual 255-byte
    // limit for a name, and each level is created before the next is put below it. The temporary
    // directory is not checked for emptiness, as it holds these levels.
    while (c.dir.file(deep).size() < 300) {
        deep += "/" + std::string(40, 'd');
        c.dir.mkdir(deep);
    }
    auto r = c.run({"a.c"}, {{"QZCCTMP", c.dir.file(deep)}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(c.passes().size(), 5u);
}

// The status of a pass decides how far the run goes: after 5 the chain continues, after 7 only
// this source is dropped, after 9, 13 or 15 the whole run ends. The last two also make the driver
// print a message of its own.
TEST(Run, ExitCodesOfPasses) {
    {
        Chain c;  // warnings only: the chain goes on
        auto r = c.run({"a.c"}, {{"QZPROBE_QZFRONT_EXIT", "5"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(c.passes().size(), 5u);
    }
    {
        Chain c;  // errors in a.c: a.c stops, b.c is compiled, exit 1
        // QZPROBE_SOURCE ties the exit code to a.c. Without it the front end would return 7 for
        // b.c too, and nothing would show that the driver goes on to the next source.
        auto r = c.run({"a.c", "b.c"}, {{"QZPROBE_QZFRONT_EXIT", "7"}, {"QZPROBE_SOURCE", "a.c"}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(c.passes(), (std::vector<std::string>{"qzfront:a.c", "qzfront:b.c", "qzopt:b.c", "qzgen:b.c",
                                                        "qzpeep:b.c", "qzemit:b.c"}));
        EXPECT_TRUE(c.tmp().empty());
    }
    {
        Chain c;  // fatal in qzopt: b.c is never compiled
        auto r = c.run({"a.c", "b.c"}, {{"QZPROBE_QZOPT_EXIT", "9"}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(c.passes(), (std::vector<std::string>{"qzfront:a.c", "qzopt:a.c"}));
        EXPECT_TRUE(c.tmp().empty());
    }
    {
        Chain c;  // interrupted qzgen
        auto r = c.run({"a.c", "b.c"}, {{"QZPROBE_QZGEN_EXIT", "13"}});
        // The whole output is this one message, so the driver must report the interrupt once and
        // not again for b.c.
        EXPECT_EQ(r.out, f(3306, "(F)  INTERRUPT IN COMPILATION"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(c.passes().back(), "qzgen:a.c");
        EXPECT_TRUE(c.tmp().empty());
    }
    {
        Chain c;  // qzemit stopped by a fault
        auto r = c.run({"a.c"}, {{"QZPROBE_QZEMIT_EXIT", "15"}});
        EXPECT_EQ(r.out, f(4099, "(?)  INTERNAL ERROR"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(c.tmp().empty());
    }
    {
        Chain c;  // a pass that crashes for real
        auto r = c.run({"a.c"}, {{"QZPROBE_QZPEEP_RAISE", "SEGV"}});
        // A real SIGSEGV in qzpeep has to give the same message number as exit code 15 did above.
        // A pass killed by SIGKILL is reported differently, with 4050 for qzpeep, as a later test
        // checks.
        EXPECT_EQ(r.out, f(4099, "(?)  INTERNAL ERROR"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(c.tmp().empty());
    }
}

TEST(Run, TemporaryThatCannotBeDeleted) {
    Chain c;
    // The temporary directory is not checked afterwards, because a file that cannot be deleted is
    // expected to stay there.
    auto r = c.run({"-debug", "a.c", "b.c"}, {{"QZPROBE_QZEMIT_BLOCK", ".DBG"}});
    EXPECT_EQ(r.out, f(3304, "(F)  CANNOT DELETE INTERNAL FILE"));
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& p : c.passes()) EXPECT_EQ(p.find("b.c"), std::string::npos);
}

TEST(Run, PassesMissing) {
    Chain c;
    // The tmp directory exists but is empty, so the search along PATH fails at the first pass.
    // That failure ends the run: the message appears once although there are two sources.
    auto r = c.run({"a.c", "b.c"}, {{"PATH", c.dir.file("tmp")}});
    EXPECT_EQ(r.out, f(4031, "(?)  INTERNAL ERROR"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(c.tmp().empty());
}

TEST(Run, LogStatusPerFile) {
    Chain c;
    auto r = c.run({"-log=l.txt", "a.c", "b.c"}, {{"QZPROBE_QZFRONT_EXIT", "7"}, {"QZPROBE_SOURCE", "a.c"}});
    EXPECT_EQ(r.exit_code, 1);
    // One status per source in command-line order, 1 for a.c and 0 for b.c. The exit code stays 1
    // even though the last source compiled without errors.
    EXPECT_EQ(c.dir.read_text("l.txt"), std::string(cc_banner) + "\n\n\nstatus=1\n\nstatus=0\n");
}

// A link planted at the log's name is replaced by the new log, never
// written through; the passes' lines reach the new log.
TEST(Run, LogReplacesALinkAtItsName) {
    Chain c;
    c.dir.write("victim", "keep me");
    ASSERT_EQ(::symlink(c.dir.file("victim").c_str(), c.dir.file("l.txt").c_str()), 0);
    auto r = c.run({"-log=l.txt", "a.c"}, {{"QZPROBE_QZOPT_MSGS", "2001|3|a.c|"}});
    EXPECT_EQ(c.dir.read_text("victim"), "keep me");
    struct stat st;
    // lstat looks at the name itself. stat would follow a link to the victim and report a regular
    // file in either case.
    ASSERT_EQ(::lstat(c.dir.file("l.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::string log = c.dir.read_text("l.txt");
    // rfind with position 0 tests for a prefix: it can match only at the start of the log.
    EXPECT_EQ(log.rfind(std::string(cc_banner) + "\n\n", 0), 0u) << log;
    EXPECT_NE(log.find("2001"), std::string::npos) << log << r.out;
}

// Ctrl-C to the whole process group while qzopt runs.
TEST(Run, InterruptOfTheProcessGroup) {
    Chain c;
    std::string qzcc = qztest::bin("qzcc");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        // Inherited settings are dropped so that neither duplicates nor QZPROBE_ variables from
        // the caller's environment can alter the passes.
        if (s.rfind("PATH=", 0) == 0 || s.rfind("QZCCTMP=", 0) == 0 || s.rfind("QZPROBE_", 0) == 0) continue;
        env_strings.push_back(s);
    }
    env_strings.push_back("PATH=" + c.dir.file("bin") + ":/usr/bin:/bin");
    env_strings.push_back("QZCCTMP=" + c.dir.file("tmp"));
    env_strings.push_back("QZPROBE_TRACE=" + c.dir.file("trace"));
    env_strings.push_back("QZPROBE_QZOPT_WAIT=1");
    // The pointers refer to the strings inside env_strings, so this comes after the last
    // push_back. A later one could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string out_file = c.dir.file("out.txt");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Child and parent both call setpgid, so the group exists whichever of them runs first. The
    // group of its own also keeps the SIGINT sent below away from the test program.
    if (pid == 0) {
        ::setpgid(0, 0);
        // The codes 100 to 102 mark a failure before the driver has started and cannot be mistaken
        // for its own 0 or 1. _exit leaves without flushing the stdio buffers copied from the
        // parent or running its exit handlers.
        if (::chdir(c.dir.path().c_str()) != 0) ::_exit(100);
        FILE* out = std::fopen(out_file.c_str(), "w");
        if (!out) ::_exit(101);
        ::dup2(fileno(out), 1);
        char* argv[] = {qzcc.data(), const_cast<char*>("a.c"), const_cast<char*>("b.c"), nullptr};
        ::execve(qzcc.c_str(), argv, envp.data());
        ::_exit(102);
    }
    ::setpgid(pid, pid);
    bool waiting = false;
    // Polls for at most about 30 seconds, 1500 times 20 ms. The signal must not go out before
    // qzopt reports that it is waiting, or it would hit some other stage of the run.
    for (int i = 0; i < 1500 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        waiting = c.dir.exists("trace") && c.dir.read_text("trace").find("qzopt waiting") != std::string::npos;
    }
    ASSERT_TRUE(waiting);
    ::kill(-pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The driver has to catch the signal, clean up and exit by itself; being killed by SIGINT
    // would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(c.dir.read_text("out.txt"), f(3306, "(F)  INTERRUPT IN COMPILATION"));
    EXPECT_TRUE(c.tmp().empty());
    for (const std::string& p : c.passes()) EXPECT_EQ(p.find("b.c"), std::string::npos);
}

// Starts qzcc on the chain's stand-in passes in a process group of its own,
// its standard output in `out` (a file in the chain's directory).
pid_t start_qzcc(Chain& c, const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                 const std::string& out) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        if (s.rfind("PATH=", 0) == 0 || s.rfind("QZCCTMP=", 0) == 0 || s.rfind("QZPROBE_", 0) == 0 ||
            s.rfind("QZ_TEST_POINT=", 0) == 0)
            continue;
        env_strings.push_back(s);
    }
    env_strings.push_back("PATH=" + c.dir.file("bin") + ":/usr/bin:/bin");
    env_strings.push_back("QZCCTMP=" + c.dir.file("tmp"));
    env_strings.push_back("QZPROBE_TRACE=" + c.dir.file("trace"));
    // These are appended without looking for an entry of the same name, unlike in Chain::run, so
    // PATH, QZCCTMP and QZPROBE_TRACE should not be passed here.
    for (const std::string& e : extra_env) env_strings.push_back(e);
    std::string qzcc = qztest::bin("qzcc");
    std::string out_file = c.dir.file(out);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // The child works on its own copy of the parent's memory, so pointers into env_strings and
        // args remain valid up to execve.
        std::vector<char*> envp;
        for (std::string& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{qzcc.data()};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::chdir(c.dir.path().c_str()) != 0) ::_exit(100);
        FILE* fp = std::fopen(out_file.c_str(), "w");
        if (!fp) ::_exit(101);
        ::dup2(fileno(fp), 1);
        ::execve(qzcc.c_str(), argv.data(), envp.data());
        ::_exit(102);
    }
    // A failed fork is handed back as -1. Otherwise the caller owns the process and has to reap it
    // with wait_exit.
    if (pid > 0) ::setpgid(pid, pid);
    return pid;
}

// Gives -1 for a process ended by a signal, so a caller that expects 1 also checks that the driver
// exited of its own accord.
int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks before the first sleep and gives up after about 30 seconds, 3000 times 10 ms. False means
// only that the condition was not seen in that time.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Run, ParallelCompilationsInOneDirectory) {
    // Started together, the compilations take the same clock digits; each
    // must still find a base of its own.
    Chain c;
    for (int round = 0; round < 2; ++round) {
        std::vector<pid_t> pids;
        // All eight are started before the first is waited for, so that they overlap in the one
        // temporary directory. Each has its own output file.
        for (int i = 0; i < 8; ++i) pids.push_back(start_qzcc(c, {"a.c"}, {}, "out" + std::to_string(i)));
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(wait_exit(pids[i]), 0);
            EXPECT_EQ(c.dir.read_text("out" + std::to_string(i)).find("3300"), std::string::npos);
        }
        // Checked only after all eight have been reaped, since one still running may rightly have
        // files here.
        EXPECT_TRUE(c.tmp().empty());
    }
}

TEST(Run, InterruptOfTheDriverAloneReachesThePass) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A new Chain for each signal: the words "qzopt waiting" left in an old trace would end
        // the wait below at once, before the pass is up.
        Chain c;
        pid_t pid = start_qzcc(c, {"a.c", "b.c"}, {"QZPROBE_QZOPT_WAIT=1"}, "out.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for([&] {
            return c.dir.exists("trace") && c.dir.read_text("trace").find("qzopt waiting") != std::string::npos;
        }));
        ::kill(pid, sig);
        // The signal went to pid and not to -pid, so the test itself sent nothing to the waiting
        // pass.
        EXPECT_EQ(wait_exit(pid), 1);
        EXPECT_EQ(c.dir.read_text("out.txt"), f(3306, "(F)  INTERRUPT IN COMPILATION"));
        EXPECT_TRUE(c.tmp().empty());
        for (const std::string& p : c.passes()) EXPECT_EQ(p.find("b.c"), std::string::npos);
    }
}

// SIGINT, SIGTERM and SIGHUP (in turn) sent to the whole process group by
// each pass, its scratch files open: the pass and the driver both take their
// interrupt exit, no later pass and no later source runs, nothing is left.
TEST(Run, SignalToTheProcessGroupInEachPass) {
    const std::vector<std::string> chain{"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (std::size_t at = 0; at < chain.size(); ++at) {
        std::string upper;
        for (char ch : chain[at]) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        {
            // The signals rotate over the passes: SIGINT for qzfront and qzpeep, SIGTERM for qzopt
            // and qzemit, SIGHUP for qzgen.
            int sig = signals[at % 3];
            SCOPED_TRACE(chain[at] + " " + std::to_string(sig));
            Chain c;
            pid_t pid = start_qzcc(c, {"a.c", "b.c"},
                                   {"QZ_TEST_POINT=signals-" + chain[at] + ":signal-group:" + std::to_string(sig),
                                    "QZPROBE_" + upper + "_SCRATCH=2"},
                                   "out.txt");
            ASSERT_GT(pid, 0);
            EXPECT_EQ(wait_exit(pid), 1);
            EXPECT_EQ(c.dir.read_text("out.txt"), f(3306, "(F)  INTERRUPT IN COMPILATION"));
            EXPECT_TRUE(c.tmp().empty()) << c.tmp().front();
            std::vector<std::string> ran;
            // The interrupted pass is itself in the trace. With at = 2 the list is qzfront, qzopt
            // and qzgen, each for a.c, and nothing for b.c.
            for (std::size_t i = 0; i <= at; ++i) ran.push_back(chain[i] + ":a.c");
            EXPECT_EQ(c.passes(), ran);
        }
    }
}

// A pass that dies by a signal it does not handle, its scratch files open
// and its output complete under its temporary name (SIGKILL; SIGXFSZ while
// it leaves signals alone, as under a file-size limit): the driver reports
// the pass's abnormal end, and neither the temporary directory nor the
// source's directory keeps anything of it.
TEST(Run, PassKilledBySignalItDoesNotHandleLeavesNothing) {
    const std::vector<std::string> chain{"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"};
    // Parallel to the chain above, entry by entry, and not in ascending order: a killed qzopt is
    // reported as 4070, a killed qzgen as 4040. Reordering one list means reordering the other.
    const int bases[] = {4030, 4070, 4040, 4050, 4060};
    for (std::size_t at = 0; at < chain.size(); ++at) {
        std::string upper;
        for (char ch : chain[at]) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const char* sig : {"KILL", "XFSZ"}) {
            SCOPED_TRACE(chain[at] + " " + sig);
            Chain c;
            auto r = c.run({"a.c", "b.c"}, {{"QZPROBE_" + upper + "_SCRATCH", "3"},
                                            {"QZPROBE_" + upper + "_RAISE", sig},
                                            {"QZPROBE_SIGMODE", "1"}});
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_EQ(r.out, f(bases[at], "(?)  INTERNAL ERROR"));
            EXPECT_TRUE(c.tmp().empty()) << c.tmp().front();
            // Everything outside this list counts as a leftover. Names beginning with "core" are
            // let through because the default action of SIGXFSZ may write a core dump into the
            // working directory.
            for (const std::string& n : c.dir.list())
                EXPECT_TRUE(n == "a.c" || n == "b.c" || n == "bin" || n == "tmp" || n == "trace" ||
                            n.rfind("core", 0) == 0)
                    << n;
            // The run ended with the pass: b.c was not compiled.
            for (const std::string& p : c.passes()) EXPECT_EQ(p.find("b.c"), std::string::npos);
        }
    }
}

TEST(Run, InterruptAtStart) {
    Chain c;
    pid_t pid = start_qzcc(c, {"a.c"}, {"QZ_TEST_POINT=driver-start:signal:15"}, "out.txt");
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_EQ(c.dir.read_text("out.txt"), f(3306, "(F)  INTERRUPT IN COMPILATION"));
    // The signal arrives before the first pass, so there is no trace file and the list is empty.
    EXPECT_TRUE(c.passes().empty());
    EXPECT_TRUE(c.tmp().empty());
}

TEST(Run, LinkSwappedInBeforeTheMergeIsNotWrittenThrough) {
    Chain c;
    c.dir.write("victim", "keep me");
    c.dir.mkdir("points");
    // The driver stops at the merge, announced by merge.reached, and goes on once merge.go exists.
    // The exchange of the file has to take place between the two.
    pid_t pid = start_qzcc(c, {"a.c"}, {"QZ_TEST_POINT=merge:pause:" + c.dir.file("points")}, "out.txt");
    ASSERT_TRUE(wait_for([&] { return c.dir.exists("points/merge.reached"); }));
    // The front end writes its ".ILF" under a temporary name beside it.
    std::string ilf;
    // Looks for a name with ".ILF." inside and ".tmp" at its end. The size test comes before
    // substr because size() - 4 would wrap around for a shorter name.
    for (const std::string& n : c.tmp())
        if (n.find(".ILF.") != std::string::npos && n.size() > 4 && n.substr(n.size() - 4) == ".tmp")
            ilf = c.dir.file("tmp/" + n);
    ASSERT_FALSE(ilf.empty());
    // The name must be freed first, as symlink fails when it already exists.
    ASSERT_EQ(::unlink(ilf.c_str()), 0);
    ASSERT_EQ(::symlink(c.dir.file("victim").c_str(), ilf.c_str()), 0);
    c.dir.write("points/merge.go", "");
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_NE(c.dir.read_text("out.txt").find("3303"), std::string::npos) << c.dir.read_text("out.txt");
    EXPECT_EQ(c.dir.read_text("victim"), "keep me");
    // The planted link must be gone as well, while the file it pointed to has kept its content.
    EXPECT_TRUE(c.tmp().empty());
}

} // namespace
