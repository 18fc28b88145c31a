// Branch sizes, the branch, jump, call and system rows, and the function
// entry. Units are laid out as the compiler passes lay them out (longest
// branch forms, assumed entry size) in fixture E; qzemit's object code is
// judged by qzasm, which assembles qzemit's own assembly text of the same
// unit, and every run's sizes must agree with what branch-size selection
// counted (the size check at the end of the object).
#include "emit/tests/insn_run.h"
#include "emit/tests/unit_layout.h"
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
using emtest::Unit;
using fixe::Fixture;
using qztest::Bytes;
using qztest::from_hex;


bool contains(const Bytes& obj, const Bytes& want) {
    return std::search(obj.begin(), obj.end(), want.begin(), want.end()) != obj.end();
}

const char* const cpu_names[8] = {"v10", "v10e", "v20xn", "v20xa", "v480n", "v480a", "v400n", "v400a"};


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
    s.f.import_count = u.f.import_count;
    std::copy(std::begin(u.f.rt_used), std::end(u.f.rt_used), std::begin(s.f.rt_used));
    s.h.ctl.CPU = u.f.c.CPU;
    s.h.ctl.MOD = u.f.c.MOD;
    s.h.ctl.COD = u.f.c.COD;
    s.h.ctl.SPD = u.f.c.SPD;
    s.h.ctl.FRM = u.f.c.FRM;
    s.h.ctl.source = "h.c";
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

