// qzemit's debug information: what the instruction loop collects (stack
// offsets, line records with call sites, the register tally) and the debug
// records after the code, made from ".DBF" and ".DBG"; modules linked by
// qzlink with DEBUG, plain and with a ROM copy of the code section.
#include "emit/debug.h"
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixe::Fixture;
using fixe::has_line;
using fixe::message_line;
using qztest::Bytes;
using qztest::from_hex;
using namespace pcrec;

// ---------------------------------------------------------------- ".DBF" and ".DBG"

Bytes dbf(std::uint8_t kind, const Bytes& body) {
    Bytes b = {kind, static_cast<std::uint8_t>(body.size() + 2)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes scope_begin(std::uint8_t flag, std::uint16_t symbol) {
    return dbf(0x32, {flag, static_cast<std::uint8_t>(symbol >> 8), static_cast<std::uint8_t>(symbol),
                      static_cast<std::uint8_t>(flag ? 1 : 0)});
}
Bytes scope_end(std::uint8_t flag, std::uint16_t symbol) {
    return dbf(0x32, {static_cast<std::uint8_t>(flag | 0x80), static_cast<std::uint8_t>(symbol >> 8),
                      static_cast<std::uint8_t>(symbol)});
}
// An int object (class 1) with its type description.
Bytes int_item(std::uint16_t symbol, const std::string& name, std::uint8_t storage, std::uint16_t line) {
    Bytes b = {1, static_cast<std::uint8_t>(symbol >> 8), static_cast<std::uint8_t>(symbol),
               static_cast<std::uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    add(b, {storage, 0, 0, 0, 2, 0, 1, static_cast<std::uint8_t>(line >> 8), static_cast<std::uint8_t>(line), 0, 0, 0,
            static_cast<std::uint8_t>(line)});
    Bytes out = dbf(0x34, b);
    add(out, dbf(0x36, {0}));
    add(out, dbf(0x44, {3, 0, 0, 0, 2, 63}));
    add(out, dbf(0x36, {0x80}));
    return out;
}
Bytes function_item(std::uint16_t symbol, const std::string& name) {
    Bytes b = {7, static_cast<std::uint8_t>(symbol >> 8), static_cast<std::uint8_t>(symbol),
               static_cast<std::uint8_t>(name.size())};
    b.insert(b.end(), name.begin(), name.end());
    add(b, {2, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1});
    Bytes out = dbf(0x34, b);
    add(out, dbf(0x36, {0}));
    add(out, dbf(0x44, {3, 0, 0, 0, 2, 63}));
    add(out, dbf(0x48, {0, 0}));
    add(out, dbf(0x48, {0x80}));
    add(out, dbf(0x36, {0x80}));
    return out;
}

// ".DBG" records.
Bytes counted(const Bytes& b) {
    Bytes out = {static_cast<std::uint8_t>(b.size())};
    add(out, b);
    return out;
}
Bytes local_in_register(std::uint16_t symbol, std::uint8_t reg) {
    return counted({0, static_cast<std::uint8_t>(symbol >> 8), static_cast<std::uint8_t>(symbol), 1, reg});
}
Bytes local_in_frame(std::uint16_t symbol, std::int32_t d) {
    Bytes b = {0, static_cast<std::uint8_t>(symbol >> 8), static_cast<std::uint8_t>(symbol), 6};
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(d) >> s));
    return counted(b);
}
Bytes web_in_register(std::uint16_t lregno, std::uint8_t reg) {
    return counted({static_cast<std::uint8_t>(lregno >> 8), static_cast<std::uint8_t>(lregno), 1, reg});
}
Bytes lists(const std::vector<Bytes>& one, const std::vector<Bytes>& two) {
    Bytes b = {0, static_cast<std::uint8_t>(one.size())};
    for (const Bytes& e : one) add(b, e);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(two.size()));
    for (const Bytes& e : two) add(b, e);
    return b;
}

// ---------------------------------------------------------------- the unit

