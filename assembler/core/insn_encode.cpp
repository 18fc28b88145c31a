// Instruction statements: pass 1 reads and classifies the operands, matches
// them against the mnemonic's operand forms and builds the code with every
// field whose value is known; pass 2 finishes the open fields, checks them,
// and hands the code with at most one fix-up to the object writer.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/expr_internal.h"
#include "assembler/core/isa.h"
#include "assembler/core/sdi.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"
#include "host/name_hash.h"
#include "objfmt/items.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Pattern strings of the operand classes, in class order (255 ends one).
constexpr std::uint8_t kClassPatterns[30][4] = {
    {23, 255}, {24, 255}, {0, 255}, {1, 255}, {2, 255}, {3, 255},
    {19, 1, 255}, {19, 7, 1, 255}, {19, 8, 1, 255}, {19, 9, 1, 255}, {5, 255},
    {19, 6, 255}, {19, 7, 255}, {19, 8, 255}, {19, 9, 255}, {19, 1, 17, 255},
    {19, 4, 17, 255}, {19, 18, 1, 255}, {19, 18, 4, 255}, {19, 19, 7, 255},
    {10, 255}, {11, 255}, {12, 255}, {13, 255}, {14, 255}, {15, 255}, {16, 255},
    {20, 255}, {21, 255}, {22, 255},
};

// Item flags kept in the first value word of an open field, with the field
// kind in bits 16-23.
enum : std::uint32_t {
    // The flags share one word with the field kind, so a new flag has to stay below bit 16: pass 2
    // masks the low 16 bits off as flags. There IF_DISP picks message 402 over 835, IF_ABS sends
    // the range check through abs_ok, and IF_PCREL takes the branch path before the value class is
    // looked at.
    IF_DISP = 0x01, IF_SMALLIMM = 0x02, IF_ABS = 0x04, IF_MIND = 0x08,
    IF_PCREL = 0x100, IF_PLAIN16 = 0x200,
};

bool is_cpu(AsRun& as, std::uint8_t a, std::uint8_t b) { return as.cpu.code == a || as.cpu.code == b; }
bool narrow_cpu(AsRun& as) { return is_cpu(as, CPU_V10, CPU_V10E); }
bool advanced_cpu(AsRun& as)
{
    return as.cpu.code == CPU_V20XA || as.cpu.code == CPU_V480A || as.cpu.code == CPU_V400A;
}
bool v20x(AsRun& as) { return is_cpu(as, CPU_V20XA, CPU_V20XN); }
// An unset address width counts as 16 bits, so that shifts such as 1 << a below always describe a
// real address space.
unsigned space_width(AsRun& as) { return as.cpu.addr_width ? as.cpu.addr_width : 16; }

// Decides whether a field can be coded in pass 1. A relocatable, unknown or undefined value has to
// wait for pass 2 as an open field.
bool final_value(AsRun& as, const OperandDesc& d)
{
    if (d.reloc & (RF_RELOCATABLE | RF_UNKNOWN)) return false;
    if (d.status & ST_UNDEFINED) return false;
    // Under size optimisation a value built on a location may still move.
    if (as.opt.optimize)
        for (const ExprElem& e : d.elems)
            if (e.kind == EK_OPERAND && (e.type == ET_SYMBOL || e.type == ET_DOLLAR)) return false;
    return true;
}

// True when v is one of the last n addresses of the space. With 16 address bits and n = 256 that
// is 0xFF00 to 0xFFFF. In a 32-bit space -n to -1 are taken as well, as -1 is the same address as
// 0xFFFFFFFF.
bool in_top(AsRun& as, std::int64_t v, std::int64_t n)
{
    unsigned a = space_width(as);
    std::int64_t m = std::int64_t{1} << a;
    if (v >= m - n && v < m) return true;
    return a == 32 && v >= -n && v < 0;
}

// Accepted values of an absolute address field of width w.
bool abs_ok(AsRun& as, std::int64_t v, unsigned w)
{
    unsigned a = space_width(as);
    std::int64_t m = std::int64_t{1} << a;
    switch (w) {
    case 8: return in_top(as, v, 256);
    case 16:
        if (a == 16) return v >= 0 && v <= 0xFFFF;
        // In a space wider than 16 bits a 16-bit address reaches the lowest and the highest 32K.
        // With 24 address bits 0x7FFF and 0xFF8000 pass, while 0x8000 is refused.
        return (v >= 0 && v <= 0x7FFF) || in_top(as, v, 0x8000);
    case 24:
        if (!advanced_cpu(as)) return v >= 0 && v <= 0xFFFFFF;
        // The space can be narrower than the field: with 20 address bits the limit is 0x100000,
        // with 32 it stays at the 24 bits of the field.
        return v >= 0 && v < (std::int64_t{1} << std::min(a, 24u));
    default:
        if (a == 32) return true;
        return v >= 0 && v < m;
    }
}

bool fits_signed(std::int64_t v, unsigned w)
{
    // Shifting a 64-bit value by 64 is undefined, so the full width is answered before the limits
    // are computed.
    if (w >= 64) return true;
    std::int64_t lo = -(std::int64_t{1} << (w - 1)), hi = (std::int64_t{1} << (w - 1)) - 1;
    return v >= lo && v <= hi;
}
bool fits_either(std::int64_t v, unsigned w)
{
    // Accepts a value that fits when read either as signed or as unsigned: for w = 8 that is -128
    // to 255. From 32 bits on nothing is refused, and Bits::put keeps just the low bits.
    if (w >= 32) return true;
    return v >= -(std::int64_t{1} << (w - 1)) && v <= (std::int64_t{1} << w) - 1;
}

// Instructions whose operands are only registers and immediate constants
// encode the same way wherever they stand, for a given CPU type, address
// width and radix: their code is kept by operation and operand text and
// handed out again without parsing and matching the operands. Only a run
// without any message, open field or size-optimisation item is kept, and
// none while OPTIMIZE is in force.
struct KeptEncodings {
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kMaxText = 32;
    static constexpr std::size_t kMaxCode = 16;
    // One kept statement. The row, size, CPU, address width, radix and text form the key; the
    // radix belongs to it because the same digits give another number under another radix. Each
    // key leads to a single slot, so a newer statement replaces an older one that shares it.
    struct Slot {
        bool used = false;
        const MnemonicRow* row = nullptr;
        const SizePair* size = nullptr;
        std::uint8_t cpu = 0;
        std::uint8_t addr_width = 0;
        std::uint8_t radix = 0;
        std::uint8_t text_length = 0;
        std::uint8_t code_length = 0;
        char text[kMaxText] = {};
        std::uint8_t code[kMaxCode] = {};
    };
    std::array<Slot, kSlots> slots;

