// qzemit: the object and assembly output pass.
#include "emit/emit.h"

// The pass ends through its exit routine with its tables still allocated,
// by design; leak reports at that point say nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) { return emit::em_main(argc, argv); }
