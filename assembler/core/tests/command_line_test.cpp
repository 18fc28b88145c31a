// qzasm's command line, messages, log file and exit status, run on real
// files.
#include "assembler/core/tests/asm_run.h"
#include "assembler/core/run.h"

#include <cstring>

#include "assembler/core/asm.h"

using asmtest::assemble;
using asmtest::qzasm;

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// Tests compare this whole line both with the first line of standard output and with the first
// line of the log file, so a change of wording or version has to be made here too.
const char* kBannerLine = "QZASM Q5 Cross Assembler Ver. 1.0";
// The .CPU line matters: without it or a -CPU option the run ends in fatal 933, as
// NoScratchFileLeft shows, and no test could reach exit status 0 with this source.
const char* kSimple = " .CPU V10\n NOP\n .END\n";

TEST(QzasmCommandLine, NoArgumentsOrOptionFirstIsMessage10)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    // In the second case t.src exists and is named, but an option stands in the first place, so
    // the run must still report that it has no input.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-DEBUG", "t.src"}}) {
        asmtest::Run r = qzasm(t, args);
        EXPECT_EQ(r.exit, 4);
        // The ASSERT form leaves the test here when output is missing; the lines below index the
        // vector without a check of their own.
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[0], kBannerLine);
        EXPECT_EQ(r.lines[1], "0 10 (E) NO INPUT FILE SPECIFIED");
    }
}

