// Expression evaluation: two-word arithmetic, relocation classes, the
// address and link-time marks, and the rewrite of an element list into the
// postfix form that the object writer encodes.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/expr.h"
#include "assembler/core/expr_internal.h"
#include "assembler/core/symbols.h"

#include <array>
#include <memory>

namespace {

// Evaluates an operand's postfix element list on a stack and, in the rewrite modes, builds the
// shorter list that replaces it. Operands push an entry holding value, relocation bits, section
// and marks; operators fold entries in place, and the single entry left at the end is copied into
// the descriptor. Parts that do not depend on a relocatable operand collapse to one number, while
// the others keep their operands and operators. Nested evaluations of symbol definitions share
// as.eval, which hands each level its own stack. The as_val routines do the 64-bit arithmetic and
// return 0, 4 for overflow or 16 for division by zero.
constexpr int kEvalStack = 100;
// At this nesting depth a symbol falls back to as_symbol_value, so definitions that refer to each
// other cannot recurse without end.
constexpr int kMaxDefinitionDepth = 32;

bool relocatable(std::uint8_t reloc) { return (reloc & RF_RELOCATABLE) != 0; }

struct Ev {
    std::int64_t v = 0;
    std::uint8_t reloc = 0;
    std::int32_t section = kSectAbs;
    std::uint8_t marks = 0;
    // Set when an operator rejects a relocatable operand. It spreads to results built on this
    // entry and keeps them from being folded to a number.
    bool failed = false;
    bool reg = false;
    // Operators that yield a value clear this, even unary plus, so SIZEOF, STARTOF and desc.base
    // see only a symbol that stands alone.
    SymbolNode* sym = nullptr;            // a lone symbol reference
    // Survives folding: the difference of two labels in one section is a plain number, yet its
    // entry still has relsym set.
    bool relsym = false;                  // refers to a relocatable symbol
    std::vector<ExprElem> out;            // rewritten postfix list

    // Makes the entry a fresh operand, keeping the list's storage.
    void reset()
    {
        v = 0;
        reloc = 0;
        section = kSectAbs;
        marks = 0;
        failed = false;
        reg = false;
        sym = nullptr;
        relsym = false;
        out.clear();
    }
};

// Evaluation stacks, one per nesting level of evaluations (a symbol's value
// can be computed by an evaluation inside another), kept between
// evaluations so that their entries' lists do not allocate for every
// expression.
using EvalStack = std::array<Ev, kEvalStack>;
}  // namespace

struct AsEvalPart {
    int depth = 0;                        // definitions being evaluated (OPTIMIZE)
    // The stacks are held by pointer because an outer evaluation keeps a reference to its own
    // while a nested one may grow this vector.
    std::vector<std::unique_ptr<EvalStack>> stacks;
    std::size_t used = 0;
};
// Creation and deletion stand here because AsEvalPart must be a complete type for both.
void AsPartFree::operator()(AsEvalPart* p) const { delete p; }
void as_make_part(AsPart<AsEvalPart>& p) { p.reset(new AsEvalPart); }

namespace {

// Holds the next free stack for one evaluation.
struct StackClaim {
    AsEvalPart& part;
    EvalStack& stack;
    explicit StackClaim(AsEvalPart& p) : part(p), stack(claim(p)) {}
    // Releasing in the destructor covers the early error returns too. Claims nest, so the last one
    // taken is the first one given back.
    ~StackClaim() { --part.used; }
    StackClaim(const StackClaim&) = delete;
    StackClaim& operator=(const StackClaim&) = delete;
    static EvalStack& claim(AsEvalPart& p)
    {
        // One new stack is enough, since used grows by one per claim. The count rises only after
        // the allocation has succeeded.
        if (p.stacks.size() <= p.used) p.stacks.push_back(std::make_unique<EvalStack>());
        return *p.stacks[p.used++];
    }
};

// Size 8 marks the value as already extended, so a later evaluation reads both words instead of
// sign-extending the low one.
ExprElem number_elem(std::int64_t v, std::uint8_t context)
{
    ExprElem e;
    e.kind = EK_OPERAND;
    e.context = context;
    e.type = ET_HEX;
    e.size = 8;
    e.value = AsValue::of(v);
    return e;
}

bool section_relocatable(const SectionRec* s)
{
    return s && !s->absolute() && s->kind() != SECT_DUMMY;
}

// Makes a 32-bit location signed: 0xFFFFFF00 becomes -256.
std::int64_t sext32(std::uint32_t w) { return static_cast<std::int32_t>(w); }

// Lists the operators that may stay in a rewritten list. The others are either folded to a number,
// dropped like unary plus, or rejected for relocatable operands.
bool link_op(std::uint8_t cls)
{
    switch (cls) {
    case OP_SUB: case OP_ADD: case OP_NEG: case OP_SIZEOF: case OP_HIGH: case OP_LOW:
    case OP_STARTOF: case OP_HWORD: case OP_LWORD: case OP_SHR8: case OP_SHL8:
        return true;
    default:
        return false;
    }
}

// Relies on the unary operator codes lying without a gap of other kinds between OP_NEG and
// OP_SHL8.
bool is_unary(std::uint8_t cls) { return cls >= OP_NEG && cls <= OP_SHL8; }

}  // namespace

