// The output pass qzemit: its run state and the records its steps share.
//
// The pass reads the pseudo-code file that qzgen or qzpeep wrote (".ILG" or
// ".ILP"), reads the label and function table into memory, chooses branch
// sizes and writes a relocatable object module or an assembly source, with
// its parts of the compiler listing. Everything one run needs is kept in
// one record, `em_run`, passed by reference; the pass exit C_STOP, which the
// common library also calls, reaches it through `em_active`.
#pragma once

#include "pcode/pcode.h"
#include "common/common.h"
#include "host/host.h"
#include "objfmt/items.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace emit {

// ====================================================================
// The file table A_FINF
// ====================================================================

enum em_row : int {
    em_row_loc = 0,        // location stream, section 7 of the input
    em_row_bsize = 1,      // branch-size work file (a library scratch file)
    em_row_pcode = 2,      // pseudo-code stream, section 1 of the input
    em_row_object = 3,     // object module (COD 1)
    em_row_assembly = 4,   // assembly source (COD 2)
    em_row_listing = 5,    // compiler listing, appended to
    em_row_table = 6,      // label and function table, section 3 of the input
    em_row_prg = 7,        // embedded assembly text (".PRG")
    em_row_prf = 8,        // listing position records (".PRF")
    em_row_count = 9,
};

// Shape of the object row's buffer: the record being built (its last byte
// kept for the check byte), the relocation area and the fix-up expression
// area, one allocation of 3 * 255 - 6 bytes.
constexpr int em_obj_size = 255;
constexpr int em_obj_record_end = em_obj_size - 1;
constexpr int em_obj_reloc_start = 255;
constexpr int em_obj_reloc_end = 507;
constexpr int em_obj_expr_start = 507;
constexpr int em_obj_expr_end = 759;
// Assembly line: 256 bytes, room for the line end and a NUL kept at its end;
// columns of the label, mnemonic, operands and comment.
constexpr int em_asm_size = 256;
constexpr int em_asm_columns[4] = {0, 10, 22, 33};
// Listing line: WID + 2 bytes, 142 when WID is 0; a width outside 80..255
// counts as 132.
constexpr int em_list_size_default = 142;
constexpr int em_bsize_buffer = 512;

struct em_file_row {
    std::vector<std::uint8_t> buffer;  // empty for read rows
    std::size_t end = 0;               // limit of the buffer: a write stops here
    std::size_t cur = 0;               // next byte to fill
    std::int16_t open = 0;             // 1 once the file has been opened
    std::int16_t ended = 0;            // 1 at end of input, or once closed
    std::int16_t size = 0;             // buffer size in bytes
    std::FILE* fp = nullptr;           // the open stream
    const char* mode = "";             // open mode
};

// ====================================================================
// Symbol, function and section tables
// ====================================================================

constexpr int em_symbol_block = 1820;   // symbol records per block
constexpr int em_symbol_blocks = 28;    // blocks at most
constexpr int em_hash_buckets = 1021;
constexpr int em_function_max = 512;
constexpr int em_section_max = 260;     // section numbers 0 to 259
constexpr int em_object_section_max = 1039;

// One record of ASYMTAB: a label of the table stream.
struct em_symbol {
    std::uint8_t type = 0;        // LABEL.TYPE: table record kind 1-12, 0 none
    std::uint8_t symflg = 0;      // 0x02 once imported or exported
    std::uint16_t label = 0;      // LABEL.No
    std::int32_t offset = 0;      // SCTOFST
    bool has_name = false;        // NAMPTR set
    std::string name;
    std::int32_t next_link = -1;  // NEXTLNK: next record of the hash bucket
    std::uint16_t erefno = 0;     // external reference or definition number
    std::int16_t funcnum = -1;    // index into A_FUNT
    std::int16_t secno = -1;      // section number
    std::int16_t appsecno = -1;   // object-section index
    std::uint8_t asyminfo = 0;    // 0x01 '$' prefix, 0x02 no prefix
};
constexpr std::uint8_t em_symflg_external = 0x02;
constexpr std::uint8_t em_symflg_branch_target = 0x01;   // a branch of the code targets it

// One entry of A_FUNT.
struct em_function {
    std::int32_t ctmpsz = 0;
    std::uint16_t reglist = 0;
    std::uint8_t savesz = 0;
    std::int32_t entry_size = -1;  // bytes of its entry sequence, set by branch-size selection
    std::uint8_t f_flg = 0;
    std::uint16_t f_secno = 0;
    std::uint32_t f_maxexpno = 0;
    std::int32_t froffset = 0;
    std::int32_t fsoffset = 0;
    std::int32_t f_spcnt = 0;
    std::int32_t f_spoffptr = 0;
    std::uint32_t start = 0;      // location of the function's label, set at output
    std::uint32_t entry_location = 0;  // where the entry's saves begin: a PUSH of register 6 (OPT 0) or ENTRY (OPT 1)
};

