// The lexer's tables: operator records and reserved words with the class
// bytes the parser reads from every token.
#include "front/lexer_tables.h"
#include "front/run.h"

namespace front {

// text, artc cmpc sftc logc assc othc delc dclf stac expc mrec
constexpr OpRecord kOperators[] = {
    {";", 0, 0, 0, 0, 0, 0, 10, 0x0A, 8, 0, 0},
    {":", 0, 0, 0, 0, 0, 10, 8, 0x08, 0, 0, 26},
    {",", 0, 0, 0, 0, 0, 7, 7, 0x18, 0, 0, 0},
    {"}", 0, 0, 0, 0, 0, 0, 6, 0x08, 0, 0, 0},
    {"{", 0, 0, 0, 0, 0, 0, 5, 0, 4, 0, 0},
    {")", 0, 0, 0, 0, 0, 0, 4, 0x10, 0, 0, 2},
    {"(", 0, 0, 0, 0, 0, 0, 3, 0xE7, 1, 1, 1},
    {"[", 0, 0, 0, 0, 0, 0, 1, 0xE0, 0, 1, 0},
    {"]", 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
    {".", 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 0},
    {"~", 0, 0, 0, 0, 0, 6, 0, 0, 1, 2, 6},
    {"!", 0, 0, 0, 0, 0, 5, 0, 0, 1, 2, 5},
    {"?", 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 25},
    {"=", 0, 0, 0, 0, 1, 0, 0, 0x08, 0, 0, 0},
    {"|", 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 22},
    {"*", 1, 0, 0, 0, 0, 11, 11, 0xA3, 1, 2, 7},
    {"&", 0, 0, 0, 1, 0, 12, 0, 0, 1, 2, 20},
    {"-", 5, 0, 0, 0, 0, 14, 0, 0, 1, 2, 11},
    {"+", 4, 0, 0, 0, 0, 13, 0, 0, 1, 2, 10},
    {"^", 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 21},
    {">", 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 15},
    {"<", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 14},
    {"%", 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
    {"/", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8},
    {"->", 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0},
    {"--", 0, 0, 0, 0, 0, 3, 0, 0, 1, 3, 0},
    {"++", 0, 0, 0, 0, 0, 2, 0, 0, 1, 3, 0},
    {"|=", 0, 0, 0, 0, 11, 0, 0, 0, 0, 0, 0},
    {"^=", 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
    {"&=", 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0},
    {"-=", 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0},
    {"+=", 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    {"%=", 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0},
    {"/=", 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
    {"*=", 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0},
    {"||", 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 24},
    {"&&", 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 23},
    {">>", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 13},
    {"<<", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 12},
    {"!=", 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 19},
    {"==", 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 18},
    {">=", 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {"<=", 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 16},
    {"...", 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0},
    {"<<=", 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0},
    {">>=", 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0},
};
// Taken from the array itself, so adding a row needs no second edit. The index below keeps row
// numbers in one byte, which fits as long as the table has no more than 256 rows.
const int kOperatorCount = sizeof kOperators / sizeof kOperators[0];

namespace {

// Hand-written instead of strlen because the index below is built in constant evaluation, where a
// constexpr function is needed. It counts up to the terminating NUL, so "" gives 0.
constexpr int text_length(const char* t) {
    int n = 0;
    while (t[n]) ++n;
    return n;
}

// The operators that begin with one character, longest first, each with
// its length: the lexer looks up an operator by its first character and
// compares at most the two characters that follow.
struct OpSlot {
    // Entries 0 to count - 1 are valid and the rest stay zero. A first character that begins no
    // operator keeps count 0, which makes a lookup fail at once.
    std::uint8_t count = 0;
    // Row numbers in kOperators, parallel to length[]. Four places are just enough today: "-"
    // begins "->", "--", "-=" and "-", and "<" and ">" fill their slots as well.
    std::uint8_t index[4] = {};
    std::uint8_t length[4] = {};
};
// One slot for each value of a byte, so a lookup needs no range check on the character.
struct OpIndex {
    OpSlot slot[256] = {};
};

// Goes over the operator table once for each length, from 3 down to 1, so every slot comes out
// longest first whatever the order of the rows. For "<" the slot becomes "<<=", "<<", "<=", "<";
// operators of equal length keep their table order.
constexpr OpIndex build_operator_index() {
    OpIndex x;
    for (int len = 3; len >= 1; --len) {
        for (int i = 0; i < kOperatorCount; ++i) {
            if (text_length(kOperators[i].text) != len) continue;
            // The cast keeps a character above 0x7F from becoming a negative index where char is
            // signed.
            OpSlot& s = x.slot[static_cast<unsigned char>(kOperators[i].text[0])];
            // This runs only in constant evaluation, where reaching a throw is a compile error. A
            // fifth operator with the same first character therefore stops the build instead of
            // writing past the slot; both arrays of OpSlot must then grow together.
            if (s.count == 4) throw "more than four operators begin with one character";
            s.index[s.count] = static_cast<std::uint8_t>(i);
            s.length[s.count] = static_cast<std::uint8_t>(len);
            ++s.count;
        }
    }
    return x;
}

// constexpr forces the table to be built at compile time, so no start-up order matters to code
// that looks up operators early.
constexpr OpIndex kOperatorIndex = build_operator_index();

// Guards against rows the index would miss. A text of length 0 or 4 is passed over by the loop in
// the builder, so the lengths are tested here, and the sum of the slot counts must equal the
// number of rows.
constexpr bool index_complete() {
    int total = 0;
    for (const OpSlot& s : kOperatorIndex.slot) total += s.count;
    for (const OpRecord& r : kOperators)
        if (text_length(r.text) < 1 || text_length(r.text) > 3) return false;
    return total == kOperatorCount;
}
static_assert(index_complete(), "every operator of one to three characters is indexed once");

} // namespace

// Tries the candidates of the first character in slot order and takes the first that fits, which
// is the longest one. For ".." the row "..." fails on its third character and "." matches with
// length 1. The result points into the static table, so the caller does not own it; *length is
// left alone when null is returned.
const OpRecord* lx_match_operator(const char* p, int* length) {
    const OpSlot& s = kOperatorIndex.slot[static_cast<unsigned char>(p[0])];
    for (int k = 0; k < s.count; ++k) {
        const OpRecord& r = kOperators[s.index[k]];
        const int n = s.length[k];
        // The second character is compared before the third. If p[1] is the NUL it differs from
        // the operator's second character and the row is left here, so p[2] is not read.
        if (n >= 2 && p[1] != r.text[1]) continue;
        if (n == 3 && p[2] != r.text[2]) continue;
        *length = n;
        return &r;
    }
    // Also the result at the end of a string, since no operator begins with NUL and that slot is
    // empty.
    return nullptr;
}

// Class bytes: varc clsc typc ctrc assc othc delc dclf stac expc conc codc.
#define CB(clsc, typc, ctrc, othc, stac, expc) {0, clsc, typc, ctrc, 0, othc, 0, 0, stac, expc, 0, 0}
// CB takes only the class bytes that differ between words and sets the others to zero. "if" and
// "else" serve both as statements and as directives, so they carry a control class as well as a
// nonzero number. The last column is zero except for the floating specials, where it holds IEEE
// 754 bits: 0x7F800000 has all exponent bits set and a zero fraction, which is infinity, and a
// nonzero fraction makes a NaN.
const ReservedWord kReservedWords[] = {
    {"auto", 1, 0, CB(4, 0, 0, 0, 0, 0), 0},
    {"break", 1, 0, CB(0, 0, 7, 0, 0x40, 0), 0},
    {"case", 1, 0, CB(0, 0, 5, 0, 0x02, 0), 0},
    {"char", 1, 0, CB(0, 1, 0, 0, 0, 0), 0},
    {"const", 1, 0, CB(0, 9, 0, 0, 0, 0), 0},
    {"continue", 1, 0, CB(0, 0, 8, 0, 0x40, 0), 0},
    {"default", 1, 0, CB(0, 0, 6, 0, 0x02, 0), 0},
    {"do", 1, 0, CB(0, 0, 1, 0, 0x20, 0), 0},
    {"double", 1, 0, CB(0, 8, 0, 0, 0, 0), 0},
    {"else", 3, 8, CB(0, 0, 12, 0, 0, 0), 0},
    {"enum", 1, 0, CB(0, 13, 0, 0, 0, 0), 0},
    {"extern", 1, 0, CB(2, 0, 0, 0, 0, 0), 0},
    {"float", 1, 0, CB(0, 7, 0, 0, 0, 0), 0},
    {"for", 1, 0, CB(0, 0, 3, 0, 0x20, 0), 0},
    {"goto", 1, 0, CB(0, 0, 11, 0, 0x40, 0), 0},
    {"if", 3, 4, CB(0, 0, 9, 0, 0x10, 0), 0},
    {"int", 1, 0, CB(0, 3, 0, 0, 0, 0), 0},
    {"long", 1, 0, CB(0, 4, 0, 0, 0, 0), 0},
    {"register", 1, 0, CB(5, 0, 0, 0, 0, 0), 0},
    {"return", 1, 0, CB(0, 0, 10, 0, 0x40, 0), 0},
    {"short", 1, 0, CB(0, 2, 0, 0, 0, 0), 0},
    {"signed", 1, 0, CB(0, 5, 0, 0, 0, 0), 0},
    {"sizeof", 1, 0, CB(0, 0, 0, 4, 0x01, 2), 0},
    {"static", 1, 0, CB(3, 0, 0, 0, 0, 0), 0},
    {"struct", 1, 0, CB(0, 14, 0, 0, 0, 0), 0},
    {"switch", 1, 0, CB(0, 0, 4, 0, 0x10, 0), 0},
    {"typedef", 1, 0, CB(1, 0, 0, 0, 0, 0), 0},
    {"union", 1, 0, CB(0, 15, 0, 0, 0, 0), 0},
    {"unsigned", 1, 0, CB(0, 6, 0, 0, 0, 0), 0},
    {"void", 1, 0, CB(0, 11, 0, 0, 0, 0), 0},
    {"volatile", 1, 0, CB(0, 10, 0, 0, 0, 0), 0},
    {"while", 1, 0, CB(0, 0, 2, 0, 0x20, 0), 0},
    {"define", 2, 2, CB(0, 0, 0, 0, 0, 0), 0},
    {"defined", 1, 13, CB(0, 0, 0, 0, 0, 0), 0},
    {"elif", 3, 7, CB(0, 0, 0, 0, 0, 0), 0},
    {"endif", 3, 9, CB(0, 0, 0, 0, 0, 0), 0},
    {"ifdef", 2, 5, CB(0, 0, 0, 0, 0, 0), 0},
    {"include", 2, 1, CB(0, 0, 0, 0, 0, 0), 0},
    {"ifndef", 2, 6, CB(0, 0, 0, 0, 0, 0), 0},
    {"line", 2, 10, CB(0, 0, 0, 0, 0, 0), 0},
    {"pragma", 2, 11, CB(0, 0, 0, 0, 0, 0), 0},
    {"undef", 2, 3, CB(0, 0, 0, 0, 0, 0), 0},
    {"error", 2, 12, CB(0, 0, 0, 0, 0, 0), 0},
    {"interrupt", 2, 16, CB(2, 11, 0, 0, 0, 0), 0},
    {"asm", 2, 14, CB(0, 0, 0, 0, 0, 0), 0},
    {"endasm", 2, 15, CB(0, 0, 0, 0, 0, 0), 0},
    {"indirect", 2, 17, CB(0, 0, 0, 0, 0, 0), 0},
    {"abs8", 2, 18, CB(0, 0, 0, 0, 0, 0), 0},
    {"abs16", 2, 19, CB(0, 0, 0, 0, 0, 0), 0},
    {"section", 2, 20, CB(0, 0, 0, 0, 0, 0), 0},
    {"regsave", 2, 21, CB(0, 0, 0, 0, 0, 0), 0},
    {"noregsave", 2, 22, CB(0, 0, 0, 0, 0, 0), 0},
    {"inline", 2, 23, CB(0, 0, 0, 0, 0, 0), 0},
    // Floating specials: use 4 float, 5 double, 6 long double.
    {"_f_infinity", 4, 0, CB(0, 0, 0, 0, 0, 0), 0x7F800000ull},
    {"_f_nan", 4, 0, CB(0, 0, 0, 0, 0, 0), 0x7F800001ull},
    {"_d_infinity", 5, 0, CB(0, 0, 0, 0, 0, 0), 0x7FF0000000000000ull},
    {"_ld_infinity", 6, 0, CB(0, 0, 0, 0, 0, 0), 0x7FF0000000000000ull},
    {"_d_nan", 5, 0, CB(0, 0, 0, 0, 0, 0), 0x7FF0000000000001ull},
    {"_ld_nan", 6, 0, CB(0, 0, 0, 0, 0, 0), 0x7FF0000000000001ull},
};
#undef CB
// Computed like kOperatorCount, because users of the header see the array without its size.
const int kReservedWordCount = sizeof kReservedWords / sizeof kReservedWords[0];

} // namespace front
