// The reads of a program's narrow unsigned bit fields made explicit
// (bitfield_reads.h). The program is cut into tokens (comments, strings and
// preprocessor lines left out); the declarations of structures and unions
// give each member's structure (for a member that is one) or bit field;
// the declarations of variables, parameters and functions give the
// structure each name has (through any pointers and arrays). An access
// `BASE.fN` or `BASE->fN` is followed back from its `.`: over indexes,
// parentheses (a call: the function's structure; else the last operand's)
// and the members before it, to the name it starts from.
#include "bench/bitfield_reads.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qzbitfields {

namespace {

struct Token {
    std::size_t at, size;
    char kind;   // 'i' a name or keyword, 'n' a number, 's' a string or character, 'p' a punctuator
};

// The punctuators of more than one character, longest first.
const char* const kPunctuators[] = {"<<=", ">>=", "...", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
                                    "||",  "+=",  "-=",  "*=", "/=", "%=", "&=", "|=", "^="};
// What ends an access as an lvalue that is modified, not read: after it
// (a compound assignment, ++, --) and before it (++, --).
const char* const kModifiedAfter[] = {"++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
// Names followed by parentheses that are no call.
const char* const kNotCalls[] = {"if", "while", "for", "switch", "return", "sizeof"};

struct Member {
    std::string aggregate;        // the tag of the member's structure or union ("": none)
    bool narrow_unsigned = false; // an `unsigned` bit field narrower than int
};

struct Program {
    const std::string& text;
    std::vector<Token> tokens;
    std::map<std::string, std::map<std::string, Member>> aggregates;   // tag -> member -> what it is
    std::map<std::string, std::string> names;   // variable, parameter or function -> tag ("?": more than one)

    std::string word(std::size_t i) const { return text.substr(tokens[i].at, tokens[i].size); }
    bool is(std::size_t i, const char* w) const {
        return i < tokens.size() && tokens[i].size == std::strlen(w) &&
               text.compare(tokens[i].at, tokens[i].size, w) == 0;
    }
    bool name(std::size_t i) const { return i < tokens.size() && tokens[i].kind == 'i'; }
};

std::vector<Token> tokenize(const std::string& t) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    bool line_start = true;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\n') {
            line_start = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (line_start && c == '#') {
            // A preprocessor line, with its continuations.
            while (i < t.size() && t[i] != '\n') i += t[i] == '\\' && i + 1 < t.size() ? 2 : 1;
        } else if (t.compare(i, 2, "/*") == 0) {
            const std::size_t end = t.find("*/", i + 2);
            i = end == std::string::npos ? t.size() : end + 2;
        } else if (t.compare(i, 2, "//") == 0) {
            i = std::min(t.find('\n', i), t.size());
        } else {
            line_start = false;
            const std::size_t at = i;
            char kind = 'p';
            if (c == '"' || c == '\'') {
                kind = 's';
                for (++i; i < t.size() && t[i] != c && t[i] != '\n'; ++i)
                    if (t[i] == '\\') ++i;
                ++i;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                kind = 'i';
                while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) ++i;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                kind = 'n';
                while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.' || t[i] == '_'))
                    ++i;
            } else {
                std::size_t size = 1;
                for (const char* p : kPunctuators)
                    if (t.compare(i, std::strlen(p), p) == 0) {
                        size = std::strlen(p);
                        break;
                    }
                i += size;
            }
            tokens.push_back({at, std::min(i, t.size()) - at, kind});
        }
    }
    return tokens;
}

