// #pragma directives. The pragma words are recognised; their handling
// beyond reading the line is added with the pragma support.
#include "front/front.h"

namespace front {

int pp_pragma(char* p) {
    (void)p;
    if (src.eof) return -1;
    return src_next_line();
}

} // namespace front
