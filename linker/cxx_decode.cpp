// Decoding of encoded C++ names into declarations for lists and messages.
#include "linker/run.h"
#include "linker/cxx_names.h"

#include <string>
#include <vector>

namespace {

// `code` is compared with the name after decode() has dropped the symbol's first underscore, so
// the symbol `___pl__3FooFi` is looked up as `__pl`.
struct OperatorName {
    const char* code;
    const char* text;
};

// Searched in this order, by exact comparison.
constexpr OperatorName kOperators[] = {
    {"__cl", "operator()"}, {"__vc", "operator[]"}, {"__nw", "operator new"},
    {"__dl", "operator delete"}, {"__nwvc", "operator new[]"}, {"__dlvc", "operator delete[]"},
    {"__ml", "operator*"}, {"__md", "operator%"}, {"__mi", "operator-"},
    {"__rs", "operator>>"}, {"__ne", "operator!="}, {"__gt", "operator>"},
    {"__ge", "operator>="}, {"__or", "operator|"}, {"__aa", "operator&&"},
    {"__nt", "operator!"}, {"__pp", "operator++"}, {"__as", "operator="},
    {"__apl", "operator+="}, {"__amu", "operator*="}, {"__amd", "operator%="},
    {"__ars", "operator>>="}, {"__aor", "operator|="}, {"__cm", "operator,"},
    {"__dv", "operator/"}, {"__pl", "operator+"}, {"__ls", "operator<<"},
    {"__eq", "operator=="}, {"__lt", "operator<"}, {"__le", "operator<="},
    {"__ad", "operator&"}, {"__er", "operator^"}, {"__oo", "operator||"},
    {"__co", "operator~"}, {"__mm", "operator--"}, {"__rf", "operator->"},
    {"__ami", "operator-="}, {"__adv", "operator/="}, {"__als", "operator<<="},
    {"__aad", "operator&="}, {"__aer", "operator^="}, {"__rm", "operator->*"},
};

// Character classes of the encoded format, by the first character of a piece.
enum CharClass {
    // The order matters: valid_after_f() accepts the range kModifier to kMember, less kFunction,
    // so a class moved into or out of that range changes which signatures are recognised.
    kNone = 0, kModifier = 1, kBasic, kPointer, kFunction, kClassLength, kArray,
    kMember, kRepeat, kPlaceholder, kEndParams, kQualified
};

// Anything outside the listed codes, including the '\0' that at() gives past the end, falls to
// kNone, which type() refuses.
CharClass char_class(char c) {
    switch (c) {
    case 'U': case 'C': case 'V': case 'S': return kModifier;
    case 'v': case 'c': case 's': case 'i': case 'l': case 'f': case 'd': case 'r':
    case 'e': case 'm': return kBasic;
    case 'P': case 'R': return kPointer;
    case 'F': return kFunction;
    case 'A': return kArray;
    case 'M': return kMember;
    case 'T': return kRepeat;
    case '$': return kPlaceholder;
    case '_': return kEndParams;
    case 'Q': return kQualified;
    default: return (c >= '0' && c <= '9') ? kClassLength : kNone;
    }
}

const char* modifier_text(char c) {
    switch (c) {
    case 'U': return "unsigned";
    case 'C': return "const";
    case 'V': return "volatile";
    default: return "signed";
    }
}

// type() deals with 'm' before it gets here, because the name of the enum follows that code and
// has to be read too.
const char* basic_text(char c) {
    switch (c) {
    case 'v': return "void";
    case 'c': return "char";
    case 's': return "short";
    case 'i': return "int";
    case 'l': return "long";
    case 'f': return "float";
    case 'd': return "double";
    case 'r': return "long double";
    case 'e': return "...";
    default: return "enum";
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Tells whether a declarator needs a space after the base type: `Foo::*` gives `int Foo::*`, while
// `*` gives `int*`.
bool starts_word(const std::string& s) {
    if (s.empty()) return false;
    char c = s[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// Recursive descent over one encoded name. decode() finds the "__" between name and signature,
// signature() classifies what follows and collects class names and qualifiers, and write() builds
// the text, calling parameter_list() and type() for the parameters. The parsing methods take the
// position `k` by reference and advance it past what they accept; it may also have moved on
// failure, so a caller that wants to try something else works on a copy.
class Decoder {
public:
    // Only a view is kept, so the characters must outlive the decoder.
    explicit Decoder(std::string_view s) : s_(s) {}

    bool decode(std::string& out) {
        if (s_.size() < 2 || s_[0] != '_' || s_[1] != '_') return false;
        // Find the "__" that starts the signature.
        for (std::size_t i = 1; i + 1 < s_.size(); ++i) {
            // A "__" inside the name itself is passed over when no signature follows it. In
            // `__a__b__Fi` the first candidate is followed by 'b' and fails; the second is
            // followed by `Fi`, giving `a__b(int)`.
            if (s_[i] != '_' || s_[i + 1] != '_') continue;
            if (i == 1) continue;   // the name begins with "_"
            std::size_t j = i + 2;
            std::vector<std::string> cls;
            std::string quals;
            int kind = signature(j, cls, quals);
            if (kind < 0) continue;
            // The first "__" with an acceptable signature decides. If write() then fails, later
            // positions are not tried.
            return write(std::string(s_.substr(1, i - 1)), kind, cls, quals, j, out);
        }
        return false;
    }

private:
    std::string_view s_;
    std::size_t p_ = 0;

    // Reading past the end yields '\0', which is no digit and no code, so the scanning loops stop
    // without bounds checks of their own.
    char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

    // At least one parameter code must follow "F". 'T' cannot come first, as there is no earlier
    // parameter to repeat.
    bool valid_after_f(std::size_t k) const {
        if (k >= s_.size()) return false;
        char c = s_[k];
        if (c == 'Q') return true;
        CharClass cc = char_class(c);
        return cc >= kModifier && cc <= kMember && cc != kFunction;
    }

    // A class name: decimal length and that many characters.
    bool class_name(std::size_t& k, std::string& name) const {
        if (!is_digit(at(k))) return false;
        std::size_t len = 0;
        while (is_digit(at(k))) {
            len = len * 10 + static_cast<std::size_t>(at(k) - '0');
            // Checked after each digit, so a long run of digits cannot overflow `len`, nor `k +
            // len` below.
            if (len > s_.size()) return false;
            ++k;
        }
        if (len == 0 || k + len > s_.size()) return false;
        name = std::string(s_.substr(k, len));
        k += len;
        return true;
    }

    // "Q" count "__" names.
    bool qualified(std::size_t& k, std::vector<std::string>& parts) const {
        if (at(k) != 'Q') return false;
        ++k;
        if (!is_digit(at(k))) return false;
        std::size_t n = 0;
        while (is_digit(at(k))) {
            n = n * 10 + static_cast<std::size_t>(at(k) - '0');
            if (n > s_.size()) return false;
            ++k;
        }
        // `Q2__3Foo3Bar` yields the parts Foo and Bar. A count of zero is refused, so a successful
        // call leaves at least one part, which cls.back() in write() relies on.
        if (n == 0 || at(k) != '_' || at(k + 1) != '_') return false;
        k += 2;
        for (std::size_t i = 0; i < n; ++i) {
            std::string part;
            if (!class_name(k, part)) return false;
            parts.push_back(part);
        }
        return true;
    }

    bool class_any(std::size_t& k, std::vector<std::string>& parts) const {
        if (at(k) == 'Q') return qualified(k, parts);
        std::string one;
        if (!class_name(k, one)) return false;
        parts.push_back(one);
        return true;
    }

    static std::string joined(const std::vector<std::string>& parts) {
        std::string s;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) s += "::";
            s += parts[i];
        }
        return s;
    }

    // A run of "C"/"V" then "F" with a valid follower; `k` ends after "F".
    bool qualifiers_then_f(std::size_t& k, std::string& quals) const {
        std::size_t q = k;
        std::string text;
        while (at(q) == 'C' || at(q) == 'V') {
            if (!text.empty()) text += ' ';
            text += at(q) == 'C' ? "const" : "volatile";
            ++q;
        }
        // `k` and `quals` are set only on success; with no qualifier at all the call fails, and a
        // plain "F" is left to signature().
        if (q == k || at(q) != 'F' || !valid_after_f(q + 1)) return false;
        quals = text;
        k = q + 1;
        return true;
    }

    // The signature kind at `k` (just after "__"), or -1; `k` ends at the
    // parameter codes (after "F") or at the end of the name.
    int signature(std::size_t& k, std::vector<std::string>& cls, std::string& quals) const {
        // Kinds returned: 0 is a function without class, 5 the same with qualifiers. With a class,
        // a simple name gives 2 for a function, 7 for one with qualifiers and 3 for no parameters;
        // a "Q" name gives 1, 6 and 4 in the same order.
        char c = at(k);
        if (c == 'F') {
            if (!valid_after_f(k + 1)) return -1;
            ++k;
            return 0;
        }
        if (c == 'C' || c == 'V') return qualifiers_then_f(k, quals) ? 5 : -1;
        if (is_digit(c) || c == 'Q') {
            bool q = c == 'Q';
            std::size_t m = k;
            std::vector<std::string> parts;
            if (!class_any(m, parts)) return -1;
            // The name ends right after the class, so there is no parameter list: `__x__3Foo`
            // becomes `Foo::x`.
            if (m == s_.size()) {
                cls = parts;
                k = m;
                return q ? 4 : 3;
            }
            if (at(m) == 'F' && valid_after_f(m + 1)) {
                cls = parts;
                k = m + 1;
                return q ? 1 : 2;
            }
            if (qualifiers_then_f(m, quals)) {
                cls = parts;
                k = m;
                return q ? 6 : 7;
            }
            return -1;
        }
        return -1;
    }

    bool write(const std::string& name, int kind, const std::vector<std::string>& cls,
               const std::string& quals, std::size_t params_at, std::string& out) {
        std::string prefix = cls.empty() ? "" : joined(cls) + "::";
        bool with_class = kind == 1 || kind == 2 || kind == 6 || kind == 7;
        std::string text;
        bool done = false;
        // The class's own last name is used, so a "__dt" in Foo::Bar gives `Foo::Bar::~Bar`.
        // Without a class there is no name to take, and the text falls through to the plain case.
        if ((name == "__ct" || name == "__dt") && with_class) {
            text = prefix + (name == "__dt" ? "~" : "") + cls.back();
            done = true;
        }
        if (!done) {
            for (const auto& op : kOperators) {
                if (name == op.code) {
                    text = prefix + op.text;
                    done = true;
                    break;
                }
            }
        }
        // A conversion operator carries its target type in the name, so a second decoder reads it
        // and must use it up entirely: `__opPc` gives `operator char*`.
        if (!done && name.compare(0, 4, "__op") == 0 && name.size() > 4) {
            Decoder sub(std::string_view(name).substr(4));
            std::string type;
            std::size_t k = 0;
            if (!sub.type("", false, k, type) || k != name.size() - 4) return false;
            text = prefix + "operator " + type;
            done = true;
        }
        // Drops the underscore that still leads the name: `_foo` is written as `foo`.
        if (!done) text = prefix + name.substr(1);
        if (kind == 3 || kind == 4) {
            out = text;
            return true;
        }
        std::size_t k = params_at;
        std::string params;
        // The parameters must reach exactly to the end of the symbol; leftover characters make the
        // whole name fail.
        if (!parameter_list(k, false, params) || k != s_.size()) return false;
        text += "(" + params + ")";
        if (kind == 5 || kind == 6 || kind == 7) text += quals;
        out = text;
        return true;
    }

    // Parameters up to the end of the name (top level) or up to "_" (the
    // parameters of a function type). "T<n>" repeats parameter n of the list.
    bool parameter_list(std::size_t& k, bool nested, std::string& out) {
        std::vector<std::string> list;
        while (true) {
            // The closing "_" of a nested list is not consumed here; type() steps over it.
            if (nested ? at(k) == '_' : k >= s_.size()) break;
            if (k >= s_.size()) return false;
            std::string p;
            if (at(k) == 'T') {
                ++k;
                if (!is_digit(at(k))) return false;
                std::size_t n = static_cast<std::size_t>(at(k) - '0');
                ++k;
                // A further digit is taken only while the number still names a parameter already
                // read. In `iT12Ab` one parameter precedes, so 12 is too large: "T1" repeats int
                // and `2Ab` is read as a class, giving `int,int,Ab`.
                while (is_digit(at(k)) && n * 10 + static_cast<std::size_t>(at(k) - '0') <= list.size()) {
                    n = n * 10 + static_cast<std::size_t>(at(k) - '0');
                    ++k;
                }
                if (n == 0 || n > list.size()) return false;
                p = list[n - 1];
            } else if (!type("", false, k, p)) {
                return false;
            }
            list.push_back(p);
        }
        // An empty list is an error; a function without parameters is encoded with "v" and shown
        // as `(void)`.
        if (list.empty()) return false;
        out.clear();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out += ",";
            out += list[i];
        }
        return true;
    }

    static std::string wrap(const std::string& inner, bool prefix) {
        return (prefix && !inner.empty()) ? "(" + inner + ")" : inner;
    }

    // One type starting at `k`, written around the declarator text `inner`
    // (`prefix`: the declarator ends in a pointer, reference or member
    // pointer, so an array or function suffix needs parentheses around it).
    bool type(const std::string& inner, bool prefix, std::size_t& k, std::string& out) {
        std::string mods;
        while (char_class(at(k)) == kModifier) {
            if (!mods.empty()) mods += ' ';
            mods += modifier_text(at(k));
            ++k;
        }
        char c = at(k);
        // Ends the recursion: the base type goes in front of the declarator gathered so far, and
        // only here is `out` set.
        auto finish = [&](const std::string& base) {
            std::string b = mods.empty() ? base : mods + " " + base;
            out = b + (starts_word(inner) ? " " : "") + inner;
            return true;
        };
        switch (char_class(c)) {
        case kBasic:
            ++k;
            if (c == 'm') {
                std::vector<std::string> parts;
                if (!class_any(k, parts)) return false;
                return finish("enum " + joined(parts));
            }
            return finish(basic_text(c));
        case kClassLength:
        case kQualified: {
            std::vector<std::string> parts;
            if (!class_any(k, parts)) return false;
            return finish(joined(parts));
        }
        case kPointer: {
            ++k;
            std::string piece = c == 'P' ? "*" : "&";
            // Modifiers read before a pointer belong to the pointer and go after its sign: `CPc`
            // gives `char*const`, whereas `PCc` gives `const char*`.
            return type(piece + mods + inner, true, k, out);
        }
        case kMember: {
            ++k;
            std::vector<std::string> parts;
            if (!class_any(k, parts)) return false;
            return type(joined(parts) + "::*" + mods + inner, true, k, out);
        }
        case kArray: {
            ++k;
            std::string n;
            while (is_digit(at(k))) n += at(k++);
            if (at(k) != '_') return false;
            ++k;
            // `PA10_i` gives `int(*)[10]` and `A10_Pi` gives `int*[10]`. The suffix resets
            // `prefix`, so a second dimension is appended without parentheses. Modifiers directly
            // before an array or function code are refused.
            return mods.empty() && type(wrap(inner, prefix) + "[" + n + "]", false, k, out);
        }
        case kFunction: {
            ++k;
            std::string params;
            if (!parameter_list(k, true, params)) return false;
            ++k;   // the "_" before the return type
            // The return type is decoded last, around the finished declarator: `PFi_v` passes
            // `(*)(int)` down and ends as `void(*)(int)`.
            return mods.empty() && type(wrap(inner, prefix) + "(" + params + ")", false, k, out);
        }
        default:
            return false;
        }
    }
};

} // namespace

// On failure `out` is left empty. It is cleared before `name` is read, so `name` must not be a
// view into `out`.
int lk_decode_cpp_name(std::string_view name, std::string& out) {
    out.clear();
    Decoder d(name);
    std::string text;
    if (!d.decode(text)) return kCppFail;
    out = text;
    return kCppOk;
}

// A name that does not decode is returned unchanged, so callers can pass ordinary symbols as well.
std::string lk_cpp_display_name(std::string_view name) {
    std::string out;
    if (lk_decode_cpp_name(name, out) == kCppOk) return out;
    return std::string(name);
}
