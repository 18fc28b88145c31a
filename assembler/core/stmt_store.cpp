// The statement records that pass 1 leaves for pass 2, kept in memory in
// the order written and read back once, in order. Also the copies of
// generated source lines that the pass-2 listing prints, and the statement
// line counter.
#include "assembler/core/asm.h"

#include <cstring>
#include <memory>
#include <utility>

#include "host/bytes.h"

std::vector<std::uint8_t> g_dir_buf;
bool g_no_line_state = false;
LineState g_marks;
bool g_marks_taken = false;

namespace {

// Records are kept back to back in chunks of bytes: kind, payload length,
// payload. A record never straddles two chunks, so a chunk is left with a
// short unused tail when the next record does not fit. Chunks are allocated
// once and never move, which keeps the growth of a large store free of
// copies and of the doubled peak that one growing buffer would have.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

struct Store {
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks;
    std::vector<std::size_t> used;        // bytes used in each chunk
    // Pass 2: position of the next record to read.
    std::size_t read_chunk = 0;
    std::size_t read_at = 0;
    int open_pass = 0;            // pass for which the store is open
    StmtBytes current;            // payload of the record just read
    std::uint8_t current_kind = 0;
} g_store;

// Generated source lines in the order saved, each as a length byte and the
// text, in one buffer read from the front in pass 2.
struct SavedLines {
    std::string bytes;
    bool has_pending = false;
    std::string pending;
    std::size_t cursor = 0;
} g_saved;

void save_line(const std::string& line)
{
    g_saved.bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(line.size())));
    g_saved.bytes.append(line);
}

// A pending line-state record of the preprocessor, written later.
bool g_pending_line_state = false;
std::vector<std::uint8_t> g_pending_payload;

// A new chunk at the end of the store: seldom needed, so kept out of the
// record path below.
[[gnu::cold]] [[gnu::noinline]] void add_chunk()
{
    g_store.chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes));
    g_store.used.push_back(0);
}

// Space for a record of `length` payload bytes at the end of the store;
// returns where its payload goes.
std::uint8_t* new_record(std::uint8_t kind, std::size_t length)
{
    if (length > 255) as_fatal(902);
    if (g_store.chunks.empty() || kChunkBytes - g_store.used.back() < 2 + length) add_chunk();
    std::uint8_t* r = g_store.chunks.back().get() + g_store.used.back();
    g_store.used.back() += 2 + length;
    r[0] = kind;
    r[1] = static_cast<std::uint8_t>(length);
    return r + 2;
}

void put_record(std::uint8_t kind, const std::uint8_t* data, std::size_t length)
{
    std::uint8_t* p = new_record(kind, length);
    if (length) std::memcpy(p, data, length);
}

// The record at the read position (null at the end of the store).
const std::uint8_t* next_record()
{
    while (g_store.read_chunk < g_store.chunks.size()) {
        if (g_store.read_at < g_store.used[g_store.read_chunk])
            return g_store.chunks[g_store.read_chunk].get() + g_store.read_at;
        ++g_store.read_chunk;
        g_store.read_at = 0;
    }
    return nullptr;
}

// Makes the record `r` (from next_record) the current one and moves past it.
void take_record(const std::uint8_t* r)
{
    g_store.current_kind = r[0];
    g_store.current = StmtBytes(r + 2, r[1]);
    g_store.read_at += 2u + r[1];
}

std::uint32_t get32(const std::uint8_t* p) { return host::get_be32(p); }

// Line-state payload: 18 fixed bytes and at most 30 message numbers.
constexpr std::size_t kLineStateFixed = 18;
constexpr std::size_t kLineStateMax = kLineStateFixed + 2 * kMaxLineMessages;

// Writes the line state of the current statement with its pending messages
// (which are then cleared) into `p`; returns the payload length.
std::size_t current_line_state(std::uint8_t* p)
{
    if (!g_marks_taken) as_line_marks();
    const LineState& m = g_marks;
    // Lines taken for the statement, continuation lines and lines that the
    // preprocessor read for a body included.
    std::uint32_t physical = g_run.stmt_lines >= g_scanner.first_line
                                 ? g_run.stmt_lines - g_scanner.first_line + 1
                                 : 1;
    if (physical == 0) physical = 1;
    host::set_be32(p, physical);
    p[4] = g_src.line_kind;
    p[5] = g_run.stmt_kind;
    host::set_be16(p + 6, g_inc.depth);
    p[8] = g_run.listing_mark;
    p[9] = m.macro_mark;
    p[10] = m.iter_mark;
    p[11] = m.struct_mark;
    host::set_be16(p + 12, m.include_mark);
    host::set_be16(p + 14, m.indent);
    std::size_t n = g_run.messages.size() > kMaxLineMessages ? kMaxLineMessages : g_run.messages.size();
    p[16] = static_cast<std::uint8_t>(n);
    p[17] = 0;
    for (std::size_t i = 0; i < n; ++i) host::set_be16(p + kLineStateFixed + 2 * i, g_run.messages[i].number);
    g_run.messages.clear();
    g_run.message_flag = 0;
    return kLineStateFixed + 2 * n;
}