// Function f (label 10, symbol 10) in section 0: BBGN, LABEL, BBGN, the
// body's records, BEND, RTS, BEND; `size` bytes of code in all.
void function_table(Fixture& f, std::uint32_t expr_count) {
    f.c.DEB = 1;
    f.files = {{1, "h.c"}};
    f.symbol_count = 20;
    ltab_write_label(f.table, 1, 10, 0, 0);
    ltab_rec fn;
    fn.kind = 12;
    fn.label = 10;
    fn.name = "f";
    fn.expr_count = expr_count;
    ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
}

void unit(Fixture& f, const Bytes& body, std::uint32_t size, std::uint32_t expr_count = 0) {
    f.unit_sections = {{0, size, 0, 0, 0}};
    function_table(f, expr_count);
    f.pcode = {0xF7, 0, 0, 0, 0xFA, 0xFC, 3, 0, 10, 0xFA};
    add(f.pcode, body);
    add(f.pcode, {0xFB});
    add(f.pcode, insn(0x54, 0, 0, {}));
    add(f.pcode, {0xFB});
}

// The ".DBF" of f with the given items inside its body block.
Bytes unit_dbf(const Bytes& inside) {
    Bytes b = scope_begin(0, 0);
    add(b, function_item(10, "f"));
    add(b, scope_begin(3, 10));
    add(b, scope_begin(4, 11));
    add(b, inside);
    add(b, scope_end(4, 11));
    add(b, scope_end(3, 10));
    add(b, scope_end(0, 0));
    return b;
}

Bytes line(std::uint16_t file, std::uint16_t number) {
    return {0xF9, static_cast<std::uint8_t>(file >> 8), static_cast<std::uint8_t>(file),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number), 0, 0, 0, 0, 0};
}

