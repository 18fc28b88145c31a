// Set-up of the output pass: the table stream read into ASYMTAB, the label
// hash, A_FUNT, the section table and the counters, and the label lookup.
#include "emit/tests/in_process.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace emit;
using emtest::catch_stop;
using emtest::Sections;
using emtest::Stopped;

// Writes the fixture's file and runs the set-up on it.
Stopped setup(Sections& s) {
    s.write();
    // A stop inside em_setup comes back as a value instead of ending the test program. The tests
    // here read code -1 as a set-up that ran to its end, and 11 as an internal error.
    return catch_stop([&] { em_setup(s.h.r()); });
}

// The numeric fields carry distinct values, so that a field copied to the wrong member of
// em_function shows up. The first test follows them: frame_size 6 to ctmpsz, save_mask 0x3030 to
// reglist, flags to f_flg, link to froffset and expr_count to f_maxexpno.
ltab_rec function_record(std::uint16_t label, const std::string& name) {
    ltab_rec f;
    f.kind = 12;
    f.label = label;
    f.name = name;
    f.frame_size = 6;
    f.save_mask = 0x3030;
    f.flags = 0x10;
    f.link = 4;
    f.expr_count = 77;
    return f;
}

TEST(Setup, TableReadIntoSymbolsFunctionsSectionsAndCounters) {
    Sections s;
    ltab_write_label(s.f.table, 1, 10, 0, 0);             // function label
    ltab_write_label(s.f.table, 2, 11, 0, 8);             // internal label
    // 11 and 1032 leave the same remainder modulo 1021, so the lookup has to compare label numbers
    // within the bucket. The offsets 8 and 12 tell the two symbols apart.
    ltab_write_label(s.f.table, 2, 11 + 1021, 0, 12);     // same bucket
    ltab_write_named_label(s.f.table, 12, 3, 4, "x");
    s.f.unit_sections = {{0, 16, 2, 4, 6}, {3, 0, 0, 8, 0}};
    // Records in table_tail come behind the section sizes. These two symbols therefore raise asden
    // from 4 to 6 but leave asdtn at 4.
    ltab_write_symbol(s.f.table_tail, 8, 20, 3, 0, 0x01, "dat");
    ltab_write_symbol(s.f.table_tail, 11, 21, 0, 0, 0x00, "ext");
    ASSERT_EQ(ltab_write_function(s.f.table_tail, function_record(10, "main")), 0);
    s.f.export_count = 2;
    s.f.import_count = 3;
    // The word is spread over rt_map with its highest byte first: 0x80 goes to entry 0 and 0x01 to
    // entry 3.
    s.f.rt_used[0] = 0x80000001u;
    s.f.last_label = 1500;
    Stopped st = setup(s);
    ASSERT_EQ(st.code, -1) << st.out;
    em_run& r = s.h.r();

    EXPECT_EQ(r.asmcn, 7);     // six labels and the function record
    EXPECT_EQ(r.asdtn, 4);     // the labels before the section-size record
    EXPECT_EQ(r.asden, 6);
    // The counter comes from last_label, not from the highest label in the stream, which is 1032.
    EXPECT_EQ(r.labno, 1500u);
    EXPECT_EQ(r.xdsn, 2u);
    EXPECT_EQ(r.xrsn, 3u);
    EXPECT_EQ(r.rt_map[0], 0x80);
    EXPECT_EQ(r.rt_map[3], 0x01);

    em_symbol& a = em_find_label(r, 11);
    EXPECT_EQ(a.offset, 8);
    EXPECT_EQ(em_find_label(r, 11 + 1021).offset, 12);
    em_symbol& x = em_find_label(r, 12);
    EXPECT_EQ(x.type, 5);
    EXPECT_EQ(x.secno, 3);
    EXPECT_EQ(x.name, "x");
    em_symbol& d = em_find_label(r, 20);
    EXPECT_EQ(d.type, 8);
    EXPECT_EQ(d.asyminfo, 0x01);
    EXPECT_EQ(d.name, "dat");

    em_symbol& f = em_find_label(r, 10);
    // Label 10 was written without a name. Its name and function index come from the function
    // record that refers to it, while the type stays that of the label.
    EXPECT_EQ(f.type, 1);
    EXPECT_EQ(f.name, "main");
    EXPECT_EQ(f.funcnum, 0);
    ASSERT_EQ(r.functions.size(), 1u);
    const em_function& fn = r.functions[0];
    EXPECT_EQ(fn.ctmpsz, 6);
    EXPECT_EQ(fn.reglist, 0x3030);
    EXPECT_EQ(fn.f_flg, 0x10);
    EXPECT_EQ(fn.froffset, 4);
    EXPECT_EQ(fn.f_maxexpno, 77u);
    EXPECT_EQ(fn.f_secno, 0);
    EXPECT_EQ(fn.savesz, 0);
    // The function record's own symbol record: section and ASYMINFO of its
    // label, not hashed in its place.
    em_symbol& rec = em_symbol_at(r, r.symbol_count - 1);
    EXPECT_EQ(rec.type, 12);
    EXPECT_EQ(rec.secno, 0);
    EXPECT_EQ(rec.funcnum, -1);

    em_section& s0 = em_find_section(r, 0);
    // A unit_sections row is the section number followed by its four area sizes, so {0, 16, 2, 4,
    // 6} fills areas 0 to 3 in that order.
    EXPECT_EQ(s0.area_size[0], 16u);
    EXPECT_EQ(s0.area_size[1], 2u);
    EXPECT_EQ(s0.area_size[2], 4u);
    EXPECT_EQ(s0.area_size[3], 6u);
    EXPECT_EQ(em_find_section(r, 3).area_size[2], 8u);
    EXPECT_EQ(r.sections[0].number, 0);   // order of first appearance
    EXPECT_EQ(r.sections[1].number, 3);
    EXPECT_EQ(r.files[em_row_table].ended, 1);
}

