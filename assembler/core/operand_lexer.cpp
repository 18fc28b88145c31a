// The operand lexer: cuts operand text into tokens, checks their order,
// converts constants, turns names into elements, runs the operator
// precedence parser, and classifies each operand part into the pattern bytes
// of its addressing form.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/expr.h"
#include "assembler/core/expr_internal.h"
#include "assembler/core/symbols.h"
#include "host/name_hash.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// ---------------------------------------------------------------- characters
enum : std::uint8_t { CB_DIRECTIVE = 0x40, CB_INSN = 0x80, CB_OPERATOR = 0x20 };

// The mask gives, per character, the modes in which it ends a token. "#", ":", ";" and "@" carry
// only the instruction bit, so in a directive operand they are ordinary token characters. Codes up
// to 32 and "," end a token in both modes, and so do the arithmetic signs.
constexpr std::uint8_t char_bits_of(unsigned c)
{
    if (c <= 32) return 0xC0;
    switch (c) {
    case '#': case ':': case ';': case '@': return 0x80;
    case ',': return 0xC0;
    case '&': case '(': case ')': case '*': case '+': case '-': case '/': case '~': case '|':
        return 0xE0;
    default: return 0;
    }
}

constexpr auto kCharBits = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = char_bits_of(c);
    return t;
}();

// The cast matters where char is signed: a byte above 127 would otherwise become a negative index
// into the table.
std::uint8_t char_bits(char ch) { return kCharBits[static_cast<unsigned char>(ch)]; }