    // The slot is chosen by the row's place in the table and the size
    // letter, not by addresses, so that which texts share a slot is the
    // same from run to run.
    static std::size_t index(const MnemonicRow* row, const SizePair* size, std::string_view text)
    {
        // The row must be an element of the mnemonic table itself, not a copy, for this
        // subtraction to give its index.
        const auto row_no = static_cast<std::uint32_t>(row - as_mnemonic_table().data());
        std::uint32_t h = host::hash_step(host::kHashStart, row_no);
        h = host::hash_step(h, size ? static_cast<unsigned char>(size->letter) : 0u);
        h = host::hash_more(h, text);
        return (h ^ (h >> 16)) % kSlots;
    }
    Slot* find(const AsRun& as, const MnemonicRow* row, const SizePair* size, std::string_view text)
    {
        // The hash merely picks the slot. Different statements can land in the same one, so the
        // whole key is compared before the code is handed out. Text over kMaxText was never kept
        // and need not be looked up.
        if (text.size() > kMaxText) return nullptr;
        Slot& s = slots[index(row, size, text)];
        if (!s.used || s.row != row || s.size != size || s.cpu != as.cpu.code || s.addr_width != as.cpu.addr_width ||
            s.radix != as.status.radix || s.text_length != text.size() ||
            std::memcmp(s.text, text.data(), text.size()) != 0)
            return nullptr;
        return &s;
    }
    void keep(const AsRun& as, const MnemonicRow* row, const SizePair* size, std::string_view text, const AsInsn& out)
    {
        // These limits guard the fixed arrays of the slot and keep both lengths within their
        // one-byte counters. A longer statement is just parsed anew each time.
        if (text.size() > kMaxText || out.code.size() > kMaxCode) return;
        Slot& s = slots[index(row, size, text)];
        s.used = true;
        s.row = row;
        s.size = size;
        s.cpu = as.cpu.code;
        s.addr_width = as.cpu.addr_width;
        s.radix = as.status.radix;
        s.text_length = static_cast<std::uint8_t>(text.size());
        std::memcpy(s.text, text.data(), text.size());
        s.code_length = static_cast<std::uint8_t>(out.code.size());
        std::memcpy(s.code, out.code.data(), out.code.size());
    }
};

// True when the operand is a register form, or an immediate constant, made
// without any symbol: its encoding depends on its text alone.
bool text_only_operand(const Operand& op)
{
    // A single named part, bit symbol or unsuitable term rules the whole operand out, since its
    // value could differ at the next statement with the same text.
    if (op.named) return false;
    for (const OperandDesc& d : op.parts) {
        if (d.bit_symbol) return false;
        for (const ExprElem& e : d.elems) {
            if (e.kind == EK_OPERATOR) continue;
            if (e.kind != EK_OPERAND) return false;
            const bool reg = (e.type >= ET_REG_WORD && e.type <= ET_REG_EXT) || (e.type >= ET_CCR && e.type <= ET_MACL);
            const bool number = (e.type >= ET_BIN && e.type <= ET_HEX) || e.type == ET_CHAR;
            // A number counts only in an operand that starts with '#'. A bare number can be an
            // address or a branch target, and the code for a branch depends on where the statement
            // stands.
            if (!reg && !(number && op.first == '#')) return false;
        }
    }
    return true;
}

// One operand of the statement as the matcher sees it.
struct OpRec {
    Operand op;
    // build_pattern stops at 31 bytes. The longest class pattern has three, so a string cut off
    // there could not have matched any class.
    std::uint8_t pattern[32] = {};
    int npattern = 0;
    // Index into kClassPatterns, also used as a bit number against the class masks of the leaves;
    // -1 means that no class fits.
    int cls = -1;
    bool memory = false;
    // Both pointers lead into op.parts. They survive moving the record into ops_, because a moved
    // vector keeps its heap storage, but a copied record would still point into the parts of the
    // original.
    const OperandDesc* reg = nullptr;     // the register part
    const OperandDesc* val = nullptr;     // the value part
    const char* pos = nullptr;
};

// The code being built: `count` bits, bit 0 the most significant bit of
// the first byte; the bits of the last byte past `count` stay zero.
struct Bits {
    std::vector<std::uint8_t> bytes_;
    std::size_t count = 0;

    // Starts from the template bytes.
    void start(const std::uint8_t* tmpl, std::size_t n)
    {
        bytes_.assign(tmpl, tmpl + n);
        count = n * 8;
    }
    // Lays the low `width` bits of `value` in at bit `pos`, the code growing
    // with zero bits when it is shorter.
    void put(unsigned pos, unsigned width, std::uint64_t value)
    {
        // Growing here lets a field lie past the end of the template. The byte count is rounded
        // up: 20 bits take three bytes.
        if (count < pos + width) {
            count = pos + width;
            bytes_.resize((count + 7) / 8, 0);
        }
        // Example: put(8, 16, 0x1234) stores 0x12 in byte 1 and 0x34 in byte 2. Bits of the value
        // above the width are dropped in both branches, so range checks have to be made before the
        // call.
        if (width % 8 == 0 && pos % 8 == 0) {
            // Whole bytes, most significant first.
            for (unsigned k = 0; k < width / 8; ++k)
                bytes_[pos / 8 + k] = static_cast<std::uint8_t>(value >> (width - 8 * (k + 1)));
            return;
        }
        // Bits are cleared as well as set, so a field replaces what the template held there.
        // Example: put(4, 3, 5) writes 1, 0, 1 into bits 4 to 6 of byte 0, which are the masks
        // 0x08, 0x04 and 0x02.
        for (unsigned i = 0; i < width; ++i) {
            unsigned at = pos + i;
            auto mask = static_cast<std::uint8_t>(0x80 >> (at % 8));
            if ((value >> (width - 1 - i)) & 1) bytes_[at / 8] |= mask;
            else bytes_[at / 8] &= static_cast<std::uint8_t>(~mask);
        }
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }
    void copy_to(std::vector<std::uint8_t>& out) const { out.assign(bytes_.begin(), bytes_.end()); }
};

// Turns the operand text of one statement into code. run parses each operand into an OpRec, passes
// it through build_pattern, adjust_pattern and find_class, and narrows the leaves of the mnemonic
// by the class found. encode then fills bits_ from the chosen leaf and collects in open_ the
// fields that must wait. register_span encodes the sibling forms through the same bits_ and open_,
// so the result of the chosen form has to be taken out of them first.
class InsnAssembler {
public:
    explicit InsnAssembler(AsRun& run) : as(run) {}
    // `junk` points at text after the operand field that is not a comment.
    // One assembler may run statement after statement: each run starts from
    // the same state, only the storage of its vectors is kept.
    int run(std::string_view text, AsInsn& out, const char* junk = nullptr);

private:
    AsRun& as;
    std::vector<OpRec> ops_;
    // Part lists of earlier operands, given to the next ones so that their
    // storage is used again.
    std::vector<std::vector<OperandDesc>> spare_parts_;
    std::vector<std::size_t> cand1_;      // leaves accepting the first operand
    AsValue loc_;
    // The low two bits of the size value, or 0 without a size; it selects the list of
    // operand-taking leaves and is compared with Leaf::size.
    std::uint8_t size_ = 0;
    Bits bits_;
    std::vector<AsField> open_;
    // Term lists of the fields of earlier statements, kept for the next
    // open fields so that their storage is used again.
    std::vector<std::vector<AsTerm>> spare_terms_;
    // 0 for a normal statement, 1 when surplus operands were met but code is still made. The value
    // 2 for a rejected statement comes from error_code in run and is not stored here.
    int result_ = 0;
    bool error_ = false;
    bool quiet_ = false;      // encoding the other forms of a span-dependent statement

