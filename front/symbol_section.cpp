// The symbol section: il_sym records of objects, functions, blocks and
// labels, big-endian, written to the first scratch stream.
#include "front/catalogue.h"
#include "front/il.h"
#include "front/pragma.h"
#include "front/types.h"
#include "front/run.h"

namespace front {

namespace {

void u8(FeRun& fe, std::uint8_t v) { bufwrt(fe.out.sym, &v, 1); }
void u16(FeRun& fe, std::uint32_t v) { bufwrt_be(fe.out.sym, v & 0xFFFF, 2); }
void u32(FeRun& fe, std::uint32_t v) { bufwrt_be(fe.out.sym, v, 4); }

// A missing type is written as int. The four-byte size follows only for type classes 0x60 and
// 0x80, so a reader must look at the type byte to know the length.
void type_and_size(FeRun& fe, const TypeBlock* t) {
    std::uint8_t nt = t ? t->tbtype : static_cast<std::uint8_t>(T_INT);
    u8(fe, nt);
    std::uint8_t c = nt & 0xE0;
    if (c == 0x60 || c == 0x80) u32(fe, static_cast<std::uint32_t>(ty_sizeof(fe, t)));
}

bool is_function(const TypeBlock* t) {
    if (!t) return false;
    std::uint8_t c = t->tbtype & 0xF8;
    return c == T_FUNCTION || c == T_INTERRUPT;
}

} // namespace

// Writes one symbol's record, whose length depends on mode, type and flags. A reader has to make
// the same tests in the same order, so no field can be moved or made conditional here alone.
void sym_write_record(FeRun& fe, SymEntry* e) {
    e->vrflag2 |= 1;
    u16(fe, e->vrsymtno);
    u16(fe, (e->pflags & 0x01) ? e->sec2 : e->sec1);
    u8(fe, e->vrmode);
    if (e->vrmode == 3 || e->vrmode == 4) u16(fe, e->vrintrno);
    std::string name = e->name ? e->name->text : std::string();
    // No C identifier starts with a digit, so such a name in modes 3 and 4 is not from the source
    // and goes out with length 0.
    if ((e->vrmode == 3 || e->vrmode == 4) && !name.empty() && name[0] >= '0' && name[0] <= '9') name.clear();
    u8(fe, static_cast<std::uint8_t>(name.size()));
    bufwrt(fe.out.sym, name.data(), static_cast<int>(name.size()));
    type_and_size(fe, e->type);
    u8(fe, (e->vrflag & 0x02) ? 1 : 0);
    std::uint8_t fattr = is_function(e->type) ? (e->type->tbfunflg & 0x03) : 0;
    u8(fe, fattr);
    bool func = is_function(e->type);
    std::uint8_t flags = e->pflags;
    // The mark is taken only for functions in modes 1 and 3, as the tests before it cut the call
    // short. It changes the written byte, not the entry's own flags.
    if (func && (e->vrmode == 1 || e->vrmode == 3) && pragma_take_asm_mark(fe)) flags |= 0x80;
    u8(fe, flags);
    if (func && (e->vrmode == 1 || e->vrmode == 3)) {
        // The label of the function's indirect-table entry is a symbol
        // number of its own: the code generator numbers its labels on from
        // the symbol count, so a number from the secondary range (which
        // starts at SYM x 1024) would also name one of its code labels.
        if (e->pflags & 0x01) {
            u16(fe, static_cast<std::uint32_t>(sy_new_number(fe)));
            u16(fe, e->sec1);
        }
        type_and_size(fe, e->type->link);
        const ProtoArg* p = e->type->params;
        // A list of just `void` is written like an absent one, as two zero counts.
        bool void_list = p && p->type && (p->type->tbtype & 0xF8) == T_VOID && !p->next;
        if (p && !void_list) {
            u8(fe, e->type->tbpargno);
            u8(fe, e->type->tbargno);
            for (; p; p = p->next) {
                // A parameter without a symbol still gets its three bytes, all zero, so later ones
                // keep their position.
                u16(fe, p->ptsymep ? p->ptsymep->vrsymtno : 0);
                u8(fe, p->ptsymep && (p->ptsymep->vrflag & 1) ? 1 : 0);
            }
        } else {
            u8(fe, 0);
            u8(fe, 0);
        }
        if ((e->type->tbtype & 0xF8) == T_INTERRUPT) {
            const InterruptSpec* sp = e->name ? pragma_interrupt_spec(fe, e->name->text) : nullptr;
            InterruptSpec none;
            // With no spec for this function a default one stands in, so the flags byte is still
            // written.
            if (!sp) sp = &none;
            u8(fe, sp->flags);
            if (sp->flags & 0x02) {
                if (sp->flags & 0x04) u16(fe, sp->stack_symbol);
                if (sp->flags & 0x10) u32(fe, sp->stack_value);
            }
            if (sp->flags & 0x01) u8(fe, sp->trap);
            // A vector symbol takes precedence over a vector value when both bits are set.
            if (sp->flags & 0x40) u16(fe, sp->vector_symbol);
            else if (sp->flags & 0x20) u32(fe, sp->vector_value);
        }
    } else if (func && e->vrmode == 2 && (e->pflags & 0x01)) {
        u16(fe, static_cast<std::uint32_t>(sy_new_number(fe)));
        u16(fe, e->sec1);
    }
}

// After ten fixed bytes come two counted lists, two bytes per inner block and three per variable.
// Two inner blocks and one variable give 10 + 2 + 4 + 2 + 3 = 21 bytes.
void sym_write_block(FeRun& fe, int number, const std::vector<int>& inner, const std::vector<SymEntry*>& vars) {
    u16(fe, static_cast<std::uint32_t>(number));
    u16(fe, fe_current_section(fe));
    u8(fe, 10);
    u8(fe, 0);
    u8(fe, 0);
    u8(fe, 0);
    u8(fe, 0);
    u8(fe, 0);
    u16(fe, static_cast<std::uint32_t>(inner.size()));
    for (int n : inner) u16(fe, static_cast<std::uint32_t>(n));
    u16(fe, static_cast<std::uint32_t>(vars.size()));
    for (SymEntry* v : vars) {
        u16(fe, v->vrsymtno);
        u8(fe, (v->vrflag & 1) ? 1 : 0);
    }
}

} // namespace front
