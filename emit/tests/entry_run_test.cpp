// Function entries run on the test evaluator. For a table of save masks,
// speed settings, frame kinds, frame sizes and CPU codes, a function's
// entry, body and exit run from a caller that holds known values in every
// register. The run must come back with the stack pointer where it was
// before the call (the evaluator stops with STACK MISMATCH at a return
// that finds it elsewhere), with the saved registers holding the caller's
// values again, and with the function's result read from its stack
// parameter through the frame offsets that the output pass resolved.
#include "emit/tests/object_module.h"
#include "emit/tests/pcode_records.h"
#include "emit/tests/unit_layout.h"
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
    bool keeps_all = false;   // register 1 and the multiply-accumulator too (an interrupt function's saves)
    std::uint32_t from_first = 0;   // bits of the result that the exit restores from the first argument
};

// Words stored per call: the result, then registers 1 to 6.
constexpr int words_per_call = 7;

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
        if (calls[i].keeps_all && (cpu == 4 || cpu == 5)) s << "        LDMAC ER2,MACH\n        LDMAC ER3,MACL\n";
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
        for (int n : {0, 1, 2, 3, 4, 5, 6}) {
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
                      "--check-sp", "--dump=" + hex(results, 4) + "," + length, "m.MOT"});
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
        std::uint32_t keep = calls[i].from_first;
        std::uint32_t result = (argument(cpu, static_cast<int>(i), calls[i].returns) & ~keep) |
                               (argument(cpu, static_cast<int>(i), 0) & keep);
        EXPECT_EQ(w[0], result) << call << "\n" << o.run.out;
        if (calls[i].keeps_all) {
            EXPECT_EQ(w[1], argument(cpu, static_cast<int>(i), 1)) << call << " register 1\n" << o.run.out;
            if (cpu == 4 || cpu == 5) {
                // MACH holds 10 bits, sign-extended.
                std::uint32_t mach = kept(cpu, 2) & 0x3FF;
                if (mach & 0x200) mach |= 0xFFFFFC00u;
                EXPECT_EQ(o.regs.count("MACH") ? o.regs.at("MACH") : "", hex(mach, 8).substr(2)) << call;
                EXPECT_EQ(o.regs.count("MACL") ? o.regs.at("MACL") : "", hex(kept(cpu, 3), 8).substr(2)) << call;
            }
        }
        if (!calls[i].keeps) continue;
        for (int n = 2; n <= 6; ++n) EXPECT_EQ(w[n], kept(cpu, n)) << call << " register " << n << "\n" << o.run.out;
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

// ---------------------------------------------------------------------
// Functions made of pseudo records
// ---------------------------------------------------------------------

// Where the compiler does not go (CPU code 0, which no CPU type of the
// driver selects; the saves of interrupt functions: registers 0 and 1
// beside the list, the multiply-accumulator), the function is made of
// pseudo records as the code generator writes them: its label, the frame
// pointer's push when FRM is 1, ENTRY, a body that overwrites every
// register the save mask names and reads the stack parameter c through a
// frame offset, and the exit sequence, here written out per case.

struct PseudoCase {
    int cpu, spd, frm;
    std::uint16_t mask;
    std::uint32_t frame;
    const char* exit;   // the exit before RTS, in the words below
    bool keeps_all;     // an interrupt function's saves: every register comes back
};

using pcrec::operand;

// One instruction record, counted at the length the compiler counts it.
void put(emtest::Unit& u, std::uint8_t opcode, int size, std::vector<ea_rec> ops, std::uint16_t flags = 0) {
    pcode_rec rec = emtest::insn_rec(opcode, size, flags, ops);
    for (const ea_rec* e : {rec.op1, rec.op2})
        if (ea_mode_of(*e) == ea_disp && (e->misc & UMISC))
            loc_write_value(u.f.loc, loc_frame, (e->misc & OFFMISC) ? loc_offmisc_flag : 0,
                            static_cast<std::uint32_t>(e->value));
    qztest::Bytes bytes;
    ASSERT_EQ(pcode_encode(rec, bytes), 0);
    std::uint16_t length = pcode_len(rec, u.f.c.CPU);
    ASSERT_NE(length, pcode_no_length);
    u.code(bytes, length);
}

constexpr std::uint8_t op_adds = 0x0B, op_ldm = 0x35, op_ldmac = 0x39, op_rts = 0x54;

