// The assembler's main road: command line, pass 1, optional size
// optimisation, end of pass 1, pass 2, finish and exit status, each once and
// in this order.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "assembler/core/cpu.h"
#include "assembler/core/directives.h"
#include "assembler/core/isa.h"
#include "assembler/core/listing.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"
#include "assembler/preproc/pp.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"
#include "host/host.h"
#include "host/program_exit.h"

// Carries one assembly from command line to exit status, with all state in a single AsRun that
// as_main owns and hands to each stage. Pass 1 fetches source statements, defines labels,
// assembles and stores statement records. as_pass1_end then fixes import numbers, export counts
// and section ends, and rewinds the sections to their starts. Pass 2 reads the stored records
// instead of the source, encodes them and writes the listing. Both loops stop on bit 0 of
// status.end_flags, which as_pass1_end clears between them along with the error and warning
// counts.
void as_pass1_init(AsRun& as)
{
    as.status.entry_given = false;
    as.status.program_name.clear();
    as_debug_reset(as);
    // With size optimisation on, the branch-size option is dropped, so the block below leaves
    // as.cpu alone.
    if (as.opt.optimize) {
        as.opt.br_relative_given = false;
    }
    if (as.opt.br_relative_given &&
        (as.cpu.code == CPU_NONE || (as.cpu.code != CPU_V10 && as.cpu.code != CPU_V10E))) {
        as.cpu.br_fwd = as.opt.br_relative;
        as.cpu.br_relative_set = true;
    }
    as.src = SourceState{};
    as.inc = IncludeStack{};
    as_sections_reset(as);
    as_sdi_reset(as);
    as_position_tree_reset(as);
    as_stmt_store_reset(as);
    as_obj_reset(as);
    as.status.assembling = 1;
    PpFrameState& input = as.pp->input;
    pp_frames_start(input);
    // The hooks hold a reference to the run, so the AsRun must stay in place for as long as the
    // preprocessor can call them.
    input.hooks.raise_message = [&as](int n) { as_msg_at_line(as, n); };
    input.hooks.fatal = [&as](int n) { as_fatal(as, n); };
    as_pp_pass1_init(as);
}

// The statement's kind after classification, and the directive's id.
static void classify(AsRun& as)
{
    as_classify_statement(as);
    if (as.status.stmt_kind == STMT_DIRECTIVE && as.status.directive)
        as.status.directive_id = as.status.directive->id;
}

// Source-line debug entries of expansions: a macro call or an iteration
// opens one entry at its calling line that covers all code of the
// expansion; it is closed once the expansion's frame has gone.
static void expansion_entries(AsRun& as, int depth_before)
{
    int& open_depth = as.expansion_open_depth;
    int depth = pp_frame_depth(as.pp->input);
    // An open depth of 0 means that no entry is open. An expansion entered from depth 2 opens at
    // 3; a macro nested in it at depth 4 opens nothing more, and the entry closes once the depth
    // is below 3.
    if (open_depth && depth < open_depth) {
        as_obj_line_expansion_end(as, true);
        open_depth = 0;
    }
    InputFrame* top = as.pp->input.top;
    if (!open_depth && depth > depth_before && top &&
        (top->kind == PP_FRAME_MACRO || top->kind == PP_FRAME_ITERATION)) {
        std::uint8_t kind = as.src.line_kind;
        as.src.line_kind = 0;   // the entry takes the calling line's position
        // A label on the calling line opened a statement entry there; the
        // expansion's entry takes it over.
        if (as_debug_pending_kind(as) == 0 || as_debug_pending_kind(as) == 1) {
            as_obj_line_entry(as, 2);
            // The depth is kept only when the call really left an entry of kind 2 pending;
            // otherwise no end would match it later.
            if (as_debug_pending_kind(as) == 2) open_depth = depth;
        }
        as.src.line_kind = kind;
    }
}

