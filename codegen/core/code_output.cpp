// The pseudo-code output of qzgen: the 256-record buffer, its flush into the
// instruction stream of ".ILG", and the label/function table stream.
#include "codegen/core/gen.h"
#include "pcode/pcode_rules.h"

#include <cstring>

namespace {

// Gathers pseudo-code records in a fixed buffer and turns them, flush by flush, into three
// streams: instructions, location records and the label/function table. Work enters through
// out_code. A flush may first clean the records, then resolves branches to S_labels, and last
// walks the records in order, writing location data, advancing the section's location counter and
// encoding each one. The order matters, because a record must have its final form before its
// length moves the counter. Table records take their input from the run's stage fields, which are
// set before ltab_out is called.
std::FILE* open_scratch(cg_run& run) {
    std::FILE* fp = cm_temp_open();
    if (!fp) cg_error(run, 3300);
    return fp;
}

void stream_write(cg_run& run, std::FILE* fp, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (cm_fwrite(fp, bytes.data(), static_cast<long>(bytes.size())) != static_cast<long>(bytes.size()))
        cg_error(run, 3303);
}

void write_table_label(cg_run& run, const pcode_rec& r) {
    int kind = 0;
    switch (r.kind) {
    case lk_function: kind = 1; break;
    case lk_inner: kind = r.label <= run.symbol_count ? 5 : 2; break;
    case lk_case: kind = 3; break;
    case lk_default: kind = 4; break;
    default: return;   // S_labels live only within one flush
    }
    // The stage fields are how ltab_out receives the label; kind 5 above marks an inner label that
    // has a symbol entry and is written with its name, kind 2 one that has none.
    run.stage_label = r.label;
    run.stage_section = static_cast<std::uint16_t>(run.current_section < 0 ? 0 : run.current_section);
    run.stage_location = run.location_counter ? *run.location_counter : 0;
    out_code(run, oc_table + kind);
}

// Writes one record in its file form, feeds the table stream with its
// label and releases its operands.
void pcode_write(cg_run& run, pcode_rec& r) {
    // Encoded straight behind the stream's gathered bytes; a record that
    // cannot be encoded leaves none of its bytes there.
    std::vector<std::uint8_t>& pending = run.pcode_pending;
    const std::size_t before = pending.size();
    int rc = pcode_encode(r, pending);
    if (rc != 0) {
        pending.resize(before);
        cg_error(run, rc);
    }
    pcode_file_added(run);
    if (r.opcode == op_label) write_table_label(run, r);
    // The operands are no longer needed once encoded. op_bbsr is tested by name because loc_write
    // makes it from a JSR that still holds its operand.
    if (op_table[r.opcode].form == form_instruction || r.opcode == op_bbsr) pcode_release(run, r);
}

// The low 16 bits sign-extended except on the 32-bit classes.
std::uint32_t loc_value(const cg_run& run, const ea_rec& e) {
    if (cg_wide_class(run.cpu_class)) return static_cast<std::uint32_t>(e.value);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(e.value)));
}

// The location-stream records of one record (and the JSR rewrite).
void loc_write(cg_run& run, pcode_rec& r, std::uint32_t location) {
    // This vector is shared with ltab_out, which clears it too, so its bytes must be written out
    // before the record's label goes to the table.
    std::vector<std::uint8_t>& bytes = run.stream_bytes;
    bytes.clear();
    switch (r.opcode) {
    case op_label:
        // An S_label gets no location record: the branches to it already have their displacement
        // from the pass before.
        if (r.kind != lk_short) loc_write_label(bytes, r.label);
        break;
    case op_entry:
        loc_write_entry(bytes, static_cast<std::uint16_t>(run.current_section < 0 ? 0 : run.current_section));
        break;
    case op_branch:
        loc_write_branch(bytes, r.kind <= 1 ? 4 : 6, location, r.label);
        break;
    case op_jsr: {
        const ea_rec* e = r.op1;
        if (e && ea_mode_of(*e) == ea_abs && (e->misc & LMISC) && !(e->misc & CMISC) && e->label >= 1 &&
            e->label <= run.symbol_count && e->label < run.syms.size()) {
            const sym_entry& s = run.syms[e->label];
            // Only a call to a symbol in the section being written is rewritten. The caller takes
            // the record's length after this, so the location counter counts the new form.
            if (s.kind != 2 && s.section == run.current_section) {
                r.opcode = op_bbsr;
                loc_write_branch(bytes, 4, location, e->label);
            }
        }
        break;
    }
    default:
        break;
    }
    if (op_table[r.opcode].form == form_instruction) {
        // With PF_UAD dropped here, an immediate operand below yields no loc_uad record.
        if (r.flags & PF_VOL) r.flags &= static_cast<std::uint16_t>(~PF_UAD);
        int count = pcode_count(r);
        for (const ea_rec* e : {count >= 1 ? r.op1 : nullptr, count == 2 ? r.op2 : nullptr}) {
            if (!e || !(e->misc & UMISC)) continue;
            std::uint8_t flags = (e->misc & OFFMISC) ? loc_offmisc_flag : 0;
            if (ea_mode_of(*e) == ea_disp)
                loc_write_value(bytes, loc_frame, flags, loc_value(run, *e));
            else if (ea_mode_of(*e) == ea_imm && (r.flags & PF_UAD))
                loc_write_value(bytes, loc_uad, flags, loc_value(run, *e));
        }
    }
    stream_write(run, run.loc_out, bytes);
}

