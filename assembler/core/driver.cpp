// The assembler's main road: command line, pass 1, optional size
// optimisation, end of pass 1, pass 2, finish and exit status, each once and
// in this order.
#include "assembler/core/asm.h"

#include <cstdio>
#include <string>
#include <vector>

#include "assembler/core/cpu.h"
#include "assembler/core/directives.h"
#include "assembler/core/isa.h"
#include "assembler/core/listing.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/sdi.h"
#include "assembler/core/state_reset.h"
#include "assembler/core/symbols.h"
#include "assembler/preproc/pp.h"
#include "assembler/preproc/preproc.h"
#include "host/host.h"
#include "host/program_exit.h"

AsRun g_run;

bool as_object_wanted()
{
    if (g_opt.object == 1) return true;
    if (g_opt.object == 2) return false;
    return g_run.src_object != 2;
}

bool as_debug_wanted()
{
    if (!as_object_wanted()) return false;
    if (g_opt.debug == 1) return true;
    if (g_opt.debug == 2) return false;
    return g_run.src_debug == 1;
}

bool as_listing_wanted()
{
    if (g_opt.listing == 1) return true;
    if (g_opt.listing == 2) return false;
    return g_run.src_list == 1;
}

bool as_listing_errors_only()
{
    return g_opt.listing == 2 && !g_opt.listing_name.empty();
}

bool as_xref_wanted()
{
    if (!as_listing_wanted()) return false;
    if (g_opt.cross_reference == 1) return true;
    if (g_opt.cross_reference == 2) return false;
    return g_run.src_cref != 2;
}

bool as_section_list_wanted()
{
    if (!as_listing_wanted()) return false;
    if (g_opt.section_list == 1) return true;
    if (g_opt.section_list == 2) return false;
    return g_run.src_section != 2;
}

AsValue as_section_final_end(const SectionRec* s)
{
    return g_opt.optimize ? as_section_end(s) : s->end;
}

AsValue as_final_location(const SectionRec* s, AsValue location)
{
    // Pass 2 runs on pass-1 locations; with OPTIMIZE the writer and the
    // lists translate them through the size changes.
    return g_opt.optimize ? as_sdi_map_location(s, location) : location;
}

bool as_pp_in_expansion()
{
    for (InputFrame* f = g_pp_frames.top; f; f = f->outer)
        if (f->kind == PP_FRAME_MACRO || f->kind == PP_FRAME_ITERATION) return true;
    return false;
}

void as_line_marks()
{
    PpLineMarkInput in = qzpp::pp_line_mark_input();
    in.include_depth = g_inc.depth;
    PpLineMarks m = pp_line_marks(in);
    g_marks = LineState{};
    g_marks.macro_mark = m.flags;
    g_marks.iter_mark = static_cast<std::uint8_t>(m.mark);
    g_marks.include_mark = static_cast<std::uint16_t>((static_cast<std::uint8_t>(m.digits[0]) << 8) |
                                                      static_cast<std::uint8_t>(m.digits[1]));
    g_marks.indent = m.indent;
    g_marks_taken = true;
}

void as_line_marks_class()
{
    // The listing class is known once the preprocessor has seen the line.
    const int listing_class = qzpp::pp_listing_class();
    std::uint8_t f = g_marks.macro_mark & static_cast<std::uint8_t>(~(0x02 | 0x04 | 0x10));
    if (listing_class == 3) f |= 0x02;
    if (listing_class == 2) f |= 0x04;
    if (listing_class == 1) f |= 0x10;
    g_marks.macro_mark = f;
}

void as_define_label_here()
{
    as_open_default_section();
    NameRecord rec;
    as_check_symbol_name(g_scanner.label_name, g_scanner.label_length, rec);
    SymLookup r = as_sym_lookup(SYM_DEFINE, rec);
    if (r.result & SYM_RESERVED) {
        as_msg_at_line(201, g_scanner.label.start);
        return;
    }
    if (r.result & SYM_ALREADY) {
        as_msg_at_line(801, g_scanner.label.start);
        return;
    }
    g_run.listing_mark = 0x60;
    as_obj_line_entry(1);
}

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

bool as_symbol_is_numbered_import(const SymbolNode* s)
{
    return (s->flags & SYM_IMPORTED) && !(s->flags & SYM_DEFINED) && s->section_no != 0xFFFF &&
           !(s->flags & SYM_EXPORTED);
}

void as_init_globals()
{
    as_reset_state();
}

