// Branch sizes, the branch, jump, call and system rows, and the function
// entry. Units are laid out as the compiler passes lay them out (longest
// branch forms, assumed entry size) in fixture E; qzemit's object code is
// judged by qzasm, which assembles qzemit's own assembly text of the same
// unit, and every run's sizes must agree with what branch-size selection
// counted (the size check at the end of the object).
#include "emit/tests/insn_run.h"
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace emit;
using emtest::catch_stop;
using emtest::code_of;
using emtest::insn;
using emtest::Sections;
using emtest::Stopped;
using fixe::Fixture;
using qztest::Bytes;
using qztest::from_hex;

void add(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

bool contains(const Bytes& obj, const Bytes& want) {
    return std::search(obj.begin(), obj.end(), want.begin(), want.end()) != obj.end();
}

const char* const cpu_names[8] = {"v10", "v10e", "v20xn", "v20xa", "v480n", "v480a", "v400n", "v400a"};

ea_rec reg(std::uint8_t code) {
    ea_rec e;
    e.mode = ea_reg << 4;
    e.reg = code;
    return e;
}

// A unit of code laid out as the earlier passes lay it out: each section's
// location counts the longest forms; labels, branches and function entries
// go into the table and location streams beside the pseudo records.
struct Unit {
    Fixture f;
    int section = -1;
    std::map<int, std::uint32_t> at;   // location per section
    std::string prg;                   // embedded assembly text (".PRG") of an assembly run

    explicit Unit(int cpu, int mod = 4) {
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.c.MOD = static_cast<std::int16_t>(mod);
        f.unit_sections.clear();
    }
    std::uint32_t& here() { return at[section]; }
    void in_section(int number) {
        section = number;
        at.emplace(number, 0);
        add(f.pcode, {0xF7, 0x00, 0x00, static_cast<std::uint8_t>(number)});
    }
    void label(std::uint16_t n, int table_kind = 2) {
        add(f.pcode, {0xFC, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        ltab_write_label(f.table, static_cast<std::uint8_t>(table_kind), n, static_cast<std::uint16_t>(section), here());
        loc_write_label(f.loc, n);
    }
    void branch(int condition, std::uint16_t target) {
        add(f.pcode, {0xFE, static_cast<std::uint8_t>(condition), static_cast<std::uint8_t>(target >> 8),
                      static_cast<std::uint8_t>(target), 0, 0, 0, 0});
        std::uint8_t size = condition <= 1 ? 4 : 6;
        loc_write_branch(f.loc, size, here(), target);
        here() += size;
    }
    void bbsr(std::uint16_t target) {
        add(f.pcode, {0xEE, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target), 0, 0, 0, 0, 0});
        loc_write_branch(f.loc, 4, here(), target);
        here() += 4;
    }
    void code(const Bytes& record, std::uint32_t length) {
        add(f.pcode, record);
        here() += length;
    }
    void rts(int n = 1) {
        for (int k = 0; k < n; ++k) code(insn(0x54, 0, 0, {}), 2);
    }
    // A function: its label (table kind 1, with its function record) and
    // its ENTRY, laid out with the assumed entry size.
    void function(std::uint16_t n, std::uint16_t reglist, std::uint32_t frame, std::uint8_t flags = 0) {
        add(f.pcode, {0xFC, 0x03, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        ltab_write_label(f.table, 1, n, static_cast<std::uint16_t>(section), here());
        loc_write_label(f.loc, n);
        ltab_rec fn;
        fn.kind = 12;
        fn.label = n;
        fn.frame_size = frame;
        fn.save_mask = reglist;
        fn.flags = flags;
        fn.name = "f" + std::to_string(n);
        ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
        add(f.pcode, {0xFD});
        loc_write_entry(f.loc, static_cast<std::uint16_t>(section));
        here() += 0x22;
    }
    // The table's end records: each section's longest size.
    void finish() {
        f.unit_sections.clear();
        for (const auto& [number, size] : at) {
            ltab_section_row row;
            row.section = static_cast<std::uint16_t>(number);
            row.code = size;
            f.unit_sections.push_back(row);
        }
    }
};

struct Outcome {
    qztest::RunResult object;
    Bytes obj;
    std::vector<std::string> source;
    Bytes assembled;
};

// The unit as an object (COD 1) and as assembly text (COD 2) that qzasm
// assembles; both must succeed and give the same code bytes.
Outcome judged(Unit& u) {
    u.finish();
    Outcome o;
    o.object = u.f.run();
    EXPECT_EQ(o.object.exit_code, 1) << o.object.out;
    o.obj = u.f.dir.read("h.obj");
    Fixture& f = u.f;
    std::remove(f.dir.file("h.ilc").c_str());
    f.c.COD = 2;
    f.text.output = "h.src";
    if (!f.dir.exists("h.PRG")) f.dir.write("h.PRG", u.prg);
    qztest::RunResult text = f.run();
    EXPECT_EQ(text.exit_code, 1) << text.out;
    std::string src = f.dir.read_text("h.src");
    o.source = asmtest::text_lines(src);
    int cpu = f.c.CPU;
    asmtest::Run a = asmtest::qzasm(f.dir, {"h.src", std::string("-cpu=") + cpu_names[cpu]});
    EXPECT_EQ(a.exit, 0) << a.out << src;
    o.assembled = f.dir.read("h.obj");
    EXPECT_EQ(qztest::hex_dump(code_of(o.obj, cpu)), qztest::hex_dump(code_of(o.assembled, cpu))) << src;
    f.c.COD = 1;
    f.text.output = "h.obj";
    return o;
}

// ---------------------------------------------------------------------
// Branch-size selection, in the test's own process: the sizes it stores
// ---------------------------------------------------------------------

// The unit's files and control block for a run in the test's own process.
void load(Sections& s, Unit& u) {
    u.finish();
    s.f.pcode = u.f.pcode;
    s.f.table = u.f.table;
    s.f.table_tail = u.f.table_tail;
    s.f.loc = u.f.loc;
    s.f.unit_sections = u.f.unit_sections;
    s.h.ctl.CPU = u.f.c.CPU;
    s.h.ctl.MOD = u.f.c.MOD;
    s.h.ctl.COD = u.f.c.COD;
    s.h.ctl.SPD = u.f.c.SPD;
    s.h.ctl.FRM = u.f.c.FRM;
    if (u.f.c.COD == 2) {
        s.h.ctl.prg_name = s.f.dir.file("h.PRG");
        s.f.dir.write("h.PRG", u.prg);
    }
    s.write();
}

// Runs set-up and branch-size selection on the unit; the stored sizes.
std::vector<int> selected(Unit& u, int count, Stopped* stop = nullptr) {
    Sections s;
    load(s, u);
    std::vector<int> sizes;
    Stopped st = catch_stop([&] {
        em_setup(s.h.r());
        em_branch_optimise(s.h.r());
        for (int k = 0; k < count; ++k) sizes.push_back(em_bsize_get(s.h.r()));
    });
    if (stop) *stop = st;
    else EXPECT_EQ(st.code, -1) << st.out;
    return sizes;
}

// A backward BNE whose 8-bit displacement would be d (from the end of its
// 2-byte form), and a forward one of +d.
void backward(Unit& u, int d) {
    u.in_section(0);
    u.label(1);
    u.rts((-d - 2) / 2);
    u.branch(6, 1);
    u.rts();
}
void forward(Unit& u, int d) {
    u.in_section(0);
    u.label(1);
    u.branch(6, 2);
    u.rts(d / 2);
    u.label(2);
    u.rts();
}
void shaped(Unit& u, bool back, int d) { back ? backward(u, d) : forward(u, d); }

TEST(EmitBranchSizes, DisplacementBoundsOnCpu5) {
    struct Case {
        bool back;
        int d;
        int stored;
        const char* head;   // the branch's first bytes
    } cases[] = {
        {true, -128, 0, "46 80"},     {true, -130, 1, "58 60 FF 7C"},
        {false, 126, 0, "46 7E"},     {false, 128, 1, "58 60 00 80"},
    };
    for (const Case& c : cases) {
        Unit u(5), again(5);
        shaped(u, c.back, c.d);
        shaped(again, c.back, c.d);
        EXPECT_EQ(selected(again, 1), std::vector<int>{c.stored}) << c.d;
        Outcome o = judged(u);
        EXPECT_TRUE(contains(code_of(o.obj, 5), from_hex(c.head))) << c.d << "\n" << qztest::hex_dump(code_of(o.obj, 5));
    }
}

TEST(EmitBranchSizes, BaseGroupNeverTakesTheWordForm) {
    for (int cpu : {0, 1}) {
        Unit near(cpu), far(cpu), ahead(cpu), judged_far(cpu);
        backward(near, -128);
        EXPECT_EQ(selected(near, 1), std::vector<int>{0}) << cpu;
        backward(far, -200);
        EXPECT_EQ(selected(far, 1), std::vector<int>{1}) << cpu;
        forward(ahead, 400);
        EXPECT_EQ(selected(ahead, 1), std::vector<int>{1}) << cpu;
        backward(judged_far, -200);
        Outcome o = judged(judged_far);
        // BEQ over a jump.
        EXPECT_TRUE(contains(code_of(o.obj, cpu), from_hex("47 04 5A 00 00 00"))) << cpu;
    }
}

TEST(EmitBranchSizes, ThreeClassesFillTheFirstStoreByte) {
    Unit u(5);
    u.in_section(0);
    u.label(1);
    u.branch(6, 1);           // 8-bit
    u.rts(200);
    u.branch(7, 1);           // 16-bit
    u.rts(20000);
    u.branch(4, 1);           // long
    Sections s;
    load(s, u);
    Stopped st = catch_stop([&] {
        em_setup(s.h.r());
        em_branch_optimise(s.h.r());
    });
    ASSERT_EQ(st.code, -1) << st.out;
    EXPECT_EQ(s.h.r().files[em_row_bsize].buffer[0], 0x18);
    // The program area lost 4 and 2 bytes.
    EXPECT_EQ(s.h.r().sections[0].area_size[0], 6u + 400u + 6u + 40000u + 6u - 6u);
}

TEST(EmitBranchSizes, OtherSectionsAndEmbeddedTextAreLong) {
    for (int cpu : {1, 2, 5}) {
        Unit u(cpu);
        u.in_section(0);
        u.label(1);
        u.branch(6, 2);
        u.branch(6, 1);
        u.in_section(1);
        u.label(2);
        u.rts();
        EXPECT_EQ(selected(u, 2), (std::vector<int>{cpu <= 1 ? 1 : 2, 0})) << cpu;
    }
    for (int cpu : {1, 5}) {
        Unit u(cpu);
        u.f.c.COD = 2;
        u.prg = "        NOP\n";
        u.in_section(0);
        u.label(1);
        u.branch(6, 1);
        u.bbsr(1);
        EXPECT_EQ(selected(u, 2), (std::vector<int>(2, cpu <= 1 ? 1 : 2))) << cpu;
        Unit plain(cpu);
        plain.f.c.COD = 2;
        plain.in_section(0);
        plain.label(1);
        plain.branch(6, 1);
        plain.bbsr(1);
        EXPECT_EQ(selected(plain, 2), (std::vector<int>{0, 0})) << cpu;
    }
}

TEST(EmitBranchSizes, EntryBudgetKeepsBackwardSizes) {
    auto unit = [](Unit& u) {
        u.in_section(0);
        u.label(1);
        u.branch(6, 1);
        u.rts(80);
        u.branch(7, 1);
        u.label(2);
        u.branch(6, 1);
        u.branch(6, 2);
        u.rts(16500);
        u.branch(0, 2);
        u.branch(2, 1);
    };
    Unit free_run(5), tight(5), whole(5);
    unit(free_run);
    unit(tight);
    unit(whole);
    std::vector<int> unlimited = selected(free_run, 6);
    EXPECT_EQ(unlimited, (std::vector<int>{0, 1, 1, 0, 2, 2}));
    ::setenv("QZEMIT_BRANCH_ENTRIES", "2", 1);
    std::vector<int> budget = selected(tight, 6);
    ::unsetenv("QZEMIT_BRANCH_ENTRIES");
    EXPECT_EQ(budget, unlimited);
    judged(whole);
}

TEST(EmitBranchSizes, AreasPastTheAddressSpace) {
    for (int cod : {1, 2}) {
        Unit u(2, 0);
        u.in_section(0);
        u.label(1);
        u.rts();
        u.finish();
        u.f.unit_sections[0].cnst = 0x8000;
        u.f.unit_sections[0].data = 0x7FFF;
        u.f.c.COD = static_cast<std::int16_t>(cod);
        if (cod == 2) u.f.dir.write("h.PRG", "");
        qztest::RunResult r = u.f.run();
        std::string line = fixe::message_line("3200 (F)  OBJECT SIZE OVERFLOW");
        if (cod == 1) {
            EXPECT_EQ(r.exit_code, 9) << r.out;
            EXPECT_TRUE(fixe::has_line(r, line)) << r.out;
            EXPECT_FALSE(u.f.dir.exists("h.obj"));
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_FALSE(fixe::has_line(r, line)) << r.out;
        }
    }
}

}  // namespace
