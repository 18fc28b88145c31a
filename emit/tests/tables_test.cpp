// The output pass's stores and tables, in this process: the branch-size
// store, section numbering and names, saved-register lists, the file
// table's buffer shapes and the bounded section reads.
#include "emit/tests/in_process.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace emit;
using emtest::catch_stop;
using emtest::Here;
using emtest::Sections;
using emtest::Stopped;

// ------------------------------------------------------------ branch sizes

TEST(BranchSizeStore, FourValuesToAByteHighestFirst) {
    Here h;
    em_bsize_init(h.r());
    for (int v : {3, 2, 1, 0, 3}) em_bsize_put(h.r(), v);
    const std::vector<std::uint8_t>& b = h.r().files[em_row_bsize].buffer;
    // 3, 2, 1, 0 are the bit pairs 11 10 01 00, which make 0xE4. The fifth value opens a new byte
    // and sits in its top two bits, giving 0xC0.
    EXPECT_EQ(b[0], 0xE4);
    EXPECT_EQ(b[1], 0xC0);
    // The rewind turns the store from writing to reading; the values then come back in the order
    // they were put.
    em_bsize_rewind(h.r());
    for (int v : {3, 2, 1, 0, 3}) EXPECT_EQ(em_bsize_get(h.r()), v);
}

TEST(BranchSizeStore, SpillFileKeepsOrderAndStopsPastTheEnd) {
    // 2048 values at four to a byte fill 512 bytes. The spill file appears only when a further
    // value needs room, not when the buffer has just become full.
    for (int n : {3000, 2048, 2049}) {   // spilled, a buffer's end exactly, one more
        Here h;
        em_bsize_init(h.r());
        // The term i / 5 shifts the pattern every five values: it starts 0, 3, 2, 1, 0, 0, 3. The
        // sequence thus does not simply repeat from byte to byte, and a lost or swapped byte would
        // be noticed.
        for (int i = 0; i < n; ++i) em_bsize_put(h.r(), (i * 7 + i / 5) & 3);
        EXPECT_EQ(h.r().bsize_spilled, n > 2048);
        EXPECT_EQ(h.dir.exists("h.TM1"), n > 2048);
        em_bsize_rewind(h.r());
        for (int i = 0; i < n; ++i) ASSERT_EQ(em_bsize_get(h.r()), (i * 7 + i / 5) & 3) << i << " of " << n;
        Stopped s = catch_stop([&] { em_bsize_get(h.r()); });
        EXPECT_EQ(s.code, 11);
        EXPECT_EQ(s.out, fixe::message_line("4714 (?)  INTERNAL ERROR\n"));
        // Holds for the spilled runs too: by the time the stop has been caught, the temporary file
        // has been removed.
        EXPECT_FALSE(h.dir.exists("h.TM1"));
    }
}

// One value leaves three unused pairs in its byte. The second read must stop rather than hand one
// of them out, so the end is judged by the number of values and not by whole bytes.
TEST(BranchSizeStore, UnspilledStoreStopsOneValuePastTheLast) {
    Here h;
    em_bsize_init(h.r());
    em_bsize_put(h.r(), 2);
    em_bsize_rewind(h.r());
    EXPECT_EQ(em_bsize_get(h.r()), 2);
    Stopped s = catch_stop([&] { em_bsize_get(h.r()); });
    EXPECT_EQ(s.code, 11);
    EXPECT_NE(s.out.find("4714 (?)"), std::string::npos);
}

// ------------------------------------------------------------ saved registers

