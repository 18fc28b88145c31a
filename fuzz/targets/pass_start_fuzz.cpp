// A control file and an intermediate file into the start-up of a compiler
// pass. Input: one byte choosing the pass, a 16-bit big-endian length, that
// many bytes of control file, and the rest as the pass's input container
// (written under every intermediate extension of the base name "W").
#include "common/common.h"
#include "common/library_reset.h"
#include "fuzz/support/fuzz_support.h"
#include "host/program_exit.h"

// This process is the pass: its stop routine ends the run through the
// harness.
[[noreturn]] void C_STOP(int status) {
    cm_close_internal();
    host::program_exit(cm_exit_code(status));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const int passes[] = {cm_pass_front, cm_pass_opt, cm_pass_gen, cm_pass_peep, cm_pass_emit};
    int pass = passes[data[0] % 5];
    std::size_t control_size = (std::size_t{data[1]} << 8) | data[2];
    data += 3;
    size -= 3;
    if (control_size > size) control_size = size;
    // Names in the control file stay inside the working directory.
    if (qzfuzz::contains_any(data, control_size, "/\\")) return -1;
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("t.ilc", data, control_size);
    for (const char* ext : {".ILF", ".ILM", ".ILG", ".ILP"})
        qzfuzz::write_file(std::string("W") + ext, data + control_size, size - control_size);
    char program[] = "qzpass", v[] = "-v", version[] = "BS1.0E", control[] = "t.ilc";
    char* argv[] = {program, v, version, control, nullptr};
    qzfuzz::run_trapped([&] {
        std::uint32_t word = 0;
        cm_start(pass, 4, argv, &word);
        return 0;
    }, cm_reset_library);   // what the end of the process would finish
    qzfuzz::clear_work_dir();
    return 0;
}
