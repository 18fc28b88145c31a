// qzopt on real files: units compiled by qzcc and qzfront (fixture O), the
// ".ILM" it writes compared with the ".ILF" it read, its roads, its
// messages and exit codes, and its answers to damaged input.
#include "optimizer/optimizer.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/sym_reader.h"

#include "host/program_exit.h"

#include <algorithm>
#include <map>

namespace {

using qztest::Bytes;

// A decoding failure is recorded but does not stop the test, so the caller goes on with whatever
// nodes were read up to then. Each node carries from and to, its half-open byte range within the
// section, which lets the helpers below cut out raw records.
std::vector<ilfread::Node> records(const Bytes& section, ilfread::Form form) {
    std::vector<ilfread::Node> v;
    EXPECT_TRUE(ilfread::decode(section, v, form));
    return v;
}

// The ".ILM" form of an ".ILF" tree section for a function without an
// allocation: every ID gains nnlreg 0 and nrflg 0, every non-aggregate
// ASSIGN the flags byte 2 behind its type.
Bytes fixed_register_fields(const Bytes& ilf) {
    Bytes out;
    for (const ilfread::Node& n : records(ilf, ilfread::ILF)) {
        // The record is copied raw and then patched, so fields that the two forms share are
        // compared byte for byte rather than as decoded values.
        Bytes rec(ilf.begin() + static_cast<long>(n.from), ilf.begin() + static_cast<long>(n.to));
        // The added fields close the record in the ".ILM" form and take three bytes together,
        // hence three zeros at the end.
        if (n.code == ilfread::code_id) rec.insert(rec.end(), {0, 0, 0});
        // The top three bits of the type tell aggregates apart. The structure type 0x68 gives 0x68
        // & 0xE0 = 0x60 and gets no flags byte, while an int, 0x10, gives 0 and gets one at offset
        // 10, pushing the rest of the record back by one.
        if (n.code == ilfread::code_assign && !((n.type & 0xE0) == 0x60 || (n.type & 0xE0) == 0x80))
            rec.insert(rec.begin() + 10, 2);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

// An ".ILM" tree section with its allocation taken out: the parameters'
// entry copies (an ASSIGN of an ID to the same ID) dropped, every ID's
// nnlreg and nrflg 0, every non-aggregate ASSIGN's flags byte 2.
Bytes without_allocation(const Bytes& ilm) {
    // The nodes come parent first, so an ASSIGN is followed directly by its left operand, and an
    // ID on the left has no children between it and the right operand. That makes looking at three
    // neighbouring records enough to recognise an entry copy.
    std::vector<ilfread::Node> v = records(ilm, ilfread::ILM);
    Bytes out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const ilfread::Node& n = v[i];
        if (n.code == ilfread::code_assign && i + 2 < v.size() && v[i + 1].code == ilfread::code_id &&
            v[i + 2].code == ilfread::code_id && v[i + 1].number == v[i + 2].number) {
            // Skips the two IDs; the loop's own step skips the ASSIGN. A source statement such as
            // "x = x;" has the same three records and would be dropped too, so test sources that
            // pass through here must not contain one.
            i += 2;
            continue;
        }
        Bytes rec(ilm.begin() + static_cast<long>(n.from), ilm.begin() + static_cast<long>(n.to));
        if (n.code == ilfread::code_id) std::fill(rec.end() - 3, rec.end(), 0);
        // The flags byte is already present in this form, so it is overwritten, not inserted.
        // Aggregates are left out by has_nrflg, because their byte 10 belongs to another field.
        if (n.code == ilfread::code_assign && n.has_nrflg) rec[10] = 2;
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

std::vector<symr::Sym> symbols(const Bytes& section) {
    std::vector<symr::Sym> v;
    EXPECT_TRUE(symr::decode(section, v));
    return v;
}

// Cuts the raw bytes of one symbol. The section must be the one the symbol was decoded from, since
// from and to are offsets into it.
Bytes record_bytes(const Bytes& section, const symr::Sym& s) {
    return Bytes(section.begin() + static_cast<long>(s.from), section.begin() + static_cast<long>(s.to));
}

std::uint16_t symbol_number(const Bytes& section3, const std::string& name) {
    std::vector<symr::Sym> all = symbols(section3);
    const symr::Sym* s = symr::named(all, name);
    EXPECT_NE(s, nullptr) << name;
    // A missing name has already failed the test; returning 0 only avoids reading through a null
    // pointer.
    return s ? s->number : 0;
}

// Puts the high byte first, as the files store symbol numbers: 0x0102 becomes 01 02.
Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

// A wrong version, too few arguments and too many arguments are all answered with the same version
// message. One compiled unit serves the three cases because none of them may leave an output or
// scratch file behind.
TEST(QzoptStart, VersionAndArgumentCountAreChecked) {
    fixo::Fixture f;
    f.compile("int x;\n");
    ASSERT_EQ(f.front().exit_code, 1);
    const std::vector<std::vector<std::string>> cases = {
        {"-v", "BS1.0F", "t.ilc"}, {"-v", "BS1.0E"}, {"-v", "BS1.0E", "t.ilc", "x"}};
    for (const auto& args : cases) {
        qztest::RunResult r = f.opt(args);
        EXPECT_EQ(r.exit_code, 9) << args.size();
        // The 17 blanks fill the columns that a message with a position uses for the file name
        // (10), the line number (6) and a space (1), as in the "t.c     2" message further down.
        EXPECT_EQ(r.out, std::string(17, ' ') + "3307 (F)  COMPILER VERSION MISMATCH \"QZOPT\"\n");
        EXPECT_FALSE(f.dir.exists("t.ILM"));
        EXPECT_TRUE(f.scratch_left().empty());
    }
}

TEST(QzoptUnit, WithoutFunctionsSectionsPassThrough) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int x[4]; static char c = 1;\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    Bytes s0 = f.ilm_section(0);
    EXPECT_EQ(s0.size(), 18u);
    EXPECT_TRUE(qztest::same_bytes(f.ilf_section(0), s0));
    EXPECT_TRUE(qztest::same_bytes(f.ilf_section(4), f.ilm_section(4)));
    EXPECT_EQ(f.ilm_section(6).size(), 0u);
    // The symbol records: the same bytes, in ascending number order.
    Bytes in3 = f.ilf_section(3), out3 = f.ilm_section(3);
    std::vector<symr::Sym> in = symbols(in3), out = symbols(out3);
    ASSERT_EQ(in.size(), out.size());
    ASSERT_GE(in.size(), 2u);
    // Only the input is sorted. The output is taken as it was written, so the loop checks its
    // order as well as its contents.
    std::sort(in.begin(), in.end(), [](const symr::Sym& a, const symr::Sym& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(out[i].number, in[i].number);
        EXPECT_TRUE(qztest::same_bytes(record_bytes(in3, in[i]), record_bytes(out3, out[i])));
    }
    // The common section names qzopt's input.
    Bytes s2 = f.ilm_section(2);
    // Makes sure that the slice of bytes 10 to 14 below lies inside the section.
    ASSERT_GE(s2.size(), 16u);
    EXPECT_EQ(std::string(s2.begin() + 10, s2.begin() + 15), "t.ILF");
    EXPECT_TRUE(f.scratch_left().empty());
}

// Checks the copied road byte by byte on a function simple enough to count by hand: two
// assignments with an ID on either side.
TEST(QzoptCopyRoad, RegisterFieldsAreAddedAndNothingElse) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("char t; void k(char v, char w) { t = v; t = w; }\n", "80000", {"-OPTIMIZE=0"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    Bytes in = f.ilf_section(0), out = f.ilm_section(0);
    // Four IDs gain three bytes each and two ASSIGNs one byte each: 4 * 3 + 2 * 1 = 14.
    EXPECT_EQ(out.size(), in.size() + 14);
    EXPECT_TRUE(qztest::same_bytes(fixed_register_fields(in), out));
    EXPECT_EQ(f.ilm_section(6).size(), 0u);
    // The reader of the ".ILM" form sees the fixed flags.
    int ids = 0, assigns = 0;
    for (const ilfread::Node& n : records(out, ilfread::ILM)) {
        if (n.code == ilfread::code_id) {
            ++ids;
            EXPECT_EQ(n.nrflg, 0);
            EXPECT_EQ(n.nnlreg, 0);
        }
        if (n.code == ilfread::code_assign) {
            ++assigns;
            EXPECT_EQ(n.nrflg, 2);
        }
    }
    // The IDs are t, v, t and w. The counts also prove that the checks in the loop ran at all.
    EXPECT_EQ(ids, 4);
    EXPECT_EQ(assigns, 2);
}

TEST(QzoptRecords, AggregateAssignmentHasNoFlagsByte) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("struct S { int a, b; } s, u; void f(void) { s = u; }\n");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    Bytes out = f.ilm_section(0);
    std::vector<ilfread::Node> v = records(out, ilfread::ILM);
    std::uint16_t s = symbol_number(f.ilm_section(3), "s");
    auto it = std::find_if(v.begin(), v.end(), [](const ilfread::Node& n) { return n.code == ilfread::code_assign; });
    ASSERT_NE(it, v.end());
    // These 14 bytes leave no room for the flags byte, which a non-aggregate ASSIGN would carry at
    // offset 10.
    EXPECT_EQ(it->to - it->from, 14u);
    EXPECT_EQ(it->type, 0x68);
    // The size of the structure: two ints of two bytes each.
    EXPECT_EQ(it->size, 4u);
    EXPECT_FALSE(it->has_nrflg);
    ASSERT_NE(it + 1, v.end());
    // The record after the ASSIGN is its left operand, so it must name s and not u.
    EXPECT_EQ((it + 1)->code, ilfread::code_id);
    EXPECT_EQ((it + 1)->number, s);
    EXPECT_TRUE(qztest::same_bytes(fixed_register_fields(f.ilf_section(0)), out));
}

TEST(QzoptCopyRoad, CopyAllWritesNotAllocatedEntries) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(void) { return 1; } int g(void) { return 2; }\n", "80080000");
    EXPECT_EQ(r.exit_code, 1) << r.out;
    Bytes s3 = f.ilm_section(3);
    Bytes fs = be16(symbol_number(s3, "f")), gs = be16(symbol_number(s3, "g"));
    Bytes want;
    // An entry for a function that was not allocated takes seven bytes: the symbol number, 1, 0,
    // 0, and the symbol number again. The entries follow the order of the functions in the source,
    // f before g.
    for (const Bytes& s : {fs, gs}) {
        want.insert(want.end(), s.begin(), s.end());
        want.insert(want.end(), {1, 0, 0});
        want.insert(want.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(qztest::same_bytes(want, f.ilm_section(6)));
    // Neither function has an ID or an ASSIGN, the two records that grow, so here both forms of
    // the tree section are identical.
    EXPECT_TRUE(qztest::same_bytes(f.ilf_section(0), f.ilm_section(0)));
}

// Every road writes the same trees while no step changes them: optimised
// (OPT 1, apart from what its allocation adds), copied (OPT 0), copied
// whole (0x80080000).
TEST(QzoptRoads, AllRoadsWriteTheSameTrees) {
    // The source mixes parameters, a long operand, a structure member, a loop, a switch and a
    // recursive call, so that many kinds of record pass down each road. It has no assignment of a
    // variable to itself, which without_allocation would remove.
    const char* src =
        "int g; struct P { char c; int i; } p;\n"
        "int h(int a, long b) { int x = a; if (a > 2) x += b; else { p.i = a; } while (x) --x;\n"
        "  switch (a) { case 1: return p.c; default: break; } return h(x, 2L) + g; }\n";
    Bytes first;
    // Each pair holds the option word given to the compiler and the command line options.
    for (const auto& road : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"", {}}, {"", {"-OPTIMIZE=0"}}, {"80080000", {}}}) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(src, road.first, road.second);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // The filter is applied on all three roads, so this test compares the trees and says
        // nothing about register fields. The copy road test above checks those unfiltered.
        Bytes out = without_allocation(f.ilm_section(0));
        EXPECT_TRUE(qztest::same_bytes(fixed_register_fields(f.ilf_section(0)), out)) << road.first;
        // The first road supplies the reference, and the later ones must match it as well as their
        // own ".ILF".
        if (first.empty()) first = out;
        EXPECT_TRUE(qztest::same_bytes(first, out));
        EXPECT_TRUE(f.scratch_left().empty());
    }
}

TEST(QzoptSymbols, VolatileBitForGlobalsAndExterns) {
    fixo::Fixture f;
    f.compile("int g; extern int e; static int s; int use(int p) { static int ls; return e + g + s + ls + p; }\n");
    // The patch has to come after the compile step, which makes the unit, and before the front end
    // and qzopt run on it.
    f.patch(fixo::cominf_vol, 1);
    ASSERT_EQ(f.front().exit_code, 1);
    qztest::RunResult r = f.opt();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    Bytes in3 = f.ilf_section(3), out3 = f.ilm_section(3);
    // Keyed by symbol number because the two files may list the same symbols in a different order.
    std::map<int, symr::Sym> in;
    for (const symr::Sym& s : symbols(in3)) in[s.number] = s;
    std::vector<symr::Sym> out = symbols(out3);
    ASSERT_EQ(out.size(), in.size());
    int changed = 0;
    for (const symr::Sym& o : out) {
        const symr::Sym& i = in[o.number];
        Bytes want = record_bytes(in3, i);
        // Kinds 1 and 2 gain bit 0x02 in their type. Symbols of other kinds fall through to the
        // comparison with an unchanged record, so the bit must not reach them.
        if (o.kind == 1 || o.kind == 2) {
            EXPECT_EQ(o.type, i.type | 0x02) << o.name;
            ++changed;
            // Only the type byte differs.
            std::size_t at = 2 + 2 + 1 + 1 + i.name.size();
            // The type byte stands behind six bytes of fixed fields and the name, so its place
            // depends on the name's length: offset 7 for "g", offset 9 for "use".
            want[at] |= 0x02;
        }
        EXPECT_TRUE(qztest::same_bytes(want, record_bytes(out3, o))) << o.name;
    }
    EXPECT_GE(changed, 3);   // g, e, use
}

std::string long_function() {
    std::string s = "int a, b, c;\nvoid f(void) {\n";
    // Each statement makes five nodes, ASSIGN, ID a, ADD, ID b and ID c, so the body comes to
    // 6000, more than the pass will optimise in one function.
    for (int i = 0; i < 1200; ++i) s += "a = b + c;\n";
    return s + "}\n";
}

TEST(QzoptAbandon, TooManyNodesCopiesTheFunction) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(long_function());
    // Giving up on a function raises the exit code from 1 to 3 even when no message is shown.
    EXPECT_EQ(r.exit_code, 3) << r.out;
    EXPECT_EQ(r.out, "");   // MSG 0
    std::uint16_t fs = symbol_number(f.ilm_section(3), "f");
    Bytes want = be16(fs);
    want.insert(want.end(), {1, 0, 0});
    want.insert(want.end(), want.begin(), want.begin() + 2);
    EXPECT_TRUE(qztest::same_bytes(want, f.ilm_section(6)));
    Bytes abandoned = f.ilm_section(0);
    EXPECT_TRUE(f.scratch_left().empty());

    // A second run copies the same source whole and serves as the reference: an abandoned function
    // must come out exactly as if it had never been touched.
    fixo::Fixture copied;
    EXPECT_EQ(copied.run(long_function(), "80080000").exit_code, 1);
    // The symbol number from the first run is used for both files, which holds because both were
    // made from the same source.
    std::vector<ilfread::Node> a = fixo::function_records(records(abandoned, ilfread::ILM), fs);
    Bytes cs = copied.ilm_section(0);
    std::vector<ilfread::Node> c = fixo::function_records(records(cs, ilfread::ILM), fs);
    // Two records open the function, 1200 statements give five each and one record closes it:
    // 6003.
    ASSERT_EQ(a.size(), 2u + 1200u * 5u + 1u);
    ASSERT_EQ(a.size(), c.size());
    // Compares one stretch from the start of the first record to the end of the last, so bytes
    // between the records would show up too.
    EXPECT_TRUE(qztest::same_bytes(Bytes(cs.begin() + static_cast<long>(c.front().from), cs.begin() + static_cast<long>(c.back().to)),
                                   Bytes(abandoned.begin() + static_cast<long>(a.front().from),
                                         abandoned.begin() + static_cast<long>(a.back().to))));

    // A third run with the message switch set shows the text that was held back before. It names
    // the line where f is defined, and the exit code stays 3.
    fixo::Fixture shown;
    shown.compile(long_function());
    shown.patch(fixo::cominf_msg, 1);
    ASSERT_EQ(shown.front().exit_code, 1);
    qztest::RunResult m = shown.opt();
    EXPECT_EQ(m.exit_code, 3);
    EXPECT_EQ(m.out, "       t.c     2 0100 (I)  FUNCTION NOT OPTIMIZED: \"f\"\n");
}

// Damaged tree files: a numbered message, the pass's exit code, no scratch
// file left.
TEST(QzoptInput, DamagedTreeFiles) {
    // One kind of damage and the answer expected to it. The function edits the complete file in
    // memory, header included.
    struct Case {
        const char* what;
        void (*damage)(Bytes& ilf);
        int exit_code;
        const char* message;
    };
    // The damage relies on the file's layout. The header has eight bytes per section, a four-byte
    // offset and a four-byte length, high byte first, and the trees start at byte 64. So b[31] is
    // the low byte of section 3's length and b[7] that of section 0's.
    const Case cases[] = {
        {"section past the end", [](Bytes& b) { b[8 * 3 + 7] = 0xFF; }, 9, "3302 (F)  CANNOT INPUT INTERNAL FILE"},
        {"record cut by the section's end",
         [](Bytes& b) { b[7] = static_cast<std::uint8_t>(b[7] - 3); }, 9, "3302 (F)  CANNOT INPUT INTERNAL FILE"},
        {"undefined node code", [](Bytes& b) { b[64 + 9] = 2; }, 9, "3302 (F)  CANNOT INPUT INTERNAL FILE"},
        {"ID of symbol 0",
         [](Bytes& b) {
             // The file is decoded first to find where an ID lies. Node offsets count from the
             // start of the section, hence the 64 added to them below.
             std::vector<ilfread::Node> v;
             ilfread::decode(ilfread::section(b, 0), v);
             for (const ilfread::Node& n : v)
                 if (n.code == ilfread::code_id) {
                     // Bytes 9 and 10 of an ID record hold its symbol number. Both are cleared,
                     // and only in the first ID found.
                     b[64 + n.from + 9] = 0;
                     b[64 + n.from + 10] = 0;
                     break;
                 }
         },
         11, "4250 (?)  INTERNAL ERROR"},
        {"symbol record above the symbol count",
         [](Bytes& b) {
             // Reads the offset of section 3, the symbols, from its header entry at bytes 24 to
             // 27.
             std::uint32_t off = (std::uint32_t(b[24]) << 24) | (std::uint32_t(b[25]) << 16) | (b[26] << 8) | b[27];
             // Overwrites the high byte of the first symbol's number, which makes it at least
             // 0x7F00 = 32512, far above the count of this small unit.
             b[off] = 0x7F;
         },
         11, "4250 (?)  INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixo::Fixture f;
        f.compile("int a, b; void f(void) { a = b; }\n");
        ASSERT_EQ(f.front().exit_code, 1);
        Bytes ilf = f.ilf();
        c.damage(ilf);
        std::remove(f.dir.file("t.ILF").c_str());
        f.dir.write("t.ILF", ilf);
        qztest::RunResult r = f.opt();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(f.scratch_left().empty());
    }
}

TEST(QzoptInput, MissingTreeFile) {
    fixo::Fixture f;
    f.compile("int a;\n");
    ASSERT_EQ(f.front().exit_code, 1);
    std::remove(f.dir.file("t.ILF").c_str());
    qztest::RunResult r = f.opt();
    EXPECT_EQ(r.exit_code, 9);
    std::string tail = "3300 (F)  CANNOT OPEN INTERNAL FILE\n";
    // Without this stop the subtraction below would wrap on a short output and substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(f.scratch_left().empty());
}

// ------------------------------------------------------------ unit table

TEST(QzoptTreeStore, BitsAndConstants) {
    // The result is the position of the only bit set, counted from 1, so 8 gives 4. It is 0 when
    // no bit or more than one is set, and also for the top bit when the second argument is true.
    EXPECT_EQ(opt::op_single_bit(0x80000000u, true), 0);
    EXPECT_EQ(opt::op_single_bit(0x80000000u, false), 32);
    EXPECT_EQ(opt::op_single_bit(8, false), 4);
    EXPECT_EQ(opt::op_single_bit(6, false), 0);
    EXPECT_EQ(opt::op_single_bit(0, false), 0);
    EXPECT_EQ(opt::op_bit(31), 0x80000000u);
    // Bits count from 0 here, unlike above. A number past the word gives 0, where a plain shift by
    // 32 would be undefined.
    EXPECT_EQ(opt::op_bit(32), 0u);
    opt::op_run run;
    ASSERT_EQ(opt::op_nodes_init(run), 0);
    // A constant is cut to the width of its type and then extended to 32 bits by its signedness.
    // 0x18000 keeps 0x8000 in 16 bits, which is -32768 signed and 32768 unsigned; 0x1FF keeps 0xFF
    // in 8 bits, which is -1 or 255; a 32-bit type keeps the whole value.
    struct Case {
        std::uint8_t type;
        std::int32_t value;
        std::uint32_t want;
    };
    const Case cases[] = {
        {0x10, 0x18000, static_cast<std::uint32_t>(-32768)}, {0x14, 0x18000, 32768},
        {0x00, 0x1FF, static_cast<std::uint32_t>(-1)},       {0x04, 0x1FF, 255},
        {0x18, 0x18000, 0x18000},
    };
    for (const Case& c : cases) {
        opt::op_node* n = opt::op_node_const(run, c.type, c.value);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->code, opt::OP_CONST);
        EXPECT_EQ(n->value[0], c.want) << int(c.type);
    }
    // A pointer constant is an offset without a symbol, where the record
    // writer and the folding read it, as wide as an address of the CPU.
    for (int cpu : {1, 3}) {
        run.cpu = cpu;
        opt::op_node* n = opt::op_node_const(run, 0x40, -1);
        opt::op_value v;
        ASSERT_TRUE(opt::op_const_value(n, v));
        // The value -1 shows the address width: all 32 bits stay set for cpu 3, only the low 16
        // for cpu 1.
        EXPECT_EQ(v.w[0], cpu == 3 ? 0xFFFFFFFFu : 0xFFFFu);
        EXPECT_EQ(n->value[1], v.w[0]);
        EXPECT_EQ(n->value[2], 0u);
    }
    opt::op_pool_release(run.pool);
}

// Codes of the children of a node, e.g. "112 113".
std::string child_codes(const opt::op_node* n) {
    std::string s;
    for (const opt::op_node* c = n->child; c; c = c->next) {
        if (!s.empty()) s += " ";
        s += std::to_string(c->code);
        // Checks the parent link of each child on the way, so every call made after an edit also
        // tests that the edit kept the links.
        EXPECT_EQ(c->parent, n);
    }
    return s;
}

TEST(QzoptTreeStore, EditingKeepsLinksAndFlags) {
    opt::op_run run;
    ASSERT_EQ(opt::op_nodes_init(run), 0);
    // Makes an int ID without children for the given symbol number.
    auto id = [&run](int sym) {
        opt::op_node* n = opt::op_node_leafless(run, opt::OP_ID, 0x10);
        n->number = static_cast<std::int16_t>(sym);
        return n;
    };
    opt::op_node* one = opt::op_node_const(run, 0x10, 1);
    opt::op_node* add = opt::op_node_make(run, 64, 0x10, id(1), one);
    opt::op_node* assign = opt::op_node_make(run, opt::OP_ASSIGN, 0x12, id(2), add);
    // The weight counts the nodes of the tree: ASSIGN, ID 2, ADD, ID 1 and the constant.
    EXPECT_EQ(assign->weight, 5);
    EXPECT_EQ(assign->flags & (opt::NF_SIDE_EFFECT | opt::NF_VOLATILE), opt::NF_SIDE_EFFECT | opt::NF_VOLATILE);
    // Positions count from 1, and a node without a parent has position -1.
    EXPECT_EQ(opt::op_node_position(run, add), 2);
    EXPECT_EQ(opt::op_node_position(run, assign), -1);
    // Insert a list of two at position 2 of the ADD: ID 1, ID 3, ID 4, CONST.
    opt::op_node* list = id(3);
    list->next = id(4);
    opt::op_node_insert_at(run, add, list, 2);
    EXPECT_EQ(child_codes(add), "112 112 112 113");
    EXPECT_EQ(opt::op_node_child(add, 3)->number, 4);
    // Position 2 is removed twice because ID 4 moves up when ID 3 goes. Both nodes must return to
    // the pool here, or the count at the end of the test falls short.
    opt::op_node_unlink_child(run, add, 2);
    opt::op_node_unlink_child(run, add, 2);
    EXPECT_EQ(child_codes(add), "112 113");
    EXPECT_EQ(opt::op_node_swap(add), 0);
    EXPECT_EQ(child_codes(add), "113 112");
    // An ID has no two children to exchange, so the swap is refused with -1.
    EXPECT_EQ(opt::op_node_swap(assign->child), -1);
    // A CALL put in place of the constant marks the ADD; the constant is freed.
    opt::op_node* call = opt::op_node_leafless(run, opt::OP_CALL, 0x10);
    call->flags = opt::NF_SIDE_EFFECT;
    // Cleared so that the flag checked below can only have come from the CALL put in.
    add->flags = 0;
    opt::op_node_replace_free(run, add->child, call);
    EXPECT_EQ(child_codes(add), "48 112");
    EXPECT_TRUE(add->flags & opt::NF_SIDE_EFFECT);
    // A CAST substituted over the ID takes it as its only child.
    opt::op_node* cast = opt::op_node_leafless(run, opt::OP_CAST, 0x18);
    opt::op_node* target = add->child->next;
    opt::op_node_substitute(run, target, cast);
    EXPECT_EQ(child_codes(add), "48 32");
    EXPECT_EQ(child_codes(cast), "112");
    // The weight is brought up to date by the substitution: the CAST and the ID now under it.
    EXPECT_EQ(cast->weight, 2);
    // A constant put in place of child 1 frees the CALL; an ID inserted
    // before the CAST takes its position.
    opt::op_node_replace_at(run, add, opt::op_node_const(run, 0x10, 7), 1);
    EXPECT_EQ(child_codes(add), "113 32");
    EXPECT_EQ(add->child->value[0], 7u);
    opt::op_node_insert_before(run, cast, id(5));
    EXPECT_EQ(child_codes(add), "113 112 32");
    EXPECT_EQ(opt::op_node_position(run, cast), 3);
    EXPECT_EQ(opt::op_node_child(add, 2)->number, 5);
    // Copies are equal trees; a side effect never is.
    opt::op_node* copy = opt::op_node_copy(run, 0, cast);
    EXPECT_EQ(copy->next, nullptr);
    // The comparison returns 0 for equal trees, in the manner of strcmp.
    EXPECT_EQ(opt::op_tree_equal(copy, cast, false), 0);
    // Changes the copy's own child; the trees then differ only if the copy shares no nodes with
    // the original.
    copy->child->number = 9;
    EXPECT_NE(opt::op_tree_equal(copy, cast, false), 0);
    // Even the same tree compared with itself counts as different once it contains an assignment,
    // since evaluating it once is not the same as evaluating it twice.
    EXPECT_NE(opt::op_tree_equal(assign, assign, false), 0);
    // Everything given back: the pool has all its nodes again.
    opt::op_node_free_tree(run, copy);
    opt::op_node_free_tree(run, assign);
    int free_nodes = 0;
    // Counts the free list. Any node lost by one of the edits above would leave it short of the
    // pool's size.
    for (opt::op_node* n = run.free_nodes; n; n = n->next) ++free_nodes;
    EXPECT_EQ(free_nodes, opt::op_node_pool_size);
    opt::op_pool_release(run.pool);
}

// ------------------------------------------------------------ misuse in a run

using opttest::run_with_hook;

// Runs the pass with a hook that misuses the tree store. A wrong position or a wrong size must end
// the run with a numbered internal error and leave no scratch file.
TEST(QzoptTreeStore, MisuseStopsThePass) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    struct Case {
        const char* what;
        const char* opt_word;
        void (*hook)(opt::op_run&);
        int exit_code;
        const char* message;
    };
    // Positions start at 1, so 0 is refused. A block of 12 bytes given back as 16 is caught,
    // unless the option word 10000000 switches that check off and the run ends normally; giving
    // back the size that was asked for passes with the check on.
    const Case cases[] = {
        {"insert at position 0", "",
         [](opt::op_run& run) { opt::op_node_insert_at(run, run.fun, run.fun->child, 0); }, 11,
         "4202 (?)  INTERNAL ERROR"},
        {"free into another size", "",
         [](opt::op_run& run) { opt::op_pool_free(run, opt::op_pool_alloc(run, 12), 16); }, 11,
         "4241 (?)  INTERNAL ERROR"},
        {"free into another size, no check", "10000000",
         [](opt::op_run& run) { opt::op_pool_free(run, opt::op_pool_alloc(run, 12), 16); }, 1, ""},
        {"a table freed right", "",
         [](opt::op_run& run) { opt::op_pool_free(run, opt::op_pool_alloc(run, 36), 36); }, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixo::Fixture f;
        f.compile("int a; void f(void) { a = 1; }\n", c.opt_word);
        ASSERT_EQ(f.front().exit_code, 1);
        qztest::RunResult r = run_with_hook(f, c.hook);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        if (*c.message) EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        else EXPECT_EQ(r.out, "");
        EXPECT_TRUE(f.scratch_left().empty());
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

// The same run in this process, twice, gives what a fresh process gives.
TEST(QzoptReset, InProcessRunsMatchFreshOnes) {
    // Fixes the time that the passes see, since the files of separate runs are compared byte for
    // byte below.
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    fixo::Fixture fresh, here;
    for (fixo::Fixture* f : {&fresh, &here}) {
        f->compile("int g; int f(int a) { g = a; return g + 1; }\n");
        ASSERT_EQ(f->front().exit_code, 1);
    }
    qztest::RunResult a = fresh.opt();
    // The second round starts with whatever the first left in this process, so state that is not
    // reset shows up as a difference from the fresh run.
    for (int i = 0; i < 2; ++i) {
        // Removes the previous output, so that the comparison cannot succeed on a file left from
        // an earlier round.
        std::remove(here.dir.file("t.ILM").c_str());
        qztest::RunResult b = run_with_hook(here, nullptr);
        EXPECT_EQ(b.exit_code, a.exit_code);
        EXPECT_EQ(b.out, a.out);
        EXPECT_TRUE(qztest::same_bytes(fresh.ilm(), here.ilm()));
        EXPECT_TRUE(here.scratch_left().empty());
    }
    // The environment belongs to the whole test process, so the variable is taken out again for
    // the tests that follow.
    unsetenv("SOURCE_DATE_EPOCH");
}

} // namespace
