// The link lists: command part, link map, externally defined symbols,
// unresolved references, RENAME/DELETE and DEFINE lists, and the console
// forms of LIST.
#include "linker/run.h"
#include "linker/link_pass.h"
#include "linker/session.h"
#include "objfmt/items.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kBanner = "QZLINK Q5 Linkage Editor Ver. 1.0";

// A count of zero or less gives an empty string. Without the clamp, a negative count cast to
// size_t would ask for an enormous length.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// "%-*.*s" of width w.
std::string pad(std::string_view s, int w) {
    // Longer text is cut here and shorter text is filled with blanks below, so pad("RENAME", 4)
    // gives "RENA" and pad("UN", 4) gives "UN" plus two blanks. Width is counted in bytes. Callers
    // that must show a long name in full test its size against 32 first and print it unpadded.
    std::string t(s.substr(0, static_cast<std::size_t>(w)));
    if (static_cast<int>(t.size()) < w) t += sp(w - static_cast<int>(t.size()));
    return t;
}

// The result has ten characters for any value: 0x1F becomes H'0000001F. The column positions in
// the lists rely on this fixed width.
std::string hex8(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "H'%08X", static_cast<unsigned>(v));
    return b;
}

// The texts are all five characters long, so the sharing text printed after them starts in the
// same column for every kind. A number without a case shows as UNDEF and does not stop the list.
const char* kind_text(int n) {
    switch (n) {
    case 0: return "CODE ";
    case 1: return "DATA ";
    case 2: return "STACK";
    case 3: return "DUMMY";
    case 4: return "RESV ";
    case 15: return "*****";
    default: return "UNDEF";
    }
}
// Padded to five characters like the kind texts, so that a ROM or RAM mark after it lines up.
const char* sharing_text(int n) {
    switch (n) {
    case 0: return "NOSHR";
    case 1: return "SHR  ";
    case 2: return "DUMMY";
    case 15: return "*****";
    default: return "UNDEF";
    }
}
// The mark depends on the link field alone: -2 gives RAM, zero or above gives ROM, and other
// negative values give no mark.
const char* rom_mark(const LkSection& s) {
    if (s.link == -2) return " RAM";
    if (s.link >= 0) return " ROM";
    return "";
}

std::string unit_shown(LkRun& lk, std::int32_t u) { return lk_shown_name(lk_name(lk, lk.units[u].name), lk.units[u].cpp == 1); }

std::string module_of_unit(LkRun& lk, std::int32_t u) {
    // A live unit is expected to belong to an input entry. If none is found, 311 is reported with
    // code 700 and the run ends; lk_report alone returns, so lk_abort is what keeps a negative
    // index from reaching the inputs table below.
    std::int32_t i = lk_input_of_unit(lk, u);
    if (i < 0) {
        lk_report(lk, 311, "700");
        lk_abort(lk);
    }
    return std::string(lk_name(lk, lk.inputs[i].module_name));
}

// Pages are numbered from 1 through all the lists of one list file.
struct Printer {
    // The page number is kept in the run record and not in the Printer. Each list builds its own
    // Printer, and the numbering still continues from the previous list until someone sets
    // lk.list_page back to 0.
    LkRun& lk;
    std::FILE* out;
    void put(const std::string& s) { std::fputs(s.c_str(), out); }
    void header(bool console) {
        ++lk.list_page;
        (void)console;
        char b[32];
        std::snprintf(b, sizeof b, "%5d", lk.list_page);
        // A blank line separates a page from the one before it; page 1 has nothing above it and
        // goes without.
        if (lk.list_page > 1) put("\n");
        put(sp(62) + " PAGE : " + b + "\n");
        put(sp(15) + " " + kBanner + "\n\n");
    }
};

