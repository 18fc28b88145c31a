// Reading the symbol section of ".ILM" into the symbol table: names into
// the name pool, intrinsic lookup, parameter and block lists, interrupt
// records; then the raw .IMPORT and .EXPORT records.
#include "codegen/core/gen.h"

#include "host/bytes.h"

#include <cstring>

namespace {

// A list item of a parameter or member list.
void take_list_item(cg_run& run, pcode_in& in, int message, bool with_flag) {
    // The flag byte is read only when with_flag is set: parameters and block members carry one,
    // the blocks listed inside a block do not.
    sym_list_item item;
    item.number = cg_take_u16(run, in, message);
    if (with_flag) item.flag = cg_take_u8(run, in, message);
    // The number comes straight from the input, so it has to pass this check before it is used as
    // an index into run.syms.
    sym_check(run, item.number);
    // The symbol's own record may not have been read yet; sym_read carries this one bit over when
    // it resets the entry.
    if (item.flag) run.syms[item.number].flags |= SF_MEMBER;
    run.lists.push_back(item);
}

// The flags byte decides which fields follow, in this fixed order. Bits 0x04 and 0x10 count only
// under 0x02, and 0x40 wins over 0x20. With flags 0x43, for example, no stack field follows, then
// come one trap byte and a two-byte jump symbol.
void take_interrupt_record(cg_run& run, pcode_in& in, sym_entry& s) {
    intr_record r;
    r.flags = cg_take_u8(run, in, 4601);
    if (r.flags & 0x02) {
        if (r.flags & 0x04) r.stack_symbol = cg_take_u16(run, in, 4601);
        if (r.flags & 0x10) r.stack_offset = cg_take_u32(run, in, 4601);
    }
    if (r.flags & 0x01) r.trap = cg_take_u8(run, in, 4601);
    if (r.flags & 0x40)
        r.jump_symbol = cg_take_u16(run, in, 4601);
    else if (r.flags & 0x20)
        r.jump_address = cg_take_u32(run, in, 4601);
    // Taken before the push, so the size is the index the new record will get.
    s.intr = static_cast<std::int16_t>(run.intrs.size());
    run.intrs.push_back(r);
}

// One symbol record; false at the section's end.
bool sym_read(cg_run& run, pcode_in& in) {
    std::uint8_t head[5];
    long got = pcode_in_read(in, head, 5);
    // Zero bytes at a record boundary is the normal end of the section; a negative result is a
    // read error.
    if (got == 0) return false;
    if (got < 0) cg_error(run, 4601);
    std::uint16_t number = host::get_be16(head);
    sym_check(run, number);
    // The reference stays valid to the end of the function because sym_load sizes run.syms once
    // and only run.lists and run.intrs grow here.
    sym_entry& s = run.syms[number];
    // A block or function record listed the symbol before its own record.
    std::uint8_t listed = s.flags & SF_MEMBER;
    s = sym_entry();
    s.flags = static_cast<std::uint8_t>(SF_DEFINED | listed);
    s.section = host::get_be16(head + 2);
    s.kind = head[4];
    // These kinds carry two extra bytes that are not kept, but they must be consumed or the name
    // length would be read from the wrong place.
    if (s.kind == 3 || s.kind == 4 || s.kind == 9 || s.kind == 11) cg_take_u16(run, in, 4601);

    std::uint8_t n = cg_take_u8(run, in, 4601);
    // A zero length leaves the entry without a name. The largest length, 255, just fills the
    // buffer, and with its terminator just fills one pool piece.
    if (n) {
        std::uint8_t text[255];
        cg_take(run, in, text, n, 4601);
        s.name = name_pool_add(run.names, reinterpret_cast<const char*>(text), n);
    }

    std::uint8_t type = cg_take_u8(run, in, 4601);
    // 0xA0 becomes 0x48 and 0xB2 becomes 0x5A: the top three bits are replaced and bit 0x08 is set
    // whatever it was.
    if ((type & 0xE0) == 0xA0) {
        // Interrupt functions are kept as functions with an interrupt record.
        type = static_cast<std::uint8_t>(0x48 | (type & 0x17));
        s.flags |= SF_INTERRUPT;
    }
    s.type = type;
    if (cg_aggregate_type(type)) s.size = cg_take_u32(run, in, 4601);

    s.byte3 = cg_take_u8(run, in, 4601);
    std::uint8_t fattr = cg_take_u8(run, in, 4601);
    s.attribute = cg_take_u8(run, in, 4601);
    bool function = sym_function_typed(s);
    if (function) {
        if (fattr & 0x01) s.flags |= SF_PROTOTYPE;
        if (fattr & 0x02) s.flags |= SF_VARIADIC;
        if (s.attribute & 0x01) {
            s.second[0] = cg_take_u16(run, in, 4601);
            s.second[1] = cg_take_u16(run, in, 4601);
            sym_check(run, s.second[0]);
        }
    }

    if (function && (s.kind == 1 || s.kind == 3)) {
        // Rows are numbered in reading order; sym_load sizes run.funcs from the final count.
        s.func_row = static_cast<std::int16_t>(run.function_count++);
        s.result_type = cg_take_u8(run, in, 4601);
        if (cg_aggregate_type(s.result_type)) cg_take_u32(run, in, 4601);
        s.tbpargno = cg_take_u8(run, in, 4601);
        std::uint8_t count = cg_take_u8(run, in, 4601);
        // The start is noted before the items are appended, so the list is the run of list_count
        // items from list_first.
        s.list_first = static_cast<std::uint32_t>(run.lists.size());
        s.list_count = count;
        for (int i = 0; i < count; ++i) take_list_item(run, in, 4619, true);
        if (s.flags & SF_INTERRUPT) take_interrupt_record(run, in, s);
    } else if (function) {
        // Functions of other kinds have no parameter list here. A match sets SF_INTRINSIC, which
        // keeps the symbol out of the .IMPORT records.
        s.intrinsic = static_cast<std::uint16_t>(builtin_lookup(s.name ? s.name : ""));
        if (s.intrinsic) s.flags |= SF_INTRINSIC;
    } else if (s.kind >= 1 && s.kind <= 3 && s.name && builtin_lookup(s.name)) {
        cg_error_arg(run, 2020, s.name);
    }

    // Both lists share run.lists, blocks first. If it held 10 items, a block with one inner block
    // and two members gets list_first 10 and member_first 11.
    if (s.kind == 10) {
        std::uint16_t blocks = cg_take_u16(run, in, 4621);
        s.list_first = static_cast<std::uint32_t>(run.lists.size());
        s.list_count = blocks;
        for (int i = 0; i < blocks; ++i) take_list_item(run, in, 4621, false);
        std::uint16_t members = cg_take_u16(run, in, 4621);
        s.member_first = static_cast<std::uint32_t>(run.lists.size());
        s.member_count = members;
        for (int i = 0; i < members; ++i) take_list_item(run, in, 4621, true);
    }

    if ((s.kind >= 1 && s.kind <= 4) || s.kind == 9 || function) {
        s.operand = ea_rec();
        s.operand.mode = ea_abs << 4;
        s.operand.misc = LMISC;
        s.operand.label = number;
    }
    // Has to follow the operand setup above, which would otherwise clear VMISC again.
    if (run.ctl->VOL == 1 && (s.kind == 1 || s.kind == 2)) {
        s.type |= 0x02;
        s.operand.misc |= VMISC;
    }
    return true;
}

// The raw .IMPORT or .EXPORT records of one symbol (and its alias).
void import_export(cg_run& run, std::uint8_t opcode, std::uint16_t number) {
    const sym_entry& s = run.syms[number];
    std::uint8_t rec[3];
    rec[0] = opcode;
    host::set_be16(rec + 1, number);
    out_code(run, oc_raw, nullptr, rec);
    if (s.attribute & 0x01) {
        host::set_be16(rec + 1, s.second[0]);
        out_code(run, oc_raw, nullptr, rec);
    }
}

} // namespace

