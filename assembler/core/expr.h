// Operand expressions: the element lists that the operand lexer builds, the
// operand descriptor that holds an evaluated operand, the evaluator, and the
// fix-up that an instruction or data field hands to the object writer.
#pragma once

#include "assembler/core/asm.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct SymbolNode;

// Element kinds.
enum : std::uint8_t { EK_REMOVED = 0, EK_OPERAND = 1, EK_OPERATOR = 5 };
// Contexts.
enum : std::uint8_t { CTX_IMMEDIATE = 3, CTX_PLAIN = 5, CTX_REGLIST = 6 };
// Relocation flags.
enum : std::uint8_t {
    RF_MIXED = 0x04,       // mixes two different sections
    RF_ABSOLUTE = 0x08,    // value of an absolute symbol
    RF_HERE = 0x10,        // relative to the current location
    RF_UNKNOWN = 0x20,     // not yet known
    RF_IMPORTED = 0x40,
    RF_SECTION = 0x80,     // relative to a section
    RF_RELOCATABLE = RF_SECTION | RF_IMPORTED | RF_HERE,
};
// Element types.
enum : std::uint8_t {
    ET_BIN = 1, ET_OCT = 2, ET_DEC = 3, ET_HEX = 4, ET_CHAR = 8,
    ET_REG_WORD = 13, ET_REG_BYTE = 14, ET_REG_LONG = 15, ET_REG_EXT = 16,
    ET_CCR = 21, ET_EXR = 22, ET_MACH = 23, ET_MACL = 24,
    ET_SYMBOL = 28, ET_DOLLAR = 29, ET_REGLIST = 30, ET_HERE = 127,
};
// Element marks.
enum : std::uint8_t { EM_SYMREF = 0x01, EM_LINKTIME = 0x20, EM_ADDRESS = 0x40 };
// Operator classes (value of an operator element).
enum : std::uint8_t {
    OP_END = 0, OP_AND = 3, OP_LPAREN = 4, OP_RPAREN = 5, OP_MUL = 6, OP_ADD = 7,
    OP_SUB = 9, OP_DIV = 11, OP_XOR = 15, OP_OR = 16, OP_NEG = 17, OP_NOT = 18,
    OP_SIZEOF = 19, OP_PLUS = 20, OP_HIGH = 21, OP_LOW = 22, OP_STARTOF = 24,
    OP_HWORD = 25, OP_LWORD = 26, OP_SHR8 = 27, OP_SHL8 = 28,
};
// Section of an evaluated element.
constexpr std::int32_t kSectAbs = -1;
constexpr std::int32_t kSectLinkTime = -2;
constexpr std::int32_t kImportBase = 100000;

struct ExprElem {
    std::uint8_t kind = EK_OPERAND;
    std::uint8_t context = CTX_PLAIN;
    std::uint8_t reloc = 0;
    std::uint8_t type = ET_DEC;
    std::uint8_t marks = 0;
    std::uint8_t size = 4;                // 1, 2, 4 or 8
    AsValue value;                        // number, register number, operator class
    SymbolNode* sym = nullptr;            // symbol reference
    std::int32_t section = kSectAbs;
    bool unary_minus = false;             // a constant read after a unary "-"
};

// Status bits of an operand.
enum : std::uint16_t {
    ST_UNDEFINED = 0x0001, ST_SUFFIX_IGNORED = 0x0004, ST_OVERFLOW = 0x0010,
    ST_DIVZERO = 0x0080, ST_NOMEM = 0x0200, ST_WARNING = 0x4000, ST_ERROR = 0x8000,
};
// Operand marks.
enum : std::uint8_t { OM_ADDRESS = 1, OM_LINKTIME = 2, OM_RELSYM = 4, OM_DOLLAR = 64 };

// Addressing pattern bytes.
enum : std::uint8_t {
    PB_BYTE = 0, PB_WORD = 1, PB_LONG = 2, PB_EXT = 3, PB_SP = 4, PB_IMM = 5,
    PB_A8 = 6, PB_A16 = 7, PB_A24 = 8, PB_A32 = 9, PB_BR8 = 10, PB_BR16 = 11,
    PB_CCR = 12, PB_EXR = 13, PB_MACH = 14, PB_MACL = 15, PB_LIST = 16,
    PB_INC = 17, PB_DEC = 18, PB_AT = 19, PB_BIT8 = 20, PB_BIT16 = 21, PB_BIT32 = 22,
    PB_NONE = 255,
};