// Start/end/length columns of a map line.
std::string map_columns(LkRun& lk, std::uint32_t start, std::uint32_t size, bool dummy) {
    // The end address is inclusive: start 0x100 with size 0x20 ends at 0x11F. An empty range shows
    // its start as its end, because start - 1 would wrap to 0xFFFFFFFF for a start of 0. A dummy
    // section gets an end of 0.
    std::uint32_t end = dummy ? 0 : (size ? start + size - 1 : start);
    if (lk.link_info.extended)
        return "H'" + lk_format_page_address(lk, start) + "   -   H'" + lk_format_page_address(lk, end) + "   " + hex8(size) + "\n";
    return hex8(start) + "    -    " + hex8(end) + "   " + hex8(size) + "\n";
}

void map_heading(Printer& p) {
    p.header(false);
    p.put(sp(40) + "***     LINKAGE EDITOR LINK MAP LIST      ***" + "\n\n\n");
    p.put(std::string("SECTION   NAME") + sp(23) + "START      -      END" + sp(9) + "LENGTH" + "\n");
    p.put(sp(62) + "UNIT NAME" + sp(26) + "MODULE NAME" + "\n");
}

// Walks the output sections in table order and, within each, the chain of pieces linked by
// next_in_section. The counter estimates the lines used on the page and decides where a new
// heading goes.
void list_link_map(LkRun& lk, std::FILE* out) {
    Printer p{lk, out};
    int counter = 0;
    // The heading waits for the first piece of a live unit, so a link without one prints nothing
    // and uses up no page number.
    bool started = false;
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) {
        const LkSection& S = lk.sections[s];
        if (S.first_piece < 0) continue;
        bool dummy = lk_section_kind(S) == LK_KIND_DUMMY;
        // The text holds four line feeds, which is why the counter grows by 4 wherever it is
        // printed.
        std::string attr = std::string("\n\nATTRIBUTE  :   ") + kind_text(lk_section_kind(S)) + " " +
                           sharing_text(lk_section_sharing(S)) + rom_mark(S) + "\n\n";
        bool first = true;
        for (std::int32_t q = S.first_piece; q >= 0; q = lk.pieces[q].next_in_section) {
            const LkPiece& P = lk.pieces[q];
            if (!lk_unit_live(lk, P.unit)) continue;
            if (!started) {
                map_heading(p);
                counter = 10;
                started = true;
            }
            if (first) {
                // Room is needed for the attribute block (4 lines) and the first piece (2 lines).
                // At 54 the block brings the count to 58 and the piece still fits, ending at 60;
                // at 55 a new page is started first.
                if (counter > 54) {
                    map_heading(p);
                    counter = 10;
                }
                p.put(attr);
                counter += 4;
            }
            // Reached only by later pieces of a section, since the check above leaves a first
            // piece at 58 or less. The attribute block is repeated on the new page, giving 10 + 4
            // = 14, but the section name is not.
            if (counter > 58) {
                map_heading(p);
                p.put(attr);
                counter = 14;
            }
            std::string name(lk_name(lk, S.name));
            // The section name stands on its first listed piece only. A name over 32 characters
            // takes a line of its own, and the blanks after it bring the address columns back to
            // position 34.
            if (!first) p.put(sp(32) + "  ");
            else if (name.size() > 32) p.put(name + "\n" + sp(32) + "  ");
            else p.put(pad(name, 32) + "  ");
            p.put(map_columns(lk, P.start, P.size, dummy));
            std::string unit = unit_shown(lk, P.unit);
            std::string module = module_of_unit(lk, P.unit);
            p.put(sp(62));
            p.put(unit.size() > 32 ? unit + "\n" + sp(94) + "   " : pad(unit, 32) + "   ");
            p.put(module.size() > 32 ? module + "\n" : pad(module, 32) + "\n");
            counter += 2;
            first = false;
        }
        // Still true when every piece belonged to a unit that is not live; such a section gets
        // neither an attribute block nor a total.
        if (!first) {
            if (counter > 58) {
                map_heading(p);
                counter = 10;
            }
            p.put("\n* TOTAL ADDRESS *                 " + map_columns(lk, S.start, S.size, dummy));
            counter += 2;
        }
    }
}

