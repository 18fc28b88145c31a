// The pseudo-code codec shared by qzgen (writes), qzpeep (reads and
// rewrites) and qzemit (reads).
//
// It holds:
//   - the opcode vocabulary `pcode_op` as typed data: mnemonic, file record
//     form, legal operand sizes per CPU class and length class per CPU-code
//     group (op_info / op_table), with `pcode_len`, the bytes a record takes
//     in its section;
//   - the in-memory pseudo instruction `pcode_rec` and its operand `ea_rec`,
//     with the record writer `pcode_encode` (the seven file record forms and
//     the operand encoding) and the matching reader `pcode_read`;
//   - the 113 run-time routine labels `rt_label` (0xC001-0xC071) with their
//     names and register clobber words, and the 42 intrinsic names;
//   - the record layouts of the two side streams of a pseudo-code file: the
//     label/function table stream (`lab_table_stream`, kinds 1-15, `ltab_rec`)
//     and the location stream (`loc_stream`, kinds 1-5, `loc_rec`), each with
//     a writer and a reader.
//
// Every multi-byte field is big-endian and written byte by byte. Writers
// append to a byte vector (the caller puts the bytes into its stream);
// readers take bytes from a `pcode_in` (memory or a section of a container
// file). Writers and readers report failures by status or message number;
// the pass that calls them prints the message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"

// ====================================================================
// Opcodes
// ====================================================================

// Pseudo-operation codes (0xE9-0xFF); target instructions are 0x01-0x7C.
enum pcode_op : std::uint8_t {
    op_deleted = 0x00,
    op_add = 0x08,
    op_inc = 0x0A,
    op_mov = 0x0C,
    op_sub = 0x18,
    op_dec = 0x1A,
    op_cmp = 0x1C,
    op_mov_rep = 0x30,   // internal variants the record builder rewrites
    op_mov_del = 0x31,
    op_mov_uad = 0x32,
    op_add_uad = 0x33,
    op_bra = 0x40,       // Bcc = op_bra + condition
    op_brn = 0x41,
    op_bsr = 0x55,
    op_jmp = 0x59,
    op_jsr = 0x5D,
    op_bset = 0x60,
    op_pop = 0x6D,
    op_push = 0x6E,
    op_extu = 0x19,
    op_trapa = 0x7A,
    op_lctbl = 0xE9,
    op_bbsr = 0xEE,
    op_import = 0xF0,
    op_export = 0xF1,
    op_data = 0xF2,
    op_datab = 0xF3,
    op_res = 0xF4,
    op_sdata = 0xF5,     // the string form of .DATA
    op_sdataz = 0xF6,
    op_section = 0xF7,
    op_ctbl = 0xF8,
    op_line = 0xF9,
    op_bbgn = 0xFA,
    op_bend = 0xFB,
    op_label = 0xFC,
    op_entry = 0xFD,
    op_branch = 0xFE,
    op_nop = 0xFF,
};

// File record forms (`pcode_rec_form`).
enum pcode_rec_form : std::uint8_t {
    form_none = 0,         // not written by the record writer
    form_opcode = 1,       // BBGN, BEND, ENTRY
    form_branch = 2,       // BRANCH
    form_label = 3,        // LABEL
    form_line = 4,         // LINE
    form_instruction = 5,  // target instructions (and NOP)
    form_section = 6,      // .SECTION
    form_bbsr = 7,         // BBSR
};

// Legal-size nibble values of the size word.
enum op_size_nibble : std::uint8_t {
    sz_none = 0,   // the instruction takes no size
    sz_b = 1,
    sz_w = 2,
    sz_l = 3,
    sz_bw = 4,
    sz_wl = 5,
    sz_bwl = 6,
    sz_no = 15,    // the instruction does not exist on that class
};

// Length-class nibble meaning "no length" (and the whole word 0xFFFF for
// codes without any length).
constexpr std::uint8_t len_none = 15;
constexpr std::uint16_t pcode_no_length = 0xFFFF;

