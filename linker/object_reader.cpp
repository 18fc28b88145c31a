// The first pass over the inputs: module and unit headers, section records,
// import and export lists become units, section pieces and symbols. The
// data part is only located (and, with EXCLUDE, scanned for used imports).
#include "linker/run.h"
#include "linker/link_pass.h"
#include "linker/linker.h"
#include "linker/session.h"

#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Reads the front part of each input module record by record and fills the run's tables of units,
// section pieces, references and symbols. lk_read_objects opens the files and read_one walks a
// module: presence record, module header, then for each unit its header, sections, imports and
// exports. All readers share the one record held in lk. From the module header on, each reader
// leaves the following record loaded for the next, so the order of calls mirrors the order of
// records. The first module also fixes address and page sizes that later reads depend on.
// Malformed input ends in the helper below, which names the current file and does not return.
[[noreturn]] void fail(LkRun& lk, int message) { lk_fatal(lk, message, lk.reading_file.c_str()); }

// A nonzero result is itself the message number to report. The same buffer is reused, so a Cursor
// must not be used once the next record has been loaded.
void next_record(LkRun& lk) {
    int r = lk_read_record(lk, lk.record);
    if (r != 0) fail(lk, r);
}

std::uint8_t kind_of(LkRun& lk) { return objfmt::kind_of(lk.record[0]); }

