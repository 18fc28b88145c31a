// qzeval: runs a program for the target from its S-record file and reports
// how it stopped, the registers and the requested memory.
//
//   qzeval --cpu=<type>[:width] [--sp=<n>] [--steps=<n>] [--ram=<address>,<length>]...
//          [--map=<link map>] [--entry=<address or symbol>] [--dump=<symbol or address>,<length>]...
//          [--check-sp] [--check-divide] [--stack-floor=<address>] <S-record file>
//   qzeval --cpu=<type> --runtime-module=<file>   writes the run-time entry module
//   qzeval --cpu=<type> --sp=<n> --startup-module=<file>   writes the start-up module
//
// --cpu-code=<0-7> names the type by the compiler's CPU code instead (code 0:
// V10 whose register save routines include R1).
//
// --check-sp checks every RTS that ends a call made by JSR or BSR: it must
// return to the call's return address with SP where it was before the call,
// else the run stops with STACK MISMATCH.
//
// --check-divide stops the run with ZERO DIVIDE at an integer division or
// remainder by zero (DIVXU, DIVXS or a run-time routine); without it the
// destination is left as it was.
//
// --stack-floor stops the run with STACK OVERFLOW at the first instruction
// that takes SP below the address given (the end of the data under the
// stack, say); SP must start above it.
//
// Numbers are decimal, H'hex or 0xhex. Exit 0 after SLEEP, 2 otherwise.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/eval/eval.h"

namespace {

using namespace qzeval;

bool parse_number(const std::string& text, std::uint32_t& v) {
    std::size_t i = 0;
    int base = 10;
    if (text.size() > 2 && (text[0] == 'H' || text[0] == 'h') && text[1] == '\'') { base = 16; i = 2; }
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) { base = 16; i = 2; }
    if (i >= text.size()) return false;
    std::uint64_t n = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (d >= base) return false;
        n = n * base + std::uint64_t(d);
        if (n > 0xFFFFFFFFull) return false;
    }
    v = std::uint32_t(n);
    return true;
}

struct Dump {
    std::string what;
    std::uint32_t length = 0;
};

struct Options {
    const CpuType* cpu = nullptr;
    int width = 0;
    bool code0 = false;
    bool check_sp = false;
    bool check_divide = false;
    bool has_sp = false;
    std::uint32_t sp = 0;
    std::uint32_t stack_floor = 0;
    std::uint64_t steps = 10000000;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ram;
    std::vector<Dump> dumps;
    std::string map, entry, input, runtime_module, startup_module;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "qzeval: %s\n", message.c_str());
    return 2;
}

bool split_pair(const std::string& text, std::string& a, std::string& b) {
    std::size_t comma = text.rfind(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 >= text.size()) return false;
    a = text.substr(0, comma);
    b = text.substr(comma + 1);
    return true;
}

// Parses the command line; "" or the message of the first error.
std::string parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name, std::string& out) {
            std::string prefix = std::string(name) + "=";
            if (arg.compare(0, prefix.size(), prefix) != 0) return false;
            out = arg.substr(prefix.size());
            return true;
        };
        std::string v, a, b;
        if (value("--cpu", v)) {
            std::string name = v, w;
            std::size_t colon = v.find(':');
            if (colon != std::string::npos) { name = v.substr(0, colon); w = v.substr(colon + 1); }
            o.cpu = find_cpu(name);
            if (!o.cpu) return "unknown CPU type " + v;
            o.width = o.cpu->default_width;
            if (!w.empty()) {
                std::uint32_t n = 0;
                int bit = -1;
                if (parse_number(w, n)) bit = n == 16 ? 0 : n == 20 ? 1 : n == 24 ? 2 : n == 28 ? 3 : n == 32 ? 4 : -1;
                if (!o.cpu->advanced || bit < 0 || !(o.cpu->widths & (1 << bit))) return "bad address width in " + arg;
                o.width = int(n);
            }
        } else if (value("--cpu-code", v)) {
            static const char* const kByCode[8] = {"V10", "V10", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};
            std::uint32_t code = 0;
            if (!parse_number(v, code) || code > 7) return "bad CPU code in " + arg;
            o.cpu = find_cpu(kByCode[code]);
            o.width = o.cpu->default_width;
            o.code0 = code == 0;
        } else if (value("--sp", v)) {
            if (!parse_number(v, o.sp)) return "bad number in " + arg;
            o.has_sp = true;
        } else if (value("--steps", v)) {
            std::uint32_t n = 0;
            if (!parse_number(v, n)) return "bad number in " + arg;
            o.steps = n;
        } else if (value("--ram", v)) {
            std::uint32_t start = 0, length = 0;
            if (!split_pair(v, a, b) || !parse_number(a, start) || !parse_number(b, length)) return "bad range in " + arg;
            o.ram.emplace_back(start, length);
        } else if (value("--dump", v)) {
            std::uint32_t length = 0;
            if (!split_pair(v, a, b) || !parse_number(b, length)) return "bad dump in " + arg;
            o.dumps.push_back({a, length});
        } else if (value("--map", v)) {
            o.map = v;
        } else if (value("--entry", v)) {
            o.entry = v;
        } else if (value("--runtime-module", v)) {
            o.runtime_module = v;
        } else if (value("--startup-module", v)) {
            o.startup_module = v;
        } else if (value("--stack-floor", v)) {
            if (!parse_number(v, o.stack_floor)) return "bad number in " + arg;
        } else if (arg == "--check-sp") {
            o.check_sp = true;
        } else if (arg == "--check-divide") {
            o.check_divide = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            return "more than one input file";
        }
    }
    if (!o.cpu) return "no CPU type (--cpu=)";
    if (!o.startup_module.empty() && !o.has_sp) return "the start-up module needs --sp=";
    if (o.stack_floor && (!o.has_sp || o.sp <= o.stack_floor)) return "--stack-floor needs --sp= above it";
    if (o.input.empty() && o.runtime_module.empty() && o.startup_module.empty()) return "no S-record file";
    return "";
}