std::vector<std::int32_t> sorted_by_name(LkRun& lk, std::vector<std::int32_t> v) {
    // Compares the stored names byte by byte, not the decoded form a list may print, so the order
    // on paper can look unsorted for C++ names. Equal names keep the order in which they were
    // collected.
    std::stable_sort(v.begin(), v.end(), [&lk](std::int32_t a, std::int32_t b) {
        return lk_name(lk, lk.symbols[a].name) < lk_name(lk, lk.symbols[b].name);
    });
    return v;
}

void list_rename_delete(LkRun& lk, std::FILE* out) {
    Printer p{lk, out};
    int counter = 0;
    // The start value is -2 because an input index of -1 is possible below and must still count as
    // a change.
    std::int32_t last_input = -2, last_unit = -2;
    for (std::int32_t r = 0; r < lk.requests.count(); ++r) {
        const LkRequest& R = lk.requests[r];
        // A request that matched no unit has a result of -1 and adds no line.
        for (std::int32_t m = R.result; m >= 0; m = lk.request_matches[m].next) {
            std::int32_t u = lk.request_matches[m].unit;
            if (counter == 0 || counter >= 60) {
                p.header(false);
                p.put(sp(38) + "*** LINKAGE EDITOR RENAME/DELETE LIST ***" + "\n");
                counter = 6;
                // Forgetting the last input and unit makes both headings appear again at the top
                // of the new page.
                last_input = last_unit = -2;
            }
            std::int32_t in = lk_input_of_unit(lk, u);
            if (in != last_input) {
                p.put(" FILE NAME   : " + pad(in >= 0 ? lk_text(lk, lk.inputs[in].file) : "", 63) + "\n");
                p.put(sp(15) + pad("", 63) + "\n");
                counter += 2;
                last_input = in;
            }
            if (u != last_unit) {
                std::string un = unit_shown(lk, u);
                p.put(" UNIT NAME   : " + (un.size() > 32 ? un : pad(un, 32)));
                p.put("\n\n" + sp(6) + pad("FROM NAME", 32) + sp(5) + pad("TO NAME", 32) + sp(3) +
                      "TYPE RENAME/DELETE" + "\n\n\n");
                counter += 5;
                last_unit = u;
            }
            bool unit_req = R.object == LK_REQ_UNIT;
            // The C++ flag of the unit applies to symbol names only; the names in a unit request
            // are shown as they are stored.
            bool cpp = lk.units[u].cpp == 1 && !unit_req;
            std::string from = lk_shown_name(lk_name(lk, unit_req ? R.unit_name : R.old_name), cpp);
            const char* obj = R.object == LK_REQ_UNIT ? "UN" : R.object == LK_REQ_DEFINITION ? "ED" : "ER";
            if (R.operation == LK_REQ_RENAME) {
                std::string to = lk_shown_name(lk_name(lk, R.new_name), cpp);
                // A long name is printed whole, then the next line is indented to where the column
                // would have ended: 7 + 32 = 39 for the old name, and 39 + 5 + 32 = 76 for the new
                // one.
                p.put(from.size() > 32 ? sp(7) + from + "\n" + sp(39) : sp(7) + pad(from, 32));
                p.put(to.size() > 32 ? sp(5) + to + "\n" + sp(76) : sp(5) + pad(to, 32));
                p.put(sp(3) + pad(obj, 4) + " " + pad("RENAME", 6) + "\n");
            } else {
                if (from.size() > 32) {
                    p.put(sp(7) + from + "\n");
                    // The long name already has its own line. Emptying it lets the common line
                    // below print blanks in its place and keep the type column in position.
                    from.clear();
                }
                p.put(sp(7) + pad(from, 32) + sp(5) + pad("", 32) + sp(3) + pad(obj, 4) + " " + pad("DELETE", 6) + "\n");
            }
            ++counter;
        }
    }
}