// One section of the pseudo code, with its four areas: program, constant,
// data and BSS.
struct em_section {
    int number = 0;
    std::uint32_t area_size[4] = {};      // from the table stream
    std::int32_t object_index[4] = {-1, -1, -1, -1};
    std::string name;                     // its section-name list entry's name, or empty
    std::uint32_t reached[4] = {};        // code location per area
    std::uint32_t location[4] = {};       // data-record address per area
    std::uint64_t total = 0;              // compared with the address space
};

// A scope of the debug information (BBGN .. BEND).
struct em_scope {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::int32_t next_sibling = -1;
    std::int32_t first_child = -1;
};

// ====================================================================
// Object module writer state
// ====================================================================

// The record being built sits in the object row's buffer from its start;
// the relocation area and the fix-up expression area follow it.
constexpr std::size_t em_reloc_area = static_cast<std::size_t>(em_obj_reloc_end - em_obj_reloc_start);   // 252
constexpr std::size_t em_expr_area = static_cast<std::size_t>(em_obj_expr_end - em_obj_expr_start);   // 252

struct em_writer {
    std::uint8_t open_kind = 0;       // kind of the record in the buffer, as given (bit 7 included)
    int open_key = -1;                // section * 4 + area current when it was opened
    int record_section = -1;          // section and area of the record in the buffer
    int record_area = -1;
    std::size_t record = 0;           // bytes in the record buffer; 0: none open
    std::size_t count_at = 0;         // the data header's count byte; 0: no header
    bool select_pending = true;       // a section select precedes the next data record
    std::uint32_t data_total = 0;     // data record bytes since the last select
    std::size_t reloc = 0;            // bytes in the relocation area
    std::uint32_t field_end = 0;      // end of the highest field an item there patches
    // The fix-up item being built: its head, and its expression bytes in
    // the expression area.
    bool item_open = false;
    std::uint8_t item_kind = 0;
    std::uint32_t item_address = 0;
    std::uint8_t item_bit = 0;
    std::uint8_t item_width = 0;
    std::size_t expr = 0;
    // The item as it is ended and its bytes in the object format's layout,
    // kept so that their storage serves every item.
    objfmt::RelocItem ended;
    objfmt::Bytes ended_bytes;
    // Numbers given to the imports and exports written.
    std::uint16_t imports = 0;
    std::uint16_t exports = 0;
    std::array<bool, rt_label_count> rt_imported{};
    std::string stamp;                // the 12 digits of the module's time stamp
};

// ====================================================================
// The current pseudo instruction and the output state
// ====================================================================

// An operand of the instruction being output. The register field is the
// machine field: byte registers 0-7 RnH and 8-15 RnL, word registers 0-7
// Rn and 8-15 En, long registers 0-7 ERn; for modes 1, 2, 3 and 7 the
// address register; for mode 11 the control register (0 CCR, 1 EXR, 2
// MACH, 3 MACL).
struct em_operand {
    std::uint8_t mode = 0;      // EA type << 4 | register field
    std::uint8_t flags = 0;     // em_operand_flag bits; mode 10: the register mask
    std::uint16_t label = 0;    // label, or the word of @@aa:8
    std::int32_t value = 0;
};
enum em_operand_flag : std::uint8_t {
    opf_value = 0x01,
    opf_label = 0x02,
    opf_abs8 = 0x04,      // 8-bit absolute
    opf_frame = 0x08,     // an offset in the current function's frame
    opf_param = 0x10,     // in the incoming parameter area
    opf_abs16 = 0x20,     // 16-bit absolute or displacement
    opf_high = 0x80,      // high half of an immediate label
};
inline int em_mode_of(const em_operand& o) { return o.mode >> 4; }
inline int em_field_of(const em_operand& o) { return o.mode & 0x0F; }

struct em_insn {
    std::uint8_t opcode = 0;
    // Bits 0-1 operand count, 2-3 size code, 5 a parameter word is present,
    // 6 record flag 0x04, 7 record flag 0x08.
    std::uint8_t mode = 0;
    std::uint32_t param = 0;
    std::uint32_t expno = 0;
    em_operand op[2];
    pcode_rec rec;              // the record as read (pseudo-operations use its fields)
    bool body_pending = false;  // a data-part record: its handler reads its body
};
inline int em_count_of(const em_insn& i) { return i.mode & 3; }
inline int em_size_of(const em_insn& i) { return (i.mode >> 2) & 3; }

struct em_run;
struct em_debug_state;   // debug.h
using em_handler = void (*)(em_run&, int);

// A row of the pseudo-operation table. The template is working storage:
// a handler may write the bytes of the form it chose into its own row
// before calling a shared form encoder.
struct em_table_row {
    std::array<std::uint8_t, 8> tmpl{};
    em_handler handler = nullptr;
    const char* mnemonic = " ";
};

