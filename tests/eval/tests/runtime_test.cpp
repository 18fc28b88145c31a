// The run-time routines performed natively: a JSR to a routine's entry runs
// it with the compiler's conventions and returns to the caller.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/eval/eval.h"

using namespace qzeval;

namespace {

constexpr std::uint32_t kCode = 0x1000, kEntries = 0x4000, kData = 0x2000, kStack = 0x3000;

int routine(const char* name) {
    for (int i = 0; i < rt_count; ++i)
        if (std::strcmp(rt_names[i], name) == 0) return i;
    ADD_FAILURE() << "no routine " << name;
    return 0;
}

// `before` (bytes run before the call), JSR @routine, `after`, SLEEP; the
// routine entries at H'4000 (two bytes each), RAM from H'2000 to the stack
// at H'3000.
struct Call {
    Machine m;
    const Decoder& d;
    Call(const char* cpu, const char* name, std::vector<std::uint8_t> after = {})
        : d(Decoder::of(find_cpu(cpu)->group)) {
        m.cpu = find_cpu(cpu);
        m.width = m.cpu->default_width;
        m.amask = m.width >= 32 ? 0xFFFFFFFFu : ((1u << m.width) - 1);
        std::uint32_t entry = kEntries + 2 * std::uint32_t(routine(name));
        std::vector<std::uint8_t> code = {0x5E, std::uint8_t(entry >> 16), std::uint8_t(entry >> 8), std::uint8_t(entry)};
        code.insert(code.end(), after.begin(), after.end());
        code.push_back(0x01);
        code.push_back(0x80);
        std::uint32_t a = kCode;
        for (std::uint8_t b : code) m.mem.load(a++, b);
        for (int i = 0; i < rt_count; ++i) {
            m.mem.load(kEntries + 2 * i, 0x56);
            m.mem.load(kEntries + 2 * i + 1, 0x00);
            m.rt_entries[kEntries + 2 * i] = i;
        }
        m.rt_low = kEntries;
        m.rt_high = kEntries + 2 * (rt_count - 1);
        m.mem.allow_range(kData, kStack - kData);
        m.pc = kCode;
        m.er[7] = kStack;
    }
    void go() {
        run(m, d, 1000);
        EXPECT_EQ(m.halt, Halt::sleep);
        EXPECT_EQ(m.er[7], kStack) << "the call does not return with SP where it was";
    }
    void put(std::uint32_t a, int size, std::uint32_t v) { m.store(a, size, v); }
    std::uint32_t get(std::uint32_t a, int size) { return m.load(a, size); }
    void put_double(std::uint32_t a, std::uint32_t hi, std::uint32_t lo) { put(a, 4, hi); put(a + 4, 4, lo); }
};

TEST(EvalRuntime, IntegerDivisionAndMultiplication) {
    {
        Call c("V10", "$DIVI");
        c.m.er[0] = 0xFFF9;   // -7
        c.m.er[1] = 2;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 0xFFFDu);   // -3
        EXPECT_EQ(c.m.er[1] & 0xFFFF, 0xFFFFu);   // -1
    }
    {
        Call c("V480A", "$DIVUL");
        c.m.er[0] = 100000;
        c.m.er[1] = 7;
        c.go();
        EXPECT_EQ(c.m.er[0], 14285u);
        EXPECT_EQ(c.m.er[1], 5u);
    }
    {
        Call c("V10", "$MULI");
        c.m.er[0] = 300;
        c.m.er[1] = 300;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 0x5F90u);
    }
    {   // $DIVC: quotient R0L, remainder R0H
        Call c("V10", "$DIVC");
        c.m.er[0] = 0x00F3;   // R0L = -13
        c.m.er[1] = 0x0004;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 0xFFFDu);   // remainder -1, quotient -3
    }
    {   // $DIVXSW: the 32-bit dividend's address in R0, the divisor in R1
        Call c("V10", "$DIVXSW");
        c.put(kData, 4, std::uint32_t(-100001));
        c.m.er[0] = kData;
        c.m.er[1] = 10;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, std::uint16_t(-10000));
        EXPECT_EQ(c.m.er[1] & 0xFFFF, std::uint16_t(-1));
    }
    {   // memory form on the base core: @R1 * @R2 into @R0
        Call c("V10", "$MULL");
        c.put(kData, 4, 100000);
        c.put(kData + 4, 4, 3);
        c.m.er[0] = kData + 8;
        c.m.er[1] = kData;
        c.m.er[2] = kData + 4;
        c.go();
        EXPECT_EQ(c.get(kData + 8, 4), 300000u);
    }
    {   // $MODI, which no handler calls, by its C meaning
        Call c("V480N", "$MODI");
        c.m.er[0] = 0xFFF9;
        c.m.er[1] = 2;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 0xFFFFu);
    }
}