// Gives the value of a DEFINE request. The first two forms carry it in the request itself; the
// symbol form takes it from the symbol that the define was resolved to.
std::uint32_t define_value_for_list(LkRun& lk, std::int32_t d) {
    const LkDefine& D = lk.defines[d];
    if (D.form == LK_DEF_ADDRESS) return D.address;
    // With a page shift of 16, page 2 and address 0x1000 give 0x20000 + 0x1000 = 0x21000.
    if (D.form == LK_DEF_PAGE_ADDRESS) return (D.page << lk.link_info.page_shift) + D.address;
    std::size_t di = static_cast<std::size_t>(d);
    // define_target is indexed by define number but may be shorter than the defines table, so the
    // bound is checked first. A define without a target is listed with value 0.
    std::int32_t t = di < lk.state.define_target.size() ? lk.state.define_target[di] : -1;
    if (t < 0) return 0;
    std::uint8_t cls = lk.definitions[t].cls & objfmt::EXPORT_CLASS_MASK;
    if (cls != objfmt::EXPORT_SECTION_0 && cls != objfmt::EXPORT_SECTION && cls != objfmt::EXPORT_ABSOLUTE) return 0;
    // Definitions run parallel to symbols, so t indexes both. An absolute symbol keeps its value
    // in the symbol record, a relocatable one in the definition record.
    if (lk.symbols[t].flags & LK_SYM_ABSOLUTE) return static_cast<std::uint32_t>(lk.symbols[t].abs_value);
    return lk.definitions[t].value;
}

void list_defines(LkRun& lk, std::FILE* out) {
    Printer p{lk, out};
    int counter = 0;
    for (std::int32_t d = 0; d < lk.defines.count(); ++d) {
        const LkDefine& D = lk.defines[d];
        // Requests that were not applied are left out, and if none was applied the list has no
        // page at all.
        if (D.mark != LK_DEF_APPLIED) continue;
        if (counter == 0 || counter >= 60) {
            p.header(false);
            p.put(sp(38) + "***  LINKAGE EDITOR DEFINE LIST  ***" + "\n\n");
            p.put(sp(33) + pad("UNDEFINE SYMBOL", 35) + pad("DEFINED SYMBOL", 35) + "DEFINED VALUE" + "\n\n");
            counter = 9;
        }
        std::string name = lk_shown_name(lk_name(lk, D.symbol), D.cpp == 1);
        // Only the symbol form names a source symbol; for the two address forms this column stays
        // blank.
        std::string by = D.form == LK_DEF_SYMBOL ? lk_shown_name(lk_name(lk, D.value_symbol), D.value_cpp == 1) : "";
        if (name.size() > 32 || by.size() > 32) {
            p.put(sp(34));
            // The indents after a long name restore the columns: 34 + 32 + 3 = 69 for the second
            // name and 69 + 32 + 3 = 104 for the value.
            p.put(name.size() > 32 ? name + "\n" + sp(69) : pad(name, 32) + sp(3));
            p.put(by.size() > 32 ? by + "\n" + sp(104) : pad(by, 32) + sp(3));
            counter += 2;
        } else {
            p.put(sp(34) + pad(name, 32) + sp(3) + pad(by, 32) + sp(3));
        }
        std::uint32_t v = define_value_for_list(lk, d);
        p.put((lk.link_info.extended ? "H'" + lk_format_page_address(lk, v) : hex8(v)) + "\n");
        ++counter;
    }
}

} // namespace

