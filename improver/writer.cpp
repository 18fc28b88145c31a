// Writing the window: instruction records to ".ILP" section 1 in their file
// forms, the location records in front of them to the location stream, and
// a table record for every label the written code defines; at the end the
// closing table records.
#include "improver/improver.h"

namespace improver {

namespace {

// The location records that belong in front of a record.
void location_records(pi_state& s, pcode_rec& r, std::vector<std::uint8_t>& out) {
    if (s.loc_pending) {
        bool add_uad = r.opcode == op_add && (r.flags & (PF_UAD | PF_VOL)) == PF_UAD;
        loc_write_value(out, add_uad ? loc_uad : loc_uad_alone, s.loc_pending_flags, s.loc_pending_value);
        s.loc_pending = false;
    }
    auto here = [&s] {
        return s.cur_section >= 0 ? s.sections[static_cast<std::size_t>(s.cur_section)].size : 0;
    };
    auto frame_value = [&out](const ea_rec* e) {
        if (e && ea_mode_of(*e) >= ea_disp && (e->misc & UMISC))
            loc_write_value(out, loc_frame, static_cast<std::uint8_t>((e->misc >> 5) & 0x10),
                            static_cast<std::uint32_t>(e->value));
    };
    switch (r.opcode) {
    case op_mov:
        frame_value(r.op1);
        frame_value(r.op2);
        break;
    case op_bbsr:
        loc_write_branch(out, 4, here(), r.op1 ? r.op1->label : 0);
        break;
    case op_branch:
        // A branch of condition 0 or 1 is 4 bytes at its longest.
        loc_write_branch(out, r.kind <= 1 ? 4 : 6, here(), r.label);
        break;
    case op_label:
        // Only a finished window knows every reference: a block written
        // early for memory keeps its label for a branch read later.
        if (r.kind == lk_inner && s.window_final && s.items[pi_find_item(s, r.label)].refs == 0) {
            r.opcode = 0;   // not written; its table record still is
            break;
        }
        if (r.kind != lk_short) loc_write_label(out, r.label);
        break;
    case op_entry:
        loc_write_entry(out, s.last_defined_section);
        break;
    default:
        break;
    }
    if (r.opcode == op_mov && (r.flags & (PF_UAD | PF_VOL)) == PF_UAD && r.op1 && ea_mode_of(*r.op1) == ea_imm &&
        (r.op1->misc & UMISC)) {
        s.loc_pending = true;
        s.loc_pending_flags = static_cast<std::uint8_t>((r.op1->misc >> 5) & 0x10);
        s.loc_pending_value = static_cast<std::uint32_t>(r.op1->value);
    }
}

// The record in its file form; operands lose the register-variable word.
// A written record goes with its block and owns its operands, so they
// lose it in place.
void record_bytes(pi_state& s, pcode_rec& r, std::vector<std::uint8_t>& out) {
    if (r.opcode == op_label && r.kind == lk_short) return;
    if (op_row(r.opcode).form == form_none) return;
    auto plain = [&s](ea_rec* e) {
        if (!e) return;
        int mode = ea_mode_of(*e);
        if ((mode == ea_imm || mode == ea_abs || mode == ea_disp) && !(e->misc & (CMISC | LMISC))) pi_error(s, 4657);
        e->misc = static_cast<std::uint16_t>(e->misc & ~REPMISC);
        e->regvar = 0;
    };
    plain(r.op1);
    plain(r.op2);
    if (pcode_encode(r, out) != 0) pi_error(s, 4657);
}

// A defined label: its location, and its table record.
void define_label(pi_state& s, std::uint16_t label, std::vector<std::uint8_t>& tab) {
    pi_label_item& it = s.items[pi_find_item(s, label)];
    std::uint32_t here = s.cur_section >= 0 ? s.sections[static_cast<std::size_t>(s.cur_section)].size : 0;
    it.value = here;
    if (it.kind >= 1 && it.kind <= 4) {
        ltab_write_label(tab, it.kind, it.label, it.section, here);
    } else if (it.kind == 5) {
        ltab_write_named_label(tab, it.label, it.section, here, it.name);
    } else if (it.kind > 15) {
        pi_error(s, 4651);
    }
    s.last_defined_section = it.section;
    it.kind = 0;
    it.block = nullptr;
}

}  // namespace

void pi_write_out(pi_state& s, std::FILE* fp, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (!fp || std::fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) pi_error(s, 3303);
}

void pi_write_blocks(pi_state& s, pi_chunk* block) {
    std::vector<std::uint8_t>& out = s.out_bytes;
    std::vector<std::uint8_t>& loc = s.loc_bytes;
    std::vector<std::uint8_t>& tab = s.tab_bytes;
    out.clear();
    loc.clear();
    tab.clear();
    while (block) {
        pi_chunk* next_block = block->next_block;
        for (pi_chunk* c = block; c; c = c->next_chunk) {
            for (pcode_rec& r : pi_slots_of(c)) {
                if (r.opcode == op_section && r.kind == sk_text) {
                    if (r.label >= pi_section_rows) pi_error(s, 4712);
                    s.sections[r.label].used = 1;
                    s.cur_section = r.label;
                }
                if (r.opcode == 0) continue;
                bool label = r.opcode == op_label && r.kind != lk_short;
                std::uint16_t label_no = r.label;
                location_records(s, r, loc);
                if (r.opcode != 0) record_bytes(s, r, out);
                if (label) define_label(s, label_no, tab);
                if (r.opcode != 0 && s.cur_section >= 0) {
                    std::uint16_t n = pcode_len(r, s.cpu);
                    if (n != pcode_no_length) s.sections[static_cast<std::size_t>(s.cur_section)].size += n;
                }
            }
        }
        pi_free_block(s, block);
        block = next_block;
    }
    pi_write_out(s, s.out, out);
    pi_write_out(s, s.loc, loc);
    pi_write_out(s, s.tab, tab);
}

void pi_write_closing(pi_state& s) {
    std::vector<std::uint8_t> tab;
    std::vector<ltab_section_row> rows;
    for (int i = 0; i < pi_section_rows; ++i) {
        const pi_section_row& r = s.sections[static_cast<std::size_t>(i)];
        if (!r.used) continue;
        ltab_section_row row;
        row.section = static_cast<std::uint16_t>(i);
        row.code = r.size;
        row.cnst = r.cnst;
        row.data = r.data;
        row.bss = r.bss;
        rows.push_back(row);
    }
    ltab_write_sections(tab, rows);
    for (std::size_t i = s.close_first; s.close_first != 0 && i <= s.close_last && i < s.items.size(); ++i) {
        const pi_label_item& it = s.items[i];
        if (it.kind == 0) continue;
        if (it.kind >= 7 && it.kind <= 11) {
            ltab_write_symbol(tab, it.kind, it.label, it.section, it.value, it.attr, it.name);
        } else if (it.kind == 12) {
            const pi_func_entry& f = s.functions[it.func];
            // The register lists have been applied: written back empty.
            ltab_rec r;
            r.kind = 12;
            r.label = it.label;
            r.frame_size = f.ctmpsz;
            r.save_mask = f.reglist;
            r.flags = f.f_flg;
            r.link = f.froffset;
            r.expr_count = f.f_maxexpno;
            const pi_label_item& named = s.items[pi_find_item(s, it.label)];
            r.name = named.name;
            if (ltab_write_function(tab, r) != 0) pi_error(s, 4651);
        } else {
            pi_error(s, 4651);
        }
    }
    ltab_write_routines(tab, s.export_count, s.import_count, s.rt_used);
    ltab_write_end(tab, s.label_counter, rows);
    pi_write_out(s, s.tab, tab);
}

}  // namespace improver
