// Debug information at the end of an object module: sections, files, one
// scope, symbols and the source-line table. Line entries are gathered in
// pass 1 in a scratch file ("B" + five digits of the process id + ".TMP"),
// created exclusively and removed at the end of every run.
#include "assembler/core/object_writer.h"
#include "assembler/core/run.h"

#include <cstdio>

#include "assembler/core/cpu.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"
#include "host/full_path.h"
#include "host/host.h"
#include "objfmt/items.h"

using objfmt::Bytes;

namespace {

struct LineEntries {
    // Open only while entries are being gathered; as_debug_write closes it and reads the file back
    // through a handle of its own.
    std::FILE* file = nullptr;
    std::string name;
    // Says that the scratch file exists on disk, which stays true after `file` is closed. Its
    // removal depends on this flag, not on the handle.
    bool made = false;
    int pending = 0;          // 0 none, 1 statement, 2 expansion, 3 structured, 4 LINE
    int line_state = 0;       // 0 none, 1 LINE read, 2 its entry written
    bool struct_complete = false;   // the structured statement's last line was delivered
    std::vector<bool> line_files;   // file numbers that only a LINE directive named
    // Counts the entries opened. It is written to the module as a 16-bit number and also tells the
    // reading loop how many pairs to expect.
    std::uint32_t count = 0;
    // Where the pending entry was opened: its statement line and location.
    std::uint32_t open_stmt = 0;
    AsValue open_loc;
    const SectionRec* open_section = nullptr;
};
}  // namespace

struct AsDebugPart : LineEntries {};
void AsPartFree::operator()(AsDebugPart* p) const { delete p; }
void as_make_part(AsPart<AsDebugPart>& p) { p.reset(new AsDebugPart); }