TEST(SavedRegisters, DecodedByCpuGroup) {
    // Bit n of the low byte stands for Rn and bit n of the high byte for En; both together make
    // ERn. The list holds n for Rn, 0x10 + n for En and 0x20 + n for ERn, in order of n. For
    // 0x0C04 bit 2 is set in both bytes and gives 0x22, while bit 3 is set only in the high byte
    // and gives 0x13.
    struct Case {
        int cpu;
        std::uint16_t word;
        std::vector<std::uint8_t> regs;
        // The low digit is the number of list entries. The high digit is a mark that depends on
        // the CPU code as well as on the registers: two ER registers give 0x22 on code 2, but
        // three give a plain 3.
        int count;
    } cases[] = {
        {5, 0x0C0C, {0x22, 0x23}, 0x22},        // ER2, ER3: only 32-bit
        {2, 0x000C, {2, 3}, 2},                 // R2, R3
        {1, 0x0003, {}, 0},                     // R0 and R1 never listed on code 1
        {0, 0x0003, {1}, 1},                    // R0 never listed on code 0
        {0, 0xFF70, {4, 5, 6}, 3},              // the high byte means nothing there
        {5, 0x0C04, {0x22, 0x13}, 0x12},        // ER2 and E3: both kinds
        {2, 0x1C1C, {0x22, 0x23, 0x24}, 3},     // three ER on code 2: no mark
        {2, 0x0C0C, {0x22, 0x23}, 0x22},        // two ER on code 2
        {6, 0x0C0C, {0x22, 0x23}, 0x22},
        {4, 0x8080, {}, 0},                     // bit 7 of each byte is no register
        {3, 0x0303, {}, 0},
        {7, 0x0170, {0x10, 4, 5, 6}, 4},        // E0 and R4-R6: 16-bit parts only
    };
    for (const Case& c : cases) {
        // A new vector for every case, so registers of an earlier case cannot end up in the
        // comparison.
        std::vector<std::uint8_t> out;
        EXPECT_EQ(em_reglist(c.cpu, c.word, out), c.count) << c.cpu << " " << std::hex << c.word;
        EXPECT_EQ(out, c.regs) << c.cpu << " " << std::hex << c.word;
    }
}

// ------------------------------------------------------------ sections

TEST(SectionTable, NamesFromAreaNamesAndTheList) {
    Here h;
    std::string long32(32, 'x');
    h.name(1, "one");
    h.name(65, "G");
    h.name(66, "two");
    h.name(130, "base130");
    h.name(131, long32 + "tail");
    h.name(195, "Z");
    // The sections are added before the names are attached. A list entry whose number has no
    // section cannot be used for a name, as a case of BadNumbersAreasAndIndicesStop shows.
    for (int n : {0, 1, 65, 66, 130, 131, 195}) em_section_add(h.r(), n);
    em_section_names_attach(h.r());
    Stopped s = catch_stop([&] {
        // Areas 0 to 3 have the letters P, C, D and B. Section 0 is the letter alone, and section
        // 1 puts the letter before its list name. From 65 on a group name leads: 66 takes the name
        // of 65 and 131 that of 130. The group of 65 has no area letter, while in the groups of
        // 130 and 195 the letter follows the group name.
        EXPECT_EQ(em_section_name(h.r(), 0, 0), "P");
        EXPECT_EQ(em_section_name(h.r(), 1, 0), "C");
        EXPECT_EQ(em_section_name(h.r(), 0, 1), "Pone");
        EXPECT_EQ(em_section_name(h.r(), 3, 1), "Bone");
        EXPECT_EQ(em_section_name(h.r(), 2, 65), "G");
        EXPECT_EQ(em_section_name(h.r(), 2, 66), "Gtwo");
        EXPECT_EQ(em_section_name(h.r(), 0, 130), "base130P");
        EXPECT_EQ(em_section_name(h.r(), 3, 195), "ZB");
        // Entry 130's name, "D" and entry 131's name cut to 32, then all cut.
        EXPECT_EQ(em_section_name(h.r(), 2, 131), ("base130D" + long32).substr(0, 32));
    });
    // The warning does not stop the run. It also comes out only once, although the last name was
    // cut twice: the 36 characters of entry 131 to 32, then the joined 40 characters to 32 again.
    EXPECT_EQ(s.code, -1);
    EXPECT_EQ(s.out, fixe::message_line("1307 (W)  SECTION NAME TOO LONG\n"));
}

