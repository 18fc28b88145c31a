// The source listing and the .PRF records through the program.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

struct Out {
    qztest::RunResult r;
    std::string lst;
    bool lst_exists = false;
    bool prf_exists = false;
    qztest::Bytes prf;
};

struct Options {
    int sho = 1;
    int wid = 132;
    int len = 60;
    int env = 0;
    int cpu = 1;
    // Further files of the working directory: {name, text}.
    std::vector<std::pair<std::string, std::string>> files;
};

Out compile(const std::string& src, const Options& opt) {
    fixf::Fixture f;
    f.c.LIS = 1;
    f.c.SHO = static_cast<std::int16_t>(opt.sho);
    f.c.WID = static_cast<std::int16_t>(opt.wid);
    f.c.LEN = static_cast<std::int16_t>(opt.len);
    f.c.ENV = static_cast<std::int16_t>(opt.env);
    f.c.CPU = static_cast<std::int16_t>(opt.cpu);
    f.source(src);
    for (const auto& [name, text] : opt.files) {
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) f.dir.mkdir(name.substr(0, slash));
        f.dir.write(name, text);
    }
    Out o;
    o.r = f.run();
    o.lst_exists = f.dir.exists("t.lst");
    if (o.lst_exists) o.lst = f.dir.read_text("t.lst");
    o.prf_exists = f.dir.exists("w/qz.PRF");
    if (o.prf_exists) o.prf = f.dir.read("w/qz.PRF");
    EXPECT_TRUE(f.scratch_left().empty());
    return o;
}

