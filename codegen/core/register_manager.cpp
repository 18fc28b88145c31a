// The register manager: register parts of R0-R6, their usage words and
// use list, the register search with its ranks, spilling to stack
// temporaries and reloading, the table save and restore, argument
// registers and the routines around fixed registers.
#include "codegen/core/gen.h"

#include <cstdio>

namespace {

// Part indexes inside a register's five entries.
enum : int { PX_L = 0, PX_H = 1, PX_R = 2, PX_E = 3, PX_ER = 4 };

constexpr std::uint16_t part_mask[5] = {0x000F, 0x00F0, 0x00FF, 0xFF00, 0xFFFF};
constexpr std::uint16_t take_plain[5] = {0x0001, 0x0010, 0x0022, 0x2200, 0x4444};
constexpr std::uint16_t take_locked[5] = {0x0009, 0x0090, 0x00AA, 0xAA00, 0xCCCC};
constexpr std::uint8_t part_code[5] = {RP_L, RP_H, RP_R, RP_E, RP_ER};

constexpr std::uint32_t trace_regs = 0x00800000;

static_assert(RP_L == 0x00 && RP_H == 0x10 && RP_R == 0x20 && RP_E == 0x40 && RP_ER == 0x80, "part codes by nibble");

int px_of(std::uint8_t code) { return reg_part_index(code); }

int number(std::uint8_t code) { return code & 0x0F; }
constexpr std::uint8_t code_of(int n, int px) { return static_cast<std::uint8_t>(part_code[px] | n); }
constexpr int entry_of(int n, int px) { return n * 5 + px; }

// The part entries as a reset leaves them: none held, each with its code.
constexpr std::array<reg_part_entry, reg_part_count> empty_parts = [] {
    std::array<reg_part_entry, reg_part_count> parts{};
    for (int n = 0; n < reg_alloc_count; ++n)
        for (int px = 0; px < 5; ++px) parts[static_cast<std::size_t>(entry_of(n, px))].code = code_of(n, px);
    return parts;
}();

int nibble(std::uint16_t word, int i) { return (word >> (4 * i)) & 0xF; }
bool held(int v) { return v == 1 || v == 2 || v == 4; }
bool locked(int v) { return v == 9 || v == 10 || v == 12; }

// Part index of the part that holds slice i with nibble value v (1, 2, 4);
// -1 for a byte held in the upper half.
int px_of_slice(int i, int v) {
    if (v == 4) return PX_ER;
    if (v == 2) return i < 2 ? PX_R : PX_E;
    if (i == 0) return PX_L;
    if (i == 1) return PX_H;
    return -1;
}

void trace(cg_run& run, const char* format, std::uint8_t code) {
    if (!(run.pass_word & trace_regs)) return;
    std::printf(format, pcode_reg_name(code).c_str());
}

// Checks a code meant for an allocatable part: 4633 otherwise.
int checked_px(cg_run& run, std::uint8_t code) {
    int px = px_of(code);
    if (px < 0 || number(code) >= reg_alloc_count) cg_error(run, 4633);
    return px;
}

reg_part_entry& entry(cg_run& run, std::uint8_t code) {
    return run.rm.t.parts[static_cast<std::size_t>(entry_of(number(code), px_of(code)))];
}

void unlink(reg_snapshot& t, int e) {
    reg_part_entry& p = t.parts[static_cast<std::size_t>(e)];
    if (!p.holder) return;
    if (p.prev >= 0) t.parts[static_cast<std::size_t>(p.prev)].next = p.next;
    else t.head = p.next;
    if (p.next >= 0) t.parts[static_cast<std::size_t>(p.next)].prev = p.prev;
    else t.tail = p.prev;
    p.next = p.prev = -1;
    p.holder = nullptr;
}

void append(reg_snapshot& t, int e, cg_node* holder) {
    reg_part_entry& p = t.parts[static_cast<std::size_t>(e)];
    p.holder = holder;
    p.next = -1;
    p.prev = t.tail;
    if (t.tail >= 0) t.parts[static_cast<std::size_t>(t.tail)].next = static_cast<std::int8_t>(e);
    else t.head = static_cast<std::int8_t>(e);
    t.tail = static_cast<std::int8_t>(e);
}

int frame_base_number(const cg_run& run) { return run.frame_base & 0x0F; }

// Marks a part taken in e_usage and in the function's usage words.
void mark_taken(cg_run& run, int n, int px, bool lock) {
    std::uint16_t pattern = lock ? take_locked[px] : take_plain[px];
    auto& u = run.rm.t.usage[static_cast<std::size_t>(n)];
    u = static_cast<std::uint16_t>((u & ~part_mask[px]) | pattern);
    auto& f = run.rm.func_usage[static_cast<std::size_t>(n)];
    f = static_cast<std::uint16_t>((f & ~part_mask[px]) | pattern);
    run.used_registers = static_cast<std::uint16_t>(run.used_registers | (1u << n));
}

// The common end of every take: the table forgets the part and the
// variable allocator hears of it.
void taken(cg_run& run, std::uint8_t code, int life_mode) {
    if (!run.tracking_off) {
        wrgs_ctl(run, 1, nullptr, code);
        reg_life_note(run, 0, life_mode, code, nullptr, run.expno);
    }
}

// Size class 1 byte, 2 word, 3 long; half preference 0 none, 1 high, 2 low.
struct search_ask {
    int size = 2;
    int half = 0;
};

int candidates(const cg_run& run, const search_ask& a, int out[2]) {
    switch (a.size) {
    case 1:
        if (a.half == 1) { out[0] = PX_H; return 1; }
        if (a.half == 2) { out[0] = PX_L; return 1; }
        out[0] = PX_L; out[1] = PX_H;
        return 2;
    case 2:
        if (run.cpu_class == 0 || a.half == 2) { out[0] = PX_R; return 1; }
        if (a.half == 1) { out[0] = PX_E; return 1; }
        out[0] = PX_R; out[1] = PX_E;
        return 2;
    default:
        out[0] = PX_ER;
        return 1;
    }
}

bool overlaps(std::uint16_t hint, int n, int px) {
    if (hint == no_reg) return false;
    int hpx = px_of(static_cast<std::uint8_t>(hint));
    if (hpx < 0 || number(static_cast<std::uint8_t>(hint)) != n) return false;
    return (part_mask[hpx] & part_mask[px]) != 0;
}

// The search over registers first..last: the first part of the best rank,
// as a code, or -1.
int search(cg_run& run, const search_ask& a, int first, int last, std::uint16_t hint) {
    int kinds[2];
    int count = candidates(run, a, kinds);
    int best[5] = {-1, -1, -1, -1, -1};
    std::uint16_t bound = run.rm.arg_bound;
    int bound_n = bound == no_reg ? -1 : number(static_cast<std::uint8_t>(bound));
    for (int k = 0; k < count; ++k) {
        int px = kinds[k];
        for (int n = first; n <= last; ++n) {
            if (run.rm.t.usage[static_cast<std::size_t>(n)] & part_mask[px]) continue;
            bool cached = (run.rm.wrg_usage[static_cast<std::size_t>(n)] & part_mask[px]) != 0;
            bool dest = overlaps(hint, n, px);
            int rank;
            if (n <= bound_n) rank = 4;
            else if (cached && dest) rank = 3;
            else if (cached) rank = 2;
            else if (dest) rank = 1;
            else rank = 0;
            if (best[rank] < 0) best[rank] = code_of(n, px);
        }
    }
    for (int r : best)
        if (r >= 0) return r;
    return -1;
}

// A held slice whose part has a value on record: a part taken for a known
// purpose (an argument register being filled) has none yet and stays.
bool spillable(const cg_run& run, int n, std::uint16_t u, int i) {
    int v = nibble(u, i);
    if (!held(v)) return false;
    int hpx = px_of_slice(i, v);
    return hpx < 0 || run.rm.t.parts[static_cast<std::size_t>(entry_of(n, hpx))].holder != nullptr;
}

// Spills every held slice of register n that has a value on record to a
// new stack temporary. A part taken for the operation under way (such as
// the other half of a victim chosen for its own part) is neither saved nor
// released: its taker still owns it. `freed` holds the slices the caller
// needs free: one of them locked or blocked cannot be given up (4635). A
// locked slice elsewhere in the saved width (a register variable's byte
// beside a held byte and a held upper half) is only copied with the rest
// and keeps its value and its lock in place.
void spill(cg_run& run, int n, std::uint16_t freed) {
    std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(n)];
    bool low = spillable(run, n, u, 0) || spillable(run, n, u, 1);
    bool up = run.cpu_class != 0 && (spillable(run, n, u, 2) || spillable(run, n, u, 3));
    if (!low && !up) low = true;
    int px = PX_R;
    std::uint32_t bytes = 2;
    if (up && low) {
        px = PX_ER;
        bytes = 4;
    } else if (up) {
        px = PX_E;
    }
    std::uint16_t saved = part_mask[px];
    const std::uint16_t given_up = saved & freed;
    for (int i = 0; i < 4; ++i) {
        if (!((given_up >> (4 * i)) & 0xF)) continue;
        int v = nibble(u, i);
        if (locked(v) || v == 15) cg_error(run, 4635);
    }
    std::int32_t t = GT_temp(run, bytes);
    ++run.rm.spills[static_cast<std::size_t>(n)];
    std::uint8_t code = code_of(n, px);
    ea_rec* from = mk_ea(run, ea_reg, 0, code, 0, 0);
    ea_rec* to = temp_ea(run, UMISC | CMISC, t);
    out_code(run, oc_append, &mk_code(run, op_mov, bytes == 4 ? 2 : 1, 0, from, to));
    // Rewrite each holder; the target is big-endian.
    for (int i = 0; i < 4; ++i) {
        if (!((saved >> (4 * i)) & 0xF)) continue;
        const std::uint16_t now = run.rm.t.usage[static_cast<std::size_t>(n)];
        if (!spillable(run, n, now, i)) continue;
        int v = nibble(now, i);
        int hpx = px_of_slice(i, v);
        if (hpx < 0) cg_error(run, 4635);
        std::int32_t at = 0;
        if (hpx == PX_L) at = static_cast<std::int32_t>(bytes) - 1;
        else if (hpx == PX_H || hpx == PX_R) at = static_cast<std::int32_t>(bytes) - 2;
        std::uint8_t hcode = code_of(n, hpx);
        SV_REG2(run, hcode, t + at);
        unlink(run.rm.t, entry_of(n, hpx));
        auto& w = run.rm.t.usage[static_cast<std::size_t>(n)];
        w = static_cast<std::uint16_t>(w & ~part_mask[hpx]);
    }
}

