// The pseudo-code vocabulary as data: the opcode table, the run-time routine
// labels with their clobber words, and the intrinsic names.
#include "pcode/pcode.h"

#include <string_view>

namespace {

// One listed opcode. Sizes and lengths are given per CPU group as nibbles.
struct op_def {
    // Doubles as the index of the row's entry in op_table, so each code may appear once.
    std::uint8_t code;
    // Points at a string literal, so the pointer copied into op_table stays valid for the whole
    // run.
    const char* mnemonic;
    std::uint8_t size0, size12, size34;   // op_size_nibble per class group
    std::uint8_t len01, len23, len47;     // length class per CPU-code group
    std::uint8_t form;
};

// Kept apart from sz_none, which is for an opcode that exists on the class but carries no size.
// SHLL2 has N for class 0 and for classes 1 and 2, while SLEEP has sz_none throughout.
constexpr std::uint8_t N = sz_no;     // not on that class
// Differs from length class 0, which the rows of LINE, LABEL and other pseudo-operations carry. A
// row with X in all three columns is stored as pcode_no_length.
constexpr std::uint8_t X = len_none;  // no length on that CPU group
// Must stay zero: op_defs_consistent refuses a nonzero size column in a row with code 0x80 or
// above, and build_op_table stores 0 for those rows.
constexpr std::uint8_t P = 0;         // pseudo-operations have no size word

// Rows must rise strictly by code, and a new row also needs the count in the assertion below
// changed. The mnemonic is no unique key, since 0xF2 and 0xF5 are both .DATA. BRN and BSR have
// form 0 with N and X throughout: they keep a name for printing but do not count as instructions.
constexpr op_def op_defs[] = {
    {0x01, "SLEEP", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x02, "STC", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x03, "LDC", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x04, "ORC", sz_b, sz_b, sz_b, 13, 13, 13, 5},
    {0x05, "XORC", sz_b, sz_b, sz_b, 13, 13, 13, 5},
    {0x06, "ANDC", sz_b, sz_b, sz_b, 13, 13, 13, 5},
    {0x08, "ADD", sz_bw, sz_bwl, sz_bwl, 1, 9, 9, 5},
    {0x09, "EXTS", N, sz_wl, sz_wl, X, 1, 1, 5},
    {0x0A, "INC", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x0B, "ADDS", sz_w, sz_l, sz_l, 1, 1, 1, 5},
    {0x0C, "MOV", sz_bw, sz_bwl, sz_bwl, 6, 10, 10, 5},
    {0x0E, "ADDX", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x0F, "DAA", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x10, "SHLL", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x11, "SHLR", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x12, "ROTXL", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x13, "ROTXR", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x14, "OR", sz_b, sz_bwl, sz_bwl, 1, 11, 11, 5},
    {0x15, "XOR", sz_b, sz_bwl, sz_bwl, 1, 11, 11, 5},
    {0x16, "AND", sz_b, sz_bwl, sz_bwl, 1, 11, 11, 5},
    {0x17, "NOT", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x18, "SUB", sz_bw, sz_bwl, sz_bwl, 1, 9, 9, 5},
    {0x19, "EXTU", N, sz_wl, sz_wl, X, 1, 1, 5},
    {0x1A, "DEC", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x1B, "SUBS", sz_w, sz_l, sz_l, 1, 1, 1, 5},
    {0x1C, "CMP", sz_bw, sz_bwl, sz_bwl, 1, 9, 9, 5},
    {0x1E, "SUBX", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x1F, "DAS", sz_b, sz_b, sz_b, 1, 1, 1, 5},
    {0x20, "SHAL", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x21, "SHAR", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x22, "ROTL", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x23, "ROTR", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x27, "NEG", sz_b, sz_bwl, sz_bwl, 1, 1, 1, 5},
    {0x2C, "SHLL2", N, N, sz_bwl, X, X, 1, 5},
    {0x2D, "SHLR2", N, N, sz_bwl, X, X, 1, 5},
    {0x2E, "ROTXL2", N, N, sz_bwl, X, X, 1, 5},
    {0x2F, "ROTXR2", N, N, sz_bwl, X, X, 1, 5},
    {0x34, "STM", N, N, sz_l, X, X, 2, 5},
    {0x35, "LDM", N, N, sz_l, X, X, 2, 5},
    {0x36, "MAC", N, N, sz_l, X, X, 2, 5},
    {0x37, "CLRMAC", N, N, sz_none, X, X, 1, 5},
    {0x38, "STMAC", N, N, sz_l, X, X, 1, 5},
    {0x39, "LDMAC", N, N, sz_l, X, X, 1, 5},
    {0x3C, "SHAL2", N, N, sz_bwl, X, X, 1, 5},
    {0x3D, "SHAR2", N, N, sz_bwl, X, X, 1, 5},
    {0x3E, "ROTL2", N, N, sz_bwl, X, X, 1, 5},
    {0x3F, "ROTR2", N, N, sz_bwl, X, X, 1, 5},
    {0x40, "BRA", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x41, "BRN", N, N, N, X, X, X, 0},
    {0x42, "BHI", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x43, "BLS", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x44, "BCC", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x45, "BCS", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x46, "BNE", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x47, "BEQ", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x48, "BVC", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x49, "BVS", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4A, "BPL", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4B, "BMI", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4C, "BGE", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4D, "BLT", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4E, "BGT", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x4F, "BLE", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x50, "MULXU", sz_b, sz_bw, sz_bw, 1, 1, 1, 5},
    {0x51, "DIVXU", sz_b, sz_bw, sz_bw, 1, 1, 1, 5},
    {0x52, "MULXS", N, sz_bw, sz_bw, X, 2, 2, 5},
    {0x53, "DIVXS", N, sz_bw, sz_bw, X, 2, 2, 5},
    {0x54, "RTS", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x55, "BSR", N, N, N, X, X, X, 0},
    {0x56, "RTE", sz_none, sz_none, sz_none, 1, 1, 1, 5},
    {0x57, "BIST", sz_b, sz_b, sz_b, 3, 3, 3, 5},
    {0x59, "JMP", sz_none, sz_none, sz_none, 5, 5, 5, 5},
    {0x5D, "JSR", sz_none, sz_none, sz_none, 5, 5, 5, 5},
    {0x60, "BSET", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x61, "BNOT", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x62, "BCLR", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x63, "BTST", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x64, "BIOR", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x65, "BIXOR", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x66, "BIAND", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x67, "BST", sz_b, sz_b, sz_b, 3, 3, 3, 5},
    {0x6A, "MOVFPE", sz_none, sz_none, sz_none, 2, 2, 2, 5},
    {0x6B, "MOVTPE", sz_none, sz_none, sz_none, 2, 2, 2, 5},
    {0x6D, "POP", sz_w, sz_wl, sz_wl, 1, 12, 12, 5},
    {0x6E, "PUSH", sz_w, sz_wl, sz_wl, 1, 12, 12, 5},
    {0x74, "BOR", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x75, "BXOR", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x76, "BAND", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x77, "BLD", sz_b, sz_b, sz_b, 3, 3, 3, 5},
    {0x78, "BILD", sz_b, sz_b, sz_b, 4, 4, 4, 5},
    {0x7A, "TRAPA", sz_none, sz_none, sz_none, X, 1, 1, 5},
    {0x7B, "EEPMOV", sz_b, sz_bw, sz_bw, 2, 2, 2, 5},
    {0x7C, "TAS", N, N, sz_none, X, X, 2, 5},
    {0xE9, "LCTBL", P, P, P, 0, 0, 0, 0},
    {0xEE, "BBSR", P, P, P, 2, 2, 2, 7},
    {0xF0, ".IMPORT", P, P, P, 0, 0, 0, 0},
    {0xF1, ".EXPORT", P, P, P, 0, 0, 0, 0},
    {0xF2, ".DATA", P, P, P, 0, 0, 0, 0},
    {0xF3, ".DATAB", P, P, P, 0, 0, 0, 0},
    {0xF4, ".RES", P, P, P, 0, 0, 0, 0},
    {0xF5, ".DATA", P, P, P, 0, 0, 0, 0},
    {0xF6, ".SDATAZ", P, P, P, 0, 0, 0, 0},
    {0xF7, ".SECTION", P, P, P, 0, 0, 0, 6},
    {0xF8, "CTBL", P, P, P, 0, 0, 0, 0},
    {0xF9, "LINE", P, P, P, 0, 0, 0, 4},
    {0xFA, "BBGN", P, P, P, 0, 0, 0, 1},
    {0xFB, "BEND", P, P, P, 0, 0, 0, 1},
    {0xFC, "LABEL", P, P, P, 0, 0, 0, 3},
    {0xFD, "ENTRY", P, P, P, 7, 7, 7, 1},
    {0xFE, "BRANCH", P, P, P, 8, 8, 8, 2},
    {0xFF, "NOP", P, P, P, 1, 1, 1, 5},
};

// Counts up to the terminating zero in an 8-bit counter, so the string must be non-null and
// shorter than 256 characters. Being constexpr, it serves both the table builder and the
// compile-time check of the routine names.
constexpr std::uint8_t name_length(const char* s) {
    std::uint8_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Spreads the sparse rows over a 256-entry table so that any 8-bit opcode can index it without a
// range check. Codes that have no row, such as 0x07, keep the value-initialised entry, and code
// that reads the table has to allow for that.
constexpr std::array<op_info, 256> build_op_table() {
    std::array<op_info, 256> t{};
    for (const op_def& d : op_defs) {
        op_info& r = t[d.code];
        r.mnemonic = d.mnemonic;
        r.name_length = name_length(d.mnemonic);
        r.form = d.form;
        // Packs one nibble per class group, class 0 highest. MOV has 4, 6 and 6, giving 0x466. A
        // size code above 15 would spill into its neighbour. Codes from 0x80 up have no size word
        // and get 0.
        r.sizes = d.code < 0x80
                      ? static_cast<std::uint16_t>((d.size0 << 8) | (d.size12 << 4) | d.size34)
                      : 0;
        // The all-X row gets the single value pcode_no_length, so one comparison tells that an
        // opcode is never built. A row with only some X columns keeps them as nibble 15: EXTU with
        // X, 1, 1 becomes 0xF11.
        if (d.len01 == X && d.len23 == X && d.len47 == X)
            r.lengths = pcode_no_length;
        else
            r.lengths = static_cast<std::uint16_t>((d.len01 << 8) | (d.len23 << 4) | d.len47);
    }
    return t;
}

// Compares each row with the one before it. The test is "less than or equal", so a repeated code
// fails as well as one out of order; without that, build_op_table would let the later row silently
// overwrite the earlier one.
constexpr bool op_defs_ascending() {
    for (std::size_t i = 1; i < std::size(op_defs); ++i)
        if (op_defs[i].code <= op_defs[i - 1].code) return false;
    return true;
}
static_assert(op_defs_ascending(), "opcode rows must be unique and ascending");
// Catches a row dropped or added by accident, which the ordering check alone would let through
// because gaps between codes are legal.
static_assert(std::size(op_defs) == 111, "the opcode table lists 93 instructions and 18 pseudo-operations");

// Checks each row on its own, at compile time, for the combinations that the packing in
// build_op_table and the form tests elsewhere rely on.
constexpr bool op_defs_consistent() {
    for (const op_def& d : op_defs) {
        // Only target instructions and NOP have form 5; pseudo-operations
        // have no size nibbles; form 0 codes below 0x80 have no length.
        if (d.code < 0x80 && d.form != form_instruction && d.form != form_none) return false;
        if (d.code >= 0x80 && (d.size0 | d.size12 | d.size34) != 0) return false;
        // Applies to BRN and BSR, the rows below 0x80 with form 0. Their columns must all be X so
        // that they end up as pcode_no_length and not as a usable length.
        if (d.code < 0x80 && d.form == form_none &&
            (d.len01 != X || d.len23 != X || d.len47 != X))
            return false;
        // Length classes 0 to 13 and the marker X, which is 15, pass; 14 is refused. Each value
        // therefore fits the nibble it is packed into.
        for (std::uint8_t n : {d.len01, d.len23, d.len47})
            if (n > 13 && n != X) return false;
    }
    return true;
}
static_assert(op_defs_consistent(), "opcode rows out of range");

} // namespace

// Constant initialisation puts the finished table in place before any dynamic initialiser runs, so
// static objects in other sources can read it at any time.
constinit const std::array<op_info, 256> op_table = build_op_table();

// These checks call build_op_table again because op_table itself is const but not constexpr, and
// so cannot be read in a constant expression.
static_assert(build_op_table()[0x0C].sizes == 0x466, "MOV sizes");
static_assert(build_op_table()[0x19].lengths == 0xF11, "EXTU has no length on CPU codes 0-1");
static_assert(build_op_table()[0x41].lengths == pcode_no_length, "BRN is never built");
static_assert(build_op_table()[0xF5].mnemonic[1] == 'D', "0xF5 is the string form of .DATA");

// The range test comes first and keeps out NOP, which has the instruction form but code 0xFF. The
// form test then removes the gaps in the numbering as well as BRN and BSR, so 0x0C gives true
// while 0x07, 0x41 and 0xFF give false.
bool op_is_instruction(std::uint8_t opcode) {
    return opcode >= 0x01 && opcode <= 0x7C && op_table[opcode].form == form_instruction;
}

// Turns a CPU code into the class number that selects a size column and a clobber nibble, whereas
// length columns go by the CPU code itself. The two groupings line up: codes 0 and 1 are class 0,
// codes 2 and 3 are classes 1 and 2, and codes 4 to 7 are classes 3 and 4.
int pcode_cpu_class(int cpu_code) {
    switch (cpu_code) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 6: return 3;
    // Codes 5 and 7 land here, and so does any value out of range, so the function has no error
    // result.
    default: return 4;
    }
}

