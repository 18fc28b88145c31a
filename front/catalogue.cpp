// Semantic actions of declarations and the symbol catalogue: storage kinds,
// symbol numbers, internal labels, redeclaration checks, block scopes and
// the moments their il_sym records are written.
#include "front/catalogue.h"

#include "front/debug_info.h"
#include "front/expr.h"
#include "front/il.h"
#include "front/state_reset.h"

#include <map>
#include "front/parser.h"
#include "front/pragma.h"
#include "front/run.h"

namespace front {

namespace {


// Reports at the current position and ends the run through fe_stop, so callers need no recovery
// path after it.
[[noreturn]] void fatal(FeRun& fe, int number) {
    fe_msg_here(fe, number);
    fe_stop(4);
}

void set_pos(SymEntry* e, const NamePos& n) {
    e->vtfileno = static_cast<std::uint16_t>(n.file);
    e->vtlineno = n.line;
    e->vtlistno = n.list;
}

void msg_at(FeRun& fe, const NamePos& n, int number, const char* arg = nullptr) { report_msg(fe, n.file, n.line, number, arg); }

// The name class goes into vtnamec: 1 for objects and defined functions, 2 for functions only
// declared, 3 for tags, 4 for enumerators, 5 for typedefs. Callers that pass `numbered` as false
// must set vrsymtno themselves, because their entry shares the number of another one. The block
// level is read here, so fe.cat.scopes has to be right before the call.
SymEntry* enter(FeRun& fe, int kind, const NamePos& n, int cls, bool numbered) {
    int len = static_cast<int>(n.name.size());
    SymEntry* e = sy_enter(fe, sy_hash(n.name.data(), len), kind, n.name.data(), len, numbered ? cls : 0);
    e->vtnamec = static_cast<std::uint8_t>(cls);
    e->vtblokl = static_cast<std::uint8_t>(fe_block_level(fe));
    e->sec1 = fe_current_section(fe);
    set_pos(e, n);
    return e;
}

// The low three bits of tbtype are masked off because they do not select the type class. A null
// type counts as no function.
bool is_func(const TypeBlock* t) {
    return t && ((t->tbtype & 0xF8) == T_FUNCTION || (t->tbtype & 0xF8) == T_INTERRUPT);
}

// The first entry of a name; the others follow in chain order through
// `next`. The searches below only read the chain.
SymEntry* first_entry(FeRun& fe, const std::string& name) {
    NameRec* r = sy_find_name(fe, name);
    return r ? r->chain : nullptr;
}

// Tags have a name space of their own and are skipped. Flag 0x02 marks a provisional entry left by
// a block-level extern; it is found only with include_hidden.
SymEntry* find_global_ordinary(FeRun& fe, const std::string& name, bool include_hidden) {
    for (SymEntry* e = first_entry(fe, name); e; e = e->next) {
        if (e->vtidcode != kGlobal || e->vtnamec == 3) continue;
        if (!include_hidden && (e->vrflag2 & 0x02)) continue;
        return e;
    }
    return nullptr;
}

// The level must match exactly: a declaration in an enclosing block is hidden by a new one, not
// repeated by it.
SymEntry* find_local_ordinary_at(FeRun& fe, const std::string& name, int level) {
    for (SymEntry* e = first_entry(fe, name); e; e = e->next)
        if (e->vtidcode == kLocal && e->vtnamec != 3 && e->vtblokl == level) return e;
    return nullptr;
}

bool compat_level(FeRun& fe, const TypeBlock* a, const TypeBlock* b, bool protf);

// Walks two type chains in step, one compat_level per link. Bit 1 of tbflag tells whether a
// further link follows, and basic blocks end the chain. Both chains must end at the same depth, so
// a pointer to int never matches an int.
bool compat_chain(FeRun& fe, const TypeBlock* a, const TypeBlock* b, bool protf) {
    while (a && b) {
        if (!compat_level(fe, a, b, protf)) return false;
        bool fa = !a->basic && (a->tbflag & 1), fb = !b->basic && (b->tbflag & 1);
        if (fa != fb) return false;
        if (!fa) return true;
        a = a->link;
        b = b->link;
    }
    // At least one chain has run out here, so this is true only when both ended together.
    return a == b || (a && b);
}

bool params_compat(FeRun& fe, const TypeBlock* a, const TypeBlock* b) {
    if (a->tbpargno != b->tbpargno) return false;
    const ProtoArg* p = a->params;
    const ProtoArg* q = b->params;
    for (; p && q; p = p->next, q = q->next)
        if (!compat_chain(fe, p->type, q->type, false)) return false;
    return !p && !q;
}

// Recognises the list of f(void): exactly one parameter, whose type is void. An empty list f() has
// no parameter record and gives false.
bool is_void_list(const TypeBlock* f) {
    return f->params && !f->params->next && f->params->type && (f->params->type->tbtype & 0xF8) == T_VOID;
}

// Compares a single link of two types; compat_chain moves on to the next one. With protf, `a` is
// the earlier declaration and `b` the definition, and the two may not be swapped, since only `a`
// is asked whether it has a prototype that must be met.
bool compat_level(FeRun& fe, const TypeBlock* a, const TypeBlock* b, bool protf) {
    if (a->tbtype != b->tbtype) return false;
    int ka = a->basic ? 0 : (a->tbflag & 0x0C), kb = b->basic ? 0 : (b->tbflag & 0x0C);
    if (ka != kb) return false;
    std::uint8_t c = a->tbtype & 0xF8;
    if (c == T_FUNCTION || c == T_INTERRUPT) {
        if (!protf) {
            if ((a->tbfunflg & 3) != (b->tbfunflg & 3)) return false;
            if (a->tbfunflg & 1) return params_compat(fe, a, b);
            return true;
        }
        bool a_proto = (a->tbfunflg & 1) != 0;
        // Parameters are compared only if the declaration has a prototype that says something
        // about them. For f(void) followed by a definition f() {} with no arguments, this is false
        // and the two agree; a definition f(a) makes it true and the lists are checked.
        bool need = (a_proto && !is_void_list(a)) ||
                    (a_proto && is_void_list(a) && (b->tbargno > 0 || (b->tbfunflg & 2)) && !is_void_list(b));
        if (!need) return true;
        if (a->tbargno != b->tbargno || (a->tbfunflg & 2) != (b->tbfunflg & 2)) return false;
        // A char or float parameter of an old-style definition arrives
        // promoted, as callers without the prototype pass it (ty_received):
        // the prototype must give the type it arrives in.
        const bool promoted = !(b->tbfunflg & 1);
        const ProtoArg* p = a->params;
        const ProtoArg* q = b->params;
        for (; p && q; p = p->next, q = q->next)
            if (p->type && q->type && !compat_chain(fe, p->type, promoted ? ty_received(fe, q->type) : q->type, false))
                return false;
        return true;
    }
    // Structures are the same type only if they share one descriptor; equal members are not
    // enough.
    if (c == T_STRUCT_B || c == T_STRUCT_W) return ty_descriptor(a) == ty_descriptor(b);
    if (c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L) {
        if (a->tbelesz != b->tbelesz) return false;
        // A definition must repeat the bound exactly. In a redeclaration a bound of 0 means not
        // given, so a[] agrees with a[10], while a[5] and a[10] do not agree.
        if (protf) return a->tbeleno == b->tbeleno;
        return a->tbeleno == b->tbeleno || a->tbeleno == 0 || b->tbeleno == 0;
    }
    if (ka == 4) return ty_descriptor(a) == ty_descriptor(b);
    return true;
}

// Sets the storage kind in vrmode: 1 global definition, 2 extern, 3 file-level static, 4 static in
// a block, 5 automatic, 6 register. The static kinds also take an internal label. Register is
// tested first and so wins over the other class bits.
void set_kind(FeRun& fe, SymEntry* e, int cls) {
    int level = fe_block_level(fe);
    if (cls & SC_REGISTER) e->vrmode = 6;
    else if (cls & SC_STATIC) {
        e->vrmode = level > 0 ? 4 : 3;
        e->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
    } else if (cls & SC_EXTERN) e->vrmode = 2;
    else e->vrmode = level > 0 ? 5 : 1;
}

// After a message the object is given type int, so that the declaration still yields an entry with
// a complete type.
TypeBlock* checked_object_type(FeRun& fe, TypeBlock* type, const NamePos& n) {
    std::uint8_t c = type->tbtype & 0xF8;
    if ((c == T_STRUCT_B || c == T_STRUCT_W) && !ty_descriptor(type)->complete) {
        msg_at(fe, n, 2105);
        return ty_basic(fe, T_INT);
    }
    if (c == T_VOID) {
        msg_at(fe, n, 2142);
        return ty_basic(fe, T_INT);
    }
    return type;
}

} // namespace

bool ty_compat_redecl(FeRun& fe, const TypeBlock* a, const TypeBlock* b) { return compat_chain(fe, a, b, false); }

namespace {

bool is_array_type(const TypeBlock* t) {
    std::uint8_t c = t->tbtype & 0xF8;
    return c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L;
}

} // namespace

// Returns 1 after message 1000 when a pointer is given a value of an incompatible pointer type,
// and 0 otherwise. Cases it does not judge, such as a target that is no pointer, a null type or
// void on either side, also give 0.
int sm_itype(FeRun& fe, const TypeBlock* target, const TypeBlock* value) {
    if (!target || !value || target->basic || (target->tbtype & 0xF8) != T_POINTER) return 0;
    // At the top level an array or a function meets the pointer: the
    // pointer's target is compared with the element or the function.
    const TypeBlock* to = target->link;
    const TypeBlock* from;
    std::uint8_t vc = value->tbtype & 0xF8;
    if (vc == T_POINTER || is_array_type(value)) from = value->basic ? nullptr : value->link;
    else if (vc == T_FUNCTION || vc == T_INTERRUPT) from = value;
    else return 0;
    if (!to || !from) return 0;
    if ((to->tbtype & 0xF8) == T_VOID || (from->tbtype & 0xF8) == T_VOID) return 0;
    // The same compatibility as an assignment of the value (a function is
    // seen as a pointer to it there).
    if (ty_pointer_compatible(fe, const_cast<TypeBlock*>(target), const_cast<TypeBlock*>(value))) return 0;
    fe_msg_here(fe, 1000);
    return 1;
}

bool ty_compat_protf(FeRun& fe, const TypeBlock* decl, const TypeBlock* def) { return compat_chain(fe, decl, def, true); }

// The pending function counts as one level, so parameters entered before the body is opened are
// already at level 1. Opening the body clears the pending flag and adds one scope, which leaves
// the level at 1.
int fe_block_level(FeRun& fe) { return static_cast<int>(fe.cat.scopes.size()) + (fe.cat.function_pending ? 1 : 0); }
int fe_new_generated_number(FeRun& fe) { return sy_new_secondary_number(fe); }
std::uint32_t fe_label_counter(FeRun& fe) { return fe.cat.label_counter; }

// Labels are stored in the 16-bit vrintrno, so the counter must not pass 65535; the request after
// that ends the run with 3016. With sym at 1 the other bound is 99328, so the 16-bit limit is met
// first.
int fe_new_label(FeRun& fe) {
    int sym = fe.opt.sym > 0 ? fe.opt.sym : 1;
    if (fe.cat.label_counter + 1 > static_cast<std::uint32_t>(sym) * 99328u || fe.cat.label_counter + 1 > 0xFFFF) fatal(fe, 3016);
    return static_cast<int>(++fe.cat.label_counter);
}

SymEntry* current_function(FeRun& fe) { return fe.cat.function; }

SymEntry* find_tag(FeRun& fe, const std::string& name) {
    for (SymEntry* e = first_entry(fe, name); e; e = e->next)
        if ((e->vtidcode == kLocal || e->vtidcode == kGlobal) && e->vtnamec == 3) return e;
    return nullptr;
}

// Returns the first usable entry in chain order, local or global. Provisional file-level entries
// are passed over, so a name declared extern inside one block does not become visible outside it.
SymEntry* find_ordinary(FeRun& fe, const std::string& name) {
    for (SymEntry* e = first_entry(fe, name); e; e = e->next) {
        if (e->vtidcode != kLocal && e->vtidcode != kGlobal) continue;
        if (e->vtnamec == 3) continue;
        if (e->vtidcode == kGlobal && (e->vrflag2 & 0x02)) continue;
        return e;
    }
    return nullptr;
}

// Enters an object and returns its entry, which may be an older one. At file level a repeated
// declaration is merged into the existing entry; in a block a repeat at the same level is an
// error; a block-level extern gets a local entry tied to a file-level one. On errors the old entry
// is returned, so callers still receive a symbol.
SymEntry* cat_sym(FeRun& fe, TypeBlock* type, int cls, const NamePos& n) {
    type = checked_object_type(fe, type, n);
    int level = fe_block_level(fe);
    if (level == 0) {
        SymEntry* old = find_global_ordinary(fe, n.name, false);
        if (old) {
            // An enumerator or a typedef name cannot be declared again as an object; the entry
            // stays as it was.
            if (old->vtnamec == 4 || old->vtnamec == 5) {
                msg_at(fe, n, 2114);
                return old;
            }
            if (is_func(old->type) != is_func(type) || !ty_compat_redecl(fe, old->type, type)) {
                msg_at(fe, n, 2136);
                return old;
            }
            old->vrflag2 &= static_cast<std::uint8_t>(~0x02);
            // An extern entry becomes a global definition (also when the
            // new declaration says static).
            if (old->vrmode == 2 && (cls == 0 || cls == SC_STATIC)) old->vrmode = 1;
            if (old->vrmode == 3 && old->vrintrno == 0) old->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
            // A declaration that defines the object places it in the
            // sections in force now.
            if (!(cls & SC_EXTERN)) pragma_define(fe, old);
            // A later declaration may complete an array bound.
            if (old->type && type && (old->type->tbtype & 0xE0) == 0x80 && old->type->tbeleno == 0) {
                ty_share(type);
                old->type = type;
            }
            return old;
        }
        // A block-level extern may have left a provisional entry. A file-level declaration that is
        // not static takes it over and makes it visible, keeping its symbol number, so that the
        // local entries made earlier still refer to the same symbol.
        SymEntry* prov = find_global_ordinary(fe, n.name, true);
        if (prov && (prov->vrflag2 & 0x02) && !(cls & SC_STATIC)) {
            if (!ty_compat_redecl(fe, prov->type, type)) msg_at(fe, n, 2136);
            prov->vrflag2 &= static_cast<std::uint8_t>(~0x02);
            prov->type = type;
            ty_share(type);
            if (prov->vrmode == 2 && cls == 0) prov->vrmode = 1;
            set_pos(prov, n);
            if (!(cls & SC_EXTERN)) pragma_define(fe, prov);
            return prov;
        }
        SymEntry* e = enter(fe, kGlobal, n, 1, true);
        e->type = type;
        ty_share(type);
        set_kind(fe, e, cls);
        pragma_apply(fe, e, false);
        return e;
    }
    if (!(cls & SC_EXTERN)) {
        // Parameters are entered at level 1, the level of the outermost block of the body, so in
        // f(int a) { int a; } the second `a` is reported here.
        if (find_local_ordinary_at(fe, n.name, level)) {
            msg_at(fe, n, 2114);
            return find_local_ordinary_at(fe, n.name, level);
        }
        SymEntry* e = enter(fe, kLocal, n, 1, true);
        e->type = type;
        ty_share(type);
        set_kind(fe, e, cls);
        // Only a static local is placed in a section; automatic and register variables are not.
        if (e->vrmode == 4) pragma_apply(fe, e, false);
        return e;
    }
    // A block-level extern.
    if (SymEntry* same = find_local_ordinary_at(fe, n.name, level)) {
        if (same->vrmode == 2) {
            if (!ty_compat_redecl(fe, same->type, type)) msg_at(fe, n, 2136);
        } else {
            msg_at(fe, n, 2114);
        }
        return same;
    }
    // Provisional entries are included, so that externs of one name in different blocks share a
    // single number. A type that differs from a visible entry gives 2136, one that differs from a
    // provisional entry gives 1018.
    SymEntry* global = find_global_ordinary(fe, n.name, true);
    std::uint16_t number;
    if (global && !(global->vrflag2 & 0x02)) {
        if (!ty_compat_redecl(fe, global->type, type)) msg_at(fe, n, 2136);
        number = global->vrsymtno;
    } else if (global) {
        if (!ty_compat_redecl(fe, global->type, type)) msg_at(fe, n, 1018);
        number = global->vrsymtno;
    } else {
        number = static_cast<std::uint16_t>(sy_new_number(fe));
        // The provisional file-level entry of the pair.
        int save_levels = 0;
        // The global half must be entered as if at file level, although a block is open. The
        // scopes and the pending flag are put aside for the call to enter and restored before the
        // local half is made, which needs the real level.
        std::vector<CatalogueScope> saved;
        saved.swap(fe.cat.scopes);
        bool pending = fe.cat.function_pending;
        fe.cat.function_pending = false;
        global = enter(fe, kGlobal, n, 1, false);
        fe.cat.scopes.swap(saved);
        fe.cat.function_pending = pending;
        (void)save_levels;
        global->vrsymtno = number;
        global->vrflag2 |= 0x02;
        global->vrmode = 2;
        global->vtblokl = 0;
        global->type = type;
        ty_share(type);
        pragma_apply(fe, global, false);
    }
    SymEntry* e = enter(fe, kLocal, n, 1, false);
    e->vrsymtno = number;
    e->vrmode = 2;
    // Flag 0x01 marks the local half of a pair. No record is written for it; when its block
    // closes, its use is passed on to `pair`.
    e->vrflag2 |= 0x01;
    e->pair = global;
    e->type = type;
    ty_share(type);
    return e;
}

// Enters a function declaration without a body. Whatever the level, there is one file-level entry
// per function; a declaration in a block adds a local entry with the same number. Unsuitable
// storage classes are reported and then treated as extern.
SymEntry* cat_prot(FeRun& fe, TypeBlock* type, int cls, const NamePos& n) {
    int level = fe_block_level(fe);
    if (level > 0 && (cls & ~SC_EXTERN)) {
        msg_at(fe, n, 2109);
        cls = SC_EXTERN;
    }
    if (level == 0 && (cls & (SC_AUTO | SC_REGISTER))) {
        msg_at(fe, n, 2110);
        cls = SC_EXTERN;
    }
    SymEntry* old = find_global_ordinary(fe, n.name, true);
    if (old) {
        if (!is_func(old->type)) {
            msg_at(fe, n, 2136);
            return old;
        }
        if (!ty_compat_redecl(fe, old->type, type)) {
            msg_at(fe, n, 2118, n.name.c_str());
            return old;
        }
        if ((type->tbfunflg & 1) && !(old->type->tbfunflg & 1)) {
            ty_share(type);
            old->type = type;
        }
        if (level > 0) {
            SymEntry* e = enter(fe, kLocal, n, 2, false);
            e->vrsymtno = old->vrsymtno;
            e->vrmode = 2;
            e->vrflag2 |= 0x01;
            e->pair = old;
            e->type = type;
            ty_share(type);
            return e;
        }
        return old;
    }
    // The first declaration goes to file level even from inside a block, with the scopes put aside
    // as in cat_sym. Flag 0x02 is not set here, so the function stays known after the block ends.
    std::vector<CatalogueScope> saved;
    saved.swap(fe.cat.scopes);
    bool pending = fe.cat.function_pending;
    fe.cat.function_pending = false;
    SymEntry* e = enter(fe, kGlobal, n, 2, true);
    fe.cat.scopes.swap(saved);
    fe.cat.function_pending = pending;
    e->type = type;
    ty_share(type);
    e->vrflag |= 0x04;
    if (level == 0 && (cls & SC_STATIC)) {
        e->vrmode = 3;
        e->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
    } else {
        e->vrmode = 2;
    }
    pragma_apply(fe, e, true);
    if (level > 0) {
        SymEntry* l = enter(fe, kLocal, n, 2, false);
        l->vrsymtno = e->vrsymtno;
        l->vrmode = 2;
        l->vrflag2 |= 0x01;
        l->pair = e;
        l->type = type;
        ty_share(type);
        return l;
    }
    return e;
}

// Enters a function definition and makes it the current function, including after an error, so
// that the body that follows has an entry to belong to. The 513th definition ends the run with
// 3012.
SymEntry* cat_func(FeRun& fe, TypeBlock* type, int cls, const NamePos& n) {
    if (++fe.cat.definitions > 512) fatal(fe, 3012);
    if (const TypeBlock* r = type->link) {
        std::uint8_t c = r->tbtype & 0xF8;
        if ((c == T_STRUCT_B || c == T_STRUCT_W) && !ty_descriptor(r)->complete) msg_at(fe, n, 2105);
    }
    SymEntry* old = find_global_ordinary(fe, n.name, true);
    if (old) {
        // Class 1 means that the name already has a definition, or is an object.
        if (!is_func(old->type) || old->vtnamec == 1) {
            msg_at(fe, n, 2136);
        } else {
            old->vtnamec = 1;
            old->vrflag2 &= static_cast<std::uint8_t>(~0x02);
            // Only an extern entry turns into a global definition. One declared static keeps kind
            // 3 and its internal label, even if the definition does not repeat the word static.
            if (old->vrmode == 2) old->vrmode = 1;
            if (old->vrmode == 3 && old->vrintrno == 0) old->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
            // An earlier declaration as an interrupt function carries over to the definition; the
            // low three bits of the type are kept.
            if ((old->type->tbtype & 0xF8) == T_INTERRUPT)
                type->tbtype = static_cast<std::uint8_t>(T_INTERRUPT | (type->tbtype & 7));
            if ((old->type->tbtype & 0xF8) != T_INTERRUPT && !ty_compat_protf(fe, old->type, type)) {
                msg_at(fe, n, 2118, n.name.c_str());
                old->type->tbpargno = 0;
            }
            // For a declaration f(void) and a definition f() {}, the declared type stays in the
            // entry, because the definition's own type has no prototype and would lose the
            // information that no arguments are taken.
            bool keep_decl = is_void_list(old->type) && type->tbargno == 0 && !(type->tbfunflg & 1);
            if (!keep_decl) {
                if ((old->type->tbtype & 0xF8) == T_INTERRUPT) type->tbtype = static_cast<std::uint8_t>(T_INTERRUPT | (type->tbtype & 7));
                ty_share(type);
                old->type = type;
            }
            set_pos(old, n);
            pragma_define(fe, old);
        }
        fe.cat.function = old;
        return old;
    }
    SymEntry* e = enter(fe, kGlobal, n, 1, true);
    e->type = type;
    ty_share(type);
    if (cls & SC_STATIC) {
        e->vrmode = 3;
        e->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
    } else {
        e->vrmode = 1;
    }
    pragma_apply(fe, e, true);
    fe.cat.function = e;
    return e;
}

SymEntry* cat_tpdef(FeRun& fe, TypeBlock* type, const NamePos& n) {
    int level = fe_block_level(fe);
    SymEntry* dup = level == 0 ? find_global_ordinary(fe, n.name, false) : find_local_ordinary_at(fe, n.name, level);
    if (dup) msg_at(fe, n, 2114);
    SymEntry* e = enter(fe, level == 0 ? kGlobal : kLocal, n, 5, true);
    e->type = type;
    ty_share(type);
    return e;
}

namespace {
}

// Makes an eight-character name from a running counter, lowest digit first: 1 gives 10000000 and
// 12 gives 21000000. It begins with a digit, so it cannot clash with an identifier in the source.
std::string mk_dnm(FeRun& fe) {
    int v = ++fe.cat.generated;
    std::string s;
    for (int i = 0; i < 8; ++i) {
        s += static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return s;
}

// Enters an object that has no name in the source. It is static at any level and is reached
// through its internal label; its position is that of the current token.
SymEntry* cat_dsym(FeRun& fe, TypeBlock* type) {
    NamePos name;
    name.name = mk_dnm(fe);
    name.file = fe.lx.cur.file;
    name.line = fe.lx.cur.line;
    name.list = fe.lx.cur.list;
    int level = fe_block_level(fe);
    SymEntry* e = enter(fe, level == 0 ? kGlobal : kLocal, name, 1, true);
    e->type = type;
    ty_share(type);
    e->vrmode = level == 0 ? 3 : 4;
    e->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
    e->vtdoutf = 0;
    return e;
}

// A null `n` means a tag without a name: it gets a generated one and flag 0x08. For tags vrintrno
// holds `kind`, not a label. Entry and descriptor point to each other. Repeated tags are not
// checked for here, so callers have to use find_tag first where that matters.
SymEntry* cat_tag(FeRun& fe, TypeBlock* desc, const NamePos* n, int kind) {
    NamePos name;
    bool gen = !n;
    if (n) name = *n;
    else {
        name.name = mk_dnm(fe);
        name.file = fe.lx.cur.file;
        name.line = fe.lx.cur.line;
        name.list = fe.lx.cur.list;
    }
    int level = fe_block_level(fe);
    SymEntry* e = enter(fe, level == 0 ? kGlobal : kLocal, name, 3, true);
    e->vrintrno = static_cast<std::uint16_t>(kind);
    e->vrflag = gen ? 0x08 : 0;
    e->type = desc;
    desc->tbsymptr = e;
    return e;
}

namespace {
}

// Uses find, so asking about an unknown enumeration leaves the map unchanged and gives an empty
// list.
std::vector<SymEntry*> catalogue_enumerators(FeRun& fe, const TypeBlock* en) {
    auto it = fe.cat.enumerators.find(en);
    return it == fe.cat.enumerators.end() ? std::vector<SymEntry*>() : it->second;
}

SymEntry* cat_enum(FeRun& fe, TypeBlock* enumeration, const NamePos& n, std::int32_t value) {
    int level = fe_block_level(fe);
    SymEntry* dup = level == 0 ? find_global_ordinary(fe, n.name, false) : find_local_ordinary_at(fe, n.name, level);
    if (dup && (level > 0 || dup->vtblokl == 0)) msg_at(fe, n, 2114);
    SymEntry* e = enter(fe, level == 0 ? kGlobal : kLocal, n, 4, true);
    e->type = enumeration;
    e->enum_value = value;
    // The list is keyed by the address of the type block and keeps the order of declaration.
    fe.cat.enumerators[enumeration].push_back(e);
    return e;
}

SymEntry* cat_param(FeRun& fe, ProtoArg* p, bool reg, const NamePos& n) {
    SymEntry* e = enter(fe, kLocal, n, 1, true);
    // Parameters belong to level 1 whatever level is in force when they are entered. Kind 7 is a
    // plain parameter and 8 a register one.
    e->vtblokl = 1;
    e->vrmode = reg ? 8 : 7;
    e->type = p->type ? p->type : ty_basic(fe, T_INT);
    ty_share(e->type);
    p->ptsymep = e;
    return e;
}

// Makes two entries for a parameter that arrives in another type than it was declared with, such
// as a float of an old-style definition. The first, kind 7, describes the value as received and is
// linked to the ProtoArg; the second has the declared type, is an ordinary automatic or register
// variable, and is returned.
SymEntry* cat_received_param(FeRun& fe, ProtoArg* p, TypeBlock* received, bool reg, const NamePos& n) {
    SymEntry* e = enter(fe, kLocal, n, 1, true);
    e->vtblokl = 1;
    e->vrmode = 7;
    e->type = received;
    ty_share(received);
    p->ptsymep = e;
    SymEntry* v = enter(fe, kLocal, n, 1, true);
    v->vtblokl = 1;
    v->vrmode = reg ? 6 : 5;
    v->type = p->type;
    ty_share(v->type);
    return v;
}

// Must run before the parameters are entered: the mark taken here lets the closing of the body
// remove them together with its own locals.
void begin_function_scope(FeRun& fe, SymEntry* function) {
    fe.cat.function = function;
    fe.cat.function_mark = sy_local_top(fe);
    fe.cat.function_pending = true;
}

int cat_open_block(FeRun& fe) {
    int number = sy_new_number(fe);
    CatalogueScope s;
    s.number = number;
    // The outermost block takes over the mark from begin_function_scope, so its range of locals
    // starts with the parameters.
    if (fe.cat.scopes.empty() && fe.cat.function_pending) {
        s.local_mark = fe.cat.function_mark;
        fe.cat.function_pending = false;
    } else {
        s.local_mark = sy_local_top(fe);
    }
    s.label_mark = sy_label_top(fe);
    if (!fe.cat.scopes.empty()) fe.cat.scopes.back().inner.push_back(number);
    fe.cat.scopes.push_back(s);
    return number;
}

// Closes the innermost block. The order matters: the block record is written while its variables
// still exist, then each local is written and unlinked, and only then is the table cut back to the
// mark.
void cat_close_block(FeRun& fe) {
    if (fe.cat.scopes.empty()) {
        fe_msg_here(fe, 4352);
        fe_stop(5);
    }
    CatalogueScope s = fe.cat.scopes.back();
    fe.cat.scopes.pop_back();
    std::vector<SymEntry*> vars;
    for (std::size_t i = s.local_mark; i < sy_local_top(fe); ++i) {
        SymEntry* e = sy_local_at(fe, i);
        if (!e->in_use || !e->name) continue;
        // Lists the variables of this block alone. The scope is already popped, so its level is
        // the remaining count plus one. Parameters of kinds 7 and 8 and extern entries are left
        // out.
        if ((e->vrmode == 4 || e->vrmode == 5 || e->vrmode == 6) && (e->vtnamec == 1 || e->vtnamec == 2) &&
            e->vtblokl == fe.cat.scopes.size() + 1)
            vars.push_back(e);
    }
    sym_write_block(fe, s.number, s.inner, vars);
    if (fe.cat.scopes.empty() && fe.cat.function) {
        if (!(fe.cat.function->vrflag2 & 1) && (fe.cat.function->vrmode == 1 || fe.cat.function->vrmode == 3))
            sym_write_record(fe, fe.cat.function);
        st_function_labels(fe);
    }
    for (std::size_t i = s.local_mark; i < sy_local_top(fe); ++i) {
        SymEntry* e = sy_local_at(fe, i);
        if (!e->name) continue;
        // The local half of an extern is about to vanish, so its use is noted on the file-level
        // entry; sy_write_all writes an extern only if it was referenced.
        if (e->vrmode >= 1 && e->vrmode <= 3 && e->pair && e->referenced) e->pair->referenced = true;
        if ((e->vtnamec == 1 || e->vtnamec == 2) && !(e->vrflag2 & 1) && e->vrmode != 2) sym_write_record(fe, e);
        sy_unlink(fe, e);
    }
    sy_local_reset(fe, s.local_mark);
    // Labels belong to the whole function (a goto in an inner block may
    // name a label defined after the block): their entries go only with
    // the function's outermost block.
    if (fe.cat.scopes.empty()) sy_label_reset(fe, s.label_mark);
    // Cleared last, because the steps above still need the function.
    if (fe.cat.scopes.empty()) fe.cat.function = nullptr;
}

// Writes the file-level records at the end. Tags, enumerators and typedefs are skipped, a static
// function declared but never defined gives 2143 instead of a record, and an extern that was not
// used is dropped.
void sy_write_all(FeRun& fe) {
    for (SymEntry* e : sy_globals(fe)) {
        if (!e->name || e->vtnamec >= 3 || (e->vrflag2 & 1)) continue;
        if (e->vtnamec == 2 && e->vrmode == 3) {
            report_msg(fe, e->vtfileno, 0, 2143, nullptr);
            continue;
        }
        if (e->referenced || e->vrmode != 2) sym_write_record(fe, e);
    }
}

} // namespace front
