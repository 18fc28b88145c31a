// Small queries every expression handler uses: sizes and classes of a
// node's type, fixed register codes and children (the code-information
// record of a node, ci_of, is inline in gen.h).
#include "codegen/core/gen.h"

namespace {

// Narrower than pointer_type, which tests only the top three bits: 0x50 and 0x90 pass there but
// not here.
bool pointer_like(std::uint8_t t) {
    return (t >= 0x40 && t <= 0x4F) || (t >= 0x80 && t <= 0x8F) || (t >= 0x98 && t <= 0x9F);
}

} // namespace

bool pointer_type(std::uint8_t ntype) {
    std::uint8_t top = ntype & 0xE0;
    return top == 0x40 || top == 0x80;
}

// Types below 0x08 are class 0, those up to 0x17 class 1, the rest class 2. Pointers drop to class
// 1 when the CPU class is not wide.
int reg_class(cg_run& run, const cg_node* node) {
    std::uint8_t t = node->ntype;
    if (t < 0x08) return 0;
    if (t <= 0x17) return 1;
    if (pointer_like(t) && !cg_wide_class(run.cpu_class)) return 1;
    return 2;
}

std::uint32_t type_bytes(cg_run& run, const cg_node* node) {
    // The low three bits do not affect the size: 0x0C is treated as 0x08 and takes 2 bytes.
    std::uint8_t t = node->ntype & 0xF8;
    switch (t) {
    case 0x00: return 1;
    case 0x08: case 0x10: return 2;
    case 0x18: case 0x28: return 4;
    case 0x30: case 0x38: return 8;
    case 0x40: case 0x48: return cg_wide_class(run.cpu_class) ? 4 : 2;
    default: break;
    }
    if (t >= 0x80 && t <= 0x9F) return cg_wide_class(run.cpu_class) ? 4 : 2;
    // A call's structure result has its size in the call's own field.
    if (t >= 0x60 && t <= 0x7F) return cg_code(node) == N_CALL ? node->ncsize : node->nsize;
    // Reached by types without a size here, such as 0x20 or 0x50.
    return 0;
}


bool is_const_ea(const cg_node* node) {
    const code_info* ci = ci_of(node);
    return ci && ci->kind == R_CONST && !(ci->codflg & (ASTR | REGSAVE)) && !(ci->misc & (UMISC | LMISC));
}

std::uint16_t reg_code_for(cg_run& run, const cg_node* node, int slot) {
    // Slots 0 to 2 take the part that fits the type. Slots 3 to 5 name registers 0 to 2 again, but
    // whole and whatever the type: slot 4 is register 1.
    if (slot >= 0 && slot <= 2) {
        int tc = type_class(run, node);
        std::uint8_t part = tc <= 1 ? RP_L : tc <= 3 ? RP_R : RP_ER;
        return static_cast<std::uint16_t>(part | slot);
    }
    if (slot >= 3 && slot <= 5) return static_cast<std::uint16_t>((cg_wide_class(run.cpu_class) ? RP_ER : RP_R) | (slot - 3));
    return no_reg;
}

cg_node* nth_child(cg_node* node, int n) {
    if (!node || n < 1) return nullptr;
    cg_node* c = cg_child(node);
    for (int i = 1; c && i < n; ++i) c = cg_next(c);
    return c;
}

int bit_index(std::uint32_t value) {
    // The result counts from 1, so that 0 can stand for no bit or several bits: 1 gives 1, 8 gives
    // 4, 6 gives 0.
    if (value == 0 || (value & (value - 1)) != 0) return 0;
    int i = 1;
    while (!(value & 1u)) {
        value >>= 1;
        ++i;
    }
    return i;
}

bool ci_same_dest(const cg_node* node) {
    const code_info* ci = ci_of(node);
    if (!ci || !ci->coddest) return false;
    const code_info* d = ci->coddest;
    return ci->mode == d->mode && ci->reg == d->reg && ci->misc == d->misc && ci->label == d->label &&
           ci->cnst == d->cnst;
}

cg_node* find_node(cg_node* root, const code_info* record) {
    if (!root || !record) return nullptr;
    // Records are compared by address, so an equal record of another node does not match.
    if (root->code_info == record) return root;
    for (cg_node* c = cg_child(root); c; c = cg_next(c))
        if (cg_node* f = find_node(c, record)) return f;
    return nullptr;
}