// The joined bodies of each run of `kind` in an object module.
std::vector<Bytes> runs(const Bytes& obj, std::uint8_t kind) {
    std::vector<Bytes> out;
    Bytes cur;
    for (const asmtest::Rec& r : asmtest::records(obj)) {
        if (objfmt::kind_of(r.type) != kind) continue;
        cur.insert(cur.end(), r.body.begin(), r.body.end());
        if (r.type & 0x80) {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

std::uint32_t be(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// (location, offset) pairs of the 0x3A run of a function, address size a.
std::vector<std::pair<std::uint32_t, std::int32_t>> stack_pairs(const Bytes& run, int a) {
    std::vector<std::pair<std::uint32_t, std::int32_t>> out;
    std::uint32_t n = be(run, 2, 4);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t at = 6 + i * 2 * static_cast<std::size_t>(a);
        std::uint32_t off = be(run, at + static_cast<std::size_t>(a), a);
        if (a == 2) off = static_cast<std::uint32_t>(static_cast<std::int16_t>(off));
        out.emplace_back(be(run, at, a), static_cast<std::int32_t>(off));
    }
    return out;
}

qztest::RunResult lktest_link(Fixture& f, const std::string& sub) {
    f.dir.write("cmd.sub", sub);
    return emtest::link(f.dir, {"-subcommand=cmd.sub"});
}

qztest::RunResult debug_run(Fixture& f, const Bytes& dbf_bytes, const Bytes& dbg_bytes) {
    f.dir.write("h.DBF", dbf_bytes);
    f.dir.write("h.DBG", dbg_bytes);
    return f.run();
}

// ---------------------------------------------------------------- collection

TEST(EmitDebug, StackOffsetsOfPushAndPop) {
    Fixture f;
    f.c.OPT = 0;
    Bytes body = insn(0x6E, 2, 0, {reg(0x80)});
    add(body, insn(0x6D, 2, 0, {reg(0x80)}));
    unit(f, body, 10);
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    std::vector<Bytes> sp = runs(obj, 0x3A);
    ASSERT_EQ(sp.size(), 1u) << qztest::hex_dump(obj);
    EXPECT_EQ(be(sp[0], 0, 2), 10u);
    auto pairs = stack_pairs(sp[0], 4);
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_pair(4u, -4));
    EXPECT_EQ(pairs[1], std::make_pair(8u, 0));
}

TEST(EmitDebug, FunctionWithoutInstructionsHasNoPairs) {
    Fixture f;
    f.c.OPT = 0;
    f.unit_sections = {{0, 0, 0, 2, 0}};
    function_table(f, 0);
    f.pcode = {0xF7, 2, 0, 0, 0xF4, 1, 0, 0, 0, 1, 0xF7, 0, 0, 0, 0xFA, 0xFC, 3, 0, 10, 0xFB};
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<Bytes> sp = runs(f.dir.read("h.obj"), 0x3A);
    ASSERT_EQ(sp.size(), 1u);
    EXPECT_EQ(sp[0], from_hex("00 0A 00 00 00 00"));
}

// The run-time save and load routines move the stack by their register
// set's size on CPU codes 0 to 3; on the others they do not exist.
TEST(EmitDebug, StackOffsetsOfSaveRoutines) {
    struct Case {
        int cpu;
        std::uint16_t routine;
        std::int32_t offset;
    } cases[] = {{2, 0xC05F, -16}, {2, 0xC061, -20}, {3, 0xC061, -20}, {0, 0xC05F, -10}, {1, 0xC061, -10}};
    for (const Case& c : cases) {
        Fixture f;
        f.c.OPT = 0;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        f.c.MOD = 0;
        if (c.routine == 0xC05F) f.rt_used[2] = 0x00000002;
        else f.rt_used[3] = 0x80000000;
        f.import_count = 1;
        unit(f, insn(0x5D, 0, 0, {label_abs(c.routine)}), 6);
        qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
        ASSERT_EQ(r.exit_code, 1) << c.cpu << "\n" << r.out;
        std::vector<Bytes> sp = runs(f.dir.read("h.obj"), 0x3A);
        ASSERT_EQ(sp.size(), 1u);
        auto pairs = stack_pairs(sp[0], c.cpu <= 1 ? 2 : 4);
        ASSERT_GE(pairs.size(), 1u) << c.cpu;
        EXPECT_EQ(pairs[0].second, c.offset) << c.cpu << " " << std::hex << c.routine;
    }
    Fixture f;
    f.c.OPT = 0;
    f.c.CPU = 4;
    f.c.MOD = 0;
    f.rt_used[2] = 0x00000002;
    f.import_count = 1;
    unit(f, insn(0x5D, 0, 0, {label_abs(0xC05F)}), 6);
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    EXPECT_EQ(r.exit_code, 11) << r.out;
    EXPECT_TRUE(has_line(r, message_line("4953 (?)  INTERNAL ERROR"))) << r.out;
}

TEST(EmitDebug, BlockDepthAbove515) {
    Fixture f;
    f.c.OPT = 0;
    Bytes body(514, 0xFA);
    add(body, insn(0x6E, 2, 0, {reg(0x80)}));
    unit(f, body, 6);
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    EXPECT_EQ(r.exit_code, 11) << r.out;
    EXPECT_TRUE(has_line(r, message_line("4730 (?)  INTERNAL ERROR"))) << r.out;
}

// A source line with two calls; the line entries of 0x38 carry the code's
// object-section index and the run ends with 10 01.
TEST(EmitDebug, LineRecordsWithCallSites) {
    Fixture f;
    f.c.OPT = 0;
    Bytes body = line(1, 5);
    add(body, insn(0x5D, 0, 0, {label_abs(10)}));
    add(body, insn(0x5D, 0, 0, {label_abs(10)}));
    add(body, line(1, 6));
    add(body, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}));
    unit(f, body, 12);
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    ASSERT_EQ(r.exit_code, 1) << r.out;
    std::vector<Bytes> lines = runs(f.dir.read("h.obj"), 0x38);
    ASSERT_EQ(lines.size(), 1u);
    // count 2; (file 0, line 5, section 0, 0..8, 2 calls at 0 and 4),
    // (file 0, line 6, section 0, 8..12 with the RTS, no call), 10 01.
    EXPECT_EQ(lines[0], from_hex("00 02"
                                 " 00 00 00 05 00 00 00 00 00 00 00 00 00 08 00 02 00 00 00 00 00 00 00 04"
                                 " 00 00 00 06 00 00 00 00 00 08 00 00 00 0C 00 00"
                                 " 10 01"));
}

