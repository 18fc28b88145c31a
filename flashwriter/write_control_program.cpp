// The write-control program that the boot loader receives: 1002 bytes read
// from a file, since the project ships none for a real chip.
#include "flashwriter/flash.h"

#include <climits>
#include <unistd.h>

#include "host/host.h"

namespace qzflash {

namespace {

// share/qzflash/program.bin beside the installation: the folder above the
// one that holds the running program.
std::string installed_program_path() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    std::string bin_dir = host::dir_part(buf);   // ".../bin/"
    if (bin_dir.size() < 2) return {};
    return host::dir_part(bin_dir.substr(0, bin_dir.size() - 1)) + "share/qzflash/program.bin";
}

} // namespace

int load_write_control_program(std::vector<std::uint8_t>& program, std::string& problem) {
    bool named = host::env_set("QZFLASH_PROGRAM");
    std::string path = named ? host::env("QZFLASH_PROGRAM") : installed_program_path();
    program.clear();
    problem.clear();
    if (path.empty()) {
        problem = named ? "write-control program: QZFLASH_PROGRAM is empty"
                        : "write-control program: the installation folder is unknown; set QZFLASH_PROGRAM";
    } else if (host::is_directory(path)) {
        problem = "write-control program " + path + " is a folder";
    } else if (!host::read_file(path, program)) {
        problem = "write-control program " + path + " cannot be read";
    } else if (program.size() != kProgramSize) {
        problem = "write-control program " + path + " holds " + std::to_string(program.size()) +
                  " bytes, not " + std::to_string(kProgramSize);
    }
    if (!problem.empty()) {
        program.clear();
        return kBadProgram;
    }
    return 0;
}

std::uint8_t unscramble_byte(std::uint8_t stored, std::size_t) { return stored; }

} // namespace qzflash
