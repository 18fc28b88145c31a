// qzconv: converts an absolute load module into an S-record file.
#include "converter/converter.h"
#include "host/program_exit.h"

int main(int argc, char** argv) {
    // Interrupts are recorded and end the conversion between data bytes, so
    // that the output's and the log's temporaries are removed, not left.
    host::install_interrupt_handlers();
    // Messages that could not be written end the run as an abort.
    host::set_lost_output_exit(2);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return host::exit_code_checked(qzconv::run(args));
}
