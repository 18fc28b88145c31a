// The conformance generator: accepted forms by walking qzemit's tables
// with a catalogue of operand shapes, and the units built from them.
#include "tests/conformance/form_generator.h"

#include "codegen/core/static_data.h"
#include "emit/tests/insn_run.h"
#include "emit/tests/pcode_records.h"
#include "host/bytes.h"
#include "host/program_exit.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <utility>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace conform {

int mod_for(int cpu) { return cpu == 3 ? 2 : cpu == 5 || cpu == 7 ? 4 : 0; }

std::uint32_t second_start(int cpu) { return cpu == 3 || cpu == 5 || cpu == 7 ? 0x123456u : 0x2346u; }

namespace {

const char* const size_names[3] = {"B", "W", "L"};

// Register codes of the pseudo code: RnL, RnH, Rn, En, ERn.
constexpr std::uint8_t reg_l(int n) { return static_cast<std::uint8_t>(n); }
constexpr std::uint8_t reg_h(int n) { return static_cast<std::uint8_t>(0x10 | n); }
constexpr std::uint8_t reg_w(int n) { return static_cast<std::uint8_t>(0x20 | n); }
constexpr std::uint8_t reg_e(int n) { return static_cast<std::uint8_t>(0x40 | n); }
constexpr std::uint8_t reg_er(int n) { return static_cast<std::uint8_t>(0x80 | n); }

using pcrec::operand;

// The address space's top and the 8-bit window's base, by MOD.
constexpr std::uint32_t window8[5] = {0xFF00u, 0xFFF00u, 0xFFFF00u, 0xFFFFF00u, 0xFFFFFF00u};
constexpr std::uint32_t space_top[5] = {0xFFFFu, 0xFFFFFu, 0xFFFFFFu, 0xFFFFFFFu, 0xFFFFFFFFu};

// One shape of the catalogue: a representative operand, tried first, and
// the values at the ends of its range that are tried once the shape is
// taken.
struct Shape {
    Operand rep;
    std::vector<Operand> ends;
    int group = 0;        // shapes of one group are tried once its leader is taken
    bool leader = false;
};

Operand named(const ea_rec& e, std::string name) { return Operand{e, std::move(name)}; }

// The smallest and largest value of an immediate of a size.
std::int32_t imm_min(int size) { return size == 0 ? -128 : size == 1 ? -32768 : INT32_MIN; }
std::int32_t imm_max(int size) { return size == 0 ? 127 : size == 1 ? 32767 : INT32_MAX; }

std::vector<Shape> catalogue(int cpu, int size) {
    int mod = mod_for(cpu);
    bool base = cpu <= 1;
    bool advanced = cpu == 3 || cpu == 5 || cpu == 7;
    std::uint8_t a1 = base ? reg_w(1) : reg_er(1);
    std::uint8_t a0 = base ? reg_w(0) : reg_er(0);
    std::uint8_t sp = base ? reg_w(7) : reg_er(7);
    std::vector<Shape> s;
    int group = 0;
    // A shape that leads a new group, and one of the current group.
    auto lead = [&](const ea_rec& e, const std::string& name, std::vector<Operand> ends = {}) {
        s.push_back(Shape{named(e, name), std::move(ends), ++group, true});
    };
    auto shape = [&](const ea_rec& e, const std::string& name, std::vector<Operand> ends = {}) {
        s.push_back(Shape{named(e, name), std::move(ends), group, false});
    };
    // Registers of every part.
    lead(operand(ea_reg, reg_l(1)), "R1L");
    shape(operand(ea_reg, reg_h(0)), "R0H");
    lead(operand(ea_reg, reg_w(1)), "R1");
    shape(operand(ea_reg, reg_w(0)), "R0");
    shape(operand(ea_reg, reg_e(0)), "E0");
    lead(operand(ea_reg, reg_er(1)), "ER1");
    shape(operand(ea_reg, reg_er(0)), "ER0");
    // Register indirect forms.
    lead(operand(ea_ind, a1), "@Rs");
    lead(operand(ea_predec, a0), "@-Rd");
    lead(operand(ea_postinc, a1), "@Rs+");
    lead(operand(ea_predec, sp), "@-SP");
    lead(operand(ea_postinc, sp), "@SP+");
    // Immediates: constants at the ends of the size's range, bit numbers
    // and the small ADDS/SUBS values; labels with their operator words.
    {
        std::vector<Operand> ends;
        for (std::int32_t v : {0, 2, 4, 7, imm_min(size), imm_max(size)})
            ends.push_back(named(operand(ea_imm, 0, CMISC, v), "#" + std::to_string(v)));
        if (size == 0) ends.push_back(named(operand(ea_imm, 0, CMISC, 255), "#255"));
        if (size == 1) ends.push_back(named(operand(ea_imm, 0, CMISC, 65535), "#65535"));
        lead(operand(ea_imm, 0, CMISC, 1), "#1", ends);
    }
    shape(operand(ea_imm, 0, LMISC | CMISC, 3, label_x), "#x+3",
          {named(operand(ea_imm, 0, LMISC, 0, label_x), "#x"), named(operand(ea_imm, 0, LMISC | CMISC, -2, label_x), "#x-2")});
    shape(operand(ea_imm, 0, LMISC | HIGHMISC | CMISC, 5, label_x), "#HIGH x+5",
          {named(operand(ea_imm, 0, LMISC | HIGHMISC, 0, label_x), "#HIGH x")});
    shape(operand(ea_imm, 0, LMISC, 0, label_e), "#e");
    // Absolute addresses: the 8-bit window, 16-bit (sign-extended) and the
    // whole space; labels with each mark.
    std::uint32_t w = window8[mod], top = space_top[mod];
    lead(operand(ea_abs, 0, CMISC | SMISC, static_cast<std::int32_t>(w)), "@aa:8",
          {named(operand(ea_abs, 0, CMISC | SMISC, static_cast<std::int32_t>(w + 0xFF)), "@top:8")});
    lead(operand(ea_abs, 0, CMISC | ESZMISC, 0x1234), "@aa:16",
          {named(operand(ea_abs, 0, CMISC | ESZMISC, 0), "@0:16"), named(operand(ea_abs, 0, CMISC | ESZMISC, 0x7FFF), "@H'7FFF:16"),
           named(operand(ea_abs, 0, CMISC | ESZMISC, static_cast<std::int32_t>(top - 0x7FFF)), "@top-H'7FFF:16")});
    lead(operand(ea_abs, 0, CMISC, 0x2468), "@aa",
          {named(operand(ea_abs, 0, CMISC, 0), "@0"), named(operand(ea_abs, 0, CMISC, static_cast<std::int32_t>(top)), "@top")});
    shape(operand(ea_abs, 0, LMISC | SMISC, 0, label_x), "@x:8");
    shape(operand(ea_abs, 0, LMISC | ESZMISC | CMISC, 6, label_x), "@x+6:16");
    shape(operand(ea_abs, 0, LMISC | CMISC, 4, label_x), "@x+4",
          {named(operand(ea_abs, 0, LMISC, 0, label_x), "@x"), named(operand(ea_abs, 0, LMISC, 0, label_e), "@e")});
    // Memory indirect through a vector.
    lead(operand(ea_memind, 0, LMISC, 0, label_v), "@@v:8");
    // Displacements: 16-bit, the long form (24 bits behind a zero byte on
    // CPU code 3), labels.
    std::int32_t dmin = cpu == 3 ? -0x800000 : INT32_MIN, dmax = cpu == 3 ? 0x7FFFFF : INT32_MAX;
    lead(operand(ea_disp, a1, CMISC | ESZMISC, -4), "@(d:16,Rs)",
          {named(operand(ea_disp, a1, CMISC | ESZMISC, -32768), "@(-32768:16,Rs)"),
           named(operand(ea_disp, a1, CMISC | ESZMISC, 32767), "@(32767:16,Rs)")});
    lead(operand(ea_disp, a1, CMISC, 0x12345), "@(d,Rs)",
          {named(operand(ea_disp, a1, CMISC, advanced ? dmin : -32768), "@(min,Rs)"),
           named(operand(ea_disp, a1, CMISC, advanced ? dmax : 32767), "@(max,Rs)")});
    shape(operand(ea_disp, a1, LMISC | ESZMISC | CMISC, 2, label_x), "@(x+2:16,Rs)");
    shape(operand(ea_disp, a1, LMISC | CMISC, 8, label_x), "@(x+8,Rs)");
    // PC-relative, register lists, control registers.
    lead(operand(ea_pcrel, 0, CMISC, 4), "$+d");
    lead(operand(ea_reglist, 0, CMISC, 0x03), "(ER0-ER1)",
          {named(operand(ea_reglist, 0, CMISC, 0x07), "(ER0-ER2)"), named(operand(ea_reglist, 0, CMISC, 0x0F), "(ER0-ER3)"),
           named(operand(ea_reglist, 0, CMISC, 0x30), "(ER4-ER5)")});
    lead(operand(ea_ctrl, 0), "CCR");
    lead(operand(ea_ctrl, 1), "EXR");
    lead(operand(ea_ctrl, 2), "MACH");
    lead(operand(ea_ctrl, 3), "MACL");
    return s;
}

// The label table every unit and every probe shares: the function f at
// the start of section 0's program area, the static x in its constant
// area, the static v in its data area, the external e.
//
// The code's labels come first in the table, the statics after them: the
// branch-size selection walks the code labels up to the first record of
// another kind.
void function_label(fixe::Fixture& f) { ltab_write_label(f.table, 1, label_f, 0, 0); }

void shared_labels(fixe::Fixture& f) {
    ltab_write_symbol(f.table, 7, label_x, 0, 0, 0, "x");
    ltab_write_symbol(f.table, 7, label_y, 0, 2, 0x01, "y");
    ltab_write_symbol(f.table, 8, label_v, 0, 0, 0, "v");
    ltab_write_symbol(f.table, 11, label_e, 0, 0, 0, "e");
    ltab_rec fn;
    fn.kind = 12;
    fn.label = label_f;
    fn.name = "f";
    EXPECT_EQ(ltab_write_function(f.table_tail, fn), 0);
    if (f.import_count < 1) f.import_count = 1;
}

// qzemit's handlers run in this process on one CPU code: per form a fresh
// run of the pass set up from one table stream, the object's records
// going to /dev/null and the pass's messages with them. A refusal ends
// the run through the pass exit, which comes back here.
class Prober {
public:
    explicit Prober(int cpu) {
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.c.MOD = static_cast<std::int16_t>(mod_for(cpu));
        f.unit_sections = {{0, 0x1000, 4, 8, 0}};
        function_label(f);
        shared_labels(f);
        f.write_sections(f.dir.file("h.ILP"));
        ctl.COD = 1;
        ctl.CPU = f.c.CPU;
        ctl.MOD = f.c.MOD;
        ctl.WID = 132;
        ctl.LEN = 60;
        ctl.OPT = 1;
        ctl.temp_base = f.dir.file("h");
        ctl.input = f.dir.file("h.ILP");
        ctl.output = "/dev/null";
        const char* names[4] = {"P", "C", "D", "B"};
        for (int i = 0; i < 4; ++i) ctl.sections[i] = names[i];
        sink = std::fopen("/dev/null", "wb");
        std::fflush(stdout);
        saved_stdout = ::dup(1);
        if (!std::getenv("CONFORM_TRACE")) ::dup2(::fileno(sink), 1);
    }
    ~Prober() {
        std::fflush(stdout);
        ::dup2(saved_stdout, 1);
        ::close(saved_stdout);
        std::fclose(sink);
        emit::em_active = nullptr;
        cm_set_control(nullptr);
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // Whether qzemit takes the form, and its length: the record goes
    // through the codec's writer and reader as the pass reads it, its
    // operands through the pass's operand reader, then through its row's
    // handler.
    bool take(Form& form) {
        qztest::Bytes rec = form.record();
        if (rec.empty()) return false;
        cm_set_control(&ctl);
        if (!run && !set_up()) return false;
        emit::em_run& r = *run;
        emit::em_active = &r;
        // What an instruction's handler may change goes back to its state
        // after the set-up.
        r.stop_entered = false;
        r.last_class = 0;
        r.product_complete = false;
        r.files = files;
        r.sections = sections;
        r.obj = emit::em_writer();
        r.out = emit::em_output_state();
        bool taken = false;
        {
            host::ExitTrap trap;
            try {
                emit::em_open(r, emit::em_row_object);
                emit::em_write_import(r, label_e);
                emit::em_table_init(r);
                r.cur_section = 0;
                r.cur_area = 0;
                r.out.function_label = label_f;
                pcode_in in = pcode_in_bytes(rec);
                pcode_rec pr;
                ea_rec o1, o2;
                if (pcode_read(in, pr, o1, o2, -1) != prs_ok) emit::em_fatal(r, 4713);
                emit::em_insn shape;
                shape.opcode = form.opcode;
                shape.mode = static_cast<std::uint8_t>(pcode_count(pr) | pcode_size(pr) << 2);
                emit::em_operand a, b;
                int count = pcode_count(pr);
                if (count > 0) emit::em_read_operand(r, a, o1, shape);
                if (count > 1) emit::em_read_operand(r, b, o2, shape);
                emit::em_run_insn(r, form.opcode, form.size, count, &a, &b);
                form.length = emit::em_location(r);
                taken = true;
            } catch (const host::ProgramExit&) {
                taken = false;
            }
        }
        r.product.abort();
        host::unregister_scratch(r.product.temp_name());
        cm_close_internal();
        emit::em_active = nullptr;
        return taken && (form.length > 0 || form.opcode == op_nop);
    }

    // The record bytes and fix-up items the last form taken put.
    qztest::Bytes result() const {
        const emit::em_run& r = *run;
        const std::vector<std::uint8_t>& b = r.files[emit::em_row_object].buffer;
        qztest::Bytes out;
        if (b.size() < static_cast<std::size_t>(emit::em_obj_expr_start)) return out;
        out.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(r.obj.record));
        out.push_back(0xFF);
        auto reloc = b.begin() + emit::em_obj_reloc_start;
        out.insert(out.end(), reloc, reloc + static_cast<std::ptrdiff_t>(r.obj.reloc));
        return out;
    }

private:
    // The table stream read and the sections numbered, once.
    bool set_up() {
        run = std::make_unique<emit::em_run>();
        run->ctl = &ctl;
        emit::em_active = run.get();
        host::ExitTrap trap;
        try {
            emit::em_setup(*run);
            emit::em_number_sections(*run);
        } catch (const host::ProgramExit&) {
            run.reset();
            ADD_FAILURE() << "the probe's table stream was refused";
            return false;
        }
        files = run->files;
        sections = run->sections;
        return true;
    }

