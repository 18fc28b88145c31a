// The statement records that pass 1 leaves for pass 2, kept in memory in
// the order written and read back once, in order. Also the copies of
// generated source lines that the pass-2 listing prints, and the statement
// line counter.
#include "assembler/core/asm.h"

#include <cstring>

#include "host/bytes.h"

std::vector<std::uint8_t> g_dir_buf;
bool g_no_line_state = false;
LineState g_marks;
bool g_marks_taken = false;

namespace {

struct StoredRecord {
    std::uint8_t kind;
    std::vector<std::uint8_t> payload;
};

struct Store {
    std::vector<StoredRecord> records;
    std::size_t cursor = 0;       // pass 2: next record to read
    int open_pass = 0;            // pass for which the store is open
    std::vector<std::uint8_t> current;   // payload of the record just read
    std::uint8_t current_kind = 0;
} g_store;

struct SavedLines {
    std::vector<std::string> lines;
    bool has_pending = false;
    std::string pending;
    std::size_t cursor = 0;
} g_saved;

// A pending line-state record of the preprocessor, written later.
bool g_pending_line_state = false;
std::vector<std::uint8_t> g_pending_payload;

std::uint32_t get32(const std::uint8_t* p) { return host::get_be32(p); }

void put_record(std::uint8_t kind, const std::uint8_t* data, std::size_t length)
{
    if (length > 255) as_fatal(902);
    StoredRecord r;
    r.kind = kind;
    r.payload.assign(data, data + length);
    g_store.records.push_back(std::move(r));
}

std::vector<std::uint8_t> line_state_payload(const LineState& ls)
{
    std::vector<std::uint8_t> p;
    host::put_be32(p, ls.physical_lines);
    host::put_u8(p, ls.line_kind);
    host::put_u8(p, ls.stmt_kind);
    host::put_be16(p, ls.include_depth);
    host::put_u8(p, ls.listing_mark);
    host::put_u8(p, ls.macro_mark);
    host::put_u8(p, ls.iter_mark);
    host::put_u8(p, ls.struct_mark);
    host::put_be16(p, ls.include_mark);
    host::put_be16(p, ls.indent);
    std::size_t n = ls.messages.size() > 30 ? 30 : ls.messages.size();
    host::put_u8(p, static_cast<std::uint32_t>(n));
    host::put_u8(p, 0);
    for (std::size_t i = 0; i < n; ++i) host::put_be16(p, ls.messages[i]);
    return p;
}

// The line state of the current statement with its pending messages, which
// are then cleared.
LineState current_line_state()
{
    if (!g_marks_taken) as_line_marks();
    LineState ls = g_marks;
    // Lines taken for the statement, continuation lines and lines that the
    // preprocessor read for a body included.
    ls.physical_lines = g_run.stmt_lines >= g_scanner.first_line
                            ? g_run.stmt_lines - g_scanner.first_line + 1
                            : 1;
    if (ls.physical_lines == 0) ls.physical_lines = 1;
    ls.line_kind = g_src.line_kind;
    ls.stmt_kind = g_run.stmt_kind;
    ls.include_depth = g_inc.depth;
    ls.listing_mark = g_run.listing_mark;
    ls.messages.clear();
    for (const PendingMessage& m : g_run.messages) ls.messages.push_back(m.number);
    g_run.messages.clear();
    g_run.message_flag = 0;
    return ls;
}

} // namespace

void as_stmt_store_open()
{
    if (g_store.open_pass == g_run.pass) return;
    g_store.open_pass = g_run.pass;
    if (g_run.pass == 1) {
        g_store.records.clear();
    }
    g_store.cursor = 0;
    g_run.open_files |= OPEN_STORE;
}

void as_stmt_store_close()
{
    g_store.open_pass = 0;
    g_run.open_files &= static_cast<std::uint8_t>(~OPEN_STORE);
}

void as_stmt_put(std::uint8_t kind, const std::uint8_t* data, std::size_t length)
{
    as_stmt_store_open();
    put_record(kind, data, length);
}

