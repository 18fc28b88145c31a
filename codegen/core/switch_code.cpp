// Switch statements: the case record from the switch section, the choice
// between a chain of compares and a jump table, the code of both shapes
// for every width of the controlling value and every CPU class, and the
// queue of case tables that the unit's static data writes out.
#include "codegen/core/statements.h"

#include "host/bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Register codes of the parts of register n.
std::uint8_t r_low(int n) { return static_cast<std::uint8_t>(n); }
std::uint8_t r_high(int n) { return static_cast<std::uint8_t>(0x10 | n); }
std::uint8_t r_word(int n) { return static_cast<std::uint8_t>(0x20 | n); }
std::uint8_t r_upper(int n) { return static_cast<std::uint8_t>(0x40 | n); }
std::uint8_t r_long(int n) { return static_cast<std::uint8_t>(0x80 | n); }

constexpr std::uint8_t op_addx = 0x0E, op_adds = 0x0B, op_subs = 0x1B, op_subx = 0x1E, op_bld = 0x77;
constexpr std::uint16_t cond_always = 0, cond_hi = 2, cond_ne = 6, cond_eq = 7;
enum sw_size : int { byte = 0, word = 1, lng = 2 };


// One switch being generated.
struct sw_state {
    cg_run& run;
    int kind = 0;                 // 0 signed char, 1 short/int, 2 long, 3 unsigned char
    int n = 0;                    // number of the register holding the value (class 0 long: its address)
    std::uint16_t dflt = 0;
    usage_words usage{};          // the variables' usage with the value's register
    std::uint8_t scratch = 0;     // bit n: Rn taken as scratch by this switch
    std::int64_t min = 0, max = 0;
    const std::vector<sw_case>* cases = nullptr;
};

ea_rec* reg(cg_run& run, std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
ea_rec* imm(cg_run& run, std::int64_t v) {
    return mk_ea(run, ea_imm, CMISC, 0, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}
// The base register code of a memory operand on the class.
std::uint8_t base(const cg_run& run, int n) { return run.cpu_class == 0 ? r_word(n) : r_long(n); }

void ins(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b = nullptr) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, a, b));
}

// A free 16-bit register for the switch code on class 0: the highest from
// R6 (R5 under a frame pointer) down whose word is free in the switch's
// usage; it is taken there and in the parameters' usage, and marked used
// by the function so that its register saves cover it.
//
// The optimizer's webs mark their registers in the usage for the whole
// function, so a function whose webs fill R0-R6 leaves none there; then a
// register that no web holds across the switch's expression (and that
// this switch has not taken yet) serves, as its value is dead at the
// branch to the cases. Its life is noted at the expression, so that the
// later moves of webs between registers see it.
int switch_scratch(sw_state& s) {
    cg_run& run = s.run;
    const int top = run.fp_used ? 5 : 6;
    auto take = [&](int r) {
        s.usage[static_cast<std::size_t>(r)] |= 0x00FF;
        s.scratch = static_cast<std::uint8_t>(s.scratch | (1u << r));
        run.frame.usage_par[static_cast<std::size_t>(r)] |= 0x00FF;
        run.frame.switch_scratch = static_cast<std::uint8_t>(run.frame.switch_scratch | (1u << r));
        run.used_registers = static_cast<std::uint16_t>(run.used_registers | (1u << r));
        if (!run.tracking_off) reg_life_note(run, 0, 3, r_word(r), nullptr, run.expno);
        return r;
    };
    for (int r = top; r >= 0; --r)
        if (!(s.usage[static_cast<std::size_t>(r)] & 0x00FF)) return take(r);
    for (int r = top; r >= 0; --r) {
        if (r == s.n || (s.scratch & (1u << r)) || register_live(run, r_word(r))) continue;
        if (reg_state(run, r_word(r)) != 0) continue;
        return take(r);
    }
    cg_error(run, 4631);
    return 0;
}

