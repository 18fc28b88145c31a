// qzgen run on fixture G: start-up, messages and exit codes, the ".ILG"
// container of a unit, and bad input of every section.
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

using fixg::Bytes;
using fixg::Fixture;
using fixg::table_records;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

// The size test comes first because line.size() - tail.size() would wrap for a line shorter than
// the tail. Tests use it where they leave the front of a message line unchecked.
bool ends_with(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Called after stopped runs as well as completed ones, so a run that ends early must also have
// removed its scratch files.
void expect_no_scratch(const Fixture& f) { EXPECT_TRUE(f.scratch_left().empty()); }

TEST(StartUp, RefusesAWrongCommandLine) {
    Fixture f;
    f.unit_e();
    // Only the first word is wrong: the command line used further down is "-v", "BS1.0E",
    // "w/q.ilc".
    qztest::RunResult r = f.run({"-x", "BS1.0E", "w/q.ilc"});
    // The 17 blanks are as wide as the field "       t.c       " in the other messages (7 + 3 +
    // 7), so the number starts in the same column although no source name is given.
    EXPECT_EQ(r.out, std::string(17, ' ') + "3307 (F)  COMPILER VERSION MISMATCH \"QZGEN\"\n");
    // Exit codes follow the letter of the message: 7 after (E), 9 after (F), 11 after (?). A run
    // without messages ends with 1, not 0.
    EXPECT_EQ(r.exit_code, 9);
    // This stop comes before the container is begun. Bad trees stop later and do leave an .ILG
    // behind.
    EXPECT_FALSE(f.dir.exists("w/q.ILG"));
    expect_no_scratch(f);
}

TEST(StartUp, LabelLimitOfSymbolsAndLabels) {
    Fixture f;
    // 2000 + 49 = 2049 labels, one more than the 2048 that fit here. Taking one from L further
    // down reaches the limit exactly, and the run passes.
    f.S = 2000;
    f.L = 49;
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       3016 (F)  INTERNAL LABEL OVERFLOW\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_FALSE(f.dir.exists("w/q.ILG"));
    expect_no_scratch(f);

    f.L = 48;
    r = f.run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    // The last record of section 3 is the end record, kind 14 (0E in the byte strings below),
    // which carries the label counter.
    ltab_rec end = table_records(f.section(3)).back();
    EXPECT_EQ(end.kind, 14);
    EXPECT_EQ(end.last_label, 2048);   // the label counter starts at S + L
}

TEST(StartUp, LabelLimitStopsBelowTheRuntimeRoutines) {
    // From SYM 25 up, SYM x 2048 passes H'C000; the numbers above it name
    // the run-time routines, so H'C000 stays the limit. SYM 32 gives 0.
    struct Case {
        int sym;
        std::uint32_t labels;   // S + L
        bool fits;
    };
    // 24 x 2048 is exactly H'C000, so H'C000 labels fit and H'C001 do not. 25 x 2048 would be
    // H'C800, yet the answers stay the same. 32 x 2048 = 65536 is 0 in 16 bits, so even one label
    // is too many.
    for (const Case& k : {Case{24, 0xC000, true}, Case{24, 0xC001, false}, Case{25, 0xC000, true},
                          Case{25, 0xC001, false}, Case{31, 0xC001, false}, Case{32, 1, false}}) {
        SCOPED_TRACE("SYM " + std::to_string(k.sym) + ", " + std::to_string(k.labels) + " labels");
        Fixture f;
        f.c.SYM = static_cast<std::int16_t>(k.sym);
        // The check is on the sum, so S takes up to 2000 and L the rest: H'C000 labels become 2000
        // + 47152, and 1 label becomes 1 + 0.
        f.S = std::min<std::uint32_t>(k.labels, 2000);
        f.L = k.labels - f.S;
        Trees t;
        t.add(N_FILE).add(N_E_FILE);
        f.trees = t.bytes;
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.out, k.fits ? "" : "       t.c       3016 (F)  INTERNAL LABEL OVERFLOW\n");
        EXPECT_EQ(r.exit_code, k.fits ? 1 : 9);
    }
}

