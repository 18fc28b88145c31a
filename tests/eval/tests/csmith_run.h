// A csmith program built by qzcc, linked with the evaluator's start-up and
// run-time entry modules and run on the evaluator, and the same program
// built by the host's C compiler: the pieces the checksum test
// (csmith_checksum_test.cpp) and the campaign program
// (bench/csmith_campaign.cpp) share. The program t.c is compiled through
// the wrapper r.c, whose main keeps the checksum in qz_checksum (csmith.h
// with QZ_CSMITH_RUN); the host's build prints it (csmith.h with HOST).
// With kTraceDefine both keep every value hashed, which finds the first
// global whose value differs between two builds.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "front/tests/csmith/csmith_program.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace csrun {

using evalrun::in_dir;
using evalrun::show;
using qztest::RunResult;
using qztest::TempDir;

using evalrun::kCpuTypes;

// Where the pieces go: start-up code, the program, the run-time entries,
// constants, initialised data and uninitialised data, the stack below
// H'FF00 in the RAM from H'A000 (down to the sections below it, when they
// leave more room: stack_ram). A program whose sections overlap (the
// linker says so) is linked again: when its initialised data run past
// H'C000, with the uninitialised data right after them; when its program
// runs into the run-time entries or its constants run into the initialised
// data at H'A000, with the run-time entries and the constants right after
// the program (the ROM below H'A000 is one piece). A program that these
// places still do not take is linked packed (packed_layout). A program compiled with -INDIRECT
// calls through the $INDIRECT table, which must lie in the first 256 bytes:
// it goes to H'80 (a table longer than the 128 bytes from there, more than
// 32 functions on a CPU type in advanced mode, makes the link fail and takes
// the packed layout, where the table ends at H'FF). With -ABS16 on a CPU type in advanced mode, a 16-bit
// absolute address reaches only the top 32 KB of the address space
// (H'FF8000-H'FFFFFF with 24-bit addresses, H'FFFF8000-H'FFFFFFFF with the
// 32 bits V480A and V400A have by default), so the constants and data go
// there (kTop, the top's leading digits), into more RAM.
inline const char* kStartCode = "START QZSTART(1000),P(1100)";
inline const char* kIndirectAt = "$INDIRECT(0080),";
inline const char* kOverlap = "ADDRESS SPACE DUPLICATE";
inline const char* kRam = "--ram=H'A000,H'5F00";
struct AddressTop {
    const char* cpu;
    const char* top;
};
inline const AddressTop kTop[] = {{"V20XA", "FF"}, {"V480A", "FFFF"}, {"V400A", "FFFF"}};
inline const char* kSp = "--sp=H'FF00";
// Enough for every program of the list that ends at all.
constexpr unsigned long kSteps = 50000000;
// A program whose host build does not end has no checksum to compare: its
// builds need only show that they run on as well (or stop where a known
// fault says), which a short run shows as well as a long one.
constexpr unsigned long kEndlessSteps = 2000000;
// How long a run on the evaluator may take: a minute, and its steps at a
// rate far below the slowest seen (some million steps a second from the
// sanitized evaluator on a machine loaded twice over, three to four
// million from the release build's). The step limit ends every run of a
// program that does not end; the time limit only stops an evaluator that
// hangs, and must never cut short a run that its steps allow (500 million
// steps need some two minutes).
constexpr unsigned long kSlowestStepsPerSecond = 250000;
inline int run_seconds(unsigned long steps) { return static_cast<int>(60 + steps / kSlowestStepsPerSecond); }
// How long the host's build may run.
constexpr int kHostSeconds = 20;

// The wrapper compiled for each program: t.c is the generated program.
inline const char* kWrapper =
    "#define QZ_CSMITH_RUN\n"
    "#include \"t.c\"\n"
    "#undef main\n"
    "void main(void)\n"
    "{\n"
    "    qz_csmith_main(1, 0);\n"
    "}\n";
// Put before the wrapper and given to the host's build, it keeps the values
// hashed (csmith.h): the host's build prints them, a run dumps qz_trace.
inline const char* kTraceDefine = "QZ_CSMITH_TRACE";
// How many values qz_trace holds (QZ_TRACE_MAX in csmith.h), and the macro
// that names the first value it keeps (counted from 0).
constexpr std::size_t kTraceMax = 512;
inline const char* kTraceFrom = "QZ_TRACE_FROM";

