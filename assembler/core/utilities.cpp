// Small routines shared across the assembler: the symbol-name check, number
// formatting for listings and messages, and the sub-allocator.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters a symbol name may hold after its first.
constexpr auto kNameChar = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto ch = static_cast<char>(c);
        t[static_cast<std::size_t>(c)] = is_letter(ch) || is_digit(ch) || ch == '$' || ch == '_';
    }
    return t;
}();

} // namespace

int as_check_symbol_name(AsRun& as, const char* text, int length, NameRecord& rec)
{
    if (length < 1) return 0x1;
    int result = 0;
    if (length > 32) {
        length = 32;
        result |= 0x2;
    }
    char first = text[0];
    if (!is_letter(first) && first != '$' && first != '_') return result | 0x1;
    for (int i = 1; i < length; ++i)
        if (!kNameChar[static_cast<unsigned char>(text[i])]) return result | 0x1;
    std::memcpy(rec.name, text, static_cast<std::size_t>(length));
    rec.name[length] = '\0';
    rec.length = static_cast<std::uint8_t>(length);
    rec.stmt_line = as.status.stmt_lines;
    rec.file = as.src.stmt_file;
    rec.source_line = as.src.line_kind == 0 ? as.src.stmt_source_line : 0;
    return result;
}

// The digit pairs 00 to 99, and the hex digit pairs of every byte: listings
// format a few numbers on every line, a pair at a time.
namespace {

constexpr auto kDecimalPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

constexpr auto kHexPairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> t{};
    for (int i = 0; i < 256; ++i) {
        t[static_cast<std::size_t>(2 * i)] = digits[i >> 4];
        t[static_cast<std::size_t>(2 * i + 1)] = digits[i & 0xF];
    }
    return t;
}();

} // namespace

void as_format_decimal(std::uint32_t value, int width, char* buffer)
{
    if (width == 5 && value < 100000) {
        // The listing's statement and line numbers: two pairs and a digit
        // made at once, the places in front of the first digit blanked.
        const std::uint32_t hundreds = value / 100;
        const std::size_t lo_pair = 2 * static_cast<std::size_t>(value - 100 * hundreds);
        const std::uint32_t top = hundreds / 100;
        const std::size_t hi_pair = 2 * static_cast<std::size_t>(hundreds - 100 * top);
        buffer[0] = static_cast<char>('0' + top);
        buffer[1] = kDecimalPairs[hi_pair];
        buffer[2] = kDecimalPairs[hi_pair + 1];
        buffer[3] = kDecimalPairs[lo_pair];
        buffer[4] = kDecimalPairs[lo_pair + 1];
        if (value < 10000) {
            buffer[0] = ' ';
            if (value < 1000) {
                buffer[1] = ' ';
                if (value < 100) {
                    buffer[2] = ' ';
                    if (value < 10) buffer[3] = ' ';
                }
            }
        }
        return;
    }
    if (width > 10) width = 10;
    if (width < 1) return;
    // Digits from the right while the value lasts (the last column always
    // holds one), blanks before them; digits beyond the width are dropped.
    int i = width - 1;
    while (i >= 1 && value >= 10) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
        buffer[i] = kDecimalPairs[pair + 1];
        buffer[i - 1] = kDecimalPairs[pair];
        value /= 100;
        i -= 2;
    }
    if (i >= 0 && (i == width - 1 || value != 0)) {
        buffer[i--] = static_cast<char>('0' + value % 10);
    }
    for (; i >= 0; --i) buffer[i] = ' ';
}

void as_format_hex_bytes(const std::uint8_t* bytes, std::size_t count, char* buffer)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t pair = 2 * static_cast<std::size_t>(bytes[i]);
        buffer[2 * i] = kHexPairs[pair];
        buffer[2 * i + 1] = kHexPairs[pair + 1];
    }
}

void as_format_hex_value(AsValue value, int width, char* buffer)
{
    if (width > 16) width = 16;
    std::uint64_t v = value.u64();
    int i = width - 1;
    for (; i >= 1; i -= 2, v >>= 8) {
        const std::size_t pair = 2 * static_cast<std::size_t>(v & 0xFF);
        buffer[i - 1] = kHexPairs[pair];
        buffer[i] = kHexPairs[pair + 1];
    }
    if (i == 0) buffer[0] = kHexPairs[2 * static_cast<std::size_t>(v & 0xF) + 1];
}

int as_parse_decimal(const char* text, int length, std::uint32_t& value)
{
    if (length < 1 || length > 9) return 1;
    std::uint32_t v = 0;
    for (int i = 0; i < length; ++i) {
        if (!is_digit(text[i])) return 1;
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    value = v;
    return 0;
}

void* as_sub_alloc(std::size_t size)
{
    static unsigned char* block = nullptr;
    static std::size_t free_bytes = 0;
    size = (size + 3) & ~static_cast<std::size_t>(3);
    if (size > 1024) return nullptr;
    if (free_bytes < size || !block) {
        // The rest of the old block is given up; blocks live for the run.
        block = static_cast<unsigned char*>(std::calloc(1, 1024));
        if (!block) {
            free_bytes = 0;
            return nullptr;
        }
        free_bytes = 1024;
    }
    void* piece = block + (1024 - free_bytes);
    free_bytes -= size;
    return piece;
}

bool as_upper_equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}
