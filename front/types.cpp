// Types: the shared basic blocks, derived levels (pointer, function, array)
// with reference counts, sizes per CPU, and structure, union and bit-field
// layout.
#include "front/types.h"

#include "front/il.h"
#include "front/state_reset.h"
#include "front/run.h"

#include <unordered_set>

namespace front {


namespace {



// Numbers from 4000 up are internal errors and stop with status 5, the rest with 4: 4401 gives 5,
// 3031 gives 4.
[[noreturn]] void fatal_here(FeRun& fe, int number) {
    fe_msg_here(fe, number);
    fe_stop(number >= 4000 ? 5 : 4);
}

// Drops the low three bits, among them the qualifiers in 0x03, so 0x68 and 0x69 are the same
// class.
std::uint8_t cls_of(std::uint8_t t) { return t & 0xF8; }

bool is_array_class(std::uint8_t c) { return c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L; }
bool is_struct_class(std::uint8_t c) { return c == T_STRUCT_B || c == T_STRUCT_W; }

} // namespace

// Blocks have to come from this pool: st_close walks its list to find the qualified uses it must
// update.
TypeBlock* ty_new_block(FeRun& fe) { return fe.ty.blocks.make(); }
Member* ty_new_member(FeRun& fe) { return fe.ty.members.make(); }
ProtoArg* ty_new_arg(FeRun& fe) { return fe.ty.args.make(); }
void ty_free(FeRun& fe, TypeBlock* t) { fe.ty.blocks.drop(t); }
void ty_free(FeRun& fe, Member* m) { fe.ty.members.drop(m); }
void ty_free(FeRun& fe, ProtoArg* a) { fe.ty.args.drop(a); }

// Sets up one shared block for each possible type byte. They are marked basic, which keeps them
// out of reference counting and ends every walk down a chain of links. The CPU option must be set
// before the call.
void ty_init(FeRun& fe) {
    for (int i = 0; i < 256; ++i) {
        fe.ty.basic[i] = TypeBlock{};
        fe.ty.basic[i].tbtype = static_cast<std::uint8_t>(i);
        fe.ty.basic[i].basic = true;
    }
    int cpu = fe.opt.cpu;
    fe.ty.pointer_size = (cpu == 3 || cpu == 5 || cpu == 7) ? 4 : 2;
}

// The limit is inclusive, as callers reject only sizes above it.
std::uint32_t ty_max_object(FeRun& fe) { return fe.ty.address_mask; }

TypeBlock* ty_basic(FeRun& fe, std::uint8_t ntype) { return &fe.ty.basic[ntype]; }

// Goes from a qualified use such as `const struct T` to the block that holds the members. It moves
// on only while a block has qualifier bits, a link, and neither members nor the complete mark; a
// derived level or a basic type is returned as it is.
const TypeBlock* ty_descriptor(const TypeBlock* t) {
    while (t && !t->basic && (t->tbflag & 0x0C) && t->link && !t->members && !t->complete &&
           (t->tbtype & 0x03))
        t = t->link;
    return t;
}

TypeBlock* ty_qualified(FeRun& fe, TypeBlock* use, std::uint8_t quals) {
    TypeBlock* q = ty_new_block(fe);
    // Bit 1 is left out on purpose of ownership: ty_release follows a link only when that bit is
    // set, so the qualified block does not own `use`, which has to outlive it.
    q->tbflag = static_cast<std::uint8_t>(use->tbflag & 0x0C);
    q->tbtype = static_cast<std::uint8_t>(use->tbtype | (quals & 0x03));
    q->link = use;
    // The class of a structure or union is known only once all its members
    // are: a use made before copies the class of the time, and st_close
    // brings it up to date.
    TypeBlock* d = const_cast<TypeBlock*>(ty_descriptor(use));
    if (d && !d->complete && is_struct_class(cls_of(d->tbtype))) d->qualified_early = true;
    return q;
}

// Counts the pointer, function and array levels above the first other type: a pointer to a pointer
// to int gives 2. ty_make uses it to keep nesting at 16 or less.
int get_mods(const TypeBlock* t) {
    int depth = 0;
    while (t && !t->basic) {
        std::uint8_t c = cls_of(t->tbtype);
        if (c == T_POINTER || c == T_FUNCTION || c == T_INTERRUPT || is_array_class(c)) ++depth;
        else break;
        t = t->link;
    }
    return depth;
}

TypeBlock* ty_make(FeRun& fe, std::uint8_t cls, TypeBlock* inner) {
    // The new block takes over the caller's reference to `inner`.
    std::uint8_t c = cls_of(cls);
    std::uint8_t flag;
    if (c == T_CHAR || c == T_INT) flag = 4;
    else if (c == T_POINTER || c == T_FUNCTION || c == T_INTERRUPT || is_array_class(c)) flag = 1;
    else if (is_struct_class(c)) flag = 8;
    else fatal_here(fe, 4402);
    // Checked before the block is made, so after this stop `inner` still belongs to the caller.
    if (flag == 1 && get_mods(inner) + 1 > 16) fatal_here(fe, 3023);
    TypeBlock* t = ty_new_block(fe);
    t->tbtype = cls;
    t->link = inner;
    t->tbflag = flag;
    return t;
}

// The count holds only the extra references: a new block has one owner at count 0, and each share
// adds one. Basic blocks are not counted.
void ty_share(TypeBlock* t) {
    if (t && !t->basic) ++t->tbrefcnt;
}

// Gives up one reference. At count 0 the block goes, along with its members and parameters, and
// the loop carries on with the type it was derived from, whose reference it owned. Only bit 1 of
// tbflag marks such an owned link.
void ty_release(FeRun& fe, TypeBlock* t) {
    while (t && !t->basic) {
        if (t->tbrefcnt > 0) {
            --t->tbrefcnt;
            return;
        }
        TypeBlock* next = (t->tbflag & 1) ? t->link : nullptr;
        for (Member* m = t->members; m;) {
            Member* n = m->next;
            ty_release(fe, m->type);
            ty_free(fe, m);
            m = n;
        }
        for (ProtoArg* a = t->params; a;) {
            ProtoArg* n = a->next;
            ty_release(fe, a->type);
            ty_free(fe, a);
            a = n;
        }
        ty_free(fe, t);
        t = next;
    }
}

// Size in bytes on the target; null gives 0. Void and function types have no case and are internal
// error 4401, so callers that may meet them must test the class first.
std::int64_t ty_sizeof(FeRun& fe, const TypeBlock* t) {
    if (!t) return 0;
    std::uint8_t c = cls_of(t->tbtype);
    switch (c) {
    case T_CHAR: return 1;
    case T_SHORT:
    case T_INT: return 2;
    case T_LONG:
    case T_FLOAT: return 4;
    case T_DOUBLE:
    case T_LDOUBLE: return 8;
    case T_POINTER: return fe.ty.pointer_size;
    case T_STRUCT_B:
    case T_STRUCT_W: {
        const TypeBlock* d = t;
        while (d && !d->members && !d->complete && d->link && (d->tbtype & 0x03)) d = d->link;
        return d ? d->tbstsize : 0;
    }
    case T_ARRAY_B:
    case T_ARRAY_W:
    case T_ARRAY_L:
        // An array without a count is sized like a pointer. mk_aryty therefore gives such an array
        // a count before it uses it as an element.
        if (t->tbeleno == 0) return fe.ty.pointer_size;
        return static_cast<std::int64_t>(t->tbeleno) * t->tbelesz;
    default:
        fatal_here(fe, 4401);
    }
}

// The qualifiers belong to the pointer itself, not to what it points to. The reference to `inner`
// passes to the new block.
TypeBlock* mk_point(FeRun& fe, TypeBlock* inner, std::uint8_t quals) {
    return ty_make(fe, static_cast<std::uint8_t>(T_POINTER | (quals & 0x03)), inner);
}

namespace {

// For structures and arrays the class decides, not the size: a structure of four chars has size 4
// but may start at an odd offset.
bool word_aligned(FeRun& fe, const TypeBlock* t) {
    std::uint8_t c = cls_of(t->tbtype);
    if (is_struct_class(c)) return c == T_STRUCT_W;
    if (is_array_class(c)) return c == T_ARRAY_W || c == T_ARRAY_L;
    // These two tests must stay ahead of ty_sizeof, which stops on function types and void.
    if (c == T_FUNCTION || c == T_INTERRUPT) return true;
    if (c == T_VOID) return false;
    return ty_sizeof(fe, t) >= 2;
}

} // namespace

// Makes an array level over element. A function or void element is reported and replaced by int,
// so parsing can go on; too many dimensions or too many bytes are fatal.
TypeBlock* mk_aryty(FeRun& fe, TypeBlock* element, std::int32_t count) {
    std::uint8_t ec = cls_of(element->tbtype);
    if (ec == T_FUNCTION || ec == T_INTERRUPT) {
        fe_msg_here(fe, 2107);
        element = ty_basic(fe, T_INT);
        ec = T_INT;
    } else if (ec == T_VOID) {
        fe_msg_here(fe, 2142);
        element = ty_basic(fe, T_INT);
        ec = T_INT;
    }
    std::uint8_t dims = 1;
    if (is_array_class(ec)) {
        if (element->tbeleno == 0) {
            fe_msg_here(fe, 2127);
            // Changes the inner array itself. With count 0 its size would be taken as that of a
            // pointer, and the outer array would be sized wrongly.
            element->tbeleno = 1;
        }
        dims = static_cast<std::uint8_t>(element->tbdmno + 1);
        if (dims > 6) fatal_here(fe, 3024);
    }
    std::int64_t esize = 0;
    esize = ty_sizeof(fe, element);
    std::uint8_t cls;
    // The class records alignment and element width. Structures pass on their own alignment and
    // inner arrays their class, so an array of int arrays is T_ARRAY_W at each level; other
    // elements go by size.
    if (is_struct_class(ec)) cls = ec == T_STRUCT_W ? T_ARRAY_W : T_ARRAY_B;
    else if (is_array_class(ec)) cls = ec;
    else if (esize <= 1) cls = T_ARRAY_B;
    else if (esize == 2) cls = T_ARRAY_W;
    else cls = T_ARRAY_L;
    // Qualifiers of the element show on the array as well, so an array of const int is const in
    // its own type byte.
    cls = static_cast<std::uint8_t>(cls | (element->tbtype & 0x03));
    // The product is taken in 64 bits, so a large count cannot wrap to a small size. A count of 0
    // passes and stands for an array without a count.
    if (count < 0 || static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(esize) > ty_max_object(fe))
        fatal_here(fe, 3031);
    TypeBlock* t = ty_make(fe, cls, element);
    t->tbeleno = count;
    t->tbelesz = static_cast<std::int32_t>(esize);
    t->tbdmno = dims;
    return t;
}

// A function or array as result type is only reported, and the type is built all the same. The
// parameter list now belongs to the block and is freed by ty_release.
TypeBlock* mk_prtty(FeRun& fe, TypeBlock* result, ProtoArg* params, int count, bool prototype, bool ellipsis) {
    std::uint8_t rc = cls_of(result->tbtype);
    if (rc == T_FUNCTION || rc == T_INTERRUPT) fe_msg_here(fe, 2125);
    else if (is_array_class(rc)) fe_msg_here(fe, 2108);
    TypeBlock* t = ty_make(fe, T_FUNCTION, result);
    t->params = params;
    t->tbargno = static_cast<std::uint8_t>(count);
    t->tbpargno = prototype ? static_cast<std::uint8_t>(count) : 0;
    // 0 means no prototype, 1 a prototype, 3 a prototype with an ellipsis; without a prototype the
    // ellipsis is ignored.
    t->tbfunflg = prototype ? (ellipsis ? 3 : 1) : 0;
    return t;
}

// Bits in a bit-field unit of this type; 0 means the type cannot hold bit fields, which is so for
// long.
int intTYPE(std::uint8_t ntype) {
    std::uint8_t c = cls_of(ntype);
    if (c == T_CHAR) return 8;
    if (c == T_SHORT || c == T_INT) return 16;
    return 0;
}

// Common type of two arithmetic operands, without qualifiers. Taking the larger value works
// because the type codes rise with rank; the pair of unsigned short and int is picked out first,
// since the larger code alone would give signed int.
std::uint8_t ty_promote(std::uint8_t a, std::uint8_t b) {
    a &= static_cast<std::uint8_t>(~0x03);
    b &= static_cast<std::uint8_t>(~0x03);
    std::uint8_t r;
    if ((a == (T_SHORT | T_UNSIGNED) && b == T_INT) || (b == (T_SHORT | T_UNSIGNED) && a == T_INT))
        r = T_INT | T_UNSIGNED;
    else
        r = a > b ? a : b;
    if (r < (T_SHORT | T_UNSIGNED)) r = T_INT;
    else if (r == (T_SHORT | T_UNSIGNED)) r = T_INT | T_UNSIGNED;
    return r;
}

// Promotion for one value on its own: float becomes double, char and short become int. Types that
// need no change come back with their qualifiers.
std::uint8_t ty_default_promotion(std::uint8_t ntype) {
    std::uint8_t c = ntype & 0xFC;
    if (cls_of(c) == T_FLOAT) return T_DOUBLE;
    if (c <= T_SHORT) return T_INT;
    if (c == (T_SHORT | T_UNSIGNED)) return T_INT | T_UNSIGNED;
    return ntype;
}

TypeBlock* ty_received(FeRun& fe, TypeBlock* declared) {
    TypeBlock* promoted = ty_basic(fe, ty_default_promotion(declared->tbtype));
    // The promoted type is used only if it changes the size: char becomes int and float double,
    // while short keeps its declared type because int also has 2 bytes. Pointers and higher
    // classes return before a size is taken.
    if (cls_of(declared->tbtype) >= T_POINTER || ty_sizeof(fe, promoted) == ty_sizeof(fe, declared)) return declared;
    return promoted;
}

// ---------------------------------------------------------------- layout

void st_begin(FeRun& fe, StructLayout& s, bool is_union) {
    // Starts a fresh layout; mk_member then adds members in order and st_close fixes the size. The
    // class begins as byte-aligned, and the first word-aligned member raises it for good.
    s = StructLayout{};
    s.is_union = is_union;
    s.type = ty_new_block(fe);
    s.type->tbflag = is_union ? 12 : 8;
    s.type->tbtype = T_STRUCT_B;
}

namespace {

// Rounds an odd offset up to the next even one, 1 to 2. A step past the limit is only noted here
// and becomes fatal in st_close.
void align(FeRun& fe, StructLayout& s) {
    if (s.offset & 1) {
        if (s.offset + 1 > ty_max_object(fe)) s.overflow = true;
        ++s.offset;
    }
}

void mark_word(StructLayout& s) { s.type->tbtype = T_STRUCT_W; }

void append(StructLayout& s, Member* m) {
    if (!s.last) s.type->members = m;
    else s.last->next = m;
    s.last = m;
}

// Checks a bit field; returns the width to use, or -1 to lay it out as an
// ordinary member.
int check_bits(FeRun& fe, const TypeBlock* type, int width, bool named) {
    if (width < 0) {
        fe_msg_here(fe, 2104);
        return -1;
    }
    std::uint8_t t = type->tbtype;
    // An enum block carries a char or int type byte, so intTYPE alone would let it through; the
    // flag of a block that is not basic tells it apart.
    bool is_enum = !type->basic && (type->tbflag & 0x0C) == 4;
    int unit = intTYPE(t);
    if (unit == 0 || is_enum) {
        fe_msg_here(fe, 2112);
        return -1;
    }
    if (width > unit) {
        fe_msg_here(fe, 2113);
        return -1;
    }
    if (width == 0 && named) {
        fe_msg_here(fe, 2122);
        return -1;
    }
    return width;
}

} // namespace

// Places one member and moves s.offset on. While a bit-field unit is open, offset stays at the
// start of that unit and unit_used counts the bits taken. A repeated name is reported once, but
// the member is still added.
void mk_member(FeRun& fe, StructLayout& s, const std::string& name, TypeBlock* type, int width, bool named) {
    for (Member* m = s.type->members; m; m = m->next)
        if (named && !name.empty() && m->name == name) {
            fe_msg_here(fe, 2114);
            break;
        }
    bool bitfield = width != kNoBits;
    int w = bitfield ? check_bits(fe, type, width, named) : -1;
    Member* m = ty_new_member(fe);
    m->name = name;
    m->type = type;
    // The member holds its own reference, given up when the structure is released; the caller
    // keeps the one it had.
    ty_share(type);
    m->stfileno = static_cast<std::uint16_t>(fe.lx.cur.file);
    m->stlineno = fe.lx.cur.line;
    m->stlistno = fe.lx.cur.list;
    std::int64_t size = ty_sizeof(fe, type);
    bool word = word_aligned(fe, type);
    if (s.is_union) {
        if (word) mark_word(s);
        if (bitfield && w >= 0) {
            m->stbitflg = 1;
            m->stbitsz = static_cast<std::uint8_t>(w);
        }
        // In a union the offset serves as the size of the largest member so far. A bit field
        // counts with the full size of its type.
        if (static_cast<std::uint32_t>(size) > s.offset) s.offset = static_cast<std::uint32_t>(size);
        append(s, m);
        return;
    }
    if (!bitfield || w < 0) {
        // An ordinary member cannot share an open unit, so the whole unit is skipped: after a
        // 4-bit int field at 0, a char goes to offset 2. unit_used may keep its old value, as
        // opening a unit clears it.
        if (s.unit_width) {
            s.offset += static_cast<std::uint32_t>(s.unit_width / 8);
            s.unit_width = 0;
        }
        if (word) {
            mark_word(s);
            align(fe, s);
        }
        m->ststroff = s.offset;
        // Added in 64 bits so the limit check sees the true sum. The overflow flag remembers the
        // result, since offset itself is cut to 32 bits.
        std::uint64_t next = static_cast<std::uint64_t>(s.offset) + static_cast<std::uint64_t>(size);
        if (next > ty_max_object(fe)) s.overflow = true;
        s.offset = static_cast<std::uint32_t>(next);
        append(s, m);
        return;
    }
    if (w == 0) {
        // An unnamed field of width 0 closes the open unit: the next bit
        // field starts a unit of its own.
        if (s.unit_width) {
            s.offset += static_cast<std::uint32_t>(s.unit_width / 8);
            s.unit_width = 0;
            s.unit_used = 0;
        }
        m->stbitflg = 1;
        m->ststroff = s.offset;
        append(s, m);
        return;
    }
    int u = static_cast<int>(8 * size);
    if (u == 16) mark_word(s);
    if (s.unit_width == 0) {
        if (u == 16) align(fe, s);
        s.unit_width = u;
        s.unit_used = 0;
    } else if (s.unit_width != u) {
        // A field of another unit size closes the open unit. After a char field at 0, an int field
        // moves to offset 1 and is then aligned to 2.
        s.offset += static_cast<std::uint32_t>(s.unit_width / 8);
        if (u == 16) align(fe, s);
        s.unit_width = u;
        s.unit_used = 0;
    }
    // A field never crosses a unit: 3 bits used and 14 wanted make 17, so the field starts the
    // next 16-bit unit. No alignment is needed, as the step is a whole unit.
    if (s.unit_used + w > u) {
        s.offset += static_cast<std::uint32_t>(u / 8);
        s.unit_used = 0;
    }
    m->stbitflg = 1;
    m->stbitoff = static_cast<std::uint8_t>(s.unit_used);
    m->stbitsz = static_cast<std::uint8_t>(w);
    m->ststroff = s.offset;
    s.unit_used += w;
    // A full unit is closed at once, with offset already past it, so neither the next member nor
    // st_close adds it a second time.
    if (s.unit_used == u) {
        s.offset += static_cast<std::uint32_t>(u / 8);
        s.unit_width = 0;
        s.unit_used = 0;
    }
    append(s, m);
}

// Fixes the size and marks the type complete. Call it once, after the last member; on a stop the
// type stays incomplete and still belongs to the caller.
void st_close(FeRun& fe, StructLayout& s) {
    if (s.unit_width) {
        s.offset += static_cast<std::uint32_t>(s.unit_width / 8);
        s.unit_width = 0;
    }
    std::uint64_t size = s.offset;
    // A word-aligned structure gets an even size, 5 becoming 6, so that each element of an array
    // of them stays aligned. A byte-aligned one may keep an odd size.
    if (s.type->tbtype == T_STRUCT_W && (size & 1)) ++size;
    // A structure or union of no bytes (no members, or only unnamed bit
    // fields of width 0) has no size the target can hold either.
    if (size > ty_max_object(fe) || s.overflow || size == 0) fatal_here(fe, 3031);
    s.type->tbstsize = static_cast<std::uint32_t>(size);
    s.type->complete = true;
    // A qualified use made while the structure was incomplete (`struct T;
    // const struct T *p;`, or a member `const struct T *` inside T itself)
    // copied the class of the time, QUALIFY(Byte) until a word-aligned member
    // is laid out. Each such use takes the completed class, keeping its
    // qualifier bits, so that it is the structure's own type for every
    // comparison (pointer assignment, argument, return, redeclaration) and
    // in the tree.
    if (s.type->qualified_early) {
        const TypeBlock* d = s.type;
        // Looks at all blocks of the run, which is why qualified_early guards it. A const use made
        // as 0x61 becomes 0x69 when the structure ends up as 0x68.
        for (TypeBlock* b : fe.ty.blocks.all)
            if (b != d && !b->basic && is_struct_class(cls_of(b->tbtype)) && (b->tbtype & 0x03) && ty_descriptor(b) == d)
                b->tbtype = static_cast<std::uint8_t>(cls_of(d->tbtype) | (b->tbtype & 0x07));
        s.type->qualified_early = false;
    }
}

} // namespace front