// Each turn of the loop takes one statement through fetch, classification and handling, then
// through the end-of-line steps at the bottom, which run even for a statement that was rejected or
// skipped.
void as_pass1(AsRun& as)
{
    as.status.messages.clear();
    PpFrameState& input = as.pp->input;
    pp_frame_push(input, PP_FRAME_SOURCE);
    while (!(as.status.end_flags & 0x01)) {
        as_check_interrupt(as);
        as.status.stmt_size = AsValue{};
        as.status.message_flag = as.status.messages.empty() ? 0 : 1;
        as.status.listing_mark = 0;
        as.status.stmt_kind = STMT_NONE;
        as.status.directive = nullptr;
        as.status.directive_id = 0;
        as.dir_size = 0;
        as.status.suppress = as.status.assembling != 1;
        // Taken before the fetch, because fetching can push or pop input frames and
        // expansion_entries needs both depths.
        int depth_before = pp_frame_depth(input);
        int fetched = as_fetch_statement(as);
        as.status.stmt_start = as.sect.loc;
        expansion_entries(as, depth_before);
        // Only a fetched statement whose operation field has a nonzero status reaches the label
        // test below with cls 1. A classified statement gets 0, since the instruction and
        // directive branches see to their own labels.
        int cls = 1;
        if (fetched == 0) {
            cls = 0;
            if (as.scanner.operation.status != 0) {
                cls = 1;
                as.status.stmt_kind = STMT_NONE;
            } else {
                classify(as);
            }
            // While assembling is not 1, every statement except END is reduced to nothing, so END
            // can still finish the pass.
            if (as.status.assembling != 1 &&
                !(as.status.stmt_kind == STMT_DIRECTIVE && as.status.directive_id == DIR_END))
                as.status.stmt_kind = STMT_NONE;
        }
        // A bad operation field does not cost the statement its label, so later references to it
        // still resolve.
        if (fetched == 0 && cls == 1 && as.status.label_flag && as.status.assembling == 1) {
            as_define_label_here(as);
        }
        if (as.status.stmt_kind == STMT_INSN) {
            if (as.status.label_flag) as_define_label_here(as);
            // s is the section as it stood before as_open_default_section, which may change the
            // current one. A stack section takes the label but no code (105); a dummy section gets
            // 825 and assembly goes on.
            SectionRec* s = as.sect.current;
            if (as.sect.opened && s && s->kind() == SECT_STACK) {
                as_msg_at_line(as, 105, as.scanner.operation.start);
                as.status.stmt_kind = STMT_NONE;
            } else {
                as_open_default_section(as);
                if (s && as.sect.current->kind() == SECT_DUMMY) as_msg_at_line(as, 825, as.scanner.operation.start);
                as_obj_line_entry(as, 1);
                // Reused from statement to statement (its vectors keep
                // their storage); every run fills it anew.
                AsInsn& insn = as.insn;
                as_assemble_insn(as, insn);
                as_stmt_record_put(as, insn);
            }
        } else if (as.status.stmt_kind == STMT_DIRECTIVE && as.status.directive) {
            const DirectiveRow* row = as.status.directive;
            if (row->data) {
                SectionRec* s = as.sect.current;
                if (as.sect.opened && s && s->kind() == SECT_STACK) {
                    // The directive's handler is not run in a stack section, so the label has to
                    // be defined here.
                    if (as.status.label_flag) as_define_label_here(as);
                    as_msg_at_line(as, 105, as.scanner.operation.start);
                    as.status.stmt_kind = STMT_NONE;
                } else {
                    if (as.sect.opened && s && s->kind() == SECT_DUMMY)
                        as_msg_at_line(as, 825, as.scanner.operation.start);
                    as_obj_line_entry(as, 1);
                    as_directive_pass1(as);
                    if (as.status.stmt_size.lo || as.status.stmt_size.hi) as.status.listing_mark |= 0x30;
                }
            } else {
                as_directive_pass1(as);
            }
        } else if (as.status.stmt_kind == STMT_DIRECTIVE) {
            as.status.stmt_kind = STMT_NONE;
        }
        // The marks are taken while the input frames still exist, and only if they were not taken
        // before. Popping the frames does not cut the turn short: the closing steps below still
        // run for the END statement.
        if (as.status.end_flags & 0x01) {
            if (!as.marks_taken) as_line_marks(as);
            while (input.top) pp_frame_pop(input);
        }
        as_stmt_end_line(as);
        as_advance_location(as);
        as_obj_line_end_statement(as);
        as_obj_line_structured_end(as);
    }
    as_save_source_line(as, 2);
}

void as_optimize_sizes(AsRun& as)
{
    as_sdi_optimize(as);
}

