// The intermediate-file container: a 64-byte header of eight big-endian
// (offset, length) pairs, then the sections. Section readers stop at their
// section's end; the merge appends the common section and the pass's
// scratch streams behind the main stream and fills in the header.
#include "common/internal.h"

#include "host/bytes.h"
#include "host/host.h"

#include <cstring>
#include <vector>

namespace {

// A reader takes its section from the file in blocks and hands the
// passes their fields (one to four bytes each, millions in a large unit)
// from its window (common.h), mostly in line. `fetched` counts the bytes of
// the section taken from the stream; the window's bytes are the last of
// them not yet handed out, so the reader's place in its section is
// `fetched` less the window.
constexpr std::size_t kReadBlock = 16384;

struct SectionReader {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t fetched = 0;
    bool damaged = false;   // the file is not the whole container its header describes
    std::vector<std::uint8_t> buffer;   // kept over a reset, for the next reader of the section
};

SectionReader g_readers[cm_section_count];

// Forgets the reader's stream and place; its buffer stays allocated.
void reset_reader(int section) {
    SectionReader& r = g_readers[section];
    r.offset = r.length = r.fetched = 0;
    r.damaged = false;
    cm_section_windows[section] = cm_section_window();
}

std::uint32_t place(int section) {
    const cm_section_window& w = cm_section_windows[section];
    return g_readers[section].fetched - static_cast<std::uint32_t>(w.limit - w.next);
}

bool valid_section(int s) { return s >= 0 && s < cm_section_count; }

SectionReader* reader_for(int section, std::FILE* fp) {
    if (!valid_section(section) || !fp) return nullptr;
    return cm_section_windows[section].fp == fp ? &g_readers[section] : nullptr;
}

// The section of an open section reader's stream; -1 for a stream that is
// no section reader.
int reader_section(std::FILE* fp) {
    if (!fp) return -1;
    for (int s = 0; s < cm_section_count; ++s)
        if (cm_section_windows[s].fp == fp) return s;
    return -1;
}

// A container is exactly its header and sections: every section lies
// behind the header and inside the file, and the file ends where its last
// section ends. A file cut short, or with anything behind its last
// section, is damaged (a pass killed while writing it, a copy cut off),
// and none of its sections is read.
bool whole_container(std::FILE* fp, const cm_section_header& h) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return false;
    long size = std::ftell(fp);
    if (size < cm_header_size) return false;
    std::uint64_t end = cm_header_size;
    for (int s = 0; s < cm_section_count; ++s) {
        if (h.length[s] == 0) continue;
        if (h.offset[s] < cm_header_size) return false;
        std::uint64_t e = std::uint64_t{h.offset[s]} + h.length[s];
        if (e > end) end = e;
    }
    return end == static_cast<std::uint64_t>(size);
}

bool write_all(std::FILE* fp, const void* p, std::size_t n, std::uint32_t* count) {
    if (n && std::fwrite(p, 1, n, fp) != n) return false;
    *count += static_cast<std::uint32_t>(n);
    return true;
}
bool write_be16(std::FILE* fp, std::uint32_t v, std::uint32_t* count) {
    std::uint8_t b[2];
    host::set_be16(b, v);
    return write_all(fp, b, 2, count);
}
bool write_be32(std::FILE* fp, std::uint32_t v, std::uint32_t* count) {
    std::uint8_t b[4];
    host::set_be32(b, v);
    return write_all(fp, b, 4, count);
}
bool write_u8(std::FILE* fp, std::uint32_t v, std::uint32_t* count) {
    std::uint8_t b = static_cast<std::uint8_t>(v);
    return write_all(fp, &b, 1, count);
}

