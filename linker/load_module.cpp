// The absolute load module: presence record, module header, unit headers,
// section records, import and export lists, the data part, the debug part
// and the end record; and the separate debug file of SDEBUG.
#include "linker/run.h"
#include "linker/link_pass.h"

#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"
#include "objfmt/objfmt.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

int A(LkRun& lk) { return lk.link_info.address_size; }

void put_be(Bytes& b, std::uint32_t v, int n) { host::put_be(b, v, static_cast<std::size_t>(n)); }
using objfmt::put_counted;
void put_text(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Address-size fields of section records and export items.
int field_size(LkRun& lk) { return A(lk) == 2 ? 2 : 4; }

// Writes a header-like record whose parts may be split: `parts` are appended
// one after another; before a part marked splittable that would make the
// record exceed 255 bytes, the record so far goes out with bit 7 clear.
// `cur` is the caller's buffer, emptied here, so that no storage is taken
// per record.
struct SplitRecord {
    LkRun& lk;
    // Held without the last flag: records that add sends out carry the kind as it is, and finish
    // sets the flag on the closing one.
    std::uint8_t kind;
    Bytes& cur;
    LkOutput* out;
    SplitRecord(LkRun& run, std::uint8_t k, Bytes& buffer, LkOutput* o) : lk(run), kind(k), cur(buffer), out(o) {
        cur.clear();
    }
    // The size test counts 3 bytes beyond the body. With 200 bytes pending, a part of 52 still
    // fits (200 + 52 + 3 = 255), while a part of 53 first sends out the 200. A part is never
    // divided here, and one added with may_split false joins the current record whatever its size.
    void add(const Bytes& part, bool may_split) {
        if (may_split && !cur.empty() && cur.size() + part.size() + 3 > 255) {
            objfmt::append_record(out->bytes, kind, cur.data(), cur.size());
            cur.clear();
        }
        cur.insert(cur.end(), part.begin(), part.end());
    }
    // Must be called once all parts are added. The closing record goes through lk_put_record,
    // which also marks the kind in the presence bytes; the records sent out by add do not touch
    // them.
    void finish() {
        lk_put_record(lk, *out, static_cast<std::uint8_t>(kind | objfmt::kLastFlag), cur);
    }
};

// The items of an import or export list, one after another in `bytes`:
// item i starts at start[i] and has fixed[i] bytes before its counted name.
struct ItemList {
    Bytes bytes;
    // Runs parallel to `fixed`, so each item needs begin_item, its fixed bytes, mark_fixed and
    // then its name, in that order.
    std::vector<std::size_t> start;
    std::vector<std::size_t> fixed;
    void clear() {
        bytes.clear();
        start.clear();
        fixed.clear();
    }
    std::size_t count() const { return start.size(); }
    // Opens a new item at the end of `bytes`.
    void begin_item() { start.push_back(bytes.size()); }
    // The part written so far of the open item is its fixed part.
    void mark_fixed() { fixed.push_back(bytes.size() - start.back()); }
    // The pointer leads into `bytes` and is lost when more is appended, so items are read only
    // once the list is complete.
    const std::uint8_t* item(std::size_t i) const { return bytes.data() + start[i]; }
    // An item ends where the next one starts, and the last ends with the buffer: starts 0 and 9 in
    // 20 bytes give sizes 9 and 11.
    std::size_t item_size(std::size_t i) const {
        return (i + 1 < start.size() ? start[i + 1] : bytes.size()) - start[i];
    }
};

// Buffers of the module's records, kept from unit to unit so that their
// storage is reused.
struct RecordScratch {
    Bytes cur;      // the record being filled
    Bytes part;     // a part of a header record
    ItemList exports;
    ItemList imports;
};

// With `present` false the module header holds only a zero byte for the entry. `page` is written
// in extended mode only; otherwise `address` carries the whole value.
struct Entry {
    bool present = false;
    std::uint32_t page = 0;
    std::uint32_t address = 0;
};

// Tries three sources in order: the symbol named by the option, the first live input with an entry
// mark, and the first code section that has a piece. With none of them the result stays not
// present.
Entry entry_point(LkRun& lk) {
    Entry e;
    if (lk.opt.entry && lk.opt.entry_symbol >= 0) {
        std::string_view name = lk_name(lk, lk.opt.entry_symbol);
        std::int32_t s = lk_find_symbol(lk, name);
        // The symbol must be defined and its unit still live. Otherwise 208 is reported and the
        // search goes on with the other two sources, so a bad name does not leave the module
        // without an entry.
        if (s >= 0 && (lk.symbols[s].flags & LK_SYM_DEFINED) && lk_unit_live(lk, lk.symbols[s].unit)) {
            std::uint32_t v = static_cast<std::uint32_t>(lk.symbols[s].abs_value);
            e.present = true;
            // In extended mode 0x12345 becomes page 1 and address 0x2345; otherwise the address
            // stays 0x12345.
            e.page = (v >> 16) & 0xFF;
            e.address = lk.link_info.extended ? (v & 0xFFFF) : v;
            return e;
        }
        std::string shown = lk_shown_name(name, lk.opt.entry_cpp == 1);
        lk_report(lk, 208, shown.c_str());
    }
    bool found = false;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        const LkInputFile& in = lk.inputs[i];
        if (!in.entry_mark || !lk_unit_live(lk, in.entry_unit)) continue;
        // The first marked input wins. Each further live one is reported with 109 and changes
        // nothing.
        if (found) {
            lk_report(lk, 109);
            continue;
        }
        std::int32_t p = lk_unit_piece(lk, in.entry_unit, static_cast<std::uint32_t>(in.entry_section));
        // The entry address is relative to its piece, so the piece's start is added. If no piece
        // is found, the address is used as it stands.
        std::uint32_t start = p >= 0 ? lk.pieces[p].start : 0;
        std::uint32_t sum = start + in.entry_address;
        e.present = true;
        if (lk.link_info.extended) {
            // A carry out of the low 16 bits moves into the page: entry page 1 with sum 0x10010
            // gives page 2, address 0x0010. The page wraps at 8 bits.
            e.page = (in.entry_page + (sum >> 16)) & 0xFF;
            e.address = sum & 0xFFFF;
        } else {
            e.address = sum;
        }
        found = true;
    }
    if (found) return e;
    // Takes the first match in section table order, which need not be the lowest address. Sections
    // without pieces are passed over.
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) {
        const LkSection& S = lk.sections[s];
        if (lk_section_kind(S) == LK_KIND_CODE && S.first_piece >= 0) {
            e.present = true;
            e.page = (S.start >> 16) & 0xFF;
            e.address = lk.link_info.extended ? (S.start & 0xFFFF) : S.start;
            return e;
        }
    }
    return e;
}

