// Branch-size selection: before any code is written, every branch of the
// location stream gets its final form (8-bit or 16-bit displacement, or the
// long form through a jump), and every section learns how many bytes it
// loses to shorter branches, shorter frame operands and the real size of
// its function entries. The earlier passes laid the code out with the
// longest forms; their label offsets and program-area sizes are corrected
// here.
//
// The label records of the table (types 1 to 5, in table order) are walked
// twice. The reading cursor reads each label's part of the location stream
// and estimates its branches with what is known so far; the draining cursor
// follows behind and decides each branch for good, in stream order, once
// everything before it is known. Each branch entry is made once and decided
// once; a budget of live entries (QZEMIT_BRANCH_ENTRIES) makes the drain
// decide the oldest entries early.
#include "emit/emit.h"

#include "host/host.h"

#include <algorithm>
#include <cstdlib>

namespace emit {

namespace {

constexpr int class_short = 1, class_word = 2, class_long = 3;

constexpr std::uint32_t trace_branches = 0x0010;

// Address-space limits by MOD.
constexpr std::uint64_t space_limit[5] = {0xFFFFull, 0xFFFFFull, 0xFFFFFFull, 0xFFFFFFFull, 0xFFFFFFFFull};

struct branch_entry {
    std::uint8_t size = 0;        // bytes as now assumed
    std::uint8_t long_size = 0;   // bytes of the long form, from the record
    std::uint8_t cls = class_long;
    bool estimated = true;        // false: another section, an outside label, or long-only
    std::int32_t offset = 0;      // the branch's location, corrected as the phases go
    std::uint16_t target = 0;
    int section = 0;
};

// The pass's state: cuts per section, the label walk and its two cursors.
struct select_run {
    em_run& r;
    int cpu = 0;
    bool long_only = false;
    std::array<std::int64_t, em_section_max> cut_read{};    // bytes removed while reading
    std::array<std::int64_t, em_section_max> cut_final{};   // bytes removed while draining
    std::vector<std::int32_t> walk;              // label records of types 1-5, table order
    std::vector<std::int32_t>& place;            // label number -> position in the walk, -1
    std::vector<std::vector<branch_entry>> lists;  // branch list of each walk position
    std::size_t read = 0;                        // records read
    std::size_t drained = 0;                     // records the draining cursor has moved onto
    std::size_t pending = 0;                     // next entry of the list under the draining cursor
    std::int64_t live = 0;                       // entries made and not yet decided
    std::int64_t budget = 0;                     // 0: no limit
    int section = 0;                             // section of the code being read
    std::uint16_t function_label = 0;            // function label of the last entry record
    explicit select_run(em_run& run) : r(run), place(run.branch_place) {}
};

int section_slot(select_run& s, int section) {
    if (section < 0 || section >= em_section_max) em_fatal(s.r, 4712);
    return section;
}

std::int64_t budget_from_environment() {
    std::string v = host::env("QZEMIT_BRANCH_ENTRIES");
    if (v.empty()) return 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    return (end && *end == '\0' && n > 0 && n < 100000000) ? n : 0;
}

bool extended(const select_run& s) { return s.cpu >= 2; }

// Position of a label's record in the walk, or -1.
std::int32_t position_of(const select_run& s, std::uint16_t label) {
    return s.place[label];
}

// Moves an entry to a new class; the bytes removed (or, for a return to a
// longer form, added back) go to the phase's cut of its section.
void change_class(select_run& s, branch_entry& e, int cls, bool final_phase) {
    if (cls == e.cls) return;
    int bytes = cls == class_short ? 2 : cls == class_word ? 4 : e.long_size;
    std::int64_t removed = static_cast<std::int64_t>(e.size) - bytes;
    e.size = static_cast<std::uint8_t>(bytes);
    e.cls = static_cast<std::uint8_t>(cls);
    (final_phase ? s.cut_final : s.cut_read)[static_cast<std::size_t>(e.section)] += removed;
}

// Marks the target and tells whether the branch can be estimated at all.
// Fills the target's offset and walk position.
bool target_of(select_run& s, branch_entry& e, std::int32_t& target_offset, std::int32_t& target_place) {
    em_symbol& t = em_find_label(s.r, e.target);
    t.symflg |= em_symflg_branch_target;
    target_place = position_of(s, e.target);
    target_offset = t.offset;
    if (s.long_only || t.type >= 7 || t.secno != e.section || target_place < 0) return false;
    return true;
}

// Reading phase: the first estimate of a new entry.
void estimate(select_run& s, branch_entry& e) {
    std::int32_t secofst = 0, place = 0;
    e.estimated = target_of(s, e, secofst, place);
    std::int64_t cut1 = s.cut_read[static_cast<std::size_t>(e.section)];
    std::int64_t cut2 = s.cut_final[static_cast<std::size_t>(e.section)];
    std::int64_t broffst = static_cast<std::int64_t>(e.offset) - cut1;
    e.offset = static_cast<std::int32_t>(broffst);
    if (!e.estimated) return;
    bool forward = broffst < secofst;
    bool drained_past = static_cast<std::size_t>(place) < s.drained;
    if (!extended(s)) {
        std::int64_t d = forward ? secofst - cut1 - e.size - broffst : secofst - broffst - 2 + (drained_past ? cut2 : 0);
        change_class(s, e, em_branch_class(s.cpu, d, forward), false);
        return;
    }
    if (forward) {
        std::int64_t bleng = secofst - cut1 - broffst;
        int c = em_branch_class(s.cpu, bleng - e.size, true);
        if (c != class_long) change_class(s, e, c, false);
        return;
    }
    std::int64_t bleng = secofst - broffst + (drained_past ? cut2 : 0);
    if (em_branch_class(s.cpu, bleng - 2, false) == class_short)
        change_class(s, e, class_short, false);
    else if (em_branch_class(s.cpu, bleng - 4, false) == class_word)
        change_class(s, e, class_word, false);
}

// Final phase: the decision of one entry, as its 2-bit size.
int decide(select_run& s, branch_entry& e) {
    std::int32_t secofst = 0, place = 0;
    bool estimated = target_of(s, e, secofst, place) && e.estimated;
    std::int64_t cut1 = s.cut_read[static_cast<std::size_t>(e.section)];
    std::int64_t cut2 = s.cut_final[static_cast<std::size_t>(e.section)];
    std::int64_t broffst = static_cast<std::int64_t>(e.offset) - cut2;
    e.offset = static_cast<std::int32_t>(broffst);
    if (!estimated) {
        change_class(s, e, class_long, true);
        return extended(s) ? 2 : 1;
    }
    bool forward = broffst < secofst;
    bool read_past = static_cast<std::size_t>(place) <= s.read;
    int cls;
    if (!extended(s)) {
        std::int64_t d;
        if (forward)
            d = read_past ? secofst - cut2 - e.size - broffst : secofst - cut1 - cut2 - e.size - broffst - 2;
        else
            d = secofst - broffst - 2;
        cls = em_branch_class(s.cpu, d, forward);
    } else if (forward) {
        std::int64_t bleng = read_past ? secofst - cut2 - broffst : secofst - cut1 - cut2 - broffst;
        cls = em_branch_class(s.cpu, bleng - e.size, true);
    } else {
        std::int64_t bleng = secofst - broffst;
        cls = em_branch_class(s.cpu, bleng - 2, false) == class_short  ? class_short
              : em_branch_class(s.cpu, bleng - 4, false) == class_word ? class_word
                                                                       : class_long;
    }
    change_class(s, e, cls, true);
    if (!extended(s)) return cls == class_short ? 0 : 1;
    return cls - 1;
}

// Moves the draining cursor onto the next label record, correcting the
// record for the final phase's cut. The cursor never passes the record
// being read.
void drain_advance(select_run& s) {
    std::size_t reachable = std::min(s.read + 1, s.walk.size());
    if (s.drained >= reachable) em_fatal(s.r, 4712);
    if (s.drained > 0) std::vector<branch_entry>().swap(s.lists[s.drained - 1]);
    em_symbol& l = em_symbol_at(s.r, s.walk[s.drained]);
    if (l.type != 0) l.offset -= static_cast<std::int32_t>(s.cut_final[static_cast<std::size_t>(section_slot(s, l.secno))]);
    ++s.drained;
    s.pending = 0;
}

// One step of the drain: the next undecided entry, in stream order, is
// decided and its size stored.
void drain_one(select_run& s) {
    while (s.drained == 0 || s.pending >= s.lists[s.drained - 1].size()) drain_advance(s);
    branch_entry& e = s.lists[s.drained - 1][s.pending];
    int size = decide(s, e);
    if (s.r.extra & trace_branches) std::printf("fbroffs(L%d)=%d\n", e.target, size);
    em_bsize_put(s.r, size);
    --s.live;
    ++s.pending;
}

// The entry of a function: its real size replaces the assumed one.
void function_entry(select_run& s, std::uint8_t assumed, const em_symbol& label) {
    if (label.funcnum < 0 || static_cast<std::size_t>(label.funcnum) >= s.r.functions.size()) em_fatal(s.r, 4684);
    s.function_label = label.label;
    em_function& f = s.r.functions[static_cast<std::size_t>(label.funcnum)];
    bool wide_frame = s.cpu == 3 || s.cpu == 5 || s.cpu == 7;
    std::uint32_t frame = wide_frame ? static_cast<std::uint32_t>(f.ctmpsz) : (static_cast<std::uint32_t>(f.ctmpsz) & 0xFFFFu);
    int e = em_entry_frame_bytes(s.cpu, frame) + em_entry_save_bytes(s.cpu, f.reglist, s.r.ctl->SPD & 1);
    f.entry_size = e;
    s.cut_read[static_cast<std::size_t>(s.section)] += static_cast<std::int64_t>(assumed) - e;
}

// A frame operand whose final value shortens its instruction.
void operand_cut(select_run& s, const loc_rec& rec) {
    if (s.function_label == 0) em_fatal(s.r, 4684);
    std::uint16_t label = s.function_label;
    std::int32_t v = em_frame_offset(s.r, static_cast<std::int32_t>(rec.value), label, rec.byte1 & loc_offmisc_flag);
    bool wide = s.cpu == 3 || s.cpu == 5 || s.cpu == 7;
    int cut = 0;
    switch (rec.kind) {
    case loc_frame: cut = v == 0 ? (wide ? 6 : 2) : (wide && em_value_width(v) <= 2 ? 4 : 0); break;
    case loc_uad: cut = v == 0 ? (wide ? 6 : 4) : 0; break;
    default: cut = v == 0 ? (wide ? 4 : 2) : 0; break;
    }
    s.cut_read[static_cast<std::size_t>(s.section)] += cut;
}

// Reads the next location record; false at the end of the stream.
bool next_record(select_run& s, pcode_in& in, loc_rec& rec) {
    switch (loc_read(in, rec)) {
    case lcs_ok: return true;
    case lcs_end: return false;
    default: em_fatal(s.r, 4713); return false;
    }
}

// Totals: every program area loses its cuts; the areas are added up against
// the address space.
void totals(select_run& s) {
    em_run& r = s.r;
    int mod = r.ctl->MOD >= 0 && r.ctl->MOD <= 4 ? r.ctl->MOD : 4;
    std::uint64_t limit = space_limit[mod];
    std::uint64_t total = 0;
    bool overflow = false;
    for (em_section& sec : r.sections) {
        std::size_t slot = static_cast<std::size_t>(section_slot(s, sec.number));
        std::int64_t size = static_cast<std::int64_t>(sec.area_size[0]) - s.cut_read[slot] - s.cut_final[slot];
        if (size < 0) em_fatal(r, 4712);
        sec.area_size[0] = static_cast<std::uint32_t>(size);
        for (std::uint32_t area : sec.area_size) {
            if (total + area > limit) overflow = true;
            else total += area;
        }
    }
    r.total_size = total;
    if (r.extra & trace_branches) std::printf("BREPIL(%llu)\n", static_cast<unsigned long long>(total));
    if (overflow && r.ctl->COD == 1) em_fatal(r, 3200);
}

}  // namespace

int em_branch_class(int cpu, std::int64_t displacement, bool forward) {
    bool wide = cpu >= 2 && cpu <= 7;
    if (forward) {
        if (displacement <= 127) return class_short;
        if (wide && displacement <= 32767) return class_word;
        return class_long;
    }
    if (displacement >= -128) return class_short;
    if (wide && displacement >= -32768) return class_word;
    return class_long;
}

int em_entry_frame_bytes(int cpu, std::uint32_t frame) {
    if (frame == 0) return 0;
    if (frame <= 2) return 2;
    if (frame <= 4) return cpu <= 1 ? 4 : 2;
    if (frame <= 8 || cpu == 2 || cpu == 4 || cpu == 6) return cpu <= 1 ? 6 : 4;
    return 6;
}

int em_entry_save_bytes(int cpu, std::uint16_t w, bool inline_saves) {
    std::vector<std::uint8_t> list;
    auto own = [](std::uint8_t e) { return (e & 0x20) ? 4 : 2; };
    auto sum = [&](const std::vector<std::uint8_t>& l) {
        int n = 0;
        for (std::uint8_t e : l) n += own(e);
        return n;
    };
    auto all_long = [](const std::vector<std::uint8_t>& l) {
        for (std::uint8_t e : l)
            if (!(e & 0x20)) return false;
        return true;
    };
    if (cpu <= 3) {
        int n = em_reglist(cpu, w, list) & 0x0F;
        int s = 0;
        if (n == 1) s = cpu >= 2 ? own(list[0]) : 2;
        else if (n >= 2 && n <= 7) s = !inline_saves ? 4 : cpu <= 1 ? 2 * n : sum(list);
        const std::uint16_t beside[4][4] = {{0x0001}, {0x0002, 0x0001}, {0x0200, 0x0002, 0x0100, 0x0001},
                                            {0x0200, 0x0002, 0x0100, 0x0001}};
        for (std::uint16_t b : beside[cpu])
            if (b != 0 && (w & b)) s += 2;
        return s;
    }
    int s = 0;
    int c = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x0F0F), list) & 0x0F;
    if (c == 1) {
        s = own(list[0]);
    } else if (c == 2) {
        int a = list[0] & 7, b = list[1] & 7;
        if (!all_long(list)) s = sum(list);
        else if (b == 3 && a <= 1 && inline_saves) s = 8;
        else s = 4;
    } else if (c == 3) {
        bool first_three = (list[0] & 7) == 0 && (list[1] & 7) == 1 && (list[2] & 7) == 2;
        s = !all_long(list) && !first_three && inline_saves ? sum(list) : 4;
    } else if (c >= 4) {
        s = 4;
    }
    int d = em_reglist(cpu, static_cast<std::uint16_t>(w & 0x7070), list) & 0x0F;
    if (d == 1) s += own(list[0]);
    else if (d == 2) s += all_long(list) ? 4 : sum(list);
    else if (d >= 3) s += 4;
    if ((w & 0x0080) && (cpu == 4 || cpu == 5)) s += 12;
    return s;
}