// Writes its own banner without a Printer, so this part carries no page number and does not
// advance lk.list_page.
void lk_list_command_line(LkRun& lk, std::FILE* out) {
    std::fprintf(out, "%s%s\n\n\n", sp(40).c_str(), kBanner);
    std::fprintf(out, "%s\n\n\n", "LINK COMMAND LINE");
    for (std::int32_t i = 0; i < lk.command_line.count(); ++i) std::fprintf(out, "%s \n", lk_text(lk, lk.command_line[i].text));
    // Message lines have code -1. They do not open the subcommand part by themselves, but once a
    // real subcommand exists the loop below prints them in their place among the others.
    bool subcommands = false;
    for (std::int32_t i = 0; i < lk.lines.count(); ++i)
        if (lk.lines[i].code >= 0) subcommands = true;
    if (!subcommands) return;
    std::fprintf(out, "\n\n\n%s\n\n\n", "LINK SUBCOMMANDS");
    for (std::int32_t i = 0; i < lk.lines.count(); ++i) {
        const LkLine& L = lk.lines[i];
        // A copy is taken, so the expansion below changes the printed text and leaves the name
        // pool as it was.
        std::string text = lk_text(lk, L.text);
        bool file_operands = L.code == LK_C_OUTPUT || L.code == LK_C_LIBRARY || L.code == LK_C_PRINT ||
                             L.code == LK_C_CPU || L.code == LK_C_SUBCOMMAND || L.code == LK_C_INPUT ||
                             L.code == LK_C_EXCHANGE;
        if (lk.opt.directory && file_operands) {
            // Directory references are shown expanded, from the operands on.
            std::size_t start = 0;
            // A continuation line holds operands from its first character. Otherwise the command
            // word is skipped: for "  INPUT a" the word begins at 2 and start becomes 7, the blank
            // after it. A blank line or a command without operands sets start to the end of the
            // text, leaving nothing to expand.
            if (!L.continuation) {
                start = text.find_first_not_of(" \t");
                start = start == std::string::npos ? text.size() : text.find_first_of(" \t", start);
                if (start == std::string::npos) start = text.size();
            }
            lk_expand_directories(lk, text, start, true);
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
}

void lk_list_defined_symbols(LkRun& lk, std::FILE* out, bool console) {
    // The mark lives in the symbol table and outlasts the call. It has to be cleared first, or a
    // second listing in the same link would skip every symbol shown by the first.
    for (std::int32_t s = 0; s < lk.symbols.count(); ++s) lk.symbols[s].flags &= static_cast<std::uint16_t>(~LK_SYM_LISTED);
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            if (!lk_unit_live(lk, u)) continue;
            const LkUnit& U = lk.units[u];
            for (std::int32_t k = 0; k < U.export_count; ++k) {
                std::int32_t c = lk.exports[U.first_export + k].symbol;
                // A symbol can be exported by more than one unit; the mark lets it into the list
                // once. Entries without a symbol and symbols that are not defined are passed over.
                if (c < 0 || !(lk.symbols[c].flags & LK_SYM_DEFINED) || (lk.symbols[c].flags & LK_SYM_LISTED)) continue;
                lk.symbols[c].flags |= LK_SYM_LISTED;
                v.push_back(c);
            }
        }
    }
    if (v.empty()) return;
    v = sorted_by_name(lk, v);
    Printer p{lk, out};
    int counter = 0;
    for (std::int32_t s : v) {
        if (counter == 0 || counter >= 60) {
            p.header(console);
            p.put(sp(console ? 13 : 38) + "***  LINKAGE EDITOR EXTERNALLY DEFINED SYMBOLS LIST  ***" + "\n");
            p.put("\n" + sp(console ? 8 : 33) + "SYMBOL  NAME" + sp(25) + "ADDR" + sp(17) + "TYPE" + "\n\n");
            counter = 9;
        }
        const LkSymbol& S = lk.symbols[s];
        std::string name(lk_name(lk, S.name));
        int lead = console ? 9 : 34;
        if (name.size() > 32) {
            // The address column follows the 32-character name field, so the indent is 9 + 32 = 41
            // on the console and 34 + 32 = 66 in the file.
            p.put(sp(lead) + name + "\n" + sp(console ? 41 : 66));
            ++counter;
        } else {
            p.put(sp(lead) + pad(name, 32));
        }
        // The class selects both the type text and the place of the value. An absolute export
        // takes its value from the symbol; a section export does so only when flagged absolute,
        // and otherwise uses the relocatable value. Other classes show *** with value 0.
        std::uint8_t cls = lk.definitions[s].cls & objfmt::EXPORT_CLASS_MASK;
        const char* type = "***";
        std::uint32_t value = 0;
        if (cls == objfmt::EXPORT_SECTION_0 || cls == objfmt::EXPORT_SECTION) {
            type = cls == objfmt::EXPORT_SECTION_0 ? "ENT" : "DAT";
            value = (S.flags & LK_SYM_ABSOLUTE) ? static_cast<std::uint32_t>(S.abs_value) : lk.definitions[s].value;
        } else if (cls == objfmt::EXPORT_ABSOLUTE) {
            type = "EQU";
            value = static_cast<std::uint32_t>(S.abs_value);
        }
        if (lk.link_info.extended)
            p.put((console ? "    H'" : "     H'") + lk_format_page_address(lk, value) + (console ? "           " : "            ") + pad(type, 3) + "\n");
        else
            p.put((console ? "    " : "     ") + hex8(value) + "           " + pad(type, 3) + "\n");
        ++counter;
    }
}