struct op_info {
    const char* mnemonic = "????????";
    std::uint8_t name_length = 8;
    std::uint8_t form = form_none;
    // Nibbles: bits 8-11 CPU class 0, 4-7 classes 1-2, 0-3 classes 3-4.
    // Meaningful for codes below 0x80 only.
    std::uint16_t sizes = 0;
    // Nibbles: bits 8-11 CPU codes 0-1, 4-7 codes 2-3, 0-3 codes 4-7;
    // 0xFFFF = no length on any CPU.
    std::uint16_t lengths = pcode_no_length;
};

// The 256-row opcode table, indexed by opcode.
extern const std::array<op_info, 256> op_table;

inline const op_info& op_row(std::uint8_t opcode) { return op_table[opcode]; }
// True for a target instruction that exists in the table (0x01-0x7C).
bool op_is_instruction(std::uint8_t opcode);
// The size nibble of an instruction for a CPU class (0-4); sz_no for codes
// of 0x80 and above or a class out of range.
inline std::uint8_t op_size_nibble_for(std::uint8_t opcode, int cpu_class) {
    if (opcode >= 0x80 || cpu_class < 0 || cpu_class > 4) return sz_no;
    if (op_table[opcode].form != form_instruction) return sz_no;
    int shift = cpu_class == 0 ? 8 : (cpu_class <= 2 ? 4 : 0);
    return static_cast<std::uint8_t>((op_table[opcode].sizes >> shift) & 0xF);
}
// The `flags` size bits (0x00, 0x10, 0x20) for a requested size (0 byte,
// 1 word, 2 long) of an instruction on a CPU class, 0 for an instruction
// that takes no size, or -1 when the class does not allow it.
inline int op_size_flags(std::uint8_t opcode, int cpu_class, int size) {
    std::uint8_t n = op_size_nibble_for(opcode, cpu_class);
    if (n == sz_none) return 0;
    switch (size) {
    case 0: return (n == sz_b || n == sz_bw || n == sz_bwl) ? 0x00 : -1;
    case 1: return (n == sz_w || n == sz_bw || n == sz_wl || n == sz_bwl) ? 0x10 : -1;
    case 2: return (n == sz_l || n == sz_wl || n == sz_bwl) ? 0x20 : -1;
    default: return -1;
    }
}
// The length class of an opcode for a CPU code (0-7); len_none when none.
inline std::uint8_t op_length_class(std::uint8_t opcode, int cpu_code) {
    std::uint16_t w = op_table[opcode].lengths;
    if (w == pcode_no_length || cpu_code < 0 || cpu_code > 7) return len_none;
    int shift = cpu_code <= 1 ? 8 : (cpu_code <= 3 ? 4 : 0);
    return static_cast<std::uint8_t>((w >> shift) & 0xF);
}

// CPU class of a control-block CPU code: 0-1 -> 0, 2 -> 1, 3 -> 2,
// 4 and 6 -> 3, every other code -> 4.
int pcode_cpu_class(int cpu_code);

// ====================================================================
// Records in memory
// ====================================================================

// Addressing modes (`ea_mode`, kept in the high nibble of ea_rec::mode).
enum ea_mode : std::uint8_t {
    ea_reg = 0,         // Rn
    ea_ind = 1,         // @Rn
    ea_predec = 2,      // @-Rn
    ea_postinc = 3,     // @Rn+
    ea_imm = 4,         // #imm
    ea_abs = 5,         // @abs
    ea_memind = 6,      // @@abs8
    ea_disp = 7,        // @(disp,Rn)
    ea_pcrel = 8,       // $+disp
    ea_nomode = 9,      // none
    ea_reglist = 10,    // register list
    ea_ctrl = 11,       // control register
};

// Operand misc word (`ea_misc`).
enum ea_misc_bits : std::uint16_t {
    SMISC = 0x0001,      // 8-bit absolute ":8"
    UMISC = 0x0002,      // reported in the location stream
    CMISC = 0x0004,      // constant present
    LMISC = 0x0008,      // label present
    HIGHMISC = 0x0010,   // high part of an immediate label
    WSIZEMISC = 0x0020,  // operand size word (copied from the record)
    LSIZEMISC = 0x0040,  // operand size long
    VMISC = 0x0080,      // volatile object
    OFFMISC = 0x0200,    // incoming parameter area
    ESZMISC = 0x0400,    // 16-bit absolute or displacement ":16"
    REPMISC = 0x0800,    // regvar present
    ST0MISC = 0x4000,    // JSR of a void call that releases nothing
    SWITCH_stm = 0x8000, // destination mark of the expression driver
};