    bool build_pattern(OpRec& r);
    void adjust_pattern(OpRec& r);
    int find_class(const OpRec& r);
    bool encode(const Leaf& leaf);
    bool encode_field(const Leaf& leaf, const FieldDesc& f);
    void open_field(const FieldDesc& f, unsigned pos, unsigned width, std::uint8_t type,
                    std::uint32_t flags, const OperandDesc& d, std::uint32_t extra = 0);
    void warn(int number, const char* pos)
    {
        if (!quiet_) as_expr_report(as, number, pos);
    }
    bool register_span(const MnemonicRow& row, const Leaf& leaf, const AsInsn& p1);
};
}  // namespace

// The encoder's state kept from statement to statement: kept encodings, the
// instruction assembler and the scratch records of the pass-2 finishing,
// whose storage is used again.
struct AsEncodePart {
    KeptEncodings kept;
    std::optional<InsnAssembler> assembler;   // made at the first statement
    Bits bits;
    std::vector<ExprElem> elems;
    OperandDesc operand;
    EncodedInsn encoded;
};
namespace {
AsKeptPart<AsEncodePart> g_kept_encode;   // its 1024 kept encodings (80 KiB)
}  // namespace
// Letting go of the part hands it back to g_kept_encode, from which as_make_part takes one.
void AsPartFree::operator()(AsEncodePart* p) const { g_kept_encode.give(p); }
void as_make_part(AsPart<AsEncodePart>& p) { p.reset(g_kept_encode.take()); }

namespace {

std::uint32_t family_of(std::uint32_t cls);

// Flattens the parts of the operand into one pattern string for find_class and picks out the part
// that supplies the register and the part that supplies the value. Returns false when no pattern
// byte came out, which run reports as 308.
bool InsnAssembler::build_pattern(OpRec& r)
{
    int prev_depth = 0;
    r.npattern = 0;
    for (const OperandDesc& p : r.op.parts) {
        // PB_AT is added once for each level a part lies deeper than the part before it. Parts at
        // depths 1 and 1 give one PB_AT in front of the first; a first part at depth 2 gives two.
        for (int k = prev_depth; k < p.at_depth; ++k)
            if (r.npattern < 31) r.pattern[r.npattern++] = PB_AT;
        prev_depth = p.at_depth;
        for (std::uint8_t pb : p.pattern)
            if (pb != PB_NONE && r.npattern < 31) r.pattern[r.npattern++] = pb;
        // The first register-like part and the first other part win; later ones still add to the
        // pattern but are not remembered.
        if (p.reg_class >= 0 || p.pattern[0] == PB_LIST || p.pattern[0] == PB_DEC) {
            if (!r.reg) r.reg = &p;
        } else if (!r.val) {
            r.val = &p;
        }
    }
    // A register list was filed as the register part above, but FK_LIST reads its limits from the
    // value part, so it is entered there too.
    if (!r.val && !r.op.parts.empty() && r.op.parts[0].pattern[0] == PB_LIST) r.val = &r.op.parts[0];
    return r.npattern > 0;
}

// Replaces the width given by the parser in address, displacement and bit patterns with the one
// this statement needs. A size written by the user comes first, then the default for a value that
// is not final, then the range of the known value. It has to run before find_class, as the class
// follows from the changed byte.
void InsnAssembler::adjust_pattern(OpRec& r)
{
    std::uint8_t* p = r.pattern;
    int n = r.npattern;
    const OperandDesc* v = r.val;
    // A doubly indirect address has a single class, so there is no width to choose.
    if (n == 3 && p[0] == PB_AT && p[1] == PB_AT && p[2] == PB_A16) {
        r.memory = true;
        return;
    }
    if (n == 2 && p[0] == PB_AT && p[1] == PB_A16 && v) {
        r.memory = true;
        if (v->width) {
            p[1] = v->width == 8 ? PB_A8 : v->width == 24 ? PB_A24 : v->width == 32 ? PB_A32 : PB_A16;
            return;
        }
        // The length of the code must be settled before the value is, so an open address takes a
        // wide form: 24 bits on V20XA, 32 on V480A and V400A. Other CPUs keep 16 bits. Under
        // optimisation known values go this way too, and register_span offers the shorter forms.
        bool fin = final_value(as, *v) && !as.opt.optimize;
        if (!fin) {
            if (as.cpu.code == CPU_V20XA) p[1] = PB_A24;
            else if (is_cpu(as, CPU_V480A, CPU_V400A)) p[1] = PB_A32;
            return;
        }
        std::int64_t a = v->value.s64();
        // The tests run from the shortest form to the longest. In a 24-bit space 0xFFFF10 gets the
        // 8-bit form and 0x1234 the 16-bit one, while 0x20000 needs 24 bits. Changing the order
        // would give longer code for values that several forms can reach.
        if (in_top(as, a, 256) && (v->value.hi == 0 || space_width(as) == 32)) {
            p[1] = PB_A8;
        } else if ((a >= 0 && a <= 0x7FFF) || in_top(as, a, 0x8000)) {
            p[1] = PB_A16;
        } else if (as.cpu.code == CPU_V20XA) {
            p[1] = PB_A24;
        } else if (is_cpu(as, CPU_V480A, CPU_V400A)) {
            // On a 32-bit space 0x20000 takes the 24-bit form and 0x1000000 the 32-bit one. A
            // negative address that missed the top 32K also goes to 32 bits.
            unsigned lim = std::min(space_width(as), 24u);
            p[1] = (a >= 0 && a < (std::int64_t{1} << lim)) ? PB_A24 : PB_A32;
        } else if (space_width(as) == 16 && a >= 0 && a <= 0xFFFF) {
            p[1] = PB_A16;
        }
        return;
    }
    if (n == 3 && p[0] == PB_AT && p[1] == PB_A16 && p[2] == PB_WORD && v && !narrow_cpu(as)) {
        // A displacement has a short and a long form; the long one is 24 bits wide on the V20X
        // types and 32 on the others. The narrow CPUs never get here and keep the 16-bit pattern.
        std::uint8_t long_pb = v20x(as) ? PB_A24 : PB_A32;
        unsigned long_w = v20x(as) ? 24 : 32;
        unsigned long_bytes = long_w / 8;
        // A written size other than the long one leaves the 16-bit pattern. If it also differs
        // from the field found later, explicit_check gives message 814.
        if (v->width) {
            if (v->width == long_w) p[1] = long_pb;
            return;
        }
        if (as.opt.optimize) {
            p[1] = long_pb;
            return;
        }
        if (final_value(as, *v)) {
            std::int64_t d = v->value.s64();
            // Outside the advanced CPUs a large value stays in the short form, where the field
            // check also accepts unsigned values. So 40000 keeps 16 bits on V20XN but takes the
            // long form on V20XA, whose 16-bit displacements are checked as signed.
            if ((d < -32768 || d > 32767) && advanced_cpu(as)) p[1] = long_pb;
            return;
        }
        // The size for an open displacement comes from the CPU settings: rel_ext for a relocatable
        // value, rel_fwd for any other. Both are compared in bytes, 3 or 4, not in bits.
        bool external = (v->reloc & RF_RELOCATABLE) != 0;
        if (external ? as.cpu.rel_ext == long_bytes : as.cpu.rel_fwd == long_bytes) p[1] = long_pb;
        return;
    }
    // Bit operands follow the same order of choices as plain addresses. The narrow and V20X types
    // keep the 8-bit form. On the rest a final 0x1234 gives PB_BIT16, 0x20000 gives PB_BIT32, and
    // a value still open takes the default set just before the test.
    if (n == 1 && p[0] == PB_BIT8 && v) {
        if (narrow_cpu(as) || v20x(as)) return;
        if (v->width) {
            p[0] = v->width == 8 ? PB_BIT8 : v->width == 16 ? PB_BIT16 : PB_BIT32;
            return;
        }
        p[0] = advanced_cpu(as) ? PB_BIT32 : PB_BIT16;
        if (!as.opt.optimize && final_value(as, *v)) {
            std::int64_t a = v->value.s64();
            if (in_top(as, a, 256))
                p[0] = PB_BIT8;
            else if (!((a >= 0 && a <= 0x7FFF) || in_top(as, a, 0x8000)))
                p[0] = PB_BIT32;
            else
                p[0] = PB_BIT16;
        }
    }
}

// The class of each one-byte pattern (-1 for none), made from the table
// above: most operands are a register or an immediate alone.
constexpr auto kClassOfByte = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& c : t) c = -1;
    // Running downwards lets the lowest class win if two classes shared a byte, which is the
    // answer the search in find_class would give.
    for (int c = 29; c >= 0; --c)
        if (kClassPatterns[c][1] == 255) t[kClassPatterns[c][0]] = static_cast<std::int8_t>(c);
    return t;
}();