    fixe::Fixture f;
    cm_control ctl;
    std::unique_ptr<emit::em_run> run;
    std::array<emit::em_file_row, emit::em_row_count> files;
    std::vector<emit::em_section> sections;
    std::FILE* sink = nullptr;
    int saved_stdout = -1;
};

}  // namespace

std::string Form::name() const {
    const op_info& row = op_row(opcode);
    std::string n(row.mnemonic, row.name_length);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    n += std::string(".") + size_names[size % 3] + " [";
    for (std::size_t i = 0; i < ops.size(); ++i) n += (i ? ", " : "") + ops[i].name;
    char row_text[16];
    std::snprintf(row_text, sizeof row_text, "] (row %02X)", opcode);
    n += row_text;
    return n;
}

qztest::Bytes Form::record() const {
    std::vector<ea_rec> e;
    for (const Operand& o : ops) e.push_back(o.e);
    pcode_rec rec;
    rec.opcode = opcode;
    rec.flags = static_cast<std::uint16_t>(ops.size() | (size << 4));
    e.resize(2);
    rec.op1 = &e[0];
    rec.op2 = &e[1];
    qztest::Bytes out;
    if (pcode_encode(rec, out) != 0) out.clear();
    return out;
}

std::vector<Form> accepted_forms(int cpu) {
    std::vector<Form> out;
    Prober prober(cpu);
    std::set<std::pair<int, qztest::Bytes>> seen;
    // A taken form is kept once per result: a handler that does not look
    // at an operand gives the same bytes and fix-ups for every shape of it.
    auto keep = [&](Form& f) {
        if (!prober.take(f)) return false;
        if (seen.insert({f.opcode << 2 | f.size, prober.result()}).second) out.push_back(f);
        return true;
    };
    for (int opcode = 1; opcode <= 0xFF; ++opcode) {
        if (opcode > 0x7C && opcode != op_nop) continue;
        std::uint8_t sizes = emit::em_row_sizes(cpu, opcode);
        if (sizes == 0) continue;
        for (int size = 0; size < 3; ++size) {
            if (sizes & emit::em_any_size ? size != 0 : !(sizes & (1u << size))) continue;
            std::vector<Shape> cat = catalogue(cpu, size);
            auto form_of = [&](const std::vector<const Shape*>& list) {
                Form f;
                f.opcode = static_cast<std::uint8_t>(opcode);
                f.size = size;
                for (const Shape* sh : list) f.ops.push_back(sh->rep);
                return f;
            };
            // A row that takes no operand is done.
            Form none = form_of({});
            if (keep(none)) continue;
            // Leaders first, alone and in pairs; a taken pair of leaders
            // opens the shapes of both groups, each with the ends of its
            // range.
            std::vector<const Shape*> leaders;
            for (const Shape& sh : cat)
                if (sh.leader) leaders.push_back(&sh);
            std::vector<std::vector<const Shape*>> lists;
            for (const Shape* a : leaders) lists.push_back({a});
            for (const Shape* a : leaders)
                for (const Shape* b : leaders) lists.push_back({a, b});
            for (const auto& list : lists) {
                Form lead = form_of(list);
                if (!prober.take(lead)) continue;
                std::vector<std::vector<const Shape*>> members = {{}};
                for (const Shape* l : list) {
                    std::vector<std::vector<const Shape*>> grown;
                    for (const auto& m : members)
                        for (const Shape& sh : cat)
                            if (sh.group == l->group) {
                                grown.push_back(m);
                                grown.back().push_back(&sh);
                            }
                    members = grown;
                }
                for (const auto& m : members) {
                    Form f = form_of(m);
                    if (!keep(f)) continue;
                    for (std::size_t k = 0; k < m.size(); ++k)
                        for (const Operand& end : m[k]->ends) {
                            Form g = f;
                            g.ops[k] = end;
                            keep(g);
                        }
                }
            }
        }
    }
    return out;
}

}  // namespace conform