// Busy slices of register n inside `mask`, other than those of the entry
// `own`, must each be held by a use-list entry with a holder that is not
// the newest. 1 when the register may be taken.
bool others_spillable(cg_run& run, int n, std::uint16_t mask, int own) {
    std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(n)];
    for (int i = 0; i < 4; ++i) {
        if (!((mask >> (4 * i)) & 0xF)) continue;
        int v = nibble(u, i);
        if (v == 0) continue;
        if (!held(v)) return false;
        int hpx = px_of_slice(i, v);
        if (hpx < 0) cg_error(run, 4634);
        int e = entry_of(n, hpx);
        if (e == own) continue;
        const reg_part_entry& p = run.rm.t.parts[static_cast<std::size_t>(e)];
        if (!p.holder || e == run.rm.t.tail) return false;
    }
    return true;
}

// Step 3 of the search: the number of the first register on the use list
// that may be spilled for the part asked; -1 when none may. `freed`, when
// given, receives the slices of that register the part asked will take.
int spill_victim(cg_run& run, const search_ask& asked, std::uint16_t* freed = nullptr) {
    search_ask a = asked;
    if (a.size == 1) {
        a.size = 2;
        a.half = 2;
    }
    int kinds[2];
    int count = candidates(run, a, kinds);
    int victim = -1;
    for (int e = run.rm.t.head; e >= 0 && victim < 0; e = run.rm.t.parts[static_cast<std::size_t>(e)].next) {
        const reg_part_entry& p = run.rm.t.parts[static_cast<std::size_t>(e)];
        if (reg_state(run, p.code) != 1) cg_error(run, 4634);
        int n = number(p.code);
        int epx = px_of(p.code);
        for (int k = 0; k < count && victim < 0; ++k) {
            std::uint16_t km = part_mask[kinds[k]];
            if ((km & part_mask[epx]) == km) {
                victim = n;
            } else if ((part_mask[epx] & km) == part_mask[epx] && others_spillable(run, n, km, e)) {
                victim = n;
            }
            if (victim >= 0 && freed) *freed = km;
        }
    }
    return victim;
}

