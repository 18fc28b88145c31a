// Function entries run on the test evaluator. For a table of save masks,
// speed settings, frame kinds, frame sizes and CPU codes, a function's
// entry, body and exit run from a caller that holds known values in every
// register. The run must come back with the stack pointer where it was
// before the call (the evaluator stops with STACK MISMATCH at a return
// that finds it elsewhere), with the saved registers holding the caller's
// values again, and with the function's result read from its stack
// parameter through the frame offsets that the output pass resolved.
#include "emit/tests/object_module.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qztest::RunResult;
using qztest::TempDir;

const char* const cpu_names[8] = {"V10", "V10", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};

bool base_cpu(int cpu) { return cpu <= 1; }
bool advanced_cpu(int cpu) { return cpu == 3 || cpu == 5 || cpu == 7; }

// The stack starts here; the results of the calls are stored from H'F000.
constexpr std::uint32_t stack_top = 0xFF00;
constexpr std::uint32_t results = 0xF000;

std::string hex(std::uint32_t v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "H'%0*X", digits, static_cast<unsigned>(v));
    return b;
}

// The value the caller keeps in register n (2 to 6) across a call.
std::uint32_t kept(int cpu, int n) {
    std::uint32_t v = 0x11111111u * static_cast<std::uint32_t>(n);
    return base_cpu(cpu) ? v & 0xFFFF : v;
}
// The five arguments of call i: two in registers 0 and 1, the others on
// the stack (CPU code 0 passes all of them on the stack).
std::uint32_t argument(int cpu, int call, int which) {
    std::uint32_t v = (0xA0A0A0A0u + 0x10101010u * static_cast<std::uint32_t>(which)) + static_cast<std::uint32_t>(call);
    return base_cpu(cpu) ? v & 0xFFFF : v;
}

// What the caller learns of one call: the function's name, which argument
// it returns, and whether it keeps registers 2 to 6 (a function that saves
// no register need not).
struct Call {
    std::string function;
    int returns = 2;
    bool keeps = true;
};

// Words stored per call: the result, then registers 2 to 6.
constexpr int words_per_call = 6;

// The caller: for each call, registers 2 to 6 set; the arguments; the
// call; the stack arguments released; the result and registers 2 to 6
// stored for the test to read.
std::string caller_source(int cpu, const std::vector<Call>& calls) {
    std::ostringstream s;
    bool base = base_cpu(cpu);
    std::string mov = base ? "MOV.W" : "MOV.L", sp = base ? "R7" : "ER7";
    auto reg = [&](int n) { return (base ? "R" : "ER") + std::to_string(n); };
    int width = base ? 4 : 8, word = base ? 2 : 4;
    s << "        .CPU " << cpu_names[cpu] << "\n";
    for (const Call& c : calls) s << "        .IMPORT _" << c.function << "\n";
    s << "        .EXPORT _main\n        .SECTION P,CODE,ALIGN=2\n_main:\n";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        int call = static_cast<int>(i);
        for (int n = 2; n <= 6; ++n) s << "        " << mov << " #" << hex(kept(cpu, n), width) << "," << reg(n) << "\n";
        int pushed = 0;
        for (int which = 4; which >= (cpu == 0 ? 0 : 2); --which) {
            s << "        " << mov << " #" << hex(argument(cpu, call, which), width) << "," << reg(0) << "\n";
            s << "        " << mov << " " << reg(0) << ",@-" << sp << "\n";
            ++pushed;
        }
        s << "        " << mov << " #" << hex(argument(cpu, call, 0), width) << "," << reg(0) << "\n";
        s << "        " << mov << " #" << hex(argument(cpu, call, 1), width) << "," << reg(1) << "\n";
        s << "        JSR @_" << calls[i].function << "\n";
        for (int k = 0; k < pushed; ++k) s << "        ADDS #" << word << "," << sp << "\n";
        std::uint32_t at = results + static_cast<std::uint32_t>(word * words_per_call * call);
        for (int n : {0, 2, 3, 4, 5, 6}) {
            s << "        " << mov << " " << reg(n) << ",@" << hex(at, 4) << "\n";
            at += static_cast<std::uint32_t>(word);
        }
    }
    s << "        SLEEP\n        .END\n";
    return s.str();
}

