// Record I/O, the object module reader and library files: qzlink run on
// hand-built modules and libraries, and the library search in process.
#include "linker/run.h"
#include "linker/linker.h"
#include "linker/session.h"
#include "linker/tests/lk_fixtures.h"
#include "tests/harness/harness.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lkfix::Bytes;
using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

// Runs qzlink inside dir with a controlled environment. The library variables of the caller's
// shell are removed, since a library found through them could resolve symbols that a test expects
// to stay undefined. EnvironmentLibraries passes some of the same names in env, so it relies on
// env taking effect over unset.
RunResult link_in(const TempDir& dir, const std::vector<std::string>& args,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions o;
    o.cwd = dir.path();
    o.unset = {"QZLD_LIBRARY1", "QZLD_LIBRARY2", "QZLD_LIBRARY3"};
    o.env = env;
    // A fixed time keeps the runs independent of the clock.
    o.env.emplace_back("SOURCE_DATE_EPOCH", "1700000000");
    return qztest::run("qzlink", args, o);
}

// Both conditions are needed: the linkage editor can print the COMPLETED line and still exit with
// code 1 after an error in a subcommand.
bool completed(const RunResult& r) {
    return r.exit_code == 0 && r.out.find("LINKAGE EDITOR COMPLETED") != std::string::npos;
}

// The caller leaves the last byte of the record open and lk_write_record fills it in. Here 0xFF +
// 0x03 = 0x102; the low byte 0x02 inverted gives 0xFD.
TEST(LkRecords, WriteSetsTheCheckByte) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::uint8_t rec[3] = {0xFF, 0x03, 0x00};
    ASSERT_TRUE(lk_write_record(f, rec, false));
    std::rewind(f);
    std::uint8_t back[3] = {};
    ASSERT_EQ(std::fread(back, 1, 3, f), 3u);
    EXPECT_EQ(back[2], 0xFD);
    std::fclose(f);
}

// A header too long for one record is continued in further records of the same kind, and bit 7 of
// the kind byte marks the last piece: 0x06 and then 0x86. The reader must return them as one body,
// without the inner kind, length and check bytes.
TEST(LkRecords, ReadJoinsSplitHeaders) {
    LkRun lk;
    std::FILE* f = std::tmpfile();
    Bytes b;
    objfmt::append_record(b, 0x06, qztest::from_hex("01 02 03"));
    objfmt::append_record(b, 0x86, qztest::from_hex("04 05"));
    objfmt::append_record(b, 0x9C, qztest::from_hex("AA"));
    // A frame of length 2 has no room for its check byte, as kind, length and check already take
    // 3. The third read must therefore return 306.
    b.push_back(0x9C);
    b.push_back(0x02);
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    lk.input_stream = f;
    ASSERT_EQ(lk_read_record(lk, lk.record), 0);
    // record_end is the offset just past the joined body: 2 bytes of kind and length, then 3 + 2
    // body bytes, which makes 7. The check byte is not counted.
    EXPECT_EQ(lk.record_end, 7u);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("01 02 03 04 05"), Bytes(lk.record + 2, lk.record + 7)));
    ASSERT_EQ(lk_read_record(lk, lk.record), 0);
    EXPECT_EQ(lk.record[2], 0xAA);
    EXPECT_EQ(lk_read_record(lk, lk.record), 306);
    std::fclose(f);
    // The stream is closed here, so lk must not keep a pointer to it.
    lk.input_stream = nullptr;
}