TEST(EvalRuntime, FloatingRoutinesUseSoftArithmetic) {
    {
        Call c("V480A", "$EQF");
        c.m.er[0] = c.m.er[1] = 0x3F800000;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 1u);
    }
    {   // doubles lie high word first; their addresses in R0 and R1
        Call c("V10", "$LTD");
        c.put_double(kData, 0x3FF00000, 0);        // 1.0
        c.put_double(kData + 8, 0x40000000, 0);    // 2.0
        c.m.er[0] = kData;
        c.m.er[1] = kData + 8;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 1u);
    }
    {   // $ADDD: 1.5 + 2.25 = 3.75 into the result area
        Call c("V20XA", "$ADDD");
        c.put_double(kData, 0x3FF80000, 0);
        c.put_double(kData + 8, 0x40020000, 0);
        c.m.er[0] = kData + 16;
        c.m.er[1] = kData;
        c.m.er[2] = kData + 8;
        c.go();
        EXPECT_EQ(c.get(kData + 16, 4), 0x400E0000u);
        EXPECT_EQ(c.get(kData + 20, 4), 0u);
    }
    {   // $ITOF on the base core: R1 to the float at @R0
        Call c("V10", "$ITOF");
        c.m.er[1] = 0xFFFD;   // -3
        c.m.er[0] = kData;
        c.go();
        EXPECT_EQ(c.get(kData, 4), 0xC0400000u);
    }
    {   // $FTOL truncates toward zero: -2.75 -> -2
        Call c("V480A", "$FTOL");
        c.m.er[0] = 0xC0300000;
        c.go();
        EXPECT_EQ(c.m.er[0], std::uint32_t(-2));
    }
}

TEST(EvalRuntime, BitFields) {
    {
        Call c("V480A", "$BFUI");
        c.m.er[0] = 0xABCD;
        c.m.er[1] = 0x0404;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFFFF, 0x000Bu);
    }
    {
        Call c("V10", "$BFSC");
        c.m.er[0] = 0x00E0;
        c.m.er[1] = 0x0003;
        c.go();
        EXPECT_EQ(c.m.er[0] & 0xFF, 0xFFu);
    }
    {
        Call c("V10", "$BFINI");
        c.put(kData, 2, 0);
        c.m.er[0] = kData;
        c.m.er[1] = 5;
        c.m.er[2] = 0x0403;
        c.go();
        EXPECT_EQ(c.get(kData, 2), 0x0A00u);
    }
}

TEST(EvalRuntime, LongCompareSetsTheFlagsOfTheSubtraction) {
    // $CMPL; BLT +2; MOV.B #1,R3L; BHI +2; MOV.B #1,R4L
    Call c("V10", "$CMPL", {0x4D, 0x02, 0xFB, 0x01, 0x42, 0x02, 0xFC, 0x01});
    c.put(kData, 4, 0xFFFFFFFF);
    c.put(kData + 4, 4, 1);
    c.m.er[0] = kData;
    c.m.er[1] = kData + 4;
    c.go();
    EXPECT_EQ(c.m.er[3] & 0xFF, 0u) << "BLT not taken";
    EXPECT_EQ(c.m.er[4] & 0xFF, 0u) << "BHI not taken";
}

TEST(EvalRuntime, SwitchOnALong) {
    for (std::uint32_t value : {11u, 13u, 9u, 10u}) {
        Call c("V10", "$SWI");
        std::uint32_t t = kData + 0x100;
        c.put(t, 4, 10);          // min
        c.put(t + 4, 4, 2);       // max - min
        c.put(t + 8, 2, 0x1111);  // default
        c.put(t + 10, 2, 0xAAAA);
        c.put(t + 12, 2, 0xBBBB);
        c.put(t + 14, 2, 0xCCCC);
        c.put(kData, 4, value);
        c.m.er[0] = t;
        c.m.er[1] = kData;
        c.go();
        std::uint32_t expect = value == 11 ? 0xBBBB : value == 10 ? 0xAAAA : 0x1111;
        EXPECT_EQ(c.m.er[0] & 0xFFFF, expect) << value;
    }
}