// Text rows: the assembly line (row 4) and the listing line (row 5).
struct em_text_line {
    std::size_t fill = 0;                 // the fill point
    std::vector<std::string> code;        // listing code column rows
    std::string location;                 // listing location column
};

struct em_output_state {
    em_insn insn;                          // the instruction being handled
    em_insn ahead;                         // a record read ahead
    int redispatch = 0;                    // 0 none, 1 an instruction waits, 2 a pseudo-operation waits
    int handler_opcode = 0;                // the argument of the running handler
    bool cpu_written = false;              // the ".CPU" line has been written
    bool has_code = false;                 // some area has a size
    std::uint16_t function_label = 0;      // label of the current function, 0 none
    // The function of the label last checked for saved registers, looked
    // up once per function rather than per instruction.
    std::uint16_t checked_label = 0;
    em_function* checked_function = nullptr;
    int depth = 0;                         // BBGN/BEND nesting
    std::array<em_table_row, 256> table{};
    em_text_line text[2];                  // assembly, listing
    // Embedded assembly text (".PRG"): the record waiting to be copied.
    bool prg_header = false;               // a record header has been read
    std::uint32_t prg_position = 0;
    std::uint16_t prg_file = 0;
    std::uint32_t prg_line = 0;
    bool prg_line_pending = false;         // a ".LINE" is due before the next text line
    bool prg_ended = false;
    // Source-line records (".PRF"): the record waiting to be listed.
    bool prf_waiting = false;
    std::uint32_t prf_position = 0;
    std::string prf_text;
    bool prf_ended = false;
    int line_file = -1;                    // file of the last ".LINE"
    std::vector<std::uint16_t> long_name_warned;  // files 1303 was given for
    // Source position of the last LINE row.
    std::uint16_t source_file = 0;
    std::uint16_t source_line = 0;
    int statement_kind = 0;
};

// ====================================================================
// The run
// ====================================================================

struct em_run {
    cm_control* ctl = nullptr;
    std::uint32_t extra = 0;          // the pass's EXTRA word
    int last_class = 0;               // class of the last message em_fatal gave
    bool stop_entered = false;        // C_STOP has begun its work

    std::array<em_file_row, em_row_count> files;
    // The object or assembly file, written under a temporary name and
    // renamed over the output name only at a successful end.
    host::OutputFile product;
    bool product_complete = false;

    // Branch-size work file (row 1).
    std::int64_t bsize_count = 0;
    int bsize_bit = 0;                // 0, 2, 4 or 6
    bool bsize_spilled = false;       // the scratch file is in use
    // The branch selection's position of each label number in its walk
    // (65536 entries while it works).
    std::vector<std::int32_t> branch_place;

    // ASYMTAB: records in blocks, the hash buckets, the run-time scratch
    // record.
    std::vector<std::unique_ptr<em_symbol[]>> blocks;
    std::int32_t symbol_count = 0;    // records taken
    std::array<std::int32_t, em_hash_buckets> hash{};
    // The record each label number finds (the bucket's first of that
    // number, the one hashed last), -1 for none: the lookups take it
    // straight, whatever the length of the bucket chains. It grows with
    // the highest label number hashed.
    std::vector<std::int32_t> label_record;
    // Blocks of records that a previous run of the process left (cleared),
    // taken before new ones are made.
    std::vector<std::unique_ptr<em_symbol[]>> spare_blocks;
    em_symbol rt_symbol;
    std::array<std::uint16_t, rt_label_count> rt_refno{};  // per run-time routine
    std::vector<em_function> functions;

    // Sections in order of first appearance; row of each number, -1 none.
    std::vector<em_section> sections;
    std::array<std::int16_t, em_section_max> section_row{};
    int next_object_index = 0;
    std::vector<bool> name_warned;    // 1307 given, per section number and area

    // Counters of the table.
    std::int32_t asmcn = 0, asdtn = 0, asden = 0;
    std::uint32_t labno = 0;
    std::uint32_t xdsn = 0, xrsn = 0;
    std::array<std::uint8_t, 32> rt_map{};

    // Output state that the shared lookups read.
    int cur_section = -1;
    int cur_area = -1;
    std::uint32_t noted_location = 0;  // location before the current instruction
    std::string short_name;            // file column of 1303
    int listing_lines = 0;             // lines on the listing's current page
    long listing_page = 0;             // pages of the object listing begun
    std::uint64_t total_size = 0;      // all areas of all sections, after branch-size selection

    // Debug scopes.
    std::vector<em_scope> scopes;
    std::vector<std::int32_t> scope_stack;
    std::vector<std::int32_t> scope_last_closed;  // per depth
    // The debug collection and records (debug.h), with DEB and COD 1.
    std::shared_ptr<em_debug_state> debug;

