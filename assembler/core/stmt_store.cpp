// The statement records that pass 1 leaves for pass 2, kept in memory in
// the order written and read back once, in order. Also the copies of
// generated source lines that the pass-2 listing prints, and the statement
// line counter.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <cstring>
#include <memory>
#include <utility>

#include "host/bytes.h"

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
};

// Generated source lines in the order saved, each as a length byte and the
// text, in one buffer read from the front in pass 2.
struct SavedLines {
    std::string bytes;
    bool has_pending = false;
    std::string pending;
    std::size_t cursor = 0;
};

}  // namespace

struct AsStorePart {
    Store store;
    SavedLines saved;
    // A pending line-state record of the preprocessor, written later.
    bool pending_line_state = false;
    std::vector<std::uint8_t> pending_payload;
};

namespace {

// The first chunk of the last run's store, kept for the next run of the
// process when the run record gives its store up: a process that assembles
// many sources (the tests, the fuzzing harness) would otherwise have the
// allocator map and unmap a megabyte for each. Its bytes need no clearing:
// a store reads only what it wrote.
std::unique_ptr<std::uint8_t[]> g_spare_chunk;

}  // namespace

void AsPartFree::operator()(AsStorePart* p) const
{
    if (!g_spare_chunk && !p->store.chunks.empty()) g_spare_chunk = std::move(p->store.chunks.front());
    delete p;
}
void as_make_part(AsPart<AsStorePart>& p) { p.reset(new AsStorePart); }

namespace {

void save_line(AsRun& as, const std::string& line)
{
    as.store->saved.bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(line.size())));
    as.store->saved.bytes.append(line);
}

// A new chunk at the end of the store: seldom needed, so kept out of the
// record path below.
[[gnu::cold]] [[gnu::noinline]] void add_chunk(AsRun& as)
{
    if (g_spare_chunk) as.store->store.chunks.push_back(std::move(g_spare_chunk));
    else as.store->store.chunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes));
    as.store->store.used.push_back(0);
}

// Space for a record of `length` payload bytes at the end of the store;
// returns where its payload goes.
std::uint8_t* new_record(AsRun& as, std::uint8_t kind, std::size_t length)
{
    if (length > 255) as_fatal(as, 902);
    if (as.store->store.chunks.empty() || kChunkBytes - as.store->store.used.back() < 2 + length) add_chunk(as);
    std::uint8_t* r = as.store->store.chunks.back().get() + as.store->store.used.back();
    as.store->store.used.back() += 2 + length;
    r[0] = kind;
    r[1] = static_cast<std::uint8_t>(length);
    return r + 2;
}

void put_record(AsRun& as, std::uint8_t kind, const std::uint8_t* data, std::size_t length)
{
    std::uint8_t* p = new_record(as, kind, length);
    if (length) std::memcpy(p, data, length);
}

// The record at the read position (null at the end of the store).
const std::uint8_t* next_record(AsRun& as)
{
    while (as.store->store.read_chunk < as.store->store.chunks.size()) {
        if (as.store->store.read_at < as.store->store.used[as.store->store.read_chunk])
            return as.store->store.chunks[as.store->store.read_chunk].get() + as.store->store.read_at;
        ++as.store->store.read_chunk;
        as.store->store.read_at = 0;
    }
    return nullptr;
}

// Makes the record `r` (from next_record) the current one and moves past it.
void take_record(AsRun& as, const std::uint8_t* r)
{
    as.store->store.current_kind = r[0];
    as.store->store.current = StmtBytes(r + 2, r[1]);
    as.store->store.read_at += 2u + r[1];
}

std::uint32_t get32(const std::uint8_t* p) { return host::get_be32(p); }

// Line-state payload: 18 fixed bytes and at most 30 message numbers.
constexpr std::size_t kLineStateFixed = 18;
constexpr std::size_t kLineStateMax = kLineStateFixed + 2 * kMaxLineMessages;

