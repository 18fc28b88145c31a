// qzeval: the test-only evaluator of the target instruction set.
//
// It loads the S-records that qzconv writes (and the symbols of qzlink's
// link map), runs the program from its entry and reports why it stopped,
// the registers and the memory the caller asks to see. Instructions are
// decoded through a table of its own (isa_table.cpp), independent of the
// assembler's and the output pass's tables, so that it can judge both. The
// run-time library routines are performed natively when the program counter
// reaches their entries (runtime.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qzeval {

// ------------------------------------------------------------------ CPU types
// Groups of CPU types with the same instruction set: a form's availability
// is a set of these bits.
constexpr std::uint8_t g_base = 0x01;   // V10, V10E
constexpr std::uint8_t g_ext = 0x02;    // V20XN, V20XA
constexpr std::uint8_t g_mac = 0x04;    // V480N, V480A
constexpr std::uint8_t g_line = 0x08;   // V400N, V400A
constexpr std::uint8_t g_all = g_base | g_ext | g_mac | g_line;
constexpr std::uint8_t g_wide = g_ext | g_mac | g_line;   // 32-bit registers
constexpr std::uint8_t g_exr = g_mac | g_line;            // EXR, STM/LDM, TAS

struct CpuType {
    const char* name;
    std::uint8_t group;
    bool advanced;
    std::uint8_t default_width;   // address width in bits
    std::uint8_t widths;          // allowed widths: bit 0 = 16, 1 = 20, 2 = 24, 3 = 28, 4 = 32
};
const CpuType* find_cpu(std::string_view name);   // nullptr when unknown
const std::vector<CpuType>& cpu_types();

// ------------------------------------------------------------------ decoder table
enum Op : std::uint8_t {
    op_mov, op_movfpe, op_movtpe, op_add, op_sub, op_cmp, op_addx, op_subx, op_and, op_or, op_xor,
    op_inc, op_dec, op_adds, op_subs, op_daa, op_das, op_mulxu, op_divxu, op_mulxs, op_divxs,
    op_neg, op_not, op_extu, op_exts, op_shll, op_shlr, op_shal, op_shar, op_rotl, op_rotr,
    op_rotxl, op_rotxr, op_bset, op_bclr, op_bnot, op_btst, op_band, op_biand, op_bor, op_bior,
    op_bxor, op_bixor, op_bld, op_bild, op_bst, op_bist, op_bcc, op_bsr, op_jmp, op_jsr, op_rts,
    op_rte, op_trapa, op_sleep, op_nop, op_ldc, op_stc, op_andc, op_orc, op_xorc, op_eepmov,
    op_ldm, op_stm, op_mac, op_clrmac, op_ldmac, op_stmac, op_tas,
    op_count
};
extern const char* const op_names[op_count];

// Operand modes. Register fields are named by nibble index in the
// instruction (0 = high nibble of byte 0, 1 = its low nibble, 2 = high
// nibble of byte 1, ...); appended values by byte index.
enum Mode : std::uint8_t {
    m_none,
    m_r8,      // byte register: 0-7 RnH, 8-15 RnL
    m_r16,     // word register: 0-7 Rn, 8-15 En
    m_r32,     // long register ERn (low 3 bits)
    m_ind,     // @ERn
    m_inc,     // @ERn+
    m_dec,     // @-ERn
    m_d16,     // @(d:16,ERn)
    m_d32,     // @(d:32,ERn) (24-bit value behind a zero byte on V20X)
    m_a8,      // @aa:8
    m_a16,     // @aa:16
    m_a24,     // @aa:24 (JMP, JSR)
    m_a32,     // @aa:32
    m_imm8, m_imm16, m_imm32,
    m_fixed,   // implied immediate: the value is in `at`
    m_bitno,   // bit number 0-7 in a nibble (its top bit names the inverting form)
    m_trap,    // TRAPA vector number 0-3 in a nibble
    m_pc8, m_pc16,
    m_cond,    // branch condition in a nibble
    m_ccr, m_exr, m_mach, m_macl,
    m_mind8,   // @@aa:8
    m_list,    // register list: count - 1 in nibble 2, a register in nibble `at`
};

