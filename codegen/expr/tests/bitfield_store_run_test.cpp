// Stores into bit fields compiled by qzcc and run by the test evaluator:
// the value of each assignment (the field read back after the store), the
// field as stored, and its neighbours in the container, which keep their
// values. The fields end at bit 0 of their byte (merged in a byte pair) or
// lie elsewhere (the run-time insertion routine), in byte and word
// containers, signed and unsigned, named directly and through pointers.
#include "codegen/expr/tests/run_k.h"
#include "tests/eval/tests/compiled_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

namespace {

// One field of `width` bits at bit offset `offset` of its container, with
// neighbours of alternating bits before and after it.
struct FieldShape {
    bool char_container;
    bool is_signed;
    int offset;
    int width;

    int rest() const { return (char_container ? 8 : 16) - offset - width; }
    long before() const { return static_cast<long>(0x5555u & ((1u << offset) - 1u)); }
    long after() const { return static_cast<long>(0xAAAAu & ((1u << rest()) - 1u)); }
    const char* type() const {
        if (char_container) return is_signed ? "signed char" : "unsigned char";
        return is_signed ? "int" : "unsigned";
    }
    // What the field holds after `v` is stored into it: its low bits,
    // sign-extended for a signed field.
    long holds(long v) const {
        const unsigned long mask = (1ul << width) - 1ul;
        const unsigned long u = static_cast<unsigned long>(v) & mask;
        if (is_signed && (u >> (width - 1)) != 0) return static_cast<long>(u) - static_cast<long>(mask) - 1;
        return static_cast<long>(u);
    }
};

std::string number(long v) { return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v); }

// The structure of field `name`: the neighbours p and q (where they have
// bits) are unsigned and start with alternating bits, the field with 0.
std::string shape_struct(const FieldShape& f, const std::string& name) {
    const char* unit = f.char_container ? "unsigned char" : "unsigned";
    std::string decl = "struct { ";
    std::string init;
    if (f.offset > 0) {
        decl += std::string(unit) + " p:" + std::to_string(f.offset) + "; ";
        init += std::to_string(f.before()) + ", ";
    }
    decl += std::string(f.type()) + " f:" + std::to_string(f.width) + "; ";
    init += "0";
    if (f.rest() > 0) {
        decl += std::string(unit) + " q:" + std::to_string(f.rest()) + "; ";
        init += ", " + std::to_string(f.after());
    }
    return decl + "} " + name + " = {" + init + "};\n";
}

// Stores of all ones (value wanted), of a pattern and of constants (value
// not wanted); after each the field holds what C says and its neighbours
// kept theirs. The sources are globals holding all ones and 0x6B3D.
void add_shape_checks(const FieldShape& f, const std::string& name, runk::Checks& checks) {
    const std::string field = name + ".f";
    std::string neighbours;
    if (f.offset > 0) neighbours += " || " + name + ".p != " + std::to_string(f.before());
    if (f.rest() > 0) neighbours += " || " + name + ".q != " + std::to_string(f.after());
    const std::string what =
        std::string(f.type()) + " :" + std::to_string(f.width) + " at bit " + std::to_string(f.offset) + ": ";
    auto wrong_unless = [&](long v) { return "if (" + field + " != " + number(f.holds(v)) + neighbours + ")"; };
    const char* ones = f.is_signed ? "mones" : "ones";
    const char* pattern = f.is_signed ? "ipat" : "upat";
    checks.equal("(" + field + " = " + ones + ")", number(f.holds(-1)));
    checks.add(wrong_unless(-1), what + "all ones stored, value wanted");
    checks.add(field + " = " + pattern + "; " + wrong_unless(0x6B3D), what + "pattern stored");
    const long k = f.holds(0x4C96);
    checks.add(field + " = " + number(k) + "; " + wrong_unless(k), what + "constant stored");
    checks.add(field + " = 0; " + wrong_unless(0), what + "zero stored");
}