TEST(EmitDebug, TooManySourceLines) {
    Fixture f;
    f.c.OPT = 0;
    Bytes body;
    for (std::uint32_t n = 0; n < 65536; ++n) {
        add(body, line(static_cast<std::uint16_t>(1 + n / 65535), static_cast<std::uint16_t>(1 + n % 65535)));
        add(body, insn(0xFF, 0, 0, {}));
    }
    f.files = {{1, "h.c"}, {2, "i.h"}};
    unit(f, body, 2 * 65536 + 2);
    f.files = {{1, "h.c"}, {2, "i.h"}};
    qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
    EXPECT_EQ(r.exit_code, 9) << r.out;
    EXPECT_TRUE(has_line(r, message_line("3204 (F)  TOO MANY SOURCE LINES FOR DEBUG"))) << r.out;
    EXPECT_FALSE(f.dir.exists("h.obj"));
    EXPECT_TRUE(f.left_over().empty());
}

// The register tally read from section 6 (OPT 1): one entry of lregno 1
// for symbols 7 and 8 over expressions 1 to 3; instructions of expressions
// 2 and 3 give both symbols register-variable number 1.
struct Tally {
    emtest::Sections s;
    emtest::Stopped st;
    Bytes file;
    Tally(std::uint32_t max_expno, std::uint32_t last) {
        s.h.ctl.DEB = 1;
        s.h.ctl.OPT = 1;
        s.f.unit_sections = {{0, 16, 0, 0, 0}};
        ltab_write_label(s.f.table, 1, 10, 0, 0);
        ltab_rec fn;
        fn.kind = 12;
        fn.label = 10;
        fn.name = "f";
        fn.expr_count = max_expno;
        EXPECT_EQ(ltab_write_function(s.f.table_tail, fn), 0);
        s.f.ra = from_hex("00 0A 00  00 01 00 82 18 00 02 00 07 00 08 00 00 00 01 00 00 00 01");
        for (int b = 24; b >= 0; b -= 8) s.f.ra.push_back(static_cast<std::uint8_t>(last >> b));
        add(s.f.ra, from_hex("00 00 00 0A"));
        s.write();
        emit::em_run& r = s.h.r();
        st = emtest::catch_stop([&] {
            emit::em_setup(r);
            emit::em_debug_setup(r);
            emit::em_reg_read(r, 10);
            r.cur_section = 0;
            r.cur_area = 0;
            for (std::uint32_t e : {2u, 3u, 3u}) {
                r.out.insn = emit::em_insn();
                r.out.insn.opcode = 0xFF;
                r.out.insn.expno = e;
                emit::em_debug_step(r);
            }
            emit::em_reg_flush(r);
            std::FILE* fp = r.debug->reg_file;
            std::fflush(fp);
            std::rewind(fp);
            int c;
            while ((c = std::fgetc(fp)) != EOF) file.push_back(static_cast<std::uint8_t>(c));
        });
    }
};

TEST(EmitDebug, RegisterTallyFromAllocationSection) {
    // The function's highest expression number, a field of the input, may
    // be any 32-bit value: no table as long is made for it.
    for (std::uint32_t max_expno : {3u, 0x0FFFFFFFu, 0xFFFFFFFFu}) {
        Tally t(max_expno, 3);
        ASSERT_EQ(t.st.code, -1) << max_expno << "\n" << t.st.out;
        EXPECT_EQ(t.file, from_hex("00 07 00 01 00 08 00 01 FF FF")) << max_expno;
    }
    Tally beyond(1, 3);
    EXPECT_EQ(beyond.st.code, 11);
    EXPECT_NE(beyond.st.out.find("4952"), std::string::npos) << beyond.st.out;
}

// ---------------------------------------------------------------- records