namespace conform {

std::string Unit::what(const std::string& section, std::uint32_t offset) const {
    for (const Piece& p : pieces)
        if (p.section == section && offset >= p.offset && offset < p.offset + std::max<std::uint32_t>(p.length, 1))
            return p.what + " at " + section + "+" + std::to_string(offset - p.offset);
    return "no form at " + section + "+" + std::to_string(offset);
}

namespace {

void append(qztest::Bytes& to, const qztest::Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// The head of a unit: the import of e, the export of f, section 0's
// program area and the label of f.
void unit_head(Unit& u, int cpu) {
    fixe::Fixture& f = u.f;
    f.c.CPU = static_cast<std::int16_t>(cpu);
    f.c.MOD = static_cast<std::int16_t>(mod_for(cpu));
    f.dir.write("h.PRG", "");
    function_label(f);
    f.export_count = 1;
    pcode_encode_raw(op_import, label_e, f.pcode);
    pcode_encode_raw(op_export, label_f, f.pcode);
    data_rec_section(f.pcode, sk_text, 0);
    append(f.pcode, {op_label, lk_function, 0, static_cast<std::uint8_t>(label_f)});
    loc_write_label(f.loc, label_f);
}

// The tail: x and $y (a static of the '$' prefix) with their words in the
// constant area, v and its long word in
// the data area with the address of e (so that every unit uses its
// import); the section sizes.
void unit_tail(Unit& u, std::uint32_t code) {
    fixe::Fixture& f = u.f;
    shared_labels(f);
    data_rec_section(f.pcode, sk_const, 0);
    data_rec_label(f.pcode, label_x);
    data_rec_data(f.pcode, 1, {{0x1234, 0}});
    data_rec_label(f.pcode, label_y);
    data_rec_data(f.pcode, 1, {{0x5678, 0}});
    data_rec_section(f.pcode, sk_data, 0);
    data_rec_label(f.pcode, label_v);
    data_rec_data(f.pcode, 2, {{0x89ABCDEFu, 0}, {0, label_e}});
    u.pieces.push_back({"C", 0, 2, ".DATA.W of x"});
    u.pieces.push_back({"C", 2, 2, ".DATA.W of $y"});
    u.pieces.push_back({"D", 0, 8, ".DATA.L of v and of _e"});
    f.unit_sections = {{0, code, 4, 8, 0}};
}

}  // namespace

void instruction_unit(Unit& u, int cpu, const std::vector<Form>& forms) {
    unit_head(u, cpu);
    std::uint32_t at = 0;
    for (const Form& form : forms) {
        append(u.f.pcode, form.record());
        u.pieces.push_back({"P", at, form.length, form.name() + " on CPU code " + std::to_string(cpu)});
        at += form.length;
    }
    unit_tail(u, at);
}

}  // namespace conform

namespace conform {

namespace {

// The bytes a BRANCH of a condition (-1: BBSR) takes at a stored size on a
// CPU code: 0 the 8-bit form; 1 the 16-bit displacement (the long form on
// CPU codes 0 and 1); 2 the long form: a JMP or JSR, the inverse branch
// over a JMP, or BRN with a NOP.
std::uint32_t branch_bytes(int cpu, int condition, int size) {
    if (size == 0) return 2;
    if (size == 1 && cpu >= 2) return 4;
    if (condition <= 1) return 4;   // JMP, JSR, BRN $+2 with NOP
    return 6;                       // Bcc $+6 over a JMP
}

struct Layout {
    Unit& u;
    int cpu;
    std::uint32_t at = 0;
    std::uint32_t reserved = 0;   // the location stream's count: the longest forms

