// qzcc: the compiler driver.
#include "driver/driver.h"
#include "host/program_exit.h"

int main(int argc, char** argv) {
    // Messages that could not be written make the run a failed one.
    host::set_lost_output_exit(1);
    return host::exit_code_checked(cc_main(argc, argv));
}
