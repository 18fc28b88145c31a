// The output driver: the head of the object module or of the assembly
// source, the instruction loop that hands every pseudo record to its row of
// the pseudo-operation table, section switches, the embedded assembly text
// and the source lines of the listing, and the end of the output with its
// size check.
#include "emit/emit.h"

#include "emit/debug.h"
#include "host/bytes.h"

#include <cstdio>

namespace emit {

namespace {

// An opcode is one byte, 0 to 255, so -1 cannot be taken for a real one.
constexpr int end_of_stream = -1;
constexpr std::size_t prg_line_max = 4097;
constexpr std::size_t prf_length_min = 27;
constexpr std::size_t line_name_limit = 231;

// Reads r.ctl without a null test, so the control block must be set before the code here runs.
bool object(const em_run& r) { return r.ctl->COD == 1; }

// The listing, ".PRF" and ".PRG" rows are optional, and this test tells whether one takes part. A
// row that has ended no longer counts as open.
bool row_open(const em_run& r, int row) { return r.files[row].open && !r.files[row].ended; }

// The next opcode of the stream, or end_of_stream.
int next_opcode(em_run& r) {
    std::uint8_t b = 0;
    if (em_read(r, em_row_pcode, &b, 1) == 0) return end_of_stream;
    return b;
}

// An ".IMPORT" or ".EXPORT" line of the assembly source.
void external_line(em_run& r, const char* directive, std::uint16_t label) {
    em_cpu_line(r);
    em_text_put(r, em_row_assembly, directive, 1);
    em_text_put(r, em_row_assembly, em_label_text(r, label), 2);
    em_text_end_line(r, em_row_assembly);
}

void import_label(em_run& r, std::uint16_t label) {
    if (object(r)) em_write_import(r, label);
    else external_line(r, ".IMPORT", label);
}

void export_label(em_run& r, std::uint16_t label) {
    if (object(r)) em_write_export(r, label);
    else external_line(r, ".EXPORT", label);
}

// em_cpu_line comes first, so a program that has written no other line still gets its .CPU line
// ahead of .END.
void end_line(em_run& r) {
    em_cpu_line(r);
    em_text_put(r, em_row_assembly, ".END", 1);
    em_text_end_line(r, em_row_assembly);
}

// Each label of a section takes the object-section index of its area.
void label_indices(em_run& r) {
    int sym = r.ctl->SYM;
    if ((sym & 0x1F) == 0) return;
    std::int64_t limit = static_cast<std::int64_t>(sym) * 2048;
    // The scan ends at the first of three bounds: the symbol count, 2048 entries for each unit of
    // SYM, or an entry of type 0.
    for (std::int32_t i = 0; i < r.symbol_count && i < limit; ++i) {
        em_symbol& s = em_symbol_at(r, i);
        if (s.type == 0) break;
        // Types up to 5 belong to area 0 and types 7, 8 and 9 to areas 1, 2 and 3. The rest give
        // -1 and are passed over below, apart from type 12.
        int area = s.type <= 5 ? 0 : s.type >= 7 && s.type <= 9 ? s.type - 6 : -1;
        if (s.type == 12) {
            // A type 12 entry has no area of its own here and takes the index held by the label it
            // refers to.
            s.appsecno = em_find_label(r, s.label).appsecno;
            continue;
        }
        if (area < 0 || s.secno < 0) continue;
        s.appsecno = static_cast<std::int16_t>(em_find_section(r, s.secno).object_index[area]);
    }
}

// The run-time routines used, from the table's 256-bit map.
void runtime_imports(em_run& r) {
    for (int n = 0; n < 256; ++n) {
        // The map runs from the high bit of each byte: routine 10 is byte 1, mask 0x80 >> 2 =
        // 0x20.
        if (!(r.rt_map[static_cast<std::size_t>(n / 8)] & (0x80 >> (n % 8)))) continue;
        std::uint32_t label = rt_label_first + static_cast<std::uint32_t>(n);
        // Checked while the label is still 32 bits wide, before import_label gets it cut to 16.
        if (!rt_label_valid(label)) em_fatal(r, 4677);
        import_label(r, static_cast<std::uint16_t>(label));
    }
}

// Every area's size from the table must be the size the output reached.
void size_check(em_run& r) {
    for (const em_section& s : r.sections)
        for (int area = 0; area < 4; ++area)
            if (s.area_size[area] != s.reached[area]) em_fatal(r, 4711);
}

void run_record(em_run& r) {
    em_insn& i = r.out.insn;
    em_poll_interrupt(r);
    if (object(r)) em_flush_point(r);
    // Noted before the dispatch can put any code, so it is the location where this record starts.
    r.noted_location = em_location(r);
    em_frame_move(r);
    em_check_saved_regs(r);
    // Opcodes 0x50 to 0x53 are passed on with argument 0; the others get their own opcode as the
    // argument.
    int argument = i.opcode >= 0x50 && i.opcode <= 0x53 ? 0 : i.opcode;
    bool debug = r.debug != nullptr;
    // With debug output on, block records end here and do not reach the table. Without it they are
    // dispatched like the rest.
    if (debug && (i.opcode == op_bbgn || i.opcode == op_bend)) {
        // The blocks of the debug scopes; with OPT 1 the step is skipped.
        em_debug_block(r, i.opcode == op_bbgn);
        if (r.ctl->OPT != 1) em_debug_step(r);
        return;
    }
    // Must be saved before the dispatch, because handling the record may change r.cur_section.
    if (debug && i.opcode == op_section) r.debug->section_before = r.cur_section;
    em_dispatch(r, i.opcode, argument);
    if (debug) em_debug_step(r);
}

// The instruction loop, from a first opcode already taken (or none).
void code_loop(em_run& r, int first) {
    int pending = first;
    for (;;) {
        // A record waiting in r.out.ahead goes before anything new is read, and a pending opcode
        // stays pending meanwhile. The flag is cleared before run_record, so that the handling of
        // this record can set it again.
        if (r.out.redispatch != 0) {
            r.out.insn = r.out.ahead;
            r.out.redispatch = 0;
        } else {
            int opcode = pending != end_of_stream ? pending : next_opcode(r);
            // The handed-in opcode is good for one turn. Left in place, it would be taken again
            // for the next record.
            pending = end_of_stream;
            if (opcode == end_of_stream) break;
            em_read_insn(r, r.out.insn, static_cast<std::uint8_t>(opcode));
        }
        run_record(r);
    }
}

bool unsafe_name(const std::string& name) {
    // The unsigned type matters: as a signed char, a byte from 0x80 up would be negative, fall
    // under the 0x20 test and be refused.
    for (unsigned char c : name)
        if (c == '"' || c == ' ' || c < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

// The result refers into r.ctl->files, so it holds only as long as that list is unchanged.
const std::string& em_file_name(em_run& r, std::uint16_t file) {
    for (const cm_file_entry& e : r.ctl->files)
        if (e.number == file) return e.name;
    em_fatal(r, 4681);
    static const std::string none;
    return none;
}

namespace {

// Reads n bytes of ".PRG"; false at its end.
bool prg_take(em_run& r, std::uint8_t* b, long n) { return em_read(r, em_row_prg, b, n) == n; }

}  // namespace

// Writes the .CPU line at most once, ahead of the first assembly line. Code that starts a line of
// its own therefore calls this first. CPU codes 0 and 1 write nothing but still set the flag.
void em_cpu_line(em_run& r) {
    if (!object(r) && !r.out.cpu_written) {
        r.out.cpu_written = true;
        static const char* const keywords[8] = {"", "", "V20XN", "V20XA", "V480N", "V480A", "V400N", "V400A"};
        static const char* const widths[4] = {":16", ":20", ":24", ":28"};
        // Kept within 0 to 7, the range of the keyword table.
        int cpu = r.ctl->CPU < 0 ? 0 : r.ctl->CPU > 7 ? 7 : r.ctl->CPU;
        int mod = r.ctl->MOD;
        if (cpu <= 1) return;
        std::string word = keywords[cpu];
        // CPU 3 names its width only for MOD 1, giving "V20XA:20". CPU 5 and 7 name it for MOD 0
        // to 3, so CPU 5 with MOD 2 gives "V480A:24", while MOD 4 leaves the bare keyword.
        if (cpu == 3 && mod == 1) word += ":20";
        if ((cpu == 5 || cpu == 7) && mod >= 0 && mod <= 3) word += widths[mod];
        em_text_put(r, em_row_assembly, ".CPU", 1);
        em_text_put(r, em_row_assembly, word, 2);
        em_text_end_line(r, em_row_assembly);
    }
}

// Makes an area and section current and announces the change. A switch to the section already
// current does nothing, so no second heading or directive appears.
void em_section_switch(em_run& r, int area, int section) {
    if (area == r.cur_area && section == r.cur_section) return;
    if (area < 0 || area > 3) em_fatal(r, 4693);
    em_find_section(r, section);
    if (object(r)) {
        // Runs while the old area and section are still current; the new ones are set only
        // afterwards.
        em_reloc_flush(r);
        r.cur_area = area;
        r.cur_section = section;
        if (em_listing_on(r)) {
            em_text_put(r, em_row_listing, em_section_name(r, area, section), 0);
            em_text_put(r, em_row_listing, "; section", 3);
            em_text_end_line(r, em_row_listing);
        }
        return;
    }
    em_cpu_line(r);
    // Before the first data area, all that remains of the embedded text and the listed source is
    // written, so it stands ahead of the new .SECTION line. The position -1 lifts the limit on how
    // far to copy.
    if (area != 0) {
        em_prg_copy(r, -1);
        em_list_source(r, -1);
    }
    em_text_put(r, em_row_assembly, ".SECTION", 1);
    em_text_put(r, em_row_assembly, em_section_name(r, area, section) + (area == 0 ? ",CODE,ALIGN=2" : ",DATA,ALIGN=2"),
                2);
    em_text_end_line(r, em_row_assembly);
    r.cur_area = area;
    r.cur_section = section;
}

void em_line_directive(em_run& r, std::uint16_t file, std::uint32_t line) {
    em_text_put(r, em_row_assembly, ".LINE", 1);
    // The file name is given only when the file differs from that of the last directive; otherwise
    // the line number stands alone.
    if (static_cast<int>(file) != r.out.line_file) {
        const std::string& name = em_file_name(r, file);
        std::string shown = name;
        std::string digits = std::to_string(line);
        bool replaced = false;
        if (unsafe_name(name)) {
            // A name the directive cannot carry: its base name, or none.
            cm_base_name(shown, name);
            if (unsafe_name(shown)) shown.clear();
            replaced = true;
        } else if (digits.size() + name.size() >= line_name_limit) {
            if (file == 1) shown = r.ctl->source;
            else cm_base_name(shown, name);
            replaced = true;
        }
        if (replaced) {
            bool warned = false;
            // One warning for each file, however often the output returns to it.
            for (std::uint16_t f : r.out.long_name_warned) warned = warned || f == file;
            if (!warned) {
                r.out.long_name_warned.push_back(file);
                // Set only around the call, so that the message can show the replacement name.
                // This path goes on after em_fatal, as 1303 is a warning.
                r.short_name = shown;
                em_fatal(r, 1303);
                r.short_name.clear();
            }
        }
        if (!shown.empty()) em_text_put(r, em_row_assembly, "\"" + shown + "\",", 2);
        // Recorded even when no name could be shown, so the name is not tried again until the file
        // changes.
        r.out.line_file = file;
    }
    em_text_put(r, em_row_assembly, std::to_string(line), 2);
    em_text_end_line(r, em_row_assembly);
}

// Copies the blocks of embedded text due up to position, or all that are left when position is
// negative. A block's header is read before it is known to be due, so a header that is too early
// stays in r.out for the next call. A block at 100 waits through a call with 80 and is written by
// one with 100.
void em_prg_copy(em_run& r, std::int64_t position) {
    em_output_state& o = r.out;
    if (object(r) || !row_open(r, em_row_prg) || o.prg_ended) return;
    for (;;) {
        if (!o.prg_header) {
            std::uint8_t h[16];
            // The first byte is read alone to tell the proper end of the file from a header cut
            // short, which is fatal.
            if (!prg_take(r, h, 1)) {
                o.prg_ended = true;
                return;
            }
            if (!prg_take(r, h + 1, 15)) em_fatal(r, 4713);
            o.prg_position = host::get_be32(h + 2);
            o.prg_file = host::get_be16(h + 6);
            o.prg_line = host::get_be16(h + 8);
            o.prg_header = true;
        }
        if (position >= 0 && o.prg_position > static_cast<std::uint64_t>(position)) return;
        o.prg_header = false;
        // The block's lines, up to its end mark.
        std::uint32_t k = 0;
        for (;;) {
            std::uint8_t c = 0;
            if (!prg_take(r, &c, 1)) em_fatal(r, 4713);
            // The end mark counts only where a line would begin; inside a line, 0xFF is ordinary
            // text.
            if (c == 0xFF) break;
            std::string text;
            while (c != 0x0A) {
                if (text.size() >= prg_line_max) em_fatal(r, 4713);
                text += static_cast<char>(c);
                if (!prg_take(r, &c, 1)) em_fatal(r, 4713);
            }
            ++k;
            em_cpu_line(r);
            if (r.ctl->DEB == 1) em_line_directive(r, o.prg_file, o.prg_line + k);
            em_text_raw_line(r, text);
        }
    }
}

// Works like em_prg_copy for the source lines of the listing: a record read too early waits in
// r.out, and a negative position writes the rest.
void em_list_source(em_run& r, std::int64_t position) {
    em_output_state& o = r.out;
    if ((r.ctl->SHO & 3) != 3 || !row_open(r, em_row_listing) || !row_open(r, em_row_prf) || o.prf_ended) return;
    em_file_row& listing = r.files[em_row_listing];
    for (;;) {
        if (!o.prf_waiting) {
            std::uint8_t h[8];
            if (em_read(r, em_row_prf, h, 1) == 0) {
                o.prf_ended = true;
                return;
            }
            if (em_read(r, em_row_prf, h + 1, 7) == 0) em_fatal(r, 4670);
            o.prf_position = host::get_be32(h + 2);
            std::size_t length = host::get_be16(h + 6);
            if (length < prf_length_min) em_fatal(r, 4670);
            std::string text(length, '\0');
            if (em_read(r, em_row_prf, text.data(), static_cast<long>(length)) == 0) em_fatal(r, 4670);
            // The last byte is forced to zero so that the search below always finds an end. The
            // minimum length checked above ensures that there is a last byte.
            text.back() = '\0';
            text.resize(text.find('\0'));
            o.prf_text = text;
            o.prf_waiting = true;
        }
        if (position >= 0 && o.prf_position > static_cast<std::uint64_t>(position)) return;
        o.prf_waiting = false;
        em_listing_line_check(r);
        std::string line = std::string(16, ' ') + ":" + o.prf_text + "\n";
        if (!listing.fp || std::fwrite(line.data(), 1, line.size(), listing.fp) != line.size()) em_fatal(r, 3303);
        // The line is written straight to the file, so it is counted here by hand, after the page
        // check has made its own use of the count.
        ++r.listing_lines;
    }
}

void em_output(em_run& r) {
    em_output_state& o = r.out;
    // 1. Nothing current, nothing written.
    r.cur_area = -1;
    r.cur_section = -1;
    r.obj.select_pending = true;
    r.obj.imports = 0;
    r.obj.exports = 0;
    em_table_init(r);
    // 2. An empty program has no area with a size.
    int sum = 0;
    for (int area = 0; area < 4; ++area) sum += em_area_count(r, area);
    o.has_code = sum != 0;
    // 3. The first record.
    em_open(r, em_row_pcode);
    int first = next_opcode(r);
    bool first_section = false;
    int section_area = 0, section_number = 0;
    // Used once the op_section opcode has been taken: reads the rest of that record, keeps its
    // area and number for step 13, and leaves the following opcode in first.
    auto take_section = [&]() {
        em_read_insn(r, o.insn, op_section);
        first_section = true;
        section_area = o.insn.rec.kind;
        section_number = o.insn.rec.label;
        first = next_opcode(r);
    };
    if (first == op_section) take_section();
    // 4. The files.
    const cm_control& c = *r.ctl;
    if ((c.SHO & 0x02) && c.LIS != 0 && !c.listing.empty()) em_open(r, em_row_listing);
    // Depends on the line above: the source lines are opened only if the listing itself has been.
    if ((c.SHO & 3) == 3 && row_open(r, em_row_listing) && !c.prf_name.empty()) em_open(r, em_row_prf);
    if (object(r)) {
        em_open(r, em_row_object);
    } else {
        em_open(r, em_row_assembly);
        if (!c.prg_name.empty()) em_open(r, em_row_prg);
    }
    // 5. The head of the module.
    if (object(r)) {
        if (c.DEB != 0) em_debug_setup(r);
        em_write_presence(r);
        em_write_module_header(r);
    }
    // 6. An empty program.
    if (!o.has_code) {
        if (row_open(r, em_row_listing)) em_object_listing(r);
        em_list_source(r, 0);
        // An empty program whose first section is in area 0 is finished here, with its own closing
        // steps. Other empty programs go on through the general steps below.
        if (first_section && section_area == 0) {
            if (row_open(r, em_row_prf)) em_close(r, em_row_prf);
            if (object(r)) {
                em_section_index_assign(r, 0, section_number);
                r.cur_area = 0;
                r.cur_section = section_number;
                em_write_unit_header(r);
                em_write_section_records(r);
                if (r.debug) {
                    em_reloc_flush(r);
                    em_debug_info(r);
                }
                em_write_end(r);
                em_close(r, em_row_object);
            } else {
                em_prg_copy(r, 0);
                em_prg_copy(r, -1);
                end_line(r);
                em_close(r, em_row_assembly);
                if (row_open(r, em_row_prg)) em_close(r, em_row_prg);
            }
            if (row_open(r, em_row_listing)) em_close(r, em_row_listing);
            em_bsize_free(r);
            em_close(r, em_row_pcode);
            return;
        }
    }
    // 7-9. Object sections, the labels' indices, the unit header and the
    // section records.
    em_number_sections(r);
    // Has to follow em_number_sections, since it copies the sections' object indices into the
    // labels.
    label_indices(r);
    if (object(r)) {
        em_write_unit_header(r);
        em_write_section_records(r);
    }
    // 10-11. Imports and exports.
    runtime_imports(r);
    bool externals = false;
    for (;;) {
        if (first == op_import || first == op_export) {
            externals = true;
            em_read_insn(r, o.insn, static_cast<std::uint8_t>(first));
            if (first == op_import) import_label(r, o.insn.rec.label);
            else export_label(r, o.insn.rec.label);
            // An import or export record changes o.insn, but the section's area and number are
            // safe in their own variables.
            first = next_opcode(r);
        } else if (first == op_section && externals) {
            // A section named among the imports and exports is the one the
            // code starts in.
            take_section();
        } else {
            break;
        }
    }
    // 12. What lies before the code.
    em_prg_copy(r, 0);
    em_list_source(r, 0);
    // 13. The first section, then the code.
    if (first_section) {
        // A first section in area 0, when that area has no sections counted, is made current
        // without a directive or a listing heading.
        if (section_area != 0 || em_area_count(r, 0) != 0) {
            em_section_switch(r, section_area, section_number);
        } else {
            em_find_section(r, section_number);
            r.cur_area = section_area;
            r.cur_section = section_number;
        }
    }
    // Hands over the opcode that ended the import loop, which has already been taken from the
    // stream and would otherwise be lost.
    code_loop(r, first);
    if (object(r)) {
        em_list_source(r, -1);
    } else {
        em_prg_copy(r, -1);
        end_line(r);
    }
    // 14. The debug records and the end record.
    if (object(r)) {
        if (r.debug) {
            // Whatever relocation is still pending goes out before the debug records begin.
            em_reloc_flush(r);
            em_debug_info(r);
        }
        em_write_end(r);
    }
    // 15. The listing.
    em_bsize_free(r);
    if (row_open(r, em_row_listing)) {
        em_text_end_line(r, em_row_listing);
        if (c.LEN != 0) em_listing_finish_page(r);
        em_close(r, em_row_listing);
    }
    if (row_open(r, em_row_prf)) em_close(r, em_row_prf);
    // 16. The output, and its size check.
    if (object(r)) {
        em_close(r, em_row_object);
        // Done after the module is closed, so a mismatch is reported on a file already written
        // out.
        size_check(r);
    } else {
        em_close(r, em_row_assembly);
        if (row_open(r, em_row_prg)) em_close(r, em_row_prg);
    }
    em_close(r, em_row_pcode);
}

}  // namespace emit