// Operand (12 bytes in memory).
struct ea_rec {
    std::uint8_t mode = 0;     // ea_mode << 4
    std::uint8_t reg = 0;      // reg_code, or the control register (mode 11)
    std::uint16_t misc = 0;    // ea_misc_bits
    std::uint16_t label = 0;
    std::uint16_t regvar = 0;  // meaningful with REPMISC
    std::int32_t value = 0;    // constant, address, displacement, mask
};

inline int ea_mode_of(const ea_rec& e) { return e.mode >> 4; }
bool operator==(const ea_rec& a, const ea_rec& b);

// Record flags (`pcode_rec::flags`).
enum pcode_flag_bits : std::uint16_t {
    PF_COUNT = 0x0003,  // operand count
    PF_UAD = 0x0004,
    PF_VOL = 0x0008,
    PF_SIZE = 0x0030,   // 0x00 byte, 0x10 word, 0x20 long
    PF_WORD = 0x0010,
    PF_LONG = 0x0020,
    PF_DEL = 0x0040,
    PF_REP = 0x0080,
    PF_ST0 = 0x0200,
    PF_FPA = 0x0400,
    PF_NOC = 0x0800,
};

// A pseudo instruction. `kind` and `label` are the two halves of the
// 32-bit parameter (kind the high half); with <fpa> they hold FPAR.
// The operands are owned by whoever made the record.
struct pcode_rec {
    std::uint8_t opcode = 0;    // pcode_op; 0 = deleted
    std::uint8_t spare = 0;
    std::uint16_t flags = 0;    // pcode_flag_bits; LINE: low byte = statement kind
    std::uint16_t kind = 0;     // .SECTION kind, LABEL kind, BRANCH condition, LINE file
    std::uint16_t label = 0;    // section number, label, line
    std::uint32_t value = 0;    // LINE listing line
    std::uint32_t expno = 0;
    ea_rec* op1 = nullptr;
    ea_rec* op2 = nullptr;
};

inline std::uint32_t pcode_fpar(const pcode_rec& r) {
    return (std::uint32_t{r.kind} << 16) | r.label;
}
inline void pcode_set_fpar(pcode_rec& r, std::uint32_t fpar) {
    r.kind = static_cast<std::uint16_t>(fpar >> 16);
    r.label = static_cast<std::uint16_t>(fpar);
}
inline int pcode_count(const pcode_rec& r) { return r.flags & PF_COUNT; }
// Record size 0 byte, 1 word, 2 long (3 for the unused pattern 0x30).
inline int pcode_size(const pcode_rec& r) { return (r.flags & PF_SIZE) >> 4; }

// Label kinds of LABEL records.
enum pcode_label_kind : std::uint16_t {
    lk_inner = 0, lk_case = 1, lk_default = 2, lk_function = 3, lk_short = 4,
};
// Section kinds of .SECTION records.
enum pcode_section_kind : std::uint16_t {
    sk_text = 0, sk_const = 1, sk_data = 2, sk_bss = 3,
};

// ====================================================================
// Record writer and reader (section 1 of ".ILG"/".ILP")
// ====================================================================

// Appends one record in its file form. Result 0; 4622 for an opcode whose
// form is 0 (nothing is written: .IMPORT/.EXPORT go out raw, data records
// through their own writer), for a missing operand, or for an operand of
// mode 9 or 12-15; 4614 for operand count 3. Nothing is appended on failure.
// Operands of modes 4, 5 and 7 that carry neither a label nor a constant are
// written with the constant 0.
int pcode_encode(const pcode_rec& r, std::vector<std::uint8_t>& out);
// One operand at a record size (0 byte, 1 word, 2 long); same results.
int ea_encode(const ea_rec& e, int size, std::vector<std::uint8_t>& out);
// The 3-byte raw .IMPORT (0xF0) / .EXPORT (0xF1) record.
void pcode_encode_raw(std::uint8_t opcode, std::uint16_t label, std::vector<std::uint8_t>& out);