// How a build or the host's build ended.
enum class Stop {
    checksum,    // it gave a checksum
    generator,   // csmith failed
    compile,     // qzcc failed
    link,        // qzlink or qzconv failed
    run,         // the run did not end at SLEEP with a checksum
    endless,     // the run reached the step (or the host's time) limit
    overtime,    // the evaluator ran past its time limit (run_seconds) before its step limit
    fit,         // the program does not fit the CPU type's address space
};

// The checksum a run or the host's build gave, or what went wrong.
struct Outcome {
    std::string checksum;   // eight hex digits, or "" when it failed
    std::string trace;      // the values hashed, eight hex digits each, when traced
    std::string problem;
    Stop stop = Stop::checksum;
    bool endless = false;   // stopped at the step limit
};

inline Outcome failed(Stop stop, const std::string& problem) {
    Outcome out;
    out.stop = stop;
    out.problem = problem;
    out.endless = stop == Stop::endless;
    return out;
}

// Writes the generated program `text` into `dir` as t.c, its long lines
// wrapped, with csmith.h and the wrapper r.c.
inline void write_program(const TempDir& dir, const std::string& text) {
    dir.write("t.c", qzcsmith::wrap_long_lines(text));
    dir.write("csmith.h", qzcsmith::header());
    dir.write("r.c", kWrapper);
}

// The program of `seed` made by the generator with `options` in `dir`
// (t.c, csmith.h, r.c); "" or what failed.
inline std::string generate(const std::string& csmith, const std::vector<std::string>& options, unsigned seed,
                            const TempDir& dir) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--seed", std::to_string(seed), "-o", dir.file("t.c")});
    // In the program's directory: the generator leaves a file of its own there.
    RunResult gen = qztest::run(csmith, args, in_dir(dir));
    if (gen.exit_code != 0) return "csmith failed\n" + show(gen);
    write_program(dir, dir.read_text("t.c"));
    return "";
}

// A traced value: its name and the value the host's build hashed.
struct Traced {
    std::string name;
    unsigned long value;
};

// Builds t.c in `dir` with the host's C compiler and runs it; with
// `trace`, kTraceDefine is set and the values hashed are kept in `traced`.
inline Outcome host_checksum(const TempDir& dir, std::vector<Traced>* traced = nullptr) {
    std::vector<std::string> args = {"-DHOST", "-w", "-O1", "-o", "host", "t.c"};
    if (traced) args.insert(args.begin() + 1, std::string("-D") + kTraceDefine);
    RunResult cc = qztest::run("/usr/bin/cc", args, in_dir(dir));
    if (cc.exit_code != 0) return failed(Stop::compile, "host build failed\n" + show(cc));
    qztest::RunOptions o = in_dir(dir);
    o.timeout_seconds = kHostSeconds;
    RunResult r = qztest::run(dir.file("host"), {}, o);
    if (r.timed_out) return failed(Stop::endless, "the host's build does not end");
    Outcome out;
    const std::string prefix = "checksum = ";
    for (const std::string& line : r.out_lines()) {
        std::stringstream words(line);
        std::string tag, name, hex;
        if (line.rfind(prefix, 0) == 0) {
            hex = line.substr(prefix.size());
            while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
            out.checksum = std::string(8 - std::min<std::size_t>(hex.size(), 8), '0') + hex;
        } else if (traced && words >> tag >> name >> hex && tag == "trace") {
            traced->push_back({name, std::stoul(hex, nullptr, 16)});
        }
    }
    if (r.exit_code != 0 || out.checksum.empty()) return failed(Stop::run, "host run failed\n" + show(r));
    return out;
}

// The counter linked into the host's unoptimised build that
// host_blocks_reach makes: the compiler makes every basic block call it
// (-fsanitize-coverage=trace-pc); at QZ_BLOCK_LIMIT blocks it says so and
// ends the program.
inline const char* kBlockCounter =
    "#include <stdio.h>\n"
    "#include <stdlib.h>\n"
    "static unsigned long long qz_blocks;\n"
    "void __sanitizer_cov_trace_pc(void)\n"
    "{\n"
    "    if (++qz_blocks == QZ_BLOCK_LIMIT) {\n"
    "        printf(\"\\nblocks reached\\n\");\n"
    "        fflush(stdout);\n"
    "        _Exit(0);\n"
    "    }\n"
    "}\n";