void as_pass1_end(AsRun& as)
{
    // Close what pass 1 left open.
    as_close_inputs(as, as.src.file);
    as_save_location(as);
    as_debug_close_entry(as);
    as_stmt_store_close(as);

    // Count the exports and find the imports that get a number. The symbols
    // are read in creation order (their order in memory); the imports are
    // then numbered in chain order.
    std::uint32_t exports = 0;
    std::vector<SymbolNode*> numbered;
    // These flags may accompany a plain definition. DEFINED with EXPORTED counts as defined; any
    // flag outside the mask, such as SYM_REG_ALIAS, makes the test fail. SYM_EQU is outside it
    // too, hence the separate equ test.
    const std::uint32_t plain = SYM_EXPORTED | SYM_IMPORTED | SYM_GLOBAL | SYM_DEBUG | SYM_MULTIPLE | SYM_DEFINED;
    for (std::size_t i = 0, n = as_symbol_count(as); i < n; ++i) {
        SymbolNode* s = as_symbol_by_index(as, static_cast<std::uint32_t>(i));
        bool defined = (s->flags & SYM_DEFINED) && !(s->flags & ~plain);
        bool equ = (s->flags & SYM_DEFINED) && (s->flags & SYM_EQU);
        bool dummy = s->section && s->section->kind() == SECT_DUMMY;
        // Unless import_mode is 2, an import that nothing refers to gets 0xFFFF in place of a
        // number and is not counted.
        auto number_import = [&]() {
            if (as.opt.import_mode == 2 || s->referenced) numbered.push_back(s);
            else s->section_no = 0xFFFF;
        };
        if ((s->flags & SYM_EXPORTED) && (equ || defined)) {
            if (!dummy && !(s->flags & (SYM_REG_ALIAS | SYM_ASSIGN | SYM_SECTION | SYM_BIT | SYM_GENERATED)))
                ++exports;
        } else if ((s->flags & SYM_IMPORTED) && !(s->flags & SYM_DEFINED)) {
            number_import();
        } else if (s->flags & SYM_GLOBAL) {
            // GLOBAL is settled by whether the module defines the symbol: defined turns it into an
            // export, undefined into an import. A definition in a dummy section is marked exported
            // but not counted.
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
        // Pass 2 must not start with the last value that pass 1 assigned. This comes after
        // number_import, so it also overwrites a 0xFFFF set there.
        if (s->flags & SYM_ASSIGN) {
            s->value = AsValue{};
            s->section_no = 0;
            s->section = nullptr;
        }
    }
    // Numbers follow positions in this vector, so sorting has to come before numbering.
    as_sym_sort_chain_order(numbered);
    std::uint32_t imports = 0;
    for (SymbolNode* s : numbered) {
        // An ASSIGN symbol keeps the section number 0 given above, its
        // number still counts.
        if (!(s->flags & SYM_ASSIGN)) s->section_no = static_cast<std::uint16_t>(imports);
        ++imports;
    }
    // 65535 imports still fit: they are numbered 0 to 65534, which keeps 0xFFFF free for the
    // unnumbered ones.
    if (imports > 65535) as_fatal(as, 911);
    if (exports > 65535) as_fatal(as, 912);
    as.status.import_count = imports;
    as.status.export_count = exports;

    for (SectionRec* s : as.sect.list) {
        // The end is the highest location reached, not the last one: with 0x40 stored and the
        // current location at 0x20, the section ends at 0x40.
        if (s == as.sect.current) s->location = as_value_compare(as.sect.loc, s->location) > 0 ? as.sect.loc : s->location;
        s->end = s->location;
    }
    as_obj_begin(as);

    as.status.pass = 2;
    as.status.end_flags = 0;
    as.status.stmt_lines = 0;
    // The totals and the exit status therefore rest on what is counted from here on.
    as.status.error_count = 0;
    as.status.warning_count = 0;
    as.status.suppress = 0;
    as.status.assembling = 1;
    as.status.radix = 3;
    // The end was saved from location above, so location can now go back to the start for pass 2.
    for (SectionRec* s : as.sect.list) s->location = s->start;
    if (!as.sect.list.empty()) as_set_section(as, as.sect.list.front());
    as_list_reset(as);
    as_list_source_reset(as);
}

// kind is always one record ahead. A turn takes the code and directive records of a line first,
// then its line record and the messages after it; -1 ends the loop.
void as_pass2(AsRun& as)
{
    as.status.messages.clear();
    int kind = as_stmt_next_kind(as);
    while (!(as.status.end_flags & 0x01) && kind != -1) {
        as_check_interrupt(as);
        as.status.stmt_size = AsValue{};
        as.status.message_flag = 0;
        as.status.listing_mark = 0;
        while (kind == REC_INSN || kind == REC_DIRECTIVE) {
            if (kind == REC_INSN) {
                AsInsn& insn = as.insn;   // filled anew by every read
                as_stmt_read_code(as, insn);
                as_encode_insn(as, insn);
            } else {
                as_directive_pass2(as);
            }
            kind = as_stmt_next_kind(as);
        }
        LineState ls;
        if (kind == REC_LINE) {
            as_stmt_read_line_state(as, ls);
            kind = as_stmt_next_kind(as);
            while (kind == REC_MESSAGES) {
                as_stmt_read_messages(as, ls);
                kind = as_stmt_next_kind(as);
            }
        } else if (kind == REC_MESSAGES) {
            // Messages without a line record make a turn of their own, with a fresh LineState.
            as_stmt_read_messages(as, ls);
            kind = as_stmt_next_kind(as);
        }
        // The location is handed to the listing before as_advance_location moves past the
        // statement.
        as_list_default_location(as, as.sect.loc);
        as_advance_location(as);
        as_list_line(as, ls);
        as_list_line_resume(as);
    }
    // Messages of lines after the END statement's line.
    while (kind == REC_MESSAGES || kind == REC_LINE) {
        // This LineState is dropped unlisted; reading it only moves through the remaining records.
        LineState ls;
        if (kind == REC_LINE) as_stmt_read_line_state(as, ls);
        else as_stmt_read_messages(as, ls);
        kind = as_stmt_next_kind(as);
    }
    as_save_location(as);
}

static std::string total_line(const char* title, std::uint32_t n)
{
    char buf[8];
    as_format_decimal(n, 5, buf);
    // Exactly five characters are taken, so the buffer needs no terminator.
    return std::string(title) + std::string(buf, 5);
}

void as_finish(AsRun& as)
{
    if (as_object_wanted(as) && as_debug_wanted(as)) {
        // These warnings are raised before the total lines are built, so the printed total
        // includes them. The listing line is cut at 255 characters, while the printed message gets
        // the whole name.
        std::vector<std::string> long_names = as_debug_long_names(as);
        for (const std::string& n : long_names) {
            ++as.status.warning_count;
            std::string line = "50 COMPLETED FILE NAME TOO LONG " + n;
            if (line.size() > 255) line.resize(255);
            as_list_total_line(as, line);
            as_msg_print(as, 50, n, 0);
        }
    }
    std::string errors = total_line("  *****TOTAL ERRORS   ", as.status.error_count);
    std::string warnings = total_line("  *****TOTAL WARNINGS ", as.status.warning_count);
    as_list_total_line(as, errors);
    as_print_line(as, errors);
    as_list_total_line(as, warnings);
    as_print_line(as, warnings);
    if (as_xref_wanted(as)) as_list_xref(as);
    if (as_section_list_wanted(as)) as_list_sections(as);
    as_obj_debug_part(as);
    // With abort 1, warnings fail the run as well: no errors and 3 warnings lose the object file
    // there, but keep it under other settings. keep_object saves the file in either case.
    bool failed = as.opt.abort == 1 ? (as.status.error_count || as.status.warning_count) : as.status.error_count > 0;
    bool keep = !failed || as.opt.keep_object;
    as_obj_finish(as, keep);
    as_stmt_store_close(as);
    // An interrupt that came while the lists were written commits nothing.
    host::test_point("asm-finish");
    as_check_interrupt(as);
    as_list_close(as);
    as_list_source_close(as);
    as_debug_remove_scratch(as);
}

// Uses the same test as as_finish, but keep_object plays no part: a kept object file can still go
// with status 2. Without a failure, the status already stored is returned unchanged.
int as_exit_status(AsRun& as)
{
    if (as.opt.abort == 1) {
        if (as.status.error_count || as.status.warning_count) as.status.exit_status = 2;
    } else if (as.status.error_count) {
        as.status.exit_status = 2;
    }
    return as.status.exit_status;
}

void as_main(int argc, char** argv)
{
    host::install_fault_handlers(4);
    host::install_interrupt_handlers();
    host::set_lost_output_exit(4);
    host::test_point("asm-start");
    AsRun as;
    as_command_line(as, argc, argv);
    // Needs the parsed options, and is set before as_pass1_init resets the optimiser's state.
    if (as.opt.optimize) as.placement = as_sdi_placement();
    as_pass1_init(as);
    as_pass1(as);
    // Sizes must be settled before as_pass1_end, which fixes the section ends and begins the
    // object output.
    if (as.opt.optimize) as_optimize_sizes(as);
    as_pass1_end(as);
    host::test_point("asm-pass2");
    as_pass2(as);
    as_finish(as);
    as_check_interrupt(as);
    as_exit(as, as_exit_status(as));
}
