// The declaration parser: the translation unit, external definitions,
// declaration specifiers, declarators, structure, union and enumeration
// specifiers, parameter lists, and error recovery.
#include "front/catalogue.h"
#include "front/debug_info.h"
#include "front/expr.h"
#include "front/il.h"
#include "front/inline_capture.h"
#include "front/parser.h"
#include "front/state_reset.h"
#include "front/types.h"
#include "front/run.h"

#include <algorithm>

namespace front {

namespace {

// Type-specifier bits.
constexpr int TS_CHAR = 0x0001, TS_INT = 0x0002, TS_SHORT = 0x0004, TS_LONG = 0x0008, TS_SIGNED = 0x0010,
              TS_UNSIGNED = 0x0020, TS_FLOAT = 0x0040, TS_DOUBLE = 0x0080, TS_CONST = 0x0100,
              TS_VOLATILE = 0x0200, TS_VOID = 0x0400, TS_STRUCT = 0x0800, TS_UNION = 0x1000, TS_ENUM = 0x2000,
              TS_TYPEDEF = 0x4000;

// A row matches when the specifier bits, with const and volatile removed, equal `bits` exactly, so
// the order of the words in the source does not matter. For example "unsigned short int" is 0x20 |
// 0x04 | 0x02 = 0x26 and gives T_SHORT | T_UNSIGNED. The last row, 0, lets a declaration without a
// type specifier count as int.
struct BaseRow {
    int bits;
    std::uint8_t ntype;
};
// Legal combinations of the arithmetic and void specifiers.
constexpr BaseRow kBaseTypes[] = {
    {TS_CHAR, T_CHAR}, {TS_SIGNED | TS_CHAR, T_CHAR}, {TS_UNSIGNED | TS_CHAR, T_CHAR | T_UNSIGNED},
    {TS_SHORT, T_SHORT}, {TS_SIGNED | TS_SHORT, T_SHORT}, {TS_SHORT | TS_INT, T_SHORT},
    {TS_SIGNED | TS_SHORT | TS_INT, T_SHORT}, {TS_UNSIGNED | TS_SHORT, T_SHORT | T_UNSIGNED},
    {TS_UNSIGNED | TS_SHORT | TS_INT, T_SHORT | T_UNSIGNED}, {TS_INT, T_INT}, {TS_SIGNED, T_INT},
    {TS_SIGNED | TS_INT, T_INT}, {TS_UNSIGNED, T_INT | T_UNSIGNED}, {TS_UNSIGNED | TS_INT, T_INT | T_UNSIGNED},
    {TS_LONG, T_LONG}, {TS_SIGNED | TS_LONG, T_LONG}, {TS_LONG | TS_INT, T_LONG},
    {TS_SIGNED | TS_LONG | TS_INT, T_LONG}, {TS_UNSIGNED | TS_LONG, T_LONG | T_UNSIGNED},
    {TS_UNSIGNED | TS_LONG | TS_INT, T_LONG | T_UNSIGNED}, {TS_FLOAT, T_FLOAT}, {TS_DOUBLE, T_DOUBLE},
    {TS_LONG | TS_DOUBLE, T_LDOUBLE}, {TS_VOID, T_VOID}, {0, T_INT},
};

// What dnspecls has gathered from one specifier list. `cls` holds a single SC_ bit, `bits` the TS_
// bits seen so far; spec_type turns the result into a type, and `special` takes precedence over
// the arithmetic bits there.
struct Spec {
    int cls = 0;
    int bits = 0;
    TypeBlock* special = nullptr;   // structure, union, enumeration or typedef type
    // Set by parse_struct and parse_enum when they enter a tag. A declaration without a declarator
    // is then useful, so "struct s { int a; };" does not get message 2, while "int;" does.
    bool tag_declared = false;
    // Set after a clash reported with 2102, so that extdef does not add message 2 for the same
    // declaration.
    bool error = false;
};

// One declaration being read (restores the enclosing state at its end).
struct DeclarationScope {
    FeRun& fe;
    DeclSyntax saved;
    // The state starts afresh for each declaration and the destructor puts back the outer one,
    // also on an early return. fe_decl_syntax_report moves it on to kDeclarationReported after the
    // first report, which therefore lasts no longer than this object.
    explicit DeclarationScope(FeRun& run) : fe(run), saved(fe.decl.syntax) { fe.decl.syntax = kInDeclaration; }
    ~DeclarationScope() { fe.decl.syntax = saved; }
    DeclarationScope(const DeclarationScope&) = delete;
    DeclarationScope& operator=(const DeclarationScope&) = delete;
};

// The message quotes the current token, so call this before skipping anything.
void syntax_error(FeRun& fe) { fe_msg_here(fe, 2500, fe.lx.cur.text.c_str()); }

// Errors of class E or above reported so far.
std::int32_t errors_so_far(FeRun& fe) { return fe.ctl ? fe.ctl->error_count : 0; }

bool tok_is(FeRun& fe, int delc) { return fe.lx.cur.delc == delc; }

// Skips tokens until end of input, stopping before a token of `before` or
// after a token of `after` (bits: 1 ";", 2 ",", 4 "}", 8 "{", 16 ")", 32 "(").
void skp_tk(FeRun& fe, int before, int after) {
    // `before` is tested ahead of the brace handling, so a "{" listed there stops the skip.
    // Otherwise a "{" takes its whole balanced group with it, and a ";" or "}" inside cannot end
    // the skip. With after = 0x01 the tokens "x { a; } ; y" are skipped up to y.
    auto bit = [](const Wd& w) {
        switch (w.delc) {
        case 10: return 0x01;
        case 7: return 0x02;
        case 6: return 0x04;
        case 5: return 0x08;
        case 4: return 0x10;
        case 3: return 0x20;
        default: return 0;
        }
    };
    while (!fe.lx.cur.endc) {
        // Taken before next_token, because the test against `after` concerns the token just
        // passed, and next_token replaces the current one.
        int b = bit(fe.lx.cur);
        if (b & before) return;
        if (fe.lx.cur.delc == 5) {
            int depth = 0;
            do {
                if (fe.lx.cur.delc == 5) ++depth;
                else if (fe.lx.cur.delc == 6) --depth;
                next_token(fe);
            } while (depth > 0 && !fe.lx.cur.endc);
            // Here "{" in `after` means after the whole group, not just after the opening brace.
            if (after & 0x08) return;
            continue;
        }
        next_token(fe);
        if (b & after) return;
    }
}

// Copies name and position out of the token, so that they outlive the next_token call that usually
// follows.
NamePos pos_of(const Wd& w) {
    NamePos n;
    n.name = w.text;
    n.file = w.file;
    n.line = w.line;
    n.list = w.list;
    return n;
}

// A typedef name counts as a specifier too (typc 12), so callers that must tell it from a label or
// a declarator name need a test of their own.
bool starts_specifier(FeRun& fe) { return fe.lx.cur.clsc || fe.lx.cur.typc; }

// Declared ahead because the specifier readers are mutually recursive: dnspecls calls
// parse_struct, which comes back to dnspecls through member_declaration.
TypeBlock* parse_struct(FeRun& fe, bool is_union, Spec& dspec);
TypeBlock* parse_enum(FeRun& fe, Spec& dspec);
void member_declaration(FeRun& fe, StructLayout& s, TypeBlock* desc);

// A set without a row, such as "signed unsigned" (0x30) or "long float" (0x48), sets *ok to false.
// The T_INT returned then is a stand-by with which the caller can go on after its message.
std::uint8_t base_ntype(int bits, bool* ok) {
    int arith = bits & ~(TS_CONST | TS_VOLATILE);
    for (const BaseRow& r : kBaseTypes)
        if (r.bits == arith) {
            *ok = true;
            return r.ntype;
        }
    *ok = false;
    return T_INT;
}

// Declaration specifiers.
void dnspecls(FeRun& fe, Spec& s) {
    // Reads on until a token is neither storage class nor type word. `w` refers to the current
    // token itself and changes with next_token, so its codes are copied into locals first.
    for (;;) {
        const Wd& w = fe.lx.cur;
        if (w.clsc) {
            static const int kBits[] = {0, SC_TYPEDEF, SC_EXTERN, SC_STATIC, SC_AUTO, SC_REGISTER};
            int bit = kBits[w.clsc];
            // At most one storage class is kept. A further one gives 2100 and is passed over,
            // leaving the first in force.
            if (s.cls) fe_msg_here(fe, 2100);
            else s.cls = bit;
            next_token(fe);
            continue;
        }
        if (!w.typc) return;
        int t = w.typc;
        if (t == 12) {
            // A typedef name after another specifier is the declarator's name.
            if (s.bits & ~(TS_CONST | TS_VOLATILE)) return;
            s.bits |= TS_TYPEDEF;
            s.special = w.sym ? w.sym->type : ty_basic(fe, T_INT);
            next_token(fe);
            continue;
        }
        static const int kTyBits[] = {0, TS_CHAR, TS_SHORT, TS_INT, TS_LONG, TS_SIGNED, TS_UNSIGNED, TS_FLOAT,
                                      TS_DOUBLE, TS_CONST, TS_VOLATILE, TS_VOID, 0, TS_ENUM, TS_STRUCT, TS_UNION};
        int bit = kTyBits[t];
        // Repeating a word is a clash, except for const and volatile. Structures, unions and
        // enumerations stand with no other type, and an arithmetic word cannot follow them or a
        // typedef name. Mixtures like "short long" pass here and fail later in base_ntype.
        bool clash = (s.bits & bit) != 0 && !(bit & (TS_CONST | TS_VOLATILE));
        if (bit & (TS_STRUCT | TS_UNION | TS_ENUM)) clash = clash || (s.bits & ~(TS_CONST | TS_VOLATILE));
        else if (!(bit & (TS_CONST | TS_VOLATILE)) && (s.bits & (TS_STRUCT | TS_UNION | TS_ENUM | TS_TYPEDEF)))
            clash = true;
        if (clash) {
            fe_msg_here(fe, 2102);
            s.error = true;
        } else {
            s.bits |= bit;
        }
        if (t == 14 || t == 15) {
            next_token(fe);
            // The specifier is parsed even after a clash, so that its tag and body are consumed;
            // its type is then dropped and the earlier specifiers stay in force.
            TypeBlock* st = parse_struct(fe, t == 15, s);
            if (!clash) s.special = st;
            continue;
        }
        if (t == 13) {
            next_token(fe);
            TypeBlock* en = parse_enum(fe, s);
            if (!clash) s.special = en;
            continue;
        }
        next_token(fe);
    }
}

TypeBlock* spec_type(FeRun& fe, const Spec& s) {
    // Qualifiers are part of the type byte. For a basic type they are simply or-ed in; a
    // structure, union or enumeration block belongs to its tag and must not be changed for one
    // declaration, so ty_qualified supplies the type instead.
    std::uint8_t quals = static_cast<std::uint8_t>(((s.bits & TS_CONST) ? T_CONST : 0) | ((s.bits & TS_VOLATILE) ? T_VOLATILE : 0));
    if (s.special) {
        if (s.special->basic) return ty_basic(fe, static_cast<std::uint8_t>(s.special->tbtype | quals));
        // These two bits tell the tagged kinds apart, as set in parse_struct and parse_enum: 8
        // structure, 12 union, 4 enumeration. Zero means some other derived type, reached through
        // a typedef name.
        int kind = s.special->tbflag & 0x0C;
        if (quals && kind != 0 &&
            ((s.special->tbtype & 0xF8) == T_STRUCT_B || (s.special->tbtype & 0xF8) == T_STRUCT_W || kind == 4)) {
            return ty_qualified(fe, s.special, quals);
        }
        return s.special;
    }
    bool ok;
    std::uint8_t nt = base_ntype(s.bits, &ok);
    if (!ok) {
        fe_msg_here(fe, 2102);
        nt = T_INT;
    }
    return ty_basic(fe, static_cast<std::uint8_t>(nt | quals));
}

// ---------------------------------------------------------------- declarators

struct Op {
    // One step in deriving a type from its base: pointer to, array of, or function returning.
    // `quals` belongs to PTR, `count` to ARR, and the remaining fields to FUNC.
    enum Kind { PTR, ARR, FUNC } kind;
    std::uint8_t quals = 0;
    // 0 stands for "[]". drp1 refuses a written size of 0, so the two cannot be confused.
    std::int32_t count = 0;
    ProtoArg* params = nullptr;
    int nparams = 0;
    bool prototype = false;
    bool ellipsis = false;
    // The list is bare names, as in "f(a, b)". Its ProtoArgs have no type until
    // function_definition, cat_args or sm_dclfun fills it in.
    bool idlist = false;
};

// `ops` runs from the base type towards the name, the order in which apply_ops wraps. "int *a[3]"
// gives PTR, ARR 3: an array of 3 pointers. "int (*p)[3]" gives ARR 3, PTR: a pointer to an array.
// The last op is thus the kind of the declared name itself.
struct Declarator {
    bool named = false;
    Wd name;
    std::vector<Op> ops;
};


bool dr2(FeRun& fe, Declarator& d, bool abstract_ok);

ProtoArg* parse_params(FeRun& fe, Op& op);

// Appends "[...]" and "(...)" suffixes in source order; dr3 reverses them. On false the message
// has been given but nothing skipped, so recovery is up to the outermost caller, which knows where
// the declaration may end.
bool drp1(FeRun& fe, std::vector<Op>& suffixes) {
    for (;;) {
        if (tok_is(fe, 1)) {
            next_token(fe);
            Op op{Op::ARR};
            if (!tok_is(fe, 2)) {
                std::int32_t v = 0;
                bool ok = const_int_expr(fe, &v);
                // A size must be a constant from 1 to ty_max_object. Any other is replaced by 1,
                // since 0 would read as "[]" later on.
                if (!ok || v <= 0 || static_cast<std::uint32_t>(v) > ty_max_object(fe)) {
                    fe_msg_here(fe, 2126);
                    v = 1;
                }
                op.count = v;
            }
            if (!tok_is(fe, 2)) {
                syntax_error(fe);
                return false;
            }
            next_token(fe);
            suffixes.push_back(op);
            continue;
        }
        if (tok_is(fe, 3)) {
            next_token(fe);
            Op op{Op::FUNC};
            // parse_params also stops at a token it cannot use, so the ")" test that follows
            // catches a list broken off by an error.
            op.params = parse_params(fe, op);
            if (!tok_is(fe, 4)) {
                syntax_error(fe);
                return false;
            }
            next_token(fe);
            suffixes.push_back(op);
            continue;
        }
        return true;
    }
}

bool dr3(FeRun& fe, Declarator& d, bool abstract_ok) {
    std::vector<Op> inner_ops;
    bool had_inner = false;
    // A typedef name is accepted as the declared name, which lets an inner declaration reuse it.
    // dnspecls leaves it here when a type has already been read.
    if (fe.lx.cur.varc == 1 || (fe.lx.cur.typc == 12 && !d.named)) {
        d.named = true;
        d.name = fe.lx.cur;
        next_token(fe);
    } else if (tok_is(fe, 3)) {
        // "(" declarator ")" unless it begins a parameter list of an
        // abstract declarator.
        push_back_token(fe);
        next_token(fe);
        next_token(fe);
        // The token behind "(" is now current and decides between the two readings. In an abstract
        // declarator "int (*)(char)" the "*" starts a nested declarator, whereas in "int (char)"
        // the "(" opens a parameter list.
        bool nested = fe.lx.cur.delc == 11 || fe.lx.cur.delc == 3 || fe.lx.cur.delc == 1 || fe.lx.cur.varc == 1;
        if (abstract_ok && !(fe.lx.cur.delc == 11 || fe.lx.cur.delc == 3 || fe.lx.cur.delc == 1)) nested = false;
        if (nested) {
            if (++fe.decl.dr_depth > 256) {
                fe_msg_here(fe, 3023);
                fe_stop(4);
            }
            Declarator inner;
            bool ok = dr2(fe, inner, abstract_ok);
            // dr_depth lives in the run, not in this call, so it is lowered before the result is
            // tested; otherwise each failed declarator would leave the count too high for the
            // following ones.
            --fe.decl.dr_depth;
            if (!ok) return false;
            if (!tok_is(fe, 4)) {
                syntax_error(fe);
                return false;
            }
            next_token(fe);
            d.named = inner.named;
            d.name = inner.name;
            // The inner operators are held back until the outer suffixes are in place, because
            // they bind closer to the name.
            inner_ops = inner.ops;
            had_inner = true;
        } else {
            // An abstract function suffix: the "(" is the suffix itself.
            Op op{Op::FUNC};
            op.params = parse_params(fe, op);
            if (!tok_is(fe, 4)) {
                syntax_error(fe);
                return false;
            }
            next_token(fe);
            // This function suffix goes into the list first, ahead of whatever drp1 adds, so that
            // the reversal below treats it like any other leading suffix.
            std::vector<Op> suffixes{op};
            if (!drp1(fe, suffixes)) return false;
            for (std::size_t i = suffixes.size(); i-- > 0;) d.ops.push_back(suffixes[i]);
            return true;
        }
    } else if (!abstract_ok) {
        syntax_error(fe);
        return false;
    }
    std::vector<Op> suffixes;
    if (!drp1(fe, suffixes)) return false;
    // The suffix nearest the name applies last. For "a[2][3]" the list is 2, 3 and d.ops gets 3,
    // 2, so apply_ops builds an array of 3 and then an array of 2 of those.
    for (std::size_t i = suffixes.size(); i-- > 0;) d.ops.push_back(suffixes[i]);
    if (had_inner)
        for (const Op& o : inner_ops) d.ops.push_back(o);
    return true;
}

bool dr2(FeRun& fe, Declarator& d, bool abstract_ok) {
    std::vector<Op> ptrs;
    while (fe.lx.cur.delc == 11) {
        next_token(fe);
        Op op{Op::PTR};
        while (fe.lx.cur.typc == 9 || fe.lx.cur.typc == 10) {
            // These qualify the pointer itself, as in "* const p". Those of the type pointed to
            // were read with the specifiers.
            op.quals |= fe.lx.cur.typc == 9 ? T_CONST : T_VOLATILE;
            next_token(fe);
        }
        ptrs.push_back(op);
        if (ptrs.size() > 256) {
            fe_msg_here(fe, 3023);
            fe_stop(4);
        }
    }
    Declarator rest;
    rest.named = d.named;
    if (!dr3(fe, rest, abstract_ok)) return false;
    d.named = rest.named;
    d.name = rest.name;
    // Pointers go in front of the rest because "*" binds more weakly than a suffix. `d.ops` is set
    // here and not before, so a declarator that fails leaves it as it was.
    d.ops = ptrs;
    for (const Op& o : rest.ops) d.ops.push_back(o);
    return true;
}

// A parameter of array type becomes a pointer to its element and the length is dropped, so "char
// a[10]" arrives as "char *". A function becomes a pointer to that function. Other types pass
// unchanged.
TypeBlock* adjust_param(FeRun& fe, TypeBlock* t) {
    std::uint8_t c = t->tbtype & 0xF8;
    if (c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L) return mk_point(fe, t->link, 0);
    if (c == T_FUNCTION || c == T_INTERRUPT) return mk_point(fe, t, 0);
    return t;
}

TypeBlock* apply_ops(FeRun& fe, TypeBlock* base, const std::vector<Op>& ops) {
    // Without operators the base block itself is returned, not a copy. member_declaration relies
    // on this when it compares the result with the structure being defined.
    TypeBlock* t = base;
    // Callers go on using the same base for the next declarators, as in "int *a, b", so it is
    // marked before new blocks are built on it.
    if (!ops.empty()) ty_share(base);
    for (const Op& o : ops) {
        switch (o.kind) {
        case Op::PTR: t = mk_point(fe, t, o.quals); break;
        case Op::ARR: t = mk_aryty(fe, t, o.count); break;
        case Op::FUNC: t = mk_prtty(fe, t, o.params, o.nparams, o.prototype, o.ellipsis); break;
        }
    }
    return t;
}

// Parameter list behind "(" (the ")" is left for the caller).
ProtoArg* parse_params(FeRun& fe, Op& op) {
    ProtoArg* head = nullptr;
    ProtoArg** tail = &head;
    int count = 0;
    // "()" yields a null list with `prototype` still false. "(void)" yields one void entry with
    // `prototype` set, and function_definition tells them apart by the null.
    if (tok_is(fe, 4)) return nullptr;
    if (fe.lx.cur.varc == 1 && fe.lx.cur.typc != 12) {
        op.idlist = true;
        for (;;) {
            if (fe.lx.cur.varc != 1) {
                syntax_error(fe);
                break;
            }
            ProtoArg* a = ty_new_arg(fe);
            a->name = fe.lx.cur.text;
            *tail = a;
            tail = &a->next;
            ++count;
            next_token(fe);
            if (!tok_is(fe, 7)) break;
            // The count is tested at a comma, so 63 names are accepted: the comma after the 62nd
            // passes, while one after the 63rd gives 3006. The typed list below has the same
            // limit.
            if (count > 62) {
                fe_msg_here(fe, 3006);
                fe_stop(4);
            }
            next_token(fe);
        }
        op.nparams = count;
        return head;
    }
    op.prototype = true;
    for (;;) {
        if (!starts_specifier(fe)) {
            syntax_error(fe);
            break;
        }
        Spec s;
        dnspecls(fe, s);
        bool reg = false;
        if (s.cls == SC_REGISTER) reg = true;
        else if (s.cls) fe_msg_here(fe, 2120);
        TypeBlock* base = spec_type(fe, s);
        Declarator d;
        if (!tok_is(fe, 7) && !tok_is(fe, 4)) {
            if (!dr2(fe, d, true)) break;
        }
        TypeBlock* t = apply_ops(fe, base, d.ops);
        ProtoArg* a = ty_new_arg(fe);
        a->name = d.named ? d.name.text : std::string();
        // 8 marks a register parameter and 7 an ordinary one; cat_args tests for 8.
        a->ptstrgc = reg ? 8 : 7;
        // Void by itself is allowed as the first, unnamed entry. "void x", or void after another
        // parameter, gives 2142 and becomes int, while "void *" has an operator and is not
        // concerned.
        bool is_void = (t->tbtype & 0xF8) == T_VOID && d.ops.empty();
        if (is_void && (count > 0 || d.named)) {
            fe_msg_here(fe, 2142);
            t = ty_basic(fe, T_INT);
        }
        a->type = adjust_param(fe, t);
        *tail = a;
        tail = &a->next;
        ++count;
        if (!tok_is(fe, 7)) break;
        if (count > 62) {
            fe_msg_here(fe, 3006);
            fe_stop(4);
        }
        next_token(fe);
        if (tok_is(fe, 9)) {
            op.ellipsis = true;
            next_token(fe);
            break;
        }
    }
    if (head && !head->next && head->type && (head->type->tbtype & 0xF8) == T_VOID) {
        // (void): no parameters.
        op.nparams = 0;
        return head;
    }
    op.nparams = count;
    return head;
}

// ---------------------------------------------------------------- struct, union, enum

TypeBlock* parse_struct(FeRun& fe, bool is_union, Spec& dspec) {
    // Structures (0), unions (1) and enumerations (2) share one tag lookup, and vrintrno records
    // which kind a tag is. Both this function and parse_enum compare it before using a tag.
    int kind = is_union ? 1 : 0;
    SymEntry* tag = nullptr;
    NamePos tagpos;
    bool named = false;
    // Tags have a name space of their own, so a typedef name may serve as a tag.
    if (fe.lx.cur.varc == 1 || fe.lx.cur.typc == 12) {
        named = true;
        tagpos = pos_of(fe.lx.cur);
        next_token(fe);
        SymEntry* found = find_tag(fe, tagpos.name);
        // Only a tag of the current block can conflict or be completed here. With "{" or ";"
        // following, a tag of an outer block is hidden by a new one; in other uses, such as
        // "struct s *p", the outer tag is taken.
        bool same_block = found && found->vtblokl == fe_block_level(fe);
        if (found && static_cast<int>(found->vrintrno) != kind && same_block) {
            fe_msg_here(fe, 2121);
            found = nullptr;
        }
        if (tok_is(fe, 5)) {
            if (found && same_block && found->type && found->type->complete) {
                fe_msg_here(fe, 2115);
                found = nullptr;
            } else if (found && !same_block) {
                found = nullptr;
            }
        } else if (tok_is(fe, 10) && found && !same_block) {
            found = nullptr;
        }
        if (found && static_cast<int>(found->vrintrno) == kind) tag = found;
        if (!tag) {
            // The new descriptor starts without members. Types may point to it at once, and a
            // later body in the same block fills in this same descriptor, so those types see the
            // finished layout.
            TypeBlock* desc = ty_new_block(fe);
            desc->tbflag = is_union ? 12 : 8;
            desc->tbtype = T_STRUCT_B;
            tag = cat_tag(fe, desc, &tagpos, kind);
            dspec.tag_declared = true;
        }
        if (!tok_is(fe, 5)) return tag->type;
    } else if (!tok_is(fe, 5)) {
        syntax_error(fe);
        return ty_basic(fe, T_INT);
    }
    // Member declarations.
    next_token(fe);
    StructLayout s;
    st_begin(fe, s, is_union);
    TypeBlock* desc;
    if (tag) {
        // st_begin supplies a fresh type, but other types may already refer to the tag's
        // descriptor. The fresh one is released and the layout is built in the tag's own.
        ty_free(fe, s.type);
        desc = tag->type;
        s.type = desc;
    } else {
        desc = s.type;
        tag = cat_tag(fe, desc, nullptr, kind);
    }
    dspec.tag_declared = true;
    // Marks the tag while its members are being read; cleared again after st_close.
    tag->vrflag |= 0x10;
    while (!tok_is(fe, 6) && !fe.lx.cur.endc) {
        std::uint64_t before = fe.lx.token_count;
        member_declaration(fe, s, desc);
        if (fe.lx.token_count == before && !tok_is(fe, 6) && !fe.lx.cur.endc) next_token(fe);   // always make progress
    }
    if (tok_is(fe, 6)) next_token(fe);
    st_close(fe, s);
    tag->vrflag &= static_cast<std::uint8_t>(~0x10);
    (void)named;
    // After st_close, so that the debug record describes the finished layout.
    outDSY(fe, tag);
    return desc;
}

void member_declaration(FeRun& fe, StructLayout& s, TypeBlock* desc) {
    {
        Spec ms;
        if (!starts_specifier(fe)) {
            syntax_error(fe);
            skp_tk(fe, 0x04, 0x01);
            return;
        }
        dnspecls(fe, ms);
        TypeBlock* base = spec_type(fe, ms);
        if (tok_is(fe, 10)) {
            // Neither declarator nor width.
            if (!s.last) fe_msg_here(fe, 2141);
            next_token(fe);
            return;
        }
        bool any = false;
        for (;;) {
            Declarator d;
            // A ":" right here is a bit field without a name, as in "int : 3", so there is no
            // declarator to read.
            if (!tok_is(fe, 8)) {
                if (!dr2(fe, d, false)) {
                    skp_tk(fe, 0x05, 0);
                    break;
                }
            }
            TypeBlock* t = apply_ops(fe, base, d.ops);
            int width = kNoBits;
            bool refused = false;   // a width that is no constant: 2104, an ordinary member
            if (tok_is(fe, 8)) {
                next_token(fe);
                std::int32_t v = 0;
                refused = !const_int_expr(fe, &v);
                if (refused) fe_msg_here(fe, 2104);
                width = refused ? kNoBits : v;
            }
            if (!d.named && width == kNoBits && !refused && !any && !s.last) fe_msg_here(fe, 2141);
            // The structure itself as a member would have no finite size. "struct s *next" is
            // accepted, since apply_ops returns a new pointer block. This and the following
            // refusals put a usable type in place, so the member still exists for later
            // references.
            if (t == desc) {
                fe_msg_here(fe, 2103);
                t = ty_basic(fe, T_INT);
            }
            std::uint8_t c = t->tbtype & 0xF8;
            if ((c == T_STRUCT_B || c == T_STRUCT_W) && !ty_descriptor(t)->complete) {
                fe_msg_here(fe, 2105);
                t = ty_basic(fe, T_INT);
            } else if (c == T_FUNCTION || c == T_INTERRUPT) {
                fe_msg_here(fe, 2111);
                t = ty_basic(fe, T_INT);
            } else if (c == T_VOID) {
                fe_msg_here(fe, 2142);
                t = ty_basic(fe, T_INT);
            } else if ((c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L) && t->tbeleno == 0) {
                fe_msg_here(fe, 2127);
                t->tbeleno = 1;
            }
            mk_member(fe, s, d.named ? d.name.text : std::string(), t, width, d.named);
            any = true;
            if (!tok_is(fe, 7)) break;
            next_token(fe);
        }
        if (tok_is(fe, 10)) next_token(fe);
        else {
            syntax_error(fe);
            skp_tk(fe, 0x04, 0x01);
        }
    }
}

TypeBlock* parse_enum(FeRun& fe, Spec& dspec) {
    SymEntry* tag = nullptr;
    NamePos tagpos;
    if (fe.lx.cur.varc == 1 || fe.lx.cur.typc == 12) {
        tagpos = pos_of(fe.lx.cur);
        next_token(fe);
        SymEntry* found = find_tag(fe, tagpos.name);
        bool same_block = found && found->vtblokl == fe_block_level(fe);
        if (found && found->vrintrno != 2 && same_block) {
            fe_msg_here(fe, 2121);
            found = nullptr;
        }
        // Without "{" an enumeration must already be known. Unlike a structure it cannot be
        // announced in advance, so an unknown tag gives 2123 and int.
        if (!tok_is(fe, 5)) {
            if (found && found->vrintrno == 2) {
                if (tok_is(fe, 10) && same_block) fe_msg_here(fe, 2);
                return found->type;
            }
            fe_msg_here(fe, 2123);
            return ty_basic(fe, T_INT);
        }
        if (found && same_block && found->type && found->type->complete) {
            fe_msg_here(fe, 2115);
        }
        TypeBlock* en = ty_new_block(fe);
        en->tbflag = 4;
        en->tbtype = T_INT;
        tag = cat_tag(fe, en, &tagpos, 2);
    } else if (!tok_is(fe, 5)) {
        syntax_error(fe);
        return ty_basic(fe, T_INT);
    } else {
        TypeBlock* en = ty_new_block(fe);
        en->tbflag = 4;
        en->tbtype = T_INT;
        tag = cat_tag(fe, en, nullptr, 2);
    }
    dspec.tag_declared = true;
    TypeBlock* en = tag->type;
    next_token(fe);
    // Holds the value of the preceding enumerator; `first` makes the count begin at 0.
    std::int32_t value = -1;
    bool small = true;
    bool first = true;
    while (!tok_is(fe, 6) && !fe.lx.cur.endc) {
        if (fe.lx.cur.varc != 1) {
            syntax_error(fe);
            skp_tk(fe, 0x04, 0);
            break;
        }
        NamePos n = pos_of(fe.lx.cur);
        next_token(fe);
        if (fe.lx.cur.assc == 1) {
            next_token(fe);
            std::int32_t v = 0;
            if (!const_int_expr(fe, &v)) {
                fe_msg_here(fe, 2124);
                // A value that is no constant is treated as if none had been written, so counting
                // goes on from the preceding enumerator.
                v = first ? 0 : value + 1;
            }
            value = v;
        } else {
            value = first ? 0 : value + 1;
        }
        // Values wrap to signed 16 bits: the enumerator after 32767 gets 32768, 0x8000, which is
        // stored as -32768.
        value = static_cast<std::int16_t>(value & 0xFFFF);
        first = false;
        // One value outside the signed char range keeps the type int. In { A = 100, B, C = 200 }
        // the values are 100, 101 and 200, and 200 clears `small`.
        if (value < -128 || value > 127) small = false;
        cat_enum(fe, en, n, value);
        if (!tok_is(fe, 7)) break;
        // The loop test sees a "}" directly after the comma, so a trailing comma is accepted.
        next_token(fe);
    }
    if (tok_is(fe, 6)) next_token(fe);
    else syntax_error(fe);
    en->complete = true;
    // The type can be narrowed only when all values are known. It is changed in place, which also
    // reaches whatever already points to `en`, and before outDSY writes it.
    if (fe.ctl && fe.ctl->ENM && small) en->tbtype = T_CHAR;
    outDSY(fe, tag);
    return en;
}

// ---------------------------------------------------------------- bodies

void local_declarations(FeRun& fe);
void skip_initialiser(FeRun& fe);

// An array that is still without a length at the end of its declarator gives 2127 and gets one
// element. declare leaves this out when "=" follows.
void sm_cmplt(FeRun& fe, SymEntry* e) {
    if (!e || !e->type) return;
    if ((e->vrmode == 1 || e->vrmode == 3 || e->vrmode == 4 || e->vrmode == 5 || e->vrmode == 6) &&
        !(e->vrflag & 0x02) && (e->type->tbtype & 0xE0) == 0x80 && e->type->tbeleno == 0) {
        fe_msg_here(fe, 2127);
        e->type->tbeleno = 1;
    }
}

// Parameter lists inside a declared type: a parameter without a type (an
// identifier list outside a function definition) gives 2139 and becomes
// int. `from` is the first level to look at.
void sm_dclfun(FeRun& fe, TypeBlock* from, int depth = 0) {
    // Follows the links from type to type, so "int (*p)(a, b)" is reached through the pointer and
    // gives one 2139 for the whole list. Parameter types are searched in turn, and `depth` is
    // handed on to them to bound the recursion.
    for (TypeBlock* t = from; t && !t->basic && depth < 64; t = (t->tbflag & 1) ? t->link : nullptr, ++depth) {
        std::uint8_t c = t->tbtype & 0xF8;
        if (c != T_FUNCTION && c != T_INTERRUPT) continue;
        bool reported = false;
        for (ProtoArg* a = t->params; a; a = a->next) {
            if (a->type) {
                sm_dclfun(fe, a->type, depth + 1);
                continue;
            }
            if (!reported) fe_msg_here(fe, 2139);
            reported = true;
            a->type = ty_basic(fe, T_INT);
        }
    }
}

SymEntry* declare(FeRun& fe, const Spec& s, Declarator& d, bool file_level) {
    TypeBlock* base = spec_type(fe, s);
    TypeBlock* t = apply_ops(fe, base, d.ops);
    sm_dclfun(fe, t);
    NamePos n = pos_of(d.name);
    // The outermost type picks the catalogue routine, but typedef comes first, so a typedef of a
    // function type is entered as a typedef and not as a prototype.
    std::uint8_t c = t->tbtype & 0xF8;
    SymEntry* e;
    if (s.cls == SC_TYPEDEF) e = cat_tpdef(fe, t, n);
    else if (c == T_FUNCTION || c == T_INTERRUPT) e = cat_prot(fe, t, s.cls, n);
    else {
        int cls = s.cls;
        if (file_level && (cls & (SC_AUTO | SC_REGISTER))) cls = SC_EXTERN;
        e = cat_sym(fe, t, cls, n);
        if (fe.lx.cur.assc != 1) sm_cmplt(fe, e);
    }
    // With "=" following, the debug record is left to initialise, which writes it once init2 has
    // dealt with the initialiser.
    if (fe.lx.cur.assc != 1) outDSY(fe, e);
    return e;
}

void initialise(FeRun& fe, SymEntry* e) {
    // "=" is current.
    next_token(fe);
    // Without an entry there is nothing to fill, but the tokens must still be consumed so that the
    // caller finds its "," or ";".
    if (!e) {
        skip_initialiser(fe);
        return;
    }
    init2(fe, e);
    outDSY(fe, e);
}

void skip_initialiser(FeRun& fe) {
    // Initialisers are read by the initialiser support; here they are
    // stepped over to the end of the declarator. One must begin with "{"
    // or an expression.
    if (!tok_is(fe, 5) && !(fe.lx.cur.stac & 0x01)) {
        syntax_error(fe);
        return;
    }
    int depth = 0;
    while (!fe.lx.cur.endc) {
        // The three bracket kinds share one counter. In "{1, {2, 3}}, b" the commas inside are at
        // depth 1 or 2 and are passed; the skip ends at the comma before b.
        if (fe.lx.cur.delc == 5 || fe.lx.cur.delc == 3 || fe.lx.cur.delc == 1) ++depth;
        else if (fe.lx.cur.delc == 6 || fe.lx.cur.delc == 4 || fe.lx.cur.delc == 2) {
            if (depth == 0) return;
            --depth;
        } else if (depth == 0 && (fe.lx.cur.delc == 7 || fe.lx.cur.delc == 10)) {
            return;
        }
        next_token(fe);
    }
}

void local_declarations(FeRun& fe) {
    while (starts_specifier(fe) && !fe.lx.cur.endc) {
        if (fe.lx.cur.typc == 12 && !fe.lx.cur.clsc) {
            // A typedef name followed by ":" is a label.
            next_token(fe);
            bool label = fe.lx.cur.delc == 8;
            push_back_token(fe);
            if (label) return;
        }
        DeclarationScope scope(fe);
        Spec s;
        dnspecls(fe, s);
        if (!s.cls && !s.bits) fe_msg_here(fe, 2131);
        if (tok_is(fe, 10)) {
            if (!s.tag_declared) fe_msg_here(fe, 2);
            next_token(fe);
            continue;
        }
        for (;;) {
            Declarator d;
            if (!dr2(fe, d, false)) {
                // `before` is tested first, so a ";" stays current and is taken by the test behind
                // the loop.
                skp_tk(fe, 0x05, 0x01);
                break;
            }
            SymEntry* e = declare(fe, s, d, false);
            if (fe.lx.cur.assc == 1) initialise(fe, e);
            if (!tok_is(fe, 7)) break;
            next_token(fe);
        }
        if (tok_is(fe, 10)) next_token(fe);
        else {
            syntax_error(fe);
            skp_tk(fe, 0x04, 0x01);   // past ";", or up to "}"
        }
    }
}

// The parameters of a function definition get their level-1 entries. A
// parameter without a name (2137) or with the name of an earlier one
// (2133) is dropped from the list and the function type's counts lowered.
// Without a prototype the callers promote their arguments, so a char or
// float parameter of an old-style definition arrives as int or double and
// is narrowed into a local of its declared type on entry.
void cat_args(FeRun& fe, TypeBlock* t, const NamePos& n) {
    const bool promoted = !(t->tbfunflg & 1);
    std::vector<std::string> names;
    // `link` addresses the pointer that leads to the current entry, so the first and later ones
    // are unlinked the same way. After a removal it stays put, because *link is already the next
    // entry. From "(int a, int, int a)" just the first is left and the counts fall from 3 to 1.
    for (ProtoArg** link = &t->params; *link;) {
        ProtoArg* a = *link;
        if (!a->type) a->type = ty_basic(fe, T_INT);
        std::uint8_t c = a->type->tbtype & 0xF8;
        if (c == T_VOID && !a->next && a == t->params) break;   // (void)
        if ((c == T_STRUCT_B || c == T_STRUCT_W) && !ty_descriptor(a->type)->complete) {
            fe_msg_here(fe, 2105);
            a->type = ty_basic(fe, T_INT);
        }
        bool unnamed = a->name.empty();
        bool twice = !unnamed && std::find(names.begin(), names.end(), a->name) != names.end();
        if (unnamed || twice) {
            fe_msg_here(fe, unnamed ? 2137 : 2133);
            *link = a->next;
            if (t->tbargno) --t->tbargno;
            if (t->tbpargno) --t->tbpargno;
            continue;
        }
        names.push_back(a->name);
        // The parameters are entered with the position of the function's name; just the name is
        // replaced.
        NamePos pn = n;
        pn.name = a->name;
        TypeBlock* received = promoted ? ty_received(fe, a->type) : a->type;
        if (received != a->type) cat_received_param(fe, a, received, a->ptstrgc == 8, pn);
        else cat_param(fe, a, a->ptstrgc == 8, pn);
        link = &a->next;
    }
}

void function_definition(FeRun& fe, const Spec& s, Declarator& d, DeclarationScope& header) {
    TypeBlock* base = spec_type(fe, s);
    TypeBlock* t = apply_ops(fe, base, d.ops);
    NamePos n = pos_of(d.name);
    const Op* fop = nullptr;
    // The last function operator is the definition's own. In "int (*f(a))(b)" the order is
    // FUNC(b), PTR, FUNC(a), so the parameters are those of f and not of the function it returns a
    // pointer to.
    for (const Op& o : d.ops)
        if (o.kind == Op::FUNC) fop = &o;
    bool idlist = fop && fop->idlist;
    bool empty = fop && !fop->params;
    // Old-style parameter declarations.
    std::vector<std::pair<std::string, Spec>> declared;
    std::vector<std::pair<ProtoArg*, bool>> regs;
    if (starts_specifier(fe)) {
        // Declarations behind a prototype (2133) or an empty list (2132) are refused but read all
        // the same, so that the parser arrives at the "{".
        if (!idlist && !empty) fe_msg_here(fe, 2133);
        else if (empty) fe_msg_here(fe, 2132);
        while (starts_specifier(fe) && !fe.lx.cur.endc) {
            Spec ps;
            dnspecls(fe, ps);
            bool reg = ps.cls == SC_REGISTER;
            if (ps.cls && !reg) fe_msg_here(fe, 2120);
            TypeBlock* pbase = spec_type(fe, ps);
            if (tok_is(fe, 10)) {
                if (!ps.tag_declared) fe_msg_here(fe, 2137);
                next_token(fe);
                continue;
            }
            for (;;) {
                Declarator pd;
                if (!dr2(fe, pd, false)) {
                    skp_tk(fe, 0x09, 0x01);
                    break;
                }
                // The same adjustment as for prototype parameters, so "a" declared as "char a[]"
                // is a pointer in both styles.
                TypeBlock* pt = adjust_param(fe, apply_ops(fe, pbase, pd.ops));
                ProtoArg* found = nullptr;
                if (idlist)
                    for (ProtoArg* a = t->params; a; a = a->next)
                        if (a->name == pd.name.text) found = a;
                if (!found) {
                    if (idlist) fe_msg_here(fe, 2119, pd.name.text.c_str());
                } else if (found->type) {
                    fe_msg_here(fe, 2133);
                } else {
                    found->type = pt;
                    found->ptstrgc = reg ? 8 : 7;
                }
                if (fe.lx.cur.assc == 1) {
                    fe_msg_here(fe, 2134);
                    next_token(fe);
                    skip_initialiser(fe);
                }
                if (!tok_is(fe, 7)) break;
                next_token(fe);
            }
            if (tok_is(fe, 10)) next_token(fe);
            else {
                syntax_error(fe);
                skp_tk(fe, 0x08, 0x01);   // past ";", or up to "{"
            }
        }
    }
    if (!tok_is(fe, 5)) {
        syntax_error(fe);
        skp_tk(fe, 0x01, 0x01);
        return;
    }
    // Starts at the return type, not at the function itself: its own names may lack a type here,
    // and cat_args makes those int without a message.
    sm_dclfun(fe, t->link);
    SymEntry* f = cat_func(fe, t, s.cls, n);
    il_inline_define(fe, f);
    // The scope must be open before cat_args, so that the parameters are entered inside the
    // function and not at file level.
    begin_function_scope(fe, f);
    cat_args(fe, t, n);
    FeNode* fun = il_new_node(fe, N_FUN);
    node_set_u32(fun, 0, f->vrsymtno);
    // The node gets the position of the function's name, since by now the current token is the
    // "{".
    fun->nfiln = static_cast<std::int16_t>(n.file);
    fun->nline = n.line;
    fun->nabsline = n.list;
    il_emit_tree(fe, fun);
    il_free(0, fun);
    outDSY(fe, f);
    // The scope records come in pairs with the same number: 0x03 opens the function and 0x83, with
    // the top bit added, closes it. parse_file does the same with 0x00 and 0x80.
    outDPS(fe, 0x03, f->vrsymtno);
    // The body's statements and declarations are reported on their own.
    fe.decl.syntax = header.saved;
    st_function_body(fe, t);
    outDPS(fe, 0x83, f->vrsymtno);
    TypeBlock* rt = t->link;
    if (rt && (rt->tbtype & 0xF8) != T_VOID && !st_returned_value(fe)) fe_msg_here(fe, 15);
}

void extdef(FeRun& fe) {
    DeclarationScope scope(fe);
    std::int32_t errors_before = errors_so_far(fe);
    Spec s;
    bool had_spec = false;
    if (starts_specifier(fe)) {
        dnspecls(fe, s);
        had_spec = true;
    }
    if (s.cls & (SC_AUTO | SC_REGISTER)) {
        fe_msg_here(fe, 2110);
        s.cls = SC_EXTERN;
    }
    if (tok_is(fe, 10)) {
        // Message 2 is left out if the specifiers themselves have already raised an error, which
        // the comparison of the counts shows.
        if (!s.tag_declared && !s.error && errors_so_far(fe) == errors_before) fe_msg_here(fe, 2);
        next_token(fe);
        return;
    }
    bool starts = fe.lx.cur.varc == 1 || fe.lx.cur.delc == 11 || fe.lx.cur.delc == 3 || fe.lx.cur.typc == 12;
    if (!starts) {
        syntax_error(fe);
        skp_tk(fe, 0x01, 0x01);
        if (tok_is(fe, 10)) next_token(fe);
        return;
    }
    bool implicit = !had_spec || (!s.cls && !s.bits);
    bool reported = false;
    for (bool first = true;; first = false) {
        Declarator d;
        if (!dr2(fe, d, false)) {
            skp_tk(fe, 0x01, 0x01);
            if (tok_is(fe, 10)) next_token(fe);
            return;
        }
        // A missing type is accepted silently for a function definition, as in "main() { }". For
        // other declarations 2131 is given once, so "x, y;" gets a single message.
        if (implicit && !reported && !(first && (tok_is(fe, 5) || starts_specifier(fe)))) {
            fe_msg_here(fe, 2131);
            reported = true;
        }
        // The last operator describes the name itself, so "int (*p)()" ends in PTR and is not
        // taken for a function.
        bool is_function = !d.ops.empty() && d.ops.back().kind == Op::FUNC;
        // A "{" begins the body and a specifier begins old-style parameter declarations. Just the
        // first declarator qualifies, and the definition ends without a ";".
        if (first && is_function && (tok_is(fe, 5) || starts_specifier(fe))) {
            function_definition(fe, s, d, scope);
            return;
        }
        SymEntry* e = declare(fe, s, d, true);
        if (fe.lx.cur.assc == 1) initialise(fe, e);
        if (!tok_is(fe, 7)) break;
        next_token(fe);
    }
    if (tok_is(fe, 10)) next_token(fe);
    else {
        syntax_error(fe);
        skp_tk(fe, 0x01, 0x01);
        if (tok_is(fe, 10)) next_token(fe);
    }
}

void write_single(FeRun& fe, std::uint8_t code) {
    FeNode* n = il_new_node(fe, code);
    il_emit_tree(fe, n);
    il_free(0, n);
}

} // namespace

// Tells the caller whether to report a syntax error. The first call within a declaration returns
// true and changes the state, and further ones return false until the DeclarationScope ends.
// Outside a declaration the state is left alone and the answer stays true.
bool fe_decl_syntax_report(FeRun& fe) {
    if (fe.decl.syntax == kDeclarationReported) return false;
    if (fe.decl.syntax == kInDeclaration) fe.decl.syntax = kDeclarationReported;
    return true;
}

void local_declarations_entry(FeRun& fe) { local_declarations(fe); }

// Unlike starts_specifier this refuses a storage class, which has no place in a type name.
bool starts_type_name(FeRun& fe) { return fe.lx.cur.typc != 0 && !fe.lx.cur.clsc; }

TypeBlock* parse_type_name(FeRun& fe) {
    Spec s;
    dnspecls(fe, s);
    TypeBlock* base = spec_type(fe, s);
    Declarator d;
    // A ")" means there is no declarator. If dr2 fails it has given its message and left d.ops
    // empty, so the plain base type is returned.
    if (!tok_is(fe, 4)) dr2(fe, d, true);
    TypeBlock* t = apply_ops(fe, base, d.ops);
    return t;
}

void write_file_records(FeRun& fe) {
    write_single(fe, N_FILE);
    write_single(fe, N_E_FILE);
}

void parse_file(FeRun& fe) {
    // The file node and the 0x00 scope record open the output and their partners close it in
    // reverse order, so everything extdef emits lies between them.
    write_single(fe, N_FILE);
    outDPS(fe, 0x00, 0);
    while (!fe.lx.cur.endc) {
        // Checked between external definitions, so an interrupt takes effect here once the
        // definition before it has been read.
        if (cm_signal()) cm_interrupt_exit();
        std::uint64_t before = fe.lx.token_count;
        extdef(fe);
        // Some recovery paths in extdef can return on the token they started with. Without this
        // step the loop would meet the same token for ever.
        if (fe.lx.token_count == before && !fe.lx.cur.endc) next_token(fe);   // always make progress
    }
    outDPS(fe, 0x80, 0);
    write_single(fe, N_E_FILE);
}

} // namespace front