struct Outcome {
    RunResult run;
    std::map<std::string, std::string> regs;   // the report's registers: "ER7" -> "0000FEFC"
    std::vector<std::uint32_t> words;          // the words the caller stored
};

qztest::RunOptions in_dir(const TempDir& dir) { return emtest::compiler_options(dir); }

// A directory with the start-up module and the run-time entries of a CPU
// code assembled.
struct Bench {
    TempDir dir;
    int cpu;
    explicit Bench(int cpu_code) : cpu(cpu_code) {
        std::string code = "--cpu-code=" + std::to_string(cpu);
        EXPECT_EQ(eval({code, "--sp=" + hex(stack_top, 4), "--startup-module=start.src"}).exit_code, 0);
        EXPECT_EQ(eval({code, "--runtime-module=rt.src"}).exit_code, 0);
        for (const char* src : {"start.src", "rt.src"}) {
            RunResult a = qztest::run("qzasm", {src}, in_dir(dir));
            EXPECT_EQ(a.exit_code, 0) << src << "\n" << a.out;
        }
    }
    RunResult eval(const std::vector<std::string>& args) const { return qztest::run(QZEVAL, args, in_dir(dir)); }

    // Links the start-up module, the caller, the objects `units` and the
    // run-time entries, converts the load module and runs it.
    Outcome run(const std::vector<std::string>& units, const std::vector<Call>& calls) const {
        Outcome o;
        dir.write("caller.src", caller_source(cpu, calls));
        RunResult a = qztest::run("qzasm", {"caller.src"}, in_dir(dir));
        EXPECT_EQ(a.exit_code, 0) << a.out << dir.read_text("caller.src");
        std::string input = "start,caller";
        for (const std::string& u : units) input += "," + u;
        dir.write("m.sub", "INPUT " + input + ",rt\nSTART QZSTART,P,QZRT@1000\nOUTPUT m\nPRINT m\nEXIT\n");
        RunResult l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
        EXPECT_EQ(l.exit_code, 0) << l.out;
        RunResult c = qztest::run("qzconv", {"m.ABS"}, in_dir(dir));
        EXPECT_EQ(c.exit_code, 0) << c.out;
        int word = base_cpu(cpu) ? 2 : 4;
        std::string length = std::to_string(calls.size() * words_per_call * static_cast<std::size_t>(word));
        o.run = eval({"--cpu-code=" + std::to_string(cpu), "--ram=" + hex(results, 4) + ",H'1000", "--map=m.MAP",
                      "--dump=" + hex(results, 4) + "," + length, "m.MOT"});
        for (const std::string& line : o.run.out_lines()) {
            std::size_t colon = line.find(": ");
            if (line.rfind(hex(results, 4), 0) == 0 && colon != std::string::npos) {
                std::istringstream bytes(line.substr(colon + 2));
                std::string b;
                std::uint32_t v = 0;
                int n = 0;
                while (bytes >> b) {
                    v = v << 8 | static_cast<std::uint32_t>(std::stoul(b, nullptr, 16));
                    if (++n % word == 0) {
                        o.words.push_back(v);
                        v = 0;
                    }
                }
                continue;
            }
            std::istringstream words(line);
            std::string w;
            while (words >> w) {
                std::size_t eq = w.find('=');
                if (eq != std::string::npos) o.regs[w.substr(0, eq)] = w.substr(eq + 1);
            }
        }
        return o;
    }
};

// What every run must show: SLEEP reached (no STACK MISMATCH at any
// return), the stack pointer back where the start-up's call left it, each
// call's result the argument it returns, and registers 2 to 6 as the
// caller set them after each call of a function that keeps them.
void expect_sound(const Outcome& o, int cpu, const std::vector<Call>& calls, const std::string& what) {
    EXPECT_EQ(o.run.exit_code, 0) << what << "\n" << o.run.out << o.run.err;
    bool base = base_cpu(cpu);
    std::uint32_t sp = stack_top - (advanced_cpu(cpu) ? 4u : 2u);
    std::string spname = base ? "R7" : "ER7";
    EXPECT_EQ(o.regs.count(spname) ? o.regs.at(spname) : "", hex(sp, base ? 4 : 8).substr(2)) << what << "\n" << o.run.out;
    ASSERT_EQ(o.words.size(), calls.size() * words_per_call) << what << "\n" << o.run.out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::uint32_t* w = &o.words[i * words_per_call];
        std::string call = what + " " + calls[i].function;
        EXPECT_EQ(w[0], argument(cpu, static_cast<int>(i), calls[i].returns)) << call << "\n" << o.run.out;
        if (!calls[i].keeps) continue;
        for (int n = 2; n <= 6; ++n) EXPECT_EQ(w[n - 1], kept(cpu, n)) << call << " register " << n << "\n" << o.run.out;
    }
}