void as_pass1_init()
{
    g_run.entry_given = false;
    g_run.program_name.clear();
    as_debug_reset();
    if (g_opt.optimize) {
        g_opt.br_relative_given = false;
    }
    if (g_opt.br_relative_given &&
        (g_cpu.code == CPU_NONE || (g_cpu.code != CPU_V10 && g_cpu.code != CPU_V10E))) {
        g_cpu.br_fwd = g_opt.br_relative;
        g_cpu.br_relative_set = true;
    }
    g_src = SourceState{};
    g_inc = IncludeStack{};
    as_sections_reset();
    as_sdi_reset();
    as_position_tree_reset();
    as_stmt_store_reset();
    as_obj_reset();
    g_run.assembling = 1;
    pp_frames_reset();
    g_pp_hooks.read_line[0] = [](char*) { return as_read_source_line(); };
    g_pp_hooks.raise_message = [](int n) { as_msg_at_line(n); };
    g_pp_hooks.fatal = [](int n) { as_fatal(n); };
    as_pp_pass1_init();
}

// The statement's kind after classification, and the directive's id.
static void classify()
{
    as_classify_statement();
    if (g_run.stmt_kind == STMT_DIRECTIVE && g_run.directive)
        g_run.directive_id = g_run.directive->id;
}

// Source-line debug entries of expansions: a macro call or an iteration
// opens one entry at its calling line that covers all code of the
// expansion; it is closed once the expansion's frame has gone.
int as_expansion_open_depth = 0;

static void expansion_entries(int depth_before)
{
    int& open_depth = as_expansion_open_depth;
    int depth = pp_frame_depth();
    if (open_depth && depth < open_depth) {
        as_obj_line_expansion_end(true);
        open_depth = 0;
    }
    InputFrame* top = g_pp_frames.top;
    if (!open_depth && depth > depth_before && top &&
        (top->kind == PP_FRAME_MACRO || top->kind == PP_FRAME_ITERATION)) {
        std::uint8_t kind = g_src.line_kind;
        g_src.line_kind = 0;   // the entry takes the calling line's position
        // A label on the calling line opened a statement entry there; the
        // expansion's entry takes it over.
        if (as_debug_pending_kind() == 0 || as_debug_pending_kind() == 1) {
            as_obj_line_entry(2);
            if (as_debug_pending_kind() == 2) open_depth = depth;
        }
        g_src.line_kind = kind;
    }
}

void as_pass1()
{
    g_run.messages.clear();
    pp_frame_push(PP_FRAME_SOURCE);
    while (!(g_run.end_flags & 0x01)) {
        as_check_interrupt();
        g_run.stmt_size = AsValue{};
        g_run.message_flag = g_run.messages.empty() ? 0 : 1;
        g_run.listing_mark = 0;
        g_run.stmt_kind = STMT_NONE;
        g_run.directive = nullptr;
        g_run.directive_id = 0;
        g_dir_size = 0;
        g_run.suppress = g_run.assembling != 1;
        int depth_before = pp_frame_depth();
        int fetched = as_fetch_statement();
        g_run.stmt_start = g_sect.loc;
        expansion_entries(depth_before);
        int cls = 1;
        if (fetched == 0) {
            cls = 0;
            if (g_scanner.operation.status != 0) {
                cls = 1;
                g_run.stmt_kind = STMT_NONE;
            } else {
                classify();
            }
            if (g_run.assembling != 1 &&
                !(g_run.stmt_kind == STMT_DIRECTIVE && g_run.directive_id == DIR_END))
                g_run.stmt_kind = STMT_NONE;
        }
        if (fetched == 0 && cls == 1 && g_run.label_flag && g_run.assembling == 1) {
            as_define_label_here();
        }
        if (g_run.stmt_kind == STMT_INSN) {
            if (g_run.label_flag) as_define_label_here();
            SectionRec* s = g_sect.current;
            if (g_sect.opened && s && s->kind() == SECT_STACK) {
                as_msg_at_line(105, g_scanner.operation.start);
                g_run.stmt_kind = STMT_NONE;
            } else {
                as_open_default_section();
                if (s && g_sect.current->kind() == SECT_DUMMY) as_msg_at_line(825, g_scanner.operation.start);
                as_obj_line_entry(1);
                // Reused from statement to statement (its vectors keep
                // their storage); every run fills it anew.
                static AsInsn insn;
                as_assemble_insn(insn);
                as_stmt_record_put(insn);
            }
        } else if (g_run.stmt_kind == STMT_DIRECTIVE && g_run.directive) {
            const DirectiveRow* row = g_run.directive;
            if (row->data) {
                SectionRec* s = g_sect.current;
                if (g_sect.opened && s && s->kind() == SECT_STACK) {
                    if (g_run.label_flag) as_define_label_here();
                    as_msg_at_line(105, g_scanner.operation.start);
                    g_run.stmt_kind = STMT_NONE;
                } else {
                    if (g_sect.opened && s && s->kind() == SECT_DUMMY)
                        as_msg_at_line(825, g_scanner.operation.start);
                    as_obj_line_entry(1);
                    as_directive_pass1();
                    if (g_run.stmt_size.lo || g_run.stmt_size.hi) g_run.listing_mark |= 0x30;
                }
            } else {
                as_directive_pass1();
            }
        } else if (g_run.stmt_kind == STMT_DIRECTIVE) {
            g_run.stmt_kind = STMT_NONE;
        }
        if (g_run.end_flags & 0x01) {
            if (!g_marks_taken) as_line_marks();
            while (g_pp_frames.top) pp_frame_pop();
        }
        as_stmt_end_line();
        as_advance_location();
        as_obj_line_end_statement();
        as_obj_line_structured_end();
    }
    as_save_source_line(2);
}

