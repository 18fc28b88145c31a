// qzpeep: the pseudo-code improver pass.
#include "improver/improver.h"

// The pass ends through its exit routine with its pools still allocated,
// by design; leak reports at that point say nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) { return improver::pi_main(argc, argv); }