// ---------------------------------------------------------------------
// Functions compiled by qzcc
// ---------------------------------------------------------------------

// Three functions of five parameters, the last three on the stack, each
// returning one of those: one saving every register it may (#pragma
// regsave), one saving none (#pragma noregsave), one plain; each with a
// local array that sizes its frame.
std::string compiled_unit(int cpu, const std::string& prefix, const int frames[3]) {
    std::string type = base_cpu(cpu) ? "int" : "long";
    std::string s = "#pragma regsave(" + prefix + "1)\n#pragma noregsave(" + prefix + "2)\n";
    static const char* const returned[3] = {"c", "d", "e"};
    for (int i = 0; i < 3; ++i) {
        s += type + " " + prefix + std::to_string(i + 1) + "(" + type + " a, " + type + " b, " + type + " c, " + type + " d, " + type +
             " e)\n{\n";
        if (frames[i] > 0) s += "    char x[" + std::to_string(frames[i]) + "];\n";
        s += std::string("    return ") + returned[i] + ";\n}\n";
    }
    return s;
}

// Every optimisation level (with and without the frame pointer) and speed
// setting (register saves inline or through the save routines) of a CPU
// code, compiled into four objects, linked and run together.
void run_compiled(int cpu) {
    static const int frame_sizes[] = {0, 2, 4, 6, 8, 10, 100, 1000, 12, 14, 16, 20, 40};
    Bench bench(cpu);
    std::vector<std::string> units;
    std::vector<Call> calls;
    int next = cpu * 5;
    std::string what = "cpu " + std::to_string(cpu);
    for (int optimize = 0; optimize <= 1; ++optimize)
        for (int speed = 0; speed <= 1; ++speed) {
            int frames[3];
            for (int& f : frames) f = frame_sizes[static_cast<std::size_t>(next++) % std::size(frame_sizes)];
            std::string prefix = std::string("f") + static_cast<char>('a' + optimize * 2 + speed);
            std::string unit = "u" + prefix;
            bench.dir.write(unit + ".c", compiled_unit(cpu, prefix, frames));
            std::vector<std::string> args = {std::string("-CPU=") + cpu_names[cpu], "-OPTIMIZE=" + std::to_string(optimize)};
            if (speed) args.push_back("-SPEED=REGISTER");
            args.push_back(unit + ".c");
            RunResult cc = qztest::run("qzcc", args, in_dir(bench.dir));
            ASSERT_EQ(cc.exit_code, 0) << what << " " << unit << "\n" << cc.out << cc.err;
            units.push_back(unit);
            for (int i = 0; i < 3; ++i) calls.push_back({prefix + std::to_string(i + 1), 2 + i, i != 1});
            what += "; " + prefix + ": optimize " + std::to_string(optimize) + " speed " + std::to_string(speed) +
                    " frames " + std::to_string(frames[0]) + "/" + std::to_string(frames[1]) + "/" +
                    std::to_string(frames[2]);
        }
    Outcome o = bench.run(units, calls);
    expect_sound(o, cpu, calls, what);
}

TEST(EmitEntryRun, CompiledV10) { run_compiled(1); }
TEST(EmitEntryRun, CompiledV20XN) { run_compiled(2); }
TEST(EmitEntryRun, CompiledV20XA) { run_compiled(3); }
TEST(EmitEntryRun, CompiledV480N) { run_compiled(4); }
TEST(EmitEntryRun, CompiledV480A) { run_compiled(5); }
TEST(EmitEntryRun, CompiledV400N) { run_compiled(6); }
TEST(EmitEntryRun, CompiledV400A) { run_compiled(7); }

}  // namespace
