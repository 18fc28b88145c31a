// The symbol table of one assembly, and the reserved words (register names,
// operator words and "$") that can never become symbols.
#pragma once

#include "assembler/core/asm.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ExprElem;   // expr.h

// Flag bits of a symbol.
enum : std::uint32_t {
    SYM_EXPORTED = 0x00001,
    SYM_IMPORTED = 0x00002,
    SYM_REG_ALIAS = 0x00004,
    SYM_ASSIGN = 0x00008,
    SYM_SECTION = 0x00010,
    SYM_EQU = 0x00020,
    SYM_GLOBAL = 0x00040,
    SYM_BIT = 0x00080,
    SYM_DEBUG = 0x00100,
    SYM_REG_LIST = 0x00200,
    SYM_REG_SINGLE = 0x00400,
    SYM_DEFINED = 0x04000,
    SYM_MULTIPLE = 0x08000,
    SYM_GENERATED = 0x10000,
};

struct SymbolNode {
    // Ordered so that no field leaves a gap, and so that what a lookup and
    // the walks over every symbol read (the name, the flags, the section)
    // comes first.
    std::string name;                     // 1 to 32 characters
    std::uint32_t flags = 0;
    std::uint32_t index = 0;              // creation order; stable identity
    AsValue value;
    SectionRec* section = nullptr;
    std::uint16_t section_no = 0;         // section number, or import number
    std::uint16_t def_file = 0;
    std::uint8_t referenced = 0;
    std::uint32_t def_stmt_line = 0;
    std::uint32_t def_source_line = 0;
    std::vector<std::uint32_t> xref;      // statement lines, bit 31 = definition
    std::vector<ExprElem>* saved_def = nullptr;   // EQU/ASSIGN element list (OPTIMIZE)
    SymbolNode* current_def = nullptr;    // ASSIGN: node of the latest definition
    AsValue pass1_value;
    std::int32_t sdi_item = -1;           // size-optimisation item (OPTIMIZE)
};

// Results of as_sym_lookup.
enum : int { SYM_OK = 0, SYM_RESERVED = 0x100, SYM_ALREADY = 0x200 };
// Modes of as_sym_lookup.
enum : int { SYM_DEFINE = 1, SYM_MENTION = 2, SYM_DECLARE = 3, SYM_USE = 4 };

// Reserved-word codes (the low byte of a 0x100 result).
enum : std::uint8_t {
    REG_R0H = 0x01, REG_R0L = 0x09, REG_R0 = 0x11, REG_E0 = 0x19, REG_ER0 = 0x21,
    REG_SP = 0x29, REG_CCR = 0x2A, REG_EXR = 0x2B, REG_MACH = 0x2C, REG_MACL = 0x2D,
    WORD_HWORD = 0xF8, WORD_LWORD = 0xF9, WORD_STARTOF = 0xFA, WORD_HIGH = 0xFC,
    WORD_LOW = 0xFD, WORD_SIZEOF = 0xFE, WORD_DOLLAR = 0xFF,
};

struct SymLookup {
    int result = SYM_OK;
    SymbolNode* node = nullptr;
    std::uint8_t code = 0;                // reserved-word code when result & 0x100
};

// The one entry for every name that a statement defines or uses.
SymLookup as_sym_lookup(AsRun& as, int mode, const NameRecord& rec);
// The same for a name given as text (the position fields are taken from the
// current statement).
SymLookup as_sym_lookup_name(AsRun& as, int mode, std::string_view name);
// Looks a name up without entering it and without side effects.
SymbolNode* as_sym_find(AsRun& as, std::string_view name);
// Reserved-word code of a name in the filtered register table, 0 if none.
std::uint8_t as_reserved_word(AsRun& as, std::string_view name);

void as_sym_set_location(SymbolNode* node, AsValue location);
void as_sym_set_value(SymbolNode* node, AsValue value, std::uint16_t section_no,
                      SectionRec* section);
void as_sym_add_xref(SymbolNode* node, bool is_definition, std::uint32_t stmt_line);
void as_filter_registers(AsRun& as);
SymbolNode* as_make_internal_label(AsRun& as);

// Walks: chain order, the order in which the object writer and the debug
// information list symbols (the 64 hash chains of the names one after
// another, chain 0 first, each in creation order); the alphabetical order
// (sorted on each call); and every symbol by creation index.
//
// The symbols that `keep` accepts, in chain order. The table is read in
// creation order, which is its order in memory, and only the accepted
// symbols are then sorted: a walk over a large table reads it front to back
// instead of jumping from node to node.
std::vector<SymbolNode*> as_sym_chain_order(AsRun& as, bool (*keep)(AsRun& as, const SymbolNode*));
// Puts the given symbols in chain order.
void as_sym_sort_chain_order(std::vector<SymbolNode*>& nodes);
std::vector<SymbolNode*> as_sym_alphabetical(AsRun& as);
SymbolNode* as_symbol_by_index(AsRun& as, std::uint32_t index);
std::size_t as_symbol_count(AsRun& as);

// Called once, at the first lookup of a run: the CPU type becomes fixed
// (fatal 933 when none is known), and the register and mnemonic tables are
// reduced to it.
void as_sym_first_use(AsRun& as);
// True once the first use has reduced the mnemonic table to the CPU type.
bool as_sym_first_use_done(AsRun& as);

// Clears the whole table (start of a run; tests).
// A symbol's value as the lists and the object module give it (after size
// optimisation when OPTIMIZE is in force).
AsValue as_final_symbol_value(AsRun& as, const SymbolNode* s);
void as_symbols_reset(AsRun& as);

// Register class of a register code: 0 word, 1 byte, 2 long, 3 extended,
// 4 CCR, 5 EXR, 6 MACH, 7 MACL; -1 for an operator word or "$".
int as_register_class(AsRun& as, std::uint8_t code);
// Register number 0-7 within its class.
int as_register_number(std::uint8_t code);