    // The object module writer (COD 1).
    em_writer obj;

    // The output driver, its table and its text rows.
    em_output_state out;

    em_run();
};

// The run that C_STOP finishes.
extern em_run* em_active;

// ====================================================================
// Frame (pass_frame.cpp)
// ====================================================================

int em_main(int argc, char** argv);
// Reports a message of this pass; returns only for the warnings 1303 and
// 1307 (and any other class below 3).
void em_fatal(em_run& r, int number);
// The pass exit for a run (C_STOP calls it with em_active).
[[noreturn]] void em_stop(em_run& r, int status);
// Polls for a recorded interrupt signal: removes the outputs under
// construction and the scratch files, and ends the process (13 or 15).
void em_poll_interrupt(em_run& r);

// ====================================================================
// Files (files.cpp)
// ====================================================================

void em_open(em_run& r, int row);
void em_close(em_run& r, int row);
// Closes a row's stream the way it was opened (a section reader of the
// library is forgotten with it); 0 or -1.
int em_close_stream(int row, std::FILE* fp);
// n bytes from row 0, 2, 6, 7 or 8; n, or 0 at end of input.
long em_read(em_run& r, int row, void* buffer, long n);
std::uint8_t em_read_u8(em_run& r, int row);
std::uint16_t em_read_u16(em_run& r, int row);
std::uint32_t em_read_u32(em_run& r, int row);
// Fills the listing with empty lines up to the page length.
void em_listing_finish_page(em_run& r);
// The listing line buffer size for a control-block width.
int em_listing_size(int wid);

// ====================================================================
// Branch-size store (branch_size_store.cpp)
// ====================================================================

void em_bsize_init(em_run& r);
void em_bsize_put(em_run& r, int value);
void em_bsize_rewind(em_run& r);
int em_bsize_get(em_run& r);
void em_bsize_free(em_run& r);

// ====================================================================
// Sections (section_table.cpp)
// ====================================================================

em_section& em_section_add(em_run& r, int number);
em_section& em_find_section(em_run& r, int number);
int em_area_count(em_run& r, int area);
void em_section_index_assign(em_run& r, int area, int number);
int em_section_index(em_run& r, int area, int number);
std::uint32_t em_size_get(em_run& r, int area, int number);
void em_size_advance(em_run& r, int area, int number, std::uint32_t n);
std::uint32_t em_loc_get(em_run& r, int area, int number);
void em_loc_advance(em_run& r, int area, int number, std::uint32_t n);
// Attaches the control block's section-name list entries to their rows.
void em_section_names_attach(em_run& r);
std::string em_section_name(em_run& r, int area, int number);
// Numbers every section area that has a size: program areas of all
// sections first, then constant, data and BSS. Result the count.
int em_number_sections(em_run& r);

// ====================================================================
// Symbol and function tables (symbol_table.cpp)
// ====================================================================

// Reads the whole label and function table (row 6) into the tables.
void em_setup(em_run& r);
// The symbol of a label; run-time routine labels give one shared record
// named "<routine>$3"; a label not in the table is 4677.
em_symbol& em_find_label(em_run& r, std::uint16_t label);
// The symbol of a label below the run-time routines, or null when the
// table has none.
em_symbol* em_label_if_any(em_run& r, std::uint16_t label);
// Record i of ASYMTAB.
em_symbol& em_symbol_at(em_run& r, std::int32_t i);

// ====================================================================
// Saved-register lists (reglist.cpp)
// ====================================================================

// Decodes a save mask for the CPU code into register bytes (n Rn, n|0x10
// En, n|0x20 ERn); result the count with 0x20 (only 32-bit registers) or
// 0x10 (both kinds) added.
int em_reglist(int cpu, std::uint16_t word, std::vector<std::uint8_t>& out);
inline int em_reglist(em_run& r, std::uint16_t word, std::vector<std::uint8_t>& out) {
    return em_reglist(r.ctl ? r.ctl->CPU : 0, word, out);
}

// ====================================================================
// Debug scopes (scope_stack.cpp)
// ====================================================================

void em_scope_start(em_run& r);
void em_block_begin(em_run& r, bool use_location);
void em_block_end(em_run& r, bool use_location);

// ====================================================================
// Object module writer (object_writer.cpp)
// ====================================================================
//
// Records are gathered in the object row's buffer and written when they are
// closed. A data record (kind 0x1C) opens with a section select when one is
// pending and with its header (address of the current section and area,
// count byte); every data record is closed as the last of its run, so each
// carries its own header. Kind 0x9C opens a data record whose header the
// caller writes itself (the repeat form). A change of kind, or of section
// or area, closes the open record, as the last of its run when the kind
// differs; a kind with bit 7 and no bytes closes it as a continued record.
// Kinds 0x30, 0x38, 0x3A and 0x40, and values of up to 4 bytes in data
// records, never straddle two records.