void as_stmt_put_directive(std::uint8_t kind)
{
    as_stmt_put(kind, g_dir_buf.data(), g_dir_buf.size());
}

void as_pack_fields(AsInsn& insn)
{
    std::uint32_t shift = 0;
    int prev_offset = -1;
    std::vector<AsField> kept;
    for (AsField& f : insn.fields) {
        if (static_cast<int>(f.bit_offset) < prev_offset) as_fatal(922);
        prev_offset = f.bit_offset;
        std::uint32_t pos = f.bit_offset + shift;
        if (!(f.flags & FIELD_RESOLVED)) {
            AsField k = f;
            k.bit_offset = static_cast<std::uint16_t>(pos);
            k.flags &= static_cast<std::uint8_t>(~FIELD_LAST);
            kept.push_back(std::move(k));
            continue;
        }
        if (f.kind < 128) {
            if (f.width % 8 != 0 || pos % 8 != 0) as_fatal(921);
            std::size_t at = pos / 8;
            if (at > insn.code.size()) as_fatal(920);
            std::size_t n = f.width / 8;
            std::vector<std::uint8_t> bytes(n);
            if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
                for (std::size_t i = 0; i < n; ++i)
                    bytes[i] = i + (12 - n) < 12 && n <= 12 ? f.block[12 - n + i] : 0;
            } else {
                std::uint64_t v = f.width > 32
                                      ? (std::uint64_t{f.value[0]} << 32) | f.value[1]
                                      : f.value[1];
                for (std::size_t i = 0; i < n; ++i)
                    bytes[n - 1 - i] = static_cast<std::uint8_t>(i < 8 ? v >> (8 * i) : 0);
            }
            insn.code.insert(insn.code.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(),
                             bytes.end());
            shift += f.width;
        } else {
            if (pos + f.width > insn.code.size() * 8) as_fatal(920);
            std::int64_t v = static_cast<std::int32_t>(f.value[1]);
            for (std::uint32_t i = 0; i < f.width; ++i) {
                std::uint32_t bit_from_low = f.width - 1 - i;
                int bit = bit_from_low >= 32 ? (v < 0 ? 1 : 0)
                                             : static_cast<int>((static_cast<std::uint64_t>(v) >> bit_from_low) & 1);
                std::uint32_t b = pos + i;
                std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (b % 8));
                if (bit) insn.code[b / 8] |= mask;
                else insn.code[b / 8] &= static_cast<std::uint8_t>(~mask);
            }
        }
    }
    if (!kept.empty()) kept.back().flags |= FIELD_LAST;
    insn.fields = std::move(kept);
}

void as_stmt_record_put(AsInsn& insn)
{
    as_pack_fields(insn);
    as_stmt_store_open();
    std::vector<std::uint8_t> p;
    host::put_be32(p, insn.size);
    host::put_u8(p, insn.span);
    host::put_u8(p, insn.fields.empty() ? 0 : 1);
    if (insn.code.size() > 248) as_fatal(902);
    host::put_u8(p, static_cast<std::uint32_t>(insn.code.size()));
    p.insert(p.end(), insn.code.begin(), insn.code.end());
    put_record(REC_INSN, p.data(), p.size());
    for (const AsField& f : insn.fields) {
        std::vector<std::uint8_t> q;
        host::put_u8(q, f.kind);
        host::put_u8(q, 0);
        host::put_be16(q, f.bit_offset);
        host::put_be16(q, f.width);
        host::put_u8(q, f.flags);
        host::put_u8(q, 0);
        host::put_be32(q, f.value[0]);
        host::put_be32(q, f.value[1]);
        put_record(REC_FIELD, q.data(), q.size());
        if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
            put_record(REC_BLOCK, f.block.data(), f.block.size());
        } else {
            std::vector<std::uint8_t> c;
            host::put_be16(c, static_cast<std::uint32_t>(f.terms.size()));
            put_record(REC_TERMS, c.data(), c.size());
            for (const AsTerm& t : f.terms) {
                std::vector<std::uint8_t> r;
                r.insert(r.end(), t.b, t.b + 3);
                host::put_u8(r, 0);
                host::put_be32(r, t.w[0]);
                host::put_be32(r, t.w[1]);
                put_record(REC_TERM, r.data(), r.size());
            }
        }
        if (f.flags & FIELD_LAST) break;
    }
    g_run.stmt_size = AsValue{0, insn.size};
    g_run.listing_mark = 0x70;
}

