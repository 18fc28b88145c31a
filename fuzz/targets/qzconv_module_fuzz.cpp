// A load module, as bytes from the fuzzer, through the whole converter run:
// argument handling, the module reader and the S-record writer. Beside the
// sanitizers, the run's outcome is checked: a run that ends with status 0
// leaves a whole S-record file, any other leaves none.
#include "converter/converter.h"
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when `text` is lines "S<type><count><bytes><check>" ending in CR LF,
// each with its count and check byte right, the first a header, the last
// an end record.
bool whole_srecords(const std::string& text) {
    if (text.empty()) return false;
    std::size_t at = 0;
    char first = 0, last = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return false;
        std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.size() < 10 || line[0] != 'S' || line.size() % 2) return false;
        unsigned sum = 0;
        for (std::size_t i = 2; i < line.size(); i += 2) {
            int hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
            if (hi < 0 || lo < 0) return false;
            sum += static_cast<unsigned>(hi * 16 + lo);
        }
        if (hex_value(line[2]) * 16 + hex_value(line[3]) != static_cast<int>(line.size() / 2 - 2)) return false;
        if ((sum & 0xFF) != 0xFF) return false;
        if (!first) first = line[1];
        last = line[1];
    }
    return first == '0' && last >= '7' && last <= '9';
}

void check_outcome(int status) {
    std::ifstream in("out.MOT", std::ios::binary);
    if (status != 0) {
        if (in) {
            std::fprintf(stderr, "qzconv ended with status %d but left out.MOT\n", status);
            std::abort();
        }
        return;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (!in || !whole_srecords(s.str())) {
        std::fprintf(stderr, "qzconv ended with status 0 but out.MOT is missing or damaged\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("in.ABS", data, size);
    qzfuzz::run_trapped([] {
        int status = qzconv::run({"in.ABS", "out.MOT"});
        check_outcome(status);
        return status;
    });
    qzfuzz::clear_work_dir();
    return 0;
}
