// Conversion of numeric and character constants.
#include "assembler/core/expr.h"

#include <string>

namespace {

// Turns the text of a constant into a 32-bit value and a result code: as_number_const hands quoted
// text to convert_char and reads the other kinds through digit_value. A character that is no digit
// counts as 99, above every radix used, so one comparison rejects both stray characters and digits
// too large for the radix.
int digit_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// Packs up to four characters, the first in the highest byte: AB between quotes gives 0x4142.
// Returns 1 for bad quoting and 5 for too many characters.
int convert_char(std::string_view text, std::uint32_t& value)
{
    // text holds the opening quote, the characters and the closing quote.
    value = 0;
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return 1;
    std::string_view body = text.substr(1, text.size() - 2);
    int count = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"') {
            if (i + 1 < body.size() && body[i + 1] == '"')
                ++i;
            else
                return 1;
        }
        if (++count > 4) {
            value = 0;
            return 5;
        }
        value = (value << 8) | static_cast<std::uint8_t>(c);
    }
    return 0;
}

}  // namespace

int as_number_const(std::string_view digits, int kind, bool after_minus, std::uint32_t& value)
{
    value = 0;
    if (kind == NK_CHAR) return convert_char(digits, value);
    if (digits.empty()) return 3;
    int radix = kind == NK_BIN ? 2 : kind == NK_OCT ? 8 : kind == NK_HEX ? 16 : 10;
    for (char c : digits)
        if (digit_value(c) >= radix) return 1;
    std::size_t i = 0;
    while (i < digits.size() && digits[i] == '0') ++i;
    std::string_view sig = digits.substr(i);
    int result = 0;
    switch (kind) {
    case NK_BIN:
        if (sig.size() > 32) {
            sig = sig.substr(sig.size() - 32);
            result = 2;
        }
        break;
    case NK_OCT:
        // Eleven octal digits carry 33 bits, so the first may be at most 3: 37777777777 is
        // 0xFFFFFFFF.
        if (sig.size() > 11 || (sig.size() == 11 && sig[0] > '3')) result = 2;
        break;
    case NK_HEX:
        if (sig.size() > 8) result = 2;
        break;
    default: {
        const char* limit = after_minus ? "2147483648" : "4294967295";
        std::string_view lim(limit);
        // With leading zeros gone, texts of equal length compare in numeric order.
        if (sig.size() > lim.size() || (sig.size() == lim.size() && sig > lim)) result = 2;
        break;
    }
    }
    std::uint32_t v = 0;
    // Unsigned arithmetic wraps, so result 2 comes with the value modulo 2^32.
    for (char c : sig) v = v * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(digit_value(c));
    value = v;
    return result;
}
