// Shifts by constant counts near the operand's width (a char by 6-8, an
// int by 7-15, a long by 15-31), left and right, as values and compound
// assignments, signed and unsigned, on an operand in each kind of home: a
// parameter that arrives in the first, second or third argument register
// (R0, E0, R1, E1, R0L, R0H, R1L, R1H, ER0, ER1) or on the stack, which the
// function keeps in the matching part of a register it saves (E0's in E5,
// R1L's in R4L) or, optimized, wherever the allocator puts it; and a
// register local after 0 to 5 other register locals (R5, E5, R4, E4, R3,
// E3, their bytes, ER5-ER3, the stack). A signed int in an upper half En
// shifted right by 15 is a sign fill that works on the word's upper byte,
// which an En does not have: qzgen asked for a byte of E5 and qzemit
// stopped with 4774. Each row of kPlaces gives one function per operand
// type of kTypes (tests/qzt.h types: int 16 bits), which stores every
// shift of its operand x into w or l. The programs are compiled by qzcc for
// every CPU type at OPTIMIZE=0, OPTIMIZE=1 and -SPEED, run on the
// evaluator, and each value compared with that of the host's build of the
// same program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using evalrun::Build;
using qztest::TempDir;

// An operand type, the type its shifts' values are stored as (a char
// promoted to int), the value passed (the top bit set: a signed right
// shift fills with ones) and the counts. Longs go to the array l, the
// others to w.
struct Type {
    const char* name;
    const char* value_type;
    const char* value;
    std::vector<int> counts;
};

const Type kTypes[] = {
    {"int8_t", "uint16_t", "-0x4B", {6, 7, 8}},
    {"uint8_t", "uint16_t", "0xB5u", {6, 7, 8}},
    {"int16_t", "uint16_t", "-0x4A5D", {7, 8, 14, 15}},
    {"uint16_t", "uint16_t", "0xB5A3u", {7, 8, 14, 15}},
    {"int32_t", "uint32_t", "-0x4A5C391FL", {15, 16, 24, 30, 31}},
    {"uint32_t", "uint32_t", "0xB5A3C6E1ul", {15, 16, 24, 30, 31}},
};

bool is_long(const Type& t) { return std::string_view(t.value_type) == "uint32_t"; }

// Where x lives: the parameters before it (with the arguments passed for
// them), or, for a register local, how many register locals come first.
struct Place {
    const char* params;
    const char* args;
    int locals;   // -1: x is the parameter itself
};

const Place kPlaces[] = {
    {"", "", -1},
    {"int16_t a, ", "2, ", -1},
    {"int8_t a, ", "1, ", -1},
    {"int16_t a, int16_t b, ", "2, 3, ", -1},
    {"int16_t a, int16_t b, int16_t c, ", "2, 3, 4, ", -1},
    {"int32_t c, int8_t a, ", "5L, 1, ", -1},
    {"int8_t a, int32_t c, ", "1, 5L, ", -1},
    {"int32_t c, int32_t d, ", "5L, 6L, ", -1},
    {"", "", 0},
    {"", "", 1},
    {"", "", 2},
    {"", "", 3},
    {"", "", 5},
};

// Four values per count: x >> n, x << n, x >>= n and x <<= n (x read back
// from the global gN after each compound assignment).
std::size_t values_of(const Type& t) { return 4 * t.counts.size(); }

// The places one program holds: code for all of them at once overflows the
// program's room on the base core.
constexpr std::size_t kPlacesPerProgram = 5;
using Places = std::span<const Place>;

// The values of the array w (long = false) or l of a program.
std::size_t total(Places places, bool long_values) {
    std::size_t n = 0;
    for (const Type& t : kTypes)
        if (is_long(t) == long_values) n += values_of(t);
    return n * places.size();
}

// The function that shifts x of type t (kTypes[type]) at place p; its
// values go to its array from `at` on.
std::string function_text(std::size_t type, const Place& p, const std::string& name, std::size_t at) {
    const Type& t = kTypes[type];
    const std::string tname = t.name, global = "g" + std::to_string(type);
    const char* array = is_long(t) ? "l" : "w";
    std::string text = "void " + name + "(" + p.params + tname + (p.locals < 0 ? " x" : " x0") + ")\n{\n";
    std::string keep;
    if (p.locals >= 0) {
        for (int i = 0; i < p.locals; ++i) {
            text += "    register int16_t k" + std::to_string(i) + " = gk;\n";
            keep += " + k" + std::to_string(i);
        }
        // The locals live across a call, so that the optimizer keeps them
        // in registers the call leaves alone.
        text += "    register " + tname + " x = x0;\n    touch();\n";
    }
    auto put = [&](const std::string& value) {
        text += std::string("    ") + array + "[" + std::to_string(at++) + "] = (" + t.value_type + ")" + value + ";\n";
    };
    for (int n : t.counts) {
        const std::string c = std::to_string(n);
        put("(x >> " + c + ")");
        put("(x << " + c + ")");
    }
    for (int n : t.counts) {
        for (const char* op : {" >>= ", " <<= "}) {
            text += "    x" + std::string(op) + std::to_string(n) + ";\n";
            put("x");
            text += "    x = " + global + ";\n";
        }
    }
    if (!keep.empty()) text += "    gk = (int16_t)(0" + keep + ");\n";
    return text + "}\n";
}

