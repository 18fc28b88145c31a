// qzasm: the Q5 cross assembler.
#include "assembler/core/asm.h"
#include "host/host.h"

int main(int argc, char** argv)
{
    host::keep_heap_memory();
    as_main(argc, argv);
}