// Covers copying a record while its body is edited in place: lk_refill does nothing while the
// cursor is inside the body, and at the end of the body writes the record out and reads the next
// one. Unlike the 0x06 header above, the 0x1C and 0x9C pieces are handled one at a time.
TEST(LkRecords, RefillWritesAndReadsOn) {
    LkRun lk;
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    Bytes b;
    objfmt::append_record(b, 0x1C, qztest::from_hex("01 02"));
    objfmt::append_record(b, 0x9C, qztest::from_hex("03"));
    std::fwrite(b.data(), 1, b.size(), in);
    std::rewind(in);
    lk.input_stream = in;
    lk.output_stream = out;
    ASSERT_EQ(lk_read_record(lk, lk.record), 0);
    std::uint8_t* cursor = lk.record + 2;
    *cursor++ = 0x11;           // rewrite the body in place
    // One body byte is still unprocessed, so the cursor must stay where it is. A refill at this
    // point would lose the byte not yet rewritten.
    lk_refill(lk, cursor, "in");
    EXPECT_EQ(cursor, lk.record + 3);
    *cursor++ = 0x22;
    // Now the body is used up. The edited record goes to the output and the 0x9C record replaces
    // it in the buffer, with the cursor back on its first body byte.
    lk_refill(lk, cursor, "in");
    EXPECT_EQ(cursor, lk.record + 2);
    EXPECT_EQ(lk.record[2], 0x03);
    std::rewind(out);
    std::uint8_t back[5] = {};
    ASSERT_EQ(std::fread(back, 1, 5, out), 5u);
    Bytes expected;
    // The check byte must match the new body 11 22, so it has to be computed when the record is
    // written, not carried over from the input.
    objfmt::append_record(expected, 0x1C, qztest::from_hex("11 22"));
    EXPECT_TRUE(qztest::same_bytes(expected, Bytes(back, back + 5)));
    std::fclose(in);
    std::fclose(out);
    lk.input_stream = lk.output_stream = nullptr;
}

TEST(LkRecords, FormatErrorsOfTheFrame) {
    TempDir d;
    Bytes t = lkfix::module_t();
    Bytes bad_length = t;
    // The presence record fills bytes 0 to 32, so the header record starts at 33 and its length is
    // byte 34. A length of 2 is below the smallest frame of 3 bytes.
    bad_length[34] = 2;    // the module header's length byte
    d.write("x.OBJ", bad_length);
    RunResult r = link_in(d, {"x", "-nooutput"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("** 306 ILLEGAL FILE FORMAT(x.OBJ)"), std::string::npos) << r.out;

    // Forty bytes end 7 bytes into the header record. The frame itself is plausible but its data
    // runs out, which is reported as a read error, 303, and not as a format error.
    Bytes cut(t.begin(), t.begin() + 40);
    d.write("y.OBJ", cut);
    r = link_in(d, {"y", "-nooutput"});
    EXPECT_NE(r.out.find("** 303 CANNOT READ INPUT FILE(y.OBJ)"), std::string::npos) << r.out;

    Bytes wrong_check = t;
    // The link still completes: the check byte of this record is not compared on input. A reader
    // that began to enforce it would reject modules accepted today.
    wrong_check[32] ^= 0x55;   // the presence record's check byte
    d.write("z.OBJ", wrong_check);
    r = link_in(d, {"z", "-nooutput"});
    EXPECT_TRUE(completed(r)) << r.out;
}

TEST(LkReader, FixtureModuleLinks) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    RunResult r = link_in(d, {"T.OBJ", "-nooutput"});
    EXPECT_TRUE(completed(r)) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;

    d.write("U.OBJ", lkfix::module_t());
    // Both files hold a unit named T. The first one read stays, the later one is dropped with a
    // message, and the run still counts as successful.
    r = link_in(d, {"T.OBJ", "U.OBJ", "-nooutput"});
    EXPECT_NE(r.out.find("** DUPLICATE UNIT - (T) IN (U.OBJ) IS DELETED\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST(LkReader, HeaderMismatches) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    struct Case {
        lkfix::Module m;
        const char* message;
    };
    lkfix::Unit twice{.name = "W", .imports = {"a", "a"}};
    // Each damaged module is read after the good T.OBJ. The third declares no units although V
    // follows its header. The fourth has well-formed records but lists the import "a" twice in one
    // unit, which is a format error and not a harmless repetition.
    Case cases[] = {
        {lkfix::Module{.version = "0300", .units = {lkfix::Unit{.name = "V"}}},
         "** 331 ILLEGAL FILE FORMAT (MISMATCH OBJECT FORMAT VERSION)"},
        {lkfix::Module{.cpu = 0x07, .units = {lkfix::Unit{.name = "V"}}},
         "** 332 ILLEGAL FILE FORMAT (INPUT MISMATCH CPU TYPE)"},
        {lkfix::Module{.unit_count = 0, .units = {lkfix::Unit{.name = "V"}}}, "** 307 ILLEGAL RECORD FORMAT(x.OBJ)"},
        {lkfix::Module{.units = {twice}}, "** 306 ILLEGAL FILE FORMAT(x.OBJ)"},
    };
    for (const Case& c : cases) {
        d.write("x.OBJ", lkfix::module(c.m));
        RunResult r = link_in(d, {"T", "x", "-nooutput"});
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n" << r.out;
        EXPECT_NE(r.out.find("LINKAGE EDITOR ABORT"), std::string::npos);
    }
    // A unit header extension is skipped without a word.
    d.write("x.OBJ", lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "V", .sections = {"Q"}, .extension = true}}}));
    RunResult r = link_in(d, {"T", "x", "-nooutput"});
    EXPECT_TRUE(completed(r)) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
}

