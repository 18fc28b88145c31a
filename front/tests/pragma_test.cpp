// Pragmas through the program: embedded assembly into .PRG, interrupt
// functions, sections and the abs16 list.
#include "front/tests/fixture_f.h"
#include "tests/harness/sym_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <random>

namespace {

// The tests compile small units through the real program and compare what comes out with exact
// values. compile() sets the options, writes the source, runs it and copies the results into an
// Out, because the fixture and its directory end with the call. Out then answers questions about
// that one run: decoded symbol records from section 3, the section names in section 2, message
// numbers in the output and the bytes of .PRG. In these tests status 1 means no message, 5 a
// warning, 7 an error and 9 a fatal error. The random test at the end drives the fixture directly.
struct Out {
    qztest::RunResult r;
    qztest::Bytes sec3;
    bool prg = false;
    qztest::Bytes prg_bytes;
    qztest::Bytes sec2;
    std::vector<symr::Sym> syms;
    // A missing name fails the test but still returns a reference, to a shared empty record, so
    // the caller's next checks do not dereference null. A found record lies inside syms and is
    // valid only as long as this Out.
    const symr::Sym& sym(const std::string& name) const {
        static const symr::Sym none;
        const symr::Sym* s = symr::named(syms, name);
        EXPECT_NE(s, nullptr) << name << "\n" << qztest::hex_dump(sec3);
        return s ? *s : none;
    }
    // The common section's name list holds {number, length, name}.
    bool names_section(int number, const std::string& name) const {
        // The number is stored high byte first and the length counts the closing zero: 64 and
        // "S63" give 00 40 04 53 36 33 00. The bytes are searched for anywhere in the section, so
        // the order of entries is not checked.
        qztest::Bytes want{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
                           static_cast<std::uint8_t>(name.size() + 1)};
        want.insert(want.end(), name.begin(), name.end());
        want.push_back(0);
        return std::search(sec2.begin(), sec2.end(), want.begin(), want.end()) != sec2.end();
    }
    bool has(int n) const {
        char a[16];
        // The blank before the number and the " (" behind it tie the match to the message column,
        // so the same digits in a source text do not count. The severity letter is not looked at.
        std::snprintf(a, sizeof a, " %4d (", n);
        return r.out.find(a) != std::string::npos;
    }
};

// tweak runs after CPU and COD are set, so it may override them, and before the run, so its
// options take effect.
Out compile(const std::string& src, int cpu = 1, int cod = 1, void (*tweak)(fixf::Fixture&) = nullptr) {
    fixf::Fixture f;
    f.c.CPU = static_cast<std::int16_t>(cpu);
    f.c.COD = static_cast<std::int16_t>(cod);
    if (tweak) tweak(f);
    f.source(src);
    Out o;
    o.r = f.run();
    o.sec3 = f.section(3);
    o.sec2 = f.section(2);
    // Decoding must succeed for runs that end in an error too, so each test that goes through
    // compile() also checks that the symbol section is well formed.
    EXPECT_TRUE(symr::decode(o.sec3, o.syms)) << qztest::hex_dump(o.sec3);
    // Existence is kept apart from the contents, so a test can tell an absent .PRG from an empty
    // one.
    o.prg = f.dir.exists("w/qz.PRG");
    if (o.prg) o.prg_bytes = f.dir.read("w/qz.PRG");
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

const char* kAsm = "#pragma asm\n NOP\n#pragma endasm\nint x;\n";

// The whole standard output, line by line.
std::vector<std::string> lines(std::initializer_list<std::string> l) { return l; }

TEST(Pragma, AsmBlock) {
    auto o = compile(kAsm, 1, 2);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    EXPECT_EQ(o.r.out, "");
    ASSERT_TRUE(o.prg);
    // The record is a 16-byte head, the block's text " NOP" with its newline (20 4E 4F 50 0A) and
    // a closing FF, 22 bytes in all.
    EXPECT_TRUE(qztest::same_bytes(
        qztest::from_hex("00 00 00 00 00 01 00 01 00 01 00 00 00 01 00 00 20 4E 4F 50 0A FF"), o.prg_bytes));
    // Without assembly-source output the block is read and dropped: one
    // warning, and the block's text never reaches the parser.
    auto ignored = compile(kAsm, 1, 1);
    EXPECT_EQ(ignored.r.exit_code, 5) << ignored.r.out;
    EXPECT_EQ(ignored.r.out_lines(), lines({"       t.c     1 1403 (W)  #PRAGMA ASM IGNORED"}));
    EXPECT_FALSE(ignored.prg);
}

TEST(Pragma, Interrupt) {
    auto declared = compile("void f(void);\n#pragma interrupt f\n");
    EXPECT_EQ(declared.r.exit_code, 7) << declared.r.out;
    EXPECT_EQ(declared.r.out_lines(), lines({"       t.c     2 2332 (E)  INTERRUPT FUNCTION ALREADY DECLARED"}));
    auto range = compile("#pragma interrupt g(tn=4)\nvoid g(void) { }\n", 3);
    EXPECT_EQ(range.r.exit_code, 7) << range.r.out;
    EXPECT_EQ(range.r.out_lines(), lines({"       t.c     1 2336 (E)  PARAMETER OUT OF RANGE IN INTERRUPT FUNCTION"}));
    auto twice = compile("#pragma interrupt h\n#pragma interrupt h\nint x;\n");
    EXPECT_EQ(twice.r.exit_code, 7) << twice.r.out;
    EXPECT_EQ(twice.r.out_lines(), lines({"       t.c     2 2333 (E)  MULTIPLE INTERRUPT FOR ONE FUNCTION"}));
    auto ok = compile("#pragma interrupt h\nvoid h(void) { }\n", 3);
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    // h's record: type 0xA0 and the empty interrupt clause at the end.
    qztest::Bytes want = qztest::from_hex("01 68 A0");
    auto it = std::search(ok.sec3.begin(), ok.sec3.end(), want.begin(), want.end());
    EXPECT_NE(it, ok.sec3.end()) << qztest::hex_dump(ok.sec3);
    // The last byte of the section belongs to h only because h is the last record; a declaration
    // added behind it would break this check.
    EXPECT_EQ(ok.sec3.back(), 0) << qztest::hex_dump(ok.sec3);
}

TEST(Pragma, Sections) {
    std::string many;
    for (int i = 0; i < 65; ++i) many += "#pragma section S" + std::to_string(i) + "\n";
    auto o = compile(many + "int x;\n");
    EXPECT_EQ(o.r.exit_code, 7) << o.r.out;
    EXPECT_EQ(o.r.out_lines(), lines({"       t.c    65 2352 (E)  SECTION NAME TABLE OVERFLOW"}));
    EXPECT_TRUE(o.names_section(64, "S63"));
    EXPECT_FALSE(o.names_section(65, "S64"));
    auto v = compile("#pragma section XYZ\nint v;\n");
    EXPECT_EQ(v.r.exit_code, 1) << v.r.out;
    // Bytes 2 and 3 hold the section number and the last byte the flags. Here that is section 1
    // and no flag; the abs16 record below has 00 C3, which is 195, and flag 04.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 01 01 01 76 10 00 00 00"), v.sec3));
    EXPECT_TRUE(v.names_section(1, "XYZ")) << qztest::hex_dump(v.sec2);
    auto a = compile("#pragma abs16 x\nint x;\n", 3);
    EXPECT_EQ(a.r.exit_code, 1) << a.r.out;
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 C3 01 01 78 10 00 00 04"), a.sec3));
    EXPECT_TRUE(a.names_section(195, "$ABS16")) << qztest::hex_dump(a.sec2);
    // A normal-mode CPU ignores the pragma: no mark, no section, no name.
    auto n = compile("#pragma abs16 x\nint x;\n", 1);
    EXPECT_EQ(n.r.exit_code, 5) << n.r.out;
    EXPECT_EQ(n.r.out_lines(), lines({"       t.c     1 1401 (W)  #PRAGMA ABS16 IGNORED"}));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 01 78 10 00 00 00"), n.sec3));
    EXPECT_FALSE(n.names_section(195, "$ABS16")) << qztest::hex_dump(n.sec2);
    auto once = compile("#pragma once\nint x;\n");
    EXPECT_EQ(once.r.exit_code, 7) << once.r.out;
    EXPECT_EQ(once.r.out_lines(), lines({"       t.c     1 2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"}));
}

// A section name keeps 32 characters (an identifier only 31): names that
// differ in their 32nd character are two sections, and a longer name is
// cut to 32 without a message.
TEST(Pragma, SectionNamesKeep32Characters) {
    // With 31 letters in the stem, the digit added below is the 32nd character, the last one kept.
    const std::string stem(31, 'S');
    auto o = compile("#pragma section " + stem + "1\nint x;\n#pragma section " + stem + "2tail\nint y;\n"
                     "#pragma section " + stem + "1\nint z;\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    EXPECT_TRUE(o.names_section(1, stem + "1")) << qztest::hex_dump(o.sec2);
    EXPECT_TRUE(o.names_section(2, stem + "2")) << qztest::hex_dump(o.sec2);
    EXPECT_FALSE(o.names_section(3, stem + "1")) << qztest::hex_dump(o.sec2);
}

} // namespace

namespace {

// #pragma abs8 on variables: the 8-bit area takes CHAR-class scalars,
// byte-aligned structures and byte arrays, and word-aligned aggregates
// that hold such a part (also marked abs16 when pointers are 4 bytes).
TEST(Pragma, Abs8TypeSuitability) {
    struct Case {
        const char* decl;
        int cpu;
        int flags;   // -1: 2342
    } cases[] = {
        {"char v;", 1, 0x02},
        {"unsigned char v;", 3, 0x02},
        {"int v;", 1, -1},
        {"long v;", 3, -1},
        {"char *v;", 1, -1},
        {"double v;", 1, -1},
        {"char v[4];", 1, 0x02},
        {"char v[2][3];", 1, 0x02},
        {"int v[4];", 1, -1},
        {"struct { char a; char b; } v;", 1, 0x02},
        {"struct { int a; } v;", 1, -1},
        {"struct { char a; int b; } v;", 1, 0x02},
        {"struct { char a; int b; } v;", 3, 0x06},
        {"struct { int a; char b[3]; } v;", 5, 0x06},
        {"struct { int a; struct { int x; char y; } b; } v;", 1, 0x02},
        {"struct { int a; struct { int x; long y; } b; } v;", 1, -1},
        {"struct { char a; int b; } v[3];", 7, 0x06},
        {"struct { int a; } v[3];", 1, -1},
        {"static char v;", 1, 0x02},
        {"extern char v; char g(void) { return v; }", 1, 0x02},
    };
    // Flag 0x02 is the abs8 mark and 0x04 the abs16 mark. The same structure of a char and an int
    // gives 0x02 on CPU 1 and 0x06, both marks, on CPU 3.
    for (const Case& c : cases) {
        auto o = compile(std::string("#pragma abs8 v\n") + c.decl + "\n", c.cpu);
        // The record is looked up before the cases part, because a refused variable is still
        // declared: it keeps its record, without a mark and in section 0.
        const symr::Sym& v = o.sym("v");
        if (c.flags < 0) {
            EXPECT_EQ(fixf::count_lines_ending(o.r, "2342 (E)  ILLEGAL ABS8 TYPE"), 1) << c.decl << o.r.out;
            EXPECT_EQ(o.r.exit_code, 7) << c.decl;
            EXPECT_EQ(v.flags, 0) << c.decl;
            EXPECT_EQ(v.scope, 0) << c.decl;
        } else {
            EXPECT_EQ(o.r.exit_code, 1) << c.decl << o.r.out;
            EXPECT_EQ(v.flags, c.flags) << c.decl;
            EXPECT_EQ(v.scope, 130) << c.decl;
            EXPECT_TRUE(o.names_section(130, "$ABS8")) << qztest::hex_dump(o.sec2);
        }
    }
    // A local static counts as well; a function named by abs8 is refused.
    auto local = compile("#pragma abs8 z\nint f(void) { static char z; return z; }\n");
    EXPECT_EQ(local.r.exit_code, 1) << local.r.out;
    // The static is found under its plain name, so a local static has a symbol record like a
    // file-level object.
    EXPECT_EQ(local.sym("z").flags, 0x02);
    auto fn = compile("#pragma abs8 g\nint g(void) { return 0; }\n");
    EXPECT_TRUE(fn.has(2342)) << fn.r.out;
}

// A block-level extern's record carries the abs8 mark of its name.
TEST(Pragma, Abs8BlockExtern) {
    auto o = compile("#pragma abs8 e\nint f(void) { extern char e; return e; }\n");
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    const symr::Sym& e = o.sym("e");
    // Kind 2 is what these tests find for a name that is declared but not defined in the unit, as
    // with g and $vec further down.
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.flags, 0x02);
    EXPECT_EQ(e.scope, 130);
}

void ab8(fixf::Fixture& f) { f.c.AB8 = 1; }
void ab16(fixf::Fixture& f) { f.c.AB16 = 1; }
void ab8_ab16(fixf::Fixture& f) {
    f.c.AB8 = 1;
    f.c.AB16 = 1;
}
void ind(fixf::Fixture& f) { f.c.IND = 1; }

// The AB8, AB16 and IND options of the control block apply to the whole
// unit, and put their default section in the common section's name list.
TEST(Pragma, ControlBlockOptions) {
    // The four objects cover the choices: a char, an int, a structure with a byte-sized part, and
    // an array of long that has none.
    const char* src = "char c; int i; struct { char a; int b; } w; long l[2];\n";
    auto a8 = compile(src, 1, 1, ab8);
    EXPECT_EQ(a8.r.exit_code, 1) << a8.r.out;
    EXPECT_EQ(a8.sym("c").flags, 0x02);
    EXPECT_EQ(a8.sym("c").scope, 130);
    EXPECT_EQ(a8.sym("i").flags, 0x00);
    EXPECT_EQ(a8.sym("i").scope, 0);
    EXPECT_EQ(a8.sym("w").flags, 0x02);
    EXPECT_EQ(a8.sym("l").flags, 0x00);
    EXPECT_TRUE(a8.names_section(130, "$ABS8")) << qztest::hex_dump(a8.sec2);
    EXPECT_FALSE(a8.names_section(195, "$ABS16"));

    auto a16 = compile(src, 3, 1, ab16);
    EXPECT_EQ(a16.r.exit_code, 1) << a16.r.out;
    // abs16 has no type condition, so all four objects get the mark and section 195.
    for (const char* n : {"c", "i", "w", "l"}) {
        EXPECT_EQ(a16.sym(n).flags, 0x04) << n;
        EXPECT_EQ(a16.sym(n).scope, 195) << n;
    }
    EXPECT_TRUE(a16.names_section(195, "$ABS16")) << qztest::hex_dump(a16.sec2);

    auto both = compile(src, 3, 1, ab8_ab16);
    EXPECT_EQ(both.sym("c").flags, 0x02);
    EXPECT_EQ(both.sym("c").scope, 130);
    // w is suitable for both and carries both marks, 0x02 + 0x04, but it can lie in one section
    // only, and there abs8 wins. The int takes abs16 alone.
    EXPECT_EQ(both.sym("w").flags, 0x06);
    EXPECT_EQ(both.sym("w").scope, 130);
    EXPECT_EQ(both.sym("i").flags, 0x04);
    EXPECT_EQ(both.sym("i").scope, 195);

    // AB16 has no effect on a normal-mode CPU; a #pragma abs16 name keeps
    // its own mark under AB8.
    auto normal = compile(src, 1, 1, ab16);
    EXPECT_EQ(normal.sym("i").flags, 0x00);
    EXPECT_FALSE(normal.names_section(195, "$ABS16"));
    auto listed = compile("#pragma abs16 c\nchar c;\n", 3, 1, ab8);
    EXPECT_EQ(listed.sym("c").flags, 0x04);
    EXPECT_EQ(listed.sym("c").scope, 195);

    // IND: every external function is called through the vector table.
    auto in = compile("int f(void) { return 0; } static int s(void) { return 0; } int g(void);\n"
                      "int h(void) { return g() + s(); }\n",
                      1, 1, ind);
    EXPECT_EQ(in.r.exit_code, 1) << in.r.out;
    const symr::Sym& f = in.sym("f");
    EXPECT_EQ(f.flags, 0x01);
    // The function's own section stays 0. The section of its vector entry is kept apart in
    // indirect_section, which is present only when has_indirect is set.
    EXPECT_EQ(f.scope, 0);
    EXPECT_TRUE(f.has_indirect);
    EXPECT_EQ(f.indirect_section, 65);
    EXPECT_EQ(in.sym("s").flags, 0x00);
    EXPECT_EQ(in.sym("g").kind, 2);
    // g is only declared here, but its callers must go through the table too, so its record names
    // the section as well.
    EXPECT_TRUE(in.sym("g").has_indirect);
    EXPECT_EQ(in.sym("g").indirect_section, 65);
    EXPECT_TRUE(in.names_section(65, "$INDIRECT")) << qztest::hex_dump(in.sec2);
    auto none = compile("int f(void) { return 0; }\n");
    EXPECT_FALSE(none.names_section(65, "$INDIRECT"));
}

// Names of one pragma kind may not be used by another.
TEST(Pragma, ListsExcludeEachOther) {
    EXPECT_TRUE(compile("#pragma inline f\n#pragma interrupt f\n").has(2332));
    EXPECT_TRUE(compile("#pragma inline f\n#pragma regsave f\n").has(2371));
    EXPECT_TRUE(compile("#pragma inline v\n#pragma abs8 v\nchar v;\n").has(2341));
    EXPECT_TRUE(compile("#pragma inline v\n#pragma abs16 v\nchar v;\n", 3).has(2346));
    auto obj = compile("#pragma inline(v)\nint v;\n");
    EXPECT_EQ(fixf::count_lines_ending(obj.r, "2382 (E)  ILLEGAL IN-LINE TYPE"), 1) << obj.r.out;
    auto st = compile("#pragma indirect f\nstatic int f(void) { return 0; }\n");
    EXPECT_EQ(fixf::count_lines_ending(st.r, "2362 (E)  ILLEGAL INDIRECT TYPE"), 1) << st.r.out;
    // Besides the message, the refused function must lose the mark, or it would still be treated
    // as indirect.
    EXPECT_EQ(st.sym("f").flags, 0x00);
    auto decl = compile("#pragma inline f\nint f(int);\nint f(int a) { return a; }\n");
    EXPECT_EQ(decl.r.exit_code, 1) << decl.r.out;
    EXPECT_EQ(decl.sym("f").flags, 0x20);
}

// An interrupt clause with an error ends the pragma: the names
// behind it are not declared; the function before it is.
TEST(Pragma, InterruptSpecErrorEndsPragma) {
    auto o = compile("#pragma interrupt (g(tn=4), h)\nvoid g(void) { }\nvoid h(void) { }\n", 3);
    EXPECT_EQ(fixf::count_lines_ending(o.r, "2336 (E)  PARAMETER OUT OF RANGE IN INTERRUPT FUNCTION"), 1) << o.r.out;
    EXPECT_EQ(o.sym("g").type, 0xA0);
    EXPECT_EQ(o.sym("g").intr_flags, 0x00);
    EXPECT_EQ(o.sym("h").type, 0x48);
    // With a tn value in range the same list is read to its end, which shows that h above was lost
    // to the error and not to its place in the list.
    auto ok = compile("#pragma interrupt (g(tn=2), h)\nvoid g(void) { }\nvoid h(void) { }\n", 3);
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    EXPECT_EQ(ok.sym("g").intr_flags, 0x01);
    EXPECT_EQ(ok.sym("h").type, 0xA0);
}

// The first function record written after an embedded-assembly block
// carries bit 7 of its flags.
TEST(Pragma, FunctionAfterAsmBlock) {
    // One function before the block and two behind it show both limits of the mark: e is too
    // early, f takes it and g finds it used up.
    auto o = compile("int e(void) { return 0; }\n#pragma asm\n NOP\n#pragma endasm\n"
                     "int f(void) { return 0; }\nint g(void) { return 0; }\n",
                     1, 2);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    EXPECT_EQ(o.sym("e").flags, 0x00);
    EXPECT_EQ(o.sym("f").flags, 0x80);
    EXPECT_EQ(o.sym("g").flags, 0x00);
    auto empty = compile("#pragma asm\n#pragma endasm\nint f(void) { return 0; }\n", 1, 2);
    // An empty block writes no record to .PRG, so there is nothing for f to follow and the flag
    // stays clear.
    EXPECT_EQ(empty.sym("f").flags, 0x00);
}

// An object or function takes the section in force where it is defined.
TEST(Pragma, SectionAtDefinition) {
    auto x = compile("extern int x;\n#pragma section S\nint x = 1;\nint y;\n");
    EXPECT_EQ(x.r.exit_code, 1) << x.r.out;
    // The earlier extern declaration was read with no section in force. The definition decides, so
    // x moves to section 1 together with y.
    EXPECT_EQ(x.sym("x").scope, 1);
    EXPECT_EQ(x.sym("y").scope, 1);
    auto f = compile("int f(void);\n#pragma section P\nint f(void) { return 0; }\n");
    EXPECT_EQ(f.sym("f").scope, 1);
    auto stays = compile("int z;\n#pragma section S\nextern int z;\n");
    EXPECT_EQ(stays.sym("z").scope, 0);
    // Directly behind a function body the pragma stands at file level.
    auto after = compile("int f(void) { return 0; }\n#pragma section S\nint v;\n");
    EXPECT_EQ(after.r.exit_code, 1) << after.r.out;
    EXPECT_EQ(after.sym("v").scope, 1);
}

// An asm block directly behind a function body is a file-level block.
TEST(Pragma, AsmBlockAfterFunction) {
    auto o = compile("int f(void) { return 0; }\n#pragma asm\n NOP\n#pragma endasm\n", 1, 2);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    // A 16-byte head, five bytes of text and the closing FF make 22. The size is asserted first
    // because bytes 9 and 15 are read next.
    ASSERT_EQ(o.prg_bytes.size(), 22u) << qztest::hex_dump(o.prg_bytes);
    EXPECT_EQ(o.prg_bytes[15], 0) << qztest::hex_dump(o.prg_bytes);
    EXPECT_EQ(o.prg_bytes[9], 2) << qztest::hex_dump(o.prg_bytes);   // line of #pragma asm
}

} // namespace

namespace {

// The register-saving pragmas mark functions declared after them, and an
// interrupt function declared before them.
TEST(Pragma, RegisterSaving) {
    auto later = compile("#pragma regsave f\n#pragma noregsave g\nvoid f(void) { }\nvoid g(void) { }\n");
    EXPECT_EQ(later.r.exit_code, 1) << later.r.out;
    EXPECT_EQ(later.sym("f").flags, 0x08);
    EXPECT_EQ(later.sym("g").flags, 0x10);
    auto intr = compile("#pragma interrupt h\n#pragma regsave h\nvoid h(void) { }\n", 3);
    EXPECT_EQ(intr.r.exit_code, 1) << intr.r.out;
    EXPECT_EQ(intr.sym("h").type, 0xA0);
    EXPECT_EQ(intr.sym("h").flags, 0x08);
    EXPECT_TRUE(compile("void k(void);\n#pragma regsave k\n").has(2371));
    auto obj = compile("#pragma regsave v\nint v;\n");
    EXPECT_EQ(fixf::count_lines_ending(obj.r, "2372 (E)  ILLEGAL REGSAVE/NOREGSAVE TYPE"), 1) << obj.r.out;
    auto ind = compile("#pragma indirect v\nint v;\n");
    EXPECT_EQ(fixf::count_lines_ending(ind.r, "2362 (E)  ILLEGAL INDIRECT TYPE"), 1) << ind.r.out;
}

} // namespace

namespace {

// Text before the "#" of the closing line is part of the block; two blocks
// give two records; an empty block writes nothing.
TEST(Pragma, AsmBlockText) {
    auto o = compile("#pragma asm\n A\n /* c */ #pragma endasm\n#pragma asm\n#pragma endasm\n"
                     "#pragma asm\n B\n#pragma endasm\nint x;\n",
                     1, 2);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    qztest::Bytes want = qztest::from_hex("00 00 00 00 00 01 00 01 00 01 00 00 00 01 00 00");
    // The blanks and the comment before the "#" are kept as they stand, and a newline ends them
    // although the source line went on.
    for (char c : std::string(" A\n /* c */ \n")) want.push_back(static_cast<std::uint8_t>(c));
    want.push_back(0xFF);
    // The head repeats the block's starting line, 6, in three places. It follows the first FF
    // directly, so the empty block between them left no trace.
    qztest::Bytes second = qztest::from_hex("00 00 00 00 00 06 00 01 00 06 00 00 00 06 00 00 20 42 0A FF");
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_TRUE(qztest::same_bytes(want, o.prg_bytes));
    auto bad = compile("#pragma asm\n#pragma endasm x\n NOP\n#pragma endasm\nint x;\n", 1, 2);
    // A word behind endasm is an error, and it is reported once: neither the NOP nor the second
    // endasm brings another 2001.
    EXPECT_EQ(fixf::count_lines_ending(bad.r, "2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"), 1) << bad.r.out;
    auto open = compile("int x;\n#pragma asm\n NOP\n", 1, 2);
    // The source ends while the block is still open, which is a syntax error too.
    EXPECT_TRUE(open.has(2001)) << open.r.out;
}

} // namespace

namespace {

// Interrupt specifications in the function's record; values are
// macro-expanded before they are read.
TEST(Pragma, InterruptSpecifications) {
    // The first byte says which parts follow. Bit 0x01 is tn, with a one-byte value; 0x20 is sy
    // with a four-byte address; 0x40 is sy with a two-byte symbol number. For sp=stack, tn=2 the
    // byte is 0x0E + 0x01 = 0x0F, then symbol 1, then 2. In sp=STK+4 bit 0x10 is added and the
    // offset follows in four bytes. &s0 and s0 differ in bit 0x08 alone. On CPU 2 the address
    // 0x123456 is cut to its low 16 bits.
    struct Case {
        const char* src;
        int cpu;
        const char* clause;   // hex of the clause; symbol numbers as in the unit
    } cases[] = {
        {"char stack[16];\n#pragma interrupt f(sp=stack, tn=2)\n", 3, "0F 00 01 02"},
        {"char stack[16];\n#define STK stack\n#pragma interrupt f(sp=STK+4)\n", 3, "1E 00 01 00 00 00 04"},
        {"char *s0;\n#pragma interrupt f(sp=&s0)\n", 3, "0E 00 01"},
        {"char *s0;\n#pragma interrupt f(sp=s0)\n", 3, "06 00 01"},
        {"#pragma interrupt f(sp=0x1000)\n", 3, "12 00 00 10 00"},
        {"#pragma interrupt f(sy=0x123456)\n", 3, "20 00 12 34 56"},
        {"#pragma interrupt f(sy=0x123456)\n", 2, "20 00 00 34 56"},
        {"#define V 0x20\n#pragma interrupt f(sy=V)\n", 3, "20 00 00 00 20"},
        {"#define T 3\n#pragma interrupt f(tn=T)\n", 3, "01 03"},
        {"void g(void);\n#pragma interrupt f(sy=g)\n", 3, "40 00 01"},
        {"#pragma interrupt f\n", 3, "00"},
    };
    for (const Case& c : cases) {
        auto o = compile(std::string(c.src) + "void f(void) { }\n", c.cpu);
        EXPECT_EQ(o.r.exit_code, 1) << c.src << o.r.out;
        EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(c.clause), o.sym("f").intr)) << c.src;
    }
    // A "$" name is declared as a function at once.
    auto d = compile("#pragma interrupt f(sy=$vec)\nvoid f(void) { }\n", 3);
    EXPECT_EQ(d.r.exit_code, 1) << d.r.out;
    // No declaration of $vec appears in the source, yet it has a record. An ordinary unknown name,
    // such as nowhere in the table below, gives 2335.
    EXPECT_EQ(d.sym("$vec").kind, 2);
    EXPECT_EQ(d.sym("f").intr_flags, 0x40);

