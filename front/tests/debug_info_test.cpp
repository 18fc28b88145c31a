// The debug-information file through the program.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Keeps what a test needs after the fixture is gone. dbf stays empty when the run left no .DBF, so
// a check that reads it without looking at exists compares against nothing and fails instead of
// reading a missing file.
struct Out {
    qztest::RunResult r;
    bool exists = false;
    qztest::Bytes dbf;
};

// Runs one source through a fresh fixture, so no two calls share a directory or control block. The
// results are taken out before f goes out of scope. The exit code is not checked here: callers
// pass sources with errors too, and each states the code it expects.
Out compile(const std::string& src, int deb = 1, int cod = 1) {
    fixf::Fixture f;
    f.c.DEB = static_cast<std::int16_t>(deb);
    f.c.COD = static_cast<std::int16_t>(cod);
    f.source(src);
    Out o;
    o.r = f.run();
    // Looked up only after the run. A missing file is a valid outcome here, since the tests for
    // DEB 0 and COD 2 expect exactly that.
    o.exists = f.dir.exists("w/qz.DBF");
    if (o.exists) o.dbf = f.dir.read("w/qz.DBF");
    return o;
}

// Searches raw bytes without regard to record boundaries, so a pattern may span several
// neighbouring records or start inside one. It can show that something is present, but not where
// in the file it stands or that nothing else was written; for that the tests compare listed().
bool contains(const qztest::Bytes& b, const std::string& hex) {
    qztest::Bytes w = qztest::from_hex(hex);
    return std::search(b.begin(), b.end(), w.begin(), w.end()) != b.end();
}

// Records of a .DBF, each as its hex bytes.
std::vector<std::string> records(const qztest::Bytes& b) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // At least two bytes must be left, because the record's length is its second byte. An empty
    // file gives an empty list.
    while (at + 2 <= b.size()) {
        // The length counts the whole record, including its first byte and the length byte itself.
        // "36 03 00" has length 3, so the next record begins three bytes further on.
        std::size_t n = b[at + 1];
        // A length of 0 would keep the loop at the same place for good, and one reaching past the
        // end would read outside b. Both end the walk with a "BAD" entry, which no expected list
        // contains, so a damaged file fails the comparison.
        if (n < 2 || at + n > b.size()) {
            out.push_back("BAD");
            break;
        }
        std::string h;
        // Room for a space, two hex digits and the terminating zero. The first byte is printed
        // without the space, so a record has none at either end and matches the literals in the
        // tests exactly.
        char x[4];
        for (std::size_t k = 0; k < n; ++k) {
            std::snprintf(x, sizeof x, k ? " %02X" : "%02X", b[at + k]);
            h += x;
        }
        out.push_back(h);
        at += n;
    }
    return out;
}

// The records of a .DBF, one per line.
std::string listed(const qztest::Bytes& b) {
    // One string with a record per line lets a failed EXPECT_EQ show a line-by-line difference,
    // which is easier to read than two printed vectors.
    std::string s;
    for (const std::string& r : records(b)) s += r + "\n";
    return s;
}

// Brings an expected list into the same form as the overload for file bytes, so that both sides of
// a comparison differ only if the records do.
std::string listed(const std::vector<std::string>& recs) {
    std::string s;
    for (const std::string& r : recs) s += r + "\n";
    return s;
}

// Compares the raw file from first to last byte without going through records(). The six expected
// records have lengths 6, 20, 3, 8, 3 and 5, which makes 45 bytes.
TEST(DebugInfo, IntAtFileLevel) {
    auto o = compile("int x;\n");
    // The normal end of the pass is exit code 1, not 0. Elsewhere in these tests 5 follows a
    // warning, 7 an error and 9 a fatal message.
    EXPECT_EQ(o.r.exit_code, 1) << o.r.out;
    // Stops the test here if there is no file, as the byte comparison would otherwise only report
    // a difference from an empty buffer.
    ASSERT_TRUE(o.exists);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("32 06 00 00 00 00 34 14 01 00 01 01 78 02 00 00 00 02 00 01 00 01 "
                                                    "00 00 00 01 36 03 00 44 08 03 00 00 00 02 3F 36 03 80 32 05 80 00 00"),
                                   o.dbf));
}