// ---------------------------------------------------------------- value routines
int as_val_add(AsValue a, AsValue b, AsValue& r)
{
    std::int64_t x;
    // On overflow the builtin still stores the wrapped sum, so INT64_MAX + 1 returns 4 with
    // INT64_MIN in r.
    int ov = __builtin_add_overflow(a.s64(), b.s64(), &x) ? 4 : 0;
    r = AsValue::of(x);
    return ov;
}

int as_val_sub(AsValue a, AsValue b, AsValue& r)
{
    std::int64_t x;
    int ov = __builtin_sub_overflow(a.s64(), b.s64(), &x) ? 4 : 0;
    r = AsValue::of(x);
    return ov;
}

// Unlike addition and subtraction, an overflowing product leaves zero in r, not the wrapped value.
int as_val_mul(AsValue a, AsValue b, AsValue& r)
{
    std::int64_t x;
    if (__builtin_mul_overflow(a.s64(), b.s64(), &x)) {
        r = AsValue{};
        return 4;
    }
    r = AsValue::of(x);
    return 0;
}

int as_val_div(AsValue a, AsValue b, AsValue& r)
{
    std::int64_t d = b.s64();
    if (d == 0) {
        r = AsValue{};
        return 16;
    }
    std::int64_t n = a.s64();
    // This quotient would be 2^63, which does not fit and is undefined in C++, so it is caught
    // before dividing. Other quotients truncate toward zero: -7 / 2 gives -3.
    if (n == INT64_MIN && d == -1) {
        r = AsValue::of(n);
        return 4;
    }
    r = AsValue::of(n / d);
    return 0;
}

// Only sizes 1 and 2 are range-checked; any other size is accepted whatever the value.
bool as_val_fits(AsValue v, int size)
{
    std::int64_t x = v.s64();
    if (size == 1) return x >= -128 && x <= 127;
    if (size == 2) return x >= -32768 && x <= 32767;
    return true;
}

// The counterpart of as_val_fits for unsigned fields: 200 fits one byte here but not there, and -1
// fits there but not here.
bool as_val_fits_unsigned(AsValue v, int size)
{
    std::int64_t x = v.s64();
    if (size == 1) return x >= 0 && x <= 255;
    if (size == 2) return x >= 0 && x <= 65535;
    return true;
}