// Damaged module headers that fuzzing found: an entry point in a unit the
// module does not have; a page shift beyond the 32-bit address. Each is 306
// with the file name and no output, not a fault later in the link.
TEST(LkReader, DamagedModuleHeaders) {
    TempDir d;
    for (const char* name : {"entry_unit_beyond_module", "page_shift_beyond_address"}) {
        std::ifstream in(qztest::source_path(std::string("fuzz/regressions/qzlink_object/") + name),
                         std::ios::binary);
        Bytes found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing regression file gives an empty vector, and begin() + 1 below would then point
        // past its end. This check stops the test with the name of the file.
        ASSERT_GT(found.size(), 1u) << name;
        d.write("a.obj", Bytes(found.begin() + 1, found.end()));   // first byte: the target's mode
        RunResult r = link_in(d, {"a.obj", "-output=o.abs", "-print=o.map"});
        EXPECT_EQ(r.exit_code, 1) << name;
        EXPECT_NE(r.out.find("** 306 ILLEGAL FILE FORMAT(a.obj)\n"), std::string::npos) << name << r.out;
        // The damage must be caught as an input error when the module is read; an internal error
        // message or text on standard error would mean that it got further.
        EXPECT_EQ(r.out.find("PROGRAM ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_FALSE(d.exists("o.abs")) << name;
    }
}

// The entry unit is checked against the module's own units: the last one is
// accepted, the one after it is 306.
TEST(LkReader, EntryUnitOutsideTheModule) {
    TempDir d;
    RunResult r;

    // Module header of module_t: entry flag at body offset 26 (after the
    // record kind and length: byte 28 of the record), unit number after it.
    for (std::uint16_t unit : {0, 1}) {
        // The module has a single unit, so unit 0 is the last valid number and unit 1 the first
        // invalid one.
        Bytes m = lkfix::module_t();
        std::size_t h = 2 + 30 + 1;   // the presence record, then the header record
        ASSERT_EQ(m[h], 0x84);
        // The sum is 33 + 27 = 60, the 28th byte of the record. The two ASSERT_EQ checks on the
        // record kind and the old flag value stop the test if the fixture's layout changes, before
        // a wrong byte is patched.
        std::size_t flag = h + 2 + 1 + 12 + 2 + 1 + 4 + 5;
        ASSERT_EQ(m[flag], 0x00);
        // Entry point in section 1 at 0 of unit `unit`: insert the fields.
        Bytes fields = {0x01, static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit), 0x00, 0x01, 0x00, 0x00};
        m[flag] = fields[0];
        // The flag is overwritten and the other six field bytes are inserted behind it, so the
        // record grows by 6 and its length byte must grow with it.
        m.insert(m.begin() + static_cast<long>(flag + 1), fields.begin() + 1, fields.end());
        m[h + 1] = static_cast<std::uint8_t>(m[h + 1] + 6);
        std::size_t len = m[h + 1];
        // The insertion moved the check byte along with the rest of the record. It is found
        // through the new length and recomputed over everything before it, so that the unit number
        // is the one thing wrong with the module.
        m[h + len - 1] = objfmt::check_byte(m.data() + h, len - 1);
        d.write("e.obj", m);
        r = link_in(d, {"e.obj", "-output=e.abs"});
        if (unit == 0) {
            EXPECT_TRUE(completed(r)) << r.out;
            EXPECT_TRUE(d.exists("e.abs"));
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.out.find("** 306 ILLEGAL FILE FORMAT(e.obj)\n"), std::string::npos) << r.out;
        }
    }
}