TEST(SectionTable, LongNameWarnedOncePerArea) {
    Here h;
    // With the area letter in front the name has 33 characters, one too many, so the last 'n' is
    // dropped.
    h.name(1, std::string(32, 'n'));
    em_section_add(h.r(), 1);
    em_section_names_attach(h.r());
    Stopped s = catch_stop([&] {
        // Twelve lookups, but only the four of the first round warn; the later rounds return the
        // cut name silently.
        for (int i = 0; i < 3; ++i)
            for (int area = 0; area < 4; ++area)
                EXPECT_EQ(em_section_name(h.r(), area, 1).size(), 32u);
    });
    EXPECT_EQ(s.code, -1);
    std::string line = fixe::message_line("1307 (W)  SECTION NAME TOO LONG\n");
    EXPECT_EQ(s.out, line + line + line + line);
    // Exactly 32 characters in all: no warning.
    Here k;
    k.name(2, std::string(31, 'n'));
    em_section_add(k.r(), 2);
    em_section_names_attach(k.r());
    s = catch_stop([&] { EXPECT_EQ(em_section_name(k.r(), 0, 2).size(), 32u); });
    EXPECT_EQ(s.out, "");
}

TEST(SectionTable, BadNumbersAreasAndIndicesStop) {
    struct Case {
        const char* what;
        // Each call is expected to stop with the same number, 4712, whichever of the section
        // routines finds the fault.
        std::function<void(em_run&)> call;
    } cases[] = {
        {"add 260", [](em_run& r) { em_section_add(r, 260); }},
        {"find 260", [](em_run& r) { em_find_section(r, 260); }},
        {"find absent", [](em_run& r) { em_find_section(r, 7); }},
        {"size 260", [](em_run& r) { em_size_get(r, 0, 260); }},
        {"advance 260", [](em_run& r) { em_size_advance(r, 0, 260, 1); }},
        {"loc 260", [](em_run& r) { em_loc_get(r, 1, 260); }},
        {"index 260", [](em_run& r) { em_section_index(r, 0, 260); }},
        {"name 260", [](em_run& r) { em_section_name(r, 0, 260); }},
        {"area 4", [](em_run& r) { em_size_get(r, 4, 0); }},
        {"area -1", [](em_run& r) { em_area_count(r, -1); }},
        {"no index", [](em_run& r) { em_section_index(r, 2, 0); }},
        {"no list entry", [](em_run& r) { em_section_name(r, 0, 3); }},
        {"list entry without a section", [](em_run& r) { em_section_name(r, 0, 4); }},
        {"no group entry", [](em_run& r) { em_section_name(r, 0, 65); }},
    };
    for (const Case& c : cases) {
        Here h;
        // The one list entry belongs to section 4, which is not added, while sections 3 and 65 are
        // added without an entry. This gives the last three cases their two halves: a section
        // without a name and a name without a section. No sections have been numbered either,
        // which is what the "no index" case needs.
        h.name(4, "four");
        em_section_add(h.r(), 0);
        em_section_add(h.r(), 3);
        em_section_add(h.r(), 65);
        em_section_names_attach(h.r());
        Stopped s = catch_stop([&] { c.call(h.r()); });
        EXPECT_EQ(s.code, 11) << c.what;
        EXPECT_EQ(s.out, fixe::message_line("4712 (?)  INTERNAL ERROR\n")) << c.what;
    }
}

TEST(SectionTable, ObjectSectionsNumberedProgramAreasFirst) {
    Here h;
    em_section& a = em_section_add(h.r(), 5);
    // The reference a is still written through after this second add, so em_section_add must not
    // move the sections that already exist.
    em_section& b = em_section_add(h.r(), 2);
    a.area_size[0] = 4;
    a.area_size[2] = 8;
    b.area_size[0] = 2;
    b.area_size[3] = 6;
    // Only areas with a size get an object section. Numbering goes area by area and, within an
    // area, in the order the sections were added: area 0 gives 0 to section 5 and 1 to section 2,
    // then area 2 of section 5 gets 2 and area 3 of section 2 gets 3.
    EXPECT_EQ(em_number_sections(h.r()), 4);
    EXPECT_EQ(em_section_index(h.r(), 0, 5), 0);
    EXPECT_EQ(em_section_index(h.r(), 0, 2), 1);
    EXPECT_EQ(em_section_index(h.r(), 2, 5), 2);
    EXPECT_EQ(em_section_index(h.r(), 3, 2), 3);
    EXPECT_EQ(em_area_count(h.r(), 0), 2);
    EXPECT_EQ(em_area_count(h.r(), 1), 0);
}

