// A record file into the flash writer's loader. The first byte chooses the
// file kind (S-records or the ".qzf" form); the rest is the file.
#include "flashwriter/flash.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qzfuzz::enter_work_dir();
    std::string name = (data[0] & 1) ? "in.qzf" : "in.MOT";
    qzfuzz::write_file(name, data + 1, size - 1);
    static qzflash::Image image;
    qzfuzz::run_trapped([&] {
        int r = qzflash::load_file(name, image);
        return r == 0 ? qzflash::check_flash_range(image) : r;
    });
    qzfuzz::clear_work_dir();
    return 0;
}