    // 2334 is given for a known name of the wrong type, 2335 for an unknown name and 2330 for a
    // malformed clause. The last covers a repeated sp, tn together with sy, and tn on CPU 1.
    struct Bad {
        const char* src;
        int cpu;
        int number;
    } bad[] = {
        {"int n;\n#pragma interrupt f(sp=n)\n", 3, 2334},
        {"#pragma interrupt f(sp=nowhere)\n", 3, 2335},
        {"int n;\n#pragma interrupt f(sy=n)\n", 3, 2334},
        {"#pragma interrupt f(sy=nowhere)\n", 3, 2335},
        {"#pragma interrupt f(tn=1)\n", 1, 2330},
        {"#pragma interrupt f(tn=1, sy=2)\n", 3, 2330},
        {"#pragma interrupt f(sp=1, sp=2)\n", 3, 2330},
        {"#pragma interrupt f(xx=1)\n", 3, 2330},
        {"#pragma interrupt f(tn=)\n", 3, 2330},
        {"#pragma interrupt f(tn=1\n", 3, 2330},
        {"#pragma interrupt 5\n", 3, 2330},
    };
    for (const Bad& b : bad) {
        auto o = compile(b.src, b.cpu);
        // Only the expected number is looked for, so other messages from these incomplete units do
        // not matter.
        EXPECT_TRUE(o.has(b.number)) << b.src << o.r.out;
    }
}

} // namespace