// Address fields: 2 bytes on CPU codes 0 and 1, else 4.
unsigned em_address_size(const em_run& r);
void em_put_record(em_run& r, const std::uint8_t* data, std::size_t n, std::uint8_t kind);
// Finishes and writes the open record (length, data count, check byte).
void em_close_record(em_run& r);
// Closes the open record as the last of its run.
void em_close_last(em_run& r);
// The check byte the open record would get if it were closed now (a
// record of a list kind as continued).
std::uint8_t em_record_checksum(const em_run& r);
// The low 1, 2, 3 or 4 bytes of value, most significant first.
void em_data_byte(em_run& r, std::uint32_t value, std::uint8_t kind);
void em_data_word(em_run& r, std::uint32_t value, std::uint8_t kind);
void em_data_addr24(em_run& r, std::uint32_t value, std::uint8_t kind);
void em_data_long(em_run& r, std::uint32_t value, std::uint8_t kind);
// A value of width 1, 2 or 4 as data (kind 0x1C), or in a record whose
// header the caller writes (kind 0x9C); the width, or 0 for another width.
int em_data_value(em_run& r, std::uint32_t value, int width);
int em_data_cont(em_run& r, std::uint32_t value, int width);
// A stretch of n bytes of the current area that holds no data (.RES): the
// open data record ends before it and the next one's address lies behind it.
void em_data_gap(em_run& r, std::uint32_t n);
// The body of a section select of the current section and area.
std::size_t em_section_select_body(em_run& r, std::uint8_t* buffer);

// Fix-up types of em_fixup_item.
enum em_fixup_type : int {
    em_fix_immediate = 1,
    em_fix_displacement = 2,
    em_fix_absolute = 3,
    em_fix_indirect = 4,
    em_fix_data = 5,
};
// Opens a fix-up item for a field of `width` bits at `address` (the code
// location of the field's first byte). The item's kind, and for long
// address fields the part of the field it covers, follow from the type,
// the width, the CPU code and MOD.
void em_fixup_item(em_run& r, std::uint32_t address, int width, int type);
// Expression bytes of the open item (its postfix terms and operators; the
// closing 0xFF and the length byte are the writer's). More than the
// expression area holds is 4682.
void em_fixup_byte(em_run& r, std::uint8_t v);
void em_fixup_word(em_run& r, std::uint16_t v);
void em_fixup_long(em_run& r, std::uint32_t v);
// Appends n bytes; with no data, ends the item (0xFF, the length byte) and
// commits it to the relocation area. An item is committed before the bytes
// of its field are put.
void em_fixup_put(em_run& r, const std::uint8_t* data, std::size_t n);
// Copies a finished item into the relocation area, flushing the area first
// when it would not fit.
void em_reloc_append(em_run& r, const std::uint8_t* item, std::size_t n);
// Writes the relocation area as one record of kind 0x20, closed as the last
// of its run; a section select is then pending.
void em_reloc_flush(em_run& r);
// Between instructions: flushes once more than 1536 bytes of data records
// have been written since the last select.
void em_flush_point(em_run& r);

// ====================================================================
// Head and end of the object module (object_head.cpp)
// ====================================================================

void em_write_presence(em_run& r);
void em_write_module_header(em_run& r);
// The unit header: the numbered sections and the table's import and export
// counts.
void em_write_unit_header(em_run& r);
// One section record per numbered area: program areas first, then
// constant, data and BSS.
void em_write_section_records(em_run& r);
// An import of a label (a run-time routine or an external symbol); it gets
// the next external reference number.
void em_write_import(em_run& r, std::uint16_t label);
// An export of a label defined in a section; kinds other than 1-5 and 7-9
// are 4677. It gets the next external definition number.
void em_write_export(em_run& r, std::uint16_t label);
// Flushes what the relocation area holds, closes the open record as the
// last of its run and writes the end record.
void em_write_end(em_run& r);
// The object-section index of a label defined in a section (4677 for a
// label of another kind).
int em_label_object_section(em_run& r, const em_symbol& s);
// The external reference number of an imported label; 4677 when its import
// has not been written.
std::uint16_t em_import_number(em_run& r, std::uint16_t label);

// ====================================================================
// Output (output.cpp)
// ====================================================================

void em_output(em_run& r);
// Makes an area of a section current, with its ".SECTION" line or its
// listing line; 4693 for an area outside 0 to 3.
void em_section_switch(em_run& r, int area, int section);
// The ".CPU" line, once, before anything else of the assembly source.
void em_cpu_line(em_run& r);
// Copies the embedded assembly text (".PRG") into the assembly source up to
// a listing position (-1: all of it).
void em_prg_copy(em_run& r, std::int64_t position);
// Copies the source lines (".PRF") into the listing up to a position (-1:
// all of them).
void em_list_source(em_run& r, std::int64_t position);
// The ".LINE" directive of a file and line (assembly source, DEB 1).
void em_line_directive(em_run& r, std::uint16_t file, std::uint32_t line);
// The name of source file `file` of the control file (4681 when none has it).
const std::string& em_file_name(em_run& r, std::uint16_t file);

