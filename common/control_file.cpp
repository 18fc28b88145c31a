// The control file (".ilc"): the EXTRA header of five per-pass option
// words, the 188-byte COMINF block and the strings behind it. This is the
// one compiler file in little-endian order; every field goes byte by byte.
#include "common/common.h"

#include "host/bytes.h"
#include "host/host.h"

#include <cstring>

namespace {

// The 28 option fields, in file order.
using OptionField = std::int16_t cm_cominf::*;
// The position in this table is the file format: entry i is the 16-bit word at byte 2 * i of the
// block, so OPT, entry 6, lies at bytes 12 and 13. Moving an entry makes existing control files
// read wrongly.
constexpr OptionField kOptionFields[cm_option_count] = {
    &cm_cominf::FRM,  &cm_cominf::SHO, &cm_cominf::LIS,  &cm_cominf::COD,   &cm_cominf::OBJ,
    &cm_cominf::DEB,  &cm_cominf::OPT, &cm_cominf::SPD,  &cm_cominf::CPU,   &cm_cominf::STR,
    &cm_cominf::WID,  &cm_cominf::LEN, &cm_cominf::MOD,  &cm_cominf::CPUEX, &cm_cominf::ENM,
    &cm_cominf::MSG,  &cm_cominf::MAC, &cm_cominf::SYM,  &cm_cominf::CMT,   &cm_cominf::VOL,
    &cm_cominf::ENV,  &cm_cominf::IND, &cm_cominf::AB8,  &cm_cominf::AB16,  &cm_cominf::EMV,
    &cm_cominf::CAS,  &cm_cominf::RGEX, &cm_cominf::LOG,
};
// Parallel to kOptionFields: an index must name the same option in both tables, so change them
// together.
constexpr const char* kOptionNames[cm_option_count] = {
    "FRM", "SHO", "LIS", "COD", "OBJ", "DEB", "OPT", "SPD", "CPU", "STR",
    "WID", "LEN", "MOD", "CPUEX", "ENM", "MSG", "MAC", "SYM", "CMT", "VOL",
    "ENV", "IND", "AB8", "AB16", "EMV", "CAS", "RGEX", "LOG",
};
// The string lengths follow the option words, four bytes each, so the length of string block 2 is
// at 56 + 8 = 64.
constexpr int kLengthOffset = 2 * cm_option_count;  // 56

// One string block of a control file: a single string or a list, each
// element with its NUL.
std::string block_of(const std::vector<std::string>& items) {
    // The items "A" and "BC" give the five bytes A, NUL, B, C, NUL. An empty list gives an empty
    // block, while an empty item still adds its lone NUL and so survives the round trip through
    // split_list.
    std::string out;
    for (const std::string& s : items) {
        out += s;
        out += '\0';
    }
    return out;
}

std::string block_of(const std::string& s) {
    // An empty string becomes a block of no bytes rather than a lone NUL, so the writer stores
    // length 0 and the reader skips it.
    if (s.empty()) return std::string();
    std::string out = s;
    out += '\0';
    return out;
}

std::vector<std::string> split_list(const std::string& block) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t nul = block.find('\0', start);
        // A last item without a NUL still counts and runs to the block's end; start then passes
        // the size and the loop stops.
        if (nul == std::string::npos) nul = block.size();
        out.push_back(block.substr(start, nul - start));
        start = nul + 1;
    }
    return out;
}

std::string single_of(const std::string& block) {
    if (block.empty()) return std::string();
    // Going through c_str() cuts at the first NUL, which drops the terminator that block_of added.
    return std::string(block.c_str());
}

} // namespace

void cm_extra_to_bytes(const cm_extra& e, std::uint8_t out[cm_extra_size]) {
    host::set_le32(out + 0, e.F);
    host::set_le32(out + 4, e.M);
    host::set_le32(out + 8, e.C);
    host::set_le32(out + 12, e.P);
    host::set_le32(out + 16, e.A);
}

void cm_extra_from_bytes(const std::uint8_t in[cm_extra_size], cm_extra& e) {
    e.F = host::get_le32(in + 0);
    e.M = host::get_le32(in + 4);
    e.C = host::get_le32(in + 8);
    e.P = host::get_le32(in + 12);
    e.A = host::get_le32(in + 16);
}

void cm_cominf_to_bytes(const cm_cominf& b, std::uint8_t out[cm_cominf_size]) {
    // Clears the bytes that neither an option nor a length fills, so no stale memory reaches the
    // file.
    std::memset(out, 0, cm_cominf_size);
    for (int i = 0; i < cm_option_count; ++i)
        host::set_le16(out + 2 * i, static_cast<std::uint16_t>(b.*kOptionFields[i]));
    for (int i = 0; i < cm_string_count; ++i)
        host::set_le32(out + kLengthOffset + 4 * i, static_cast<std::uint32_t>(b.length[i]));
}

void cm_cominf_from_bytes(const std::uint8_t in[cm_cominf_size], cm_cominf& b) {
    for (int i = 0; i < cm_option_count; ++i)
        b.*kOptionFields[i] = static_cast<std::int16_t>(host::get_le16(in + 2 * i));
    for (int i = 0; i < cm_string_count; ++i)
        b.length[i] = static_cast<std::int32_t>(host::get_le32(in + kLengthOffset + 4 * i));
}

std::int16_t cm_cominf_option(const cm_cominf& block, int index) {
    // An index out of range reads as 0, which a caller cannot tell from an option whose value is
    // 0.
    if (index < 0 || index >= cm_option_count) return 0;
    return block.*kOptionFields[index];
}