// Takes the main stream over for appending the later sections: it stays
// the descriptor of the exclusive creation. Its name must still be that very
// file (a file or link put in its place would receive nothing, and the
// next pass would read something else); null on failure, the main stream
// then closed.
std::FILE* reopen_output(std::FILE* main, const cm_control* ctl) {
    if (!main) return nullptr;
    host::test_point("merge");
    bool product = cm_detail::is_product(main);
    const std::string& name = product ? cm_detail::product_temp_name() : ctl ? ctl->out_name : std::string();
    bool ok = ctl && !name.empty() && std::fflush(main) == 0 && host::same_file(main, name) &&
              std::fseek(main, 0, SEEK_END) == 0;
    if (!ok) {
        if (product) cm_drop_product();
        else std::fclose(main);
        return nullptr;
    }
    return main;
}

int copy_section(int section, std::FILE* out, std::FILE* source, cm_section_header& h, int previous,
                 bool rewind) {
    h.offset[section] = h.offset[previous] + h.length[previous];
    std::uint32_t length = 0;
    if (cm_copy_stream(out, source, rewind, &length) != 0) return -1;
    h.length[section] = length;
    return 0;
}

// Writes the header and closes the file; a product is completed under its
// temporary name, or dropped when the merge failed.
int finish(std::FILE* fp, const cm_section_header& h, int result) {
    if (result == 0 && cm_write_header(fp, h) != 0) result = -1;
    if (cm_detail::is_product(fp)) {
        if (result == 0 && !cm_detail::product_finish()) result = -1;
        if (result != 0) cm_drop_product();
        return result;
    }
    if (std::fclose(fp) != 0) result = -1;
    return result;
}

} // namespace

cm_section_window cm_section_windows[cm_section_count];

std::uint32_t cm_get_be32(const std::uint8_t* p) { return host::get_be32(p); }
std::uint16_t cm_get_be16(const std::uint8_t* p) { return host::get_be16(p); }
std::uint8_t* cm_put_be32(std::uint8_t* p, std::uint32_t v) {
    host::set_be32(p, v);
    return p + 4;
}
std::uint8_t* cm_put_be16(std::uint8_t* p, std::uint32_t v) {
    host::set_be16(p, v);
    return p + 2;
}

void cm_move_bytes(void* destination, const void* source, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(destination);
    const auto* s = static_cast<const std::uint8_t*>(source);
    if (d == s || n == 0) return;
    if (d < s) {
        for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        for (std::size_t i = n; i-- > 0;) d[i] = s[i];
    }
}

long cm_fread(std::FILE* fp, void* buffer, long n) {
    if (!fp || !buffer || n <= 0) return -1;
    std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(n), fp);
    if (got > 0) return static_cast<long>(got);
    return std::ferror(fp) ? -1 : 0;
}

long cm_fwrite(std::FILE* fp, const void* buffer, long n) {
    if (!fp || !buffer || n <= 0) return -1;
    return std::fwrite(buffer, static_cast<std::size_t>(n), 1, fp) == 1 ? n : -1;
}

bool cm_write_pending(std::FILE* fp, std::vector<std::uint8_t>& pending) {
    if (pending.empty()) return true;
    const long n = static_cast<long>(pending.size());
    const bool written = cm_fwrite(fp, pending.data(), n) == n;
    pending.clear();
    return written;
}

std::FILE* cm_create_section_file(const char* name) {
    if (!name || !*name) return nullptr;
    std::FILE* fp = cm_detail::create_rw(name);
    if (!fp) return nullptr;
    std::uint8_t zero[cm_header_size] = {};
    if (std::fwrite(zero, 1, sizeof zero, fp) != sizeof zero) {
        std::fclose(fp);
        host::remove_file(name);
        return nullptr;
    }
    return fp;
}

int cm_read_header(std::FILE* fp, cm_section_header& h) {
    std::uint8_t raw[cm_header_size];
    if (!fp || std::fseek(fp, 0, SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, fp) != sizeof raw)
        return -1;
    for (int i = 0; i < cm_section_count; ++i) {
        h.offset[i] = host::get_be32(raw + 8 * i);
        h.length[i] = host::get_be32(raw + 8 * i + 4);
    }
    return 0;
}