// Drops the directory part and then cuts at the first dot, not the last: "dir/prog.v1.abs" gives
// "prog". The directory goes first so that a dot in it cannot cut the name.
std::string module_name(LkRun& lk) {
    std::string out = lk_output_name(lk);
    std::size_t cut = out.find_last_of(":\\/");
    if (cut != std::string::npos) out = out.substr(cut + 1);
    std::size_t dot = out.find('.');
    if (dot != std::string::npos) out = out.substr(0, dot);
    if (out.size() > 251) out.resize(251);
    return out;
}

// Called twice for each output: first on the empty buffer, to take up the place at the front, and
// again after the last record, to overwrite that place with the collected flags. The size depends
// only on the version, so the second call covers exactly the same bytes.
void write_presence(LkRun& lk, LkOutput& out) {
    // Version x1 has one presence byte fewer; lk_presence_index closes the gap in the numbering to
    // match.
    std::size_t n = lk_version_x1(lk) ? 28 : 29;
    Bytes body(1 + n, 0);
    for (std::size_t i = 0; i < n; ++i) body[1 + i] = out.presence[i];
    Bytes rec;
    objfmt::append_record(rec, objfmt::KIND_PRESENCE | objfmt::kLastFlag, body);
    if (out.bytes.size() < rec.size()) out.bytes.resize(rec.size());
    std::memcpy(out.bytes.data(), rec.data(), rec.size());
}

