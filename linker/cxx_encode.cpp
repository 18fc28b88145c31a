// Encoding of quoted C++ declarations into encoded names: a scanner over the
// declaration text and a recursive-descent parser of the declaration syntax
// whose actions build the encoded text.
#include "linker/run.h"
#include "linker/cxx_names.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Token kinds. 1-12 take part in the type-word rules.
enum Kind : int {
    // The order matters: type_specifiers takes a token as a type word when its kind lies between
    // kChar and kVolatile, so a new type word has to go inside that range and a kind of another
    // sort outside it.
    kChar = 1, kShort, kInt, kLong, kSigned, kUnsigned, kFloat, kDouble, kVoid,
    // The word table has no entry of kind kClassName. type_specifiers assigns it to class names
    // and enums alike, so that action can treat both as one word.
    kClassName, kConst, kVolatile,
    // kEnd stands both for a written ";" and for the end of the text, told apart by an empty token
    // text. kOther is a character the table does not know; no rule of the parser takes it, so it
    // makes the declaration fail.
    kOperator = 13, kNew, kDelete, kEnum, kIdent, kNumber, kSymbol, kEnd, kOther
};

// For operators the code has the form "___xx__", from which operator_name cuts the middle part;
// for type words it goes into the type text unchanged.
struct Word {
    const char* text;
    const char* code;
    int kind;
};

// Words and symbols of the scanner with the text each stands for.
constexpr Word kCodes[] = {
    {"char", "c", kChar}, {"short", "s", kShort}, {"int", "i", kInt},
    {"long", "l", kLong}, {"signed", "S", kSigned}, {"unsigned", "U", kUnsigned},
    {"float", "f", kFloat}, {"double", "d", kDouble}, {"void", "v", kVoid},
    {"const", "C", kConst}, {"volatile", "V", kVolatile}, {"operator", "___op", kOperator},
    {"new", "___nw__", kNew}, {"delete", "___dl__", kDelete}, {"enum", "m", kEnum},
    {"[", "A", kSymbol}, {"]", "_", kSymbol}, {"(", "F", kSymbol},
    {")", "", kSymbol}, {"...", "e", kSymbol}, {"::", "", kSymbol},
    {"::*", "M", kSymbol}, {",", "___cm__", kSymbol}, {"~", "___co__", kSymbol},
    {"*", "___ml__", kSymbol}, {"&", "___ad__", kSymbol}, {"=", "___as__", kSymbol},
    {"==", "___eq__", kSymbol}, {"->", "___rf__", kSymbol}, {"+", "___pl__", kSymbol},
    {"++", "___pp__", kSymbol}, {"+=", "___apl__", kSymbol}, {"-", "___mi__", kSymbol},
    {"--", "___mm__", kSymbol}, {"-=", "___ami__", kSymbol}, {"*=", "___amu__", kSymbol},
    {"/", "___dv__", kSymbol}, {"/=", "___adv__", kSymbol}, {"%", "___md__", kSymbol},
    {"%=", "___amd__", kSymbol}, {"^", "___er__", kSymbol}, {"^=", "___aer__", kSymbol},
    {"<", "___lt__", kSymbol}, {"<=", "___le__", kSymbol}, {"<<", "___ls__", kSymbol},
    {"<<=", "___als__", kSymbol}, {">", "___gt__", kSymbol}, {">=", "___ge__", kSymbol},
    {">>", "___rs__", kSymbol}, {">>=", "___ars__", kSymbol}, {"!", "___nt__", kSymbol},
    {"!=", "___ne__", kSymbol}, {"&=", "___aad__", kSymbol}, {"&&", "___aa__", kSymbol},
    {"->*", "___rm__", kSymbol}, {"||", "___oo__", kSymbol}, {"|=", "___aor__", kSymbol},
    {"|", "___or__", kSymbol}, {";", "", kEnd},
};

// Pool limits of one encoding.
constexpr int kNodeLimit = 500;
// Counts bytes over the whole encoding, and nothing is given back when a piece is dropped.
constexpr std::size_t kStringLimit = 10000;
constexpr std::size_t kIdentifierLimit = 256;

// A token left at its defaults is the end marker: kind kEnd and no text. Identifiers and numbers
// leave code empty.
struct Token {
    int kind = kEnd;
    std::string text;
    std::string code;
};

