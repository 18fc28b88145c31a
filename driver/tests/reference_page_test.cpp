// docs/qzcc.md against the driver's tables: every option of the usage text
// and of the option table is on the page, every option the page names is a
// row of the option table with the shortest form the table allows, and the
// message tables are the driver's and the passes' catalogue (tools/docs.sh
// brings them up to date). The page's account of C on the target (its
// #pragma and predefined-macro tables, the include search, comments, a
// failed compilation, the sizes, addresses and sections of data, what
// #pragma abs8 and abs16 refuse, where the dialect differs from ISO C, the
// capacities) is checked by compiling with the real pass chain, linking,
// and running on the evaluator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/common.h"
#include "driver/driver.h"
#include "tests/eval/eval.h"
#include "tests/eval/tests/compiled_run.h"
#include "tests/harness/reference_page.h"

namespace {

const char* const kPage = "docs/qzcc.md";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The keywords of the usage text's option lines ("-ABS8 ...", "-CPU=<mode> ...").
std::vector<std::string> usage_keywords() {
    std::vector<std::string> out;
    for (const char* const* l = cc_usage; *l; ++l) {
        std::string line = *l;
        if (line.empty() || line[0] != '-') continue;
        std::string w;
        for (std::size_t i = 1; i < line.size() && std::isalnum(static_cast<unsigned char>(line[i])); ++i) w += line[i];
        out.push_back(w);
    }
    return out;
}

const cc_keyword* table_row(const std::string& keyword) {
    for (const cc_keyword* r = cc_option_table; r->keyword; ++r)
        if (upper(r->keyword) == keyword) return r;
    return nullptr;
}

// The compiler's message lines of a run, without the driver's banner (also
// qzemit's, which name no file).
std::vector<std::string> messages(const qztest::RunResult& r) {
    std::vector<std::string> out;
    static const std::regex line("^ *([^ ]+ +)?([0-9]+ )?[0-9]{4} \\([IWEF?]\\)  .*");
    for (const std::string& l : r.out_lines())
        if (std::regex_match(l, line)) out.push_back(l);
    return out;
}

qztest::RunResult qzcc(const qztest::TempDir& dir, std::vector<std::string> args) {
    return qztest::run("qzcc", args, qztest::with_programs_on_path(dir.path()));
}

// qzcc of the release programs, for the many compilations whose message
// lines are all a test reads.
qztest::RunResult release_qzcc(const qztest::TempDir& dir, const std::vector<std::string>& args) {
    return qztest::run(qztest::upstream_bin("qzcc"), args, qztest::with_upstream_programs_on_path(dir.path()));
}

// The page's text as one line: its wrapped sentences joined with blanks.
std::string page_text(const qzdoc::Page& page) {
    std::string text;
    for (const std::string& l : page.lines) text += l + " ";
    return text;
}

// The line number and message ("2342 (E)  ILLEGAL ABS8 TYPE") of each
// compiler message of a run.
std::vector<std::pair<int, std::string>> numbered_messages(const qztest::RunResult& r) {
    std::vector<std::pair<int, std::string>> out;
    static const std::regex line("^ *[^ ]+ +([0-9]+) ([0-9]{4} \\([IWEF]\\)  .*)");
    for (const std::string& l : messages(r)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out.emplace_back(std::stoi(m[1].str()), m[2].str());
    }
    return out;
}

// qzlink of the object `unit` with `start` (a START operand), and the
// externally defined symbols of its link map.
qzeval::Symbols linked_symbols(const qztest::TempDir& dir, const std::string& unit, const std::string& start) {
    qzeval::Symbols symbols;
    qztest::RunResult l = qztest::run("qzlink", {unit, "-start=" + start, "-print=" + unit, "-nooutput"},
                                      qztest::with_programs_on_path(dir.path()));
    EXPECT_EQ(l.exit_code, 0) << l.out;
    std::string error;
    EXPECT_TRUE(qzeval::read_link_map(dir.file(unit + ".MAP"), symbols, error)) << error;
    return symbols;
}

// The text of a marked part of the page, its lines trimmed and joined with
// blanks; "" when the part is missing.
std::string part_text(const qzdoc::Page& page, const std::string& name) {
    auto [begin, end] = qzdoc::part_bounds(page, name);
    std::string text;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const std::string& l = page.lines[i];
        const std::size_t from = l.find_first_not_of(' ');
        if (from != std::string::npos) text += l.substr(from) + " ";
    }
    return text;
}

} // namespace

// The usage text's options and every row of the option table (FRAME,
// NOFRAME, LOG and EXTRA are not in the usage text).
TEST(QzccReferencePage, EveryOptionIsDocumented) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::vector<qzdoc::OptionRow> rows = qzdoc::option_rows(page, "options");
    ASSERT_FALSE(rows.empty()) << kPage << ": no options part";
    std::vector<std::string> usage = usage_keywords();
    ASSERT_GT(usage.size(), 15u);
    for (const cc_keyword* r = cc_option_table; r->keyword; ++r) usage.push_back(upper(r->keyword));
    for (const std::string& k : usage) {
        bool found = false;
        for (const auto& r : rows) found = found || r.keyword == k;
        EXPECT_TRUE(found) << "-" << k << " is not in " << kPage;
    }
}

TEST(QzccReferencePage, EveryDocumentedOptionIsAccepted) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    for (const auto& r : qzdoc::option_rows(page, "options")) {
        const cc_keyword* row = table_row(r.keyword);
        ASSERT_NE(row, nullptr) << kPage << " names -" << r.keyword << ", which qzcc refuses";
        EXPECT_EQ(r.shortest, upper(std::string(row->keyword).substr(0, row->minimum))) << "-" << r.keyword;
    }
}

TEST(QzccReferencePage, MessageTablesAreCurrent) {
    std::vector<std::vector<std::string>> driver;
    for (const cc_message_text* m = cc_message_texts; m->number != -1; ++m) {
        std::string text = m->text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        driver.push_back({std::to_string(m->number), qzdoc::code(text)});
    }
    qzdoc::check_generated(kPage, "driver-messages", driver, 1);

    std::vector<std::vector<std::string>> passes;
    for (int level = 0; level < 4; ++level) {
        const cm_message_table_t& t = cm_message_table[level];
        for (int i = 0; i < t.count; ++i) {
            int n = t.rows[i].number;
            std::string text = t.rows[i].text;
            if (cm_message_shows_argument(n)) text += n == 3307 ? " \"%s\"" : ": \"%s\"";
            char number[8];
            std::snprintf(number, sizeof number, "%04d", n);
            passes.push_back({number, std::string(1, "IWEF"[level]), qzdoc::code(text)});
        }
    }
    qzdoc::check_generated(kPage, "pass-messages", passes, 1);
}

// Every #pragma of the page's table compiles, with its placeholders filled
// in, on an advanced and a normal CPU type; a message it gives is one the
// row names (1403 for the asm block, 1401 for abs16 on a normal type).
TEST(QzccReferencePage, DocumentedPragmasCompile) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    auto rows = qzdoc::table_rows(page, "pragmas");
    ASSERT_GE(rows.size(), 10u) << kPage << ": no pragmas part";
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u) << row[0];
        std::string directives;
        for (std::string d : qzdoc::code_spans(row[0])) {
            d = qztest::replaced(d, "<variable>,...", "v");
            d = qztest::replaced(d, "<function>,...", "f");
            d = qztest::replaced(d, "<function>", "f");
            d = qztest::replaced(d, "<name>", "X");
            directives += d + "\n";
        }
        ASSERT_EQ(directives.find('<'), std::string::npos) << directives;
        for (const char* cpu : {"V20XA", "V20XN"}) {
            qztest::TempDir dir;
            dir.write("p.c", directives + "unsigned char v;\nvoid f(void) { v++; }\n");
            qztest::RunResult r = qzcc(dir, {std::string("-CPU=") + cpu, "p.c"});
            EXPECT_EQ(r.exit_code, 0) << directives << cpu << "\n" << r.out;
            EXPECT_TRUE(dir.exists("p.obj")) << directives << cpu;
            for (const std::string& m : messages(r)) {
                std::smatch n;
                ASSERT_TRUE(std::regex_search(m, n, std::regex("[0-9]{4} \\(W\\)"))) << m;
                EXPECT_NE(row[1].find(n.str().substr(0, 4)), std::string::npos)
                    << directives << cpu << ": " << m << " is not named on the page";
            }
        }
    }
}

