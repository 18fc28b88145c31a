// Host multi-byte text is UTF-8: cuts never split a sequence.
#include "host.h"

namespace host {

bool is_utf8_lead(std::uint8_t c) { return c >= 0xC2 && c <= 0xF4; }
bool is_utf8_continuation(std::uint8_t c) { return (c & 0xC0) == 0x80; }

namespace {

// Length of the valid sequence starting at s[i], or 0 when it is not one.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    auto c = static_cast<std::uint8_t>(s[i]);
    if (c < 0x80) return 1;
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (!is_utf8_lead(c) || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if (!is_utf8_continuation(static_cast<std::uint8_t>(s[i + k]))) return 0;
    auto c1 = static_cast<std::uint8_t>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return n;
}

} // namespace

std::size_t utf8_cut(std::string_view s, std::size_t max_bytes) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = sequence_length(s, i);
        if (n == 0) n = 1;  // a stray byte stands alone
        if (i + n > max_bytes) break;
        i += n;
    }
    return i;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace host