int cm_write_header(std::FILE* fp, const cm_section_header& h) {
    std::uint8_t raw[cm_header_size];
    for (int i = 0; i < cm_section_count; ++i) {
        host::set_be32(raw + 8 * i, h.offset[i]);
        host::set_be32(raw + 8 * i + 4, h.length[i]);
    }
    if (!fp || std::fseek(fp, 0, SEEK_SET) != 0 ||
        std::fwrite(raw, 1, sizeof raw, fp) != sizeof raw)
        return -1;
    return 0;
}

std::FILE* cm_open_section(int section, const char* name) {
    if (!valid_section(section) || !name) return nullptr;
    std::FILE* fp = host::open_read(name, true);
    if (!fp) return nullptr;
    cm_section_header h;
    if (cm_read_header(fp, h) != 0) {
        std::fclose(fp);
        return nullptr;
    }
    bool whole = whole_container(fp, h);
    if (std::fseek(fp, static_cast<long>(h.offset[section]), SEEK_SET) != 0) {
        std::fclose(fp);
        return nullptr;
    }
    // A damaged file opens, so that its reader reports the failed input.
    reset_reader(section);
    SectionReader& r = g_readers[section];
    cm_section_windows[section].fp = fp;
    r.offset = h.offset[section];
    r.length = h.length[section];
    r.damaged = !whole;
    return fp;
}

long cm_read_section_refill(int section, std::FILE* fp, void* buffer, long n) {
    SectionReader* r = reader_for(section, fp);
    if (!r || !buffer || n <= 0) return -1;
    std::uint32_t position = place(section);
    if (r->damaged || position > r->length) return -1;
    if (position == r->length) return 0;
    std::uint32_t left = r->length - position;
    std::size_t want = static_cast<std::uint32_t>(n) < left ? static_cast<std::size_t>(n) : left;
    auto* to = static_cast<std::uint8_t*>(buffer);
    cm_section_window& w = cm_section_windows[section];
    std::size_t have = static_cast<std::size_t>(w.limit - w.next);
    if (want <= have) {
        std::memcpy(to, w.next, want);
        w.next += want;
        return static_cast<long>(want);
    }
    // The window's bytes, then the rest: a large read straight from the
    // stream, a small one from the next block of the section.
    if (have) std::memcpy(to, w.next, have);
    w.next = w.limit = nullptr;
    std::size_t rest = want - have;
    if (rest >= kReadBlock) {
        std::size_t got = std::fread(to + have, 1, rest, fp);
        r->fetched += static_cast<std::uint32_t>(got);
        return got == rest ? static_cast<long>(want) : -1;
    }
    if (r->buffer.size() < kReadBlock) r->buffer.resize(kReadBlock);
    std::uint32_t unread = r->length - r->fetched;
    std::size_t ask = unread < kReadBlock ? unread : kReadBlock;
    std::size_t end = std::fread(r->buffer.data(), 1, ask, fp);
    r->fetched += static_cast<std::uint32_t>(end);
    std::size_t take = rest < end ? rest : end;
    std::memcpy(to + have, r->buffer.data(), take);
    w.next = r->buffer.data() + take;
    w.limit = r->buffer.data() + end;
    return take == rest ? static_cast<long>(want) : -1;
}

int cm_seek_section(int section, long position, std::FILE* fp, int origin) {
    SectionReader* r = reader_for(section, fp);
    if (!r || r->damaged || origin != 0 || position < 0) return -1;
    // The window is dropped; a failed seek leaves the reader where it was.
    r->fetched = place(section);
    cm_section_windows[section].next = cm_section_windows[section].limit = nullptr;
    if (std::fseek(fp, static_cast<long>(r->offset) + position, SEEK_SET) != 0) return -1;
    r->fetched = static_cast<std::uint32_t>(position);
    return 0;
}

void cm_detail::close_section_readers() {
    for (int s = 0; s < cm_section_count; ++s) {
        if (cm_section_windows[s].fp) std::fclose(cm_section_windows[s].fp);
        reset_reader(s);
    }
}