// Second flush pass: branches to S_labels within the flush become two-byte
// branches with a displacement.
void resolve_short_branches(cg_run& run, pcode_rec& r) {
    // Label numbers from slabel_first up are S_labels; a branch to one opens a slot and waits for
    // its label.
    bool to_short = r.opcode == op_branch && r.label >= slabel_first;
    if (to_short) {
        short_branch* slot = nullptr;
        if (!run.short_active) {
            // Distances count from the end of the first open branch. A later branch adds its own
            // two bytes before its start is noted, so each start lies just behind its branch. With
            // a 4-byte instruction between two branches and 6 bytes from the second to the label,
            // the label is at 12, the starts are 0 and 6, and the displacements 12 and 6.
            run.short_branches = {};
            slot = &run.short_branches[0];
            run.short_distance = 0;
        } else {
            for (short_branch& s : run.short_branches)
                if (!s.pending) {
                    slot = &s;
                    break;
                }
            if (!slot) cg_error(run, 4617);
            run.short_distance += 2;
        }
        *slot = {true, r.label, &r, run.short_distance};
        r.flags |= PF_VOL;
        run.short_active = true;
        return;
    }
    if (!run.short_active) return;
    r.flags |= PF_VOL;
    if (r.opcode == op_branch) {
        run.short_distance += pcode_len(r, run.cpu_code);
        return;
    }
    if (r.opcode == op_label && r.kind == lk_short) {
        bool pending = false;
        // Several branches may wait for the same label, so all slots are looked through; the
        // others keep the count running.
        for (short_branch& s : run.short_branches) {
            if (s.pending && s.label == r.label) {
                std::int32_t disp = run.short_distance - s.start;
                if (disp < -128 || disp > 127) cg_error(run, 4618);
                pcode_rec& b = *s.branch;
                // The slot's pointer leads back into the buffer, so the branch is changed in place
                // and the last pass sees only its two-byte form.
                b.opcode = static_cast<std::uint8_t>(op_bra + (b.kind & 0x0F));
                b.flags = 0x0009;
                b.op1 = mk_ea(run, ea_pcrel, CMISC, 0, 0, disp);
                b.op2 = nullptr;
                s.pending = false;
            }
            pending = pending || s.pending;
        }
        run.short_active = pending;
        return;
    }
    // The displacement is a sum of these lengths, so a record without a fixed length ends the run,
    // as do PF_UAD and a REPMISC displacement.
    std::uint16_t len = pcode_len(r, run.cpu_code);
    if (len == pcode_no_length) cg_error(run, 4617);
    if (r.flags & PF_UAD) cg_error(run, 4617);
    for (const ea_rec* e : {r.op1, r.op2})
        if (e && ea_mode_of(*e) == ea_disp && (e->misc & REPMISC)) cg_error(run, 4617);
    run.short_distance += len;
}