Out compile(const std::string& src, int sho, int wid = 132, int len = 60) {
    Options opt;
    opt.sho = sho;
    opt.wid = wid;
    opt.len = len;
    return compile(src, opt);
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::stringstream in(s);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

TEST(Listing, PrfMode) {
    auto o = compile("int x;\n", 3);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_TRUE(o.prf_exists);
    qztest::Bytes want = qztest::from_hex("00 01 00 00 00 01 00 22");
    qztest::Bytes row = qztest::to_bytes("    1 t.c            1     int x;\n");
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(want.size(), 42u);
    EXPECT_TRUE(qztest::same_bytes(want, o.prf));
    // The listing file is made, and left empty for the later passes.
    EXPECT_TRUE(o.lst_exists);
    EXPECT_EQ(o.lst, "");
}

// The column ruler over the rows of every page.
const std::string kRuler =
    "  Seq File        Line Pi 0----+----1----+----2----+----3----+----4----+----5----+----6----+----7----+----8----+"
    "----9----+----0----+";

TEST(Listing, FirstPage) {
    auto o = compile("\n\nint x;\n", 1);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = lines(o.lst);
    ASSERT_EQ(v.size(), 60u) << o.lst;
    // The library's page header for page 1 at width 132: the banner, blanks
    // to column 101, the run's date stamp, "PAGE" and the number.
    std::string header = cm_banner;
    header.resize(101, ' ');
    header += cm_date_stamp(920643229) + "  PAGE   1";
    EXPECT_EQ(header.size(), 132u);
    EXPECT_EQ(v[0], header);
    EXPECT_EQ(v[1], "");
    EXPECT_EQ(v[2], "************ SOURCE LISTING ************");
    EXPECT_EQ(v[3], "");
    EXPECT_EQ(v[4], "FILE NAME: t.c");
    EXPECT_EQ(v[5], "");
    ASSERT_EQ(kRuler.size(), 132u);
    EXPECT_EQ(kRuler[26], '0');
    EXPECT_EQ(v[6], kRuler);
    // Empty source lines give the 27-column prefix alone.
    EXPECT_EQ(v[7], "    1 t.c            1     ");
    EXPECT_EQ(v[8], "    2 t.c            2     ");
    EXPECT_EQ(v[9], "    3 t.c            3     int x;");
    for (std::size_t i = 10; i < v.size(); ++i) EXPECT_EQ(v[i], "") << i;
}

TEST(Listing, TabsAndWidth) {
    auto t = compile("\tx;\nabcde\tx;\n", 1);
    auto v = lines(t.lst);
    ASSERT_GE(v.size(), 9u);
    EXPECT_EQ(v[7], "    1 t.c            1     " + std::string(8, ' ') + "x;");
    EXPECT_EQ(v[8], "    2 t.c            2     abcde   x;");
    std::string sixty = "int " + std::string(52, 'a') + "   ;";
    ASSERT_EQ(sixty.size(), 60u);
    auto w = compile(sixty + "\n", 1, 80);
    auto wl = lines(w.lst);
    ASSERT_GE(wl.size(), 10u) << w.lst;
    EXPECT_EQ(wl[6], kRuler.substr(0, 80));
    // 27 columns of prefix and the first 53 characters, then the last 7.
    EXPECT_EQ(wl[7].size(), 80u) << wl[7];
    EXPECT_EQ(wl[7], "    1 t.c            1     " + sixty.substr(0, 53));
    EXPECT_EQ(wl[8], std::string(26, ' ') + "+" + sixty.substr(53));
    EXPECT_EQ(wl[9], "");
}


// Rows of the only page of a listing made with LEN 0: behind the 7 heading lines.
std::vector<std::string> rows(const std::string& lst) {
    auto v = lines(lst);
    if (v.size() < 7) return {};
    return std::vector<std::string>(v.begin() + 7, v.end());
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    return s;
}

// The first row of a listed line: listing number, file column, line, mark.
std::string row(int list, const std::string& file, int line, const std::string& mark, const std::string& text) {
    char b[64];
    std::snprintf(b, sizeof b, "%5d %-10s%6d%s", list % 100000, file.c_str(), line, mark.c_str());
    return b + text;
}
const std::string kNone = "     ", kE = "  E  ", kX = " X   ";

TEST(Listing, ExpansionMarks) {
    auto o = compile("#if 0\nint no;\n#endif\n#define N 1\nint x = N;\n", 0x10);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = lines(o.lst);
    ASSERT_GE(v.size(), 12u) << o.lst;
    EXPECT_EQ(v[8], row(2, "t.c", 2, kX, "int no;"));
    EXPECT_EQ(v[8][23], 'X');
    // The line lists the expansion in place of the call.
    EXPECT_EQ(v[11], row(5, "t.c", 5, kE, "int x = 1;"));
    EXPECT_EQ(v[11][24], 'E');
    EXPECT_EQ(v[7], row(1, "t.c", 1, kNone, "#if 0"));
    EXPECT_EQ(v[9], row(3, "t.c", 3, kNone, "#endif"));
}

TEST(Listing, ExpansionTextInPlaceOfTheCall) {
    const std::string src =
        "#define N 1\n"
        "#define F(a,b) a+b\n"
        "#define B 2\n"
        "#define A B  +  1\n"
        "#define S \"a\" \"b\"\n"
        "#define E\n"
        "int x = N;\n"
        "int y = F(1,\n"
        "  2) ;\n"
        "int v = A, w = A;\n"
        "char *s = S;\n"
        "int u E = 3;\n"
        "int F = 4;\n";
    auto o = compile(src, 0x10, 132, 0);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::vector<std::string> want = {
        row(1, "t.c", 1, kNone, "#define N 1"),
        row(2, "t.c", 2, kNone, "#define F(a,b) a+b"),
        row(3, "t.c", 3, kNone, "#define B 2"),
        row(4, "t.c", 4, kNone, "#define A B  +  1"),
        row(5, "t.c", 5, kNone, "#define S \"a\" \"b\""),
        row(6, "t.c", 6, kNone, "#define E"),
        row(7, "t.c", 7, kE, "int x = 1;"),
        // A call that goes on over a line end: the text before the call ends
        // the first line; the expansion stands on the line where the call ends.
        row(8, "t.c", 8, kE, "int y = "),
        row(9, "t.c", 9, kE, "1+ 2 ;"),
        // Rescanned text: white space between tokens as one blank.
        row(10, "t.c", 10, kE, "int v = 2 + 1, w = 2 + 1;"),
        // Adjacent string literals of an expansion are joined.
        row(11, "t.c", 11, kE, "char *s = \"ab\";"),
        // An empty expansion still marks its line.
        row(12, "t.c", 12, kE, "int u  = 3;"),
        // A function-like name without "(" is no call and gives no mark; the
        // scan goes on at the token read behind the name.
        row(13, "t.c", 13, kNone, "int F= 4;"),
    };
    EXPECT_EQ(joined(rows(o.lst)), joined(want));
}

TEST(Listing, ExpansionDirectivesCommentsAndFiles) {
    Options opt;
    opt.sho = 0x10;
    opt.len = 0;
    opt.files = {{"inc/abcdefghijklmn", "int h; /* in\n  the header */\n"}};
    const std::string src =
        "#define ONE 1\n"
        "#if ONE\n"
        "int a; /* one\n"
        "two */ int b;\n"
        "#else\n"
        "int no;\n"
        "#if 1\n"
        "#endif\n"
        "#endif\n"
        "#include \"inc/abcdefghijklmn\"\n"
        "int c = \\\n"
        "  ONE;\n"
        "#line 20 \"other.c\"\n"
        "int d;\n";
    auto o = compile(src, opt);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::vector<std::string> want = {
        row(1, "t.c", 1, kNone, "#define ONE 1"),
        row(2, "t.c", 2, kE, "#if 1"),
        row(3, "t.c", 3, kNone, "int a; /* one"),
        row(4, "t.c", 4, kNone, "two */ int b;"),
        row(5, "t.c", 5, kNone, "#else"),
        row(6, "t.c", 6, kX, "int no;"),
        row(7, "t.c", 7, kX, "#if 1"),
        row(8, "t.c", 8, kX, "#endif"),
        row(9, "t.c", 9, kNone, "#endif"),
        row(10, "t.c", 10, kNone, "#include \"inc/abcdefghijklmn\""),
        // The file column shows the first 10 characters of the name.
        row(11, "abcdefghij", 1, kNone, "int h; /* in"),
        row(12, "abcdefghij", 2, kNone, "  the header */"),
        // A continued line keeps one listing number and is listed as one line.
        row(13, "t.c", 11, kE, "int c =   1;"),
        row(14, "other.c", 13, kNone, "#line 20 \"other.c\""),
        row(15, "other.c", 20, kNone, "int d;"),
    };
    EXPECT_EQ(joined(rows(o.lst)), joined(want));
}

// A comment behind an include name that runs onto later lines: each of
// its lines is listed under its own number, before the included file.
TEST(Listing, ExpansionCommentAfterIncludeName) {
    Options opt;
    opt.sho = 0x10;
    opt.len = 0;
    opt.files = {{"h.h", "int h;\n"}};
    auto o = compile("#include \"h.h\" /* one\ntwo\nthree */\nint x;\n", opt);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::vector<std::string> want = {
        row(1, "t.c", 1, kNone, "#include \"h.h\" /* one"),
        row(2, "t.c", 2, kNone, "two"),
        row(3, "t.c", 3, kNone, "three */"),
        row(4, "h.h", 1, kNone, "int h;"),
        row(5, "t.c", 4, kNone, "int x;"),
    };
    EXPECT_EQ(joined(rows(o.lst)), joined(want));
}

TEST(Listing, ExpansionInDirectivesAndNestedCalls) {
    Options opt;
    opt.sho = 0x10;
    opt.len = 0;
    opt.files = {{"h.h", "int h;\n"}};
    opt.cpu = 3;
    const std::string src =
        "#define HDR \"h.h\"\n"
        "#include HDR\n"
        "#define F(a) (a)\n"
        "#define V 2\n"
        "int n = F(F(V));\n"
        "int m = F(1\n"
        "\n"
        "  );\n"
        "#pragma interrupt iv(tn=V)\n"
        "void iv(void) { }\n";
    auto o = compile(src, opt);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::vector<std::string> want = {
        row(1, "t.c", 1, kNone, "#define HDR \"h.h\""),
        row(2, "t.c", 2, kE, "#include \"h.h\""),
        row(3, "h.h", 1, kNone, "int h;"),
        row(4, "t.c", 3, kNone, "#define F(a) (a)"),
        row(5, "t.c", 4, kNone, "#define V 2"),
        row(6, "t.c", 5, kE, "int n = ((2));"),
        // An empty line inside a call ends in the listing like the call's
        // other lines.
        row(7, "t.c", 6, kE, "int m = "),
        row(8, "t.c", 7, kE, ""),
        row(9, "t.c", 8, kE, "(1);"),
        row(10, "t.c", 9, kE, "#pragma interrupt iv(tn=2)"),
        row(11, "t.c", 10, kNone, "void iv(void) { }"),
    };
    EXPECT_EQ(joined(rows(o.lst)), joined(want));
}

TEST(Listing, FileNameWithoutBasePart) {
    // "#line" may name a file without a base part: the file column is blank.
    auto o = compile("#line 5 \"dir/\"\nint x;\n#line 9 \"\"\nint y;\n", 0x10, 132, 0);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    std::vector<std::string> want = {
        row(1, "", 1, kNone, "#line 5 \"dir/\""),
        row(2, "", 5, kNone, "int x;"),
        row(3, "", 6, kNone, "#line 9 \"\""),
        row(4, "", 9, kNone, "int y;"),
    };
    EXPECT_EQ(joined(rows(o.lst)), joined(want));
}

TEST(Listing, ExpansionLineTooLong) {
    // Two uses of a 2,500-character body make a listed line of over 4,097 bytes.
    std::string body;
    while (body.size() < 2500) body += "1,";
    body += "1";
    auto o = compile("#define M " + body + "\nint x[] = {M, M};\nint y;\n", 0x10, 0, 0);
    EXPECT_EQ(o.r.exit_code, 9) << o.r.out;
    EXPECT_EQ(fixf::count_lines_ending(o.r, "LINE TOO LONG"), 1) << o.r.out;
    EXPECT_NE(o.r.out.find("3008"), std::string::npos) << o.r.out;
    auto v = rows(o.lst);
    ASSERT_GE(v.size(), 2u);
    // WID 0: one row per line; the second holds the first 4,096 bytes.
    EXPECT_EQ(v[1].substr(0, 27), row(2, "t.c", 2, kE, ""));
    EXPECT_EQ(v[1].size(), 27u + 4096u);
    EXPECT_EQ(v[1].substr(27, 14), "int x[] = {1,1");
    // Nothing of the line is listed again, and no later line.
    EXPECT_EQ(o.lst.find("int x[] = {", o.lst.find("int x[] = {") + 1), std::string::npos);
    EXPECT_EQ(o.lst.find("int y;"), std::string::npos);
}

TEST(Listing, ExpansionStopListsTheRestOfTheLine) {
    // A string literal of more than 512 bytes stops the pass inside the line.
    std::string lit(600, 'a');
    auto o = compile("int a;\nchar *s = \"" + lit + "\"; int b;\nint c;\n", 0x10, 0, 0);
    EXPECT_EQ(o.r.exit_code, 9) << o.r.out;
    auto v = rows(o.lst);
    ASSERT_GE(v.size(), 2u) << o.lst;
    EXPECT_EQ(v[0], row(1, "t.c", 1, kNone, "int a;"));
    EXPECT_EQ(v[1], row(2, "t.c", 2, kNone, "char *s = \"" + lit + "\"; int b;"));
    EXPECT_EQ(o.lst.find("int c;"), std::string::npos);

    // A directive that stops the pass is listed without a mark.
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "#if 1\n";
    auto d = compile("int a;\n" + deep + "int z;\n", 0x10, 0, 0);
    EXPECT_EQ(d.r.exit_code, 9) << d.r.out;
    auto dv = rows(d.lst);
    ASSERT_GE(dv.size(), 34u);
    EXPECT_EQ(dv[33], row(34, "t.c", 34, kNone, "#if 1"));

    // A stop inside a macro call: the text before the call, then the call
    // as written.
    std::string call = "F(";
    for (int i = 0; i < 40; ++i) call += "F(";
    call += "1" + std::string(41, ')');
    auto m = compile("#define F(a) a\nint w = " + call + ";\n", 0x10, 0, 0);
    EXPECT_EQ(m.r.exit_code, 9) << m.r.out;
    auto mv = rows(m.lst);
    ASSERT_GE(mv.size(), 2u);
    EXPECT_EQ(mv[1], row(2, "t.c", 2, kNone, "int w = " + call + ";"));
}

TEST(Listing, ExpansionWrapsLikeSource) {
    std::string body = "\"" + std::string(70, 'b') + "\"";
    auto o = compile("#define M " + body + "\nchar *s = M;\n", 0x10, 80, 0);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = rows(o.lst);
    ASSERT_EQ(v.size(), 4u) << o.lst;
    std::string text = "char *s = " + body + ";";
    EXPECT_EQ(v[2], row(2, "t.c", 2, kE, text.substr(0, 53)));
    EXPECT_EQ(v[3], std::string(26, ' ') + "+" + text.substr(53));
}

TEST(Listing, PagingByLength) {
    std::string src;
    for (int i = 1; i <= 120; ++i) src += "int v" + std::to_string(i) + ";\n";
    auto o = compile(src, 1, 132, 60);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = lines(o.lst);
    // Page 1: 7 heading lines and 53 rows; page 2: 3 heading lines and 57
    // rows; page 3: 3 heading lines, 10 rows and 47 empty lines.
    ASSERT_EQ(v.size(), 180u);
    EXPECT_EQ(v[7], row(1, "t.c", 1, kNone, "int v1;"));
    EXPECT_EQ(v[59], row(53, "t.c", 53, kNone, "int v53;"));
    EXPECT_NE(v[60].find("QZ"), std::string::npos) << v[60];
    EXPECT_EQ(v[61], "");
    EXPECT_EQ(v[62].substr(0, 26), "  Seq File        Line Pi ");
    EXPECT_EQ(v[63], row(54, "t.c", 54, kNone, "int v54;"));
    EXPECT_EQ(v[119], row(110, "t.c", 110, kNone, "int v110;"));
    EXPECT_NE(v[120].find("QZ"), std::string::npos);
    EXPECT_EQ(v[132], row(120, "t.c", 120, kNone, "int v120;"));
    for (std::size_t i = 133; i < 180; ++i) EXPECT_EQ(v[i], "") << i;
    EXPECT_NE(v[0], v[60]);   // the page number differs

    // LEN 0: the heading once, no padding.
    auto z = compile(src, 1, 132, 0);
    auto zl = lines(z.lst);
    ASSERT_EQ(zl.size(), 127u);
    EXPECT_EQ(zl[126], row(120, "t.c", 120, kNone, "int v120;"));
}

TEST(Listing, FileNameCutToWidth) {
    // With WID 40 the source name goes on in pieces of 29 characters.
    fixf::Fixture f;
    f.c.LIS = 1;
    f.c.SHO = 1;
    f.c.WID = 40;
    f.c.LEN = 0;
    std::string name = std::string(40, 'n') + ".c";
    f.text.source = name;
    f.dir.write(name, "int x;\n");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    auto v = lines(f.dir.read_text("t.lst"));
    ASSERT_GE(v.size(), 9u);
    EXPECT_EQ(v[4], "FILE NAME: " + name.substr(0, 29));
    EXPECT_EQ(v[5], std::string(11, ' ') + name.substr(29));
    EXPECT_EQ(v[6], "");
    EXPECT_EQ(v[7].size(), 40u);   // the ruler's first 40 characters
    EXPECT_EQ(v[8], row(1, name.substr(0, 10), 1, kNone, "int x;"));
}

TEST(Listing, TabOwedToTheNextRow) {
    // WID 80: a tab reached at row column 79 writes one blank; the other
    // three are owed to the continuation row.
    std::string text = "/*" + std::string(50, 'c') + "\t" + std::string(60, 'd') + "*/";
    auto o = compile(text + "\nint x;\n", 1, 80, 0);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = rows(o.lst);
    ASSERT_EQ(v.size(), 4u) << o.lst;
    EXPECT_EQ(v[0], row(1, "t.c", 1, kNone, "/*" + std::string(50, 'c') + " "));
    EXPECT_EQ(v[1], std::string(26, ' ') + "+" + "   " + std::string(50, 'd'));
    EXPECT_EQ(v[2], std::string(26, ' ') + "+" + std::string(10, 'd') + "*/");
}

TEST(Listing, DoubleByteCharactersStayWhole) {
    // A character that would end past WID starts the next row.
    struct Case {
        int env;
        std::string ch;
    } cases[] = {{0, "\x82\xa0"}, {1, "\xa4\xa2"}, {1, "\x8f\xa1\xa1"}};
    for (const Case& c : cases) {
        std::string text = "/*" + std::string(50, 'c') + c.ch + "*/";
        Options opt;
        opt.sho = 1;
        opt.wid = 80;
        opt.len = 0;
        opt.env = c.env;
        auto o = compile(text + "\nint x;\n", opt);
        EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
        auto v = rows(o.lst);
        ASSERT_EQ(v.size(), 3u) << c.env << o.lst;
        EXPECT_EQ(v[0], row(1, "t.c", 1, kNone, "/*" + std::string(50, 'c'))) << c.env;
        EXPECT_EQ(v[1], std::string(26, ' ') + "+" + c.ch + "*/") << c.env;
    }
    // One column less before it: the character fits.
    std::string text = "/*" + std::string(49, 'c') + "\x82\xa0" + "*/";
    auto o = compile(text + "\nint x;\n", 1, 80, 0);
    auto v = rows(o.lst);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].size(), 80u);
    EXPECT_EQ(v[1], std::string(26, ' ') + "+*/");
}