namespace {

// Sections of the special kinds: named by "#pragma <kind> section", numbered
// from the kind's default, back to the default without a name.
TEST(Pragma, SpecialKindSections) {
    auto a8 = compile("#pragma abs8 section ZP\n#pragma abs8 (c, d)\nchar c;\n#pragma abs8 section\nchar d;\n");
    EXPECT_EQ(a8.r.exit_code, 1) << a8.r.out;
    EXPECT_EQ(a8.sym("c").scope, 131);
    EXPECT_EQ(a8.sym("d").scope, 130);
    EXPECT_TRUE(a8.names_section(130, "$ABS8")) << qztest::hex_dump(a8.sec2);
    EXPECT_TRUE(a8.names_section(131, "ZP")) << qztest::hex_dump(a8.sec2);
    auto ind = compile("#pragma indirect section VT\n#pragma indirect f\nint f(void) { return 0; }\n");
    EXPECT_EQ(ind.r.exit_code, 1) << ind.r.out;
    // Only the vector entry moves to VT, numbered 65 + 1. The function's code stays in section 0.
    EXPECT_EQ(ind.sym("f").scope, 0);
    EXPECT_EQ(ind.sym("f").indirect_section, 66);
    EXPECT_TRUE(ind.names_section(66, "VT")) << qztest::hex_dump(ind.sec2);
    auto a16 = compile("#pragma abs16 section $DATA16\n#pragma abs16 x\nint x;\n", 3);
    // Numbering goes on from the default: $ABS16 is 195, so the first named section is 196. The
    // name may begin with a dollar sign.
    EXPECT_EQ(a16.sym("x").scope, 196);
    EXPECT_TRUE(a16.names_section(196, "$DATA16")) << qztest::hex_dump(a16.sec2);
    auto inside = compile("int f(void) {\n#pragma abs8 section ZP\nreturn 0; }\n");
    EXPECT_TRUE(inside.has(2001)) << inside.r.out;
    auto bad = compile("#pragma section A B\nint v;\n");
    EXPECT_TRUE(bad.has(2350)) << bad.r.out;
}

} // namespace