void flush(cg_run& run) {
    if (!run.loc_out) run.loc_out = open_scratch(run);
    const int count = run.buffered;
    auto each = [&](auto&& step) {
        for (int i = 0; i < count; ++i) {
            pcode_rec& r = run.buffer[static_cast<std::size_t>(i)];
            // Tested anew in every pass, so a record marked op_deleted in one is passed over by
            // the next.
            if (r.opcode != op_deleted) step(r);
        }
    };
    if (!(run.pass_word & 0x0004)) {
        // Without optimisation the redundancy rules clean the buffer; their
        // window never reaches across a flush.
        pdel_window rules;
        rules.pass = {&run, [](void* p, pcode_rec& r) { pcode_release(*static_cast<cg_run*>(p), r); },
                      (run.pass_word & 0x1000) != 0, run.cpu_code, run.cpu_class};
        const bool clean = run.ctl && run.ctl->OPT == 0;
        each([&](pcode_rec& r) {
            // The operands get the record's size bits, moved up one place in misc, before the
            // rules look at them.
            for (ea_rec* e : {r.op1, r.op2})
                if (e) e->misc = static_cast<std::uint16_t>(e->misc | ((r.flags & PF_SIZE) << 1));
            if (clean) pcode_del(rules, pdel_gen_slots, 10, r);
        });
    }
    run.short_active = false;
    each([&](pcode_rec& r) { resolve_short_branches(run, r); });
    each([&](pcode_rec& r) {
        // The section changes before the location is read, so this record and those after it count
        // in the new section.
        if (r.opcode == op_section) {
            if (r.label >= cg_section_rows) cg_error(run, 4602);
            run.current_section = r.label;
            run.sections[r.label].used = true;
            run.location_counter = &run.sections[r.label].code;
        }
        std::uint32_t location = run.location_counter ? *run.location_counter : 0;
        loc_write(run, r, location);
        std::uint16_t len = pcode_len(r, run.cpu_code);
        if (len == pcode_no_length) cg_error(run, 4604);
        if (run.location_counter) {
            // Tested before adding, since the sum would wrap: with a length of 4, a counter above
            // H'FFFFFFFB is refused.
            if (*run.location_counter > 0xFFFFFFFFu - len) cg_error(run, 3200);
            *run.location_counter += len;
        }
        pcode_write(run, r);
    });
    run.buffered = 0;
    // S_labels exist only within one flush: with none pending they start again.
    if (!run.short_active) run.slabel_last = 0;
}

void append(cg_run& run, const pcode_rec& r) {
    // A full buffer is flushed before the new record is stored, which then takes slot 0.
    if (run.buffered == cg_buffer_records) flush(run);
    if (run.buffered == 0)
        for (pcode_rec& slot : run.buffer) slot.opcode = op_deleted;
    // The buffered record owns the operands from here on.
    run.buffer[static_cast<std::size_t>(run.buffered++)] = r;
}

} // namespace

// The ".ILG" stream is made with its first bytes; the bytes gather in the
// run and go to the stream a block at a time (and all before the merge),
// one write per block instead of one per record.
constexpr std::size_t pcode_block = 16384;

void pcode_file_write(cg_run& run, const std::uint8_t* bytes, std::size_t n) {
    // Raw bytes join the vector that pcode_write encodes into, so the two kinds reach the stream
    // in the order they were added.
    run.pcode_pending.insert(run.pcode_pending.end(), bytes, bytes + n);
    pcode_file_added(run);
}

void pcode_file_added(cg_run& run) {
    if (!run.pcode_out) {
        run.pcode_out = cm_create_product(run.ctl->out_name.c_str());
        if (!run.pcode_out) cg_error(run, 3300);
    }
    // The test follows the adding, so a block may run over by part of a record. A shorter rest
    // stays in memory until pcode_file_drain is called.
    if (run.pcode_pending.size() >= pcode_block) pcode_file_drain(run);
}

void pcode_file_drain(cg_run& run) {
    if (!run.pcode_out) return;
    if (!cm_write_pending(run.pcode_out, run.pcode_pending)) cg_error(run, 3303);
}

namespace {

// The trace of out_code's operations 0-2 (pass word bit 0x10000000).
void trace(cg_run& run, int op, const pcode_rec* record, const std::uint8_t* raw) {
    std::string line;
    if (op == oc_raw) line = pcode_trace_raw(raw);
    else if (op == oc_append) line = pcode_trace_line(*record, run.cpu_code, run.cpu_class);
    else line = "--- pseudo code buffer flush [ out_code(2,0) ] ---\n";
    std::fputs(line.c_str(), stdout);
    // sp_printed holds the offset last shown, so the line appears only after a change.
    if (op == oc_append && (run.pass_word & 0x40000000) && !run.fp_used &&
        run.stack_offset != run.sp_printed) {
        run.sp_printed = run.stack_offset;
        std::printf("SP_offset : %ld (%lx)\n", static_cast<long>(run.stack_offset),
                    static_cast<unsigned long>(run.stack_offset));
    }
}

} // namespace