// Returns a terminated copy whose address stays fixed while the pool lives: a full piece is left
// as it is and a new one is started. The text must be at most 255 characters. With 250 bytes used,
// a 5-character name still fits (256 in all), while one of 6 opens a new piece.
const char* name_pool_add(name_pool& pool, const char* text, std::size_t n) {
    constexpr std::size_t piece = 256;
    if (pool.pieces.empty() || pool.used + n + 1 > piece) {
        pool.pieces.push_back(std::make_unique<char[]>(piece));
        pool.used = 0;
    }
    char* at = pool.pieces.back().get() + pool.used;
    std::memcpy(at, text, n);
    at[n] = 0;
    pool.used += n + 1;
    return at;
}

void sym_check(cg_run& run, std::uint32_t number) {
    if (number == 0 || number > run.label_limit || number >= run.syms.size()) cg_error(run, 4822);
}

void sym_load(cg_run& run) {
    // One entry more than the limit, so that the limit itself is a valid index; entry 0 stays
    // unused because sym_check refuses it.
    run.syms.assign(std::size_t{run.label_limit} + 1, sym_entry());
    run.sym_in = cm_open_section_3(run.ctl->input.c_str());
    if (!run.sym_in) cg_error(run, 3300);
    pcode_in in = pcode_in_section(3, run.sym_in);
    for (;;) {
        cg_poll(run);
        if (!sym_read(run, in)) break;
    }
    if (run.function_count > 0) run.funcs.assign(static_cast<std::size_t>(run.function_count), func_row());

    // Imports are written before exports, both in symbol number order rather than reading order.
    // SF_DEFINED skips entries that were only listed or never mentioned.
    for (std::uint32_t i = 1; i <= run.label_limit; ++i) {
        const sym_entry& s = run.syms[i];
        if ((s.flags & SF_DEFINED) && s.kind == 2 && !(s.flags & SF_INTRINSIC))
            import_export(run, op_import, static_cast<std::uint16_t>(i));
    }
    for (std::uint32_t i = 1; i <= run.label_limit; ++i) {
        const sym_entry& s = run.syms[i];
        if ((s.flags & SF_DEFINED) && s.kind == 1) import_export(run, op_export, static_cast<std::uint16_t>(i));
    }
}
