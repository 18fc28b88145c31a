// The write sequence behind the WRITE button: load the file, open the port,
// bring the target into boot mode, send the write-control program, identify,
// erase and write every non-blank block, then close the port.
#include "flashwriter/flash.h"

#include <cstdio>

namespace qzflash {

namespace {

// `detail`, when given, names the file behind the error: it goes on a
// line of its own in the box and, with the error, to standard error, where
// it stays after the box is closed.
int show_error(DialogView& view, int number, const std::string& detail = {}) {
    std::string text = error_message(number);
    if (!detail.empty()) {
        std::fprintf(stderr, "qzflash: %s: %s\n", text.c_str(), detail.c_str());
        text += "\n" + detail;
    }
    view.message_box(text);
    view.show_status(kStatusFailed);
    return number;
}

// The port as the sequence sees it: before every byte the dialog handles
// its pending events; once the user has asked to end the program every
// byte fails at once, so that whatever step runs ends without waiting.
class AttendedPort : public Port {
public:
    AttendedPort(Port& port, DialogView& view) : port_(port), view_(view) {}
    int send_byte(std::uint8_t byte) override { return attend() ? port_.send_byte(byte) : kSendError; }
    int recv_byte(std::uint8_t& byte) override { return attend() ? port_.recv_byte(byte) : kReceiveError; }
    bool stopped() const { return stopped_; }

private:
    bool attend() {
        if (!stopped_ && !view_.keep_alive()) stopped_ = true;
        return !stopped_;
    }
    Port& port_;
    DialogView& view_;
    bool stopped_ = false;
};

} // namespace

int write_sequence(DialogView& view, const PortOpener& open_port) {
    std::string file = view.file_text();
    if (file.empty()) return show_error(view, 30);

    Image image;
    int e = load_file(file, image);
    // Data that could never be written is refused before the port opens.
    if (e == 0) e = check_flash_range(image);
    if (e) {
        view.set_file_text("");
        return show_error(view, e);
    }

    std::string port_name = view.port_text();
    if (port_name.empty()) return show_error(view, 50);

    std::vector<std::uint8_t> program;
    std::string problem;
    if (int p = load_write_control_program(program, problem)) return show_error(view, p, problem);

    std::unique_ptr<Port> port;
    if (int o = open_port(port_name, port)) {
        port.reset();
        return show_error(view, o);
    }
    // After the open every failure closes the port first, then shows; a
    // stop asked for by the user only closes it.
    AttendedPort attended(*port, view);
    auto fail = [&](int number) {
        port.reset();
        if (attended.stopped()) return kStoppedByUser;
        return show_error(view, number);
    };

    view.message_box(kMessagePowerOn);
    BootProtocol boot(attended);

    view.show_status(kStatusBoot);
    if ((e = boot.start_up())) return fail(e);

    view.show_status(kStatusTransfer);
    if ((e = boot.send_program(program))) return fail(e);

    view.show_status(kStatusErase);
    if ((e = boot.wait_program_running())) return fail(e);
    if ((e = boot.identify())) return fail(e);
    if ((e = boot.erase())) return fail(e);

    e = write_blocks(boot, image, [&](std::uint32_t address) { view.show_status(writing_status(address)); });
    if (e) return fail(e);

    port.reset();
    view.show_status(kStatusDone);
    view.message_box(kMessagePowerOff);
    return 0;
}

StartOptions parse_command_line(int argc, char** argv) {
    StartOptions o;
    if (argc > 1) o.file = argv[1];
    if (argc > 2) o.port = argv[2];
    o.auto_start = !o.file.empty() && !o.port.empty();
    return o;
}

} // namespace qzflash