void out_code(cg_run& run, int op, const pcode_rec* record, const std::uint8_t* raw) {
    // A flush that append makes by itself does not pass through here and leaves no trace line.
    if (op >= oc_raw && op <= oc_flush && (run.pass_word & 0x10000000)) trace(run, op, record, raw);
    switch (op) {
    case oc_raw:
        run.code_output = true;
        // Exactly three bytes are taken, and they go ahead of records still in the buffer; a
        // caller that needs them behind those must flush first.
        pcode_file_write(run, raw, 3);
        return;
    case oc_append:
        run.code_output = true;
        append(run, *record);
        return;
    case oc_flush:
        run.code_output = true;
        flush(run);
        return;
    default:
        // The distance from oc_table is the table kind: oc_table + 5 writes a kind 5 record.
        if (op > oc_table && op <= oc_table + 15) ltab_out(run, op - oc_table);
        return;
    }
}

void ltab_out(cg_run& run, int kind) {
    if (kind < 1 || kind > 15 || kind == 13) return;
    cg_poll(run);
    if (!run.ltab_out) run.ltab_out = open_scratch(run);
    std::vector<std::uint8_t>& bytes = run.stream_bytes;
    bytes.clear();
    const auto k = static_cast<std::uint8_t>(kind);
    switch (kind) {
    case 6: {
        std::vector<ltab_section_row> rows;
        // A section's code size is its location counter, which counts only flushed records.
        for (int s = 0; s < cg_section_rows; ++s)
            if (run.sections[static_cast<std::size_t>(s)].used)
                rows.push_back({static_cast<std::uint16_t>(s), run.sections[static_cast<std::size_t>(s)].code, 0, 0, 0});
        ltab_write_sections(bytes, rows);
        break;
    }
    case 14: {
        std::vector<ltab_section_row> rows;
        for (int s = 0; s < cg_section_rows; ++s) {
            const section_row& row = run.sections[static_cast<std::size_t>(s)];
            if (row.used) rows.push_back({static_cast<std::uint16_t>(s), 0, row.cnst, row.data, row.bss});
        }
        ltab_write_end(bytes, static_cast<std::uint16_t>(run.label_counter), rows);
        break;
    }
    case 7: case 8: case 9: case 10: case 11: {
        std::uint16_t label = run.stage_label;
        const sym_entry* s = label >= 1 && label < run.syms.size() ? &run.syms[label] : nullptr;
        std::uint8_t flags = 0;
        bool alias = s && (s->attribute & 0x01);
        // An alias is written under the label in second[0] with flag 1. Kind 11 adds a record
        // under its own label: label 7 standing for 3 gives 3 with flag 1, then 7 with flags 0.
        if (alias) {
            label = s->second[0];
            flags = 0x01;
        }
        if (s && (s->attribute & 0x40)) flags |= 0x02;
        const char* name = s && s->name ? s->name : "";
        ltab_write_symbol(bytes, k, label, run.stage_section, run.stage_location, flags, name);
        if (kind == 11 && alias)
            ltab_write_symbol(bytes, k, run.stage_label, run.stage_section, run.stage_location, 0, name);
        break;
    }
    case 12: {
        // The staged label must be a function's symbol, whose func_row picks its row in run.funcs.
        const sym_entry& s = run.syms[run.stage_label];
        const func_row& f = run.funcs[static_cast<std::size_t>(s.func_row)];
        ltab_rec r;
        r.kind = 12;
        r.label = run.stage_label;
        r.frame_size = f.frame_size;
        r.save_mask = f.save_mask;
        r.flags = static_cast<std::uint8_t>(f.flags | ((s.attribute & 0x40) ? 0x02 : 0));
        r.link = f.link;
        r.expr_count = f.expr_count;
        r.name = s.name ? s.name : "";
        r.mtor = f.mtor;
        r.rtor = f.rtor;
        r.dele = f.dele;
        r.rchg = f.rchg;
        int rc = ltab_write_function(bytes, r);
        if (rc != 0) cg_error(run, rc);
        break;
    }
    case 15: {
        ltab_write_routines(bytes, run.stage_count_a, run.stage_count_b, run.rt_used_unit);
        break;
    }
    default: {
        // Kinds 1 to 5 end here. Only kind 5 carries a name, empty when the label has no symbol or
        // the symbol no name.
        const sym_entry* s = run.stage_label < run.syms.size() ? &run.syms[run.stage_label] : nullptr;
        if (kind == 5)
            ltab_write_named_label(bytes, run.stage_label, run.stage_section, run.stage_location,
                                   s && s->name ? s->name : "");
        else
            ltab_write_label(bytes, k, run.stage_label, run.stage_section, run.stage_location);
        break;
    }
    }
    stream_write(run, run.ltab_out, bytes);
}
