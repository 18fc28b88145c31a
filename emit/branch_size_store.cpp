// The branch-size store: one 2-bit value per branch record of the location
// stream, in stream order, four to a byte with the first in the two highest
// bits. The values live in a 512-byte buffer (row 1 of the file table);
// when it is full it is written to a library scratch file, created on first
// need, and read back block by block after the rewind.
#include "emit/emit.h"

#include <new>

namespace emit {

namespace {

void step(em_run& r) {
    r.bsize_bit += 2;
    if (r.bsize_bit > 6) {
        r.bsize_bit = 0;
        ++r.files[em_row_bsize].cur;
    }
}

}  // namespace

void em_bsize_init(em_run& r) {
    em_file_row& f = r.files[em_row_bsize];
    try {
        f.buffer.assign(em_bsize_buffer, 0);
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    f.size = em_bsize_buffer;
    f.cur = 0;
    f.end = em_bsize_buffer;
    r.bsize_count = 0;
    r.bsize_bit = 0;
    r.bsize_spilled = false;
}

void em_bsize_put(em_run& r, int value) {
    em_file_row& f = r.files[em_row_bsize];
    if (f.buffer.empty()) em_fatal(r, 4714);
    if (f.cur >= f.end && r.bsize_bit == 0) {
        if (!r.bsize_spilled) {
            f.fp = cm_temp_open();
            if (!f.fp) em_fatal(r, 3300);
            f.open = 1;
            f.ended = 0;
            r.bsize_spilled = true;
        }
        if (cm_fwrite(f.fp, f.buffer.data(), static_cast<long>(f.end)) < 0) em_fatal(r, 3303);
        f.cur = 0;
    }
    if (r.bsize_bit == 0) f.buffer[f.cur] = 0;
    f.buffer[f.cur] = static_cast<std::uint8_t>(f.buffer[f.cur] | ((value & 3) << (6 - r.bsize_bit)));
    ++r.bsize_count;
    step(r);
}

void em_bsize_rewind(em_run& r) {
    em_file_row& f = r.files[em_row_bsize];
    if (r.bsize_spilled) {
        // The filled part, the partial last byte included.
        long filled = static_cast<long>(f.cur) + (r.bsize_bit != 0 ? 1 : 0);
        if (filled > 0 && cm_fwrite(f.fp, f.buffer.data(), filled) < 0) em_fatal(r, 3303);
        if (std::fflush(f.fp) != 0) em_fatal(r, 3303);
        f.cur = f.end;
        if (std::fseek(f.fp, 0, SEEK_SET) != 0) em_fatal(r, 3302);
    } else {
        f.cur = 0;
    }
    r.bsize_bit = 0;
}

int em_bsize_get(em_run& r) {
    em_file_row& f = r.files[em_row_bsize];
    // Past the last value written: checked before any read, so that it is
    // this error also where the last block ended exactly at a buffer's end.
    if (r.bsize_count <= 0 || f.buffer.empty()) em_fatal(r, 4714);
    if (f.cur >= f.end && r.bsize_bit == 0) {
        if (!f.fp || cm_fread(f.fp, f.buffer.data(), static_cast<long>(f.end)) <= 0) em_fatal(r, 3302);
        f.cur = 0;
    }
    int value = (f.buffer[f.cur] >> (6 - r.bsize_bit)) & 3;
    step(r);
    --r.bsize_count;
    return value;
}

void em_bsize_free(em_run& r) {
    em_file_row& f = r.files[em_row_bsize];
    f.open = 0;
    std::vector<std::uint8_t>().swap(f.buffer);
}

}  // namespace emit
