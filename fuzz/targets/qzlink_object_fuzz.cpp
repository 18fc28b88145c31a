// An object module or a library into the linkage editor. The first byte
// chooses: even, the rest is the object module a.obj, linked alone with a
// list; odd, the rest is the library a.lib, searched for the symbols that
// the fixture module main.obj imports. All runs share this process; each
// has a run record of its own, whose end closes what an early stop left open.
#include "fuzz/targets/fixtures.h"
#include "linker/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qzfuzz::enter_work_dir();
    std::vector<std::string> args;
    if (data[0] & 1) {
        qzfuzz::put_fixture("main.obj");
        qzfuzz::write_file("a.lib", data + 1, size - 1);
        args = {"qzlink", "main.obj", "-library=a.lib", "-output=o.abs"};
    } else {
        qzfuzz::write_file("a.obj", data + 1, size - 1);
        args = {"qzlink", "a.obj", "-output=o.abs", "-print=o.map"};
    }
    qzfuzz::run_trapped([&] {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return lk_main(static_cast<int>(args.size()), argv.data());
    });
    qzfuzz::clear_work_dir();
    return 0;
}