int InsnAssembler::find_class(const OpRec& r)
{
    if (r.npattern == 1) return kClassOfByte[r.pattern[0]];
    for (int c = 0; c < 30; ++c) {
        int k = 0;
        while (k < r.npattern && kClassPatterns[c][k] != 255 && kClassPatterns[c][k] == r.pattern[k]) ++k;
        // Both strings must end together; a pattern that is only the beginning of a longer one
        // does not match. The closing 255 also stops k before it can leave the four-byte row.
        if (k == r.npattern && kClassPatterns[c][k] == 255) return c;
    }
    return -1;
}

void InsnAssembler::open_field(const FieldDesc& f, unsigned pos, unsigned width, std::uint8_t type,
                               std::uint32_t flags, const OperandDesc& d, std::uint32_t extra)
{
    // Records a field for pass 2. The kind divided by 4 gives the class used by check_class, and
    // the operand's expression is stored as terms so that it can be evaluated again once the
    // symbols are settled. For a branch, `extra` carries the distance from the start of the
    // instruction to the base of the displacement.
    AsField af;
    af.kind = type;
    af.bit_offset = static_cast<std::uint16_t>(pos);
    af.width = static_cast<std::uint16_t>(width);
    af.flags = 0;
    af.value[0] = flags | (std::uint32_t{f.kind} << 16);
    af.value[1] = extra;
    if (!spare_terms_.empty()) {
        af.terms = std::move(spare_terms_.back());
        spare_terms_.pop_back();
        af.terms.clear();
    }
    af.terms.reserve(d.elems.size());
    for (const ExprElem& e : d.elems) af.terms.push_back(as_term_from_elem(e));
    // Writing zeros clears the template bits under the field and lengthens the code to its full
    // size, so that the location counter is already right in pass 1.
    bits_.put(pos, width, 0);
    open_.push_back(std::move(af));
}