void write_module_header(LkRun& lk, LkOutput& out, const Entry& e) {
    Bytes cur;
    SplitRecord r(lk, objfmt::KIND_MODULE_HEADER, cur, &out);
    Bytes head;
    head.push_back(objfmt::kLoadModule);
    // Takes exactly 12 characters without looking for a terminator, so the text must hold at least
    // that many.
    put_text(head, std::string_view(lk.time_stamp_text, 12));
    // number_units in merge.cpp sets this count while it drops the units that are not live.
    put_be(head, static_cast<std::uint32_t>(lk.state.output_units), 2);
    head.push_back(lk.link_info.after_count);
    put_be(head, lk.link_info.version, 4);
    head.push_back(lk.link_info.cpu_code);
    head.push_back(objfmt::mode_byte(lk.link_info.extended, A(lk)));
    head.push_back(lk.link_info.address_width);
    head.push_back(lk.link_info.page_width);
    head.push_back(lk.link_info.page_shift);
    // This flag decides what follows. In extended mode with 2-byte addresses a present entry takes
    // 4 bytes in all (flag, page, address); an absent one takes just the flag.
    head.push_back(e.present ? 1 : 0);
    if (e.present) {
        if (lk.link_info.extended) head.push_back(static_cast<std::uint8_t>(e.page));
        put_be(head, e.address, A(lk));
    }
    put_counted(head, lk_name(lk, lk.link_info.string1));
    put_counted(head, lk_name(lk, lk.link_info.string2));
    r.add(head, false);
    Bytes name;
    put_counted(name, module_name(lk));
    r.add(name, true);
    Bytes cpu;
    put_counted(cpu, lk_name(lk, lk.link_info.cpu_model));
    r.add(cpu, true);
    r.finish();
}

// Symbols referenced but neither defined, DEFINE'd nor used (EXCLUDE).
std::vector<std::int32_t> excluded_references(LkRun& lk) {
    std::vector<std::int32_t> v;
    if (lk.opt.exclude != 1) return v;
    // The mask keeps bits 0x02, 0x04, 0x10 and 0x20, and only 0x04 of them may be set: flags 0x05
    // pass, 0x06 do not.
    for (std::int32_t s = 0; s < lk.symbols.count(); ++s)
        if ((lk.symbols[s].flags & 0x36) == 0x04) v.push_back(s);
    return v;
}

// Writes a list of items of one kind; items are packed, long items split.
void write_list(LkRun& lk, LkOutput& out, std::uint8_t kind, const ItemList& items, Bytes& cur) {
    cur.clear();
    for (std::size_t i = 0; i < items.count(); ++i) {
        const std::uint8_t* it = items.item(i);
        std::size_t size = items.item_size(i);
        // An item too long for one record is cut between its fixed part and its name. For 258
        // bytes with 8 fixed, a record of 8 goes out and the other 250 open the next record, where
        // later items may follow if they fit.
        if (size + 3 > 255) {
            // What is pending goes out first, so that the items keep their order.
            if (!cur.empty()) objfmt::append_record(out.bytes, kind, cur.data(), cur.size());
            objfmt::append_record(out.bytes, kind, it, items.fixed[i]);
            cur.assign(it + items.fixed[i], it + size);
            continue;
        }
        // The limit is one byte tighter than in SplitRecord: 200 pending bytes and an item of 52
        // reach 255 and already start a new record.
        if (!cur.empty() && cur.size() + size + 3 >= 255) {
            objfmt::append_record(out.bytes, kind, cur.data(), cur.size());
            cur.clear();
        }
        cur.insert(cur.end(), it, it + size);
    }
    // Callers pass lists with at least one item, so something is left in `cur` here for the record
    // with the last flag.
    lk_put_record(lk, out, static_cast<std::uint8_t>(kind | objfmt::kLastFlag), cur);
}