// ---------------------------------------------------------------------
// Run-time routines, label 0xC001 + position.
// ---------------------------------------------------------------------

namespace {
// The position of a row is its label, from $CTOL at 0xC001 to $DIVXSW at 0xC071, so inserting or
// moving a row renumbers the routines after it. The clobber word holds three nibbles: the highest
// for class 0, the middle one for classes 1 and 3, the lowest for classes 2 and 4. In the present
// rows the lower two nibbles are equal.
constexpr std::array<rt_label_row, rt_label_count> rt_rows = {{
    {"$CTOL", 0x1FF}, {"$ITOL", 0x1FF}, {"$ITOF", 0x100}, {"$ITOD", 0x111},
    {"$UTOF", 0x100}, {"$UTOD", 0x111}, {"$LTOF", 0x100}, {"$LTOD", 0x111},
    {"$ULTOF", 0x100}, {"$ULTOD", 0x111}, {"$FTOI", 0x000}, {"$FTOU", 0xFFF},
    {"$FTOL", 0x100}, {"$FTOUL", 0xFFF}, {"$FTOD", 0x111}, {"$DTOI", 0x000},
    {"$DTOU", 0xFFF}, {"$DTOL", 0x100}, {"$DTOUL", 0xFFF}, {"$DTOF", 0x100},
    {"$NEGL", 0x1FF}, {"$NEGF", 0x100}, {"$NEGD", 0x111}, {"$POIL", 0x1FF},
    {"$POIF", 0x100}, {"$POID", 0x111}, {"$PODL", 0x1FF}, {"$PODF", 0x100},
    {"$PODD", 0x111}, {"$ADDL", 0x2FF}, {"$ADDF", 0x211}, {"$ADDD", 0x222},
    {"$SUBL", 0x2FF}, {"$SUBF", 0x211}, {"$SUBD", 0x222}, {"$MULI", 0x1FF},
    {"$MULL", 0x211}, {"$MULF", 0x211}, {"$MULD", 0x222}, {"$DIVC", 0x111},
    {"$DIVI", 0x1FF}, {"$DIVUI", 0x1FF}, {"$DIVL", 0x211}, {"$DIVUL", 0x211},
    {"$DIVF", 0x211}, {"$DIVD", 0x222}, {"$MODI", 0xFFF}, {"$MODUI", 0xFFF},
    {"$MODL", 0x2FF}, {"$MODUL", 0x2FF}, {"$ORL", 0x2FF}, {"$ANDL", 0x2FF},
    {"$XORL", 0x2FF}, {"$SLI", 0x1FF}, {"$SLL", 0x2FF}, {"$SRI", 0x1FF},
    {"$SRUI", 0x1FF}, {"$SRL", 0x2FF}, {"$SRUL", 0x2FF}, {"$CMPL", 0x1FF},
    {"$EQF", 0x111}, {"$NEF", 0x111}, {"$GTF", 0x111}, {"$LTF", 0x111},
    {"$GEF", 0x111}, {"$LEF", 0x111}, {"$EQD", 0x111}, {"$NED", 0x111},
    {"$GTD", 0x111}, {"$LTD", 0x111}, {"$GED", 0x111}, {"$LED", 0x111},
    {"$BFSC", 0x111}, {"$BFUC", 0x111}, {"$BFSI", 0x111}, {"$BFUI", 0x111},
    {"$BFINC", 0x222}, {"$BFINI", 0x222}, {"$MV8", 0x111}, {"$MVN", 0x222},
    {"$CMLI", 0x1FF}, {"$CDVC", 0x111}, {"$CDVI", 0x111}, {"$CDVUI", 0x1FF},
    {"$CMDC", 0x111}, {"$CMDI", 0x111}, {"$CMDUI", 0x1FF}, {"$DSLC", 0x111},
    {"$DSLI", 0x111}, {"$DSRC", 0x111}, {"$DSRUC", 0x111}, {"$DSRI", 0x111},
    {"$DSRUI", 0x111}, {"$SWI", 0x1FF}, {"$fp_regsv", 0xFFF}, {"$fp_regld", 0xFFF},
    {"$sp_regsv", 0xFFF}, {"$sp_regld", 0xFFF}, {"$DSLL", 0xF11}, {"$DSRL", 0xF11},
    {"$DSRUL", 0xF11}, {"$PRIL", 0x0FF}, {"$PRIF", 0x000}, {"$PRID", 0x000},
    {"$PRDL", 0x0FF}, {"$PRDF", 0x000}, {"$PRDD", 0x000}, {"$MULXSB", 0x1FF},
    {"$MULXUW", 0x2FF}, {"$MULXSW", 0x2FF}, {"$DIVXSB", 0x1FF}, {"$DIVXUW", 0x1FF},
    {"$DIVXSW", 0x1FF},
}};

// Tests for null before measuring the name, as name_length would read through the pointer. A list
// shorter than rt_label_count would leave rows without a name at the end, and they are refused
// here. The limit of 9 matches the width used by rt_label_padded, which would cut a longer name.
constexpr bool rt_names_fit() {
    for (const rt_label_row& r : rt_rows)
        if (r.name == nullptr || name_length(r.name) == 0 || name_length(r.name) > 9) return false;
    return true;
}
static_assert(rt_names_fit(), "run-time routine names are 1 to 9 characters");
// Ties the label range to the number of rows. The trace treats labels from 0xC072 as undefined
// routines, so its bounds have to move together with this value.
static_assert(rt_label_last == 0xC071);
} // namespace