void as_optimize_sizes()
{
    as_sdi_optimize();
}

void as_pass1_end()
{
    // Close what pass 1 left open.
    as_close_inputs(g_src.file);
    as_save_location();
    as_debug_close_entry();
    as_stmt_store_close();

    // Count the exports and find the imports that get a number. The symbols
    // are read in creation order (their order in memory); the imports are
    // then numbered in chain order.
    std::uint32_t exports = 0;
    std::vector<SymbolNode*> numbered;
    const std::uint32_t plain = SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL | SYM_DEBUG | SYM_MULTIPLE | SYM_DEFINED;
    for (std::size_t i = 0, n = as_symbol_count(); i < n; ++i) {
        SymbolNode* s = as_symbol_by_index(static_cast<std::uint32_t>(i));
        bool defined = (s->flags & SYM_DEFINED) && !(s->flags & ~plain);
        bool equ = (s->flags & SYM_DEFINED) && (s->flags & SYM_EQU);
        bool dummy = s->section && s->section->kind() == SECT_DUMMY;
        auto number_import = [&]() {
            if (g_opt.import_mode == 2 || s->referenced) numbered.push_back(s);
            else s->section_no = 0xFFFF;
        };
        if ((s->flags & SYM_EXPORTED) && (equ || defined)) {
            if (!dummy && !(s->flags & (SYM_REG_ALIAS | SYM_ASSIGN | SYM_SECTION | SYM_BIT | SYM_GENERATED)))
                ++exports;
        } else if ((s->flags & SYM_IMPORTED) && !(s->flags & SYM_DEFINED)) {
            number_import();
        } else if (s->flags & SYM_GLOBAL) {
            if (defined || equ) {
                if (!(s->flags & ~(plain | SYM_EQU))) {
                    s->flags = (s->flags & ~SYM_GLOBAL) | SYM_EXPORTED;
                    if (!dummy) ++exports;
                }
            } else if (!(s->flags & SYM_DEFINED)) {
                s->flags = (s->flags & ~SYM_GLOBAL) | SYM_IMPORTED;
                number_import();
            }
        }
        if (s->flags & SYM_ASSIGN) {
            s->value = AsValue{};
            s->section_no = 0;
            s->section = nullptr;
        }
    }
    as_sym_sort_chain_order(numbered);
    std::uint32_t imports = 0;
    for (SymbolNode* s : numbered) {
        // An ASSIGN symbol keeps the section number 0 given above, its
        // number still counts.
        if (!(s->flags & SYM_ASSIGN)) s->section_no = static_cast<std::uint16_t>(imports);
        ++imports;
    }
    if (imports > 65535) as_fatal(911);
    if (exports > 65535) as_fatal(912);
    g_run.import_count = imports;
    g_run.export_count = exports;

    for (SectionRec* s : g_sect.list) {
        if (s == g_sect.current) s->location = as_value_compare(g_sect.loc, s->location) > 0 ? g_sect.loc : s->location;
        s->end = s->location;
    }
    as_obj_begin();

    g_run.pass = 2;
    g_run.end_flags = 0;
    g_run.stmt_lines = 0;
    g_run.error_count = 0;
    g_run.warning_count = 0;
    g_run.suppress = 0;
    g_run.assembling = 1;
    g_run.radix = 3;
    for (SectionRec* s : g_sect.list) s->location = s->start;
    if (!g_sect.list.empty()) as_set_section(g_sect.list.front());
    as_list_reset();
    as_list_source_reset();
}

