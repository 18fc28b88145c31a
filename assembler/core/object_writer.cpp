// The object module writer: the leading records at the end of pass 1, the
// code part (section selects, data records and their relocation runs) in
// pass 2, and the end of the module. The module is built in memory and
// written under a temporary name that replaces the final name only when the
// module is complete and kept.
#include "assembler/core/object_writer.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/expr.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"

using objfmt::Bytes;

namespace {

// Holds the state that the functions below share while the module grows in `out`. as_obj_begin
// writes the leading records, as_obj_code adds the code piece by piece, as_obj_debug_part ends the
// module, and as_obj_finish and as_obj_commit bring it to disk. `selected` and `expected` decide
// whether a piece may continue the open data record. The relocation items belong to that record,
// so they are held back until it has been written, and a new section select comes before the next
// one.
struct Writer {
    Bytes out;                      // the module so far
    bool begun = false;
    bool opened = false;            // an object file name was claimed
    std::string name;
    std::int32_t selected = -1;     // section number selected, -1 none
    AsValue expected;               // location of the next byte
    bool data_open = false;
    std::uint32_t data_address = 0;
    Bytes data;                     // bytes of the open data record
    Bytes relocs;                   // items of the open relocation record
    bool relocs_pending = false;
    std::uint32_t presence = 0;     // bit 31 - position for each kind present
};

}  // namespace

struct AsObjectPart : Writer {
    // The object file completed under its temporary name, renamed over the
    // object's name only when every other output of the run is complete.
    host::OutputFile file;
    // A fix-up's item and its bytes, kept between fix-ups so that their
    // storage is reused.
    objfmt::RelocItem reloc_item;
    Bytes reloc_bytes;
};
// The deleter and the maker stand here because deleting or creating the part needs its complete
// type.
void AsPartFree::operator()(AsObjectPart* p) const { delete p; }
void as_make_part(AsPart<AsObjectPart>& p) { p.reset(new AsObjectPart); }

