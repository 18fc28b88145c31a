// A misbehaving target on the other end of the boot-mode protocol. A
// well-behaved target (the tests' scripted one) produces each reply; the
// fuzzer's bytes decide, reply byte by reply byte, whether it arrives as it
// is, is lost, is replaced, gets a stray byte behind it, or comes with a
// receive error. Once the fuzzer's bytes run out the target behaves. The
// whole write runs: start-up, program transfer, identify, erase and blocks.
#include "flashwriter/flash.h"
#include "flashwriter/tests/fake_port.h"
#include "fuzz/support/fuzz_support.h"

namespace {

class MisbehavingPort : public qzflash::Port {
public:
    MisbehavingPort(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    int send_byte(std::uint8_t b) override {
        if (next() == 0xFF) return qzflash::kSendError;
        replies_.clear();
        target_.receive(b, replies_);
        for (std::uint8_t r : replies_) {
            switch (next() % 8) {
            case 4: break;                                   // lost
            case 5: queue_.push_back(next()); break;         // replaced
            case 6: queue_.push_back(r); queue_.push_back(next()); break;   // stray byte
            case 7: queue_.push_back(kErrorMark); queue_.push_back(r); break;
            default: queue_.push_back(r); break;
            }
        }
        return 0;
    }

    int recv_byte(std::uint8_t& b) override {
        if (queue_.empty()) return qzflash::kNoReceiveData;
        int v = queue_.front();
        queue_.pop_front();
        if (v == kErrorMark) return qzflash::kReceiveError;
        b = static_cast<std::uint8_t>(v);
        return 0;
    }

private:
    static constexpr int kErrorMark = 0x100;
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    qzflash_test::ScriptedTarget target_;
    // The target's replies to the byte just sent; one buffer for the whole
    // run, as a run sends thousands of bytes.
    std::deque<std::uint8_t> replies_;
    std::deque<int> queue_;
};

const qzflash::Image& test_image() {
    static qzflash::Image image = [] {
        qzflash::Image im(qzflash::kImageSize, 0xFF);
        for (std::uint32_t a : {0x0u, 0x80u, 0x100u, 0x1000u, 0x1FF80u})
            for (std::uint32_t i = 0; i < qzflash::kBlockSize; i += 3) im[a + i] = static_cast<std::uint8_t>(a + i);
        return im;
    }();
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MisbehavingPort port(data, size);
    qzflash::BootProtocol boot(port);
    static const std::vector<std::uint8_t> program = qzflash_test::test_program();
    int r = boot.start_up();
    if (r == 0) r = boot.send_program(program);
    if (r == 0) r = boot.wait_program_running();
    if (r == 0) r = boot.identify();
    if (r == 0) r = boot.erase();
    if (r == 0) r = qzflash::write_blocks(boot, test_image(), nullptr);
    return 0;
}