TEST(QzasmCommandLine, SourceNameTriesMarThenSrc)
{
    qztest::TempDir t;
    // Nothing has been written to the directory yet, so both names are tried and the message must
    // list them in the order of the search.
    asmtest::Run r = qzasm(t, {"nofile"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 20 (E) CANNOT OPEN FILE nofile.mar OR nofile.src")) << r.out;

    t.write("nofile.src", kSimple);
    r = qzasm(t, {"nofile"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(t.exists("nofile.OBJ"));

    // A lower-case .mar is found, and wins over .SRC.
    t.write("t.mar", " .CPU V10\n .DATA.B 7\n .END\n");
    r = qzasm(t, {"t"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(t.exists("t.OBJ"));
}

TEST(QzasmCommandLine, LinesAndColumnsRanges)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    // 19 is one below the smallest line count accepted further down and 256 is one above a byte's
    // range; the last two values are an empty number and one with a letter between its digits.
    for (const char* bad : {"-LINES=19", "-LINES=256", "-COLUMNS=78", "-LINES=", "-COLUMNS=1x0"}) {
        asmtest::Run r = qzasm(t, {"t.src", bad});
        EXPECT_EQ(r.exit, 4) << bad;
        EXPECT_TRUE(r.has_line("0 30 (E) INVALID COMMAND PARAMETER")) << bad << "\n" << r.out;
    }
    // The leading zero must not mean octal: 020 read that way would be 16, which is below the
    // refused 19, while as decimal it is the accepted 20.
    asmtest::Run r = qzasm(t, {"t.src", "-LINES=020", "-COLUMNS=255"});
    EXPECT_EQ(r.exit, 0) << r.out;
}

TEST(QzasmCommandLine, AbbreviationsAndValueRules)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // -S is refused because it fits both SECTION and SOURCE, and one more letter settles it. -EUC
    // and -SJIS exclude each other, yet repeating the same one is accepted. -SHOW takes its list
    // with or without parentheses, but not an empty list.
    const Case cases[] = {
        {{"t.src", "-SE"}, 0},                       // SECTION
        {{"t.src", "-SO"}, 0},                       // SOURCE
        {{"t.src", "-S"}, 4},
        {{"t.src", "-SECRET=OBJECT"}, 4},
        {{"t.src", "-SECRET_OPTION=X"}, 4},
        {{"t.src", "-SECRET_OPTION=object"}, 0},
        {{"t.src", "-EUC", "-SJIS"}, 4},
        {{"t.src", "-SJIS", "-SJIS"}, 0},
        {{"t.src", "-SHOW=(CALLS,CODE)"}, 0},
        {{"t.src", "-SHOW=CALLS,CODE"}, 0},
        {{"t.src", "-SHOW=()"}, 4},
        {{"t.src", "-SHOW=(CALLS,NOPE)"}, 4},
        {{"t.src", "-ABORT=W"}, 0},
        {{"t.src", "-ABORT=MAYBE"}, 4},
        {{"t.src", "-NOOBJECT=x.obj"}, 4},
        {{"t.src", "-BR_RELATIVE=8"}, 0},
        {{"t.src", "-BR_RELATIVE=12"}, 4},
        {{"t.src", "-DEBUG-NOOBJECT"}, 0},           // options follow each other
        {{"t.src", "/DEBUG"}, 0},                    // "/" before a keyword
    };
    // The cases share one directory, so objects of earlier cases stay behind; that is why only the
    // exit status and the message are checked, not which files exist.
    for (const Case& c : cases) {
        asmtest::Run r = qzasm(t, c.args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exit, c.exit) << joined << "\n" << r.out;
        if (c.exit == 4) EXPECT_TRUE(r.has_line("0 30 (E) INVALID COMMAND PARAMETER")) << joined;
    }
}

TEST(QzasmCommandLine, TwoSourcesMakeOneModule)
{
    qztest::TempDir t;
    t.write("t.src", " .CPU V10\n .DATA.B 1\n");
    t.write("u.src", " .DATA.B 2\n .END\n");
    // The comma makes both files one input: t.src has no .END, and the assembly goes on into
    // u.src.
    asmtest::Run r = qzasm(t, {"t.src,u.src"});
    EXPECT_EQ(r.exit, 0) << r.out;
    // first() compares the whole type byte, last-of-run flag included, unlike bodies(). The
    // expected body is a flag byte, the two-byte address 0, the count 2 and the bytes 01 02, so
    // the data of both sources lie together in one record.
    asmtest::Rec data = asmtest::first(asmtest::records(t.read("t.OBJ")), 0x9C);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("80 00 00 02 01 02"), data.body));

    // As separate words the second name is not taken as another source but as a bad parameter.
    r = qzasm(t, {"t.src", "u.src"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 30 (E) INVALID COMMAND PARAMETER")) << r.out;
}

TEST(QzasmCommandLine, SubcommandFileAndLog)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    // The CR before the first line end and the blanks around the second option must be stripped,
    // or the log would not appear under the name a.log.
    t.write("s.sub", "-DEBUG\r\n  -LOG=a.log  \n");
    asmtest::Run r = qzasm(t, {"t.src", "-SUBCOMMAND=s.sub"});
    EXPECT_EQ(r.exit, 0) << r.out;
    ASSERT_TRUE(t.exists("a.log"));
    std::vector<std::string> log = asmtest::text_lines(t.read_text("a.log"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), kBannerLine);
    EXPECT_EQ(log.back(), "status=0");
    EXPECT_NE(std::find(log.begin(), log.end(), "  *****TOTAL ERRORS       0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "  *****TOTAL WARNINGS     0"), log.end());

    // Two words on one line are refused unless quoted.
    t.write("bad.sub", "-DEBUG -NOOBJECT\n");
    r = qzasm(t, {"t.src", "-SUBCOMMAND=bad.sub"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 30 (E) INVALID COMMAND PARAMETER"));
    // A subcommand file that cannot be opened gives message 20 with its name, not the parameter
    // message 30.
    r = qzasm(t, {"t.src", "-SUBCOMMAND=none.sub"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 20 (E) CANNOT OPEN FILE none.sub")) << r.out;
}

TEST(QzasmCommandLine, CpuOption)
{
    qztest::TempDir t;
    // The source names no CPU, so the module header can only take its values from the option, here
    // given in lower case.
    t.write("t.src", " NOP\n .END\n");
    asmtest::Run r = qzasm(t, {"t.src", "-CPU=v20xa"});
    EXPECT_EQ(r.exit, 0) << r.out;
    asmtest::Rec mh = asmtest::first(asmtest::records(t.read("t.OBJ")), 0x84);
    ASSERT_GT(mh.body.size(), 22u);
    EXPECT_EQ(mh.body[21], 0x20);   // A = 4
    EXPECT_EQ(mh.body[22], 24);     // width of V20XA
    for (const char* bad : {"-CPU=V20XA:28", "-CPU=V10:16", "-CPU=Q99", "-CPU"}) {
        r = qzasm(t, {"t.src", bad});
        EXPECT_EQ(r.exit, 4) << bad;
        EXPECT_TRUE(r.has_line("0 30 (E) INVALID COMMAND PARAMETER")) << bad;
    }
}

TEST(QzasmCommandLine, TotalsOnStdout)
{
    qztest::TempDir t;
    asmtest::Run r = assemble(t, kSimple);
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.has_line("  *****TOTAL ERRORS       0")) << r.out;
    EXPECT_TRUE(r.has_line("  *****TOTAL WARNINGS     0")) << r.out;
}

TEST(QzasmCommandLine, LogNeverOverwritesTheSource)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    // The log is pointed at the input itself; the run must fail with status 4 and leave the text
    // of the source untouched.
    asmtest::Run r = qzasm(t, {"t.src", "-LOG=t.src"});
    EXPECT_EQ(t.read_text("t.src"), kSimple);
    EXPECT_EQ(r.exit, 4);
    // rfind with start position 0 can match only at the front, so this is a prefix test: no name
    // of ten characters starting with B may remain.
    for (const std::string& name : t.list()) EXPECT_FALSE(name.rfind("B", 0) == 0 && name.size() == 10) << name;
}

TEST(QzasmCommandLine, NoScratchFileLeft)
{
    qztest::TempDir t;
    // Normal run with debug line entries, and a fatal run.
    asmtest::Run r = assemble(t, " .CPU V10\n NOP\n NOP\n .END\n", {"-DEBUG"});
    EXPECT_EQ(r.exit, 0) << r.out;
    // The object is read now because the next run assembles another source under the same name
    // t.src, and so aims at the same t.OBJ.
    qztest::Bytes kept = t.read("t.OBJ");
    r = assemble(t, " NOP\n .END\n", {"-DEBUG"});   // no CPU at all: fatal 933
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 933 (F) LACKING CPU SPECIFICATION")) << r.out;
    // A scratch name is B, five more characters and .TMP: 1 + 5 + 4 = 10, so the extension starts
    // at position 6.
    for (const std::string& name : t.list())
        EXPECT_FALSE(name.size() == 10 && name[0] == 'B' && name.substr(6) == ".TMP") << name;
    // The fatal run leaves the older object of the same name as it was.
    EXPECT_TRUE(qztest::same_bytes(kept, t.read("t.OBJ")));
}

TEST(QzasmCommandLine, PathsWithSlashAndDash)
{
    qztest::TempDir t;
    t.mkdir("src");
    t.write("src/my-prog.src", kSimple);
    // Options may follow each other without a blank, as in -DEBUG-NOOBJECT, so the dash inside
    // my-prog must not be taken for the start of one.
    asmtest::Run r = qzasm(t, {"src/my-prog.src"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(t.exists("src/my-prog.OBJ"));
    r = qzasm(t, {t.file("src/my-prog.src"), "-NOOBJECT"});
    EXPECT_EQ(r.exit, 0) << r.out;
    // Directory names that spell an option are directories.
    for (std::string dir : {"run-log", "list", "run-debug/list"}) {
        // For run-debug/list this makes the parent run-debug first. For a name without a slash,
        // find returns npos, substr gives the whole name, and both calls name the same directory.
        t.mkdir(dir.substr(0, dir.find('/')));
        t.mkdir(dir);
        t.write(dir + "/a.src", kSimple);
        // The detour through src/.. needs the src directory made above, and it puts a slash in
        // front of names such as list that would otherwise read as keywords.
        r = qzasm(t, {"src/../" + dir + "/a.src", "-DEBUG"});
        EXPECT_EQ(r.exit, 0) << dir << "\n" << r.out;
        EXPECT_TRUE(t.exists(dir + "/a.OBJ")) << dir;
    }
}

TEST(QzasmCommandLine, ObjectFileName)
{
    qztest::TempDir t;
    t.write("t.src", kSimple);
    asmtest::Run r = qzasm(t, {"t.src", "-OBJECT=out"});
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(t.exists("out.OBJ"));
    EXPECT_FALSE(t.exists("t.OBJ"));
    // The unit name comes from the object file's name.
    asmtest::Rec uh = asmtest::first(asmtest::records(t.read("out.OBJ")), 0x86);
    // The name is read as three characters from offset 8 of the body, the length of "out"; another
    // object name needs another end offset.
    EXPECT_EQ(std::string(uh.body.begin() + 8, uh.body.begin() + 11), "out");
    // The directory nodir is not created for the output; the run fails instead, and the message
    // gives the path as it was typed.
    r = qzasm(t, {"t.src", "-OBJECT=nodir/x.obj"});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.has_line("0 20 (E) CANNOT OPEN FILE nodir/x.obj")) << r.out;
}

TEST(QzasmCommandLine, ExitStatusRules)
{
    qztest::TempDir t;
    // A warning only: 0, or 2 under ABORT=WARNING (object removed unless kept).
    const char* warn = " .CPU V10\n .DATA.B 256\n .END\n";
    asmtest::Run r = assemble(t, warn);
    EXPECT_EQ(r.exit, 0) << r.out;
    EXPECT_TRUE(t.exists("t.OBJ"));
    r = assemble(t, warn, {"-ABORT=WARNING"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.has_line("  *****TOTAL WARNINGS     1")) << r.out;
    r = assemble(t, warn, {"-ABORT=WARNING", "-SECRET_OPTION=OBJECT"});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(t.exists("t.OBJ"));
    // An error: 2 and no object.
    t.write("t.OBJ", "old");
    r = assemble(t, " .CPU V10\n .SRESC 400\n .END\n");
    EXPECT_EQ(r.exit, 2);
    // The planted text shows that a run with errors neither replaces nor deletes an object already
    // there.
    EXPECT_EQ(t.read_text("t.OBJ"), "old");
}

TEST(QzasmMessages, TextsAndFormatting)
{
    EXPECT_EQ(as_msg_text(902, "", 0), "0 902 (F) MEMORY OVERFLOW");
    EXPECT_EQ(as_msg_text(20, "x.src", 0), "0 20 (E) CANNOT OPEN FILE x.src");
    EXPECT_EQ(as_msg_text(50, "long/name", 0), "0 50 (W) COMPLETED FILE NAME TOO LONG long/name");
    EXPECT_EQ(as_msg_text(300, "t.src", 2), "t.src 2 300 (E) ILLEGAL MNEMONIC");
    EXPECT_EQ(as_msg_text(952, "t.src", 2), "0 952 INTERNAL ERROR");
    EXPECT_EQ(as_msg_class(952), 2);
    EXPECT_EQ(as_msg_class(835), 1);
    EXPECT_EQ(as_msg_class(508), 0);
    // The 151 rows and the row of message 605 that the preprocessor reports.
    EXPECT_EQ(kMessageTableRows, 152u);
    EXPECT_EQ(as_msg_text(605, "t.src", 3), "t.src 3 605 (E) VALUE OUT OF RANGE");

    char buf[16];
    // The formatters write exactly the field and no terminating NUL, so strings are built from buf
    // with an explicit length.
    as_format_decimal(0, 5, buf);
    EXPECT_EQ(std::string(buf, 5), "    0");
    as_format_decimal(123456, 5, buf);
    EXPECT_EQ(std::string(buf, 5), "23456");
    // The value is given as high and low 32-bit halves; six digits take only the low end, so 0x12
    // and the leading 34 are dropped.
    as_format_hex_value(AsValue{0x12, 0x3456789A}, 6, buf);
    EXPECT_EQ(std::string(buf, 6), "56789A");

    // Decimal fields of every width against the plain rule: the low `width`
    // digits, the last always, blanks in front of the first non-zero one.
    for (int width = 1; width <= 10; ++width) {
        for (std::uint32_t v : {0u, 1u, 9u, 10u, 99u, 100u, 101u, 999u, 1000u, 1005u, 9999u, 10000u,
                                12345u, 99999u, 100000u, 100001u, 123456u, 1000000u, 4294967295u}) {
            std::string want(static_cast<std::size_t>(width), ' ');
            std::uint32_t x = v;
            // Digits are taken from the right, and blanks begin only once x has run out. Zeros
            // stay when higher digits were cut off: 1005 in width 3 gives "005", while in width 6
            // it gives two blanks and "1005".
            for (int i = width - 1; i >= 0; --i) {
                if (i == width - 1 || x != 0) want[static_cast<std::size_t>(i)] = static_cast<char>('0' + x % 10);
                x /= 10;
            }
            char field[16];
            // The filler makes an overrun visible: the character just past the field must still be
            // # afterwards.
            std::memset(field, '#', sizeof field);
            as_format_decimal(v, width, field);
            EXPECT_EQ(std::string(field, static_cast<std::size_t>(width)), want) << v << " in " << width;
            EXPECT_EQ(field[width], '#') << v << " in " << width;
        }
    }
    // Hex fields of every width, odd and even: the low `width` digits.
    for (int width = 1; width <= 16; ++width) {
        // Unlike decimal fields these are padded with zeros: 0x1A gives "A" in width 1 and "01A"
        // in width 3. At width 16 the largest shift is 60, still within the 64-bit value.
        for (std::uint64_t v : {0ull, 0xFull, 0x1Aull, 0xABCull, 0x89ABCDEFull, 0x123456789ABCDEF0ull,
                                0xFFFFFFFFFFFFFFFFull}) {
            std::string want(static_cast<std::size_t>(width), '0');
            for (int i = width - 1; i >= 0; --i)
                want[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[(v >> (4 * (width - 1 - i))) & 0xF];
            char field[20];
            std::memset(field, '#', sizeof field);
            as_format_hex_value(AsValue{static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)},
                                width, field);
            EXPECT_EQ(std::string(field, static_cast<std::size_t>(width)), want) << v << " in " << width;
            EXPECT_EQ(field[width], '#') << v << " in " << width;
        }
    }
    const std::uint8_t code[3] = {0x00, 0x7F, 0xF1};
    as_format_hex_bytes(code, 3, buf);
    // Each byte takes two digits, so three bytes fill six characters and the zero byte still
    // appears as "00".
    EXPECT_EQ(std::string(buf, 6), "007FF1");

    NameRecord rec;
    // The name has 33 characters, one over the limit; the result is 2, but the record is still
    // filled with the length cut to 32.
    EXPECT_EQ(as_check_symbol_name(as, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 33, rec), 0x2);
    EXPECT_EQ(rec.length, 32);
    // A leading digit gives a different code from excess length, so callers can tell the two cases
    // apart.
    EXPECT_EQ(as_check_symbol_name(as, "1AB", 3, rec), 0x1);
    EXPECT_EQ(as_check_symbol_name(as, "$_a9", 4, rec), 0);
    // 1024 is the largest request served; one more gives a null pointer, which callers have to
    // check for.
    EXPECT_EQ(as_sub_alloc(1025), nullptr);
    EXPECT_NE(as_sub_alloc(1024), nullptr);
    std::uint32_t v = 0;
    EXPECT_EQ(as_parse_decimal("123456789", 9, v), 0);
    EXPECT_EQ(v, 123456789u);
    // Ten digits are refused although 1234567890 would fit in 32 bits, so the limit is tighter
    // than the range of the result.
    EXPECT_EQ(as_parse_decimal("1234567890", 10, v), 1);
}

} // namespace