namespace {

// ---------------------------------------------------------------------
// Function entry
// ---------------------------------------------------------------------

// A function of label 10 whose entry is the ENTRY row, then RTS.
void entry_unit(Unit& u, std::uint16_t reglist, std::uint32_t frame) {
    u.in_section(0);
    u.function(10, reglist, frame);
    u.rts();
}

TEST(EmitEntry, SavesAndFrames) {
    struct Case {
        int cpu, spd;
        std::uint16_t reglist;
        std::uint32_t frame;
        const char* bytes;   // the entry, then RTS
    } cases[] = {
        {5, 0, 0x3030, 6, "01 10 6D F4 1B 97 1B 87 54 70"},
        {6, 0, 0x0000, 4, "1B 97 54 70"},
        {6, 0, 0x0000, 5, "79 37 00 05 54 70"},
        {1, 0, 0x0000, 7, "79 00 00 07 19 07 54 70"},
        {1, 0, 0x0400, 7, "79 02 00 07 19 27 54 70"},
        {4, 0, 0x0084, 2, "6D F2 02 31 01 00 6D F1 02 21 01 00 6D F1 1B 87 54 70"},
        {5, 1, 0x0909, 0, "01 00 6D F0 01 00 6D F3 54 70"},
        {5, 1, 0x040E, 0, "6D F1 01 00 6D F2 6D F3 54 70"},
        {5, 0, 0x0909, 0, "01 30 6D F0 54 70"},
        {5, 1, 0x0109, 0, "01 00 6D F0 6D F3 54 70"},
        {2, 0, 0x0303, 0, "01 00 6D F1 01 00 6D F0 54 70"},
        {2, 1, 0x0C1C, 0, "6D F4 01 00 6D F3 01 00 6D F2 54 70"},
        {0, 0, 0x0006, 3, "6D F2 6D F1 1B 87 1B 07 54 70"},
        {7, 0, 0x0000, 100, "7A 37 00 00 00 64 54 70"},
        {3, 0, 0x0000, 6, "1B 97 1B 87 54 70"},
    };
    for (const Case& c : cases) {
        Unit u(c.cpu);
        u.f.c.SPD = static_cast<std::int16_t>(c.spd);
        entry_unit(u, c.reglist, c.frame);
        Outcome o = judged(u);
        EXPECT_EQ(qztest::hex_dump(code_of(o.obj, c.cpu)), qztest::hex_dump(from_hex(c.bytes)))
            << c.cpu << " " << std::hex << c.reglist << " " << c.frame << "\n" << o.object.out;
    }
}

TEST(EmitEntry, SaveRoutineIsImported) {
    Unit u(0);
    u.f.c.FRM = 1;
    u.f.c.OPT = 0;
    u.f.import_count = 1;
    u.f.rt_used[2] = 0x00000002;   // $fp_regsv
    entry_unit(u, 0x000E, 0);
    Outcome o = judged(u);
    EXPECT_EQ(qztest::hex_dump(code_of(o.obj, 0)), qztest::hex_dump(from_hex("5E 00 00 00 54 70")));
    EXPECT_TRUE(contains(o.obj, from_hex("8C 10 C0 0B 24 66 70 5F 72 65 67 73 76 24 33 C1"))) << qztest::hex_dump(o.obj);
    // The JSR's address: a kind-7 item of 16 bits on the import.
    EXPECT_TRUE(contains(o.obj, from_hex("07 00 02 00 10 04 02 00 00 FF"))) << qztest::hex_dump(o.obj);
}

TEST(EmitEntry, MacSaveOnlyWhereThereIsAMultiplyAccumulator) {
    Unit u(6);
    entry_unit(u, 0x0080, 0);
    u.finish();
    qztest::RunResult r = u.f.run();
    EXPECT_EQ(r.exit_code, 11) << r.out;
    EXPECT_NE(r.out.find("4678"), std::string::npos) << r.out;
    EXPECT_FALSE(u.f.dir.exists("h.obj"));
}

// An odd frame that no SUBS allocates in the bytes counted for it (3 on
// the extended group, 7 on CPU codes 3, 5 and 7) stops the pass rather
// than writing an instruction that does not exist. The code generator's
// frames are even.
TEST(EmitEntry, OddFrameWithoutAnInstructionIsRefused) {
    for (auto [cpu, frame] : {std::pair{2, 3u}, std::pair{5, 3u}, std::pair{5, 7u}, std::pair{7, 7u}}) {
        Unit u(cpu);
        entry_unit(u, 0x0000, frame);
        u.finish();
        qztest::RunResult r = u.f.run();
        EXPECT_EQ(r.exit_code, 11) << cpu << " " << frame << "\n" << r.out;
        EXPECT_NE(r.out.find("4790 (?)  INTERNAL ERROR"), std::string::npos) << r.out;
        EXPECT_FALSE(u.f.dir.exists("h.obj"));
    }
}

// The bytes pushed by an entry's code, and the frame it allocates, read
// back from the code: PUSH.W, PUSH.L, STM, a save routine's set, SUBS, SUB
// and MOV/SUB.
struct Effect {
    int pushed = 0;
    std::uint32_t frame = 0;
    bool understood = true;
};
Effect effect_of(const Bytes& c, int cpu, bool frame_pointer) {
    Effect e;
    static const int fp_set[4] = {10, 8, 16, 16}, sp_set[4] = {12, 10, 20, 20};
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> int { return k < c.size() ? c[k] : -1; };
    while (i < c.size()) {
        if (at(i) == 0x6D && (at(i + 1) & 0xF0) == 0xF0) { e.pushed += 2; i += 2; }
        else if (at(i) == 0x01 && at(i + 1) == 0x00 && at(i + 2) == 0x6D) { e.pushed += 4; i += 4; }
        else if (at(i) == 0x01 && (at(i + 1) == 0x10 || at(i + 1) == 0x20 || at(i + 1) == 0x30) && at(i + 2) == 0x6D) {
            e.pushed += 4 * (at(i + 1) / 0x10 + 1);
            i += 4;
        } else if (at(i) == 0x5E) { e.pushed += frame_pointer ? fp_set[cpu] : sp_set[cpu]; i += 4; }
        else if (at(i) == 0x02) { i += 2; }   // STMAC: its PUSH.L follows
        else if (at(i) == 0x1B) { e.frame += (at(i + 1) & 0xF0) == 0x90 ? 4 : (at(i + 1) & 0xF0) == 0x80 ? 2 : 1; i += 2; }
        else if (at(i) == 0x79 && (at(i + 1) == 0x37)) { e.frame += static_cast<std::uint32_t>(at(i + 2) << 8 | at(i + 3)); i += 4; }
        else if (at(i) == 0x7A && at(i + 1) == 0x37) {
            e.frame += static_cast<std::uint32_t>(at(i + 2) << 24 | at(i + 3) << 16 | at(i + 4) << 8 | at(i + 5));
            i += 6;
        } else if (at(i) == 0x79 && at(i + 4) == 0x19) {
            e.frame += static_cast<std::uint32_t>(at(i + 2) << 8 | at(i + 3));
            i += 6;
        } else if (at(i) == 0x54 && at(i + 1) == 0x70) { i += 2; }
        else { e.understood = false; break; }
    }
    return e;
}

// For a table of save masks, SPD, FRM, frames and CPU codes: the entry's
// bytes are the size branch-size selection counted (the object's size
// check passes), and the frame offsets of the function equal what its
// entry pushed.
TEST(EmitEntry, EntrySizesAndFrameOffsetsAgree) {
    const std::uint16_t masks[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x000C, 0x0404, 0x0C0C, 0x1C1C,
                                   0x7C7C, 0x0070, 0x7070, 0x3030, 0x5050, 0x0F0F, 0x0707, 0x0909, 0x0B0B,
                                   0x040E, 0x0109, 0x0303, 0x0202, 0x0101, 0x007E, 0x1010, 0x0E0E, 0x0A0A,
                                   0x0606, 0x0090, 0x30B0, 0x0F8F, 0x0400, 0x0C00};
    const std::uint32_t frames[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 100, 1000};
    int cases = 0;
    for (int cpu = 0; cpu <= 7; ++cpu)
        for (int spd = 0; spd <= 1; ++spd)
            for (int frm = 0; frm <= 1; ++frm)
                for (std::uint16_t mask : masks) {
                    if ((mask & 0x0080) && cpu >= 6) continue;
                    std::uint32_t frame = frames[static_cast<std::size_t>(cases++ % 12)];
                    Unit u(cpu);
                    u.f.c.SPD = static_cast<std::int16_t>(spd);
                    u.f.c.FRM = static_cast<std::int16_t>(frm);
                    u.f.import_count = 2;
                    u.f.rt_used[2] = 0x00000002;   // $fp_regsv
                    u.f.rt_used[3] = 0x80000000;   // $sp_regsv
                    entry_unit(u, mask, frame);
                    Sections s;
                    load(s, u);
                    s.h.ctl.OPT = static_cast<std::int16_t>(frm ? 0 : 1);
                    std::int32_t param_offset = 0;
                    Stopped st = catch_stop([&] {
                        em_setup(s.h.r());
                        em_branch_optimise(s.h.r());
                        param_offset = em_frame_offset(s.h.r(), 0, 10, frm == 0);
                        em_output(s.h.r());
                    });
                    std::string what = "cpu " + std::to_string(cpu) + " spd " + std::to_string(spd) + " frm " +
                                       std::to_string(frm) + " mask " + std::to_string(mask) + " frame " +
                                       std::to_string(frame);
                    ASSERT_EQ(st.code, -1) << what << "\n" << st.out;
                    ASSERT_TRUE(s.h.r().product.commit()) << what;
                    Bytes code = code_of(s.h.dir.read("h.obj"), cpu);
                    const em_function& fn = s.h.r().functions[0];
                    EXPECT_EQ(static_cast<std::int32_t>(code.size()) - 2, fn.entry_size) << what;
                    Effect e = effect_of(code, cpu, frm != 0);
                    ASSERT_TRUE(e.understood) << what << "\n" << qztest::hex_dump(code);
                    std::uint32_t wanted_frame = cpu <= 2 || cpu == 4 || cpu == 6 ? frame & 0xFFFF : frame;
                    EXPECT_EQ(e.frame, wanted_frame) << what << "\n" << qztest::hex_dump(code);
                    // Parameters lie behind the saves: FRM 0 counts the frame
                    // and the saves, FRM 1 addresses locals below the saves.
                    std::int32_t saves = frm == 0 ? param_offset - static_cast<std::int32_t>(frame) : -param_offset;
                    EXPECT_EQ(saves, e.pushed) << what << "\n" << qztest::hex_dump(code);
                }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------
// The rows themselves
// ---------------------------------------------------------------------

using emtest::labelled;

constexpr std::uint8_t JMP = 0x59, JSR = 0x5D, TRAPA = 0x7A, RTS = 0x54, RTE = 0x56, SLEEP = 0x01, CLRMAC = 0x37,
                       NOP = 0xFF, BNE = 0x46, BSR = 0x55;

const std::vector<emtest::InsnCase>& row_cases() {
    static const std::vector<emtest::InsnCase> all = {
        {5, 4, {JMP, 0, {emtest::ind(1)}}, "59 10", "JMP @ER1"},
        {2, 0, {JSR, 0, {emtest::ind(6)}}, "5D 60", "JSR @ER6"},
        {0, 0, {JMP, 0, {emtest::ind(2)}}, "59 20", "JMP @R2"},
        {5, 4, {JMP, 0, {labelled(ea_abs, 0)}}, "5A 00 00 00", "JMP @_x:24"},
        {3, 2, {JSR, 0, {labelled(ea_abs, 0)}}, "5E 00 00 00", "JSR @_x:24"},
        {2, 0, {JMP, 0, {labelled(ea_abs, 0)}}, "5A 00 00 00", "JMP @_x:16"},
        {1, 0, {JSR, 0, {labelled(ea_abs, 0)}}, "5E 00 00 00", "JSR @_x:16"},
        {5, 4, {JSR, 0, {labelled(ea_memind, 0)}}, "5F 00", "JSR @@_x:8"},
        {2, 0, {TRAPA, 0, {emtest::imm(2)}}, "57 20", "TRAPA #2"},
        {5, 4, {RTS, 0, {}}, "54 70", "RTS"},
        {0, 0, {RTE, 0, {}}, "56 70", "RTE"},
        {5, 4, {CLRMAC, 0, {}}, "01 A0", "CLRMAC"},
        {1, 0, {SLEEP, 0, {}}, "01 80", "SLEEP"},
        {7, 4, {NOP, 0, {}}, "00 00", "NOP"},
        {5, 4, {BNE, 0, {emtest::op(ea_pcrel, 0, opf_value, -2)}}, "46 FE", "BNE $:8"},
        {0, 0, {BSR, 0, {emtest::op(ea_pcrel, 0, opf_value, 4)}}, "55 04", "BSR $+6"},
    };
    return all;
}

TEST(EmitBranchRows, BytesAndTexts) { emtest::expect_forms(row_cases()); }

TEST(EmitBranchRows, QzasmAgrees) {
    std::vector<emtest::InsnCase> plain;
    for (const emtest::InsnCase& c : row_cases())
        if (c.insn.ops.empty() || !(c.insn.ops[0].flags & opf_label)) plain.push_back(c);
    emtest::expect_qzasm_agrees(plain);
}

TEST(EmitBranchRows, VectorCallItem) {
    emtest::Object o(5, 4, {{JSR, 0, {labelled(ea_memind, 0)}}});
    ASSERT_EQ(o.st.code, -1) << o.st.out;
    std::vector<objfmt::RelocItem> items = o.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, 7);
    EXPECT_EQ(items[0].width, 8);
    EXPECT_EQ(items[0].address, 1u);
}

TEST(EmitBranchRows, Refusals) {
    emtest::expect_refusals({
        {"TRAPA #4", 2, {TRAPA, 0, {emtest::imm(4)}}, 4941},
        {"TRAPA of a register", 5, {TRAPA, 0, {emtest::reg(1)}}, 4940},
        {"TRAPA on V10E", 1, {TRAPA, 0, {emtest::imm(1)}}, 4678},
        {"CLRMAC on V400A", 7, {CLRMAC, 0, {}}, 4678},
        {"JMP without an operand", 5, {JMP, 0, {}}, 4717},
        {"JMP to a register", 5, {JMP, 0, {emtest::reg(1)}}, 4718},
        // A 24-bit field holds no higher address: cut, it would reach another.
        {"JMP to H'FFFFFF00", 5, {JMP, 0, {emtest::absolute(static_cast<std::int32_t>(0xFFFFFF00u))}}, 4786},
        {"JSR to H'1000000", 7, {JSR, 0, {emtest::absolute(0x1000000)}}, 4786},
        {"BNE to an absolute address", 5, {BNE, 0, {emtest::absolute(4)}}, 4743},
    });
}

// BRANCH and BBSR in the form the sizes chose, laid out and selected as the
// passes do, judged by qzasm.
TEST(EmitBranchRows, ChosenForms) {
    struct Case {
        int cpu;
        int condition;     // -1: BBSR
        bool far;          // 200 bytes ahead
        bool other_section;
        const char* head;
    } cases[] = {
        {2, 6, false, true, "47 04 5A 00 00 00"},
        {5, 6, false, true, "47 04 5A 00 00 00"},
        {2, 6, true, false, "58 60 00 C8"},
        {2, 6, false, false, "46 00"},
        {5, 0, true, false, "5A 00 00 00"},
        {0, 0, true, false, "5A 00 00 00"},
        {5, 1, true, false, "41 00 00 00"},
        {1, -1, true, false, "5E 00 00 00"},
        {2, -1, true, false, "5C 00 00 C8"},
        {2, -1, false, false, "55 00"},
    };
    for (const Case& c : cases) {
        Unit u(c.cpu);
        u.in_section(0);
        u.label(1);
        if (c.condition < 0) u.bbsr(2);
        else u.branch(c.condition, 2);
        if (c.far) u.rts(100);
        if (c.other_section) u.in_section(1);
        u.label(2);
        u.rts();
        Outcome o = judged(u);
        Bytes code = code_of(o.obj, c.cpu);
        Bytes head = from_hex(c.head);
        ASSERT_GE(code.size(), head.size() + 2) << c.cpu << " " << c.condition;
        EXPECT_TRUE(std::equal(head.begin(), head.end(), code.begin()))
            << c.cpu << " " << c.condition << "\n" << qztest::hex_dump(code);
        bool items = !asmtest::bodies(o.obj, objfmt::KIND_RELOCATION).empty();
        bool jump = code[0] == 0x5A || code[0] == 0x5E || code[2] == 0x5A;
        EXPECT_EQ(items, jump) << c.cpu << " " << c.condition;
    }
    // The jump of a branch to another section, and its text.
    auto across = [](Unit& u) {
        u.in_section(0);
        u.label(1);
        u.branch(6, 2);
        u.in_section(1);
        u.label(2);
        u.rts();
    };
    Unit u(2), w(5);
    across(u);
    across(w);
    Outcome o = judged(u);
    EXPECT_TRUE(contains(o.obj, from_hex("A0 0F 07 00 00 00 04 00 10 04 00 00 01 FF 31"))) << qztest::hex_dump(o.obj);
    Outcome wo = judged(w);
    std::vector<std::string> texts;
    for (const std::string& l : wo.source) texts.push_back(emtest::squeezed(l));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "BEQ $+6:8"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "JMP @L2:24"), texts.end());
}