// Codes one field of the leaf. Register and fixed fields are finished in the first switch; those
// that need a value go on to the second, which either checks and stores it or opens the field. A
// value out of range gives a message and is still coded; false means that the operand lacks what
// the field needs, and run then rejects the statement with 101.
bool InsnAssembler::encode_field(const Leaf& leaf, const FieldDesc& f)
{
    // Operand numbers count from 1. A field with 0, or with a number beyond the operands read, has
    // no record and falls back on the null checks below.
    const OpRec* r = (f.operand >= 1 && f.operand <= ops_.size()) ? &ops_[f.operand - 1] : nullptr;
    unsigned pos = f.pos, w = f.width;
    const char* at = r ? r->pos : nullptr;
    auto explicit_check = [&](const OperandDesc* d, unsigned width) {
        if (d && d->width && d->width != width) warn(814, at);
    };
    switch (f.kind) {
    case FK_BREG: {
        const OperandDesc* d = r ? r->reg : nullptr;
        if (!d) return false;
        int num = d->reg_num;
        if (d->reg_class == 0 || d->reg_class == 2) {
            // A register of class 0 or 2 is accepted with message 830 and coded by its low three
            // bits plus 8: number 3 becomes 11.
            num = (d->reg_num & 7) + 8;
            warn(830, at);
            result_ = std::max(result_, 0);
        } else if (d->reg_class != 1) {
            return false;
        }
        bits_.put(pos, w, static_cast<std::uint64_t>(num));
        return true;
    }
    case FK_REG3:
    case FK_LREG3: {
        const OperandDesc* d = r ? r->reg : nullptr;
        if (!d) return false;
        bits_.put(pos, w, static_cast<std::uint64_t>(d->reg_num & 7));
        return true;
    }
    case FK_WREG: {
        const OperandDesc* d = r ? r->reg : nullptr;
        if (!d) return false;
        int num = d->reg_num & 7;
        // Class 3 registers take the upper half of the four-bit numbering, so number 2 becomes 10.
        // Class 2 is coded like class 0 but draws message 830.
        if (d->reg_class == 3) num += 8;
        else if (d->reg_class == 2) warn(830, at);
        else if (d->reg_class != 0) return false;
        bits_.put(pos, w, static_cast<std::uint64_t>(num));
        return true;
    }
    case FK_SIZEBYTE:
        bits_.put(pos, w, as.cls.size ? as.cls.size->value : f.deflt);
        return true;
    case FK_SPCHECK:
        // Stores no bits. It gives message 817 at most once, at the first operand whose register
        // is not of class 1 and has 7 in its low three bits.
        for (const OpRec& o : ops_)
            if (o.reg && o.reg->reg_class != 1 && (o.reg->reg_num & 7) == 7) {
                warn(817, o.pos);
                break;
            }
        return true;
    case FK_LIST: {
        const OperandDesc* d = r ? r->val : nullptr;
        if (!d || d->pattern[0] != PB_LIST) return false;
        // The field holds the number of registers less one, and bits 29 to 31 take a register
        // number from one end of the list. For a list from 2 to 4 the field gets 2, and the number
        // is 2 when the list is the first operand and 4 when it is the second.
        bits_.put(pos, w, static_cast<std::uint64_t>(d->list_last - d->list_first));
        bits_.put(29, 3, static_cast<std::uint64_t>(f.operand == 1 ? d->list_first : d->list_last));
        return true;
    }
    default:
        break;
    }
    const OperandDesc* d = r ? r->val : nullptr;
    if (!d) return false;
    bool fin = final_value(as, *d);
    std::int64_t v = d->value.s64();
    switch (f.kind) {
    case FK_DISP: {
        explicit_check(d, w);
        // On advanced CPUs a 16-bit displacement must fit as signed, so it uses class 0 when
        // opened; other displacements use class 2, signed or unsigned. Pass 1 and pass 2 thus
        // apply the same limits.
        bool adv16 = w == 16 && advanced_cpu(as);
        if (!fin) {
            open_field(f, pos, w, adv16 ? 0 : 8, IF_DISP, *d);
            return true;
        }
        bool ok = w >= 32 || (adv16 ? fits_signed(v, 16) : fits_either(v, w));
        if (!ok) warn(402, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(v));
        return true;
    }
    case FK_IMM:
        if (!fin) {
            open_field(f, pos, w, 8, IF_SMALLIMM, *d);
            return true;
        }
        // #-1 and #255 are both accepted in an 8-bit field and give the same byte 0xFF.
        if (!fits_either(v, w)) warn(835, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(v));
        return true;
    case FK_IMM12:
    case FK_BITNO:
    case FK_IMM03:
    case FK_IMM124:
    case FK_IMM2: {
        // Divided by 4 these give classes 3 to 7 of check_class and coded. The ranges and codes in
        // the switch below must agree with those two functions, or the same operand would be coded
        // differently depending on the pass that finishes it.
        static constexpr std::uint8_t kType[] = {12, 16, 20, 24, 28};
        int idx = f.kind == FK_IMM12 ? 0 : f.kind == FK_BITNO ? 1 : f.kind == FK_IMM03 ? 2
                : f.kind == FK_IMM124 ? 3 : 4;
        if (!fin) {
            open_field(f, pos, w, kType[idx], IF_SMALLIMM, *d);
            return true;
        }
        std::int64_t put = v;
        bool ok = true;
        switch (f.kind) {
        case FK_IMM12: ok = v == 1 || v == 2; put = ok ? v - 1 : 0; break;
        case FK_BITNO: ok = v >= 0 && v <= 7; break;
        case FK_IMM03: ok = v >= 0 && v <= 3; break;
        // The values 1, 2 and 4 are coded as 0, 8 and 9. A refused value is coded as 0 after its
        // message.
        case FK_IMM124: ok = v == 1 || v == 2 || v == 4; put = v == 2 ? 8 : v == 4 ? 9 : 0; break;
        default: ok = v == 2; put = ok ? 1 : 0; break;
        }
        if (!ok) warn(835, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(put));
        return true;
    }
    case FK_ABS:
        explicit_check(d, w);
        if (!fin) {
            open_field(f, pos, w, 4, IF_ABS, *d);
            return true;
        }
        if (!abs_ok(as, v, w)) warn(835, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(v));
        return true;
    case FK_MIND:
        if (!fin) {
            // This shares class 1 with absolute addresses, but check_class recognises the field
            // kind and applies the range 0 to 255 used here.
            open_field(f, pos, w, 4, IF_MIND, *d);
            return true;
        }
        if (v < 0 || v > 255) warn(835, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(v));
        return true;
    case FK_PCREL: {
        // A width of 0 in the table stands for 8. The displacement counts from the byte after its
        // own field: at bit 8 with 8 bits the base is 2, at bit 16 with 16 bits it is 4.
        unsigned width = w ? w : 8;
        std::int64_t base_off = (pos + width) / 8;
        BranchView bv = as_branch_view(as, *d, loc_, static_cast<int>(base_off));
        // A target that is external or lies ahead stays open even when its value counts as final.
        if (!fin || bv.external || bv.forward) {
            open_field(f, pos, width, 0, IF_DISP | IF_PCREL, *d, static_cast<std::uint32_t>(base_off));
            return true;
        }
        if (!fits_signed(bv.disp, width)) warn(402, at);
        bits_.put(pos, width, static_cast<std::uint64_t>(bv.disp));
        return true;
    }
    case FK_BITSYM: {
        if (!d->bit_symbol || !d->bit_sym) return false;
        // The bit number goes into bits 1 to 3 of byte 3, 5 or 7, counted from 0, for an 8-bit,
        // 16-bit or longer address. It comes from the symbol and is stored before the address is
        // tested, so it is in place even when the address stays open.
        unsigned bitpos = w == 8 ? 25 : w == 16 ? 41 : 57;
        bits_.put(bitpos, 3, d->bit_sym->pass1_value.hi & 7);
        if (!fin) {
            open_field(f, pos, w, 4, IF_ABS, *d);
            return true;
        }
        if (!abs_ok(as, v, w)) warn(835, at);
        bits_.put(pos, w, static_cast<std::uint64_t>(v));
        return true;
    }
    default:
        return false;
    }
    (void)leaf;
}

bool InsnAssembler::encode(const Leaf& leaf)
{
    // Each attempt starts from the bare template, so nothing from a form tried earlier is left in
    // the code.
    bits_.start(leaf.tmpl, leaf.tlen);
    for (const FieldDesc& f : leaf.fields)
        if (!encode_field(leaf, f)) return false;
    return true;
}