namespace {

unsigned addr_size(AsRun& as) { return as_address_size(as); }

void write_select(AsRun& as)
{
    std::uint8_t body[4];
    host::set_be16(body, 0);
    // With no section selected (-1), section number 0 is written.
    host::set_be16(body + 2, static_cast<std::uint32_t>(as.obj->selected < 0 ? 0 : as.obj->selected));
    objfmt::append_record(as.obj->out, objfmt::KIND_SECTION_SELECT | objfmt::kLastFlag, body, sizeof body);
}

// Writes the open record as flag byte, address, one-byte count and data. The relocation items are
// left pending, so a caller that starts something new must call flush_relocs next to keep them
// right behind their data.
void close_data(AsRun& as)
{
    if (!as.obj->data_open) return;
    Bytes body;
    body.reserve(6 + as.obj->data.size());
    body.push_back(objfmt::kDataAddress);
    objfmt::put_addr(body, as.obj->data_address, addr_size(as));
    // The count fits one byte because the callers keep the data within 250 less the address size.
    body.push_back(static_cast<std::uint8_t>(as.obj->data.size()));
    body.insert(body.end(), as.obj->data.begin(), as.obj->data.end());
    objfmt::append_record(as.obj->out, objfmt::KIND_DATA | objfmt::kLastFlag, body);
    as.obj->data_open = false;
    as.obj->data.clear();
}

// Writes the pending items as a run of one record, which therefore carries the last flag. It must
// come after close_data, since the items refer to the data just written.
void flush_relocs(AsRun& as)
{
    if (!as.obj->relocs_pending) return;
    objfmt::append_record(as.obj->out, objfmt::KIND_RELOCATION | objfmt::kLastFlag, as.obj->relocs);
    as.obj->relocs.clear();
    as.obj->relocs_pending = false;
}

void begin_data(AsRun& as, AsValue location)
{
    as.obj->data_open = true;
    as.obj->data_address = location.lo;
    as.obj->data.clear();
}

// The most data bytes one record takes: 246 with a 4-byte address. as_obj_code uses the same bound
// for its short path, so the two must be changed together.
std::size_t plain_limit(AsRun& as) { return 250 - addr_size(as); }

// Encodes a fix-up expression into postfix bytes; false when it cannot be
// encoded within the item's bounds (100 reported).
bool encode_expression(AsRun& as, const AsFixup& fix, Bytes& out)
{
    out.clear();
    // The choice between a section's start, its size and its STARTOF form depends on the element
    // that follows the name, so nothing is written for the name until then.
    const SymbolNode* held = nullptr;   // a section name waiting for its operator
    // Without a SIZEOF or STARTOF right behind it, a section name stands for the start of the
    // section.
    auto release_held = [&]() {
        if (!held) return;
        out.push_back(objfmt::RX_SECTION_START);
        host::put_be16(out, held->section_no);
        held = nullptr;
    };
    auto shift_op = [&](std::uint8_t op, std::uint8_t count) {   // a one-byte count
        out.push_back(op);
        out.push_back(1);
        out.push_back(count);
    };
    auto constant = [&](std::uint32_t v) {
        out.push_back(objfmt::RX_CONSTANT);
        out.push_back(4);
        host::put_be32(out, v);
    };
    for (const ExprElem& e : fix.elems) {
        if (e.kind == EK_REMOVED) continue;
        if (e.kind == EK_OPERATOR) {
            // An operator element carries its operator class in the low word of its value.
            std::uint8_t cls = static_cast<std::uint8_t>(e.value.lo);
            if (held && (cls == OP_SIZEOF || cls == OP_STARTOF)) {
                out.push_back(cls == OP_SIZEOF ? objfmt::RX_SIZEOF : objfmt::RX_STARTOF);
                host::put_be16(out, held->section_no);
                held = nullptr;
                continue;
            }
            release_held();
            switch (cls) {
            case OP_ADD: out.push_back(objfmt::RX_ADD); break;
            case OP_SUB: out.push_back(objfmt::RX_SUB); break;
            case OP_NEG: out.push_back(objfmt::RX_NEG); break;
            case OP_PLUS: break;
            // HIGH and HWORD first shift the wanted part down and then mask it: for 0x12345678,
            // HIGH gives 0x56 and HWORD gives 0x1234.
            case OP_HIGH: shift_op(objfmt::RX_SHR, 8); shift_op(objfmt::RX_MASK, 8); break;
            case OP_LOW: shift_op(objfmt::RX_MASK, 8); break;
            case OP_HWORD: shift_op(objfmt::RX_SHR, 16); shift_op(objfmt::RX_MASK, 16); break;
            case OP_LWORD: shift_op(objfmt::RX_MASK, 16); break;
            case OP_SHR8: shift_op(objfmt::RX_SHR, 8); break;
            case OP_SHL8: shift_op(objfmt::RX_SHL, 8); break;
            // These two get here only when no section name was held directly before them.
            case OP_SIZEOF:
            case OP_STARTOF: as_fatal(as, 928);
            default: as_fatal(as, 916);
            }
            continue;
        }
        if (e.kind != EK_OPERAND) as_fatal(as, 926);
        release_held();
        if (e.type == ET_SYMBOL) {
            const SymbolNode* s = e.sym;
            if (!s) as_fatal(as, 915);
            if (s->flags & SYM_SECTION) {
                held = s;
            } else if ((s->flags & SYM_IMPORTED) && !(s->flags & SYM_DEFINED)) {
                // For an imported symbol, section_no is the number that goes with RX_IMPORT, not
                // that of a section in this module.
                out.push_back(objfmt::RX_IMPORT);
                host::put_be16(out, s->section_no);
            } else if (s->section && s->section->kind() != SECT_DUMMY && !s->section->absolute()) {
                // A symbol in a relocatable section becomes section start plus offset, in postfix
                // order: start, constant, add.
                AsValue v = as_final_symbol_value(as, s);
                out.push_back(objfmt::RX_SECTION_START);
                host::put_be16(out, s->section_no);
                constant(v.lo);
                out.push_back(objfmt::RX_ADD);
            } else {
                // Symbols without a section, or in an absolute or dummy one, need no relocation of
                // their own and go in as their final value.
                constant(as_final_symbol_value(as, s).lo);
            }
        } else if (e.type == ET_DOLLAR || e.type == ET_HERE) {
            if (e.reloc & RF_HERE) {
                // An element without a section of its own is taken as lying in the section being
                // assembled.
                std::int32_t sec = e.section >= 0 ? e.section : static_cast<std::int32_t>(as.sect.current_number);
                out.push_back(objfmt::RX_SECTION_START);
                host::put_be16(out, static_cast<std::uint32_t>(sec));
                constant(e.value.lo);
                out.push_back(objfmt::RX_ADD);
            } else {
                constant(e.value.lo);
            }
        } else if (e.type <= ET_CHAR) {
            // This test relies on the order of the ET_ values: the types up to ET_CHAR that were
            // not handled above are written as constants.
            constant(e.value.lo);
        } else {
            as_fatal(as, 915);
        }
    }
    release_held();
    out.insert(out.end(), fix.suffix.begin(), fix.suffix.end());
    out.push_back(objfmt::RX_END);
    // A size of 1 means that only RX_END was written, so the expression was empty. The upper bound
    // is 245 bytes with a 4-byte address.
    if (out.size() <= 1 || out.size() > 249 - addr_size(as)) {
        as_msg_at_line(as, 100);
        return false;
    }
    return true;
}

// Adds the fix-up item of bytes placed at `location`.
void add_fixup(AsRun& as, const AsFixup& fix, std::int16_t bit_pos, std::uint8_t width, AsValue location)
{
    std::uint8_t kind;
    switch (fix.class_byte) {
    case 0x20: kind = objfmt::FIXUP_PLAIN; break;
    case 0x30: kind = objfmt::FIXUP_IMMEDIATE; break;
    case 0x40: kind = objfmt::FIXUP_ADDRESS; break;
    default: as_fatal(as, 932);
    }
    // The item and the byte buffer outlive the call to save allocations, so each field is set anew
    // and the buffer is cleared before use.
    objfmt::RelocItem& item = as.obj->reloc_item;
    Bytes& encoded = as.obj->reloc_bytes;
    if (!encode_expression(as, fix, item.expr)) {
        // The items already gathered for the open data record are dropped together with the one
        // that failed.
        as.obj->relocs.clear();
        as.obj->relocs_pending = false;
        return;
    }
    item.kind = kind;
    // The byte position is rounded down, also for negative positions, so that the bit offset stays
    // within 0 to 7. Position 12 gives byte +1 and bit 4; position -1 gives byte -1 and bit 7.
    std::int64_t at = location.s64() + (bit_pos >= 0 ? bit_pos / 8 : -((-bit_pos + 7) / 8));
    item.address = static_cast<std::uint32_t>(at);
    item.bit_offset = static_cast<std::uint8_t>(((bit_pos % 8) + 8) % 8);
    item.width = width;
    encoded.clear();
    objfmt::put_reloc_item(encoded, item, addr_size(as));
    // An item must fit a record by itself, because below it may be written as the whole body of
    // one.
    if (encoded.size() > objfmt::kMaxBody) as_fatal(as, 917);
    if (as.obj->relocs.size() + encoded.size() > objfmt::kMaxBody) {
        // The data record ends here; its items go out as a two-record run.
        close_data(as);
        // The first record lacks the last flag because the run goes on in the next one. Afterwards
        // neither data nor items are open, which as_obj_code takes as the sign that a new section
        // select is needed.
        objfmt::append_record(as.obj->out, objfmt::KIND_RELOCATION, as.obj->relocs);
        objfmt::append_record(as.obj->out, objfmt::KIND_RELOCATION | objfmt::kLastFlag, encoded);
        as.obj->relocs.clear();
        as.obj->relocs_pending = false;
        return;
    }
    as.obj->relocs.insert(as.obj->relocs.end(), encoded.begin(), encoded.end());
    as.obj->relocs_pending = true;
}

// Appends plain bytes at `location`, starting new records as needed.
void add_bytes(AsRun& as, const std::uint8_t* bytes, std::uint32_t count, AsValue location)
{
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t n = count - done;
        // Long pieces are cut at the record limit: with 4-byte addresses and no record open, 600
        // bytes go out as 246, 246 and 108.
        if (n > plain_limit(as)) n = static_cast<std::uint32_t>(plain_limit(as));
        AsValue at = AsValue::of(location.s64() + done);
        if (as.obj->data_open && as.obj->data.size() + n > plain_limit(as)) {
            // The order matters: the data, then the items that refer to it, then the select that
            // introduces the next data record.
            close_data(as);
            flush_relocs(as);
            write_select(as);
        }
        if (!as.obj->data_open) begin_data(as, at);
        as.obj->data.insert(as.obj->data.end(), bytes + done, bytes + done + n);
        done += n;
    }
}