// A byte source: memory, or one section of a container file read through
// the common library's section reader.
struct pcode_in {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::FILE* fp = nullptr;
    int section = -1;
    std::uint64_t consumed = 0;  // bytes taken so far
};
inline pcode_in pcode_in_bytes(const std::uint8_t* data, std::size_t size) {
    pcode_in in;
    in.data = data;
    in.size = data ? size : 0;
    return in;
}
inline pcode_in pcode_in_bytes(const std::vector<std::uint8_t>& bytes) {
    return pcode_in_bytes(bytes.data(), bytes.size());
}
inline pcode_in pcode_in_section(int section, std::FILE* fp) {
    pcode_in in;
    in.fp = fp;
    in.section = section;
    return in;
}
// Reads exactly n bytes: n, 0 when the source was already at its end, -1
// on a short read or an error. A section's bytes come through the section
// reader's in-line path; memory through pcode_in_read_bytes.
long pcode_in_read_bytes(pcode_in& in, std::uint8_t* buffer, long n);
inline long pcode_in_read(pcode_in& in, std::uint8_t* buffer, long n) {
    if (!in.fp) return pcode_in_read_bytes(in, buffer, n);
    if (n <= 0) return n == 0 ? 0 : -1;
    long got = cm_read_section(in.section, in.fp, buffer, n);
    if (got == 0) return 0;
    if (got != n) return -1;
    in.consumed += static_cast<std::uint64_t>(n);
    return n;
}
// Reads exactly n bytes inside a record: anything less is a cut record.
inline bool pcode_in_take(pcode_in& in, std::uint8_t* buffer, long n) {
    return pcode_in_read(in, buffer, n) == n;
}

enum pcode_read_status : int {
    prs_ok = 0,
    prs_end = 1,          // clean end of the stream (before an opcode)
    prs_short = 2,        // a record cut short, or a read error
    prs_data = 3,         // a data-part record (.DATA .DATAB .RES .SDATAZ CTBL LCTBL):
                          // only its opcode was taken; its body is the caller's
    prs_bad_opcode = 4,   // an opcode no record form covers (NOP included)
    prs_bad_mode = 5,     // an operand of mode 9 or 12-15
    prs_bad_count = 6,    // operand count 3
};

// Reads one record into r (and its operands into o1, o2, which r then
// points at). .IMPORT and .EXPORT come back with their label. Operands get
// the record's size (misc 0x20 word, 0x40 long) and, for a vol record,
// VMISC, as the readers of the stream expect; a constant-only immediate is
// sign-extended from its size, a register list is its mask. The file keeps
// only the number of a @(disp,Rn) base: with a CPU class (0-4) it becomes
// the code the record builder uses there (0x20|n on class 0, else 0x80|n);
// with -1 it stays the bare number.
pcode_read_status pcode_read(pcode_in& in, pcode_rec& r, ea_rec& o1, ea_rec& o2,
                             int cpu_class = -1);
// The same for a record whose opcode the caller has already taken.
pcode_read_status pcode_read_body(pcode_in& in, std::uint8_t opcode, pcode_rec& r, ea_rec& o1, ea_rec& o2,
                                  int cpu_class = -1);

// ====================================================================
// Lengths
// ====================================================================

// Bytes the record occupies in its section on a CPU code (0-7), or
// pcode_no_length (0xFFFF) when the opcode has none there.
std::uint16_t pcode_len(const pcode_rec& r, int cpu_code);

// ====================================================================
// Trace lines
// ====================================================================

// Register name of a reg_code: "R0L", "R0H", "R0", "E0", "ER0", "R???n".
std::string pcode_reg_name(std::uint8_t reg_code);
// The trace line of a record (with its newline), as the passes print it.
std::string pcode_trace_line(const pcode_rec& r, int cpu_code, int cpu_class);
// The trace line of a raw 3-byte .IMPORT/.EXPORT record.
std::string pcode_trace_raw(const std::uint8_t raw[3]);

// ====================================================================
// Run-time routines and intrinsics
// ====================================================================

constexpr std::uint16_t rt_label_first = 0xC001;
constexpr int rt_label_count = 113;
constexpr std::uint16_t rt_label_last = rt_label_first + rt_label_count - 1;  // 0xC071
constexpr std::uint16_t slabel_first = 0xC101;