// The victim spilled; the code of the part found on its register afterwards.
std::uint8_t spill_and_search(cg_run& run, const search_ask& asked, std::uint16_t hint) {
    std::uint16_t freed = 0;
    int victim = spill_victim(run, asked, &freed);
    if (victim < 0) cg_error(run, 4648);
    spill(run, victim, freed);
    int found = search(run, asked, victim, victim, hint);
    if (found < 0) cg_error(run, 4634);
    return static_cast<std::uint8_t>(found);
}

std::uint8_t search_or_spill(cg_run& run, const search_ask& a, std::uint16_t hint) {
    int found = search(run, a, run.rm.first, run.rm.last, hint);
    if (found >= 0) return static_cast<std::uint8_t>(found);
    return spill_and_search(run, a, hint);
}

const char* kind_name(std::uint16_t request) {
    switch (request & RG_KIND) {
    case RG_CHA: return "RG_CHA";
    case RG_INT: return "RG_INT";
    case RG_LNG: return "RG_LNG";
    case RG_POI: return "RG_POI";
    case RG_NON: return "RG_NON";
    default: return "RG_???";
    }
}

void trace_request(cg_run& run, std::uint16_t request) {
    if (!(run.pass_word & trace_regs)) return;
    std::printf("* GET_REG st *(%s%s%s%s%s)", (request & RG_RST) ? "RG_RST|" : "", (request & RG_SP) ? "RG_SP|" : "",
                (request & RG_HIG) ? "RG_HIG|" : "", (request & RG_LOW) ? "RG_LOW|" : "", kind_name(request));
    for (std::uint16_t u : run.rm.t.usage) std::printf(" %04X", u);
    std::printf(" hint %04X\n", run.rm.dest_hint);
}