// Every predefined macro of the page is defined, a numeric value is the
// page's, and __CPU__ has the page's value for each CPU type.
TEST(QzccReferencePage, PredefinedMacros) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::string checks;
    auto macros = qzdoc::table_rows(page, "predefined-macros");
    ASSERT_GE(macros.size(), 6u) << kPage << ": no predefined-macros part";
    for (const auto& row : macros) {
        std::string name = qzdoc::code_spans(row[0]).at(0);
        checks += "#ifndef " + name + "\n#error undefined\n#endif\n";
        if (std::regex_match(row[1], std::regex("[0-9]+")))
            checks += "#if " + name + " != " + row[1] + "\n#error value\n#endif\n";
    }
    checks += "char d[] = __DATE__;\nchar t[] = __TIME__;\nchar f[] = __FILE__;\nint l = __LINE__;\n";
    auto cpus = qzdoc::table_rows(page, "cpu-macro");
    ASSERT_EQ(cpus.size(), 7u) << kPage << ": no cpu-macro part";
    int types = 0;
    for (const auto& row : cpus) {
        for (const std::string& cpu : qzdoc::code_spans(row[0])) {
            qztest::TempDir dir;
            dir.write("m.c", checks + "#if __CPU__ != " + row[1] + "\n#error cpu\n#endif\n");
            qztest::RunResult r = qzcc(dir, {"-CPU=" + cpu, "m.c"});
            EXPECT_EQ(r.exit_code, 0) << cpu << "\n" << r.out;
            EXPECT_TRUE(messages(r).empty()) << cpu << "\n" << r.out;
            ++types;
        }
    }
    EXPECT_EQ(types, 8);
}

// "x.h" is looked for in the current folder, then the -INCLUDE folders,
// never in the source's folder; <x.h> not in the current folder; the 2005
// line is the page's.
TEST(QzccReferencePage, IncludeSearch) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    std::string shown;
    for (const std::string& l : page.lines)
        if (l.size() > 4 && l.find("2005 (E)  CANNOT OPEN INCLUDE") != std::string::npos && l.rfind("    ", 0) == 0)
            shown = l.substr(4);
    ASSERT_FALSE(shown.empty()) << kPage << ": no 2005 line";

    qztest::TempDir dir;
    dir.mkdir("src");
    dir.write("src/a.h", "int there;\n");
    dir.write("src/a.c", "#include \"a.h\"\nint f(void) { return there; }\n");
    qztest::RunResult missing = qzcc(dir, {"src/a.c"});
    EXPECT_EQ(missing.exit_code, 1);
    std::vector<std::string> m = messages(missing);
    ASSERT_FALSE(m.empty()) << missing.out;
    EXPECT_EQ(m[0], shown);   // then 2225 for "there"
    EXPECT_FALSE(dir.exists("src/a.obj"));
    EXPECT_EQ(qzcc(dir, {"-INCLUDE=src", "src/a.c"}).exit_code, 0);

    dir.write("a.h", "int here;\n");
    dir.write("src/b.c", "#include \"a.h\"\nint f(void) { return here; }\n");
    qztest::RunResult first = qzcc(dir, {"-INCLUDE=src", "src/b.c"});
    EXPECT_EQ(first.exit_code, 0) << first.out;
    dir.write("src/c.c", "#include <a.h>\nint f(void) { return here; }\n");
    EXPECT_EQ(qzcc(dir, {"src/c.c"}).exit_code, 1);
}

// "//" is no comment; a failed compilation leaves an older object as it was.
TEST(QzccReferencePage, LineCommentAndFailedCompilation) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::string said = "2500 (E)  ILLEGAL TOKEN: \"/\"";
    EXPECT_TRUE(qzdoc::page_has(page, "`" + said + "`")) << kPage << " does not show " << said;

    qztest::TempDir dir;
    dir.write("a.c", "int a; /* note */\n");
    ASSERT_EQ(qzcc(dir, {"a.c"}).exit_code, 0);
    qztest::Bytes older = dir.read("a.obj");
    dir.write("a.c", "int a; // note\n");
    qztest::RunResult r = qzcc(dir, {"a.c"});
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> m = messages(r);
    ASSERT_EQ(m.size(), 1u) << r.out;
    EXPECT_NE(m[0].find(said), std::string::npos) << m[0];
    EXPECT_TRUE(qztest::same_bytes(older, dir.read("a.obj")));
}

// Data on the target: every "`struct ... { ... }` is N bytes" and "`enum {
// ... }` is still N bytes" of the page is the size the compiler gives (with
// -BYTEENUM, which the enum example is about, and an enum of -128 to 127
// beside it that takes 1 byte); the page's example of char objects lands at
// the addresses the page gives, with B where the page places it; a const
// object with an initialiser lies in C and one without in B, as the page's
// sections table says. On V10, V480N and V480A (2-byte and 4-byte
// pointers).
TEST(QzccReferencePage, DataSizesAddressesAndSections) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::string text = page_text(page);
    // The example first, so that its objects start B.
    std::smatch at;
    static const std::regex example("`([^`]*)` puts `(_[a-z0-9]+)` at H'([0-9A-F]+) and `(_[a-z0-9]+)` at "
                                    "H'([0-9A-F]+) when `B` starts at H'([0-9A-F]+)");
    ASSERT_TRUE(std::regex_search(text, at, example)) << kPage << ": no example of char objects";
    std::string unit = at[1].str() + "\n";
    const std::uint32_t b_start = static_cast<std::uint32_t>(std::stoul(at[6].str(), nullptr, 16));

    int sizes = 0;
    static const std::regex size("`((struct|union|enum) \\{[^`]*\\})` is (still )?([0-9]+) bytes?");
    for (std::sregex_iterator i(text.begin(), text.end(), size), e; i != e; ++i, ++sizes)
        unit += "char size" + std::to_string(sizes) + "[sizeof(" + (*i)[1].str() + ") == " + (*i)[4].str() +
                " ? 1 : -1];\n";
    EXPECT_GE(sizes, 4) << kPage << ": fewer sizes than expected";
    EXPECT_TRUE(qzdoc::page_has(page, "-128 to 127")) << kPage << ": no -BYTEENUM range";
    unit += "char byteenum[sizeof(enum { LOWEST = -128, HIGHEST = 127 }) == 1 ? 1 : -1];\n";

    bool b_row = false;
    for (const std::string& l : page.lines)
        b_row = b_row || (l.rfind("| `B` |", 0) == 0 && l.find("`const int cu;`") != std::string::npos);
    EXPECT_TRUE(b_row) << kPage << ": section B's row does not name `const int cu;`";
    unit += "const int cu;\nconst int ci = 5;\n";

    for (const char* cpu : {"V10", "V480N", "V480A"}) {
        SCOPED_TRACE(cpu);
        qztest::TempDir dir;
        dir.write("u.c", unit);
        qztest::RunResult r = qzcc(dir, {"-BYTEENUM", std::string("-CPU=") + cpu, "u.c"});
        ASSERT_EQ(r.exit_code, 0) << unit << r.out;
        EXPECT_TRUE(messages(r).empty()) << r.out;
        qzeval::Symbols s = linked_symbols(dir, "u", "C@4000,B@0" + at[6].str());
        EXPECT_EQ(s.by_name[at[2].str()], std::stoul(at[3].str(), nullptr, 16)) << at[2];
        EXPECT_EQ(s.by_name[at[4].str()], std::stoul(at[5].str(), nullptr, 16)) << at[4];
        EXPECT_GE(s.by_name["_cu"], b_start) << "const int cu; is not in B";
        EXPECT_EQ(s.by_name["_ci"], 0x4000u) << "const int ci = 5; is not in C";
    }
}