TEST(Unit, WithoutFunctions) {
    Fixture f;
    f.syms = fixg::sym_x;
    fixg::append(f.syms, fixg::sym_g);
    // The two symbols x and g use labels 1 and 2, so the end record of section 3 below holds 0002
    // as its last label.
    f.S = 2;
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "");
    // ASSERT rather than EXPECT, because everything below reads sections of the .ILG and means
    // nothing after a failed run.
    ASSERT_EQ(r.exit_code, 1);
    EXPECT_TRUE(same_bytes(from_hex("F0 0001 F0 0002 F7 00 0000"), f.section(1)));
    // The literals join before the 64 zero digits are added, and those make 32 zero bytes in
    // record 0F. Its two counts are 0 and 2 for a unit with no function and two imported names;
    // the unit with one function and one import has 1 and 1.
    Bytes s3 = from_hex("06 0001 0000 00000000"
                        "0A 0001 0000 00000000 00 01 78"
                        "0B 0002 0000 00000000 00 01 67"
                        "0F 0000 0002" + std::string(64, '0') +
                        "0E 0002 0001 0000 00000000 00000000 00000000");
    EXPECT_TRUE(same_bytes(s3, f.section(3)));
    // Sections that are absent have offset 0 as well as length 0. Sections 7 and 6 are empty too,
    // but keep the offset at which they would begin.
    for (int n : {0, 4, 5}) {
        EXPECT_EQ(f.pair(n).offset, 0u) << n;
        EXPECT_EQ(f.pair(n).length, 0u) << n;
    }
    EXPECT_EQ(f.pair(1).offset, 64u);
    // Two imports of 3 bytes each and the 4-byte start of the code section: 3 + 3 + 4 = 10.
    // Section 2 therefore begins at 64 + 10 = 74.
    EXPECT_EQ(f.pair(1).length, 10u);
    EXPECT_EQ(f.pair(2).offset, 74u);
    EXPECT_EQ(f.pair(3).offset, f.pair(2).offset + f.pair(2).length);
    // Section 7 lies between 3 and 6, so the order in the file is 1, 2, 3, 7, 6 and not that of
    // the numbers.
    EXPECT_EQ(f.pair(7).offset, f.pair(3).offset + f.pair(3).length);
    EXPECT_EQ(f.pair(6).offset, f.pair(7).offset);
    EXPECT_EQ(f.pair(7).length, 0u);
    EXPECT_EQ(f.pair(6).length, 0u);
    // Section 6 is last and empty here, so its offset is also the size of the file.
    EXPECT_EQ(f.ilg().size(), std::size_t{f.pair(6).offset});
    // Section 2 is the common section as read, with the input name of qzgen.
    Bytes s2 = f.section(2);
    // The slice below takes 18 bytes and would run past the end of a shorter section. They are 10
    // bytes of numbers and the 8 of the name, whose count 0008 includes the closing NUL.
    ASSERT_GE(s2.size(), 19u);
    EXPECT_TRUE(same_bytes(fixg::cat(from_hex("00000000 00000002 0008"), qztest::to_bytes(std::string("w/q.ILM") + '\0')),
                           Bytes(s2.begin(), s2.begin() + 18)));
    expect_no_scratch(f);
}

TEST(Unit, OneFunction) {
    Fixture f;
    f.unit_e();
    f.c.DEB = 1;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.exit_code, 1);
    // The imports, the exports, the function's section; the function with
    // its frame pointer, entry, body block and exit.
    EXPECT_TRUE(same_bytes(from_hex("F0 0001 F1 0002 F7 00 0000 FA FC 03 0002"
                                    "6E 0011 00000000 00 26  0C 0012 00000000 00 27 00 26  FD  FA FB"
                                    "6D 0811 00000000 00 26  54 0800 00000000  FB"),
                           f.code_without_lines()));
    EXPECT_TRUE(same_bytes(from_hex("01 0002  02 22 0000"), f.section(7)));
    // The function's label, the section sizes, the extern, the function
    // record, the counts and the end.
    Bytes s3 = from_hex("01 0002 0000 00000000"
                        "06 0001 0000 0000002A"
                        "0A 0001 0000 00000000 00 01 78"
                        "0C 0002 00000000 0000 10 00000000 00000000 02 676F 00 00 00 00"
                        "0F 0001 0001" + std::string(64, '0') +
                        "0E 0003 0001 0000 00000000 00000000 00000000");
    EXPECT_TRUE(same_bytes(s3, f.section(3)));
    std::vector<ltab_rec> t = table_records(f.section(3));
    // Stops here on a wrong count, since the next lines index records 2 and 3. The six kinds in
    // order are 01, 06, 0A, 0C, 0F and 0E.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[2].name, "x");
    EXPECT_EQ(t[3].name, "go");
    // COD 1 with DEB: the debug location file holds the function's two
    // empty lists.
    ASSERT_TRUE(f.dir.exists("w/q.DBG"));
    EXPECT_TRUE(same_bytes(Bytes(4, 0), f.dir.read("w/q.DBG")));
    // SHO without bit 0x08: the listing is never opened.
    EXPECT_FALSE(f.dir.exists("t.lst"));
    expect_no_scratch(f);
}

