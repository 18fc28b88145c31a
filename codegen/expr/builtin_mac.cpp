// The multiply-accumulate intrinsics: mac(init, p1, p2, count) sums count
// products of the words p1 and p2 point at into MACL, starting from init;
// macl(init, p1, p2, count, mask) keeps the second pointer inside its
// mask, a ring buffer. The products run unrolled for small constant counts
// and in a counted loop otherwise; the function is marked so that an
// interrupt function saves MACH and MACL.
#include "codegen/expr/builtins.h"

namespace {

// A pointer's address in a register the node holds from now on; on CPU
// class 3 the upper half is taken too, as MAC steps the whole ERn.
struct pointer_reg {
    std::uint8_t reg = 0;     // ERn
    bool upper = false;
};

pointer_reg address_in_register(cg_run& run, cg_node* object) {
    pointer_reg p;
    const std::uint8_t r = reg_for_node(run, object, 0, RG_POI | RG_SPX, 1);
    const int n = ex_reg_number(r);
    // The node now holds the address: its value is the register.
    ci_set_ea(ci_of(object), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    US_LSTND(run, object);
    if (run.cpu_class == 3) {
        const std::uint8_t upper = ex_reg_part(RP_E, n);
        if (reg_state(run, upper) == 0) {
            GET_KNRG(run, upper);
            p.upper = true;
        }
    }
    p.reg = ex_reg_part(RP_ER, n);
    return p;
}

void release_pointer(cg_run& run, cg_node* object, const pointer_reg& p) {
    free_node_regs(run, object, 0);
    if (p.upper) FRE_REG(run, ex_reg_part(RP_E, ex_reg_number(p.reg)));
}

// One product: MAC @ERp1+,@ERp2+, and for macl the second pointer masked.
void one_product(cg_run& run, const pointer_reg& p1, const pointer_reg& p2, std::uint8_t mask, bool masked) {
    ex_emit(run, op_mac, 2, mk_ea(run, ea_postinc, 0, p1.reg, 0, 0), mk_ea(run, ea_postinc, 0, p2.reg, 0, 0));
    if (masked) ex_emit(run, op_and, 2, ex_reg(run, mask), ex_reg(run, p2.reg));
}

} // namespace

int builtin_mac(cg_run& run, bi_call& c) {
    const bool masked = c.number == bi_macl;
    cg_node* init = c.arg[0];
    cg_node* p1 = c.arg[1];
    cg_node* p2 = c.arg[2];
    cg_node* count = c.arg[3];
    const bool constant_count = is_const_ea(count);
    const std::uint32_t n = constant_count ? static_cast<std::uint32_t>(bi_value(run, count)) : 0;
    if (constant_count && n == 0) return 2802;

    if (is_const_ea(init) && bi_value(run, init) == 0) {
        ex_emit(run, op_clrmac, 0, nullptr, nullptr);
    } else {
        const std::uint16_t ri = GET_KNRG2(run, init, RG_LNG, 1);
        if (ri == no_reg) cg_error(run, 4609);
        ex_emit(run, op_clrmac, 0, nullptr, nullptr);
        ex_emit(run, op_ldmac, 2, ex_reg(run, static_cast<std::uint8_t>(ri)), bi_ctl(run, ctl_macl));
        FRE_REG(run, static_cast<std::uint8_t>(ri));
    }

    const pointer_reg r2 = address_in_register(run, p2);
    const pointer_reg r1 = address_in_register(run, p1);
    std::uint8_t mask = 0;
    if (masked) {
        const std::uint16_t m = GET_KNRG2(run, c.arg[4], RG_LNG, 1);
        if (m == no_reg) cg_error(run, 4609);
        mask = static_cast<std::uint8_t>(m);
    }

    if (constant_count && n < 5) {
        for (std::uint32_t i = 0; i < n; ++i) one_product(run, r1, r2, mask, masked);
    } else {
        // The counter: the count's own register when it has one, else a
        // free long register, else ER5 (or the next one the call does not
        // use) saved around the loop.
        bi_borrowed counter;
        const code_info* cc = ci_of(count);
        if (!constant_count && cc->kind == R_RTEMP && cc->mode == ea_reg) {
            counter.reg = static_cast<std::uint8_t>(GET_KNRG2(run, count, RG_LNG, 1));
        } else {
            std::uint16_t avoid = static_cast<std::uint16_t>((1u << ex_reg_number(r1.reg)) | (1u << ex_reg_number(r2.reg)));
            if (masked) avoid = static_cast<std::uint16_t>(avoid | (1u << ex_reg_number(mask)));
            counter = bi_borrow(run, RP_ER, avoid);
            ea_rec* from = constant_count ? ex_imm(run, static_cast<std::int32_t>(n)) : eval_ea(run, count, 0, 1);
            ex_emit(run, op_mov, 2, from, ex_reg(run, counter.reg));
            free_node_regs(run, count, 0);
        }
        out_code(run, oc_flush);
        const std::uint16_t top = label_new(run);
        const std::uint16_t end = constant_count ? 0 : label_new(run);
        if (!constant_count) {
            ex_emit(run, op_mov, 2, ex_reg(run, counter.reg), ex_reg(run, counter.reg));
            stm_branch_out(run, cc_beq, end);
        }
        stm_label_out(run, lk_inner, top);
        one_product(run, r1, r2, mask, masked);
        ex_emit(run, op_dec, 2, ex_imm(run, 1), ex_reg(run, counter.reg));
        stm_branch_out(run, cc_bne, top);
        if (end) stm_label_out(run, lk_inner, end);
        bi_give_back(run, counter);
    }

    release_pointer(run, p1, r1);
    release_pointer(run, p2, r2);
    if (masked) FRE_REG(run, mask);

    const std::uint8_t r = GET_REG(run, RG_RST | RG_LNG, c.call);
    ex_emit(run, op_stmac, 2, bi_ctl(run, ctl_macl), ex_reg(run, r));
    ci_set_ea(ci_of(c.call), R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    cg_mac_mark(run) = true;
    return 0;
}