// #pragma abs8 takes a char, a char array, and a structure, union or array
// that holds one; any other object type and a function give the page's 2342
// at the declaration. #pragma abs16 takes every object type on the advanced
// types and refuses a function's name only (declared, defined, or called
// without a declaration) with the page's 2347; on a normal type it gives
// 1401 and nothing else. A const abs8 object lies in $ABS8C with an
// initialiser and in $ABS8B without one.
TEST(QzccReferencePage, Abs8AndAbs16Refusals) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::string abs8 = "2342 (E)  ILLEGAL ABS8 TYPE", abs16 = "2347 (E)  ILLEGAL ABS16 TYPE";
    for (const std::string& m : {abs8, abs16})
        EXPECT_TRUE(qzdoc::page_has(page, "`" + m + "`")) << kPage << " does not show " << m;
    struct Case {
        const char* name;
        const char* line;
        bool abs8_refuses;
        bool abs16_refuses;
    };
    const Case cases[] = {
        {"c", "char c;", false, false},
        {"ca", "char ca[30];", false, false},
        {"uc", "const unsigned char uc = 1;", false, false},
        {"sw", "struct { int n; char a; } sw[2];", false, false},
        {"un", "union { int n; char c; } un;", false, false},
        {"sn", "struct { int n; struct { int m; char c; } in; } sn;", false, false},
        {"i", "int i;", true, false},
        {"l", "long l;", true, false},
        {"f", "float f;", true, false},
        {"p", "char *p;", true, false},
        {"ia", "int ia[2];", true, false},
        {"si", "struct { int n; } si;", true, false},
        {"fd", "int fd(void);", true, true},
        {"fn", "int fn(void) { return 0; }", true, true},
        {"fu", "int k(void) { return fu(); }", true, true},
    };
    auto unit = [&](const std::string& pragma) {
        std::string names, lines;
        for (const Case& c : cases) {
            names += std::string(names.empty() ? "" : ", ") + c.name;
            lines += std::string(c.line) + "\n";
        }
        return "#pragma " + pragma + "(" + names + ")\n" + lines;
    };
    struct Run {
        const char* pragma;
        const char* cpu;
        const std::string* message;   // none: only 1401
    } runs[] = {{"abs8", "V10", &abs8}, {"abs8", "V480A", &abs8}, {"abs16", "V480A", &abs16}, {"abs16", "V20XN", nullptr}};
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.pragma) + " " + run.cpu);
        qztest::TempDir dir;
        dir.write("a.c", unit(run.pragma));
        qztest::RunResult r = qzcc(dir, {std::string("-CPU=") + run.cpu, "a.c"});
        std::vector<std::pair<int, std::string>> wanted;
        if (!run.message) wanted.emplace_back(1, "1401 (W)  #PRAGMA ABS16 IGNORED");
        for (std::size_t i = 0; run.message && i < std::size(cases); ++i)
            if (std::string(run.pragma) == "abs8" ? cases[i].abs8_refuses : cases[i].abs16_refuses)
                wanted.emplace_back(static_cast<int>(i) + 2, *run.message);
        EXPECT_EQ(numbered_messages(r), wanted) << r.out;
        EXPECT_EQ(r.exit_code, run.message ? 1 : 0) << r.out;
    }

    qztest::TempDir dir;
    std::string names = "kc, kd, ku", accepted = "const char kc = 1;\nchar kd = 1;\nconst char ku;\n";
    for (const Case& c : cases)
        if (!c.abs8_refuses) {
            names += std::string(", ") + c.name;
            accepted += std::string(c.line) + "\n";
        }
    accepted = "#pragma abs8(" + names + ")\n" + accepted;
    dir.write("k.c", accepted);
    qztest::RunResult r = qzcc(dir, {"-CPU=V480A", "k.c"});
    ASSERT_EQ(r.exit_code, 0) << accepted << r.out;
    qzeval::Symbols s = linked_symbols(dir, "k", "$ABS8C@0FFFFFF00,$ABS8D@0FFFFFF40,$ABS8B@0FFFFFF80");
    EXPECT_EQ(s.by_name["_kc"], 0xFFFFFF00u);
    EXPECT_EQ(s.by_name["_kd"], 0xFFFFFF40u);
    EXPECT_EQ(s.by_name["_ku"], 0xFFFFFF80u);
}

