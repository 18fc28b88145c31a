// Debug information at the end of an object module: sections, files, one
// scope, symbols and the source-line table. Line entries are gathered in
// pass 1 in a scratch file ("B" + five digits of the process id + ".TMP"),
// created exclusively and removed at the end of every run.
#include "assembler/core/object_writer.h"

#include <cstdio>

#include "assembler/core/cpu.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"

using objfmt::Bytes;

namespace {

struct LineEntries {
    std::FILE* file = nullptr;
    std::string name;
    bool made = false;
    int pending = 0;          // 0 none, 1 statement, 2 expansion, 3 structured, 4 LINE
    int line_state = 0;       // 0 none, 1 LINE read, 2 its entry written
    std::uint32_t count = 0;
} g_le;

unsigned addr_size() { return as_address_size(); }

AsValue section_offset(AsValue loc)
{
    const SectionRec* s = g_sect.current;
    if (s && s->absolute()) return AsValue::of(loc.s64() - s->start.s64());
    return loc;
}

void write_part(const Bytes& b)
{
    if (!g_le.file || std::fwrite(b.data(), 1, b.size(), g_le.file) != b.size()) as_fatal(905);
}

void close_part()
{
    Bytes b;
    AsValue off = section_offset(g_sect.loc);
    host::put_be32(b, off.hi);
    host::put_be32(b, off.lo);
    write_part(b);
    g_le.pending = 0;
}

// The absolute form of a file name; the name as written when that form is
// longer than 251 characters.
std::string absolute_name(const std::string& name, bool& too_long)
{
    std::string path = host::is_absolute(name) ? host::normalise(name)
                                               : host::join(host::current_directory(), host::normalise(name));
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    too_long = out.size() > 251;
    return too_long ? name : out;
}

std::string register_name(AsValue mask)
{
    auto low_bit = [](std::uint32_t byte) {
        int n = 0;
        while (n < 8 && !(byte & (1u << n))) ++n;
        return n;
    };
    std::uint32_t lng = mask.hi & 0xFF;
    std::uint32_t ext = (mask.lo >> 24) & 0xFF;
    std::uint32_t word = (mask.lo >> 16) & 0xFF;
    std::uint32_t low = (mask.lo >> 8) & 0xFF;
    std::uint32_t high = mask.lo & 0xFF;
    if (lng) return "ER" + std::to_string(low_bit(lng));
    if (ext) return "E" + std::to_string(low_bit(ext));
    if (word) return "R" + std::to_string(low_bit(word));
    if (low) return "R" + std::to_string(low_bit(low)) + "L";
    return "R" + std::to_string(low_bit(high)) + "H";
}

enum SymForm { FORM_NONE, FORM_IMPORT, FORM_REGISTER, FORM_LABEL, FORM_ABS_EQU };

// What a symbol is for the debug records, before the definition-line and
// generated-label tests.
SymForm symbol_form(const SymbolNode* s)
{
    std::uint32_t f = s->flags;
    if (!(f & SYM_DEBUG)) return FORM_NONE;
    if (f & (SYM_ASSIGN | SYM_BIT | SYM_REG_LIST)) return FORM_NONE;
    if ((f & SYM_IMPORTED) && !(f & SYM_DEFINED)) {
        if (g_opt.import_mode == 1 && !s->referenced) return FORM_NONE;
        return FORM_IMPORT;
    }
    if (f & SYM_REG_ALIAS) return (f & SYM_REG_SINGLE) ? FORM_REGISTER : FORM_NONE;
    if (!(f & SYM_DEFINED)) return FORM_NONE;
    SymForm form;
    if (f & SYM_SECTION) form = FORM_LABEL;
    else if (f & SYM_EQU) form = s->section ? FORM_LABEL : FORM_ABS_EQU;
    else {
        const std::uint32_t allowed = SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL | SYM_DEBUG |
                                      SYM_MULTIPLE | SYM_DEFINED | SYM_GENERATED;
        if (f & ~allowed) return FORM_NONE;
        form = FORM_LABEL;
    }
    if (form == FORM_LABEL && s->section && s->section->kind() == SECT_DUMMY) return FORM_NONE;
    return form;
}

bool symbol_qualifies(const SymbolNode* s)
{
    return symbol_form(s) != FORM_NONE && !(s->flags & SYM_GENERATED) && s->def_source_line != 0;
}

} // namespace

void as_debug_reset()
{
    if (g_le.file) std::fclose(g_le.file);
    g_le = LineEntries{};
}