// Lists the references unit by unit, so a symbol missing in three units appears under each of
// them. The console form prints its title once and ignores the line counter; the file form breaks
// into pages.
void lk_list_unresolved(LkRun& lk, std::FILE* out, bool console) {
    Printer p{lk, out};
    int counter = 0;
    bool started = false;
    std::string last_file;
    std::int32_t last_input = -1;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            if (!lk_unit_live(lk, u)) continue;
            const LkUnit& U = lk.units[u];
            std::vector<std::int32_t> refs;
            for (std::int32_t k = 0; k < U.import_count; ++k) {
                std::int32_t s = lk.references[U.first_import + k].symbol;
                if (s < 0) continue;
                std::uint16_t f = lk.symbols[s].flags;
                // A symbol satisfied by a DEFINE counts as resolved although no unit defines it.
                if (f & (LK_SYM_DEFINED | LK_SYM_BY_DEFINE)) continue;
                // With EXCLUDE given, references that are not marked as used are left out.
                if (lk.opt.exclude == 1 && !(f & LK_SYM_USED)) continue;
                refs.push_back(s);
            }
            if (refs.empty()) continue;
            refs = sorted_by_name(lk, refs);
            // These helpers capture by reference and are rebuilt for each unit, so a page break in
            // the middle of a unit can repeat the headings with that unit's own names.
            auto title = [&]() {
                p.header(console);
                p.put(sp(console ? 14 : 38) + "*** LINKAGE EDITOR UNRESOLVED EXTERNAL REFERENCE LIST ***" + "\n");
                counter = 5;
            };
            std::string file = lk_text(lk, lk.inputs[i].file);
            std::string module(lk_name(lk, lk.inputs[i].module_name));
            std::string unit = unit_shown(lk, u);
            auto file_head = [&]() {
                p.put("\n FILE NAME   : " + pad(file, 63) + "\n");
                // The second line carries on a long file name: with 70 characters, 63 stand above
                // and the other 7 here. Anything past 126 is cut.
                p.put(sp(15) + pad(file.size() > 63 ? file.substr(63) : "", 63) + "\n\n");
                counter += 4;
            };
            auto module_head = [&]() {
                p.put(" MODULE NAME : " + (module.size() > 32 ? module : pad(module, 32)) + "\n");
                ++counter;
            };
            auto unit_head = [&]() {
                p.put(" UNIT NAME   : " + (unit.size() > 32 ? unit : pad(unit, 32)) + "\n\n");
                if (console) p.put(" SYMBOL  NAME" + sp(25) + "TYPE\n\n");
                else p.put(sp(33) + "SYMBOL  NAME" + sp(42) + "TYPE" + "\n\n");
                counter += 4;
            };
            if (!started) {
                title();
                started = true;
            }
            // Neighbouring inputs from the same file, such as members of one library, share one
            // file heading; the module line below is printed for each input that has something to
            // list.
            if (file != last_file) {
                if (!console && counter > 50) title();
                file_head();
                last_file = file;
            }
            if (i != last_input) {
                if (!console && counter > 54) title();
                module_head();
                last_input = i;
            }
            if (!console && counter > 55) title();
            unit_head();
            for (std::int32_t s : refs) {
                // The page is full in the middle of a unit, so all headings are repeated and the
                // count restarts at 15, the lines they take up.
                if (!console && counter >= 60) {
                    title();
                    file_head();
                    module_head();
                    unit_head();
                    counter = 15;
                }
                std::string name = lk_shown_name(lk_name(lk, lk.symbols[s].name), U.cpp == 1);
                std::uint8_t a = lk.symbols[s].import_flags;
                const char* type = a == objfmt::IMPORT_ENTRY ? "ENT" : a == objfmt::IMPORT_DATA ? "DAT" : "***";
                int lead = console ? 2 : 34;
                int gap = console ? 5 : 23;
                if (name.size() > 32) {
                    p.put(sp(lead) + name + "\n" + sp(console ? 34 : 66) + sp(gap) + type + "\n");
                    counter += 2;
                } else {
                    p.put(sp(lead) + pad(name, 32) + sp(gap) + type + "\n");
                    ++counter;
                }
            }
        }
    }
}

