// qzemit's output driver run as a program on fixture E: the head of the
// module, the empty program, sections, the ".CPU" and ".END" lines, the
// data directives and special rows, the size check, source lines and
// ".LINE" names; objects checked record by record and linked by qzlink.
#include "assembler/core/tests/asm_run.h"
#include "emit/tests/object_module.h"
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;
using qztest::Bytes;
using qztest::from_hex;

// Pseudo records as bytes.
Bytes section(int area, int number) { return {0xF7, static_cast<std::uint8_t>(area), 0, static_cast<std::uint8_t>(number)}; }
Bytes bytes(const std::string& hex) { return from_hex(hex); }
void add(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// A line of the assembly source: text placed at columns.
std::string at(std::initializer_list<std::pair<std::size_t, std::string>> parts) {
    // Columns count from 0. {10, ".CPU"} and {22, "V480A"} give 10 blanks, the directive up to
    // column 14, and blanks up to 22. A part whose column has already been passed is appended
    // directly, without a blank.
    std::string line;
    for (const auto& p : parts) {
        if (line.size() < p.first) line.resize(p.first, ' ');
        line += p.second;
    }
    return line;
}

std::vector<std::string> source_lines(const Fixture& f) { return asmtest::text_lines(f.dir.read_text("h.src")); }

// An assembly run: COD 2 with an empty ".PRG".
qztest::RunResult assembly(Fixture& f) {
    // COD 2 selects assembly source as the output. The change stays in the fixture, so a later run
    // on it would write source too.
    f.c.COD = 2;
    // An existing ".PRG" is kept, which lets a test supply its own embedded text before calling
    // this.
    if (!f.dir.exists("h.PRG")) f.dir.write("h.PRG", "");
    return f.run();
}

bool contains(const Bytes& obj, const std::string& hex) {
    // The bytes are searched at any offset, not only at record starts. The callers pass whole
    // records with length and checksum, so a chance match is unlikely.
    Bytes want = from_hex(hex);
    return std::search(obj.begin(), obj.end(), want.begin(), want.end()) != obj.end();
}

// A section switch without any data still leaves a complete module: the three head records, one
// section record and the end record, with no select and no data record.
TEST(EmitOutput, EmptyProgramObjectIsHeadSectionAndEnd) {
    Fixture f;
    f.pcode = section(0, 0);
    qztest::RunResult r = f.run();
    // A run of the pass without a message ends with code 1, not 0. A warning gives 5 and an
    // internal error 11.
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    std::vector<asmtest::Rec> recs = asmtest::records(obj);
    ASSERT_EQ(recs.size(), 5u) << qztest::hex_dump(obj);
    const std::uint8_t kinds[5] = {0x00, 0x04, 0x06, 0x08, 0x7F};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(objfmt::kind_of(recs[static_cast<std::size_t>(i)].type), kinds[i]) << i;
    // The only section record is also the last of its kind, so bit 7 is set on 0x08.
    EXPECT_EQ(recs[3].whole[0], 0x88);
    EXPECT_EQ(recs[4].whole, from_hex("FF 03 FD"));
    EXPECT_TRUE(asmtest::sums_ok(recs));
}

// The switch to the empty section leaves no ".SECTION" line, so the source consists of the two
// fixed lines.
TEST(EmitOutput, EmptyProgramAssemblyIsCpuAndEnd) {
    Fixture f;
    f.pcode = section(0, 0);
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(source_lines(f),
              (std::vector<std::string>{at({{10, ".CPU"}, {22, "V480A"}}), at({{10, ".END"}})}));
}

// MOD becomes a suffix only where it narrows the CPU's address width: 1 gives ":20" on CPU 3 and
// 5, 3 gives ":28" on CPU 5 and 0 gives ":16" on CPU 7, while 4 on CPU 7 and 2 on CPU 3 or 6 add
// nothing.
TEST(EmitOutput, CpuLineByCpuAndMod) {
    struct Case {
        int cpu, mod;
        const char* word;   // nullptr: no ".CPU" line
    } cases[] = {
        {5, 1, "V480A:20"}, {7, 4, "V400A"}, {3, 1, "V20XA:20"}, {3, 2, "V20XA"}, {2, 0, "V20XN"},
        {4, 0, "V480N"},    {6, 2, "V400N"}, {5, 3, "V480A:28"}, {7, 0, "V400A:16"}, {1, 0, nullptr}, {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        f.c.MOD = static_cast<std::int16_t>(c.mod);
        f.pcode = section(0, 0);
        qztest::RunResult r = assembly(f);
        ASSERT_EQ(r.exit_code, 1) << r.out;
        std::vector<std::string> want;
        // With a null word the ".CPU" line is left out of the expected text altogether, so for CPU
        // codes 0 and 1 ".END" is the only line.
        if (c.word) want.push_back(at({{10, ".CPU"}, {22, c.word}}));
        want.push_back(at({{10, ".END"}}));
        EXPECT_EQ(source_lines(f), want) << c.cpu << " " << c.mod;
    }
}

TEST(EmitOutput, SectionSwitchesWriteOneLineEach) {
    Fixture f;
    // Both areas have a size but receive no data. An assembly run lets this pass, while an object
    // run stops with 4711 when sizes and data disagree.
    f.unit_sections = {{0, 2, 0, 2, 0}};
    f.pcode = section(0, 0);
    add(f.pcode, section(2, 0));
    // The second switch to an area that is already current must write nothing.
    add(f.pcode, section(2, 0));
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(source_lines(f), (std::vector<std::string>{
                                   at({{10, ".CPU"}, {22, "V480A"}}),
                                   at({{10, ".SECTION"}, {22, "P,CODE,ALIGN=2"}}),
                                   at({{10, ".SECTION"}, {22, "D,DATA,ALIGN=2"}}),
                                   at({{10, ".END"}}),
                               }));
}

// int x = 5; as qzgen writes it at OPTIMIZE=0 on V20XA: the export, the
// data section, the label and one word.
void static_int(Fixture& f) {
    f.c.CPU = 3;
    f.c.MOD = 2;
    f.c.OPT = 0;
    f.unit_sections = {{0, 0, 0, 2, 0}};
    // Kind 8, label 1, section 0, offset 0. The name is stored without the underscore, which the
    // output adds: "_x" in the export record and in the source.
    ltab_write_symbol(f.table_tail, 8, 1, 0, 0, 0x00, "x");
    // This must equal the number of F1 rows below, since the unit header announces it and the end
    // of the module checks it.
    f.export_count = 1;
    f.last_label = 1;
    // Exports come before the first section switch, because export rows belong to the head of the
    // unit.
    f.pcode = bytes("F1 00 01");
    add(f.pcode, section(2, 0));
    // FC defines label 1. F2 is a word directive with one item: a 4-byte value, here 5, and a
    // label number, where 0 means that no label is added.
    add(f.pcode, bytes("FC 00 00 01 F2 01 00 00 00 01 00 00 00 05 00 00"));
}

TEST(EmitOutput, StaticDataObjectLinks) {
    Fixture f;
    static_int(f);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    // In order: section D with size 2 and alignment 2, the export of "_x" at offset 0 of section
    // 0, the select of section 0, and the data 00 05 at address 0. The data section is number 0
    // because the empty program area has no record.
    for (const char* rec : {"88 15 40 00 00 00 00 00 00 00 02 00 00 00 02 10 FF C0 01 44 0A",
                            "94 0D 00 00 20 00 00 00 00 02 5F 78 65", "9A 07 00 00 00 00 5E",
                            "9C 0B 80 00 00 00 00 02 00 05 D1"})
        EXPECT_TRUE(contains(obj, rec)) << rec << "\n" << qztest::hex_dump(obj);
    ASSERT_GE(obj.size(), 3u);
    EXPECT_EQ(Bytes(obj.end() - 3, obj.end()), from_hex("FF 03 FD"));
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    qztest::RunResult link = qztest::run("qzlink", {"h.obj"}, o);
    // Unlike the checks through the reader alone, this demands a clean exit: the module has no
    // import left to resolve.
    EXPECT_EQ(link.exit_code, 0) << link.out;
}

// The unit header carries the table's import and export counts; a module
// whose lists hold another number is an internal error, and no object is
// left (an older one stays as it was).
TEST(EmitOutput, UnitHeaderCountsMustMatchTheListsWritten) {
    struct Case {
        const char* what;
        std::uint16_t exports, imports;
    } cases[] = {
        {"one export counted twice", 2, 0},
        {"an export not counted", 0, 0},
        {"an import counted that no record names", 1, 1},
    };
    // The header with the counts stands before the lists in the module, so a mismatch can only be
    // found once the lists have been written. By then much of the object exists, and it must still
    // not replace the old one.
    for (const Case& c : cases) {
        Fixture f;
        static_int(f);
        f.export_count = c.exports;
        f.import_count = c.imports;
        // The older file proves that a failing run neither deletes nor overwrites what was there.
        f.dir.write("h.obj", "old");
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.exit_code, 11) << c.what << r.out;
        EXPECT_NE(r.out.find("4680 (?)  INTERNAL ERROR"), std::string::npos) << c.what << r.out;
        EXPECT_EQ(f.dir.read_text("h.obj"), "old") << c.what;
        EXPECT_TRUE(f.left_over().empty()) << c.what;
    }
}

// The same unit through the whole compiler: qzcc's passes write the object
// the linkage editor accepts.
TEST(EmitOutput, StaticDataThroughTheCompilerLinks) {
    qztest::TempDir dir;
    dir.write("t.c", "int x = 5;\n");
    // The same options serve the compiler and the linker: they set the directory, a PATH to the
    // passes built beside the driver, and a fixed time.
    qztest::RunOptions o = emtest::compiler_options(dir);
    qztest::RunResult r = qztest::run("qzcc", {"-OPTIMIZE=0", "t.c"}, o);
    // The driver returns 0 for success, although the pass it runs returns 1 in the same situation.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    Bytes obj = dir.read("t.obj");
    // The same four records as in StaticDataObjectLinks. This ties the hand-written rows of
    // static_int to what the earlier passes really produce.
    for (const char* rec : {"88 15 40 00 00 00 00 00 00 00 02 00 00 00 02 10 FF C0 01 44 0A",
                            "94 0D 00 00 20 00 00 00 00 02 5F 78 65", "9A 07 00 00 00 00 5E",
                            "9C 0B 80 00 00 00 00 02 00 05 D1"})
        EXPECT_TRUE(contains(obj, rec)) << rec << "\n" << qztest::hex_dump(obj);
    ASSERT_GE(obj.size(), 3u);
    EXPECT_EQ(Bytes(obj.end() - 3, obj.end()), from_hex("FF 03 FD"));
    qztest::RunResult link = qztest::run("qzlink", {"t.obj"}, o);
    EXPECT_EQ(link.exit_code, 0) << link.out;
}

TEST(EmitOutput, StaticDataAssemblyAssembles) {
    Fixture f;
    static_int(f);
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // The export line comes ahead of the section, as its row does. The label stands at column 0
    // with its comment at column 33, and the word is written with four hexadecimal digits.
    EXPECT_EQ(source_lines(f), (std::vector<std::string>{
                                   at({{10, ".CPU"}, {22, "V20XA"}}),
                                   at({{10, ".EXPORT"}, {22, "_x"}}),
                                   at({{10, ".SECTION"}, {22, "D,DATA,ALIGN=2"}}),
                                   at({{0, "_x:"}, {33, "; static: x"}}),
                                   at({{10, ".DATA.W"}, {22, "H'0005"}}),
                                   at({{10, ".END"}}),
                               }));
    // The CPU given on the command line matches the ".CPU" line of the source, V20XA for CPU 3
    // with MOD 2.
    asmtest::Run a = asmtest::qzasm(f.dir, {"h.src", "-cpu=v20xa"});
    EXPECT_EQ(a.exit, 0) << a.out;
}

// Directive texts of the assembly source.
TEST(EmitOutput, DirectiveTexts) {
    Fixture f;
    // The rows below make 21 bytes, not 40. Only the texts matter here, and the assembly run does
    // not compare the sizes.
    f.unit_sections = {{0, 0, 0, 40, 0}};
    f.files = {{1, "h.c"}};
    ltab_write_symbol(f.table_tail, 8, 1, 0, 0, 0x00, "x");
    f.last_label = 1;
    f.pcode = section(2, 0);
    add(f.pcode, bytes("F5 05 41 0D 0A 42 22"));                              // .SDATA A CR LF B "
    add(f.pcode, bytes("F6 00"));                                            // .SDATAZ ""
    add(f.pcode, bytes("F3 01 00 00 00 03 FF FF FF FE"));                    // .DATAB.W 3,-2
    add(f.pcode, bytes("F2 01 00 00 00 02 00 00 12 34 00 00 00 00 00 04 00 01"));  // .DATA.W
    add(f.pcode, bytes("F9 00 01 00 0C 00 00 00 07 01"));                    // LINE kind 1
    add(f.pcode, bytes("F9 00 01 00 0D 00 00 00 08 0C"));                    // LINE kind 12
    add(f.pcode, bytes("F4 00 00 00 00 05"));                                 // .RES.B 5
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Bytes that can't be printed leave the quotes as <H'0D>, and a quote inside is doubled. The
    // label of the second word item gives "_x+" before its value. Without debugging the two LINE
    // rows yield a single comment line, with the number 12 of the first row.
    EXPECT_EQ(source_lines(f), (std::vector<std::string>{
                                   at({{10, ".CPU"}, {22, "V480A"}}),
                                   at({{10, ".SECTION"}, {22, "D,DATA,ALIGN=2"}}),
                                   at({{10, ".SDATA"}, {22, "\"A\"<H'0D><H'0A>\"B\"\"\""}}),
                                   at({{10, ".SDATAZ"}, {22, "\"\""}}),
                                   at({{10, ".DATAB.W"}, {22, "3,-2"}}),
                                   at({{10, ".DATA.W"}, {22, "H'1234,_x+H'0004"}}),
                                   at({{0, ";*** File h.c       , Line 12"}, {33, "; if"}}),
                                   at({{10, ".RES.B"}, {22, "5"}}),
                                   at({{10, ".END"}}),
                               }));
}

// Strings of many bytes that are not printable (6 characters of text each)
// are cut into several .SDATA lines, none longer than the assembler reads
// (255 characters); .SDATAZ puts its zero behind the last piece. qzasm
// assembles the source without a message to the bytes of the object module.
TEST(EmitOutput, LongStringTextIsCutIntoLinesTheAssemblerReads) {
    Bytes control(80), mixed;
    // The values run from 1 to 31 and start over, so none is printable and none is zero. As text
    // such as <H'01> the 80 bytes need 480 characters, which can't fit in one line.
    for (int i = 0; i < 80; ++i) control[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 31);
    // A quote, 0xFF and a letter in turn mix the three forms of text: doubled, hexadecimal and
    // plain. The place of a cut then depends on the width of each character, not on a fixed number
    // of bytes.
    for (int i = 0; i < 80; ++i) mixed.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? '"' : i % 3 == 1 ? 0xFF : 'a'));
    auto write = [&](Fixture& f) {
        // 80 bytes from the first string, 80 from the second and its closing zero make 161. The
        // object run checks this size.
        f.unit_sections = {{0, 0, 0, 161, 0}};
        f.pcode = section(2, 0);
        // 0x50 is 80, the longest string a single row may hold. 81 is an internal error.
        add(f.pcode, bytes("F5 50"));
        add(f.pcode, control);
        add(f.pcode, bytes("F6 50"));
        add(f.pcode, mixed);
    };
    Bytes want = control;
    add(want, mixed);
    want.push_back(0);
    // Joins the data of all pieces in record order, so the result does not depend on how a writer
    // divides its records. That allows comparing the pass's object with the assembler's.
    auto data_of = [](const Bytes& obj) {
        Bytes out;
        for (const asmtest::DataPiece& d : asmtest::data_pieces(obj, 4)) add(out, d.bytes);
        return out;
    };

    Fixture o;
    write(o);
    qztest::RunResult r = o.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(data_of(o.dir.read("h.obj")), want);

    Fixture f;
    write(f);
    r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = source_lines(f);
    int sdata = 0, sdataz = 0;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 255u) << l;
        EXPECT_NE(l.rfind("+", 0), 0u) << l;   // no continuation line
        // The blank after the name keeps ".SDATAZ" lines out of this count. Pieces of the second
        // string that come before its last one are ".SDATA" lines as well and are counted here.
        sdata += l.rfind(".SDATA ") == 10;
        sdataz += l.rfind(".SDATAZ ") == 10;
    }
    // After column 22 a line has room for 233 characters, or 38 bytes at 6 characters each. The
    // first string alone therefore takes three lines: 38 + 38 + 4.
    EXPECT_GE(sdata, 3);
    EXPECT_EQ(sdataz, 1);
    asmtest::Run a = asmtest::qzasm(f.dir, {"h.src", "-cpu=v480a"});
    EXPECT_EQ(a.exit, 0) << a.out;
    EXPECT_FALSE(a.mentions("(W)") || a.mentions("(E)")) << a.out;
    // The assembler writes "h.OBJ" in this fixture's own directory. Its bytes must equal the same
    // 161 that the object run gave.
    EXPECT_EQ(data_of(f.dir.read("h.OBJ")), want);
}

