// The frame of a function: the entry records, the link area, the hidden
// result slot, where each parameter, register web and local variable lives,
// and the variable registers handed to register variables.
#include "codegen/core/services.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Lays out one function's frame and emits its entry records, driven by frame_alloc. The flag
// rgalfg splits the work: at 1 var_reg_pick hands out variable registers here, at 0 the
// optimizer's table has already assigned them and web_layout places its webs. Parameters come
// first, then webs, then the locals block by block. The steps share run.frame: local_offset moves
// down from the frame base as slots are taken, codtmof keeps the deepest point reached, and
// usage_var records the register slices in use. Incoming stack parameters lie at positive offsets,
// from the link area up.
bool pointer_like(std::uint8_t t) { return (t & 0xF8) == 0x40; }
bool long_or_float(std::uint8_t t) { return (t >= 0x18 && t <= 0x1F) || (t >= 0x28 && t <= 0x2F); }

// Register numbers above 7 have no usage word and are ignored. Marking a code again is harmless,
// since its slices are only ORed in.
void mark_used(cg_run& run, std::uint8_t reg_code) {
    unsigned n = reg_code & 0x0F;
    if (n > 7) return;
    run.frame.usage_var[n] |= usage_slices(reg_code);
    run.frame.usage_par[n] |= usage_slices(reg_code);
}

// The operand of a frame location: @(offset, frame base).
void frame_operand(cg_run& run, ea_rec& e, std::uint16_t misc, std::int32_t offset) {
    set_ea(run, e, ea_disp, misc, run.frame_base, 0, offset);
}

void emit(cg_run& run, std::uint8_t opcode, int size, ea_rec* a, ea_rec* b) {
    out_code(run, oc_append, &mk_code(run, opcode, size, 0, a, b));
}

ea_rec* reg_operand(cg_run& run, std::uint8_t reg_code) { return mk_ea(run, ea_reg, 0, reg_code, 0, 0); }

bool volatile_or_member(const sym_entry& s) { return (s.type & 0x02) || (s.flags & SF_MEMBER); }

// The hidden result slot: results returned through memory.
bool returns_through_memory(const cg_run& run, std::uint8_t t) {
    // On class 0 the types 0x18 to 0x2F, longs and floats among them, go through memory as well.
    if (run.cpu_class == 0 && t >= 0x18 && t <= 0x2F) return true;
    return (t >= 0x20 && t <= 0x27) || (t >= 0x30 && t <= 0x3F) || (t >= 0x58 && t <= 0x7F) ||
           (t >= 0x90 && t <= 0x97) || t >= 0xA0;
}

// Null stands for an empty list as well as for a rejected range, so callers test the pointer
// before they index.
sym_list_item* list_items(cg_run& run, std::uint32_t first, std::uint32_t count) {
    if (count == 0 || first + count > run.lists.size()) return nullptr;
    return &run.lists[first];
}

// The argument register of each parameter, in list order; 0xFF for a
// parameter that comes on the stack. Result the chooser's final state.
void choose_argument_registers(cg_run& run, const sym_entry& fn, std::uint16_t masks[2]) {
    // The first argument 1 starts the chooser and 0 asks it for the next register. Its state is
    // carried in masks, so parameters have to be visited in list order.
    parm_reg(run, 1, masks, 0);
    sym_list_item* items = list_items(run, fn.list_first, fn.list_count);
    for (std::uint32_t k = 0; items && k < fn.list_count; ++k) {
        sym_list_item& item = items[k];
        item.argreg = 0xFF;
        if (run.stack_args_only) continue;
        // A variadic function takes its last fixed parameter on the stack
        // too, as its callers push it: the variable arguments follow it.
        if ((fn.flags & SF_VARIADIC) && k + 1 >= fn.tbpargno) continue;
        // For a variadic function with tbpargno 3 the test above stops at k = 2, so entries 0 and
        // 1 still get here. The chooser's 0xFFFF leaves argreg at 0xFF, the stack.
        std::uint16_t r = parm_reg(run, 0, masks, run.syms[item.number].type);
        if (r != 0xFFFF) item.argreg = static_cast<std::uint8_t>(r);
    }
}