// Both the section count and the section records go by this test, so the count in the unit header
// matches the records that follow.
bool section_in_object(const SectionRec* s) { return s->kind() != SECT_DUMMY; }

// The object name without path and extension: dir.x/prog.obj gives prog. The path is cut first, so
// that a dot in a directory name is not taken for the start of an extension.
std::string unit_name(AsRun& as)
{
    std::string name = as.opt.object_name.empty() ? as_output_name(as, 1) : as.opt.object_name;
    std::size_t cut = name.find_last_of(":\\/");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return name;
}

// Variants that differ only in N or A share a word here; header_width is what tells them apart in
// the module header. Other processor codes give an empty word.
const char* model_word(AsRun& as)
{
    switch (as.cpu.code) {
    case CPU_V10: return "V10";
    case CPU_V10E: return "V10E";
    case CPU_V20XN: case CPU_V20XA: return "V20X";
    case CPU_V480N: case CPU_V480A: return "V480";
    case CPU_V400N: case CPU_V400A: return "V400";
    default: return "";
    }
}

std::uint8_t header_width(AsRun& as)
{
    switch (as.cpu.code) {
    case CPU_V20XA: return 24;
    case CPU_V480A: case CPU_V400A: return 32;
    default: return 16;
    }
}

// The bit is counted from the top by the kind's place in kPresenceKinds: place 0 sets 0x80000000,
// place 2 sets 0x20000000. A kind that is not in the table changes nothing.
void set_present(AsRun& as, std::uint8_t kind)
{
    for (std::size_t i = 0; i < objfmt::kObjectPresenceKinds; ++i)
        if (objfmt::kPresenceKinds[i] == kind) as.obj->presence |= 0x80000000u >> i;
}