// Whether the host's build of t.c in `dir`, compiled without optimisation,
// runs `limit` basic blocks or more. Every block it runs costs a build at
// least one instruction, so a build of such a program that stops at a step
// limit of `limit` stops because the program is that long (a loop counting
// a 32-bit global down from H'2223AA5B, say), not because it went wrong.
// False when the count cannot be made.
inline bool host_blocks_reach(const TempDir& dir, unsigned long limit) {
    dir.write("blocks.c", kBlockCounter);
    RunResult counter = qztest::run(
        "/usr/bin/cc", {"-c", "-O1", "-DQZ_BLOCK_LIMIT=" + std::to_string(limit) + "ULL", "-o", "blocks.o", "blocks.c"},
        in_dir(dir));
    if (counter.exit_code != 0) return false;
    RunResult cc = qztest::run(
        "/usr/bin/cc", {"-DHOST", "-w", "-O0", "-fsanitize-coverage=trace-pc", "-o", "counted", "t.c", "blocks.o"},
        in_dir(dir));
    if (cc.exit_code != 0) return false;
    qztest::RunOptions o = in_dir(dir);
    o.timeout_seconds = kHostSeconds;
    RunResult r = qztest::run(dir.file("counted"), {}, o);
    return r.out.find("\nblocks reached\n") != std::string::npos;
}

// A section's line of a link map ("D  H'start - H'end  H'length").
struct MapSection {
    bool found = false;
    unsigned long start = 0, end = 0, length = 0;
};

// A section of several modules has a line for each, the first beside its
// name, and then a "* TOTAL ADDRESS *" line for the whole, which is read.
// A page break between them repeats the list's header and the section's
// attribute line.
inline MapSection map_section(const std::string& map, const std::string& name) {
    const std::regex line("(?:^|\\n)" + name + R"(\s+H'([0-9A-F]+)\s+-\s+H'([0-9A-F]+)\s+H'([0-9A-F]+))");
    static const std::regex total(R"(\* TOTAL ADDRESS \*\s+H'([0-9A-F]+)\s+-\s+H'([0-9A-F]+)\s+H'([0-9A-F]+))");
    // The next section's line: a name at the start of a line, then an address.
    static const std::regex next_section(R"(\n[^\s*][^\n]*H')");
    std::smatch m;
    MapSection s;
    if (!std::regex_search(map, m, line)) return s;
    // The section's own total: the first after its line, before the next
    // section's line.
    std::smatch whole;
    if (std::regex_search(m.suffix().first, map.end(), whole, total) &&
        !std::regex_search(m.suffix().first, whole[0].first, next_section))
        m = whole;
    s.found = true;
    s.start = std::stoul(m[1].str(), nullptr, 16);
    s.end = std::stoul(m[2].str(), nullptr, 16);
    s.length = std::stoul(m[3].str(), nullptr, 16);
    return s;
}

// The first 4-byte boundary after `end`.
inline unsigned long word_after(unsigned long end) { return (end + 4) & ~3UL; }

// An address as the subcommand writes it.
inline std::string address_text(unsigned long address) {
    char text[24];
    std::snprintf(text, sizeof text, "0%lX", address);
    return text;
}

// The start of the uninitialised data right after the initialised data
// of a link map; "" when the map has no D line.
inline std::string bss_after_data(const std::string& map) {
    const MapSection d = map_section(map, "D");
    return d.found ? address_text(word_after(d.end)) : "";
}

// Where the relink puts the run-time entries and the constants when the
// program runs into the run-time entries (P past H'8000) or the constants
// run into the initialised data (C past H'A000): right after the program,
// the constants after the run-time entries. Empty strings when the map
// shows neither overlap, or lacks a line.
struct RomPlaces {
    std::string qzrt, constants;
};