TEST(Listing, PrfRecordsPerRow) {
    // .PRF mode: one record per row, continuation rows included; an empty
    // line is a row of 28 bytes; include files are not listed in source mode.
    Options opt;
    opt.sho = 3;
    opt.wid = 80;
    opt.files = {{"h.h", "int h;\n"}};
    std::string sixty = "int " + std::string(28, 'a') + "," + std::string(23, 'b') + "   ;";
    auto o = compile("#include \"h.h\"\n\n" + sixty + "\n", opt);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    EXPECT_EQ(o.lst, "");
    qztest::Bytes want;
    auto add = [&](int list, const std::string& rowtext) {
        qztest::Bytes h = {0, 1, 0, 0, 0, static_cast<std::uint8_t>(list), 0, static_cast<std::uint8_t>(rowtext.size())};
        want.insert(want.end(), h.begin(), h.end());
        want.insert(want.end(), rowtext.begin(), rowtext.end());
    };
    add(1, row(1, "t.c", 1, kNone, "#include \"h.h\"") + "\n");
    add(3, row(3, "t.c", 2, kNone, "") + "\n");
    add(4, row(4, "t.c", 3, kNone, sixty.substr(0, 53)) + "\n");
    add(4, std::string(26, ' ') + "+" + sixty.substr(53) + "\n");
    EXPECT_TRUE(qztest::same_bytes(want, o.prf));
}

