// Functions that the optimizer copies unoptimised because they pass one of
// its limits (I0100 FUNCTION NOT OPTIMIZED): each of their expressions is
// simplified on its own under a holder node, which stood for an IF, so that
// the value of a `return` was taken for a truth value. The rules that may
// change a truth value's width then dropped the widening cast of a return
// value (`return (uint32_t)(a != b);` came back with the upper word that
// the registers held before, as the 470-line function of the N5 program
// g0004.c did at OPTIMIZE=1 and -SPEED on every CPU type) and left a
// bitwise operation or a complement narrowed to char in an int function.
// Each row of kRows is the body of one case of a function of its return
// type: a return of a value, or a switch whose selector the same rules
// meet. The functions are padded past the optimizer's node pool by
// statements of many constant terms (which fold away, so the code stays
// small), and call spoil() before the rows, so that the registers hold
// other bits than a value's widening gives. One program per CPU type is
// compiled by qzcc at OPTIMIZE=0, OPTIMIZE=1 and -SPEED, run on the
// evaluator, and each value compared with that of the host's build; the
// optimizer is first checked to copy every padded function at OPTIMIZE=1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"
#include "host/host.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// A case of the function returning `type`, over the parameters
// a, b (uint16_t), i (int16_t), u (uint16_t), c, d (int8_t), uc (uint8_t).
struct Row {
    const char* type;
    const char* body;
};

const Row kRows[] = {
    // Widening casts of a return value.
    {"uint32_t", "return (uint32_t)(a != b);"},
    {"uint32_t", "return a != b;"},
    {"uint32_t", "return u;"},
    {"uint32_t", "return uc & 0x80;"},
    {"int32_t", "return i;"},
    {"int32_t", "return c;"},
    {"int32_t", "return uc;"},
    {"int32_t", "return c ^ d;"},
    {"int32_t", "return i & 0x7F;"},
    {"int32_t", "return ~i;"},
    {"int32_t", "return (int32_t)((i / 2) - ((int16_t)u / 2));"},
    {"uint16_t", "return uc;"},
    {"uint16_t", "return uc | 0x40;"},
    // Operations on chars done in 8 bits, returned as an int.
    {"int16_t", "return c;"},
    {"int16_t", "return c & 0x7F;"},
    {"int16_t", "return c ^ d;"},
    {"int16_t", "return ~c;"},
    {"int16_t", "return -c;"},
    {"int16_t", "return uc & 0x80;"},
    {"int16_t", "return (c & 0x7F) != 0;"},
    // The same under a switch.
    {"int16_t", "switch (c) { case 200: return 1; case -56: return 2; case -128: return 4; } return 3;"},
    {"int16_t", "switch (c ^ d) { case 0x185: return 1; case -123: return 2; case 0x35: return 4; } return 3;"},
    {"int16_t", "switch (uc & 0x7F) { case 0x141: return 1; case 0x41: return 2; case 0x7F: return 4; } return 3;"},
    {"int16_t", "switch (-c) { case -128: return 1; case 128: return 2; case 56: return 4; } return 3;"},
    {"int16_t", "switch (~c) { case 0x137: return 1; case 127: return 2; case 55: return 4; } return 3;"},
    {"int16_t", "switch ((int32_t)i) { case 0x1FFFDL: return 1; case -3L: return 2; case 32767L: return 4; } "
                "return 3;"},
};

// The arguments of the calls: a, b, i, u, c, d, uc.
const char* const kArguments[] = {
    "7u, 0xFFFFu, -3, 0x8001u, -128, 5, 0xC1",
    "0x1234u, 0x1234u, 32767, 0xFFFFu, -56, -3, 0x7F",
};

// The return types in the order of their first row: function fN returns
// the Nth.
std::vector<std::string> return_types() {
    std::vector<std::string> types;
    for (const Row& row : kRows)
        if (std::find(types.begin(), types.end(), row.type) == types.end()) types.push_back(row.type);
    return types;
}

// A statement of 40 constant terms, 81 nodes as the optimizer reads it: 55
// of them pass its pool of 4096 nodes.
std::string padding() {
    std::string terms = "1";
    for (int t = 1; t < 40; ++t) terms += " + 1";
    std::string text;
    for (int s = 0; s < 55; ++s) text += "    x ^= " + terms + ";\n";
    return text;
}