inline RomPlaces rom_after_program(const std::string& map) {
    const MapSection p = map_section(map, "P"), r = map_section(map, "QZRT"), c = map_section(map, "C"),
                     d = map_section(map, "D");
    if (!p.found || !r.found || !c.found) return {};
    const bool program_long = p.end >= r.start;
    const bool constants_long = d.found && c.start < d.start && c.end >= d.start;
    if (!program_long && !constants_long) return {};
    const unsigned long qzrt = word_after(p.end);
    return {address_text(qzrt), address_text(word_after(qzrt + r.length - 1))};
}

// The packed layout, for a program that the fixed places above do not
// take (its data run past H'FF00 less the stack's room, or its sections
// overlap or run past the address space even after the relink): every
// section right after the one before from H'0100 (after the $INDIRECT
// table of an -INDIRECT build), the start-up code, the program, the
// run-time entries, the constants, the initialised and the uninitialised
// data, with kStackRoom bytes left below the stack's top H'FF00. A CPU type
// in advanced mode whose data do not fit there has them at H'10000, above
// the stack. An -ABS16 build on such a type has the data that its 16-bit
// addresses reach ($ABS16D, $ABS16B) in the top 32 KB (kTop) and the rest
// low. The sections' lengths come from a sizing link (kSizingStart),
// which puts each section at its own address near 0 and so reports every
// length whatever the total; a program whose sections do not fit the
// layout at all does not fit the CPU type (a normal-mode type has 64 KB).
inline const char* kSizingStart = "QZSTART(0),P(2),QZRT(4),C(6),D(8),B(0A)";
// The $INDIRECT table goes to H'80 (kIndirectAt) when it fits below H'100,
// else it ends at H'FF: its entries of 4 bytes on a CPU type in advanced
// mode fill the 128 bytes from H'80 with 32 functions. Below H'80 lie the
// exception vectors, which a run on the evaluator (entered at $QZSTART)
// does not use. A table longer than the 256 bytes does not fit.
constexpr unsigned long kIndirectFrom = 0x80;
constexpr unsigned long kIndirectEnd = 0x100;
inline unsigned long indirect_table_at(unsigned long length) {
    return length <= kIndirectEnd - kIndirectFrom ? kIndirectFrom : kIndirectEnd - length;
}
inline const char* kSizingIndirect = ",$INDIRECT(0C)";
inline const char* kSizingTop = ",$ABS16D(0E),$ABS16B(10)";
inline const char* kOverflow = "SECTION ADDRESS OVERFLOW";
constexpr unsigned long kPackedFrom = 0x100;
constexpr unsigned long kStackTop = 0xFF00;
constexpr unsigned long kStackRoom = 0x1000;
constexpr unsigned long kWideData = 0x10000;

// Whether the data of a link map (initialised or not) run into the stack's
// room below H'FF00 (kStackRoom) or past it.
inline bool data_past_stack_room(const std::string& map) {
    for (const char* name : {"D", "B"}) {
        const MapSection m = map_section(map, name);
        if (m.found && m.length && m.end >= kStackTop - kStackRoom) return true;
    }
    return false;
}

// The stack's floor in a link map: the first address past every section
// placed below the stack's top H'FF00 (0 when none is), so that a stack
// growing into them stops the run instead of overwriting them.
inline unsigned long stack_floor(const std::string& map) {
    unsigned long floor = 0;
    for (const char* name : {"QZSTART", "P", "QZRT", "C", "D", "B", "\\$INDIRECT", "\\$ABS16D", "\\$ABS16B"}) {
        const MapSection m = map_section(map, name);
        if (m.found && m.length && m.end < kStackTop) floor = std::max(floor, m.end + 1);
    }
    return floor;
}

// The evaluator's RAM for the stack: from the floor (stack_floor) up to
// the stack's top H'FF00.
inline std::string stack_ram(unsigned long floor) {
    char text[48];
    std::snprintf(text, sizeof text, "--ram=H'%lX,H'%lX", floor, kStackTop - floor);
    return text;
}

struct PackedSection {
    const char* name;
    const char* what;
};
inline const PackedSection kPackedRom[] = {
    {"QZSTART", "start-up code"}, {"P", "program"}, {"QZRT", "run-time entries"}, {"C", "constants"}};