namespace {

// Gives a comma-separated list of numbered names: names("f", 32, 3) is "f32, f33, f34". The first
// name has no comma before it, so the result fits straight between parentheses.
std::string names(const char* prefix, int from, int count) {
    std::string s;
    for (int i = from; i < from + count; ++i) s += std::string(i > from ? ", " : "") + prefix + std::to_string(i);
    return s;
}

// Declaration messages of the name-list pragmas.
TEST(Pragma, NameListMessages) {
    struct Case {
        std::string src;
        int cpu;
        int number;
    } cases[] = {
        {"#pragma indirect 5\n", 1, 2360},
        {"#pragma abs8 (a b)\n", 1, 2340},
        {"#pragma abs16 ;\n", 3, 2345},
        {"#pragma regsave 5\n", 1, 2370},
        {"#pragma inline (f g)\n", 1, 2380},
        {"int f(void);\n#pragma indirect f\n", 1, 2361},
        {"#pragma abs8 v\n#pragma indirect v\n", 1, 2361},
        {"#pragma regsave v\n#pragma abs8 v\n", 1, 2341},
        {"#pragma abs8 v\n#pragma abs16 v\n", 3, 2346},
        {"#pragma interrupt v\n#pragma abs8 v\n", 1, 2341},
        {"int f(void) { return 0; }\n#pragma inline f\n", 1, 2381},
    };
    for (const Case& c : cases) {
        auto o = compile(c.src, c.cpu);
        EXPECT_TRUE(o.has(c.number)) << c.src << o.r.out;
    }
    // 64 indirect names on an advanced CPU, 128 on the others; the next
    // one is dropped with 2363.
    for (int cpu : {3, 1}) {
        int limit = cpu == 3 ? 64 : 128;
        std::string src;
        // The names go in by lists of 32, two or four of them, because a single list of 64 would
        // end the run with the fatal 3006 tested below.
        for (int from = 0; from < limit; from += 32) src += "#pragma indirect (" + names("f", from, 32) + ")\n";
        src += "#pragma indirect g\nint g(void) { return 0; }\nint f0(void) { return 0; }\n";
        auto o = compile(src, cpu);
        EXPECT_EQ(fixf::count_lines_ending(o.r, "2363 (E)  TOO MANY INDIRECT IDENTIFIERS"), 1) << cpu << o.r.out;
        // g is the name over the limit, so it is compiled as an ordinary function, while f0 from
        // the first list keeps its mark.
        EXPECT_EQ(o.sym("g").flags, 0x00) << cpu;
        EXPECT_EQ(o.sym("f0").flags, 0x01) << cpu;
    }
    // 63 names in one list are taken; the 64th is fatal.
    auto ok = compile("#pragma abs8 (" + names("v", 0, 63) + ")\nchar v62;\n");
    EXPECT_EQ(ok.r.exit_code, 1) << ok.r.out;
    // The list runs from v0 to v62, so v62 is the 63rd name, and its mark proves that the list was
    // read to the end.
    EXPECT_EQ(ok.sym("v62").flags, 0x02);
    // The limit is checked for each kind of list. The names v0 to v63 are one too many, and the
    // run stops with status 9.
    for (const char* kind : {"abs8", "indirect", "regsave", "inline", "interrupt"}) {
        auto many = compile(std::string("#pragma ") + kind + " (" + names("v", 0, 64) + ")\n");
        EXPECT_EQ(many.r.exit_code, 9) << kind << many.r.out;
        EXPECT_TRUE(many.has(3006)) << kind;
    }
}

} // namespace

