// qzcc: the compiler driver.
#include "driver/driver.h"

int main(int argc, char** argv) { return cc_main(argc, argv); }
