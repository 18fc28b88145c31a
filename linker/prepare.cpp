// END/EXIT preparation: the output file name and the CPU information file.
#include "linker/run.h"
#include "linker/link_pass.h"
#include "linker/session.h"

#include "host/bytes.h"
#include "host/host.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCpuHeader = 10;
// Two bytes of type, two 4-byte addresses and two more 2-byte fields.
constexpr int kCpuEntry = 14;

std::uint32_t be(const std::uint8_t* p, int n) { return host::get_be(p, static_cast<std::size_t>(n)); }

// The output name from the first input: the characters before the first
// "." of the last path component that holds one.
std::string derived_output_name(const std::string& input) {
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        // A separator forgets the dot found so far, so dots in directory names do not count:
        // dir.x/prog.v1.obj gives dir.x/prog.
        if (c == '\\' || c == ':' || c == '/') cut = std::string::npos;
        else if (c == '.' && cut == std::string::npos) cut = i;
    }
    return cut == std::string::npos ? input : input.substr(0, cut);
}

// 0, 112, 113 or 303.
int read_cpu_file(LkRun& lk, const std::vector<std::uint8_t>& b) {
    if (b.size() < kCpuHeader) return 112;
    if (b[0] != 'C' || b[1] != 'P' || b[2] != 'U' || b[3] != 'I') return 112;
    const LkLinkInfo& L = lk.link_info;
    // The file must agree with the CPU settings of the link; the low three bits of the mode byte
    // are left out of the comparison.
    if (b[4] != L.cpu_code || (b[5] & 0xF8) != (L.mode & 0xF8) || b[6] != L.address_width ||
        b[7] != L.page_width || b[8] != L.page_shift)
        return 113;
    if (b.size() < kCpuHeader + 2) return 112;
    std::size_t n = be(&b[10], 2);
    // Remembers the count on entry. If a later entry is cut short or has an unknown type, alloc is
    // passed minus the number added here, such as -3 after three entries.
    std::int32_t first = lk.memory_areas.count();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = 12 + i * kCpuEntry;
        // The whole entry must be there; bytes behind the last entry are ignored.
        if (at + kCpuEntry > b.size()) {
            lk.memory_areas.alloc(first - lk.memory_areas.count());
            return 112;
        }
        std::uint16_t type = static_cast<std::uint16_t>(be(&b[at], 2));
        // Types 0 to 4 and 0xFFFF are accepted; check_memory_map reports a section that touches an
        // area of the last kind.
        if (type > 4 && type != 0xFFFF) {
            lk.memory_areas.alloc(first - lk.memory_areas.count());
            return 112;
        }
        std::int32_t m = lk.memory_areas.alloc(1);
        LkMemoryArea& M = lk.memory_areas[m];
        M.type = type;
        M.start = be(&b[at + 2], 4);
        M.end = be(&b[at + 6], 4);
        M.field1 = static_cast<std::uint16_t>(be(&b[at + 10], 2));
        M.field2 = static_cast<std::uint16_t>(be(&b[at + 12], 2));
    }
    return 0;
}

} // namespace

int lk_prepare_link(LkRun& lk) {
    if (lk.opt.output != 2) {
        std::string name;
        if (lk.opt.output_name >= 0) name = lk_text(lk, lk.opt.output_name);
        else if (lk.inputs.count() > 0) name = derived_output_name(lk_text(lk, lk.inputs[0].file));
        name = lk_add_extension(name, ".ABS");
        lk.opt.output_name = lk_pool_text(lk, name);
    }
    if (lk.opt.cpu && lk.opt.cpu_name >= 0) {
        std::string name = lk_text(lk, lk.opt.cpu_name);
        std::FILE* fp = host::open_read(name, true);
        if (!fp) {
            lk_report(lk, 302, name.c_str());
            return -1;
        }
        std::vector<std::uint8_t> b;
        std::uint8_t buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) b.insert(b.end(), buf, buf + n);
        // Asked before fclose, as the stream may not be used after it. The loop above ends alike
        // at the end of the file and on an error.
        bool read_error = std::ferror(fp) != 0;
        if (std::fclose(fp) != 0) {
            lk_report(lk, 305, name.c_str());
            lk.opt.cpu = false;
            return -1;
        }
        if (read_error) {
            lk_report(lk, 303, name.c_str());
            return -1;
        }
        int r = read_cpu_file(lk, b);
        if (r != 0) {
            lk_report(lk, r);
            // Clearing cpu makes lk_assign_addresses skip check_memory_map; the link itself goes
            // on, as 0 is returned below.
            lk.opt.cpu = false;
        }
    }
    // NOUDF has no effect in this linkage editor; it is reported whether or
    // not a CPU information file was read.
    if (lk.opt.undefined == 2) lk_report(lk, 118);
    return 0;
}