// ====================================================================
// Instruction reader and frame offsets (insn_reader.cpp)
// ====================================================================

// Reads the record of an opcode already taken from the pseudo-code stream
// into `insn`. Data-part records (.DATA and the like) are left to their
// handlers, which read their bodies.
void em_read_insn(em_run& r, em_insn& insn, std::uint8_t opcode);
// Converts an operand as the pseudo-code reader gives it into the output
// pass's form, checking its register part (4774).
void em_read_operand(em_run& r, em_operand& out, const ea_rec& in, const em_insn& insn);
// The frame-move rule of MOV; may read the next record ahead.
void em_frame_move(em_run& r);
// A frame offset resolved into the displacement the instruction uses in
// the frame of the function of `function_label`.
std::int32_t em_frame_offset(em_run& r, std::int32_t offset, std::uint16_t function_label, bool parameter);
// 1 for -128..127, 2 for -32768..32767, 3 otherwise.
int em_value_width(std::int32_t value);
// Registers 2 to 6 used by the current instruction must be saved by the
// function (4954).
void em_check_saved_regs(em_run& r);
// The A_FUNT entry of a function label.
em_function& em_function_of(em_run& r, std::uint16_t label);

// ====================================================================
// Pseudo-operation table and encoding framework (pseudo_table.cpp,
// operand_encoders.cpp, text_output.cpp)
// ====================================================================

// Fills the 256 rows: templates, handlers and mnemonics.
void em_table_init(em_run& r);
// Calls the handler of a row.
void em_dispatch(em_run& r, std::uint8_t opcode, int argument);
// The handler of every row without one of its own: 4678.
void em_h_none(em_run& r, int argument);
// The frame of an instruction handler: the argument recorded as the
// current opcode and, with the object listing, the location before the
// instruction noted; the text's mnemonic (and size suffix, for a size code
// 0 to 2) into the text row; the line ended.
void em_h_begin(em_run& r, int argument);
void em_h_mnemonic(em_run& r, int size);
void em_h_end(em_run& r);

// CPU groups.
bool em_base_group(const em_run& r);
bool em_advanced(const em_run& r);
// The code location of the current section and area.
std::uint32_t em_location(em_run& r);
// Puts the low n bytes of a value as code with COD 1: data record bytes,
// the code location advanced, the listing code column filled.
void em_put_code(em_run& r, std::uint32_t value, int n, bool relocatable = false);
// A fix-up item for a label operand's field (its expression: the label's
// term, masks, the addend, the window terms).
void em_fixup_operand(em_run& r, std::uint16_t label, std::int32_t value, std::uint32_t field, int width, int type,
                      const em_operand* operand);

// Operand-form encoders: each checks its operand, puts its field with
// COD 1 and writes its text into the operand column.
void em_opnd_disp8(em_run& r, const em_operand& o);
void em_opnd_disp16(em_run& r, const em_operand& o);
void em_opnd_indirect8(em_run& r, const em_operand& o);
void em_opnd_imm8(em_run& r, const em_operand& o);
void em_opnd_imm16(em_run& r, const em_operand& o);
void em_opnd_imm32(em_run& r, const em_operand& o);
void em_opnd_abs8(em_run& r, const em_operand& o);
void em_opnd_abs16(em_run& r, const em_operand& o);
// A 24-bit (JMP/JSR) or 32-bit absolute address.
void em_opnd_abs24_32(em_run& r, const em_operand& o, int width);
void em_opnd_disp_reg16(em_run& r, const em_operand& o);
void em_opnd_disp_reg32(em_run& r, const em_operand& o);
// A bit number 0 to 7 (checked); its text.
int em_opnd_bitno(em_run& r, const em_operand& o);