// Writes one unit: header, one section record per piece, then imports and exports. Both lists are
// built before anything is written, because the header carries their counts.
void unit_records(LkRun& lk, LkOutput& out, std::int32_t u, bool imports, bool exports,
                  const std::vector<std::int32_t>& excluded, bool first_unit, RecordScratch& scratch) {
    const LkUnit& U = lk.units[u];
    std::uint32_t pieces = 0;
    // The count follows the same chain as the section record loop below, so the header and the
    // number of section records agree.
    for (std::int32_t p = U.first_piece; p >= 0; p = lk.pieces[p].next_in_unit) ++pieces;

    // Export items (entries held by this unit, each once).
    ItemList& ex = scratch.exports;
    ex.clear();
    if (exports) {
        for (std::int32_t k = 0; k < U.export_count; ++k) {
            std::int32_t c = lk.exports[U.first_export + k].symbol;
            if (c < 0) continue;
            std::int32_t e = lk_definition_entry(lk, c, u);
            // Several export entries can lead to one definition; the flag lets only the first
            // through. It holds for the whole module, not just this unit, until module_records
            // clears it.
            if (lk.symbols[e].flags & LK_SYM_WRITTEN) continue;
            lk.symbols[e].flags |= LK_SYM_WRITTEN;
            // Definitions and symbols share the index `e`.
            const LkDefinition& D = lk.definitions[e];
            Bytes& it = ex.bytes;
            ex.begin_item();
            put_be(it, D.section, 2);
            std::uint8_t cls = D.cls & objfmt::EXPORT_CLASS_MASK;
            it.push_back(cls);
            // An absolute value is stored as its length and its own bytes; other classes use a 2-
            // or 4-byte field, so the fixed part varies in size and has to be recorded for each
            // item.
            if (cls == objfmt::EXPORT_ABSOLUTE) {
                it.push_back(lk.symbols[e].value_length);
                for (int b = 0; b < lk.symbols[e].value_length && b < 7; ++b) it.push_back(lk.symbols[e].value_bytes[b]);
            } else {
                put_be(it, D.value, field_size(lk));
            }
            ex.mark_fixed();
            put_counted(it, lk_name(lk, lk.symbols[e].name));
        }
        // The excluded references belong to no unit, so they are put into the first one written,
        // once per module.
        if (first_unit) {
            for (std::int32_t s : excluded) {
                // Same layout as an absolute export above: section 0, the class, length 4 and a
                // value of four zero bytes.
                static constexpr std::uint8_t kZeroValue[] = {0, 0, objfmt::EXPORT_ABSOLUTE, 4, 0, 0, 0, 0};
                ex.begin_item();
                ex.bytes.insert(ex.bytes.end(), std::begin(kZeroValue), std::end(kZeroValue));
                ex.mark_fixed();
                put_counted(ex.bytes, lk_name(lk, lk.symbols[s].name));
            }
        }
    }
    ItemList& im = scratch.imports;
    im.clear();
    if (imports) {
        for (std::int32_t k = 0; k < U.import_count; ++k) {
            // A reference without a symbol still yields an item, with zero flags and an empty
            // name, so that the count and order of the items match the unit's references.
            std::int32_t s = lk.references[U.first_import + k].symbol;
            im.begin_item();
            im.bytes.push_back(s >= 0 ? lk.symbols[s].import_flags : 0);
            im.mark_fixed();
            put_counted(im.bytes, s >= 0 ? lk_name(lk, lk.symbols[s].name) : std::string_view());
        }
    }

    Bytes& part = scratch.part;
    // The record under construction sits in scratch.cur and its next part in scratch.part; nothing
    // else may use scratch.cur until finish.
    SplitRecord h(lk, objfmt::KIND_UNIT_HEADER, scratch.cur, &out);
    part.clear();
    part.push_back(0);
    put_be(part, pieces, 2);
    put_be(part, static_cast<std::uint32_t>(im.count()), 2);
    put_be(part, static_cast<std::uint32_t>(ex.count()), 2);
    h.add(part, false);
    part.clear();
    put_counted(part, lk_name(lk, U.name));
    h.add(part, true);
    part.clear();
    // Both tool names and time stamps form one part, so a split can come before them but add does
    // not separate them.
    put_counted(part, lk_name(lk, U.tool));
    put_text(part, std::string_view(U.time_stamp, 12));
    put_counted(part, "L_GX00");
    put_text(part, std::string_view(lk.time_stamp_text, 12));
    h.add(part, true);
    h.finish();

    for (std::int32_t p = U.first_piece; p >= 0; p = lk.pieces[p].next_in_unit) {
        const LkPiece& P = lk.pieces[p];
        // A piece without a section describes itself: its attributes and name then come from the
        // piece.
        const LkSection* S = P.section >= 0 ? &lk.sections[P.section] : nullptr;
        SplitRecord r(lk, objfmt::KIND_SECTION, scratch.cur, &out);
        Bytes& b = part;
        b.clear();
        bool dummy = S && lk_section_kind(*S) == LK_KIND_DUMMY;
        b.push_back(dummy ? static_cast<std::uint8_t>(S->state == LK_RELOCATABLE ? 0x40 : 0) : 0);
        // Extended mode puts the page in a byte of its own: start 0x12345 is written as 01 and
        // then 0x2345 in the address field.
        if (lk.link_info.extended) {
            b.push_back(static_cast<std::uint8_t>((P.start >> 16) & 0xFF));
            put_be(b, P.start & 0xFFFF, field_size(lk));
        } else {
            put_be(b, P.start, field_size(lk));
        }
        put_be(b, P.size, field_size(lk));
        put_be(b, P.alignment, field_size(lk));
        if (S) {
            for (int k = 0; k < 3; ++k) b.push_back(static_cast<std::uint8_t>(S->attr[k]));
        } else {
            // High byte first, the order new_section_from uses to fill a section's attr: 0x123456
            // gives 12, 34, 56.
            b.push_back(static_cast<std::uint8_t>((P.attributes >> 16) & 0xFF));
            b.push_back(static_cast<std::uint8_t>((P.attributes >> 8) & 0xFF));
            b.push_back(static_cast<std::uint8_t>(P.attributes & 0xFF));
        }
        r.add(b, false);
        b.clear();
        put_counted(b, lk_name(lk, S ? S->name : P.name));
        r.add(b, true);
        r.finish();
    }
    // An empty list gets no record, so its presence byte is not set on its account.
    if (im.count()) write_list(lk, out, objfmt::KIND_IMPORTS, im, scratch.cur);
    if (ex.count()) write_list(lk, out, objfmt::KIND_EXPORTS, ex, scratch.cur);
}