// Register variables of a block and its sub-blocks keep their registers
// away from the register parameters.
void reserve_block_registers(cg_run& run, std::uint16_t block, std::vector<bool>& seen, int depth) {
    // Each block once, however the lists of a damaged file refer to it.
    if (block == 0 || block >= seen.size() || seen[block] || depth > cg_max_depth) return;
    seen[block] = true;
    const sym_entry& b = run.syms[block];
    if (b.kind != 10) return;
    if (sym_list_item* m = list_items(run, b.member_first, b.member_count))
        for (std::uint32_t i = 0; i < b.member_count; ++i) {
            const sym_entry& s = run.syms[m[i].number];
            // The picked register is dropped on purpose: the call matters for the slices it marks.
            // Nothing is released between sibling blocks, so the reservation covers them together,
            // and local_layout makes the real choice later.
            if (s.kind == 6 && !volatile_or_member(s)) var_reg_pick(run, s.type);
        }
    if (sym_list_item* sub = list_items(run, b.list_first, b.list_count))
        for (std::uint32_t i = 0; i < b.list_count; ++i) reserve_block_registers(run, sub[i].number, seen, depth + 1);
}

// The order sets the priority. Parameters already of kind 8 pick first, then the body's register
// variables reserve theirs, and what is left goes to parameters that arrive in argument registers.
// A failed pick makes the parameter kind 7, memory.
void register_parameters(cg_run& run, const sym_entry& fn) {
    sym_list_item* items = list_items(run, fn.list_first, fn.list_count);
    if (!items) return;
    for (std::uint32_t k = 0; k < fn.list_count; ++k) {
        sym_entry& s = run.syms[items[k].number];
        if (s.kind != 8) continue;
        // A register parameter whose address is taken, or that is
        // volatile, lives in memory like any other.
        if (volatile_or_member(s)) {
            s.kind = 7;
            continue;
        }
        int r = var_reg_pick(run, s.type);
        if (r < 0) s.kind = 7;
        else s.regword = static_cast<std::uint16_t>(r);
    }
    // With stack arguments only, argreg is 0xFF throughout, so the promotion below would find no
    // candidate.
    if (run.stack_args_only) return;
    std::vector<bool> seen(run.syms.size());
    reserve_block_registers(run, run.frame.body_block, seen, 0);
    for (std::uint32_t k = 0; k < fn.list_count; ++k) {
        sym_entry& s = run.syms[items[k].number];
        if (items[k].argreg == 0xFF || s.kind != 7) continue;
        int r = var_reg_pick(run, s.type);
        if (r >= 0) {
            s.kind = 8;
            s.regword = static_cast<std::uint16_t>(r);
        }
    }
}

// A parameter that arrives in argument register r.
void register_passed(cg_run& run, sym_entry& s, std::uint8_t r) {
    bool in_register;
    if (run.rgalfg == 1) {
        in_register = s.kind == 8 && !volatile_or_member(s);
    } else {
        s.kind = 7;
        in_register = !volatile_or_member(s);
        if (!in_register) run.frame.param_in_memory = true;
    }
    if (in_register && run.rgalfg == 1) {
        // Without the optimizer's allocation the parameter lives in its
        // variable register: every call the function makes overwrites the
        // argument registers.
        auto home = static_cast<std::uint8_t>(s.regword);
        set_ea(run, s.operand, ea_reg, 0, home, 0, 0);
        // frame_alloc cleared the usage words after the trial picks, so the home must be marked
        // again, or local_layout could give the same register to a local.
        mark_used(run, home);
        emit(run, op_mov, size_code(run, s.type), reg_operand(run, r), reg_operand(run, home));
        return;
    }
    if (in_register) {
        // No move is emitted here: the operand names the argument register, and r is marked so
        // that locals of this function stay off it.
        set_ea(run, s.operand, ea_reg, 0, r, 0, 0);
        mark_used(run, r);
        run.frame.entry_hold.push_back(r);
        return;
    }
    // A home in the frame, filled from the register at the entry.
    s.kind = 7;
    std::int32_t offset = frame_slot(run, s.type, type_size(run, &s, s.type));
    frame_operand(run, s.operand, UMISC | CMISC, offset);
    emit(run, op_mov, size_code(run, s.type), reg_operand(run, r), ea_dup(run, s.operand));
}

