// Small cases cut down from faults that random programs (the csmith batch)
// and the fuzz target found in the front end. Each compiles through
// fixture F and checks the messages and the exit status.
#include "front/tests/fixture_f.h"
#include "tests/harness/ilf_reader.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    const char* source;
    int exit_code;
    const char* messages;   // the message numbers in order, blank separated
};

std::string numbers_of(const qztest::RunResult& r) {
    std::string out;
    for (const std::string& l : r.out_lines()) {
        std::size_t p = l.find(" (");
        if (p < 4) continue;
        if (!out.empty()) out += ' ';
        out += l.substr(p - 4, 4);
    }
    return out;
}

void check(const Case& c) {
    fixf::Fixture f;
    f.source(c.source);
    auto r = f.run();
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(numbers_of(r), c.messages) << c.what << "\n" << r.out;
    std::vector<ilfread::Node> tree;
    EXPECT_TRUE(ilfread::decode(f.section(0), tree)) << c.what;
    EXPECT_TRUE(f.scratch_left().empty()) << c.what;
}

// Pointer compatibility in assignments, comparisons and returns compares
// the levels without their const and volatile bits.
const Case kPointerQualifiers[] = {
    {"assignment adds const below the top level",
     "static unsigned long ***g;\n"
     "void f(void) { unsigned long *** const *a[3]; unsigned long *** const *p; p = &g; a[1] = &g; }\n",
     1, ""},
    {"return adds const below the top level",
     "static long **g;\nstatic long * const *f(void) { return &*g ? g : g; }\n"
     "static long * const *h(void) { return g; }\n",
     1, ""},
    {"comparison of pointers differing only in inner qualifiers",
     "static const unsigned int ** const *a;\nstatic unsigned int ***b;\n"
     "int f(void) { return *a == *b || a != b; }\n",
     1, ""},
    {"qualified structure below a pointer",
     "struct S { int x; };\nstatic struct S *p;\nstatic const struct S * const *q;\n"
     "void f(void) { q = &p; }\n",
     1, ""},
    {"different pointed-to classes still warn",
     "static long *l;\nstatic unsigned long *u;\nstatic char **c;\nstatic int **i;\n"
     "int f(void) { l = u; return c == i; }\n",
     5, "1000 1002"},
    {"different structures still warn",
     "struct S { int x; };\nstruct T { int x; };\nstatic struct S **s;\nstatic struct T **t;\n"
     "void f(void) { s = t; }\n",
     5, "1000"},
    {"return of a different pointer still warns",
     "static int *g;\nstatic char *f(void) { return g; }\n",
     5, "1017"},
};

TEST(CorpusRegressions, PointerQualifiers) {
    for (const Case& c : kPointerQualifiers) check(c);
}

// Labels have function scope: a goto in an inner block that closes before
// the label is defined keeps its label entry (it was reused by the next
// label, and the second definition was refused with 2302).
const Case kLabels[] = {
    {"goto in a closed inner block, then two labels",
     "int g;\nint f(void)\n{\n    {\n        int i;\n        if (g) goto B;\n    }\n"
     "    if (g) goto A;\nA:\n    g = 1;\nB:\n    return g;\n}\n",
     1, ""},
    {"labels in nested blocks, gotos from everywhere",
     "int g;\nint f(void)\n{\n    { int i; { int j; if (g) goto C; } if (g) goto B; }\n"
     "    { int k; A: if (g) goto A; }\nB: { int m; C: g = 2; }\n    goto A;\n}\n"
     "int h(void) { { int i; goto A; } A: return 0; }\n",
     1, ""},
    {"a label defined twice is still refused",
     "int f(void)\n{\n    { int i; goto A; }\nA: ;\nA: return 0;\n}\n",
     7, "2302"},
};

TEST(CorpusRegressions, LabelsOfInnerBlocks) {
    for (const Case& c : kLabels) check(c);
}

} // namespace