// The program: r[row * calls + call] the value of the row's case.
std::string program_text() {
    const std::vector<std::string> types = return_types();
    const std::string count = std::to_string(std::size(kRows) * std::size(kArguments));
    std::string text = "#include \"qzt.h\"\n"
                       "#define QZT_RESULTS QZT_SHOW_ARRAY(r)\n"
                       "uint32_t r[" + count + "];\n"
                       "uint16_t sink;\n"
                       "uint32_t spoiled;\n"
                       "void spoil(uint32_t v, uint32_t w) { spoiled = v ^ w; }\n";
    const std::string pad = padding();
    for (std::size_t f = 0; f < types.size(); ++f) {
        text += types[f] + " f" + std::to_string(f) +
                "(int16_t k, uint16_t a, uint16_t b, int16_t i, uint16_t u, int8_t c, int8_t d, uint8_t uc)\n"
                "{\n    uint16_t x = a;\n" + pad + "    sink = x;\n    spoil(0x5A5A5A5AUL, 0xA5A5A5A5UL);\n"
                "    switch (k) {\n";
        for (std::size_t k = 0; k < std::size(kRows); ++k)
            if (kRows[k].type == types[f]) text += "    case " + std::to_string(k) + ": { " + kRows[k].body + " }\n";
        text += "    }\n    return 0;\n}\n";
    }
    text += "void main(void)\n{\n";
    for (std::size_t k = 0; k < std::size(kRows); ++k) {
        const std::size_t f = static_cast<std::size_t>(
            std::find(types.begin(), types.end(), kRows[k].type) - types.begin());
        for (std::size_t c = 0; c < std::size(kArguments); ++c)
            text += "    r[" + std::to_string(k * std::size(kArguments) + c) + "] = (uint32_t)f" + std::to_string(f) +
                    "(" + std::to_string(k) + ", " + kArguments[c] + ");\n";
    }
    return text + "}\n";
}

// What qzopt prints for `source` in `dir` at OPTIMIZE=1 on `cpu` with its
// information messages on (MSG 1, which no qzcc option sets), into
// `printed`; "" or what failed.
std::string optimizer_messages(const TempDir& dir, const std::string& cpu, const std::string& source,
                               std::string& printed) {
    qztest::RunResult c = qztest::run("qzcc", {"-CPU=" + cpu, "-EXTRA=(c=5)", source}, evalrun::in_dir(dir));
    if (c.exit_code != 0) return "qzcc failed\n" + evalrun::show(c);
    const std::string base = source.substr(0, source.size() - 2);
    const std::string ilc = dir.file(base + ".ilc");
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    if (cm_read_control_file(ilc, extra, block, text) != 0) return "cannot read " + ilc;
    block.MSG = 1;
    std::remove(ilc.c_str());
    if (cm_write_control_file(ilc, extra, block, text) != 0) return "cannot write " + ilc;
    for (const char* pass : {"qzfront", "qzopt"}) {
        qztest::RunResult r = qztest::run(pass, {"-v", "BS1.0E", base + ".ilc"}, evalrun::in_dir(dir));
        // A pass ends with 1 after success, 3 or 5 with a message.
        if (r.exit_code < 1 || r.exit_code > 6) return std::string(pass) + " failed\n" + evalrun::show(r);
        printed = r.out;
    }
    return "";
}

std::string call_of(std::size_t n) {
    const Row& row = kRows[n / std::size(kArguments)];
    return std::string(row.type) + " f(...) { " + row.body + " } of (a, b, i, u, c, d, uc) = (" +
           kArguments[n % std::size(kArguments)] + ")";
}

class ExprCopiedFunctionsRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprCopiedFunctionsRun, EveryBuildGivesTheHostsValues) {
    const std::string cpu = GetParam();
    if (!host::file_exists("/usr/bin/cc")) GTEST_SKIP() << "no host C compiler";
    TempDir dir;
    const std::size_t count = std::size(kRows) * std::size(kArguments);
    ASSERT_EQ(evalrun::write_qzt_program(dir, "copied.c", program_text()), "");
    std::string messages;
    ASSERT_EQ(optimizer_messages(dir, cpu, "copied.c", messages), "");
    for (std::size_t f = 0; f < return_types().size(); ++f)
        EXPECT_NE(messages.find("0100 (I)  FUNCTION NOT OPTIMIZED: \"f" + std::to_string(f) + "\""), std::string::npos)
            << messages;
    std::vector<std::string> host;
    ASSERT_EQ(evalrun::host_values(dir, "copied.c", count, 4, host), "");
    ASSERT_EQ(evalrun::build_support(dir, "--cpu=" + cpu, evalrun::kSp), "") << cpu;
    EXPECT_EQ(evalrun::values_at_levels(dir, cpu, "copied.c", 4, host, call_of), "");
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprCopiedFunctionsRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
