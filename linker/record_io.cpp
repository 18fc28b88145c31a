// The linkage editor's view of the object record frame: the current input
// record, read through the shared codec's streaming reader (which joins
// continued header records), and the writing of rewritten records.
#include "linker/linker.h"

#include "objfmt/objfmt.h"

#include <cstdio>

std::uint8_t lk_record[objfmt::kJoinedBuffer];
std::FILE* lk_input_stream = nullptr;
std::size_t lk_record_end = 0;
long lk_record_offset = 0;

int lk_read_record(std::uint8_t (&b)[objfmt::kJoinedBuffer]) {
    lk_record_offset = std::ftell(lk_input_stream);
    switch (objfmt::read_joined(lk_input_stream, b, lk_record_end)) {
    case objfmt::ReadStatus::ok: return 0;
    case objfmt::ReadStatus::bad_length: return 306;
    case objfmt::ReadStatus::end:
    case objfmt::ReadStatus::truncated: break;
    }
    return 303;
}

bool lk_write_record(std::FILE* out, std::uint8_t* b, bool keep_check) {
    std::size_t len = b[1];
    if (len < 3) return false;
    if (!keep_check) b[len - 1] = objfmt::check_byte(b, len - 1);
    return std::fwrite(b, 1, len, out) == len;
}

std::FILE* lk_output_stream = nullptr;
std::string lk_output_file_name;

void lk_refill(std::uint8_t*& cursor, const char* file_name) {
    if (cursor < lk_record + lk_record_end) return;
    if (!lk_write_record(lk_output_stream, lk_record, false)) {
        lk_fatal(304, lk_output_file_name.c_str());
    }
    int r = lk_read_record(lk_record);
    if (r != 0) lk_fatal(r, file_name);
    cursor = lk_record + 2;
}
