// The stack-frame information section of the listing: per function its
// parameter allocation, the automatic and register variables block by
// block, the sizes of the frame areas and the run-time routines it used.
// Written only when SHO asks for it, paged like the other compiler
// listings, with the library's page headers.
#include "codegen/core/services.h"

#include "host/host.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

constexpr const char* title = "******* STACK FRAME INFORMATION ********\n";

bool listing_wanted(const cg_run& run) { return run.ctl && (run.ctl->SHO & 0x08) && run.listing; }

// A text cut to at most n bytes without splitting a multi-byte character.
std::string cut(const std::string& s, std::size_t n) { return s.substr(0, host::utf8_cut(s, n)); }
// The same, blank-padded to n columns ("%-n.ns").
std::string fit(const std::string& s, std::size_t n) {
    std::string t = cut(s, n);
    if (t.size() < n) t.append(n - t.size(), ' ');
    return t;
}

// Output is buffered, so a refused write may not show here but only when settle flushes.
void put(cg_run& run, const std::string& text) {
    if (std::fputs(text.c_str(), run.listing) == EOF) cg_error(run, 3303);
}

// Written lines reach the file before the next step; a write the file
// refuses stops the pass.
void settle(cg_run& run) {
    if (std::fflush(run.listing) != 0 || std::ferror(run.listing)) cg_error(run, 3303);
}

// A number in the width of the CPU class.
std::string hex(const cg_run& run, std::int64_t value) {
    char b[24];
    // The cast and the masks print a negative offset in two's complement at the class's width: -4
    // becomes 0xFFFFFC on class 2 and 0xFFFC on the default classes.
    auto v = static_cast<std::uint64_t>(value);
    switch (run.cpu_class) {
    case 2: std::snprintf(b, sizeof b, "0x%06" PRIx64, v & 0xFFFFFF); break;
    case 4: std::snprintf(b, sizeof b, "0x%08" PRIx64, v & 0xFFFFFFFF); break;
    default: std::snprintf(b, sizeof b, "0x%04" PRIx64, v & 0xFFFF); break;
    }
    return b;
}

std::string size_text(const cg_run& run, std::int64_t value) { return hex(run, value) + " Byte(s)"; }

// The stars that stand for a size that has none (a variadic parameter area).
std::string no_size_text(const cg_run& run) {
    // The widths equal those of hex, 0x plus 6, 8 or 4 digits, so the stars line up with the
    // numbers.
    std::size_t width = run.cpu_class == 2 ? 8 : run.cpu_class == 4 ? 10 : 6;
    return std::string(width, '*') + " Byte(s)";
}

std::string base_name(const cg_run& run) {
    std::string out;
    const char* src = cg_src_name(run);
    // If no base name can be formed, the full source name is used, and an empty text when there is
    // no name.
    if (!src || cm_base_name(out, src) != 0) return src ? src : "";
    return out;
}

void page_header(cg_run& run, int page) {
    std::string header;
    cm_page_header(header, page);
    put(run, header);
    put(run, "\n");
}

// Parameter rows and block rows of a variable: "    name" in 31 columns.
std::string var_head(const sym_entry& s) { return "    " + fit(s.name ? s.name : "", 31); }

// Bytes of the register save area, from the function's row.
std::uint32_t save_area(const cg_run& run) {
    // Without a valid row the save area counts as 0, so displacements are shown unadjusted.
    if (run.frame.row < 0 || static_cast<std::size_t>(run.frame.row) >= run.funcs.size()) return 0;
    return run.funcs[static_cast<std::size_t>(run.frame.row)].save_size;
}

// A frame operand's displacement as the listing shows it: relative to the
// stack below the register saves unless it lies in the incoming parameters.
std::int64_t frame_displacement(const cg_run& run, const ea_rec& e) {
    std::int64_t d = e.value;
    // With a save area of 8 bytes, a local at -6 is listed as -14.
    if ((e.misc & UMISC) && !(e.misc & OFFMISC)) d -= save_area(run);
    return d;
}

const sym_list_item* list_items(const cg_run& run, std::uint32_t first, std::uint32_t count) {
    // Adding in std::size_t keeps two large 32-bit values from wrapping where that type has 64
    // bits.
    if (count == 0 || std::size_t{first} + count > run.lists.size()) return nullptr;
    return &run.lists[first];
}