// The compare of one case with its branch: MOV of the register to itself
// for a first case whose compared value is 0.
void compare(sw_state& s, int size, std::uint8_t r, std::int64_t value, bool first, std::uint16_t label) {
    cg_run& run = s.run;
    std::uint32_t mask = size == byte ? 0xFFu : size == word ? 0xFFFFu : 0xFFFFFFFFu;
    if (first && (static_cast<std::uint32_t>(value) & mask) == 0) ins(run, op_mov, size, reg(run, r), reg(run, r));
    else ins(run, op_cmp, size, imm(run, value), reg(run, r));
    stm_branch_out(run, cond_eq, label);
}

// The same through a scratch register on class 0, which has no word
// compare with an immediate.
void compare_via(sw_state& s, int rs, std::uint8_t r, std::int64_t value, bool first, std::uint16_t label) {
    cg_run& run = s.run;
    if (first && (value & 0xFFFF) == 0) {
        ins(run, op_mov, word, reg(run, r), reg(run, r));
    } else {
        ins(run, op_mov, word, imm(run, value & 0xFFFF), reg(run, r_word(rs)));
        ins(run, op_cmp, word, reg(run, r_word(rs)), reg(run, r));
    }
    stm_branch_out(run, cond_eq, label);
}

bool byte_range(const sw_state& s) {
    return (s.kind == 0 && s.min >= -128 && s.max < 128) || (s.kind == 3 && s.min >= 0 && s.max < 256);
}

// A char value outside the byte compares becomes a word: sign extension
// for signed char, zero extension for unsigned.
void widen_char(sw_state& s) {
    cg_run& run = s.run;
    if (s.kind == 0) {
        ins(run, op_bld, byte, imm(run, 7), reg(run, r_low(s.n)));
        ins(run, op_subx, byte, reg(run, r_high(s.n)), reg(run, r_high(s.n)));
    } else {
        ins(run, op_sub, byte, reg(run, r_high(s.n)), reg(run, r_high(s.n)));
    }
    s.kind = 1;
}

void sw_chain(sw_state& s) {
    cg_run& run = s.run;
    const std::vector<sw_case>& cases = *s.cases;
    const int n = s.n;
    if ((s.kind == 0 || s.kind == 3) && !byte_range(s)) widen_char(s);
    bool first = true;
    auto each = [&](auto&& one) {
        for (const sw_case& c : cases) {
            one(c);
            first = false;
        }
    };
    if (s.kind == 0 || s.kind == 3) {
        each([&](const sw_case& c) { compare(s, byte, r_low(n), c.value, first, c.label); });
    } else if (s.kind == 1 && s.min >= 0 && s.max < 256) {
        ins(run, op_mov, byte, reg(run, r_high(n)), reg(run, r_high(n)));
        stm_branch_out(run, cond_ne, s.dflt);
        each([&](const sw_case& c) { compare(s, byte, r_low(n), c.value, first, c.label); });
    } else if (s.kind == 1 && run.cpu_class != 0) {
        each([&](const sw_case& c) { compare(s, word, r_word(n), c.value, first, c.label); });
    } else if (s.kind == 1) {
        int rs = switch_scratch(s);
        each([&](const sw_case& c) { compare_via(s, rs, r_word(n), c.value, first, c.label); });
    } else if (run.cpu_class != 0) {
        if (s.min >= 0 && s.max < 65536) {
            ins(run, op_mov, word, reg(run, r_upper(n)), reg(run, r_upper(n)));
            stm_branch_out(run, cond_ne, s.dflt);
            each([&](const sw_case& c) { compare(s, word, r_word(n), c.value, first, c.label); });
        } else {
            each([&](const sw_case& c) { compare(s, lng, r_long(n), c.value, first, c.label); });
        }
    } else {
        // Class 0: the long lies in memory at the address in Rv, high word first.
        int ra = switch_scratch(s), rb = switch_scratch(s);
        if (s.min >= 0 && s.max < 65536) {
            ins(run, op_mov, word, mk_ea(run, ea_ind, 0, base(run, n), 0, 0), reg(run, r_word(ra)));
            stm_branch_out(run, cond_ne, s.dflt);
            ins(run, op_mov, word, mk_ea(run, ea_disp, CMISC, base(run, n), 0, 2), reg(run, r_word(rb)));
            each([&](const sw_case& c) { compare_via(s, ra, r_word(rb), c.value, first, c.label); });
        } else {
            int rc = n <= 2 ? n : switch_scratch(s);
            ins(run, op_mov, word, mk_ea(run, ea_ind, 0, base(run, n), 0, 0), reg(run, r_word(ra)));
            ins(run, op_mov, word, mk_ea(run, ea_disp, CMISC, base(run, n), 0, 2), reg(run, r_word(rb)));
            each([&](const sw_case& c) {
                auto v = static_cast<std::uint32_t>(c.value);
                std::uint16_t next = label_new(run);
                ins(run, op_mov, word, imm(run, v >> 16), reg(run, r_word(rc)));
                ins(run, op_cmp, word, reg(run, r_word(rc)), reg(run, r_word(ra)));
                stm_branch_out(run, cond_ne, next);
                ins(run, op_mov, word, imm(run, v & 0xFFFF), reg(run, r_word(rc)));
                ins(run, op_cmp, word, reg(run, r_word(rc)), reg(run, r_word(rb)));
                stm_branch_out(run, cond_eq, c.label);
                stm_label_out(run, lk_inner, next);
            });
        }
    }
    stm_branch_out(run, cond_always, s.dflt);
}