// One evaluated operand (or one comma-separated part of an addressing form).
struct OperandDesc {
    std::uint16_t status = 0;
    std::vector<ExprElem> elems;          // postfix list
    std::uint8_t pattern[3] = {PB_NONE, PB_NONE, PB_NONE};
    std::uint8_t addr_class = ' ';        // ' ' plain/address, '0' immediate, 240 list
    std::uint8_t reloc = 0;
    AsValue value;                        // value, or register-list mask
    std::uint8_t marks = 0;
    std::int32_t section = kSectAbs;      // section of the result
    SymbolNode* base = nullptr;           // symbol the value is based on
    std::uint8_t at_depth = 0;
    std::uint8_t width = 0;               // explicit width 8/16/24/32, 0 none
    std::uint8_t size = 4;                // explicit constant size (suffix), else 4
    bool size_explicit = false;
    int reg_class = -1;                   // register part: 0 word, 1 byte, 2 long, 3 ext, 4.. control
    int reg_num = 0;
    int list_first = 0, list_last = 0;    // register list
    bool bit_symbol = false;
    SymbolNode* bit_sym = nullptr;
    const char* pos = nullptr;            // start of the part's text (messages)
};

// A whole instruction operand: its parts and the character it began with.
struct Operand {
    std::uint16_t status = 0;
    char first = 0;
    std::vector<OperandDesc> parts;
    const char* pos = nullptr;
    bool named = false;                   // a name other than a reserved word was read
};

// Parse modes.
enum : int { PM_DIRECTIVE = 0, PM_INSN = 1, PM_PROBE = 2 };
// Evaluation modes. EV_PASS2_SETTLED is pass 2 for an operand that pass 1
// evaluated in full: the operator messages were given then, so they are not
// given again (other messages, such as an undefined symbol, still are).
enum : int { EV_FIRST = 0, EV_REWRITE = 1, EV_QUIET = 2, EV_PASS2 = 3, EV_PASS2_SETTLED = 4 };

// Parses and evaluates one directive operand (mode 0), or probes whether an
// operand is a plain constant (mode 2: status 0x8000 at the first symbol or
// "$"). The field size (1, 2 or 4) selects the range checks of constants.
std::uint16_t as_expr_parse(AsRun& as, int mode, std::string_view text, OperandDesc& desc,
                            int field_size = 4);
// Parses one instruction operand from the text; `used` gets the number of
// characters consumed (up to the "," that ends the operand, or the end).
std::uint16_t as_insn_operand_parse(AsRun& as, std::string_view text, Operand& op, std::size_t& used,
                                    AsValue insn_location);
// Evaluates an element list again (modes 1 and 3 also rewrite it for the
// object writer). Results: 0 ok, 1 warning, 2 error or nothing to evaluate.
int as_operand_reevaluate(AsRun& as, const std::vector<ExprElem>& elems, OperandDesc& desc, int mode);
// Makes a description as new, keeping the element list's storage (for a
// description reused from operand to operand).
void as_operand_clear(OperandDesc& desc);
std::uint16_t as_expr_evaluate(AsRun& as, OperandDesc& desc, int mode);

// Numeric constants: result 0 ok, 1 bad character, 2 too large, 3 empty,
// 5 character constant too long.
enum : int { NK_BIN = 1, NK_OCT = 2, NK_DEC = 3, NK_HEX = 4, NK_CHAR = 8 };
int as_number_const(std::string_view digits, int kind, bool after_minus, std::uint32_t& value);

// Value routines (results: bit 2 overflow, bit 4 division by zero).
int as_val_add(AsValue a, AsValue b, AsValue& r);
int as_val_sub(AsValue a, AsValue b, AsValue& r);
int as_val_mul(AsValue a, AsValue b, AsValue& r);
int as_val_div(AsValue a, AsValue b, AsValue& r);
AsValue as_val_extend(std::uint32_t word, int size);
bool as_val_fits(AsValue v, int size);
bool as_val_fits_unsigned(AsValue v, int size);
int as_val_cmp(AsValue a, AsValue b);

// The fix-up of one field: the operand's rewritten expression, the class
// byte (0x20 plain, 0x30 immediate, 0x40 memory form) and the bytes the
// object writer appends to the postfix expression before its end byte.
struct AsFixup {
    std::vector<ExprElem> elems;
    std::uint8_t class_byte = 0x20;
    std::vector<std::uint8_t> suffix;
};

// Packing of elements into the terms of the statement records.
AsTerm as_term_from_elem(const ExprElem& e);
ExprElem as_elem_from_term(AsRun& as, const AsTerm& t);

// Clears the parse state kept across operands (start of a run; tests).