void em_branch_optimise(em_run& r) {
    select_run s(r);
    s.cpu = r.ctl->CPU;
    s.budget = budget_from_environment();
    em_bsize_init(r);
    // The label records that take part: types 1 to 5 from the first such
    // record on, up to the first record of another type.
    std::int64_t limit = static_cast<std::int64_t>(r.ctl->SYM) * 2048;
    std::int32_t i = 0;
    while (i < r.symbol_count && (em_symbol_at(r, i).type < 1 || em_symbol_at(r, i).type > 5)) ++i;
    for (; i < r.symbol_count && static_cast<std::int64_t>(s.walk.size()) < limit; ++i) {
        const em_symbol& l = em_symbol_at(r, i);
        if (l.type < 1 || l.type > 5) break;
        s.walk.push_back(i);
    }
    s.place.assign(65536, -1);
    for (std::size_t k = 0; k < s.walk.size(); ++k) {
        std::int32_t& p = s.place[em_symbol_at(r, s.walk[k]).label];
        if (p < 0) p = static_cast<std::int32_t>(k);
    }
    s.lists.resize(s.walk.size());
    // With assembly output and embedded assembly text, every branch is long.
    if (r.ctl->COD != 1 && !r.ctl->prg_name.empty()) {
        em_open(r, em_row_prg);
        std::uint8_t b = 0;
        s.long_only = em_read(r, em_row_prg, &b, 1) == 1;
        em_close(r, em_row_prg);
    }
    em_open(r, em_row_loc);
    pcode_in in = pcode_in_section(7, r.files[em_row_loc].fp);
    loc_rec rec;
    bool more = next_record(s, in, rec);
    if (more && rec.kind != loc_label) em_fatal(r, 4713);
    std::uint16_t expected = rec.label;
    // Reading phase.
    for (; s.read < s.walk.size(); ++s.read) {
        em_poll_interrupt(r);
        em_symbol& l = em_symbol_at(r, s.walk[s.read]);
        s.section = section_slot(s, l.secno);
        if (l.type != 0) l.offset -= static_cast<std::int32_t>(s.cut_read[static_cast<std::size_t>(s.section)]);
        if (!more || l.label != expected) continue;
        for (;;) {
            more = next_record(s, in, rec);
            if (!more) break;
            if (rec.kind == loc_label) {
                expected = rec.label;
                break;
            }
            if (rec.kind == loc_entry) {
                s.section = section_slot(s, rec.label);
                function_entry(s, rec.byte1, l);
            } else if (rec.kind == loc_branch) {
                if (rec.byte1 != 4 && rec.byte1 != 6) em_fatal(r, 4713);
                while (s.budget > 0 && s.live >= s.budget) drain_one(s);
                branch_entry e;
                e.size = e.long_size = rec.byte1;
                e.offset = static_cast<std::int32_t>(rec.value);
                e.target = rec.label;
                e.section = s.section;
                estimate(s, e);
                if (r.extra & trace_branches) std::printf("broffs(L%d)=%d\n", e.target, e.cls);
                s.lists[s.read].push_back(e);
                ++s.live;
            } else {
                operand_cut(s, rec);
            }
        }
    }
    // The drain decides what is left and corrects the records behind the
    // last list.
    while (s.live > 0) drain_one(s);
    while (s.drained < s.walk.size()) drain_advance(s);
    em_close(r, em_row_loc);
    em_bsize_rewind(r);
    totals(s);
}

}  // namespace emit
