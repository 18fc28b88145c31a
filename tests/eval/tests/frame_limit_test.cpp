// The largest frame of a function on the normal-mode types, on the whole
// chain at OPTIMIZE=0, OPTIMIZE=1 and -SPEED: a local array of 32,767 or
// 32,768 bytes (32,768 or more once rounded to even), with registers saved
// beside it or none, gives 3202 (F) ILLEGAL STACK ACCESS, and the
// largest array that compiles, found from 32,766 down, runs right: its
// first and last bytes written and read back through the frame and through
// a pointer in a called function, the saved register's variable kept across
// the call, the stack pointer back where it was and the data below the
// stack untouched.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/harness.h"

namespace {

using qztest::TempDir;

// How big keeps registers: as every function does (big has no local but
// the array), with a register variable beside the array (its register
// saved beside the frame), or under #pragma noregsave (it saves none, not
// even the one that allocates its frame on V10 and V10E).
enum Saves { kUsual, kRegister, kNone };
const char* const kSavesNames[] = {"the usual saves", "a register variable saved", "no register saved"};

// The program with an array of `n` bytes in big.
std::string program(long n, Saves saves) {
    const std::string last = std::to_string(n - 1);
    const bool reg = saves == kRegister;
    return std::string(saves == kNone ? "#pragma noregsave(big)\n" : "") +
           "char *q;\n"
           "int lo, hi, lo2, hi2, kept, guard = 0x1234, after;\n"
           "void touch(char *p) { p[0] = 0x11; p[" + last + "] = 0x22; q = p; }\n"
           "void big(void)\n"
           "{\n" +
           (reg ? "    register int r;\n" : "") +
           "    char b[" + std::to_string(n) + "];\n" +
           (reg ? "    r = guard + 1;\n" : "") +
           "    b[0] = 0x33;\n"
           "    b[" + last + "] = 0x44;\n"
           "    lo = b[0];\n"
           "    hi = b[" + last + "];\n"
           "    touch(b);\n"
           "    lo2 = b[0];\n"
           "    hi2 = b[" + last + "];\n"
           "    kept = " + (reg ? "r" : "guard + 1") + ";\n"
           "}\n"
           "void main(void) { big(); after = guard; }\n";
}

// The stack from H'FF00 down past H'8000: the code and constants below
// H'4800, the data above them, RAM from there.
const evalrun::Layout kLowLayout = {"START QZSTART(1000),P(1100),QZRT(3000),C(4000),D(4800),B(5000)",
                                    "--ram=H'4800,H'B700"};

const std::pair<const char*, const char*> kExpected[] = {
    {"lo", "00 33"}, {"hi", "00 44"}, {"lo2", "00 11"}, {"hi2", "00 22"}, {"kept", "12 35"}, {"after", "12 34"},
};

class EvalFrameLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(EvalFrameLimit, LargestFrameRunsAndOneMoreIsRefused) {
    const std::string cpu = GetParam();
    const std::string cpu_option = "--cpu=" + cpu;
    TempDir dir;
    ASSERT_EQ(evalrun::build_support(dir, cpu_option, evalrun::kSp), "");
    for (const evalrun::Build& b : evalrun::kLevelBuilds) {
        for (Saves saves : {kUsual, kRegister, kNone}) {
            SCOPED_TRACE(cpu + " at " + b.label + ", " + kSavesNames[saves]);
            for (long n : {32768L, 32767L}) {
                dir.write("big.c", program(n, saves));
                const std::string fault = evalrun::compile(dir, cpu, b.optimize, b.options, "big.c");
                EXPECT_NE(fault.find("3202 (F)  ILLEGAL STACK ACCESS"), std::string::npos) << n << ": " << fault;
            }
            long n = 32766;
            std::string fault;
            for (; n > 32700; n -= 2) {
                dir.write("big.c", program(n, saves));
                fault = evalrun::compile(dir, cpu, b.optimize, b.options, "big.c");
                if (fault.empty()) break;
                EXPECT_NE(fault.find("3202 (F)  ILLEGAL STACK ACCESS"), std::string::npos) << n << ": " << fault;
            }
            ASSERT_EQ(fault, "") << "no array above 32,700 bytes compiles";
            SCOPED_TRACE("an array of " + std::to_string(n) + " bytes");
            std::vector<std::pair<std::string, std::size_t>> dumps;
            for (const auto& [name, bytes] : kExpected) dumps.emplace_back(name, 2);
            std::map<std::string, std::string> got;
            ASSERT_EQ(evalrun::link_and_run(dir, "big", cpu_option, dumps, got, nullptr, kLowLayout), "");
            for (const auto& [name, bytes] : kExpected) EXPECT_EQ(got[name], bytes) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, EvalFrameLimit, ::testing::Values("V10", "V10E", "V20XN", "V400N", "V480N"));

} // namespace
