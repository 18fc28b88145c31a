// Assembly source through the whole assembler, preprocessor included. The
// first byte chooses one of a few command lines; the rest is the source
// file t.src. The board's include file v2a9.inc lies beside it. All runs
// share this process; each has a run record of its own, given up when the
// run ends, also early.
#include "assembler/core/asm.h"
#include "fuzz/targets/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // No device or kernel files through .INCLUDE.
    if (qzfuzz::names_system_path(data, size)) return -1;
    static const std::vector<std::vector<std::string>> command_lines = {
        {"t.src"},
        {"t.src", "-CPU=V20XA", "-DEBUG", "-OPTIMIZE"},
        {"t.src", "-CPU=V480A", "-CROSS_REFERENCE", "-SECTION", "-SHOW=CALLS,CODE"},
        {"t.src", "-CPU=V10", "-SJIS", "-ABORT=WARNING"},
    };
    qzfuzz::enter_work_dir();
    qzfuzz::put_fixture("v2a9.inc");
    qzfuzz::write_file("t.src", data + 1, size - 1);
    std::vector<std::string> args = command_lines[data[0] % command_lines.size()];
    args.insert(args.begin(), "qzasm");
    qzfuzz::run_trapped([&] {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        as_main(static_cast<int>(args.size()), argv.data());
        return 0;
    });
    qzfuzz::clear_work_dir();
    return 0;
}