bool present(AsRun& as, std::uint8_t kind)
{
    for (std::size_t i = 0; i < objfmt::kObjectPresenceKinds; ++i)
        if (objfmt::kPresenceKinds[i] == kind) return (as.obj->presence & (0x80000000u >> i)) != 0;
    return false;
}

} // namespace

objfmt::Bytes& as_obj_bytes(AsRun& as) { return as.obj->out; }

// Leaves `name` and `data_address` as they are, since as_obj_begin and begin_data set them before
// they are read again. The output file object is not touched either.
void as_obj_reset(AsRun& as)
{
    as.obj->out.clear();
    as.obj->begun = false;
    as.obj->opened = false;
    as.obj->selected = -1;
    as.obj->expected = AsValue{};
    as.obj->data_open = false;
    as.obj->data.clear();
    as.obj->relocs.clear();
    as.obj->relocs_pending = false;
    as.obj->presence = 0;
}

std::uint32_t as_obj_section_count(AsRun& as)
{
    std::uint32_t n = 0;
    for (const SectionRec* s : as.sect.list)
        if (section_in_object(s)) ++n;
    return n;
}

// Writes the records that come before the code: presence, module header, unit header, sections,
// imports and exports. It must run before the first as_obj_code call that is to reach the module,
// because that function ignores pieces until `begun` is set.
void as_obj_begin(AsRun& as)
{
    if (!as_object_wanted(as)) return;
    as.obj->begun = true;
    as.obj->opened = true;
    as.obj->name = as.opt.object_name.empty() ? as_output_name(as, 1) : as.opt.object_name;
    as.status.object_opened = true;
    as.status.open_files |= OPEN_OBJECT;
    unsigned a = addr_size(as);
    bool debug = as_debug_wanted(as);

    // The presence record comes first in the module, so the kinds that later steps will write must
    // be worked out here, including the debug records.
    as.obj->presence = 0;
    for (std::uint8_t k : {objfmt::KIND_MODULE_HEADER, objfmt::KIND_UNIT_HEADER, objfmt::KIND_SECTION,
                           objfmt::KIND_SECTION_SELECT, objfmt::KIND_DATA, objfmt::KIND_RELOCATION})
        set_present(as, k);
    if (as.status.import_count) set_present(as, objfmt::KIND_IMPORTS);
    if (as.status.export_count) set_present(as, objfmt::KIND_EXPORTS);
    if (debug) {
        for (std::uint8_t k : {objfmt::KIND_DEBUG_SECTIONS, objfmt::KIND_DEBUG_SCOPE, objfmt::KIND_DEBUG_FILES})
            set_present(as, k);
        if (as_debug_symbols_present(as)) set_present(as, objfmt::KIND_DEBUG_SYMBOL);
        if (as_debug_line_entries(as) > 0) set_present(as, objfmt::KIND_DEBUG_LINES);
    }
    Bytes pres;
    pres.push_back(0);
    // One byte for each kind, 0x80 when present; places past the object kinds are filled with 0.
    for (std::size_t i = 0; i < objfmt::kPresenceBytes; ++i)
        pres.push_back(i < objfmt::kObjectPresenceKinds && present(as, objfmt::kPresenceKinds[i]) ? 0x80 : 0);
    objfmt::append_record(as.obj->out, objfmt::KIND_PRESENCE | objfmt::kLastFlag, pres);

    // Module header.
    Bytes mh;
    mh.push_back(objfmt::kObjectModule);
    mh.insert(mh.end(), as.opt.time_stamp.begin(), as.opt.time_stamp.end());
    host::put_be16(mh, 1);
    mh.push_back(0);
    for (char c : std::string("0200")) mh.push_back(static_cast<std::uint8_t>(c));
    mh.push_back(0x08);
    mh.push_back(objfmt::mode_byte(false, static_cast<int>(a)));
    mh.push_back(header_width(as));
    mh.push_back(0);
    mh.push_back(0);
    const SectionRec* entry = as.status.entry_given ? as_section_by_id(as, as.status.entry_section_id) : nullptr;
    // This byte says whether an entry point follows; with 0, the section number and address are
    // left out altogether.
    mh.push_back(entry ? 1 : 0);
    if (entry) {
        host::put_be16(mh, 0);
        host::put_be16(mh, entry->number);
        std::uint64_t v = as.opt.optimize ? as_final_location(as, entry, as.status.entry_value).u64()
                                         : as.status.entry_value.u64();
        // The entry point is given relative to its section: in an absolute section starting at
        // 0x1000, an entry at 0x1040 is written as 0x40.
        if (entry->absolute()) v -= entry->start.u64();
        objfmt::put_addr(mh, v, a);
    }
    mh.push_back(0);
    mh.push_back(0);
    objfmt::put_counted(mh, as.status.program_name.empty() ? as.opt.first_name : as.status.program_name);
    objfmt::put_counted(mh, model_word(as));
    objfmt::append_split(as.obj->out, objfmt::KIND_MODULE_HEADER, mh);

    // Unit header.
    Bytes uh;
    uh.push_back(0x40);
    host::put_be16(uh, as_obj_section_count(as));
    host::put_be16(uh, as.status.import_count);
    host::put_be16(uh, as.status.export_count);
    objfmt::put_counted(uh, unit_name(as));
    objfmt::put_counted(uh, "A_Q5P");
    uh.insert(uh.end(), as.opt.time_stamp.begin(), as.opt.time_stamp.end());
    uh.push_back(0);
    objfmt::append_split(as.obj->out, objfmt::KIND_UNIT_HEADER, uh);

    // Sections.
    for (const SectionRec* s : as.sect.list) {
        if (!section_in_object(s)) continue;
        Bytes b;
        b.push_back(s->absolute() ? 0x00 : 0x40);
        AsValue end = as_section_final_end(as, s);
        if (s->absolute() && as_value_compare(end, s->start) < 0) as_fatal(as, 913);
        // A relocatable section counts from 0, so its end is its size. For an absolute one the
        // start is taken off: 0x1000 to 0x1200 gives 0x200.
        AsValue size = s->absolute() ? AsValue::of(end.s64() - s->start.s64()) : end;
        objfmt::put_addr(b, s->absolute() ? s->start.u64() : 0, a);
        objfmt::put_addr(b, size.u64(), a);
        objfmt::put_addr(b, s->alignment.u64(), a);
        static const std::uint8_t attr[] = {0x00, 0x10, 0x20, 0x00, 0x11};
        // The table is indexed by section kind; the check keeps kinds from 5 up from reading past
        // its end.
        b.push_back(s->kind() < 5 ? attr[s->kind()] : 0x00);
        b.push_back(0xFF);
        b.push_back(0xC0);
        std::string name = s->name ? s->name->name : s->name_text;
        objfmt::put_counted(b, name);
        objfmt::append_split(as.obj->out, objfmt::KIND_SECTION, b);
    }

    // Imports and exports, in chain order.
    if (as.status.import_count) {
        objfmt::RunWriter run(as.obj->out, objfmt::KIND_IMPORTS);
        for (SymbolNode* s : as_sym_chain_order(as, [](AsRun&, const SymbolNode* s) { return as_symbol_is_numbered_import(s); })) {
            Bytes item;
            item.push_back(objfmt::IMPORT_NOT_SAID);
            objfmt::put_counted(item, s->name);
            run.put(item);
        }
        run.flush();
    }
    if (as.status.export_count) {
        objfmt::RunWriter run(as.obj->out, objfmt::KIND_EXPORTS);
        for (SymbolNode* s : as_sym_chain_order(as, [](AsRun&, const SymbolNode* s) { return as_symbol_is_export(s); })) {
            Bytes item;
            AsValue v = as_final_symbol_value(as, s);
            // An export takes one of three forms: an offset in a relocatable section, an offset in
            // an absolute section, or a plain value.
            bool in_section = s->section && !s->section->absolute();
            if (in_section) {
                host::put_be16(item, s->section_no);
                item.push_back(objfmt::EXPORT_SECTION);
                objfmt::put_addr(item, v.u64(), a);
            } else if (s->section && s->section->absolute() && !(s->flags & SYM_EQU)) {
                // Values in an absolute section include its start address, which is taken off
                // because the item names the section.
                host::put_be16(item, s->section_no);
                item.push_back(objfmt::EXPORT_SECTION);
                objfmt::put_addr(item, v.u64() - s->section->start.u64(), a);
            } else {
                // What is left, such as an EQU symbol tied to an absolute section, is written as a
                // 4-byte value under section number 0.
                host::put_be16(item, 0);
                item.push_back(objfmt::EXPORT_ABSOLUTE);
                item.push_back(4);
                host::put_be32(item, v.lo);
            }
            objfmt::put_counted(item, s->name);
            run.put(item);
        }
        run.flush();
    }
    // With nothing selected, the first piece of code counts as a change of section and writes a
    // select.
    as.obj->selected = -1;
}

