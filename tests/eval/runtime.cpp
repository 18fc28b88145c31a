// The run-time library routines, performed natively when the program
// counter reaches their entries. The calling conventions are the compiler's:
//
// - register form: operands by value in register 0 and register 1 (the byte,
//   word or long part by the operand's type), the result in R0 on the base
//   core or ER0 elsewhere; the divide routines also give the remainder;
// - memory form (longs and floats on the base core, doubles everywhere, the
//   long shifts): register 1 holds the left operand's address, register 2 the
//   right operand (its value when it is narrower than a long, else its
//   address), register 0 the address of the result area.
//
// Addresses are taken from ERn on the advanced types and from Rn elsewhere.
// Floating values are single and double IEEE words, doubles high word first
// in memory; all floating arithmetic goes through the common library's soft
// arithmetic, never the host's. Integer division truncates toward zero; a
// zero divisor leaves the registers or the object as they were (and stops
// the run when the machine checks divisions).
#include "tests/eval/eval.h"

#include <cstdio>

#include "common/common.h"

namespace qzeval {

// The index of a name is its routine number. The caller looks up each name with "$3" appended in
// the link map and records the index for that address, and run_routine switches on the same index,
// so this order must match Rt exactly.
const char* const rt_names[rt_count] = {
    "$CTOL",  "$ITOL",  "$ITOF",  "$ITOD",  "$UTOF",  "$UTOD",  "$LTOF",  "$LTOD",  "$ULTOF",
    "$ULTOD", "$FTOI",  "$FTOU",  "$FTOL",  "$FTOUL", "$FTOD",  "$DTOI",  "$DTOU",  "$DTOL",
    "$DTOUL", "$DTOF",  "$NEGL",  "$NEGF",  "$NEGD",  "$POIL",  "$POIF",  "$POID",  "$PODL",
    "$PODF",  "$PODD",  "$ADDL",  "$ADDF",  "$ADDD",  "$SUBL",  "$SUBF",  "$SUBD",  "$MULI",
    "$MULL",  "$MULF",  "$MULD",  "$DIVC",  "$DIVI",  "$DIVUI", "$DIVL",  "$DIVUL", "$DIVF",
    "$DIVD",  "$MODI",  "$MODUI", "$MODL",  "$MODUL", "$ORL",   "$ANDL",  "$XORL",  "$SLI",
    "$SLL",   "$SRI",   "$SRUI",  "$SRL",   "$SRUL",  "$CMPL",  "$EQF",   "$NEF",   "$GTF",
    "$LTF",   "$GEF",   "$LEF",   "$EQD",   "$NED",   "$GTD",   "$LTD",   "$GED",   "$LED",
    "$BFSC",  "$BFUC",  "$BFSI",  "$BFUI",  "$BFINC", "$BFINI", "$MV8",   "$MVN",   "$CMLI",
    "$CDVC",  "$CDVI",  "$CDVUI", "$CMDC",  "$CMDI",  "$CMDUI", "$DSLC",  "$DSLI",  "$DSRC",
    "$DSRUC", "$DSRI",  "$DSRUI", "$SWI",   "$fp_regsv", "$fp_regld", "$sp_regsv", "$sp_regld",
    "$DSLL",  "$DSRL",  "$DSRUL", "$PRIL",  "$PRIF",  "$PRID",  "$PRDL",  "$PRDF",  "$PRDD",
    "$MULXSB", "$MULXUW", "$MULXSW", "$DIVXSB", "$DIVXUW", "$DIVXSW",
};

// Besides matching rt_names, the order within the two comparison groups matters: run_routine
// subtracts EQF or EQD to get the comparison number, so EQ, NE, GT, LT, GE, LE must stay
// consecutive and in that sequence.
enum Rt : int {
    CTOL, ITOL, ITOF, ITOD, UTOF, UTOD, LTOF, LTOD, ULTOF, ULTOD, FTOI, FTOU, FTOL, FTOUL, FTOD,
    DTOI, DTOU, DTOL, DTOUL, DTOF, NEGL, NEGF, NEGD, POIL, POIF, POID, PODL, PODF, PODD, ADDL,
    ADDF, ADDD, SUBL, SUBF, SUBD, MULI, MULL, MULF, MULD, DIVC, DIVI, DIVUI, DIVL, DIVUL, DIVF,
    DIVD, MODI, MODUI, MODL, MODUL, ORL, ANDL, XORL, SLI, SLL, SRI, SRUI, SRL, SRUL, CMPL, EQF,
    NEF, GTF, LTF, GEF, LEF, EQD, NED, GTD, LTD, GED, LED, BFSC, BFUC, BFSI, BFUI, BFINC, BFINI,
    MV8, MVN, CMLI, CDVC, CDVI, CDVUI, CMDC, CMDI, CMDUI, DSLC, DSLI, DSRC, DSRUC, DSRI, DSRUI,
    SWI, FP_REGSV, FP_REGLD, SP_REGSV, SP_REGLD, DSLL, DSRL, DSRUL, PRIL, PRIF, PRID, PRDL, PRDF,
    PRDD, MULXSB, MULXUW, MULXSW, DIVXSB, DIVXUW, DIVXSW,
    RT_END
};
// This catches a missing or extra entry, but not two entries swapped in only one of the lists.
static_assert(RT_END == rt_count, "one routine number per name");

// Every entry gets a word of its own, which gives each routine a distinct address. That matters
// because the entries are later looked up by address alone; labels sharing one address would
// collapse into a single routine.
std::string runtime_module_source(const CpuType& cpu) {
    std::string s;
    s += "; Entries of the run-time routines for the test evaluator, which performs\n";
    s += "; each routine itself when the program counter reaches its entry. The\n";
    s += "; word at an entry is no instruction, so a run without the entries'\n";
    s += "; addresses stops there.\n";
    s += "        .CPU " + std::string(cpu.name) + "\n";
    for (int i = 0; i < rt_count; ++i) s += "        .EXPORT " + std::string(rt_names[i]) + "$3\n";
    s += "        .SECTION QZRT,CODE,ALIGN=2\n";
    for (int i = 0; i < rt_count; ++i) s += std::string(rt_names[i]) + "$3:\n        .DATA.W H'5600\n";
    s += "        .END\n";
    return s;
}

// The stack pointer is formatted into the text as an immediate, so the module is tied to one SP
// value and has to be written again for another.
std::string startup_module_source(const CpuType& cpu, std::uint32_t sp) {
    char value[16];
    std::snprintf(value, sizeof value, "H'%08X", static_cast<unsigned>(sp));
    std::string s;
    s += "; Start-up for programs run by the test evaluator: the stack, a call of\n";
    s += "; _main, and SLEEP when it returns.\n";
    s += "        .CPU " + std::string(cpu.name) + "\n";
    s += "        .IMPORT _main\n";
    s += "        .EXPORT $QZSTART\n";
    s += "        .SECTION QZSTART,CODE,ALIGN=2\n";
    s += "$QZSTART:\n";
    // The base core loads the stack pointer as a word into R7; the other groups load all of ER7.
    if (cpu.group == g_base) s += "        MOV.W #" + std::string(value) + ",R7\n";
    else s += "        MOV.L #" + std::string(value) + ",ER7\n";
    s += "        JSR @_main\n";
    s += "        SLEEP\n";
    s += "        .END $QZSTART\n";
    return s;
}

namespace {

// CPU class of the compiler: 0 base core, 1 V20XN, 2 V20XA, 3 the normal
// extended-line types, 4 the advanced ones.
int cpu_class(const Machine& m) {
    if (m.base()) return 0;
    if (m.cpu->group == g_ext) return m.cpu->advanced ? 2 : 1;
    return m.cpu->advanced ? 4 : 3;
}

// A view of the machine's registers for one routine call. It holds a reference, so st and result32
// change the machine at once; a routine must fetch its operands before it overwrites register 0 or
// a result area that may overlap them.
struct Rt32 {
    Machine& m;
    int cls;
    // Address in register n: ERn on the advanced types, Rn elsewhere.
    std::uint32_t addr(int n) const { return cls == 2 || cls == 4 ? m.er[n] : (m.er[n] & 0xFFFF); }
    std::uint32_t w(int n) const { return m.r16(n); }
    std::uint32_t l(int n) const { return m.er[n]; }
    // Byte registers are numbered with the high halves at 0 to 7 and the low halves from 8, hence
    // the offset. The divide routines use both: 8 is R0L and 0 is R0H.
    std::uint8_t b(int n) const { return m.r8(8 + n); }   // RnL
    std::uint32_t ld(std::uint32_t a, int size) { return m.load(a, size); }
    void st(std::uint32_t a, int size, std::uint32_t v) { m.store(a, size, v); }
    void ldd(std::uint32_t a, std::uint32_t d[2]) { d[0] = ld(a, 4); d[1] = ld(a + 4, 4); }
    void std_(std::uint32_t a, const std::uint32_t d[2]) { st(a, 4, d[0]); st(a + 4, 4, d[1]); }
    bool memory_form() const { return cls == 0; }   // longs and floats
    // Sets the result of a register-form long or float routine.
    void result32(std::uint32_t v) { m.er[0] = v; }
};

// The narrowing cast discards the upper bits before the sign is spread, so 0x80 becomes 0xFFFFFF80
// and 0x7F stays 0x7F.
std::uint32_t sext8(std::uint32_t v) { return std::uint32_t(std::int32_t(std::int8_t(v))); }
std::uint32_t sext16(std::uint32_t v) { return std::uint32_t(std::int32_t(std::int16_t(v))); }

// Long arithmetic on two values; false for a zero divisor.
bool long_op(int n, std::uint32_t a, std::uint32_t b, std::uint32_t& r, std::uint32_t& rem) {
    // The signed views serve only the signed division. Sums, differences and products use the
    // unsigned values, which wrap modulo 2^32 without undefined overflow and give the same low 32
    // bits for signed operands.
    std::int32_t sa = std::int32_t(a), sb = std::int32_t(b);
    switch (n) {
    case ADDL: r = a + b; return true;
    case SUBL: r = a - b; return true;
    case MULL: r = a * b; return true;
    case ORL: r = a | b; return true;
    case ANDL: r = a & b; return true;
    case XORL: r = a ^ b; return true;
    case DIVL: case MODL:
        // Neither r nor rem has been written at this point, so the caller can leave its
        // destination alone.
        if (b == 0) return false;
        // The quotient 2^31 does not fit a signed long, and evaluating it would be undefined on
        // the host. The result wraps to 0x80000000 with remainder 0.
        if (sa == INT32_MIN && sb == -1) { r = a; rem = 0; }
        else { r = std::uint32_t(sa / sb); rem = std::uint32_t(sa % sb); }
        // The remainder routines deliver through r, so callers can store r without asking which
        // operation ran.
        if (n == MODL) r = rem;
        return true;
    case DIVUL: case MODUL:
        if (b == 0) return false;
        r = a / b; rem = a % b;
        if (n == MODUL) r = rem;
        return true;
    }
    return false;
}

// Operands and result are IEEE bit patterns held in integers, so no host float is involved. A
// number outside the four cases yields 0.
std::uint32_t float_op(int n, std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    switch (n) {
    case ADDF: sf_add_single(&a, &b, &r); break;
    case SUBF: sf_sub_single(&a, &b, &r); break;
    case MULF: sf_mul_single(&a, &b, &r); break;
    case DIVF: sf_div_single(&a, &b, &r); break;
    }
    return r;
}

// For a number outside the four cases r is left unwritten, so callers must pass one of these or
// initialise r themselves.
void double_op(int n, const std::uint32_t a[2], const std::uint32_t b[2], std::uint32_t r[2]) {
    switch (n) {
    case ADDD: sf_add_double(a, b, r); break;
    case SUBD: sf_sub_double(a, b, r); break;
    case MULD: sf_mul_double(a, b, r); break;
    case DIVD: sf_div_double(a, b, r); break;
    }
}

// Comparison k (0 EQ, 1 NE, 2 GT, 3 LT, 4 GE, 5 LE) from sf_compare's
// answer (0 less, 1 equal, 2 greater, -1 unordered).
bool compare_result(int k, int c) {
    // Unordered operands make only NE true. The test has to come first, because -1 would otherwise
    // satisfy the LE comparison below.
    if (c < 0) return k == 1;
    switch (k) {
    case 0: return c == 1;
    case 1: return c != 1;
    case 2: return c == 2;
    case 3: return c == 0;
    case 4: return c >= 1;
    default: return c <= 1;
    }
}

// Float to a 32-bit integer by truncation; values from 2^31 up to 2^32
// convert as unsigned (the compiler uses the signed routine for unsigned
// long targets too).
std::uint32_t float_to_long(std::uint32_t f) {
    // Widening to double is exact, so the range test can be made on the double without changing
    // the value.
    std::uint32_t d[2];
    sf_single_to_double(&f, d);
    std::uint32_t two31[2] = {0x41E00000u, 0};
    std::uint32_t r = 0;
    // An answer of 1 or 2 means at least 2^31, where the signed routine would be out of range:
    // 3000000000.0 becomes 0xB2D05E00. Smaller values, negative ones and unordered operands (-1)
    // take the signed path, so -1.0 becomes 0xFFFFFFFF.
    if (sf_compare_double(d, two31) >= 1) sf_double_to_unsigned(d, &r);
    else { std::int32_t s = 0; sf_double_to_signed(d, &s); r = std::uint32_t(s); }
    return r;
}
// Follows the same split at 2^31 as float_to_long, for an operand that is already a double.
std::uint32_t double_to_long(const std::uint32_t d[2]) {
    std::uint32_t two31[2] = {0x41E00000u, 0};
    std::uint32_t r = 0;
    if (sf_compare_double(d, two31) >= 1) sf_double_to_unsigned(d, &r);
    else { std::int32_t s = 0; sf_double_to_signed(d, &s); r = std::uint32_t(s); }
    return r;
}
std::uint32_t float_to_unsigned(std::uint32_t f) { std::uint32_t r = 0; sf_single_to_unsigned(&f, &r); return r; }
std::uint32_t double_to_unsigned(const std::uint32_t d[2]) { std::uint32_t r = 0; sf_double_to_unsigned(d, &r); return r; }

// Shift of a value of `bits` bits by `count` (a count of the width or more
// shifts everything out).
std::uint32_t shift_value(std::uint32_t v, int bits, std::uint32_t count, bool left, bool is_signed) {
    // Width 32 is a separate case because shifting a 32-bit one by 32 is undefined.
    std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Bits above the operand's width must go first, or a right shift would bring them into the
    // result.
    v &= mask;
    std::uint32_t msb = 1u << (bits - 1);
    bool neg = is_signed && (v & msb);
    // This also keeps the shifts below within the range C++ defines. A negative signed value
    // shifted right by its width or more becomes all ones; everything else becomes 0.
    if (count >= std::uint32_t(bits)) return left ? 0 : (neg ? mask : 0);
    if (left) return (v << count) & mask;
    std::uint32_t r = v >> count;
    // Fills the vacated top bits with the sign. For the byte 0x90 shifted right by 2, r is 0x24,
    // the fill is 0xFF & ~0x3F = 0xC0, and the result is 0xE4, that is -112 / 4 = -28.
    if (neg && count > 0) r |= mask & ~(mask >> count);
    return r;
}

// Bit field: `off` counted from the container's most significant bit.
std::uint32_t field_get(std::uint32_t container, int bits, int off, int size, bool is_signed) {
    // An empty field, or one that runs past the container, reads as 0; the test also keeps the
    // shift count below from going negative.
    if (size <= 0 || off + size > bits) return 0;
    std::uint32_t mask = size >= 32 ? 0xFFFFFFFFu : ((1u << size) - 1);
    // For container 0xB4, offset 2 and size 3 in a byte, the shift is 8 - 2 - 3 = 3 and the field
    // is 6. Read as signed, its top bit is set and the result is 0xFFFFFFFE, or -2.
    std::uint32_t v = (container >> (bits - off - size)) & mask;
    if (is_signed && size < 32 && (v & (1u << (size - 1)))) v |= ~mask;
    return v;
}

// The register set of the save and load routines: R2-R5 (ER2-ER5; R1-R5
// for CPU code 0, which passes no arguments in registers), with the frame
// pointer R6 (ER6) for the variants that save it; words on the base core,
// longs elsewhere.
void save_set(const Machine& m, bool with_fp, int& first, int& last, int& size) {
    // Saving and loading both take their range and slot size from here, which keeps the two stack
    // layouts identical.
    size = cpu_class(m) == 0 ? 2 : 4;
    first = m.code0 ? 1 : 2;
    last = with_fp ? 6 : 5;
}

} // namespace

// Performs routine n completely on the machine's registers and memory, but does not return to the
// program: the program counter is not set here, and the return address must be on the stack for
// the RTS the caller performs afterwards.
void run_routine(Machine& m, int n) {
    Rt32 r{m, cpu_class(m)};
    std::uint32_t v = 0, rem = 0;
    switch (n) {
    // ---------------------------------------------------------- conversions
    case CTOL:
    case ITOL: {
        // Register 0 already holds the address of the result, so the operand comes in register 1.
        // There is no class test: the long goes to memory on every type.
        std::uint32_t x = n == CTOL ? sext8(r.b(1)) : sext16(r.w(1));
        r.st(r.addr(0), 4, x);
        break;
    }
    case ITOF: case UTOF: {
        // Base core: the word in R1, the float at @R0; elsewhere R0 to ER0.
        std::uint32_t x = r.cls == 0 ? r.w(1) : r.w(0);
        std::uint32_t f = 0;
        // The cast to a signed word makes 0xFFFF convert to -1.0; the unsigned variant converts
        // the same word to 65535.0.
        if (n == ITOF) { std::int32_t s = std::int16_t(x); sf_signed_to_single(&s, &f); }
        else sf_unsigned_to_single(&x, &f);
        if (r.cls == 0) r.st(r.addr(0), 4, f); else r.result32(f);
        break;
    }
    case ITOD: case UTOD: {
        // A double result always goes to memory, so register 0 is taken by its address and the
        // operand is in R1 on all classes, unlike ITOF.
        std::uint32_t x = r.w(1), d[2];
        if (n == ITOD) { std::int32_t s = std::int16_t(x); sf_signed_to_double(&s, d); }
        else sf_unsigned_to_double(&x, d);
        r.std_(r.addr(0), d);
        break;
    }
    case LTOF: case ULTOF: {
        std::uint32_t x = r.cls == 0 ? r.ld(r.addr(1), 4) : r.l(0), f = 0;
        if (n == LTOF) { std::int32_t s = std::int32_t(x); sf_signed_to_single(&s, &f); }
        else sf_unsigned_to_single(&x, &f);
        if (r.cls == 0) r.st(r.addr(0), 4, f); else r.result32(f);
        break;
    }
    case LTOD: case ULTOD: {
        // Off the base core the long comes from ER1 here but from ER0 in LTOF, because a double
        // result needs ER0 for its address.
        std::uint32_t x = r.cls == 0 ? r.ld(r.addr(1), 4) : r.l(1), d[2];
        if (n == LTOD) { std::int32_t s = std::int32_t(x); sf_signed_to_double(&s, d); }
        else sf_unsigned_to_double(&x, d);
        r.std_(r.addr(0), d);
        break;
    }
    case FTOI: case FTOU: {
        // The result is a word in R0, so no result area is passed and register 0 is free to hold
        // the operand's address on the base core. FTOL, which stores a long there, takes the
        // address in register 1.
        std::uint32_t f = r.cls == 0 ? r.ld(r.addr(0), 4) : r.l(0);
        // The signed form converts to a full long and keeps the low word, so 70000.0 (0x11170)
        // gives 0x1170.
        std::uint32_t x = n == FTOI ? float_to_long(f) : float_to_unsigned(f);
        m.set_r16(0, x);
        break;
    }
    case DTOI: case DTOU: {
        std::uint32_t d[2];
        r.ldd(r.addr(0), d);
        m.set_r16(0, n == DTOI ? double_to_long(d) : double_to_unsigned(d));
        break;
    }
    case FTOL: case FTOUL: {
        std::uint32_t f = r.cls == 0 ? r.ld(r.addr(1), 4) : r.l(0);
        std::uint32_t x = n == FTOL ? float_to_long(f) : float_to_unsigned(f);
        if (r.cls == 0) r.st(r.addr(0), 4, x); else r.result32(x);
        break;
    }
    case DTOL: case DTOUL: {
        std::uint32_t d[2];
        // The base core returns the long through the address in register 0, which pushes the
        // operand's address to register 1; elsewhere ER0 carries the operand's address in and the
        // result out.
        r.ldd(r.cls == 0 ? r.addr(1) : r.addr(0), d);
        std::uint32_t x = n == DTOL ? double_to_long(d) : double_to_unsigned(d);
        if (r.cls == 0) r.st(r.addr(0), 4, x); else r.result32(x);
        break;
    }
    case FTOD: {
        std::uint32_t f = r.cls == 0 ? r.ld(r.addr(1), 4) : r.l(1), d[2];
        sf_single_to_double(&f, d);
        r.std_(r.addr(0), d);
        break;
    }
    case DTOF: {
        std::uint32_t d[2], f = 0;
        r.ldd(r.cls == 0 ? r.addr(1) : r.addr(0), d);
        sf_double_to_single(d, &f);
        if (r.cls == 0) r.st(r.addr(0), 4, f); else r.result32(f);
        break;
    }
    // ---------------------------------------------------------- negation, ++ and --
    case NEGL: r.st(r.addr(0), 4, 0u - r.ld(r.addr(1), 4)); break;
    // Flipping the sign bit negates zeros as well, where subtracting from zero would turn +0 into
    // +0.
    case NEGF: r.st(r.addr(0), 4, r.ld(r.addr(1), 4) ^ 0x80000000u); break;
    case NEGD: {
        std::uint32_t d[2];
        r.ldd(r.addr(1), d);
        // The sign is in the high word, which comes first; the low word is copied unchanged.
        d[0] ^= 0x80000000u;
        r.std_(r.addr(0), d);
        break;
    }
    case POIL: case PODL: {
        // The old value is read once and stored as the result before the object changes. An object
        // of 5 leaves 5 in the result area and 6 in the object after POIL.
        std::uint32_t a = r.addr(1), x = r.ld(a, 4);
        r.st(r.addr(0), 4, x);
        r.st(a, 4, n == POIL ? x + 1 : x - 1);
        break;
    }
    case PRIL: case PRDL: {
        // The prefix forms get the object's address in register 0 and update it in place; there is
        // no separate result area.
        std::uint32_t a = r.addr(0);
        r.st(a, 4, n == PRIL ? r.ld(a, 4) + 1 : r.ld(a, 4) - 1);
        break;
    }
    case POIF: case PODF: case PRIF: case PRDF: {
        std::uint32_t one = 0x3F800000u;
        bool inc = n == POIF || n == PRIF, post = n == POIF || n == PODF;
        // In this case the routine touches no memory at all: ER0 carries the value in and the new
        // value out. The postfix forms need both the old and the new value, so they work through
        // addresses on every type.
        if (r.cls != 0 && !post) {   // by value in ER0
            r.result32(float_op(inc ? ADDF : SUBF, r.l(0), one));
            break;
        }
        std::uint32_t a = post ? r.addr(1) : r.addr(0), x = r.ld(a, 4);
        if (post) r.st(r.addr(0), 4, x);
        r.st(a, 4, float_op(inc ? ADDF : SUBF, x, one));
        break;
    }
    case POID: case PODD: case PRID: case PRDD: {
        std::uint32_t one[2] = {0x3FF00000u, 0}, x[2], y[2];
        bool inc = n == POID || n == PRID, post = n == POID || n == PODD;
        // Postfix forms have the result area in register 0 and the object in register 1; prefix
        // forms have only the object, in register 0.
        std::uint32_t a = post ? r.addr(1) : r.addr(0);
        r.ldd(a, x);
        if (post) r.std_(r.addr(0), x);
        double_op(inc ? ADDD : SUBD, x, one, y);
        r.std_(a, y);
        break;
    }
    // ---------------------------------------------------------- long and floating arithmetic
    case ADDL: case SUBL: case MULL: case ORL: case ANDL: case XORL: case DIVL: case DIVUL:
    case MODL: case MODUL: {
        if (r.memory_form()) {
            std::uint32_t a = r.ld(r.addr(1), 4), b = r.ld(r.addr(2), 4);
            // v is stored only on success, so a zero divisor leaves the result area untouched.
            if (long_op(n, a, b, v, rem)) r.st(r.addr(0), 4, v);
            else zero_divisor(m);
        } else if (long_op(n, r.l(0), r.l(1), v, rem)) {
            m.er[0] = v;
            // Only the divisions replace ER1 with the remainder; after MODL and MODUL, ER1 still
            // holds the divisor.
            if (n == DIVL || n == DIVUL) m.er[1] = rem;
        } else {
            zero_divisor(m);
        }
        break;
    }
    // No zero_divisor call here: a zero floating divisor goes to the soft arithmetic like any
    // other operand.
    case ADDF: case SUBF: case MULF: case DIVF:
        if (r.memory_form()) r.st(r.addr(0), 4, float_op(n, r.ld(r.addr(1), 4), r.ld(r.addr(2), 4)));
        else r.result32(float_op(n, r.l(0), r.l(1)));
        break;
    case ADDD: case SUBD: case MULD: case DIVD: {
        // Both operands are copied out before anything is stored, so the result area may be the
        // same memory as either of them.
        std::uint32_t a[2], b[2], c[2] = {0, 0};
        r.ldd(r.addr(1), a);
        r.ldd(r.addr(2), b);
        double_op(n, a, b, c);
        r.std_(r.addr(0), c);
        break;
    }
    // ---------------------------------------------------------- 16-bit and byte arithmetic
    case MULI: m.set_r16(0, r.w(0) * r.w(1)); break;
    case DIVC: {
        // Widening to 32 bits first keeps -128 / -1 defined: it gives 128, whose byte is 0x80.
        std::int32_t a = std::int8_t(r.b(0)), b = std::int8_t(r.b(1));
        if (b == 0) { zero_divisor(m); break; }
        // The quotient goes to R0L and the remainder to R0H. For -7 / 2 these are 0xFD (-3) and
        // 0xFF (-1), so R0 reads 0xFFFD.
        m.set_r8(8, std::uint32_t(a / b));
        m.set_r8(0, std::uint32_t(a % b));
        break;
    }
    case DIVI: case MODI: {
        std::int32_t a = std::int16_t(r.w(0)), b = std::int16_t(r.w(1));
        if (b == 0) { zero_divisor(m); break; }
        // The remainder replaces the dividend in R0 and R1 is left alone, whereas the division
        // below writes both registers.
        if (n == MODI) { m.set_r16(0, std::uint32_t(a % b)); break; }
        m.set_r16(0, std::uint32_t(a / b));
        m.set_r16(1, std::uint32_t(a % b));
        break;
    }
    case DIVUI: case MODUI: {
        std::uint32_t a = r.w(0), b = r.w(1);
        if (b == 0) { zero_divisor(m); break; }
        if (n == MODUI) { m.set_r16(0, a % b); break; }
        m.set_r16(0, a / b);
        m.set_r16(1, a % b);
        break;
    }
    case MULXSB: m.set_r16(0, std::uint32_t(std::int8_t(r.b(0)) * std::int8_t(r.b(1)))); break;
    // The full product of two unsigned words fits in 32 bits: 0xFFFF * 0xFFFF is 0xFFFE0001.
    // Register 0 holds the result's address, so the factors are in R1 and R2.
    case MULXUW: r.st(r.addr(0), 4, r.w(1) * r.w(2)); break;
    case MULXSW: r.st(r.addr(0), 4, std::uint32_t(std::int16_t(r.w(1)) * std::int16_t(r.w(2)))); break;
    case DIVXSB: {
        // The dividend is all of R0 but the quotient has only a byte: 1000 / 3 is 333 (0x14D), of
        // which 0x4D is kept.
        std::int32_t a = std::int16_t(r.w(0)), b = std::int8_t(r.b(1));
        if (b == 0) { zero_divisor(m); break; }
        m.set_r8(8, std::uint32_t(a / b));
        m.set_r8(0, std::uint32_t(a % b));
        break;
    }
    case DIVXUW: case DIVXSW: {
        // The dividend must be loaded before the quotient is written, because R0 serves first as
        // its address and then as the result.
        std::uint32_t a = r.ld(r.addr(0), 4), b = r.w(1);
        if (b == 0) { zero_divisor(m); break; }
        if (n == DIVXUW) {
            m.set_r16(0, a / b);
            m.set_r16(1, a % b);
        } else {
            // In 64 bits the smallest long divided by -1 does not overflow; the quotient is 2^31,
            // whose low word is 0.
            std::int64_t x = std::int32_t(a), y = std::int16_t(b);
            m.set_r16(0, std::uint32_t(x / y));
            m.set_r16(1, std::uint32_t(x % y));
        }
        break;
    }
    // ---------------------------------------------------------- shifts
    case SLI: case SRI: case SRUI:
        m.set_r16(0, shift_value(r.w(0), 16, r.w(1), n == SLI, n == SRI));
        break;
    case SLL: case SRL: case SRUL: {
        // Even off the base core the long is passed by address, with the count by value in R2.
        std::uint32_t x = r.ld(r.addr(1), 4);
        r.st(r.addr(0), 4, shift_value(x, 32, r.w(2), n == SLL, n == SRL));
        break;
    }
    case DSLC: case DSRC: case DSRUC: case DSLI: case DSRI: case DSRUI: case DSLL: case DSRL: case DSRUL: {
        // The byte and long variants are named, so the word size covers the ones left over.
        int size = (n == DSLC || n == DSRC || n == DSRUC) ? 1 : (n == DSLL || n == DSRL || n == DSRUL) ? 4 : 2;
        bool left = n == DSLC || n == DSLI || n == DSLL;
        bool is_signed = n == DSRC || n == DSRI || n == DSRL;
        std::uint32_t a = r.addr(0);
        // The object is shifted in place by the count in R1, and no result is left in a register.
        r.st(a, size, shift_value(r.ld(a, size), 8 * size, r.w(1), left, is_signed));
        break;
    }
    // ---------------------------------------------------------- comparisons
    case CMPL: {
        std::uint32_t a = r.ld(r.addr(0), 4), b = r.ld(r.addr(1), 4), d = a - b;
        // Only the four condition flags are replaced; the other CCR bits keep their values.
        std::uint8_t c = m.ccr & std::uint8_t(~(f_n | f_z | f_v | f_c));
        if (d & 0x80000000u) c |= f_n;
        if (d == 0) c |= f_z;
        // Signed overflow: the operands differ in sign and the difference has not the sign of a.
        // With a = 0x80000000 and b = 1, d is 0x7FFFFFFF, so V is set with N clear, which marks a
        // as less.
        if (((a ^ b) & (a ^ d)) & 0x80000000u) c |= f_v;
        // Carry is the borrow of the unsigned subtraction.
        if (b > a) c |= f_c;
        m.ccr = c;
        break;
    }
    case EQF: case NEF: case GTF: case LTF: case GEF: case LEF: {
        std::uint32_t a = r.cls == 0 ? r.ld(r.addr(0), 4) : r.l(0);
        std::uint32_t b = r.cls == 0 ? r.ld(r.addr(1), 4) : r.l(1);
        // The distance from EQF is the comparison number compare_result expects, such as 2 for
        // GTF.
        m.set_r16(0, compare_result(n - EQF, sf_compare_single(&a, &b)) ? 1 : 0);
        break;
    }
    case EQD: case NED: case GTD: case LTD: case GED: case LED: {
        std::uint32_t a[2], b[2];
        r.ldd(r.addr(0), a);
        r.ldd(r.addr(1), b);
        m.set_r16(0, compare_result(n - EQD, sf_compare_double(a, b)) ? 1 : 0);
        break;
    }
    // ---------------------------------------------------------- bit fields
    case BFSC: case BFUC: {
        // The high byte is the offset and the low byte the size: 0x0203 means three bits starting
        // two below the top.
        std::uint32_t place = r.w(1);
        m.set_r8(8, field_get(r.b(0), 8, int(place >> 8), int(place & 0xFF), n == BFSC));
        break;
    }
    case BFSI: case BFUI: {
        std::uint32_t place = r.w(1);
        m.set_r16(0, field_get(r.w(0), 16, int(place >> 8), int(place & 0xFF), n == BFSI));
        break;
    }
    case BFINC: case BFINI: {
        int bits = n == BFINC ? 8 : 16;
        int size = int(r.w(2) & 0xFF), off = int(r.w(2) >> 8);
        // A field that is empty or does not fit leaves the container unwritten, and the shifts
        // below never get a negative count.
        if (size <= 0 || off + size > bits) break;
        // With offset 2 and size 3 in a byte, the mask is 7 << 3 = 0x38.
        std::uint32_t a = r.addr(0), mask = ((1u << size) - 1) << (bits - off - size);
        std::uint32_t value = n == BFINC ? r.b(1) : r.w(1);
        std::uint32_t old = r.ld(a, bits / 8);
        // Masking the shifted value keeps its excess bits out of the neighbouring fields. Storing
        // 5 in that field of 0xFF gives 0xC7 | 0x28 = 0xEF.
        r.st(a, bits / 8, (old & ~mask) | ((value << (bits - off - size)) & mask));
        break;
    }
    // ---------------------------------------------------------- block moves
    case MV8: case MVN: {
        // The source's address in R0/ER0, the destination's in R1/ER1.
        std::uint32_t from = r.addr(0), to = r.addr(1);
        // MVN takes its count from all of ER2 on the advanced types and from R2 elsewhere; a count
        // of zero moves nothing.
        std::uint32_t count = n == MV8 ? 8 : (r.cls == 2 || r.cls == 4 ? r.l(2) : r.w(2));
        // Bytes are copied upwards one at a time, so a destination just above the source repeats
        // bytes already copied. The fault test ends a long move at the first failed access.
        for (std::uint32_t i = 0; i < count && !m.fault; ++i) r.st(to + i, 1, r.ld(from + i, 1));
        break;
    }
    // ---------------------------------------------------------- compound assignment in memory
    case CMLI: {
        std::uint32_t a = r.addr(0);
        r.st(a, 2, r.ld(a, 2) * r.w(1));
        break;
    }
    case CDVC: case CMDC: {
        std::uint32_t a = r.addr(0);
        // The object is a byte in memory and the divisor is R1L. Only the quotient or the
        // remainder is written back, never both.
        std::int32_t x = std::int8_t(r.ld(a, 1)), y = std::int8_t(r.b(1));
        if (y == 0) { zero_divisor(m); break; }
        r.st(a, 1, std::uint32_t(n == CDVC ? x / y : x % y));
        break;
    }
    case CDVI: case CMDI: {
        std::uint32_t a = r.addr(0);
        std::int32_t x = std::int16_t(r.ld(a, 2)), y = std::int16_t(r.w(1));
        if (y == 0) { zero_divisor(m); break; }
        r.st(a, 2, std::uint32_t(n == CDVI ? x / y : x % y));
        break;
    }
    case CDVUI: case CMDUI: {
        std::uint32_t a = r.addr(0), x = r.ld(a, 2), y = r.w(1);
        if (y == 0) { zero_divisor(m); break; }
        r.st(a, 2, n == CDVUI ? x / y : x % y);
        break;
    }
    // ---------------------------------------------------------- switch on a long (base core)
    case SWI: {
        // Table: min (long), max - min (long), the default's address, then
        // one address per value from min.
        std::uint32_t value = r.ld(r.addr(1), 4), table = r.addr(0);
        std::uint32_t min = r.ld(table, 4), range = r.ld(table + 4, 4);
        std::uint32_t k = value - min;
        // k is unsigned, so a value below min wraps to a large number and takes the default as
        // well. With min 10 and range 5, value 12 reads the word at table + 14, while value 9
        // gives k = 0xFFFFFFFF and reads table + 8.
        std::uint32_t entry = k > range ? table + 8 : table + 10 + 2 * k;
        // The routine only delivers the selected address in R0; it does not jump there itself.
        m.set_r16(0, r.ld(entry, 2));
        break;
    }
    // ---------------------------------------------------------- register save and load
    case FP_REGSV: case SP_REGSV: case FP_REGLD: case SP_REGLD: {
        int first = 0, last = 0, size = 0;
        // The $sp_ pair is the one that includes R6; the $fp_ pair stops at R5.
        save_set(m, n == SP_REGSV || n == SP_REGLD, first, last, size);
        // The return address lies on top of the stack, so it has to come off before the registers
        // can be pushed or popped beneath it.
        std::uint32_t ret = m.pop(m.pc_size());
        if (n == FP_REGSV || n == SP_REGSV) {
            // Pushing from the highest register down leaves the lowest one on top, which is the
            // order the load loop pops them in. Changing one loop without the other would restore
            // values into the wrong registers.
            for (int i = last; i >= first; --i) m.push(size == 4 ? m.er[i] : m.r16(i), size);
        } else {
            for (int i = first; i <= last; ++i) {
                std::uint32_t x = m.pop(size);
                if (size == 4) m.er[i] = x; else m.set_r16(i, x);
            }
        }
        // The routine returns itself: put the return address back for the
        // caller's RTS step.
        m.push(ret, m.pc_size());
        break;
    }
    default: break;
    }
}

} // namespace qzeval