// Step 1 of GET_REG: the part of the pre-assigned register p, or -1.
int pre_assigned(cg_run& run, std::uint16_t request, cg_node* node, std::uint8_t p) {
    const int cls = run.cpu_class;
    int pnum = number(p);
    int ppx = px_of(p);
    if (ppx < 0) return -1;
    std::uint16_t kind = request & RG_KIND;
    bool hig = (request & RG_HIG) != 0;
    bool low = (request & RG_LOW) != 0;
    bool pointer = false;
    if (kind == RG_NON) {
        if (pointer_type(node->ntype)) {
            kind = RG_POI;
            hig = low = false;
        } else {
            int tc = type_class(run, node);
            if (tc <= 1) {
                kind = RG_CHA;
            } else if (tc <= 3) {
                kind = RG_INT;
            } else if (tc <= 6 && cls != 0) {
                kind = RG_LNG;
                hig = low = false;
            } else {
                cg_error(run, 4634);
            }
        }
    }
    if (kind & RG_POI) pointer = true;
    if (pointer && (cls == 1 || cls == 3) && !hig && !low) low = true;
    int qpx;
    if (kind & RG_CHA) {
        qpx = (hig || (!low && ppx == PX_H)) ? PX_H : PX_L;
    } else if (!(kind & RG_INT) && (cg_wide_class(cls) || !pointer)) {
        qpx = PX_ER;
    } else if (hig) {
        qpx = PX_E;
    } else if (low) {
        qpx = PX_R;
    } else {
        qpx = ppx == PX_E ? PX_E : PX_R;
    }
    int fb = frame_base_number(run);
    if (!(request & RG_SP)) {
        if ((part_mask[ppx] & part_mask[qpx]) != part_mask[ppx]) return -1;
    } else if (pnum < fb) {
        std::uint16_t whole = cls == 0 ? part_mask[PX_R] : part_mask[PX_ER];
        if (run.rm.t.usage[static_cast<std::size_t>(pnum)] & whole) return -1;
    }
    if (pnum >= fb || pnum >= reg_alloc_count) return -1;
    if (run.rm.t.usage[static_cast<std::size_t>(pnum)] & part_mask[qpx]) return -1;
    return code_of(pnum, qpx);
}

} // namespace

