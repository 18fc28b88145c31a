// Initialised data: the initial-value section of ".ILM" read record by
// record and written as data pseudo-operations, CONST and DATA records of
// one section staged so that each kind comes out in runs; string literals
// pooled per section and written after the last record.
#include "codegen/core/gen.h"

#include "host/bytes.h"
#include "host/host.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

using items = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

bool data_section_ok(int section) { return (section >= 0 && section <= 64) || (section >= 130 && section <= 259); }

std::uint8_t& mark_of(cg_run& run, std::uint32_t symbol) {
    std::vector<std::uint8_t>& m = run.data.marks;
    if (m.size() <= symbol) m.resize(std::max<std::size_t>(run.syms.size(), symbol + 1), 0);
    return m[symbol];
}

// ---------------------------------------------------------------- staging

// Writes the staged runs: the buffer, then the area. After a write, the
// next record of either kind starts with its own .SECTION.
void stage_write(cg_run& run) {
    data_stage& st = run.data.stage;
    if (st.buffer.empty() && st.area.empty()) return;
    data_write(run, st.buffer);
    data_write(run, st.area);
    st.buffer.clear();
    st.area.clear();
    st.need_section[sk_const] = st.need_section[sk_data] = true;
}

void stage_write_buffer(cg_run& run) {
    data_stage& st = run.data.stage;
    data_write(run, st.buffer);
    st.buffer.clear();
    st.need_section[sk_const] = st.need_section[sk_data] = true;
}

// Stages one record of a kind (1 CONST, 2 DATA) of the current section.
void stage(cg_run& run, int kind, const std::vector<std::uint8_t>& record) {
    data_stage& st = run.data.stage;
    if (st.buffer_kind == 0) st.buffer_kind = static_cast<std::uint8_t>(kind);
    for (;;) {
        std::vector<std::uint8_t> unit;
        if (st.need_section[kind])
            data_rec_section(unit, static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(st.section));
        unit.insert(unit.end(), record.begin(), record.end());
        if (kind == st.buffer_kind) {
            if (st.buffer.size() + unit.size() <= data_buffer_size) {
                st.buffer.insert(st.buffer.end(), unit.begin(), unit.end());
                st.need_section[kind] = false;
                return;
            }
            if (st.buffer.empty()) {
                // Too big for any buffer: straight to the stream after the runs.
                stage_write(run);
                unit.clear();
                data_rec_section(unit, static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(st.section));
                unit.insert(unit.end(), record.begin(), record.end());
                data_write(run, unit);
                st.need_section[sk_const] = st.need_section[sk_data] = true;
                return;
            }
            stage_write_buffer(run);
            continue;
        }
        if (st.area.size() + unit.size() <= data_area_size) {
            st.area.insert(st.area.end(), unit.begin(), unit.end());
            st.need_section[kind] = false;
            return;
        }
        // The area is full: both runs go out and the kinds swap places.
        stage_write(run);
        st.buffer_kind = static_cast<std::uint8_t>(kind);
    }
}

// A new section: what is staged goes out and fresh runs begin.
void stage_section(cg_run& run, int section) {
    data_stage& st = run.data.stage;
    if (st.section == section) return;
    stage_write(run);
    st.section = section;
    st.buffer_kind = 0;
    st.need_section[sk_const] = st.need_section[sk_data] = true;
    // The stream's section is no longer the one last written directly.
    data_direct_restart(run);
}

// ---------------------------------------------------------------- types

// Size code of a type class: 0 byte, 1 word, 2 long, 3 two longs (four
// words); -1 for a class that has no data form.
int class_size_code(const cg_run& run, std::uint8_t type) {
    bool wide = cg_wide_class(run.cpu_class);
    switch (type & 0xF8) {
    case 0x00: case 0x60: case 0x80: return 0;
    case 0x08: case 0x10: case 0x68: case 0x88: return 1;
    case 0x18: case 0x28: return 2;
    case 0x30: case 0x38: return 3;
    case 0x40: return wide ? 2 : 1;
    case 0x98: return run.cpu_class != 0 ? 2 : 1;
    default: return -1;
    }
}