    // A label of the code: table kind 2 (an inner label, written as a label
    // line when a branch targets it) or 3 (a case label).
    void label(std::uint16_t n, std::uint8_t kind = 2) {
        append(u.f.pcode, {op_label, static_cast<std::uint8_t>(kind == 3 ? lk_case : lk_inner),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        ltab_write_label(u.f.table, kind, n, 0, reserved);
        loc_write_label(u.f.loc, n);
    }
    void branch(int condition, std::uint16_t target, int size, const std::string& what) {
        std::uint8_t length = condition >= 0 && condition <= 1 ? 4 : condition < 0 ? 4 : 6;
        if (condition < 0)
            append(u.f.pcode, {op_bbsr, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target), 0, 0,
                               0, 0, 0});
        else
            append(u.f.pcode, {op_branch, static_cast<std::uint8_t>(condition), static_cast<std::uint8_t>(target >> 8),
                               static_cast<std::uint8_t>(target), 0, 0, 0, 0});
        loc_write_branch(u.f.loc, length, reserved, target);
        std::uint32_t n = branch_bytes(cpu, condition, size);
        std::string name = condition < 0 ? "BBSR" : "BRANCH condition " + std::to_string(condition);
        u.pieces.push_back({"P", at, n, name + " of size " + std::to_string(size) + " " + what + " on CPU code " +
                                            std::to_string(cpu)});
        at += n;
        reserved += length;
    }
    // Every condition and BBSR to one target.
    void all(std::uint16_t target, int size, const std::string& what) {
        for (int c = 0; c < 16; ++c) branch(c, target, size, what);
        branch(-1, target, size, what);
    }
    void gap(std::uint32_t n) {
        data_rec_res(u.f.pcode, 0, n);
        u.pieces.push_back({"P", at, n, ".RES.B " + std::to_string(n)});
        at += n;
        reserved += n;
    }
    void code(const qztest::Bytes& rec, std::uint32_t n, const std::string& what) {
        append(u.f.pcode, rec);
        u.pieces.push_back({"P", at, n, what});
        at += n;
        reserved += n;
    }
};

}  // namespace

void branch_unit(Unit& u, int cpu) {
    unit_head(u, cpu);
    Layout l{u, cpu};
    // Near targets forward and backward (8-bit displacements), targets
    // beyond a stretch of 1000 bytes (16-bit displacements; the long form
    // on CPU codes 0 and 1) and beyond 40000 bytes (the long form).
    l.label(100);
    l.all(101, 0, "forward to a near label");
    l.label(101);
    l.all(100, 0, "back to a near label");
    l.all(102, 1, "forward over 1000 bytes");
    l.gap(1000);
    l.label(102);
    l.all(101, 1, "back over 1000 bytes");
    l.all(103, 2, "forward over 40000 bytes");
    l.gap(40000);
    l.label(103);
    l.all(101, 2, "back over 40000 bytes");
    qztest::Bytes rts;
    {
        pcode_rec rec;
        rec.opcode = 0x54;
        ea_rec none[2];
        rec.op1 = &none[0];
        rec.op2 = &none[1];
        EXPECT_EQ(pcode_encode(rec, rts), 0);
    }
    l.code(rts, 2, "RTS");
    // The reserved sizes are the table's; qzemit corrects them.
    unit_tail(u, l.reserved);
}

void directive_unit(Unit& u, int cpu, int mod) {
    unit_head(u, cpu);
    u.f.c.MOD = static_cast<std::int16_t>(mod);
    // With debug information on, the source line of the code becomes a
    // ".LINE" directive: line 12 of t.c, file 1 of the unit.
    u.f.c.DEB = 1;
    u.f.files = {{1, "t.c"}};
    {
        pcode_rec line;
        line.opcode = op_line;
        line.kind = 1;
        line.label = 12;
        line.value = 12;
        qztest::Bytes rec;
        ASSERT_EQ(pcode_encode(line, rec), 0);
        append(u.f.pcode, rec);
        // The front end's debug file with the unit's empty outer scope,
        // and the code generator's with empty lists.
        u.f.dir.write("h.DBF", qztest::Bytes{0x32, 6, 0, 0, 0, 0, 0x32, 5, 0x80, 0, 0});
        u.f.dir.write("h.DBG", qztest::Bytes{0, 0, 0, 0});
    }
    Layout l{u, cpu};
    auto data = [&](int size, const std::vector<std::pair<std::uint32_t, std::uint16_t>>& items, std::uint32_t n,
                    const std::string& what) {
        qztest::Bytes rec;
        data_rec_data(rec, static_cast<std::uint8_t>(size), items);
        l.code(rec, n, what);
    };
    data(1, {{0x1234, 0}, {4, label_x}}, 4, ".DATA.W H'1234,_x+H'0004");
    data(2, {{0x89ABCDEFu, 0}, {0, label_x}, {0xFFFFFFF0u, label_e}}, 12, ".DATA.L H'89ABCDEF,_x,_e-16");
    data(0, {{0x7F, 0}, {0x80, 0}}, 2, ".DATA.B H'7F,H'80");
    // A static of the '$' prefix and a run-time routine, imported as the
    // table's routine map says.
    data(2, {{0, label_y}, {0, rt_label_first}}, 8, ".DATA.L $y,$CTOL$3");
    u.f.rt_used[0] = 0x80000000u;
    u.f.import_count = 2;
    {
        qztest::Bytes rec;
        data_rec_datab(rec, 2, 2, 0xFFFFFFFFu);
        l.code(rec, 8, ".DATAB.L 2,-1");
        rec.clear();
        data_rec_datab(rec, 0, 5, 0x41);
        l.code(rec, 5, ".DATAB.B 5,65");
        rec.clear();
        data_rec_datab(rec, 0, 1, 0x42);
        l.code(rec, 1, ".DATAB.B 1,66");
    }
    {
        qztest::Bytes rec;
        data_rec_res(rec, 1, 3);
        l.code(rec, 6, ".RES.W 3");
        rec.clear();
        data_rec_res(rec, 2, 1);
        l.code(rec, 4, ".RES.L 1");
    }
    // Case tables: the table's label, then one entry per case label.
    l.label(200, 3);
    l.label(201, 3);
    {
        qztest::Bytes rec;
        host::put_u8(rec, op_ctbl);
        host::put_u8(rec, 1);
        host::put_be16(rec, 210);
        host::put_be16(rec, 3);
        for (std::uint16_t e : {200, 201, 200}) host::put_be16(rec, e);
        ltab_write_label(u.f.table, 2, 210, 0, l.reserved);
        l.code(rec, 6, "CTBL of words");
        rec.clear();
        host::put_u8(rec, op_ctbl);
        host::put_u8(rec, 2);
        host::put_be16(rec, 211);
        host::put_be16(rec, 2);
        for (std::uint16_t e : {201, 200}) host::put_be16(rec, e);
        ltab_write_label(u.f.table, 2, 211, 0, l.reserved);
        l.code(rec, 8, "CTBL of long words");
        rec.clear();
        host::put_u8(rec, op_lctbl);
        host::put_be16(rec, 212);
        host::put_be32(rec, 0xFFFFFFFEu);
        host::put_be32(rec, 1);
        host::put_be16(rec, 3);
        for (std::uint16_t e : {200, 201, 200}) host::put_be16(rec, e);
        ltab_write_label(u.f.table, 2, 212, 0, l.reserved);
        l.code(rec, 14, "LCTBL");
    }
    // Strings last: they leave the location odd.
    {
        qztest::Bytes rec;
        const std::uint8_t text[] = {'A', 0x0D, 0x0A, 'B'};
        data_rec_string(rec, text, sizeof text, 0);
        l.code(rec, 4, ".SDATA \"A\"<H'0D><H'0A>\"B\"");
        rec.clear();
        const std::uint8_t empty[] = {0};
        data_rec_string(rec, empty, sizeof empty, 0);
        l.code(rec, 1, ".SDATAZ \"\"");
        rec.clear();
        const std::uint8_t quoted[] = {'s', 'a', 'y', ' ', '"', 'h', 'i', '"', 0};
        data_rec_string(rec, quoted, sizeof quoted, 0);
        l.code(rec, 9, ".SDATAZ \"say \"\"hi\"\"\"");
    }
    unit_tail(u, l.at);
}

}  // namespace conform
