// The write-control program that the boot loader receives: 1002 bytes read
// from a file, since the project ships none for a real chip.
#include "flashwriter/flash.h"

#include <climits>
#include <unistd.h>

#include "host/host.h"

namespace qzflash {

namespace {

// share/qzflash/program.bin beside the installation: the directory above
// the one that holds the running program.
std::string installed_program_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    std::string bin_dir = host::dir_part(buf);
    if (bin_dir.empty()) return {};
    return bin_dir + "../share/qzflash/program.bin";
}

} // namespace

int load_write_control_program(std::vector<std::uint8_t>& program) {
    std::string path = host::env_set("QZFLASH_PROGRAM") ? host::env("QZFLASH_PROGRAM")
                                                         : installed_program_path();
    program.clear();
    if (path.empty() || host::is_directory(path) || !host::read_file(path, program) ||
        program.size() != kProgramSize) {
        program.clear();
        return kBadProgram;
    }
    return 0;
}

std::uint8_t unscramble_byte(std::uint8_t stored, std::size_t) { return stored; }

} // namespace qzflash