TEST(Unit, TraceOfTheInstructionStream) {
    Fixture f;
    f.unit_e();
    // This bit of C turns on the trace of the instruction stream. It goes to the same output as
    // the messages, so r.out is full although the run succeeds with 1.
    f.extra.C = 0x10000000;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1);
    // The text is compared whole, including the blanks at the ends of lines, so a change in the
    // trace format shows up here first.
    EXPECT_EQ(r.out,
              "        .IMPORT     L1 \n"
              "        .EXPORT     L2 \n"
              "        .SECTION  TEXT(NO=0)\n"
              "        LINE        (file_no=1,src_no=2,lst_no=2 *block*) \n"
              "        BBGN\n"
              "L2:     ;LABEL      (*function label*)\n"
              "        PUSH.W      R6                   ; OBJ=2 \n"
              "        MOV.W       R7,R6                ; OBJ=2 \n"
              "        ENTRY                            ; OBJ=34 \n"
              "        LINE        (file_no=1,src_no=3,lst_no=3 *block*) \n"
              "        BBGN\n"
              "        LINE        (file_no=1,src_no=4,lst_no=4 *block*) \n"
              "        BEND\n"
              "        POP<noc>.W  R6                   ; OBJ=2 \n"
              "        RTS<noc>                         ; OBJ=2 \n"
              "        BEND\n"
              "--- pseudo code buffer flush [ out_code(2,0) ] ---\n"
              "--- pseudo code buffer flush [ out_code(2,0) ] ---\n");
}

TEST(Unit, IntrinsicNames) {
    Fixture f;
    // A global int named like an intrinsic.
    f.syms = fixg::cat(fixg::cat(from_hex("00 01 00 00 01 0E"), qztest::to_bytes("_builtin_trapa")), from_hex("10 00 00 00"));
    f.S = 1;
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    // The size is asserted because out_lines()[0] is read next. On a failure the whole output is
    // printed.
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_TRUE(ends_with(r.out_lines()[0], "2020 (E)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_trapa\""))
        << r.out;
    // An (E) message does not stop the pass: the .ILG is still written to its end record, only the
    // exit code becomes 7.
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(f.pair(1).offset, 64u);
    // The int's reservation follows the code section.
    EXPECT_TRUE(same_bytes(from_hex("F1 0001 F7 00 0000 F7 03 0000 FC 00 0001 F4 01 00000001"), f.section(1)));
    EXPECT_EQ(table_records(f.section(3)).back().kind, 14);

    // An extern function named like an intrinsic is the intrinsic.
    f.syms = fixg::cat(fixg::cat(from_hex("00 01 00 00 02 0E"), qztest::to_bytes("_builtin_sleep")), from_hex("48 00 01 00"));
    r = f.run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
    // No F0 record is written for the name, so the code section start is all that is left.
    EXPECT_TRUE(same_bytes(from_hex("F7 00 0000"), f.section(1)));
    // Kind 11 is the 0B record that g gets in WithoutFunctions. An intrinsic must not leave one,
    // or it would be listed like an ordinary symbol.
    for (const ltab_rec& rec : table_records(f.section(3))) EXPECT_NE(rec.kind, 11);
    expect_no_scratch(f);
}

