// Loading an S-record file or a ".qzf" record file into the memory image.
#include "flashwriter/flash.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

#include "host/host.h"

namespace qzflash {

namespace {

// Closes the file on every way out.
struct FileCloser {
    // May be null after a failed open; the destructor then does nothing.
    std::FILE* fp;
    ~FileCloser() {
        if (fp) std::fclose(fp);
    }
};

// Takes the int that getc returns. Anything but a digit, EOF included, gives -1, which no digit
// can yield.
int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two hexadecimal digits: 0 with the byte, 100 at end of file, 101 for
// anything that is not a digit.
int read_hex_byte(std::FILE* fp, std::uint8_t& byte) {
    // Both characters are read before either is judged, so a file that ends after one character
    // reports 100 even if that character is no digit.
    int hi = std::getc(fp);
    if (hi == EOF) return kNoEndRecord;
    int lo = std::getc(fp);
    if (lo == EOF) return kNoEndRecord;
    int h = hex_digit(hi), l = hex_digit(lo);
    if (h < 0 || l < 0) return kBadRecord;
    // "3F" gives 3 * 16 + 15 = 63.
    byte = static_cast<std::uint8_t>(h * 16 + l);
    return 0;
}

// Skips to just past the next LF; 100 when the file ends first.
int skip_line(std::FILE* fp) {
    for (;;) {
        int c = std::getc(fp);
        if (c == EOF) return kNoEndRecord;
        if (c == '\n') return 0;
    }
}

// Success comes only from an end record, type 7 to 9; a file that just stops is an error. The
// image must already have kImageSize bytes, because records are stored by index without growing
// it.
int load_srecords(std::FILE* fp, Image& image) {
    for (;;) {
        int first = std::getc(fp);
        if (first == EOF) return kNoEndRecord;
        // Read before the 'S' is checked, so a single stray character at the end of the file gives
        // 100, not 101.
        int type = std::getc(fp);
        if (type == EOF) return kNoEndRecord;
        if (first != 'S') return kBadRecord;
        if (!std::isdigit(type)) return kBadRecordType;
        type -= '0';
        if (type == 0) {
            if (int e = skip_line(fp)) return e;
            continue;
        }
        // Nothing after the end record is read. Types 4 to 6 are refused below, which leaves 1 to
        // 3 for data.
        if (type >= 7) return 0;
        if (type >= 4) return kBadRecordType;

        std::uint8_t count = 0;
        if (int e = read_hex_byte(fp, count)) return e;
        // Type 1 has two address bytes, type 2 three and type 3 four.
        int address_bytes = type + 1;
        // The count covers the address, the data and the check byte.
        if (count < address_bytes + 1) return kBadRecord;
        std::uint32_t address = 0;
        for (int i = 0; i < address_bytes; ++i) {
            std::uint8_t b = 0;
            if (int e = read_hex_byte(fp, b)) return e;
            address = (address << 8) | b;
        }
        // An S1 record with count 0x13 holds 19 - 2 - 1 = 16 data bytes. The test above keeps this
        // from going below zero.
        std::uint32_t n = static_cast<std::uint32_t>(count - address_bytes - 1);
        // The sum is made in 64 bits because a four-byte address near 0xFFFFFFFF would wrap round
        // in 32 and pass. A record that ends exactly at kImageSize is accepted. The test comes
        // before the first store, so a refused record changes nothing.
        if (static_cast<std::uint64_t>(address) + n > kImageSize) return kBeyondImage;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint8_t b = 0;
            if (int e = read_hex_byte(fp, b)) return e;
            image[address + i] = b;
        }
        // Skipping to the LF lets lines end in CR LF as well as LF. A data line with no LF after
        // it returns 100.
        if (int e = skip_line(fp)) return e;
    }
}

// The same record idea in raw bytes instead of hexadecimal text. 53 03 06 00 00 10 00 AB 00 0A
// stores AB at 0x1000: count 6 is four address bytes, one data byte and the check byte.
int load_qzf(std::FILE* fp, Image& image) {
    for (;;) {
        int c = std::getc(fp);
        if (c == EOF) return kNoEndRecord;
        if (c != 'S') return kBadRecord;
        int type = std::getc(fp);
        if (type == EOF) return kNoEndRecord;
        // The start and end records have no count or data, just 'S', the type and LF. Only type 7
        // finishes the load.
        if (type == 0x00 || type == 0x07) {
            int end = std::getc(fp);
            if (end == EOF) return kNoEndRecord;
            if (end != 0x0A) return kBadRecord;
            if (type == 0x07) return 0;
            continue;
        }
        if (type != 0x03) continue;
        int count = std::getc(fp);
        if (count == EOF) return kNoEndRecord;
        // Four address bytes and the check byte are part of the count.
        if (count < 5) return kBadRecord;
        std::uint32_t address = 0;
        for (int i = 0; i < 4; ++i) {
            int b = std::getc(fp);
            if (b == EOF) return kNoEndRecord;
            address = (address << 8) | static_cast<std::uint32_t>(b);
        }
        for (int i = 0; i < count - 5; ++i) {
            int b = std::getc(fp);
            if (b == EOF) return kNoEndRecord;
            // Here the range is tested byte by byte, so the bytes below the limit are already
            // stored when an overlong record is refused. The 64-bit sum cannot wrap.
            std::uint64_t at = static_cast<std::uint64_t>(address) + static_cast<unsigned>(i);
            if (at >= kImageSize) return kBeyondImage;
            image[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(b);
        }
        int check = std::getc(fp);
        if (check == EOF) return kNoEndRecord;
        int end = std::getc(fp);
        if (end == EOF) return kNoEndRecord;
        // The LF must stand exactly where the count puts it, so a wrong count usually shows up
        // here.
        if (end != 0x0A) return kBadRecord;
    }
}

// Compares four characters without regard to case, so "T.MOT" is taken as an S-record file.
bool extension_is(const std::string& ext, const char* want) {
    return ext.size() >= 4 && ::strncasecmp(ext.c_str(), want, 4) == 0;
}

} // namespace

// The image is refilled with 0xFF before anything can fail, so nothing of an earlier file
// survives. After an error it may hold part of the new one, and the caller must not use it.
int load_file(const std::string& name, Image& image) {
    image.assign(kImageSize, 0xFF);
    // Only the file's own name counts: a '.' in a directory name is no
    // extension.
    std::size_t dot = host::extension_pos(name);
    if (dot == std::string::npos) return kBadExtension;
    std::string ext = name.substr(dot);
    bool srec = extension_is(ext, ".mot");
    // The extension is judged before the file is opened, so a wrong one is reported even when the
    // file does not exist.
    if (!srec && !extension_is(ext, ".qzf")) return kBadExtension;
    FileCloser file{host::open_read(name, true)};
    if (!file.fp) return kCannotOpenFile;
    return srec ? load_srecords(file.fp, image) : load_qzf(file.fp, image);
}

// The image is larger than the flash, so a load can succeed with data the flash has no room for.
// Blank is recognised by value: an 0xFF loaded above kFlashEnd looks like the fill and passes.
int check_flash_range(const Image& image) {
    for (std::size_t i = kFlashEnd; i < image.size(); ++i)
        if (image[i] != 0xFF) return kBeyondImage;
    return 0;
}

} // namespace qzflash
