// Reading the instruction stream record by record into the read buffer,
// with the bookkeeping that decides where blocks end.
#include "improver/improver.h"

#include <string_view>

namespace improver {

namespace {

// Instructions that do not count toward a block's 240 records.
constexpr std::string_view uncounted[] = {
    "SLEEP", "STC",   "LDC",    "ORC",    "XORC", "ANDC", "DAA",  "DAS",  "SHAL",
    "BRN",   "BVC",   "BVS",    "BIST",   "BIOR", "BIXOR", "BIAND", "MOVFPE", "MOVTPE",
    "BOR",   "BXOR",  "BAND",   "BILD",   "TRAPA", "EEPMOV", "TAS",
};

std::array<bool, 256> make_counted() {
    std::array<bool, 256> t{};
    for (int op = 0x01; op <= 0x7C; ++op) {
        if (!op_is_instruction(static_cast<std::uint8_t>(op)) || op == 0x68 || op == 0x69) continue;
        std::string_view m = op_row(static_cast<std::uint8_t>(op)).mnemonic;
        bool skip = false;
        for (std::string_view u : uncounted) skip = skip || m == u;
        t[static_cast<std::size_t>(op)] = !skip;
    }
    for (std::uint8_t op : {op_bbsr, op_line, op_bbgn, op_bend, op_label, op_entry, op_branch})
        t[op] = true;
    return t;
}

bool is_long_frame_move(const pcode_rec& r) {
    return r.opcode == op_mov && (r.flags & PF_FPA) && !(r.flags & PF_NOC);
}

// Made at start-up from the opcode table, a constant.
const std::array<bool, 256> counted = make_counted();

}  // namespace

bool pi_counts(std::uint8_t opcode) { return counted[opcode]; }

// A record left pending (read before, already counted) is taken by
// pi_fetch without coming here.
bool pi_fetch_next(pi_state& s) {
    if (s.input_ended || s.code_ended) return false;
    for (;;) {
        pcode_rec r;
        ea_rec o1, o2;
        switch (pcode_read(s.in, r, o1, o2, -1)) {
        case prs_ok: break;
        case prs_end: s.input_ended = true; return false;
        case prs_data: s.rd = r; s.code_ended = true; return false;
        case prs_bad_opcode: pi_error(s, 4655); break;
        case prs_bad_mode: pi_error(s, 4657); break;
        case prs_bad_count: pi_error(s, 4663); break;
        default: pi_error(s, 3302); break;
        }
        if (r.opcode == op_import || r.opcode == op_export) {
            // Written as read, ahead of the window it stands in.
            pi_label_ref(s, r.label);
            std::vector<std::uint8_t> raw;
            pcode_encode_raw(r.opcode, r.label, raw);
            pi_write_out(s, s.out, raw);
            continue;
        }
        if (r.opcode == op_section && r.kind != sk_text) {
            s.rd = r;
            s.code_ended = true;
            return false;
        }
        if (r.opcode == op_section) s.code_section = r.label;
        if (r.op1) r.op1 = pi_new_operand(s, o1);
        if (r.op2) r.op2 = pi_new_operand(s, o2);
        s.rd = r;
        s.have = true;
        s.end_before = false;
        if (r.opcode == op_label && r.kind != lk_short) {
            s.end_before = true;
            if (r.kind != lk_inner) pi_label_ref(s, r.label);
        }
        if (r.opcode == op_branch) pi_label_ref(s, r.label);
        if (pi_counts(r.opcode)) {
            ++s.count;
            if (s.count >= pi_block_limit || (s.count == pi_block_limit - 1 && is_long_frame_move(r)))
                s.end_before = true;
        }
        return true;
    }
}

}  // namespace improver