// Every field of widths 1-16 at every offset of an int container and of
// widths 1-8 in a char container, unsigned and signed, on `target`: four
// programs, each with its initialised data above its code.
void expect_every_field_shape_holds(const runk::Target& target) {
    std::vector<FieldShape> shapes;
    for (const bool is_signed : {false, true}) {
        for (int w = 1; w <= 8; ++w)
            for (int o = 0; o + w <= 8; ++o) shapes.push_back({true, is_signed, o, w});
        for (int w = 1; w <= 16; ++w)
            for (int o = 0; o + w <= 16; ++o) shapes.push_back({false, is_signed, o, w});
    }
    const std::size_t per_program = 86;
    for (std::size_t first = 0; first < shapes.size(); first += per_program) {
        const std::size_t end = std::min(shapes.size(), first + per_program);
        std::string globals = "unsigned ones = 0xFFFF, upat = 0x6B3D; int mones = -1, ipat = 0x6B3D;\n";
        for (std::size_t i = first; i < end; ++i) globals += shape_struct(shapes[i], "w" + std::to_string(i));
        runk::Checks checks(globals);
        for (std::size_t i = first; i < end; ++i) add_shape_checks(shapes[i], "w" + std::to_string(i), checks);
        SCOPED_TRACE(runk::target_name(target) + ", fields " + std::to_string(first) + " to " + std::to_string(end - 1));
        runk::Outcome r = runk::run_main(checks.source(), target.cpu, target.optimize, {}, {}, "0A000");
        EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
    }
}

// Fields read by the run-time routine from an element whose address is
// computed into a register: the routine's R0 may be that register, which
// the read once released again under the loaded value (4609).
TEST(ExprFieldStoreRun, FieldsOfComputedElementsAreRead) {
    runk::Checks checks("struct F { unsigned a : 4; unsigned b : 6; int s : 5; } fs[4];\n"
                        "struct G { unsigned char a : 3, b : 4; } gs[3];\n"
                        "int k1 = 1, k2 = 2;\n");
    checks.add("fs[k1].b = 45; fs[k2].s = -9; gs[k2].b = 11; if (0)", "stores");
    checks.equal("fs[k1].b", "45");
    checks.equal("fs[k2].s", "-9");
    checks.equal("fs[k1].b + fs[k2].s * 2", "27");
    checks.equal("gs[k2].b", "11");
    checks.equal("fs[k1].a + fs[k2].b + gs[k1].b", "0");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XN", false}, {"V20XA", false},
                                      {"V480A", true}, {"V480N", false}});
}

// A single-bit field stored from a value that is not a constant: BLD puts
// the value's bit 0 into the carry and BST stores it. The field's byte
// beyond the container's first word is addressed through a register
// computed by an ADD, which must come before the BLD: after it, the ADD's
// carry was stored (0 instead of the value's bit).
TEST(ExprFieldStoreRun, SingleBitFromAValueBeyondTheFirstWord) {
    runk::Checks checks("struct W { unsigned u : 16; int s1 : 1; unsigned b1 : 1; unsigned r : 14; } ws[3];\n"
                        "struct W *pw = &ws[1];\n"
                        "int k2 = 2, one = 1, three = 3;\n"
                        "void set(struct W *p, int k) { p->s1 = -(k & 1); p->b1 = k; }\n");
    checks.add("set(pw, three); if (0)", "stores through a parameter");
    checks.equal("pw->s1", "-1");
    checks.equal("pw->b1", "1");
    checks.equal("(ws[k2].s1 = one)", "-1");
    checks.equal("(ws[k2].b1 = three)", "1");
    checks.equal("ws[k2].s1 * 10 + ws[k2].b1", "-9");
    checks.add("ws[k2].s1 ^= 1; if (ws[k2].s1 != 0)", "ws[k2].s1 ^= 1");
    checks.add("pw->b1 = k2; if (pw->b1 != 0 || pw->s1 != -1)", "pw->b1 = k2");
    checks.equal("ws[0].s1 + ws[0].b1 + ws[1].u + ws[1].r + ws[2].u + ws[2].r", "0");
    runk::expect_checks_hold(checks, {{"V10", false}, {"V10", true}, {"V20XA", false}, {"V480A", true}});
}

