// One instruction through its row of the pseudo-operation table, in the
// test's own process: with COD 1 the code bytes and fix-up items of the
// object module, with COD 2 the assembly text; and the same texts
// assembled by qzasm, whose bytes must be the same.
#pragma once

#include "emit/tests/object_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace emtest {

using namespace emit;

// Operands as the instruction reader leaves them.
inline em_operand op(int mode, int field, std::uint8_t flags = 0, std::int32_t value = 0, std::uint16_t label = 0) {
    em_operand o;
    o.mode = static_cast<std::uint8_t>(mode << 4 | field);
    o.flags = flags;
    o.value = value;
    o.label = label;
    return o;
}
inline em_operand reg(int field) { return op(ea_reg, field); }
inline em_operand ind(int n) { return op(ea_ind, n); }
inline em_operand predec(int n) { return op(ea_predec, n); }
inline em_operand postinc(int n) { return op(ea_postinc, n); }
inline em_operand imm(std::int32_t v, std::uint8_t flags = 0) { return op(ea_imm, 0, opf_value | flags, v); }
inline em_operand absolute(std::int32_t a, std::uint8_t marks = 0) { return op(ea_abs, 0, opf_value | marks, a); }
inline em_operand disp(std::int32_t d, int n, std::uint8_t marks = 0) { return op(ea_disp, n, opf_value | marks, d); }
inline em_operand list(std::uint8_t mask) { return op(ea_reglist, 0, mask); }
inline em_operand control(int n) { return op(ea_ctrl, n); }
// A label operand: label 1 is x at offset 0 of section 0's program area.
inline em_operand labelled(int mode, int field, std::int32_t addend = 0, std::uint8_t marks = 0) {
    return op(mode, field, static_cast<std::uint8_t>(opf_label | (addend ? opf_value : 0) | marks), addend, 1);
}

// Register fields.
constexpr int RH(int n) { return n; }
constexpr int RL(int n) { return n | 8; }
constexpr int E(int n) { return n | 8; }

struct Insn {
    std::uint8_t opcode = 0;
    int size = 0;
    std::vector<em_operand> ops;
};

inline void run_one(em_run& r, const Insn& i) {
    em_run_insn(r, i.opcode, i.size, static_cast<int>(i.ops.size()), i.ops.size() > 0 ? &i.ops[0] : nullptr,
                i.ops.size() > 1 ? &i.ops[1] : nullptr);
}

// Code bytes of an object module's data records, in order.
inline Bytes code_of(const Bytes& obj, int cpu) {
    Bytes out;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(obj, cpu <= 1 ? 2 : 4))
        out.insert(out.end(), d.bytes.begin(), d.bytes.end());
    return out;
}

// The fix-up items of an object module's relocation records.
inline std::vector<objfmt::RelocItem> items_of(const Bytes& obj, int cpu) {
    std::vector<objfmt::RelocItem> out;
    unsigned a = cpu <= 1 ? 2 : 4;
    for (const Bytes& b : asmtest::bodies(obj, objfmt::KIND_RELOCATION)) {
        std::size_t pos = 0;
        objfmt::RelocItem item;
        while (pos < b.size() && objfmt::get_reloc_item(b.data(), b.size(), pos, a, item)) out.push_back(item);
    }
    return out;
}

// Code run with COD 1 in section 0's program area (label x at `x_offset`,
// function f of label 10 current): the object module, its code and items.
struct Object {
    Module m;
    Stopped st;
    Bytes obj, code;
    Object(int cpu, int mod, const std::function<void(em_run&)>& run, int opt = 1, std::uint32_t x_offset = 0)
        : m(cpu, mod) {
        m.s.h.ctl.OPT = static_cast<std::int16_t>(opt);
        m.s.f.unit_sections = {{0, 4096, 0, 0, 0}};
        ltab_write_named_label(m.s.f.table, 1, 0, x_offset, "x");
        ltab_write_label(m.s.f.table, 1, 10, 0, 0);
        ltab_rec f;
        f.kind = 12;
        f.label = 10;
        f.name = "f";
        EXPECT_EQ(ltab_write_function(m.s.f.table_tail, f), 0);
        m.begin();
        st = catch_stop([&] {
            em_write_presence(m.r());
            em_write_module_header(m.r());
            em_write_unit_header(m.r());
            em_write_section_records(m.r());
            em_table_init(m.r());
            m.at(0, 0);
            m.r().out.function_label = 10;
            run(m.r());
            em_write_end(m.r());
        });
        if (st.code == -1) {
            obj = m.finish();
            code = code_of(obj, cpu);
        }
    }
    // The instructions put in turn.
    Object(int cpu, int mod, const std::vector<Insn>& insns, int opt = 1)
        : Object(cpu, mod, [&](em_run& r) {
              for (const Insn& i : insns) run_one(r, i);
          }, opt) {}
    std::vector<objfmt::RelocItem> items() const { return items_of(obj, m.s.h.ctl.CPU); }
};

