// The optimizer's symbol table: the whole symbol section of ".ILF" read
// into rows indexed by symbol number before the first function, kept for
// the run, and written back as the symbol section of ".ILM" in ascending
// number order.
#include "optimizer/optimizer.h"

#include "host/bytes.h"

#include <new>
#include <utility>

namespace opt {

namespace {

// The mask drops the low three bits, so 0xA2 (0xA0 with the 0x02 bit set) still counts as 0xA0.
constexpr bool function_class(std::uint8_t type) { return (type & 0xF8) == 0x48 || (type & 0xF8) == 0xA0; }
// Shared by op_sym_read and op_sym_write, so the two-byte kval is present for the same kinds on
// both sides.
constexpr bool has_kval(std::uint8_t kind) { return kind == 3 || kind == 4 || kind == 9 || kind == 11; }

// Reads exactly n bytes of the symbol section; `at_start` allows a clean
// end of the section (result false) before the first byte of a record.
bool op_sym_read_bytes(op_run& run, void* buffer, long n, bool at_start = false) {
    // A read of 0 bytes ends the section only where at_start is set. One byte of a two-byte symbol
    // number, or any short read inside a record, is fatal.
    long got = cm_read_section_3(run.sym_in, buffer, n);
    if (got == 0 && at_start) return false;
    if (got != n) op_fatal(run, 3302);
    return true;
}

// Each call consumes input, so these helpers must be called in exactly the order of the fields in
// the record.
std::uint8_t sym_u8(op_run& run) { return static_cast<std::uint8_t>(op_read_field(run, 3, 1)); }
std::uint16_t sym_u16(op_run& run) { return static_cast<std::uint16_t>(op_read_field(run, 3, 2)); }
std::uint32_t sym_u32(op_run& run) { return op_read_field(run, 3, 4); }

// Writes build one record, then go out in one checked write.
struct SymWriter {
    // Holds one record at a time; op_sym_write clears it before each row, and it goes out only
    // when complete.
    std::vector<std::uint8_t> bytes;
    void u8(std::uint32_t v) { host::put_u8(bytes, v); }
    void u16(std::uint32_t v) { host::put_be16(bytes, v); }
    void u32(std::uint32_t v) { host::put_be32(bytes, v); }
};

void op_sym_write_bytes(op_run& run, std::FILE* fp, const std::vector<std::uint8_t>& b) {
    long n = static_cast<long>(b.size());
    if (n > 0 && cm_fwrite(fp, b.data(), n) != n) op_fatal(run, 3303);
}

} // namespace

// Number 0 names no symbol. The row is indexed straight after the test, so op_fatal must not
// return here.
op_sym& op_sym_checked(op_run& run, std::uint32_t number) {
    if (number == 0 || number > run.sym_capacity || number >= run.syms.size()) op_fatal(run, 4250);
    return run.syms[number];
}

void op_sym_read(op_run& run) {
    cm_control* ctl = run.ctl;
    std::uint32_t n = ctl->symbol_count;
    std::uint32_t cap = n;
    if (run.inline_state & 4) {
        // Leaves room for 1000 new symbols, with a ceiling of 0x6000 (24576): 500 symbols give
        // 1500, 24000 give 24576. A count already above the ceiling keeps its own value, since cap
        // is only ever raised.
        std::uint32_t grown = n + 1000 < 0x6000 ? n + 1000 : 0x6000;
        if (grown > cap) cap = grown;
    }
    run.sym_capacity = cap;
    // Symbol numbers are 16 bits: no row above 0xFFFF can ever be named.
    std::size_t rows = (cap < 0xFFFF ? cap : 0xFFFF) + std::size_t(1);
    try {
        run.syms.start(rows);
    } catch (const std::bad_alloc&) {
        op_fatal(run, 3021);
    }
    for (;;) {
        std::uint8_t nb[2];
        if (!op_sym_read_bytes(run, nb, 2, true)) break;
        std::uint16_t number = host::get_be16(nb);
        op_sym& row = op_sym_checked(run, number);
        // The reset on the next line would wipe a flag that another symbol's list stored here. If
        // symbol 5 lists symbol 9 and comes first, the flag for 9 arrives before 9's own record.
        std::uint8_t flag = row.member_flag;   // set by an earlier list
        row = op_sym();
        row.member_flag = flag;
        row.scope = sym_u16(run);
        row.kind = sym_u8(run);
        if (has_kval(row.kind)) row.kval = sym_u16(run);
        std::uint8_t len = sym_u8(run);
        if (len > 0) {
            row.name.resize(len);
            op_sym_read_bytes(run, row.name.data(), len);
        }
        row.type = sym_u8(run);
        // The size is in the record only for aggregate types; op_sym_write repeats the same test.
        if (op_aggregate(row.type)) row.size = sym_u32(run);
        row.cls = sym_u8(run);
        row.fattr = sym_u8(run);
        row.flags = sym_u8(run);
        if (function_class(row.type) && (row.flags & 0x01)) {
            row.indirect[0] = sym_u16(run);
            row.indirect[1] = sym_u16(run);
        }
        if ((row.kind == 1 || row.kind == 3) && function_class(row.type)) {
            // Remembered so that op_sym_write emits the function part without repeating the test
            // on kind and type.
            row.has_function = true;
            row.result_type = sym_u8(run);
            if (op_aggregate(row.result_type)) row.result_size = sym_u32(run);
            row.pargno = sym_u8(run);
            std::uint8_t count = sym_u8(run);
            for (int i = 0; i < count; ++i) {
                std::uint16_t p = sym_u16(run);
                std::uint8_t f = sym_u8(run);
                // The flag is kept in the listed symbol's row, not in this list. A symbol named by
                // several lists therefore keeps the flag read last, and op_sym_write gives it to
                // all of them.
                op_sym_checked(run, p).member_flag = f;
                row.params.push_back(p);
            }
        } else if (row.kind == 10) {
            // Sub-block numbers are stored unchecked and carry no flag, whereas members go through
            // op_sym_checked.
            std::uint16_t nb_count = sym_u16(run);
            for (int i = 0; i < nb_count; ++i) row.sub_blocks.push_back(sym_u16(run));
            std::uint16_t m = sym_u16(run);
            for (int i = 0; i < m; ++i) {
                std::uint16_t s = sym_u16(run);
                std::uint8_t f = sym_u8(run);
                op_sym_checked(run, s).member_flag = f;
                row.members.push_back(s);
            }
        }
        op_sym& r = row;
        // The 0x02 bit makes op_drop_unused keep a node of this type. It lies outside the 0xF8
        // mask, so the 0xA0 test below is unaffected, and op_sym_write puts out the changed type.
        if ((r.kind == 1 || r.kind == 2) && ctl->VOL == 1) r.type |= 0x02;
        if ((r.kind == 1 || r.kind == 3) && (r.type & 0xF8) == 0xA0) {
            std::uint8_t s = sym_u8(run);
            r.intr_kind = s;
            // With 0x02 set, 0x04 adds the symbol and 0x10 the value; without 0x02 neither is
            // present. For s = 0x37 the masked value is 22, so both are read, symbol first,
            // followed by intr_tn and then the address.
            switch (s & 0x16) {
            case 6: r.intr_sp_symbol = sym_u16(run); break;
            case 18: r.intr_sp_value = sym_u32(run); break;
            case 22:
                r.intr_sp_symbol = sym_u16(run);
                r.intr_sp_value = sym_u32(run);
                break;
            default: break;
            }
            if (s & 0x01) r.intr_tn = sym_u8(run);
            // 0x40 wins over 0x20: with both set, only the two-byte symbol is in the record.
            if (s & 0x40) r.intr_sy_symbol = sym_u16(run);
            else if (s & 0x20) r.intr_sy_address = sym_u32(run);
        }
    }
}

// Field order, widths and conditions mirror op_sym_read; a change to one must be made in the
// other. Multi-byte values go out high byte first.
void op_sym_write(op_run& run, std::FILE* scratch) {
    SymWriter w;
    for (std::size_t number = 1; number < run.syms.size(); ++number) {
        const op_sym* row = run.syms.made(number);
        // A row can exist without a record of its own, because op_sym_checked also hands rows out
        // just to store a member flag. Rows of kind 0 produce no output.
        if (!row || row->kind == 0) continue;
        const op_sym& r = *row;
        w.bytes.clear();
        w.u16(static_cast<std::uint32_t>(number));
        w.u16(r.scope);
        w.u8(r.kind);
        if (has_kval(r.kind)) w.u16(r.kval);
        // The length has one byte, so a name must not exceed 255 characters; names filled by
        // op_sym_read cannot.
        w.u8(static_cast<std::uint32_t>(r.name.size()));
        w.bytes.insert(w.bytes.end(), r.name.begin(), r.name.end());
        w.u8(r.type);
        if (op_aggregate(r.type)) w.u32(r.size);
        w.u8(r.cls);
        w.u8(r.fattr);
        w.u8(r.flags);
        if (function_class(r.type) && (r.flags & 0x01)) {
            w.u16(r.indirect[0]);
            w.u16(r.indirect[1]);
        }
        if (r.has_function) {
            w.u8(r.result_type);
            if (op_aggregate(r.result_type)) w.u32(r.result_size);
            w.u8(r.pargno);
            w.u8(static_cast<std::uint32_t>(r.params.size()));
            for (std::uint16_t p : r.params) {
                w.u16(p);
                w.u8(std::as_const(run.syms)[p].member_flag);
            }
        } else if (r.kind == 10) {
            w.u16(static_cast<std::uint32_t>(r.sub_blocks.size()));
            for (std::uint16_t b : r.sub_blocks) w.u16(b);
            w.u16(static_cast<std::uint32_t>(r.members.size()));
            for (std::uint16_t m : r.members) {
                w.u16(m);
                w.u8(std::as_const(run.syms)[m].member_flag);
            }
        }
        if ((r.kind == 1 || r.kind == 3) && (r.type & 0xF8) == 0xA0) {
            std::uint8_t s = r.intr_kind;
            w.u8(s);
            switch (s & 0x16) {
            case 6: w.u16(r.intr_sp_symbol); break;
            case 18: w.u32(r.intr_sp_value); break;
            case 22:
                w.u16(r.intr_sp_symbol);
                w.u32(r.intr_sp_value);
                break;
            default: break;
            }
            if (s & 0x01) w.u8(r.intr_tn);
            if (s & 0x40) w.u16(r.intr_sy_symbol);
            else if (s & 0x20) w.u32(r.intr_sy_address);
        }
        op_sym_write_bytes(run, scratch, w.bytes);
    }
}

// Parameters 12 and 15 give {12, 15, 0} and the result 2, as the closing zero is not counted. A
// symbol of 0 or beyond the table leaves the list empty, without even that zero.
int op_sym_params(op_run& run, std::uint16_t symbol, std::vector<std::int16_t>& out) {
    out.clear();
    if (symbol == 0 || symbol >= run.syms.size()) return 0;
    for (std::uint16_t p : run.syms[symbol].params) out.push_back(static_cast<std::int16_t>(p));
    out.push_back(0);
    return static_cast<int>(out.size()) - 1;
}

std::uint16_t op_new_symbol(op_run& run) {
    cm_control* ctl = run.ctl;
    // With a capacity of 1500, a count of 1499 still yields 1500 and the next call abandons the
    // function. If op_sym_read added no headroom, the capacity equals the count it read, and no
    // number is free from there. The test against the row count keeps the result within 16 bits.
    if (ctl->symbol_count >= run.sym_capacity || ctl->symbol_count + 1 >= run.syms.size()) op_abandon_function(run);
    ++ctl->symbol_count;
    return static_cast<std::uint16_t>(ctl->symbol_count);
}

std::uint32_t op_new_label(op_run& run) {
    cm_control* ctl = run.ctl;
    // The highest label handed out is 0xC000, from a counter of 0xBFFF; the call after that
    // abandons the function.
    if (ctl->label_counter > 0xBFFF) op_abandon_function(run);
    return ++ctl->label_counter;
}

} // namespace opt