int cm_close_section(int section, std::FILE* fp) {
    SectionReader* r = reader_for(section, fp);
    if (!fp) return -1;
    if (r) reset_reader(section);
    return std::fclose(fp) == 0 ? 0 : -1;
}

std::FILE* cm_open_section_0(const char* n) { return cm_open_section(0, n); }
std::FILE* cm_open_section_1(const char* n) { return cm_open_section(1, n); }
std::FILE* cm_open_section_2(const char* n) { return cm_open_section(2, n); }
std::FILE* cm_open_section_3(const char* n) { return cm_open_section(3, n); }
std::FILE* cm_open_section_4(const char* n) { return cm_open_section(4, n); }
std::FILE* cm_open_section_5(const char* n) { return cm_open_section(5, n); }
std::FILE* cm_open_section_6(const char* n) { return cm_open_section(6, n); }
std::FILE* cm_open_section_7(const char* n) { return cm_open_section(7, n); }
int cm_seek_section_0(long p, std::FILE* f, int o) { return cm_seek_section(0, p, f, o); }
int cm_seek_section_5(long p, std::FILE* f, int o) { return cm_seek_section(5, p, f, o); }

int cm_write_common_section(std::FILE* out, const cm_control* ctl, std::uint32_t* length) {
    std::uint32_t n = 0;
    if (length) *length = 0;
    if (!out || !ctl || ctl->input.empty()) return -1;
    bool ok = write_be32(out, ctl->label_counter, &n) && write_be32(out, ctl->symbol_count, &n);
    ok = ok && write_be16(out, static_cast<std::uint32_t>(ctl->input.size() + 1), &n) &&
         write_all(out, ctl->input.c_str(), ctl->input.size() + 1, &n);
    ok = ok && write_be16(out, static_cast<std::uint32_t>(ctl->files.size()), &n);
    for (const cm_file_entry& f : ctl->files)
        ok = ok && write_be16(out, f.number, &n) && write_all(out, f.name.c_str(), f.name.size() + 1, &n);
    ok = ok && write_be16(out, static_cast<std::uint32_t>(ctl->names.size()), &n);
    for (const cm_name_entry& e : ctl->names) {
        // The stored length must be the name's own length with its NUL.
        if (e.length != e.name.size() + 1) return -1;
        ok = ok && write_be16(out, e.number, &n) && write_u8(out, e.length, &n) &&
             write_all(out, e.name.c_str(), e.name.size() + 1, &n);
    }
    ok = ok && write_be32(out, ctl->record_word, &n);
    ok = ok && write_be16(out, static_cast<std::uint32_t>(ctl->records.size()), &n);
    for (const cm_inline_record& r : ctl->records)
        ok = ok && write_be32(out, r.value, &n) && write_be16(out, r.symbol, &n) && write_u8(out, r.flag, &n);
    ok = ok && write_be16(out, static_cast<std::uint32_t>(ctl->keys.size()), &n);
    for (const cm_key_entry& k : ctl->keys)
        ok = ok && write_be32(out, k.value, &n) && write_be16(out, k.key, &n);
    if (!ok) return -1;
    if (length) *length = n;
    return 0;
}

int cm_copy_stream(std::FILE* out, std::FILE* source, bool rewind, std::uint32_t* length) {
    if (length) *length = 0;
    if (!source) return 0;
    if (!out) return -1;
    if (rewind && std::fseek(source, 0, SEEK_SET) != 0) return -1;
    // A section reader's stream is copied to its section's end, not to the
    // end of its file, through the reader's checks.
    int section = rewind ? -1 : reader_section(source);
    bool bounded = section >= 0;
    std::uint8_t block[cm_copy_block];
    std::uint32_t total = 0;
    for (;;) {
        long got = bounded ? cm_read_section(section, source, block, sizeof block)
                           : cm_fread(source, block, sizeof block);
        if (got < 0) return -1;
        if (got == 0) break;
        if (cm_fwrite(out, block, got) != got) return -1;
        total += static_cast<std::uint32_t>(got);
    }
    if (length) *length = total;
    return 0;
}