// Each declaration is checked twice: a search for the bytes of its type description, with a dump
// of the file on failure, then the full list of records, which also rules out extra ones.
TEST(DebugInfo, PointerAndArray) {
    auto p = compile("char *p;\n");
    EXPECT_EQ(p.r.exit_code, 1) << p.r.out;
    // The pattern runs over four records, of 3, 8, 2 and 3 bytes, so it is found only if they
    // follow one another directly.
    EXPECT_TRUE(contains(p.dbf, "36 03 00 44 08 02 00 00 00 01 3F 50 02 36 03 80")) << qztest::hex_dump(p.dbf);
    // The description stands right behind p's own record; nothing else in the file.
    EXPECT_EQ(listed(p.dbf), listed({"32 06 00 00 00 00", "34 14 01 00 01 01 70 02 00 00 00 02 00 01 00 01 00 00 00 01",
                                     "36 03 00", "44 08 02 00 00 00 01 3F", "50 02", "36 03 80", "32 05 80 00 00"}));
    auto a = compile("int a[3][4];\n");
    EXPECT_EQ(a.r.exit_code, 1) << a.r.out;
    // 29 bytes as the length byte says: two 11-byte dimension entries, in
    // one N record for both levels (outermost first), behind the int base.
    EXPECT_TRUE(contains(a.dbf, "4E 1D 00 00 00 02 02 00 00 00 00 00 03 00 00 00 00 01 00 00 00 00 00 04 00 00 00 00 01"))
        << qztest::hex_dump(a.dbf);
    // The length of the 4E record grows with the dimensions: 7 bytes in front plus 11 for each
    // entry. Two entries give 29 (1D); the one-dimension arrays in kRecordCases give 18 (12), and
    // the one with six gives 73 (49).
    EXPECT_EQ(listed(a.dbf),
              listed({"32 06 00 00 00 00", "34 14 01 00 01 01 61 02 00 00 00 18 00 01 00 01 00 00 00 01", "36 03 00",
                      "44 08 03 00 00 00 02 3F",
                      "4E 1D 00 00 00 02 02 00 00 00 00 00 03 00 00 00 00 01 00 00 00 00 00 04 00 00 00 00 01",
                      "36 03 80", "32 05 80 00 00"}));
}