// An address given as a number or a symbol of the link map.
bool address_of(const std::string& text, const Symbols& symbols, std::uint32_t& v) {
    if (parse_number(text, v)) return true;
    auto it = symbols.by_name.find(text);
    if (it == symbols.by_name.end()) return false;
    v = it->second;
    return true;
}

int run_main(int argc, char** argv) {
    Options o;
    std::string problem = parse(argc, argv, o);
    if (!problem.empty()) return fail(problem);
    if (!o.runtime_module.empty() || !o.startup_module.empty()) {
        const std::string& name = o.runtime_module.empty() ? o.startup_module : o.runtime_module;
        std::string text = o.runtime_module.empty() ? startup_module_source(*o.cpu, o.sp) : runtime_module_source(*o.cpu);
        host::OutputFile out;
        if (!out.open(name, false) || !out.write(text) || !out.commit()) return fail(name + ": cannot write");
        return 0;
    }
    Machine m;
    m.cpu = o.cpu;
    m.code0 = o.code0;
    m.check_sp = o.check_sp;
    m.check_divide = o.check_divide;
    m.width = std::uint8_t(o.width);
    m.amask = o.width >= 32 ? 0xFFFFFFFFu : ((1u << o.width) - 1);
    m.stack_floor = o.stack_floor & m.amask;
    bool has_entry = false;
    std::uint32_t entry = 0;
    std::string error;
    if (!read_srecords(o.input, m, has_entry, entry, error)) return fail(error);
    Symbols symbols;
    if (!o.map.empty() && !read_link_map(o.map, symbols, error)) return fail(error);
    for (int i = 0; i < rt_count; ++i) {
        auto it = symbols.by_name.find(std::string(rt_names[i]) + "$3");
        if (it == symbols.by_name.end()) continue;
        std::uint32_t a = it->second & m.amask;
        m.rt_entries[a] = i;
        if (m.rt_low > m.rt_high) m.rt_low = m.rt_high = a;
        m.rt_low = std::min(m.rt_low, a);
        m.rt_high = std::max(m.rt_high, a);
    }
    for (const auto& [start, length] : o.ram) m.mem.allow_range(start & m.amask, length);
    if (!o.entry.empty()) {
        if (!address_of(o.entry, symbols, entry)) return fail("unknown entry " + o.entry);
        has_entry = true;
    }
    if (!has_entry) return fail(o.input + ": no entry address (end record or --entry=)");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dumps;
    for (const Dump& d : o.dumps) {
        std::uint32_t a = 0;
        if (!address_of(d.what, symbols, a)) return fail("unknown symbol " + d.what);
        dumps.emplace_back(a & m.amask, d.length);
    }
    m.pc = entry & m.amask;
    if (o.has_sp) m.er[7] = o.sp;
    run(m, Decoder::of(o.cpu->group), o.steps);
    std::string text = report(m);
    for (std::size_t i = 0; i < dumps.size(); ++i) text += dump_line(m, o.dumps[i].what, dumps[i].first, dumps[i].second);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return m.halt == Halt::sleep ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) { return run_main(argc, argv); }
