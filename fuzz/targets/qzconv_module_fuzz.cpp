// A load module, as bytes from the fuzzer, through the whole converter run:
// argument handling, the module reader and the S-record writer.
#include "converter/converter.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qzfuzz::enter_work_dir();
    qzfuzz::write_file("in.ABS", data, size);
    qzfuzz::run_trapped([] { return qzconv::run({"in.ABS", "out.MOT"}); });
    qzfuzz::clear_work_dir();
    return 0;
}