// The file name is written only when the file changes: the first row gives "h.c",12 and the
// second, in the same file, just 13.
TEST(EmitOutput, LineDirectiveWithDebug) {
    Fixture f;
    f.c.DEB = 1;
    f.unit_sections = {{0, 0, 0, 2, 0}};
    f.files = {{1, "h.c"}};
    f.pcode = section(2, 0);
    // Each F9 row holds a file number, a line number, a 4-byte position and a kind. The last row
    // reserves one word and so fills the 2 bytes of the section.
    add(f.pcode, bytes("F9 00 01 00 0C 00 00 00 07 01 F9 00 01 00 0D 00 00 00 08 0A F4 01 00 00 00 01"));
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = source_lines(f);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], at({{10, ".LINE"}, {22, "\"h.c\",12"}}));
    EXPECT_EQ(lines[3], at({{10, ".LINE"}, {22, "13"}}));
}

// A name the ".LINE" directive cannot carry whole: a long one, or one
// with a quote or a blank, is replaced by its base name, with warning 1303
// once per file naming the shortened name.
TEST(EmitOutput, LineDirectiveNamesShortened) {
    // The two directory parts add up to 242 characters. With column 22 and the quotes in front,
    // the whole name would run past the 255 characters of a line.
    const std::string long_dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {{long_dir + "inc.h", "inc.h"}, {"my dir/inc.h", "inc.h"}, {"q\"uote/inc.h", "inc.h"}};
    for (const Case& c : cases) {
        Fixture f;
        f.c.DEB = 1;
        f.unit_sections = {{0, 0, 0, 2, 0}};
        f.files = {{1, "h.c"}, {2, c.name}};
        f.pcode = section(2, 0);
        // File 2, file 1, file 2 again: the name is written twice, the
        // warning given once.
        add(f.pcode, bytes("F9 00 02 00 03 00 00 00 07 01 F9 00 01 00 04 00 00 00 08 0A"));
        add(f.pcode, bytes("F9 00 02 00 05 00 00 00 09 01 F4 01 00 00 00 01"));
        qztest::RunResult r = assembly(f);
        // Code 5 stands for a run with a warning, and the source is still written.
        EXPECT_EQ(r.exit_code, 5) << r.out;
        std::vector<std::string> out = r.out_lines();
        ASSERT_EQ(out.size(), 1u) << r.out;
        EXPECT_NE(out[0].find("1303 (W)  COMPLETED FILE NAME TOO LONG"), std::string::npos) << out[0];
        // The message starts with the name it is about, so the name must stand ahead of the
        // number. Finding it somewhere later in the line would not be enough.
        std::size_t name = out[0].find(c.shown);
        EXPECT_TRUE(name != std::string::npos && name < out[0].find("1303")) << out[0];
        std::vector<std::string> lines = source_lines(f);
        // The CPU and section lines, three ".LINE" lines, the reserved word and ".END". All three
        // line rows name a file, since the file changes each time.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[2], at({{10, ".LINE"}, {22, "\"" + c.shown + "\",3"}}));
        EXPECT_EQ(lines[4], at({{10, ".LINE"}, {22, "\"" + c.shown + "\",5"}}));
    }
}

