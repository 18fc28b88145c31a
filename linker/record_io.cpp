// Reading and writing records of the object record frame, with the joining
// of continued header records and the big-endian field helpers.
#include "linker/linker.h"

#include "objfmt/objfmt.h"

#include <cstdio>

std::uint8_t lk_record[3 * 256];
std::FILE* lk_input_stream = nullptr;
std::size_t lk_record_end = 0;
long lk_record_offset = 0;

namespace {

bool read_exact(std::uint8_t* p, std::size_t n) {
    return n == 0 || std::fread(p, 1, n, lk_input_stream) == n;
}

bool joins(std::uint8_t kind) {
    std::uint8_t k = kind & 0x7F;
    return k == 0x04 || k == 0x06 || k == 0x08;
}

} // namespace

int lk_read_record(std::uint8_t* b) {
    lk_record_offset = std::ftell(lk_input_stream);
    if (!read_exact(b, 2)) return 303;
    std::size_t len = b[1];
    if (len < 3) return 306;
    if (!read_exact(b + 2, len - 2)) return 303;
    std::size_t end = len - 1;   // the check byte
    if (joins(b[0])) {
        std::uint8_t last = b[0];
        for (int piece = 1; piece < 3 && !(last & 0x80); ++piece) {
            // The next piece's kind and length land on the check byte; its
            // body follows the previous body directly.
            std::uint8_t* p = b + end;
            if (!read_exact(p, 2)) return 303;
            std::size_t plen = p[1];
            if (plen < 3) return 306;
            last = p[0];
            if (!read_exact(p, plen - 2)) return 303;
            end += plen - 3;
        }
    }
    lk_record_end = end;
    return 0;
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

std::uint16_t lk_get_u16be(const std::uint8_t*& c) {
    std::uint16_t v = static_cast<std::uint16_t>((c[0] << 8) | c[1]);
    c += 2;
    return v;
}

std::uint32_t lk_get_u32be(const std::uint8_t*& c) {
    std::uint32_t v = (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) |
                      (std::uint32_t(c[2]) << 8) | c[3];
    c += 4;
    return v;
}

std::uint32_t lk_get_address(const std::uint8_t*& c) {
    return lk_link_info.address_size == 2 ? lk_get_u16be(c) : lk_get_u32be(c);
}

void lk_put_u16be(std::uint8_t*& c, std::uint16_t v) {
    c[0] = static_cast<std::uint8_t>(v >> 8);
    c[1] = static_cast<std::uint8_t>(v);
    c += 2;
}

void lk_put_u32be(std::uint8_t*& c, std::uint32_t v) {
    c[0] = static_cast<std::uint8_t>(v >> 24);
    c[1] = static_cast<std::uint8_t>(v >> 16);
    c[2] = static_cast<std::uint8_t>(v >> 8);
    c[3] = static_cast<std::uint8_t>(v);
    c += 4;
}

void lk_put_address(std::uint8_t*& c, std::uint32_t v) {
    if (lk_link_info.address_size == 2) lk_put_u16be(c, static_cast<std::uint16_t>(v));
    else lk_put_u32be(c, v);
}

bool lk_counted_equal(const std::uint8_t* a, const std::uint8_t* b) {
    if (a[0] != b[0]) return false;
    for (std::size_t i = 1; i <= a[0]; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