TEST(Setup, RunTimeRoutineLabelsNamedWithSuffix) {
    Sections s;
    ASSERT_EQ(setup(s).code, -1);
    em_run& r = s.h.r();
    // The number has to be in place before the first lookup of 0xC001, which makes the symbol and
    // copies entry 0 into erefno.
    r.rt_refno[0] = 7;
    em_symbol& a = em_find_label(r, 0xC001);
    EXPECT_EQ(a.name, "$CTOL$3");
    EXPECT_EQ(a.type, 11);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.funcnum, -1);
    EXPECT_EQ(a.erefno, 7);
    EXPECT_EQ(a.symflg & em_symflg_external, em_symflg_external);
    EXPECT_EQ(em_find_label(r, 0xC071).name, "$DIVXSW$3");
    // 0xC000 and 0xC072 are the neighbours of the two labels accepted above, 0xC001 and 0xC071.
    // The labels 0 and 5 lie in the ordinary range but were not written to the table.
    for (std::uint16_t label : {0, 5, 0xC000, 0xC072, 0xC101, 0xFFFF}) {
        Sections k;
        ASSERT_EQ(setup(k).code, -1);
        Stopped st = catch_stop([&] { em_find_label(k.h.r(), label); });
        EXPECT_EQ(st.code, 11) << label;
        EXPECT_EQ(st.out, fixe::message_line("4677 (?)  INTERNAL ERROR\n")) << label;
    }
}

