// Structures and unions declared incomplete, qualified pointer types formed
// to them, the structures completed afterwards: every later use is the
// completed structure's own type, qualifiers included. Each form compiles
// without a message through qzcc on every CPU type, and the real mismatches
// keep their messages. Each form is compiled twice: with the pointer types
// formed before the structures are completed, and with the structures
// defined first; both give the same messages.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kCpuTypes[] = {"V10", "V10E", "V20XN", "V20XA", "V400N", "V400A", "V480N", "V480A"};

// The pointer types, typedefs and prototypes the cases use. `struct T` and
// `union U` become word-aligned once their members are known; `struct K` and
// `struct V` hold function pointers that take a qualified pointer to their
// own structure, formed while the structure is being defined.
const char* const kForwards = "struct T;\nunion U;\nstruct B;\n";
const char* const kPointers =
    "const struct T *cp;\n"
    "volatile struct T *vp;\n"
    "const volatile struct T *cvp;\n"
    "typedef const struct T *TP;\n"
    "typedef volatile struct T VT;\n"
    "typedef const struct T CT;\n"
    "volatile CT *cvtp;\n"
    "const union U *cu;\n"
    "const struct B *cb;\n"
    "TP tp;\n"
    "void take(const struct T *p);\n"
    "void takev(VT *p);\n"
    "TP give(void);\n";
const char* const kDefinitions =
    "struct T { int a; };\n"
    "union U { char c; int i; };\n"
    "struct B { long b; };\n";
const char* const kObjects =
    "struct T t;\n"
    "union U u;\n"
    "struct B bb;\n"
    "typedef struct K { void (*init)(const struct K *c); int n; } K;\n"
    "struct V { void (*f)(volatile struct V *); long n; };\n"
    "void kinit(const struct K *c);\n";

struct Case {
    const char* form;
    const char* source;
    std::vector<int> messages;   // the message numbers it gives, in order
};

const Case kCases[] = {
    // Each conversion only adds a qualifier to the pointed-to structure.
    {"return", "const struct T *r1(void) { return &t; }\n", {}},
    {"return, typedef", "TP r2(void) { return &t; }\nVT *r3(void) { return &t; }\n", {}},
    {"assignment", "void a1(void) { cp = &t; tp = &t; }\n", {}},
    {"assignment, volatile", "void a2(void) { vp = &t; cvp = &t; cvp = cp; cvp = vp; }\n", {}},
    {"assignment, typedef", "void a3(VT *v, CT *c) { cvtp = &t; cvtp = v; cvtp = c; v = &t; c = &t; cp = c; }\n", {}},
    {"assignment, union", "void a4(void) { cu = &u; }\n", {}},
    {"initialiser", "const struct T *i1 = &t;\nTP i2 = &t;\nvolatile struct T *i3 = &t;\nTP i4[2] = { &t, 0 };\n", {}},
    {"initialiser in a block",
     "int i5(void) { TP p = &t; const struct T *q = &t; static TP s = &t; VT *v = &t; return p == q && s == v; }\n", {}},
    {"argument", "void c1(void) { take(&t); takev(&t); take(give()); take(tp); }\n", {}},
    {"argument through a function pointer in its own structure",
     "void c2(K *k) { k->init(k); }\nvoid c3(struct V *v) { v->f(v); }\n", {}},
    {"function pointer assignment", "void c4(K *k) { k->init = kinit; }\n", {}},
    {"comparison", "int q1(void) { return cp == &t || &t != cp || cp < &t || vp == &t || cvtp == &t || cu == &u; }\n", {}},
    {"conditional", "const struct T *q2(int c) { return c ? cp : &t; }\n", {}},
    {"redeclaration", "extern const struct T *cp;\nextern volatile struct T *vp;\nextern const struct T *tp;\n", {}},
    {"definition of a prototype", "void take(const struct T *p) { (void)p; }\nTP give(void) { return &t; }\n", {}},
    {"structure copy", "struct T s1;\nvoid s2(void) { s1 = *cp; s1 = *tp; }\nunsigned s3(void) { return sizeof *cp + sizeof (CT); }\n", {}},

    // The real mismatches: another structure, a union for a structure, a
    // function whose parameter differs.
    {"return of another structure", "const struct T *m1(void) { return &bb; }\n", {1017}},
    {"assignment of another structure", "void m2(void) { cp = &bb; }\n", {1000}},
    {"assignment of another early pointer", "void m3(void) { cb = cp; }\n", {1000}},
    {"initialiser of another structure", "TP m4 = &bb;\n", {1000}},
    {"argument of another structure", "void m5(void) { take(&bb); }\n", {1016}},
    {"comparison with another structure", "int m6(void) { return cp == &bb; }\n", {1002}},
    {"structure for a union", "void m7(void) { cu = &t; }\n", {1000}},
    {"function pointer of another parameter",
     "void binit(const struct B *c);\nvoid plain(struct K *c);\nvoid m8(K *k) { k->init = binit; k->init = plain; }\n",
     {1000, 1000}},
    {"conditional of another structure", "const struct T *m9(int c) { return c ? cp : &bb; }\n", {2219}},
    {"redeclaration as another type", "extern const struct B *cp;\nextern struct T *vp;\n", {2136, 2136}},
};

