// Subcommand lines into the linkage editor's scanner and session: the input
// is the subcommand file s.sub, with the example's object modules and CPU
// information file beside it. All runs share this process; each has a run
// record of its own, whose end closes what an early stop left open.
#include "fuzz/targets/fixtures.h"
#include "linker/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every file the subcommands name stays inside the working directory:
    // no path separators and no names taken from the environment.
    if (qzfuzz::contains_any(data, size, "/\\$") || qzfuzz::names_system_path(data, size)) return -1;
    qzfuzz::enter_work_dir();
    for (const char* f : {"start.obj", "main.obj", "util.obj", "v2a9.cpu"}) qzfuzz::put_fixture(f);
    qzfuzz::write_file("s.sub", data, size);
    qzfuzz::run_trapped([] {
        char program[] = "qzlink", sub[] = "-subcommand=s.sub";
        char* argv[] = {program, sub, nullptr};
        return lk_main(2, argv);
    });
    qzfuzz::clear_work_dir();
    return 0;
}
