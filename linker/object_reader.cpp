// The first pass over the inputs: module and unit headers, section records,
// import and export lists become units, section pieces and symbols. The
// data part is only located (and, with EXCLUDE, scanned for used imports).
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

std::string g_file;            // name of the file being read
// Symbols the last unit's import list marked as its own references; only
// they carry the mark, so only they are cleared before the next list.
std::vector<std::int32_t> g_unit_referenced;
// The units read so far by name, for the duplicate-unit check (an entry is
// checked against the unit table before it counts).
std::unordered_map<std::string, std::vector<std::int32_t>> g_units_by_name;

[[noreturn]] void fail(int message) { lk_fatal(message, g_file.c_str()); }

void next_record() {
    int r = lk_read_record(lk_record);
    if (r != 0) fail(r);
}

std::uint8_t kind_of() { return objfmt::kind_of(lk_record[0]); }

// A cursor over the body of the current (possibly joined) record.
struct Cursor {
    const std::uint8_t* p;
    const std::uint8_t* end;
    void need(std::size_t n) const {
        if (static_cast<std::size_t>(end - p) < n) fail(306);
    }
    std::uint8_t u8() { need(1); return *p++; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(bytes(2)); }
    std::uint32_t addr() { return bytes(static_cast<std::size_t>(lk_link_info.address_size)); }
    std::uint32_t bytes(std::size_t n) {
        need(n);
        std::uint32_t v = host::get_be(p, n);
        p += n;
        return v;
    }
    std::string counted() {
        std::size_t n = u8();
        need(n);
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

Cursor body_cursor() { return Cursor{lk_record + 2, lk_record + lk_record_end}; }

// A counted name cut to 251 characters with message 102.
std::string cut_name(std::string s) {
    if (s.size() > 251) {
        lk_report(102, s.c_str());
        s.resize(251);
    }
    return s;
}

// Items of an import or export list, read across the records of the list.
struct ListReader {
    std::uint8_t kind;
    std::size_t pos = 2;
    std::uint8_t u8() {
        if (pos >= lk_record_end) {
            next_record();
            if (kind_of() != kind) fail(306);
            pos = 2;
            if (pos >= lk_record_end) fail(306);
        }
        return lk_record[pos++];
    }
    std::uint32_t bytes(std::size_t n) { return host::read_be(n, [this] { return u8(); }); }
    std::string counted() {
        std::size_t n = u8();
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(u8());
        return s;
    }
    // The list must end exactly at the end of a record body.
    void finish() {
        if (pos != lk_record_end) fail(306);
        next_record();
    }
};

void start_list(std::uint8_t kind) {
    if (kind_of() != kind || lk_record[1] <= 3) fail(306);
}

void apply_unit_requests(std::int32_t unit) {
    if (!lk_opt.rename_pending && !lk_opt.delete_pending) return;
    for (std::int32_t r = lk_opt.requests_before_input; r < lk_requests.count(); ++r) {
        if (lk_requests[r].object != LK_REQ_UNIT) continue;
        if (lk_name(lk_requests[r].unit_name) != lk_name(lk_units[unit].name)) continue;
        std::int32_t m = lk_request_matches.alloc(1);
        lk_request_matches[m].unit = unit;
        lk_request_matches[m].next = lk_requests[r].result;
        lk_requests[r].result = m;
        ++lk_requests[r].match_count;
        if (lk_requests[r].operation == LK_REQ_DELETE) {
            lk_units[unit].state = -1;
        } else {
            lk_units[unit].name = lk_requests[r].new_name;
        }
    }
}

// ------------------------------------------------------------------ module header

void read_module_header(std::int32_t e) {
    next_record();
    if (kind_of() != objfmt::KIND_MODULE_HEADER ||
        (lk_record[2] & objfmt::kModuleTypeMask) != objfmt::kObjectModule)
        fail(306);
    Cursor c = body_cursor();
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
    if (units == 0) fail(307);
    bool extended = (mode & objfmt::kModeExtended) != 0;
    int asize = objfmt::mode_address_size(mode);
    LkLinkInfo& li = lk_link_info;
    if (!li.set) {
        if (asize != 2 && asize != 4) fail(306);
        // Pages are at most 32 bits wide and shifted within a 32-bit
        // address; other values cannot come from a sound module.
        if (page_width > 32 || page_shift > 31) fail(306);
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
        if (version != li.version) fail(331);
        if (cpu != li.cpu_code || extended != li.extended || asize != li.address_size ||
            width != li.address_width || (extended && page_width != li.page_width)) {
            fail(332);
        }
        if (extended && page_shift != li.page_shift) fail(306);
    }
    LkInputFile& in = lk_inputs[e];
    std::uint8_t entry_flag = c.u8();
    if (entry_flag == 1) {
        in.entry_mark = 1;
        // The entry point lies in one of the module's own units; a header
        // that names another unit is damaged.
        std::uint16_t entry_unit = c.u16();
        if (entry_unit >= units) fail(306);
        in.entry_unit = entry_unit + li.units_read;
        in.entry_section = c.u16();
        if (extended) in.entry_page = c.bytes(li.page_width / 8u);
        in.entry_address = c.addr();
    }
    std::string s1 = c.counted();
    std::string s2 = c.counted();
    std::string name = cut_name(c.counted());
    if (li.string1 < 0) {
        li.string1 = lk_pool_counted(s1);
        li.string2 = lk_pool_counted(s2);
        li.cpu_model = c.p < c.end ? lk_pool_counted(c.counted()) : lk_pool_counted("");
    }
    std::int32_t off = lk_pool_counted(name);
    lk_inputs[e].module_name = off;
    lk_inputs[e].unit_count = units;
    next_record();
    if (kind_of() == objfmt::KIND_MODULE_HEADER_MORE) next_record();
}

// ------------------------------------------------------------------ lists

void read_imports(std::int32_t unit, std::uint16_t count, bool in_use) {
    if (count == 0) return;
    start_list(objfmt::KIND_IMPORTS);
    ListReader list{objfmt::KIND_IMPORTS};
    std::int32_t first = -1;
    if (in_use) {
        first = lk_references.alloc(count);
        lk_units[unit].first_import = first;
        for (std::int32_t s : g_unit_referenced)
            if (s < lk_symbols.count()) lk_symbols[s].flags &= ~LK_SYM_UNIT_REFERENCE;
        g_unit_referenced.clear();
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t flag = list.u8();
        std::string name = cut_name(list.counted());
        if (!in_use) continue;
        if (lk_opt.rename_pending) name = lk_apply_to_reference(unit, name);
        std::uint8_t import_flags = flag & objfmt::IMPORT_FLAGS_MASK;
        std::int32_t s = lk_lookup_symbol(name);
        if (s < 0) {
            s = lk_last_created_symbol;
            lk_symbols[s].flags = LK_SYM_UNIT_REFERENCE | LK_SYM_REFERENCED;
            lk_symbols[s].import_flags = import_flags;
        } else if (lk_symbols[s].flags & LK_SYM_REFERENCED) {
            if (lk_symbols[s].flags & LK_SYM_UNIT_REFERENCE) fail(306);
            lk_symbols[s].flags |= LK_SYM_UNIT_REFERENCE;
        } else {
            if (!(lk_symbols[s].flags & LK_SYM_DEFINED)) {
                for (std::int32_t d = lk_symbols[s].next_definition; d >= 0; d = lk_symbols[d].next_definition) {
                    if (lk_symbols[d].flags & LK_SYM_DEFINED) {
                        s = d;
                        break;
                    }
                }
            }
            if (lk_symbols[s].flags & LK_SYM_UNIT_REFERENCE) fail(306);
            lk_symbols[s].flags |= LK_SYM_UNIT_REFERENCE | LK_SYM_REFERENCED;
            lk_symbols[s].import_flags = import_flags;
        }
        g_unit_referenced.push_back(s);
        lk_references[first + i].symbol = s;
        lk_references[first + i].used = 0;
    }
    list.finish();
}

void read_exports(std::int32_t unit, std::uint16_t count, bool in_use) {
    if (count == 0) return;
    start_list(objfmt::KIND_EXPORTS);
    ListReader list{objfmt::KIND_EXPORTS};
    std::int32_t added = 0;
    if (in_use) lk_units[unit].first_export = lk_exports.count();
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t section = static_cast<std::uint16_t>(list.bytes(2));
        std::uint8_t cls = list.u8() & objfmt::EXPORT_CLASS_MASK;
        std::uint32_t value = 0;
        std::int32_t abs_value = 0;
        std::uint8_t stored_len = 0;
        std::uint8_t stored[7] = {};
        bool absolute = false;
        if (cls == objfmt::EXPORT_SECTION_0 || cls == objfmt::EXPORT_SECTION) {
            value = list.bytes(static_cast<std::size_t>(lk_link_info.address_size));
        } else if (cls == objfmt::EXPORT_ABSOLUTE) {
            std::uint8_t n = list.u8();
            std::uint8_t k = 0;
            std::uint32_t v = host::read_be(n, [&] {
                std::uint8_t b = list.u8();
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
        std::string name = cut_name(list.counted());
        if (!in_use) continue;
        {
            std::string renamed;
            if (lk_apply_to_definition(unit, name, renamed) < 0) continue;
            name = renamed;
        }
        std::int32_t x = lk_exports.alloc(1);
        ++added;
        std::uint16_t abs_flag = absolute ? LK_SYM_ABSOLUTE : 0;
        std::int32_t s = lk_lookup_symbol(name);
        std::int32_t def;
        if (s < 0) {
            def = lk_last_created_symbol;
            lk_symbols[def].flags = static_cast<std::uint16_t>(LK_SYM_DEFINED | abs_flag);
            lk_exports[x].symbol = def;
        } else {
            std::int32_t defined = -1, last = s;
            for (std::int32_t d = s; d >= 0; d = lk_symbols[d].next_definition) {
                if (defined < 0 && (lk_symbols[d].flags & LK_SYM_DEFINED)) defined = d;
                last = d;
            }
            if (defined >= 0) {
                std::int32_t name_off = lk_symbols[s].name;
                def = lk_symbols.alloc(1);
                lk_definitions.alloc(1);
                lk_symbols[def].name = name_off;
                lk_symbols[def].flags = abs_flag;
                lk_symbols[last].next_definition = def;
                lk_exports[x].symbol = defined;
            } else {
                def = last;
                lk_symbols[def].flags |= static_cast<std::uint16_t>(LK_SYM_DEFINED | abs_flag);
                lk_exports[x].symbol = def;
            }
        }
        LkSymbol& sym = lk_symbols[def];
        sym.unit = unit;
        sym.abs_value = abs_value;
        sym.value_length = stored_len;
        for (int k = 0; k < 7; ++k) sym.value_bytes[k] = stored[k];
        lk_definitions[def].section = section;
        lk_definitions[def].cls = cls;
        lk_definitions[def].value = value;
    }
    if (in_use) lk_units[unit].export_count = added;
    list.finish();
}

// ------------------------------------------------------------------ units

bool duplicate_unit(std::int32_t e, std::string_view name) {
    auto named = g_units_by_name.find(std::string(name));
    if (named == g_units_by_name.end()) return false;
    for (std::int32_t u : named->second) {
        if (u >= lk_units.count()) continue;
        const LkUnit& other = lk_units[u];
        if (other.state != 0 || other.input < 0 || other.input >= e) continue;
        if (lk_inputs[other.input].exchange) continue;
        if (lk_name(other.name) == name) return true;
    }
    return false;
}

void read_unit(std::int32_t e) {
    if (kind_of() != objfmt::KIND_UNIT_HEADER) fail(306);
    Cursor c = body_cursor();
    c.u8();
    std::uint16_t sections = c.u16();
    std::uint16_t imports = c.u16();
    std::uint16_t exports = c.u16();
    std::string name = cut_name(c.counted());
    std::string tool = c.counted();
    std::string stamp(reinterpret_cast<const char*>(c.p), c.end - c.p >= 12 ? 12 : 0);
    if (lk_units.count() == 0) g_units_by_name.clear();
    std::int32_t u = lk_units.alloc(1);
    lk_units[u].input = e;
    lk_units[u].name = lk_pool_counted(name);
    if (lk_inputs[e].first_unit < 0) {
        lk_inputs[e].first_unit = u;
    } else {
        std::int32_t t = lk_inputs[e].first_unit;
        while (lk_units[t].next >= 0) t = lk_units[t].next;
        lk_units[t].next = u;
    }
    apply_unit_requests(u);
    if (lk_units[u].state == 0 && !lk_inputs[e].exchange &&
        duplicate_unit(e, lk_name(lk_units[u].name))) {
        std::string n(lk_name(lk_units[u].name));
        lk_report(LK_INFO_DUPLICATE_UNIT, n.c_str(), g_file.c_str());
        lk_units[u].state = -1;
    }
    g_units_by_name[std::string(lk_name(lk_units[u].name))].push_back(u);
    bool in_use = lk_units[u].state == 0;
    lk_units[u].section_count = sections;
    lk_units[u].import_count = imports;
    lk_units[u].export_count = exports;
    if (in_use) {
        lk_units[u].tool = lk_pool_counted(tool);
        for (std::size_t k = 0; k < stamp.size() && k < 12; ++k) lk_units[u].time_stamp[k] = stamp[k];
        lk_units[u].cpp = tool == "CPP_KT" ? 1 : 0;
    }
    ++lk_link_info.units_read;
    next_record();
    if (kind_of() == objfmt::KIND_UNIT_HEADER_MORE) next_record();
    std::int32_t last_piece = -1;
    for (std::uint16_t s = 0; s < sections; ++s) {
        if (kind_of() != objfmt::KIND_SECTION) fail(306);
        if (in_use) {
            Cursor sc = body_cursor();
            std::uint8_t type = sc.u8();
            std::uint32_t page = 0;
            if (lk_link_info.extended) page = sc.bytes(lk_link_info.page_width / 8u);
            std::uint32_t start = sc.addr();
            std::uint32_t size = sc.addr();
            std::uint32_t align = sc.addr();
            std::uint32_t attrs = sc.bytes(3);
            std::string sname = cut_name(sc.counted());
            std::int32_t p = lk_pieces.alloc(1);
            LkPiece& piece = lk_pieces[p];
            piece.relocatable = static_cast<std::uint16_t>(type << 8);
            piece.unit = u;
            piece.start = lk_link_info.extended ? (start | (page << 16)) : start;
            piece.size = size;
            piece.alignment = align;
            piece.attributes = attrs;
            piece.name = lk_pool_counted(sname);
            if (last_piece < 0) lk_units[u].first_piece = p;
            else lk_pieces[last_piece].next_in_unit = p;
            last_piece = p;
        }
        next_record();
        if (kind_of() == objfmt::KIND_SECTION_MORE) next_record();
    }
    read_imports(u, imports, in_use);
    read_exports(u, exports, in_use);
    if (!in_use) {
        lk_units[u].first_piece = -1;
        lk_units[u].first_import = -1;
        lk_units[u].first_export = -1;
    }
}

// ------------------------------------------------------------------ EXCLUDE scan

void mark_imports_in_relocations(std::int32_t unit) {
    std::size_t p = 2;
    std::size_t end = lk_record_end;
    std::size_t a = static_cast<std::size_t>(lk_link_info.address_size);
    auto at = [&](std::size_t i) -> std::uint8_t {
        if (i >= end) fail(306);
        return lk_record[i];
    };
    while (p < end) {
        std::uint8_t kind = at(p);
        std::size_t fixed = 2u * static_cast<std::size_t>(objfmt::fix_ranges(kind)) + a;
        p += 1 + fixed;
        std::size_t len = at(p);
        ++p;
        std::size_t stop = p + len;
        if (stop > end) fail(306);
        while (p < stop) {
            std::uint8_t b = at(p);
            int operand = objfmt::rx_operand_bytes(b);
            if (b == objfmt::RX_IMPORT) {
                if (p + 2 >= end) fail(306);
                std::uint16_t n = host::get_be16(&lk_record[p + 1]);
                if (unit >= 0 && n < lk_units[unit].import_count && lk_units[unit].first_import >= 0) {
                    lk_references[lk_units[unit].first_import + n].used = 1;
                }
                p += 3;
            } else if (operand == objfmt::kRxSized) {
                p += 2 + at(p + 1);
            } else if (operand >= 0) {
                p += 1 + static_cast<std::size_t>(operand);
            } else {
                fail(306);
            }
        }
        if (p != stop) fail(306);
    }
}

void scan_used_imports(std::int32_t e) {
    std::uint8_t previous = 0;
    bool selected = false;
    std::int32_t unit = -1;
    bool skip = false;
    for (;;) {
        std::uint8_t k = kind_of();
        if (k == objfmt::KIND_SECTION_SELECT) {
            if (previous == objfmt::KIND_SECTION_SELECT) fail(306);
            Cursor c = body_cursor();
            std::uint16_t n = c.u16();
            unit = -1;
            std::int32_t u = lk_inputs[e].first_unit;
            for (std::uint16_t i = 0; u >= 0 && i < n; ++i) u = lk_units[u].next;
            unit = u;
            skip = unit < 0 || lk_units[unit].state != 0;
            selected = true;
        } else if (k == objfmt::KIND_DATA) {
            if (!selected || previous == objfmt::KIND_RELOCATION) fail(306);
        } else if (k == objfmt::KIND_RELOCATION) {
            if (previous == objfmt::KIND_SECTION_SELECT) fail(306);
            if (!skip) mark_imports_in_relocations(unit);
        } else if (k == objfmt::KIND_DEBUG_SECTIONS || k == objfmt::KIND_END) {
            return;
        } else {
            fail(306);
        }
        previous = k;
        next_record();
    }
}

void read_one(std::int32_t e) {
    lk_inputs[e].first_unit = -1;
    next_record();
    if (kind_of() != objfmt::KIND_PRESENCE) fail(306);
    read_module_header(e);
    std::int32_t units = lk_inputs[e].unit_count;
    for (std::int32_t i = 0; i < units; ++i) read_unit(e);
    lk_inputs[e].data_offset = static_cast<std::uint32_t>(lk_record_offset);
    if (lk_opt.exclude == 1 && kind_of() == objfmt::KIND_SECTION_SELECT) scan_used_imports(e);
}

} // namespace

std::int32_t lk_lookup_symbol(std::string_view name) {
    std::int32_t found = lk_hashed_symbol(name);
    if (found >= 0) return found;
    std::int32_t off = lk_pool_counted(name);
    std::int32_t s = lk_symbols.alloc(1);
    lk_definitions.alloc(1);
    lk_symbols[s].name = off;
    lk_hash_enter(s);
    lk_last_created_symbol = s;
    return -1;
}

void lk_add_to_symbol_list(std::int32_t symbol) {
    std::int32_t k = lk_search_list.alloc(1);
    lk_search_list[k].symbol = symbol;
    lk_search_list[k].next = -1;
    if (lk_search_list_tail >= 0) lk_search_list[lk_search_list_tail].next = k;
    else lk_search_list_head = k;
    lk_search_list_tail = k;
}

void lk_read_objects(std::int32_t first, std::int32_t count) {
    std::FILE* fp = nullptr;
    for (std::int32_t e = first; e < first + count; ++e) {
        g_file = lk_text(lk_inputs[e].file);
        bool continuing = fp != nullptr;
        if (!continuing) {
            fp = host::open_read(g_file, true);
            if (!fp) lk_fatal(302, g_file.c_str());
        }
        lk_input_stream = fp;
        if (lk_inputs[e].kind == LK_INPUT_MEMBER) {
            if (std::fseek(fp, static_cast<long>(lk_inputs[e].member_offset), SEEK_SET) != 0) fail(303);
        }
        read_one(e);
        bool keep_open = lk_inputs[e].kind == LK_INPUT_MEMBER && lk_inputs[e].next_member == e + 1 &&
                         e + 1 < first + count;
        if (!keep_open) {
            lk_input_stream = nullptr;
            int r = std::fclose(fp);
            fp = nullptr;
            if (r != 0) fail(305);
        }
    }
}