TEST(EmitOutput, RepeatDataRecordBetweenFlushes) {
    Fixture f;
    // Three words and one word: 6 + 2 = 8 bytes.
    f.unit_sections = {{0, 0, 0, 8, 0}};
    f.pcode = section(2, 0);
    add(f.pcode, bytes("F3 01 00 00 00 03 00 00 12 34"));   // .DATAB.W 3,H'1234
    add(f.pcode, bytes("F3 01 00 00 00 01 00 00 56 78"));   // .DATAB.W 1,H'5678
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    // The flag byte C0 marks a repeat record, where a plain one has 80. After the address come the
    // count 00000003 and the length 02 of the unit, and the data 12 34 is stored only once.
    EXPECT_TRUE(contains(obj, "9A 07 00 00 00 00 5E 9C 0F C0 00 00 00 00 00 00 00 03 02 12 34 49"))
        << qztest::hex_dump(obj);
    // The single value: a plain data record at address 6.
    std::vector<asmtest::DataPiece> data = asmtest::data_pieces(obj, 4);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].repeat, 3u);
    // The address moves on by the expanded size, 3 * 2 = 6, and not by the 2 bytes stored in the
    // record.
    EXPECT_EQ(data[1].address, 6u);
    // A repeat count of 1 saves nothing, so the row gives an ordinary record.
    EXPECT_EQ(data[1].repeat, 1u);
    EXPECT_EQ(data[1].bytes, from_hex("56 78"));
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    EXPECT_EQ(qztest::run("qzlink", {"h.obj"}, o).exit_code, 0);
}