TEST(Unit, DefinedFunctionWithAnIntrinsicName) {
    Fixture f;
    f.unit_e();
    // The symbols of unit_e are replaced but keep its numbers: the intrinsic name takes symbol 2,
    // the place of go, and sym_block follows. The trees of unit_e therefore still fit.
    f.syms = fixg::sym_x;
    fixg::append(f.syms, fixg::cat(fixg::cat(from_hex("00 02 00 00 01 0E"), qztest::to_bytes("_builtin_sleep")),
                                       from_hex("48 00 01 00 50 00 00")));
    fixg::append(f.syms, fixg::sym_block);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;   // reported once
    EXPECT_TRUE(ends_with(r.out_lines()[0], "2020 (E)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_sleep\""));
    EXPECT_EQ(r.exit_code, 7);
}

// The field what only labels a failure. line is the one message expected, without its newline,
// which the loop adds.
struct bad_tree_case {
    const char* what;
    Bytes trees;
    const char* line;
    int exit_code;
};

// Two kinds of damage are told apart. Bytes that are missing give 3302 (F) and exit code 9; bytes
// that are there but make no sense give a 48xx internal error and exit code 11.
TEST(BadInput, Trees) {
    std::vector<bad_tree_case> cases;
    {
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(0x80).add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"node code 0x80", t.bytes, "       t.c       4820 (?)  INTERNAL ERROR", 11});
    }
    {
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(2).add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"unknown node code", t.bytes, "       t.c       4820 (?)  INTERNAL ERROR", 11});
    }
    {
        Trees t;
        t.add(N_FILE).add(N_BLOCK, u16(3)).add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"BLOCK after FILE", t.bytes, "       t.c       4823 (?)  INTERNAL ERROR", 11});
    }
    {
        Trees t;
        // 2049 is one above the 2048 labels of the fixture, so the number is refused before it can
        // serve as a label.
        t.add(N_FILE).add(N_FUN, u16(2049)).add(N_BLOCK, u16(3)).add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"FUN above the label limit", t.bytes, "       t.c       4822 (?)  INTERNAL ERROR", 11});
    }
    {
        Trees t;
        // The operand FFFE names a temporary, and this unit has no allocation section.
        // TemporariesNeedAnAllocation runs the same tree with one and succeeds.
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_ID, from_hex("FFFE 0001 00"))
            .add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"temporary without allocation", t.bytes, "       t.c       4822 (?)  INTERNAL ERROR", 11});
    }
    {
        Trees t;
        // E_BLOCK and E_FILE are left out, so the reader meets the end of the section where it
        // expects another node.
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3));
        cases.push_back({"section ends inside a function", t.bytes,
                         "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE", 9});
    }
    {
        Trees t;
        // The last record breaks off after its first four argument bytes, so here the end falls
        // inside a record rather than between two.
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).raw(from_hex("70 0001 0004"));
        cases.push_back({"cut record", t.bytes, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE", 9});
    }
    {
        Trees t;
        t.add(N_FILE).add(N_E_BLOCK).add(N_E_FILE);
        cases.push_back({"E_BLOCK outside a block", t.bytes, "       t.c       4823 (?)  INTERNAL ERROR", 11});
    }
    cases.push_back({"empty tree section", {}, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE", 9});
    for (const bad_tree_case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // A good unit is set up first and only its trees are replaced, so that the symbols cannot
        // be what stops the run.
        f.unit_e();
        f.trees = c.trees;
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.out, std::string(c.line) + "\n");
        EXPECT_EQ(r.exit_code, c.exit_code);
        // The .ILG begun before the stop (.IMPORT x, .EXPORT go) is merged
        // with a well-formed header.
        EXPECT_EQ(f.pair(1).offset, 64u);
        // 3 bytes for the import of x and 3 for the export of go. The F7 record that opens the
        // code section is not reached in these cases.
        EXPECT_EQ(f.pair(1).length, 6u);
        // Section 6 is the last in the file, so its end must be the file size whatever its length.
        EXPECT_EQ(f.ilg().size(), std::size_t{f.pair(6).offset + f.pair(6).length});
        expect_no_scratch(f);
    }
}

TEST(BadInput, EmptyTreeSectionAfterOneSymbol) {
    Fixture f;
    f.syms = fixg::sym_x;
    f.S = 1;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_EQ(f.pair(1).offset, 64u);
    // With one symbol there is one 3-byte import, which puts section 2 at 64 + 3 = 67.
    EXPECT_EQ(f.pair(1).length, 3u);
    EXPECT_TRUE(same_bytes(from_hex("F0 0001"), f.section(1)));
    EXPECT_EQ(f.pair(2).offset, 67u);
    expect_no_scratch(f);
}

TEST(BadInput, Symbols) {
    struct row {
        const char* what;
        Bytes syms;
        int number;
    };
    // The first row is the record of x with its last two bytes cut off. The last two rows hold
    // that record whole and change only the number: H'0801 is 2049, one above the limit, and 0 is
    // below the first symbol.
    const row rows[] = {
        {"cut inside a record", from_hex("00 01 00 00 02 01 78 10 00"), 4601},
        {"cut inside the head", from_hex("00 01 00"), 4601},
        {"cut parameter list", from_hex("00 02 00 00 01 02 67 6F 48 00 01 00 50 00 02 00 04"), 4619},
        {"cut member list", from_hex("00 03 00 00 0A 00 00 00 00 00 00 01 00 04"), 4621},
        {"symbol above the label limit", from_hex("08 01 00 00 02 01 78 10 00 00 00"), 4822},
        {"symbol 0", from_hex("00 00 00 00 02 01 78 10 00 00 00"), 4822},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.unit_e();
        f.syms = c.syms;
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.out, "       t.c       " + std::to_string(c.number) + " (?)  INTERNAL ERROR\n");
        EXPECT_EQ(r.exit_code, 11);
        expect_no_scratch(f);
    }
}

