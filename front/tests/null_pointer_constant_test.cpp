// Null pointer constants: an integral constant expression that folds to 0,
// not only a plain 0, meets a pointer silently in assignment, return,
// equality (either side, == and !=), the conditional's arms, initialisers
// and arguments; a non-zero one, a pointer to void returned for another
// pointer type, and an expression that is no constant still give their
// messages. (tests/eval/tests/null_pointer_constant_test.cpp runs the forms.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/tests/fixture_f.h"
#include "tests/harness/harness.h"

namespace {

qztest::RunResult compile(const std::string& src) {
    fixf::Fixture f;
    f.source(src);
    return f.run();
}

const std::string kHead = "int *p, x;\nenum { ZERO, ONE };\nvoid take(int *a);\nstruct T { int a; };\n";

// Forms that fold to an integral 0: no message at all.
TEST(NullPointerConstant, ZeroFormsAreSilent) {
    const char* const forms[] = {
        "void f(void) { p = 1 - 1; }",
        "void f(void) { p = (char)0; }",
        "void f(void) { p = (1 - 1); }",
        "void f(void) { p = 0 * 5; }",
        "void f(void) { p = 'a' - 'a'; }",
        "void f(void) { p = 1L - 1L; }",
        "void f(void) { p = (unsigned char)256; }",
        "void f(void) { p = (int)65536L; }",
        "void f(void) { p = sizeof(int) - sizeof(int); }",
        "void f(void) { p = ZERO; }",
        "void f(void) { p = ONE - 1; }",
        "void f(void) { p = 1 == 2; }",
        "void f(void) { p = 1 ? 0 : 1; }",
        "void f(void) { p = ~0 + 1; }",
        "int *f(void) { return (1 - 1); }",
        "int *f(void) { return (char)0; }",
        "int f(void) { return p == (1 - 1); }",
        "int f(void) { return p != (1 - 1); }",
        "int f(void) { return (1 - 1) == p; }",
        "int f(void) { return (char)0 != p; }",
        "int *f(int c) { return c ? p : (1 - 1); }",
        "int *f(int c) { return c ? (1 - 1) : p; }",
        "void f(void) { take(1 - 1); take((char)0); }",
        "void f(void) { int *a = 1 - 1; static int *s = (char)0; take(a); take(s); }",
        "int *q = 1 - 1;",
        "int *q = (char)0;",
        "void f(void) { p = (void *)0; p = (int *)(1 - 1); }",
        "int *f(void) { return (int *)0; }",
    };
    // One unit of them all, each form on a line of its own and its names
    // numbered: a message names the form's line.
    std::string src = kHead;
    int k = 0;
    for (std::string form : forms) {
        const std::string n = std::to_string(++k);
        for (const char* name : {" f(", " *f(", " *q "}) {
            const std::string old = name;
            const std::size_t at = form.find(old);
            if (at != std::string::npos) form.replace(at, old.size(), old.substr(0, old.size() - 1) + n + old.back());
        }
        src += form + "\n";
    }
    qztest::RunResult r = compile(src);
    EXPECT_EQ(r.exit_code, 1) << src << r.out;
    EXPECT_TRUE(r.out.empty()) << src << r.out;
}

// The zero is found in a folded copy: the tree written keeps the expression as the
// source has it, converted to a pointer (ASSIGN, ID, CAST, SUB, CONST 1,
// CONST 1), the same tree a cast would give.
TEST(NullPointerConstant, TreeStaysAsWritten) {
    auto tree_of = [](const std::string& body) {
        fixf::Fixture f;
        f.source(kHead + "void f(void) { " + body + " }\n");
        qztest::RunResult r = f.run();
        EXPECT_TRUE(r.out.empty()) << body << "\n" << r.out;
        std::vector<ilfread::Node> tree;
        EXPECT_TRUE(ilfread::decode(f.section(0), tree));
        return ilfread::codes(tree);
    };
    const std::string folded = tree_of("p = 1 - 1;");
    EXPECT_NE(folded.find("95 112 32 65 113 113"), std::string::npos) << folded;
    EXPECT_EQ(folded, tree_of("p = (int *)(1 - 1);"));
}

// What stays refused or warned: a non-zero constant, an expression that is
// no constant (a division by zero, a variable, a comma), and a pointer to
// void returned where another pointer type is the function's.
TEST(NullPointerConstant, OtherFormsKeepTheirMessages) {
    struct Case {
        const char* form;
        const char* message;
    } cases[] = {
        {"void f(void) { p = 1 + 1; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = (char)1; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = (unsigned char)257; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = ONE; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = 1 / 0; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = 0 * (1 % 0); }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = x - x; }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { p = (x, 0); }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { int *a = 1 + 1; take(a); }", "2222 (E)  TYPE NOT COMPATIBLE"},
        {"int *f(void) { return (1 + 1); }", "2316 (E)  ILLEGAL TYPE FOR RETURN VALUE"},
        {"int f(void) { return p == (1 + 1); }", "1001 (W)  ILLEGAL COMPARISON"},
        {"int f(void) { return (1 + 1) != p; }", "1001 (W)  ILLEGAL COMPARISON"},
        {"int *f(int c) { return c ? p : (1 + 1); }", "2219 (E)  TYPE NOT COMPATIBLE"},
        {"void f(void) { take(1 + 1); }", "2201 (E)  CANNOT CONVERT PARAMETER: \"1\""},
        {"struct T *f(void) { return (void *)0; }", "1017 (W)  RETURN TYPE MISMATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        qztest::RunResult r = compile(kHead + c.form + "\n");
        const std::vector<std::string> lines = r.out_lines();
        ASSERT_EQ(lines.size(), 1u) << r.out;
        EXPECT_EQ(fixf::count_lines_ending(r, c.message), 1) << r.out;
    }
}

} // namespace
