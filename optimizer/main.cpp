// qzopt: the global optimizer pass.
#include "optimizer/optimizer.h"

// The pass ends through exit() with its tables still allocated, by design;
// leak reports at that point say nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) { return opt::op_main(argc, argv); }