TEST(EmitDebug, SectionsAndFilesRecords) {
    for (int opt : {0, 1}) {
        Fixture f;
        f.c.OPT = static_cast<std::int16_t>(opt);
        unit(f, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}), 4);
        if (opt == 1) f.ra = from_hex("00 0A 00 00 00 00 0A");
        qztest::RunResult r = debug_run(f, unit_dbf({}), lists({}, {}));
        ASSERT_EQ(r.exit_code, 1) << opt << "\n" << r.out;
        Bytes obj = f.dir.read("h.obj");
        std::vector<Bytes> sections = runs(obj, 0x30);
        ASSERT_EQ(sections.size(), 1u) << qztest::hex_dump(obj);
        Bytes want = from_hex(opt == 1 ? "68 00 00 00 01" : "40 00 00 00 01");
        add(want, from_hex("00 00 00 00 00 00 00 00 00 04 05 43 5F 51 35 50"));
        for (char c : std::string("700101000000")) want.push_back(static_cast<std::uint8_t>(c));
        EXPECT_EQ(sections[0], want) << opt;
        std::vector<Bytes> files = runs(obj, 0x40);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], from_hex("00 01 00 01 00 03 68 2E 63 00 00"));
        EXPECT_TRUE(asmtest::sums_ok(asmtest::records(obj)));
    }
}

// A local in R2's low byte and one in the frame, on CPU code 5 and on CPU
// code 1, whose location and size fields are two bytes.
TEST(EmitDebug, ItemsTakeTheirLocationsFromDbg) {
    for (int cpu : {5, 1}) {
        Fixture f;
        f.c.OPT = 0;
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.c.MOD = 0;
        f.c.FRM = 1;
        unit(f, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}), 4);
        Bytes items = int_item(12, "c", 6, 3);
        add(items, int_item(13, "d", 6, 4));
        qztest::RunResult r =
            debug_run(f, unit_dbf(items), lists({local_in_register(12, 0x02), local_in_frame(13, -4)}, {}));
        ASSERT_EQ(r.exit_code, 1) << cpu << "\n" << r.out;
        Bytes obj = f.dir.read("h.obj");
        std::vector<Bytes> symbols = runs(obj, 0x34);
        ASSERT_EQ(symbols.size(), 3u) << qztest::hex_dump(obj);
        // c: class 1, symbol 12, "c", size 2, register "R2L", position, file 1.
        EXPECT_EQ(symbols[1], from_hex("03 00 0C 01 63 00 02 01 03 52 32 4C 00 01 00 03 00 01")) << cpu;
        // d: in the frame at -4, in the width rule.
        Bytes d = from_hex("03 00 0D 01 64 00 02 06");
        add(d, from_hex(cpu <= 1 ? "FF FC" : "FF FF FF FC"));
        add(d, from_hex("00 01 00 04 00 01"));
        EXPECT_EQ(symbols[2], d) << cpu;
        // The scope records' start and size fields follow the width rule too.
        std::vector<Bytes> scopes = runs(obj, 0x32);
        ASSERT_GE(scopes.size(), 2u);
        std::size_t a = cpu <= 1 ? 2 : 4;
        EXPECT_EQ(scopes[0].size(), 4 + 2 * a + 1 + 2) << cpu;
        std::vector<Bytes> sections = runs(obj, 0x30);
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0].size(), 5 + 2 + 2 * a + 6 + 12) << cpu;
        std::vector<Bytes> lines = runs(obj, 0x38);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], from_hex("00 00 10 01"));
    }
}

