// The inputs of the fuzz targets of the last two compiler passes, qzpeep
// and qzemit, and of the tool that makes their seeds from C programs
// (fuzz/tools/make_pass_seeds.cpp), and the run of one input that the two
// targets share.
//
// An input is one byte that chooses a row of `pass_rows` (the control
// block: CPU code, optimisation, output kind, debug information, listing,
// character code), then the files of the run, each as a 32-bit big-endian
// length and its bytes: the pseudo-code file, then the files the row's
// control block makes the pass read besides (".DBF" and ".DBG" with debug
// information, ".PRG" with assembly output, ".PRF" with listing positions).
// A length beyond the input's end takes what is left; a file the input
// does not hold is empty.
#pragma once

#include "common/common.h"
#include "fuzz/support/fuzz_support.h"
#include "host/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzfuzz {

struct PassRow {
    std::int16_t cpu, mod, opt, cod, deb, lis, sho, env;
};

// One row per CPU code, each with another mix of the options.
inline constexpr PassRow pass_rows[] = {
    // cpu mod opt cod deb lis sho env
    {0, 0, 0, 1, 0, 0, 0x00, 0},
    {1, 0, 1, 2, 0, 0, 0x00, 0},
    {2, 0, 1, 1, 1, 0, 0x00, 0},
    {3, 2, 0, 2, 1, 0, 0x00, 2},
    {4, 0, 1, 1, 0, 1, 0x02, 0},
    {5, 4, 1, 1, 1, 1, 0x03, 1},
    {6, 0, 0, 1, 0, 1, 0x12, 2},
    {7, 1, 1, 2, 0, 0, 0x00, 1},
};
inline constexpr std::size_t pass_row_count = sizeof pass_rows / sizeof pass_rows[0];

// The pass whose input is made: the improver runs only on optimised code.
enum class PassKind { peep, emit };

// The control file of a row for a pass, with every name in the current
// directory under the base "q": source q.c, output q.obj or q.src, listing
// q.lst.
inline void pass_control(const PassRow& row, PassKind kind, cm_extra& extra, cm_cominf& c, cm_control_text& text) {
    extra = cm_extra();
    c = cm_cominf();
    c.CPU = row.cpu;
    c.MOD = row.mod;
    c.OPT = kind == PassKind::peep ? 1 : row.opt;
    c.COD = row.cod;
    c.OBJ = 1;
    c.DEB = row.deb;
    c.LIS = row.lis;
    c.SHO = row.sho;
    c.ENV = row.env;
    c.FRM = 1;
    c.WID = 132;
    c.LEN = 60;
    c.MAC = 1;
    c.SYM = 1;
    c.RGEX = 1;
    c.MSG = 1;
    text = cm_control_text();
    text.source = "q.c";
    text.listing = row.lis ? "q.lst" : "";
    text.output = row.cod == 2 ? "q.src" : "q.obj";
    text.sections[0] = "P";
    text.sections[1] = "C";
    text.sections[2] = "D";
    text.sections[3] = "B";
    text.temp_base = "q";
}

// The extensions of the files an input holds after the pseudo-code file.
inline std::vector<std::string> pass_extra_files(const PassRow& row, PassKind kind) {
    std::vector<std::string> out;
    if (kind == PassKind::peep) return out;
    if (row.deb == 1 && row.cod != 2) {
        out.push_back(".DBF");
        out.push_back(".DBG");
    }
    if (row.cod == 2) out.push_back(".PRG");
    if ((row.sho & 0x03) == 0x03) out.push_back(".PRF");
    return out;
}

// The pseudo-code file a pass of a row reads.
inline std::string pass_input_name(const PassRow& row, PassKind kind) {
    return kind == PassKind::peep || row.opt == 0 ? "q.ILG" : "q.ILP";
}

// Splits the bytes behind the row byte into `n` files.
inline std::vector<std::string> pass_files(const std::uint8_t* data, std::size_t size, std::size_t n) {
    std::vector<std::string> files(n);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at + 4 <= size; ++i) {
        std::size_t length = host::get_be32(data + at);
        at += 4;
        if (length > size - at) length = size - at;
        files[i].assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    return files;
}

// The file form of a length.
inline void put_pass_file(std::string& out, const std::string& bytes) {
    std::uint8_t length[4];
    host::set_be32(length, static_cast<std::uint32_t>(bytes.size()));
    out.append(reinterpret_cast<const char*>(length), sizeof length);
    out += bytes;
}

// One input of a pass's fuzz target: its files written under their names,
// the row's control file beside them, then the pass's entry point `main`
// run as the program would be, and `reset` after it for what the end of
// the process would finish (the pass also resets itself before it starts).
inline void run_pass(const std::uint8_t* data, std::size_t size, PassKind kind, int (*main)(int, char**),
                     void (*reset)()) {
    if (size == 0) return;
    const PassRow& row = pass_rows[data[0] % pass_row_count];
    std::vector<std::string> extras = pass_extra_files(row, kind);
    std::vector<std::string> files = pass_files(data + 1, size - 1, 1 + extras.size());
    enter_work_dir();
    write_file(pass_input_name(row, kind), files[0]);
    for (std::size_t i = 0; i < extras.size(); ++i) write_file("q" + extras[i], files[i + 1]);
    run_trapped([&] {
        cm_extra extra;
        cm_cominf c;
        cm_control_text text;
        pass_control(row, kind, extra, c, text);
        if (cm_write_control_file("q.ilc", extra, c, text) != 0) return 0;
        char peep[] = "qzpeep", emit[] = "qzemit", v[] = "-v", version[] = "BS1.0E", control[] = "q.ilc";
        char* argv[] = {kind == PassKind::peep ? peep : emit, v, version, control, nullptr};
        return main(4, argv);
    }, reset);
    clear_work_dir();
}

} // namespace qzfuzz