// The table's labels, one per value from min to max; a value without a
// case gets the default label.
std::vector<std::uint16_t> table_labels(const sw_state& s) {
    std::vector<std::uint16_t> labels(static_cast<std::size_t>(s.max - s.min + 1), s.dflt);
    for (const sw_case& c : *s.cases) labels[static_cast<std::size_t>(c.value - s.min)] = c.label;
    return labels;
}

void queue(cg_run& run, const std::vector<std::uint8_t>& record) {
    if (run.case_tables.size() + 2 + record.size() > sw_queue_bytes) cg_error(run, 3017);
    int section = run.last_function_section < 0 ? 0 : run.last_function_section;
    host::put_be16(run.case_tables, static_cast<std::uint32_t>(section));
    run.case_tables.insert(run.case_tables.end(), record.begin(), record.end());
}

void queue_table(sw_state& s, std::uint16_t lt, bool long_table) {
    cg_run& run = s.run;
    std::vector<std::uint16_t> labels = table_labels(s);
    auto range = static_cast<std::uint32_t>(s.max - s.min);
    std::vector<std::uint8_t> r;
    if (long_table) {
        host::put_u8(r, op_lctbl);
        host::put_be16(r, lt);
        host::put_be32(r, static_cast<std::uint32_t>(s.min));
        host::put_be32(r, range);
        host::put_be16(r, range + 2);
        host::put_be16(r, s.dflt);
    } else {
        host::put_u8(r, op_ctbl);
        host::put_u8(r, cg_wide_class(run.cpu_class) ? 2 : 1);
        host::put_be16(r, lt);
        host::put_be16(r, range + 1);
    }
    for (std::uint16_t l : labels) host::put_be16(r, l);
    queue(run, r);
}

std::uint16_t swi_routine() {
    for (int i = 0; i < rt_label_count; ++i)
        if (std::strcmp(rt_label_tab[static_cast<std::size_t>(i)].name, "$SWI") == 0)
            return static_cast<std::uint16_t>(rt_label_first + i);
    return 0;
}

// Subtracts a small constant from a register by SUBS/ADDS; false when the
// constant is not one of those steps.
bool step_subtract(cg_run& run, std::int64_t value, std::uint8_t r, int size, bool four) {
    std::int64_t m = value < 0 ? -value : value;
    if (m != 1 && m != 2 && !(four && m == 4)) return false;
    ins(run, value > 0 ? op_subs : op_adds, size, imm(run, m), reg(run, r));
    return true;
}