// Where the dialect differs from ISO C: each source gives the page's
// messages (or none, for the way the page says to write it; compiled by the
// release programs, as only the message lines count), at the optimize level
// the page names, and the page's list states each, with the source's code
// spans. The values that differ (a bit field's type in arithmetic, a macro
// name that ends an expansion before a "(" of the source, also through an
// alias, \x with more than three digits, a string made by # of an argument
// with a backslash) are those of a program run on the evaluator.
TEST(QzccReferencePage, DifferencesFromIsoC) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::string text = part_text(page, "iso-differences");
    ASSERT_FALSE(text.empty()) << kPage << ": no iso-differences part";
    auto states = [&text](const std::string& span) { return text.find("`" + span + "`") != std::string::npos; };

    struct Case {
        const char* source;
        std::vector<const char*> messages;   // none for the way the page says to write it
        std::vector<const char*> spans;
        int line = 0;                        // the messages' line, when it is not the first
        std::vector<const char*> options = {};   // qzcc's options besides -CPU=V480A
    };
    const Case cases[] = {
        {"long long x;\n", {"2102 (E)  ILLEGAL TYPE COMBINATION"}, {"long long x;"}},
        {"#if X\nint a;\n#endif\nint b;\n", {"2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"}, {"#if X"}},
        {"#if defined(X) && X\n#endif\nint a;\n", {"2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"}, {"#if defined(X) && X"}},
        {"#ifdef X\n#if X\n#error\n#endif\n#endif\nint a;\n", {}, {"#ifdef X", "#if X"}},
        // #if in signed 32 bits: each group below is taken (else a or b is
        // undeclared).
        {"#if -1 < 0u\nint a;\n#endif\n#if 0xFFFFFFFF < 0\nint b;\n#endif\nint c = sizeof(a) + sizeof(b);\n", {},
         {"#if -1 < 0u", "#if 0xFFFFFFFF < 0"}},
        {"#if 0x80000000 < 0 && -7 / 2u == -3 && -7 % 2u == -1 && -8 >> 1u == -4 && -1 > 0u - 2\nint a;\n#endif\n"
         "int c = sizeof(a);\n",
         {}, {}},
        {"#if 0x7FFFFFFF > 0\nint a;\n#endif\nint c = sizeof(a);\n", {}, {"#if 0x7FFFFFFF > 0"}},
        {"struct T { int a, b; } g;\nvoid f(void) { struct T s = g; }\n", {"2130 (E)  INITIALIZER SHOULD BE CONSTANT"},
         {"struct T s = g;"}},
        {"struct T { int a, b; } g;\nvoid f(void) { struct T s; s = g; }\n", {}, {"struct T s; s = g;"}},
        {"int h(void);\nvoid f(void) { int a[2] = { h(), 1 }; }\n", {"2130 (E)  INITIALIZER SHOULD BE CONSTANT"},
         {"int a[2] = { h(), 1 };"}},
        {"int h(void);\nvoid f(void) { int a[2]; a[0] = h(); }\n", {}, {"a[0] = h();"}},
        {"union U { } u;\n", {"3031 (F)  DATA SIZE OVERFLOW"}, {"union U { } u;"}},
        {"struct S { } s;\n", {"3031 (F)  DATA SIZE OVERFLOW"}, {"struct S { } s;"}},
        {"struct S { int a; } arr[2];\nint f(void) { return arr->a; }\n", {"2204 (E)  ILLEGAL MEMBER REFERENCE"},
         {"struct S { int a; } arr[2];", "arr->a"}},
        {"struct S { int a; } arr[2];\nint f(void) { return arr[0].a; }\n", {}, {"arr[0].a"}},
        {"int x = 0 && 1/0;\n", {"2501 (E)  DIVISION BY ZERO"}, {"int x = 0 && 1/0;"}},
        {"#if 0 && 1/0\n#endif\nint a;\n", {"2501 (E)  DIVISION BY ZERO"}, {"#if 0 && 1/0"}},
        // A constant divisor 0 in code that never runs, at both levels; one
        // the optimizer finds, at OPTIMIZE=1 only.
        {"#define N 0\nint x;\nvoid f(void) { if (N != 0) x /= N; }\n", {"2501 (E)  DIVISION BY ZERO"},
         {"#define N 0", "if (N != 0) x /= N;"}, 3},
        {"#define N 0\nint x;\nvoid f(void) { if (N != 0) x /= N; }\n", {"2501 (E)  DIVISION BY ZERO"}, {}, 3,
         {"-OPTIMIZE=0"}},
        {"unsigned f(unsigned n) { unsigned d = 0; if (d != 0) n /= d; return n; }\n", {"2501 (E)  DIVISION BY ZERO"},
         {"unsigned d = 0; if (d != 0) n /= d;", "-OPTIMIZE=1", "-OPTIMIZE=0"}},
        {"unsigned f(unsigned n) { unsigned d = 0; if (d != 0) n /= d; return n; }\n", {"2501 (E)  DIVISION BY ZERO"},
         {}, 0, {"-CPU=V10"}},
        {"unsigned f(unsigned n) { unsigned d = 0; if (d != 0) n /= d; return n; }\n", {}, {}, 0, {"-OPTIMIZE=0"}},
        {"int g;\nvoid f(void) { int z = 0; if (g) g = g / (z * 3); }\n", {"2501 (E)  DIVISION BY ZERO"}, {}, 2},
        {"int g;\nvoid f(void) { int z = 0; if (g) g = g / (z * 3); }\n", {}, {}, 0, {"-OPTIMIZE=0"}},
        {"#define N 0\nint x;\nvoid f(void) {\n#if N != 0\n    x /= N;\n#endif\n}\n", {}, {"#if N != 0", "#endif"}},
        {"int c = '\\x0041';\n", {"1007 (W)  LONG CHARACTER CONSTANT"}, {"'\\x0041'"}},
        {"char s[] = \"\\x002\";\nint c = '\\x41';\n", {}, {"\"\\x002\"", "'\\x41'"}},
        {"#pragma GCC ivdep\nint a;\n", {"2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"}, {"#pragma GCC ivdep"}},
        {"void f(void);\nextern void f();\n", {"2118 (E)  PROTOTYPE MISMATCH: \"f\""},
         {"void f(void);", "extern void f();"}},
        {"void f(void);\nextern void f(void);\nvoid f() { }\n", {}, {"extern void f(void);", "void f() { }"}},
        {"double f(double);\ndouble f();\n", {"2118 (E)  PROTOTYPE MISMATCH: \"f\""}, {"double f(double); double f();"},
         2},
        {"double f();\ndouble f(double);\n", {"2118 (E)  PROTOTYPE MISMATCH: \"f\""}, {"double f(); double f(double);"},
         2},
        {"int g(int (*)());\nint g(int (*)(int));\n", {"2118 (E)  PROTOTYPE MISMATCH: \"g\""},
         {"int g(int (*)()); int g(int (*)(int));"}, 2},
        {"double f(double);\ndouble f(x) double x; { return x; }\n", {},
         {"double f(double);", "double f(x) double x; { return x; }"}},
        // return takes a void * with a warning; the other conversions
        // without one.
        {"#define NULL ((void *)0)\nstruct T { int a; };\nstruct T *f(void) { return NULL; }\n",
         {"1017 (W)  RETURN TYPE MISMATCH"}, {"return NULL;", "NULL", "((void *)0)", "struct T *"}, 3},
        {"struct T { int a; };\nstruct T *f(void) { return (void *)0; }\n", {"1017 (W)  RETURN TYPE MISMATCH"},
         {"return (void *)0;"}, 2},
        {"struct T { int a; };\nstruct T *f(void *v) { return v; }\n", {"1017 (W)  RETURN TYPE MISMATCH"},
         {"return v;", "void *v"}, 2},
        {"#define NULL ((void *)0)\nstruct T { int a; } *p, *q = NULL;\nvoid g(struct T *r);\n"
         "void f(void *v) { struct T *s = v; p = v; p = NULL; g(v); g(NULL); }\n"
         "struct T *h(void) { return 0; }\nstruct T *k(void *v) { return (struct T *)v; }\n",
         {}, {"p = v;", "return 0;", "return (struct T *)v;"}},
        {"int a[4];\nint f(void) { return 1[a]; }\n",
         {"2200 (E)  INDEX NOT INTEGER", "2233 (E)  ILLEGAL ARRAY REFERENCE"}, {"1[a]"}, 2},
        {"int a[4];\nint f(void) { return a[1]; }\n", {}, {"a[1]"}},
        {"#define line 1\nint a;\n", {"2012 (E)  KEYWORD AS A MACRO NAME"}, {"#define line 1"}},
        {"#define inline\nint inline(int asm) { return asm; }\n", {"2012 (E)  KEYWORD AS A MACRO NAME"},
         {"#define inline"}},
        {"#define asm\nint a;\n", {"2012 (E)  KEYWORD AS A MACRO NAME"}, {"#define asm"}},
        {"#undef interrupt\nint a;\n", {"2012 (E)  KEYWORD AS A MACRO NAME"}, {"#undef interrupt"}},
        {"#ifndef __CPU__\n#define inline\n#endif\nint line;\n", {}, {"#ifndef __CPU__", "int line;"}},
        {"char a[] = {\"abc\"};\n", {"2129 (E)  ILLEGAL INITIALIZER TYPE"}, {"char a[] = {\"abc\"};"}},
        {"struct { char s[4]; int n; } x = { {\"abc\"}, 1 };\n", {"2129 (E)  ILLEGAL INITIALIZER TYPE"}, {}},
        {"char a[] = \"abc\";\nstruct { char s[4]; int n; } x = { \"abc\", 1 };\n", {}, {"char a[] = \"abc\";"}},
        {"int a[];\n", {"2127 (E)  MISSING ARRAY SIZE"}, {"int a[];"}},
        {"int a[];\nint a[4];\n", {"2127 (E)  MISSING ARRAY SIZE", "2136 (E)  TYPE MISMATCH"}, {"int a[4];"}},
        {"static int a[];\n", {"2127 (E)  MISSING ARRAY SIZE"}, {}},
        {"extern int a[];\nint a[4];\nint f(void) { return a[1]; }\n", {}, {"extern int a[];"}},
        {"#define PI 3.14159265358979323846\ndouble d = PI;\n", {"2406 (E)  OUT OF FLOAT"},
         {"#define PI 3.14159265358979323846"}, 2},
        {"double d = 1.00000000000000000;\n", {"2406 (E)  OUT OF FLOAT"}, {}},
        {"double d = 3.1415926535897932;\ndouble e = 0.0000000000000000000012345678901234567;\n", {},
         {"3.1415926535897932"}},
        {"#define X #0xbe\n#ifndef X\nint a;\n#endif\nint b = sizeof(a);\n", {"2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"},
         {"#define X #0xbe"}},
        {"#define S(x) #x\n#define X 0xbe\nchar s[] = S(abc);\nint x = X;\n", {}, {"#define S(x) #x", "#define X 0xbe"}},
        // # escapes no quote or backslash; the strings written out.
        {"#define S(x) #x\nchar *s = S('\"');\n",
         {"2401 (E)  INCOMPLETE CHARACTER CONSTANT", "2500 (E)  ILLEGAL TOKEN: \"'\"\""}, {"S('\"')", "\"'\"'\""}, 2},
        {"#define S(x) #x\nchar *s = S(\"a\");\n", {"2500 (E)  ILLEGAL TOKEN: \"a\""}, {"S(\"a\")"}, 2},
        {"char *a = \"'\\\"'\";\nchar *b = \"\\\"a\\\"\";\n", {}, {"\"'\\\"'\"", "\"\\\"a\\\"\""}},
        // #line's operands are not expanded.
        {"#define F \"f.c\"\n#line 100 F\nint a;\n", {"2001 (E)  ILLEGAL PREPROCESSOR SYNTAX"},
         {"#define F \"f.c\"", "#line 100 F"}, 2},
        // The alias of a function-like macro written as a function-like one
        // expands: a constant initialiser.
        {"#define F(x) ((x)+1)\n#define G(x) F(x)\nint v = G(1);\n", {}, {"#define G(x) F(x)"}},
        {"int c = L'a';\n", {"2225 (E)  UNDECLARED NAME: \"L\""}, {"L'a'"}},
        {"char *s = L\"ab\";\n", {"2225 (E)  UNDECLARED NAME: \"L\""}, {"L\"ab\""}},
        {"void f(void) { L\"ab\"; }\n", {"2225 (E)  UNDECLARED NAME: \"L\"", "2500 (E)  ILLEGAL TOKEN: \"ab\""}, {}},
        {"int c = 'a';\nchar *s = \"ab\";\n", {}, {"'a'", "\"ab\""}},
        {"void f(int j, char d[sizeof(j)]) { }\n", {"2225 (E)  UNDECLARED NAME: \"j\"", "2126 (E)  ILLEGAL ARRAY SIZE"},
         {"void f(int j, char d[sizeof(j)])"}},
        {"void f(int j, char d[sizeof(int)]) { }\nvoid g(int j, char *d) { }\n", {}, {"char d[sizeof(int)]", "char *d"}},
        // Bytes from 0x80: a lead byte before a blank in a comment, a lone
        // one in the code, one before the "*/" that hides int a; the same
        // bytes before a letter, and in literals.
        {"/* caf\xe9 */\nint a;\n", {"2404 (E)  ILLEGAL CHARACTER CODE: \"E9\""}, {"é"}},
        {"/* a \xe2\x80\x93 b */\nint a;\n", {"2404 (E)  ILLEGAL CHARACTER CODE: \"93\""}, {"–"}},
        {"int a; \xe9\nint b;\n", {"2404 (E)  ILLEGAL CHARACTER CODE: \"E9\""}, {}},
        {"/* caf\xe9*/\nint a;\n/* next */\nint b = sizeof(a);\n", {"2225 (E)  UNDECLARED NAME: \"a\""}, {"/* café*/"}, 4},
        {"/* caf\xe9s, a \xe2\x80\x93" "b */\nchar s[] = \"caf\xe9 \xe2\x80\x93 \";\nint c = '\xe9';\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        for (const char* span : c.spans) EXPECT_TRUE(states(span)) << kPage << " does not state `" << span << "`";
        for (const char* m : c.messages) EXPECT_TRUE(states(m)) << kPage << " does not show `" << m << "`";
        qztest::TempDir dir;
        dir.write("d.c", c.source);
        std::vector<std::string> args;
        bool cpu = false;
        for (const char* o : c.options) cpu = cpu || std::string(o).rfind("-CPU=", 0) == 0;
        if (!cpu) args.push_back("-CPU=V480A");
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("d.c");
        qztest::RunResult r = release_qzcc(dir, args);
        std::vector<std::string> got;
        for (const auto& [line, m] : numbered_messages(r)) {
            got.push_back(m);
            if (c.line) EXPECT_EQ(line, c.line) << m;
        }
        EXPECT_EQ(got, std::vector<std::string>(c.messages.begin(), c.messages.end())) << r.out;
        bool fails = false;
        for (const char* m : c.messages) fails = fails || m[6] == 'E' || m[6] == 'F';
        EXPECT_EQ(r.exit_code, fails ? 1 : 0) << r.out;
    }

    // After the refused #line the lines go on in d.c; the operands written
    // out name the next line.
    EXPECT_TRUE(states("#line 100 \"f.c\""));
    for (const auto& [line_text, wanted] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"#define F \"f.c\"\n#line 100 F", {"d.c     2 2001", "d.c     3 2225"}},
             {"#line 100 \"f.c\"", {"f.c   100 2225"}}}) {
        qztest::TempDir dir;
        dir.write("d.c", line_text + "\nint a = b;\n");
        const std::vector<std::string> m = messages(release_qzcc(dir, {"-CPU=V480A", "d.c"}));
        ASSERT_EQ(m.size(), wanted.size()) << line_text;
        for (std::size_t i = 0; i < m.size(); ++i) EXPECT_NE(m[i].find(wanted[i]), std::string::npos) << m[i];
    }

    // Every word the page names as no macro name gives 2012 in #define and
    // in #undef (two lines each); in C code it is an ordinary name, but for
    // the five reserved there. One unit for all.
    const std::string words[] = {"include", "define", "undef",    "if",       "ifdef", "ifndef", "elif",
                                 "else",    "endif",  "line",     "error",    "pragma", "asm",   "endasm",
                                 "interrupt", "indirect", "abs8", "abs16",    "section", "regsave", "noregsave",
                                 "inline",  "defined"};
    const std::string reserved[] = {"if", "else", "elif", "endif", "defined"};
    EXPECT_TRUE(states("int defined;") && states("2500 (E)  ILLEGAL TOKEN: \"defined\""));
    std::string unit, names;
    std::vector<std::pair<int, std::string>> wanted;
    int line = 0;
    for (const std::string& w : words) {
        EXPECT_TRUE(states(w)) << kPage << " does not name `" << w << "`";
        unit += "#define " + w + " 1\n#undef " + w + "\n";
        wanted.emplace_back(++line, "2012 (E)  KEYWORD AS A MACRO NAME");
        wanted.emplace_back(++line, "2012 (E)  KEYWORD AS A MACRO NAME");
    }
    for (const auto& row : qzdoc::table_rows(page, "predefined-macros")) {
        const std::string name = qzdoc::code_spans(row[0]).at(0);
        unit += "#define " + name + " 1\n#undef " + name + "\n";
        wanted.emplace_back(++line, "2012 (E)  KEYWORD AS A MACRO NAME");
        wanted.emplace_back(++line, "2012 (E)  KEYWORD AS A MACRO NAME");
    }
    for (const std::string& w : words) {
        unit += "int " + w + ";\n";
        ++line;
        if (std::find(std::begin(reserved), std::end(reserved), w) != std::end(reserved))
            wanted.emplace_back(line, "2500 (E)  ILLEGAL TOKEN: \"" + w + "\"");
    }
    qztest::TempDir words_dir;
    words_dir.write("k.c", unit);
    EXPECT_EQ(numbered_messages(release_qzcc(words_dir, {"-CPU=V480A", "k.c"})), wanted) << unit;

    // The values: a global of the program, what main stores in it (or its
    // initialiser), its bytes on the target, and what the page states (code
    // spans, then phrases as the page writes them).
    struct Value {
        const char* name;
        const char* declaration;
        const char* statement;
        const char* bytes;
        std::vector<const char*> spans;
        std::vector<const char*> phrases;
    };
    const Value values[] = {
        {"rem", "int rem;", "rem = -13 % bit.u;", "00 09", {"unsigned int u:7", "-13 % bit.u"},
         {"holding 61", "gives 9, where ISO C gives -13"}},
        {"srem", "int srem;", "srem = -13 % (int)bit.u;", "FF F3", {"-13 % (int)bit.u"},
         {"`-13 % (int)bit.u` is -13"}},
        {"called", "int called;", "called = ID(AB)(2);", "00 14",
         {"#define ID(x) x", "#define AB(x) (x+1)", "ID(AB)(2)"},
         {"is a call of a function `AB`", "not `(2+1)`"}},
        {"expanded", "int expanded;", "expanded = AB(2);", "00 03", {"AB(2)"}, {}},
        {"aliased", "int aliased;", "aliased = G(1);", "00 0A", {"#define F(x) ((x)+1)", "#define G F", "G(1)"},
         {"is a call of a function `F` too"}},
        {"sq", "char sq[] = S('\\n');", "", "27 0A 27 00", {"S('\\n')"},
         {"the 3 characters `'`, a newline and `'` (4 bytes with its zero)"}},
        {"sw", "char sw[] = \"'\\\\n'\";", "", "27 5C 6E 27 00", {"\"'\\\\n'\""}, {"the 4 characters `'\\n'`"}},
        {"s", "char s[] = \"\\x0002\";", "", "00 32 00", {"\"\\x0002\""},
         {"the characters 0x00 and `2` (3 bytes with its zero)"}},
        {"c", "int c = '\\x0041';", "", "04 31", {"'\\x0041'"},
         {"the two characters 0x04 and `1` (the value H'0431)"}},
    };
    // The program: functions AB and F defined before the macros AB and F,
    // which ID(AB)(2) and G(1) call (20, 10) where ISO C expands the
    // macros (3, 2).
    std::string program = "struct B { unsigned int u:7; } bit = { 61 };\nint AB(int x) { return x * 10; }\n"
                          "int F(int x) { return x * 10; }\n"
                          "#define ID(x) x\n#define AB(x) (x+1)\n#define F(x) ((x)+1)\n#define G F\n#define S(x) #x\n";
    std::string body;
    std::vector<std::pair<std::string, std::size_t>> dumps;
    for (const Value& v : values) {
        for (const char* span : v.spans) EXPECT_TRUE(states(span)) << kPage << " does not state `" << span << "`";
        for (const char* phrase : v.phrases)
            EXPECT_TRUE(text.find(phrase) != std::string::npos) << kPage << " does not say: " << phrase;
        program += std::string(v.declaration) + "\n";
        body += std::string("    ") + v.statement + "\n";
        dumps.emplace_back(v.name, evalrun::values_of(v.bytes, 1).size());
    }
    program += "void main(void)\n{\n" + body + "}\n";
    for (const char* cpu : {"V10", "V480A"}) {
        SCOPED_TRACE(cpu);
        qztest::TempDir dir;
        ASSERT_EQ(evalrun::build_support(dir, std::string("--cpu=") + cpu, evalrun::kSp), "");
        dir.write("v.c", program);
        ASSERT_EQ(evalrun::compile(dir, cpu, true, {}, "v.c"), "") << program;
        std::map<std::string, std::string> got;
        ASSERT_EQ(evalrun::link_and_run(dir, "v", std::string("--cpu=") + cpu, dumps, got), "") << program;
        for (const Value& v : values)
            EXPECT_EQ(got[v.name], v.bytes) << v.name << ": " << v.declaration << " " << v.statement;
    }
}

