// The pseudo-operation table: 256 rows, one per pseudo opcode, each with its
// byte template, its handler and its mnemonic. The table is copied into the
// run when the output starts: handlers may rewrite their own row's template
// with the form they chose before calling a shared form encoder.
#include "emit/emit.h"

namespace emit {

namespace {

// Lays out the constant rows that say how pseudo opcodes are emitted, and runs them. em_table_init
// first gives the run's table a refusing default in each row and then copies the constant rows
// over it, so it has to run before em_dispatch is used. em_dispatch takes an opcode, asks whether
// the CPU type has it and passes control to the handler in the run's row. The small em_h_ routines
// after it record the handler's argument and write the location, mnemonic and line end of the
// listing text through the run's shared output state.
struct row_def {
    // Index of the row in the run's table. If two entries had the same opcode, the one further
    // down would win without a message.
    std::uint8_t opcode;
    // Several opcodes may share a text: 0x10 and 0x2C are both SHLL, so a mnemonic does not
    // identify a row.
    const char* mnemonic;
    // A shorter list is filled up with zero bytes: {0x54, 0x70} is followed by six zeros and {} is
    // eight zeros. The row holds no length, so how many bytes count is up to the handler.
    std::array<std::uint8_t, 8> tmpl;
    em_handler handler;
};

// Rows of the target instructions carry their templates and mnemonics; the
// families' handlers take their place as they are written.
constexpr row_def rows[] = {
    {0x01, "SLEEP", {0x01, 0x80}, em_h_plain},
    {0x02, "STC", {0x02, 0x00}, em_h_control},
    {0x03, "LDC", {0x03, 0x00}, em_h_control},
    {0x04, "ORC", {0x01, 0x41, 0x04}, em_h_ccr_logic},
    {0x05, "XORC", {0x01, 0x41, 0x05}, em_h_ccr_logic},
    {0x06, "ANDC", {0x01, 0x41, 0x06}, em_h_ccr_logic},
    {0x08, "ADD", {}, em_h_alu},
    {0x09, "EXTS", {0x17, 0xD0}, em_h_unary},
    {0x0A, "INC", {0x0A, 0x00}, em_h_unary},
    {0x0B, "ADDS", {0x0B, 0x00}, em_h_unary},
    {0x0C, "MOV", {}, em_h_mov},
    {0x0E, "ADDX", {}, em_h_alu},
    {0x0F, "DAA", {0x0F, 0x00}, em_h_unary},
    {0x10, "SHLL", {0x10, 0x00}, em_h_unary},
    {0x11, "SHLR", {0x11, 0x00}, em_h_unary},
    {0x12, "ROTXL", {0x12, 0x00}, em_h_unary},
    {0x13, "ROTXR", {0x13, 0x00}, em_h_unary},
    {0x14, "OR", {}, em_h_alu},
    {0x15, "XOR", {}, em_h_alu},
    {0x16, "AND", {}, em_h_alu},
    {0x17, "NOT", {0x17, 0x00}, em_h_unary},
    {0x18, "SUB", {}, em_h_alu},
    {0x19, "EXTU", {0x17, 0x50}, em_h_unary},
    {0x1A, "DEC", {0x1A, 0x00}, em_h_unary},
    {0x1B, "SUBS", {0x1B, 0x00}, em_h_unary},
    {0x1C, "CMP", {}, em_h_alu},
    {0x1E, "SUBX", {}, em_h_alu},
    {0x1F, "DAS", {0x1F, 0x00}, em_h_unary},
    {0x20, "SHAL", {0x10, 0x80}, em_h_unary},
    {0x21, "SHAR", {0x11, 0x80}, em_h_unary},
    {0x22, "ROTL", {0x12, 0x80}, em_h_unary},
    {0x23, "ROTR", {0x13, 0x80}, em_h_unary},
    {0x27, "NEG", {0x17, 0x80}, em_h_unary},
    {0x2C, "SHLL", {0x10, 0x00}, em_h_unary},
    {0x2D, "SHLR", {0x11, 0x00}, em_h_unary},
    {0x2E, "ROTXL", {0x12, 0x00}, em_h_unary},
    {0x2F, "ROTXR", {0x13, 0x00}, em_h_unary},
    {0x34, "STM", {0x01, 0x10, 0x20, 0x30, 0x6D, 0xF0}, em_h_reglist},
    {0x35, "LDM", {0x01, 0x10, 0x20, 0x30, 0x6D, 0x70}, em_h_reglist},
    {0x36, "MAC", {0x01, 0x60, 0x6D}, em_h_long_pair},
    {0x37, "CLRMAC", {0x01, 0xA0}, em_h_plain},
    {0x38, "STMAC", {0x02, 0x20, 0x30}, em_h_mac_transfer},
    {0x39, "LDMAC", {0x03, 0x20, 0x30}, em_h_mac_transfer},
    {0x3C, "SHAL", {0x10, 0x80}, em_h_unary},
    {0x3D, "SHAR", {0x11, 0x80}, em_h_unary},
    {0x3E, "ROTL", {0x12, 0x80}, em_h_unary},
    {0x3F, "ROTR", {0x13, 0x80}, em_h_unary},
    {0x40, "BRA", {0x40, 0x00}, em_h_branch8},
    {0x41, "BRN", {0x41, 0x10}, em_h_branch8},
    {0x42, "BHI", {0x42, 0x20}, em_h_branch8},
    {0x43, "BLS", {0x43, 0x30}, em_h_branch8},
    {0x44, "BCC", {0x44, 0x40}, em_h_branch8},
    {0x45, "BCS", {0x45, 0x50}, em_h_branch8},
    {0x46, "BNE", {0x46, 0x60}, em_h_branch8},
    {0x47, "BEQ", {0x47, 0x70}, em_h_branch8},
    {0x48, "BVC", {0x48, 0x80}, em_h_branch8},
    {0x49, "BVS", {0x49, 0x90}, em_h_branch8},
    {0x4A, "BPL", {0x4A, 0xA0}, em_h_branch8},
    {0x4B, "BMI", {0x4B, 0xB0}, em_h_branch8},
    {0x4C, "BGE", {0x4C, 0xC0}, em_h_branch8},
    {0x4D, "BLT", {0x4D, 0xD0}, em_h_branch8},
    {0x4E, "BGT", {0x4E, 0xE0}, em_h_branch8},
    {0x4F, "BLE", {0x4F, 0xF0}, em_h_branch8},
    {0x50, "MULXU", {0x50}, em_h_muldiv},
    {0x51, "DIVXU", {0x51}, em_h_muldiv},
    {0x52, "MULXS", {0x01, 0xC0, 0x50}, em_h_long_pair},
    {0x53, "DIVXS", {0x01, 0xD0, 0x51}, em_h_long_pair},
    {0x54, "RTS", {0x54, 0x70}, em_h_plain},
    {0x55, "BSR", {0x55}, em_h_branch8},
    {0x56, "RTE", {0x56, 0x70}, em_h_plain},
    {0x57, "BIST", {}, em_h_bit},
    {0x59, "JMP", {}, em_h_jump},
    {0x5D, "JSR", {}, em_h_jump},
    {0x60, "BSET", {}, em_h_bit},
    {0x61, "BNOT", {}, em_h_bit},
    {0x62, "BCLR", {}, em_h_bit},
    {0x63, "BTST", {}, em_h_bit},
    {0x64, "BIOR", {}, em_h_bit},
    {0x65, "BIXOR", {}, em_h_bit},
    {0x66, "BIAND", {}, em_h_bit},
    {0x67, "BST", {}, em_h_bit},
    {0x6A, "MOVFPE", {0x6A, 0x40}, em_h_peripheral},
    {0x6B, "MOVTPE", {0x6A, 0xC0}, em_h_peripheral},
    {0x6D, "POP", {}, em_h_stack},
    {0x6E, "PUSH", {}, em_h_stack},
    {0x74, "BOR", {}, em_h_bit},
    {0x75, "BXOR", {}, em_h_bit},
    {0x76, "BAND", {}, em_h_bit},
    {0x77, "BLD", {}, em_h_bit},
    {0x78, "BILD", {}, em_h_bit},
    {0x7A, "TRAPA", {0x57, 0x00}, em_h_trapa},
    {0x7B, "EEPMOV", {0x7B, 0x5C, 0xD4, 0x59, 0x8F}, em_h_eepmov},
    {0x7C, "TAS", {0x01, 0xE0, 0x7B, 0x0C}, em_h_control},
    // Directives and special rows.
    {0x00, " ", {}, em_h_nothing},
    {0xE9, "LCTBL", {}, em_h_lctbl},
    {0xEE, "BBSR", {}, em_h_bbsr},
    {0xF2, ".DATA", {}, em_h_data},
    {0xF3, ".DATAB", {}, em_h_datab},
    {0xF4, ".RES", {}, em_h_res},
    {0xF5, ".SDATA", {}, em_h_sdata},
    {0xF6, ".SDATAZ", {}, em_h_sdata},
    {0xF7, ".SECTION", {}, em_h_section},
    {0xF8, "CTBL", {}, em_h_ctbl},
    {0xF9, "LINE", {}, em_h_line},
    {0xFA, "BBGN", {}, em_h_nothing},
    {0xFB, "BEND", {}, em_h_nothing},
    {0xFC, "LABEL", {}, em_h_label},
    {0xFD, "ENTRY", {}, em_h_entry},
    {0xFE, "BRANCH", {}, em_h_branch},
    {0xFF, "NOP", {0x00, 0x00}, em_h_plain},
};

}  // namespace

void em_table_init(em_run& r) {
    // The defaults have to go in first, or opcodes without an entry, such as 0x07, would keep
    // whatever the table held. The loop also undoes template changes that handlers made in a used
    // table. The blank mnemonic gives listing code a valid string even for such a row.
    for (em_table_row& row : r.out.table) row = em_table_row{{}, em_h_none, " "};
    for (const row_def& d : rows) {
        // A reference into the run's own table, so the constant rows stay unchanged when a handler
        // rewrites its template.
        em_table_row& row = r.out.table[d.opcode];
        row.tmpl = d.tmpl;
        row.handler = d.handler;
        // The pointer alone is copied. It points to a string literal, which lives as long as the
        // program.
        row.mnemonic = d.mnemonic;
    }
}

void em_dispatch(em_run& r, std::uint8_t opcode, int argument) {
    // What the CPU type lacks is refused, never made into another
    // instruction.
    if (!em_row_available(r, opcode)) {
        // Stored before the error, as em_h_none does too, so the state is the same whichever of
        // the two refuses the opcode. Error 4678 lies in the range for which em_fatal stops the
        // pass, so control does not go on to the handler.
        r.out.handler_opcode = argument;
        em_fatal(r, 4678);
    }
    em_handler h = r.out.table[opcode].handler;
    // A row with a null handler is refused like an unknown opcode instead of being called through
    // a null pointer.
    if (!h) h = em_h_none;
    h(r, argument);
}

void em_h_none(em_run& r, int argument) {
    // Default handler for opcodes without an entry: reaching it means the pseudo code holds
    // something that this table does not know, and the pass ends with 4678.
    r.out.handler_opcode = argument;
    em_fatal(r, 4678);
}

// For rows that are accepted but write no bytes or text here, such as BBGN and BEND. The argument
// is still recorded, so no value of an earlier row is left behind.
void em_h_nothing(em_run& r, int argument) { r.out.handler_opcode = argument; }

void em_h_begin(em_run& r, int argument) {
    r.out.handler_opcode = argument;
    em_list_location(r, r.noted_location);
}

// The text comes from the row of the current instruction, r.out.insn.opcode, and not from
// handler_opcode; a handler that changes the opcode first changes the mnemonic too.
void em_h_mnemonic(em_run& r, int size) {
    int row = em_text_row(r);
    // A negative row means there is no text row to write to, so both the mnemonic and the size are
    // left out.
    if (row < 0) return;
    em_text_put(r, row, r.out.table[r.out.insn.opcode].mnemonic, 1);
    // Sizes 0 to 2 add a size to the mnemonic; another value, such as -1, leaves it bare.
    if (size >= 0 && size <= 2) em_text_size(r, row, size);
}

// Asks for the text row afresh, so callers need not carry the row from em_h_mnemonic to here.
void em_h_end(em_run& r) { em_text_end_line(r, em_text_row(r)); }

}  // namespace emit