// Starts the output afresh and writes everything up to the section data. The presence record goes
// in first, still all zero, to keep its place.
void module_records(LkRun& lk, LkOutput& out, const Entry& e, bool imports, bool exports) {
    out.bytes.clear();
    std::memset(out.presence, 0, sizeof out.presence);
    write_presence(lk, out);
    write_module_header(lk, out, e);
    // Flags left by an earlier module would suppress its exports in this one; a split debug run
    // comes through here twice.
    for (std::int32_t s = 0; s < lk.symbols.count(); ++s) lk.symbols[s].flags &= static_cast<std::uint16_t>(~LK_SYM_WRITTEN);
    std::vector<std::int32_t> excluded = excluded_references(lk);
    bool first = true;
    RecordScratch scratch;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk.units[u].state != 0) continue;
            unit_records(lk, out, u, imports, exports, excluded, first, scratch);
            // Cleared only after a unit was really written, so skipped units do not use up the
            // place for the excluded references.
            first = false;
        }
    }
}

void end_record(LkOutput& out) {
    objfmt::append_end_record(out.bytes);
}

// Writes `out` whole to a temporary for `name`; it is renamed later by
// lk_commit_load_modules.
void commit(LkRun& lk, LkOutput& out, const std::string& name) {
    // The data goes to a temporary, so a write-protected target is looked for before any writing
    // starts.
    if (host::file_exists(name) && !host::writable(name)) {
        lk_report(lk, 302, name.c_str());
        lk_abort(lk);
    }
    auto file = std::make_unique<host::OutputFile>();
    if (!file->open(name, true)) {
        lk_report(lk, 302, name.c_str());
        lk_abort(lk);
    }
    host::OutputFile& f = *file;
    // Handed over before the first write, so that after a failure lk_abandon_load_module can find
    // and abort it. `f` stays valid because the object itself does not move.
    lk.pending_modules.push_back(std::move(file));
    if (!f.write(out.bytes.data(), out.bytes.size()) || !f.finish()) {
        lk_report(lk, 304, name.c_str());
        lk_abort(lk);
    }
    // Interrupted while writing: the older file stays as it was.
    if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
}