// Places one piece of code in one of three ways: appended to the open data record, as a single
// repeat record, or copy by copy through add_bytes. `expected` ends up just behind what was
// placed, which is how the next call recognises a piece that follows on.
void as_obj_code(AsRun& as, const AsFixup* fixup, std::int16_t bit_pos, std::uint8_t width,
                 const std::uint8_t* bytes, std::uint32_t count, const AsValue* repeat,
                 AsValue location)
{
    // Every piece placed in pass 2 is also the statement's listing code.
    as_list_bytes(as, bytes, count);
    if (!as.obj->begun || !as_object_wanted(as) || count == 0) return;
    SectionRec* cur = as.sect.current;
    if (!cur || cur->kind() == SECT_DUMMY) return;
    // The location must be made final before it is compared with `expected`, which holds final
    // locations.
    if (as.opt.optimize) location = as_final_location(as, cur, location);
    std::int32_t sec = static_cast<std::int32_t>(as.sect.current_number);
    // A null or zero repeat places the bytes once.
    bool repeated = repeat && (repeat->hi != 0 || repeat->lo != 0);
    unsigned a = addr_size(as);
    // Most pieces follow the open data record's bytes in the section already
    // selected and fit into it: they are appended with their fix-up, if any.
    if (as.obj->data_open && !repeated && sec == as.obj->selected && location == as.obj->expected &&
        as.obj->data.size() + count <= 250 - a) {
        as.obj->data.insert(as.obj->data.end(), bytes, bytes + count);
        // The bytes go in before the fix-up, because add_fixup may close the data record when the
        // items overflow, and the record must then already hold the bytes the item refers to.
        if (fixup) add_fixup(as, *fixup, bit_pos, width, location);
        as.obj->expected = AsValue::of(location.s64() + count);
        return;
    }
    if (sec != as.obj->selected) {
        // `selected` is set before write_select, which takes the section number from it;
        // close_data and flush_relocs still write what belongs to the old section.
        as.obj->selected = sec;
        as.obj->expected = location;
        close_data(as);
        flush_relocs(as);
        write_select(as);
    } else if (location == as.obj->expected) {
        // Nothing is open here after a repeat record or an overflowing relocation run, and the
        // next data record needs a select of its own even though the location follows on.
        if (!as.obj->data_open && !as.obj->relocs_pending) write_select(as);
    } else {
        // A data record has one address and covers consecutive bytes, so a jump in location ends
        // it.
        as.obj->expected = location;
        if (as.obj->data_open) {
            close_data(as);
            flush_relocs(as);
            write_select(as);
        } else if (as.obj->relocs_pending) {
            // Items are pending only while their data record is open; anything else means the
            // writer's state is broken.
            as_fatal(as, 918);
        } else {
            write_select(as);
        }
    }
    // The repeat record holds two address-sized fields, hence twice the address size off the
    // limit: 242 bytes with 4-byte addresses. A piece with a fix-up cannot use it, since each copy
    // needs an item with its own address.
    if (repeated && !fixup && count <= 250 - 2 * a) {
        // If no data record is open at this point, one of the branches above has just written the
        // select; writing it again is needed only when a record is closed here.
        bool closed = as.obj->data_open;
        close_data(as);
        flush_relocs(as);
        if (closed) write_select(as);
        Bytes body;
        body.push_back(objfmt::kDataAddress | objfmt::kDataRepeat);
        objfmt::put_addr(body, location.lo, a);
        objfmt::put_addr(body, repeat->u64(), a);
        body.push_back(static_cast<std::uint8_t>(count));
        body.insert(body.end(), bytes, bytes + count);
        objfmt::append_record(as.obj->out, objfmt::KIND_DATA | objfmt::kLastFlag, body);
        // The location moves past all copies: 4 bytes repeated 16 times advance it by 64.
        as.obj->expected = AsValue::of(location.s64() + static_cast<std::int64_t>(repeat->u64() * count));
        return;
    }
    std::uint64_t copies = repeated ? repeat->u64() : 1;
    AsValue at = location;
    for (std::uint64_t c = 0; c < copies; ++c) {
        // An earlier copy's fix-up may have overflowed the items and ended the run. The first copy
        // is left out because its select was dealt with above.
        if (c > 0 && !as.obj->data_open && !as.obj->relocs_pending) write_select(as);
        add_bytes(as, bytes, count, at);
        if (fixup) add_fixup(as, *fixup, bit_pos, width, at);
        at = AsValue::of(at.s64() + count);
        as.obj->expected = at;
    }
}