namespace {

// Random pragma lines among declarations, with random CPU, output kind and
// whole-unit options: every run ends with a user-level status, never a
// crash, a sanitizer report or an internal error. Fixed seed.
TEST(Pragma, RandomPragmaLines) {
    static const char* const kWords[] = {
        "asm", "endasm", "interrupt", "indirect", "abs8", "abs16", "section", "regsave", "noregsave",
        "inline", "once", "v", "f", "g", "h", "s", "$v", "S1", "(", ")", ",", "=", "sp", "tn", "sy", "&",
        "+", "0", "3", "7", "0x1000", "M", "\"x\"", ";",
    };
    static const char* const kDecls[] = {
        "char v;", "int v[2];", "struct { char a; int b; } s;", "int f(void) { return 0; }",
        "void g(void);", "void h(void) { }", "extern char s;", "int i = 1;", " NOP", "#define M v",
        "static char t;", "int k(void) { static char v; return v; }",
    };
    // mt19937 gives the same sequence with every standard library, and the values are reduced with
    // % instead of a library distribution, so the sources are the same everywhere. Adding or
    // reordering a call to rng() changes all the sources after it.
    std::mt19937 rng(41412026);
    int runs = 40;
    // The variable sets the number of runs, for a longer search. atoi gives 0 for text that is no
    // number, and then the loop does not run at all.
    if (const char* e = std::getenv("QZ_PRAGMA_SOUP_RUNS")) runs = std::atoi(e);
    for (int run = 0; run < runs; ++run) {
        std::string src;
        int lines = 1 + static_cast<int>(rng() % 12);
        for (int l = 0; l < lines; ++l) {
            if (rng() % 2) {
                src += "#pragma";
                int words = static_cast<int>(rng() % 7);
                for (int w = 0; w < words; ++w) {
                    src += ' ';
                    src += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
                }
            } else {
                src += kDecls[rng() % (sizeof kDecls / sizeof kDecls[0])];
            }
            src += '\n';
        }
        fixf::Fixture f;
        // CPU is drawn from 1 to 7 and COD from 1 to 2, so asm blocks are both written out and
        // ignored over the runs.
        f.c.CPU = static_cast<std::int16_t>(1 + rng() % 7);
        f.c.COD = static_cast<std::int16_t>(1 + rng() % 2);
        f.c.AB8 = static_cast<std::int16_t>(rng() % 2);
        f.c.AB16 = static_cast<std::int16_t>(rng() % 2);
        f.c.IND = static_cast<std::int16_t>(rng() % 2);
        f.source(src);
        auto r = f.run();
        fixf::expect_orderly_end(f, r, src);
        // Section 3 is decoded only after a run without errors; after status 7 or 9 nothing is
        // asked of it here.
        if (r.exit_code == 1 || r.exit_code == 5) {
            std::vector<symr::Sym> syms;
            EXPECT_TRUE(symr::decode(f.section(3), syms)) << src;
        }
        // Stops at the first failing source, so the output shows that one and is not buried under
        // later runs.
        if (HasFailure()) break;
    }
}

} // namespace