ea_rec* temp_ea(cg_run& run, std::uint16_t misc, std::int32_t offset) {
    ea_rec e;
    set_ea(run, e, ea_disp, misc, run.frame_base, 0, offset);
    return ea_dup(run, e);
}

std::uint16_t reg_slice_mask(std::uint8_t reg_code) {
    int px = px_of(reg_code);
    return px < 0 ? 0 : part_mask[px];
}

std::uint8_t reg_holding_part(cg_run& run, std::uint8_t reg_code) {
    const int px = checked_px(run, reg_code);
    const int n = number(reg_code);
    if (n >= reg_alloc_count) return reg_code;
    int i = 0;
    while (!((part_mask[px] >> (4 * i)) & 0xF)) ++i;
    const int v = nibble(run.rm.t.usage[static_cast<std::size_t>(n)], i);
    const int hpx = held(v) ? px_of_slice(i, v) : -1;
    return hpx < 0 ? reg_code : code_of(n, hpx);
}

bool reg_held_unrecorded(cg_run& run, std::uint8_t reg_code) {
    const int px = checked_px(run, reg_code);
    const int n = number(reg_code);
    if (n >= reg_alloc_count) return false;
    int i = 0;
    while (!((part_mask[px] >> (4 * i)) & 0xF)) ++i;
    const int v = nibble(run.rm.t.usage[static_cast<std::size_t>(n)], i);
    if (!held(v)) return false;
    const int hpx = px_of_slice(i, v);
    return hpx >= 0 && run.rm.t.parts[static_cast<std::size_t>(entry_of(n, hpx))].holder == nullptr;
}

std::uint16_t reg_held_by(const cg_run& run, const cg_node* node) {
    std::uint16_t found = no_reg;
    if (!node) return found;
    for (int e = run.rm.t.head; e >= 0; e = run.rm.t.parts[static_cast<std::size_t>(e)].next)
        if (run.rm.t.parts[static_cast<std::size_t>(e)].holder == node)
            found = run.rm.t.parts[static_cast<std::size_t>(e)].code;
    return found;
}

void reg_tab_reset(cg_run& run, const std::uint16_t dest[4]) {
    reg_snapshot& t = run.rm.t;
    t.head = t.tail = -1;
    t.parts = empty_parts;
    t.usage.fill(0);
    if (dest) {
        for (int i = 0; i < 4; ++i) run.rm.dest[static_cast<std::size_t>(i)] = dest[i];
    } else {
        run.rm.dest.fill(0);
    }
    if (run.fp_used) run.rm.dest[0] = 0xFFFF;
    run.rm.first = 0;
    run.rm.last = run.fp_used ? 5 : 6;
    if (run.cpu_class == 0)
        for (auto& u : t.usage) u = 0xFF00;
}

void reg_function_start(cg_run& run) {
    reg_manager& rm = run.rm;
    rm.func_usage.fill(0);
    rm.temp_offset = 0;
    rm.temp_lowest = 0;
    rm.dest_hint = no_reg;
    rm.arg_bound = no_reg;
    wrgs_ctl(run, 0, nullptr, 0);
    reg_tab_reset(run, nullptr);
}