// Writes the line state of the current statement with its pending messages
// (which are then cleared) into `p`; returns the payload length.
std::size_t current_line_state(AsRun& as, std::uint8_t* p)
{
    if (!as.marks_taken) as_line_marks(as);
    const LineState& m = as.marks;
    // Lines taken for the statement, continuation lines and lines that the
    // preprocessor read for a body included.
    std::uint32_t physical = as.status.stmt_lines >= as.scanner.first_line
                                 ? as.status.stmt_lines - as.scanner.first_line + 1
                                 : 1;
    if (physical == 0) physical = 1;
    host::set_be32(p, physical);
    p[4] = as.src.line_kind;
    p[5] = as.status.stmt_kind;
    host::set_be16(p + 6, as.inc.depth);
    p[8] = as.status.listing_mark;
    p[9] = m.macro_mark;
    p[10] = m.iter_mark;
    p[11] = m.struct_mark;
    host::set_be16(p + 12, m.include_mark);
    host::set_be16(p + 14, m.indent);
    std::size_t n = as.status.messages.size() > kMaxLineMessages ? kMaxLineMessages : as.status.messages.size();
    p[16] = static_cast<std::uint8_t>(n);
    p[17] = 0;
    for (std::size_t i = 0; i < n; ++i) host::set_be16(p + kLineStateFixed + 2 * i, as.status.messages[i].number);
    as.status.messages.clear();
    as.status.message_flag = 0;
    return kLineStateFixed + 2 * n;
}

// Empties the store but keeps its first chunk for the records written next.
void empty_store(AsRun& as)
{
    if (as.store->store.chunks.size() > 1) as.store->store.chunks.resize(1);
    as.store->store.used.assign(as.store->store.chunks.size(), 0);
}

} // namespace

void as_stmt_store_open(AsRun& as)
{
    if (as.store->store.open_pass == as.status.pass) return;
    as.store->store.open_pass = as.status.pass;
    if (as.status.pass == 1) empty_store(as);
    as.store->store.read_chunk = 0;
    as.store->store.read_at = 0;
    as.status.open_files |= OPEN_STORE;
}

void as_stmt_store_close(AsRun& as)
{
    as.store->store.open_pass = 0;
    as.status.open_files &= static_cast<std::uint8_t>(~OPEN_STORE);
}

void as_stmt_put(AsRun& as, std::uint8_t kind, const std::uint8_t* data, std::size_t length)
{
    as_stmt_store_open(as);
    put_record(as, kind, data, length);
}

void as_stmt_put_directive(AsRun& as, std::uint8_t kind)
{
    as_stmt_put(as, kind, as.dir_buf.data(), as.dir_buf.size());
}