void as_obj_close_code(AsRun& as)
{
    close_data(as);
    flush_relocs(as);
}

// Must follow the last piece of code: it closes the open records, adds the debug records if wanted
// and then the end record, which has to be the last one in the module.
void as_obj_debug_part(AsRun& as)
{
    if (!as.obj->begun) return;
    as_obj_close_code(as);
    if (as_debug_wanted(as)) as_debug_write(as, as.obj->out, as_obj_section_count(as));
    objfmt::append_end_record(as.obj->out);
}

// Ends the object output and, with `keep`, writes the whole module under the temporary name; the
// final name is not touched before as_obj_commit.
void as_obj_finish(AsRun& as, bool keep)
{
    if (!as.obj->opened) return;
    // Cleared before the file is written, so that a later as_obj_abandon deals with `file` alone
    // and does not write the module from memory a second time.
    as.obj->opened = false;
    as.status.open_files &= static_cast<std::uint8_t>(~OPEN_OBJECT);
    if (!keep) return;
    if (!as.obj->file.open(as.obj->name, true)) as_fatal(as, 904);
    if (!as.obj->file.write(as.obj->out.data(), as.obj->out.size()) || !as.obj->file.finish()) as_fatal(as, 904);
}

bool as_obj_commit(AsRun& as)
{
    // Having no finished file counts as success, as in a run without object output or one whose
    // module was not kept.
    if (!as.obj->file.finished()) return true;
    return as.obj->file.commit();
}