namespace {

// `text` n times.
std::string times(const std::string& text, long n) {
    std::string out;
    for (long i = 0; i < n; ++i) out += text;
    return out;
}

// n items made from `form`, each "@" in it replaced by the item's number
// (from `first`), with `separator` between them.
std::string numbered(const std::string& form, long n, const std::string& separator = "", long first = 0) {
    std::string out;
    for (long i = first; i < first + n; ++i) {
        if (i > first) out += separator;
        for (char c : form) out += c == '@' ? std::to_string(i) : std::string(1, c);
    }
    return out;
}

// 65535 as the page writes it: "65,535".
std::string grouped(long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

using Source = std::function<std::string(long n, const qztest::TempDir& dir)>;

// A source that ignores its folder.
Source text(std::function<std::string(long n)> make) {
    return [make](long n, const qztest::TempDir&) { return make(n); };
}

// A function of statements a=1; (a=11; and so on for the odd bytes) as the
// argument of a macro call, 100 a line: n bytes with the blank between two
// statements and the blank each line end gives.
std::string long_argument(long n) {
    const long k = (n + 1) / 5;   // k statements of 4 bytes and k - 1 blanks
    std::vector<std::string> statements(static_cast<std::size_t>(k), "a=1;");
    statements.back() = "a=" + std::string(static_cast<std::size_t>(1 + n - (5 * k - 1)), '1') + ";";
    std::string argument;
    for (long i = 0; i < k; ++i) argument += (i == 0 ? "" : i % 100 ? " " : "\n") + statements[static_cast<std::size_t>(i)];
    return "#define F(x) x\nint a;\nvoid f(void) { F(" + argument + ") }\n";
}

} // namespace

// The capacities: each row of the page's table is checked by a source made
// to hold exactly its figure of what the row counts, which compiles without
// a message, and by one holding one more, which gives the row's message
// first (and no object, but after the warning 1008). Where the page names
// options that avoid the limit, the second source compiles with them.
TEST(QzccReferencePage, Capacities) {
    qzdoc::Page page = qzdoc::read_page(kPage);
    const std::vector<std::vector<std::string>> rows = qzdoc::table_rows(page, "capacities");
    ASSERT_GE(rows.size(), 20u) << kPage << ": no capacities part";
    EXPECT_TRUE(qzdoc::page_has(page, "names no file either, and"));

    struct Capacity {
        const char* message;                     // the first message past the figure
        long figure;                             // as the page's row gives it
        Source source;                           // t.c holding n of what the row counts
        std::vector<std::string> options = {};   // qzcc's options
        std::vector<std::string> around = {};    // options under which one more compiles
    };
    const std::string ifs = "if (a) b++;\n";
    const std::string sw = "switch (a) { case 1: a = 0; }\n";
    // A function whose frame holds an array of n bytes.
    const auto array = [](long n) { return "char *q;\nvoid f(void) { char b[" + std::to_string(n) + "]; q = b; }\n"; };
    const Capacity cases[] = {
        // Names at file scope: objects, prototypes, typedef names, tags.
        {"3003 (F)  TOO MANY EXTERNAL IDENTIFIERS", 511, text([](long n) {
             const char* const forms[] = {"int g@;\n", "int f@(void);\n", "typedef int t@;\n", "struct s@;\n"};
             std::string s;
             for (long i = 0; i < n; ++i) s += numbered(forms[i % 4], 1, "", i);
             return s;
         })},
        // The same with strings: an untagged structure and its object (two),
        // a table of pointers (itself and a name for each string) and a
        // two-dimensional char table of 600 strings (one).
        {"3003 (F)  TOO MANY EXTERNAL IDENTIFIERS", 511, text([](long n) {
             return "struct { int a; } x;\nchar u[600][5] = {\n" + numbered("\"s@\"", 600, ",\n") +
                    "\n};\nchar *t[] = {\n" + numbered("\"s@\"", n - 4, ",\n") + "\n};\n";
         })},
        // Symbol numbers: eleven in each unit (the prototype p@ and the
        // extern e@, never used; f@, its body, p, s, v and v's constant
        // copy, the inner block, the label and the string), none for the
        // macro, the typedef name and the enumeration; the rest blocks in z
        // (itself and its body two).
        {"3015 (F)  SYMBOL TABLE OVERFLOW", 1024, text([](long n) {
             const long k = (n - 2) / 11;
             return numbered("#define m@ 1\ntypedef int t@;\nint p@(void);\nextern int e@;\n"
                             "int f@(int p) { static int s; int v[1] = { 0 }; enum { c@ }; { v[0] = p + s; } "
                             "l: return v[0] + *\"s\"; }\n",
                             k) +
                    "void z(void) {\n" + times("{ }\n", n - 11 * k - 2) + "}\n";
         })},
        // -INDIRECT: five in each unit (c@ called and f@ defined with a
        // vector each, f@'s body), three in z (itself, its vector, its
        // body) and its blocks.
        {"3015 (F)  SYMBOL TABLE OVERFLOW", 1024, text([](long n) {
             const long k = (n - 3) / 5;
             return numbered("void c@(void);\nvoid f@(void) { c@(); }\n", k) + "void z(void) {\n" +
                    times("{ }\n", n - 5 * k - 3) + "}\n";
         }),
         {"-INDIRECT"}, {"-CPU=V480A"}},
        // Labels and symbol numbers: a, b, p, f and its body; a symbol
        // and a label for each static and each string; 8 labels in the
        // other statements of a unit (if 1, if-else 2, while 2, ?: 2, && 1);
        // one for each if after them.
        {"3016 (F)  INTERNAL LABEL OVERFLOW", 2048, text([&ifs](long n) {
             return "int a, b;\nchar *p;\nvoid f(void) {\n" + numbered("    static char s@;\n", 100) +
                    times("if (a) b++;\nif (a) b++; else b--;\nwhile (a) b++;\nb = a ? 1 : b;\nb = a && b;\n"
                          "p = \"x\";\n",
                          100) +
                    times(ifs, n - 5 - 100 * 2 - 100 * 10) + "}\n";
         })},
        // The same with in-line expansion: nine symbol numbers (a, b, inc,
        // x, g, f and their bodies) and inc's return label, 45 calls of inc
        // expanded in f at five each, one label per if in g.
        {"3016 (F)  INTERNAL LABEL OVERFLOW", 2048, text([&ifs](long n) {
             return "int a, b;\nint inc(int x) { return x + 1; }\nvoid g(void) {\n" + times(ifs, n - 10 - 45 * 5) +
                    "}\nvoid f(void) {\n" + times("a = inc(a);\n", 45) + "}\n";
         }),
         {"-SPEED"}, {"-SPEED=REGISTER,SHIFT,LOOP,SWITCH,STRUCT"}},
        {"3005 (F)  TOO MANY MACRO IDENTIFIERS", 1024,
         text([](long n) { return numbered("#define M@ 1\n", n - 6) + "int a;\n"; })},
        {"3013 (F)  TOO MANY SWITCHES", 256, text([&sw](long n) {
             return "int a;\nvoid f(void) {\n" + times(sw, n / 2) + "}\nvoid g(void) {\n" + times(sw, n - n / 2) + "}\n";
         })},
        {"3028 (F)  SOURCE LINE NUMBER OVERFLOW", 65535, text([](long n) { return times("\n", n - 1) + "int a;\n"; })},
        // The largest object and the file's sections on a normal-mode type
        // and on an advanced one of 20 address bits.
        {"2126 (E)  ILLEGAL ARRAY SIZE", 65535,
         text([](long n) { return "char a[" + std::to_string(n) + "];\n"; }), {"-CPU=V480N"}},
        {"3031 (F)  DATA SIZE OVERFLOW", 65535,
         text([](long n) { return "struct { char a[40000]; char b[" + std::to_string(n - 40000) + "]; } s;\n"; }),
         {"-CPU=V480N"}},
        {"3200 (F)  OBJECT SIZE OVERFLOW", 65535,
         text([](long n) { return "char a[40000];\nchar b[" + std::to_string(n - 40000) + "];\n"; }), {"-CPU=V480N"}},
        {"2126 (E)  ILLEGAL ARRAY SIZE", 1048575,
         text([](long n) { return "char a[" + std::to_string(n) + "];\n"; }), {"-CPU=V480A:20"}},
        {"3031 (F)  DATA SIZE OVERFLOW", 1048575,
         text([](long n) { return "struct { char a[524288]; char b[" + std::to_string(n - 524288) + "]; } s;\n"; }),
         {"-CPU=V480A:20"}},
        {"3200 (F)  OBJECT SIZE OVERFLOW", 1048575,
         text([](long n) { return "char a[524288];\nchar b[" + std::to_string(n - 524288) + "];\n"; }),
         {"-CPU=V480A:20"}},
        // Local names: the first block's enumeration (its tag and n - 3
        // constants) is given back at its "}", before the second block's
        // n - 2 variables join the two parameters.
        {"3004 (F)  TOO MANY LOCAL IDENTIFIERS", 512, text([](long n) {
             return "void f(int p0, int p1) {\n    { enum { " + numbered("c@", n - 3, ", ") + " }; }\n    {\n" +
                    numbered("        int v@;\n", n - 2) + "    }\n}\n";
         })},
        // With strings: i, the untagged structure's tag and s, the static
        // char table u (one), the static pointer p and its string, q (its
        // string takes none), t and its constant copy; then t's strings.
        {"3004 (F)  TOO MANY LOCAL IDENTIFIERS", 512, text([](long n) {
             return "int f(int i) {\n    struct { int a; } s;\n    static char u[600][5] = {\n" +
                    numbered("\"s@\"", 600, ",\n") + "\n    };\n    static char *p = \"p\";\n    char *q = \"q\";\n"
                    "    char *t[] = {\n" + numbered("\"s@\"", n - 9, ",\n") +
                    "\n    };\n    return t[i][0] + s.a + u[i][0] + *p + *q;\n}\n";
         })},
        {"3006 (F)  TOO MANY PARAMETERS", 63,
         text([](long n) { return "int f(" + numbered("int p@", n, ", ") + ") { return 0; }\n"; })},
        {"3006 (F)  TOO MANY PARAMETERS", 63,
         text([](long n) { return "int g();\nvoid f(void) { g(" + numbered("1", n, ", ") + "); }\n"; })},
        {"3000 (F)  STATEMENT NEST TOO DEEP", 32, text([](long n) {
             const char* const forms[] = {"if (a)\n", "while (a)\n", "for (; a; )\n", "switch (a) case 1:\n"};
             std::string s = "int a;\nvoid f(void) {\n";
             for (long i = 0; i < n; ++i) s += forms[i % 4];
             return s + "a--;\n}\n";
         })},
        {"3001 (F)  BLOCK NEST TOO DEEP", 32,
         text([](long n) { return "int a;\nvoid f(void) " + times("{ ", n) + "a--; " + times("}", n) + "\n"; })},
        {"3014 (F)  FOR NEST TOO DEEP", 16,
         text([](long n) { return "int a;\nvoid f(void) {\n" + times("for (; a; )\n", n) + "a--;\n}\n"; })},
        {"3022 (F)  SWITCH NEST TOO DEEP", 16,
         text([](long n) { return "int a;\nvoid f(void) {\n" + times("switch (a) case 1:\n", n) + "a--;\n}\n"; })},
        {"3017 (F)  TOO MANY CASE LABELS", 511, text([](long n) {
             return "int a;\nvoid f(void) {\nswitch (a) {\n" + numbered("case @: a = @; break;\n", n) + "}\n}\n";
         })},
        // The frame on a normal-mode type: the array (its size rounded up
        // to even) and at OPTIMIZE=1 the return address; on V10 at
        // OPTIMIZE=0 the array and the saved register that allocates it.
        {"3202 (F)  ILLEGAL STACK ACCESS", 32768, text([&array](long n) { return array(n - 2); }), {"-CPU=V480N"}},
        {"3202 (F)  ILLEGAL STACK ACCESS", 32768, text([&array](long n) { return array(n - 2); }),
         {"-CPU=V10", "-OPTIMIZE=0"}},
        // The automatic variables alone: the array, at both levels.
        {"3202 (F)  ILLEGAL STACK ACCESS", 32766, text(array), {"-CPU=V480N", "-OPTIMIZE=0"}},
        {"3202 (F)  ILLEGAL STACK ACCESS", 32766, text(array), {"-CPU=V480N", "-OPTIMIZE=1"}},
        // Nodes: x = a + ... + a has 2k + 1 for k terms; a minus before the
        // first adds one.
        {"3026 (F)  EXPRESSION TOO COMPLEX", 512, text([](long n) {
             return "int x, a;\nvoid f(void) { x = " + std::string(n % 2 ? "" : "-") + numbered("a", (n - 1) / 2, " + ") +
                    "; }\n";
         })},
        {"3026 (F)  EXPRESSION TOO COMPLEX", 50, text([](long n) {
             return "int x, a;\nvoid f(void) { x = " + times("(", n) + "a" + times(")", n) + "; }\n";
         })},
        {"4424 (?)  INTERNAL ERROR", 256, text([](long n) { return "int x = " + numbered("1", n, " + ") + ";\n"; })},
        {"4424 (?)  INTERNAL ERROR", 256, text([](long n) {
             return "int a;\nvoid f(void) { switch (a) { case " + numbered("1", n, " + ") + ": a = 0; } }\n";
         })},
        // Tokens: k terms are 2k - 1; a minus before the first adds one.
        {"2016 (E)  PREPROCESSOR CONSTANT EXPRESSION TOO COMPLEX", 512, text([](long n) {
             return "#if " + std::string(n % 2 ? "" : "-") + numbered("1", (n + 1) / 2, " + ") +
                    "\nint a;\n#endif\nint b = sizeof(a);\n";
         })},
        {"3008 (F)  LINE TOO LONG", 4096,
         text([](long n) { return "int a" + times(" ", n - 6) + ";\n"; })},
        {"3008 (F)  LINE TOO LONG", 4096, text([](long n) {
             const std::string line = "int a" + times(" ", n - 6) + ";";
             std::string s;
             for (std::size_t at = 0; at < line.size(); at += 64) s += (at ? "\\\n" : "") + line.substr(at, 64);
             return s + "\n";
         })},
        {"1008 (W)  IDENTIFIER TOO LONG", 31, text([](long n) { return "int " + times("v", n) + ";\n"; })},
        {"3009 (F)  STRING LITERAL TOO LONG", 512,
         text([](long n) { return "char s[] = \"" + times("x", n) + "\";\n"; })},
        {"3009 (F)  STRING LITERAL TOO LONG", 512, text([](long n) {
             return "char s[] = \"" + times("x", n - 100) + "\"\n    \"" + times("\\n", 100) + "\";\n";
         })},
        {"2011 (E)  LINE TOO LONG", 4096, text(long_argument)},
        {"3007 (F)  TOO MANY MACRO PARAMETERS", 63, text([](long n) {
             return "#define M(" + numbered("p@", n, ",") + ") p0\nint a = M(" + numbered("1", n, ",") + ");\n";
         })},
        {"3007 (F)  TOO MANY MACRO PARAMETERS", 63, text([](long n) {
             return "#define M(" + numbered("p@", 63, ",") + ") p0\nint a = M(" + numbered("1", n, ",") + ");\n";
         })},
        {"3011 (F)  MACRO EXPANSION NEST TOO DEEP", 32, text([](long n) {
             std::string s;
             for (long i = 0; i + 1 < n; ++i) s += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
             return s + "#define M" + std::to_string(n - 1) + " 1\nint a = M0;\n";
         })},
        {"3011 (F)  MACRO EXPANSION NEST TOO DEEP", 32, text([](long n) {
             return "#define F(x) x\nint a = " + times("F(", n) + "1" + times(")", n) + ";\n";
         })},
        {"3010 (F)  #INCLUDE NEST TOO DEEP", 30,
         [](long n, const qztest::TempDir& dir) {
             for (long i = 1; i < n; ++i)
                 dir.write("h" + std::to_string(i) + ".h", "#include \"h" + std::to_string(i + 1) + ".h\"\n");
             dir.write("h" + std::to_string(n) + ".h", "int deepest;\n");
             return std::string("#include \"h1.h\"\nint a;\n");
         }},
        {"3002 (F)  #IF NEST TOO DEEP", 32,
         text([](long n) { return times("#if 1\n", n) + "int a;\n" + times("#endif\n", n); })},
        // Levels: an array of pointers to functions returning n - 3 pointers.
        {"3023 (F)  TYPE NEST TOO DEEP", 16,
         text([](long n) { return "int " + times("*", n - 3) + "(*a[2])(void);\n"; })},
        {"3024 (F)  ARRAY DIMENSION TOO DEEP", 6, text([](long n) { return "char a" + times("[2]", n) + ";\n"; })},
    };

    // qzcc on t.c, for V480A unless the options name a CPU type.
    auto compile = [](const qztest::TempDir& dir, std::vector<std::string> options) {
        bool cpu = false;
        for (const std::string& o : options) cpu = cpu || o.rfind("-CPU=", 0) == 0;
        if (!cpu) options.insert(options.begin(), "-CPU=V480A");
        options.push_back("t.c");
        return release_qzcc(dir, options);
    };
    std::vector<bool> tested(rows.size(), false);
    for (const Capacity& c : cases) {
        SCOPED_TRACE(std::string(c.message) + ", at most " + grouped(c.figure));
        bool row = false;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].size() == 4 && rows[i][1] == grouped(c.figure) &&
                rows[i][2].find(qzdoc::code(c.message)) != std::string::npos) {
                row = true;
                tested[i] = true;
            }
        EXPECT_TRUE(row) << kPage << " has no row of " << grouped(c.figure) << " with `" << c.message << "`";