// Text. Rows are em_row_assembly and em_row_listing; columns 0 label, 1
// mnemonic, 2 operands, 3 comment.
// True when the row (assembly or listing) is open and takes text.
inline bool em_row_ready(const em_run& r, int row) {
    if (row != em_row_assembly && row != em_row_listing) return false;
    const em_file_row& f = r.files[static_cast<std::size_t>(row)];
    return f.open && !f.ended && f.buffer.size() >= 4;
}
// True when the object listing is written (COD 1 with the listing shown).
inline bool em_listing_on(const em_run& r) {
    return r.ctl && r.ctl->COD == 1 && (r.ctl->SHO & 0x02) && em_row_ready(r, em_row_listing);
}
// The row the current output's text goes to, or -1 for none.
inline int em_text_row(const em_run& r) {
    if (!r.ctl) return -1;
    if (r.ctl->COD == 2) return em_row_ready(r, em_row_assembly) ? em_row_assembly : -1;
    return em_listing_on(r) ? em_row_listing : -1;
}
// Puts text at a column of the row's line; row -1 takes nothing.
void em_text_append(em_run& r, int row, std::string_view text, int column);
inline void em_text_put(em_run& r, int row, std::string_view text, int column) {
    if (row >= 0) em_text_append(r, row, text, column);
}
void em_text_char(em_run& r, int row, char c, int column);
void em_text_end_line(em_run& r, int row);
// Writes a line of the raw text (embedded assembly) at column 0.
void em_text_raw_line(em_run& r, std::string_view text);
void em_text_reg(em_run& r, int row, int field, int kind);
void em_text_size(em_run& r, int row, int size);
void em_text_width(em_run& r, int row, int width);
void em_text_dec(em_run& r, int row, std::int32_t value, int column);
void em_text_imm(em_run& r, int row, std::int32_t value);
void em_text_abs(em_run& r, int row, std::int32_t value);
void em_text_addend(em_run& r, int row, std::int32_t value, bool has_label);
void em_text_label(em_run& r, int row, std::uint16_t label, int column);
// The name a label is written under in text.
std::string em_label_text(em_run& r, std::uint16_t label);
std::string em_hex_digits(std::uint32_t value, int n);
// Listing columns (COD 1 with the object listing): the location and the
// code bytes of the line, noted only while the listing is written.
void em_list_location_at(em_run& r, std::uint32_t address);
void em_list_code_at(em_run& r, std::uint32_t value, int n, bool relocatable);
inline void em_list_location(em_run& r, std::uint32_t address) {
    if (em_listing_on(r)) em_list_location_at(r, address);
}
inline void em_list_code(em_run& r, std::uint32_t value, int n, bool relocatable) {
    if (em_listing_on(r)) em_list_code_at(r, value, n, relocatable);
}

// ====================================================================
// Instruction forms and CPU availability (instruction_forms.cpp)
// ====================================================================

// The operand-form field that follows a form's fixed bytes.
enum em_field : std::uint8_t {
    fd_none, fd_imm8, fd_imm16, fd_imm32, fd_abs8, fd_abs16, fd_abs32, fd_disp16, fd_disp32,
};
// Where an operand's register field (or bit number) is or'ed into a form's
// bytes: byte index * 2, plus 1 for the high nibble.
constexpr std::uint8_t em_nowhere = 0xFF;
constexpr std::uint8_t em_lo(int byte) { return static_cast<std::uint8_t>(byte * 2); }
constexpr std::uint8_t em_hi(int byte) { return static_cast<std::uint8_t>(byte * 2 + 1); }

// One encoding of an instruction: its fixed bytes, where each operand's
// register field goes, and the operand whose field an operand-form encoder
// puts before fixed byte `field_at` (after all of them when it equals the
// length). A length of 0: the CPU has no such form.
struct em_form {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 6> bytes{};
    std::array<std::uint8_t, 2> place{em_nowhere, em_nowhere};
    em_field field = fd_none;
    std::uint8_t field_operand = 0;   // 1 or 2
    std::uint8_t field_at = 0;
};
constexpr em_form em_make_form(std::initializer_list<std::uint8_t> bytes, std::uint8_t place1 = em_nowhere,
                               std::uint8_t place2 = em_nowhere, em_field field = fd_none, int operand = 0,
                               int at = -1) {
    em_form f;
    for (std::uint8_t b : bytes) f.bytes[f.length++] = b;
    f.place = {place1, place2};
    f.field = field;
    f.field_operand = static_cast<std::uint8_t>(operand);
    f.field_at = static_cast<std::uint8_t>(at < 0 ? f.length : at);
    return f;
}

// Puts the current instruction in a form: its bytes with COD 1 (register
// fields and bit numbers merged, the operand field through its encoder) and
// the operands' text, operand 1 first. `kind` is the text kind of each
// register operand (0 byte, 1 word, 2 long). The mnemonic is the caller's.
void em_put_form(em_run& r, const em_form& f, int kind1, int kind2);
// The text of an operand that no field encoder writes: registers, @ERn,
// @-ERn, @ERn+, a register list, a control register.
void em_text_operand(em_run& r, int row, const em_operand& o, int kind);

// Availability by CPU code: the sizes a row takes (bit 0 byte, 1 word, 2
// long; em_any_size when the size code is not looked at), 0 when the CPU
// type lacks the row.
constexpr std::uint8_t em_any_size = 0x80;
std::uint8_t em_row_sizes(int cpu, int opcode);
bool em_row_available(const em_run& r, int opcode);
bool em_size_available(const em_run& r, int opcode, int size);
// What some CPU types lack beyond whole rows.
bool em_has_exr(const em_run& r);              // EXR operands
bool em_has_long_bit_address(const em_run& r); // bit operations on @aa:16 and @aa:32
bool em_has_adds4(const em_run& r);            // ADDS and SUBS by 4

