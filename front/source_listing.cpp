// The source listing: rows handed over by the source reader.
#include "front/front.h"

namespace front {

void ls_source_line(const char* text, int length, std::uint16_t line, std::uint32_t list) {
    (void)text;
    (void)length;
    (void)line;
    (void)list;
}

} // namespace front