void as_pass2()
{
    g_run.messages.clear();
    int kind = as_stmt_next_kind();
    while (!(g_run.end_flags & 0x01) && kind != -1) {
        as_check_interrupt();
        g_run.stmt_size = AsValue{};
        g_run.message_flag = 0;
        g_run.listing_mark = 0;
        while (kind == REC_INSN || kind == REC_DIRECTIVE) {
            if (kind == REC_INSN) {
                static AsInsn insn;   // filled anew by every read
                as_stmt_read_code(insn);
                as_encode_insn(insn);
            } else {
                as_directive_pass2();
            }
            kind = as_stmt_next_kind();
        }
        LineState ls;
        if (kind == REC_LINE) {
            as_stmt_read_line_state(ls);
            kind = as_stmt_next_kind();
            while (kind == REC_MESSAGES) {
                as_stmt_read_messages(ls);
                kind = as_stmt_next_kind();
            }
        } else if (kind == REC_MESSAGES) {
            as_stmt_read_messages(ls);
            kind = as_stmt_next_kind();
        }
        as_list_default_location(g_sect.loc);
        as_advance_location();
        as_list_line(ls);
        as_list_line_resume();
    }
    // Messages of lines after the END statement's line.
    while (kind == REC_MESSAGES || kind == REC_LINE) {
        LineState ls;
        if (kind == REC_LINE) as_stmt_read_line_state(ls);
        else as_stmt_read_messages(ls);
        kind = as_stmt_next_kind();
    }
    as_save_location();
}

static std::string total_line(const char* title, std::uint32_t n)
{
    char buf[8];
    as_format_decimal(n, 5, buf);
    return std::string(title) + std::string(buf, 5);
}

void as_finish()
{
    if (as_object_wanted() && as_debug_wanted()) {
        std::vector<std::string> long_names = as_debug_long_names();
        for (const std::string& n : long_names) {
            ++g_run.warning_count;
            std::string line = "50 COMPLETED FILE NAME TOO LONG " + n;
            if (line.size() > 255) line.resize(255);
            as_list_total_line(line);
            as_msg_print(50, n, 0);
        }
    }
    std::string errors = total_line("  *****TOTAL ERRORS   ", g_run.error_count);
    std::string warnings = total_line("  *****TOTAL WARNINGS ", g_run.warning_count);
    as_list_total_line(errors);
    as_print_line(errors);
    as_list_total_line(warnings);
    as_print_line(warnings);
    if (as_xref_wanted()) as_list_xref();
    if (as_section_list_wanted()) as_list_sections();
    as_obj_debug_part();
    bool failed = g_opt.abort == 1 ? (g_run.error_count || g_run.warning_count) : g_run.error_count > 0;
    bool keep = !failed || g_opt.keep_object;
    as_obj_finish(keep);
    as_stmt_store_close();
    // An interrupt that came while the lists were written commits nothing.
    host::test_point("asm-finish");
    as_check_interrupt();
    as_list_close();
    as_list_source_close();
    as_debug_remove_scratch();
}

int as_exit_status()
{
    if (g_opt.abort == 1) {
        if (g_run.error_count || g_run.warning_count) g_run.exit_status = 2;
    } else if (g_run.error_count) {
        g_run.exit_status = 2;
    }
    return g_run.exit_status;
}

// An interrupt between statements ends the run like a fatal condition,
// without a message: nothing unfinished is left under an output's name.
void as_check_interrupt()
{
    if (!host::interrupt_signal()) return;
    as_obj_abandon();
    as_list_abandon();
    as_debug_remove_scratch();
    as_exit(4);
}

void as_main(int argc, char** argv)
{
    host::install_fault_handlers(4);
    host::install_interrupt_handlers();
    host::set_lost_output_exit(4);
    host::test_point("asm-start");
    as_init_globals();
    as_command_line(argc, argv);
    as_pass1_init();
    as_pass1();
    if (g_opt.optimize) as_optimize_sizes();
    as_pass1_end();
    host::test_point("asm-pass2");
    as_pass2();
    as_finish();
    as_check_interrupt();
    as_exit(as_exit_status());
}