TEST(EvalRuntime, RegisterSaveAndLoadRoutines) {
    Call save("V20XA", "$sp_regsv");
    for (int i = 0; i < 7; ++i) save.m.er[i] = 0x11111111u * std::uint32_t(i);
    run(save.m, save.d, 1000);
    EXPECT_EQ(save.m.halt, Halt::sleep);
    EXPECT_EQ(save.m.er[7], kStack - 20);
    EXPECT_EQ(save.get(kStack - 20, 4), 0x22222222u);   // ER2 at the lowest address
    EXPECT_EQ(save.get(kStack - 4, 4), 0x66666666u);

    Call load("V20XA", "$sp_regld");
    load.m.er[7] = kStack - 20;
    for (int i = 2; i <= 6; ++i) load.put(kStack - 20 + 4 * (i - 2), 4, 0x01010101u * std::uint32_t(i));
    run(load.m, load.d, 1000);
    EXPECT_EQ(load.m.halt, Halt::sleep);
    EXPECT_EQ(load.m.er[7], kStack);
    for (int i = 2; i <= 6; ++i) EXPECT_EQ(load.m.er[i], 0x01010101u * std::uint32_t(i)) << i;
}

TEST(EvalRuntime, CompoundAssignmentAndBlockMoves) {
    {   // $CMDI: i %= 10 with i at @R0
        Call c("V10", "$CMDI");
        c.put(kData, 2, 1234);
        c.m.er[0] = kData;
        c.m.er[1] = 10;
        c.go();
        EXPECT_EQ(c.get(kData, 2), 4u);
    }
    {   // $MVN: source, destination, size in ER0, ER1, ER2 on V480A
        Call c("V480A", "$MVN");
        for (int i = 0; i < 5; ++i) c.put(kData + i, 1, 0x40u + i);
        c.m.er[0] = kData;
        c.m.er[1] = kData + 0x10;
        c.m.er[2] = 5;
        c.go();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.get(kData + 0x10 + i, 1), 0x40u + i);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.get(kData + i, 1), 0x40u + i);
        EXPECT_EQ(c.get(kData + 0x15, 1), 0u);
    }
    {   // $MV8: source and destination in R0 and R1 on V10; 8 bytes
        Call c("V10", "$MV8");
        for (int i = 0; i < 9; ++i) c.put(kData + 0x20 + i, 1, 0x80u + i);
        c.m.er[0] = kData + 0x20;
        c.m.er[1] = kData + 0x30;
        c.go();
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c.get(kData + 0x30 + i, 1), 0x80u + i);
        EXPECT_EQ(c.get(kData + 0x38, 1), 0u);
    }
    {   // $POID: the old value to @R0, the object at @R1 incremented
        Call c("V10", "$POID");
        c.put_double(kData, 0x3FF00000, 0);
        c.m.er[0] = kData + 8;
        c.m.er[1] = kData;
        c.go();
        EXPECT_EQ(c.get(kData + 8, 4), 0x3FF00000u);
        EXPECT_EQ(c.get(kData, 4), 0x40000000u);
    }
}

} // namespace

namespace {

// CPU code 0 passes no arguments in registers, so its save routines keep R1
// as well: R1-R5 without the frame pointer, 10 bytes.
TEST(EvalRuntime, CpuCodeZeroSavesR1Too) {
    Call save("V10", "$fp_regsv");
    save.m.code0 = true;
    for (int i = 0; i < 7; ++i) save.m.er[i] = 0x1111u * std::uint32_t(i);
    run(save.m, save.d, 1000);
    EXPECT_EQ(save.m.halt, Halt::sleep);
    EXPECT_EQ(save.m.er[7], kStack - 10);
    EXPECT_EQ(save.get(kStack - 10, 2), 0x1111u);
    EXPECT_EQ(save.get(kStack - 2, 2), 0x5555u);
}

} // namespace