inline const PackedSection kPackedRam[] = {{"D", "initialised data"}, {"B", "uninitialised data"}};
inline const PackedSection kPackedTop[] = {{"$ABS16D", "16-bit addressed initialised data"},
                                           {"$ABS16B", "16-bit addressed uninitialised data"}};
constexpr unsigned long kTopLength = 0x7F00;   // of the top 32 KB, the evaluator's RAM

struct Layout {
    std::string start;   // the START operands; "" when the program does not fit
    std::string ram;     // the evaluator's RAM range for the data ("--ram=...")
    std::string problem; // why it does not fit, with the sections' lengths
};

// The packed layout of the sections whose lengths the sizing link's map
// `sizes` gives; `wide`: a CPU type in advanced mode; `top`: where the top
// 32 KB start for an -ABS16 build on such a type, else 0; `data_above`: the
// data of such a type go above the stack whatever their size (for a
// program whose stack needs more room than the data below it leave).
inline Layout packed_layout(const std::string& sizes, bool indirect, bool wide, unsigned long top = 0,
                            bool data_above = false) {
    Layout out;
    std::string lengths;
    unsigned long at = kPackedFrom, needed = 0;
    auto place = [&](const PackedSection& s) {
        const MapSection m = map_section(sizes, s.name[0] == '$' ? "\\" + std::string(s.name) : s.name);
        if (!m.found || m.length == 0) return;
        char text[80];
        std::snprintf(text, sizeof text, "%s%s H'%lX", lengths.empty() ? "" : ", ", s.what, m.length);
        lengths += text;
        out.start += std::string(out.start.empty() ? "" : ",") + s.name + "(" + address_text(at) + ")";
        needed += m.length;
        at = word_after(at + m.length - 1);
    };
    if (indirect) {
        const MapSection table = map_section(sizes, "\\$INDIRECT");
        if (table.found && table.length > kIndirectEnd) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "does not fit: its $INDIRECT table, H'%lX bytes, is longer than the first H'%lX bytes "
                          "that @@aa:8 reaches",
                          table.length, kIndirectEnd);
            out.problem = text;
            return out;
        }
        const unsigned long from = table.found ? indirect_table_at(table.length) : kIndirectFrom;
        char at_text[24];
        std::snprintf(at_text, sizeof at_text, "$INDIRECT(%04lX)", from);
        out.start = at_text;
        if (table.found) at = std::max(at, word_after(from + table.length - 1));
    }
    for (const PackedSection& s : kPackedRom) place(s);
    const unsigned long rom_end = at, floor = kStackTop - kStackRoom;
    if (wide && rom_end <= floor) {
        // Past the stack if they do not fit below it.
        unsigned long data = 0;
        for (const PackedSection& s : kPackedRam) data += map_section(sizes, s.name).length + 3;
        if (rom_end + data > floor || data_above) at = kWideData;
    }
    const unsigned long data_start = at;
    for (const PackedSection& s : kPackedRam) place(s);
    const bool low_fits = rom_end <= floor && (at <= floor || data_start == kWideData);
    const unsigned long low_end = at;
    if (top) {
        at = top;
        for (const PackedSection& s : kPackedTop) place(s);
    }
    if (low_fits && (!top || at <= top + kTopLength)) {
        at = low_end;
        char range[48];
        std::snprintf(range, sizeof range, "--ram=H'%lX,H'%lX", data_start, at - data_start);
        out.ram = range;
        return out;
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "does not fit the %s: its sections need H'%lX bytes from H'%lX with H'%lX bytes of stack below H'%lX (",
                  !low_fits || !top ? (wide ? "evaluator's layout" : "CPU type's 64 KB") : "top 32 KB that 16-bit addresses reach",
                  needed, kPackedFrom, kStackRoom, kStackTop);
    out.problem = text + lengths + ")";
    out.start.clear();
    return out;
}

// The hex digits the evaluator dumped for `symbol` ("SYMBOL ADDRESS: BB BB ...").
inline std::string dumped_hex(const std::vector<std::string>& lines, const std::string& symbol) {
    std::string hex;
    for (const std::string& line : lines) {
        if (line.rfind(symbol + " ", 0) != 0) continue;
        const std::size_t colon = line.find(": ");
        for (char c : line.substr(colon == std::string::npos ? line.size() : colon + 2))
            if (c != ' ') hex += c;
    }
    return hex;
}