// The members of a structure or union whose body starts at token `open`
// (its `{`); the index of its `}`.
std::size_t read_members(Program& p, const std::string& tag, std::size_t open) {
    std::map<std::string, Member>& members = p.aggregates[tag];
    std::size_t i = open + 1;
    while (i < p.tokens.size() && !p.is(i, "}")) {
        std::size_t end = i;
        while (end < p.tokens.size() && !p.is(end, ";") && !p.is(end, "}")) ++end;
        // [i, end): one member's declaration.
        std::size_t colon = i;
        while (colon < end && !p.is(colon, ":")) ++colon;
        std::vector<std::string> words;   // the type's words, without qualifiers
        Member m;
        std::size_t name = end;
        if (colon < end) {
            // A bit field: TYPE NAME : WIDTH, or TYPE : WIDTH unnamed.
            if (colon > i && p.name(colon - 1)) {
                const std::string w = p.word(colon - 1);
                if (w != "unsigned" && w != "signed" && w != "int" && w != "volatile" && w != "const") name = colon - 1;
            }
            const std::size_t last = name < end ? name : colon;
            for (std::size_t k = i; k < last; ++k)
                if (!p.is(k, "const") && !p.is(k, "volatile")) words.push_back(p.word(k));
            const bool unsigned_int = (words.size() == 1 && words[0] == "unsigned") ||
                                      (words.size() == 2 && words[0] == "unsigned" && words[1] == "int");
            const std::string width = colon + 1 < end ? p.word(colon + 1) : "";
            const bool number = !width.empty() && std::all_of(width.begin(), width.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            });
            m.narrow_unsigned = unsigned_int && colon + 2 == end && number && std::stoul(width) < kIntBits;
        } else {
            // TYPE NAME [dimensions]: the name is the last before any `[`.
            for (std::size_t k = i; k < end && !p.is(k, "["); ++k)
                if (p.name(k)) name = k;
            std::size_t k = i;
            while (k < end && (p.is(k, "const") || p.is(k, "volatile"))) ++k;
            if ((p.is(k, "struct") || p.is(k, "union")) && p.name(k + 1)) m.aggregate = p.word(k + 1);
        }
        if (name < end) members[p.word(name)] = m;
        i = p.is(end, ";") ? end + 1 : end;
    }
    return i;
}

// The declarations of the structures and unions, and of the names that
// have one as their type (through pointers, arrays, a function's result).
void read_declarations(Program& p) {
    for (std::size_t i = 0; i + 1 < p.tokens.size(); ++i) {
        if (!(p.is(i, "struct") || p.is(i, "union")) || !p.name(i + 1)) continue;
        const std::string tag = p.word(i + 1);
        if (p.is(i + 2, "{")) {
            i = read_members(p, tag, i + 2);
            continue;
        }
        std::size_t k = i + 2;
        while (p.is(k, "*") || p.is(k, "const") || p.is(k, "volatile")) ++k;
        if (!p.name(k)) continue;
        auto [at, added] = p.names.emplace(p.word(k), tag);
        if (!added && at->second != tag) at->second = "?";
    }
}

// The token matching the closing `]` or `)` at `close`, back from it
// (tokens.size() when there is none).
std::size_t opening(const Program& p, std::size_t close) {
    const char* open = p.is(close, "]") ? "[" : "(";
    const char* shut = p.is(close, "]") ? "]" : ")";
    int depth = 0;
    for (std::size_t k = close + 1; k-- > 0;) {
        if (p.is(k, shut)) ++depth;
        if (p.is(k, open) && --depth == 0) return k;
    }
    return p.tokens.size();
}