namespace {

// The part GET_REG searches for: the size class of the request, or of the
// node's type for RG_NON, and the half it prefers.
search_ask ask_of(cg_run& run, std::uint16_t request, cg_node* node) {
    const int cls = run.cpu_class;
    search_ask a;
    std::uint16_t kind = request & RG_KIND;
    bool pointer = false;
    if (kind == RG_NON) {
        if (node && pointer_type(node->ntype)) {
            kind = RG_POI;
        } else {
            int tc = node ? type_class(run, node) : 10;
            if (tc <= 5) a.size = tc / 2 + 1;
            else if (tc == 6) a.size = 3;
            else cg_error(run, 4634);
        }
    }
    if (kind & RG_CHA) a.size = 1;
    else if (kind & RG_INT) a.size = 2;
    else if (kind & RG_LNG) a.size = 3;
    else if (kind & RG_POI) {
        pointer = true;
        a.size = cg_wide_class(cls) ? 3 : 2;
    }
    if ((request & RG_HIG) && (request & RG_LOW)) cg_error(run, 4634);
    if (cls == 0 && a.size == 3) cg_error(run, 4634);
    a.half = (request & RG_HIG) ? 1 : (request & RG_LOW) ? 2 : 0;
    if (cls == 0 && a.size == 2) a.half = 2;
    if ((cls == 1 || cls == 3) && pointer) a.half = 2;
    return a;
}

// What RG_SP searches for first: a whole register.
search_ask whole_ask(const cg_run& run) {
    search_ask whole;
    whole.size = run.cpu_class == 0 ? 2 : 3;
    whole.half = run.cpu_class == 0 ? 2 : 0;
    return whole;
}

// The node's pre-assigned part that GET_REG (RG_RST) takes, or -1.
int pre_assigned_part(cg_run& run, std::uint16_t request, cg_node* node) {
    if (!(request & RG_RST) || !node || !ci_of(node)) return -1;
    std::uint16_t p = node_pre_reg(run, 0, node, 0);
    if (p == no_reg) return -1;
    return pre_assigned(run, request, node, static_cast<std::uint8_t>(p));
}

} // namespace

std::uint8_t GET_REG(cg_run& run, std::uint16_t request, cg_node* node) {
    trace_request(run, request);
    const int cls = run.cpu_class;
    std::uint16_t hint = run.rm.dest_hint;
    if (node && ci_of(node)) {
        std::uint16_t avoid = node_pre_reg(run, -2, node, 0);
        if (avoid != no_reg) hint = avoid;
    }
    // A register pre-assigned to the node.
    const int q = pre_assigned_part(run, request, node);
    if (q >= 0) {
        std::uint8_t code = static_cast<std::uint8_t>(q);
        mark_taken(run, number(code), px_of(code), false);
        taken(run, code, 3);
        trace(run, "* GET_REG ed *(%s)*\n", code);
        return code;
    }
    const search_ask a = ask_of(run, request, node);
    std::uint8_t code;
    if (request & RG_SP) {
        std::uint8_t reg = search_or_spill(run, whole_ask(run), hint);
        int n = number(reg);
        int px = PX_ER;
        if (a.size == 1) px = (request & RG_HIG) ? PX_H : PX_L;
        else if (a.size == 2) px = (request & RG_HIG) && cls != 0 ? PX_E : PX_R;
        code = code_of(n, px);
    } else {
        code = search_or_spill(run, a, hint);
    }
    mark_taken(run, number(code), px_of(code), false);
    taken(run, code, 3);
    trace(run, "* GET_REG ed *(%s)*\n", code);
    return code;
}

void reg_room_ahead(cg_run& run, std::uint16_t request, cg_node* node) {
    if (pre_assigned_part(run, request, node) >= 0) return;
    const search_ask a = (request & RG_SP) ? whole_ask(run) : ask_of(run, request, node);
    if (search(run, a, run.rm.first, run.rm.last, no_reg) >= 0) return;
    // The victim the take would spill goes now; its register stays free
    // for the operand, which gives back what it takes.
    std::uint16_t freed = 0;
    const int victim = spill_victim(run, a, &freed);
    if (victim >= 0) spill(run, victim, freed);
}

namespace {

// A take of the part asked would find one, free or one that may be
// spilled, rather than stop with 4648.
bool obtainable(cg_run& run, const search_ask& a) {
    return search(run, a, run.rm.first, run.rm.last, run.rm.dest_hint) >= 0 || spill_victim(run, a) >= 0;
}

} // namespace

bool pointer_reg_obtainable(cg_run& run) {
    const int cls = run.cpu_class;
    search_ask a;
    a.size = cg_wide_class(cls) ? 3 : 2;
    a.half = a.size == 2 ? 2 : 0;
    return obtainable(run, a);
}

int reg_slices_obtainable(cg_run& run, bool bytes) {
    const int halves = run.cpu_class == 0 ? 1 : 2;
    int count = 0;
    for (int n = run.rm.first; n <= run.rm.last; ++n) {
        const std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(n)];
        for (int h = 0; h < halves; ++h) {
            const bool low = nibble(u, 2 * h) == 0 || spillable(run, n, u, 2 * h);
            const bool high = nibble(u, 2 * h + 1) == 0 || spillable(run, n, u, 2 * h + 1);
            // A byte part exists in the lower half only.
            if (low && high) count += 2;
            else if (bytes && h == 0) count += (low ? 1 : 0) + (high ? 1 : 0);
        }
    }
    return count;
}