TEST(Listing, FiveLowDigitsOfTheListingNumber) {
    // Listing numbers run on through include files: two headers of 61,727
    // and 61,726 lines bring line 3 of t.c to listing number 123456.
    Options opt;
    opt.sho = 3;
    opt.files = {{"a.h", std::string(61727, '\n')}, {"b.h", std::string(61726, '\n')}};
    auto o = compile("#include \"a.h\"\n#include \"b.h\"\nint x;\n", opt);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    ASSERT_GE(o.prf.size(), 42u);
    qztest::Bytes tail(o.prf.end() - 42, o.prf.end());
    qztest::Bytes want = qztest::from_hex("00 01 00 01 E2 40 00 22");
    qztest::Bytes text = qztest::to_bytes(row(123456, "t.c", 3, kNone, "int x;") + "\n");
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_TRUE(qztest::same_bytes(want, tail));
    EXPECT_EQ(row(123456, "t.c", 3, kNone, "").substr(0, 6), "23456 ");
}

TEST(Listing, NarrowWidthIsRaised) {
    // A width below 30 leaves no room for text; it is taken as 30.
    auto o = compile("int abcdef;\n", 1, 10, 0);
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    auto v = rows(o.lst);
    ASSERT_EQ(v.size(), 4u) << o.lst;
    EXPECT_EQ(v[0], row(1, "t.c", 1, kNone, "int"));
    EXPECT_EQ(v[1], std::string(26, ' ') + "+" + " ab");
    EXPECT_EQ(v[3], std::string(26, ' ') + "+" + "f;");
}