// Goes from a correct function to sources with an error at file level and inside a body, then to
// runs that must leave no file. The error cases build on one another: the second expects the
// records of the first plus those written before its own error.
TEST(DebugInfo, FunctionScopesAndErrors) {
    // The body's records (its block, its locals) stand between the
    // function's begin and end scope records.
    auto f = compile("int f(void) { int l; return l; }\n");
    EXPECT_EQ(f.r.exit_code, 1) << f.r.out;
    // This search and the next would pass with the two scope records in either order. The full
    // list below fixes the order and shows the block's own pair nested between them.
    EXPECT_TRUE(contains(f.dbf, "32 06 03 00 01 01")) << qztest::hex_dump(f.dbf);
    EXPECT_TRUE(contains(f.dbf, "32 05 83 00 01")) << qztest::hex_dump(f.dbf);
    EXPECT_EQ(listed(f.dbf),
              listed({"32 06 00 00 00 00", "34 14 07 00 01 01 66 02 00 00 00 00 00 01 00 01 00 00 00 01", "36 03 00",
                      "44 08 03 00 00 00 02 3F", "48 04 00 00", "48 03 80", "36 03 80", "32 06 03 00 01 01",
                      "32 06 04 00 02 01", "34 14 01 00 03 01 6C 06 00 00 00 02 00 01 00 01 00 00 00 01", "36 03 00",
                      "44 08 03 00 00 00 02 3F", "36 03 80", "32 05 84 00 02", "32 05 83 00 01", "32 05 80 00 00"}));

    // After the first error message the file stays as it was: no record of
    // later declarations, functions or blocks, no file end.
    const std::vector<std::string> only_x = {"32 06 00 00 00 00",
                                             "34 14 01 00 01 01 78 02 00 00 00 02 00 01 00 01 00 00 00 01",
                                             "36 03 00", "44 08 03 00 00 00 02 3F", "36 03 80"};
    // The error is on the second line, so only x comes before it. The declarations after it are
    // correct in themselves, which shows that it is the earlier error that keeps them out of the
    // file.
    auto e = compile("int x;\nint y = ;\nint z;\nint g(void) { int w; { int q; } return 0; }\n");
    EXPECT_EQ(e.r.exit_code, 7);
    EXPECT_EQ(fixf::count_lines_ending(e.r, "2500 (E)  ILLEGAL TOKEN: \";\""), 1) << e.r.out;
    // Equality is needed here, since the point is what is absent: the list must stop at the record
    // closing x's description, without the file-end record "32 05 80 00 00".
    EXPECT_EQ(listed(e.dbf), listed(only_x));
    // An error inside a body: the scopes opened so far stay open, the rest is missing.
    auto b = compile("int x;\nint g(void) { int w; w = u; { int q; } return 0; }\nint z;\n");
    EXPECT_EQ(b.r.exit_code, 7) << b.r.out;
    // Starts from a copy of only_x, so the records of x are checked again in front of the twelve
    // that g adds before the error.
    std::vector<std::string> upto = only_x;
    for (const char* r : {"34 14 07 00 02 01 67 02 00 00 00 00 00 01 00 02 00 00 00 02", "36 03 00",
                          "44 08 03 00 00 00 02 3F", "48 04 00 00", "48 03 80", "36 03 80", "32 06 03 00 02 01",
                          "32 06 04 00 03 01", "34 14 01 00 04 01 77 06 00 00 00 02 00 01 00 02 00 00 00 02",
                          "36 03 00", "44 08 03 00 00 00 02 3F", "36 03 80"})
        upto.push_back(r);
    EXPECT_EQ(listed(b.dbf), listed(upto));

    // No .DBF without DEB 1, nor with COD 2; the pass itself ends normally.
    auto d0 = compile("int x;\n", 0, 1);
    // The normal exit code shows that the file is missing because it was not asked for, and not
    // because the run failed.
    EXPECT_EQ(d0.r.exit_code, 1) << d0.r.out;
    EXPECT_FALSE(d0.exists);
    // DEB is still 1 here, so the missing file is due to COD 2 alone.
    auto c2 = compile("int x;\n", 1, 2);
    EXPECT_EQ(c2.r.exit_code, 1) << c2.r.out;
    EXPECT_FALSE(c2.exists);
}

// File list of the common section (section 2): {number, name}.
std::vector<std::pair<int, std::string>> common_files(const qztest::Bytes& s) {
    // Walks the section as far as its file list: 8 bytes are skipped, then a field with its own
    // 16-bit length, then a 16-bit count followed by the entries. Data that ends early gives a
    // shorter or empty list, which then differs from what the test expects.
    std::vector<std::pair<int, std::string>> out;
    std::size_t i = 8;
    // The length field is bytes 8 and 9, so a shorter section cannot be read any further.
    if (s.size() < 10) return out;
    // Two-byte values are stored high byte first: 00 02 is 2, while 02 00 would be 512.
    std::size_t len = (std::size_t(s[i]) << 8) | s[i + 1];
    i += 2 + len;
    // The length just added comes from the data and may lead past the end, so the position is
    // checked again before the count is read.
    if (i + 2 > s.size()) return out;
    std::size_t count = (std::size_t(s[i]) << 8) | s[i + 1];
    i += 2;
    // The count alone is not relied on: the loop also stops when no two bytes are left for an
    // entry's number.
    for (std::size_t k = 0; k < count && i + 2 <= s.size(); ++k) {
        int number = (s[i] << 8) | s[i + 1];
        i += 2;
        std::string name;
        while (i < s.size() && s[i] != 0) name += static_cast<char>(s[i++]);
        // Steps over the zero that ends the name, so the entry for "t.c" takes 2 + 3 + 1 = 6
        // bytes. If the name ran to the end of the data without a zero, the position is now past
        // the end and the loop condition stops the walk.
        ++i;
        out.push_back({number, name});
    }
    return out;
}

// One source and the complete record list it must give. The strings are compared as text with the
// output of records(), so they need its exact form: capital hex digits, single spaces, and none at
// the ends.
struct RecordCase {
    const char* source;
    std::vector<std::string> records;
};

