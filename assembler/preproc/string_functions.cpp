// The string functions LEN, INSTR and SUBSTR and the quoted-string operand.
#include <cstring>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

// A closing quote counts only before the end of the line, a blank or one of these characters, so
// pp_get_string refuses "AB"C.
bool closes_string(char c) {
    return c == 0 || is_blank(c) || std::strchr(")*+,-/&|~;", c) != nullptr;
}

// The contents of a quoted argument with doubled quotes made single; false
// when the text is not a quoted string.
bool quoted_contents(const std::string& text, std::string& out) {
    const std::string t = trim(text);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    out.clear();
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        out += t[i];
        // Skips the second quote of a pair; the size test keeps the outer closing quote from
        // serving as that second one. The text "A""B" gives A"B.
        if (t[i] == '"' && i + 2 < t.size() && t[i + 1] == '"') ++i;
    }
    return true;
}

// Reports the matching error itself, so callers return false directly instead of going through
// fail(), which would report a second time.
bool eval_argument(PpState& pp, const std::string& text, std::int32_t& v) {
    const int r = pp_eval_number(pp, text, v);
    if (r == 0) return true;
    if (r == 1)
        pp_report(pp, code(860));
    else if (r == 4)
        pp_report(pp, code(900));
    else
        pp_report(pp, code(878));
    return false;
}

bool fail(PpState& pp) {
    pp_report(pp, code(878));
    return false;
}

}  // namespace

// Moves p past the closing quote on success and leaves it alone on failure, when contents may hold
// a partial string.
bool pp_get_string(PpState& pp, const char*& p, std::string& contents) {
    contents.clear();
    if (*p != '"') {
        pp_report(pp, code(810));
        return false;
    }
    const char* q = p + 1;
    while (true) {
        if (*q == 0) {
            pp_report(pp, code(810));
            return false;
        }
        if (*q == '"') {
            if (q[1] == '"') {
                // The pair stays doubled here, unlike in quoted_contents: "A""B" yields A""B,
                // which can go back between quotes unchanged.
                contents += "\"\"";
                q += 2;
                continue;
            }
            if (closes_string(q[1])) {
                p = q + 1;
                return true;
            }
            pp_report(pp, code(810));
            return false;
        }
        contents += *q++;
    }
}

bool pp_string_function(PpState& pp, const std::string& fname, const char*& p, std::string& out,
                        const ConvContext& cx) {
    ++p;  // the "("
    if (fname == "LEN") {
        std::string a, s;
        if (pp_convert(pp, p, a, 2, cx) != Conv::terminator) return fail(pp);
        ++p;
        if (!quoted_contents(a, s)) return fail(pp);
        // Counted after doubled quotes are made single, so LEN of "A""B" is 3.
        out = decimal3(static_cast<std::int64_t>(s.size()));
        return true;
    }
    if (fname == "INSTR") {
        std::string a, b, s1, s2;
        if (pp_convert(pp, p, a, 1, cx) != Conv::terminator) return fail(pp);
        ++p;
        if (pp_convert(pp, p, b, 3, cx) != Conv::terminator) return fail(pp);
        std::int32_t start = 0;
        // The start argument is optional; without a comma the search begins at offset 0.
        if (*p == ',') {
            ++p;
            std::string c;
            if (pp_convert(pp, p, c, 4, cx) != Conv::terminator) return fail(pp);
            if (!eval_argument(pp, c, start)) return false;
        }
        ++p;
        if (!quoted_contents(a, s1) || !quoted_contents(b, s2)) return fail(pp);
        std::int64_t result = -1;
        // Offsets count from 0: "CD" in "ABCDE" gives 2. With start 4 one character is left for
        // two, so the result stays -1 without a search.
        if (!s2.empty() && start >= 0 &&
            static_cast<std::int64_t>(s1.size()) - start >= static_cast<std::int64_t>(s2.size())) {
            const std::size_t at = s1.find(s2, static_cast<std::size_t>(start));
            if (at != std::string::npos) result = static_cast<std::int64_t>(at);
        }
        out = decimal3(result);
        return true;
    }
    // SUBSTR
    std::string a, b, c, s;
    if (pp_convert(pp, p, a, 1, cx) != Conv::terminator) return fail(pp);
    ++p;
    if (pp_convert(pp, p, b, 1, cx) != Conv::terminator) return fail(pp);
    ++p;
    if (pp_convert(pp, p, c, 4, cx) != Conv::terminator) return fail(pp);
    ++p;
    if (!quoted_contents(a, s)) return fail(pp);
    std::int32_t start = 0, length = 0;
    if (!eval_argument(pp, b, start) || !eval_argument(pp, c, length)) return false;
    out = "\"";
    // A range outside the string is no error but gives an empty quoted string. From "ABCDE", start
    // 1 and length 3 give "BCD".
    if (start >= 0 && length >= 0 &&
        static_cast<std::int64_t>(length) <= static_cast<std::int64_t>(s.size()) - start) {
        for (char ch : s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length))) {
            out += ch;
            // Doubles the quote again, so that the result is itself a valid quoted operand.
            if (ch == '"') out += '"';
        }
    }
    out += '"';
    return true;
}

}  // namespace qzpp
