// Character classes of operand text, escape classes after a backslash, name
// reading and the blank-padded name comparison.
#include <cctype>
#include <cstring>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

int pp_char_class(unsigned char c) {
    if (c >= 128) return 5;  // ordinary text, never a delimiter
    if (std::isalpha(c) || c == '$' || c == '_') return 0;
    if (c >= '0' && c <= '9') return 1;
    if (c == 0 || c == '\t' || c == ' ') return 2;
    if (c == ',') return 3;
    if (c == '=') return 4;
    if (c < 32 || c == 127) return -1;
    return 5;
}

int pp_escape_class(unsigned char c) {
    if (c >= 128) return 0;
    if (c == ';') return 1;
    if (c == '!' || (c >= '0' && c <= '9')) return 2;
    if (std::isalpha(c) || c == '$' || c == '_') return 3;
    if (c == '\\') return 4;
    if (c == '&') return 5;
    if (c == '@') return 6;
    if (c == '(') return 7;
    if (c == '.') return 9;
    return 0;
}

bool pp_read_name(const char*& p, std::string& name) {
    name.clear();
    if (pp_char_class(static_cast<unsigned char>(*p)) != 0) return false;
    while (*p) {
        const int k = pp_char_class(static_cast<unsigned char>(*p));
        if (k != 0 && k != 1) break;
        if (name.size() < 32) name += *p;
        ++p;
    }
    return true;
}

std::string pp_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The first 32 characters of both names, the shorter padded with blanks.
bool pp_same_name(const std::string& a, const std::string& b) {
    // The first 32 characters, the shorter name taken as padded with
    // blanks: the common part at once, then the longer name's rest.
    const std::size_t na = a.size() < 32 ? a.size() : 32;
    const std::size_t nb = b.size() < 32 ? b.size() : 32;
    const std::size_t common = na < nb ? na : nb;
    if (common && std::memcmp(a.data(), b.data(), common) != 0) return false;
    const std::string& longer = na > nb ? a : b;
    const std::size_t end = na > nb ? na : nb;
    for (std::size_t i = common; i < end; ++i)
        if (longer[i] != ' ') return false;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

bool rest_is_empty(const char* p) {
    p = skip_blanks(p);
    return *p == 0 || *p == ';';
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string decimal3(std::int64_t v) {
    if (v >= 1000) return "***";
    return std::to_string(v);
}

}  // namespace qzpp
