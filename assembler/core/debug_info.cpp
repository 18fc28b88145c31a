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
#include "host/full_path.h"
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
    bool struct_complete = false;   // the structured statement's last line was delivered
    std::vector<bool> line_files;   // file numbers that only a LINE directive named
    std::uint32_t count = 0;
    // Where the pending entry was opened: its statement line and location.
    std::uint32_t open_stmt = 0;
    AsValue open_loc;
    const SectionRec* open_section = nullptr;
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

// The location of an entry part: its offset from the section start and,
// with OPTIMIZE, the section and its current size-optimisation item, through
// which the offset is translated at the end.
void put_location(Bytes& b)
{
    AsValue off = section_offset(g_sect.loc);
    host::put_be32(b, off.hi);
    host::put_be32(b, off.lo);
    if (g_opt.optimize) {
        host::put_be32(b, g_sect.current ? g_sect.current->id : 0xFFFFFFFFu);
        host::put_be32(b, static_cast<std::uint32_t>(g_sect.current ? as_sdi_current_item() : -1));
    }
}

void close_part()
{
    Bytes b;
    put_location(b);
    write_part(b);
    g_le.pending = 0;
    g_le.struct_complete = false;
}

// The final offset of an entry part read back from the scratch file.
std::uint64_t read_location(const std::uint8_t* p)
{
    std::uint64_t off = (std::uint64_t{host::get_be32(p)} << 32) | host::get_be32(p + 4);
    if (!g_opt.optimize) return off;
    std::uint32_t id = host::get_be32(p + 8);
    auto item = static_cast<std::int32_t>(host::get_be32(p + 12));
    if (id >= g_sect.store.size() || item < 0) return off;
    const SectionRec* s = g_sect.store[id].get();
    std::int64_t start = s->absolute() ? s->start.s64() : 0;
    AsValue final_loc = as_sdi_map(item, AsValue::of(static_cast<std::int64_t>(off) + start));
    return static_cast<std::uint64_t>(final_loc.s64() - start);
}

// The absolute form of a file name; the name as written when that form is
// longer than 251 characters.
std::string absolute_name(const std::string& name, bool& too_long)
{
    std::string out = host::full_path(name);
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
    if (g_src.line_kind == 1) return;
    if (g_le.line_state == 2) return;
    if (g_le.pending != 0) {
        // A label defined on a structured statement or a call opened a
        // statement entry at this very place: the expansion's entry takes
        // it over. Any other open entry goes on covering this statement;
        // the scratch file always holds opening and closing parts in pairs.
        if (g_le.pending == 1 && kind != 1 && g_le.open_stmt == g_run.stmt_lines &&
            g_le.open_section == s && g_le.open_loc.hi == g_sect.loc.hi &&
            g_le.open_loc.lo == g_sect.loc.lo) {
            g_le.pending = kind;
            g_le.struct_complete = false;
        }
        return;
    }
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
    host::put_be16(b, g_src.stmt_source_line);
    host::put_be16(b, g_run.stmt_lines);
    host::put_be16(b, g_sect.current_number);
    put_location(b);
    write_part(b);
    g_le.open_stmt = g_run.stmt_lines;
    g_le.open_loc = g_sect.loc;
    g_le.open_section = s;
    g_le.struct_complete = false;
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

void as_obj_line_structured_complete()
{
    g_le.struct_complete = true;
}

void as_obj_line_structured_end()
{
    if (g_le.pending == 3 && g_le.struct_complete) close_part();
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

void as_debug_line_position(std::uint32_t, std::uint16_t file)
{
    as_obj_line_end(true);
    g_le.line_state = 1;
    std::uint16_t current = g_inc.depth > 0 ? g_inc.levels[g_inc.depth].file_number : g_src.file_number;
    if (file != current) {
        if (g_le.line_files.size() <= file) g_le.line_files.resize(file + 1u);
        g_le.line_files[file] = true;
    }
}

std::uint32_t as_debug_line_entries() { return g_le.count; }

int as_debug_pending_kind() { return g_le.pending; }

bool as_debug_symbols_present()
{
    for (std::size_t i = 0, n = as_symbol_count(); i < n; ++i)
        if (symbol_form(as_symbol_by_index(static_cast<std::uint32_t>(i))) != FORM_NONE) return true;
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
    // Source and include files only: a LINE directive's name keeps its
    // written form in the same way, without a warning.
    for (std::size_t i = 0; i < g_src.file_names.size(); ++i) {
        if (i < g_le.line_files.size() && g_le.line_files[i]) continue;
        bool too_long = false;
        absolute_name(g_src.file_names[i], too_long);
        if (too_long) out.push_back(g_src.file_names[i]);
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
    for (SymbolNode* s : as_sym_chain_order(symbol_qualifies)) {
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
    // Closing scope.
    {
        Bytes b = {0x80};
        objfmt::append_record(out, objfmt::KIND_DEBUG_SCOPE | objfmt::kLastFlag, b);
    }
    // Lines: only when some entry was written (the presence byte of the
    // line records says the same).
    if (!g_le.made || g_le.count == 0) return;
    if (g_le.file) {
        std::FILE* f = g_le.file;
        g_le.file = nullptr;
        if (std::fclose(f) != 0) as_fatal(905);
    }
    std::FILE* f = host::open_read(g_le.name, true);
    if (!f) as_fatal(905);
    const std::size_t open_size = g_opt.optimize ? 24 : 16;
    const std::size_t close_size = g_opt.optimize ? 16 : 8;
    objfmt::RunWriter run(out, objfmt::KIND_DEBUG_LINES);
    Bytes head;
    host::put_be16(head, g_le.count);
    run.put(head);
    for (std::uint32_t i = 0; i < g_le.count; ++i) {
        std::uint8_t open[24], close[16];
        if (std::fread(open, 1, open_size, f) != open_size || std::fread(close, 1, close_size, f) != close_size) {
            std::fclose(f);
            as_fatal(905);
        }
        Bytes item;
        item.insert(item.end(), open, open + 4);
        item.insert(item.end(), open + 6, open + 8);
        objfmt::put_addr(item, read_location(open + 8), a);
        objfmt::put_addr(item, read_location(close), a);
        host::put_be16(item, 0);
        run.put(item);
    }
    std::fclose(f);
    Bytes tail = {0x10, 0x01};
    run.put(tail);
    run.flush();
}