// A cursor over the body of the current (possibly joined) record.
struct Cursor {
    LkRun& lk;
    // Next unread byte; end is one past the last, so p == end means the body is used up.
    const std::uint8_t* p;
    const std::uint8_t* end;
    // Compares against the bytes left instead of forming p + n, which could point beyond the
    // buffer.
    void need(std::size_t n) const {
        if (static_cast<std::size_t>(end - p) < n) fail(lk, 306);
    }
    std::uint8_t u8() { need(1); return *p++; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(bytes(2)); }
    // The width comes from the first module header, so this may be called only after
    // link_info.address_size is set. read_module_header sets it before it reads the entry address.
    std::uint32_t addr() { return bytes(static_cast<std::size_t>(lk.link_info.address_size)); }
    std::uint32_t bytes(std::size_t n) {
        need(n);
        std::uint32_t v = host::get_be(p, n);
        p += n;
        return v;
    }
    // One length byte followed by that many characters: 03 41 42 43 gives "ABC". A length of zero
    // gives an empty string, and 255 is the longest possible.
    std::string counted() {
        std::size_t n = u8();
        need(n);
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

// The body starts after the first two bytes of the record, and record_end is an offset from the
// record's start, not a length of the body.
Cursor body_cursor(LkRun& lk) { return Cursor{lk, lk.record + 2, lk.record + lk.record_end}; }

// A counted name cut to 251 characters with message 102.
std::string cut_name(LkRun& lk, std::string s) {
    // A counted name has at most 255 characters, so only lengths 252 to 255 are cut. The message
    // shows the full name, and reading goes on with the shortened one.
    if (s.size() > 251) {
        lk_report(lk, 102, s.c_str());
        s.resize(251);
    }
    return s;
}

// Items of an import or export list, read across the records of the list.
struct ListReader {
    LkRun& lk;
    std::uint8_t kind;
    // Starts in the body of the record that is already loaded; start_list has to check that record
    // first.
    std::size_t pos = 2;
    std::uint8_t u8() {
        // An item may run over the end of a record, so the check is made for each byte. The
        // continuation must be of the same kind and hold at least one body byte, otherwise the
        // list is damaged.
        if (pos >= lk.record_end) {
            next_record(lk);
            if (kind_of(lk) != kind) fail(lk, 306);
            pos = 2;
            if (pos >= lk.record_end) fail(lk, 306);
        }
        return lk.record[pos++];
    }
    // Fetches through u8 so that a number may be split between two records.
    std::uint32_t bytes(std::size_t n) { return host::read_be(n, [this] { return u8(); }); }
    std::string counted() {
        std::size_t n = u8();
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(u8());
        return s;
    }
    // The list must end exactly at the end of a record body.
    void finish() {
        if (pos != lk.record_end) fail(lk, 306);
        // Loads the record behind the list, which the caller's successor expects to find ready.
        next_record(lk);
    }
};

void start_list(LkRun& lk, std::uint8_t kind) {
    // Called only when the unit header announced at least one item, so a record of another kind is
    // an error and not a missing list.
    if (kind_of(lk) != kind || lk.record[1] <= 3) fail(lk, 306);
}

void apply_unit_requests(LkRun& lk, std::int32_t unit) {
    // The index loop is skipped unless a rename or delete request is pending.
    if (!lk.opt.rename_pending && !lk.opt.delete_pending) return;
    // Requests are applied in order and each compares with the unit's current name. Renaming A to
    // B and then B to C therefore leaves the unit named C.
    for (std::int32_t r = lk.opt.requests_before_input; r < lk.requests.count(); ++r) {
        if (lk.requests[r].object != LK_REQ_UNIT) continue;
        if (lk_name(lk, lk.requests[r].unit_name) != lk_name(lk, lk.units[unit].name)) continue;
        std::int32_t m = lk.request_matches.alloc(1);
        lk.request_matches[m].unit = unit;
        // The match is put at the head of the request's result chain, so the chain runs from the
        // newest match to the oldest.
        lk.request_matches[m].next = lk.requests[r].result;
        lk.requests[r].result = m;
        ++lk.requests[r].match_count;
        if (lk.requests[r].operation == LK_REQ_DELETE) {
            // Any state other than 0 makes read_unit pass over the unit's records without storing
            // their contents.
            lk.units[unit].state = -1;
        } else {
            lk.units[unit].name = lk.requests[r].new_name;
        }
    }
}

// ------------------------------------------------------------------ module header

void read_module_header(LkRun& lk, std::int32_t e) {
    next_record(lk);
    if (kind_of(lk) != objfmt::KIND_MODULE_HEADER ||
        (lk.record[2] & objfmt::kModuleTypeMask) != objfmt::kObjectModule)
        fail(lk, 306);
    Cursor c = body_cursor(lk);
    // The type byte was already checked above as record[2]; this only moves the cursor past it.
    c.u8();
    c.bytes(12);
    std::uint16_t units = c.u16();
    std::uint8_t after_count = c.u8();
    std::uint32_t version = c.bytes(4);
    std::uint8_t cpu = c.u8();
    std::uint8_t mode = c.u8();
    std::uint8_t width = c.u8();
    std::uint8_t page_width = c.u8();
    std::uint8_t page_shift = c.u8();
    if (units == 0) fail(lk, 307);
    bool extended = (mode & objfmt::kModeExtended) != 0;
    int asize = objfmt::mode_address_size(mode);
    LkLinkInfo& li = lk.link_info;
    // The first module sets the format for the whole link, and every later one is compared with
    // it. The sizes are checked before they are stored because addr() and the page reads use them
    // as byte counts.
    if (!li.set) {
        if (asize != 2 && asize != 4) fail(lk, 306);
        // Pages are at most 32 bits wide and shifted within a 32-bit
        // address; other values cannot come from a sound module.
        if (page_width > 32 || page_shift > 31) fail(lk, 306);
        li.set = true;
        li.after_count = after_count;
        li.version = version;
        li.cpu_code = cpu;
        li.mode = mode;
        li.extended = extended;
        li.address_size = asize;
        li.address_width = width;
        li.page_width = page_width;
        li.page_shift = page_shift;
    } else {
        if (version != li.version) fail(lk, 331);
        // The page width matters only in extended mode, so a difference there is ignored for other
        // modules.
        if (cpu != li.cpu_code || extended != li.extended || asize != li.address_size ||
            width != li.address_width || (extended && page_width != li.page_width)) {
            fail(lk, 332);
        }
        if (extended && page_shift != li.page_shift) fail(lk, 306);
    }
    LkInputFile& in = lk.inputs[e];
    std::uint8_t entry_flag = c.u8();
    if (entry_flag == 1) {
        in.entry_mark = 1;
        // The entry point lies in one of the module's own units; a header
        // that names another unit is damaged.
        std::uint16_t entry_unit = c.u16();
        // Unit numbers in the header count from zero: with 3 units, 0 to 2 are valid.
        if (entry_unit >= units) fail(lk, 306);
        // Converts the module's own unit number to one for the whole run. units_read still counts
        // only earlier modules here, so unit 2 after 5 units becomes 7.
        in.entry_unit = entry_unit + li.units_read;
        in.entry_section = c.u16();
        // Page numbers take page_width / 8 bytes, for example 2 bytes for a width of 16.
        if (extended) in.entry_page = c.bytes(li.page_width / 8u);
        in.entry_address = c.addr();
    }
    // Both strings are read even when they are not kept, because the module name follows them.
    std::string s1 = c.counted();
    std::string s2 = c.counted();
    std::string name = cut_name(lk, c.counted());
    // A negative offset means no module has supplied the strings yet, so those of the first one
    // are kept.
    if (li.string1 < 0) {
        li.string1 = lk_pool_counted(lk, s1);
        li.string2 = lk_pool_counted(lk, s2);
        // The CPU model is optional and present only if bytes remain; otherwise an empty string is
        // pooled.
        li.cpu_model = c.p < c.end ? lk_pool_counted(lk, c.counted()) : lk_pool_counted(lk, "");
    }
    std::int32_t off = lk_pool_counted(lk, name);
    lk.inputs[e].module_name = off;
    lk.inputs[e].unit_count = units;
    next_record(lk);
    // A continuation of the header is passed over so that the first unit header is the loaded
    // record.
    if (kind_of(lk) == objfmt::KIND_MODULE_HEADER_MORE) next_record(lk);
}

// ------------------------------------------------------------------ lists

void read_imports(LkRun& lk, std::int32_t unit, std::uint16_t count, bool in_use) {
    // A count of zero means no list record at all, so the loaded record is left for the next
    // reader.
    if (count == 0) return;
    start_list(lk, objfmt::KIND_IMPORTS);
    ListReader list{lk, objfmt::KIND_IMPORTS};
    std::int32_t first = -1;
    if (in_use) {
        // One block for the whole list: import i of the unit sits at first + i, and the relocation
        // scan uses that to find an entry by its number.
        first = lk.references.alloc(count);
        lk.units[unit].first_import = first;
        // LK_SYM_UNIT_REFERENCE means "already imported by this unit", so marks left by the
        // previous unit are cleared first. The bound skips remembered indexes beyond the present
        // symbol table.
        for (std::int32_t s : lk.unit_referenced)
            if (s < lk.symbols.count()) lk.symbols[s].flags &= ~LK_SYM_UNIT_REFERENCE;
        lk.unit_referenced.clear();
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t flag = list.u8();
        std::string name = cut_name(lk, list.counted());
        // The item has to be read before it can be ignored, since only reading it moves the list
        // forward.
        if (!in_use) continue;
        if (lk.opt.rename_pending) name = lk_apply_to_reference(lk, unit, name);
        std::uint8_t import_flags = flag & objfmt::IMPORT_FLAGS_MASK;
        std::int32_t s = lk_lookup_symbol(lk, name);
        // A negative result means the lookup has just created the symbol, whose index is in
        // last_created_symbol.
        if (s < 0) {
            s = lk.last_created_symbol;
            lk.symbols[s].flags = LK_SYM_UNIT_REFERENCE | LK_SYM_REFERENCED;
            lk.symbols[s].import_flags = import_flags;
        } else if (lk.symbols[s].flags & LK_SYM_REFERENCED) {
            // The mark can only come from this same list, so the unit has imported one symbol
            // twice.
            if (lk.symbols[s].flags & LK_SYM_UNIT_REFERENCE) fail(lk, 306);
            lk.symbols[s].flags |= LK_SYM_UNIT_REFERENCE;
        } else {
            // The symbol is known but not yet referenced. If the entry found is not a definition,
            // the reference moves to the first defined one in its chain, or stays where it is when
            // there is none.
            if (!(lk.symbols[s].flags & LK_SYM_DEFINED)) {
                for (std::int32_t d = lk.symbols[s].next_definition; d >= 0; d = lk.symbols[d].next_definition) {
                    if (lk.symbols[d].flags & LK_SYM_DEFINED) {
                        s = d;
                        break;
                    }
                }
            }
            if (lk.symbols[s].flags & LK_SYM_UNIT_REFERENCE) fail(lk, 306);
            lk.symbols[s].flags |= LK_SYM_UNIT_REFERENCE | LK_SYM_REFERENCED;
            lk.symbols[s].import_flags = import_flags;
        }
        lk.unit_referenced.push_back(s);
        lk.references[first + i].symbol = s;
        lk.references[first + i].used = 0;
    }
    list.finish();
}

void read_exports(LkRun& lk, std::int32_t unit, std::uint16_t count, bool in_use) {
    // As with imports, no items means no record to consume.
    if (count == 0) return;
    start_list(lk, objfmt::KIND_EXPORTS);
    ListReader list{lk, objfmt::KIND_EXPORTS};
    std::int32_t added = 0;
    // Takes the index the next export will get; export_count is set at the end to the number
    // really added.
    if (in_use) lk.units[unit].first_export = lk.exports.count();
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t section = static_cast<std::uint16_t>(list.bytes(2));
        std::uint8_t cls = list.u8() & objfmt::EXPORT_CLASS_MASK;
        std::uint32_t value = 0;
        std::int32_t abs_value = 0;
        std::uint8_t stored_len = 0;
        std::uint8_t stored[7] = {};
        bool absolute = false;
        // The class decides what stands between it and the name: an address, a counted number of
        // bytes, or nothing. Reading the wrong form would put the rest of the list out of step.
        if (cls == objfmt::EXPORT_SECTION_0 || cls == objfmt::EXPORT_SECTION) {
            value = list.bytes(static_cast<std::size_t>(lk.link_info.address_size));
        } else if (cls == objfmt::EXPORT_ABSOLUTE) {
            std::uint8_t n = list.u8();
            std::uint8_t k = 0;
            std::uint32_t v = host::read_be(n, [&] {
                std::uint8_t b = list.u8();
                // Keeps the leading bytes as stored while the number is being put together. With n
                // = 9, seven bytes are kept and stored_len is 7, but all nine are consumed.
                if (k < 7) stored[k] = b;
                ++k;
                return b;
            }, true);
            stored_len = n > 7 ? 7 : n;
            abs_value = static_cast<std::int32_t>(v);
            absolute = true;
        } else {
            absolute = true;
        }
        std::string name = cut_name(lk, list.counted());
        if (!in_use) continue;
        {
            std::string renamed;
            // A negative result means this export is to be dropped; it then gets no entry and is
            // not counted.
            if (lk_apply_to_definition(lk, unit, name, renamed) < 0) continue;
            name = renamed;
        }
        std::int32_t x = lk.exports.alloc(1);
        ++added;
        std::uint16_t abs_flag = absolute ? LK_SYM_ABSOLUTE : 0;
        std::int32_t s = lk_lookup_symbol(lk, name);
        std::int32_t def;
        if (s < 0) {
            def = lk.last_created_symbol;
            lk.symbols[def].flags = static_cast<std::uint16_t>(LK_SYM_DEFINED | abs_flag);
            lk.exports[x].symbol = def;
        } else {
            std::int32_t defined = -1, last = s;
            // Walks all entries of this name to find the first definition and the end of the
            // chain.
            for (std::int32_t d = s; d >= 0; d = lk.symbols[d].next_definition) {
                if (defined < 0 && (lk.symbols[d].flags & LK_SYM_DEFINED)) defined = d;
                last = d;
            }
            // The name is already defined. The new entry joins the end of the chain without
            // LK_SYM_DEFINED, and the export points to the first definition, so that one stays in
            // force.
            if (defined >= 0) {
                std::int32_t name_off = lk.symbols[s].name;
                def = lk.symbols.alloc(1);
                // Symbols and definitions are allocated in pairs, because one index is used for
                // both tables.
                lk.definitions.alloc(1);
                lk.symbols[def].name = name_off;
                lk.symbols[def].flags = abs_flag;
                lk.symbols[last].next_definition = def;
                lk.exports[x].symbol = defined;
            } else {
                // Known so far without a definition, for example from an import. The flags are
                // added to, not replaced, so that LK_SYM_REFERENCED survives.
                def = last;
                lk.symbols[def].flags |= static_cast<std::uint16_t>(LK_SYM_DEFINED | abs_flag);
                lk.exports[x].symbol = def;
            }
        }
        // The values go to this export's own entry, even when an earlier definition is the one in
        // force.
        LkSymbol& sym = lk.symbols[def];
        sym.unit = unit;
        sym.abs_value = abs_value;
        sym.value_length = stored_len;
        for (int k = 0; k < 7; ++k) sym.value_bytes[k] = stored[k];
        lk.definitions[def].section = section;
        lk.definitions[def].cls = cls;
        lk.definitions[def].value = value;
    }
    // Replaces the count from the unit header, which still includes exports dropped by requests.
    if (in_use) lk.units[unit].export_count = added;
    list.finish();
}

// ------------------------------------------------------------------ units

bool duplicate_unit(LkRun& lk, std::int32_t e, std::string_view name) {
    // The index only narrows the search. Its entries may be out of date, so the bound, the state
    // and the name are each checked again below.
    auto named = lk.units_by_name.find(std::string(name));
    if (named == lk.units_by_name.end()) return false;
    for (std::int32_t u : named->second) {
        if (u >= lk.units.count()) continue;
        const LkUnit& other = lk.units[u];
        // Only units in use from earlier inputs count, so two units of the same name within one
        // input are not duplicates of each other.
        if (other.state != 0 || other.input < 0 || other.input >= e) continue;
        if (lk.inputs[other.input].exchange) continue;
        if (lk_name(lk, other.name) == name) return true;
    }
    return false;
}

void read_unit(LkRun& lk, std::int32_t e) {
    if (kind_of(lk) != objfmt::KIND_UNIT_HEADER) fail(lk, 306);
    Cursor c = body_cursor(lk);
    c.u8();
    std::uint16_t sections = c.u16();
    std::uint16_t imports = c.u16();
    std::uint16_t exports = c.u16();
    std::string name = cut_name(lk, c.counted());
    std::string tool = c.counted();
    // The time stamp is taken only if all 12 bytes are there; a shorter rest gives an empty
    // string.
    std::string stamp(reinterpret_cast<const char*>(c.p), c.end - c.p >= 12 ? 12 : 0);
    // An empty unit table makes every index in the name map meaningless, so the map is emptied
    // too.
    if (lk.units.count() == 0) lk.units_by_name.clear();
    std::int32_t u = lk.units.alloc(1);
    lk.units[u].input = e;
    lk.units[u].name = lk_pool_counted(lk, name);
    if (lk.inputs[e].first_unit < 0) {
        lk.inputs[e].first_unit = u;
    } else {
        // Appended at the tail to keep the module's order. Dropped units are linked as well,
        // because scan_used_imports finds a unit by counting along this chain.
        std::int32_t t = lk.inputs[e].first_unit;
        while (lk.units[t].next >= 0) t = lk.units[t].next;
        lk.units[t].next = u;
    }
    // Requests come before the duplicate check, so a unit is compared under its new name, and one
    // that is already deleted is not reported.
    apply_unit_requests(lk, u);
    if (lk.units[u].state == 0 && !lk.inputs[e].exchange &&
        duplicate_unit(lk, e, lk_name(lk, lk.units[u].name))) {
        // Copied because lk_report adds text to the pool that holds the name.
        std::string n(lk_name(lk, lk.units[u].name));
        lk_report(lk, LK_INFO_DUPLICATE_UNIT, n.c_str(), lk.reading_file.c_str());
        lk.units[u].state = -1;
    }
    // Entered under the final name. A dropped unit is entered too, but its state makes
    // duplicate_unit pass over it.
    lk.units_by_name[std::string(lk_name(lk, lk.units[u].name))].push_back(u);
    bool in_use = lk.units[u].state == 0;
    lk.units[u].section_count = sections;
    lk.units[u].import_count = imports;
    lk.units[u].export_count = exports;
    if (in_use) {
        lk.units[u].tool = lk_pool_counted(lk, tool);
        for (std::size_t k = 0; k < stamp.size() && k < 12; ++k) lk.units[u].time_stamp[k] = stamp[k];
        lk.units[u].cpp = tool == "CPP_KT" ? 1 : 0;
    }
    // Counts dropped units as well, which keeps the entry unit number computed in
    // read_module_header in line with the unit table.
    ++lk.link_info.units_read;
    next_record(lk);
    if (kind_of(lk) == objfmt::KIND_UNIT_HEADER_MORE) next_record(lk);
    std::int32_t last_piece = -1;
    // The section records are consumed even for a dropped unit; only the storing depends on
    // in_use.
    for (std::uint16_t s = 0; s < sections; ++s) {
        if (kind_of(lk) != objfmt::KIND_SECTION) fail(lk, 306);
        if (in_use) {
            Cursor sc = body_cursor(lk);
            std::uint8_t type = sc.u8();
            std::uint32_t page = 0;
            if (lk.link_info.extended) page = sc.bytes(lk.link_info.page_width / 8u);
            std::uint32_t start = sc.addr();
            std::uint32_t size = sc.addr();
            std::uint32_t align = sc.addr();
            std::uint32_t attrs = sc.bytes(3);
            std::string sname = cut_name(lk, sc.counted());
            std::int32_t p = lk.pieces.alloc(1);
            LkPiece& piece = lk.pieces[p];
            // The section type goes into the high byte, so type 1 is stored as 0x0100.
            piece.relocatable = static_cast<std::uint16_t>(type << 8);
            piece.unit = u;
            // In extended mode the page fills the bits above the 16-bit offset: page 3 and start
            // 0x1200 give 0x31200.
            piece.start = lk.link_info.extended ? (start | (page << 16)) : start;
            piece.size = size;
            piece.alignment = align;
            piece.attributes = attrs;
            piece.name = lk_pool_counted(lk, sname);
            if (last_piece < 0) lk.units[u].first_piece = p;
            else lk.pieces[last_piece].next_in_unit = p;
            last_piece = p;
        }
        next_record(lk);
        if (kind_of(lk) == objfmt::KIND_SECTION_MORE) next_record(lk);
    }
    // Imports precede exports in the file. Both are called for dropped units too, so that their
    // lists are read past.
    read_imports(lk, u, imports, in_use);
    read_exports(lk, u, exports, in_use);
    if (!in_use) {
        // The dropped unit keeps its place in the table and in the module's chain, but nothing
        // hangs from it.
        lk.units[u].first_piece = -1;
        lk.units[u].first_import = -1;
        lk.units[u].first_export = -1;
    }
}

// ------------------------------------------------------------------ EXCLUDE scan

void mark_imports_in_relocations(LkRun& lk, std::int32_t unit) {
    std::size_t p = 2;
    std::size_t end = lk.record_end;
    std::size_t a = static_cast<std::size_t>(lk.link_info.address_size);
    auto at = [&](std::size_t i) -> std::uint8_t {
        if (i >= end) fail(lk, 306);
        return lk.record[i];
    };
    while (p < end) {
        std::uint8_t kind = at(p);
        // Each entry has a kind byte, two bytes per range, an address, a length byte and an
        // expression. With 2 ranges and 4-byte addresses, the length stands 9 bytes after the
        // kind.
        std::size_t fixed = 2u * static_cast<std::size_t>(objfmt::fix_ranges(kind)) + a;
        p += 1 + fixed;
        std::size_t len = at(p);
        ++p;
        std::size_t stop = p + len;
        if (stop > end) fail(lk, 306);
        while (p < stop) {
            std::uint8_t b = at(p);
            int operand = objfmt::rx_operand_bytes(b);
            if (b == objfmt::RX_IMPORT) {
                // The operator is followed by a two-byte import number, and both bytes must lie
                // inside the record.
                if (p + 2 >= end) fail(lk, 306);
                std::uint16_t n = host::get_be16(&lk.record[p + 1]);
                // A number outside the unit's import list marks nothing and is not treated as an
                // error here.
                if (unit >= 0 && n < lk.units[unit].import_count && lk.units[unit].first_import >= 0) {
                    lk.references[lk.units[unit].first_import + n].used = 1;
                }
                p += 3;
            } else if (operand == objfmt::kRxSized) {
                // Operator, length byte, then the data: a length of 4 moves on by 6 bytes.
                p += 2 + at(p + 1);
            } else if (operand >= 0) {
                p += 1 + static_cast<std::size_t>(operand);
            } else {
                fail(lk, 306);
            }
        }
        // An operand that runs past the stated length would leave p beyond stop, and the next
        // entry would be read from the wrong place.
        if (p != stop) fail(lk, 306);
    }
}

void scan_used_imports(LkRun& lk, std::int32_t e) {
    std::uint8_t previous = 0;
    bool selected = false;
    std::int32_t unit = -1;
    bool skip = false;
    for (;;) {
        std::uint8_t k = kind_of(lk);
        if (k == objfmt::KIND_SECTION_SELECT) {
            // The checks on the previous kind enforce the order: a selection must be followed by
            // data, data may repeat, and relocations follow data or other relocations.
            if (previous == objfmt::KIND_SECTION_SELECT) fail(lk, 306);
            Cursor c = body_cursor(lk);
            std::uint16_t n = c.u16();
            unit = -1;
            std::int32_t u = lk.inputs[e].first_unit;
            // Follows the chain n times, so 0 is the module's first unit. Running off the end
            // leaves -1, and the relocations are then skipped.
            for (std::uint16_t i = 0; u >= 0 && i < n; ++i) u = lk.units[u].next;
            unit = u;
            skip = unit < 0 || lk.units[unit].state != 0;
            selected = true;
        } else if (k == objfmt::KIND_DATA) {
            if (!selected || previous == objfmt::KIND_RELOCATION) fail(lk, 306);
        } else if (k == objfmt::KIND_RELOCATION) {
            if (previous == objfmt::KIND_SECTION_SELECT) fail(lk, 306);
            if (!skip) mark_imports_in_relocations(lk, unit);
        } else if (k == objfmt::KIND_DEBUG_SECTIONS || k == objfmt::KIND_END) {
            // Either of these records ends the data part, so there is nothing left to scan.
            return;
        } else {
            fail(lk, 306);
        }
        previous = k;
        next_record(lk);
    }
}

void read_one(LkRun& lk, std::int32_t e) {
    // read_unit takes a negative value to mean that the next unit starts the chain.
    lk.inputs[e].first_unit = -1;
    next_record(lk);
    if (kind_of(lk) != objfmt::KIND_PRESENCE) fail(lk, 306);
    read_module_header(lk, e);
    std::int32_t units = lk.inputs[e].unit_count;
    for (std::int32_t i = 0; i < units; ++i) read_unit(lk, e);
    // Saved before the scan below, which reads further records.
    lk.inputs[e].data_offset = static_cast<std::uint32_t>(lk.record_offset);
    // Without a section selection there are no relocations to scan, so the module is left as it
    // is.
    if (lk.opt.exclude == 1 && kind_of(lk) == objfmt::KIND_SECTION_SELECT) scan_used_imports(lk, e);
}

} // namespace