void parameter_layout(cg_run& run, const sym_entry& fn) {
    frame_state& f = run.frame;
    // Kept in 64 bits so that a sum past 32 bits is still visible to the check in the loop.
    std::uint64_t offset = std::uint64_t{f.linksz} + f.hidden_slot;
    sym_list_item* items = list_items(run, fn.list_first, fn.list_count);
    for (std::uint32_t k = 0; items && k < fn.list_count; ++k) {
        sym_list_item& item = items[k];
        sym_entry& s = run.syms[item.number];
        if (item.argreg != 0xFF) {
            register_passed(run, s, item.argreg);
            continue;
        }
        if ((s.type & 0xF8) == 0x00) ++offset;   // a char is the low byte of its slot
        // OFFMISC tells incoming parameters from slots below the frame base; the listing relies on
        // it to leave their offsets unadjusted.
        frame_operand(run, s.operand, static_cast<std::uint16_t>(OFFMISC | CMISC | run.frame_mark),
                      static_cast<std::int32_t>(offset));
        item.offset = static_cast<std::int32_t>(offset);
        offset += type_size(run, &s, s.type);
        // Each parameter starts at an even offset. With a link area of 2 and no hidden slot, a
        // first char sits at 3, ends at 4, and the next parameter starts at 4.
        offset = (offset + 1) & ~std::uint64_t{1};
        if (offset > 0xFFFFFFFFu) cg_error(run, 3202);
        if (run.rgalfg == 1 && s.kind == 8) {
            // A stack parameter with a variable register keeps its stack location as operand here;
            // marking the register keeps locals out of it.
            mark_used(run, static_cast<std::uint8_t>(s.regword));
        } else {
            s.kind = 7;
        }
    }
    f.param_end = static_cast<std::uint32_t>(offset);
}

// local_offset climbs back after each sub-block, so the deepest value has to be caught here before
// that happens.
void lower_codtmof(frame_state& f) { f.codtmof = std::min(f.codtmof, f.local_offset); }

// Webs of the optimizer's allocation table: a register, or a frame slot
// that webs spilled to the same negative code share.
void web_layout(cg_run& run) {
    frame_state& f = run.frame;
    // The webs start below whatever either offset has already claimed.
    f.local_offset = std::min(f.local_offset, f.codtmof);
    std::unordered_map<std::int16_t, std::size_t> slot_of_code;   // first web of each spilled code
    f.web_top = f.local_offset;
    for (std::size_t i = 0; i < run.rgal.size(); ++i) {
        rgal_entry& e = run.rgal[i];
        if (e.pyrg > 0) {
            set_ea(run, e.operand, ea_reg, 0, static_cast<std::uint8_t>(e.pyrg), 0, 0);
            continue;
        }
        if (e.pyrg < 0) {
            // With codes -1, -2, -1 the third web finds the entry of the first and copies its
            // operand, so no new slot is taken for it.
            auto [at, first] = slot_of_code.try_emplace(e.pyrg, i);
            if (!first) {
                e.operand = run.rgal[at->second].operand;
                continue;
            }
        }
        // A code of 0 means no register: the web gets a slot of its own.
        std::int32_t offset = frame_slot(run, e.type, type_size(run, nullptr, e.type));
        frame_operand(run, e.operand, (e.type & 0x02) ? (VMISC | UMISC | CMISC) : (UMISC | CMISC), offset);
    }
    f.web_bottom = f.local_offset;
    lower_codtmof(f);
}

// Used when the optimizer's table is in force. Types outside these ranges, such as integers and
// the pointers 0x40 to 0x47, get no frame slot from local_layout, since web_layout has placed the
// webs of the table.
bool needs_frame_without_allocation(std::uint8_t t) {
    return (t >= 0x20 && t <= 0x27) || (t >= 0x30 && t <= 0x3F) || t >= 0x48;
}