namespace {

unsigned addr_size(AsRun& as) { return as_address_size(as); }

// In an absolute section the start address is taken off: location 0x1010 with a start of 0x1000
// gives 0x10. In other sections the location is already the offset.
AsValue section_offset(AsRun& as, AsValue loc)
{
    const SectionRec* s = as.sect.current;
    if (s && s->absolute()) return AsValue::of(loc.s64() - s->start.s64());
    return loc;
}

// A missing handle and a short write both end the run, as a gap in the file would shift every part
// behind it.
void write_part(AsRun& as, const Bytes& b)
{
    if (!as.debug->file || std::fwrite(b.data(), 1, b.size(), as.debug->file) != b.size()) as_fatal(as, 905);
}

// The location of an entry part: its offset from the section start and,
// with OPTIMIZE, the section and its current size-optimisation item, through
// which the offset is translated at the end.
void put_location(AsRun& as, Bytes& b)
{
    AsValue off = section_offset(as, as.sect.loc);
    host::put_be32(b, off.hi);
    host::put_be32(b, off.lo);
    if (as.opt.optimize) {
        // Without a current section the id is 0xFFFFFFFF, and without an item the number is -1.
        // read_location recognises both and returns the offset untranslated. A part takes 8 bytes,
        // or 16 with OPTIMIZE.
        host::put_be32(b, as.sect.current ? as.sect.current->id : 0xFFFFFFFFu);
        host::put_be32(b, static_cast<std::uint32_t>(as.sect.current && as.placement.current_item
                                                         ? as.placement.current_item(as) : -1));
    }
}

// A closing part is nothing but a location. Callers must test `pending` first: a closing part
// without its opening one would put the whole file out of step.
void close_part(AsRun& as)
{
    Bytes b;
    put_location(as, b);
    write_part(as, b);
    as.debug->pending = 0;
    as.debug->struct_complete = false;
}

// The final offset of an entry part read back from the scratch file.
std::uint64_t read_location(AsRun& as, const std::uint8_t* p)
{
    std::uint64_t off = (std::uint64_t{host::get_be32(p)} << 32) | host::get_be32(p + 4);
    if (!as.opt.optimize) return off;
    std::uint32_t id = host::get_be32(p + 8);
    auto item = static_cast<std::int32_t>(host::get_be32(p + 12));
    if (id >= as.sect.store.size() || item < 0 || !as.placement.item_location) return off;
    // item_location works on locations while the file holds offsets, so the section start is added
    // before the call and taken off after it. With a start of 0x1000, offset 0x20 goes in as
    // 0x1020; if 0x101C comes back, the result is 0x1C.
    const SectionRec* s = as.sect.store[id].get();
    std::int64_t start = s->absolute() ? s->start.s64() : 0;
    AsValue final_loc = as.placement.item_location(as, item, AsValue::of(static_cast<std::int64_t>(off) + start));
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
    // Gives the number of the lowest bit set, or 8 for a byte of 0. The mask must therefore hold a
    // register, which symbol_form ensures by letting through only aliases marked SYM_REG_SINGLE.
    auto low_bit = [](std::uint32_t byte) {
        int n = 0;
        while (n < 8 && !(byte & (1u << n))) ++n;
        return n;
    };
    // Each register form has its own byte of the mask, and the first one that is not 0 decides the
    // spelling. A low word of 0x00040000 has bit 2 set in the third byte and gives R2; 0x00000800
    // gives R3L.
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
SymForm symbol_form(AsRun& as, const SymbolNode* s)
{
    std::uint32_t f = s->flags;
    if (!(f & SYM_DEBUG)) return FORM_NONE;
    if (f & (SYM_ASSIGN | SYM_BIT | SYM_REG_LIST)) return FORM_NONE;
    // In import mode 1 an imported symbol that was never referenced gets no record.
    if ((f & SYM_IMPORTED) && !(f & SYM_DEFINED)) {
        if (as.opt.import_mode == 1 && !s->referenced) return FORM_NONE;
        return FORM_IMPORT;
    }
    if (f & SYM_REG_ALIAS) return (f & SYM_REG_SINGLE) ? FORM_REGISTER : FORM_NONE;
    if (!(f & SYM_DEFINED)) return FORM_NONE;
    SymForm form;
    if (f & SYM_SECTION) form = FORM_LABEL;
    else if (f & SYM_EQU) form = s->section ? FORM_LABEL : FORM_ABS_EQU;
    else {
        // A plain label may carry only these flags. Any other flag marks a kind of symbol that the
        // records below have no form for.
        const std::uint32_t allowed = SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL | SYM_DEBUG |
                                      SYM_MULTIPLE | SYM_DEFINED | SYM_GENERATED;
        if (f & ~allowed) return FORM_NONE;
        form = FORM_LABEL;
    }
    // Dummy sections are left out of the section list, so a label in one would refer to a section
    // that the module does not describe.
    if (form == FORM_LABEL && s->section && s->section->kind() == SECT_DUMMY) return FORM_NONE;
    return form;
}

// Narrower than symbol_form: symbols generated by the assembler and those without a definition
// line are dropped, because each record has to name a source line.
bool symbol_qualifies(AsRun& as, const SymbolNode* s)
{
    return symbol_form(as, s) != FORM_NONE && !(s->flags & SYM_GENERATED) && s->def_source_line != 0;
}

} // namespace

// Closes the handle but deletes nothing, and the new part no longer knows the file's name.
// as_debug_remove_scratch therefore has to come first.
void as_debug_reset(AsRun& as)
{
    if (as.debug->file) std::fclose(as.debug->file);
    as_make_part(as.debug);
}

void as_obj_line_entry(AsRun& as, int kind)
{
    if (as.status.pass != 1) return;
    const SectionRec* s = as.sect.current;
    if (s && s->kind() == SECT_DUMMY) return;
    if (as.src.line_kind == 1) return;
    // The entry of a LINE directive has been written and covers the statements that follow, so
    // they open none of their own until as_obj_line_end resets the state.
    if (as.debug->line_state == 2) return;
    if (as.debug->pending != 0) {
        // A label defined on a structured statement or a call opened a
        // statement entry at this very place: the expansion's entry takes
        // it over. Any other open entry goes on covering this statement;
        // the scratch file always holds opening and closing parts in pairs.
        if (as.debug->pending == 1 && kind != 1 && as.debug->open_stmt == as.status.stmt_lines &&
            as.debug->open_section == s && as.debug->open_loc.hi == as.sect.loc.hi &&
            as.debug->open_loc.lo == as.sect.loc.lo) {
            as.debug->pending = kind;
            as.debug->struct_complete = false;
        }
        return;
    }
    if (!as_object_wanted(as) || !as_debug_wanted(as)) return;
    // The file is created with the first entry, so a run without line entries leaves none behind.
    // It is registered as scratch at once, before anything is written to it.
    if (!as.debug->made) {
        as.debug->name = as_output_name(as, 4);
        as.debug->file = host::create_exclusive(as.debug->name, true);
        if (!as.debug->file) as_fatal(as, 905);
        host::register_scratch(as.debug->name);
        as.debug->made = true;
    }
    // Statement number and entry count are both stored in 16 bits. Beyond that message 109 is
    // given and no entry is opened, so no closing part will follow either.
    if (as.status.stmt_lines >= 65536 || as.debug->count >= 65535) {
        as_msg_at_line(as, 109);
        return;
    }
    ++as.debug->count;
    Bytes b;
    // The fixed part of an opening is eight bytes: file, source line, statement number and section
    // number, two bytes each. as_debug_write picks them out by these offsets.
    host::put_be16(b, as.src.stmt_file);
    host::put_be16(b, as.src.stmt_source_line);
    host::put_be16(b, as.status.stmt_lines);
    host::put_be16(b, as.sect.current_number);
    put_location(as, b);
    write_part(as, b);
    // Place and statement are remembered so that a later call for the same statement can take the
    // entry over instead of opening a second one.
    as.debug->open_stmt = as.status.stmt_lines;
    as.debug->open_loc = as.sect.loc;
    as.debug->open_section = s;
    as.debug->struct_complete = false;
    // The first entry after a LINE directive gets kind 4 whatever the caller asked for, so the
    // ends of statements and expansions leave it open.
    if (as.debug->line_state == 1) {
        as.debug->pending = 4;
        as.debug->line_state = 2;
    } else {
        as.debug->pending = kind;
    }
}

void as_obj_line_end_statement(AsRun& as)
{
    if (as.debug->pending == 1 && as.src.line_kind != 1) close_part(as);
}

void as_obj_line_expansion_end(AsRun& as, bool)
{
    if (as.debug->pending == 2) close_part(as);
}

void as_obj_line_structured_complete(AsRun& as)
{
    // Only makes a note. The entry stays open until as_obj_line_structured_end, so that it takes
    // in whatever is still generated for the last line.
    as.debug->struct_complete = true;
}

void as_obj_line_structured_end(AsRun& as)
{
    if (as.debug->pending == 3 && as.debug->struct_complete) close_part(as);
}

void as_obj_line_end(AsRun& as, bool)
{
    // Reset even when no entry is open, otherwise the statements after a LINE block would go on
    // being skipped.
    as.debug->line_state = 0;
    if (as.debug->pending == 4) close_part(as);
}

void as_debug_close_entry(AsRun& as)
{
    // Covers all four kinds between these calls. Closing sets `pending` to 0, so the tests that
    // follow fail and at most one closing part is written.
    as_obj_line_end(as, true);
    as_obj_line_expansion_end(as, true);
    if (as.debug->pending == 1 || as.debug->pending == 3) close_part(as);
}

void as_debug_line_position(AsRun& as, std::uint32_t, std::uint16_t file)
{
    // A new LINE directive ends the reach of the one before it, so the old entry has to be closed
    // before the state goes to 1.
    as_obj_line_end(as, true);
    as.debug->line_state = 1;
    std::uint16_t current = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].file_number : as.src.file_number;
    if (file != current) {
        // The table grows only as far as needed, file number 5 making it six long; numbers beyond
        // its end count as not marked.
        if (as.debug->line_files.size() <= file) as.debug->line_files.resize(file + 1u);
        as.debug->line_files[file] = true;
    }
}