void sw_table(sw_state& s) {
    cg_run& run = s.run;
    const int n = s.n;
    const int cls = run.cpu_class;
    std::uint16_t lt = label_new(run);
    if (byte_range(s)) {
        if (s.min & 0xFF) ins(run, op_add, byte, imm(run, -s.min & 0xFF), reg(run, r_low(n)));
        ins(run, op_cmp, byte, imm(run, (s.max & 0xFF) - (s.min & 0xFF)), reg(run, r_low(n)));
        stm_branch_out(run, cond_hi, s.dflt);
        if (cls == 0) {
            ins(run, op_sub, byte, reg(run, r_high(n)), reg(run, r_high(n)));
            ins(run, op_add, word, reg(run, r_word(n)), reg(run, r_word(n)));
        } else if (cg_wide_class(cls)) {
            ins(run, op_extu, word, reg(run, r_word(n)));
            ins(run, op_extu, lng, reg(run, r_long(n)));
            ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
            ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
        } else {
            ins(run, op_extu, word, reg(run, r_word(n)));
            ins(run, op_add, word, reg(run, r_word(n)), reg(run, r_word(n)));
        }
    } else {
        if (s.kind == 0 || s.kind == 3) widen_char(s);
        std::int64_t range = s.max - s.min;
        if (s.kind == 1 && cls != 0) {
            std::int64_t min16 = s.min & 0xFFFF;
            if (min16 != 0) ins(run, op_sub, word, imm(run, min16), reg(run, r_word(n)));
            ins(run, op_cmp, word, imm(run, range & 0xFFFF), reg(run, r_word(n)));
            stm_branch_out(run, cond_hi, s.dflt);
            if (cg_wide_class(cls)) {
                ins(run, op_extu, lng, reg(run, r_long(n)));
                ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
                ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
            } else {
                ins(run, op_add, word, reg(run, r_word(n)), reg(run, r_word(n)));
            }
        } else if (s.kind == 1) {
            int rs = switch_scratch(s);
            auto min16 = static_cast<std::int16_t>(s.min & 0xFFFF);
            if (!step_subtract(run, min16, r_word(n), word, false)) {
                std::int64_t neg = -static_cast<std::int64_t>(min16);
                ins(run, op_add, byte, imm(run, neg & 0xFF), reg(run, r_low(n)));
                ins(run, op_addx, byte, imm(run, (neg >> 8) & 0xFF), reg(run, r_high(n)));
            }
            ins(run, op_mov, word, imm(run, range & 0xFFFF), reg(run, r_word(rs)));
            ins(run, op_cmp, word, reg(run, r_word(rs)), reg(run, r_word(n)));
            stm_branch_out(run, cond_hi, s.dflt);
            ins(run, op_add, word, reg(run, r_word(n)), reg(run, r_word(n)));
        } else if (cls != 0) {
            if (s.min != 0 && !step_subtract(run, s.min, r_long(n), lng, true))
                ins(run, op_sub, lng, imm(run, s.min), reg(run, r_long(n)));
            ins(run, op_cmp, lng, imm(run, range), reg(run, r_long(n)));
            stm_branch_out(run, cond_hi, s.dflt);
            ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
            if (cg_wide_class(cls)) ins(run, op_add, lng, reg(run, r_long(n)), reg(run, r_long(n)));
        } else {
            // Class 0, long: the run-time routine looks the value up in the
            // long table and leaves the target in R0.
            if (n != 1) ins(run, op_mov, word, reg(run, r_word(n)), reg(run, r_word(1)));
            ins(run, op_mov, word, mk_ea(run, ea_imm, LMISC, 0, lt, 0), reg(run, r_word(0)));
            run.used_registers |= 0x0003;
            s.usage[0] |= 0x00FF;
            s.usage[1] |= 0x00FF;
            ins(run, op_jsr, 0, rt_ea(run, swi_routine()));
            ins(run, op_jmp, 0, mk_ea(run, ea_ind, 0, r_word(0), 0, 0));
            queue_table(s, lt, true);
            return;
        }
    }
    int size = cg_wide_class(cls) ? lng : word;
    ins(run, op_mov, size, mk_ea(run, ea_disp, LMISC, base(run, n), lt, 0),
        reg(run, size == lng ? r_long(n) : r_word(n)));
    ins(run, op_jmp, 0, mk_ea(run, ea_ind, 0, base(run, n), 0, 0));
    queue_table(s, lt, false);
}