// Locals of a block, then its sub-blocks; siblings share registers and
// frame space.
void local_layout(cg_run& run, std::uint16_t block, std::vector<bool>& seen, int depth) {
    if (block == 0 || block >= seen.size() || seen[block] || depth > cg_max_depth) return;
    seen[block] = true;
    const sym_entry& b = run.syms[block];
    if (b.kind != 10) return;
    frame_state& f = run.frame;
    if (sym_list_item* m = list_items(run, b.member_first, b.member_count)) {
        for (std::uint32_t i = 0; i < b.member_count; ++i) {
            sym_entry& s = run.syms[m[i].number];
            // Only automatic and register variables live in the frame.
            if (s.kind != 5 && s.kind != 6) continue;
            if (run.rgalfg == 1) {
                // Only a plain register variable may pick a register. If none is free, or it is
                // volatile or a member, it becomes kind 5 and gets a slot.
                if (s.kind == 6 && !volatile_or_member(s)) {
                    int r = var_reg_pick(run, s.type);
                    if (r >= 0) {
                        s.regword = static_cast<std::uint16_t>(r);
                        set_ea(run, s.operand, ea_reg, 0, static_cast<std::uint8_t>(r), 0, 0);
                        continue;
                    }
                }
                s.kind = 5;
            } else {
                s.kind = 5;
                if (!needs_frame_without_allocation(s.type)) continue;
            }
            std::int32_t offset = frame_slot(run, s.type, type_size(run, &s, s.type));
            frame_operand(run, s.operand, UMISC | CMISC, offset);
        }
    }
    // Recorded before returning, because the caller puts local_offset back for the next sibling.
    lower_codtmof(f);
    if (sym_list_item* sub = list_items(run, b.list_first, b.list_count)) {
        for (std::uint32_t i = 0; i < b.list_count; ++i) {
            // The state is saved and restored around each sub-block so that siblings overlap. If
            // the parent ends at -4, a first sub-block of 6 bytes reaches -10 and a second of 2
            // bytes reaches -6, while codtmof stays at -10.
            usage_words var = f.usage_var, par = f.usage_par;
            std::int32_t offset = f.local_offset;
            local_layout(run, sub[i].number, seen, depth + 1);
            f.usage_var = var;
            f.usage_par = par;
            f.local_offset = offset;
        }
    }
}

} // namespace

std::uint16_t usage_slices(std::uint8_t reg_code) {
    // A code above the register parts (no register) stands for all slices.
    return (reg_code >> 4) > 8 ? 0xFFFF : reg_slice_mask(reg_code);
}

// The low three bits of a type code are qualifiers, 0x02 being volatile, so they are masked off
// before the size is looked up.
std::uint32_t type_size(const cg_run& run, const sym_entry* symbol, std::uint8_t ntype) {
    switch (ntype & 0xF8) {
    case 0x00: return 1;
    case 0x08:
    case 0x10: return 2;
    case 0x18:
    case 0x28: return 4;
    case 0x30:
    case 0x38: return 8;
    case 0x40: return cg_wide_class(run.cpu_class) ? 4 : 2;
    default: break;
    }
    // An aggregate's size is known only from its symbol. Without one, as for webs, the result is
    // 0.
    if (cg_aggregate_type(ntype)) return symbol ? symbol->size : 0;
    return 0;
}

// Gives the size code of an instruction: 0 byte, 1 word, 2 long. A pointer of type 0x40 is 1 on a
// narrow class and 2 on a wide one.
int size_code(const cg_run& run, std::uint8_t ntype) {
    if (ntype <= 0x07) return 0;
    if (ntype <= 0x17) return 1;
    bool narrow = !cg_wide_class(run.cpu_class);
    if (narrow && ((ntype >= 0x40 && ntype <= 0x4F) || (ntype >= 0x80 && ntype <= 0x8F) || (ntype >= 0x98 && ntype <= 0x9F)))
        return 1;
    return 2;
}

// Picks a free variable register for the type, marks it and returns its code, or -1 when none is
// free or the type fits no register, such as a long on class 0. It works down from the highest
// number and tries each part there before going lower. On a nonzero class without a frame pointer,
// the first int gets 0x26 and the next 0x46 if those slices are free.
int var_reg_pick(cg_run& run, std::uint8_t ntype) {
    std::uint8_t parts[2];
    int count = 0;
    if ((ntype & 0xF8) == 0x00) {
        parts[0] = 0x0;
        parts[1] = 0x1;
        count = 2;
    } else if ((ntype >= 0x08 && ntype <= 0x17) || (pointer_like(ntype) && !cg_wide_class(run.cpu_class))) {
        parts[count++] = 0x2;
        if (run.cpu_class != 0) parts[count++] = 0x4;
    } else if ((long_or_float(ntype) && run.cpu_class != 0) || (pointer_like(ntype) && cg_wide_class(run.cpu_class))) {
        parts[count++] = 0x8;
    }
    // Register 7 is never offered, and register 6 only when no frame pointer is in use.
    int top = run.fp_used ? 5 : 6;
    for (int n = top; n >= run.regvar_bound; --n)
        for (int k = 0; k < count; ++k) {
            auto code = static_cast<std::uint8_t>(parts[k] << 4 | n);
            if (run.frame.usage_var[static_cast<std::size_t>(n)] & usage_slices(code)) continue;
            mark_used(run, code);
            return code;
        }
    return -1;
}