bool blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_letter(char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// ---------------------------------------------------------------- token order
enum Cat {
    // Each value is used as a shift count in bit(), so the enum has to stay below 32 entries for a
    // set of categories to fit in one unsigned.
    C_START, C_HASH, C_AND, C_LP, C_RP, C_MUL, C_PLUS, C_COMMA, C_MINUS, C_DIV,
    C_COLON, C_AT, C_OR, C_TILDE, C_NUM, C_SYM, C_REG, C_REGX, C_SIZEOF, C_WORD, C_END,
};

constexpr unsigned bit(Cat c) { return 1u << c; }

// Categories after which an operand (or a unary operator) is expected.
constexpr unsigned kOperandExpected =
    bit(C_START) | bit(C_HASH) | bit(C_AND) | bit(C_LP) | bit(C_MUL) | bit(C_PLUS) |
    bit(C_MINUS) | bit(C_DIV) | bit(C_COLON) | bit(C_AT) | bit(C_OR) | bit(C_TILDE) |
    bit(C_WORD) | bit(C_COMMA);
// Categories that end a complete value. After one of them "+", "-" and "~" are read as binary
// signs; a closing parenthesis counts because the group before it is a value.
constexpr unsigned kValueBefore = bit(C_RP) | bit(C_NUM) | bit(C_SYM);

// 0 refused, 1 accepted (binary where that matters), 2 accepted as unary.
int sequence_ok(Cat tok, Cat prev)
{
    // The token before is turned into a one-bit set, so each rule below is a single test against
    // the set of categories that may stand before the new token.
    unsigned p = bit(prev);
    switch (tok) {
    case C_HASH: return p & bit(C_START) ? 1 : 0;
    case C_AND: case C_OR: case C_DIV: return p & kValueBefore ? 1 : 0;
    case C_MUL: return p & (kValueBefore | bit(C_REG)) ? 1 : 0;
    case C_PLUS: case C_TILDE:
        // The same sign has two readings: "4+2" finds C_NUM before it and gives 1, while "+2"
        // finds C_START and gives 2. A register before it also gives 1, which is how the trailing
        // sign of "er0+" becomes an ordinary addition sign.
        if (p & (kValueBefore | bit(C_REG))) return 1;
        return p & kOperandExpected ? 2 : 0;
    case C_MINUS:
        if (p & (kValueBefore | bit(C_REG) | bit(C_REGX))) return 1;
        return p & kOperandExpected ? 2 : 0;
    case C_SIZEOF: case C_WORD:
        // C_SIZEOF is itself missing from kOperandExpected, so after such a word only a name
        // passes, through the C_SYM rule. C_WORD is in the set, so a parenthesis, a number or
        // another prefix may follow it.
        return p & kOperandExpected ? 2 : 0;
    case C_LP: return p & kOperandExpected ? 1 : 0;
    case C_RP: return p & (bit(C_LP) | kValueBefore | bit(C_REG) | bit(C_REGX)) ? 1 : 0;
    case C_COMMA: case C_END:
        // C_PLUS is let through because a post-increment register ends in "+", as in "@er0+".
        return p & (kValueBefore | bit(C_PLUS) | bit(C_REG) | bit(C_REGX)) ? 1 : 0;
    case C_COLON: return p & (kValueBefore | bit(C_PLUS) | bit(C_REG)) ? 1 : 0;
    case C_AT: return p & (bit(C_START) | bit(C_LP) | bit(C_COMMA) | bit(C_AT)) ? 1 : 0;
    case C_NUM: return p & kOperandExpected ? 1 : 0;
    case C_SYM: return p & (kOperandExpected | bit(C_SIZEOF)) ? 1 : 0;
    case C_REG:
        // A register may follow "-" but not "+" or "*". That leaves room for pre-decrement and for
        // the "er0-er1" range, and refuses "2+er0" by order alone.
        return p & (bit(C_START) | bit(C_LP) | bit(C_COMMA) | bit(C_MINUS) | bit(C_AT)) ? 1 : 0;
    case C_REGX:
        return p & (bit(C_START) | bit(C_LP) | bit(C_COMMA) | bit(C_MINUS)) ? 1 : 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------- precedence
constexpr int kOpStack = 501;

// A higher level binds tighter. Unary operators, parentheses and the end mark have level 0, which
// is what binary_class tests.
int level(std::uint8_t c)
{
    switch (c) {
    case OP_AND: return 2;
    case OP_MUL: case OP_DIV: return 4;
    case OP_ADD: case OP_SUB: return 3;
    case OP_XOR: case OP_OR: return 1;
    default: return 0;
    }
}
bool binary_class(std::uint8_t c) { return level(c) != 0; }

// Action of the precedence matrix: 1 push, 2 reduce, 3 pop "(", 4 reset, 0 nothing.
int matrix(std::uint8_t in, int top)
{
    // A "(" still on the stack at the end stops the flush and stays there; finish_part sees the
    // stack is not empty and reports it.
    if (in == OP_END) return top < 0 ? 4 : (top == OP_LPAREN ? 0 : 2);
    if (in == OP_LPAREN) return 1;
    if (in == OP_RPAREN) return top < 0 ? 0 : (top == OP_LPAREN ? 3 : 2);
    if (binary_class(in)) {
        if (top < 0 || top == OP_LPAREN) return 1;
        auto t = static_cast<std::uint8_t>(top);
        // Only a tighter operator is stacked on top of a waiting one; equal levels reduce first
        // and so group from the left. "2+3*4" pushes "*" over "+" and yields 2 3 4 * +, while
        // "8-3-2" emits the first "-" before the second is pushed and yields 8 3 - 2 -.
        if (binary_class(t)) return level(t) < level(in) ? 1 : 2;
        // A waiting unary operator is emitted before any binary one is pushed, so "-2+3" gives 2
        // NEG 3 + and the sign applies to the 2 alone.
        return 2;
    }
    // Prefix operators are pushed whatever lies below them, because their operand has not been
    // read yet. They leave the stack when a later binary sign, ")" or the end comes in.
    return 1;
}

bool register_type(std::uint8_t t) { return (t >= 13 && t <= 27) || t == ET_REGLIST; }

// Element lists of operand parts that were cleared, kept empty for the next
// parts so that their storage is used again.

// Parses that depend on their text alone are kept by text and handed out
// again without running the parser: instruction operands made only of
// register names and the signs "@", "+" and "-" (the commonest operand
// forms; their meaning depends on the CPU type too), and directive operands
// made only of constants and operators (their meaning depends on the radix
// and the field size too). Only a parse without any message, symbol or "$"
// is kept.
struct KeptParses {
    static constexpr std::size_t kSlots = 256;
    static constexpr std::size_t kMaxText = 15;
    struct Slot {
        char text[kMaxText] = {};
        std::uint8_t length = 0;          // 0: empty
        std::uint8_t mode = 0;
        std::uint8_t cpu = 0;
        std::uint8_t radix = 0;
        std::uint8_t field_size = 0;
        std::uint8_t pos_offset = 0;      // of the part's text
        char first = 0;
        OperandDesc part;                 // its pos is not kept
    };
    // Each key has exactly one slot, chosen by its hash, and a new parse overwrites what was
    // there. A collision costs only a repeated parse, since find compares the whole key.
    std::array<Slot, kSlots> slots;

    static bool register_char(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
               c == '+' || c == '-';
    }
    // Length of the instruction operand text that a kept parse could cover:
    // the characters above, followed by "," or the end; 0 when there is none.
    static std::size_t register_key_length(std::string_view text)
    {
        // The loop may count one character past kMaxText, so that a text of 16 or more key
        // characters is told apart from one of exactly 15 and refused.
        std::size_t n = 0;
        while (n < text.size() && n <= kMaxText && register_char(text[n])) ++n;
        if (n == 0 || n > kMaxText) return 0;
        return n == text.size() || text[n] == ',' ? n : 0;
    }
    static std::size_t index(int mode, std::string_view key)
    {
        // The mode is mixed into the start value, so the same text read as a directive operand and
        // as an instruction operand normally lands in different slots. The shift folds the high
        // half of the hash into the low bits that the remainder uses.
        const std::uint32_t h = host::hash_more(host::kHashStart ^ static_cast<std::uint32_t>(mode), key);
        return (h ^ (h >> 16)) % kSlots;
    }
    // Returns the slot only when the text and every setting the parse depended on agree: mode,
    // CPU, radix and field size. The lengths are compared before memcmp, which bounds the
    // comparison.
    Slot* find(const AsRun& as, int mode, int field_size, std::string_view key)
    {
        Slot& s = slots[index(mode, key)];
        if (s.length == 0 || s.length != key.size() || s.mode != mode || s.cpu != as.cpu.code ||
            s.radix != as.status.radix || s.field_size != field_size || std::memcmp(s.text, key.data(), key.size()) != 0)
            return nullptr;
        return &s;
    }
    void keep(const AsRun& as, int mode, int field_size, std::string_view key, char first, const OperandDesc& part,
              std::size_t pos_offset)
    {
        // Callers must have limited the key to 1 to kMaxText characters: the copy makes no check
        // of its own, and a length of 0 would mark the slot empty.
        Slot& s = slots[index(mode, key)];
        std::memcpy(s.text, key.data(), key.size());
        s.length = static_cast<std::uint8_t>(key.size());
        s.mode = static_cast<std::uint8_t>(mode);
        s.cpu = as.cpu.code;
        s.radix = as.status.radix;
        s.field_size = static_cast<std::uint8_t>(field_size);
        s.pos_offset = static_cast<std::uint8_t>(pos_offset);
        s.first = first;
        s.part = part;
        // The pointer refers to the text of this one call, which may be gone when the slot is used
        // again. Whoever takes a kept part must set pos anew from its own text.
        s.part.pos = nullptr;
    }
};
}  // namespace

struct AsLexerPart {
    KeptParses kept;
    std::vector<std::vector<ExprElem>> spare_elems;
    std::vector<std::vector<OperandDesc>> spare_parts;
};
namespace {
AsKeptPart<AsLexerPart> g_kept_lexer;   // its 256 kept parses
}  // namespace
// Releasing the run's handle passes the object to g_kept_lexer, and as_make_part takes one from
// there, so the large table of slots is not simply deleted with the handle.
void AsPartFree::operator()(AsLexerPart* p) const { g_kept_lexer.give(p); }
void as_make_part(AsPart<AsLexerPart>& p) { p.reset(g_kept_lexer.take()); }

namespace {

// True when every element is of one of the kinds a kept parse may hold.
bool kept_kinds_only(const OperandDesc& d, bool registers)
{
    for (const ExprElem& e : d.elems) {
        // Operators pass without a look at their code, since they depend on nothing outside the
        // text; only the operands decide. A symbol, a register list or any other operand type
        // refuses the whole part.
        if (e.kind == EK_OPERATOR) continue;
        if (e.kind != EK_OPERAND) return false;
        const bool ok = registers ? (e.type >= ET_REG_WORD && e.type <= ET_REG_EXT) || (e.type >= ET_CCR && e.type <= ET_MACL)
                                  : (e.type >= ET_BIN && e.type <= ET_HEX) || e.type == ET_CHAR;
        if (!ok) return false;
    }
    return true;
}

// Empties the parts but saves the element storage for new_part. At most 64 lists are held; further
// ones are freed with their part. A list that was moved out has no capacity and is passed over.
void clear_parts(AsRun& as, Operand& op)
{
    for (OperandDesc& d : op.parts) {
        d.elems.clear();
        if (d.elems.capacity() != 0 && as.lexer->spare_elems.size() < 64) as.lexer->spare_elems.push_back(std::move(d.elems));
    }
    op.parts.clear();
}

// ---------------------------------------------------------------- the parser
class Parser {
public:
    Parser(AsRun& run, int mode, std::string_view text, int field_size, AsValue insn_loc)
        : as(run), mode_(mode), text_(text), field_size_(field_size), insn_loc_(insn_loc) {}

    std::uint16_t run(Operand& op, std::size_t& used);
    bool symbol_seen() const { return symbol_seen_; }

private:
    AsRun& as;
    int mode_;
    std::string_view text_;
    int field_size_;
    AsValue insn_loc_;
    std::size_t i_ = 0;
    // Left without initial values so that building a Parser for each operand does not have to
    // clear 501 bytes.
    std::uint8_t ops_[kOpStack];          // only the first opn_ are in use
    int opn_ = 0;
    // Category of the last accepted token. check only reads it; whoever accepts a token must set
    // it, or the next order test runs against the wrong neighbour.
    Cat prev_ = C_START;
    char first_ = 0;
    bool immediate_ = false;
    // Counts "@" over the whole operand and is not lowered again, so both parts of "@(4,er0)" get
    // depth 1 through new_part.
    int at_ = 0;
    std::string parens_;                  // 'A' addressing, 'E' expression
    // True once a ":" was read in the current part, even if its width was not usable; the comma
    // that opens a new part clears it.
    bool width_seen_ = false;
    // True only while the token just read is a unary "-". token_number needs it because 128 fits a
    // signed byte as -128 but not as +128.
    bool after_minus_ = false;
    bool stop_ = false;
    std::uint16_t status_ = 0;
    Operand* op_ = nullptr;
    bool symbol_seen_ = false;            // a name that is no reserved word

    // The reference points into the parts vector and goes stale when new_part grows it, so it must
    // not be held across a comma.
    OperandDesc& part() { return op_->parts.back(); }
    const char* here() const { return text_.data() + i_; }
    std::uint8_t delim_mask() const { return mode_ == PM_INSN ? CB_INSN : CB_DIRECTIVE; }
    bool is_delim(char c) const { return (char_bits(c) & delim_mask()) != 0; }

    // Probe mode stays silent but still records the failure. The main loop in run tests status_,
    // so an error here ends the parse after the current token.
    void error(int number, const char* pos)
    {
        if (mode_ != PM_PROBE) as_expr_report(as, number, pos);
        status_ |= ST_ERROR;
        if (!op_->parts.empty()) part().status |= ST_ERROR;
    }
    void warning(int number, const char* pos, std::uint16_t bits)
    {
        if (mode_ != PM_PROBE) as_expr_report(as, number, pos);
        status_ |= ST_WARNING | bits;
        if (!op_->parts.empty()) part().status |= ST_WARNING | bits;
    }
    bool check(Cat tok, const char* pos, int* how = nullptr)
    {
        // With how, the caller also learns whether the sign is binary (1) or unary (2); it needs
        // this to choose between OP_SUB and OP_NEG, for example.
        int r = sequence_ok(tok, prev_);
        if (how) *how = r;
        if (r == 0) {
            error(101, pos);
            return false;
        }
        return true;
    }

    void new_part(const char* pos)
    {
        op_->parts.emplace_back();
        if (!as.lexer->spare_elems.empty()) {
            part().elems = std::move(as.lexer->spare_elems.back());
            as.lexer->spare_elems.pop_back();
        }
        part().at_depth = static_cast<std::uint8_t>(at_);
        part().pos = pos;
    }
    std::uint8_t context() const
    {
        // Follows "#": once seen, every later element of the operand carries the immediate
        // context.
        return immediate_ ? CTX_IMMEDIATE : CTX_PLAIN;
    }
    void emit(const ExprElem& e) { part().elems.push_back(e); }

    bool prec_step(std::uint8_t cls, const char* pos);
    bool finish_part();
    void classify(OperandDesc& d);
    void token_number(std::string_view tok, const char* pos);
    void token_name(std::string_view tok, const char* pos);
    void token_width(const char* pos);
};

// Feeds one operator class to the precedence stack. Reductions repeat until the matrix asks for
// something else, and each pops one entry, so the loop ends. Popped operators go into the part's
// element list after their operands, which leaves the list in postfix order for the evaluator and
// for classify.
bool Parser::prec_step(std::uint8_t cls, const char* pos)
{
    for (;;) {
        int top = opn_ ? ops_[opn_ - 1] : -1;
        switch (matrix(cls, top)) {
        case 1:
            // Deep nesting or a long chain of prefix signs can fill the stack; the parse then ends
            // with message 407 instead of writing past the array.
            if (opn_ >= kOpStack) {
                if (mode_ != PM_PROBE) as_expr_report(as, 407, pos);
                status_ |= ST_NOMEM | ST_ERROR;
                part().status |= ST_NOMEM | ST_ERROR;
                return false;
            }
            ops_[opn_++] = cls;
            return true;
        case 2: {
            std::uint8_t t = ops_[--opn_];
            // Finds the newest operand, skipping operators already emitted. "2*(er0)" passes the
            // order rules, but when "*" is reduced the newest operand is er0, and only addition,
            // subtraction and the two signs may apply to a register.
            const ExprElem* last = nullptr;
            for (auto it = part().elems.rbegin(); it != part().elems.rend(); ++it)
                if (it->kind == EK_OPERAND) {
                    last = &*it;
                    break;
                }
            if (last && register_type(last->type) && t != OP_ADD && t != OP_SUB &&
                t != OP_NEG && t != OP_PLUS) {
                error(409, pos);
                return false;
            }
            ExprElem e;
            e.kind = EK_OPERATOR;
            e.context = context();
            e.type = 0;
            e.value = AsValue{0, t};
            emit(e);
            continue;
        }
        case 3:
            --opn_;
            return true;
        case 4:
            opn_ = 0;
            return true;
        default:
            return true;
        }
    }
}

// Turns one constant into an operand element. The base comes from the quotes, the prefix or the
// radix in force, as_number_const converts the digits, and then either the size suffix or the
// width of the data field limits the value. Overflow is reported but the element is still emitted,
// so the parse goes on.
void Parser::token_number(std::string_view tok, const char* pos)
{
    // Split off a size suffix at the first "." outside double quotes.
    bool quoted = false;
    std::size_t dot = std::string_view::npos;
    for (std::size_t k = 0; k < tok.size(); ++k) {
        if (tok[k] == '"') quoted = !quoted;
        if (tok[k] == '.' && !quoted) {
            dot = k;
            break;
        }
    }
    std::string_view body = tok.substr(0, dot);
    int kind;
    std::uint8_t type;
    std::string_view digits;
    if (body.size() >= 2 && body[0] == '"') {
        kind = NK_CHAR;
        type = ET_CHAR;
        digits = body;
    } else if (body.size() >= 2 && body[1] == '\'') {
        char p = upper(body[0]);
        // run has already admitted only the letters B, D, H and Q before the quote, so the last
        // branch stands for H.
        kind = p == 'B' ? NK_BIN : p == 'Q' ? NK_OCT : p == 'D' ? NK_DEC : NK_HEX;
        digits = body.substr(2);
        type = static_cast<std::uint8_t>(kind);
    } else {
        // A radix setting outside 1 to 4 falls back to decimal. The numbers of the NK_ kinds
        // double as element types here, so the two enums must agree for these four bases.
        kind = (as.status.radix >= 1 && as.status.radix <= 4) ? int(as.status.radix) : int(NK_DEC);
        type = static_cast<std::uint8_t>(kind);
        digits = body;
    }
    bool minus = after_minus_;
    std::uint32_t v = 0;
    // Only a decimal constant is converted with the minus taken into account; H'80 and its like
    // are bit patterns whose range does not depend on a sign.
    int r = as_number_const(digits, kind, minus && kind == NK_DEC, v);
    if (r == 1 || r == 3) {
        error(101, pos);
        v = 0;
    } else if (r == 2) {
        if (mode_ != PM_PROBE) as_expr_report(as, 402, pos);
        status_ |= ST_OVERFLOW;
        part().status |= ST_OVERFLOW;
    } else if (r == 5) {
        if (mode_ != PM_PROBE) as_expr_report(as, 400, pos);
        status_ |= 0x2000;
        part().status |= 0x2000;
    }
    ExprElem e;
    e.kind = EK_OPERAND;
    e.context = context();
    e.type = type;
    e.size = 4;
    e.unary_minus = minus;
    e.value = AsValue{0, v};
    // The field limit applies only to constants without a suffix, and only for fields of one or
    // two bytes. In a one-byte field decimal 127 passes, 128 passes only after "-", and H'FF
    // passes as a bit pattern.
    if (dot == std::string_view::npos) {
        // Range check by the width of the data field.
        if (field_size_ == 1 || field_size_ == 2) {
            std::int64_t lim = field_size_ == 1 ? 0x7F : 0x7FFF;
            std::uint32_t mask = field_size_ == 1 ? 0xFFu : 0xFFFFu;
            bool ok;
            if (kind == NK_DEC)
                ok = v <= static_cast<std::uint32_t>(lim) || (minus && v == static_cast<std::uint32_t>(lim + 1));
            else
                ok = v <= mask;
            if (!ok) {
                if (mode_ != PM_PROBE) as_expr_report(as, 402, pos);
                status_ |= ST_OVERFLOW;
                part().status |= ST_OVERFLOW;
                // The value is cut to the field after the report: decimal 300 in a one-byte field
                // continues as 300 & 0xFF = 44.
                e.value.lo = v & mask;
            }
        }
    } else {
        std::string_view suf = tok.substr(dot + 1);
        if (suf.empty()) {
            error(101, pos + dot);
        } else if (suf.size() > 1 || (upper(suf[0]) != 'B' && upper(suf[0]) != 'W')) {
            // An unknown or longer suffix is only a warning, and the constant keeps its full value
            // without an explicit size.
            warning(808, pos + dot, ST_SUFFIX_IGNORED);
        } else {
            int size = upper(suf[0]) == 'B' ? 1 : 2;
            std::uint32_t mask = size == 1 ? 0xFFu : 0xFFFFu;
            std::uint32_t top = size == 1 ? 127u : 32767u;
            bool fits;
            bool keep = false;
            if (kind == NK_DEC) {
                fits = v <= top || (minus && v == top + 1);
                // Marks the one magnitude that fits only because of the sign before it, 128 for a
                // byte or 32768 for a word.
                keep = minus && v == top + 1;
            } else {
                // A non-decimal value may also be a negative number written in 32 bits.
                // H'FFFFFF80.B fits, since the high bits are all ones and bit 7 is set;
                // H'FFFFFF7F.B does not, since bit 7 is clear.
                std::uint32_t high = v & ~mask;
                fits = high == 0 || (high == ~mask && (v & (mask ^ (mask >> 1))));
            }
            if (!fits) {
                if (mode_ != PM_PROBE) as_expr_report(as, 836, pos + dot);
                status_ |= ST_OVERFLOW | ST_WARNING;
                part().status |= ST_OVERFLOW | ST_WARNING;
            }
            // In "-128.B" the value stays 128, because the minus is a separate operator that is
            // applied later. Every other value is cut to its size and extended from there.
            if (keep)
                e.value = AsValue::of(v);
            else
                e.value = as_val_extend(v & mask, size);
            e.size = 8;
            part().size = static_cast<std::uint8_t>(size);
            part().size_explicit = true;
        }
    }
    emit(e);
}

// Sorts a name into "$", an operator word, a register, a register alias or a plain symbol. Each
// successful path sets prev_ itself, so the caller does not; each failing path records an error,
// which stops the main loop.
void Parser::token_name(std::string_view tok, const char* pos)
{
    std::size_t dot = tok.find('.');
    std::string_view name = tok.substr(0, dot);
    if (name == "$") {
        if (!check(C_SYM, pos)) return;
        if (dot != std::string_view::npos) {
            error(101, pos + dot);
            return;
        }
        // A probe cannot settle a name, so it gives up here with an error status, before any
        // section is opened or the symbol table is asked. The same exit serves ordinary names
        // below.
        if (mode_ == PM_PROBE) {
            stop_ = true;
            status_ |= ST_ERROR;
            return;
        }
        // Done before the element is built, because "$" takes its value from a current section and
        // none may be open yet.
        as_open_default_section(as);
        ExprElem e = as_dollar_element(as);
        e.context = context();
        emit(e);
        part().marks |= OM_DOLLAR;
        prev_ = C_SYM;
        return;
    }
    NameRecord rec;
    int chk = as_check_symbol_name(as, name.data(), static_cast<int>(name.size()), rec);
    if (chk & 1) {
        error(101, pos);
        return;
    }
    if (chk & 2) warning(800, pos, 0);
    if (mode_ == PM_PROBE) {
        stop_ = true;
        status_ |= ST_ERROR;
        return;
    }
    // Reserved words come back from the same lookup as user symbols, marked by a flag and told
    // apart by their code.
    SymLookup r = as_sym_lookup(as, SYM_USE, rec);
    if (r.result & SYM_RESERVED) {
        std::uint8_t code = r.code;
        if (code == WORD_DOLLAR) {
            token_name("$", pos);
            return;
        }
        // Codes from WORD_HWORD upward are the prefix operator words; this relies on every
        // register code being lower and on WORD_DOLLAR having been dealt with just before.
        if (code >= WORD_HWORD) {
            Cat c = (code == WORD_SIZEOF || code == WORD_STARTOF) ? C_SIZEOF : C_WORD;
            if (!check(c, pos)) return;
            if (dot != std::string_view::npos) {
                error(101, pos + dot);
                return;
            }
            std::uint8_t cls = code == WORD_HIGH ? OP_HIGH : code == WORD_LOW ? OP_LOW
                             : code == WORD_HWORD ? OP_HWORD : code == WORD_LWORD ? OP_LWORD
                             : code == WORD_SIZEOF ? OP_SIZEOF : OP_STARTOF;
            // The word goes onto the operator stack like a unary sign and comes out after its
            // operand.
            prec_step(cls, pos);
            prev_ = c;
            return;
        }
        int rc = as_register_class(as, code);
        // Classes 0 to 3 can take "+" and so form addresses; 4 to 7 get C_REGX, after which "+",
        // "*" and ":" are refused.
        Cat c = rc <= 3 ? C_REG : C_REGX;
        if (!check(c, pos)) return;
        if (dot != std::string_view::npos) {
            error(101, pos + dot);
            return;
        }
        // Indexed by register class. classify maps the types back to the same numbers in
        // reg_class_of and uses them to index its own tables, so all of them must keep one order.
        static constexpr std::uint8_t kTypes[8] = {ET_REG_WORD, ET_REG_BYTE, ET_REG_LONG, ET_REG_EXT,
                                                   ET_CCR, ET_EXR, ET_MACH, ET_MACL};
        ExprElem e;
        e.kind = EK_OPERAND;
        e.context = context();
        e.type = kTypes[rc];
        e.value = AsValue{0, static_cast<std::uint32_t>(as_register_number(code))};
        emit(e);
        prev_ = c;
        return;
    }
    SymbolNode* s = r.node;
    // Set for aliases as well as plain symbols. Both parse functions look at it and do not keep
    // such a result, because the meaning of the name is not fixed by the text.
    symbol_seen_ = true;
    if (dot != std::string_view::npos) {
        error(101, pos + dot);
        return;
    }
    // An alias holds its registers as bit masks: long registers in hi, the others in lo. Here the
    // bits are turned back into the element the register's own name would give.
    if (s && (s->flags & SYM_DEFINED) && (s->flags & SYM_REG_ALIAS)) {
        std::uint32_t hi = s->value.hi, lo = s->value.lo;
        ExprElem e;
        e.kind = EK_OPERAND;
        e.context = context();
        if (s->flags & SYM_REG_LIST) {
            if (!check(C_REGX, pos)) return;
            e.type = ET_REGLIST;
            e.value = AsValue{0, hi};
            emit(e);
            prev_ = C_REGX;
            return;
        }
        if (!check(C_REG, pos)) return;
        auto low_bit = [](std::uint32_t w) {
            int n = 0;
            while (n < 32 && !(w & (1u << n))) ++n;
            return n;
        };
        // Any bit in hi means a long register. In lo, bits 0 to 15 are byte registers, 16 to 23
        // word registers and 24 to 31 extension registers, so a lo of H'40000 has bit 18 set and
        // gives word register 2.
        if (hi) {
            e.type = ET_REG_LONG;
            e.value = AsValue{0, static_cast<std::uint32_t>(low_bit(hi) & 7)};
        } else {
            int b = low_bit(lo);
            if (b < 16) {
                e.type = ET_REG_BYTE;
                e.value = AsValue{0, static_cast<std::uint32_t>(b)};
            } else if (b < 24) {
                e.type = ET_REG_WORD;
                e.value = AsValue{0, static_cast<std::uint32_t>(b - 16)};
            } else {
                e.type = ET_REG_EXT;
                e.value = AsValue{0, static_cast<std::uint32_t>((b - 24) & 7)};
            }
        }
        emit(e);
        prev_ = C_REG;
        return;
    }
    if (!check(C_SYM, pos)) return;
    ExprElem e;
    e.kind = EK_OPERAND;
    e.context = context();
    e.type = ET_SYMBOL;
    e.marks = EM_SYMREF;
    e.sym = s;
    // The relocation class follows from what is known about the symbol now: undefined names are
    // imported or unknown, names without a section are plain absolute values, and names in a
    // section also get EM_ADDRESS. Absolute and dummy sections count as absolute but keep that
    // address mark.
    std::uint32_t f = s->flags;
    if (!(f & SYM_DEFINED))
        e.reloc = (f & SYM_IMPORTED) ? RF_IMPORTED : RF_UNKNOWN;
    else if (!s->section)
        e.reloc = RF_ABSOLUTE;
    else if (s->section->absolute() || s->section->kind() == SECT_DUMMY) {
        e.reloc = RF_ABSOLUTE;
        e.marks |= EM_ADDRESS;
    } else {
        e.reloc = RF_SECTION;
        e.marks |= EM_ADDRESS;
    }
    if ((f & SYM_DEFINED) && (f & SYM_BIT)) {
        // classify needs the symbol itself later, to replace the bit by the byte it lies in.
        part().bit_symbol = true;
        part().bit_sym = s;
    }
    emit(e);
    prev_ = C_SYM;
}

// Reads the width after ":" and stores it in the part. i_ already stands behind the colon. An
// unusable width, such as 24 on the narrow CPUs, is only a warning and leaves the width at 0.
void Parser::token_width(const char* pos)
{
    // The text after ":" up to the next delimiter.
    std::size_t start = i_;
    while (i_ < text_.size() && !is_delim(text_[i_])) ++i_;
    std::string_view w = text_.substr(start, i_ - start);
    // One width per part: "x:8:16" is refused at the second colon. width_seen_ also catches a
    // second colon after a width that was ignored.
    if (width_seen_ || part().width) {
        error(101, pos);
        return;
    }
    width_seen_ = true;
    bool narrow = as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E;
    std::uint8_t width = 0;
    if (w == "8") width = 8;
    else if (w == "16") width = 16;
    else if (!narrow && w == "24") width = 24;
    else if (!narrow && w == "32") width = 32;
    if (!width) {
        warning(814, pos, ST_SUFFIX_IGNORED);
        return;
    }
    part().width = width;
    // Looks ahead without moving i_: after a width only ")", ",", ":" or ";" may come, so "x:8+1"
    // is refused although the order table alone would allow it.
    std::size_t k = i_;
    while (k < text_.size() && blank(text_[k])) ++k;
    if (k < text_.size()) {
        char c = text_[k];
        if (c != ')' && c != ',' && c != ':' && c != ';') error(101, text_.data() + k);
    }
}

// Closes a part at a comma or at the end: flushes the operator stack, then lets classify choose
// the pattern. The result is not used by run, which relies on status_ instead.
bool Parser::finish_part()
{
    OperandDesc& d = part();
    if (!prec_step(OP_END, here())) return false;
    // Only an unmatched "(" can survive the flush. The stack is emptied so that nothing leaks into
    // another part.
    if (opn_ != 0) {
        error(101, d.pos);
        opn_ = 0;
        return false;
    }
    if (d.at_depth > 2) {
        error(101, d.pos);
        return false;
    }
    if (d.status & ST_ERROR) return false;
    classify(d);
    return !(d.status & ST_ERROR);
}

// Reads the postfix elements and sets the pattern bytes, the address class and the value or
// register. The order of tests matters: a register list, then other registers, then bit symbols,
// and only then an expression that has to be evaluated.
void Parser::classify(OperandDesc& d)
{
    auto& el = d.elems;
    if (el.empty()) {
        error(101, d.pos);
        return;
    }
    bool has_reg = false;
    for (const ExprElem& e : el)
        if (e.kind == EK_OPERAND && register_type(e.type)) has_reg = true;
    auto reg_class_of = [](std::uint8_t t) {
        switch (t) {
        case ET_REG_WORD: return 0;
        case ET_REG_BYTE: return 1;
        case ET_REG_LONG: return 2;
        case ET_REG_EXT: return 3;
        case ET_CCR: return 4;
        case ET_EXR: return 5;
        case ET_MACH: return 6;
        default: return 7;
        }
    };
    if (first_ == '(' && has_reg) {
        // Register list.
        for (ExprElem& e : el) e.context = CTX_REGLIST;
        std::uint8_t cpu = as.cpu.code;
        if (!(cpu == CPU_V400A || cpu == CPU_V400N || cpu == CPU_V480A || cpu == CPU_V480N)) {
            error(101, d.pos);
            return;
        }
        // m and n are the first and last register number. They stay -1 for any shape other than a
        // list alias or "ern-erm", and the m >= 0 test below then refuses the operand.
        int m = -1, n = -1;
        if (el.size() == 1 && el[0].type == ET_REGLIST) {
            std::uint32_t mask = el[0].value.lo & 0xFF;
            for (int k = 0; k < 8; ++k)
                if (mask & (1u << k)) {
                    if (m < 0) m = k;
                    n = k;
                }
        } else if (el.size() == 3 && el[0].type == ET_REG_LONG && el[1].type == ET_REG_LONG &&
                   el[2].kind == EK_OPERATOR && el[2].value.lo == OP_SUB) {
            m = static_cast<int>(el[0].value.lo);
            n = static_cast<int>(el[1].value.lo);
        }
        int count = n - m + 1;
        // Two registers must start on an even number; three or four must start at 0 or 4. So
        // er2-er3 and er4-er6 pass, while er1-er2 and er2-er4 give message 306.
        bool ok = m >= 0 && count >= 2 && count <= 4 &&
                  ((count == 2 && m % 2 == 0) || (count > 2 && (m == 0 || m == 4)));
        if (!ok) {
            error(306, d.pos);
            return;
        }
        d.pattern[0] = PB_LIST;
        d.addr_class = 240;
        d.list_first = m;
        d.list_last = n;
        // Only the two end registers are set in the value: er0-er3 gives 1 | 8 = 9, not 15.
        d.value = AsValue{0, (1u << m) | (1u << n)};
        // A list is not counted among the single registers when run checks the whole operand.
        d.reg_class = -1;
        return;
    }
    if (has_reg) {
        const ExprElem& r0 = el[0];
        bool plain_reg = el.size() == 1 && register_type(r0.type) && r0.type != ET_REGLIST;
        // "er0+" leaves a binary "+" with no right operand, so the postfix list is just the
        // register and OP_ADD. A pre-decrement has the same shape with OP_NEG, because its "-"
        // came first and was read as unary.
        bool inc = el.size() == 2 && register_type(r0.type) && r0.type <= ET_REG_EXT &&
                   el[1].kind == EK_OPERATOR && el[1].value.lo == OP_ADD;
        bool dec = el.size() == 2 && register_type(r0.type) && r0.type <= ET_REG_EXT &&
                   el[1].kind == EK_OPERATOR && el[1].value.lo == OP_NEG;
        if (!plain_reg && !inc && !dec) {
            bool arith = false;
            for (const ExprElem& e : el)
                if (e.kind == EK_OPERATOR && e.value.lo != OP_ADD && e.value.lo != OP_SUB &&
                    e.value.lo != OP_NEG)
                    arith = true;
            // Evaluating first lets a more exact error come out; 409 is added only if the
            // evaluation found none. "er0+1" ends up here because it has three elements.
            if (arith || el.size() > 2) {
                d.elems = el;
                d.status |= as_expr_evaluate(as, d, mode_ == PM_PROBE ? EV_QUIET : EV_FIRST);
                if (!(d.status & ST_ERROR)) error(409, d.pos);
                status_ |= ST_ERROR;
            } else {
                error(101, d.pos);
            }
            return;
        }
        if (d.width) {
            error(101, d.pos);
            return;
        }
        // A list alias is accepted only inside parentheses, which the branch above has already
        // handled.
        if (r0.type == ET_REGLIST) {
            error(101, d.pos);
            return;
        }
        int rc = reg_class_of(r0.type);
        d.reg_class = rc;
        d.reg_num = static_cast<int>(r0.value.lo);
        static constexpr std::uint8_t kPat[8] = {PB_WORD, PB_BYTE, PB_LONG, PB_EXT,
                                                 PB_CCR, PB_EXR, PB_MACH, PB_MACL};
        static constexpr std::uint8_t kCls[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        d.addr_class = kCls[rc];
        if (plain_reg) {
            d.pattern[0] = kPat[rc];
            // Under "@" a long register is an address, so it takes the word pattern. The two-part
            // check in run relies on this when it looks for PB_WORD in "@(4,er0)".
            if (rc == 2 && d.at_depth > 0) {
                d.pattern[0] = PB_WORD;
                d.addr_class = 0;
            }
            return;
        }
        // In the increment and decrement forms the pattern follows the register's class, except
        // that register 7 of the word and long classes gets the stack pointer pattern.
        std::uint8_t rp = rc == 1 ? PB_BYTE : rc == 3 ? PB_EXT : PB_WORD;
        if ((rc == 0 || rc == 2) && d.reg_num == 7) rp = PB_SP;
        if (rc > 3) {
            error(101, d.pos);
            return;
        }
        // The pattern bytes keep the written order: register then sign for an increment, sign then
        // register for a decrement.
        if (inc) {
            d.pattern[0] = rp;
            d.pattern[1] = PB_INC;
        } else {
            d.pattern[0] = PB_DEC;
            d.pattern[1] = rp;
        }
        d.addr_class = 0;
        return;
    }
    // A bit symbol must stand alone; it cannot take part in an expression, and "#" or "@" before
    // it gives message 308.
    if (d.bit_symbol) {
        if (el.size() != 1) {
            error(101, d.pos);
            return;
        }
        if (first_ == '#' || first_ == '@') {
            error(308, d.pos);
            return;
        }
        // The address is the byte the bit symbol was defined on.
        SymbolNode* byte = d.bit_sym->current_def;
        ExprElem be;
        be.kind = EK_OPERAND;
        be.context = CTX_PLAIN;
        be.type = ET_SYMBOL;
        be.marks = EM_SYMREF;
        be.sym = byte;
        // The bit's element is replaced, so from here on the part refers to the byte's symbol and
        // is evaluated as an ordinary address. Without such a byte the value is zero.
        d.elems.assign(1, be);
        if (byte) {
            as_expr_evaluate(as, d, EV_QUIET);
        } else {
            d.value = AsValue{};
        }
        d.pattern[0] = PB_BIT8;
        d.addr_class = 'P';
        return;
    }
    std::uint16_t st = as_expr_evaluate(as, d, mode_ == PM_PROBE ? EV_QUIET : EV_FIRST);
    if (st & ST_ERROR) {
        status_ |= ST_ERROR;
        return;
    }
    status_ |= st;
    // Directive and probe parses need only the value; the pattern bytes chosen below belong to
    // instructions.
    if (mode_ != PM_INSN) {
        d.addr_class = first_ == '#' ? '0' : ' ';
        return;
    }
    if (first_ == '#') {
        d.pattern[0] = PB_IMM;
        d.addr_class = '0';
        return;
    }
    if (first_ == '@') {
        // run tests for exactly this pattern when it accepts the displacement part of "@(d,ern)".
        d.pattern[0] = PB_A16;
        d.addr_class = ' ';
        return;
    }
    // A branch target: the displacement from the end of a two-byte form.
    d.addr_class = ' ';
    std::uint8_t cpu = as.cpu.code;
    if (cpu == CPU_V10 || cpu == CPU_V10E) {
        d.pattern[0] = PB_BR8;
        return;
    }
    // A written width decides the form before any setting does. Widths 24 and 32 match neither and
    // go on to the choices below.
    if (d.width == 8 || d.width == 16) {
        d.pattern[0] = d.width == 8 ? PB_BR8 : PB_BR16;
        return;
    }
    if (as.opt.optimize) {
        d.pattern[0] = PB_BR16;
        return;
    }
    // An external or forward target has no final distance yet, so the CPU settings choose the
    // size. A backward one is measured: for a branch at H'100 the two-byte form ends at H'102, so
    // a target at H'82 gives -128 and the short form, and one at H'80 gives -130 and the long
    // form.
    BranchView bv = as_branch_view(as, d, insn_loc_, 2);
    if (bv.external)
        d.pattern[0] = as.cpu.br_ext == 1 ? PB_BR8 : PB_BR16;
    else if (bv.forward)
        d.pattern[0] = as.cpu.br_fwd == 1 ? PB_BR8 : PB_BR16;
    else
        d.pattern[0] = (bv.disp >= -128 && bv.disp <= 127) ? PB_BR8 : PB_BR16;
}

// Main loop: cuts the text into tokens, checks each against the one before, feeds signs to
// prec_step and operands to the token methods. It stops at an error, the end of the text, ";" in
// an instruction or a comma outside parentheses. used tells the caller how far it came.
std::uint16_t Parser::run(Operand& op, std::size_t& used)
{
    op_ = &op;
    clear_parts(as, op);
    // The first non-blank character decides the addressing form.
    while (i_ < text_.size() && blank(text_[i_])) ++i_;
    first_ = i_ < text_.size() ? text_[i_] : 0;
    op.first = first_;
    op.pos = here();
    op.named = false;
    // A part must exist before the first token, because the token methods and emit write to
    // part().
    new_part(here());
    while (!stop_ && !(status_ & ST_ERROR)) {
        while (i_ < text_.size() && blank(text_[i_])) ++i_;
        if (i_ >= text_.size() || (mode_ == PM_INSN && text_[i_] == ';')) break;
        const char* pos = here();
        char c = text_[i_];
        std::uint8_t bits = char_bits(c);
        if (bits & delim_mask()) {
            ++i_;
            int how = 0;
            switch (c) {
            case '#':
                if (!check(C_HASH, pos)) break;
                if (!parens_.empty()) {
                    error(101, pos);
                    break;
                }
                immediate_ = true;
                prev_ = C_HASH;
                break;
            case '@':
                if (!check(C_AT, pos)) break;
                if (++at_ > 2) {
                    error(101, pos);
                    break;
                }
                part().at_depth = static_cast<std::uint8_t>(at_);
                prev_ = C_AT;
                break;
            case '(': {
                if (!check(C_LP, pos)) break;
                bool addressing = false;
                // Only a "(" directly after "#" or "@" can belong to the addressing form. The scan
                // finds its partner, ignoring quoted text, and looks at what follows: "@(4,er0)"
                // ends there and is addressing, while in "@(4+2)*2" the "*" makes it a group
                // inside the expression.
                if (prev_ == C_HASH || prev_ == C_AT) {
                    int depth = 1;
                    bool q = false;
                    std::size_t k = i_;
                    for (; k < text_.size() && depth; ++k) {
                        if (text_[k] == '"') q = !q;
                        if (q) continue;
                        if (text_[k] == '(') ++depth;
                        if (text_[k] == ')') --depth;
                    }
                    if (depth == 0) {
                        char after = k < text_.size() ? text_[k] : 0;
                        addressing = after == 0 || after == ',' || after == ':' ||
                                     blank(after) || after == ';';
                    }
                }
                if (addressing) {
                    // An addressing parenthesis is not pushed on the operator stack. Operators
                    // inside it are flushed when the part is finished.
                    parens_ += 'A';
                } else {
                    parens_ += 'E';
                    prec_step(OP_LPAREN, pos);
                }
                prev_ = C_LP;
                break;
            }
            case ')':
                if (!check(C_RP, pos)) break;
                if (parens_.empty()) {
                    error(101, pos);
                    break;
                }
                if (parens_.back() == 'E')
                    prec_step(OP_RPAREN, pos);
                parens_.pop_back();
                prev_ = C_RP;
                break;
            case ',':
                if (!parens_.empty() && parens_.back() == 'E') {
                    error(101, pos);
                    break;
                }
                // A comma at the outer level separates operands. It is put back, so used points at
                // it and the caller can go on from there.
                if (parens_.empty()) {
                    --i_;
                    stop_ = true;
                    break;
                }
                if (!check(C_COMMA, pos)) break;
                // The part has to be closed before new_part, since both the flush and classify
                // work on the last part. An error found here reaches the loop through status_.
                finish_part();
                prev_ = C_COMMA;
                width_seen_ = false;
                new_part(here());
                break;
            case ':':
                if (!check(C_COLON, pos)) break;
                token_width(pos);
                prev_ = C_COLON;
                // A width closes the value before it; the next token may be
                // ")", "," or another ":".
                prev_ = C_RP;
                break;
            default: {
                Cat cat = c == '&' ? C_AND : c == '*' ? C_MUL : c == '+' ? C_PLUS
                        : c == '-' ? C_MINUS : c == '/' ? C_DIV : c == '~' ? C_TILDE : C_OR;
                if (!check(cat, pos, &how)) break;
                std::uint8_t cls;
                if (how == 2)
                    cls = c == '-' ? OP_NEG : c == '+' ? OP_PLUS : OP_NOT;
                else
                    cls = c == '&' ? OP_AND : c == '*' ? OP_MUL : c == '+' ? OP_ADD
                        : c == '-' ? OP_SUB : c == '/' ? OP_DIV : c == '~' ? OP_XOR : OP_OR;
                prec_step(cls, pos);
                after_minus_ = cls == OP_NEG;
                prev_ = cat;
                // Skips the clearing of after_minus_ below, which would otherwise lose the sign
                // before token_number sees it.
                continue;
            }
            }
            after_minus_ = false;
            continue;
        }
        // An operand token.
        std::size_t start = i_;
        bool quoted = false;
        // In a constant such as H'1F a double quote does not open quoted text. Elsewhere quotes
        // switch delimiters off, so "A,B" in double quotes stays one token.
        bool radix = text_.size() - i_ >= 2 && text_[i_ + 1] == '\'' &&
                     std::strchr("BbDdHhQq", text_[i_]) != nullptr;
        while (i_ < text_.size()) {
            char d = text_[i_];
            if (d == '"' && !radix) quoted = !quoted;
            if (!quoted && is_delim(d)) break;
            ++i_;
        }
        std::string_view tok = text_.substr(start, i_ - start);
        // The token has at least one character, because a delimiter at this place was handled
        // above.
        char t0 = tok[0];
        bool number = false;
        if (tok.size() >= 2 && t0 == '"') {
            number = true;
        } else if (tok.size() >= 2 && tok[1] == '\'') {
            if (std::strchr("BbDdHhQq", t0) == nullptr) {
                error(101, pos);
                break;
            }
            number = true;
        } else if (is_digit(t0)) {
            // A word that begins with a digit must look like a number by its second character:
            // "1F" and "1.B" go on to the conversion, "1Z" is refused here. Whether the digits
            // suit the radix is left to as_number_const.
            if (tok.size() == 1 || is_digit(tok[1]) || is_hex_letter(tok[1]) || tok[1] == '.')
                number = true;
            else {
                error(101, pos);
                break;
            }
        }
        if (number) {
            if (!check(C_NUM, pos)) break;
            token_number(tok, pos);
            prev_ = C_NUM;
        } else {
            token_name(tok, pos);
        }
        after_minus_ = false;
    }
    used = i_;
    // A probe that met a name, or a comma outside parentheses, counts as failed and skips the
    // closing steps.
    if (stop_ && mode_ == PM_PROBE) return status_ | ST_ERROR;
    if (!(status_ & ST_ERROR)) {
        // The last token must be able to end an operand: "4*" stops here, "@er0+" passes.
        if (sequence_ok(C_END, prev_) == 0) {
            error(101, here());
        } else if (!parens_.empty()) {
            error(101, here());
        } else {
            finish_part();
        }
    }
    // Checks over the whole operand.
    if (!(status_ & ST_ERROR)) {
        // Each part was valid by itself; these tests refuse combinations, such as three registers,
        // or a later part that is deeper in "@" than the one before it.
        int regs = 0, addrs = 0;
        int last_depth = -1;
        for (const OperandDesc& p : op.parts) {
            if (p.reg_class >= 0) ++regs;
            else ++addrs;
            if (last_depth >= 0 && p.at_depth > last_depth) error(101, p.pos);
            last_depth = p.at_depth;
        }
        if (regs > 2 || addrs > 2) error(101, op.pos);
        // An operand that begins with "@" admits only the "@" forms.
        if (first_ == '@' && !(status_ & ST_ERROR)) {
            std::size_t n = op.parts.size();
            bool ok;
            const OperandDesc& p0 = op.parts[0];
            if (n == 1) {
                bool reg = p0.reg_class >= 0;
                // A single register after "@" must be a general one with exactly one "@"; "@@" is
                // left to plain addresses.
                ok = !reg || (p0.reg_class <= 3 && (p0.at_depth == 1));
                if (p0.bit_symbol) ok = false;
            } else {
                const OperandDesc& p1 = op.parts[1];
                // The only two-part form is a displacement followed by an address register, so
                // "@(4,er0)" passes and "@(er0,4)" does not.
                ok = n == 2 && p0.reg_class < 0 && p0.pattern[0] == PB_A16 && p1.reg_class >= 0 &&
                     p1.pattern[0] == PB_WORD && p0.at_depth == 1 && p1.at_depth == 1;
            }
            if (!ok) error(101, op.pos);
        }
    }
    // Gathers bits that classify left only in a part, so the caller can test one status for the
    // whole operand.
    for (const OperandDesc& p : op.parts) status_ |= p.status;
    op.status = status_;
    op.named = symbol_seen_;
    return status_;
}

}  // namespace

std::uint16_t as_expr_parse(AsRun& as, int mode, std::string_view text, OperandDesc& desc, int field_size)
{
    const bool keepable = mode == PM_DIRECTIVE && !text.empty() && text.size() <= KeptParses::kMaxText;
    if (keepable) {
        // A hit copies the kept part and points pos into the present text. Its status is 0,
        // because only such parses are kept.
        if (const KeptParses::Slot* kept = as.lexer->kept.find(as, PM_DIRECTIVE, field_size, text)) {
            desc = kept->part;
            desc.pos = text.data() + kept->pos_offset;
            return desc.status;
        }
    }
    const std::size_t messages_before = as.status.messages.size();
    // Part lists of earlier calls are used again (each call takes its own,
    // so a parse started while another runs gets a list of its own too).
    std::vector<std::vector<OperandDesc>>& spare_parts = as.lexer->spare_parts;
    Operand op;
    if (!spare_parts.empty()) {
        op.parts = std::move(spare_parts.back());
        spare_parts.pop_back();
    }
    std::size_t used = 0;
    // An instruction mode is read with directive rules here, so "#", "@" and ":" do not act as
    // addressing signs.
    Parser p(as, mode == PM_INSN ? PM_DIRECTIVE : mode, text, field_size, AsValue{});
    std::uint16_t st = p.run(op, used);
    // Exactly one expression is wanted. The parser stops at an outer comma, so for "1,2" the rest
    // is found here and reported.
    if (used < text.size() && !(st & ST_ERROR)) {
        std::size_t k = used;
        while (k < text.size() && blank(text[k])) ++k;
        if (k < text.size()) {
            if (mode != PM_PROBE) as_expr_report(as, 101, text.data() + k);
            st |= ST_ERROR;
        }
    }
    if (!op.parts.empty())
        desc = std::move(op.parts[0]);
    else
        desc = OperandDesc{};
    desc.status |= st;
    // The message count catches reports that left no status bit, and suppress rules out a parse
    // whose messages may have been held back. Either one would be lost if the result came from the
    // table next time.
    if (keepable && desc.status == 0 && !p.symbol_seen() && op.parts.size() == 1 && desc.pos >= text.data() &&
        desc.pos <= text.data() + text.size() && kept_kinds_only(desc, false) &&
        as.status.messages.size() == messages_before && !as.status.suppress)
        as.lexer->kept.keep(as, PM_DIRECTIVE, field_size, text, op.first, desc,
                           static_cast<std::size_t>(desc.pos - text.data()));
    // Runs before the list is saved, so a spare list is always empty and its element storage is
    // already back in the pool. The first part's elements have gone to desc by now.
    clear_parts(as, op);
    if (spare_parts.size() < 8) spare_parts.push_back(std::move(op.parts));
    return desc.status;
}

std::uint16_t as_insn_operand_parse(AsRun& as, std::string_view text, Operand& op, std::size_t& used,
                                    AsValue insn_location)
{
    const std::size_t key = KeptParses::register_key_length(text);
    if (key) {
        // The field size of 4 matches the one given to the parser below and keeps the one- and
        // two-byte range check off. The key must be built from the same arguments in both places.
        if (const KeptParses::Slot* kept = as.lexer->kept.find(as, PM_INSN, 4, text.substr(0, key))) {
            // What the parse of a register name does besides its result.
            as_sym_first_use(as);
            clear_parts(as, op);
            op.parts.emplace_back();
            OperandDesc& d = op.parts.back();
            if (!as.lexer->spare_elems.empty()) {
                d.elems = std::move(as.lexer->spare_elems.back());
                as.lexer->spare_elems.pop_back();
            }
            // Copy assignment can fill the storage taken from the pool just before, so a hit often
            // needs no new memory.
            d = kept->part;
            d.pos = text.data();
            op.first = kept->first;
            op.pos = text.data();
            op.status = 0;
            op.named = false;
            used = key;
            return 0;
        }
    }
    const std::size_t messages_before = as.status.messages.size();
    Parser p(as, PM_INSN, text, 4, insn_location);
    const std::uint16_t st = p.run(op, used);
    // Kept only if the parser consumed exactly the key and found registers alone. A branch target,
    // which depends on the instruction's location, holds a symbol or a constant and is therefore
    // never kept.
    if (key && used == key && st == 0 && !p.symbol_seen() && op.parts.size() == 1 && op.pos == text.data() &&
        op.parts[0].pos == text.data() && op.parts[0].status == 0 && kept_kinds_only(op.parts[0], true) &&
        as.status.messages.size() == messages_before && !as.status.suppress)
        as.lexer->kept.keep(as, PM_INSN, 4, text.substr(0, key), op.first, op.parts[0], 0);
    return st;
}