// The length byte limits a record to 255 bytes, 252 of them body. A name of 252 characters leaves
// no room for the other header fields, so the unit header has to be split. The first message
// quotes the full name; after that the name is cut to 251 characters, and the duplicate check
// compares and prints the cut form.
TEST(LkReader, LongUnitNameInASplitHeader) {
    TempDir d;
    std::string name(252, 'N');
    lkfix::Unit u{.name = name, .split_header = true};
    d.write("a.OBJ", lkfix::module(lkfix::Module{.units = {u}}));
    d.write("b.OBJ", lkfix::module(lkfix::Module{.units = {u}}));
    RunResult r = link_in(d, {"a", "b", "-nooutput"});
    EXPECT_NE(r.out.find("** 102 IDENTIFIER CHARACTER EXCEEDS 251(" + name + ")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("** DUPLICATE UNIT - (" + std::string(251, 'N') + ") IN (b.OBJ) IS DELETED"),
              std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
}

// A unit that needs symbol and does not define it, so the link is free of undefined symbols only
// if some library supplies a definer.
lkfix::Bytes user_of(const std::string& symbol) {
    return lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "MAIN", .imports = {symbol}}}});
}

lkfix::Bytes definer(const std::string& unit, const std::string& symbol) {
    return lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = unit, .exports = {{symbol, 0, 0}}}}});
}