std::uint32_t as_debug_line_entries(AsRun& as) { return as.debug->count; }

int as_debug_pending_kind(AsRun& as) { return as.debug->pending; }

bool as_debug_symbols_present(AsRun& as)
{
    // Asks symbol_form and not symbol_qualifies, so the answer can be true although the symbols
    // found are generated ones that as_debug_write leaves out.
    for (std::size_t i = 0, n = as_symbol_count(as); i < n; ++i)
        if (symbol_form(as, as_symbol_by_index(as, static_cast<std::uint32_t>(i))) != FORM_NONE) return true;
    return false;
}

void as_debug_remove_scratch(AsRun& as)
{
    // Closed before it is removed, since some hosts refuse to delete an open file. Both parts
    // reset their own mark, so a second call does nothing.
    if (as.debug->file) {
        std::fclose(as.debug->file);
        as.debug->file = nullptr;
    }
    if (as.debug->made) {
        host::remove_file(as.debug->name);
        host::unregister_scratch(as.debug->name);
        as.debug->made = false;
    }
}

std::vector<std::string> as_debug_long_names(AsRun& as)
{
    std::vector<std::string> out;
    // Source and include files only: a LINE directive's name keeps its
    // written form in the same way, without a warning.
    for (std::size_t i = 0; i < as.src.file_names.size(); ++i) {
        if (i < as.debug->line_files.size() && as.debug->line_files[i]) continue;
        bool too_long = false;
        absolute_name(as.src.file_names[i], too_long);
        if (too_long) out.push_back(as.src.file_names[i]);
    }
    return out;
}

