// The debug collection of the instruction loop (DEB, COD 1, program area):
// line records with their call sites, the stack offset at every location
// of each function, and with OPT 1 the scopes between labels and marked
// branches with the register that held each variable most often in each.
// Everything goes to three internal files, big-endian, which the debug
// records read back after the code.
#include "emit/debug.h"

#include "host/bytes.h"

#include <algorithm>
#include <new>

namespace emit {

namespace {

constexpr int op_trapa = 0x7A;
constexpr int op_rts = 0x54;
constexpr int op_rte = 0x56;
constexpr int op_jmp = 0x59;
constexpr int op_jsr = 0x5D;
constexpr int op_bsr = 0x55;
constexpr int op_bra = 0x40;
constexpr int op_nop = 0xFF;
constexpr int op_add = 0x08, op_inc = 0x0A, op_adds = 0x0B;
constexpr int op_sub = 0x18, op_dec = 0x1A, op_subs = 0x1B;
constexpr int op_pop = 0x6D, op_push = 0x6E;
// The ends of a run of four run-time helper labels, C05F to C062. A BSR or JSR to one of them
// moves the stack pointer by a fixed amount that stack_change looks up, since the operand itself
// shows no stack access.
constexpr std::uint16_t fp_save = 0xC05F, sp_load = 0xC062;
constexpr std::uint32_t line_records_max = 65535;
constexpr std::uint32_t trace_lines = 0x00010000;

// Needs r.debug to be set. The entry points reached from outside the step test it themselves or go
// through collecting first.
em_debug_state& state(em_run& r) { return *r.debug; }

bool collecting(const em_run& r) {
    return r.debug && r.ctl->DEB != 0 && r.ctl->COD == 1 && r.cur_area == 0 && r.cur_section >= 0;
}

// CPU codes 0 and 1 get 2-byte addresses in the internal files, the others 4-byte ones. Whatever
// reads these files back has to make the same choice, as no width is stored in them.
bool narrow(const em_run& r) { return r.ctl->CPU <= 1; }

void put_width(std::vector<std::uint8_t>& b, const em_run& r, std::uint32_t v) {
    if (narrow(r)) host::put_be16(b, v & 0xFFFF);
    else host::put_be32(b, v);
}

// An empty buffer counts as success, but a null file or a short write ends the run with 3303.
void write_file(em_run& r, std::FILE* fp, const std::vector<std::uint8_t>& b) {
    if (!fp || (!b.empty() && std::fwrite(b.data(), 1, b.size(), fp) != b.size())) em_fatal(r, 3303);
}

// Is the instruction a real one (an opcode of 0x7F and below, or NOP)?
bool instruction(int opcode) { return opcode <= 0x7F || opcode == op_nop; }

// The symbol kind of a label operand, 0 for none.
int label_kind(em_run& r, const em_operand& o) {
    if (!(o.flags & opf_label)) return 0;
    // Labels from rt_label_first up are given kind 11 directly, without a lookup in the label
    // table.
    if (o.label >= rt_label_first) return 11;
    return em_find_label(r, o.label).type;
}

int register_count(std::uint8_t mask) {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += (mask >> i) & 1;
    return n;
}

// The stack change of a register, control register or register list
// moved to or from the stack: `size` the instruction's size code.
std::int32_t moved_bytes(const em_operand& o, int size) {
    // Size code 1 moves 2 bytes and code 2 moves 4. A byte register gives 0, which callers take as
    // "not a stack move". A list moves 4 bytes per mask bit, so STM of two registers gives 8.
    switch (em_mode_of(o)) {
    case ea_reg: return size == 1 ? 2 : size == 2 ? 4 : 0;
    case ea_ctrl: return em_field_of(o) <= 1 ? 2 : 0;
    case ea_reglist: return 4 * register_count(o.flags);
    default: return 0;
    }
}

// The stack pointer's arithmetic, modulo 2^32 as the machine does it: a
// damaged input may add or subtract any 32-bit immediate.
std::int32_t sp_sum(std::int32_t a, std::int32_t b) {
    // Added as unsigned because signed overflow is undefined: 7FFFFFFF plus 1 wraps to 80000000
    // here.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t sp_negated(std::int32_t a) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a)); }

// The stack change of the current instruction; `changes` false when it
// changes nothing.
std::int32_t stack_change(em_run& r, bool& changes) {
    const em_insn& i = r.out.insn;
    int cpu = r.ctl->CPU;
    changes = true;
    // With this mode bit the change is in param, so it is settled before any operand is looked at.
    if (i.mode & 0x20) return i.opcode == op_sub ? -static_cast<std::int32_t>(i.param) : static_cast<std::int32_t>(i.param);
    int count = em_count_of(i);
    int size = em_size_of(i);
    switch (i.opcode) {
    case op_bsr:
    case op_jsr: {
        const em_operand& o = i.op[0];
        // Other call targets leave the switch and end as "no change", since such a call has one
        // operand and is neither PUSH nor POP.
        if (count < 1 || !(o.flags & opf_label) || o.label < fp_save || o.label > sp_load) break;
        std::int32_t amount;
        // The two upper labels move more than the two lower ones, and within each pair the first
        // saves (negative) and the second restores (positive). On CPU code 1, C061 gives -10 and
        // C062 gives +10; on code 2, C05F gives -16 and C060 gives +16.
        bool full = o.label >= 0xC061;
        if (cpu == 0) amount = full ? 12 : 10;
        else if (cpu == 1) amount = full ? 10 : 8;
        else if (cpu <= 3) amount = full ? 20 : 16;
        else {
            em_fatal(r, 4953);
            amount = 0;
        }
        bool save = o.label == 0xC05F || o.label == 0xC061;
        return save ? -amount : amount;
    }
    case op_rts: return (cpu <= 2 || cpu == 4 || cpu == 6) ? 2 : 4;
    case op_rte: return cpu <= 3 ? 4 : 6;
    default: break;
    }
    if (count == 2) {
        const em_operand& a = i.op[0];
        const em_operand& b = i.op[1];
        // Register 7 is the stack pointer: a store through its predecrement lowers the level, a
        // load through its postincrement raises it. MOV.L ER0,@-ER7 gives -4. A zero from
        // moved_bytes falls through to the tests below.
        if (em_mode_of(b) == ea_predec && em_field_of(b) == 7) {
            std::int32_t n = moved_bytes(a, size);
            if (n != 0) return -n;
        }
        if (em_mode_of(a) == ea_postinc && em_field_of(a) == 7) {
            std::int32_t n = moved_bytes(b, size);
            if (n != 0) return n;
        }
        // Immediate arithmetic on the stack pointer itself, as when a frame is reserved: SUB #8
        // gives -8, ADD #8 gives +8.
        if (em_mode_of(a) == ea_imm && em_mode_of(b) == ea_reg && em_field_of(b) == 7) {
            switch (i.opcode) {
            case op_add: case op_inc: case op_adds: return a.value;
            case op_sub: case op_dec: case op_subs: return sp_negated(a.value);
            default: break;
            }
        }
    } else if (count == 1 && (i.opcode == op_pop || i.opcode == op_push)) {
        std::int32_t n = size == 2 ? 4 : size == 1 ? 2 : 0;
        if (n != 0) return i.opcode == op_pop ? n : -n;
    }
    changes = false;
    return 0;
}

std::uint32_t line_key(std::uint16_t file, std::uint16_t line) { return static_cast<std::uint32_t>(file) << 16 | line; }

// The pointer goes into d.lines and is good only until a record is added or flushed.
em_line_record* find_line(em_debug_state& d, std::uint16_t file, std::uint16_t line) {
    auto at = d.line_index.find(line_key(file, line));
    return at == d.line_index.end() ? nullptr : &d.lines[at->second];
}

// Used only inside an entry, where running out of data is an error, unlike at the entry's head in
// em_reg_read.
std::uint16_t read16(em_run& r, em_debug_state& d) {
    std::uint8_t b[2];
    if (cm_read_section_6(d.ra, b, 2) != 2) em_fatal(r, 3302);
    return static_cast<std::uint16_t>(host::get_be16(b));
}

std::uint32_t read32(em_run& r, em_debug_state& d) {
    std::uint8_t b[4];
    if (cm_read_section_6(d.ra, b, 4) != 4) em_fatal(r, 3302);
    return host::get_be32(b);
}

// The block routine takes its address from r.noted_location, not from an argument, so the field is
// swapped for the call. It must be restored, because em_line_collect later in the same step uses
// it as the start of the current instruction.
void begin_scope(em_run& r, std::uint32_t at) {
    std::uint32_t keep = r.noted_location;
    r.noted_location = at;
    em_block_begin(r, true);
    r.noted_location = keep;
}

void end_scope(em_run& r, std::uint32_t at) {
    std::uint32_t keep = r.noted_location;
    r.noted_location = at;
    em_block_end(r, true);
    r.noted_location = keep;
}

// Step 4 of the debug step: scopes and line flushes at labels and after
// marked branches.
void scope_step(em_run& r) {
    em_debug_state& d = state(r);
    const em_insn& i = r.out.insn;
    bool label = i.opcode == op_label;
    bool after_branch = !label && instruction(i.opcode) && d.prev_marked;
    if (!label && !after_branch) return;
    bool function_label = label && i.rec.kind == lk_function;
    // Only OPT 1 builds scopes from labels and branches; otherwise these points serve just to
    // write out finished line records.
    if (r.ctl->OPT != 1) {
        em_line_flush(r, false);
        return;
    }
    bool on_start = false;
    if (label && d.open_function != 0) {
        // A function label may follow a .SECTION that has already changed the current section. The
        // old function's end is then taken from the section it was in, not from the new one.
        int section = function_label && d.section_before >= 0 ? d.section_before : r.cur_section;
        std::uint32_t at = em_size_get(r, 0, section);
        std::uint32_t innermost = r.scopes[static_cast<std::size_t>(r.scope_stack.back())].start;
        // A plain label at the very start of the innermost scope would close an empty one, so that
        // scope is kept and its tally goes on. A function label always closes, whatever the
        // address.
        if (at == innermost && !function_label) {
            on_start = true;
        } else {
            // The tally is written before the scope ends, giving one tally per innermost scope. It
            // must also precede em_reg_read, which discards the counts and webs.
            em_reg_flush(r);
            end_scope(r, at);
            // Matches the three scopes opened at a function's start. Plain labels and marked
            // branches replace only the innermost, so the two outer ones last until the next
            // function label.
            if (function_label) {
                end_scope(r, at);
                end_scope(r, at);
            }
        }
    } else if (after_branch && d.open_function != 0) {
        // The scope changes at the start of the instruction after the branch, so this instruction
        // already belongs to the new scope.
        em_reg_flush(r);
        end_scope(r, r.noted_location);
    }
    if (function_label) d.open_function = i.rec.label;
    em_line_flush(r, false);
    if (function_label) {
        d.has_return = false;
        em_reg_read(r, i.rec.label);
        std::uint32_t at = em_location(r);
        begin_scope(r, at);
        begin_scope(r, at);
        begin_scope(r, at);
    } else if (label && d.open_function != 0) {
        if (!on_start) begin_scope(r, em_location(r));
    } else if (after_branch && d.open_function != 0) {
        begin_scope(r, r.noted_location);
    }
}

}  // namespace

void em_debug_setup(em_run& r) {
    try {
        r.debug = std::make_shared<em_debug_state>();
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    em_debug_state& d = state(r);
    em_scope_start(r);
    if (r.ctl->OPT == 1) {
        d.ra = cm_open_section_6(r.ctl->input.c_str());
        if (!d.ra) em_fatal(r, 3300);
    }
    for (std::FILE** fp : {&d.line_file, &d.sp_file, &d.reg_file}) {
        *fp = cm_temp_open();
        if (!*fp) em_fatal(r, 3300);
    }
}

// With OPT 0 the scopes follow the source blocks. The depth is kept at every OPT value because
// em_sp_track uses it as an index, and its return to 0 marks the function's end, when the
// stack-offset pairs are written.
void em_debug_block(em_run& r, bool begin) {
    if (r.ctl->OPT == 0) {
        if (begin) em_block_begin(r, false);
        else em_block_end(r, false);
    }
    if (begin) {
        ++r.out.depth;
    } else {
        if (r.out.depth > 0) --r.out.depth;
        if (r.out.depth == 0 && r.debug) em_sp_flush(r);
    }
}

// Runs after the instruction has been put out, so em_location is the address behind it while
// r.noted_location is its start. The order matters: scope_step must flush old line records and
// close the old scope before em_line_collect and the expression count add the current instruction.
void em_debug_step(em_run& r) {
    if (!collecting(r)) return;
    em_debug_state& d = state(r);
    const em_insn& i = r.out.insn;
    int opcode = i.opcode;
    // 1. The return location.
    if (opcode == op_trapa || opcode == op_rts || opcode == op_rte) {
        d.has_return = true;
        d.return_location = em_location(r);
    }
    // 2. Labels.
    if (opcode == op_label) {
        // Short labels leave everything as it was, prev_marked included, so a marked branch before
        // one still takes effect at the next instruction.
        if (i.rec.kind == lk_short) return;
        if (i.rec.kind == lk_function) {
            d.sp_function = i.rec.label;
            d.pairs.clear();
            em_function_of(r, i.rec.label).f_spcnt = 0;
        }
    }
    // 3-5.
    em_sp_track(r);
    scope_step(r);
    em_line_collect(r);
    // 6. The expression numbers met, for the register tally.
    if (r.ctl->OPT != 0 && d.ra_read && i.expno != 0 && instruction(opcode)) ++d.expno_counts[i.expno];
    // 7. What the next step looks back at.
    if (instruction(opcode) || opcode == op_line || opcode == op_label) {
        d.prev_opcode = opcode;
        bool marked = false;
        if (opcode >= 0x41 && opcode <= 0x4F) marked = true;
        if (opcode == op_bra) {
            int k = em_count_of(i) >= 1 ? label_kind(r, i.op[0]) : 0;
            // A BRA to one of these kinds leaves the function, as em_line_collect also counts it
            // as a call, so it does not split the scope. Conditional branches always do. A label
            // stores false here, so a branch followed by a label opens one scope, not two.
            marked = k != 1 && k != 11 && k != 12;
        }
        d.prev_marked = marked;
    }
}

// Keeps one stack level per block depth and records their sum as the offset behind each
// instruction that moves the stack pointer. A 4-byte push at depth 1 records -4; an 8-byte STM
// then at depth 2 records -12.
void em_sp_track(em_run& r) {
    em_debug_state& d = state(r);
    const em_insn& i = r.out.insn;
    if (i.opcode == op_label && i.rec.kind == lk_function) {
        d.sp.fill(0);
        return;
    }
    if (!instruction(i.opcode) || i.opcode == op_nop || d.sp_function == 0) return;
    int depth = r.out.depth;
    // The depth indexes d.sp, whose last element is 515.
    if (depth > em_sp_depths - 1) em_fatal(r, 4730);
    if (i.opcode == op_jmp || i.opcode == op_bra) return;
    bool changes = false;
    std::int32_t change = stack_change(r, changes);
    if (!changes) return;
    std::int32_t& level = d.sp[static_cast<std::size_t>(depth)];
    level = sp_sum(level, change);
    std::int32_t offset = 0;
    // The sum starts at 1, so changes made at depth 0 do not show in the offset.
    for (int k = 1; k <= depth; ++k) offset = sp_sum(offset, d.sp[static_cast<std::size_t>(k)]);
    // Cleared after the sum is taken: the pair for the RTS includes its own change, while code
    // after it at this depth starts from zero.
    if (i.opcode == op_rts) d.sp[static_cast<std::size_t>(depth)] = 0;
    std::uint32_t at = em_location(r);
    em_function& f = em_function_of(r, d.sp_function);
    // One pair per location: a second change at the same address replaces the offset and leaves
    // f_spcnt alone, which keeps that count equal to the number of pairs for em_sp_flush.
    for (em_sp_pair& p : d.pairs)
        if (p.location == at) {
            p.offset = offset;
            return;
        }
    try {
        d.pairs.push_back({at, offset});
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    ++f.f_spcnt;
    f.fsoffset = offset;
}

void em_line_collect(em_run& r) {
    em_debug_state& d = state(r);
    const em_insn& i = r.out.insn;
    if (!instruction(i.opcode) || r.out.source_line == 0) return;
    std::uint32_t here = em_location(r);
    em_line_record* l = find_line(d, r.out.source_file, r.out.source_line);
    if (!l) {
        em_line_record n;
        n.file = r.out.source_file;
        n.line = r.out.source_line;
        n.extra = static_cast<std::uint16_t>(em_section_index(r, 0, r.cur_section));
        n.start = r.noted_location;
        try {
            d.line_index[line_key(n.file, n.line)] = d.lines.size();
            d.lines.push_back(n);
        } catch (const std::bad_alloc&) {
            em_fatal(r, 3021);
        }
        l = &d.lines.back();
    }
    l->end = here;
    bool call = i.opcode == op_bsr || i.opcode == op_jsr;
    if ((i.opcode == op_jmp || i.opcode == op_bra) && em_count_of(i) >= 1) {
        int k = label_kind(r, i.op[0]);
        // A jump to one of these kinds is listed as a call site, by the address of the jump
        // itself.
        call = k == 1 || k == 7 || k == 11 || k == 12;
    }
    if (call) l->calls.push_back(r.noted_location);
}

// The newest record is held back unless `all` is set, since its line may go on past the label or
// branch. A flushed line that gets more code later starts a second record.
void em_line_flush(em_run& r, bool all) {
    if (!r.debug) return;
    em_debug_state& d = state(r);
    std::size_t n = d.lines.size();
    if (!all && n > 0) --n;
    if (r.extra & trace_lines)
        std::printf("dblinout(%d)...a_lncnt(%ld)\n", all ? 1 : 0, static_cast<long>(d.lines_written));
    for (std::size_t k = 0; k < n; ++k) {
        const em_line_record& l = d.lines[k];
        if (d.lines_written >= line_records_max) em_fatal(r, 3204);
        ++d.lines_written;
        std::vector<std::uint8_t> b;
        // File numbers are written counting from 0. A record has 12 bytes plus 2 per call with
        // narrow addresses, 16 plus 4 per call with wide ones; three calls make 18 or 28. The call
        // count is what lets a reader find the next record.
        host::put_be16(b, static_cast<std::uint16_t>(l.file - 1));
        host::put_be16(b, l.line);
        host::put_be16(b, l.extra);
        put_width(b, r, l.start);
        put_width(b, r, l.end);
        host::put_be16(b, static_cast<std::uint16_t>(l.calls.size()));
        for (std::uint32_t c : l.calls) put_width(b, r, c);
        write_file(r, d.line_file, b);
    }
    d.lines.erase(d.lines.begin(), d.lines.begin() + static_cast<std::ptrdiff_t>(n));
    // Erasing moves the record kept back to position 0, so the stored positions are rebuilt.
    d.line_index.clear();
    for (std::size_t k = 0; k < d.lines.size(); ++k) d.line_index[line_key(d.lines[k].file, d.lines[k].line)] = k;
}

void em_sp_flush(em_run& r) {
    em_debug_state& d = state(r);
    if (d.sp_function == 0) return;
    em_function& f = em_function_of(r, d.sp_function);
    std::stable_sort(d.pairs.begin(), d.pairs.end(),
                     [](const em_sp_pair& a, const em_sp_pair& b) { return a.location < b.location; });
    if (d.pairs.size() < static_cast<std::size_t>(f.f_spcnt)) em_fatal(r, 4729);
    em_sp_extent e;
    // Taken before the write, so that it points at the function's first pair.
    e.position = std::ftell(d.sp_file);
    e.count = f.f_spcnt;
    std::vector<std::uint8_t> b;
    for (std::int32_t k = 0; k < f.f_spcnt; ++k) {
        put_width(b, r, d.pairs[static_cast<std::size_t>(k)].location);
        // A negative offset stays in two's complement, cut to the width: -4 is FFFC when narrow.
        put_width(b, r, static_cast<std::uint32_t>(d.pairs[static_cast<std::size_t>(k)].offset));
    }
    write_file(r, d.sp_file, b);
    d.sp_extents[d.sp_function] = e;
    d.pairs.clear();
    f.f_spoffptr = 0;
    // Stops the tracking until the next function label and makes a second flush do nothing.
    d.sp_function = 0;
}

// Reads section 6 strictly forward, so it must run once per function, in the order of the entries
// there. Webs follow one another until a register number of 0. ra_read is set only after a
// complete entry, and without it no expressions are counted.
void em_reg_read(em_run& r, std::uint16_t function_label) {
    em_debug_state& d = state(r);
    d.webs.clear();
    d.expno_counts.clear();
    d.ra_read = false;
    if (r.ctl->OPT != 1 || !d.ra) return;
    const em_function& f = em_function_of(r, function_label);
    d.max_expno = f.f_maxexpno;
    std::uint8_t head[3];
    long got = cm_read_section_6(d.ra, head, 3);
    if (got == 0) return;   // no entries for this function
    if (got != 3) em_fatal(r, 3302);
    for (;;) {
        std::uint16_t lregno = read16(r, d);
        if (lregno == 0) {
            read16(r, d);   // the function's symbol again
            break;
        }
        read16(r, d);   // pregno
        std::uint8_t type[1];
        if (cm_read_section_6(d.ra, type, 1) != 1) em_fatal(r, 3302);
        em_reg_web& w = d.webs.emplace_back();
        w.lregno = lregno;
        std::uint16_t n = read16(r, d);
        for (std::uint16_t k = 0; k < n; ++k) w.symbols.push_back(read16(r, d));
        std::uint32_t m = read32(r, d);
        for (std::uint32_t k = 0; k < m; ++k) {
            std::uint32_t first = read32(r, d);
            std::uint32_t last = read32(r, d);
            // Both numbers have been read by now, so skipping an empty range keeps the file
            // position right.
            if (first > last) continue;   // no number
            // Compared in 64 bits, as a max_expno of FFFFFFFF plus 1 would otherwise wrap to 0 and
            // refuse nearly every range.
            if (last > static_cast<std::uint64_t>(d.max_expno) + 1) em_fatal(r, 4952);
            w.ranges.emplace_back(first, last);
        }
    }
    d.ra_read = true;
}

// Example: symbol 40 is in register 2 for expressions 5 to 9 and in register 4 for 7 to 12, read
// in that order. Three instructions of expression 7 count for register 2 only, two of expression
// 10 for register 4, so the pair written is 40, 2.
void em_reg_flush(em_run& r) {
    if (!r.debug || r.ctl->OPT != 1) return;
    em_debug_state& d = state(r);
    // symbol -> (lregno -> instructions)
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint64_t>> tally;
    // Each variable counts an expression's instructions for the register
    // of the first web read that holds it there.
    std::vector<std::uint16_t> counted;   // the variables counted for this expression
    for (const auto& [expno, count] : d.expno_counts) {
        counted.clear();
        for (const em_reg_web& w : d.webs) {
            bool lives = false;
            for (const auto& [first, last] : w.ranges) lives = lives || (first <= expno && expno <= last);
            if (!lives) continue;
            for (std::uint16_t symbol : w.symbols) {
                if (std::find(counted.begin(), counted.end(), symbol) != counted.end()) continue;
                counted.push_back(symbol);
                tally[symbol][w.lregno] += count;
            }
        }
    }
    std::vector<std::uint8_t> b;
    for (const auto& [symbol, regs] : tally) {
        std::uint16_t best = 0;
        std::uint64_t most = 0;
        for (const auto& [lregno, n] : regs)
            if (n > most) {
                most = n;
                best = lregno;
            }
        host::put_be16(b, symbol);
        host::put_be16(b, best);
    }
    // FFFF ends the list and is written even when no variable was counted, so every flushed
    // stretch has its place in the file.
    b.push_back(0xFF);
    b.push_back(0xFF);
    write_file(r, d.reg_file, b);
    // Only the counts start afresh; the webs serve the function's remaining stretches.
    d.expno_counts.clear();
}

}  // namespace emit
