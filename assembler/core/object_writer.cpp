// The object module writer.
#include "assembler/core/asm.h"

void as_obj_abandon() {}