void parameters(cg_run& run, const sym_entry& fn) {
    const sym_list_item* items = list_items(run, fn.list_first, fn.list_count);
    if (!items) return;
    frame_list_line(run, "  Parameter Allocation");
    // The column where "saved from" starts: 35 for the name, 6 for the gap or REG, and the width
    // of hex, so 35 + 6 + 8 = 49 on class 2. Shorter register rows are padded up to it.
    std::size_t pad = run.cpu_class == 2 ? 49 : run.cpu_class == 4 ? 51 : 47;
    for (std::uint32_t k = 0; k < fn.list_count; ++k) {
        const sym_list_item& item = items[k];
        if (item.number >= run.syms.size()) continue;
        const sym_entry& s = run.syms[item.number];
        std::string line = var_head(s);
        bool in_register = ea_mode_of(s.operand) == ea_reg;
        if (in_register) line += " REG  " + pcode_reg_name(s.operand.reg);
        else line += "      " + hex(run, frame_displacement(run, s.operand));
        // A parameter that stays in its stack slot has no origin to show. Otherwise the origin is
        // its argument register, or its stack offset when argreg is 0xFF.
        if (in_register || item.argreg != 0xFF) {
            if (line.size() < pad) line.append(pad - line.size(), ' ');
            line += " saved from ";
            line += item.argreg != 0xFF ? pcode_reg_name(item.argreg) : hex(run, item.offset);
        }
        frame_list_line(run, line);
    }
    frame_list_line(run, "");
}

void frame_sizes(cg_run& run, const sym_entry& fn) {
    const frame_state& f = run.frame;
    bool variadic = (fn.flags & SF_VARIADIC) != 0;
    // param_end is measured from the frame base, so the link area is taken off: 14 with a link
    // area of 8 gives 6. A hidden result slot stays counted in the parameters.
    std::int64_t params = f.param_end >= f.linksz ? std::int64_t{f.param_end} - f.linksz : 0;
    // codtmof is zero or negative here; widening it first lets even INT32_MIN be negated.
    std::int64_t locals = -std::int64_t{f.codtmof};
    std::int64_t temps = f.temp_size;
    std::int64_t saves = save_area(run);
    // The size of a variadic parameter area is unknown, so it adds nothing to the total.
    std::int64_t total = (variadic ? 0 : params) + f.linksz + locals + temps + saves;
    frame_list_line(run, "Parameter Area Size     : " + (variadic ? no_size_text(run) : size_text(run, params)));
    frame_list_line(run, "Linkage Area Size       : " + size_text(run, f.linksz));
    frame_list_line(run, "Local Variable Size     : " + size_text(run, locals));
    frame_list_line(run, "Temporary Size          : " + size_text(run, temps));
    frame_list_line(run, "Register Save Area Size : " + size_text(run, saves));
    frame_list_line(run, "Total Frame Size        : " + size_text(run, total));
}

void used_routines(cg_run& run) {
    std::string line;
    int on_line = 0;
    bool any = false;
    for (int i = 0; i < rt_label_count; ++i) {
        auto label = static_cast<std::uint32_t>(rt_label_first + i);
        if (!rt_is_used(run.rt_used_function, label)) continue;
        // The heading waits for the first used routine, so a function without any prints nothing.
        if (!any) {
            frame_list_line(run, "");
            frame_list_line(run, "Used Runtime Library Name");
            any = true;
        }
        std::string name = rt_label_name(label);
        // The blanks round each entry to a multiple of ten plus two, with at least one blank
        // between entries. A name of 7 characters gets 3 blanks and fills 12 columns.
        line += name + "$3" + std::string(10 - name.size() % 10, ' ');
        if (++on_line == 6) {
            frame_list_line(run, line);
            line.clear();
            on_line = 0;
        }
    }
    // Prints the last row when it holds fewer than six names.
    if (on_line) frame_list_line(run, line);
}

} // namespace

std::string cg_src_base_name(const cg_run& run) { return base_name(run); }

void frame_list_line(cg_run& run, const std::string& text) {
    if (!run.listing) return;
    int length = run.page_length;
    // A negative list_lines forces a new page. With a page length of 0 or less there are no page
    // breaks, and the header appears once, while page is still 1.
    if ((length > 0 && (run.list_lines < 0 || run.list_lines >= length)) || (length <= 0 && run.page == 1)) {
        page_header(run, run.page);
        // The count must follow what was printed: 2 lines for the header and its blank line, and
        // on the first page 3 more for the title, a blank line and the file name.
        run.list_lines = 2;
        if (run.page == 1) {
            put(run, title);
            put(run, "\n");
            const std::string name = cg_src_name(run) ? cg_src_name(run) : "";
            run.list_lines += 3;
            if (run.page_width > 11) {
                // 11 is the length of "FILE NAME: ", and the same number of blanks indents the
                // continuation lines.
                auto piece = static_cast<std::size_t>(run.page_width - 11);
                std::size_t at = host::utf8_cut(name, piece);
                // A piece always takes at least one character.
                if (at == 0 && !name.empty()) at = 1;
                put(run, "FILE NAME: " + name.substr(0, at) + "\n");
                while (at < name.size()) {
                    std::string_view rest(name.data() + at, name.size() - at);
                    std::size_t n = host::utf8_cut(rest, piece);
                    // Without this minimum the position would not advance and the loop would not
                    // end.
                    if (n == 0) n = 1;
                    put(run, std::string(11, ' ') + std::string(rest.substr(0, n)) + "\n");
                    ++run.list_lines;
                    at += n;
                }
            } else {
                put(run, "FILE NAME: " + name + "\n");
            }
        }
        ++run.page;
    }
    put(run, text);
    put(run, "\n");
    // Line breaks inside the text count too, or the page would run longer than its length.
    for (char c : text)
        if (c == '\n') ++run.list_lines;
    ++run.list_lines;
}

