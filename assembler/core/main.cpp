// qzasm: the Q5 cross assembler.
#include "assembler/core/asm.h"

int main(int argc, char** argv)
{
    as_main(argc, argv);
}