bool reg_obtainable(cg_run& run, std::uint16_t request) { return obtainable(run, ask_of(run, request, nullptr)); }

bool reg_part_free(cg_run& run, std::uint16_t request, cg_node* node) {
    return pre_assigned_part(run, request, node) >= 0 ||
           search(run, ask_of(run, request, node), run.rm.first, run.rm.last, no_reg) >= 0;
}

void GET_KNRG(cg_run& run, std::uint8_t reg_code) {
    trace(run, "* GET_KNRG st*(%s)*\n", reg_code);
    int n = number(reg_code);
    if (n >= reg_alloc_count) cg_error(run, 4639);
    int px = checked_px(run, reg_code);
    if (run.rm.t.usage[static_cast<std::size_t>(n)] & part_mask[px]) spill(run, n, part_mask[px]);
    mark_taken(run, n, px, false);
    taken(run, reg_code, 3);
    if (run.pass_word & trace_regs) std::printf("* GET_KNR en *\n");
}

void GET_KNRG_in_place(cg_run& run, std::uint8_t reg_code) {
    int px = checked_px(run, reg_code);
    mark_taken(run, number(reg_code), px, false);
    if (!run.tracking_off) reg_life_note(run, 0, 4, reg_code, nullptr, run.expno);
    trace(run, "* GET_KNRG2  *(%s)*\n", reg_code);
}

void reg_take_locked(cg_run& run, std::uint8_t reg_code) {
    int px = checked_px(run, reg_code);
    int n = number(reg_code);
    // A value still held in the part belongs to an operation around the
    // variable's use: a web that the expression only assigns is not held
    // from the expression's start, so a work value may have been put in
    // its register before the assignment. It goes to a stack temporary,
    // as for GET_KNRG, before the lock overwrites it.
    // A free part (the usual case) has no slice to spill.
    const std::uint16_t u = run.rm.t.usage[static_cast<std::size_t>(n)];
    if (u & part_mask[px])
        for (int i = 0; i < 4; ++i)
            if (((part_mask[px] >> (4 * i)) & 0xF) && spillable(run, n, u, i)) {
                spill(run, n, part_mask[px]);
                break;
            }
    mark_taken(run, n, px, true);
}

void FRE_REG(cg_run& run, std::uint8_t reg_code) {
    int px = checked_px(run, reg_code);
    int n = number(reg_code);
    auto& u = run.rm.t.usage[static_cast<std::size_t>(n)];
    if (!(u & part_mask[px])) return;   // no slice of the part taken
    for (int i = 0; i < 4; ++i) {
        if (!((part_mask[px] >> (4 * i)) & 0xF)) continue;
        int v = nibble(u, i);
        if (v == 0) continue;
        if (!held(v)) cg_error(run, 4635);
        int hpx = px_of_slice(i, v);
        if (hpx < 0) cg_error(run, 4635);
        unlink(run.rm.t, entry_of(n, hpx));
        u = static_cast<std::uint16_t>(u & ~(0xFu << (4 * i)));
    }
}

void reg_hold_result(cg_run& run, cg_node* node, const code_info* ci) {
    if (run.pass_word & trace_regs)
        std::printf("* US_LSTND   *(%s) ntype 0x(%x) *\n", pcode_reg_name(ci->reg).c_str(), node->ntype);
    int e = entry_of(number(ci->reg), px_of(ci->reg));
    reg_part_entry& p = run.rm.t.parts[static_cast<std::size_t>(e)];
    if (p.holder) p.holder = node;
    else append(run.rm.t, e, node);
}

