// The debug location file ".DBG": for each function, where its parameters
// and local variables live (list 1) and where its register webs live
// (list 2), for the object output pass's debug records.
#include "codegen/core/services.h"

#include "host/bytes.h"
#include "host/host.h"

#include <vector>

namespace {

using record = std::vector<std::uint8_t>;

constexpr std::uint8_t dbg_in_register = 1, dbg_in_frame = 6;
constexpr std::uint8_t param_mark = 14;

void put_counted(record& r) { r.insert(r.begin(), static_cast<std::uint8_t>(r.size())); }

bool in_register(const ea_rec& e) { return ea_mode_of(e) == ea_reg; }

// Location 1 and the register of a register operand, else location 6 and
// the frame displacement.
void put_location(record& r, const ea_rec& e) {
    if (in_register(e)) {
        r.push_back(dbg_in_register);
        r.push_back(e.reg);
    } else {
        r.push_back(dbg_in_frame);
        host::put_be32(r, static_cast<std::uint32_t>(e.value));
    }
}

// The record of parameter `position` (counted from 1).
record parameter_record(const cg_run& run, const sym_entry& fn, const sym_list_item& item, std::uint32_t position) {
    const sym_entry& p = run.syms[item.number];
    std::uint8_t v = position > fn.tbpargno ? 1 : 0;
    record r;
    r.push_back(param_mark);
    host::put_be16(r, item.number);
    if (item.argreg != 0xFF && !run.stack_args_only) {
        // Arrived in an argument register: kept in a register, or stored
        // to its home in the frame.
        put_location(r, p.operand);
        r.push_back(v);
        r.push_back(0xC0);
        r.push_back(item.argreg);
    } else if (p.kind == 8 && !in_register(p.operand)) {
        // A register parameter that came on the stack: its register from
        // the entry on, its operand in the frame.
        r.push_back(dbg_in_register);
        r.push_back(static_cast<std::uint8_t>(p.regword));
        r.push_back(v);
        r.push_back(0x80);
        host::put_be32(r, static_cast<std::uint32_t>(p.operand.value));
    } else {
        put_location(r, p.operand);
        r.push_back(v);
        r.push_back(0x00);
    }
    put_counted(r);
    return r;
}

// Scalars that live in register webs when the optimizer allocated them.
bool web_scalar(std::uint8_t type) {
    switch (type & 0xF8) {
    case 0x00: case 0x08: case 0x10: case 0x18: case 0x28: case 0x40: return true;
    default: return false;
    }
}

// The local-variable records of a block, then of its sub-blocks.
void block_records(const cg_run& run, std::uint16_t block, std::vector<bool>& seen, int depth,
                   std::vector<record>& out) {
    if (block == 0 || block >= seen.size() || seen[block] || depth > cg_max_depth) return;
    seen[block] = true;
    const sym_entry& b = run.syms[block];
    if (b.kind != 10) return;
    auto in_lists = [&](std::uint32_t first, std::uint32_t count) {
        return count && std::size_t{first} + count <= run.lists.size();
    };
    if (in_lists(b.member_first, b.member_count)) {
        for (std::uint32_t i = 0; i < b.member_count; ++i) {
            std::uint16_t number = run.lists[b.member_first + i].number;
            const sym_entry& s = run.syms[number];
            if (run.rgalfg == 0 && web_scalar(s.type)) continue;
            record r;
            r.push_back(0);
            host::put_be16(r, number);
            bool located = (s.kind == 6 && in_register(s.operand)) || (s.kind == 5 && ea_mode_of(s.operand) == ea_disp);
            if (!located) continue;
            put_location(r, s.operand);
            put_counted(r);
            out.push_back(std::move(r));
        }
    }
    if (in_lists(b.list_first, b.list_count))
        for (std::uint32_t i = 0; i < b.list_count; ++i)
            block_records(run, run.lists[b.list_first + i].number, seen, depth + 1, out);
}

void write_count(cg_run& run, std::size_t n) {
    if (n > 0xFFFF) cg_error(run, 4603);
    std::uint8_t b[2];
    host::set_be16(b, static_cast<std::uint32_t>(n));
    dbg_var_write(run, 2, b);
}

void write_list(cg_run& run, const std::vector<record>& list) {
    write_count(run, list.size());
    for (const record& r : list) dbg_var_write(run, r.size(), r.data());
}

// The debug file is made when its first record is written (or at the end).
void dbg_open(cg_run& run, const cm_control& ctl) {
    if (run.dbg_out) return;
    run.dbg_out = host::create_exclusive(ctl.dbg_name, true);
    if (!run.dbg_out) cg_error(run, 3300);
    run.dbg.buffer.reserve(dbg_buffer_size);
}

void write_out(cg_run& run) {
    std::vector<std::uint8_t>& buf = run.dbg.buffer;
    if (buf.empty()) return;
    if (std::fwrite(buf.data(), 1, buf.size(), run.dbg_out) != buf.size() || std::fflush(run.dbg_out) != 0)
        cg_error(run, 3303);
    buf.clear();
}

} // namespace

void dbg_var_write(cg_run& run, std::size_t length, const std::uint8_t* bytes) {
    dbg_open(run, *run.ctl);
    if (run.dbg.buffer.size() + length > dbg_buffer_size) write_out(run);
    if (!bytes) return;
    run.dbg.buffer.insert(run.dbg.buffer.end(), bytes, bytes + length);
}

void dbg_var_out(cg_run& run, cg_node* fun) {
    const sym_entry& fn = run.syms[fun->nsytb];
    std::vector<record> list;
    if (fn.list_count && std::size_t{fn.list_first} + fn.list_count <= run.lists.size())
        for (std::uint32_t k = 0; k < fn.list_count; ++k)
            list.push_back(parameter_record(run, fn, run.lists[fn.list_first + k], k + 1));
    std::vector<bool> seen(run.syms.size());
    block_records(run, run.frame.body_block, seen, 0, list);
    write_list(run, list);
}

void dbg_web_out(cg_run& run) {
    std::vector<record> list;
    if (run.rgalfg == 0) {
        for (const rgal_entry& e : run.rgal) {
            record r;
            host::put_be16(r, static_cast<std::uint16_t>(e.lgrg));
            put_location(r, e.operand);
            put_counted(r);
            list.push_back(std::move(r));
        }
    }
    write_list(run, list);
}

void dbg_finish(cg_run& run, int status) {
    const cm_control* ctl = run.ctl ? run.ctl : cm_ctl;
    if (!ctl || ctl->COD != 1 || ctl->DEB == 0) return;
    if (status >= cm_status_fatal) {
        // A stopped pass leaves no debug file that the records stopped in.
        if (run.dbg_out) {
            std::fclose(run.dbg_out);
            run.dbg_out = nullptr;
            host::remove_file(ctl->dbg_name);
        }
        return;
    }
    dbg_open(run, *ctl);
    std::vector<std::uint8_t>& buf = run.dbg.buffer;
    bool ok = buf.empty() || std::fwrite(buf.data(), 1, buf.size(), run.dbg_out) == buf.size();
    buf.clear();
    std::FILE* f = run.dbg_out;
    run.dbg_out = nullptr;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        host::remove_file(ctl->dbg_name);
        cg_error(run, 3303);
    }
}