// The highest internal label number of a unit: the control block's SYM
// times 2048, kept to 16 bits (SYM 32 gives 0, and no label can be made),
// and never above H'C000 (SYM 24): from H'C001 up the numbers name the
// run-time routines, so a larger SYM would give a label a routine's number.
constexpr std::uint16_t internal_label_top = rt_label_first - 1;
inline std::uint16_t internal_label_limit(int sym) {
    const auto limit = static_cast<std::uint16_t>(static_cast<std::uint32_t>(sym) << 11);
    return limit < internal_label_top ? limit : internal_label_top;
}

struct rt_label_row {
    const char* name;        // "$CTOL", ...
    std::uint16_t clobber;   // nibbles: 8-11 class 0, 4-7 classes 1 and 3, 0-3 classes 2 and 4
};
extern const std::array<rt_label_row, rt_label_count> rt_label_tab;

inline bool rt_label_valid(std::uint32_t label) {
    return label >= rt_label_first && label <= rt_label_last;
}
// Name of a routine label, or null when the label is not one.
const char* rt_label_name(std::uint32_t label);
// The name blank-padded to 9 characters, as the tables store it.
std::string rt_label_padded(std::uint32_t label);
// Highest register number the routine destroys on a CPU class (15 = none).
int rt_clobber(std::uint32_t label, int cpu_class);
// Bit of routine `label` in a 256-bit used-routine set of eight words.
inline void rt_set_used(std::uint32_t set[8], std::uint32_t label) {
    unsigned i = label - rt_label_first;
    set[i / 32] |= 0x80000000u >> (i % 32);
}
inline bool rt_is_used(const std::uint32_t set[8], std::uint32_t label) {
    unsigned i = label - rt_label_first;
    return (set[i / 32] & (0x80000000u >> (i % 32))) != 0;
}

constexpr int intrinsic_count = 42;
constexpr int intrinsic_max_args = 6;
struct intrinsic_row {
    const char* name;        // the part after "_builtin_"
    std::int16_t cpu_need;   // 0 any CPU, 1 not on class 0, 2 classes 3 and 4 only
    std::int16_t arg_count;
    // Per argument in source order: the type (`ntype`; its class part
    // ntype & 0xF8 is what a call must match) and, for a pointer, the type
    // of the object it points at.
    std::uint8_t arg_type[intrinsic_max_args];
    std::uint8_t pointee[intrinsic_max_args];
};
// Rows 1-42 at index 0-41.
extern const std::array<intrinsic_row, intrinsic_count> intrinsic_tab;
// Intrinsic number (1-42) of a symbol name, 0 unless it is "_builtin_"
// followed by a row's name.
int builtin_lookup(std::string_view name);

// ====================================================================
// Label/function table stream (section 3) and location stream (section 7)
// ====================================================================

struct ltab_section_row {
    std::uint16_t section = 0;
    std::uint32_t code = 0;   // kind 6: code location counter
    std::uint32_t cnst = 0;   // kind 14: CONST, DATA and BSS counters
    std::uint32_t data = 0;
    std::uint32_t bss = 0;
};
struct ltab_mtor { std::uint16_t lgrg = 0; std::uint8_t reg = 0; };     // list 1
struct ltab_regmove { std::uint8_t from = 0; std::uint8_t to = 0; };    // lists 2 and 4

// One table record of any kind; each kind uses its own fields.
struct ltab_rec {
    std::uint8_t kind = 0;
    // kinds 1-5, 7-11 (kind 12: label only)
    std::uint16_t label = 0;
    std::uint16_t section = 0;
    std::uint32_t location = 0;
    std::uint8_t flags = 0;        // kinds 7-11; kind 12: the row's flag byte
    std::string name;              // kinds 5, 7-12
    // kinds 6 and 14
    std::vector<ltab_section_row> sections;
    std::uint16_t last_label = 0;  // kind 14
    // kind 12
    std::uint32_t frame_size = 0;
    std::uint16_t save_mask = 0;
    std::uint32_t link = 0;
    std::uint32_t expr_count = 0;
    std::vector<ltab_mtor> mtor;        // MEM_MTOR
    std::vector<ltab_regmove> rtor;     // MEM_RTOR
    std::vector<std::uint16_t> dele;    // MEM_DELE
    std::vector<ltab_regmove> rchg;     // MEM_RCHG
    // kind 15
    std::uint16_t count_a = 0;
    std::uint16_t count_b = 0;
    std::uint32_t rt_used[8] = {};
};
bool operator==(const ltab_rec& a, const ltab_rec& b);