struct Overflow {};

bool is_ident_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One encoding: tokens, pool accounting and the parser.
class Encoder {
public:
    // The view is kept, so the characters must outlive run. Counters and tokens are not reset, so
    // one Encoder serves one encoding.
    explicit Encoder(std::string_view text) : text_(text) {}

    // kCppOk, kCppFail or kCppPoolOverflow.
    int run(std::string& out) {
        // The scan gives up when a pool limit is passed. Unknown characters do not stop it; they
        // become tokens for the parser to reject.
        if (!scan()) return nodes_ > kNodeLimit || strings_ > kStringLimit ? kCppPoolOverflow : kCppFail;
        std::string result;
        if (!declaration(result)) {
            // Passing a limit does not stop the parser at once, so a failed parse with overflow_
            // set is reported as a pool overflow rather than as a bad declaration.
            return overflow_ ? kCppPoolOverflow : kCppFail;
        }
        // Even a complete parse may have passed a limit, because made does not look at the answer
        // of account.
        if (overflow_) return kCppPoolOverflow;
        out = result;
        return kCppOk;
    }

private:
    std::string_view text_;
    // After a complete scan the last element is the end marker, which peek relies on.
    std::vector<Token> toks_;
    // Index of the next token. Lookahead saves it, moves it and puts it back.
    std::size_t pos_ = 0;
    int nodes_ = 0;
    std::size_t strings_ = 0;
    // Once set it stays set, as both counters only grow.
    bool overflow_ = false;

    // Every token and every piece of text built takes a node and room in the
    // string pool.
    bool account(std::size_t bytes) {
        // Example: the identifier Foo costs one node and 4 bytes, a keyword or symbol one node and
        // 1 byte. Node 500 is still accepted, node 501 sets overflow_.
        ++nodes_;
        strings_ += bytes + 1;
        if (nodes_ > kNodeLimit || strings_ > kStringLimit) overflow_ = true;
        return !overflow_;
    }
    std::string made(std::string s) {
        account(s.size());
        return s;
    }

    bool scan() {
        std::size_t i = 0;
        while (true) {
            while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r'))
                ++i;
            Token t;
            // A NUL character ends the text just as its real end does. The marker pushed here is
            // not charged to the pools.
            if (i >= text_.size() || text_[i] == '\0') {
                toks_.push_back(t);
                return true;
            }
            char c = text_[i];
            if (is_ident_start(c)) {
                std::size_t j = i;
                while (j < text_.size() && (is_ident_start(text_[j]) || is_digit(text_[j]))) ++j;
                t.text = std::string(text_.substr(i, j - i));
                i = j;
                if (t.text.size() > kIdentifierLimit) {
                    // Too long: dropped and taken as the end of the input.
                    toks_.push_back(Token{});
                    return true;
                }
                t.kind = kIdent;
                // Keywords match as whole words, so "int" is a type word while "integer" stays an
                // identifier.
                for (const Word& w : kCodes) {
                    if (w.kind != kSymbol && w.kind != kOther && w.kind != kEnd && t.text == w.text) {
                        t.kind = w.kind;
                        t.code = w.code;
                        break;
                    }
                }
                if (!account(t.kind == kIdent ? t.text.size() : 0)) return false;
                toks_.push_back(t);
                continue;
            }
            if (is_digit(c)) {
                std::size_t j = i;
                while (j < text_.size() && is_digit(text_[j])) ++j;
                t.kind = kNumber;
                t.text = std::string(text_.substr(i, j - i));
                i = j;
                if (!account(t.text.size())) return false;
                toks_.push_back(t);
                continue;
            }
            // The longest symbol of the table that matches here.
            const Word* best = nullptr;
            // Example: at ">>=" the entries ">", ">=", ">>" and ">>=" all match and the last one
            // wins whatever the table order. In the same way "::*" is one token, which is how a
            // pointer to member is told from a qualified name.
            std::size_t best_len = 0;
            for (const Word& w : kCodes) {
                if (w.kind != kSymbol && w.kind != kEnd) continue;
                std::string_view wt(w.text);
                // substr clips at the end of the text, so a symbol longer than what is left just
                // compares unequal.
                if (wt.size() > best_len && text_.substr(i, wt.size()) == wt) {
                    best = &w;
                    best_len = wt.size();
                }
            }
            if (best) {
                t.kind = best->kind;
                t.text = best->text;
                t.code = best->code;
                i += best_len;
            } else {
                t.kind = kOther;
                t.text = std::string(1, c);
                ++i;
            }
            if (!account(0)) return false;
            toks_.push_back(t);
        }
    }