// Empties the store but keeps its first chunk for the next run: a process
// that assembles many small sources (the tests, the fuzzing harness) would
// otherwise allocate and free a whole chunk for each.
void empty_store()
{
    if (g_store.chunks.size() > 1) g_store.chunks.resize(1);
    g_store.used.assign(g_store.chunks.size(), 0);
}

} // namespace

void as_stmt_store_open()
{
    if (g_store.open_pass == g_run.pass) return;
    g_store.open_pass = g_run.pass;
    if (g_run.pass == 1) empty_store();
    g_store.read_chunk = 0;
    g_store.read_at = 0;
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
    // The fields still open are moved to the front of the list, which keeps
    // its storage; the resolved ones go into the code.
    std::size_t kept = 0;
    for (std::size_t fi = 0; fi < insn.fields.size(); ++fi) {
        AsField& f = insn.fields[fi];
        if (static_cast<int>(f.bit_offset) < prev_offset) as_fatal(922);
        prev_offset = f.bit_offset;
        std::uint32_t pos = f.bit_offset + shift;
        if (!(f.flags & FIELD_RESOLVED)) {
            f.bit_offset = static_cast<std::uint16_t>(pos);
            f.flags &= static_cast<std::uint8_t>(~FIELD_LAST);
            if (kept != fi) std::swap(insn.fields[kept], f);
            ++kept;
            continue;
        }
        if (f.kind < 128) {
            if (f.width % 8 != 0 || pos % 8 != 0) as_fatal(921);
            std::size_t at = pos / 8;
            if (at > insn.code.size()) as_fatal(920);
            std::size_t n = f.width / 8;
            insn.code.insert(insn.code.begin() + static_cast<std::ptrdiff_t>(at), n, std::uint8_t{0});
            std::uint8_t* bytes = insn.code.data() + at;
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
    insn.fields.resize(kept);
    if (kept) insn.fields.back().flags |= FIELD_LAST;
}

void as_stmt_record_put(AsInsn& insn)
{
    as_pack_fields(insn);
    as_stmt_store_open();
    if (insn.code.size() > 248) as_fatal(902);
    std::uint8_t* p = new_record(REC_INSN, 7 + insn.code.size());
    host::set_be32(p, insn.size);
    p[4] = insn.span;
    p[5] = insn.fields.empty() ? 0 : 1;
    p[6] = static_cast<std::uint8_t>(insn.code.size());
    if (!insn.code.empty()) std::memcpy(p + 7, insn.code.data(), insn.code.size());
    for (const AsField& f : insn.fields) {
        std::uint8_t* q = new_record(REC_FIELD, 16);
        q[0] = f.kind;
        q[1] = 0;
        host::set_be16(q + 2, f.bit_offset);
        host::set_be16(q + 4, f.width);
        q[6] = f.flags;
        q[7] = 0;
        host::set_be32(q + 8, f.value[0]);
        host::set_be32(q + 12, f.value[1]);
        if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
            put_record(REC_BLOCK, f.block.data(), f.block.size());
        } else {
            host::set_be16(new_record(REC_TERMS, 2), static_cast<std::uint32_t>(f.terms.size()));
            for (const AsTerm& t : f.terms) {
                std::uint8_t* r = new_record(REC_TERM, 12);
                std::memcpy(r, t.b, 3);
                r[3] = 0;
                host::set_be32(r + 4, t.w[0]);
                host::set_be32(r + 8, t.w[1]);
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
        std::uint8_t p[kLineStateMax];
        put_record(REC_LINE, p, current_line_state(p));
    }
    g_pending_line_state = false;
    g_no_line_state = false;
    g_marks_taken = false;
}

void as_stmt_put_messages()
{
    if (g_run.messages.empty()) return;
    as_stmt_store_open();
    std::size_t n = g_run.messages.size();
    std::uint8_t* p = new_record(REC_MESSAGES, 2 + 2 * n);
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = 0;
    for (std::size_t i = 0; i < n; ++i) host::set_be16(p + 2 + 2 * i, g_run.messages[i].number);
    g_run.messages.clear();
    g_run.message_flag = 0;
}

void as_stmt_put_line_state()
{
    as_stmt_store_open();
    if (g_pending_line_state) put_record(REC_LINE, g_pending_payload.data(), g_pending_payload.size());
    std::uint8_t p[kLineStateMax];
    g_pending_payload.assign(p, p + current_line_state(p));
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
    const std::uint8_t* r = next_record();
    if (!r) return -1;
    std::uint8_t k = r[0];
    if (k != REC_INSN && k != REC_DIRECTIVE && k != REC_LINE && k != REC_MESSAGES) as_fatal(902);
    take_record(r);
    return k;
}

StmtBytes as_stmt_payload()
{
    return g_store.current;
}

StmtBytes as_stmt_read_sub(int kind, int code)
{
    const std::uint8_t* r = next_record();
    if (!r) as_fatal(902);
    std::uint8_t rk = r[0];
    std::uint8_t length = r[1];
    bool kind_ok = kind == 0 ? (rk >= 0x21 && rk <= 0x2F) : rk == kind;
    if (!kind_ok) as_fatal(902);
    if (rk >= 0x21 && rk <= 0x2E && length == 0) as_fatal(902);
    if (code >= 0 && (length == 0 || r[2] != code)) as_fatal(902);
    take_record(r);
    return g_store.current;
}

int as_stmt_peek_kind()
{
    const std::uint8_t* r = next_record();
    return r ? r[0] : -1;
}

void as_stmt_read_code(AsInsn& insn)
{
    StmtBytes p = g_store.current;
    if (p.size() < 7 || p.size() != 7u + p[6]) as_fatal(902);
    insn.size = get32(p.data());
    insn.span = p[4];
    bool fields = p[5] != 0;
    insn.code.assign(p.begin() + 7, p.end());
    // The fields are read into the list's own entries, so that their term
    // lists keep their storage from instruction to instruction.
    std::size_t used = 0;
    while (fields) {
        StmtBytes q = as_stmt_read_sub(REC_FIELD);
        if (q.size() != 16) as_fatal(902);
        if (used == insn.fields.size()) {
            insn.fields.emplace_back();
            if (!insn.spare_terms.empty()) {
                insn.fields.back().terms = std::move(insn.spare_terms.back());
                insn.spare_terms.pop_back();
            }
        }
        AsField& f = insn.fields[used++];
        f.terms.clear();
        f.block = {};
        f.kind = q[0];
        f.bit_offset = host::get_be16(&q[2]);
        f.width = host::get_be16(&q[4]);
        f.flags = q[6];
        f.value[0] = get32(&q[8]);
        f.value[1] = get32(&q[12]);
        if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
            StmtBytes b = as_stmt_read_sub(REC_BLOCK);
            if (b.size() != 12) as_fatal(902);
            std::memcpy(f.block.data(), b.data(), 12);
        } else {
            StmtBytes c = as_stmt_read_sub(REC_TERMS);
            if (c.size() != 2) as_fatal(902);
            std::uint16_t n = host::get_be16(c.data());
            for (std::uint16_t i = 0; i < n; ++i) {
                StmtBytes t = as_stmt_read_sub(REC_TERM);
                if (t.size() != 12) as_fatal(902);
                AsTerm term;
                std::memcpy(term.b, t.data(), 3);
                term.w[0] = get32(&t[4]);
                term.w[1] = get32(&t[8]);
                f.terms.push_back(term);
            }
        }
        if (f.flags & FIELD_LAST) break;
    }
    while (insn.fields.size() > used) {
        insn.spare_terms.push_back(std::move(insn.fields.back().terms));
        insn.fields.pop_back();
    }
    g_run.stmt_size = AsValue{0, insn.size};
}

void as_stmt_read_line_state(LineState& ls)
{
    StmtBytes p = g_store.current;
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
    StmtBytes p = g_store.current;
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
            if (g_saved.has_pending) save_line(g_saved.pending);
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
        if (g_saved.has_pending) save_line(g_saved.pending);
        g_saved.has_pending = false;
        break;
    default:
        break;
    }
}

void as_next_saved_line(std::string_view* out)
{
    if (g_saved.cursor >= g_saved.bytes.size()) {
        if (out) *out = {};
        return;
    }
    std::size_t n = static_cast<std::uint8_t>(g_saved.bytes[g_saved.cursor]);
    std::size_t at = g_saved.cursor + 1;
    g_saved.cursor = at + n;
    if (out) *out = std::string_view(g_saved.bytes).substr(at, n);
}

void as_stmt_store_reset()
{
    auto chunks = std::move(g_store.chunks);
    g_store = Store{};
    g_store.chunks = std::move(chunks);
    empty_store();
    g_saved = SavedLines{};
    g_pending_line_state = false;
    g_no_line_state = false;
    g_marks_taken = false;
}
