// Stores into bit fields. A field's bit offset counts from the most
// significant bit of its container (a byte, or a word whose high byte lies
// at the container's address). The store picks the cheapest of six forms:
// a whole container, a whole byte of a word, a single bit, a field that
// ends at bit 0 of its byte, a constant merged with masks, and otherwise
// the run-time insertion routine.
#include "codegen/expr/expr.h"

namespace {


// Bits of the container: 8 for a char field, 16 otherwise.
int container_width(const cg_node* field) { return (field->ntype & 0xF8) == 0x00 ? 8 : 16; }
bool unsigned_field(const cg_node* field) { return (field->ntype & 0x04) != 0; }

bool in_register(const code_info* ci) { return (ci->kind == R_REG || ci->kind == R_RTEMP) && ci->mode == ea_reg; }

// The field's value: the constant cut to the field's width and extended by
// the field's signedness.
std::int32_t field_value(const cg_node* field, std::int32_t v) {
    const int w = field->nbsiz;
    if (w >= 32) return v;
    const std::uint32_t mask = (1u << w) - 1u;
    std::uint32_t u = static_cast<std::uint32_t>(v) & mask;
    if (!unsigned_field(field) && (u & (1u << (w - 1)))) u |= ~mask;
    return static_cast<std::int32_t>(u);
}

// The operand of the container's byte at `offset` (0 or 1) bytes past its
// address.
ea_rec* container_byte(cg_run& run, cg_node* field, int offset) {
    if (container_width(field) == 8 || offset == 0) return eval_ea(run, field, 0, 1);
    return eval_ea(run, field, 0, 0x102);
}

// The part of register `r` that holds the low `bytes` bytes of its value.
std::uint8_t low_part(std::uint8_t r, int bytes) {
    const int n = ex_reg_number(r);
    if (bytes == 1) return (r & 0xF0) == RP_H ? r : ex_reg_part(RP_L, n);
    if (bytes == 2) return (r & 0xF0) == RP_E ? r : ex_reg_part(RP_R, n);
    return r;
}

// The low byte of a source held in register `from` into RnL of `word`.
// An En part has no byte of its own: its whole word goes into Rn.
void register_low_byte(cg_run& run, std::uint8_t from, std::uint8_t word) {
    const int n = ex_reg_number(word);
    if ((from & 0xF0) == RP_E) ex_emit(run, op_mov, 1, ex_reg(run, from), ex_reg(run, ex_reg_part(RP_R, n)));
    else ex_emit(run, op_mov, 0, ex_reg(run, low_part(from, 1)), ex_reg(run, ex_reg_part(RP_L, n)));
}

// The source of a store in a register; `own` tells whether it is the
// source's own register (else a register loaded here). A source that the
// caller keeps (mode 2) keeps its operand registers. When the store takes
// the value's low byte (`byte`), a value in an En part, which has no
// byte of its own, is copied into an Rn.
std::uint8_t source_register(cg_run& run, cg_node* source, bool& own, int mode, bool byte) {
    code_info* sc = ci_of(source);
    own = in_register(sc) && !(byte && (sc->reg & 0xF0) == RP_E);
    if (own) return sc->reg;
    const std::uint16_t r =
        GET_KNRG2(run, source, byte ? static_cast<std::uint16_t>(RG_RST | RG_LOW) : std::uint16_t{RG_RST}, mode == 2 ? 0 : 1);
    if (r == no_reg) cg_error(run, 4609);
    return static_cast<std::uint8_t>(r);
}

// After the store, when the value is not wanted: the source's registers
// go (mode 0) or stay (mode 2); a register loaded here always goes.
void release_source(cg_run& run, cg_node* source, int mode, bool own, std::uint8_t loaded) {
    if (!own) FRE_REG(run, loaded);
    else if (mode == 0) free_node_regs(run, source, 0);
}

// 1. The field fills its container.
void store_whole(cg_run& run, cg_node* field, cg_node* source, int mode) {
    code_info* sc = ci_of(source);
    const int width = container_width(field);
    const int size = width == 8 ? 0 : 1;
    std::uint8_t r;
    bool own = false;
    const bool variable = sc->kind == R_REG && sc->mode == ea_reg;
    if (is_const_ea(source) && sc->cnst == 0) {
        r = GET_REG(run, width == 8 ? RG_CHA : (RG_INT | RG_LOW), nullptr);
        ex_emit(run, op_sub, size, ex_reg(run, r), ex_reg(run, r));
    } else {
        r = source_register(run, source, own, mode, width == 8);
    }
    const std::uint8_t stored = low_part(r, width / 8);
    ex_emit(run, op_mov, size, ex_reg(run, stored), eval_ea(run, field, 0, 1));
    free_node_regs(run, field, 0);
    if (mode == 1) ci_set_ea(sc, variable ? R_REG : R_RTEMP, 1, ea_reg, 0, r, 0, 0);
    else release_source(run, source, mode, own, r);
}

// The byte in RnL of a word register widened over Rn by the field's type.
void widen_byte(cg_run& run, cg_node* field, std::uint8_t word) {
    const int n = ex_reg_number(word);
    const bool base = run.cpu_class == 0;
    if (unsigned_field(field)) {
        if (base) ex_emit(run, op_mov, 0, ex_imm(run, 0), ex_reg(run, ex_reg_part(RP_H, n)));
        else ex_emit(run, op_extu, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
    } else if (base) {
        ex_emit(run, op_bld, 0, ex_imm(run, 7), ex_reg(run, ex_reg_part(RP_L, n)));
        ex_emit(run, op_subx, 0, ex_reg(run, ex_reg_part(RP_H, n)), ex_reg(run, ex_reg_part(RP_H, n)));
    } else {
        ex_emit(run, op_exts, 1, ex_reg(run, ex_reg_part(RP_R, n)), nullptr);
    }
}

// 2. A whole byte of a word container.
void store_byte_of_word(cg_run& run, cg_node* field, cg_node* source, int mode) {
    code_info* sc = ci_of(source);
    std::uint8_t word;
    const std::uint32_t bytes = type_bytes(run, source);
    const bool own = sc->kind == R_RTEMP && sc->mode == ea_reg && (sc->reg & 0xF0) == RP_R;
    if (own) {
        // The source's own word may be overwritten.
        word = sc->reg;
    } else {
        word = GET_REG(run, RG_RST | RG_LOW | RG_INT, nullptr);
        const std::uint8_t low = ex_reg_part(RP_L, ex_reg_number(word));
        if (is_const_ea(source) && (sc->cnst & 0xFF) == 0) {
            ex_emit(run, op_sub, 0, ex_reg(run, low), ex_reg(run, low));
        } else if (is_const_ea(source)) {
            ex_emit(run, op_mov, 0, ex_imm(run, sc->cnst & 0xFF), ex_reg(run, low));
        } else if (in_register(sc)) {
            register_low_byte(run, sc->reg, word);
        } else {
            const std::uint16_t sel = bytes == 1 ? 1 : bytes == 2 ? 0x102 : 0x204;
            ex_emit(run, op_mov, 0, eval_ea(run, source, 0, sel), ex_reg(run, low));
        }
        if (mode != 2) free_node_regs(run, source, 0);
    }
    ex_emit(run, op_mov, 0, ex_reg(run, ex_reg_part(RP_L, ex_reg_number(word))), container_byte(run, field, field->nboff == 0 ? 0 : 1));
    free_node_regs(run, field, 0);
    if (mode == 1) {
        widen_byte(run, field, word);
        ci_set_ea(sc, R_RTEMP, 0, ea_reg, 0, word, 0, 0);
    } else {
        release_source(run, source, mode, own, word);
    }
}

// The byte of the field's bit for the bit instructions, which reach
// memory only as @Rn and as an absolute address in their range: the
// container's address, or address+1 for a bit in the low byte of a word.
// Any other byte has its address computed into a register first. `reg`
// receives a register taken for the address (0xFF none).
ea_rec* bit_byte(cg_run& run, cg_node* field, int& bit, std::uint8_t& reg) {
    code_info* fc = ci_of(field);
    const int nboff = field->nboff;
    const bool second = container_width(field) == 16 && nboff >= 8;
    bit = container_width(field) == 8 ? 7 - nboff : (nboff <= 7 ? 7 - nboff : 15 - nboff);
    reg = 0xFF;
    if (fc->mode == ea_ind && !second) return eval_ea(run, field, 0, 1);
    if (fc->mode == ea_abs) {
        const bool reach = run.cpu_class == 3 || run.cpu_class == 4 ||
                           (abs_area_test(run, fc->misc, fc->label, fc->cnst + (second ? 1 : 0)) & 0x0001);
        if (reach) {
            ea_rec* e = eval_ea(run, field, 0, second ? 0x102 : 1);
            return e;
        }
    }
    code_info byte = *fc;
    if (second) {
        if (byte.mode == ea_ind) {
            byte.mode = ea_disp;
            byte.cnst = 0;
        }
        if (byte.mode == ci_mode_spilled) byte.coddisp += 1;
        else byte.cnst += 1;
        byte.misc |= CMISC;
    }
    reg = GET_REG(run, RG_POI, nullptr);
    ea_to_reg(run, &byte, reg);
    return mk_ea(run, ea_ind, 0, reg, 0, 0);
}

// 3. A single bit.
void store_bit(cg_run& run, cg_node* field, cg_node* source, int mode) {
    code_info* sc = ci_of(source);
    int bit = 0;
    std::uint8_t areg = 0xFF;
    if (is_const_ea(source)) {
        const bool one = (sc->cnst & 1) != 0;
        ea_rec* at = bit_byte(run, field, bit, areg);
        ex_emit(run, one ? std::uint8_t{op_bset} : std::uint8_t{op_bclr}, 0, ex_imm(run, bit), at);
        if (areg != 0xFF) FRE_REG(run, areg);
        free_node_regs(run, field, 0);
        if (mode == 1) ci_set_ea(sc, R_CONST, 0, ea_imm, CMISC, 0, 0, one ? (unsigned_field(field) ? 1 : -1) : 0);
        return;
    }
    // The field's byte is addressed first: an address computed into a
    // register (ADD) would destroy the carry.
    ea_rec* at = bit_byte(run, field, bit, areg);
    // The source's bit 0 into the carry.
    const std::uint32_t bytes = type_bytes(run, source);
    bool reachable = false;
    if (sc->kind == R_EA && sc->mode == ea_abs) {
        const std::int32_t last = sc->cnst + static_cast<std::int32_t>(bytes) - 1;
        reachable = run.cpu_class == 3 || run.cpu_class == 4 || (abs_area_test(run, sc->misc, sc->label, last) & 0x0001);
    }
    if (reachable) {
        const std::uint16_t sel = bytes == 1 ? 1 : bytes == 2 ? 0x102 : 0x204;
        ex_emit(run, op_bld, 0, ex_imm(run, 0), eval_ea(run, source, 0, sel));
        if (mode != 2) free_node_regs(run, source, 0);
    } else {
        bool own = false;
        const std::uint8_t r = source_register(run, source, own, mode, true);
        ex_emit(run, op_bld, 0, ex_imm(run, 0), ex_reg(run, low_part(r, 1)));
        release_source(run, source, mode == 1 ? 0 : mode, own, r);
    }
    ex_emit(run, op_bst, 0, ex_imm(run, bit), at);
    if (areg != 0xFF) FRE_REG(run, areg);
    free_node_regs(run, field, 0);
    if (mode == 1) {
        const bool word = type_bytes(run, field) >= 2;
        // The carry still holds the stored bit: no SUB may clear the
        // register first (it clears the carry too); bf_bit_value clears
        // the bits above the field's.
        const std::uint8_t r = GET_REG(run, word ? (RG_RST | RG_LOW | RG_INT) : (RG_RST | RG_CHA), nullptr);
        bf_bit_value(run, field, r, 1);
        ci_set_ea(sc, R_RTEMP, 0, ea_reg, 0, r, 0, 0);
    }
}

// 5. A constant merged into the container with a keep mask.
void store_constant(cg_run& run, cg_node* field, cg_node* source, int mode) {
    code_info* sc = ci_of(source);
    const int width = container_width(field);
    const int nboff = field->nboff, nbsiz = field->nbsiz;
    std::uint32_t keep = bf_keep_mask(width, nboff, nbsiz);
    std::uint32_t placed = bf_place_const(nboff, nbsiz, static_cast<std::uint32_t>(sc->cnst), width);
    int size = width == 8 ? 0 : 1;
    ea_rec* at;
    if (width == 16 && nboff + nbsiz < 8) {
        keep >>= 8;
        placed >>= 8;
        size = 0;
        at = container_byte(run, field, 0);
    } else if (width == 16 && nboff >= 8) {
        keep &= 0xFF;
        placed &= 0xFF;
        size = 0;
        at = container_byte(run, field, 1);
    } else {
        at = eval_ea(run, field, 0, 1);
    }
    ea_rec* back = ea_dup(run, *at);
    const std::uint8_t r = GET_REG(run, ex_size_request(size), nullptr);
    ex_emit(run, op_mov, size, at, ex_reg(run, r));
    if (size == 1 && run.cpu_class == 0) {
        const int n = ex_reg_number(r);
        ex_emit(run, op_and, 0, ex_imm(run, static_cast<std::int32_t>(keep >> 8)), ex_reg(run, ex_reg_part(RP_H, n)));
        ex_emit(run, op_and, 0, ex_imm(run, static_cast<std::int32_t>(keep & 0xFF)), ex_reg(run, ex_reg_part(RP_L, n)));
        if (placed >> 8) ex_emit(run, op_or, 0, ex_imm(run, static_cast<std::int32_t>(placed >> 8)), ex_reg(run, ex_reg_part(RP_H, n)));
        if (placed & 0xFF) ex_emit(run, op_or, 0, ex_imm(run, static_cast<std::int32_t>(placed & 0xFF)), ex_reg(run, ex_reg_part(RP_L, n)));
    } else {
        ex_emit(run, op_and, size, ex_imm(run, static_cast<std::int32_t>(keep)), ex_reg(run, r));
        if (placed) ex_emit(run, op_or, size, ex_imm(run, static_cast<std::int32_t>(placed)), ex_reg(run, r));
    }
    ex_emit(run, op_mov, size, ex_reg(run, r), back);
    FRE_REG(run, r);
    free_node_regs(run, field, 0);
    if (mode == 1) ci_set_ea(sc, R_CONST, 0, ea_imm, CMISC, 0, 0, field_value(field, sc->cnst));
}

// The field read back after a store whose value is wanted, by the
// bit-field load on the container operand the store used; its result
// becomes the source's. The load must not release the container through
// its first child's record, which may still name a register the store has
// given up (and the load may have taken again); the container's register
// goes here, unless the load took it over for its result.
void read_back(cg_run& run, cg_node* field, cg_node* source) {
    code_info* fc = ci_of(field);
    const bool held = (fc->mode == ea_ind || fc->mode == ea_disp) && !(fc->misc & NORESMISC) &&
                      reg_state(run, fc->reg) == 1;
    const std::uint8_t container = held ? fc->reg : std::uint8_t{0xFF};
    if (code_info* xc = ci_of(cg_child(field))) xc->misc |= NORESMISC;
    bf_read(run, field);
    if (container != 0xFF && ex_reg_number(container) != ex_reg_number(fc->reg) && reg_state(run, container) == 1)
        FRE_REG(run, container);
    ci_copy_ea(fc, ci_of(source));
    fc->misc |= NORESMISC;
}

// 4. A field of at most 8 bits that ends at bit 0 of its byte: merged in
// a byte pair. A wider field reaches into the byte above and goes to the
// insertion routine.
void store_low_aligned(cg_run& run, cg_node* field, cg_node* source, int mode) {
    code_info* sc = ci_of(source);
    const int width = container_width(field);
    const int nbsiz = field->nbsiz;
    const int offset = width == 16 && field->nboff + nbsiz == 16 ? 1 : 0;
    const auto keep = static_cast<std::int32_t>(~((1u << nbsiz) - 1u) & 0xFFu);
    std::uint8_t word;
    std::uint8_t value_low;
    const bool scratch = sc->kind == R_RTEMP && sc->mode == ea_reg && mode != 2;
    if (scratch && (sc->reg & 0xF0) == RP_R) {
        word = sc->reg;
        value_low = ex_reg_part(RP_L, ex_reg_number(word));
    } else if (scratch && (sc->reg & 0xF0) == RP_L && reg_state(run, ex_reg_part(RP_H, ex_reg_number(sc->reg))) == 0) {
        // A byte scratch: its free high half takes the container byte.
        GET_KNRG(run, ex_reg_part(RP_H, ex_reg_number(sc->reg)));
        word = ex_reg_part(RP_R, ex_reg_number(sc->reg));
        value_low = sc->reg;
    } else {
        word = GET_REG(run, RG_LOW | RG_INT, nullptr);
        value_low = ex_reg_part(RP_L, ex_reg_number(word));
        const std::uint32_t bytes = type_bytes(run, source);
        if (in_register(sc))
            register_low_byte(run, sc->reg, word);
        else
            ex_emit(run, op_mov, 0, eval_ea(run, source, 0, bytes == 1 ? 1 : bytes == 2 ? 0x102 : 0x204),
                    ex_reg(run, value_low));
        if (mode != 2) free_node_regs(run, source, 0);
    }
    const int n = ex_reg_number(word);
    ex_emit(run, op_mov, 0, container_byte(run, field, offset), ex_reg(run, ex_reg_part(RP_H, n)));
    ex_emit(run, op_and, 0, ex_imm(run, keep), ex_reg(run, ex_reg_part(RP_H, n)));
    ex_emit(run, op_and, 0, ex_imm(run, ~keep & 0xFF), ex_reg(run, value_low));
    ex_emit(run, op_or, 0, ex_reg(run, value_low), ex_reg(run, ex_reg_part(RP_H, n)));
    ex_emit(run, op_mov, 0, ex_reg(run, ex_reg_part(RP_H, n)), container_byte(run, field, offset));
    FRE_REG(run, word);
    if (scratch) sc->misc |= NORESMISC;
    if (mode == 1) read_back(run, field, source);
    else free_node_regs(run, field, 0);
}

// 6. The run-time insertion routine: the container's address in R0, the
// value in register 1, width and offset in R2.
void store_by_routine(cg_run& run, cg_node* field, cg_node* source, int mode) {
    const std::uint16_t volatile_container = ci_of(field)->misc & VMISC;
    const std::uint8_t addr = cg_pointer_code(run, 0);
    std::uint8_t value = static_cast<std::uint8_t>(reg_code_for(run, source, 1));
    std::uint16_t c1 = addr, c2 = value;
    const int order = reg_conflict(run, ci_of(field), ci_of(source), &c1, &c2, 0);
    if (order == 2) {
        load_to_reg(run, source, value, mode != 2 ? 1 : 0);
        node_addr_to_reg(run, field, 0, addr, 1);
    } else {
        node_addr_to_reg(run, field, 0, addr, 1);
        load_to_reg(run, source, value, mode != 2 ? 1 : 0);
    }
    const std::uint8_t r2 = ex_reg_part(RP_R, 2);
    GET_KNRG(run, r2);
    ex_emit(run, op_mov, 1, ex_imm(run, field->nbsiz + 256 * field->nboff), ex_reg(run, r2));
    FRE_REG(run, addr);
    FRE_REG(run, value);
    FRE_REG(run, r2);
    ex_emit(run, op_jsr, 0, rt_ea(run, container_width(field) == 8 ? rt_bfinc : rt_bfini), nullptr);
    if (mode == 1) {
        // The routine leaves the container's address in place.
        GET_KNRG(run, addr);
        ci_set_ea(ci_of(field), R_EA, 0, ea_ind, volatile_container, addr, 0, 0);
        // The address register belongs to the field's operand, so that the
        // read can take it over (or save it) like any base register.
        US_LSTND(run, field);
        read_back(run, field, source);
    }
}

} // namespace

std::uint32_t bf_keep_mask(int width, int nboff, int nbsiz) {
    const std::uint32_t field = ((1u << nbsiz) - 1u) << (width - nboff - nbsiz);
    return ~field & (width == 8 ? 0xFFu : 0xFFFFu);
}

std::uint32_t bf_place_const(int nboff, int nbsiz, std::uint32_t value, int width) {
    const std::uint32_t cut = width == 8 ? 0xFFu : 0xFFFFu;
    return ((value << (width - nbsiz)) & cut) >> nboff;
}

void gen_store(cg_run& run, cg_node* dest, cg_node* source, int mode) {
    const int width = container_width(dest);
    const int nboff = dest->nboff, nbsiz = dest->nbsiz;
    if (nbsiz < 1 || nbsiz > width || nboff + nbsiz > width) cg_error(run, 4609);
    const bool constant = is_const_ea(source);
    if (nbsiz == width) store_whole(run, dest, source, mode);
    else if (width == 16 && nbsiz == 8 && (nboff == 0 || nboff == 8)) store_byte_of_word(run, dest, source, mode);
    else if (nbsiz == 1) store_bit(run, dest, source, mode);
    else if (!constant && nbsiz <= 8 && (nboff + nbsiz == 8 || nboff + nbsiz == 16)) store_low_aligned(run, dest, source, mode);
    else if (constant) store_constant(run, dest, source, mode);
    else store_by_routine(run, dest, source, mode);
}