// The assembly source of code run with COD 2 in section 0's program area
// (label x at offset 0): its whole text and its lines.
struct Assembly {
    Sections s;
    Stopped st;
    std::string text;
    std::vector<std::string> lines;
    Assembly(int cpu, int mod, const std::function<void(em_run&)>& code) {
        s.h.ctl.COD = 2;
        s.h.ctl.CPU = static_cast<std::int16_t>(cpu);
        s.h.ctl.MOD = static_cast<std::int16_t>(mod);
        s.h.ctl.output = s.h.dir.file("h.src");
        s.f.unit_sections = {{0, 4096, 0, 0, 0}};
        ltab_write_named_label(s.f.table, 1, 0, 0, "x");
        s.write();
        em_run& r = s.h.r();
        st = catch_stop([&] {
            em_setup(r);
            em_open(r, em_row_assembly);
            em_table_init(r);
            r.cur_section = 0;
            r.cur_area = 0;
            code(r);
            em_text_end_line(r, em_row_assembly);
            em_close(r, em_row_assembly);
        });
        if (st.code == -1 && r.product.commit()) {
            text = s.h.dir.read_text("h.src");
            lines = asmtest::text_lines(text);
        }
    }
    // The lines of instructions.
    Assembly(int cpu, int mod, const std::vector<Insn>& insns)
        : Assembly(cpu, mod, [&](em_run& r) {
              for (const Insn& i : insns) run_one(r, i);
          }) {}
};

// A line with its blank runs made single and the ends trimmed:
// "MOV.B @ER1,R0L".
inline std::string squeezed(const std::string& line) {
    std::istringstream in(line);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The ".CPU" operand of a CPU code and MOD, for qzasm (empty for the base
// codes, which take the CPU option instead).
inline std::string cpu_word(int cpu, int mod) {
    static const char* const words[8] = {"", "", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};
    static const char* const widths[4] = {":16", ":20", ":24", ":28"};
    std::string w = words[cpu];
    if (cpu == 3 && mod == 1) w += ":20";
    if ((cpu == 5 || cpu == 7) && mod >= 0 && mod <= 3) w += widths[mod];
    return w;
}

// qzasm's code bytes for assembly lines on a CPU code and MOD.
struct Assembled {
    asmtest::Run run;
    Bytes code;
    Assembled(int cpu, int mod, const std::vector<std::string>& lines) {
        qztest::TempDir d;
        std::string src;
        if (cpu >= 2) src += "          .CPU        " + cpu_word(cpu, mod) + "\n";
        src += "          .SECTION    P,CODE,ALIGN=2\n";
        for (const std::string& l : lines) src += l + "\n";
        src += "          .END\n";
        std::vector<std::string> options;
        if (cpu <= 1) options.push_back(cpu == 0 ? "-CPU=V10" : "-CPU=V10E");
        run = asmtest::assemble(d, src, options);
        if (d.exists("t.OBJ")) code = code_of(d.read("t.OBJ"), cpu);
    }
};

// An instruction with its bytes worked out by hand and its text.
struct InsnCase {
    int cpu, mod;
    Insn insn;
    const char* bytes;
    const char* text;
};

// Every case gives its bytes with COD 1 and its text with COD 2, one line
// with the mnemonic at column 10.
inline void expect_forms(const std::vector<InsnCase>& cases) {
    for (const InsnCase& c : cases) {
        std::string what = std::string(c.text) + " on CPU " + std::to_string(c.cpu);
        Object o(c.cpu, c.mod, {c.insn});
        ASSERT_EQ(o.st.code, -1) << what << o.st.out;
        EXPECT_EQ(o.code, qztest::from_hex(c.bytes)) << what << "\n" << qztest::hex_dump(o.code);
        Assembly a(c.cpu, c.mod, {c.insn});
        ASSERT_EQ(a.st.code, -1) << what << a.st.out;
        ASSERT_EQ(a.lines.size(), 1u) << what;
        EXPECT_EQ(squeezed(a.lines[0]), c.text);
        EXPECT_EQ(a.lines[0].find_first_not_of(' '), 10u) << a.lines[0];
    }
}

// qzasm assembles the text of the cases, grouped by CPU code and MOD, to
// the bytes qzemit put.
inline void expect_qzasm_agrees(const std::vector<InsnCase>& cases) {
    std::map<std::pair<int, int>, std::vector<Insn>> groups;
    for (const InsnCase& c : cases) groups[{c.cpu, c.mod}].push_back(c.insn);
    for (const auto& [key, insns] : groups) {
        Object o(key.first, key.second, insns);
        ASSERT_EQ(o.st.code, -1) << o.st.out;
        Assembly a(key.first, key.second, insns);
        ASSERT_EQ(a.st.code, -1) << a.st.out;
        Assembled q(key.first, key.second, a.lines);
        EXPECT_EQ(q.run.exit, 0) << q.run.out;
        EXPECT_FALSE(q.run.mentions("(W)")) << "CPU " << key.first << "\n" << q.run.out;
        EXPECT_EQ(q.code, o.code) << "CPU " << key.first << "\nqzasm:\n"
                                  << qztest::hex_dump(q.code) << "qzemit:\n"
                                  << qztest::hex_dump(o.code);
    }
}

// An instruction the pass refuses with an internal error.
struct Refusal {
    const char* what;
    int cpu;
    Insn insn;
    int number;
};

inline void expect_refusals(const std::vector<Refusal>& refusals) {
    for (const Refusal& c : refusals) {
        Object o(c.cpu, c.cpu == 3 ? 2 : c.cpu == 5 || c.cpu == 7 ? 4 : 0, {c.insn});
        EXPECT_EQ(o.st.code, 11) << c.what << o.st.out;
        EXPECT_NE(o.st.out.find(std::to_string(c.number) + " (?)  INTERNAL ERROR"), std::string::npos)
            << c.what << o.st.out;
    }
}

}  // namespace emtest