int InsnAssembler::run(std::string_view text, AsInsn& out, const char* junk)
{
    out.size = 0;
    out.span = 0;
    out.code.clear();
    // Up to eight old term lists are set aside before the vectors are cleared, as clearing would
    // free them. The part lists of the operands are saved in the same way below.
    for (AsField& f : out.fields)
        if (spare_terms_.size() < 8) spare_terms_.push_back(std::move(f.terms));
    out.fields.clear();
    for (OpRec& o : ops_)
        if (spare_parts_.size() < 8) spare_parts_.push_back(std::move(o.op.parts));
    ops_.clear();
    cand1_.clear();
    open_.clear();
    size_ = 0;
    result_ = 0;
    error_ = false;
    quiet_ = false;
    loc_ = as.sect.loc;
    // A rejected statement still yields two zero bytes, so that the location counter moves on as
    // for a short instruction. Number 0 adds no message here, which suits callers whose cause was
    // reported by the operand parser.
    auto error_code = [&](int number, const char* pos) {
        if (number) as_expr_report(as, number, pos);
        out.code = {0, 0};
        out.fields.clear();
        out.size = 2;
        out.span = 0;
        return 2;
    };
    const MnemonicRow* row = as.cls.row;
    if (!row) return error_code(0, nullptr);
    if (!row->sizes.empty() && !as.cls.size) return error_code(0, nullptr);
    size_ = as.cls.size ? static_cast<std::uint8_t>(as.cls.size->value & 3) : 0;

    // An encoding kept from an earlier statement of the same text.
    const bool may_keep = !junk && !as.opt.optimize && !as.status.suppress;
    if (may_keep) {
        if (const KeptEncodings::Slot* kept = as.encode->kept.find(as, row, as.cls.size, text)) {
            out.code.assign(kept->code, kept->code + kept->code_length);
            out.size = kept->code_length;
            return 0;
        }
    }
    const std::size_t messages_before = as.status.messages.size();
    // With the message list already full at the start, a new message might not show as a change in
    // its length, so nothing is kept then.
    bool text_only = may_keep && messages_before < static_cast<std::size_t>(kMaxLineMessages);

    const std::vector<Leaf>& leaves = row->leaves;
    bool takes_operands =
        std::any_of(leaves.begin(), leaves.end(), [](const Leaf& lf) { return lf.operands > 0; });

    const Leaf* leaf = nullptr;
    std::vector<std::size_t>& cand1 = cand1_;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool more = i < text.size() && text[i] != ';';
    int count = 0;
    while (more) {
        // The form is already complete, or the mnemonic takes no operands, yet more text follows.
        // Message 810 is given, the rest is ignored, and the instruction is still encoded with
        // result 1.
        if (leaf || (count == 0 && !takes_operands)) {
            warn(810, text.data() + i);
            result_ = 1;
            break;
        }
        OpRec r;
        if (!spare_parts_.empty()) {
            r.op.parts = std::move(spare_parts_.back());
            spare_parts_.pop_back();
        }
        std::size_t used = 0;
        std::string_view rest = text.substr(i);
        r.pos = rest.data();
        std::uint16_t st = as_insn_operand_parse(as, rest, r.op, used, loc_);
        if (st & ST_ERROR) return error_code(0, nullptr);
        if (text_only && !text_only_operand(r.op)) text_only = false;
        i += used;
        ++count;
        if (!build_pattern(r)) return error_code(308, r.pos);
        adjust_pattern(r);
        r.cls = find_class(r);
        if (r.cls < 0) return error_code(308, r.pos);
        std::uint32_t bit = 1u << r.cls;
        ops_.push_back(std::move(r));
        // The first operand leaves a list of leaves of the right size that accept its class. Only
        // the head of that list is asked whether it is complete with one operand, so the order of
        // the table matters: with a one-operand form in front, a second operand counts as surplus.
        if (count == 1) {
            for (std::size_t k : row->with_operands[size_])
                if (leaves[k].cls1 & bit) cand1.push_back(k);
            if (cand1.empty()) return error_code(307, ops_.back().pos);
            if (leaves[cand1[0]].operands == 1) leaf = &leaves[cand1[0]];
        } else {
            // The first leaf in table order that accepts both classes wins.
            for (std::size_t k : cand1)
                if (leaves[k].operands == 2 && (leaves[k].cls2 & bit)) {
                    leaf = &leaves[k];
                    break;
                }
            if (!leaf) return error_code(307, ops_.back().pos);
        }
        if (i < text.size() && text[i] == ',') {
            ++i;
            more = true;
        } else {
            more = false;
        }
    }
    // What follows the operands must be a comment.
    if (result_ != 1 && junk) return error_code(101, junk);
    if (result_ != 1) {
        std::size_t k = i;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
        // A character after the operands that is neither a blank nor the start of a comment
        // rejects the statement. A surplus operand skips this test, since its text was left unread
        // on purpose.
        if (k < text.size() && text[k] != ';') return error_code(101, text.data() + k);
    }
    if (!leaf) {
        if (count == 0 || !takes_operands) {
            // Without operands the leaf is found by size alone. A statement that stopped after the
            // first of two operands also arrives here without a leaf and gets message 304.
            for (const Leaf& lf : leaves)
                if (lf.operands == 0 && lf.size == size_) {
                    leaf = &lf;
                    break;
                }
        }
        if (!leaf) return error_code(304, count ? ops_.back().pos : nullptr);
        if (!takes_operands) ops_.clear();
    }
    if (!encode(*leaf)) return error_code(101, nullptr);
    bits_.copy_to(out.code);
    out.size = static_cast<std::uint32_t>(out.code.size());
    // The open fields change places with the cleared list of the last
    // statement, so that both keep their storage.
    out.fields.swap(open_);
    out.span = 0;
    // This has to follow the copying of the code and fields above, because register_span encodes
    // other forms into bits_ and open_.
    if (as.opt.optimize && leaf->form) {
        bool status_ok = ops_.empty() || ops_[0].op.status == 0;
        if (status_ok) out.span = register_span(*row, *leaf, out) ? 1 : 0;
    }
    // Keeping needs a result that will be the same next time: no message was added, no field waits
    // for pass 2 and no span was registered. A hit returns before any message could be given, so a
    // statement with a warning must not be kept.
    if (text_only && result_ == 0 && out.fields.empty() && out.span == 0 && out.size == out.code.size() &&
        as.status.messages.size() == messages_before)
        as.encode->kept.keep(as, row, as.cls.size, text, out);
    return result_;
}

// The operand classes whose forms differ only in the width of one field.
std::uint32_t family_of(std::uint32_t cls)
{
    constexpr std::uint32_t kFamilies[] = {CL_A8 | CL_A16 | CL_A24 | CL_A32, CL_D16 | CL_D24 | CL_D32,
                                           CL_BR8 | CL_BR16, CL_BIT8 | CL_BIT16 | CL_BIT32};
    for (std::uint32_t f : kFamilies)
        if (cls && (cls & ~f) == 0) return f;
    return 0;
}