TEST(Listing, Failures) {
    // A page header line longer than 132 characters: internal 4428.
    auto wide = compile("int x;\n", 1, 200, 60);
    EXPECT_EQ(wide.r.exit_code, 11) << wide.r.out;
    EXPECT_NE(wide.r.out.find("4428"), std::string::npos) << wide.r.out;
    // A listing that cannot be written: 3303, not a silently short file.
    fixf::Fixture f;
    f.c.LIS = 1;
    f.c.SHO = 1;
    f.text.listing = "/dev/full";
    f.source("int x;\n");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 9) << r.out;
    EXPECT_NE(r.out.find("3303"), std::string::npos) << r.out;
    EXPECT_TRUE(f.scratch_left().empty());
}

std::string corpus_file(const std::string& name) {
    std::ifstream in(qztest::source_path("front/tests/corpus/" + name));
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
}

TEST(Listing, CorpusInEveryMode) {
    // Every line of every file is listed exactly once in expansion mode:
    // the first rows carry the listing numbers 1, 2, 3, ... In .PRF mode
    // every record's length byte matches its row.
    const char* units[][2] = {{"ring.c", "ring.h"}, {"crc.c", "crc.h"},     {"fmt.c", "fmt.h"},
                              {"filter.c", "filter.h"}, {"machine.c", "machine.h"}, {"regs.c", "regs.h"},
                              {"table.c", "table.h"}, {"parse.c", "parse.h"}};
    bool any_expanded = false;
    for (const auto& u : units) {
        std::string c = corpus_file(u[0]), h = corpus_file(u[1]);
        std::size_t total = static_cast<std::size_t>(std::count(c.begin(), c.end(), '\n') + std::count(h.begin(), h.end(), '\n'));
        Options x;
        x.sho = 0x10;
        x.wid = 80;
        x.len = 0;
        x.files = {{u[1], h}};
        auto o = compile(c, x);
        EXPECT_EQ(o.r.exit_code, 1) << u[0] << o.r.out;
        std::size_t expect = 1;
        bool expanded = false;
        for (const std::string& l : rows(o.lst)) {
            if (l.compare(0, 27, std::string(26, ' ') + "+") == 0) continue;
            ASSERT_GE(l.size(), 27u) << u[0];
            EXPECT_EQ(std::stoul(l.substr(0, 5)), expect) << u[0] << ": " << l;
            ++expect;
            expanded = expanded || l[24] == 'E';
        }
        EXPECT_EQ(expect - 1, total) << u[0];
        any_expanded = any_expanded || expanded;

        Options p;
        p.sho = 3;
        p.wid = 80;
        p.files = {{u[1], h}};
        auto q = compile(c, p);
        EXPECT_EQ(q.r.exit_code, 1) << u[0] << q.r.out;
        std::size_t at = 0, records = 0, main_lines = static_cast<std::size_t>(std::count(c.begin(), c.end(), '\n'));
        std::uint32_t last_list = 0;
        while (at + 8 <= q.prf.size()) {
            std::size_t n = (std::size_t(q.prf[at + 6]) << 8) | q.prf[at + 7];
            std::uint32_t list = (std::uint32_t(q.prf[at + 2]) << 24) | (std::uint32_t(q.prf[at + 3]) << 16) |
                                 (std::uint32_t(q.prf[at + 4]) << 8) | q.prf[at + 5];
            ASSERT_GE(n, 28u);
            ASSERT_LE(at + 8 + n, q.prf.size()) << u[0];
            EXPECT_EQ(q.prf[at + 8 + n - 1], '\n');
            EXPECT_GE(list, last_list);
            if (q.prf[at + 8 + 26] != '+') ++records;
            last_list = list;
            at += 8 + n;
        }
        EXPECT_EQ(at, q.prf.size()) << u[0];
        EXPECT_EQ(records, main_lines) << u[0];   // source mode: the main file's lines
    }
    EXPECT_TRUE(any_expanded);
}