void as_stmt_end_line()
{
    as_stmt_store_open();
    if (g_pending_line_state) {
        put_record(REC_LINE, g_pending_payload.data(), g_pending_payload.size());
    } else if (!g_no_line_state) {
        LineState ls = current_line_state();
        std::vector<std::uint8_t> p = line_state_payload(ls);
        put_record(REC_LINE, p.data(), p.size());
    }
    g_pending_line_state = false;
    g_no_line_state = false;
    g_marks_taken = false;
}

void as_stmt_put_messages()
{
    if (g_run.messages.empty()) return;
    as_stmt_store_open();
    std::vector<std::uint8_t> p;
    std::size_t n = g_run.messages.size();
    host::put_u8(p, static_cast<std::uint32_t>(n));
    host::put_u8(p, 0);
    for (const PendingMessage& m : g_run.messages) host::put_be16(p, m.number);
    put_record(REC_MESSAGES, p.data(), p.size());
    g_run.messages.clear();
    g_run.message_flag = 0;
}

void as_stmt_put_line_state()
{
    as_stmt_store_open();
    if (g_pending_line_state) put_record(REC_LINE, g_pending_payload.data(), g_pending_payload.size());
    LineState ls = current_line_state();
    g_pending_payload = line_state_payload(ls);
    g_pending_line_state = true;
}

void as_line_state_add_messages()
{
    if (!g_pending_line_state) return;
    std::uint8_t count = g_pending_payload[16];
    for (const PendingMessage& m : g_run.messages) {
        if (count >= 30) break;
        host::put_be16(g_pending_payload, m.number);
        ++count;
    }
    g_pending_payload[16] = count;
    g_run.messages.clear();
    g_run.message_flag = 0;
}

int as_stmt_next_kind()
{
    as_stmt_store_open();
    if (g_store.cursor >= g_store.records.size()) return -1;
    StoredRecord& r = g_store.records[g_store.cursor++];
    std::uint8_t k = r.kind;
    if (k != REC_INSN && k != REC_DIRECTIVE && k != REC_LINE && k != REC_MESSAGES) as_fatal(902);
    g_store.current_kind = k;
    g_store.current.swap(r.payload);
    return k;
}

const std::vector<std::uint8_t>& as_stmt_payload()
{
    return g_store.current;
}

const std::vector<std::uint8_t>& as_stmt_read_sub(int kind, int code)
{
    if (g_store.cursor >= g_store.records.size()) as_fatal(902);
    StoredRecord& r = g_store.records[g_store.cursor];
    bool kind_ok = kind == 0 ? (r.kind >= 0x21 && r.kind <= 0x2F) : r.kind == kind;
    if (!kind_ok) as_fatal(902);
    if (r.kind >= 0x21 && r.kind <= 0x2E && r.payload.empty()) as_fatal(902);
    if (code >= 0 && (r.payload.empty() || r.payload[0] != code)) as_fatal(902);
    ++g_store.cursor;
    g_store.current_kind = r.kind;
    g_store.current.swap(r.payload);
    return g_store.current;
}

int as_stmt_peek_kind()
{
    if (g_store.cursor >= g_store.records.size()) return -1;
    return g_store.records[g_store.cursor].kind;
}