// The type byte of the controlling expression: an ID has its symbol's or
// its web's.
std::uint8_t value_type(const cg_run& run, const cg_node* e) {
    if (cg_code(e) != N_ID) return e->ntype;
    if (e->nsytb < 0x8000) return e->nsytb < run.syms.size() ? run.syms[e->nsytb].type : 0x10;
    int web = e->nnlreg < 0 ? -e->nnlreg : e->nnlreg;
    for (const rgal_entry& r : run.rgal)
        if (r.lgrg == web) return r.type;
    return 0x10;
}

void warn_at(cg_run& run, int number, std::uint16_t line) {
    cm_error(cg_src_name(run), line, number);
    if (run.level < cm_status_warning) run.level = cm_status_warning;
}

} // namespace

int sw_width_class(std::uint8_t ntype) { return ntype < 0x08 ? 0 : ntype < 0x18 ? 1 : 2; }
int sw_width_kind(std::uint8_t ntype) {
    if (ntype >= 0x04 && ntype <= 0x07) return 3;
    return sw_width_class(ntype);
}

sw_choice sw_select(int cpu_class, int cas, int spd, int width_class, const std::vector<sw_case>& cases) {
    const std::int64_t n = static_cast<std::int64_t>(cases.size());
    if (n == 0) return {};
    std::int64_t min = cases.front().value, max = min;
    for (const sw_case& c : cases) {
        min = std::min<std::int64_t>(min, c.value);
        max = std::max<std::int64_t>(max, c.value);
    }
    const std::int64_t r = max - min + 1;
    if (max - min > 0xFFFF) return {false, cas == 2};
    if (cas == 1) return {};
    if (cas == 2) {
        bool table = n >= 2 && r < 3 * n;
        return {table, !table};
    }
    const int row = cpu_class == 0 ? 0 : (cpu_class == 1 || cpu_class == 3) ? 1 : 2;
    if (spd & 0x08) {
        // Minimum counts by class and width; the range must be below 3N.
        constexpr int least[3][5] = {{5, 4, 3, 20, 10}, {5, 7, 4, 6, 4}, {9, 11, 7, 9, 6}};
        int col = width_class == 0 ? 0
                  : width_class == 1 ? (min >= 0 && max < 256 ? 1 : 2)
                                     : (min >= 0 && max < 65536 ? 3 : 4);
        return {n >= least[row][col] && r < 3 * n, false};
    }
    const bool dense = r <= n * 15 / 10;
    if (row == 0) return {n >= 3 && r < 4 * n, false};
    if (row == 1) {
        switch (width_class) {
        case 0: return {n >= 8 && dense, false};
        case 1: return {(min > 0 && max < 256 ? n >= 7 : n >= 5) && dense, false};
        default: return {min > 0 && max < 65536 ? n >= 5 && dense : n >= 4 && r <= 2 * n, false};
        }
    }
    switch (width_class) {
    case 0: return {n >= 15 && r == n, false};
    case 1: return {!(min > 0 && max < 256) && n >= 11 && r == n, false};
    default: return {min > 0 && max < 65536 ? n >= 13 && r == n : n >= 8 && dense, false};
    }
}

void sw_case_in(cg_run& run, const cg_node* node, sw_record& record) {
    if (!run.switch_in) {
        run.switch_in = cm_open_section_5(run.ctl->input.c_str());
        if (!run.switch_in) cg_error(run, 3300);
    }
    std::uint32_t position = 0;
    if (cm_find_key(run.ctl, node->nsytb, &position) != 1) cg_error(run, 4647);
    if (position > 0x7FFFFFFFu || cm_seek_section_5(static_cast<long>(position), run.switch_in, 0) != 0)
        cg_error(run, 4647);
    pcode_in in = pcode_in_section(5, run.switch_in);
    cg_take_u16(run, in, 3302);
    record.has_default = cg_take_u8(run, in, 3302) != 0;
    // Labels are checked as the tree's CLABEL and DLABEL numbers are.
    auto label = [&run, &in] {
        std::uint32_t l = cg_take_u16(run, in, 3302) + run.symbol_count;
        sym_check(run, l);
        return static_cast<std::uint16_t>(l);
    };
    if (record.has_default) record.default_label = label();
    std::uint16_t count = cg_take_u16(run, in, 3302);
    if (count > sw_max_cases) cg_error(run, 4613);
    record.cases.resize(count);
    for (sw_case& c : record.cases) {
        c.value = static_cast<std::int32_t>(cg_take_u32(run, in, 3302));
        c.label = label();
    }
}