// Arranged by input and unit, following next_in_unit, unlike the map in the list file, which goes
// by output section. The page number restarts at 1 for the console.
void lk_console_link_map(LkRun& lk) {
    lk.list_page = 0;
    Printer p{lk, stdout};
    bool started = false;
    std::string last_file;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        bool first_of_input = true;
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            // Units that are not live or have no pieces are skipped without clearing
            // first_of_input, so the headings come with the first unit that is really shown.
            if (!lk_unit_live(lk, u) || lk.units[u].first_piece < 0) continue;
            if (!started) {
                p.header(true);
                p.put(sp(15) + "***  LINKAGE EDITOR LINK MAP LIST  ***" + "\n\n");
                started = true;
            }
            std::string file = lk_text(lk, lk.inputs[i].file);
            // An object file gets a file heading even if the previous input had the same name;
            // library members get one only when the file changes.
            if (first_of_input && (file != last_file || lk.inputs[i].kind == LK_INPUT_OBJECT)) {
                p.put(" FILE NAME   : " + pad(file, 63) + "\n");
                p.put("\n\n");
                last_file = file;
            }
            if (first_of_input) {
                std::string module(lk_name(lk, lk.inputs[i].module_name));
                p.put(" MODULE NAME : " + (module.size() > 32 ? module : pad(module, 32)) + "\n");
                first_of_input = false;
            }
            std::string unit = unit_shown(lk, u);
            p.put(" UNIT NAME   : " + (unit.size() > 32 ? unit : pad(unit, 32)) + "\n\n");
            p.put("          SECTION NAME              ATTRIBUTE\n");
            p.put(sp(38) + "START        -     END" + sp(10) + "LENGTH" + "\n\n");
            for (std::int32_t q = lk.units[u].first_piece; q >= 0; q = lk.pieces[q].next_in_unit) {
                const LkPiece& P = lk.pieces[q];
                // Bits 16-23 hold the kind in the upper four bits and the sharing in the lower
                // four: 0x11 shows as DATA and SHR.
                std::uint8_t a = static_cast<std::uint8_t>((P.attributes >> 16) & 0xFF);
                std::string name(lk_name(lk, P.name));
                std::string attr = std::string(kind_text(a >> 4)) + " " + sharing_text(a & 0x0F);
                if (name.size() > 32) p.put(" " + name + "\n " + sp(32) + "   " + attr + "\n");
                else p.put(" " + pad(name, 32) + "   " + attr + "\n");
                std::uint32_t end = P.size ? P.start + P.size - 1 : P.start;
                if (lk.link_info.extended)
                    p.put(sp(38) + "H'" + lk_format_page_address(lk, P.start) + "  -  H'" + lk_format_page_address(lk, end) + "   " + hex8(P.size) + "\n");
                else
                    p.put(sp(37) + hex8(P.start) + "    -    " + hex8(end) + "    " + hex8(P.size) + "\n");
            }
        }
    }
}

void lk_write_list_bodies(LkRun& lk, std::FILE* out) {
    // Resetting the page here makes the five lists share one numbering that starts at 1. A list
    // with nothing to show prints no heading, so it leaves no gap in the page numbers.
    lk.list_page = 0;
    list_link_map(lk, out);
    lk_list_defined_symbols(lk, out, false);
    lk_list_unresolved(lk, out, false);
    list_rename_delete(lk, out);
    list_defines(lk, out);
}