// Collects the forms of this instruction that differ only in the width of one address,
// displacement or branch field and hands them to the optimiser. Returns false when there is
// nothing to choose, and the pass-1 form then stands.
bool InsnAssembler::register_span(const MnemonicRow& row, const Leaf& leaf, const AsInsn& p1)
{
    // The span-dependent field and its operand.
    const FieldDesc* span = nullptr;
    for (const FieldDesc& f : leaf.fields)
        if (f.kind == FK_ABS || f.kind == FK_DISP || f.kind == FK_PCREL || f.kind == FK_BITSYM) {
            std::uint32_t cls = f.operand == 1 ? leaf.cls1 : leaf.cls2;
            if (family_of(cls)) span = &f;
        }
    if (!span || span->operand < 1 || span->operand > ops_.size()) return false;
    const OpRec& r = ops_[span->operand - 1];
    if (!r.val || r.val->width) return false;   // an explicit size fixes the form
    std::uint32_t fam = family_of(span->operand == 1 ? leaf.cls1 : leaf.cls2);
    std::vector<SdiVariant> vars;
    std::vector<int> sizes;
    int chosen = -1;
    for (const Leaf& lf : row.leaves) {
        // A sibling must agree in size, in operand count and in the classes of the other operand.
        // A looser match would let the optimiser swap in a different instruction.
        if (lf.size != leaf.size || lf.operands != leaf.operands) continue;
        std::uint32_t mine = span->operand == 1 ? lf.cls1 : lf.cls2;
        std::uint32_t other = span->operand == 1 ? lf.cls2 : lf.cls1;
        std::uint32_t other_p1 = span->operand == 1 ? leaf.cls2 : leaf.cls1;
        if (family_of(mine) != fam || other != other_p1) continue;
        const FieldDesc* fd = nullptr;
        for (const FieldDesc& f : lf.fields)
            if (f.kind == span->kind && f.operand == span->operand) fd = &f;
        if (!fd) continue;
        SdiVariant v;
        // The chosen form is taken from the finished pass-1 result and not encoded again; open_ no
        // longer holds its fields at this point.
        if (&lf == &leaf) {
            v.code = p1.code;
            v.fields = p1.fields;
        } else {
            // The other forms are only candidates: their range checks are
            // made by the optimiser and in pass 2, and any message the
            // statement deserves came with its own form.
            open_.clear();
            quiet_ = true;
            bool ok = encode(lf);
            quiet_ = false;
            if (!ok) continue;
            v.code = bits_.bytes();
            v.fields = open_;
        }
        // Same rule as for FK_PCREL: 0 means 8 bits, and the base is the byte after the field. A
        // field at bit 16 with 16 bits gives 4.
        v.width = fd->width ? fd->width : 8;
        v.pc_base = (fd->pos + v.width) / 8;
        if (&lf == &leaf) chosen = static_cast<int>(vars.size());
        vars.push_back(std::move(v));
    }
    open_.clear();
    // One form alone leaves nothing to optimise.
    if (chosen < 0 || vars.size() < 2) return false;
    // Shortest first; the pass-1 form keeps its place among equals.
    std::vector<int> order(vars.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return vars[static_cast<std::size_t>(a)].code.size() < vars[static_cast<std::size_t>(b)].code.size();
    });
    std::vector<SdiVariant> sorted;
    int chosen_sorted = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Sorting moves the chosen form, so its new index is noted while the variants are moved
        // into place.
        if (order[k] == chosen) chosen_sorted = static_cast<int>(k);
        sorted.push_back(std::move(vars[static_cast<std::size_t>(order[k])]));
    }
    return as_sdi_add(as, loc_, std::move(sorted), chosen_sorted, span->kind, r.val->elems);
}

// ---------------------------------------------------------------- pass 2
bool check_class(AsRun& as, int cls, std::int64_t v, unsigned w, std::uint32_t flags, std::uint8_t kind)
{
    switch (cls) {
    case 0: {
        // Shifting out all but the sign leaves 0 or -1 for a value that fits. With w = 8, 127
        // gives 0 and -128 gives -1, but 128 gives 1 and is refused.
        std::int64_t s = v >> (w - 1);
        return s == 0 || s == -1;
    }
    case 1:
        if (kind == FK_MIND) return v >= 0 && v <= 255;
        return (flags & IF_ABS) ? abs_ok(as, v, w) : (v >= 0 && v < (std::int64_t{1} << w));
    case 2: return fits_either(v, w);
    case 3: return v == 1 || v == 2;
    case 4: return v >= 0 && v <= 7;
    case 5: return v >= 0 && v <= 3;
    case 6: return v == 1 || v == 2 || v == 4;
    default: return v == 2;
    }
}

// Turns an accepted value into the bits of its field, as encode_field does in pass 1: class 3
// codes 1 and 2 as 0 and 1, class 6 codes 1, 2 and 4 as 0, 8 and 9, class 7 codes 2 as 1.
std::int64_t coded(int cls, std::int64_t v)
{
    switch (cls) {
    case 3: return v == 2 ? 1 : 0;
    case 6: return v == 2 ? 8 : v == 4 ? 9 : 0;
    case 7: return v == 2 ? 1 : 0;
    default: return v;
    }
}

}  // namespace

// Works on an assembler of its own, so the operand records held by the one in as.encode are left
// alone. The kept encodings are shared.
int as_assemble_insn_text(AsRun& as, std::string_view operands, AsInsn& out)
{
    InsnAssembler a(as);
    return a.run(operands, out);
}

int as_assemble_insn(AsRun& as, AsInsn& out)
{
    // Operands are read field by field; a field ends at "," outside quotes,
    // so the fields of one operand (as in @(d,ERn)) are joined again.
    std::string joined;
    const char* first = nullptr;
    const char* end = nullptr;
    // Stays true while each field starts right after the comma that ended the one before. The text
    // can then be a view of the source itself, and message positions point into the line;
    // otherwise the joined copy is used.
    bool contiguous = true;
    ScanField f;
    for (;;) {
        if (as_scan_field(as, SCAN_OPERAND, f) != 0) break;
        const char* s = f.start;
        if (!first) {
            first = s;
        } else if (s != end + 1) {
            contiguous = false;
        }
        joined.append(s, static_cast<std::size_t>(f.length));
        end = s + f.length;
        if (f.delim != ',') break;
        joined += ',';
    }
    // Anything left on the line must be a comment.
    ScanField rest;
    bool junk = as_scan_field(as, SCAN_REST, rest) == 4;
    // When the last field read ended at a comma and no further one came, the joined text ends in
    // that comma. The view is made one longer to match, so that run sees a missing operand in both
    // cases.
    std::string_view text = contiguous && first ? std::string_view(first, static_cast<std::size_t>(end - first) + (!joined.empty() && joined.back() == ',' ? 1 : 0))
                                                : std::string_view(joined);
    std::optional<InsnAssembler>& a = as.encode->assembler;
    if (!a) a.emplace(as);
    return a->run(text, out, junk ? rest.start : nullptr);
}

EncodedInsn as_finish_insn(AsRun& as, const AsInsn& insn)
{
    EncodedInsn e;
    as_finish_insn_into(as, insn, e);
    return e;
}