// The rows start with a switch to the data area, so that the fault lies in the row that follows.
// The area's size is 2, and the ".IMPORT" case fills it first, so a size mismatch can't be the
// cause of its error.
TEST(EmitOutput, InternalErrorsOfTheRows) {
    struct Case {
        const char* what;
        std::string pcode;
        const char* line;
    } cases[] = {
        {"external label row", "F7 02 00 00 FC 00 00 02", "4692 (?)  INTERNAL ERROR"},
        {".SDATA of 81", "F7 02 00 00 F5 51", "4708 (?)  INTERNAL ERROR"},
        {".SDATAZ of 81", "F7 02 00 00 F6 51", "4709 (?)  INTERNAL ERROR"},
        {"area 4", "F7 02 00 00 F7 04 00 00", "4693 (?)  INTERNAL ERROR"},
        {".IMPORT among the code", "F7 02 00 00 F4 00 00 00 00 02 F0 00 02", "4678 (?)  INTERNAL ERROR"},
        {"unused opcode", "F7 02 00 00 07", "4678 (?)  INTERNAL ERROR"},
        {"sizes disagree", "F7 02 00 00 F4 00 00 00 00 01", "4711 (?)  INTERNAL ERROR"},
        {"record cut short", "F7 02 00 00 F2 01 00 00 00 02 00 00", "4713 (?)  INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.unit_sections = {{0, 0, 0, 2, 0}};
        // Kind 11 is an external symbol. It has a label number but no place in this unit, which is
        // why a label row for it is refused.
        ltab_write_symbol(f.table_tail, 11, 2, 0, 0, 0x00, "ext");
        f.pcode = bytes(c.pcode);
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.exit_code, 11) << c.what << "\n" << r.out;
        // The complete message line is compared, because the number is what tells one refusal from
        // another. The exit code is 11 for all of them.
        EXPECT_TRUE(has_line(r, message_line(c.line))) << c.what << "\n" << r.out;
        EXPECT_FALSE(f.dir.exists("h.obj")) << c.what;
        EXPECT_TRUE(f.left_over().empty()) << c.what;
    }
}