void SV_REG2(cg_run& run, std::uint8_t reg_code, std::int32_t offset) {
    trace(run, "* SV_REG2    *(%s)*\n", reg_code);
    checked_px(run, reg_code);
    reg_part_entry& p = entry(run, reg_code);
    code_info* ci = p.holder ? ci_of(p.holder) : nullptr;
    if (!ci) cg_error(run, 4623);
    std::uint16_t vol = ci->misc & VMISC;
    if (ci->mode == ea_reg) {
        ci_set_ea(ci, R_TEMP, 0, ea_disp, static_cast<std::uint16_t>(vol | UMISC | CMISC), run.frame_base, 0, offset);
    } else {
        // A base pointer: the operand keeps its displacement and label
        // beside the temporary that now holds the pointer.
        std::int32_t disp = (ci->misc & CMISC) ? ci->cnst : 0;
        std::uint16_t label = (ci->misc & LMISC) ? ci->label : 0;
        std::uint8_t kind = ci->kind == R_LV ? R_LV : R_EA;
        ci_set_ea(ci, kind, 0, ci_mode_spilled, static_cast<std::uint16_t>(vol | UMISC | CMISC), run.frame_base, 0,
                  offset);
        ci->coddisp = disp;
        ci->backlab = label;
        ci->codflg |= REGSAVE;
    }
}

void REC_REG(cg_run& run) {
    bool tr = (run.pass_word & trace_regs) != 0;
    if (tr) std::printf("* REC_REG st *\n");
    reg_snapshot& t = run.rm.t;
    int fb = frame_base_number(run);
    for (int e = t.head; e >= 0; e = t.parts[static_cast<std::size_t>(e)].next) {
        reg_part_entry& p = t.parts[static_cast<std::size_t>(e)];
        code_info* ci = ci_of(p.holder);
        if (!ci || number(ci->reg) != fb || ci->reg == p.code) continue;
        if (ci->mode != ea_disp && ci->mode != ci_mode_spilled) continue;
        if (ci->kind != R_TEMP && ci->kind != R_EA && ci->kind != R_LV) cg_error(run, 4636);
        int px = px_of(p.code);
        int size = px <= PX_H ? 0 : px == PX_ER ? 2 : 1;
        std::uint16_t misc = static_cast<std::uint16_t>((ci->misc & ~(VMISC | LMISC)) | CMISC);
        ea_rec* from = temp_ea(run, misc, ci->cnst);
        ea_rec* to = mk_ea(run, ea_reg, 0, p.code, 0, 0);
        out_code(run, oc_append, &mk_code(run, op_mov, size, 0, from, to));
        if (tr) std::printf("* REC_REGTB  * TEMP   -> (%s) *\n", pcode_reg_name(p.code).c_str());
        if (ci->mode == ci_mode_spilled) {
            std::uint16_t m = static_cast<std::uint16_t>((ci->misc & VMISC) | (ci->backlab ? LMISC : 0) |
                                                         (ci->coddisp ? CMISC : 0));
            ci_set_ea(ci, ci->kind, 0, ea_disp, m, p.code, ci->backlab, ci->coddisp);
            ci->codflg &= static_cast<std::uint8_t>(~REGSAVE);
            ci->coddisp = 0;
            ci->backlab = 0;
        } else {
            ci_set_ea(ci, R_RTEMP, 0, ea_reg, static_cast<std::uint16_t>(ci->misc & VMISC), p.code, 0, 0);
        }
    }
    if (tr) std::printf("* REC_REG en *\n");
}

void SET_REGTB(cg_run& run, int direction, reg_snapshot& area) {
    if (run.pass_word & trace_regs) std::printf("* SET_REGTB  *\n");
    if (direction == 0) area = run.rm.t;
    else run.rm.t = area;
}

std::uint16_t get_reg_part(cg_run& run, std::uint8_t part) {
    search_ask a;
    switch (part & 0xF0) {
    case RP_L: a.size = 1; a.half = 2; break;
    case RP_H: a.size = 1; a.half = 1; break;
    case RP_R: a.size = 2; a.half = 2; break;
    case RP_E:
        if (run.cpu_class == 0) return no_reg;
        a.size = 2; a.half = 1;
        break;
    default:
        if (run.cpu_class == 0) return no_reg;
        a.size = 3;
        break;
    }
    int found = search(run, a, run.rm.first, run.rm.last, run.rm.dest_hint);
    if (found < 0) return no_reg;
    std::uint8_t code = static_cast<std::uint8_t>(found);
    mark_taken(run, number(code), px_of(code), false);
    taken(run, code, 3);
    return code;
}