// On the normal-mode CPU types an int parameter after a pointer arrives
// in the upper half En of the pointer's register, which has no byte of its
// own: a store that takes the value's low byte (a whole byte, a bit, a
// field ending at bit 0 of its byte) copies it into an Rn first. The low
// byte of Rn, the pointer's, was stored instead.
TEST(ExprFieldStoreRun, ValueInAnUpperHalfRegister) {
    runk::Checks checks("struct W { unsigned hi : 8; unsigned lo : 8; } ws;\n"
                        "struct A { unsigned x : 3; unsigned y : 5; unsigned z : 4; unsigned u : 4; } as;\n"
                        "struct C { unsigned char b : 8; } cs;\n"
                        "struct S { unsigned char p : 2; unsigned char q : 6; } ss;\n"
                        "struct F { unsigned a : 1; unsigned pad : 6; int s : 1; unsigned b : 1; } fs;\n"
                        "void set_w(struct W *p, int k) { p->hi = k; p->lo = k + 1; }\n"
                        "void set_a(struct A *p, int k) { p->y = k; p->u = k; }\n"
                        "void set_c(struct C *p, int k) { p->b = k; }\n"
                        "void set_s(struct S *p, int k) { p->q = k; p->p = k; }\n"
                        "void set_f(struct F *p, int k) { p->a = k; p->s = k >> 2; p->b = k >> 1; }\n");
    checks.add("set_w(&ws, 0x1A5); set_a(&as, 0x1A5); set_c(&cs, 0x1A5); set_s(&ss, 0x1A5); set_f(&fs, 0x1A5); if (0)",
               "stores");
    checks.equal("ws.hi", "0xA5");
    checks.equal("ws.lo", "0xA6");
    checks.equal("as.y * 100 + as.u * 10 + as.x + as.z", "550");
    checks.equal("cs.b", "0xA5");
    checks.equal("ss.q * 10 + ss.p", "371");
    checks.equal("fs.a * 100 + fs.s * 10 + fs.b + fs.pad", "90");
    runk::expect_checks_hold(checks, {{"V20XN", false}, {"V480N", true}, {"V400N", false}, {"V20XA", true}});
}

TEST(ExprFieldStoreRun, EveryFieldShapeOnTheBaseCore) { expect_every_field_shape_holds({"V10", false}); }
TEST(ExprFieldStoreRun, EveryFieldShapeOnV20XN) { expect_every_field_shape_holds({"V20XN", false}); }
TEST(ExprFieldStoreRun, EveryFieldShapeOnV480AOptimized) { expect_every_field_shape_holds({"V480A", true}); }

} // namespace

namespace {

// Compound assignments and increments of a field in the first or the
// second byte of its unit, one bit wide or wider: the field is read, the
// operation done in a register, and the result stored back. A one-bit
// field that the bit instructions reach in the unit's second byte (an
// absolute address on the advanced types at OPTIMIZE=0) was read there,
// and the read left the field's offset lowered by 8 while the store
// addressed the unit afresh: the store went to the same bit of the first
// byte (`g.f2 ^= 1` flipped f0 and left f2).
struct CompoundShape {
    const char* unit;   // the unit's type: its fields p (before) and q (after) are of it
    bool is_signed;     // the field is `int` (else of the unit's unsigned type)
    int offset;
    int width;

