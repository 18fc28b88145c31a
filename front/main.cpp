// qzfront: the C front end pass.
#include "front/il.h"
#include "front/run.h"

// The pass ends through exit() with its pools still allocated, by design;
// leak reports at that point say nothing.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) { return front::fe_main(argc, argv); }