// The order of calls is the order of the records in the module. Copying debug information can come
// up empty; that is reported with 124 and the module is still written.
void write_module(LkRun& lk, const Entry& e, bool imports_exports, bool with_debug) {
    LkOutput out;
    module_records(lk, out, e, imports_exports, imports_exports);
    lk_copy_section_data(lk, out);
    if (with_debug) lk_copy_debug_info(lk, out);
    end_record(out);
    write_presence(lk, out);
    if (with_debug && !out.debug_sections_copied) lk_report(lk, 124);
    commit(lk, out, lk_output_name(lk));
}

} // namespace

// Gives the presence byte of a record kind, or -1 if it has none. The flag bit is removed first,
// so kinds with and without it give the same index.
int lk_presence_index(LkRun& lk, std::uint8_t kind) {
    kind = objfmt::kind_of(kind);
    bool x1 = lk_version_x1(lk);
    for (int i = 0; i < static_cast<int>(objfmt::kPresenceBytes); ++i) {
        if (objfmt::kPresenceKinds[i] != kind) continue;
        if (x1 && kind == objfmt::KIND_DEBUG_STACK) return -1;
        // Without the debug stack kind, the bytes from 17 on move down by one: index 20 becomes
        // 19, 16 stays.
        if (x1 && i >= 17) return i - 1;
        return i;
    }
    return -1;
}

// Accepts the kind with or without the last flag, since the flag is removed before append_split
// gets it. A kind without a presence byte is written all the same, only not marked.
void lk_put_record(LkRun& lk, LkOutput& out, std::uint8_t kind, const std::uint8_t* body, std::size_t size) {
    std::uint8_t k = objfmt::kind_of(kind);
    objfmt::append_split(out.bytes, k, body, size);
    int idx = lk_presence_index(lk, k);
    if (idx >= 0) out.presence[idx] = 0x80;
}

std::string lk_output_name(LkRun& lk) { return lk_text(lk, lk.opt.output_name); }

void lk_write_load_module(LkRun& lk) { write_module(lk, entry_point(lk), true, lk.opt.debug == 1); }

void lk_write_split_debug_output(LkRun& lk) {
    // Found once and used for both files, so that the messages of entry_point appear only once.
    Entry e = entry_point(lk);
    write_module(lk, e, false, false);
    // With this setting only the module without debug information is written.
    if (lk.opt.debug == 2) return;
    LkOutput out;
    // The debug file repeats the headers and section records and adds the exports, but has neither
    // imports nor section data.
    module_records(lk, out, e, false, true);
    lk_copy_debug_info(lk, out);
    end_record(out);
    write_presence(lk, out);
    if (!out.debug_sections_copied) lk_report(lk, 124);
    std::string name = lk_output_name(lk);
    std::size_t dot = name.find_last_of('.');
    std::size_t sep = name.find_last_of(":\\/");
    // Only a dot after the last separator starts an extension: "prog.abs" becomes "prog.dbg",
    // while "out.dir/prog" becomes "out.dir/prog.dbg".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) name += ".";
    else name.resize(dot + 1);
    commit(lk, out, name + "dbg");
}

// Aborts the files that commit has queued and empties the queue, so a second call does nothing.
void lk_abandon_load_module(LkRun& lk) {
    for (auto& f : lk.pending_modules) f->abort();
    lk.pending_modules.clear();
}

void lk_commit_load_modules(LkRun& lk) {
    std::vector<std::unique_ptr<host::OutputFile>> files;
    // Emptying the queue first means that a later lk_abandon_load_module finds none of these files
    // to abort.
    files.swap(lk.pending_modules);
    for (auto& f : files) {
        std::string name = f->final_name();
        if (!f->commit()) lk_fatal(lk, 302, name.c_str());
    }
}