void frame_list_block(cg_run& run, const cg_node* block) {
    if (!listing_wanted(run)) return;
    // Nothing is printed yet; the entry's index in this queue is what frame_list_autos takes
    // later.
    run.frame.listed_blocks.push_back({block->nsytb, block->head.nline, run.frame.block_level});
}

// Kind 0 prints the function heading, 1 the parameters, 2 the sizes, 6 the run-time routines, 4
// fills up the page and 5 writes a page for a program without functions. Kinds 4 to 6 need no
// function, so fun may be null for them; the others then print nothing.
void frame_list(cg_run& run, int kind, cg_node* fun) {
    if (!listing_wanted(run)) return;
    const sym_entry* fn = fun && fun->nsytb < run.syms.size() ? &run.syms[fun->nsytb] : nullptr;
    switch (kind) {
    case 0: {
        if (!fn) break;
        char line[64];
        std::snprintf(line, sizeof line, ", Line %5d): ", fun->head.nline);
        frame_list_line(run, "");
        frame_list_line(run, "Function (File " + fit(base_name(run), 10) + line + cut(fn->name ? fn->name : "", 31));
        frame_list_line(run, "");
        break;
    }
    case 1:
        if (fn && run.fp_used && fn->list_count) parameters(run, *fn);
        break;
    case 2:
        if (fn) frame_sizes(run, *fn);
        break;
    case 6:
        used_routines(run);
        break;
    case 4:
        // Blank lines fill the rest of the page, and -1 makes the next line open a new one. If the
        // count is already negative there is no open page to fill.
        if (run.list_lines >= 0)
            for (; run.list_lines < run.page_length; ++run.list_lines) put(run, "\n");
        run.list_lines = -1;
        break;
    case 5:
        page_header(run, 1);
        put(run, title);
        put(run, "\n");
        put(run, "No function definitions in the program.\n");
        // Five lines are already out: the header, a blank, the title, a blank and the message.
        for (int i = 5; i < run.page_length; ++i) put(run, "\n");
        run.list_lines = -1;
        break;
    default:
        break;
    }
    settle(run);
}

void frame_list_autos(cg_run& run, std::size_t queued) {
    if (!listing_wanted(run) || queued >= run.frame.listed_blocks.size()) return;
    const listed_block& q = run.frame.listed_blocks[queued];
    if (q.block == 0 || q.block >= run.syms.size()) return;
    const sym_entry& b = run.syms[q.block];
    if (run.ctl->OPT != 0) {
        // The note is tied to the body block, so nested blocks do not repeat it.
        if (q.block == run.frame.body_block) {
            frame_list_line(run, "  Optimize Option Specified : No Allocation Information Available");
            frame_list_line(run, "");
        }
        settle(run);
        return;
    }
    const sym_list_item* m = list_items(run, b.member_first, b.member_count);
    bool any = false;
    for (std::uint32_t i = 0; m && i < b.member_count; ++i)
        if (m[i].number < run.syms.size() && run.syms[m[i].number].kind != 4) any = true;
    // This stops a heading without rows, and it also guards the loop below: a null list leaves any
    // false, so m can be indexed there.
    if (!any) return;
    char head[96];
    std::snprintf(head, sizeof head, "  Level %2d (File %s, Line %5d) Automatic/Register Variable Allocation", q.level,
                  fit(base_name(run), 10).c_str(), q.line);
    frame_list_line(run, head);
    for (std::uint32_t i = 0; i < b.member_count; ++i) {
        if (m[i].number >= run.syms.size()) continue;
        const sym_entry& s = run.syms[m[i].number];
        // A row needs the kind and the operand mode to agree; variables of other kinds are passed
        // over without a line.
        if (s.kind == 6 && ea_mode_of(s.operand) == ea_reg)
            frame_list_line(run, var_head(s) + " REG  " + pcode_reg_name(s.operand.reg));
        else if (s.kind == 5 && ea_mode_of(s.operand) == ea_disp)
            frame_list_line(run, var_head(s) + "      " + hex(run, frame_displacement(run, s.operand)));
    }
    frame_list_line(run, "");
    settle(run);
}