// Source lines from ".PRF" in the listing; a record shorter than 27 bytes
// stops the pass.
TEST(EmitOutput, SourceLinesFromListingRecords) {
    auto record = [](std::uint32_t position, const std::string& text) {
        Bytes b = {0, 1};
        // The position is stored with its high byte first, as four bytes. The record starts with
        // the bytes 0 and 1.
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(position >> s));
        // The length counts the closing newline too, so "short" has length 6.
        std::size_t n = text.size() + 1;
        b.push_back(static_cast<std::uint8_t>(n >> 8));
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), text.begin(), text.end());
        b.push_back('\n');
        return b;
    };
    {
        Fixture f;
        f.c.LIS = 1;
        f.c.SHO = 3;
        f.unit_sections = {{0, 0, 0, 2, 0}};
        f.pcode = section(2, 0);
        add(f.pcode, bytes("F9 00 01 00 01 00 00 00 01 0A F4 01 00 00 00 01"));
        Bytes prf = record(1, "     1    int x;                ");
        add(prf, record(2, "     2    int y;                "));
        f.dir.write("h.PRF", prf);
        f.files = {{1, "h.c"}};
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << r.out;
        std::string lis = f.dir.read_text("h.lis");
        // In the listing a source line follows 16 blanks and a colon. Its own text, with the line
        // number, is taken over as it stands.
        EXPECT_NE(lis.find(std::string(16, ' ') + ":     1    int x;"), std::string::npos) << lis;
        EXPECT_NE(lis.find(std::string(16, ' ') + ":     2    int y;"), std::string::npos) << lis;
    }
    {
        Fixture f;
        f.c.LIS = 1;
        f.c.SHO = 3;
        f.unit_sections = {{0, 0, 0, 2, 0}};
        f.pcode = section(2, 0);
        add(f.pcode, bytes("F4 01 00 00 00 01"));
        // Six bytes of text are fewer than the 27 needed, so the pass must stop with 4670 and not
        // print a partial line.
        f.dir.write("h.PRF", record(0, "short"));
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.exit_code, 11) << r.out;
        EXPECT_TRUE(has_line(r, message_line("4670 (?)  INTERNAL ERROR"))) << r.out;
    }
}

}  // namespace