// The tag of the structure or union of the expression that ends at token
// `e`, a base of a member access, and the token it starts at; "" when it
// cannot be told.
std::string base_aggregate(const Program& p, std::size_t e, std::size_t& start, int depth = 0) {
    if (depth > 64) return "";
    for (;;) {
        if (e >= p.tokens.size()) return "";
        if (p.is(e, "]")) {
            const std::size_t open = opening(p, e);
            if (open == 0 || open >= p.tokens.size()) return "";
            e = open - 1;
            continue;
        }
        if (p.is(e, ")")) {
            const std::size_t open = opening(p, e);
            if (open >= p.tokens.size()) return "";
            if (open > 0 && p.name(open - 1) &&
                std::none_of(std::begin(kNotCalls), std::end(kNotCalls),
                             [&](const char* w) { return p.is(open - 1, w); })) {
                // A call: the function's result.
                start = open - 1;
                const auto found = p.names.find(p.word(open - 1));
                return found == p.names.end() || found->second == "?" ? "" : found->second;
            }
            // `(*l_5)`, `(**l_5)`, `(x, g_1)`: the last operand's.
            if (open + 1 >= e) return "";
            std::size_t inner = e;
            const std::string tag = base_aggregate(p, e - 1, inner, depth + 1);
            if (inner <= open) return "";
            start = open;
            return tag;
        }
        if (!p.name(e)) return "";
        if (e >= 2 && (p.is(e - 1, ".") || p.is(e - 1, "->"))) {
            // A member of a member.
            const std::string outer = base_aggregate(p, e - 2, start, depth + 1);
            const auto members = p.aggregates.find(outer);
            if (outer.empty() || members == p.aggregates.end()) return "";
            const auto member = members->second.find(p.word(e));
            return member == members->second.end() ? "" : member->second.aggregate;
        }
        start = e;
        const auto found = p.names.find(p.word(e));
        return found == p.names.end() || found->second == "?" ? "" : found->second;
    }
}

// Whether any structure or union has `field` as a narrow unsigned bit field.
bool narrow_anywhere(const Program& p, const std::string& field) {
    for (const auto& [tag, members] : p.aggregates) {
        const auto m = members.find(field);
        if (m != members.end() && m->second.narrow_unsigned) return true;
    }
    return false;
}

} // namespace

Rewritten cast_unsigned_fields(const std::string& text) {
    Program p{text, tokenize(text), {}, {}};
    read_declarations(p);
    Rewritten out;
    std::vector<std::pair<std::size_t, const char*>> inserts;   // (offset in text, text put there)
    for (std::size_t t = 1; t + 1 < p.tokens.size(); ++t) {
        if (!(p.is(t, ".") || p.is(t, "->")) || !p.name(t + 1)) continue;
        // An initialiser's designator (`{.f0 = 1}`) is no access.
        if (p.is(t, ".") && (p.is(t - 1, "{") || p.is(t - 1, ","))) continue;
        const std::string field = p.word(t + 1);
        std::size_t start = t;
        const std::string tag = base_aggregate(p, t - 1, start);
        const auto members = p.aggregates.find(tag);
        if (tag.empty() || members == p.aggregates.end()) {
            if (!narrow_anywhere(p, field)) continue;
            const std::size_t line = static_cast<std::size_t>(
                std::count(text.begin(), text.begin() + static_cast<long>(p.tokens[t].at), '\n') + 1);
            out.problem = "line " + std::to_string(line) + ": cannot tell the structure of the access of " + field;
            out.text.clear();
            return out;
        }
        const auto member = members->second.find(field);
        if (member == members->second.end() || !member->second.narrow_unsigned) continue;
        // A store is no read; a field modified in place keeps its form.
        if (p.is(t + 2, "=")) continue;
        const bool modified = std::any_of(std::begin(kModifiedAfter), std::end(kModifiedAfter),
                                          [&](const char* w) { return p.is(t + 2, w); }) ||
                              (start > 0 && (p.is(start - 1, "++") || p.is(start - 1, "--")));
        if (modified) {
            ++out.left;
            continue;
        }
        ++out.casts;
        inserts.emplace_back(p.tokens[start].at, "((unsigned int)");
        inserts.emplace_back(p.tokens[t + 1].at + p.tokens[t + 1].size, ")");
    }
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t from = 0;
    for (const auto& [at, piece] : inserts) {
        out.text.append(text, from, at - from);
        out.text += piece;
        from = at;
    }
    out.text.append(text, from, std::string::npos);
    return out;
}

} // namespace qzbitfields