// The exit in words: A2/A4 ADDS #2/#4 to the stack pointer; ADD:n ADD #n
// to it; MA:v:n MOV.W #n,Rv and ADD.W Rv,R7; PL:n POP.L ERn; PW:n POP.W
// Rn; PE:n POP.W En; LDM:m LDM.L @SP+ to the list m; MAC the
// multiply-accumulator restore through ER1; FP:x or SP:x JSR to the load
// routine $fp_regld or $sp_regld; POPFP the frame pointer.
void exit_records(emtest::Unit& u, int cpu, const std::string& text) {
    bool base = base_cpu(cpu);
    std::uint8_t sp = base ? 0x27 : 0x87;
    int psize = base || cpu == 2 || cpu == 4 || cpu == 6 ? 1 : 2;
    std::uint8_t pointer_sp = psize == 2 ? 0x87 : 0x27;
    std::istringstream words(text);
    std::string w;
    while (words >> w) {
        auto arg = [&](std::size_t k) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < k; ++i) at = w.find(':', at) + 1;
            return static_cast<std::int32_t>(std::stol(w.substr(at), nullptr, 0));
        };
        if (w == "A2" || w == "A4") put(u, op_adds, base ? 1 : 2, {operand(ea_imm, 0, CMISC, w == "A2" ? 2 : 4), operand(ea_reg, sp)});
        else if (w.rfind("ADD:", 0) == 0) put(u, op_add, psize, {operand(ea_imm, 0, CMISC, arg(1)), operand(ea_reg, pointer_sp)});
        else if (w.rfind("MA:", 0) == 0) {
            std::uint8_t v = static_cast<std::uint8_t>(0x20 | arg(1));
            put(u, op_mov, 1, {operand(ea_imm, 0, CMISC, arg(2)), operand(ea_reg, v)});
            put(u, op_add, 1, {operand(ea_reg, v), operand(ea_reg, sp)});
        } else if (w.rfind("PL:", 0) == 0) put(u, op_pop, 2, {operand(ea_reg, static_cast<std::uint8_t>(0x80 | arg(1)))});
        else if (w.rfind("PW:", 0) == 0) put(u, op_pop, 1, {operand(ea_reg, static_cast<std::uint8_t>(0x20 | arg(1)))});
        else if (w.rfind("PE:", 0) == 0) put(u, op_pop, 1, {operand(ea_reg, static_cast<std::uint8_t>(0x40 | arg(1)))});
        else if (w.rfind("LDM:", 0) == 0) put(u, op_ldm, 2, {operand(ea_postinc, 0x87), operand(ea_reglist, 0, 0, arg(1))});
        else if (w == "MAC") {
            for (std::uint8_t control : {std::uint8_t{2}, std::uint8_t{3}}) {
                put(u, op_pop, 2, {operand(ea_reg, 0x81)});
                put(u, op_ldmac, 2, {operand(ea_reg, 0x81), operand(ea_ctrl, control)});
            }
        } else if (w == "FP" || w == "SP") put(u, op_jsr, 0, {operand(ea_abs, 0, LMISC, 0, w == "FP" ? 0xC060 : 0xC062)});
        else if (w == "POPFP") put(u, op_pop, psize, {operand(ea_reg, static_cast<std::uint8_t>(base ? 0x26 : psize == 2 ? 0x86 : 0x26))});
        else ADD_FAILURE() << "exit word " << w;
    }
}

// The body: every register the save mask names overwritten, the
// multiply-accumulator too when it is saved, then the stack parameter c
// read into register 0 through its frame offset.
void body_records(emtest::Unit& u, const PseudoCase& c) {
    bool base = base_cpu(c.cpu);
    for (int n = 0; n <= 6; ++n) {
        bool low = c.mask & (1u << n), high = !base && (c.mask & (0x100u << n));
        if (base && !low) continue;
        if (low && high) put(u, op_mov, 2, {operand(ea_imm, 0, CMISC, 0x5A5A5A5A), operand(ea_reg, static_cast<std::uint8_t>(0x80 | n))});
        else if (low) put(u, op_mov, 1, {operand(ea_imm, 0, CMISC, 0x5A5A), operand(ea_reg, static_cast<std::uint8_t>(0x20 | n))});
        else if (high) put(u, op_mov, 1, {operand(ea_imm, 0, CMISC, 0x5A5A), operand(ea_reg, static_cast<std::uint8_t>(0x40 | n))});
    }
    if (c.mask & 0x0080) {
        put(u, op_mov, 2, {operand(ea_imm, 0, CMISC, 0x5A5A5A5A), operand(ea_reg, 0x81)});
        put(u, op_ldmac, 2, {operand(ea_reg, 0x81), operand(ea_ctrl, 2)});
        put(u, op_ldmac, 2, {operand(ea_reg, 0x81), operand(ea_ctrl, 3)});
    }
    // c lies behind the return address (and the frame pointer), behind a
    // and b on CPU code 0.
    std::int32_t link = advanced_cpu(c.cpu) ? 4 : 2;
    std::int32_t offset = link + (c.frm ? link : 0) + (c.cpu == 0 ? 4 : 0);
    int size = base ? 1 : 2;
    std::uint8_t r0 = base ? 0x20 : 0x80;
    if (c.frm) put(u, op_mov, size, {operand(ea_disp, base ? 0x26 : 0x86, CMISC, offset), operand(ea_reg, r0)});
    else put(u, op_mov, size, {operand(ea_disp, base ? 0x27 : 0x87, CMISC | UMISC | OFFMISC, offset), operand(ea_reg, r0)});
}