// How the evaluator's run `r` stopped: its halt line ("halt: BUS ERROR at
// ..."), or, when it printed none, its exit code and signal.
inline std::string halt_line(const RunResult& r, const std::vector<std::string>& lines) {
    if (!lines.empty() && lines[0].rfind("halt: ", 0) == 0) return lines[0];
    return "no halt line, exit code " + std::to_string(r.exit_code) +
           (r.signal ? ", signal " + std::to_string(r.signal) : "");
}

// What the linker says of a symbol that no module defines (a warning: it
// links all the same).
inline const char* kUndefined = "UNDEFINED EXTERNAL SYMBOL";
// What it says of an address that does not fit the field that holds it (a
// 16-bit address of data that an -ABS16 build's first link put below the
// top 32 KB, as a program without constants has nothing there for them to
// follow): the packed layout places them.
inline const char* kRelocationOverflow = "RELOCATION SIZE OVERFLOW";

// Compiles r.c in `dir` for `cpu`, and each C source of `also` (a library,
// with the same options), links them with the modules in `support`, runs
// the program and reads the checksum, and the first `traced` values hashed
// of a program built with kTraceDefine. A link that leaves a symbol
// undefined fails (Stop::link, the linker's kUndefined lines).
inline Outcome build_and_run(const TempDir& dir, const TempDir& support, const std::string& cpu, bool optimize,
                             const std::vector<std::string>& options, unsigned long steps, std::size_t traced = 0,
                             const std::vector<std::string>& also = {}) {
    std::string modules = "r";
    for (const std::string& source : also) {
        if (std::string problem = evalrun::compile(dir, cpu, optimize, options, source); !problem.empty())
            return failed(Stop::compile, problem);
        modules += "," + source.substr(0, source.rfind('.'));
    }
    std::string problem = evalrun::compile(dir, cpu, optimize, options, "r.c");
    if (!problem.empty()) return failed(Stop::compile, problem);
    const std::string input = "INPUT " + support.file("s") + "," + modules + "," + support.file("rt") + "\n";
    const bool indirect = std::find(options.begin(), options.end(), "-INDIRECT") != options.end();
    std::string top;   // "" unless the data go to the top of the address space
    if (std::find(options.begin(), options.end(), "-ABS16") != options.end())
        for (const AddressTop& t : kTop)
            if (cpu == t.cpu) top = t.top;
    // The ROM: the program, the run-time entries and the constants.
    std::string rom = std::string(kStartCode) + ",QZRT(8000),C(0" + top + "8400)";
    auto link = [&](const std::string& bss) {
        dir.write("m.sub", input + rom + ",D(0" + top +
                               "A000)," + (indirect ? kIndirectAt : "") + "B(" + bss + ")\nOUTPUT m\nPRINT m\nEXIT\n");
        return qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
    };
    RunResult l = link("0" + top + "C000");
    bool relinked = false;   // the places were moved after an overlap
    if (l.exit_code == 0 && show(l).find(kOverlap) != std::string::npos) {
        relinked = true;
        const std::string map = dir.read_text("m.MAP");
        std::string bss = "0" + top + "C000";
        const std::string after = bss_after_data(map);
        if (!after.empty() && std::stoul(after, nullptr, 16) > std::stoul(bss, nullptr, 16)) bss = after;
        // The constants of an -ABS16 build stay at the top, where their
        // 16-bit addresses reach.
        const RomPlaces moved = top.empty() ? rom_after_program(map) : RomPlaces{};
        if (!moved.qzrt.empty())
            rom = std::string(kStartCode) + ",QZRT(" + moved.qzrt + "),C(" + moved.constants + ")";
        l = link(bss);
    }
    // The packed layout when the places above do not take the program.
    std::string data_ram;
    bool packed_done = false;   // the packed layout is linked
    const bool wide = std::any_of(std::begin(kTop), std::end(kTop), [&](const AddressTop& t) { return cpu == t.cpu; });
    Outcome unfit;
    // Links the packed layout; false with `unfit` set when it cannot.
    auto link_packed = [&](bool data_above) {
        auto cannot = [&](Outcome why) {
            unfit = std::move(why);
            return false;
        };
        dir.write("m.sub", input + "START " + kSizingStart +
                               (indirect ? kSizingIndirect : "") + (top.empty() ? "" : kSizingTop) +
                               "\nOUTPUT m\nPRINT m\nEXIT\n");
        RunResult sizing = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
        if (show(sizing).find(kOverflow) != std::string::npos)
            return cannot(failed(Stop::fit, "a section is longer than the address space\n" + show(sizing)));
        if (sizing.exit_code != 0) return cannot(failed(Stop::link, "qzlink failed\n" + show(sizing)));
        const Layout packed = packed_layout(dir.read_text("m.MAP"), indirect, wide,
                                            top.empty() ? 0 : std::stoul(top + "8000", nullptr, 16), data_above);
        if (packed.start.empty()) return cannot(failed(Stop::fit, packed.problem));
        dir.write("m.sub", input + "START " + packed.start +
                               "\nOUTPUT m\nPRINT m\nEXIT\n");
        l = qztest::run("qzlink", {"-subcommand=m.sub"}, in_dir(dir));
        data_ram = packed.ram;
        packed_done = true;
        return true;
    };
    // A relink that fails gives way to it too: constants moved after a
    // program past H'A000 can start where the uninitialised data do (214
    // DUPLICATE START ADDRESS SPECIFIED), and the program overlaps the
    // initialised data whatever the ROM's places.
    if (show(l).find(kOverflow) != std::string::npos || (relinked && l.exit_code != 0) ||
        (l.exit_code == 0 && (show(l).find(kOverlap) != std::string::npos ||
                              show(l).find(kRelocationOverflow) != std::string::npos ||
                              (top.empty() && data_past_stack_room(dir.read_text("m.MAP"))))))
        if (!link_packed(false)) return unfit;
    // A stack that runs into the sections below it: on a type in advanced
    // mode the data go above the stack, on another the sections are packed
    // low (when they are not yet), and the program runs again.
    for (bool data_above = false;;) {
        if (l.exit_code != 0 || show(l).find(kOverlap) != std::string::npos || show(l).find(kUndefined) != std::string::npos ||
            show(l).find(kRelocationOverflow) != std::string::npos)
            return failed(Stop::link, "qzlink failed\n" + show(l));
        RunResult v = qztest::run("qzconv", {"m.ABS"}, in_dir(dir));
        if (v.exit_code != 0) return failed(Stop::link, "qzconv failed\n" + show(v));
        const std::string map = dir.read_text("m.MAP");
        const unsigned long floor = stack_floor(map);
        std::vector<std::string> args = {"--cpu=" + cpu, kSp,         kRam, "--map=m.MAP", "--entry=$QZSTART",
                                         "--steps=" + std::to_string(steps), "--check-sp", "--dump=_qz_checksum,4"};
        if (floor) args.push_back("--stack-floor=H'" + address_text(floor));
        // The stack's RAM reaches down to the floor, below kRam's H'A000 when
        // the sections leave more room than that.
        if (floor && floor < kStackTop) args.push_back(stack_ram(floor));
        if (!top.empty()) args.push_back("--ram=H'" + top + "8000,H'7F00");
        if (!data_ram.empty()) args.push_back(data_ram);
        if (traced) args.push_back("--dump=_qz_trace," + std::to_string(traced * 4));
        args.push_back("m.MOT");
        qztest::RunOptions o = in_dir(dir);
        o.timeout_seconds = run_seconds(steps);
        RunResult r = qztest::run(QZEVAL, args, o);
        std::vector<std::string> lines = r.out_lines();
        if (r.timed_out)
            return failed(Stop::overtime, "the evaluator ran past its time limit of " +
                                              std::to_string(o.timeout_seconds) + " seconds before its " +
                                              std::to_string(steps) + " steps\n" + show(r));
        if (!lines.empty() && lines[0].rfind("halt: STEP LIMIT", 0) == 0)
            return failed(Stop::endless, "the run does not end within the step limit");
        if (!lines.empty() && lines[0].rfind("halt: STACK OVERFLOW", 0) == 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "its stack needs more than the H'%lX bytes below H'%lX that the sections under it leave\n",
                          kStackTop - floor, kStackTop);
            if (wide && !data_above) {
                data_above = true;
                if (!link_packed(true)) return unfit;
                continue;
            }
            if (!wide && !packed_done) {
                if (!link_packed(false)) return unfit;
                continue;
            }
            return failed(Stop::fit, text + show(r));
        }
        if (r.exit_code != 0 || lines.empty() || lines[0].rfind("halt: SLEEP ", 0) != 0)
            return failed(Stop::run, "the run did not end at SLEEP: " + halt_line(r, lines) + "\n" + show(r));
        Outcome out;
        out.checksum = dumped_hex(lines, "_qz_checksum");
        if (out.checksum.size() != 8) return failed(Stop::run, "no checksum dumped\n" + r.out);
        if (traced) out.trace = dumped_hex(lines, "_qz_trace");
        return out;
    }
}

