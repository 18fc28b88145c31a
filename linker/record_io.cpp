// The linkage editor's view of the object record frame: the current input
// record, read through the shared codec's streaming reader (which joins
// continued header records), and the writing of rewritten records.
#include "linker/run.h"
#include "linker/linker.h"

#include "objfmt/objfmt.h"

#include <cstdio>


int lk_read_record(LkRun& lk, std::uint8_t (&b)[objfmt::kJoinedBuffer]) {
    lk.record_offset = std::ftell(lk.input_stream);
    switch (objfmt::read_joined(lk.input_stream, b, lk.record_end)) {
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


void lk_refill(LkRun& lk, std::uint8_t*& cursor, const char* file_name) {
    if (cursor < lk.record + lk.record_end) return;
    if (!lk_write_record(lk.output_stream, lk.record, false)) {
        lk_fatal(lk, 304, lk.output_file_name.c_str());
    }
    int r = lk_read_record(lk, lk.record);
    if (r != 0) lk_fatal(lk, r, file_name);
    cursor = lk.record + 2;
}