// Writers per kind group; each appends one record.
void ltab_write_label(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t label,
                      std::uint16_t section, std::uint32_t location);        // kinds 1-4
void ltab_write_named_label(std::vector<std::uint8_t>& out, std::uint16_t label,
                            std::uint16_t section, std::uint32_t location,
                            std::string_view name);                           // kind 5
void ltab_write_sections(std::vector<std::uint8_t>& out,
                         const std::vector<ltab_section_row>& rows);          // kind 6
void ltab_write_symbol(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint16_t label,
                       std::uint16_t section, std::uint32_t location, std::uint8_t flags,
                       std::string_view name);                                // kinds 7-11
int ltab_write_function(std::vector<std::uint8_t>& out, const ltab_rec& r);  // kind 12
void ltab_write_end(std::vector<std::uint8_t>& out, std::uint16_t last_label,
                    const std::vector<ltab_section_row>& rows);               // kind 14
void ltab_write_routines(std::vector<std::uint8_t>& out, std::uint16_t count_a,
                         std::uint16_t count_b, const std::uint32_t rt_used[8]);  // kind 15

// Any kind from a record: kinds outside 1-15 and kind 13 write nothing
// (result 0). Result 4641 for a kind-12 list of more than 255 items
// (nothing written), else 0. A name longer than 255 characters is cut.
int ltab_encode(const ltab_rec& r, std::vector<std::uint8_t>& out);

enum ltab_read_status : int {
    lrs_ok = 0,
    lrs_end = 1,       // clean end of the stream
    lrs_short = 2,     // a record cut short
    lrs_bad_kind = 3,  // kind 0, 13 or above 15 (the kind is in r.kind)
};
ltab_read_status ltab_read(pcode_in& in, ltab_rec& r);

// Location-stream records.
enum loc_kind : std::uint8_t {
    loc_label = 1,     // 3 bytes: kind, u16 label
    loc_entry = 2,     // 4 bytes: kind, 0x22, u16 section
    loc_branch = 3,    // 8 bytes: kind, u8 reserved length, u32 location, u16 label
    loc_frame = 4,     // 6 bytes: kind, flags (0x10 OFFMISC), u32 value
    loc_uad = 5,       // 6 bytes: as kind 4
    loc_uad_alone = 6, // 6 bytes: as kind 4 (the improver's frame-offset MOV without its ADD)
};
constexpr std::uint8_t loc_offmisc_flag = 0x10;
constexpr std::uint8_t loc_entry_length = 0x22;

struct loc_rec {
    std::uint8_t kind = 0;
    std::uint8_t byte1 = 0;     // entry: 0x22; branch: reserved length; 4, 5: flags
    std::uint16_t label = 0;    // label (kinds 1, 3) or section number (kind 2)
    std::uint32_t value = 0;    // branch location, or the value of kinds 4, 5
};
bool operator==(const loc_rec& a, const loc_rec& b);

void loc_write_label(std::vector<std::uint8_t>& out, std::uint16_t label);
void loc_write_entry(std::vector<std::uint8_t>& out, std::uint16_t section);
void loc_write_branch(std::vector<std::uint8_t>& out, std::uint8_t length,
                      std::uint32_t location, std::uint16_t label);
void loc_write_value(std::vector<std::uint8_t>& out, std::uint8_t kind, std::uint8_t flags,
                     std::uint32_t value);   // kinds 4, 5 and 6
// Any kind from a record; kinds outside 1-6 write nothing (result -1).
int loc_encode(const loc_rec& r, std::vector<std::uint8_t>& out);

enum loc_read_status : int {
    lcs_ok = 0, lcs_end = 1, lcs_short = 2, lcs_bad_kind = 3,
};
loc_read_status loc_read(pcode_in& in, loc_rec& r);