// The support modules for every CPU type, in `support`; "" or what failed.
inline std::string build_all_support(std::map<std::string, TempDir>& support) {
    for (const char* cpu : kCpuTypes) {
        const std::string problem = evalrun::build_support(support[cpu], std::string("--cpu=") + cpu, kSp);
        if (!problem.empty()) return std::string(cpu) + ": " + problem;
    }
    return "";
}

// The message numbers of the user-level errors (2000-3999) in a compiler's
// output: a program the front end refuses is not the compiler's fault.
inline std::string user_errors(const std::string& out) {
    static const std::regex kError(R"(\b([23]\d{3}) \([EF]\))");
    std::set<std::string> numbers;
    for (std::sregex_iterator i(out.begin(), out.end(), kError), end; i != end; ++i) numbers.insert((*i)[1].str());
    std::string list;
    for (const std::string& n : numbers) list += (list.empty() ? "" : " ") + n;
    return list;
}

// A value hashed that differs between the host's build and a build.
struct Difference {
    std::size_t index;   // in the hashing order
    std::string name;
    unsigned long host;
    unsigned long build;
};

// Where a build's values part from the host's: the program `text` is
// written with kTraceDefine, the host's build prints the values it hashes,
// the build dumps them, and the first `shown` that differ are returned in
// order (none when the trace cannot tell). qz_trace holds kTraceMax values,
// so a program that hashes more is built again for each further kTraceMax
// (kTraceFrom names the first), until `shown` are found: a byte-order
// difference often lies only in the last globals hashed. Each run has
// `steps` (a build that ends only past kSteps needs more).
inline std::vector<Difference> first_differences(const std::string& text, const TempDir& support,
                                                 const std::string& cpu, bool optimize,
                                                 const std::vector<std::string>& options, std::size_t shown,
                                                 unsigned long steps = kSteps) {
    TempDir dir;
    write_program(dir, text);
    dir.write("r.c", std::string("#define ") + kTraceDefine + "\n" + kWrapper);
    std::vector<Traced> host;
    if (!host_checksum(dir, &host).problem.empty() || host.empty()) return {};
    std::vector<Difference> found;
    for (std::size_t from = 0; from < host.size() && found.size() < shown; from += kTraceMax) {
        const std::size_t count = std::min(kTraceMax, host.size() - from);
        dir.write("r.c", std::string("#define ") + kTraceDefine + "\n#define " + kTraceFrom + " " +
                             std::to_string(from) + "L\n" + kWrapper);
        const Outcome run = build_and_run(dir, support, cpu, optimize, options, steps, count);
        if (run.trace.size() != count * 8) return found;
        for (std::size_t i = 0; i < count && found.size() < shown; ++i) {
            const unsigned long value = std::stoul(run.trace.substr(i * 8, 8), nullptr, 16);
            const Traced& h = host[from + i];
            if (value != h.value) found.push_back({from + i, h.name, h.value, value});
        }
    }
    return found;
}

// The differences as the messages show them.
inline std::string describe(const std::vector<Difference>& found) {
    std::string text;
    for (const Difference& d : found) {
        char line[200];
        std::snprintf(line, sizeof line, "\n  value %zu hashed, %s: the host's %08lX, this build's %08lX", d.index,
                      d.name.c_str(), d.host, d.build);
        text += line;
    }
    return text.empty() ? "" : "\nthe first values that differ:" + text;
}

} // namespace csrun