void run_pseudo(const PseudoCase& c) {
    std::string what = "cpu " + std::to_string(c.cpu) + " spd " + std::to_string(c.spd) + " frm " + std::to_string(c.frm) +
                       " mask " + hex(c.mask, 4) + " frame " + std::to_string(c.frame);
    SCOPED_TRACE(what);
    Bench bench(c.cpu);
    emtest::Unit u(c.cpu, advanced_cpu(c.cpu) ? 2 : 0);
    u.f.c.SPD = static_cast<std::int16_t>(c.spd);
    u.f.c.FRM = static_cast<std::int16_t>(c.frm);
    u.f.c.OPT = static_cast<std::int16_t>(c.frm ? 0 : 1);
    // The save and load routines, as the code generator marks them used.
    u.f.import_count = 4;
    u.f.rt_used[2] = 0x00000003;
    u.f.rt_used[3] = 0xC0000000;
    u.f.export_count = 1;
    u.f.pcode = {0xF1, 0x00, 0x0A};
    u.in_section(0);
    u.function_label(10, c.mask, c.frame);
    bool base = base_cpu(c.cpu);
    int psize = base || c.cpu == 2 || c.cpu == 4 || c.cpu == 6 ? 1 : 2;
    if (c.frm) {
        std::uint8_t fp = psize == 2 ? 0x86 : 0x26, sp = psize == 2 ? 0x87 : 0x27;
        put(u, op_push, psize, {operand(ea_reg, fp)});
        put(u, op_mov, psize, {operand(ea_reg, sp), operand(ea_reg, fp)});
    }
    u.entry();
    body_records(u, c);
    exit_records(u, c.cpu, c.exit);
    if (c.frm) exit_records(u, c.cpu, "POPFP");
    put(u, op_rts, 0, {});
    u.finish();
    qztest::RunResult r = u.f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    bench.dir.write("p.obj", u.f.dir.read("h.obj"));
    // A function that restores register 0 (or a half of it) returns the
    // caller's first argument there.
    std::uint32_t from_first = ((c.mask & 0x0001) ? 0x0000FFFFu : 0) | ((c.mask & 0x0100) ? 0xFFFF0000u : 0);
    std::vector<Call> calls = {{"f10", 2, true, c.keeps_all, from_first}};
    Outcome o = bench.run({"p"}, calls);
    expect_sound(o, c.cpu, calls, what);
}

// The exits are those of the code generator for the same save mask, frame
// and settings: the frame released, the multiply-accumulator restored, the
// registers restored (single pops in ascending order, LDM runs upper group
// first, or the load routine), the frame pointer popped.
const PseudoCase pseudo_cases[] = {
    // CPU code 0: the save routines' sets with and without the frame
    // pointer; single saves with SPEED=REGISTER; the scratch register of a
    // frame above 6 bytes.
    {0, 0, 1, 0x003E, 4, "A2 A2 FP", false},
    {0, 0, 0, 0x407E, 8, "MA:6:8 SP", false},
    {0, 1, 0, 0x000C, 2, "A2 PW:2 PW:3", false},
    {0, 1, 1, 0x203E, 100, "MA:5:100 PW:1 PW:2 PW:3 PW:4 PW:5", false},
    // Registers 0 and 1 saved beside the list (an interrupt function's
    // scratch registers).
    {1, 0, 0, 0x007F, 6, "A2 A2 A2 PW:0 PW:1 SP", true},
    {1, 1, 1, 0x003F, 4, "A2 A2 PW:0 PW:1 PW:2 PW:3 PW:4 PW:5", true},
    {2, 0, 0, 0x7F7F, 10, "ADD:10 PL:0 PL:1 SP", true},
    {3, 1, 0, 0x0F0B, 6, "A2 A4 PL:0 PL:1 PE:2 PL:3", true},
    {2, 1, 1, 0x0302, 0, "PE:0 PL:1", true},
    // The multiply-accumulator of an interrupt function, saved through
    // ER1 after ER1 itself.
    {5, 0, 0, 0x0383, 4, "A4 MAC LDM:3", true},
    {4, 1, 1, 0x32B2, 8, "ADD:8 MAC LDM:0x30 PL:1", true},
    {5, 1, 0, 0x0282, 0, "MAC PL:1", true},
};

TEST(EmitEntryRun, PseudoCodeFunctions) {
    for (const PseudoCase& c : pseudo_cases) run_pseudo(c);
}

}  // namespace