namespace {

// Case tables: the table label, one data item per entry with a fix-up of
// its width, and the bound words of the long form.
void case_tables(Fixture& f) {
    // The short table has 2 entries of 2 bytes. The long one has 4 bound words and 1 entry, 10
    // bytes. Together that is 14.
    f.unit_sections = {{0, 14, 0, 0, 0}};
    ltab_write_label(f.table, 2, 5, 0, 0);
    ltab_write_label(f.table, 3, 6, 0, 0);
    ltab_write_label(f.table, 3, 7, 0, 2);
    // Label 8 lies at offset 4, right behind the two entries of the first table. Labels 6 and 7
    // are the jump targets, at offsets 0 and 2.
    ltab_write_label(f.table, 2, 8, 0, 4);
    f.last_label = 8;
    f.pcode = section(0, 0);
    // Width code 01, the table's label 5, the count 2 and then the labels of the entries.
    add(f.pcode, bytes("F8 01 00 05 00 02 00 06 00 07"));                             // CTBL.W
    // The table's label 8, two pairs of bounds (1 to 4 and 5 to 9), the count 1 and the entry's
    // label 6. The bounds are plain numbers and need no fix-up.
    add(f.pcode, bytes("E9 00 08 00 01 00 04 00 05 00 09 00 01 00 06"));             // LCTBL
}

TEST(EmitOutput, CaseTableTexts) {
    Fixture f;
    case_tables(f);
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // An entry gets a line of its own, while a pair of bounds shares one.
    EXPECT_EQ(source_lines(f), (std::vector<std::string>{
                                   at({{10, ".CPU"}, {22, "V480A"}}),
                                   at({{10, ".SECTION"}, {22, "P,CODE,ALIGN=2"}}),
                                   "L5:",
                                   at({{10, ".DATA.W"}, {22, "L6"}}),
                                   at({{10, ".DATA.W"}, {22, "L7"}}),
                                   "L8:",
                                   at({{10, ".DATA.W"}, {22, "H'0001,H'0004"}}),
                                   at({{10, ".DATA.W"}, {22, "H'0005,H'0009"}}),
                                   at({{10, ".DATA.W"}, {22, "L6"}}),
                                   at({{10, ".END"}}),
                               }));
}

TEST(EmitOutput, CaseTablesLink) {
    Fixture f;
    case_tables(f);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    // The program section is placed at 0x1000, so a linked entry differs from its offset in the
    // unit. A fix-up that was left out would show as 0000 or 0002.
    qztest::RunResult link = qztest::run("qzlink", {"h.obj", "-output=h.ABS", "-start=P(1000)"}, o);
    ASSERT_EQ(link.exit_code, 0) << link.out;
    // The entries hold the addresses of labels 6 and 7, 0x1000 and 0x1002.
    std::vector<asmtest::DataPiece> data = asmtest::data_pieces(f.dir.read("h.ABS"), 4);
    Bytes image;
    for (const asmtest::DataPiece& d : data) image.insert(image.end(), d.bytes.begin(), d.bytes.end());
    // In order: the two entries of the first table, the four bounds unchanged, and label 6 again.
    EXPECT_EQ(image, from_hex("10 00 10 02 00 01 00 04 00 05 00 09 10 00")) << qztest::hex_dump(image);
}

// Embedded assembly text is copied whole at column 0, after the ".CPU"
// line, with ".LINE" before each line when debugging.
TEST(EmitOutput, EmbeddedTextCopied) {
    Fixture f;
    f.c.DEB = 1;
    f.files = {{1, "h.c"}};
    f.unit_sections = {{0, 0, 0, 2, 0}};
    f.pcode = section(2, 0);
    add(f.pcode, bytes("F4 01 00 00 00 01"));
    f.dir.write("h.PRG", from_hex("00 00 00 00 00 00 00 01 00 05 00 00 00 00 00 00"
                                  "20 20 4E 4F 50 0A 0A FF"));
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = source_lines(f);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], at({{10, ".CPU"}, {22, "V480A"}}));
    // The line numbers start one after the number in the header, 5 + 1 = 6, and go up with each
    // line of text. The empty line counts as well.
    EXPECT_EQ(lines[1], at({{10, ".LINE"}, {22, "\"h.c\",6"}}));
    EXPECT_EQ(lines[2], "  NOP");
    EXPECT_EQ(lines[3], at({{10, ".LINE"}, {22, "7"}}));
    EXPECT_EQ(lines[4], "");
}

// A string of a multi-byte code gets a comment line with its characters.
TEST(EmitOutput, StringCommentForMultiByteText) {
    Fixture f;
    f.c.ENV = 2;
    f.unit_sections = {{0, 0, 0, 8, 0}};
    f.pcode = section(2, 0);
    // The first string holds a two-byte character, 82 A0, and a control byte. The second is plain
    // text of the same length.
    add(f.pcode, bytes("F5 04 41 82 A0 01 F5 04 41 42 43 44"));
    qztest::RunResult r = assembly(f);
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<std::string> lines = source_lines(f);
    // One line fewer than two comments would give: the plain string "ABCD" gets none.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], at({{10, ".SDATA"}, {22, "\"A\"<H'82><H'A0><H'01>"}}));
    // The two-byte character is copied raw, and the control byte 01 shows as a dot. In the
    // directive above, the same three bytes appear in hexadecimal.
    EXPECT_EQ(lines[3], std::string("; A\x82\xA0."));
    EXPECT_EQ(lines[4], at({{10, ".SDATA"}, {22, "\"ABCD\""}}));
}

}  // namespace