const char* cm_cominf_option_name(int index) {
    if (index < 0 || index >= cm_option_count) return "";
    return kOptionNames[index];
}

int cm_write_control_file(const std::string& path, const cm_extra& extra, const cm_cominf& block,
                          const cm_control_text& text, cm_cominf* written) {
    std::FILE* fp = host::create_exclusive(path, true);
    if (!fp) return 3300;

    cm_cominf b = block;
    // The caller's lengths are ignored; they are worked out below from the strings actually
    // written.
    for (std::int32_t& l : b.length) l = 0;

    bool ok = true;
    std::uint8_t head[cm_extra_size];
    cm_extra_to_bytes(extra, head);
    ok = ok && std::fwrite(head, 1, sizeof head, fp) == sizeof head;
    // Remembers where the block starts: it goes out now with zero lengths to hold its place and is
    // written again once they are known.
    long block_pos = std::ftell(fp);
    std::uint8_t raw[cm_cominf_size];
    cm_cominf_to_bytes(b, raw);
    ok = ok && std::fwrite(raw, 1, sizeof raw, fp) == sizeof raw;

    // The order here decides which length slot and file position a string gets, and must agree
    // with the cm_str_ indices by which cm_read_control_file picks the blocks.
    const std::string blocks[cm_string_count] = {
        block_of(text.source),      block_of(text.listing),     block_of(text.output),
        block_of(text.log),         block_of(text.defines),     block_of(text.includes),
        block_of(text.sections[0]), block_of(text.sections[1]), block_of(text.sections[2]),
        block_of(text.sections[3]), block_of(text.temp_base),
    };
    for (int i = 0; i < cm_string_count && ok; ++i) {
        const std::string& s = blocks[i];
        if (s.empty()) continue;
        ok = std::fwrite(s.data(), 1, s.size(), fp) == s.size();
        // The length counts the NULs, so the source "a.c" is stored as 4.
        b.length[i] = static_cast<std::int32_t>(s.size());
    }
    if (ok) {
        cm_cominf_to_bytes(b, raw);
        // The block has a fixed size, so this second write covers the first exactly and leaves the
        // strings behind it alone.
        ok = block_pos >= 0 && std::fseek(fp, block_pos, SEEK_SET) == 0 &&
             std::fwrite(raw, 1, sizeof raw, fp) == sizeof raw;
    }
    int result = ok ? 0 : 3303;
    // Closing flushes buffered data and can fail although each write succeeded; an earlier 3303 is
    // kept.
    if (std::fclose(fp) != 0 && result == 0) result = 3301;
    // No control file is left behind that a pass could take as complete.
    if (result != 0) host::remove_file(path);
    // Also filled in after a failed write, when it holds only the lengths reached so far; only the
    // 3300 return leaves it untouched.
    if (written) *written = b;
    return result;
}

int cm_read_control_file(const std::string& path, cm_extra& extra, cm_cominf& block,
                         cm_control_text& text) {
    std::FILE* fp = host::open_read(path, true);
    if (!fp) return 3300;
    int result = 0;
    std::uint8_t head[cm_extra_size];
    std::uint8_t raw[cm_cominf_size];
    long size = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) size = std::ftell(fp);
    if (size < 0 || std::fseek(fp, 0, SEEK_SET) != 0) result = 3302;
    if (result == 0 && std::fread(head, 1, sizeof head, fp) != sizeof head) result = 3302;
    if (result == 0 && std::fread(raw, 1, sizeof raw, fp) != sizeof raw) result = 3302;
    // The caller's extra and block are overwritten before the strings are checked, so a later 3302
    // leaves them changed.
    if (result == 0) {
        cm_extra_from_bytes(head, extra);
        cm_cominf_from_bytes(raw, block);
    }
    std::string blocks[cm_string_count];
    // Tracks where the next string block starts. The blocks lie back to back in index order, so
    // the stream needs no seek between them.
    long pos = cm_extra_size + cm_cominf_size;
    for (int i = 0; i < cm_string_count && result == 0; ++i) {
        // The length is checked against the bytes left before anything is allocated: with a size
        // of 220 and pos at 208, 12 is accepted and 13 is damage.
        std::int32_t n = block.length[i];
        if (n == 0) continue;
        // A length that runs past the file, or a block without its closing
        // NUL, is a damaged control file.
        if (n < 0 || n > size - pos) {
            result = 3302;
            break;
        }
        // The length is above 0 here, so back() below has a byte to look at.
        blocks[i].resize(static_cast<std::size_t>(n));
        if (std::fread(blocks[i].data(), 1, blocks[i].size(), fp) != blocks[i].size() ||
            blocks[i].back() != '\0') {
            result = 3302;
            break;
        }
        pos += n;
    }
    std::fclose(fp);
    if (result != 0) return result;
    // The caller's text is replaced only once every block has been read, so a failure leaves it as
    // it was.
    text = cm_control_text();
    text.source = single_of(blocks[cm_str_source]);
    text.listing = single_of(blocks[cm_str_listing]);
    text.output = single_of(blocks[cm_str_output]);
    text.log = single_of(blocks[cm_str_log]);
    text.defines = split_list(blocks[cm_str_defines]);
    text.includes = split_list(blocks[cm_str_includes]);
    // The four section strings occupy consecutive indices from cm_str_program_section on.
    for (int i = 0; i < 4; ++i) text.sections[i] = single_of(blocks[cm_str_program_section + i]);
    text.temp_base = single_of(blocks[cm_str_temp_base]);
    return 0;
}
