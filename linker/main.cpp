// qzlink: the linkage editor.
#include "linker/session.h"

int main(int argc, char** argv) {
    return lk_main(argc, argv);
}