// A short branch whose target is out of reach (the size store edited by
// hand) stops the pass; it never writes a wrong displacement.
TEST(EmitBranchRows, ShortBranchOutOfReach) {
    Unit u(5);
    u.in_section(0);
    u.label(1);
    u.branch(6, 2);
    u.rts(65);
    u.label(2);
    u.rts();
    Sections s;
    load(s, u);
    // The table as the output sees it: labels at their final places, the
    // branch in its 8-bit form.
    Stopped st = catch_stop([&] {
        em_setup(s.h.r());
        em_find_label(s.h.r(), 2).offset = 132;
        s.h.r().sections[0].area_size[0] = 134;
        em_bsize_init(s.h.r());
        em_bsize_put(s.h.r(), 0);
        em_bsize_rewind(s.h.r());
        em_output(s.h.r());
    });
    EXPECT_EQ(st.code, 11) << st.out;
    EXPECT_NE(st.out.find("4781 (?)  INTERNAL ERROR"), std::string::npos) << st.out;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------
// C functions through the whole compiler, linked
// ---------------------------------------------------------------------

TEST(EmitEndToEnd, FunctionsCompileAndLink) {
    struct Case {
        std::vector<std::string> options;
        const char* code;   // the program section: f, g, e
    } cases[] = {
        // f: BRA to itself, RTS; g and e: RTS.
        {{}, "40 FE 54 70 54 70 54 70"},
        // With the frame pointer: PUSH.L ER6, MOV.L ER7,ER6 at every entry,
        // POP.L ER6 before RTS where the end is reached.
        {{"-OPTIMIZE=0"},
         "01 00 6D F6 0F F6 40 00 40 FE 54 70"
         " 01 00 6D F6 0F F6 01 00 6D 76 54 70"
         " 01 00 6D F6 0F F6 40 00 01 00 6D 76 54 70"},
    };
    for (const Case& c : cases) {
        qztest::TempDir dir;
        dir.write("t.c", "void f(void) { for (;;) { } }\nvoid g(void) { }\nvoid e(void) { return; }\n");
        qztest::RunOptions o = emtest::compiler_options(dir);
        std::vector<std::string> args = c.options;
        args.push_back("t.c");
        qztest::RunResult r = qztest::run("qzcc", args, o);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        Bytes obj = dir.read("t.obj");
        EXPECT_EQ(qztest::hex_dump(code_of(obj, 3)), qztest::hex_dump(from_hex(c.code)));
        qztest::RunResult link = qztest::run("qzlink", {"t.obj"}, o);
        EXPECT_EQ(link.exit_code, 0) << link.out;
        EXPECT_TRUE(dir.exists("t.ABS"));
    }
}

}  // namespace