// Objects whose storage starts at an even location: every type but the
// byte class and byte aggregates.
bool word_aligned(std::uint8_t type) {
    std::uint8_t c = type & 0xF8;
    return c != 0x00 && c != 0x60 && c != 0x80;
}

// ---------------------------------------------------------------- reading

struct init_reader {
    cg_run& run;
    pcode_in in;
    std::uint8_t u8() { return cg_take_u8(run, in, 4603); }
    std::uint16_t u16() { return cg_take_u16(run, in, 4603); }
    std::uint32_t u32() { return cg_take_u32(run, in, 4603); }
    std::vector<std::uint8_t> bytes(std::size_t n) {
        std::vector<std::uint8_t> b(n);
        if (n) cg_take(run, in, b.data(), static_cast<long>(n), 4603);
        return b;
    }
};

// One initialised object being written.
struct object_out {
    int section = 0;
    int kind = sk_data;
    std::uint8_t type = 0;
    std::uint32_t* counter = nullptr;
};

void put(cg_run& run, object_out& o, const std::vector<std::uint8_t>& record, std::uint64_t advance) {
    stage(run, o.kind, record);
    data_advance(run, *o.counter, advance);
}

// GAP n: one .DATAB of zeros in the widest unit n and the type allow.
void gap_out(cg_run& run, object_out& o, std::uint32_t n) {
    if (n == 0) cg_error(run, 4603);
    int code = class_size_code(run, o.type);
    if (code < 0) cg_error(run, 4603);
    std::uint8_t unit = 0;
    if (code >= 2 && run.cpu_class != 0 && n % 4 == 0) unit = 2;
    else if (code >= 1 && n % 2 == 0) unit = 1;
    std::vector<std::uint8_t> r;
    data_rec_datab(r, unit, n >> unit, 0);
    put(run, o, r, n);
}

// An address constant's symbol that is an intrinsic's name: 2020, once.
void check_system_identifier(cg_run& run, std::uint16_t symbol) {
    const sym_entry& s = run.syms[symbol];
    if (!(s.flags & SF_INTRINSIC)) return;
    std::uint8_t& m = mark_of(run, symbol);
    if (m & sdm_reported) return;
    m |= sdm_reported;
    cg_error_arg(run, 2020, s.name ? s.name : "");
}

// One scalar item of a tag.
void scalar_out(cg_run& run, init_reader& rd, object_out& o, std::uint8_t tag) {
    bool wide = cg_wide_class(run.cpu_class);
    std::vector<std::uint8_t> r;
    switch (tag & 0xF8) {
    case 0x00: {
        std::uint32_t v = rd.u16() & 0xFFu;
        data_rec_data(r, 0, {{v, 0}});
        put(run, o, r, 1);
        return;
    }
    case 0x08:
    case 0x10:
        data_rec_data(r, 1, {{rd.u16(), 0}});
        put(run, o, r, 2);
        return;
    case 0x18:
    case 0x28: {
        std::uint32_t v = rd.u32();
        if (run.cpu_class == 0) data_rec_data(r, 1, {{v >> 16, 0}, {v & 0xFFFFu, 0}});
        else data_rec_data(r, 2, {{v, 0}});
        put(run, o, r, 4);
        return;
    }
    case 0x30:
    case 0x38: {
        // Low word first in the file; high word first in target memory.
        std::uint32_t low = rd.u32();
        std::uint32_t high = rd.u32();
        if (run.cpu_class == 0)
            data_rec_data(r, 1, {{high >> 16, 0}, {high & 0xFFFFu, 0}, {low >> 16, 0}, {low & 0xFFFFu, 0}});
        else
            data_rec_data(r, 2, {{high, 0}, {low, 0}});
        put(run, o, r, 8);
        return;
    }
    case 0x40: {
        std::uint16_t symbol = rd.u16();
        std::uint32_t offset = rd.u32();
        sym_check(run, symbol);
        check_system_identifier(run, symbol);
        if (wide) data_rec_data(r, 2, {{offset, symbol}});
        else data_rec_data(r, 1, {{offset & 0xFFFFu, symbol}});
        put(run, o, r, wide ? 4 : 2);
        return;
    }
    default:
        cg_error(run, 4603);
    }
}