struct Message {
    int line;
    int number;
};

// The message lines of a qzcc run ("  t.c  6 1017 (W)  RETURN TYPE MISMATCH").
std::vector<Message> messages(const qztest::RunResult& r) {
    std::vector<Message> out;
    for (const std::string& l : r.out_lines()) {
        std::istringstream s(l);
        std::string file;
        Message m{};
        if (s >> file >> m.line >> m.number && file == "t.c") out.push_back(m);
    }
    return out;
}

// One source of every case given; `first[i]` is the first line of case i.
std::string program(bool early, bool mismatches, std::vector<int>& first, std::vector<const Case*>& cases) {
    std::string src = early ? std::string(kForwards) + kPointers + kDefinitions : std::string(kDefinitions) + kPointers;
    src += kObjects;
    for (const Case& c : kCases) {
        if (c.messages.empty() == mismatches) continue;
        first.push_back(static_cast<int>(std::count(src.begin(), src.end(), '\n')) + 1);
        cases.push_back(&c);
        src += c.source;
    }
    return src;
}

// Compiles every valid case (or every mismatch) in one source for `cpu` and
// compares each case's messages with the ones it should give.
void check(const char* cpu, bool early, bool mismatches) {
    SCOPED_TRACE(std::string(cpu) + (early ? ", pointer types formed before completion" : ", structures defined first"));
    std::vector<int> first;
    std::vector<const Case*> cases;
    const std::string src = program(early, mismatches, first, cases);
    qztest::TempDir dir;
    dir.write("t.c", src);
    qztest::RunResult r = qztest::run("qzcc", {std::string("-CPU=") + cpu, "t.c"}, qztest::with_programs_on_path(dir.path()));
    const std::vector<Message> got = messages(r);
    int before = 0;
    for (const Message& m : got) before += m.line < first.front();
    EXPECT_EQ(before, 0) << "messages on the declarations\n" << r.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int end = i + 1 < cases.size() ? first[i + 1] : 1 << 30;
        std::vector<int> numbers;
        for (const Message& m : got)
            if (m.line >= first[i] && m.line < end) numbers.push_back(m.number);
        EXPECT_EQ(numbers, cases[i]->messages) << cases[i]->form << "\n" << cases[i]->source << r.out;
    }
    if (!mismatches) {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_FALSE(dir.read("t.obj").empty());
    }
}

class IncompleteStructures : public ::testing::TestWithParam<const char*> {};

TEST_P(IncompleteStructures, QualifiedPointersFormedEarlyAreTheCompletedType) {
    check(GetParam(), true, false);
    check(GetParam(), false, false);
}

TEST_P(IncompleteStructures, MismatchesStillWarned) {
    check(GetParam(), true, true);
    check(GetParam(), false, true);
}

INSTANTIATE_TEST_SUITE_P(CpuTypes, IncompleteStructures, ::testing::ValuesIn(kCpuTypes),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