// This copy is the one the lookups below read at run time; rt_rows stays constexpr so that the
// assertions can examine it.
constinit const std::array<rt_label_row, rt_label_count> rt_label_tab = rt_rows;

// Subtracting rt_label_first gives the row index, which is only in bounds once rt_label_valid has
// accepted the label. Callers must expect null for any other label.
const char* rt_label_name(std::uint32_t label) {
    return rt_label_valid(label) ? rt_label_tab[label - rt_label_first].name : nullptr;
}

// Fills the name with blanks to exactly 9 characters so that traced names line up: $MV8 gets five
// blanks, $fp_regsv none. An invalid label gives an empty string, not nine blanks.
std::string rt_label_padded(std::uint32_t label) {
    const char* name = rt_label_name(label);
    // Building a std::string from a null pointer is undefined, so the unknown label has to leave
    // before the next statement.
    if (!name) return std::string();
    std::string s(name);
    s.resize(9, ' ');
    return s;
}

// Picks one nibble of the routine's clobber word. For $DSLL, whose word is 0xF11, class 0 gives 15
// and the other classes give 1.
int rt_clobber(std::uint32_t label, int cpu_class) {
    // An unknown label returns 15, the same result as a nibble F in the table, so a caller cannot
    // tell the two apart from the value.
    if (!rt_label_valid(label)) return 15;
    std::uint16_t w = rt_label_tab[label - rt_label_first].clobber;
    // Class 0 shifts by 8, classes 1 and 3 by 4. Whatever is left, classes 2 and 4 among them,
    // takes the lowest nibble.
    int shift = cpu_class == 0 ? 8 : (cpu_class == 1 || cpu_class == 3 ? 4 : 0);
    return (w >> shift) & 0xF;
}