TEST(SectionTable, SizePastTheAddressSpaceIsObjectSizeOverflow) {
    Here h;
    h.ctl.MOD = 0;
    em_section_add(h.r(), 0);
    // The limit applies to the sum over the areas. 0x8000 + 0x7FFF = 0xFFFF still fits, and the
    // single byte added to a third area makes 0x10000 and stops the run.
    em_size_advance(h.r(), 0, 0, 0x8000);
    em_size_advance(h.r(), 1, 0, 0x7FFF);
    EXPECT_EQ(em_size_get(h.r(), 0, 0), 0x8000u);
    Stopped s = catch_stop([&] { em_size_advance(h.r(), 2, 0, 1); });
    EXPECT_EQ(s.code, 9);
    EXPECT_EQ(s.out, fixe::message_line("3200 (F)  OBJECT SIZE OVERFLOW\n"));
    // Assembly output has no such limit.
    Here k;
    k.ctl.MOD = 0;
    k.ctl.COD = 2;
    em_section_add(k.r(), 0);
    // The same total that stopped the object run above, here reached in one step and accepted.
    em_size_advance(k.r(), 0, 0, 0x10000);
    EXPECT_EQ(em_size_get(k.r(), 0, 0), 0x10000u);
}

// ------------------------------------------------------------ file table

TEST(FileTable, ListingLineBufferFollowsTheWidth) {
    struct Case {
        int wid, size;
    } cases[] = {{0, 142}, {20, 134}, {79, 134}, {80, 82}, {132, 134}, {255, 257}, {256, 134}};
    // The buffer is the line width plus two, and end marks the width itself. Widths from 80 to 255
    // are taken as given, so 80 gives 82 and 255 gives 257. The other non-zero widths tried, 20,
    // 79 and 256, fall back to 132 and so to 134; width 0 gives a line of 140.
    for (const Case& c : cases) {
        Here h;
        h.ctl.WID = static_cast<std::int16_t>(c.wid);
        em_open(h.r(), em_row_listing);
        const em_file_row& f = h.r().files[em_row_listing];
        EXPECT_EQ(f.size, c.size) << c.wid;
        EXPECT_EQ(f.buffer.size(), static_cast<std::size_t>(c.size)) << c.wid;
        EXPECT_EQ(f.end, static_cast<std::size_t>(c.size - 2)) << c.wid;
        EXPECT_EQ(f.buffer[0], ' ');
        em_close(h.r(), em_row_listing);
    }
}

TEST(FileTable, ObjectAndAssemblyRowsShaped) {
    Here h;
    em_open(h.r(), em_row_object);
    const em_file_row& o = h.r().files[em_row_object];
    EXPECT_EQ(o.buffer.size(), 759u);
    // The fill limit is far below the buffer's size, so code that fills this row has to go by end
    // and not by the size of the buffer.
    EXPECT_EQ(o.end, 254u);
    EXPECT_EQ(o.cur, 0u);
    EXPECT_EQ(o.open, 1);
    EXPECT_FALSE(h.dir.exists("h.obj"));   // only under its temporary name
    Here k;
    k.ctl.COD = 2;
    em_open(k.r(), em_row_assembly);
    const em_file_row& a = k.r().files[em_row_assembly];
    EXPECT_EQ(a.buffer.size(), 256u);
    EXPECT_EQ(a.end, 254u);
    // Index 255 lies behind end, so the blanks cover the whole buffer and not just the part that
    // is filled with text.
    EXPECT_EQ(a.buffer[255], ' ');
}

