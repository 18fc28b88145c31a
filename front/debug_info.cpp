// The debug-information file ".DBF": scope, symbol, label, parameter and
// member records with full type descriptions, each record framed by its
// kind and length.
#include "front/debug_info.h"

#include "front/catalogue.h"
#include "front/il.h"
#include "front/run.h"

#include <cstring>

namespace front {

namespace {

// Writes debug records for symbols, labels, scopes and types, but only while both options are on,
// the file is open and no error has been counted. Each record is built in fe.dbg.buf between begin
// and flush. As there is one buffer, a record must be flushed before another begins, so nested
// descriptions follow their owner's record. outDSY leads to type_description, which writes the
// base type, then the derivations, and calls itself again through parameters, members and
// enumerators.
bool enabled(FeRun& fe) {
    return fe.ctl && fe.ctl->DEB == 1 && fe.ctl->COD == 1 && fe.out.dbf.fp && fe.ctl->error_count == 0;
}

// Appends to the current record. The check comes before the copy and keeps a record at 255 bytes
// or fewer, the largest length its one-byte length field can hold.
void put(FeRun& fe, const void* p, int n) {
    if (fe.dbg.len + n >= 256) {
        fe_msg_here(fe, 4480);
        fe_stop(5);
    }
    const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
    for (int i = 0; i < n; ++i) fe.dbg.buf[fe.dbg.len++] = b[i];
}
void u8(FeRun& fe, std::uint32_t v) {
    std::uint8_t b = static_cast<std::uint8_t>(v);
    put(fe, &b, 1);
}
// Numbers go out high byte first whatever the host: 0x1234 is written as 12 34. u32 builds on this
// in the same order.
void u16(FeRun& fe, std::uint32_t v) {
    u8(fe, v >> 8);
    u8(fe, v);
}
void u32(FeRun& fe, std::uint32_t v) {
    u16(fe, v >> 16);
    u16(fe, v);
}
// The text follows a length byte and is cut to 251 characters; an empty name is the single byte 0.
void name(FeRun& fe, const std::string& n) {
    std::string s = n.substr(0, 251);
    u8(fe, static_cast<std::uint32_t>(s.size()));
    put(fe, s.data(), static_cast<int>(s.size()));
}
// Starts the record with its kind and a zero that holds the place of the length, which flush fills
// in. Anything not flushed before is dropped.
void begin(FeRun& fe, char kind) {
    fe.dbg.len = 0;
    u8(fe, static_cast<std::uint8_t>(kind));
    u8(fe, 0);
}
void flush(FeRun& fe) {
    if (fe.dbg.len > 255) {
        fe_msg_here(fe, 4481);
        fe_stop(5);
    }
    // The length counts the kind and length bytes themselves, so a record without contents, such
    // as 'P', has length 2.
    fe.dbg.buf[1] = static_cast<std::uint8_t>(fe.dbg.len);
    bufwrt(fe.out.dbf, fe.dbg.buf, fe.dbg.len);
    fe.dbg.len = 0;
}

void position(FeRun& fe, int file, std::uint16_t line, std::uint32_t list) {
    u16(fe, static_cast<std::uint32_t>(file));
    u16(fe, line);
    u32(fe, list);
}

// Several modes share one code, so the mode cannot be recovered from the record. A mode outside 1
// to 8 ends the compilation with 4482.
int storage_code(FeRun& fe, int mode) {
    switch (mode) {
    case 1: return 2;
    case 2: return 3;
    case 3:
    case 4: return 4;
    case 5: return 6;
    case 6: return 1;
    case 7: return 6;
    case 8: return 1;
    default:
        fe_msg_here(fe, 4482);
        fe_stop(5);
    }
}

std::uint8_t cls(const TypeBlock* t) { return t->tbtype & 0xF8; }
// cls clears the low three bits, so the upper bound 0x98 covers types up to 0x9F.
bool is_array(const TypeBlock* t) { return cls(t) >= 0x80 && cls(t) <= 0x98; }
bool is_struct(const TypeBlock* t) { return cls(t) == T_STRUCT_B || cls(t) == T_STRUCT_W; }
bool is_func(const TypeBlock* t) { return cls(t) == T_FUNCTION || cls(t) == T_INTERRUPT; }
// An enumeration has no class of its own: it is recognised by the flag bits of a block that is not
// basic, after functions, pointers and arrays are ruled out. Unlike the tests above, this one
// accepts null.
bool is_enum(const TypeBlock* t) { return t && !t->basic && (t->tbflag & 0x0C) == 4 && !is_func(t) && cls(t) != T_POINTER && !is_array(t); }

// A missing type, a function and void count as size 0 and never reach ty_sizeof.
std::uint32_t size_of(FeRun& fe, const TypeBlock* t) {
    if (!t) return 0;
    std::uint8_t c = cls(t);
    if (is_func(t) || c == T_VOID) return 0;
    return static_cast<std::uint32_t>(ty_sizeof(fe, t));
}

void type_description(FeRun& fe, const TypeBlock* t, bool own_tag, int file, std::uint16_t line, std::uint32_t list);

void symbol_with_type(FeRun& fe, int debug_class, std::uint16_t number, const std::string& n, int mode, const TypeBlock* t,
                      int file, std::uint16_t line, std::uint32_t list, bool own_tag) {
    begin(fe, '4');
    u8(fe, static_cast<std::uint32_t>(debug_class));
    u16(fe, number);
    name(fe, n);
    u8(fe, static_cast<std::uint32_t>(storage_code(fe, mode)));
    u32(fe, size_of(fe, t));
    position(fe, file, line, list);
    // The symbol's record has to be complete here, because type_description begins new records in
    // the same buffer.
    flush(fe);
    type_description(fe, t, own_tag, file, line, list);
}

void parameters(FeRun& fe, const TypeBlock* f, int file, std::uint16_t line, std::uint32_t list) {
    int count = 0;
    for (const ProtoArg* a = f->params; a; a = a->next) ++count;
    for (const ProtoArg* a = f->params; a; a = a->next) {
        // A lone void means that there are no parameters, so nothing is written for it.
        if (a->type && cls(a->type) == T_VOID && count == 1) break;
        // A parameter is described in the type it arrives in.
        const TypeBlock* pt = a->ptsymep ? a->ptsymep->type : a->type ? a->type : ty_basic(fe, T_INT);
        begin(fe, '4');
        u8(fe, 29);
        if (a->ptsymep) {
            const SymEntry* e = a->ptsymep;
            u16(fe, e->vrsymtno);
            name(fe, a->name);
            u8(fe, static_cast<std::uint32_t>(storage_code(fe, e->vrmode)));
            u32(fe, size_of(fe, pt));
            position(fe, e->vtfileno, e->vtlineno, e->vtlistno);
        } else {
            // A parameter without a catalogue entry gets a fresh number, an empty name and the
            // position passed in by the caller.
            u16(fe, static_cast<std::uint32_t>(fe_new_generated_number(fe)));
            name(fe, "");
            u8(fe, 6);
            u32(fe, size_of(fe, pt));
            position(fe, file, line, list);
        }
        // The last byte is 1 only on the final parameter, and only if bit 2 of the function's
        // flags is set.
        u8(fe, (!a->next && (f->tbfunflg & 2)) ? 1 : 0);
        flush(fe);
        type_description(fe, pt, false, file, line, list);
    }
}

void members(FeRun& fe, const TypeBlock* d, int file, std::uint16_t line, std::uint32_t list) {
    for (Member* m = d->members; m; m = m->next) {
        // A member gets its number from the counter of generated numbers
        // when it is first described, so that no two members share one.
        if (m->stsymtno == 0) m->stsymtno = static_cast<std::uint16_t>(fe_new_generated_number(fe));
        begin(fe, '4');
        u8(fe, 14);
        u16(fe, m->stsymtno);
        name(fe, m->name);
        // The flag byte tells the two layouts apart: 0x80 is followed by three numbers, 0 by two.
        if (m->stbitflg) {
            u8(fe, 0x80);
            u32(fe, m->stbitsz);
            u32(fe, m->ststroff);
            u32(fe, m->stbitoff);
        } else {
            u8(fe, 0);
            u32(fe, size_of(fe, m->type));
            u32(fe, m->ststroff);
        }
        position(fe, m->stfileno, m->stlineno, m->stlistno);
        flush(fe);
        // Passing false for own_tag makes a tagged structure be named by its number. A structure
        // with a pointer to itself would otherwise be described without end.
        type_description(fe, m->type, false, file, line, list);
    }
}

void enumerators(FeRun& fe, const TypeBlock* en);

// One derivation record; returns the level at which the walk goes on.
const TypeBlock* derivation(FeRun& fe, const TypeBlock* t, int file, std::uint16_t line, std::uint32_t list) {
    // Adjacent array levels share one record. For int a[2][3] it holds the element size of the
    // innermost level, the count 2 and then the bounds 2 and 3. Returning the innermost level lets
    // the caller go on behind all of them.
    if (is_array(t)) {
        std::vector<const TypeBlock*> levels;
        const TypeBlock* x = t;
        while (x && is_array(x)) {
            levels.push_back(x);
            x = x->link;
        }
        begin(fe, 'N');
        u32(fe, levels.back()->tbelesz);
        u8(fe, static_cast<std::uint32_t>(levels.size()));
        for (const TypeBlock* l : levels) {
            u8(fe, 0);
            u8(fe, 0);
            u32(fe, static_cast<std::uint32_t>(l->tbeleno));
            u8(fe, 0);
            // Tells whether the level has an element count; a count of 0 gives 0 here.
            u32(fe, l->tbeleno != 0 ? 1 : 0);
        }
        flush(fe);
        return levels.back();
    }
    if (cls(t) == T_POINTER) {
        begin(fe, 'P');
        flush(fe);
        return t;
    }
    if (is_func(t)) {
        int count = 0;
        // A single void parameter is not counted, so a function declared with (void) gets the
        // count 0 and no parameter records.
        for (const ProtoArg* a = t->params; a; a = a->next)
            if (!(a->type && cls(a->type) == T_VOID && !a->next && count == 0)) ++count;
        begin(fe, 'H');
        u8(fe, 0);
        u8(fe, static_cast<std::uint32_t>(count));
        flush(fe);
        if (count) parameters(fe, t, file, line, list);
        // The same kind with 0x80 closes what the record with 0 opened. The kinds '6', 'L' and 'J'
        // are paired in the same way.
        begin(fe, 'H');
        u8(fe, 0x80);
        flush(fe);
        return t;
    }
    fe_msg_here(fe, 4486);
    fe_stop(5);
}

// Writes the base type first and then the derivations from the outside in: for int *a[3] the
// records are 'D' for int, 'N' for the array and 'P' for the pointer. A null type is described as
// int. own_tag asks for the full description of a structure or enumeration even though it has a
// tag entry.
void type_description(FeRun& fe, const TypeBlock* t, bool own_tag, int file, std::uint16_t line, std::uint32_t list) {
    begin(fe, '6');
    u8(fe, 0);
    flush(fe);
    if (!t) t = ty_basic(fe, T_INT);
    // The base: follow the chain to a structure or the end.
    const TypeBlock* base = t;
    while (base && !base->basic && !is_struct(base) && !is_enum(base) && base->link) base = base->link;
    std::uint8_t c = cls(base);
    int code;
    begin(fe, 'D');
    if (is_struct(base)) {
        const TypeBlock* d = ty_descriptor(base);
        // Without a tag entry there is no number to refer to, so the type is described in place
        // with code 9. Otherwise code 11 and the tag's number stand for it.
        bool own = own_tag || !d->tbsymptr;
        code = own ? 9 : 11;
        u8(fe, static_cast<std::uint32_t>(code));
        u32(fe, size_of(fe, base));
        u8(fe, 255);
        if (code == 11) u16(fe, d->tbsymptr->vrsymtno);
    } else if (is_enum(base)) {
        const TypeBlock* d = ty_descriptor(base);
        bool own = own_tag || !d->tbsymptr;
        code = own ? 8 : 11;
        u8(fe, static_cast<std::uint32_t>(code));
        u32(fe, size_of(fe, base));
        u8(fe, 255);
        if (code == 11) u16(fe, d->tbsymptr->vrsymtno);
    } else if (c == T_CHAR || c == T_SHORT || c == T_INT || c == T_LONG) {
        code = c == T_CHAR ? 2 : 3;
        u8(fe, static_cast<std::uint32_t>(code));
        u32(fe, size_of(fe, base));
        // The last byte carries the signedness: 127 for unsigned, 63 for signed.
        u8(fe, (base->tbtype & T_UNSIGNED) ? 127 : 63);
    } else if (c == T_FLOAT || c == T_DOUBLE || c == T_LDOUBLE) {
        code = 4;
        u8(fe, 4);
        u32(fe, size_of(fe, base));
        u8(fe, c == T_FLOAT ? 0 : 1);
    } else if (c == T_VOID) {
        code = 0;
        u8(fe, 0);
        u32(fe, 0);
        u8(fe, 255);
    } else {
        fe_msg_here(fe, 4485);
        fe_stop(5);
    }
    flush(fe);
    for (const TypeBlock* x = t; x && x != base;) {
        // derivation may cover several array levels at once, so the walk continues from the level
        // it returns and not from x.
        const TypeBlock* at = derivation(fe, x, file, line, list);
        x = at->link;
    }
    // The member list accompanies code 9 only; a reference by number has none.
    if (is_struct(base) && code == 9) {
        begin(fe, 'L');
        u8(fe, 0);
        flush(fe);
        members(fe, ty_descriptor(base), file, line, list);
        begin(fe, 'L');
        u8(fe, 0x80);
        flush(fe);
    }
    if (is_enum(base) && code == 8) enumerators(fe, ty_descriptor(base));
    begin(fe, '6');
    u8(fe, 0x80);
    flush(fe);
}

void enumerators(FeRun& fe, const TypeBlock* en) {
    begin(fe, 'J');
    u8(fe, 0);
    flush(fe);
    for (SymEntry* e : catalogue_enumerators(fe, en)) {
        begin(fe, '4');
        u8(fe, 16);
        u16(fe, e->vrsymtno);
        name(fe, e->name ? e->name->text : std::string());
        u8(fe, 2);
        // Only the low 16 bits of the value are written, so -1 appears as FF FF.
        u16(fe, static_cast<std::uint32_t>(e->enum_value));
        position(fe, e->vtfileno, e->vtlineno, e->vtlistno);
        flush(fe);
        // The basic type is used and not the enumeration itself, which would lead back into this
        // function.
        type_description(fe, ty_basic(fe, en->tbtype), false, e->vtfileno, e->vtlineno, e->vtlistno);
    }
    begin(fe, 'J');
    u8(fe, 0x80);
    flush(fe);
}

} // namespace

// A flag with bit 0x80 set ends the record after the number. Otherwise one more byte follows, 0
// for flag 0 and 1 for any other.
void outDPS(FeRun& fe, std::uint8_t flag, std::uint16_t number) {
    if (!enabled(fe)) return;
    begin(fe, '2');
    u8(fe, flag);
    u16(fe, number);
    if (!(flag & 0x80)) u8(fe, flag != 0 ? 1 : 0);
    flush(fe);
}

// Writes an entry only while bit 0 of vtdoutf is set.
void outDSY(FeRun& fe, SymEntry* e) {
    if (!e || !(e->vtdoutf & 1)) return;
    // Cleared before the check for output, so the entry is used up even when nothing is written,
    // and a second call does nothing unless the bit is set again.
    e->vtdoutf &= static_cast<std::uint8_t>(~1);
    if (!enabled(fe)) return;
    std::string n = e->name ? e->name->text : std::string();
    switch (e->vtnamec) {
    case 1:
    case 2: {
        bool func = e->type && is_func(e->type);
        symbol_with_type(fe, func ? 7 : 1, e->vrsymtno, n, e->vrmode, e->type, e->vtfileno, e->vtlineno, e->vtlistno, false);
        return;
    }
    case 5:
        // The type is described with own_tag false, so a tagged structure appears here by number
        // only.
        begin(fe, '4');
        u8(fe, 8);
        u16(fe, e->vrsymtno);
        name(fe, n);
        position(fe, e->vtfileno, e->vtlineno, e->vtlistno);
        flush(fe);
        type_description(fe, e->type, false, e->vtfileno, e->vtlineno, e->vtlistno);
        return;
    case 3:
        begin(fe, '4');
        u8(fe, 18);
        u16(fe, e->vrsymtno);
        // With flag 0x08 set the name is left out and an empty one is written.
        name(fe, (e->vrflag & 0x08) ? std::string() : n);
        position(fe, e->vtfileno, e->vtlineno, e->vtlistno);
        if (e->vrintrno > 2) {
            fe_msg_here(fe, 4483);
            fe_stop(5);
        }
        u8(fe, e->vrintrno);
        flush(fe);
        // own_tag is true here alone: this is where a tagged structure or enumeration gets its
        // members or constants written out, under the number that other descriptions refer to.
        type_description(fe, e->type, true, e->vtfileno, e->vtlineno, e->vtlistno);
        return;
    case 4:
        return;   // written inside their enumeration's description
    default:
        fe_msg_here(fe, 4484);
        fe_stop(5);
    }
}

// Labels have no type description; a fixed storage byte 4 and size 0 fill those fields. No flag is
// tested or cleared as in outDSY, so each call with output enabled writes a record.
void outDLBL(FeRun& fe, SymEntry* l) {
    if (!enabled(fe) || !l) return;
    begin(fe, '4');
    u8(fe, 3);
    u16(fe, l->vrsymtno);
    name(fe, l->name ? l->name->text : std::string());
    u8(fe, 4);
    u32(fe, 0);
    position(fe, l->vtfileno, l->vtlineno, l->vtlistno);
    flush(fe);
}

} // namespace front
