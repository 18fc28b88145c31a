// The file table A_FINF: opening, closing and reading its rows.
//
// Rows 0, 2 and 6 are sections 7, 1 and 3 of the input pseudo-code file,
// read through the library's bounded section readers; rows 3 and 4, the
// object module and the assembly source, are written under a temporary
// name that C_STOP renames over the output name only when the run succeeds.
#include "emit/emit.h"

#include "host/bytes.h"

#include <new>

namespace emit {

namespace {

int section_of_row(int row) {
    switch (row) {
    case em_row_loc: return 7;
    case em_row_pcode: return 1;
    case em_row_table: return 3;
    default: return -1;
    }
}

std::FILE* open_stream(em_run& r, int row) {
    cm_control* ctl = r.ctl;
    switch (row) {
    case em_row_loc: return cm_open_section_7(ctl->input.c_str());
    case em_row_pcode: return cm_open_section_1(ctl->input.c_str());
    case em_row_table: return cm_open_section_3(ctl->input.c_str());
    case em_row_object:
    case em_row_assembly:
        if (ctl->output.empty() || !r.product.open(ctl->output, row == em_row_object)) return nullptr;
        // A fault ends the process through the library's handler, which
        // removes the registered scratch names: the half-written product
        // goes with them.
        host::register_scratch(r.product.temp_name());
        r.product_complete = false;
        return r.product.stream();
    case em_row_listing:
        if (ctl->listing.empty()) return nullptr;
        return host::open_append(ctl->listing, false);
    case em_row_prg:
        return ctl->prg_name.empty() ? nullptr : host::open_read(ctl->prg_name, true);
    case em_row_prf:
        return ctl->prf_name.empty() ? nullptr : host::open_read(ctl->prf_name, true);
    default:
        return nullptr;
    }
}

void shape_buffer(em_row row, em_file_row& f) {
    switch (row) {
    case em_row_object:
        // The record area ends one byte early: the check byte still fits
        // behind a 254-byte record.
        f.end = em_obj_record_end;
        break;
    case em_row_assembly:
    case em_row_listing:
        // Room for the line end and a NUL.
        f.end = static_cast<std::size_t>(f.size) - 2;
        std::fill(f.buffer.begin(), f.buffer.end(), static_cast<std::uint8_t>(' '));
        break;
    default:
        break;
    }
}

}  // namespace

int em_listing_size(int wid) {
    if (wid == 0) return em_list_size_default;
    if (wid < 80 || wid > 255) wid = 132;
    return wid + 2;
}

int em_close_stream(int row, std::FILE* fp) {
    int section = section_of_row(row);
    if (section >= 0) return cm_close_section(section, fp);
    return std::fclose(fp) == 0 ? 0 : -1;
}

void em_open(em_run& r, int row) {
    if (row < 0 || row >= em_row_count || row == em_row_bsize || !r.ctl) em_fatal(r, 4787);
    em_file_row& f = r.files[row];
    if (row == em_row_listing) f.size = static_cast<std::int16_t>(em_listing_size(r.ctl->WID));
    f.fp = open_stream(r, row);
    if (!f.fp) em_fatal(r, 3300);
    f.open = 1;
    f.ended = 0;
    if (f.mode[0] == 'r') return;
    std::size_t bytes = row == em_row_object ? 3 * static_cast<std::size_t>(f.size) - 6
                                             : static_cast<std::size_t>(f.size);
    try {
        f.buffer.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    f.end = static_cast<std::size_t>(f.size);
    f.cur = 0;
    shape_buffer(static_cast<em_row>(row), f);
}

void em_close(em_run& r, int row) {
    if (row < 0 || row >= em_row_count || row == em_row_bsize) em_fatal(r, 4789);
    em_file_row& f = r.files[row];
    f.ended = 1;
    bool failed = false;
    if (row == em_row_object || row == em_row_assembly) {
        // Finished: written out now, renamed by C_STOP when the run succeeds.
        std::FILE* fp = r.product.stream();
        failed = !fp || std::fflush(fp) != 0 || std::ferror(fp);
        r.product_complete = !failed;
    } else if (f.fp) {
        failed = em_close_stream(row, f.fp) != 0;
    }
    f.fp = nullptr;
    if (f.mode[0] != 'r') std::vector<std::uint8_t>().swap(f.buffer);
    if (failed) em_fatal(r, 3301);
}

long em_read(em_run& r, int row, void* buffer, long n) {
    if (n < 1 || !buffer || row < 0 || row >= em_row_count) em_fatal(r, 4788);
    em_file_row& f = r.files[row];
    if (!f.fp) em_fatal(r, 4788);
    long got;
    switch (row) {
    case em_row_loc: got = cm_read_section_7(f.fp, buffer, n); break;
    case em_row_pcode: got = cm_read_section_1(f.fp, buffer, n); break;
    case em_row_table: got = cm_read_section_3(f.fp, buffer, n); break;
    case em_row_prg:
    case em_row_prf: got = cm_fread(f.fp, buffer, n); break;
    default: em_fatal(r, 4788); return 0;
    }
    // The table is read whole: it never ends inside the reads of set-up.
    if (row == em_row_table && got != n) em_fatal(r, 4713);
    if (got == 0) {
        f.ended = 1;
        return 0;
    }
    if (got != n) em_fatal(r, 4713);
    return got;
}

std::uint8_t em_read_u8(em_run& r, int row) {
    std::uint8_t b[1] = {};
    em_read(r, row, b, 1);
    return b[0];
}

std::uint16_t em_read_u16(em_run& r, int row) {
    std::uint8_t b[2] = {};
    em_read(r, row, b, 2);
    return host::get_be16(b);
}

std::uint32_t em_read_u32(em_run& r, int row) {
    std::uint8_t b[4] = {};
    em_read(r, row, b, 4);
    return host::get_be32(b);
}

void em_listing_finish_page(em_run& r) {
    em_file_row& f = r.files[em_row_listing];
    if (!f.open || f.ended || !f.fp || !r.ctl || r.ctl->LEN <= 0) return;
    if (r.listing_lines == 0) return;
    while (r.listing_lines < r.ctl->LEN) {
        if (std::fputc('\n', f.fp) == EOF) em_fatal(r, 3303);
        ++r.listing_lines;
    }
    r.listing_lines = 0;
}

}  // namespace emit
