// Source input: the chain of source files and the include files, character
// scrubbing, and the pass-2 re-read of the source for the listing.
#include "assembler/core/asm.h"

char g_line[257];
char* g_scan = g_line;
SourceState g_src;
IncludeStack g_inc;
ScannerState g_scanner;
