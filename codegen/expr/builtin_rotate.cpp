// The rotate intrinsics rotlc/rotlw/rotll and rotrc/rotrw/rotrl (count
// first, value second). A variable count, or a constant one in the loop
// range of its size and CPU class, rotates one bit a round in a counted
// loop; any other constant count is reduced to the value's width and done
// inline, the halves of the value exchanged where that saves rotates. The
// base core has no word or long rotate: there a carry chain of byte
// rotates does one step.
#include "codegen/expr/builtins.h"

#include <climits>

namespace {

// The CPU class groups of the tables: 0 the base core, 1 classes 1 and 2,
// 2 classes 3 and 4.
int class_group(int cpu_class) { return cpu_class == 0 ? 0 : cpu_class <= 2 ? 1 : 2; }

// Constant counts that loop, per class group and size (word, long); the
// shape is two ranges, below and above a half swap.
struct loop_range {
    int lo1, hi1, lo2, hi2;
};
constexpr loop_range loop_ranges[3][2] = {
    {{3, 7, 9, 13}, {2, 15, 17, 30}},
    {{5, 7, 9, 11}, {5, 15, 17, 27}},
    {{1, 0, 1, 0}, {9, 15, 17, 23}},
};

bool loops(int group, int size, std::int32_t c) {
    if (size == 0) return false;
    const loop_range& r = loop_ranges[group][size - 1];
    return (c >= r.lo1 && c <= r.hi1) || (c >= r.lo2 && c <= r.hi2);
}

// The inline form of a reduced count l: rows in order of l, each up to
// its `last` count; the half swap, the direction (opposite or the asked
// one) and the number of single rotates, k - l for the opposite direction
// and l - k for the same.
struct inline_row {
    int last;
    bool swap;
    bool opposite;
    int k;
};
struct inline_table {
    inline_row rows[4];
    int count;
};
// [size][class group]: bytes are the same everywhere.
constexpr inline_table inline_tables[3][3] = {
    {
        {{{4, false, false, 0}, {INT_MAX, false, true, 8}}, 2},
        {{{4, false, false, 0}, {INT_MAX, false, true, 8}}, 2},
        {{{4, false, false, 0}, {INT_MAX, false, true, 8}}, 2},
    },
    {
        {{{4, false, false, 0}, {7, true, true, 8}, {11, true, false, 8}, {INT_MAX, false, true, 16}}, 4},
        {{{6, false, false, 0}, {7, true, true, 8}, {9, true, false, 8}, {INT_MAX, false, true, 16}}, 4},
        {{{8, false, false, 0}, {INT_MAX, false, true, 16}}, 2},
    },
    {
        {{{8, false, false, 0}, {15, true, true, 16}, {24, true, false, 16}, {INT_MAX, false, true, 32}}, 4},
        {{{9, false, false, 0}, {15, true, true, 16}, {22, true, false, 16}, {INT_MAX, false, true, 32}}, 4},
        {{{11, false, false, 0}, {15, true, true, 16}, {20, true, false, 16}, {INT_MAX, false, true, 32}}, 4},
    },
};

constexpr bool inline_tables_ordered() {
    for (const auto& per_size : inline_tables)
        for (const inline_table& t : per_size) {
            if (t.count < 2 || t.count > 4 || t.rows[t.count - 1].last != INT_MAX) return false;
            for (int i = 1; i < t.count; ++i)
                if (t.rows[i].last <= t.rows[i - 1].last) return false;
        }
    return true;
}
static_assert(inline_tables_ordered(), "inline rotate rows must end with the open row, counts ascending");

struct inline_plan {
    bool swap = false;
    bool left = true;
    int n = 0;
};

inline_plan plan_inline(int size, int group, bool left, std::int32_t c) {
    const int width = 8 << size;
    const std::int32_t magnitude = (c < 0 ? -c : c) % width;
    const std::int32_t l = c < 0 ? -magnitude : magnitude;
    const inline_table& t = inline_tables[size][group];
    int i = 0;
    while (l > t.rows[i].last) ++i;
    const inline_row& row = t.rows[i];
    inline_plan p;
    p.swap = row.swap;
    p.left = row.opposite ? !left : left;
    p.n = row.opposite ? row.k - l : l - row.k;
    return p;
}

std::uint8_t part(std::uint8_t kind, std::uint8_t reg) { return ex_reg_part(kind, ex_reg_number(reg)); }

// ---------------------------------------------------------------------
// CPU classes 1-4, and bytes everywhere
// ---------------------------------------------------------------------

// One rotate of the value's size, or two at once (ROTL2/ROTR2).
void rotate_step(cg_run& run, bool left, bool two, int size, std::uint8_t r) {
    const std::uint8_t op = two ? (left ? op_rotl2 : op_rotr2) : (left ? op_rotl : op_rotr);
    ex_emit(run, op, size, ex_reg(run, r), nullptr);
}

// The value in a register of its own, its halves exchanged on request.
std::uint8_t value_register(cg_run& run, bi_call& c, int size, bool swap) {
    cg_node* value = c.arg[1];
    if (!swap) {
        const std::uint16_t r = GET_KNRG2(run, value, RG_RST, 1);
        if (r == no_reg) cg_error(run, 4609);
        return static_cast<std::uint8_t>(r);
    }
    if (is_const_ea(value)) {
        // A constant: its halves exchanged here.
        const std::uint32_t v = static_cast<std::uint32_t>(bi_value(run, value));
        const std::uint32_t swapped = size == 1 ? ((v & 0xFF) << 8) | ((v >> 8) & 0xFF) : (v << 16) | (v >> 16);
        const std::uint8_t r = GET_REG(run, size == 1 ? RG_RST | RG_LOW | RG_INT : RG_RST | RG_LNG, c.call);
        ex_emit(run, op_mov, size, ex_imm(run, static_cast<std::int32_t>(swapped)), ex_reg(run, r));
        return r;
    }
    if (size == 1) {
        const std::uint8_t r = GET_REG(run, RG_RST | RG_LOW | RG_INT, c.call);
        ex_emit(run, op_mov, 0, eval_ea(run, value, 0, 0x101), ex_reg(run, part(RP_L, r)));
        ex_emit(run, op_mov, 0, eval_ea(run, value, 0, 0x102), ex_reg(run, part(RP_H, r)));
        free_node_regs(run, value, 0);
        return r;
    }
    const std::uint8_t r = GET_REG(run, RG_RST | RG_LNG, c.call);
    ex_emit(run, op_mov, 1, eval_ea(run, value, 0, 0x201), ex_reg(run, part(RP_R, r)));
    ex_emit(run, op_mov, 1, eval_ea(run, value, 0, 0x202), ex_reg(run, part(RP_E, r)));
    free_node_regs(run, value, 0);
    return r;
}

void rot_inline(cg_run& run, bi_call& c, int size, bool left, std::int32_t count) {
    const inline_plan p = plan_inline(size, class_group(run.cpu_class), left, count);
    const std::uint8_t r = value_register(run, c, size, p.swap);
    const bool pairs = run.cpu_class >= 3;
    for (int left_over = p.n; left_over > 0;) {
        const bool two = pairs && left_over >= 2;
        rotate_step(run, p.left, two, size, r);
        left_over -= two ? 2 : 1;
    }
    ci_set_ea(ci_of(c.call), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

// The loop's counter in a byte register: the variable count loaded, or the
// constant moved in.
std::uint8_t loop_counter(cg_run& run, cg_node* count, bool constant, std::int32_t c) {
    if (!constant) {
        const std::uint16_t r = GET_KNRG2(run, count, RG_LOW | RG_INT, 1);
        if (r == no_reg) cg_error(run, 4609);
        return static_cast<std::uint8_t>(r);
    }
    const std::uint8_t r = GET_REG(run, RG_LOW | RG_CHA, nullptr);
    ex_emit(run, op_mov, 0, ex_imm(run, c), ex_reg(run, part(RP_L, r)));
    return r;
}

// The loop around `step`, which rotates the value one bit.
template <class Step>
void counted_loop(cg_run& run, std::uint8_t counter, bool constant, Step step) {
    const std::uint8_t low = part(RP_L, counter);
    out_code(run, oc_flush);
    const std::uint16_t top = label_new(run);
    if (constant) {
        stm_label_out(run, lk_inner, top);
        step();
        ex_emit(run, op_dec, 0, ex_reg(run, low), nullptr);
        stm_branch_out(run, cc_bgt, top);
        return;
    }
    const std::uint16_t end = label_new(run);
    stm_label_out(run, lk_inner, top);
    ex_emit(run, op_dec, 0, ex_reg(run, low), nullptr);
    stm_branch_out(run, cc_bmi, end);
    step();
    stm_branch_out(run, cc_bra, top);
    stm_label_out(run, lk_inner, end);
}

void rot_loop(cg_run& run, bi_call& c, int size, bool left, bool constant, std::int32_t count) {
    const std::uint16_t rv = GET_KNRG2(run, c.arg[1], RG_RST, 1);
    if (rv == no_reg) cg_error(run, 4609);
    const std::uint8_t r = static_cast<std::uint8_t>(rv);
    const std::uint8_t counter = loop_counter(run, c.arg[0], constant, count);
    counted_loop(run, counter, constant, [&] { rotate_step(run, left, false, size, r); });
    FRE_REG(run, counter);
    ci_set_ea(ci_of(c.call), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
}

// ---------------------------------------------------------------------
// Words and longs on the base core
// ---------------------------------------------------------------------

// The value in one word register (a word) or two (a long: high word
// first), with the halves exchanged on request.
struct base_value {
    std::uint8_t high = 0;   // the word, or the long's high word
    std::uint8_t low = 0;    // the long's low word
};

base_value base_load(cg_run& run, bi_call& c, int size, bool swap) {
    cg_node* value = c.arg[1];
    base_value v;
    if (size == 1) {
        v.high = value_register(run, c, size, swap);
        return v;
    }
    v.high = GET_REG(run, RG_INT | RG_LOW, nullptr);
    v.low = GET_REG(run, RG_INT | RG_LOW, nullptr);
    if (is_const_ea(value)) {
        const std::uint32_t k = static_cast<std::uint32_t>(bi_value(run, value));
        const std::int32_t hi = static_cast<std::int32_t>(k >> 16), lo = static_cast<std::int32_t>(k & 0xFFFF);
        ex_emit(run, op_mov, 1, ex_imm(run, swap ? lo : hi), ex_reg(run, v.high));
        ex_emit(run, op_mov, 1, ex_imm(run, swap ? hi : lo), ex_reg(run, v.low));
        return v;
    }
    ex_emit(run, op_mov, 1, eval_ea(run, value, 0, swap ? 0x202 : 0x201), ex_reg(run, v.high));
    ex_emit(run, op_mov, 1, eval_ea(run, value, 0, swap ? 0x201 : 0x202), ex_reg(run, v.low));
    free_node_regs(run, value, 0);
    return v;
}

// One rotate through the carry: the bit that leaves one end is loaded
// into the carry first, then the bytes rotate through it from the other
// end.
void base_step(cg_run& run, int size, bool left, const base_value& v) {
    std::uint8_t bytes[4];
    int k = 0;
    if (size == 2) {
        bytes[k++] = part(RP_H, v.high);
        bytes[k++] = part(RP_L, v.high);
        bytes[k++] = part(RP_H, v.low);
        bytes[k++] = part(RP_L, v.low);
    } else {
        bytes[k++] = part(RP_H, v.high);
        bytes[k++] = part(RP_L, v.high);
    }
    if (left) {
        ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, bytes[0]));
        for (int i = k - 1; i >= 0; --i) ex_emit(run, op_rotxl, 0, ex_reg(run, bytes[i]), nullptr);
    } else {
        ex_emit(run, op_bld, 0, ex_imm(run, 0), ex_reg(run, bytes[k - 1]));
        for (int i = 0; i < k; ++i) ex_emit(run, op_rotxr, 0, ex_reg(run, bytes[i]), nullptr);
    }
}

// A word is the call's register; a long is stored as two words into the
// call's destination or a stack temporary.
void base_result(cg_run& run, bi_call& c, int size, const base_value& v) {
    code_info* ci = ci_of(c.call);
    if (size == 1) {
        ci_set_ea(ci, R_RTEMP, 0, ea_reg, 0, v.high, 0, 0);
        return;
    }
    code_info* d = ci->coddest;
    const bool to_dest = d && !(d->misc & NORESMISC) && d->mode != ea_reg;
    std::int32_t t = 0;
    if (!to_dest) t = GT_temp(run, 4);
    for (int half = 0; half < 2; ++half) {
        const std::uint16_t sel = half == 0 ? 0x201 : 0x202;
        ea_rec* to = to_dest ? eval_ea(run, c.call, 1, sel) : temp_ea(run, UMISC | CMISC, t + 2 * half);
        ex_emit(run, op_mov, 1, ex_reg(run, half == 0 ? v.high : v.low), to);
    }
    FRE_REG(run, v.high);
    FRE_REG(run, v.low);
    if (to_dest) {
        ci_copy_ea(d, ci);
        ci->coddest = nullptr;   // the value is there already
    } else {
        ci_set_ea(ci, R_TEMP, 0, ea_disp, UMISC | CMISC, run.frame_base, 0, t);
    }
}

void rot_base(cg_run& run, bi_call& c, int size, bool left, bool loop, bool constant, std::int32_t count) {
    if (loop) {
        const base_value v = base_load(run, c, size, false);
        const std::uint8_t counter = loop_counter(run, c.arg[0], constant, count);
        counted_loop(run, counter, constant, [&] { base_step(run, size, left, v); });
        FRE_REG(run, counter);
        base_result(run, c, size, v);
        return;
    }
    const inline_plan p = plan_inline(size, 0, left, count);
    const base_value v = base_load(run, c, size, p.swap);
    for (int i = 0; i < p.n; ++i) base_step(run, size, p.left, v);
    base_result(run, c, size, v);
}

} // namespace

int builtin_rotate(cg_run& run, bi_call& c) {
    const int size = (c.number - bi_rotlc) % 3;   // 0 byte, 1 word, 2 long
    const bool left = c.number <= bi_rotll;
    cg_node* count = c.arg[0];
    const bool constant = is_const_ea(count);
    const std::int32_t n = constant ? bi_value(run, count) : 0;
    const bool speed = (run.speed & 0x02) != 0;
    const bool loop = !constant || (!speed && loops(class_group(run.cpu_class), size, n));
    if (run.cpu_class == 0 && size > 0) rot_base(run, c, size, left, loop, constant, n);
    else if (loop) rot_loop(run, c, size, left, constant, n);
    else rot_inline(run, c, size, left, n);
    return 0;
}