// ---------------------------------------------------------------------
// Intrinsics, in row order (number = index + 1).
// ---------------------------------------------------------------------

namespace {

// Argument types of the rows.
constexpr std::uint8_t it_uc = 0x04;   // unsigned char
// The value is 0, the same as an empty slot. Only arg_count tells a char argument from an unused
// one.
constexpr std::uint8_t it_c = 0x00;    // char
// The unsigned types differ from their signed partners by bit 0x04: 0x10 and 0x14, 0x18 and 0x1C.
constexpr std::uint8_t it_ui = 0x14;   // unsigned int
constexpr std::uint8_t it_i = 0x10;    // int
constexpr std::uint8_t it_l = 0x18;    // long
constexpr std::uint8_t it_ul = 0x1C;   // unsigned long
constexpr std::uint8_t it_p = 0x40;    // pointer

} // namespace

// Each row gives the name, the CPU need, the argument count, the argument types and, slot by slot,
// the type a pointer argument points to. The zeros in the last list hold the places of arguments
// that are not pointers: movtpe has its pointer second, hence {0, it_c}. The number of an
// intrinsic is its index plus 1, so rows must not be reordered, and new ones belong at the end.
constexpr std::array<intrinsic_row, intrinsic_count> intrinsic_tab = {{
    {"set_imask_ccr", 0, 1, {it_uc}, {}},
    {"get_imask_ccr", 0, 0, {}, {}},
    {"set_ccr", 0, 1, {it_uc}, {}},
    {"get_ccr", 0, 0, {}, {}},
    {"and_ccr", 0, 1, {it_uc}, {}},
    {"or_ccr", 0, 1, {it_uc}, {}},
    {"xor_ccr", 0, 1, {it_uc}, {}},
    {"set_imask_exr", 2, 1, {it_uc}, {}},
    {"get_imask_exr", 2, 0, {}, {}},
    {"set_exr", 2, 1, {it_uc}, {}},
    {"get_exr", 2, 0, {}, {}},
    {"and_exr", 2, 1, {it_uc}, {}},
    {"or_exr", 2, 1, {it_uc}, {}},
    {"xor_exr", 2, 1, {it_uc}, {}},
    {"trapa", 1, 1, {it_ui}, {}},
    {"sleep", 0, 0, {}, {}},
    {"movfpe", 0, 2, {it_p, it_c}, {it_c}},
    {"movtpe", 0, 2, {it_c, it_p}, {0, it_c}},
    {"tas", 2, 1, {it_p}, {it_c}},
    {"eepmov", 0, 3, {it_p, it_p, it_ui}, {it_c, it_c}},
    {"mac", 2, 4, {it_l, it_p, it_p, it_ul}, {0, it_i, it_i}},
    {"macl", 2, 5, {it_l, it_p, it_p, it_ul, it_ul}, {0, it_i, it_i}},
    {"rotlc", 0, 2, {it_i, it_c}, {}},
    {"rotlw", 0, 2, {it_i, it_i}, {}},
    {"rotll", 0, 2, {it_i, it_l}, {}},
    {"rotrc", 0, 2, {it_i, it_c}, {}},
    {"rotrw", 0, 2, {it_i, it_i}, {}},
    {"rotrl", 0, 2, {it_i, it_l}, {}},
    {"ovfaddc", 0, 3, {it_c, it_c, it_p}, {0, 0, it_c}},
    {"ovfaddw", 0, 3, {it_i, it_i, it_p}, {0, 0, it_i}},
    {"ovfaddl", 1, 3, {it_l, it_l, it_p}, {0, 0, it_l}},
    {"ovfsubc", 0, 3, {it_c, it_c, it_p}, {0, 0, it_c}},
    {"ovfsubw", 0, 3, {it_i, it_i, it_p}, {0, 0, it_i}},
    {"ovfsubl", 1, 3, {it_l, it_l, it_p}, {0, 0, it_l}},
    {"ovfshalc", 0, 2, {it_c, it_p}, {0, it_c}},
    {"ovfshalw", 1, 2, {it_i, it_p}, {0, it_i}},
    {"ovfshall", 1, 2, {it_l, it_p}, {0, it_l}},
    {"ovfnegc", 0, 2, {it_c, it_p}, {0, it_c}},
    {"ovfnegw", 1, 2, {it_i, it_p}, {0, it_i}},
    {"ovfnegl", 1, 2, {it_l, it_p}, {0, it_l}},
    {"dadd", 0, 4, {it_uc, it_p, it_p, it_p}, {0, it_c, it_c, it_c}},
    {"dsub", 0, 4, {it_uc, it_p, it_p, it_p}, {0, it_c, it_c, it_c}},
}};