// With OPT 1 a local that lives in a register web is described by a
// register-variable scope of the function's code: its name from ".DBF",
// its register from list 2 of ".DBG" (register-variable number 1 in R2L).
TEST(EmitDebug, RegisterVariablesWithOpt1) {
    Fixture f;
    f.c.OPT = 1;
    unit(f, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}), 4, 1);
    // The MOV belongs to expression 1, over which web 1 holds symbol 12.
    f.pcode.clear();
    f.pcode = {0xF7, 0, 0, 0, 0xFA, 0xFC, 3, 0, 10, 0xFA};
    pcode_rec mov;
    ea_rec a = reg(0x20), b = reg(0x20);
    mov.opcode = 0x0C;
    mov.flags = 2 | 0x10;
    mov.expno = 1;
    mov.op1 = &a;
    mov.op2 = &b;
    ASSERT_EQ(pcode_encode(mov, f.pcode), 0);
    add(f.pcode, {0xFB});
    add(f.pcode, insn(0x54, 0, 0, {}));
    add(f.pcode, {0xFB});
    f.ra = from_hex("00 0A 00  00 01 00 02 18 00 01 00 0C 00 00 00 01 00 00 00 01 00 00 00 01  00 00 00 0A");
    qztest::RunResult r = debug_run(f, unit_dbf(int_item(12, "c", 6, 3)), lists({}, {web_in_register(1, 0x02)}));
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes obj = f.dir.read("h.obj");
    std::vector<Bytes> symbols = runs(obj, 0x34);
    ASSERT_EQ(symbols.size(), 2u) << qztest::hex_dump(obj);
    EXPECT_EQ(symbols[1], from_hex("01 00 0C 01 63 00 02 01 03 52 32 4C 00 01 00 03 00 01"));
    // Scopes: file, function, body, the register scope and its end, the
    // body's end, the function's end, the file's end.
    std::vector<Bytes> scopes = runs(obj, 0x32);
    ASSERT_EQ(scopes.size(), 8u) << qztest::hex_dump(obj);
    EXPECT_EQ(scopes[0][0], 0x00);
    EXPECT_EQ(scopes[1][0], 0x03);
    EXPECT_EQ(scopes[2][0], 0x04);
    EXPECT_EQ(scopes[3][0], 0x09);
    EXPECT_EQ(scopes[4], from_hex("89"));
    EXPECT_EQ(scopes[5], from_hex("84"));
    EXPECT_EQ(scopes[6], from_hex("83"));
    EXPECT_EQ(scopes[7], from_hex("80"));
    // The register scope covers the function's code.
    EXPECT_EQ(scopes[3], from_hex("09 01 00 00 00 00 00 00 00 00 00 04 01 00 01"));
}

// A ".DBF" record of a kind the reader does not know, and a missing file.
TEST(EmitDebug, BadOrMissingDebugFiles) {
    {
        Fixture f;
        f.c.OPT = 0;
        unit(f, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}), 4);
        Bytes b = unit_dbf({});
        add(b, dbf(60, {0, 0}));
        qztest::RunResult r = debug_run(f, b, lists({}, {}));
        EXPECT_EQ(r.exit_code, 11) << r.out;
        EXPECT_TRUE(has_line(r, message_line("4685 (?)  INTERNAL ERROR"))) << r.out;
        EXPECT_FALSE(f.dir.exists("h.obj"));
    }
    {
        Fixture f;
        f.c.OPT = 0;
        unit(f, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}), 4);
        f.dir.write("h.DBG", lists({}, {}));
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.exit_code, 9) << r.out;
        EXPECT_TRUE(has_line(r, message_line("3300 (F)  CANNOT OPEN INTERNAL FILE"))) << r.out;
        EXPECT_FALSE(f.dir.exists("h.obj"));
        EXPECT_TRUE(f.left_over().empty());
    }
}

// The module links with DEBUG, also with a ROM copy of its code section,
// and the load module carries the debug records.
TEST(EmitDebug, ModuleLinksWithDebug) {
    for (int opt : {0, 1}) {
        Fixture f;
        f.c.OPT = static_cast<std::int16_t>(opt);
        Bytes body = line(1, 3);
        add(body, insn(0x0C, 1, 0, {reg(0x20), reg(0x20)}));
        add(body, insn(0x5D, 0, 0, {label_abs(10)}));
        unit(f, body, 8);
        if (opt == 1) f.ra = from_hex("00 0A 00 00 00 00 0A");
        qztest::RunResult r = debug_run(f, unit_dbf(int_item(12, "c", 6, 3)), lists({local_in_frame(12, -2)}, {}));
        ASSERT_EQ(r.exit_code, 1) << r.out;
        for (const char* rom : {"", "ROM (P,R)\n"}) {
            qztest::RunResult l = lktest_link(f, std::string("INPUT h.obj\nDEBUG\n") + rom + "START P(1000),R(8000)\nOUTPUT h.ABS\nEXIT\n");
            EXPECT_EQ(l.exit_code, 0) << opt << rom << "\n" << l.out;
            EXPECT_EQ(l.out.find("** 124"), std::string::npos) << l.out;
            EXPECT_FALSE(emtest::reader_refused(l)) << l.out;
            Bytes abs = f.dir.read("h.ABS");
            EXPECT_EQ(runs(abs, 0x38).size(), 1u) << rom;
            EXPECT_EQ(runs(abs, 0x3A).size(), 1u) << rom;
        }
    }
}

}  // namespace