struct Operand {
    Mode mode = m_none;
    std::uint8_t nib = 0;   // nibble of the register field (or of the bit number, condition)
    std::uint8_t at = 0;    // byte of the appended value; m_fixed: the value; m_list: the register nibble
};

constexpr int max_insn = 10;

// One instruction form: its fixed bits (match under mask, over `len`
// bytes), the operation, its size in bytes (1, 2 or 4; 0 when none), the
// CPU groups that have it, and its two operands in source, destination
// order.
struct Form {
    const char* text;   // the mnemonic as written, for listings and tests
    Op op;
    std::uint8_t size;
    std::uint8_t groups;
    std::uint8_t len;
    std::array<std::uint8_t, max_insn> match;
    std::array<std::uint8_t, max_insn> mask;
    Operand src;
    Operand dst;
};
const std::vector<Form>& forms();

// Decoding: a table of the candidate forms of every first instruction word,
// built once per CPU group.
class Decoder {
public:
    explicit Decoder(std::uint8_t group);
    // The decoder of a group, built once per process.
    static const Decoder& of(std::uint8_t group);
    // The form whose fixed bits match `bytes` (at least max_insn of them,
    // `avail` valid), or nullptr.
    const Form* decode(const std::uint8_t* bytes, int avail) const;
    // True when a form longer than `avail` bytes agrees with the bytes there
    // are (the instruction runs past the memory that exists).
    bool needs_more(const std::uint8_t* bytes, int avail) const;
    std::uint8_t group() const { return group_; }

private:
    std::uint8_t group_;
    std::vector<std::uint32_t> first_;   // 65537 offsets into cand_
    std::vector<std::uint16_t> cand_;
};

// ------------------------------------------------------------------ memory
// Sparse big-endian memory: only the bytes of the loaded image and of the
// RAM ranges exist; any other access is a bus error.
class Memory {
public:
    void allow(std::uint32_t address);                    // make one byte exist (value 0)
    void allow_range(std::uint32_t start, std::uint32_t length);
    void load(std::uint32_t address, std::uint8_t value); // loaded image byte
    bool exists(std::uint32_t address) const;
    // Reads and writes; false when a byte does not exist (nothing written).
    bool read(std::uint32_t address, std::uint8_t& value) const;
    bool write(std::uint32_t address, std::uint8_t value);

private:
    struct Page {
        std::array<std::uint8_t, 4096> data{};
        std::array<std::uint8_t, 4096> present{};
    };
    Page* page(std::uint32_t address, bool create);
    const Page* page(std::uint32_t address) const;
    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> pages_;
    mutable std::uint32_t last_key_ = 0xFFFFFFFFu;
    mutable Page* last_ = nullptr;
};

// ------------------------------------------------------------------ machine
enum class Halt { none, sleep, trapa, illegal, bus_error, step_limit, stack_mismatch, zero_divide, stack_overflow };

// A call in progress: where it returns to and SP before the call.
struct CallFrame {
    std::uint32_t ret;
    std::uint32_t sp;
};

struct Machine {
    const CpuType* cpu = nullptr;
    bool code0 = false;                 // the compiler's CPU code 0 (base core without register arguments)
    std::uint8_t width = 16;
    std::uint32_t amask = 0xFFFF;       // address mask of the width
    std::array<std::uint32_t, 8> er{};
    std::uint32_t pc = 0;
    std::uint8_t ccr = 0x80;
    std::uint8_t exr = 0x7F;
    std::uint32_t mach = 0, macl = 0;
    Memory mem;
    bool fault = false;                 // a bus error in the current step
    Halt halt = Halt::none;
    std::uint32_t halt_pc = 0;
    int trap_no = 0;
    std::uint64_t steps = 0;
    // Calls made by JSR and BSR. With `check_sp` (--check-sp) an RTS ends
    // the innermost one: it must return to the call's return address with
    // SP where it was before the call, else the run stops with STACK
    // MISMATCH. Without it a return is not checked, so that code which
    // returns through an address it pushed itself runs as on the target.
    bool check_sp = false;
    std::vector<CallFrame> calls;
    // With `check_divide` (--check-divide) an integer division or remainder
    // by zero, by instruction or run-time routine, stops the run with ZERO
    // DIVIDE. Without it the destination is left as it was, as the
    // instruction does on the target.
    bool check_divide = false;
    // With a `stack_floor` (--stack-floor) other than 0 the run stops with
    // STACK OVERFLOW after the step that takes SP below it: a stack that
    // grows into the data below it would otherwise overwrite them and the
    // run end with wrong values and no sign of why.
    std::uint32_t stack_floor = 0;
    std::uint32_t mismatch_sp = 0, expected_sp = 0;
    // Run-time routine entries: address -> routine number (0-112).
    std::unordered_map<std::uint32_t, int> rt_entries;
    std::uint32_t rt_low = 1, rt_high = 0;   // range of the entries (empty when low > high)