namespace {

// Every row: a name, a known CPU need, at most six arguments, a pointed-to
// type exactly for the pointer arguments, nothing beyond the count.
constexpr bool intrinsic_rows_consistent() {
    for (const intrinsic_row& r : intrinsic_tab) {
        // The null test has to come before the first character is read.
        if (!r.name || !r.name[0]) return false;
        if (r.cpu_need < 0 || r.cpu_need > 2) return false;
        if (r.arg_count < 0 || r.arg_count > intrinsic_max_args) return false;
        for (int i = 0; i < intrinsic_max_args; ++i) {
            const bool pointer = r.arg_type[i] == it_p;
            // Slots past the count must be zero in both lists, which catches a row whose count is
            // smaller than the types it lists.
            if (i >= r.arg_count && (r.arg_type[i] != 0 || r.pointee[i] != 0)) return false;
            // Because it_c is 0, this catches a misplaced pointee of int or long but lets a
            // misplaced char pass. In the same way a pointer with its pointee left out reads as a
            // pointer to char.
            if (!pointer && r.pointee[i] != 0) return false;
            // The mask drops the low three bits, the unsigned bit 0x04 among them, so it_ul (0x1C)
            // becomes 0x18 and passes. A pointer to a pointer (0x40) is refused.
            if (pointer && (r.pointee[i] & 0xF8) > 0x18) return false;
        }
    }
    return true;
}
static_assert(intrinsic_rows_consistent(), "intrinsic rows out of range");
// Spot checks on fixed indices notice when an inserted or removed row shifts the numbering: index
// 14 is trapa, number 15, and index 41 is dsub, number 42.
static_assert(intrinsic_tab[14].arg_type[0] == it_ui && intrinsic_tab[20].arg_count == 4 &&
                  intrinsic_tab[21].arg_count == 5 && intrinsic_tab[41].pointee[3] == it_c,
              "trapa, mac, macl and dsub rows");

} // namespace

// Strips the prefix and compares the rest with each row, giving 1 to 42, or 0 for no match;
// "_builtin_trapa" gives 15. The row's CPU need plays no part here, so a caller that cares must
// check cpu_need itself.
int builtin_lookup(std::string_view name) {
    constexpr std::string_view prefix = "_builtin_";
    // A name that is just the prefix is refused here as well, since nothing would remain to look
    // up.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    std::string_view rest = name.substr(prefix.size());
    // The comparison covers the whole rest of the name, so "mac" cannot match the row of "macl",
    // and upper and lower case count as different.
    for (int i = 0; i < intrinsic_count; ++i)
        if (rest == intrinsic_tab[i].name) return i + 1;
    return 0;
}