// Whole files, record by record: every symbol class, its type description
// from the symbol's own level inwards, scopes and labels. Tags, typedef
// names, enumeration constants, members and unnamed parameters take their
// numbers from one counter starting at SYM x 1024 (0x0400).
const RecordCase kRecordCases[] = {
    {// a structure with a bit field and its use, an enumeration, a typedef name, a prototype with an ellipsis
     "struct s { int b : 3; char c; } v;\n"
     "enum e { A, B = 5 } ev;\n"
     "typedef int T;\n"
     "int f(int, ...);\n",
     {"32 06 00 00 00 00",
      "34 10 12 04 01 01 73 00 01 00 01 00 00 00 01 00",
      "36 03 00",
      "44 08 09 00 00 00 04 FF",
      "4C 03 00",
      "34 1C 0E 04 02 01 62 80 00 00 00 03 00 00 00 00 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 18 0E 04 03 01 63 00 00 00 00 01 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "36 03 80",
      "4C 03 80",
      "36 03 80",
      "34 14 01 00 01 01 76 02 00 00 00 04 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 04 FF 04 01",
      "36 03 80",
      "34 10 12 04 04 01 65 00 01 00 02 00 00 00 02 02",
      "36 03 00",
      "44 08 08 00 00 00 02 FF",
      "4A 03 00",
      "34 12 10 04 05 01 41 02 00 00 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 12 10 04 06 01 42 02 00 05 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "4A 03 80",
      "36 03 80",
      "34 15 01 00 02 02 65 76 02 00 00 00 02 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 0A 0B 00 00 00 02 FF 04 04",
      "36 03 80",
      "34 0F 08 04 07 01 54 00 01 00 03 00 00 00 03",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 14 07 00 03 01 66 03 00 00 00 00 00 01 00 04 00 00 00 04",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 01",
      "34 14 1D 04 08 00 06 00 00 00 02 00 01 00 04 00 00 00 04 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "32 05 80 00 00"}},
    {// a function definition: parameters with their entries, blocks, auto, static and register locals, a label; derived types; a block-level prototype
     "static int g(int p, char *q) { int l; static char m; { register int r; } lab: goto lab; return p; }\n"
     "extern long z;\n"
     "void (*fp)(int);\n"
     "const unsigned char cc[2];\n"
     "double d; float fl;\n"
     "int h(void) { extern int k(int a); return 0; }\n",
     {"32 06 00 00 00 00",
      "34 14 07 00 01 01 67 04 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 02",
      "34 15 1D 00 02 01 70 06 00 00 00 02 00 01 00 01 00 00 00 01 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 15 1D 00 03 01 71 06 00 00 00 02 00 01 00 01 00 00 00 01 00",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "50 02",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "32 06 03 00 01 01",
      "32 06 04 00 04 01",
      "34 14 01 00 05 01 6C 06 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 14 01 00 06 01 6D 04 00 00 00 01 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "36 03 80",
      "32 06 04 00 07 01",
      "34 14 01 00 08 01 72 01 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "32 05 84 00 07",
      "34 16 03 00 09 03 6C 61 62 04 00 00 00 00 00 01 00 01 00 00 00 01",
      "32 05 84 00 04",
      "32 05 83 00 01",
      "34 14 01 00 0A 01 7A 03 00 00 00 04 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 04 3F",
      "36 03 80",
      "34 15 01 00 0B 02 66 70 02 00 00 00 02 00 01 00 03 00 00 00 03",
      "36 03 00",
      "44 08 00 00 00 00 00 FF",
      "50 02",
      "48 04 00 01",
      "34 14 1D 04 01 00 06 00 00 00 02 00 01 00 03 00 00 00 03 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "34 15 01 00 0C 02 63 63 02 00 00 00 02 00 01 00 04 00 00 00 04",
      "36 03 00",
      "44 08 02 00 00 00 01 7F",
      "4E 12 00 00 00 01 01 00 00 00 00 00 02 00 00 00 00 01",
      "36 03 80",
      "34 14 01 00 0D 01 64 02 00 00 00 08 00 01 00 05 00 00 00 05",
      "36 03 00",
      "44 08 04 00 00 00 08 01",
      "36 03 80",
      "34 15 01 00 0E 02 66 6C 02 00 00 00 04 00 01 00 05 00 00 00 05",
      "36 03 00",
      "44 08 04 00 00 00 04 00",
      "36 03 80",
      "34 14 07 00 0F 01 68 02 00 00 00 00 00 01 00 06 00 00 00 06",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 00",
      "48 03 80",
      "36 03 80",
      "32 06 03 00 0F 01",
      "32 06 04 00 10 01",
      "34 14 07 00 11 01 6B 03 00 00 00 00 00 01 00 06 00 00 00 06",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 01",
      "34 14 1D 04 02 00 06 00 00 00 02 00 01 00 06 00 00 00 06 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "32 05 84 00 10",
      "32 05 83 00 0F",
      "32 05 80 00 00"}},
    {// pointer to array, array of pointers, function returning a pointer
     "int (*pa)[4];\n"
     "int *ap[4];\n"
     "char *fn(void);\n",
     {"32 06 00 00 00 00",
      "34 15 01 00 01 02 70 61 02 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "50 02",
      "4E 12 00 00 00 02 01 00 00 00 00 00 04 00 00 00 00 01",
      "36 03 80",
      "34 15 01 00 02 02 61 70 02 00 00 00 08 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "4E 12 00 00 00 02 01 00 00 00 00 00 04 00 00 00 00 01",
      "50 02",
      "36 03 80",
      "34 15 07 00 03 02 66 6E 03 00 00 00 00 00 01 00 03 00 00 00 03",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "48 04 00 00",
      "48 03 80",
      "50 02",
      "36 03 80",
      "32 05 80 00 00"}},
    {// a union (tag kind 1), an untagged structure behind a typedef name, an array of structures
     "union w { char a; long b; } uw;\n"
     "typedef struct { int a; } S;\n"
     "S sv;\n"
     "struct w2 { int x; } arr[3];\n",
     {"32 06 00 00 00 00",
      "34 10 12 04 01 01 77 00 01 00 01 00 00 00 01 01",
      "36 03 00",
      "44 08 09 00 00 00 04 FF",
      "4C 03 00",
      "34 18 0E 04 02 01 61 00 00 00 00 01 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "36 03 80",
      "34 18 0E 04 03 01 62 00 00 00 00 04 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 04 3F",
      "36 03 80",
      "4C 03 80",
      "36 03 80",
      "34 15 01 00 01 02 75 77 02 00 00 00 04 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 04 FF 04 01",
      "36 03 80",
      "34 0F 12 04 04 00 00 01 00 02 00 00 00 02 00",
      "36 03 00",
      "44 08 09 00 00 00 02 FF",
      "4C 03 00",
      "34 18 0E 04 05 01 61 00 00 00 00 02 00 00 00 00 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "4C 03 80",
      "36 03 80",
      "34 0F 08 04 06 01 53 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 0A 0B 00 00 00 02 FF 04 04",
      "36 03 80",
      "34 15 01 00 02 02 73 76 02 00 00 00 02 00 01 00 03 00 00 00 03",
      "36 03 00",
      "44 0A 0B 00 00 00 02 FF 04 04",
      "36 03 80",
      "34 11 12 04 07 02 77 32 00 01 00 04 00 00 00 04 00",
      "36 03 00",
      "44 08 09 00 00 00 02 FF",
      "4C 03 00",
      "34 18 0E 04 08 01 78 00 00 00 00 02 00 00 00 00 00 01 00 04 00 00 00 04",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "4C 03 80",
      "36 03 80",
      "34 16 01 00 03 03 61 72 72 02 00 00 00 06 00 01 00 04 00 00 00 04",
      "36 03 00",
      "44 0A 0B 00 00 00 02 FF 04 07",
      "4E 12 00 00 00 02 01 00 00 00 00 00 03 00 00 00 00 01",
      "36 03 80",
      "32 05 80 00 00"}},
    {// an interrupt function
     "#pragma interrupt(ih)\n"
     "void ih(void) { }\n",
     {"32 06 00 00 00 00",
      "34 15 07 00 01 02 69 68 02 00 00 00 00 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 00 00 00 00 00 FF",
      "48 04 00 00",
      "48 03 80",
      "36 03 80",
      "32 06 03 00 01 01",
      "32 06 04 00 02 01",
      "32 05 84 00 02",
      "32 05 83 00 01",
      "32 05 80 00 00"}},
    {// six array dimensions in one N record
     "int a[2][3][4][5][6][7];\n",
     {"32 06 00 00 00 00",
      "34 14 01 00 01 01 61 02 00 00 27 60 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "4E 49 00 00 00 02 06 00 00 00 00 00 02 00 00 00 00 01 00 00 00 00 00 03 00 00 00 00 01 00 00 00 00 00 04 00 00 00 00 01 00 00 00 00 00 05 00 00 00 00 01 00 00 00 00 00 06 00 00 00 00 01 00 00 00 00 00 07 00 00 00 00 01",
      "36 03 80",
      "32 05 80 00 00"}},
    {// an untagged enumeration; a pointer to a function with unnamed-entry parameters
     "enum { P, Q } pe;\n"
     "int *(*fpp)(char c, long);\n",
     {"32 06 00 00 00 00",
      "34 0F 12 04 01 00 00 01 00 01 00 00 00 01 02",
      "36 03 00",
      "44 08 08 00 00 00 02 FF",
      "4A 03 00",
      "34 12 10 04 02 01 50 02 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 12 10 04 03 01 51 02 00 01 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "4A 03 80",
      "36 03 80",
      "34 15 01 00 01 02 70 65 02 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 02 FF 04 01",
      "36 03 80",
      "34 16 01 00 02 03 66 70 70 02 00 00 00 02 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "50 02",
      "48 04 00 02",
      "34 14 1D 04 04 00 06 00 00 00 01 00 01 00 02 00 00 00 02 00",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "36 03 80",
      "34 14 1D 04 05 00 06 00 00 00 04 00 01 00 02 00 00 00 02 00",
      "36 03 00",
      "44 08 03 00 00 00 04 3F",
      "36 03 80",
      "48 03 80",
      "50 02",
      "36 03 80",
      "32 05 80 00 00"}},
    {// a register parameter and old-style parameters of function definitions:
     // the char parameter is described as the int it arrives in (symbol 6),
     // and the char local it is narrowed into (symbol 7) in the body's block
     "int f(register int p) { return p; }\n"
     "int g(a, b) int a; char b; { return a; }\n",
     {"32 06 00 00 00 00",
      "34 14 07 00 01 01 66 02 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 01",
      "34 15 1D 00 02 01 70 01 00 00 00 02 00 01 00 01 00 00 00 01 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "32 06 03 00 01 01",
      "32 06 04 00 03 01",
      "32 05 84 00 03",
      "32 05 83 00 01",
      "34 14 07 00 04 01 67 02 00 00 00 00 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "48 04 00 02",
      "34 15 1D 00 05 01 61 06 00 00 00 02 00 01 00 02 00 00 00 02 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "34 15 1D 00 06 01 62 06 00 00 00 02 00 01 00 02 00 00 00 02 00",
      "36 03 00",
      "44 08 03 00 00 00 02 3F",
      "36 03 80",
      "48 03 80",
      "36 03 80",
      "32 06 03 00 04 01",
      "32 06 04 00 08 01",
      "34 14 01 00 07 01 62 06 00 00 00 01 00 01 00 02 00 00 00 02",
      "36 03 00",
      "44 08 02 00 00 00 01 3F",
      "36 03 80",
      "32 05 84 00 08",
      "32 05 83 00 04",
      "32 05 80 00 00"}},
    {// a structure that points to itself and to an incomplete structure
     "struct n { struct n *next; struct m *other; } h;\n",
     {"32 06 00 00 00 00",
      "34 10 12 04 01 01 6E 00 01 00 01 00 00 00 01 00",
      "36 03 00",
      "44 08 09 00 00 00 04 FF",
      "4C 03 00",
      "34 1B 0E 04 03 04 6E 65 78 74 00 00 00 00 02 00 00 00 00 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 04 FF 04 01",
      "50 02",
      "36 03 80",
      "34 1C 0E 04 04 05 6F 74 68 65 72 00 00 00 00 02 00 00 00 02 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 00 FF 04 02",
      "50 02",
      "36 03 80",
      "4C 03 80",
      "36 03 80",
      "34 14 01 00 01 01 68 02 00 00 00 04 00 01 00 01 00 00 00 01",
      "36 03 00",
      "44 0A 0B 00 00 00 04 FF 04 01",
      "36 03 80",
      "32 05 80 00 00"}},
};

// Each entry is compiled in its own run with DEB and COD at 1. The checks are EXPECTs, so one
// failing entry does not hide the others, and the source is printed with a failure to tell which
// entry it was.
TEST(DebugInfo, RecordsOfEveryKind) {
    for (const RecordCase& c : kRecordCases) {
        auto o = compile(c.source);
        EXPECT_EQ(o.r.exit_code, 1) << c.source << o.r.out;
        std::string got, want;
        // The records are joined in file order, so a change of order fails as well as a missing or
        // extra record. If no .DBF was written, got is empty and differs from want.
        for (const std::string& r : records(o.dbf)) got += r + "\n";
        for (const std::string& r : c.records) want += r + "\n";
        EXPECT_EQ(got, want) << c.source;
    }
}

// Uses fixtures directly instead of compile(), because it needs header files in the directory and
// the common section of the output. Three runs cover full paths, a path that is too long, and
// names without debug information.
TEST(DebugInfo, DebugFileListReplacesTheFileList) {
    // The common section names every distinct file by its full path; a
    // file reached under a second spelling of its path keeps its number,
    // so ".DBF" positions always name the right file.
    fixf::Fixture f;
    f.c.DEB = 1;
    f.dir.mkdir("sub");
    f.dir.write("h.h", "#ifndef H\n#define H\nint hx;\n#else\nint hy;\n#endif\n");
    f.dir.write("sub/g.h", "int gz;\n");
    // The third include reaches h.h again through the directory sub, which must exist for that
    // path to resolve.
    f.source("#include \"h.h\"\n#include \"sub/g.h\"\n#include \"./sub/../h.h\"\nint x;\n");
    auto r = f.run();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The full path is the directory's own, with any symbolic link in the
    // temporary directory's path resolved.
    char real[PATH_MAX];
    // An ASSERT, because after a failed realpath the buffer holds nothing usable for the expected
    // names.
    ASSERT_NE(::realpath(f.dir.path().c_str(), real), nullptr);
    // A copy is taken since the buffer is filled again below for another directory.
    std::string base = real;
    // Three entries for a main file and three includes: the second spelling of h.h must not add a
    // fourth.
    std::vector<std::pair<int, std::string>> want = {
        {1, base + "/t.c"}, {2, base + "/h.h"}, {3, base + "/sub/g.h"}};
    EXPECT_EQ(common_files(f.section(2)), want);
    auto recs = records(f.dir.read("w/qz.DBF"));
    // Returns the first record whose hex text contains the pattern. The patterns are a name's
    // length byte and its characters, such as "02 68 78" for hx. If nothing matches, the result is
    // an empty string, which fails the comparison.
    auto symbol = [&](const std::string& name_hex) {
        for (const std::string& rec : recs)
            if (rec.find(name_hex) != std::string::npos) return rec;
        return std::string();
    };
    // Position: file, line, listing number.
    EXPECT_EQ(symbol("02 68 78"), "34 15 01 00 01 02 68 78 02 00 00 00 02 00 02 00 03 00 00 00 04");
    EXPECT_EQ(symbol("02 67 7A"), "34 15 01 00 02 02 67 7A 02 00 00 00 02 00 03 00 01 00 00 00 09");
    EXPECT_EQ(symbol("02 68 79"), "34 15 01 00 03 02 68 79 02 00 00 00 02 00 02 00 05 00 00 00 0F");
    EXPECT_EQ(symbol("01 78 02"), "34 14 01 00 04 01 78 02 00 00 00 02 00 01 00 04 00 00 00 11");

    // A full path over 252 characters: 1303, and the name as written.
    fixf::Fixture l;
    l.c.DEB = 1;
    // As written, the header's name is 120 + 1 + 120 + 4 = 245 characters and within the limit.
    // Only the directory in front takes the full path over 252: with the separating slash, seven
    // characters are enough.
    std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
    l.dir.mkdir(std::string(120, 'd'));
    l.dir.mkdir(deep);
    l.dir.write(deep + "/h.h", "int hl;\n");
    l.text.includes = {deep};
    l.source("#include <h.h>\nint x;\n");
    auto lr = l.run();
    // 1303 is a warning, so the pass completes with 5 and still writes the section checked below.
    EXPECT_EQ(lr.exit_code, 5) << lr.out;
    EXPECT_EQ(fixf::count_lines_ending(lr, "1303 (W)  COMPLETED FILE NAME TOO LONG"), 1) << lr.out;
    ASSERT_NE(::realpath(l.dir.path().c_str(), real), nullptr);
    // Only the entry that is too long falls back to its written name; t.c in the same list keeps
    // its full path.
    std::vector<std::pair<int, std::string>> as_written = {{1, std::string(real) + "/t.c"}, {2, deep + "/h.h"}};
    EXPECT_EQ(common_files(l.section(2)), as_written);

    // Without debug information the names as written are listed.
    fixf::Fixture g;
    g.dir.write("h.h", "int hx;\n");
    // Both names lead to the same file, but without DEB they are listed as two entries, since only
    // the spelling counts. The header has no guard, so hx is declared twice, which is accepted
    // without a message.
    g.source("#include \"h.h\"\n#include \"./h.h\"\nint x;\n");
    EXPECT_EQ(g.run().exit_code, 1);
    std::vector<std::pair<int, std::string>> plain = {{1, "t.c"}, {2, "h.h"}, {3, "./h.h"}};
    EXPECT_EQ(common_files(g.section(2)), plain);
}

TEST(DebugInfo, WarningsDoNotStopTheRecords) {
    // 1008 is a warning: the records go on; only an error stops them.
    auto o = compile("int abcdefghijabcdefghijabcdefghijabc;\nint y;\n");
    EXPECT_EQ(o.r.exit_code, 5) << o.r.out;
    EXPECT_TRUE(contains(o.dbf, "01 79")) << qztest::hex_dump(o.dbf);
    // The file-end record is what a run stopped by an error lacks, so finding it shows that the
    // file was completed.
    EXPECT_TRUE(contains(o.dbf, "32 05 80 00 00"));
}

// Runs the same large structure twice, first under a file size limit and then without one. The
// second run proves that the unit is correct and that its .DBF really is larger than the limit.
TEST(DebugInfo, FileThatCannotBeWrittenWhole) {
    // A file size limit that the .DBF passes (but not the .ILF): the pass
    // reports it instead of leaving a short file behind a normal status.
    fixf::Fixture f;
    f.c.DEB = 1;
    // The text is left open here and closed at both places of use. Seventy members give enough
    // records to pass the limit; changing their number moves the file size that is checked at the
    // end.
    std::string src = "struct s {";
    for (int i = 0; i < 70; ++i) src += " int m" + std::to_string(i) + ";";
    f.source(src + " } v;\n");
    // The program is started through a shell here and not by f.run(), so the control file has to
    // be written by the test itself, after the fields and the source are set.
    ASSERT_EQ(cm_write_control_file(f.dir.file("w/qz.ilc"), f.extra, f.c, f.text), 0);
    qztest::RunOptions o;
    // The control file is named by a relative path on the command line, so the run must start in
    // the fixture's directory.
    o.cwd = f.dir.path();
    o.env = {{"SOURCE_DATE_EPOCH", "920643229"}};
    o.unset = {"QZCC"};
    // With XFSZ ignored, which exec passes on, a write beyond the limit fails with an error
    // instead of killing the process. exec puts the program, given as $0, in the shell's place, so
    // the exit code is its own. Shells count the limit in blocks of 512 or 1024 bytes, so it is
    // 2048 bytes at most.
    auto r = qztest::run("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" -v BS1.0E w/qz.ilc", qztest::bin("qzfront")}, o);
    EXPECT_EQ(r.exit_code, 9) << r.out << r.err;
    EXPECT_NE(r.out.find("3303"), std::string::npos) << r.out;
    // The run that ends early must also have removed its scratch files.
    EXPECT_TRUE(f.scratch_left().empty());

    // Without the limit the same unit writes its records whole.
    fixf::Fixture g;
    g.c.DEB = 1;
    g.source(src + " } v;\n");
    EXPECT_EQ(g.run().exit_code, 1);
    // More than 2048 bytes means the limit is passed whichever block size the shell uses. Without
    // this check a smaller file could make the first half of the test meaningless.
    EXPECT_GT(g.dir.read("w/qz.DBF").size(), 2048u);
    EXPECT_LT(g.dir.read("w/qz.DBF").size(), 4096u);
}

} // namespace