    // Looking past the last token gives the end marker again, so callers need no bounds check. The
    // reference stays valid while parsing, since toks_ no longer changes then.
    const Token& peek(std::size_t ahead = 0) const {
        std::size_t k = pos_ + ahead;
        return k < toks_.size() ? toks_[k] : toks_.back();
    }
    bool is_sym(const Token& t, const char* s) const { return t.kind == kSymbol && t.text == s; }
    bool accept_sym(const char* s) {
        if (is_sym(peek(), s)) {
            ++pos_;
            return true;
        }
        return false;
    }

    // One part gives length and name, "3Foo"; several give a counted list, so A::B becomes
    // "Q2__1A1B". Callers pass at least one part.
    static std::string class_code(const std::vector<std::string>& parts) {
        if (parts.size() == 1) return std::to_string(parts[0].size()) + parts[0];
        std::string s = "Q" + std::to_string(parts.size()) + "__";
        for (const auto& p : parts) s += std::to_string(p.size()) + p;
        return s;
    }

    // identifier { "::" identifier }, stopping before "::" followed by
    // anything but an identifier.
    bool qualified_name(std::vector<std::string>& parts) {
        if (peek().kind != kIdent) return false;
        parts.push_back(peek().text);
        ++pos_;
        // Both tokens are checked before either is taken. For Foo::~Foo or Foo::operator+ the "::"
        // therefore stays unread, and declaration uses it to recognise these two forms.
        while (is_sym(peek(), "::") && peek(1).kind == kIdent) {
            parts.push_back(peek(1).text);
            pos_ += 2;
        }
        return true;
    }

    // cv-list: "C" and "V" codes in the order written.
    std::string cv_list() {
        std::string s;
        while (peek().kind == kConst || peek().kind == kVolatile) {
            s += peek().code;
            ++pos_;
        }
        return s;
    }

    // Type-specifier list through the type-word table.
    bool type_specifiers(std::string& code) {
        // Holds the words accepted so far. Each new word is judged by combine against the last one
        // alone, so the written order counts: "unsigned long int" gives "Ul", while "long
        // unsigned" is refused.
        std::vector<std::pair<int, std::string>> words;   // kind, code
        while (true) {
            const Token& t = peek();
            int kind;
            std::string wcode;
            if (t.kind >= kChar && t.kind <= kVolatile && t.kind != kClassName) {
                kind = t.kind;
                wcode = t.code;
                ++pos_;
            } else if (t.kind == kEnum) {
                // The enum takes a single identifier and counts as a class name from here on:
                // "enum Color" gives "m5Color".
                if (peek(1).kind != kIdent) return false;
                kind = kClassName;
                wcode = "m" + class_code({peek(1).text});
                pos_ += 2;
            } else if (t.kind == kIdent) {
                // A class name, unless the qualified name introduces a
                // pointer to member ("C::*").
                std::size_t save = pos_;
                std::vector<std::string> parts;
                qualified_name(parts);
                if (is_sym(peek(), "::*")) {
                    // The name belongs to the declarator, so it is given back for pointer_operator
                    // to read. In "int Foo::*" the type ends after int.
                    pos_ = save;
                    break;
                }
                kind = kClassName;
                wcode = class_code(parts);
            } else {
                break;
            }
            // This also refuses named parameters: in "int x" the x is read as a class name, and
            // nothing may follow int but short or long.
            if (!combine(words, kind, wcode)) return false;
        }
        // A list without any type word is refused, as in f(*).
        if (words.empty()) return false;
        // One-word endings: const, volatile and unsigned alone mean int.
        int last = words.back().first;
        // Examples: "unsigned" gives "Ui" and "const" gives "Ci". A lone "signed" is replaced
        // rather than completed, so it gives plain "i", the same code as int.
        if (last == kConst || last == kVolatile || last == kUnsigned)
            words.push_back({kInt, "i"});
        else if (last == kSigned)
            words.back() = {kInt, "i"};
        code.clear();
        for (const auto& w : words) code += w.second;
        code = made(code);
        return true;
    }