    bool has_exr() const { return (cpu->group & g_exr) != 0; }
    bool has_mac() const { return cpu->group == g_mac; }
    bool base() const { return cpu->group == g_base; }
    // Size of a return address on the stack.
    int pc_size() const { return cpu->advanced ? 4 : 2; }

    // Registers by field.
    std::uint8_t r8(int n) const { return n < 8 ? std::uint8_t(er[n] >> 8) : std::uint8_t(er[n - 8]); }
    std::uint16_t r16(int n) const { return n < 8 ? std::uint16_t(er[n]) : std::uint16_t(er[n - 8] >> 16); }
    std::uint32_t r32(int n) const { return er[n & 7]; }
    void set_r8(int n, std::uint32_t v);
    void set_r16(int n, std::uint32_t v);
    void set_r32(int n, std::uint32_t v) { er[n & 7] = v; }

    // Memory by size (1, 2, 4), big-endian; a missing byte sets `fault`.
    std::uint32_t load(std::uint32_t address, int size);
    void store(std::uint32_t address, int size, std::uint32_t value);
    void push(std::uint32_t value, int size);
    std::uint32_t pop(int size);
    std::uint32_t sp() const { return er[7]; }
};

// An integer divisor of zero: stops the run when the machine checks
// divisions.
inline void zero_divisor(Machine& m) {
    if (m.check_divide) m.halt = Halt::zero_divide;
}

// Flags of CCR.
constexpr std::uint8_t f_c = 0x01, f_v = 0x02, f_z = 0x04, f_n = 0x08, f_h = 0x20;

// One step: performs the instruction (or run-time routine) at PC.
void step(Machine& m, const Decoder& d);
// Runs until a halt or `limit` steps.
void run(Machine& m, const Decoder& d, std::uint64_t limit);

// ------------------------------------------------------------------ run-time routines
constexpr int rt_count = 113;
extern const char* const rt_names[rt_count];   // in label order 0xC001...
// Performs routine `n` natively on the machine (without the return).
void run_routine(Machine& m, int n);
// The assembly module of the routine entries: one section of 113 two-byte
// entries, each exported as the routine's name followed by "$3".
std::string runtime_module_source(const CpuType& cpu);
// The start-up module: sets SP to `sp`, calls _main and stops with SLEEP.
std::string startup_module_source(const CpuType& cpu, std::uint32_t sp);

// ------------------------------------------------------------------ input
struct Symbols {
    std::unordered_map<std::string, std::uint32_t> by_name;
};

// Reads an S-record file into memory. On a malformed line, `error` names the
// file and line and the result is false.
bool read_srecords(const std::string& path, Machine& m, bool& has_entry, std::uint32_t& entry,
                   std::string& error);
// Reads the externally defined symbols of a link map.
bool read_link_map(const std::string& path, Symbols& symbols, std::string& error);

// ------------------------------------------------------------------ report
std::string report(const Machine& m);
// "<name> <address>: <hex bytes>", "--" for a byte that does not exist.
std::string dump_line(const Machine& m, const std::string& name, std::uint32_t address, std::uint32_t length);

} // namespace qzeval