// A string literal symbol: kind 9, or an object of kind 4 without a name.
bool string_symbol(const sym_entry& s) { return s.kind == 9 || (s.kind == 4 && !s.name); }

// Bytes the string pools may hold, from the environment (tests only, to
// reach the pools' limit); 0: as many as memory allows.
std::size_t string_pool_budget() {
    std::string v = host::env("QZGEN_STRING_POOL");
    if (v.empty()) return 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    return (end && *end == '\0' && n > 0) ? static_cast<std::size_t>(n) : 0;
}

// The string bytes the pools hold.
std::size_t pooled_bytes(const cg_run& run) {
    std::size_t n = 0;
    for (const auto& [section, pool] : run.data.strings)
        for (const pooled_string& e : pool.entries) n += e.bytes.size();
    return n;
}

// A pooled string: STRDATA at depth 1, an optional GAP, then END.
void pool_string(cg_run& run, init_reader& rd, int section, std::uint16_t symbol) {
    std::uint16_t n = rd.u16();
    if (n < 1 || n > 513) cg_error(run, 4603);
    pooled_string e;
    e.labels.push_back(symbol);
    e.bytes = rd.bytes(n);
    std::uint8_t tag = rd.u8();
    if (tag == it_gap) {
        e.gap = rd.u32();
        if (e.gap == 0) cg_error(run, 4603);
        tag = rd.u8();
    }
    if (tag != it_end) cg_error(run, 4603);
    // A pool that cannot grow is 3021.
    std::size_t budget = string_pool_budget();
    bool grown = budget == 0 || pooled_bytes(run) + n <= budget;
    if (grown) {
        try {
            string_pool& pool = run.data.strings[section];
            std::string key(e.bytes.begin(), e.bytes.end());
            for (int k = 0; k < 4; ++k) key.push_back(static_cast<char>(e.gap >> (8 * k)));
            auto [at, fresh] = pool.index.try_emplace(std::move(key), pool.entries.size());
            // An equal string shares the data of the first: its label joins them.
            if (!fresh) pool.entries[at->second].labels.push_back(symbol);
            else pool.entries.push_back(std::move(e));
        } catch (const std::bad_alloc&) {
            grown = false;
        }
    }
    if (!grown) cg_error(run, 3021);
}

// One record of the initial-value section; false at the section's end.
bool init_record(cg_run& run, init_reader& rd) {
    std::uint8_t head[2];
    long got = pcode_in_read(rd.in, head, 2);
    if (got == 0) return false;
    if (got < 0) cg_error(run, 4603);
    std::uint16_t symbol = host::get_be16(head);
    sym_check(run, symbol);
    const sym_entry& s = run.syms[symbol];
    if (!data_section_ok(s.section)) cg_error(run, 4603);
    run.sections[s.section].used = true;
    stage_section(run, s.section);

    int depth = 0;
    std::uint8_t tag = rd.u8();
    for (; tag == it_begin; tag = rd.u8()) ++depth;
    // Every value sequence is wrapped in BEGIN ... END.
    if (depth == 0) cg_error(run, 4603);

    if (run.ctl->STR == 0 && string_symbol(s) && (s.type & 0xF8) == 0x80 && depth == 1 && tag == it_strdata) {
        pool_string(run, rd, s.section, symbol);
        mark_of(run, symbol) |= sdm_written;
        return true;
    }

    object_out o;
    o.section = s.section;
    o.kind = (s.type & 0x01) ? sk_const : sk_data;
    o.type = s.type;
    o.counter = &data_counter(run, s.section, o.kind);
    if (word_aligned(s.type) && (*o.counter & 1)) {
        std::vector<std::uint8_t> r;
        data_rec_datab(r, 0, 1, 0);
        put(run, o, r, 1);
    }
    std::vector<std::uint8_t> label;
    data_rec_label(label, symbol);
    stage(run, o.kind, label);
    data_label_table(run, symbol, s.section, o.kind);

    for (;;) {
        switch (tag) {
        case it_begin:
            ++depth;
            break;
        case it_end:
            --depth;
            break;
        case it_gap:
            gap_out(run, o, rd.u32());
            break;
        case it_strdata: {
            std::uint16_t n = rd.u16();
            std::vector<std::uint8_t> text = rd.bytes(n);
            std::vector<std::uint8_t> r;
            data_rec_string(r, text.data(), text.size(), run.ctl->ENV);
            // Each text record is staged on its own.
            for (std::size_t at = 0; at < r.size();) {
                std::size_t len = 2u + r[at + 1];
                stage(run, o.kind, std::vector<std::uint8_t>(r.begin() + static_cast<std::ptrdiff_t>(at),
                                                             r.begin() + static_cast<std::ptrdiff_t>(at + len)));
                at += len;
            }
            data_advance(run, *o.counter, n);
            break;
        }
        default:
            scalar_out(run, rd, o, tag);
            break;
        }
        if (depth == 0) break;
        tag = rd.u8();
    }
    mark_of(run, symbol) |= sdm_written;
    return true;
}

