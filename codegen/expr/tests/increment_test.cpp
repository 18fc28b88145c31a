// Increment and decrement through qzcc (fixture K): the instruction by
// type and CPU, memory operands stored back, the old value of the post
// forms, pointer steps, the @Rn+ fold under an indirection, and the
// run-time routines of longs on the base core and of floating types.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* cpu;
    const char* source;
    std::vector<std::string> in_order;
    std::vector<std::string> absent = {};
    bool optimize = false;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        fixk::Fixture k;
        if (!c.optimize) {
            EXPECT_TRUE(k.selects(c.cpu, c.source, c.in_order, c.absent));
            continue;
        }
        k.gen1(c.cpu, c.source);
        EXPECT_TRUE(k.in_order(c.in_order)) << c.cpu << " " << c.source;
        for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << c.source << " has " << a << k.text();
        EXPECT_TRUE(k.messages().empty()) << k.text();
    }
}

TEST(ExprIncrement, StepsInMemory) {
    check({
        // The post form stores x+1 and steps the register back.
        {"V20XN", "int x; int f(void) { return x++; }",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "INC\\.W +#1,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+", "DEC\\.W +#1,R[0-6]"}},
        {"V10", "int x; int f(void) { return x++; }",
         {"MOV\\.W +@L[0-9]+,R[0-6]", "ADDS\\.W +#1,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+", "SUBS\\.W +#1,R[0-6]"}},
        {"V20XN", "int x; int f(void) { return ++x; }", {"INC\\.W +#1,R[0-6]", "MOV\\.W +R[0-6],@L[0-9]+"}, {"DEC"}},
        {"V20XN", "char c; void f(void) { c--; }", {"MOV\\.B +@L[0-9]+,R[0-6]L", "DEC\\.B +R[0-6]L", "MOV\\.B"},
         {"INC"}},
        // A far object's address is formed once for the load and the store.
        {"V20XA", "long l; long f(void) { return l--; }",
         {"MOV\\.L +#L[0-9]+,ER[0-6]", "MOV\\.L +@ER[0-6],ER[0-6]", "DEC\\.L +#1,ER[0-6]", "MOV\\.L +ER[0-6],@ER",
          "INC\\.L +#1,ER[0-6]"}},
    });
}

TEST(ExprIncrement, PointerSteps) {
    check({
        // Step 4 on the base core: added by bytes.
        {"V10", "long *p; long *f(void) { return ++p; }", {"ADD\\.B +#4,R[0-6]L", "ADDX\\.B +#0,R[0-6]H"}},
        {"V10", "long *p; long *f(void) { return --p; }", {"ADD\\.B +#-4,R[0-6]L", "ADDX\\.B +#-1,R[0-6]H"}},
        {"V20XN", "int *p; void f(void) { p++; }", {"INC\\.W +#2,R[0-6]", "MOV\\.W +R[0-6],@L"}},
        // Step 4 with 32-bit pointers: ADDS, stepped back for the old value.
        {"V20XA", "long *p; long *f(void) { return p++; }",
         {"ADDS\\.L +#4,ER[0-6]", "MOV\\.L +ER[0-6],@ER[0-6]", "SUBS\\.L +#4,ER[0-6]"}},
        // A step of 6: the old value copied before the ADD.
        {"V20XN", "struct s { int a, b, c; } *p; struct s *f(void) { return p++; }",
         {"MOV\\.W +@L[0-9]+,R([0-6])", "MOV\\.W +R[0-6],R[0-6]", "ADD\\.W +#6,R[0-6]", "MOV\\.W +R[0-6],@L"}},
    });
}

TEST(ExprIncrement, RunTimeRoutines) {
    check({
        // The float pair of the extended cores takes the value in ER0; the
        // old value is a copy kept in another register.
        {"V20XN", "float x; float f(void) { return x++; }",
         {"MOV\\.L +@L[0-9]+,ER0", "MOV\\.L +ER0,ER[1-6]", "JSR +@\\$PRIF +\\(=L49255\\)", "MOV\\.L +ER0,@L[0-9]+"}},
        {"V20XN", "float x; float f(void) { return --x; }", {"JSR +@\\$PRDF +\\(=L49258\\)", "MOV\\.L +ER0,@L[0-9]+"}},
        // Post forms: the variable's address in R1, the result area in R0.
        {"V10", "double d; double f(void) { return d--; }", {"MOV\\.W +#L[0-9]+,R1\\b", "JSR +@\\$PODD +\\(=L49181\\)"}},
        {"V10", "long l; void f(void) { l++; }", {"MOV\\.W +#L[0-9]+,R1\\b", "JSR +@\\$POIL +\\(=L49176\\)"}},
        // Pre forms: the variable's address in R0, changed in place.
        {"V10", "long l; long f(void) { return ++l; }", {"MOV\\.W +#L[0-9]+,R0\\b", "JSR +@\\$PRIL +\\(=L49254\\)"}},
        {"V20XA", "double d; void f(void) { --d; }", {"MOV\\.L +#L[0-9]+,ER0", "JSR +@\\$PRDD +\\(=L49259\\)"}},
    });
}

} // namespace