int cm_copy_section_3(std::FILE* o, std::FILE* s, cm_section_header& h, int p, bool r) { return copy_section(3, o, s, h, p, r); }
int cm_copy_section_4(std::FILE* o, std::FILE* s, cm_section_header& h, int p, bool r) { return copy_section(4, o, s, h, p, r); }
int cm_copy_section_5(std::FILE* o, std::FILE* s, cm_section_header& h, int p, bool r) { return copy_section(5, o, s, h, p, r); }
int cm_copy_section_6(std::FILE* o, std::FILE* s, cm_section_header& h, int p, bool r) { return copy_section(6, o, s, h, p, r); }
int cm_copy_section_7(std::FILE* o, std::FILE* s, cm_section_header& h, int p, bool r) { return copy_section(7, o, s, h, p, r); }

long cm_il_body_size(std::FILE* fp) {
    // For the tree stream being written, its offset behind the header (the
    // size of section 0 so far); for a section reader, the bytes it handed
    // out, the position cm_seek_section comes back to (the stream itself
    // stands ahead by the bytes the reader holds).
    if (!fp) return -1;
    int section = reader_section(fp);
    if (section >= 0) return static_cast<long>(place(section));
    long here = std::ftell(fp);
    if (here < 0) return -1;
    return here - cm_header_size;
}

int cm_merge_sections(std::FILE* main, const cm_control* ctl, std::FILE* s3, std::FILE* s7, std::FILE* s6) {
    std::FILE* fp = reopen_output(main, ctl);
    if (!fp) return -1;
    long end = std::ftell(fp);
    if (end < cm_header_size) return finish(fp, {}, -1);
    cm_section_header h;
    h.offset[1] = cm_header_size;
    h.length[1] = static_cast<std::uint32_t>(end - cm_header_size);
    h.offset[2] = h.offset[1] + h.length[1];
    std::uint32_t len2 = 0;
    if (cm_write_common_section(fp, ctl, &len2) != 0) return finish(fp, h, -1);
    h.length[2] = len2;
    if (static_cast<long>(h.offset[2] + len2) != std::ftell(fp)) return finish(fp, h, -1);
    if (copy_section(3, fp, s3, h, 2, true) != 0) return finish(fp, h, -1);
    if (copy_section(7, fp, s7, h, 3, true) != 0) return finish(fp, h, -1);
    if (copy_section(6, fp, s6, h, 7, false) != 0) return finish(fp, h, -1);
    return finish(fp, h, 0);
}

int cm_merge_begin_fe(std::FILE* fp, cm_section_header& h) {
    h = cm_section_header();
    if (!fp || std::fseek(fp, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(fp);
    if (size < cm_header_size) return -1;
    h.offset[0] = cm_header_size;
    h.length[0] = static_cast<std::uint32_t>(size - cm_header_size);
    return 0;
}

int cm_merge_sections_fe(std::FILE* main, const cm_control* ctl, std::FILE* s3, std::FILE* s4,
                         std::FILE* s5, std::FILE* s6) {
    std::FILE* fp = reopen_output(main, ctl);
    if (!fp) return -1;
    cm_section_header h;
    if (cm_merge_begin_fe(fp, h) != 0) return finish(fp, h, -1);
    h.offset[2] = h.offset[0] + h.length[0];
    std::uint32_t len2 = 0;
    if (cm_write_common_section(fp, ctl, &len2) != 0) return finish(fp, h, -1);
    h.length[2] = len2;
    if (copy_section(3, fp, s3, h, 2, true) != 0) return finish(fp, h, -1);
    if (copy_section(4, fp, s4, h, 3, true) != 0) return finish(fp, h, -1);
    if (copy_section(5, fp, s5, h, 4, true) != 0) return finish(fp, h, -1);
    if (copy_section(6, fp, s6, h, 5, true) != 0) return finish(fp, h, -1);
    return finish(fp, h, 0);
}