    // What a new word does to the list: refuse it, ignore it, let it take the place of the last
    // word, add it, or merge long and double into one code.
    enum Action { kError, kKeep, kReplace, kAppend, kLongDouble };

    // Decides by the last word kept (there) and the new one (follows). The replace and keep cases
    // make spellings of one type agree: "long int", "int long" and "signed long" all become "l",
    // as the encoded names must match for equal types.
    static Action action(int there, int follows) {
        auto is_cv = [](int k) { return k == kConst || k == kVolatile; };
        if (is_cv(there)) {
            // Qualifiers may be followed by any type word except void, and by further qualifiers.
            return follows == kVoid ? kError : kAppend;
        }
        switch (there) {
        case kShort:
            return follows == kInt ? kKeep : kError;
        case kInt:
            return (follows == kShort || follows == kLong) ? kReplace : kError;
        case kLong:
            if (follows == kInt) return kKeep;
            if (follows == kDouble) return kLongDouble;
            return kError;
        case kSigned:
            // signed survives in front of char alone, giving "Sc"; before short, int and long it
            // adds nothing and is replaced.
            if (follows == kChar) return kAppend;
            if (follows == kShort || follows == kInt || follows == kLong) return kReplace;
            return kError;
        case kUnsigned:
            if (follows == kChar || follows == kShort || follows == kInt || follows == kLong) return kAppend;
            return kError;
        // char, float, double, void and class names end the list, so a qualifier written after the
        // type, as in "char const", is refused.
        default:
            return kError;
        }
    }

    static bool combine(std::vector<std::pair<int, std::string>>& words, int kind, const std::string& code) {
        if (words.empty()) {
            words.push_back({kind, code});
            return true;
        }
        switch (action(words.back().first, kind)) {
        case kError:
            return false;
        case kKeep:
            return true;
        case kReplace:
            words.back() = {kind, code};
            return true;
        case kAppend:
            words.push_back({kind, code});
            return true;
        case kLongDouble:
            // The pair becomes one word of kind kDouble, so nothing can follow it.
            words.back() = {kDouble, "r"};
            return true;
        }
        return false;
    }

    // A declarator is kept as the operations it applies to the type it
    // declares: applying it to T gives the whole type.
    struct Suffix {
        bool function = false;
        std::string code;   // array: "A" n "_"; function: cv codes + "F" + parameters
    };
    // inner is a vector because the type is still incomplete at that point and cannot hold itself
    // by value.
    struct Declarator {
        std::vector<std::string> prefixes;   // pointer operators, first written first
        std::vector<Suffix> suffixes;        // arrays and parameter lists in written order
        std::vector<Declarator> inner;       // parenthesised declarator (0 or 1)
    };

    // Works from the base type outwards to the name: pointer operators, then suffixes, then the
    // parenthesised part. Example: for "char *(*)(int)" the text grows from "c" to "Pc", "Fi_Pc"
    // and at last "PFi_Pc".
    std::string apply(const Declarator& d, std::string type) {
        // Each operator goes in front of the text so far, so the last written ends up outermost:
        // "int *&" gives "RPi".
        for (const auto& p : d.prefixes) type = p + type;
        // The suffix nearest the name binds last: T x[2][3] is A2_A3_T.
        for (auto it = d.suffixes.rbegin(); it != d.suffixes.rend(); ++it)
            type = it->function ? it->code + "_" + type : it->code + type;
        type = made(type);
        // The parenthesised part sits closest to the name, so it must see the type with all outer
        // suffixes: "int (*)[3]" is "PA3_i", a pointer to an array.
        if (!d.inner.empty()) type = apply(d.inner[0], type);
        return type;
    }

    // Pointer operator: "*" [cv], "&" [cv], or qualified-name "::*" [cv].
    bool pointer_operator(std::string& code) {
        if (accept_sym("*")) {
            // Qualifiers after the star belong to the pointer and come before its code: "char
            // *const" gives "CPc", while "const char *" gives "PCc".
            code = cv_list() + "P";
            return true;
        }
        if (accept_sym("&")) {
            code = cv_list() + "R";
            return true;
        }
        if (peek().kind == kIdent) {
            std::size_t save = pos_;
            std::vector<std::string> parts;
            qualified_name(parts);
            if (accept_sym("::*")) {
                code = cv_list() + "M" + class_code(parts);
                return true;
            }
            // A plain name is no pointer operator, so it is put back unread.
            pos_ = save;
        }
        return false;
    }