void as_obj_abandon(AsRun& as)
{
    // SECRET_OPTION=OBJECT keeps what was written by a run that stops on a
    // fatal message; otherwise, and always after an interrupt, nothing of
    // the unfinished module reaches the object file's name.
    bool keep = as.opt.keep_object && as_object_wanted(as) && host::interrupt_signal() == 0;
    // Here as_obj_finish has already completed the file under its temporary name, so it is either
    // renamed or thrown away.
    if (as.obj->file.finished()) {
        if (keep) as.obj->file.commit();
        else as.obj->file.abort();
    }
    if (!as.obj->opened) return;
    as.obj->opened = false;
    // The module exists only in memory at this point, so keeping it means writing out whatever
    // `out` holds so far.
    if (keep) {
        host::OutputFile f;
        if (f.open(as.obj->name, true)) {
            f.write(as.obj->out.data(), as.obj->out.size());
            f.commit();
        }
    }
}

// Two sorts of symbol qualify: a defined one with no flag outside `plain`, and an EQU symbol,
// which may carry other flags except the five listed. Symbols of a dummy section are refused in
// both cases, because that section is not in the module.
bool as_symbol_is_export(const SymbolNode* s)
{
    if (!(s->flags & SYM_EXPORTED)) return false;
    const std::uint32_t plain = SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL | SYM_DEBUG | SYM_MULTIPLE | SYM_DEFINED;
    bool defined = (s->flags & SYM_DEFINED) && !(s->flags & ~plain);
    bool equ = (s->flags & SYM_DEFINED) && (s->flags & SYM_EQU) &&
               !(s->flags & (SYM_REG_ALIAS | SYM_ASSIGN | SYM_SECTION | SYM_BIT | SYM_GENERATED));
    if (!defined && !equ) return false;
    return !(s->section && s->section->kind() == SECT_DUMMY);
}

// A symbol that is also defined or exported here is no import, and 0xFFFF in section_no marks one
// that has no import number.
bool as_symbol_is_numbered_import(const SymbolNode* s)
{
    return (s->flags & SYM_IMPORTED) && !(s->flags & SYM_DEFINED) && s->section_no != 0xFFFF &&
           !(s->flags & SYM_EXPORTED);
}