void as_stmt_read_code(AsInsn& insn)
{
    const std::vector<std::uint8_t>& p = g_store.current;
    if (p.size() < 7 || p.size() != 7u + p[6]) as_fatal(902);
    insn.size = get32(p.data());
    insn.span = p[4];
    bool fields = p[5] != 0;
    insn.code.assign(p.begin() + 7, p.end());
    insn.fields.clear();
    while (fields) {
        const std::vector<std::uint8_t>& q = as_stmt_read_sub(REC_FIELD);
        if (q.size() != 16) as_fatal(902);
        AsField f;
        f.kind = q[0];
        f.bit_offset = host::get_be16(&q[2]);
        f.width = host::get_be16(&q[4]);
        f.flags = q[6];
        f.value[0] = get32(&q[8]);
        f.value[1] = get32(&q[12]);
        if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
            const std::vector<std::uint8_t>& b = as_stmt_read_sub(REC_BLOCK);
            if (b.size() != 12) as_fatal(902);
            std::memcpy(f.block.data(), b.data(), 12);
        } else {
            const std::vector<std::uint8_t>& c = as_stmt_read_sub(REC_TERMS);
            if (c.size() != 2) as_fatal(902);
            std::uint16_t n = host::get_be16(c.data());
            for (std::uint16_t i = 0; i < n; ++i) {
                const std::vector<std::uint8_t>& t = as_stmt_read_sub(REC_TERM);
                if (t.size() != 12) as_fatal(902);
                AsTerm term;
                std::memcpy(term.b, t.data(), 3);
                term.w[0] = get32(&t[4]);
                term.w[1] = get32(&t[8]);
                f.terms.push_back(term);
            }
        }
        bool last = (f.flags & FIELD_LAST) != 0;
        insn.fields.push_back(std::move(f));
        if (last) break;
    }
    g_run.stmt_size = AsValue{0, insn.size};
}

void as_stmt_read_line_state(LineState& ls)
{
    const std::vector<std::uint8_t>& p = g_store.current;
    if (p.size() < 18) as_fatal(902);
    ls.physical_lines = get32(p.data());
    ls.line_kind = p[4];
    ls.stmt_kind = p[5];
    ls.include_depth = host::get_be16(&p[6]);
    ls.listing_mark = p[8];
    ls.macro_mark = p[9];
    ls.iter_mark = p[10];
    ls.struct_mark = p[11];
    ls.include_mark = host::get_be16(&p[12]);
    ls.indent = host::get_be16(&p[14]);
    std::uint8_t n = p[16];
    if (p.size() != 18u + 2u * n) as_fatal(902);
    ls.messages.clear();
    for (std::uint8_t i = 0; i < n && i < 30; ++i) ls.messages.push_back(host::get_be16(&p[18 + 2 * i]));
}

void as_stmt_read_messages(LineState& ls)
{
    const std::vector<std::uint8_t>& p = g_store.current;
    if (p.size() < 2) as_fatal(902);
    std::uint8_t n = p[0];
    if (p.size() != 2u + 2u * n) as_fatal(902);
    for (std::uint8_t i = 0; i < n && ls.messages.size() < 30; ++i)
        ls.messages.push_back(host::get_be16(&p[2 + 2 * i]));
}

void as_save_source_line(int mode)
{
    switch (mode) {
    case 1:
        ++g_run.stmt_lines;
        if (g_src.line_kind == 1) {
            if (g_saved.has_pending) g_saved.lines.push_back(std::move(g_saved.pending));
            std::size_t n = std::strlen(g_line);
            if (n > 255) n = 255;
            g_saved.pending.assign(g_line, n);
            g_saved.has_pending = true;
        }
        break;
    case 0:
        if (g_run.stmt_lines > 0) --g_run.stmt_lines;
        if (g_src.line_kind == 1) g_saved.has_pending = false;
        break;
    case 2:
        if (g_saved.has_pending) g_saved.lines.push_back(std::move(g_saved.pending));
        g_saved.has_pending = false;
        break;
    default:
        break;
    }
}

std::string as_next_saved_line()
{
    if (g_saved.cursor >= g_saved.lines.size()) return "";
    return g_saved.lines[g_saved.cursor++];
}

void as_stmt_store_reset()
{
    g_store = Store{};
    g_saved = SavedLines{};
    g_pending_line_state = false;
    g_no_line_state = false;
    g_marks_taken = false;
}