void as_obj_line_entry(int kind)
{
    if (g_run.pass != 1) return;
    const SectionRec* s = g_sect.current;
    if (s && s->kind() == SECT_DUMMY) return;
    if (g_src.line_kind == 1 && kind == 1) return;
    if (g_le.line_state == 2) return;
    // An entry already open goes on covering this statement; the scratch
    // file always holds opening and closing parts in pairs.
    if (g_le.pending != 0) return;
    if (!as_object_wanted() || !as_debug_wanted()) return;
    if (!g_le.made) {
        g_le.name = as_output_name(4);
        g_le.file = host::create_exclusive(g_le.name, true);
        if (!g_le.file) as_fatal(905);
        host::register_scratch(g_le.name);
        g_le.made = true;
    }
    if (g_run.stmt_lines >= 65536 || g_le.count >= 65535) {
        as_msg_at_line(109);
        return;
    }
    ++g_le.count;
    Bytes b;
    host::put_be16(b, g_src.stmt_file);
    host::put_be16(b, g_src.line_kind == 1 ? 0 : g_src.stmt_source_line);
    host::put_be16(b, g_run.stmt_lines);
    host::put_be16(b, g_sect.current_number);
    AsValue off = section_offset(g_sect.loc);
    host::put_be32(b, off.hi);
    host::put_be32(b, off.lo);
    write_part(b);
    if (g_le.line_state == 1) {
        g_le.pending = 4;
        g_le.line_state = 2;
    } else {
        g_le.pending = kind;
    }
}

void as_obj_line_end_statement()
{
    if (g_le.pending == 1 && g_src.line_kind != 1) close_part();
}

void as_obj_line_expansion_end(bool)
{
    if (g_le.pending == 2) close_part();
}

void as_obj_line_end(bool)
{
    g_le.line_state = 0;
    if (g_le.pending == 4) close_part();
}

void as_debug_close_entry()
{
    as_obj_line_end(true);
    as_obj_line_expansion_end(true);
    if (g_le.pending == 1 || g_le.pending == 3) close_part();
}

void as_debug_line_position(std::uint32_t, std::uint16_t)
{
    as_obj_line_end(true);
    g_le.line_state = 1;
}

std::uint32_t as_debug_line_entries() { return g_le.count; }

int as_debug_pending_kind() { return g_le.pending; }

bool as_debug_symbols_present()
{
    for (int chain = 0; chain < 64; ++chain)
        for (SymbolNode* s = as_sym_chain(chain); s; s = s->hash_next)
            if (symbol_form(s) != FORM_NONE) return true;
    return false;
}

void as_debug_remove_scratch()
{
    if (g_le.file) {
        std::fclose(g_le.file);
        g_le.file = nullptr;
    }
    if (g_le.made) {
        host::remove_file(g_le.name);
        host::unregister_scratch(g_le.name);
        g_le.made = false;
    }
}

std::vector<std::string> as_debug_long_names()
{
    std::vector<std::string> out;
    for (const std::string& n : g_src.file_names) {
        bool too_long = false;
        absolute_name(n, too_long);
        if (too_long) out.push_back(n);
    }
    return out;
}