int as_val_cmp(AsValue a, AsValue b)
{
    std::int64_t x = a.s64(), y = b.s64();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------- evaluation
std::uint16_t as_expr_evaluate(AsRun& as, OperandDesc& desc, int mode)
{
    const bool rewrite = mode == EV_REWRITE || mode == EV_PASS2 || mode == EV_PASS2_SETTLED;
    const bool quiet = mode == EV_QUIET;
    // EV_PASS2_SETTLED silences only the messages about operators, such as overflow. Register
    // misuse, malformed lists and undefined symbols are still reported, and the status bits are
    // set in every mode.
    const bool op_msgs = !quiet && mode != EV_PASS2_SETTLED;
    std::uint16_t status = 0;
    auto report = [&](int number) {
        if (!quiet) as_expr_report(as, number, desc.pos);
    };

    StackClaim claim(*as.eval);
    EvalStack& stack = claim.stack;
    int sp = 0;
    // Tells an empty list, which returns quietly with desc.value untouched, from a malformed one,
    // which gets message 101.
    bool any = false;

    for (const ExprElem& e : desc.elems) {
        if (e.kind == EK_REMOVED) continue;
        any = true;
        if (e.kind == EK_OPERAND) {
            if (sp >= kEvalStack) {
                report(100);
                desc.status |= ST_ERROR;
                return desc.status;
            }
            Ev& x = stack[sp++];
            // Entries are reused between evaluations, so without this the operand would inherit
            // the marks and list of an earlier expression.
            x.reset();
            ExprElem o = e;
            switch (e.type) {
            case ET_SYMBOL: {
                SymbolNode* s = e.sym;
                x.sym = s;
                std::uint32_t f = s ? s->flags : 0;
                // The value comes from the definition now in force, while x.sym and the copied
                // element keep the symbol that was written.
                if (s && (f & SYM_ASSIGN) && s->current_def) {
                    s = s->current_def;
                    f = s->flags;
                }
                if (s && (f & (SYM_EQU | SYM_ASSIGN)) && s->saved_def && as.opt.optimize &&
                    as.placement.translating && as.eval->depth < kMaxDefinitionDepth) {
                    // The value of a definition over locations is computed
                    // again from its expression with the final locations.
                    OperandDesc inner;
                    // A copy is needed because the rewrite modes replace inner.elems, and the
                    // saved definition must stay intact for later uses.
                    inner.elems = *s->saved_def;
                    inner.pos = desc.pos;
                    ++as.eval->depth;
                    std::uint16_t st = as_expr_evaluate(as, inner, mode);
                    --as.eval->depth;
                    // Only errors and undefined symbols pass up to the outer expression; overflow
                    // and division by zero inside the definition do not.
                    status |= st & (ST_ERROR | ST_UNDEFINED);
                    x.v = inner.value.s64();
                    x.reloc = inner.reloc;
                    x.section = inner.section;
                    x.marks = static_cast<std::uint8_t>(((inner.marks & OM_ADDRESS) ? EM_ADDRESS : 0) |
                                                        ((inner.marks & OM_LINKTIME) ? EM_LINKTIME : 0));
                    x.relsym = (inner.marks & OM_RELSYM) != 0;
                    // The entry now stands for a computed value, so it must not count as a lone
                    // symbol.
                    x.sym = nullptr;
                    // The rewritten definition takes the symbol's place in the list. It is itself
                    // postfix, so outer operators can simply follow it.
                    if (rewrite) x.out = inner.elems;
                    break;
                }
                if (!s) {
                    x.reloc = RF_UNKNOWN;
                } else if (!(f & SYM_DEFINED)) {
                    // Imported symbols have no value yet. The rewrite modes record a section
                    // derived from the symbol's number; the others mark it only as settled at link
                    // time.
                    if (f & SYM_IMPORTED) {
                        x.reloc = RF_IMPORTED;
                        x.section = rewrite ? kImportBase + s->section_no : kSectLinkTime;
                    } else if (rewrite) {
                        report(200);
                        status |= ST_UNDEFINED;
                        x.reloc = 0;
                    } else {
                        // Outside the rewrite modes this may be a forward reference, so it is
                        // marked unknown without a message.
                        x.reloc = RF_UNKNOWN;
                    }
                } else if (f & (SYM_REG_ALIAS)) {
                    report(409);
                    status |= ST_ERROR;
                    x.reg = true;
                } else if (f & SYM_BIT) {
                    report(101);
                    status |= ST_ERROR;
                } else {
                    x.v = sext32(as_symbol_value(as, s).lo);
                    if (section_relocatable(s->section)) {
                        x.reloc = RF_SECTION;
                        x.section = s->section_no;
                        x.marks = EM_ADDRESS;
                        x.relsym = true;
                    } else if (s->section) {
                        // A label in an absolute or dummy section needs no relocation but is still
                        // an address; a symbol without a section is just a number.
                        x.reloc = RF_ABSOLUTE;
                        x.marks = EM_ADDRESS;
                    } else {
                        x.reloc = RF_ABSOLUTE;
                    }
                }
                o.reloc = x.reloc;
                o.section = x.section;
                // The element is stored in every mode, because SIZEOF and STARTOF check that the
                // list has exactly one.
                x.out.push_back(o);
                break;
            }
            case ET_DOLLAR:
            case ET_HERE:
                x.v = sext32(e.value.lo);
                // Only RF_HERE is kept, so "$" in an absolute section gets class 0 and folds like
                // a number, though still marked as an address.
                x.reloc = e.reloc & RF_HERE;
                x.section = x.reloc ? e.section : kSectAbs;
                x.marks = EM_ADDRESS;
                x.out.push_back(e);
                break;
            case ET_REG_WORD: case ET_REG_BYTE: case ET_REG_LONG: case ET_REG_EXT:
            case ET_CCR: case ET_EXR: case ET_MACH: case ET_MACL: case ET_REGLIST:
                x.reg = true;
                x.out.push_back(e);
                break;
            default:
                // Shorter constants are sign-extended from their size: size 1 with 0xFF gives -1.
                x.v = e.size == 8 ? e.value.s64() : as_val_extend(e.value.lo, e.size).s64();
                x.out.push_back(number_elem(x.v, e.context));
                break;
            }
            continue;
        }
        // Operator.
        std::uint8_t cls = static_cast<std::uint8_t>(e.value.lo);
        if (is_unary(cls)) {
            if (sp < 1) {
                report(101);
                desc.status |= status | ST_ERROR;
                return desc.status;
            }
            Ev& a = stack[sp - 1];
            if (a.reg) {
                report(409);
                status |= ST_ERROR;
                continue;
            }
            bool rel = relocatable(a.reloc);
            ExprElem op = e;
            bool keep_op = false;
            switch (cls) {
            case OP_NEG:
                a.v = -a.v;
                if (rel) {
                    // A negated address no longer moves with its section. The link-time section
                    // and mark stop a later subtraction from cancelling it against a label there.
                    if (a.section >= 0) a.section = kSectLinkTime;
                    a.marks |= EM_LINKTIME;
                    keep_op = true;
                }
                break;
            case OP_NOT:
                if (rel) {
                    if (op_msgs) report(403);
                    status |= ST_ERROR;
                    a.failed = true;
                } else {
                    a.v = ~a.v;
                }
                break;
            case OP_PLUS:
                break;
            case OP_HIGH: case OP_LOW: case OP_HWORD: case OP_LWORD:
                // A known value is cut at once: for 0x12345678, HIGH gives 0x56, LOW 0x78, HWORD
                // 0x1234 and LWORD 0x5678. Relocatable or unknown operands keep the operator
                // instead.
                if (!rel && !(a.reloc & RF_UNKNOWN)) {
                    std::uint64_t u = static_cast<std::uint64_t>(a.v);
                    if (cls == OP_HIGH) a.v = (u >> 8) & 0xFF;
                    else if (cls == OP_LOW) a.v = u & 0xFF;
                    else if (cls == OP_HWORD) a.v = (u >> 16) & 0xFFFF;
                    else a.v = u & 0xFFFF;
                    a.marks &= ~EM_ADDRESS;
                } else {
                    a.marks |= EM_LINKTIME;
                    if (rel) a.section = kSectLinkTime;
                    keep_op = true;
                }
                break;
            case OP_SIZEOF:
            case OP_STARTOF: {
                SymbolNode* s = a.sym;
                // The operand must be a bare section name; an expression or an ordinary label gets
                // message 411.
                if (!s || !(s->flags & SYM_SECTION) || a.out.size() != 1) {
                    if (op_msgs) report(411);
                    status |= ST_ERROR;
                    a.failed = true;
                    break;
                }
                SectionRec* sec = s->section;
                // A dummy section is measured here: start 0x100 and end 0x140 give SIZEOF 0x40.
                // For other sections the value is 0 and the operator is kept for link time.
                if (sec && sec->kind() == SECT_DUMMY) {
                    std::int64_t start = sec->start.s64();
                    if (cls == OP_STARTOF) {
                        a.v = start;
                    } else {
                        a.v = as_section_end_value(as, sec).s64() - start;
                    }
                    a.reloc = 0;
                    a.section = kSectAbs;
                    a.marks = 0;
                } else {
                    a.v = 0;
                    a.reloc = RF_SECTION;
                    a.section = s->section_no;
                    a.marks |= EM_LINKTIME;
                    keep_op = true;
                }
                break;
            }
            // The shift goes through unsigned, so zeros enter at the top: -256 becomes
            // 0x00FFFFFFFFFFFFFF.
            case OP_SHR8:
                a.v = static_cast<std::int64_t>(static_cast<std::uint64_t>(a.v) >> 8);
                keep_op = rel;
                break;
            case OP_SHL8:
                a.v = static_cast<std::int64_t>(static_cast<std::uint64_t>(a.v) << 8);
                keep_op = rel;
                break;
            default:
                break;
            }
            a.sym = nullptr;
            if (rewrite) {
                // A settled result replaces the whole list by one number. Otherwise the operator
                // is appended after its operand, unless it has no link-time form.
                if (!relocatable(a.reloc) && !a.failed && !keep_op) {
                    a.out.assign(1, number_elem(a.v, e.context));
                } else if (link_op(cls)) {
                    a.out.push_back(op);
                }
            }
            continue;
        }
        // Binary operator.
        if (sp < 2) {
            report(101);
            desc.status |= status | ST_ERROR;
            return desc.status;
        }
        // The top entry is the right operand and the one below the left, so subtraction and
        // division compute B op A. B also receives the result.
        Ev& A = stack[--sp];
        Ev& B = stack[sp - 1];
        if (A.reg || B.reg) {
            report(409);
            status |= ST_ERROR;
            B.reg = true;
            continue;
        }
        bool ra = relocatable(A.reloc), rb = relocatable(B.reloc);
        bool failed = A.failed || B.failed;
        std::uint8_t reloc = A.reloc | B.reloc;
        AsValue res;
        int vr = 0;
        AsValue va = AsValue::of(A.v), vb = AsValue::of(B.v);
        switch (cls) {
        case OP_AND: case OP_MUL: case OP_DIV: case OP_XOR: case OP_OR:
            if (ra || rb) {
                if (op_msgs) report(403);
                status |= ST_ERROR;
                failed = true;
                res = AsValue{};
                break;
            }
            if (cls == OP_AND) res = AsValue::of(B.v & A.v);
            else if (cls == OP_OR) res = AsValue::of(B.v | A.v);
            else if (cls == OP_XOR) res = AsValue::of(B.v ^ A.v);
            else if (cls == OP_MUL) vr = as_val_mul(vb, va, res);
            else vr = as_val_div(vb, va, res);
            break;
        case OP_ADD:
            vr = as_val_add(vb, va, res);
            break;
        case OP_SUB:
            // Two locations in one section move together, so their distance is already fixed:
            // 0x120 - 0x100 is the plain number 0x20. Operands marked link-time are excluded, as
            // their values are not final.
            if (ra && rb && A.section == B.section && A.section >= 0 &&
                !(A.marks & EM_LINKTIME) && !(B.marks & EM_LINKTIME)) {
                reloc = 0;
                ra = rb = false;
                A.section = B.section = kSectAbs;
            }
            vr = as_val_sub(vb, va, res);
            break;
        default:
            break;
        }
        // Division by zero goes on with 0 and sets its own status bit, not ST_ERROR, so the rest
        // of the expression is still evaluated.
        if (vr & 16) {
            if (op_msgs) report(408);
            status |= ST_DIVZERO;
            res = AsValue{};
        } else if (vr & 4) {
            if (op_msgs) report(402);
            status |= ST_OVERFLOW;
        }
        // Section of the result.
        std::int32_t section;
        // With one relocatable operand, L + 4, L - 4 and 4 + L keep L's section, but 4 - L becomes
        // link-time. Two relocatable operands also do, and RF_MIXED records that their sections
        // differ.
        if (failed)
            section = kSectLinkTime;
        else if (rb && !ra)
            section = B.section;
        else if (ra && !rb)
            section = cls == OP_ADD ? A.section : kSectLinkTime;
        else if (ra && rb) {
            section = kSectLinkTime;
            if (A.section >= 0 && B.section >= 0 && A.section != B.section) reloc |= RF_MIXED;
        } else
            section = kSectAbs;
        // Address and link-time marks.
        std::uint8_t marks = (A.marks | B.marks) & EM_LINKTIME;
        if (cls == OP_ADD || cls == OP_SUB) {
            bool plus = cls == OP_ADD;
            // ca grades the right operand: 0 relocatable, 1 absolute address, 2 plain number. cb
            // grades the left: 0 relocatable in the right one's section, 1 otherwise relocatable,
            // 2 absolute address, 3 plain. So address plus number is an address, but the
            // difference of two absolute addresses is not.
            int ca = ra ? 0 : ((A.marks & EM_ADDRESS) ? 1 : 2);
            int cb;
            if (rb) cb = (ra && A.section == B.section) ? 0 : 1;
            else cb = (B.marks & EM_ADDRESS) ? 2 : 3;
            // The subtraction of two labels of one section has already
            // cleared both relocation classes; it is a plain number.
            if (ca == 0) {
                if (cb == 0) marks |= plus ? EM_LINKTIME : 0;
                else if (cb == 1) marks |= EM_LINKTIME;
                else marks |= plus ? EM_ADDRESS : EM_LINKTIME;
            } else if (ca == 1) {
                if (cb <= 1) marks |= EM_ADDRESS;
                else if (cb == 3 && plus) marks |= EM_ADDRESS;
            } else {
                if (cb <= 2) marks |= EM_ADDRESS;
            }
        }
        if (rewrite) {
            bool abs_result = !relocatable(reloc) && !failed;
            if (abs_result) {
                B.out.assign(1, number_elem(res.s64(), e.context));
            } else {
                // Left list, right list, then operator keeps the postfix order: L + 4 becomes L,
                // 4, +.
                B.out.insert(B.out.end(), A.out.begin(), A.out.end());
                if (link_op(cls)) B.out.push_back(e);
            }
        }
        B.v = res.s64();
        B.reloc = reloc;
        B.section = section;
        B.marks = marks;
        B.failed = failed;
        B.relsym = A.relsym || B.relsym;
        B.sym = nullptr;
    }

    if (!any) {
        desc.status |= status;
        return desc.status | 0;
    }
    // More than one entry left means that operands stand without an operator to join them.
    if (sp != 1) {
        report(101);
        desc.status |= status | ST_ERROR;
        return desc.status;
    }
    Ev& r = stack[0];
    // A register alone is no value. The check on ST_ERROR avoids a second message after an earlier
    // failure.
    if (r.reg && !(status & ST_ERROR)) {
        report(409);
        status |= ST_ERROR;
    }
    desc.value = AsValue::of(r.v);
    desc.reloc = r.reloc;
    desc.section = r.section;
    desc.base = r.sym;
    // OM_DOLLAR is set outside this evaluation and must survive it; the other marks are worked out
    // again from the result.
    desc.marks &= OM_DOLLAR;
    if (r.marks & EM_ADDRESS) desc.marks |= OM_ADDRESS;
    if ((r.marks & EM_LINKTIME) || (relocatable(r.reloc) && r.section == kSectLinkTime))
        desc.marks |= OM_LINKTIME;
    if (r.relsym) desc.marks |= OM_RELSYM;
    // The swap waits until the loop over desc.elems has ended. After an error the original list
    // stays in place.
    if (rewrite && !(status & ST_ERROR)) desc.elems.swap(r.out);
    desc.status |= status;
    return desc.status;
}

// Assigning a fresh descriptor would drop the list's storage, so the vector is moved out first and
// put back empty.
void as_operand_clear(OperandDesc& desc)
{
    std::vector<ExprElem> keep = std::move(desc.elems);
    keep.clear();
    desc = OperandDesc{};
    desc.elems = std::move(keep);
}

// Returns 2 for an empty list or an unusable value, 1 for a value with a warning or overflow, and
// 0 otherwise. The elements are copied, so a rewrite leaves the caller's list alone, and the
// status is cleared because evaluation only adds bits.
int as_operand_reevaluate(AsRun& as, const std::vector<ExprElem>& elems, OperandDesc& desc, int mode)
{
    desc.elems = elems;
    desc.status = 0;
    if (elems.empty()) return 2;
    std::uint16_t st = as_expr_evaluate(as, desc, mode);
    if (st & (ST_ERROR | ST_UNDEFINED | ST_NOMEM | ST_DIVZERO)) return 2;
    if (st & (ST_WARNING | ST_OVERFLOW)) return 1;
    return 0;
}