std::string program_text(Places places) {
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(w) QZT_SHOW_ARRAY(l)\n"
                       "int16_t gk = 3, gt;\n"
                       "uint16_t w[" + std::to_string(total(places, false)) + "];\n"
                       "uint32_t l[" + std::to_string(total(places, true)) + "];\n"
                       "void touch(void) { gt++; }\n";
    for (std::size_t i = 0; i < std::size(kTypes); ++i)
        text += std::string(kTypes[i].name) + " g" + std::to_string(i) + " = " + kTypes[i].value + ";\n";
    std::string calls;
    std::size_t at[2] = {0, 0}, k = 0;
    for (const Place& p : places)
        for (std::size_t i = 0; i < std::size(kTypes); ++i) {
            const Type& t = kTypes[i];
            const std::string f = "f" + std::to_string(k++);
            text += function_text(i, p, f, at[is_long(t)]);
            at[is_long(t)] += values_of(t);
            calls += "    " + f + "(" + p.args + t.value + ");\n";
        }
    return text + "void main(void)\n{\n" + calls + "}\n";
}

// What value `index` of the array w (long = false) or l is: its
// function's place and type, and the shift.
std::string describe(Places places, bool long_values, std::size_t index) {
    for (const Place& p : places)
        for (const Type& t : kTypes) {
            if (is_long(t) != long_values) continue;
            if (index >= values_of(t)) {
                index -= values_of(t);
                continue;
            }
            const std::size_t half = 2 * t.counts.size();
            const bool compound = index >= half;
            const std::size_t i = compound ? index - half : index;
            const char* op = i % 2 == 0 ? (compound ? ">>=" : ">>") : (compound ? "<<=" : "<<");
            const std::string where = p.locals >= 0 ? "register local after " + std::to_string(p.locals) + " others"
                                      : *p.params ? std::string("parameter after (") + p.params + ")"
                                                  : std::string("first parameter");
            return std::string(t.name) + " x = " + t.value + ", " + where + ": x " + op + " " +
                   std::to_string(t.counts[i / 2]);
        }
    return "?";
}

// The values of w and l, of the host's build (`printed`, its line per
// array) or of a run (the arrays' dumps).
struct Values {
    std::vector<std::string> w, l;
};

std::string read_host(Places places, const std::string& printed, Values& v) {
    std::stringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("w ", 0) == 0) v.w = evalrun::values_of(line.substr(2), 2);
        if (line.rfind("l ", 0) == 0) v.l = evalrun::values_of(line.substr(2), 4);
    }
    const bool whole = v.w.size() == total(places, false) && v.l.size() == total(places, true);
    return whole ? "" : "the host's build shows\n" + printed;
}

std::string run_build(Places places, const TempDir& dir, const std::string& cpu, Values& v) {
    std::map<std::string, std::string> got;
    const std::string fault = evalrun::link_and_run(
        dir, "shifts", "--cpu=" + cpu, {{"w", 2 * total(places, false)}, {"l", 4 * total(places, true)}}, got);
    if (!fault.empty()) return fault;
    v.w = evalrun::values_of(got["w"], 2);
    v.l = evalrun::values_of(got["l"], 4);
    const bool whole = v.w.size() == total(places, false) && v.l.size() == total(places, true);
    return whole ? "" : "the dumps of w and l are short";
}

class ExprShiftOperandsRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprShiftOperandsRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    for (std::size_t first = 0; first < std::size(kPlaces); first += kPlacesPerProgram) {
        const Places places = Places(kPlaces).subspan(first, std::min(kPlacesPerProgram, std::size(kPlaces) - first));
        TempDir dir;
        ASSERT_EQ(evalrun::write_qzt_program(dir, "shifts.c", program_text(places)), "");
        std::string printed;
        ASSERT_EQ(evalrun::host_run(dir.path(), dir.file("shifts.c"), "host", printed), "");
        Values host;
        ASSERT_EQ(read_host(places, printed, host), "");
        ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
        for (const Build& b : evalrun::kLevelBuilds) {
            Values got;
            std::string fault = evalrun::compile(dir, cpu, b.optimize, b.options, "shifts.c");
            if (fault.empty()) fault = run_build(places, dir, cpu, got);
            if (!fault.empty()) {
                ADD_FAILURE() << cpu << " at " << b.label << ", places from " << first << ": " << fault;
                continue;
            }
            for (std::size_t k = 0; k < got.w.size(); ++k)
                EXPECT_EQ(got.w[k], host.w[k]) << cpu << " at " << b.label << ": " << describe(places, false, k);
            for (std::size_t k = 0; k < got.l.size(); ++k)
                EXPECT_EQ(got.l[k], host.l[k]) << cpu << " at " << b.label << ": " << describe(places, true, k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprShiftOperandsRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