        qztest::TempDir at;
        at.write("t.c", c.source(c.figure, at));
        qztest::RunResult fits = compile(at, c.options);
        EXPECT_EQ(fits.exit_code, 0) << fits.out;
        EXPECT_TRUE(messages(fits).empty()) << fits.out;

        qztest::TempDir past;
        past.write("t.c", c.source(c.figure + 1, past));
        qztest::RunResult over = compile(past, c.options);
        std::vector<std::string> m = messages(over);
        ASSERT_FALSE(m.empty()) << over.out;
        EXPECT_NE(m[0].find(c.message), std::string::npos) << m[0];
        // qzemit's message names no file, as the page says.
        if (std::string(c.message).rfind("3200", 0) == 0) EXPECT_EQ(m[0], std::string(17, ' ') + c.message);
        EXPECT_EQ(over.exit_code, c.message[6] == 'W' ? 0 : 1) << over.out;
        EXPECT_EQ(past.exists("t.obj"), c.message[6] == 'W');
        if (!c.around.empty()) {
            qztest::RunResult around = compile(past, c.around);
            EXPECT_EQ(around.exit_code, 0) << around.out;
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(tested[i]) << kPage << ": nothing checks the capacity " << (rows[i].empty() ? "" : rows[i][0]);

    // The rows' examples of what takes a name: a table of 600 pointers to
    // strings alone at file scope stops at its 511th string (line 512), and
    // the page's two-dimensional tables compile.
    const std::string text = page_text(page);
    for (const char* said : {"`char *t[] = { \"ab\", \"cd\" };` takes three: a table of 600 strings stops at its 511th",
                             "`char t[][3] = { \"ab\", \"cd\" };` takes one",
                             "`char *t[] = { \"ab\", \"cd\" };` takes four", "`static char t[][3] = { \"ab\", \"cd\" };`"})
        EXPECT_NE(text.find(said), std::string::npos) << kPage << " does not say: " << said;
    qztest::TempDir table;
    table.write("t.c", "char *t[] = {\n" + numbered("\"s@\"", 600, ",\n") + "\n};\n");
    EXPECT_EQ(numbered_messages(compile(table, {})),
              (std::vector<std::pair<int, std::string>>{{512, "3003 (F)  TOO MANY EXTERNAL IDENTIFIERS"}}));
    qztest::TempDir tables;
    tables.write("t.c", "char t[][3] = { \"ab\", \"cd\" };\nint f(int i) {\n    static char t[][3] = { \"ab\", \"cd\" };\n"
                        "    return t[i][0];\n}\n");
    qztest::RunResult r = compile(tables, {});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(messages(r).empty()) << r.out;
}