// Each section's pooled strings: the labels of equal strings together,
// then one copy of the text and its trailing gap.
void string_pool_out(cg_run& run) {
    for (int section = 0; section < cg_section_rows; ++section) {
        auto it = run.data.strings.find(section);
        if (it == run.data.strings.end() || it->second.entries.empty()) continue;
        std::uint32_t& counter = data_counter(run, section, sk_const);
        data_direct_restart(run);
        data_section_direct(run, section, sk_const);
        std::vector<std::uint8_t> out;
        for (const pooled_string& e : it->second.entries) {
            for (std::uint16_t label : e.labels) {
                data_rec_label(out, label);
                data_label_table(run, label, section, sk_const);
            }
            data_rec_string(out, e.bytes.data(), e.bytes.size(), run.ctl->ENV);
            data_advance(run, counter, e.bytes.size());
            if (e.gap) {
                data_rec_datab(out, 0, e.gap, 0);
                data_advance(run, counter, e.gap);
            }
            data_write(run, out);
            out.clear();
        }
    }
}

} // namespace

std::uint32_t& data_counter(cg_run& run, int section, int kind) {
    section_row& row = run.sections[static_cast<std::size_t>(section)];
    return kind == sk_const ? row.cnst : kind == sk_data ? row.data : row.bss;
}

void data_advance(cg_run& run, std::uint32_t& counter, std::uint64_t n) {
    if (std::uint64_t{counter} + n > 0xFFFFFFFFu) cg_error(run, 3200);
    counter = static_cast<std::uint32_t>(counter + n);
}

void data_write(cg_run& run, const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) pcode_file_write(run, bytes.data(), bytes.size());
}

void data_section_direct(cg_run& run, int section, int kind) {
    run.sections[static_cast<std::size_t>(section)].used = true;
    if (run.data.direct_section == section && run.data.direct_kind == kind) return;
    std::vector<std::uint8_t> r;
    data_rec_section(r, static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(section));
    data_write(run, r);
    run.data.direct_section = section;
    run.data.direct_kind = kind;
}

void data_direct_restart(cg_run& run) {
    run.data.direct_section = -1;
    run.data.direct_kind = -1;
}

void data_align_direct(cg_run& run, int section, int kind) {
    std::uint32_t& counter = data_counter(run, section, kind);
    if (!(counter & 1)) return;
    std::vector<std::uint8_t> r;
    if (kind == sk_bss) data_rec_res(r, 0, 1);
    else data_rec_datab(r, 0, 1, 0);
    data_write(run, r);
    data_advance(run, counter, 1);
}

void data_label_table(cg_run& run, std::uint16_t label, int section, int kind) {
    run.stage_label = label;
    run.stage_section = static_cast<std::uint16_t>(section);
    run.stage_location = data_counter(run, section, kind);
    out_code(run, oc_table + (kind == sk_const ? 7 : kind == sk_data ? 8 : 9));
}