// Runs a row's handler on an instruction made in the pass (function entry):
// the instruction set up as the reader leaves it, the location before it
// noted for the listing; a non-zero `param` is its parameter word.
void em_run_insn(em_run& r, std::uint8_t opcode, int size, int count, const em_operand* op1 = nullptr,
                 const em_operand* op2 = nullptr, std::uint32_t param = 0);

// ====================================================================
// Instruction families (data_movement.cpp, arithmetic_logic.cpp,
// bit_operations.cpp)
// ====================================================================

void em_h_mov(em_run& r, int argument);
void em_h_stack(em_run& r, int argument);        // PUSH, POP
void em_h_reglist(em_run& r, int argument);      // STM, LDM
void em_h_mac_transfer(em_run& r, int argument); // STMAC, LDMAC
void em_h_control(em_run& r, int argument);      // STC, LDC, TAS
void em_h_peripheral(em_run& r, int argument);   // MOVFPE, MOVTPE
void em_h_eepmov(em_run& r, int argument);
void em_h_alu(em_run& r, int argument);
void em_h_unary(em_run& r, int argument);
void em_h_muldiv(em_run& r, int argument);       // MULXU, DIVXU
void em_h_long_pair(em_run& r, int argument);    // MULXS, DIVXS, MAC
void em_h_bit(em_run& r, int argument);
void em_h_ccr_logic(em_run& r, int argument);    // ORC, XORC, ANDC

// ====================================================================
// Data directives and special rows (directives.cpp)
// ====================================================================

void em_h_res(em_run& r, int argument);
void em_h_data(em_run& r, int argument);
void em_h_datab(em_run& r, int argument);
void em_h_sdata(em_run& r, int argument);
void em_h_section(em_run& r, int argument);
void em_h_line(em_run& r, int argument);
void em_h_label(em_run& r, int argument);
void em_h_ctbl(em_run& r, int argument);
void em_h_lctbl(em_run& r, int argument);
void em_h_nothing(em_run& r, int argument);

// ====================================================================
// Branch-size selection (branch_select.cpp)
// ====================================================================

// Decides the final form of every branch of the location stream (one 2-bit
// size per branch into the branch-size store, in stream order: 0 8-bit
// displacement, 1 16-bit displacement (CPU codes 0 and 1: long), 2 long),
// corrects the labels' offsets and the program areas' sizes for the bytes
// that shorter branches, shorter frame operands and the real function
// entries remove, and checks the total against the address space (3200).
void em_branch_optimise(em_run& r);
// The size class of a branch displacement: 1 8-bit, 2 16-bit (CPU codes 2
// to 7 only), 3 long. Only the bound of the direction is tested.
int em_branch_class(int cpu, std::int64_t displacement, bool forward);
// The bytes of a function's entry sequence: the frame allocation of a frame
// of `frame` bytes and the register saves of the save mask `w`.
int em_entry_frame_bytes(int cpu, std::uint32_t frame);
int em_entry_save_bytes(int cpu, std::uint16_t w, bool inline_saves);

// ====================================================================
// Branch, jump, call and system rows (branch_encoders.cpp) and the
// function entry (function_entry.cpp)
// ====================================================================

void em_h_branch8(em_run& r, int argument);
// The 16-bit displacement form of the Bcc or BSR row `row`, operand 1.
void em_enc_branch16(em_run& r, int row);
void em_h_jump(em_run& r, int argument);
void em_h_trapa(em_run& r, int argument);
void em_h_plain(em_run& r, int argument);
void em_h_branch(em_run& r, int argument);
void em_h_bbsr(em_run& r, int argument);
void em_h_entry(em_run& r, int argument);

// ====================================================================
// Object listing and information listings (object_listing.cpp,
// info_listings.cpp)
// ====================================================================

// Begins a page of the object listing: the page header and, on the first
// page, the banner and the file name (or, for an empty program, the
// source lines, "Object program is empty." and the page filled); the
// column heading on every page of a program that has code.
void em_object_listing(em_run& r);
// Called before each line of the object listing is written: the first
// line begins the first page, and with a page length a full page begins
// the next.
void em_listing_line_check(em_run& r);
// The section-size, limits and CPU-mode information appended to the
// listing at the end of a successful run (LIS 1, SHO bit 0x04).
void em_info_listings(em_run& r);
// The 12 characters YYMMDDhhmmss of a date text "dd-Mon-yyyy  hh:mm:ss";
// twelve '0' for no text or an unknown month.
std::string em_time_stamp(std::string_view date_text);

}  // namespace emit