TEST(Listing, TokenSoupWithListingAndDebugInformation) {
    // Random text through the listing in every mode and the debug writer:
    // user-level status only, no crash, sanitizer report or internal error.
    static const char* const tokens[] = {
        "int", "char", "struct", "enum", "typedef", "static", "void", "if", "else", "while", "return", "goto",
        "x", "y", "f", "s", "(", ")", "[", "]", "{", "}", ";", ",", "=", "+", "*", "0", "1", "'a'",
        "\"str\"", "\n#define M(x) x x\n", "\n#define N 1 +\n", "\n#if 1\n", "\n#if 0\n", "\n#else\n",
        "\n#endif\n", "M(", "N", "\n", "\t", "/*", "*/", "\\\n", "\n#line 7 \"z.c\"\n", "\n#include \"nope.h\"\n",
        "\n#pragma asm\n", "\n#pragma endasm\n", "lab:", "\x82\xa0", "\x8f\xa1\xa1", "...", "\n\n\n",
    };
    std::mt19937 rng(42042);
    int runs = 24;
    if (const char* e = std::getenv("QZ_LISTING_SOUP_RUNS")) runs = std::atoi(e);
    const int modes[][4] = {{0x10, 40, 20, 0}, {3, 60, 0, 1}, {1, 132, 60, 2}, {0x10, 0, 0, 1}};
    for (int run = 0; run < runs; ++run) {
        int n = 1 + static_cast<int>(rng() % 120);
        std::string src;
        for (int i = 0; i < n; ++i) {
            src += tokens[rng() % (sizeof tokens / sizeof tokens[0])];
            src += ' ';
        }
        const int* m = modes[run % 4];
        fixf::Fixture f;
        f.c.LIS = 1;
        f.c.SHO = static_cast<std::int16_t>(m[0]);
        f.c.WID = static_cast<std::int16_t>(m[1]);
        f.c.LEN = static_cast<std::int16_t>(m[2]);
        f.c.ENV = static_cast<std::int16_t>(m[3]);
        f.c.DEB = 1;
        f.source(src);
        auto r = f.run();
        fixf::expect_orderly_end(f, r, src);
        if (m[0] == 0x10 && r.exit_code != 9) {
            // Expansion mode lists every line once, in order.
            unsigned expect = 1;
            for (const std::string& l : lines(f.dir.read_text("t.lst"))) {
                bool first_row = l.size() >= 27 && l[4] >= '0' && l[4] <= '9' && l[5] == ' ';
                if (!first_row) continue;
                EXPECT_EQ(std::stoul(l.substr(0, 5)), expect) << src << "\n" << f.dir.read_text("t.lst");
                ++expect;
            }
            // Continued lines count once; the last line has no newline.
            unsigned logical = static_cast<unsigned>(std::count(src.begin(), src.end(), '\n')) + 1;
            for (std::size_t at = src.find("\\\n"); at != std::string::npos; at = src.find("\\\n", at + 2)) --logical;
            EXPECT_EQ(expect - 1, logical) << src << f.dir.read_text("t.lst");
        }
        if (HasFailure()) break;
    }
}

} // namespace
