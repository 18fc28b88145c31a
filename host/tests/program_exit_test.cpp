/*
 * Checks that host::program_exit ends the process with its code, or throws it as ProgramExit while
 * an ExitTrap is in scope.
 */
#include "host/program_exit.h"

#include <gtest/gtest.h>

namespace {

int run_trapped(int code) {
    host::ExitTrap trap;
    try {
        host::program_exit(code);
    } catch (const host::ProgramExit& e) {
        return e.code;
    }
    // Reached only if program_exit returns; -1 matches neither expected code.
    return -1;
}

TEST(ProgramExit, TrapReturnsTheCodeToTheHarness) {
    EXPECT_FALSE(host::exit_trapped());
    EXPECT_EQ(run_trapped(7), 7);
    EXPECT_EQ(run_trapped(0), 0);
    EXPECT_FALSE(host::exit_trapped());
}

TEST(ProgramExit, NestedTrapsRestoreTheOuterOne) {
    host::ExitTrap outer;
    {
        host::ExitTrap inner;
        EXPECT_TRUE(host::exit_trapped());
    }
    // Leaving the inner scope must not clear the outer trap.
    EXPECT_TRUE(host::exit_trapped());
}

TEST(ProgramExit, WithoutTrapTheProcessEnds) {
    EXPECT_EXIT(host::program_exit(3), testing::ExitedWithCode(3), "");
}

} // namespace