TEST(LkLibrary, ExplicitMembers) {
    TempDir d;
    d.write("L.LIB", lkfix::library({{"A", definer("A", "fa"), {"fa"}}, {"B", definer("B", "fb"), {"fb"}}}));
    // The unknown member X gives a message, but the subcommand file goes on to the next INPUT and
    // the run reaches its normal end.
    d.write("s.sub", "INPUT L(X)\nINPUT L(B,A)\nNOOUTPUT\nEXIT\n");
    RunResult r = link_in(d, {"-subcommand=s.sub"});
    EXPECT_NE(r.out.find("** 213 CANNOT FIND MODULE(X)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;

    // Flag bit 7 in the header: named as a member source and as a LIBRARY.
    TempDir e;
    e.write("L.LIB", lkfix::library({{"A", definer("A", "fa"), {"fa"}}}, 0x80));
    e.write("main.OBJ", user_of("fa"));
    e.write("t.sub", "INPUT L(A)\nEXIT\n");
    r = link_in(e, {"-subcommand=t.sub"});
    EXPECT_NE(r.out.find("** 306 ILLEGAL FILE FORMAT(L.LIB)"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
    // The same library must also be refused when it is only searched for symbols. Both routes have
    // to check the header flag, and neither may go on without the library.
    r = link_in(e, {"main", "-library=L", "-nooutput"});
    EXPECT_NE(r.out.find("** 306 ILLEGAL FILE FORMAT(L.LIB)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR ABORT"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LkLibrary, EnvironmentLibraries) {
    TempDir d;
    d.write("main.OBJ", user_of("fb"));
    d.write("L.LIB", lkfix::library({{"A", definer("A", "fa"), {"fa"}}, {"B", definer("B", "fb"), {"fb"}}}));
    // QZLD_LIBRARY2 is searched although QZLD_LIBRARY1 is not set.
    RunResult r = link_in(d, {"main", "-nooutput"}, {{"QZLD_LIBRARY2", "L.LIB"}});
    EXPECT_TRUE(completed(r)) << r.out;
    EXPECT_EQ(r.out.find("** 105"), std::string::npos) << r.out;

    // L.LIB could define fb, yet the symbol stays undefined: a first library that cannot be found
    // ends the search of the environment libraries, and it does so without a file error.
    r = link_in(d, {"main", "-nooutput"}, {{"QZLD_LIBRARY1", "missing.LIB"}, {"QZLD_LIBRARY2", "L.LIB"}});
    EXPECT_NE(r.out.find("** 105 UNDEFINED EXTERNAL SYMBOL("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("** 302"), std::string::npos) << r.out;

    r = link_in(d, {"main", "-nooutput"});
    EXPECT_NE(r.out.find("** 105 UNDEFINED EXTERNAL SYMBOL("), std::string::npos) << r.out;

    r = link_in(d, {"main", "-library=L", "-nooutput"});
    EXPECT_TRUE(completed(r)) << r.out;
    EXPECT_EQ(r.out.find("** "), std::string::npos) << r.out;
    // A library named by option is treated more strictly than one from the environment. If it is
    // missing, the run fails with 211.
    r = link_in(d, {"main", "-library=nolib", "-nooutput"});
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(nolib.LIB)"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LkReader, ExcludeKeepsOnlyImportsThatRelocationsUse) {
    TempDir d;
    // relocate_import is an index from 0 into imports, so 1 makes the relocation refer to "used".
    // Without -exclude both names are reported; with it "unused" is dropped silently, while the
    // one a relocation needs must still be reported.
    lkfix::Unit u{.name = "MAIN", .imports = {"unused", "used"}, .relocate_import = 1};
    d.write("main.OBJ", lkfix::module(lkfix::Module{.units = {u}}));
    RunResult r = link_in(d, {"main", "-nooutput"});
    EXPECT_NE(r.out.find("UNDEFINED EXTERNAL SYMBOL(MAIN.unused)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("UNDEFINED EXTERNAL SYMBOL(MAIN.used)"), std::string::npos) << r.out;
    r = link_in(d, {"main", "-nooutput", "-exclude"});
    EXPECT_EQ(r.out.find("UNDEFINED EXTERNAL SYMBOL(MAIN.unused)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("UNDEFINED EXTERNAL SYMBOL(MAIN.used)"), std::string::npos) << r.out;
}

TEST(LkReader, ExchangeNeedsTheListedUnits) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    d.write("x.OBJ", lkfix::module(lkfix::Module{.units = {lkfix::Unit{.name = "U1", .sections = {"Q"}},
                                                            lkfix::Unit{.name = "U2", .sections = {"Q"}}}}));
    RunOptions o;
    o.cwd = d.path();
    o.stdin_null = false;
    // The subcommands come through standard input. Neither the missing unit U3 nor the missing
    // file ends the run: each failed EXCHANGE gives its message and the next line is read.
    o.input = "INPUT T\nEXCHANGE x(U3)\nEXCHANGE nothere\nNOOUTPUT\nEXIT\n";
    RunResult r = qztest::run("qzlink", {}, o);
    EXPECT_NE(r.out.find("** 212 CANNOT FIND UNIT(U3)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("** 211 CANNOT FIND FILE(nothere.OBJ)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
}

TEST(LkReader, UnitRenameAndDeleteApplyToTheNextInput) {
    TempDir d;
    d.write("T.OBJ", lkfix::module_t());
    RunOptions o;
    o.cwd = d.path();
    o.stdin_null = false;
    // RENAME has to come before the INPUT it acts on, as it is held until the next module is read.
    o.input = "RENAME UN=T(TT)\nINPUT T\nNOOUTPUT\nEXIT\n";
    RunResult r = qztest::run("qzlink", {}, o);
    EXPECT_NE(r.out.find("** T IS RENAMED TO TT\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
    // The deletion takes the unit of the first INPUT only.
    o.input = "DELETE UN=T\nINPUT T\nINPUT T\nNOOUTPUT\nEXIT\n";
    r = qztest::run("qzlink", {}, o);
    EXPECT_NE(r.out.find("** T IS DELETED\n"), std::string::npos) << r.out;
    // Had the first T stayed in the link, the second INPUT would have reported a duplicate unit.
    // The absence of that message shows that the deletion took effect.
    EXPECT_EQ(r.out.find("DUPLICATE UNIT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r.out;
}

TEST(LkReader, ModulesFromTheAssembler) {
    // The assembler is a separate program and may be absent from a partial build, in which case
    // the test is skipped and does not fail.
    if (!std::ifstream(qztest::bin("qzasm")).good()) {
        GTEST_SKIP() << "qzasm is not built";
    }
    TempDir d;
    d.write("a.src",
            "        .CPU V10\n"
            "        .SECTION P,CODE,ALIGN=2\n"
            "        .IMPORT ext\n"
            "        .EXPORT start\n"
            "start:  MOV.W #ext,R0\n"
            "        .DATA.W ext+4\n"
            "        .END\n");
    d.write("b.src",
            "        .CPU V10\n"
            "        .SECTION D,DATA,ALIGN=2\n"
            "        .EXPORT ext\n"
            "ext:    .DATA.W 1234\n"
            "        .END\n");
    RunOptions o;
    o.cwd = d.path();
    ASSERT_EQ(qztest::run("qzasm", {"a.src"}, o).exit_code, 0);
    ASSERT_EQ(qztest::run("qzasm", {"b.src"}, o).exit_code, 0);
    Bytes a = d.read("a.OBJ");
    // The module really has an import list and a relocation record.
    bool imports = false, relocation = false;
    std::size_t pos = 0;
    objfmt::Record rec;
    while (objfmt::read_record(a, pos, rec) == objfmt::ReadStatus::ok) {
        // The mask removes the last-piece bit, so 0x0C and 0x8C both count as an import list.
        if ((rec.kind & 0x7F) == 0x0C) imports = true;
        if ((rec.kind & 0x7F) == 0x20) relocation = true;
    }
    EXPECT_TRUE(imports);
    EXPECT_TRUE(relocation);
    // A relocation uses ext, so -exclude must not drop it. Both settings have to resolve it from
    // b.OBJ and link without a message.
    for (const char* option : {"-noexclude", "-exclude"}) {
        RunResult r = link_in(d, {"a", "b", option, "-output=ab"});
        EXPECT_TRUE(completed(r)) << r.out;
        EXPECT_EQ(r.out.find("** "), std::string::npos) << option << "\n" << r.out;
        EXPECT_TRUE(d.exists("ab.ABS"));
    }
}

// In process: load libraries the way symbol resolution does.
class LkLibraryInProcess : public ::testing::Test {
protected:
    LkRun lk;
    TempDir dir;
    // These tests call the linker's functions directly and the process does not change into dir,
    // so file names must carry the directory.
    std::string path(const std::string& n) { return dir.file(n); }
};

TEST_F(LkLibraryInProcess, MembersAreReadInFileOrder) {
    // B lies before A in the file; both are needed.
    Bytes lib = lkfix::library({{"C", definer("C", "fc"), {"fc"}},
                                {"B", definer("B", "fb"), {"fb"}},
                                {"A", definer("A", "fa"), {"fa"}}});
    dir.write("L.LIB", lib);
    std::int32_t name = lk_pool_text(lk, path("L.LIB"));
    ASSERT_EQ(lk_search_library(lk, true, name), 0);
    ASSERT_EQ(lk.library_list_heads[0], 0);
    const LkLibrary& l = lk.libraries[0];
    ASSERT_EQ(l.module_count, 3);
    // Directory order is by name: A, B, C.
    EXPECT_EQ(lk_name(lk, lk.library_modules[l.first_module].name), "A");
    // The directory index is sorted by name, but A was written last and so has the higher block
    // number. That difference is what this test depends on.
    EXPECT_GT(lk.library_modules[l.first_module].block, lk.library_modules[l.first_module + 1].block);
    lk.library_modules[l.first_module].state = LK_MODULE_NEEDED;       // A
    lk.library_modules[l.first_module + 1].state = LK_MODULE_NEEDED;   // B
    // Members are loaded by their position in the file, not by directory order, so B comes in
    // before A. C was not marked as needed and must stay out, which leaves two inputs.
    lk_add_library_members(lk);
    ASSERT_EQ(lk.inputs.count(), 2);
    EXPECT_EQ(lk_name(lk, lk.inputs[0].member), "B");
    EXPECT_EQ(lk_name(lk, lk.inputs[1].member), "A");
    EXPECT_EQ(lk_name(lk, lk.units[lk.inputs[0].first_unit].name), "B");
    EXPECT_EQ(lk_name(lk, lk.units[lk.inputs[1].first_unit].name), "A");
    EXPECT_EQ(lk.library_modules[l.first_module].state, LK_MODULE_READ);
}

// Header flag 0x40 puts a library on the second search list. late.LIB is named first, yet
// early.LIB must head list 0 and late.LIB list 1. An unused list has the head -1, because 0 is a
// valid library index.
TEST_F(LkLibraryInProcess, FlagBitSixIsSearchedLater) {
    dir.write("late.LIB", lkfix::library({{"A", definer("A", "fa"), {"fa"}}}, 0x40));
    dir.write("early.LIB", lkfix::library({{"B", definer("B", "fb"), {"fb"}}}));
    // No command line is parsed here, so the option and the list of library names are filled in by
    // hand before lk_library_paths reads them.
    lk.opt.library = 1;
    for (const char* n : {"late.LIB", "early.LIB"}) {
        std::int32_t k = lk.library_names.alloc(1);
        lk.library_names[k].file = lk_pool_text(lk, path(n));
    }
    ASSERT_EQ(lk_library_paths(lk), 0);
    ASSERT_GE(lk.library_list_heads[0], 0);
    ASSERT_GE(lk.library_list_heads[1], 0);
    EXPECT_NE(std::string(lk_text(lk, lk.libraries[lk.library_list_heads[0]].file)).find("early"), std::string::npos);
    EXPECT_NE(std::string(lk_text(lk, lk.libraries[lk.library_list_heads[1]].file)).find("late"), std::string::npos);
    EXPECT_EQ(lk.library_list_heads[2], -1);
}

} // namespace