void as_debug_write(AsRun& as, Bytes& out, std::uint32_t sections)
{
    unsigned a = addr_size(as);
    // Sections.
    {
        Bytes b;
        b.push_back(0x58);
        host::put_be16(b, 0);
        // The number stands ahead of the items, so `sections` must equal the number of sections in
        // the list that are not dummies.
        host::put_be16(b, sections);
        for (const SectionRec* s : as.sect.list) {
            if (s->kind() == SECT_DUMMY) continue;
            host::put_be16(b, s->number);
            AsValue end = as_section_final_end(as, s);
            // The end of an absolute section is an address and needs the start taken off; in any
            // other section it already is the size.
            AsValue size = s->absolute() ? AsValue::of(end.s64() - s->start.s64()) : end;
            objfmt::put_addr(b, s->absolute() ? s->start.u64() : 0, a);
            objfmt::put_addr(b, size.u64(), a);
        }
        objfmt::put_counted(b, "A_Q5P");
        b.insert(b.end(), as.opt.time_stamp.begin(), as.opt.time_stamp.end());
        objfmt::append_split(out, objfmt::KIND_DEBUG_SECTIONS, b);
    }
    // Files.
    {
        objfmt::RunWriter run(out, objfmt::KIND_DEBUG_FILES);
        Bytes head = {0x10, 0x01};
        host::put_be16(head, static_cast<std::uint32_t>(as.src.file_names.size()));
        run.put(head);
        for (const std::string& n : as.src.file_names) {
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
    for (SymbolNode* s : as_sym_chain_order(as, symbol_qualifies)) {
        // Serial numbers start at 1 and are stored in 16 bits, as are the source lines. Both
        // limits are tested before anything is written for the symbol, since a cut-off number
        // would point to the wrong place.
        if (serial >= 65535) as_fatal(as, 909);
        if (s->def_source_line > 65535) as_fatal(as, 910);
        ++serial;
        SymForm form = symbol_form(as, s);
        Bytes b;
        b.push_back(form == FORM_ABS_EQU ? 0x1E : 0x03);
        host::put_be16(b, serial);
        objfmt::put_counted(b, s->name);
        host::put_be16(b, 0);
        AsValue v = as_final_symbol_value(as, s);
        switch (form) {
        case FORM_IMPORT:
            b.push_back(0x03);
            objfmt::put_addr(b, 0, a);
            objfmt::put_counted(b, s->name);
            break;
        case FORM_REGISTER:
            b.push_back(0x01);
            objfmt::put_addr(b, 0, a);
            // The register comes from the symbol's own value, which is a mask, and not from the
            // final value worked out above for labels and numbers.
            objfmt::put_counted(b, register_name(s->value));
            break;
        case FORM_LABEL: {
            bool exported = (s->flags & SYM_EXPORTED) != 0;
            // Being exported takes precedence: an exported label in a common section gets 0x02,
            // not 0x05, and its name is repeated at the end of the entry.
            std::uint8_t cls = exported ? 0x02
                               : (s->section && s->section->kind() == SECT_COMMON) ? 0x05 : 0x04;
            b.push_back(cls);
            objfmt::put_addr(b, 0, a);
            host::put_be16(b, s->section ? s->section->number : 0);
            std::uint64_t off = v.u64();
            // Label values are addresses in an absolute section, while the record wants the offset
            // within it, just as in the line entries.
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
    if (!as.debug->made || as.debug->count == 0) return;
    if (as.debug->file) {
        std::FILE* f = as.debug->file;
        // The handle is cleared before the close, so a failure cannot lead to a second close
        // during clean-up. The result of fclose counts because buffered entries may reach the disk
        // only then.
        as.debug->file = nullptr;
        if (std::fclose(f) != 0) as_fatal(as, 905);
    }
    std::FILE* f = host::open_read(as.debug->name, true);
    if (!f) as_fatal(as, 905);
    // An opening is eight fixed bytes and a location, a closing only a location. With locations of
    // 8 or 16 bytes that gives 16 and 8, or 24 and 16 with OPTIMIZE, so the option must not change
    // between writing and reading.
    const std::size_t open_size = as.opt.optimize ? 24 : 16;
    const std::size_t close_size = as.opt.optimize ? 16 : 8;
    objfmt::RunWriter run(out, objfmt::KIND_DEBUG_LINES);
    Bytes head;
    host::put_be16(head, as.debug->count);
    run.put(head);
    for (std::uint32_t i = 0; i < as.debug->count; ++i) {
        std::uint8_t open[24], close[16];
        // Each entry is read as a pair, so the last one must have been closed before this function
        // is called; a missing part ends the run with 905.
        if (std::fread(open, 1, open_size, f) != open_size || std::fread(close, 1, close_size, f) != close_size) {
            std::fclose(f);
            as_fatal(as, 905);
        }
        Bytes item;
        // Takes file and source line from bytes 0 to 3 and the section number from bytes 6 and 7.
        // The statement number between them is not copied into the module.
        item.insert(item.end(), open, open + 4);
        item.insert(item.end(), open + 6, open + 8);
        objfmt::put_addr(item, read_location(as, open + 8), a);
        objfmt::put_addr(item, read_location(as, close), a);
        host::put_be16(item, 0);
        run.put(item);
    }
    std::fclose(f);
    Bytes tail = {0x10, 0x01};
    run.put(tail);
    run.flush();
}