// Evaluates the open fields with the final symbols and stores them in a copy of the pass-1 code;
// `insn` is not changed. A value that is absolute goes straight into the code, while a relocatable
// one becomes the fix-up. The record is reset field by field first because callers use it again.
void as_finish_insn_into(AsRun& as, const AsInsn& insn, EncodedInsn& e)
{
    e.code.clear();
    e.has_fixup = false;
    e.fixup.elems.clear();
    e.fixup.class_byte = AsFixup{}.class_byte;
    e.fixup.suffix.clear();
    e.fix_bit = 0;
    e.fix_width = 0;
    if (insn.fields.empty()) {
        // Nothing left open: the code is final as pass 1 made it.
        e.code.assign(insn.code.begin(), insn.code.end());
        return;
    }
    Bits& bits = as.encode->bits;   // scratch, started anew for every statement
    bits.start(insn.code.data(), insn.code.size());
    for (const AsField& f : insn.fields) {
        // Takes apart what open_field packed: flags in the low half, field kind in bits 16 to 23,
        // and the check class as the kind divided by 4.
        std::uint32_t flags = f.value[0] & 0xFFFF;
        auto kind = static_cast<std::uint8_t>((f.value[0] >> 16) & 0xFF);
        int cls = f.kind / 4;
        unsigned w = f.width;
        std::vector<ExprElem>& elems = as.encode->elems;   // scratch, refilled for every field
        elems.clear();
        for (const AsTerm& t : f.terms) elems.push_back(as_elem_from_term(as, t));
        OperandDesc& d = as.encode->operand;   // scratch, made as new for every field
        as_operand_clear(d);
        int r = as_operand_reevaluate(as, elems, d, EV_PASS2);
        // Evaluation failed with an error, so the field keeps the zeros laid in by pass 1.
        if (r == 2 && (d.status & ST_ERROR)) continue;
        bool absolute = !(d.reloc & RF_RELOCATABLE);
        if (flags & IF_PCREL) {
            // Under optimisation the location counter runs on pass-1 sizes, so it is mapped to the
            // final location before the distance is measured.
            AsValue here_loc = as.opt.optimize ? as_sdi_map_location(as, as.sect.current, as.sect.loc) : as.sect.loc;
            BranchView bv = as_branch_view(as, d, here_loc, static_cast<int>(f.value[1]));
            if (!bv.external) {
                if (!check_class(as, 0, bv.disp, w, flags, kind)) as_msg_at_line(as, 402, nullptr);
                bits.put(f.bit_offset, w, static_cast<std::uint64_t>(bv.disp));
                continue;
            }
            // Relocatable against the instruction: target - (location + n).
            ExprElem here;
            here.kind = EK_OPERAND;
            here.type = ET_HERE;
            here.marks = EM_ADDRESS;
            // The terms are in postfix order: the target, this location, then the subtraction. For
            // an instruction at 0x100 with a base offset of 2 the expression becomes target -
            // 0x102.
            here.value = AsValue{0, here_loc.lo + f.value[1]};
            const SectionRec* s = as.sect.current;
            bool rel = s && !s->absolute() && s->kind() != SECT_DUMMY;
            here.reloc = rel ? RF_HERE : RF_ABSOLUTE;
            here.section = rel ? static_cast<std::int32_t>(as.sect.current_number) : kSectAbs;
            ExprElem sub;
            sub.kind = EK_OPERATOR;
            sub.type = 0;
            sub.value = AsValue{0, OP_SUB};
            e.fixup.elems = d.elems;
            e.fixup.elems.push_back(here);
            e.fixup.elems.push_back(sub);
            e.fixup.class_byte = 0x20;
            // The object writer takes one fix-up per instruction, so a second relocatable field
            // ends the run instead of replacing the first.
            if (e.has_fixup) as_fatal(as, 925);
            e.has_fixup = true;
            e.fix_bit = f.bit_offset;
            e.fix_width = static_cast<int>(w);
            continue;
        }
        if (absolute) {
            std::int64_t v = d.value.s64();
            if (!check_class(as, cls, v, w, flags, kind)) {
                as_msg_at_line(as, (flags & IF_DISP) ? 402 : 835, nullptr);
                // A refused value of these classes is coded as 0, the same as in pass 1.
                if (cls == 3 || cls == 6) v = 0;
                else v = coded(cls, v);
            } else {
                v = coded(cls, v);
            }
            bits.put(f.bit_offset, w, static_cast<std::uint64_t>(v));
            continue;
        }
        // Classes 3 and up accept just a few small constants, some with a code of their own, so a
        // relocatable value cannot be left to a fix-up.
        if (cls >= 3) {
            as_msg_at_line(as, 404, nullptr);
            continue;
        }
        if (e.has_fixup) as_fatal(as, 925);
        e.has_fixup = true;
        e.fixup.elems = d.elems;
        e.fix_bit = f.bit_offset;
        e.fix_width = static_cast<int>(w);
        // The class byte follows the range check: 0x20 goes with signed fields, 0x40 with class 1
        // and 0x30 with those that take either reading.
        e.fixup.class_byte = cls == 0 ? 0x20 : cls == 1 ? 0x40 : 0x30;
        if (cls == 1 && (flags & IF_ABS)) {
            unsigned a = space_width(as);
            if (w == 8) {
                // The base is 0xFF00 for 16 address bits, 0xFFFF00 for 24 and 0xFFFFFF00 for 32. A
                // 32-bit space gets its constant directly.
                std::uint32_t base = a >= 32 ? 0xFFFFFF00u : static_cast<std::uint32_t>((std::uint64_t{1} << a) - 256);
                // The field holds the address less the base of its last page.
                e.fixup.suffix = {objfmt::RX_CONSTANT, 4};
                host::put_be32(e.fixup.suffix, base);
                e.fixup.suffix.push_back(objfmt::RX_SUB);
            } else if (w == 16 && advanced_cpu(as)) {
                e.fixup.class_byte = 0x20;
                if (a < 32) {
                    // Shifting left by 32 - a brings the top address bit to bit 31, and the second
                    // shift moves the address back. With 24 address bits both shifts are by 8.
                    auto n = static_cast<std::uint8_t>(32 - a);
                    e.fixup.suffix = {objfmt::RX_SHL, 1, n, objfmt::RX_SHR, 1, n};
                }
            } else if (advanced_cpu(as) && w > a) {
                // The field is wider than the address space, so the fix-up covers just its low
                // part: 32 bits in a 24-bit space start 8 bits later and are 24 wide. The bits in
                // front keep the zeros from pass 1.
                e.fix_bit += static_cast<int>(w - a);
                e.fix_width = static_cast<int>(a);
            }
        }
    }
    bits.copy_to(e.code);
}

void as_encode_insn(AsRun& as, AsInsn& insn)
{
    // The rewrite comes first, because finishing works on the code and fields of the form the
    // optimiser settled on.
    if (as.opt.optimize && insn.span) as_sdi_rewrite(as, insn);
    std::uint32_t pass1_size = insn.size ? insn.size : static_cast<std::uint32_t>(insn.code.size());
    // Reused from statement to statement (its vectors keep their storage).
    EncodedInsn& e = as.encode->encoded;
    as_finish_insn_into(as, insn, e);
    // The location counter keeps running on pass-1 sizes; the object writer
    // translates locations through the optimiser's maps.
    as.status.stmt_size = AsValue{0, as.opt.optimize ? pass1_size : static_cast<std::uint32_t>(e.code.size())};
    as_obj_code(as, e.has_fixup ? &e.fixup : nullptr, static_cast<std::int16_t>(e.fix_bit),
                static_cast<std::uint8_t>(e.fix_width), e.code.data(),
                static_cast<std::uint32_t>(e.code.size()), nullptr, as.sect.loc);
}

