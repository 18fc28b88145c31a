// Stores into bit fields compiled by qzcc and run by the test evaluator:
// the value of each assignment (the field read back after the store), the
// field as stored, and its neighbours in the container, which keep their
// values. The fields end at bit 0 of their byte (merged in a byte pair) or
// lie elsewhere (the run-time insertion routine), in byte and word
// containers, signed and unsigned, named directly and through pointers.
#include "codegen/expr/tests/run_k.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kGlobals =
    "struct H { unsigned a:4, b:4, c:8; } h = {9, 0, 200};\n"
    "struct L { unsigned a:10, b:6; } lo = {1000, 0};\n"
    "struct S { int a:4, b:4; int c:8; } sh = {-2, 0, -100};\n"
    "struct C { unsigned char a:5, b:3; } ch = {17, 0};\n"
    "struct R { unsigned a:3, b:7, c:6; } rt = {5, 0, 33};\n"
    "struct Q { int a:3, b:7, c:6; } rq = {-3, 0, -20};\n"
    "struct B { unsigned char a:2, b:3, c:3; } rb = {3, 0, 6};\n"
    "struct R *pr = &rt; struct H *ph = &h;\n"
    "unsigned v = 0x1234, sixteen = 16; int i13 = 13, i100 = 100; long lv = 0x12345L; unsigned char cv = 0xEE;\n"
    "int out;\n";

// A field store: the assignment, its value, then the fields of the
// container as they must be afterwards.
struct Store {
    const char* assignment;
    const char* value;
    const char* after;   // a condition on the container
};

const Store kStores[] = {
    // Fields that end at bit 0 of their byte.
    {"h.b = v", "4", "h.a == 9 && h.b == 4 && h.c == 200"},
    {"lo.b = v", "52", "lo.a == 1000 && lo.b == 52"},
    {"sh.b = i13", "-3", "sh.a == -2 && sh.b == -3 && sh.c == -100"},
    {"ch.b = cv", "6", "ch.a == 17 && ch.b == 6"},
    {"h.b = lv", "5", "h.a == 9 && h.b == 5 && h.c == 200"},
    {"lo.b = v + 1", "53", "lo.a == 1000 && lo.b == 53"},
    {"ph->b = cv", "14", "h.a == 9 && h.b == 14 && h.c == 200"},
    // Fields inserted by the run-time routine.
    {"rt.b = v", "52", "rt.a == 5 && rt.b == 52 && rt.c == 33"},
    {"rq.b = i100", "-28", "rq.a == -3 && rq.b == -28 && rq.c == -20"},
    {"rb.b = cv", "6", "rb.a == 3 && rb.b == 6 && rb.c == 6"},
    {"pr->b = i100", "100", "rt.a == 5 && rt.b == 100 && rt.c == 33"},
    {"rt.b = lv", "69", "rt.a == 5 && rt.b == 69 && rt.c == 33"},
};

TEST(ExprFieldStoreRun, AssignmentValueIsTheStoredField) {
    runk::Checks checks(kGlobals);
    for (const Store& s : kStores) {
        checks.equal(std::string("(") + s.assignment + ")", s.value);
        checks.add("if (!(" + std::string(s.after) + "))", std::string("fields after ") + s.assignment);
    }
    // The value used inside a larger expression and as a condition.
    checks.equal("out = (rt.b = v) + 1", "53");
    checks.equal("out", "53");
    checks.equal("out = 1 - (h.b = v)", "-3");
    checks.branch("h.b = sixteen", false);
    checks.branch("h.b = i13", true);
    checks.branch("rt.b = sixteen", true);
    checks.branch("rb.b = sixteen", false);
    runk::expect_checks_hold(checks, {{"V10", false}, {"V20XN", false}, {"V480N", false}, {"V10", true}, {"V480A", true}});
}

} // namespace