// Returns the index of a known symbol. For a new name it creates the symbol but returns -1, and
// the caller must fetch the index from last_created_symbol before another lookup replaces it.
std::int32_t lk_lookup_symbol(LkRun& lk, std::string_view name) {
    std::int32_t found = lk_hashed_symbol(lk, name);
    if (found >= 0) return found;
    std::int32_t off = lk_pool_counted(lk, name);
    std::int32_t s = lk.symbols.alloc(1);
    lk.definitions.alloc(1);
    // Set before hashing, since lk_hash_enter is handed only the index.
    lk.symbols[s].name = off;
    lk_hash_enter(lk, s);
    lk.last_created_symbol = s;
    return -1;
}

// Adds at the tail, so the list keeps the order of the calls. There is no check for repeats:
// adding a symbol twice gives two entries.
void lk_add_to_symbol_list(LkRun& lk, std::int32_t symbol) {
    std::int32_t k = lk.search_list.alloc(1);
    lk.search_list[k].symbol = symbol;
    lk.search_list[k].next = -1;
    if (lk.search_list_tail >= 0) lk.search_list[lk.search_list_tail].next = k;
    else lk.search_list_head = k;
    lk.search_list_tail = k;
}

void lk_read_objects(LkRun& lk, std::int32_t first, std::int32_t count) {
    std::FILE* fp = nullptr;
    for (std::int32_t e = first; e < first + count; ++e) {
        lk.reading_file = lk_text(lk, lk.inputs[e].file);
        // A stream left over from the previous round belongs to the same library, so it is used
        // again instead of being reopened.
        bool continuing = fp != nullptr;
        if (!continuing) {
            fp = host::open_read(lk.reading_file, true);
            if (!fp) lk_fatal(lk, 302, lk.reading_file.c_str());
        }
        lk.input_stream = fp;
        // A member starts at its own offset in the library; other inputs are read from where the
        // newly opened file stands.
        if (lk.inputs[e].kind == LK_INPUT_MEMBER) {
            if (std::fseek(fp, static_cast<long>(lk.inputs[e].member_offset), SEEK_SET) != 0) fail(lk, 303);
        }
        read_one(lk, e);
        // The file stays open only if the next input in this batch is the library's next member.
        // The range check matters because no later round would close it.
        bool keep_open = lk.inputs[e].kind == LK_INPUT_MEMBER && lk.inputs[e].next_member == e + 1 &&
                         e + 1 < first + count;
        if (!keep_open) {
            // Cleared before closing so that no closed stream stays in lk, even when the close
            // fails and the run ends there.
            lk.input_stream = nullptr;
            int r = std::fclose(fp);
            fp = nullptr;
            if (r != 0) fail(lk, 305);
        }
    }
}