    // Pure lookahead: pos_ is the same afterwards, and nothing is charged to the pools.
    bool starts_pointer_operator() {
        if (is_sym(peek(), "*") || is_sym(peek(), "&")) return true;
        if (peek().kind != kIdent) return false;
        std::size_t save = pos_;
        std::vector<std::string> parts;
        qualified_name(parts);
        bool yes = is_sym(peek(), "::*");
        pos_ = save;
        return yes;
    }

    // "(" starts a parenthesised declarator when a pointer operator, "(" or
    // "[" follows it.
    bool paren_declarator_follows() {
        if (!is_sym(peek(), "(")) return false;
        std::size_t save = pos_;
        ++pos_;
        bool yes = starts_pointer_operator() || is_sym(peek(), "(") || is_sym(peek(), "[");
        pos_ = save;
        return yes;
    }

    // Abstract declarator (possibly empty).
    bool abstract_declarator(Declarator& d) {
        std::string code;
        while (starts_pointer_operator()) {
            if (!pointer_operator(code)) return false;
            d.prefixes.push_back(made(code));
        }
        // A parameter list is accepted only after a parenthesised declarator or an array suffix.
        // Otherwise the "(" stays unread and the caller fails on it.
        bool direct = false;
        if (paren_declarator_follows()) {
            ++pos_;
            Declarator inner;
            if (!abstract_declarator(inner)) return false;
            // Parentheses around nothing are refused, as in "int (())".
            if (inner.prefixes.empty() && inner.suffixes.empty() && inner.inner.empty()) return false;
            if (!accept_sym(")")) return false;
            d.inner.push_back(inner);
            direct = true;
        }
        while (true) {
            if (accept_sym("[")) {
                std::string n;
                if (peek().kind == kNumber) {
                    n = peek().text;
                    ++pos_;
                }
                if (!accept_sym("]")) return false;
                // "[3]" gives "A3_" and "[]" gives "A_". The size must be a plain number, not an
                // expression.
                d.suffixes.push_back({false, made("A" + n + "_")});
                direct = true;
            } else if (direct && accept_sym("(")) {
                std::string params;
                if (!parameter_list(params)) return false;
                if (!accept_sym(")")) return false;
                // Qualifiers after the list belong to the member function: "int (Foo::*)(int)
                // const" becomes "M3FooCFi_i".
                std::string cv = cv_list();
                d.suffixes.push_back({true, made(cv + "F" + params)});
            } else {
                break;
            }
        }
        return true;
    }

    // One parameter: type-specifier list and an optional abstract declarator.
    bool parameter(std::string& code) {
        std::string base;
        if (!type_specifiers(base)) return false;
        Declarator d;
        if (!abstract_declarator(d)) return false;
        code = apply(d, base);
        return true;
    }

    // parameter-list: empty, "...", parameters, parameters "...",
    // parameters "," "...". Repeated parameters become T<n> within the list.
    bool parameter_list(std::string& code) {
        std::vector<std::string> seen;
        code.clear();
        if (is_sym(peek(), ")")) {
            // An empty list and "(void)" both give "v", so f() and f(void) get the same name. The
            // ")" is left for the caller.
            code = "v";
            return true;
        }
        if (accept_sym("...")) {
            code = "e";
            return true;
        }
        while (true) {
            std::string p;
            if (!parameter(p)) return false;
            std::string written = p;
            // Compares finished parameter texts, and n is the position of the first equal one,
            // counted from 1: (char,int,char) gives "ciT1".
            for (std::size_t k = 0; k < seen.size(); ++k) {
                if (seen[k] == p) {
                    written = "T" + std::to_string(k + 1);
                    break;
                }
            }
            // The full text is stored even when T<n> was written, so a third char still refers to
            // the first: "cT1T1".
            seen.push_back(p);
            code += written;
            if (accept_sym(",")) {
                if (accept_sym("...")) {
                    code += "e";
                    break;
                }
                // Another parameter must follow the comma, so a trailing comma fails in parameter.
                continue;
            }
            if (accept_sym("...")) {
                code += "e";
            }
            break;
        }
        // A leading void is accepted as the sole parameter but not with others after it.
        if (seen.size() > 1 && seen[0] == "v") return false;
        code = made(code);
        return true;
    }

