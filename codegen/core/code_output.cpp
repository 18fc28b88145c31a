// The pseudo-code output of qzgen: the 256-record buffer, its flush into the
// instruction stream of ".ILG", and the label/function table stream.
#include "codegen/core/gen.h"

#include <cstring>

namespace {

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

// Writes one record in its file form; its operands are the buffer's.
void pcode_write(cg_run& run, const pcode_rec& r) {
    std::vector<std::uint8_t> bytes;
    int rc = pcode_encode(r, bytes);
    if (rc != 0) cg_error(run, rc);
    pcode_file_write(run, bytes.data(), bytes.size());
}

void flush(cg_run& run) {
    if (!run.loc_out) run.loc_out = open_scratch(run);
    for (int i = 0; i < run.buffered; ++i) {
        pcode_rec& r = run.buffer[static_cast<std::size_t>(i)];
        if (r.opcode == op_deleted) continue;
        if (r.opcode == op_section) {
            if (r.label >= cg_section_rows) cg_error(run, 4602);
            run.current_section = r.label;
            run.sections[r.label].used = true;
        }
        std::uint16_t len = pcode_len(r, run.cpu_code);
        if (len == pcode_no_length) cg_error(run, 4604);
        if (run.current_section >= 0) {
            std::uint32_t& counter = run.sections[static_cast<std::size_t>(run.current_section)].code;
            if (counter > 0xFFFFFFFFu - len) cg_error(run, 3200);
            counter += len;
        }
        pcode_write(run, r);
    }
    run.buffered = 0;
}

void append(cg_run& run, const pcode_rec& r) {
    if (run.buffered == cg_buffer_records) flush(run);
    if (run.buffered == 0)
        for (pcode_rec& slot : run.buffer) slot.opcode = op_deleted;
    std::size_t i = static_cast<std::size_t>(run.buffered++);
    pcode_rec& slot = run.buffer[i];
    slot = r;
    // The buffered record owns copies of its operands.
    slot.op1 = slot.op2 = nullptr;
    if (r.op1) {
        run.buffer_ops[i][0] = *r.op1;
        slot.op1 = &run.buffer_ops[i][0];
    }
    if (r.op2) {
        run.buffer_ops[i][1] = *r.op2;
        slot.op2 = &run.buffer_ops[i][1];
    }
}

} // namespace

void pcode_file_write(cg_run& run, const std::uint8_t* bytes, std::size_t n) {
    if (!run.pcode_out) {
        run.pcode_out = cm_create_section_file(run.ctl->out_name.c_str());
        if (!run.pcode_out) cg_error(run, 3300);
    }
    if (n && cm_fwrite(run.pcode_out, bytes, static_cast<long>(n)) != static_cast<long>(n))
        cg_error(run, 3303);
}

void out_code(cg_run& run, int op, const pcode_rec* record, const std::uint8_t* raw) {
    switch (op) {
    case oc_raw:
        run.code_output = true;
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
        if (op > oc_table && op <= oc_table + 15) ltab_out(run, op - oc_table);
        return;
    }
}

void ltab_out(cg_run& run, int kind) {
    if (kind < 1 || kind > 15 || kind == 13) return;
    cg_poll(run);
    if (!run.ltab_out) run.ltab_out = open_scratch(run);
    std::vector<std::uint8_t> bytes;
    const auto k = static_cast<std::uint8_t>(kind);
    switch (kind) {
    case 6: {
        std::vector<ltab_section_row> rows;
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