void as_debug_write(Bytes& out)
{
    unsigned a = addr_size();
    // Sections.
    {
        Bytes b;
        b.push_back(0x58);
        host::put_be16(b, 0);
        host::put_be16(b, as_obj_section_count());
        for (const SectionRec* s : g_sect.list) {
            if (s->kind() == SECT_DUMMY) continue;
            host::put_be16(b, s->number);
            AsValue end = as_section_final_end(s);
            AsValue size = s->absolute() ? AsValue::of(end.s64() - s->start.s64()) : end;
            objfmt::put_addr(b, s->absolute() ? s->start.u64() : 0, a);
            objfmt::put_addr(b, size.u64(), a);
        }
        objfmt::put_counted(b, "A_Q5P");
        b.insert(b.end(), g_opt.time_stamp.begin(), g_opt.time_stamp.end());
        objfmt::append_split(out, objfmt::KIND_DEBUG_SECTIONS, b);
    }
    // Files.
    {
        objfmt::RunWriter run(out, objfmt::KIND_DEBUG_FILES);
        Bytes head = {0x10, 0x01};
        host::put_be16(head, static_cast<std::uint32_t>(g_src.file_names.size()));
        run.put(head);
        for (const std::string& n : g_src.file_names) {
            bool too_long = false;
            Bytes item;
            item.push_back(0);
            objfmt::put_counted(item, absolute_name(n, too_long));
            run.put(item);
        }
        run.flush();
    }
    // Scope.
    {
        Bytes b = {0x00, 0x00, 0x00, 0x00};
        objfmt::put_addr(b, 0, a);
        objfmt::put_addr(b, 0, a);
        b.push_back(0x00);
        b.push_back(0x10);
        b.push_back(0x01);
        objfmt::append_record(out, objfmt::KIND_DEBUG_SCOPE | objfmt::kLastFlag, b);
    }
    // Symbols.
    std::uint32_t serial = 0;
    for (int chain = 0; chain < 64; ++chain) {
        for (SymbolNode* s = as_sym_chain(chain); s; s = s->hash_next) {
            if (!symbol_qualifies(s)) continue;
            if (serial >= 65535) as_fatal(909);
            if (s->def_source_line > 65535) as_fatal(910);
            ++serial;
            SymForm form = symbol_form(s);
            Bytes b;
            b.push_back(form == FORM_ABS_EQU ? 0x1E : 0x03);
            host::put_be16(b, serial);
            objfmt::put_counted(b, s->name);
            host::put_be16(b, 0);
            AsValue v = g_opt.optimize ? as_sdi_symbol_value(s) : s->value;
            switch (form) {
            case FORM_IMPORT:
                b.push_back(0x03);
                objfmt::put_addr(b, 0, a);
                objfmt::put_counted(b, s->name);
                break;
            case FORM_REGISTER:
                b.push_back(0x01);
                objfmt::put_addr(b, 0, a);
                objfmt::put_counted(b, register_name(s->value));
                break;
            case FORM_LABEL: {
                bool exported = (s->flags & SYM_EXPORTED) != 0;
                std::uint8_t cls = exported ? 0x02
                                   : (s->section && s->section->kind() == SECT_COMMON) ? 0x05 : 0x04;
                b.push_back(cls);
                objfmt::put_addr(b, 0, a);
                host::put_be16(b, s->section ? s->section->number : 0);
                std::uint64_t off = v.u64();
                if (s->section && s->section->absolute()) off -= s->section->start.u64();
                objfmt::put_addr(b, off, a);
                if (exported) objfmt::put_counted(b, s->name);
                break;
            }
            case FORM_ABS_EQU:
                b.push_back(0x04);
                host::put_be32(b, v.lo);
                b.push_back(0x03);
                objfmt::put_addr(b, 4, a);
                b.push_back(0x3F);
                break;
            default:
                break;
            }
            host::put_be16(b, s->def_file);
            host::put_be16(b, s->def_source_line);
            b.push_back(0x10);
            b.push_back(0x01);
            objfmt::append_split(out, objfmt::KIND_DEBUG_SYMBOL, b);
        }
    }
    // Closing scope.
    {
        Bytes b = {0x80};
        objfmt::append_record(out, objfmt::KIND_DEBUG_SCOPE | objfmt::kLastFlag, b);
    }
    // Lines.
    if (!g_le.made) return;
    if (g_le.file) {
        std::FILE* f = g_le.file;
        g_le.file = nullptr;
        if (std::fclose(f) != 0) as_fatal(905);
    }
    std::FILE* f = host::open_read(g_le.name, true);
    if (!f) as_fatal(905);
    objfmt::RunWriter run(out, objfmt::KIND_DEBUG_LINES);
    Bytes head;
    host::put_be16(head, g_le.count);
    run.put(head);
    for (std::uint32_t i = 0; i < g_le.count; ++i) {
        std::uint8_t open[16], close[8];
        if (std::fread(open, 1, 16, f) != 16 || std::fread(close, 1, 8, f) != 8) {
            std::fclose(f);
            as_fatal(905);
        }
        Bytes item;
        item.insert(item.end(), open, open + 4);
        item.insert(item.end(), open + 6, open + 8);
        std::uint64_t start = (std::uint64_t{host::get_be32(open + 8)} << 32) | host::get_be32(open + 12);
        std::uint64_t end = (std::uint64_t{host::get_be32(close)} << 32) | host::get_be32(close + 4);
        objfmt::put_addr(item, start, a);
        objfmt::put_addr(item, end, a);
        host::put_be16(item, 0);
        run.put(item);
    }
    std::fclose(f);
    Bytes tail = {0x10, 0x01};
    run.put(tail);
    run.flush();
}