void data_gen(cg_run& run) {
    run.data.strings.clear();
    // A test may swap the input here, before its last section is opened.
    host::test_point("gen-static-data");
    run.init_in = cm_open_section_4(run.ctl->input.c_str());
    if (!run.init_in) cg_error(run, 3300);
    init_reader rd{run, pcode_in_section(4, run.init_in)};
    for (;;) {
        cg_poll(run);
        if (!init_record(run, rd)) break;
    }
    stage_write(run);
    run.data.stage = data_stage();
    string_pool_out(run);
}

void bss_out(cg_run& run) {
    std::uint32_t last = std::min<std::uint32_t>(run.symbol_count, static_cast<std::uint32_t>(run.syms.size() - 1));
    bool wide = cg_wide_class(run.cpu_class);
    for (std::uint32_t i = 1; i <= last; ++i) {
        const sym_entry& s = run.syms[i];
        if (!(s.flags & SF_DEFINED) || (s.kind != 1 && s.kind != 3 && s.kind != 4) || sym_function_typed(s)) continue;
        if (mark_of(run, i) & sdm_written) continue;
        if (!data_section_ok(s.section)) cg_error(run, 4603);
        std::uint8_t size = 0;
        std::uint32_t count = 0, bytes = 0;
        switch (s.type & 0xF8) {
        case 0x00: size = 0; count = 1; break;
        case 0x08: case 0x10: size = 1; count = 1; break;
        case 0x18: case 0x28: size = run.cpu_class == 0 ? 1 : 2; count = run.cpu_class == 0 ? 2 : 1; break;
        case 0x30: case 0x38: size = run.cpu_class == 0 ? 1 : 2; count = run.cpu_class == 0 ? 4 : 2; break;
        case 0x40: size = wide ? 2 : 1; count = 1; break;
        case 0x60: case 0x80: size = 0; count = s.size; break;
        case 0x68: case 0x88:
            if (s.size & 1) cg_error(run, 4603);
            size = 1;
            count = s.size / 2;
            break;
        case 0x98:
            if (s.size % 4) cg_error(run, 4603);
            size = run.cpu_class == 0 ? 1 : 2;
            count = run.cpu_class == 0 ? s.size / 2 : s.size / 4;
            break;
        default:
            cg_error(run, 4603);
        }
        bytes = count << size;
        data_section_direct(run, s.section, sk_bss);
        if (word_aligned(s.type)) data_align_direct(run, s.section, sk_bss);
        std::vector<std::uint8_t> r;
        data_rec_label(r, static_cast<std::uint16_t>(i));
        data_label_table(run, static_cast<std::uint16_t>(i), s.section, sk_bss);
        data_rec_res(r, size, count);
        data_write(run, r);
        data_advance(run, data_counter(run, s.section, sk_bss), bytes);
        mark_of(run, i) |= sdm_written;
    }
}

void indirect_tables_out(cg_run& run) {
    std::uint32_t last = std::min<std::uint32_t>(run.symbol_count, static_cast<std::uint32_t>(run.syms.size() - 1));
    bool wide = cg_wide_class(run.cpu_class);
    for (std::uint32_t i = 1; i <= last; ++i) {
        const sym_entry& s = run.syms[i];
        if (!(s.flags & SF_DEFINED) || !sym_function_typed(s) || !(s.attribute & 0x01)) continue;
        if (s.kind != 1 && s.kind != 2) cg_error(run, 4603);
        bool emitted = s.func_row >= 0 && static_cast<std::size_t>(s.func_row) < run.funcs.size() &&
                       run.funcs[static_cast<std::size_t>(s.func_row)].generated;
        if (!emitted) continue;
        int section = s.second[1];
        if (section < 65 || section > 129) cg_error(run, 4603);
        data_section_direct(run, section, sk_const);
        std::uint32_t& counter = data_counter(run, section, sk_const);
        if (counter & 1) cg_error(run, 4603);
        std::vector<std::uint8_t> r;
        data_rec_label(r, s.second[0]);
        // The table record goes under the entry's label (the symbol's alias).
        data_label_table(run, static_cast<std::uint16_t>(i), section, sk_const);
        data_rec_data(r, wide ? 2 : 1, {{0, static_cast<std::uint16_t>(i)}});
        data_write(run, r);
        data_advance(run, counter, wide ? 4 : 2);
    }
}