    // operator-name after "operator": the name part ("_pl", "_cl", "_opi" ...).
    bool operator_name(std::string& name) {
        const Token& t = peek();
        auto strip = [](const std::string& c) {   // "___pl__" -> "_pl"
            // Drops three characters in front and two behind: "___apl__" has 8, so 3 are kept and
            // the result is "_apl".
            return "_" + c.substr(3, c.size() - 5);
        };
        if (t.kind == kSymbol) {
            // "()" and "[]" need two tokens and fixed names, since the table codes of "(" and "["
            // serve types.
            if (t.text == "(") {
                ++pos_;
                if (!accept_sym(")")) return false;
                name = "_cl";
                return true;
            }
            if (t.text == "[") {
                ++pos_;
                if (!accept_sym("]")) return false;
                name = "_vc";
                return true;
            }
            // Symbols without an operator code, such as "::" or "...", fail this test. The length
            // test keeps the count in strip above zero.
            if (t.code.size() > 5 && t.code.compare(0, 3, "___") == 0) {
                ++pos_;
                name = strip(t.code);
                return true;
            }
            return false;
        }
        if (t.kind == kNew || t.kind == kDelete) {
            bool is_new = t.kind == kNew;
            ++pos_;
            if (is_sym(peek(), "[") && is_sym(peek(1), "]")) {
                pos_ += 2;
                name = is_new ? "_nwvc" : "_dlvc";
            } else {
                name = is_new ? "_nw" : "_dl";
            }
            return true;
        }
        // Conversion: a type-specifier list and an optional pointer operator.
        std::string type;
        if (!type_specifiers(type)) return false;
        // At most one pointer operator is taken: "operator char*" gives "_opPc", and a second star
        // would be left over and fail the end check in declaration.
        if (starts_pointer_operator()) {
            std::string p;
            if (!pointer_operator(p)) return false;
            type = p + type;
        }
        name = "_op" + type;
        return true;
    }

    bool declaration(std::string& result) {
        std::string name;
        std::string cls;   // encoded class, or empty
        // An operator outside any class leaves cls empty.
        if (peek().kind == kOperator) {
            ++pos_;
            if (!operator_name(name)) return false;
        } else {
            std::vector<std::string> parts;
            if (!qualified_name(parts)) return false;
            std::string last = parts.back();
            if (is_sym(peek(), "::") && is_sym(peek(1), "~")) {
                pos_ += 2;
                // The name after "~" must repeat the last class name.
                if (peek().kind != kIdent || peek().text != parts.back()) return false;
                ++pos_;
                name = "_dt";
                cls = class_code(parts);
            } else if (is_sym(peek(), "::") && peek(1).kind == kOperator) {
                pos_ += 2;
                if (!operator_name(name)) return false;
                cls = class_code(parts);
            } else if (parts.size() >= 2) {
                std::vector<std::string> owner(parts.begin(), parts.end() - 1);
                cls = class_code(owner);
                // Two equal last parts mean a constructor: A::Foo::Foo gives name "_ct" and class
                // "Q2__1A3Foo".
                name = parts.size() >= 2 && parts[parts.size() - 2] == last ? "_ct" : last;
            } else {
                name = last;
            }
        }
        result = "__" + name + "__" + cls;
        // Without a parameter list the name is that of a data item and ends after the class:
        // Foo::count gives "__count__3Foo".
        if (accept_sym("(")) {
            std::string params;
            if (!parameter_list(params)) return false;
            if (!accept_sym(")")) return false;
            std::string cv = cv_list();
            result += cv + "F" + params;
        }
        // The text may end with one end token.
        if (peek().kind == kEnd && !peek().text.empty()) ++pos_;
        // The end marker has no text, so a second ";" or any leftover token is refused here.
        if (peek().kind != kEnd || !peek().text.empty()) return false;
        result = made(result);
        return true;
    }
};

} // namespace

// out is emptied first, so it stays empty on each failure, and text must not view the characters
// of out. A text over the length limit is a plain failure, not a pool overflow.
int lk_encode_cpp_name(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() > kCppMaxDeclaration) return kCppFail;
    Encoder e(text);
    return e.run(out);
}
