// Reader, lexer and preprocessor behaviour seen through the program:
// message lines, exit codes and the .ILF.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

namespace {

// What one run leaves for the checks: the exit code and output, the whole .ILF, and its section 3,
// where the tests look for declared names.
struct Out {
    qztest::RunResult r;
    qztest::Bytes ilf, sec3;
};

// Runs the program once on src in a fresh fixture. The tweak is applied before anything is
// written, so it can change options such as the include list; being a plain function pointer, it
// accepts only lambdas without captures. Results are read before the fixture goes out of scope.
Out compile(const std::string& src, void (*tweak)(fixf::Fixture&) = nullptr,
            const std::vector<std::pair<std::string, std::string>>& files = {}) {
    fixf::Fixture f;
    if (tweak) tweak(f);
    for (const auto& x : files) {
        auto slash = x.first.rfind('/');
        // A name such as inc/h.h needs its directory made before the file can be written.
        if (slash != std::string::npos) f.dir.mkdir(x.first.substr(0, slash));
        f.dir.write(x.first, x.second);
    }
    f.source(src);
    Out o;
    o.r = f.run();
    o.ilf = f.ilf();
    o.sec3 = f.section(3);
    // Checked after every run, so runs that end in a fatal message must leave no scratch files
    // either.
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

bool has(const Out& o, const std::string& tail) { return fixf::count_lines_ending(o.r, tail) > 0; }
// Looks for the number as a message line prints it, in front of the severity in parentheses. Both
// paddings are tried: they agree for four digits, but 1 would be "   1" in one and "0001" in the
// other.
bool has_number(const Out& o, int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %4d (", n);
    char ib[16];
    std::snprintf(ib, sizeof ib, " %04d (", n);
    return o.r.out.find(buf) != std::string::npos || o.r.out.find(ib) != std::string::npos;
}

// A tweak for compile; the informational message 0001 is tested with it.
void msg_on(fixf::Fixture& f) { f.c.MSG = 1; }

// The last line counts as complete without its newline: both sources must give the same .ILF, byte
// for byte.
TEST(SourceProgram, MissingFinalNewline) {
    auto a = compile("int x;");
    auto b = compile("int x;\n");
    EXPECT_EQ(a.r.exit_code, 1);
    EXPECT_TRUE(qztest::same_bytes(b.ilf, a.ilf));
}

// The exit code follows the gravest message: 1 with only an (I) message, 7 for (E) and 9 for (F).
// A (W) gives 5, as the long identifier shows further down.
TEST(SourceProgram, CommentMessages) {
    auto c = compile("/* a /* b */ int x;\n", msg_on);
    EXPECT_EQ(c.r.exit_code, 1);
    ASSERT_EQ(c.r.out_lines().size(), 1u);
    EXPECT_EQ(c.r.out_lines()[0], "       t.c     1 0001 (I)  CHARACTER COMBINATION \"/*\" IN COMMENT");
    auto e = compile("int x;\n/* open\n");
    EXPECT_TRUE(has(e, "2403 (E)  EOF IN COMMENT")) << e.r.out;
    EXPECT_EQ(e.r.exit_code, 7);
    auto l = compile(std::string(4098, ' ') + "\n");
    EXPECT_EQ(l.r.exit_code, 9);
    EXPECT_TRUE(has(l, "3008 (F)  LINE TOO LONG")) << l.r.out;
}

TEST(SourceProgram, IncludeNest) {
    std::vector<std::pair<std::string, std::string>> files;
    // Each header includes the next, so with h1.h opened from the source the chain is 32 includes
    // deep. All 32 files exist, which rules out 2005 as the cause.
    for (int i = 1; i <= 31; ++i)
        files.push_back({"h" + std::to_string(i) + ".h", "#include \"h" + std::to_string(i + 1) + ".h\"\n"});
    files.push_back({"h32.h", "int deep;\n"});
    auto r = compile("#include \"h1.h\"\n", nullptr, files);
    EXPECT_EQ(r.r.exit_code, 9);
    EXPECT_TRUE(has(r, "3010 (F)  #INCLUDE NEST TOO DEEP")) << r.r.out;
}

TEST(SourceProgram, StringAndCharacterMessages) {
    // Adjacent literals are joined, so the length that counts is 300 + 213 = 513 characters.
    auto s = compile("char *p = \"" + std::string(300, 'a') + "\" \"" + std::string(213, 'b') + "\";\n");
    EXPECT_EQ(s.r.exit_code, 9);
    EXPECT_TRUE(has(s, "3009 (F)  STRING LITERAL TOO LONG")) << s.r.out;
    auto d = compile("$ int x;\n");
    EXPECT_EQ(d.r.exit_code, 7);
    // Just one message: the bad character is dropped and the declaration after it is still read
    // normally.
    ASSERT_EQ(d.r.out_lines().size(), 1u) << d.r.out;
    EXPECT_EQ(d.r.out_lines()[0], "       t.c     1 2400 (E)  ILLEGAL CHARACTER: \"$\"");
    auto id = compile("int " + std::string(32, 'k') + ";\n");
    EXPECT_EQ(id.r.exit_code, 5);
    EXPECT_TRUE(has(id, "1008 (W)  IDENTIFIER TOO LONG")) << id.r.out;
}

TEST(Preprocessor, OnlyTakenGroupDeclares) {
    auto r = compile("#if 0\nint a = ;\n#elif 1\nint b;\n#else\nint c = ;\n#endif\n");
    EXPECT_EQ(r.r.exit_code, 1) << r.r.out;
    EXPECT_TRUE(r.r.out.empty());
    // Section 3 holds a single declaration: the name length 01 at offset 5, then 62, the letter b.
    // With a one-letter int the section is 11 bytes long, so a plain int takes 10 bytes plus its
    // name.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 01 00 00 01 01 62 10 00 00 00"), r.sec3));
}

TEST(Preprocessor, ConditionalMessages) {
    EXPECT_TRUE(has_number(compile("#if 1\n#else\n#else\n#endif\nint x;\n"), 2009));
    // The rejected #endif leaves the group open, so the end of the source adds 2014 to the 2001.
    auto e = compile("#if 1\n#endif X\nint x;\n");
    EXPECT_TRUE(has_number(e, 2001));
    EXPECT_TRUE(has(e, "2014 (E)  #ENDIF EXPECTED")) << e.r.out;
    EXPECT_TRUE(has_number(compile("#endif\nint x;\n"), 2013));
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "#if 1\n";
    auto d = compile(deep + "int x;\n");
    EXPECT_EQ(d.r.exit_code, 9);
    EXPECT_TRUE(has(d, "3002 (F)  #IF NEST TOO DEEP")) << d.r.out;
}

TEST(Preprocessor, LineErrorIdent) {
    auto l = compile("#line 10 \"foo.c\"\nint x = ;\n");
    EXPECT_EQ(l.r.exit_code, 7);
    ASSERT_EQ(l.r.out_lines().size(), 1u) << l.r.out;
    // Messages use the file name and line set by #line. The name is right-aligned in ten columns
    // and the line number in five.
    EXPECT_EQ(l.r.out_lines()[0], "     foo.c    10 2500 (E)  ILLEGAL TOKEN: \";\"");
    EXPECT_TRUE(has_number(compile("#line 0\nint x;\n"), 2018));
    auto e = compile("#error a\nint x;\n");
    ASSERT_EQ(e.r.out_lines().size(), 1u);
    EXPECT_EQ(e.r.out_lines()[0], "       t.c     1 2600 (E)  #ERROR DIAGNOSTIC MESSAGE");
    EXPECT_TRUE(has_number(compile("#error a b\nint x;\n"), 2001));
    EXPECT_TRUE(has_number(compile("#ident \"x\"\nint x;\n"), 2000));
    EXPECT_TRUE(compile("#if 0\n#ident \"x\"\n#endif\nint x;\n").r.out.empty());
}

TEST(Preprocessor, IncludeSearch) {
    std::vector<std::pair<std::string, std::string>> files = {{"h.h", "int here;\n"}, {"inc/h.h", "int there;\n"}};
    // The section size tells the headers apart: 10 bytes plus the name makes 14 for here and 15
    // for there. The letters at offsets 6 and 7 confirm it.
    auto q = compile("#include \"h.h\"\n", [](fixf::Fixture& f) { f.text.includes = {"inc"}; }, files);
    EXPECT_EQ(q.r.exit_code, 1) << q.r.out;
    EXPECT_EQ(q.sec3.size(), 14u);
    EXPECT_EQ(q.sec3[6], 'h');
    EXPECT_EQ(q.sec3[7], 'e');
    auto a = compile("#include <h.h>\n", [](fixf::Fixture& f) { f.text.includes = {"inc"}; }, files);
    EXPECT_EQ(a.sec3.size(), 15u);
    EXPECT_EQ(a.sec3[7], 'h');
    auto n = compile("#include <none.h>\nint x;\n", [](fixf::Fixture& f) { f.text.includes = {"inc"}; }, files);
    EXPECT_TRUE(has(n, "2005 (E)  CANNOT OPEN INCLUDE")) << n.r.out;
    // After the failed include the run goes on, and x alone gives 10 + 1 bytes.
    EXPECT_EQ(n.sec3.size(), 11u);
}

// A comment behind an include name is white space, also one that runs onto
// later lines; any other token there gives 2001 and nothing is included. A
// later message keeps the line number of its own line.
TEST(Preprocessor, CommentAfterIncludeName) {
    std::vector<std::pair<std::string, std::string>> files = {{"h.h", "int here;\n"}, {"inc/h.h", "int there;\n"}};
    auto with_inc = [](fixf::Fixture& f) { f.text.includes = {"inc"}; };
    // Three reference runs for the table below. Their section 3 sizes differ, since plain holds
    // only y, quote adds here and angle adds the longer there; a size therefore tells which
    // header, if any, was included. The two assertions make sure of that before the table relies
    // on it.
    auto quote = compile("#include \"h.h\"\nint y = ;\n", with_inc, files);
    auto angle = compile("#include <h.h>\nint y = ;\n", with_inc, files);
    auto plain = compile("int y = ;\n", with_inc, files);
    ASSERT_GT(quote.sec3.size(), plain.sec3.size()) << quote.r.out;
    ASSERT_GT(angle.sec3.size(), quote.sec3.size()) << angle.r.out;
    struct Case {
        const char* directive;   // the lines before "int y = ;"
        bool angle;              // the angle-bracket form (else quotes)
        bool refused;            // 2001 on line 1, nothing included
        int error_line;          // the line of "int y = ;"
    };
    const Case cases[] = {
        {"#include \"h.h\" /* c */\n", false, false, 2},
        {"#include <h.h> /* c */\n", true, false, 2},
        {"#include \"h.h\"/* c */   \n", false, false, 2},
        {"#include \"h.h\" /* c\nd */\n", false, false, 3},
        {"#include <h.h> /* c\nd\n*/ /* e */\n", true, false, 4},
        {"#define H \"h.h\"\n#include H /* c\nd */\n", false, false, 4},
        {"#include \"h.h\" x\n", false, true, 2},
        {"#include <h.h> /* c */ x\n", true, true, 2},
        {"#include \"h.h\" /* c\nd */ x\n", false, true, 3},
        {"#include \"h.h\" // c\n", false, true, 2},
        {"#include \"h.h\" /* c */ @\n", false, true, 2},
    };
    for (const Case& c : cases) {
        auto r = compile(std::string(c.directive) + "int y = ;\n", with_inc, files);
        std::vector<std::string> want;
        if (c.refused) want.push_back("       t.c     1 2001 (E)  ILLEGAL PREPROCESSOR SYNTAX");
        char line[80];
        std::snprintf(line, sizeof line, "       t.c %5d 2500 (E)  ILLEGAL TOKEN: \";\"", c.error_line);
        want.push_back(line);
        // The whole output is compared, so an extra message fails the case as well. The error in
        // int y is in every source, which is why the exit code is 7 whether or not the include was
        // refused.
        EXPECT_EQ(r.r.out_lines(), want) << c.directive;
        EXPECT_EQ(r.r.exit_code, 7) << c.directive;
        EXPECT_EQ(r.sec3.size(), (c.refused ? plain : c.angle ? angle : quote).sec3.size()) << c.directive;
    }
}

// Reads the four-byte size, high byte first, of the first declaration in section 3. That
// declaration must be an aggregate, since other types have no size at this place. For int a[5] the
// name length is 1, so the size starts at offset 8 and reads 10, five ints of two bytes.
std::uint32_t size_of_first(const qztest::Bytes& sec3) {
    // name at offset 5; type after it; size follows an aggregate type.
    std::size_t at = 5 + 1 + sec3[5] + 1;
    return (std::uint32_t(sec3[at]) << 24) | (std::uint32_t(sec3[at + 1]) << 16) | (std::uint32_t(sec3[at + 2]) << 8) |
           sec3[at + 3];
}

TEST(Preprocessor, Macros) {
    EXPECT_EQ(size_of_first(compile("#define N 5\nint a[N];\n").sec3), 10u);
    auto self = compile("#define x x\nint x;\n");
    EXPECT_EQ(self.r.exit_code, 1);
    EXPECT_EQ(self.sec3[6], 'x');
    auto redef = compile("#define N 5\n#define N 6\nint a[N];\n");
    EXPECT_TRUE(has(redef, "2006 (E)  MULTIPLE #DEFINE'S")) << redef.r.out;
    // Size 10 shows that N is still 5 after the refused redefinition; 6 would give 12.
    EXPECT_EQ(size_of_first(redef.sec3), 10u);
    // Pasting gives the single number 12, and 12 ints take 24 bytes.
    EXPECT_EQ(size_of_first(compile("#define AB 1 ## 2\nint a[AB];\n").sec3), 24u);
    EXPECT_TRUE(has(compile("#undef __LINE__\nint x;\n"), "2012 (E)  KEYWORD AS A MACRO NAME"));
}

TEST(Preprocessor, DefineListAndDate) {
    auto tweak = [](fixf::Fixture& f) { f.text.defines = {"A=3", "B"}; };
    EXPECT_EQ(size_of_first(compile("int a[A];\n", tweak).sec3), 6u);
    auto b = compile("#ifdef B\nint yes;\n#endif\n", tweak);
    // The 13 bytes are 10 plus the three letters of yes, so B counts as defined although it has no
    // value.
    EXPECT_EQ(b.sec3.size(), 13u);
    auto c = compile("#if B\nint no;\n#endif\nint x;\n", tweak);
    EXPECT_TRUE(has_number(c, 2001));
}

TEST(Preprocessor, FunctionMacros) {
    EXPECT_TRUE(has(compile("#define two(x,y) x y\nint two();\n"), "2010 (E)  MACRO PARAMETERS MISMATCH"));
    // Without a parenthesis after it, the name of a function-like macro is an ordinary identifier
    // and can be declared.
    auto f = compile("#define f(x) x\nint f;\n");
    EXPECT_EQ(f.r.exit_code, 1) << f.r.out;
    EXPECT_EQ(f.sec3[6], 'f');
    std::string chain;
    // m1 to m33 each lead to the next name, so expanding m1 goes 33 levels deep.
    for (int i = 1; i <= 33; ++i) chain += "#define m" + std::to_string(i) + " m" + std::to_string(i + 1) + "\n";
    auto c = compile(chain + "int m1;\n");
    EXPECT_EQ(c.r.exit_code, 9);
    EXPECT_TRUE(has(c, "3011 (F)  MACRO EXPANSION NEST TOO DEEP")) << c.r.out;
    std::string p = "#define p(";
    for (int i = 0; i < 64; ++i) p += (i ? ",a" : "a") + std::to_string(i);
    auto m = compile(p + ") 1\nint x;\n");
    EXPECT_EQ(m.r.exit_code, 9);
    EXPECT_TRUE(has(m, "3007 (F)  TOO MANY MACRO PARAMETERS")) << m.r.out;
}

} // namespace

namespace {

// Returns section 4 without its first two bytes, for sources that must compile with exit code 1. A
// section shorter than two bytes gives an empty result, which then fails the caller's comparison.
qztest::Bytes init_values(const std::string& src) {
    fixf::Fixture f;
    f.source(src);
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 1) << src << r.out;
    qztest::Bytes s = f.section(4);
    if (s.size() < 2) return {};
    return qztest::Bytes(s.begin() + 2, s.end());
}

TEST(PreprocessorValues, MacroInitialisers) {
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("E8 10 00 01 F0"),
                                   init_values("#define f(x) x\n#define g f\n#define h g(1)\nint w = h;\n")));
    // The two blanks in the argument become one, and the closing zero is part of the four bytes
    // stored.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("E8 90 00 04 61 20 62 00 F0"),
                                   init_values("#define S(x) #x\nchar s[] = S(a  b);\n")));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("E8 10 00 03 F0"),
                                   init_values("#define f(x) x\nint v = f(\n3);\n")));
}

// Starts qzfront directly with its own environment, so the control file has to be written before
// the run. The epoch value 920642829 is 5 March 1999, 14:07:09 in UTC; TZ is set as well so that
// the machine's time zone cannot shift the expected text.
TEST(PreprocessorValues, DateAndTime) {
    fixf::Fixture f;
    f.source("char d[] = __DATE__;\nchar t[] = __TIME__;\n");
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    o.env = {{"SOURCE_DATE_EPOCH", "920642829"}, {"TZ", "UTC"}};
    // Removed so that a value in the caller's environment cannot reach the run.
    o.unset = {"QZCC"};
    EXPECT_EQ(cm_write_control_file(f.dir.file("w/qz.ilc"), f.extra, f.c, f.text), 0);
    auto r = qztest::run("qzfront", {"-v", "BS1.0E", "w/qz.ilc"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    qztest::Bytes sec4 = f.section(4);
    // The bytes are copied into a string so that both texts can be searched for wherever they lie
    // in the section.
    std::string init(sec4.begin(), sec4.end());
    EXPECT_NE(init.find("MAR  5 1999"), std::string::npos);
    EXPECT_NE(init.find("14:07:09"), std::string::npos);
}

} // namespace