// Takes the next slot downwards and returns its offset, which is the slot's lowest address. Types
// that are not byte aligned are moved down to an even offset: from -3 with size 2 the sum is -5,
// so the slot lies at -6.
std::int32_t frame_slot(cg_run& run, std::uint8_t ntype, std::uint32_t size) {
    std::int64_t offset = std::int64_t{run.frame.local_offset} - size;
    bool byte_aligned = (ntype & 0xF8) == 0x00 || ntype == 0x60 || (ntype >= 0x80 && ntype <= 0x87);
    if ((offset & 1) && !byte_aligned) --offset;
    // The 64-bit sum lets this test see an overflow before the value is narrowed.
    if (offset < INT32_MIN) cg_error(run, 3202);
    run.frame.local_offset = static_cast<std::int32_t>(offset);
    return run.frame.local_offset;
}

// The steps depend on each other: the link area and hidden slot must be sized before parameters
// are placed, and the parameters and webs before the locals, which take what is left. The body
// block must already be set.
void frame_alloc(cg_run& run, cg_node* fun) {
    sym_entry& fn = run.syms[fun->nsytb];
    frame_state& f = run.frame;
    if ((fn.flags & SF_INTERRUPT) && fn.intr >= 0 && static_cast<std::size_t>(fn.intr) < run.intrs.size()) {
        f.interrupt = true;
        f.intr = &run.intrs[static_cast<std::size_t>(fn.intr)];
        f.stack_switched = (f.intr->flags & 0x02) != 0;
        intr_frame(run, 0);
    }
    int pointer_size = cg_pointer_size(run);
    if (run.fp_used) {
        // The records are appended in execution order, so the frame pointer is saved and set
        // before op_entry, and the parameter moves of register_passed follow it.
        emit(run, op_push, pointer_size, reg_operand(run, run.fp_reg), nullptr);
        emit(run, op_mov, pointer_size, reg_operand(run, run.sp_reg), reg_operand(run, run.fp_reg));
    }
    emit(run, op_entry, 0, nullptr, nullptr);

    bool four = cg_wide_class(run.cpu_class);
    if (f.interrupt)
        f.linksz = (run.cpu_class == 3 || run.cpu_class == 4 ? 6 : 4) + f.intr_pushed;
    else
        f.linksz = four ? 4 : 2;
    // The saved frame pointer widens the link area. On a wide class an ordinary function with a
    // frame pointer gets 4 + 4 = 8, and with a hidden slot of 4 the first stack parameter starts
    // at 12.
    if (run.fp_used) f.linksz += four ? 4 : 2;
    if (returns_through_memory(run, fn.result_type)) f.hidden_slot = four ? 4 : 2;

    f.usage_var = {};
    f.usage_par = {};
    // 1 stands for no allocation table, and it stays so unless rgal_read changes it.
    run.rgalfg = 1;
    if (run.ctl->OPT != 0) rgal_read(run);
    if (run.rgalfg == 0) {
        int below = run.frame_base & 0x0F;
        for (const rgal_entry& e : run.rgal) {
            if (e.pyrg <= 0) continue;
            int n = e.pyrg & 0x0F;
            // An allocated register must lie from regvar_bound up to just below the frame base.
            // With the base in register 6, a web in 5 passes and one in 6 is an error.
            if (n < run.regvar_bound || n >= below) cg_error(run, 4633);
            mark_used(run, static_cast<std::uint8_t>(e.pyrg));
        }
    }
    std::uint16_t masks[2] = {};
    choose_argument_registers(run, fn, masks);
    if (run.rgalfg == 1) {
        register_parameters(run, fn);
        // The trial picks are forgotten here. parameter_layout marks the registers that parameters
        // really hold, which frees the reserved ones for local_layout to share between sibling
        // blocks.
        f.usage_var = {};
        f.usage_par = {};
    }
    parameter_layout(run, fn);
    if (run.rgalfg == 0) {
        f.pruse[0] = masks[0];
        f.pruse[1] = masks[1];
        web_layout(run);
        f.entry_copies = true;
    }
    rv_begin(run, fn);
    std::vector<bool> seen(run.syms.size());
    local_layout(run, f.body_block, seen, 0);
    lower_codtmof(f);
    // The frame depth is made even by going down, from -7 to -8, and sel_code starts the stack
    // temporaries there.
    if (f.codtmof & 1) {
        if (f.codtmof == INT32_MIN + 1) cg_error(run, 3202);
        --f.codtmof;
    }
    // Slots taken after this point start below the deepest block, not just below the body's own
    // locals.
    f.local_offset = f.codtmof;
}