void gen_switch(cg_run& run, cg_node* node) {
    frame_state& f = run.frame;
    std::uint16_t saved_break = f.break_label;
    f.break_label = 0;

    cg_node* e = stm_expr(run, node);
    std::uint8_t type = value_type(run, e);
    run.stmt_dest = code_info();
    run.stmt_dest.misc = SWITCH_stm | NORESMISC;
    run.stmt_dest.reg = 0xFF;
    sel_code(run, e, 0, 0);
    stm_placeholder(run, e);

    sw_state s{run};
    // Without a register from the expression code (its trace mode) the
    // value is taken to be in R0.
    s.n = run.stmt_dest.reg == 0xFF ? 0 : run.stmt_dest.reg & 0x07;
    s.usage = f.usage_var;
    if (run.stmt_dest.reg != 0xFF) s.usage[static_cast<std::size_t>(s.n)] |= usage_slices(run.stmt_dest.reg);

    sw_record rec;
    sw_case_in(run, node, rec);
    if (f.break_label == 0) f.break_label = label_new(run);
    s.dflt = rec.has_default ? rec.default_label : f.break_label;
    if (rec.cases.empty()) {
        stm_branch_out(run, cond_always, s.dflt);
    } else {
        sw_choice choice = sw_select(run.cpu_class, run.ctl->CAS, run.ctl->SPD, sw_width_class(type), rec.cases);
        if (choice.warn) warn_at(run, 1404, node->head.nline);
        s.kind = sw_width_kind(type);
        s.cases = &rec.cases;
        s.min = s.max = rec.cases.front().value;
        for (const sw_case& c : rec.cases) {
            s.min = std::min<std::int64_t>(s.min, c.value);
            s.max = std::max<std::int64_t>(s.max, c.value);
        }
        if (choice.table) sw_table(s);
        else sw_chain(s);
    }

    cg_node* body = stm_part(run, node);
    gen_stm(run, body);
    stm_placeholder(run, body);
    if (f.break_label) stm_label_out(run, lk_default, f.break_label);
    f.break_label = saved_break;
}

void sw_tables_out(cg_run& run) {
    const std::vector<std::uint8_t>& q = run.case_tables;
    const bool wide = cg_wide_class(run.cpu_class);
    // The first table names its section, and so does the step after the
    // last one.
    data_direct_restart(run);
    std::size_t at = 0;
    while (at + 3 <= q.size()) {
        std::uint16_t section = host::get_be16(&q[at]);
        std::size_t start = at + 2, length = 0;
        std::uint32_t bytes = 0;
        if (q[start] == op_ctbl) {
            std::uint16_t count = host::get_be16(&q[start + 4]);
            length = 6 + 2u * count;
            bytes = count * (wide ? 4u : 2u);
        } else {
            std::uint16_t entries = host::get_be16(&q[start + 11]);
            length = 15 + 2u * (entries - 1u);
            bytes = 2u * entries + 8;
        }
        if (section >= cg_section_rows) cg_error(run, 4603);
        data_section_direct(run, section, sk_const);
        data_align_direct(run, section, sk_const);
        // The table's label goes into the label table at the table's
        // location, as every other data label does, so that the later
        // passes can place the code's references to it.
        data_label_table(run, host::get_be16(&q[start + (q[start] == op_ctbl ? 2 : 1)]), section, sk_const);
        data_write(run, std::vector<std::uint8_t>(q.begin() + static_cast<std::ptrdiff_t>(start),
                                                  q.begin() + static_cast<std::ptrdiff_t>(start + length)));
        data_advance(run, data_counter(run, section, sk_const), bytes);
        at = start + length;
    }
    data_direct_restart(run);
    run.case_tables.clear();
}
