// Small services of the expression code: message positions, symbol values,
// section ends, "$", branch displacements and the packing of elements into
// the terms of the statement records.
#include "assembler/core/expr.h"
#include "assembler/core/run.h"
#include "assembler/core/expr_internal.h"
#include "assembler/core/symbols.h"

// Connects expressions with the state of the assembly run: it places messages, looks up symbol
// values and section ends, and turns "$" into an element. Values come from the optimiser's final
// placement while translation is in force, and otherwise from the stored records. as_branch_view
// compares an evaluated target with the current section, and the two term routines convert
// elements to packed records and back.
void as_expr_report(AsRun& as, int number, const char* pos)
{
    if (pos && pos >= as.line && pos < as.line + sizeof as.line)
        as_msg_at_line(as, number, pos);
    else
        as_msg_at_line(as, number, nullptr);
}

// The low bits of the word are taken as signed: 0x80 with size 1 gives -128. Sizes other than 1
// and 2 use all 32 bits.
AsValue as_val_extend(std::uint32_t word, int size)
{
    switch (size) {
    case 1: return AsValue::of(static_cast<std::int8_t>(word));
    case 2: return AsValue::of(static_cast<std::int16_t>(word));
    default: return AsValue::of(static_cast<std::int32_t>(word));
    }
}

AsValue as_symbol_value(AsRun& as, const SymbolNode* s)
{
    if (!s) return AsValue{};
    if (as.opt.optimize && as.placement.translating) return as_final_symbol_value(as, s);
    return s->value;
}

AsValue as_section_end_value(AsRun& as, const SectionRec* s)
{
    if (!s) return AsValue{};
    if (as.opt.optimize && as.placement.translating) return as_section_final_end(as, s);
    if (as.status.pass == 2) return s->end;
    AsValue v = s->location;
    // The stored location may lag behind the running counter, so the larger one counts: 0x40
    // stored and a counter of 0x48 give 0x48, while a counter moved back to 0x20 leaves 0x40.
    if (s == as.sect.current && as_value_compare(as.sect.loc, v) > 0) v = as.sect.loc;
    return v;
}

namespace {

// "$" under OPTIMIZE: a generated label at the current location, whose
// final value the optimiser gives like any label's.
void dollar_label(AsRun& as, ExprElem& e)
{
    SymbolNode* label = as_make_internal_label(as);
    e.type = ET_SYMBOL;
    e.sym = label;
    e.marks = EM_SYMREF | EM_ADDRESS;
    // RF_HERE is translated to the class a label in that section would have, so the caller must
    // set it before this runs.
    e.reloc = (e.reloc & RF_HERE) ? RF_SECTION : RF_ABSOLUTE;
}

}  // namespace

ExprElem as_dollar_element(AsRun& as)
{
    ExprElem e;
    e.kind = EK_OPERAND;
    e.type = ET_DOLLAR;
    e.value = as.sect.loc;
    e.marks = EM_ADDRESS;
    const SectionRec* s = as.sect.current;
    if (s && !s->absolute() && s->kind() != SECT_DUMMY) {
        e.reloc = RF_HERE;
        e.section = static_cast<std::int32_t>(as.sect.current_number);
    } else {
        e.reloc = RF_ABSOLUTE;
        e.section = kSectAbs;
    }
    if (as.opt.optimize) dollar_label(as, e);
    return e;
}

BranchView as_branch_view(AsRun& as, const OperandDesc& t, AsValue loc, int length)
{
    BranchView v;
    // Tested first, because the value and section of an unknown target mean nothing yet.
    if (t.reloc & RF_UNKNOWN) {
        v.forward = true;
        return v;
    }
    const SectionRec* cur = as.sect.current;
    bool cur_reloc = cur && !cur->absolute() && cur->kind() != SECT_DUMMY;
    bool rel = (t.reloc & RF_RELOCATABLE) != 0;
    if (rel) {
        bool same = (t.reloc & (RF_SECTION | RF_HERE)) && !(t.reloc & RF_IMPORTED) &&
                    t.section == static_cast<std::int32_t>(as.sect.current_number) && cur_reloc;
        if (!same) {
            v.external = true;
            return v;
        }
    } else if (cur_reloc) {
        // An absolute target seen from a relocatable section has no fixed distance, since the
        // instruction itself may still move.
        v.external = true;
        return v;
    }
    std::int64_t here = static_cast<std::int32_t>(loc.lo);
    // The displacement counts from the end of the given length: location 0x100, length 2 and
    // target 0x110 give 0x0E.
    v.disp = t.value.s64() - (here + length);
    return v;
}

AsTerm as_term_from_elem(const ExprElem& e)
{
    AsTerm t;
    // Bits 0-2 hold the kind, 3-5 the context, 6 the link-time mark and 7 the address mark;
    // context 2 adds 0x10.
    t.b[0] = static_cast<std::uint8_t>((e.kind & 7) | ((e.context & 7) << 3) |
                                       ((e.marks & EM_LINKTIME) ? 0x40 : 0) |
                                       ((e.marks & EM_ADDRESS) ? 0x80 : 0));
    t.b[1] = e.type;
    t.b[2] = e.reloc;
    if (e.kind == EK_OPERAND && e.type == ET_SYMBOL) {
        // The all-ones word marks a missing symbol, which index 0 alone could not show.
        t.w[0] = e.sym ? 0 : 0xFFFFFFFFu;
        t.w[1] = e.sym ? e.sym->index : 0;
    } else if (e.kind == EK_OPERAND && e.type < ET_REG_WORD && e.size != 8) {
        // The term does not store the size, so short constants are widened here and read back as
        // size 8.
        AsValue v = as_val_extend(e.value.lo, e.size);
        t.w[0] = v.hi;
        t.w[1] = v.lo;
    } else {
        t.w[0] = e.value.hi;
        t.w[1] = e.value.lo;
    }
    return t;
}

ExprElem as_elem_from_term(AsRun& as, const AsTerm& t)
{
    ExprElem e;
    e.kind = t.b[0] & 7;
    e.context = (t.b[0] >> 3) & 7;
    e.marks = static_cast<std::uint8_t>(((t.b[0] & 0x40) ? EM_LINKTIME : 0) |
                                        ((t.b[0] & 0x80) ? EM_ADDRESS : 0));
    e.type = t.b[1];
    e.reloc = t.b[2];
    e.size = 8;
    if (e.kind == EK_OPERAND && e.type == ET_SYMBOL) {
        e.sym = t.w[0] ? nullptr : as_symbol_by_index(as, t.w[1]);
        e.marks |= EM_SYMREF;
    } else {
        e.value = AsValue{t.w[0], t.w[1]};
    }
    if (e.kind == EK_OPERAND && (e.type == ET_DOLLAR || e.type == ET_HERE))
        e.section = (e.reloc & RF_HERE) ? static_cast<std::int32_t>(as.sect.current_number) : kSectAbs;
    return e;
}