TEST(Setup, BadTablesStopWithTheirNumbers) {
    struct Case {
        const char* what;
        std::function<void(fixe::Fixture&)> make;
        const char* line;
    } cases[] = {
        {"kind 13", [](fixe::Fixture& f) { f.table.push_back(13); }, "4671 (?)  INTERNAL ERROR"},
        {"kind 0", [](fixe::Fixture& f) { f.table.push_back(0); }, "4671 (?)  INTERNAL ERROR"},
        {"kind 16", [](fixe::Fixture& f) { f.table.push_back(16); }, "4671 (?)  INTERNAL ERROR"},
        {"cut short", [](fixe::Fixture& f) { f.table = {1, 0, 5, 0}; f.end_records = false; },
         "4713 (?)  INTERNAL ERROR"},
        {"no end record", [](fixe::Fixture& f) { f.end_records = false; ltab_write_label(f.table, 1, 1, 0, 0); },
         "4713 (?)  INTERNAL ERROR"},
        {"empty stream", [](fixe::Fixture& f) { f.end_records = false; }, "4713 (?)  INTERNAL ERROR"},
        {"section 260", [](fixe::Fixture& f) { ltab_write_label(f.table, 2, 1, 260, 0); },
         "4712 (?)  INTERNAL ERROR"},
        {"sizes of section 260", [](fixe::Fixture& f) { f.unit_sections = {{260, 0, 0, 0, 0}}; },
         "4712 (?)  INTERNAL ERROR"},
        {"function without label", [](fixe::Fixture& f) { ltab_write_function(f.table_tail, function_record(9, "f")); },
         "4684 (?)  INTERNAL ERROR"},
        {"513 functions",
         [](fixe::Fixture& f) {
             // One function more than the 512 that the next test accepts. Each gets a label of its
             // own, so the run does not stop earlier with 4684 for a missing label.
             for (int i = 1; i <= 513; ++i) {
                 ltab_write_label(f.table, 1, static_cast<std::uint16_t>(i), 0, 0);
                 ltab_write_function(f.table_tail, function_record(static_cast<std::uint16_t>(i), "f"));
             }
         },
         "4672 (?)  INTERNAL ERROR"},
        {"29 symbol blocks",
         [](fixe::Fixture& f) {
             // 28 blocks of 1820 symbols hold 50960, and the one label more needs a 29th block.
             // The numbers stay below 65536, so the cast keeps them distinct.
             for (int i = 0; i < 28 * 1820 + 1; ++i) ltab_write_label(f.table, 2, static_cast<std::uint16_t>(i), 0, 0);
         },
         "4724 (?)  INTERNAL ERROR"},
    };
    for (const Case& c : cases) {
        Sections s;
        c.make(s.f);
        // The fixture must be altered before this call, because setup writes the file first and
        // then reads it.
        Stopped st = setup(s);
        EXPECT_EQ(st.code, 11) << c.what;
        EXPECT_EQ(st.out, fixe::message_line(std::string(c.line) + "\n")) << c.what;
    }
}

TEST(Setup, FiveHundredTwelveFunctionsAndFullBlocksFit) {
    Sections s;
    // Each function takes two symbols, one for its label and one for its record, so this loop
    // accounts for 1024 of the 50960.
    for (int i = 1; i <= 512; ++i) {
        ltab_write_label(s.f.table, 1, static_cast<std::uint16_t>(i), 0, 0);
        ASSERT_EQ(ltab_write_function(s.f.table_tail, function_record(static_cast<std::uint16_t>(i), "f")), 0);
    }
    // A label record is nine bytes long, so the division counts the labels written so far,
    // including the 512 function labels. Stopping at 50960 - 512 leaves room for just the 512
    // function records in the tail. Starting at 1024 keeps clear of the function labels 1 to 512.
    for (int i = 1024; s.f.table.size() / 9 < 28 * 1820 - 512; ++i)
        ltab_write_label(s.f.table, 2, static_cast<std::uint16_t>(i), 0, 0);
    Stopped st = setup(s);
    EXPECT_EQ(st.code, -1) << st.out;
    EXPECT_EQ(s.h.r().functions.size(), 512u);
    EXPECT_EQ(s.h.r().symbol_count, 28 * 1820);
    // Function indices count from 0 in record order, so the 512th function has index 511.
    EXPECT_EQ(em_find_label(s.h.r(), 512).funcnum, 511);
}

}  // namespace