void as_pack_fields(AsRun& as, AsInsn& insn)
{
    std::uint32_t shift = 0;
    int prev_offset = -1;
    // The fields still open are moved to the front of the list, which keeps
    // its storage; the resolved ones go into the code.
    std::size_t kept = 0;
    for (std::size_t fi = 0; fi < insn.fields.size(); ++fi) {
        AsField& f = insn.fields[fi];
        if (static_cast<int>(f.bit_offset) < prev_offset) as_fatal(as, 922);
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
            if (f.width % 8 != 0 || pos % 8 != 0) as_fatal(as, 921);
            std::size_t at = pos / 8;
            if (at > insn.code.size()) as_fatal(as, 920);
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
            if (pos + f.width > insn.code.size() * 8) as_fatal(as, 920);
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

void as_stmt_record_put(AsRun& as, AsInsn& insn)
{
    as_pack_fields(as, insn);
    as_stmt_store_open(as);
    if (insn.code.size() > 248) as_fatal(as, 902);
    std::uint8_t* p = new_record(as, REC_INSN, 7 + insn.code.size());
    host::set_be32(p, insn.size);
    p[4] = insn.span;
    p[5] = insn.fields.empty() ? 0 : 1;
    p[6] = static_cast<std::uint8_t>(insn.code.size());
    if (!insn.code.empty()) std::memcpy(p + 7, insn.code.data(), insn.code.size());
    for (const AsField& f : insn.fields) {
        std::uint8_t* q = new_record(as, REC_FIELD, 16);
        q[0] = f.kind;
        q[1] = 0;
        host::set_be16(q + 2, f.bit_offset);
        host::set_be16(q + 4, f.width);
        q[6] = f.flags;
        q[7] = 0;
        host::set_be32(q + 8, f.value[0]);
        host::set_be32(q + 12, f.value[1]);
        if ((f.flags & FIELD_FORM_MASK) == FIELD_FORM_BLOCK) {
            put_record(as, REC_BLOCK, f.block.data(), f.block.size());
        } else {
            host::set_be16(new_record(as, REC_TERMS, 2), static_cast<std::uint32_t>(f.terms.size()));
            for (const AsTerm& t : f.terms) {
                std::uint8_t* r = new_record(as, REC_TERM, 12);
                std::memcpy(r, t.b, 3);
                r[3] = 0;
                host::set_be32(r + 4, t.w[0]);
                host::set_be32(r + 8, t.w[1]);
            }
        }
        if (f.flags & FIELD_LAST) break;
    }
    as.status.stmt_size = AsValue{0, insn.size};
    as.status.listing_mark = 0x70;
}

void as_stmt_end_line(AsRun& as)
{
    as_stmt_store_open(as);
    if (as.store->pending_line_state) {
        put_record(as, REC_LINE, as.store->pending_payload.data(), as.store->pending_payload.size());
    } else if (!as.no_line_state) {
        std::uint8_t p[kLineStateMax];
        put_record(as, REC_LINE, p, current_line_state(as, p));
    }
    as.store->pending_line_state = false;
    as.no_line_state = false;
    as.marks_taken = false;
}

void as_stmt_put_messages(AsRun& as)
{
    if (as.status.messages.empty()) return;
    as_stmt_store_open(as);
    std::size_t n = as.status.messages.size();
    std::uint8_t* p = new_record(as, REC_MESSAGES, 2 + 2 * n);
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = 0;
    for (std::size_t i = 0; i < n; ++i) host::set_be16(p + 2 + 2 * i, as.status.messages[i].number);
    as.status.messages.clear();
    as.status.message_flag = 0;
}

void as_stmt_put_line_state(AsRun& as)
{
    as_stmt_store_open(as);
    if (as.store->pending_line_state) put_record(as, REC_LINE, as.store->pending_payload.data(), as.store->pending_payload.size());
    std::uint8_t p[kLineStateMax];
    as.store->pending_payload.assign(p, p + current_line_state(as, p));
    as.store->pending_line_state = true;
}

void as_line_state_add_messages(AsRun& as)
{
    if (!as.store->pending_line_state) return;
    std::uint8_t count = as.store->pending_payload[16];
    for (const PendingMessage& m : as.status.messages) {
        if (count >= 30) break;
        host::put_be16(as.store->pending_payload, m.number);
        ++count;
    }
    as.store->pending_payload[16] = count;
    as.status.messages.clear();
    as.status.message_flag = 0;
}

int as_stmt_next_kind(AsRun& as)
{
    as_stmt_store_open(as);
    const std::uint8_t* r = next_record(as);
    if (!r) return -1;
    std::uint8_t k = r[0];
    if (k != REC_INSN && k != REC_DIRECTIVE && k != REC_LINE && k != REC_MESSAGES) as_fatal(as, 902);
    take_record(as, r);
    return k;
}

StmtBytes as_stmt_payload(AsRun& as)
{
    return as.store->store.current;
}

StmtBytes as_stmt_read_sub(AsRun& as, int kind, int code)
{
    const std::uint8_t* r = next_record(as);
    if (!r) as_fatal(as, 902);
    std::uint8_t rk = r[0];
    std::uint8_t length = r[1];
    bool kind_ok = kind == 0 ? (rk >= 0x21 && rk <= 0x2F) : rk == kind;
    if (!kind_ok) as_fatal(as, 902);
    if (rk >= 0x21 && rk <= 0x2E && length == 0) as_fatal(as, 902);
    if (code >= 0 && (length == 0 || r[2] != code)) as_fatal(as, 902);
    take_record(as, r);
    return as.store->store.current;
}

int as_stmt_peek_kind(AsRun& as)
{
    const std::uint8_t* r = next_record(as);
    return r ? r[0] : -1;
}

void as_stmt_read_code(AsRun& as, AsInsn& insn)
{
    StmtBytes p = as.store->store.current;
    if (p.size() < 7 || p.size() != 7u + p[6]) as_fatal(as, 902);
    insn.size = get32(p.data());
    insn.span = p[4];
    bool fields = p[5] != 0;
    insn.code.assign(p.begin() + 7, p.end());
    // The fields are read into the list's own entries, so that their term
    // lists keep their storage from instruction to instruction.
    std::size_t used = 0;
    while (fields) {
        StmtBytes q = as_stmt_read_sub(as, REC_FIELD);
        if (q.size() != 16) as_fatal(as, 902);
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
            StmtBytes b = as_stmt_read_sub(as, REC_BLOCK);
            if (b.size() != 12) as_fatal(as, 902);
            std::memcpy(f.block.data(), b.data(), 12);
        } else {
            StmtBytes c = as_stmt_read_sub(as, REC_TERMS);
            if (c.size() != 2) as_fatal(as, 902);
            std::uint16_t n = host::get_be16(c.data());
            for (std::uint16_t i = 0; i < n; ++i) {
                StmtBytes t = as_stmt_read_sub(as, REC_TERM);
                if (t.size() != 12) as_fatal(as, 902);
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
    as.status.stmt_size = AsValue{0, insn.size};
}

void as_stmt_read_line_state(AsRun& as, LineState& ls)
{
    StmtBytes p = as.store->store.current;
    if (p.size() < 18) as_fatal(as, 902);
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
    if (p.size() != 18u + 2u * n) as_fatal(as, 902);
    ls.messages.clear();
    for (std::uint8_t i = 0; i < n && i < 30; ++i) ls.messages.push_back(host::get_be16(&p[18 + 2 * i]));
}

void as_stmt_read_messages(AsRun& as, LineState& ls)
{
    StmtBytes p = as.store->store.current;
    if (p.size() < 2) as_fatal(as, 902);
    std::uint8_t n = p[0];
    if (p.size() != 2u + 2u * n) as_fatal(as, 902);
    for (std::uint8_t i = 0; i < n && ls.messages.size() < 30; ++i)
        ls.messages.push_back(host::get_be16(&p[2 + 2 * i]));
}

void as_save_source_line(AsRun& as, int mode)
{
    switch (mode) {
    case 1:
        ++as.status.stmt_lines;
        if (as.src.line_kind == 1) {
            if (as.store->saved.has_pending) save_line(as, as.store->saved.pending);
            std::size_t n = std::strlen(as.line);
            if (n > 255) n = 255;
            as.store->saved.pending.assign(as.line, n);
            as.store->saved.has_pending = true;
        }
        break;
    case 0:
        if (as.status.stmt_lines > 0) --as.status.stmt_lines;
        if (as.src.line_kind == 1) as.store->saved.has_pending = false;
        break;
    case 2:
        if (as.store->saved.has_pending) save_line(as, as.store->saved.pending);
        as.store->saved.has_pending = false;
        break;
    default:
        break;
    }
}

void as_next_saved_line(AsRun& as, std::string_view* out)
{
    if (as.store->saved.cursor >= as.store->saved.bytes.size()) {
        if (out) *out = {};
        return;
    }
    std::size_t n = static_cast<std::uint8_t>(as.store->saved.bytes[as.store->saved.cursor]);
    std::size_t at = as.store->saved.cursor + 1;
    as.store->saved.cursor = at + n;
    if (out) *out = std::string_view(as.store->saved.bytes).substr(at, n);
}

void as_stmt_store_reset(AsRun& as)
{
    auto chunks = std::move(as.store->store.chunks);
    as.store->store = Store{};
    as.store->store.chunks = std::move(chunks);
    empty_store(as);
    as.store->saved = SavedLines{};
    as.store->pending_line_state = false;
    as.no_line_state = false;
    as.marks_taken = false;
}