    int bits() const { return std::string(unit).find("char") != std::string::npos ? 8 : 16; }
    int rest() const { return bits() - offset - width; }
    long before() const { return static_cast<long>(0x5555u & ((1u << offset) - 1u)); }
    long after() const { return static_cast<long>(0xAAAAu & ((1u << rest()) - 1u)); }
    long holds(long v) const {
        const unsigned long mask = (1ul << width) - 1ul;
        const unsigned long u = static_cast<unsigned long>(v) & mask;
        if (is_signed && (u >> (width - 1)) != 0) return static_cast<long>(u) - static_cast<long>(mask) - 1;
        return static_cast<long>(u);
    }
};

const CompoundShape kCompoundShapes[] = {
    {"unsigned", false, 8, 1},  {"unsigned", false, 15, 1}, {"unsigned", false, 0, 1},
    {"unsigned", false, 7, 1},  {"unsigned", false, 9, 3},  {"unsigned", false, 2, 3},
    {"unsigned", true, 8, 1},   {"unsigned short", false, 12, 1}, {"unsigned char", false, 1, 1},
    {"unsigned char", false, 4, 3},
};

// An operation: the operator, its right operand (a constant, or the
// volatile global k<value>), and the field's value before it, for a
// one-bit field and a wider one.
struct CompoundOp {
    const char* op;     // "^=", "|=", "&=", "+=" or "++"
    bool variable;      // the operand is a volatile global
    long one_bit[2];    // the field's value before, the operand
    long wide[2];
};

const CompoundOp kCompoundOps[] = {
    {"^=", false, {0, 1}, {3, 5}}, {"^=", true, {1, 1}, {3, 6}}, {"|=", false, {0, 1}, {1, 4}},
    {"|=", true, {0, 1}, {2, 5}},  {"&=", false, {1, 0}, {7, 2}}, {"&=", true, {1, 0}, {5, 6}},
    {"+=", true, {0, 1}, {3, 3}},  {"++", false, {0, 0}, {6, 0}},
};

long compound_result(const CompoundShape& s, const CompoundOp& o, long was, long operand) {
    const std::string op = o.op;
    if (op == "^=") return s.holds(was ^ operand);
    if (op == "|=") return s.holds(was | operand);
    if (op == "&=") return s.holds(was & operand);
    if (op == "+=") return s.holds(was + operand);
    return s.holds(was + 1);
}

// Every shape and operation on the structures `at`: global ("g", the value
// of the operation wanted and not), local ("l") or through a pointer ("p").
runk::Checks compound_checks(const char* at) {
    std::string globals = "volatile unsigned k0 = 0, k1 = 1, k2 = 2, k3 = 3, k4 = 4, k5 = 5, k6 = 6;\n";
    std::string locals;
    for (std::size_t i = 0; i < std::size(kCompoundShapes); ++i) {
        const CompoundShape& s = kCompoundShapes[i];
        const std::string n = std::to_string(i);
        std::string decl = "struct C" + n + " { ";
        if (s.offset > 0) decl += std::string(s.unit) + " p:" + std::to_string(s.offset) + "; ";
        decl += std::string(s.is_signed ? "int" : s.unit) + " f:" + std::to_string(s.width) + "; ";
        if (s.rest() > 0) decl += std::string(s.unit) + " q:" + std::to_string(s.rest()) + "; ";
        globals += decl + "} g" + n + ", *p" + n + " = &g" + n + ";\n";
        locals += "struct C" + n + " l" + n + "; ";
    }
    runk::Checks checks(globals);
    if (at[0] == 'l') checks.add(locals + "if (0)", "locals");
    for (std::size_t i = 0; i < std::size(kCompoundShapes); ++i) {
        const CompoundShape& s = kCompoundShapes[i];
        const std::string n = std::to_string(i);
        for (const CompoundOp& o : kCompoundOps) {
            const long* v = s.width == 1 ? o.one_bit : o.wide;
            const long was = s.holds(v[0]);
            const long now = compound_result(s, o, was, v[1]);
            const std::string operand = o.variable ? "k" + std::to_string(v[1]) : std::to_string(v[1]);
            const std::string what = std::string(s.is_signed ? "int" : s.unit) + " :" + std::to_string(s.width) +
                                     " at bit " + std::to_string(s.offset) + " " + o.op + " " + operand;
            const std::string x = std::string(at) + n + (at[0] == 'p' ? "->" : ".");
            std::string reset = x + "f = " + std::to_string(was) + "; ";
            std::string wrong = x + "f != " + (now < 0 ? "(" + std::to_string(now) + ")" : std::to_string(now));
            if (s.offset > 0) {
                reset += x + "p = " + std::to_string(s.before()) + "; ";
                wrong += " || " + x + "p != " + std::to_string(s.before());
            }
            if (s.rest() > 0) {
                reset += x + "q = " + std::to_string(s.after()) + "; ";
                wrong += " || " + x + "q != " + std::to_string(s.after());
            }
            const std::string expr = std::string(o.op) == "++" ? x + "f++" : x + "f " + o.op + " " + operand;
            checks.add(reset + expr + "; if (" + wrong + ")", std::string(at) + ": " + what);
            if (at[0] != 'g') continue;
            // The value wanted: the field as stored (before, for ++).
            const long value = std::string(o.op) == "++" ? was : now;
            checks.add(reset + "if ((" + expr + ") != " + std::to_string(value) + " || " + wrong + ")",
                       std::string(at) + ": the value of " + what);
        }
    }
    return checks;
}

class ExprFieldCompoundRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ExprFieldCompoundRun, FieldInEitherByteOfItsUnit) {
    for (const char* at : {"g", "l", "p"}) {
        const runk::Checks checks = compound_checks(at);
        const std::string source = checks.source();
        for (const evalrun::Build& b : evalrun::kLevelBuilds) {
            SCOPED_TRACE(std::string(GetParam()) + " at " + b.label + ", structures " + at);
            runk::Outcome r = runk::run_main(source, GetParam(), b.optimize, b.options, {}, "0A000");
            EXPECT_EQ(r.value, 0) << "wrong: " << checks.name(r.value) << "\n" << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cpu, ExprFieldCompoundRun, ::testing::ValuesIn(evalrun::kCpuTypes));

} // namespace
