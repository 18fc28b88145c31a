// S-record files judged by the srecord tools, which nobody here wrote:
// srec_info must accept a file without a word, and the memory srec_cat
// reads from it must be the bytes the file was made from.
#pragma once

#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace qztest {

// Where a Debian tool lives, or "" when it is not installed.
inline std::string installed_tool(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string p = std::string(dir) + name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// What a srecord tool wrote on its error stream, less its warning that the
// data records do not come in ascending address order (which S-records do
// not ask for) when `unordered_ok`.
inline std::string srec_complaints(const std::string& err, bool unordered_ok) {
    if (!unordered_ok) return err;
    std::string out;
    std::istringstream in(err);
    std::string line;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (line.find("warning: data records not in strictly ascending order") != std::string::npos) {
            skipping = true;
            continue;
        }
        // The warning's second line is indented.
        if (skipping && !line.empty() && line[0] == ' ') continue;
        skipping = false;
        out += line + "\n";
    }
    return out;
}

// The memory that srec_cat reads from an S-record file, address by address.
inline std::map<std::uint32_t, std::uint8_t> srec_cat_memory(const TempDir& dir, const std::string& file,
                                                             bool unordered_ok = false) {
    std::map<std::uint32_t, std::uint8_t> mem;
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = run(installed_tool("srec_cat"), {file, "-o", "-", "-hex_dump"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(srec_complaints(r.err, unordered_ok), "") << file;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // "00001000: 01 02 03 04 ...  #text"
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::uint32_t addr = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        // Each byte takes three columns; blanks stand for absent bytes.
        for (std::uint32_t i = 0; i < 16; ++i) {
            std::size_t at = colon + 1 + 3 * i;
            if (at + 3 > line.size() || line[at + 1] == '#' || line[at + 2] == '#') break;
            std::string tok = line.substr(at + 1, 2);
            if (std::isxdigit(static_cast<unsigned char>(tok[0])) &&
                std::isxdigit(static_cast<unsigned char>(tok[1])))
                mem[addr + i] = static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16));
        }
    }
    return mem;
}

// srec_info must accept the file without a word, and srec_cat must hold
// exactly `expected` (not looked at when empty: a file without data only
// draws the warning that says so). With `unordered_ok` the records may come
// in any address order.
inline void check_srecords(const TempDir& dir, const std::string& file,
                           const std::map<std::uint32_t, std::uint8_t>& expected, bool unordered_ok = false) {
    if (installed_tool("srec_info").empty() || installed_tool("srec_cat").empty()) GTEST_SKIP() << "srecord not installed";
    RunOptions o;
    o.cwd = dir.path();
    RunResult info = run(installed_tool("srec_info"), {file}, o);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(srec_complaints(info.err, unordered_ok), "") << file;
    if (!expected.empty()) {
        EXPECT_EQ(srec_cat_memory(dir, file, unordered_ok), expected) << file;
    }
}

} // namespace qztest