TEST(FileTable, RowsThatCannotBeOpenedReadOrClosed) {
    struct Case {
        const char* what;
        std::function<void(em_run&)> call;
        // Code 11 goes with the internal errors, where a row is used in a way it does not allow.
        // Code 9 goes with the (F) message, where the row is right but its file cannot be opened.
        int code;
        std::string line;
    } cases[] = {
        {"open row 1", [](em_run& r) { em_open(r, em_row_bsize); }, 11, "4787 (?)  INTERNAL ERROR"},
        {"open row 9", [](em_run& r) { em_open(r, 9); }, 11, "4787 (?)  INTERNAL ERROR"},
        {"close row 1", [](em_run& r) { em_close(r, em_row_bsize); }, 11, "4789 (?)  INTERNAL ERROR"},
        {"read row 3", [](em_run& r) { std::uint8_t b; em_read(r, em_row_object, &b, 1); }, 11,
         "4788 (?)  INTERNAL ERROR"},
        {"read 0 bytes", [](em_run& r) { std::uint8_t b; em_read(r, em_row_pcode, &b, 0); }, 11,
         "4788 (?)  INTERNAL ERROR"},
        {"read closed row", [](em_run& r) { std::uint8_t b; em_read(r, em_row_pcode, &b, 1); }, 11,
         "4788 (?)  INTERNAL ERROR"},
        {"open absent input", [](em_run& r) { em_open(r, em_row_pcode); }, 9,
         "3300 (F)  CANNOT OPEN INTERNAL FILE"},
    };
    for (const Case& c : cases) {
        // Here provides no input file, so the pseudo code row is closed in the read cases and its
        // open fails in the last one.
        Here h;
        Stopped s = catch_stop([&] { c.call(h.r()); });
        EXPECT_EQ(s.code, c.code) << c.what;
        EXPECT_EQ(s.out, fixe::message_line(c.line + "\n")) << c.what;
    }
}

TEST(FileTable, EmptySectionEndsAtTheFirstRead) {
    Sections s;
    s.write();
    em_open(s.h.r(), em_row_pcode);
    std::uint8_t b[4];
    // An empty section can be opened like any other. The first read returns 0 and marks the row as
    // ended, without a stop.
    EXPECT_EQ(em_read(s.h.r(), em_row_pcode, b, 4), 0);
    EXPECT_EQ(s.h.r().files[em_row_pcode].ended, 1);
    em_close(s.h.r(), em_row_pcode);
}

TEST(FileTable, SectionReadsStopAtTheSectionsEnd) {
    Sections s;
    s.f.pcode = {1, 2, 3, 4, 5, 6};
    s.f.loc = {0xAA, 0xBB};
    s.write();
    em_run& r = s.h.r();
    em_open(r, em_row_pcode);
    // Numbers are stored with their highest byte first. These two reads use up exactly the six
    // bytes of the section.
    EXPECT_EQ(em_read_u32(r, em_row_pcode), 0x01020304u);
    EXPECT_EQ(em_read_u16(r, em_row_pcode), 0x0506u);
    std::uint8_t b[4];
    EXPECT_EQ(em_read(r, em_row_pcode, b, 1), 0);   // the common section is not read
    // The pseudo code row is still open here: the two rows keep separate positions and can be read
    // side by side.
    em_open(r, em_row_loc);
    EXPECT_EQ(em_read_u8(r, em_row_loc), 0xAA);
    // A read that asks for more than is left is a short read.
    Stopped st = catch_stop([&] { em_read(r, em_row_loc, b, 2); });
    // Only 0xBB was left for a read of two bytes. A read that starts exactly at the end returns 0,
    // as above, but one that runs over the end in the middle stops the run.
    EXPECT_EQ(st.code, 11);
    EXPECT_EQ(st.out, fixe::message_line("4713 (?)  INTERNAL ERROR\n"));
}

TEST(FileTable, TableReadsNeverEndQuietly) {
    Sections s;
    s.f.table = {6, 0};
    // Without this the fixture would add its end records behind the two bytes, and the read below
    // would find enough data.
    s.f.end_records = false;
    s.write();
    em_run& r = s.h.r();
    em_open(r, em_row_table);
    EXPECT_EQ(em_read_u8(r, em_row_table), 6);
    // After the kind byte one byte is left, half of the number asked for.
    Stopped st = catch_stop([&] { em_read_u16(r, em_row_table); });
    EXPECT_EQ(st.code, 11);
    EXPECT_EQ(st.out, fixe::message_line("4713 (?)  INTERNAL ERROR\n"));
}

}  // namespace