TEST(BadInput, FilesThatCannotBeOpened) {
    Fixture f;
    f.unit_e();
    // The control file is still there but the .ILM it leads to is not. The message has blanks for
    // the source name, as for a wrong command line.
    f.write_ilm_file = false;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, std::string(17, ' ') + "3300 (F)  CANNOT OPEN INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    expect_no_scratch(f);

    Fixture g;
    g.unit_e();
    // Bit 0x08 of SHO makes the pass open the listing, and the directory nodir does not exist.
    g.c.SHO = 8;
    g.text.listing = "nodir/t.lst";
    r = g.run();
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_TRUE(ends_with(r.out_lines()[0], "3300 (F)  CANNOT OPEN INTERNAL FILE"));
    EXPECT_EQ(r.exit_code, 9);
    expect_no_scratch(g);

    // A link at the .ILG's name is never written through: the new file,
    // complete under a temporary name, takes the link's place.
    Fixture h;
    h.unit_e();
    // The first run leaves the input files in the directory for the second one.
    h.run();
    // symlink fails when the name exists, so the .ILG of the first run has to go first.
    std::remove(h.dir.file("w/q.ILG").c_str());
    h.dir.write("victim", "old");
    ASSERT_EQ(::symlink(h.dir.file("victim").c_str(), h.dir.file("w/q.ILG").c_str()), 0);
    qztest::RunOptions o;
    // The path w/q.ilc is relative, so the program must start in the fixture's directory.
    o.cwd = h.dir.path();
    r = qztest::run("qzgen", {"-v", "BS1.0E", "w/q.ilc"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(h.dir.read_text("victim"), "old");
    struct stat st;
    // lstat looks at the name itself. stat would follow a link and report the victim, which is a
    // regular file too.
    ASSERT_EQ(::lstat(h.dir.file("w/q.ILG").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // More than the 64 bytes before section 1, so the new file holds sections as well.
    EXPECT_GT(st.st_size, 64);
    expect_no_scratch(h);
}

TEST(Listing, PaddedOnlyWhenBegunAndErrorListingAppended) {
    Fixture f;
    f.unit_e();
    f.c.SHO = 8;
    f.c.LIS = 1;
    f.dir.write("t.lst", "front end listing\n");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.exit_code, 1);
    // The frame information follows what the listing held, its page filled
    // to LEN lines; no message was given, so nothing else is added.
    std::string listing = f.dir.read_text("t.lst");
    // Asserted because substr(18) throws on a shorter text. 18 is the length of "front end
    // listing" and its newline.
    ASSERT_EQ(listing.rfind("front end listing\n", 0), 0u);
    std::string frame = listing.substr(18);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 60);
    EXPECT_NE(frame.find("\n******* STACK FRAME INFORMATION ********\n"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("ERROR INFORMATION"), std::string::npos) << frame;
    expect_no_scratch(f);

    // A message of the pass is appended behind the listing as it stood.
    Fixture g;
    g.unit_e();
    g.c.SHO = 8;
    g.c.LIS = 1;
    g.syms = fixg::cat(fixg::cat(from_hex("00 01 00 00 01 0E"), qztest::to_bytes("_builtin_trapa")), from_hex("10 00 00 00"));
    g.S = 1;
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    g.trees = t.bytes;
    g.dir.write("t.lst", "front end listing\n");
    r = g.run();
    EXPECT_EQ(r.exit_code, 7);
    std::string text = g.dir.read_text("t.lst");
    EXPECT_EQ(text.rfind("front end listing\n", 0), 0u);
    // The search starts at 18, behind the old listing, so the message must come after it.
    EXPECT_NE(text.find("2020 (E)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_trapa\"", 18), std::string::npos) << text;
    expect_no_scratch(g);
}

// ---------------------------------------------------------------------
// The allocation section (OPT 1)
// ---------------------------------------------------------------------

struct ra_case {
    const char* what;
    Bytes ra;
    std::string expect;   // text in the trace
};

TEST(AllocationTable, ReadAndTraced) {
    // A table is the function number, a flag byte, the webs, 0000 as their end and the function
    // number again. A web is its number, its register (FFFF for none, traced as -1), its type, a
    // counted list of symbols and a counted list of ranges. In the last case 0002 counts the
    // symbols 0005 and 0006, and 00000001 counts the range 1 to 3.
    const ra_case cases[] = {
        {"empty table", from_hex("0002 00 0000 0002"), "rgalfg(0)"},
        {"not allocated", from_hex("0002 01 0000 0002"), "rgalfg(1)"},
        {"one web", from_hex("0002 00 0001 0084 10 0000 00000001 00000001 00000003 0000 0002"),
         "    1-3 (F)"},
        {"symbols skipped", from_hex("0002 00 0001 FFFF 10 0002 0005 0006 00000001 00000001 00000003 0000 0002"),
         "lgrg=1 pyrg=-1 type=10"},
    };
    for (const ra_case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.unit_e();
        f.c.OPT = 1;
        // This bit of C prints the table as it was read, which lets the cases check the reading
        // from outside.
        f.extra.C = 0x01000000;
        f.ra = c.ra;
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_NE(r.out.find("--- rgalctbl     -------------- rgalfg("), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        // The section is passed through into the .ILG.
        EXPECT_TRUE(same_bytes(c.ra, f.section(6)));
        expect_no_scratch(f);
    }
}

TEST(AllocationTable, Limits) {
    Bytes big = from_hex("0002 00");
    // 4097 webs, each with no register, no symbols and no ranges. The table is well formed, so it
    // is the number of webs that stops the run.
    for (int i = 1; i <= 4097; ++i) {
        host::put_be16(big, static_cast<std::uint32_t>(i));
        host::put_be16(big, 0xFFFF);
        fixg::append(big, from_hex("10 0000 00000000"));
    }
    fixg::append(big, from_hex("0000 0002"));
    Fixture f;
    f.unit_e();
    f.c.OPT = 1;
    f.ra = big;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       4632 (?)  INTERNAL ERROR\n");
    EXPECT_EQ(r.exit_code, 11);
    expect_no_scratch(f);

    Fixture g;
    g.unit_e();
    g.c.OPT = 1;
    // The web promises 2 ranges but the section ends after the first number of the first one,
    // which is missing input and not an internal error.
    g.ra = from_hex("0002 00 0001 0084 10 0000 00000002 00000001");
    r = g.run();
    EXPECT_EQ(r.out, "       t.c       3302 (F)  CANNOT INPUT INTERNAL FILE\n");
    EXPECT_EQ(r.exit_code, 9);
    expect_no_scratch(g);
}

TEST(AllocationTable, TemporariesNeedAnAllocation) {
    Fixture f;
    f.unit_e();
    f.c.OPT = 1;
    // One web in register 84 without symbols or ranges is enough for the tree below.
    f.ra = from_hex("0002 00 0001 0084 10 0000 00000000 0000 0002");
    Trees t;
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_ID, from_hex("FFFE 0001 00"))
        .add(N_E_BLOCK).add(N_E_FILE);
    f.trees = t.bytes;
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace
