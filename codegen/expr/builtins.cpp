// Intrinsic functions: calls of "_builtin_" functions become the
// instructions they stand for. gen_builtin checks the call against the
// intrinsic table (the CPU has it, the count and the types of the
// arguments), lets the bodies see the objects of pointer arguments instead
// of the pointers, evaluates the arguments and runs the body. A refused
// call is reported for its line, its value is the constant 0, and the
// generation goes on.
#include "codegen/expr/builtins.h"

#include <string>

namespace {

constexpr std::uint8_t type_pointer = 0x40;

// The intrinsic a CALL calls by name: its number, 0 when it calls none.
int intrinsic_called(cg_run& run, cg_node* call) {
    cg_node* fn = cg_child(call);
    if (!fn || cg_code(fn) != N_ID || fn->nnlreg != 0 || fn->nsytb >= run.syms.size()) return 0;
    const sym_entry& s = run.syms[fn->nsytb];
    if (!sym_function_typed(s) || !(s.flags & SF_INTRINSIC)) return 0;
    if (s.intrinsic < 1 || s.intrinsic > intrinsic_count) cg_error(run, 4646);
    return s.intrinsic;
}

bool cpu_has(const cg_run& run, int number, const intrinsic_row& row) {
    if (row.cpu_need == 1 && run.cpu_class == 0) return false;
    if (row.cpu_need == 2 && run.cpu_class < 3) return false;
    // Of the CPUs with the extended core only these two lack the
    // multiply-accumulate unit.
    if ((number == bi_mac || number == bi_macl) && (run.cpu_code == 6 || run.cpu_code == 7)) return false;
    return true;
}

// An argument's type against the row's: a pointer takes any pointer or
// array, an int also a short, the count of eepmov on the base core a char;
// every other argument needs the row's class.
bool type_fits(cg_run& run, int number, int i, const intrinsic_row& row, const cg_node* a) {
    const std::uint8_t want = row.arg_type[i] & 0xF8, have = a->ntype & 0xF8;
    if (want == type_pointer) return (a->ntype & 0xE0) == 0x40 || (a->ntype & 0xE0) == 0x80;
    if (number == bi_eepmov && i == 2 && run.cpu_class == 0) return have == 0x00;
    if (want == 0x10) return have == 0x10 || have == 0x08;
    return have == want;
}

// The call's value after a refusal: the constant 0.
void refuse(cg_run& run, cg_node* call, int message, const char* argument = nullptr) {
    ex_message(run, message, argument);
    ci_set_ea(ci_of(call), R_CONST, 0, ea_imm, CMISC, 0, 0, 0);
}

// Puts `upper` in the place of `lower` among its brothers and makes
// `lower` its only child.
void wrap_node(cg_node* lower, cg_node* upper) {
    cm_node* low = cmn(lower);
    cm_node* up = cmn(upper);
    cm_node* father = low->nfath;
    cm_node* before = cm_node_prev_brother(low);
    up->nfath = father;
    up->nnxt = low->nnxt;
    up->nchld = low;
    if (before) before->nnxt = up;
    else father->nchld = up;
    low->nfath = up;
    low->nnxt = nullptr;
}

// The inverse: `lower` takes back the place of `upper`, which is unlinked.
void unwrap_node(cg_node* upper) {
    cm_node* up = cmn(upper);
    cm_node* low = up->nchld;
    cm_node* father = up->nfath;
    cm_node* before = cm_node_prev_brother(up);
    low->nfath = father;
    low->nnxt = up->nnxt;
    if (before) before->nnxt = low;
    else father->nchld = low;
    up->nfath = up->nchld = up->nnxt = nullptr;
}

// Mode 0: every pointer argument gets an indirection of the row's
// pointed-to type above it (a copy of the argument's node and record), so
// that the body sees the object, a memory operand; 3021 when no node or
// record can be had. Mode 1: the indirections are unlinked and released
// and the arguments stand as written.
void builtin_args(cg_run& run, int mode, const intrinsic_row& row, bi_call& c) {
    for (int i = 0; i < c.count; ++i) {
        if (row.arg_type[i] != type_pointer) continue;
        if (mode == 0) {
            cg_node* a = c.arg[i];
            cm_node* raw = cm_node_alloc(N_ASTER);
            code_info* ci = run.ci_pool.get();
            if (!raw || !ci) cg_error(run, 3021);
            cg_node* star = cgn(raw);
            *star = *a;
            star->head.nname = N_ASTER;
            star->ntype = row.pointee[i];
            star->nrflg = 0;
            star->nsytb = 0;
            star->nnlreg = 0;
            star->nsize = 0;
            star->nbitv = 0;
            *ci = *ci_of(a);
            ci->coddest = nullptr;
            ci->codcast = 0;
            star->code_info = ci;
            wrap_node(a, star);
            c.arg[i] = star;
        } else {
            cg_node* star = c.arg[i];
            cg_node* a = cg_child(star);
            unwrap_node(star);
            if (run.ci_pool.put(ci_of(star)) != 0) cg_error(run, 4612);
            cm_node_release(cmn(star));
            c.arg[i] = a;
        }
    }
}

int run_body(cg_run& run, bi_call& c) {
    if (c.number <= bi_tas) return builtin_short(run, c);
    if (c.number == bi_eepmov) return builtin_eepmov(run, c);
    if (c.number <= bi_macl) return builtin_mac(run, c);
    if (c.number <= bi_rotrl) return builtin_rotate(run, c);
    if (c.number <= bi_ovfnegl) return builtin_ovf(run, c);
    return builtin_decimal(run, c);
}

} // namespace

std::int32_t bi_value(cg_run& run, const cg_node* node) {
    const std::int32_t v = ci_of(node)->cnst;
    switch (type_class(run, node)) {
    case 0: return v & 0xFF;
    case 1: return static_cast<std::int8_t>(v);
    case 2: return v & 0xFFFF;
    case 3: return static_cast<std::int16_t>(v);
    default: return v;
    }
}

bi_borrowed bi_borrow(cg_run& run, std::uint8_t kind, std::uint16_t avoid) {
    bi_borrowed b;
    const std::uint16_t r = get_reg_part(run, kind);
    if (r != no_reg) {
        b.reg = static_cast<std::uint8_t>(r);
        return b;
    }
    if (run.fp_used) avoid = static_cast<std::uint16_t>(avoid | (1u << ex_reg_number(run.fp_reg)));
    for (int n = 5; n >= 0; --n) {
        if (avoid & (1u << n)) continue;
        b.reg = ex_reg_part(kind, n);
        b.pushed = true;
        ex_emit(run, op_push, kind == RP_ER ? 2 : 1, ex_reg(run, b.reg), nullptr);
        return b;
    }
    cg_error(run, 4609);
    return b;
}

void bi_give_back(cg_run& run, const bi_borrowed& b) {
    if (b.pushed) ex_emit(run, op_pop, (b.reg & 0xF0) == RP_ER ? 2 : 1, ex_reg(run, b.reg), nullptr);
    else FRE_REG(run, b.reg);
}

bool gen_builtin(cg_run& run, cg_node* node) {
    const int number = intrinsic_called(run, node);
    if (number == 0) return false;
    const intrinsic_row& row = intrinsic_tab[static_cast<std::size_t>(number - 1)];

    if (!cpu_has(run, number, row)) {
        const std::string name = std::string("_builtin_") + row.name;
        refuse(run, node, 2021, name.c_str());
        return true;
    }

    // The arguments, counted before any is looked at.
    cg_node* list = nth_child(node, 2);
    if (!list || cg_code(list) != N_ARG) cg_error(run, 4609);
    int n = 0;
    for (cg_node* a = cg_child(list); a; a = cg_next(a))
        if (cg_code(a) != N_E_ARG) ++n;
    if (n != row.arg_count) {
        refuse(run, node, 2801);
        return true;
    }
    bi_call c;
    c.number = number;
    c.call = node;
    c.count = n;
    int k = n;
    for (cg_node* a = cg_child(list); a; a = cg_next(a))
        if (cg_code(a) != N_E_ARG) c.arg[static_cast<std::size_t>(--k)] = a;
    for (int i = 0; i < n; ++i) {
        if (!type_fits(run, number, i, row, c.arg[static_cast<std::size_t>(i)])) {
            refuse(run, node, 2801);
            return true;
        }
    }

    // The block move's operands go straight into its fixed registers.
    if (number == bi_eepmov) {
        node_pre_reg(run, 1, c.arg[0], cg_pointer_code(run, 6));
        node_pre_reg(run, 1, c.arg[1], cg_pointer_code(run, 5));
        node_pre_reg(run, 1, c.arg[2], ex_reg_part(run.cpu_class == 0 ? RP_L : RP_R, 4));
    }
    builtin_args(run, 0, row, c);
    // The peripheral read stores behind the work-register table's back.
    if (number == bi_movfpe && !not_allocated(run)) wrgs_ctl(run, 0, nullptr, 0);

    for (int i = n - 1; i >= 0; --i) gen_exp(run, c.arg[static_cast<std::size_t>(i)]);

    const int message = run_body(run, c);
    if (message != 0) {
        for (int i = 0; i < n; ++i) free_node_regs(run, c.arg[static_cast<std::size_t>(i)], 0);
        refuse(run, node, message);
    }
    builtin_args(run, 1, row, c);
    return true;
}
