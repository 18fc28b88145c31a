// Initialisers: il_init records of static objects (BEGIN, END, GAP,
// STRDATA and tagged scalars, bit fields merged into their units), brace
// elision, strings for character arrays and pointers, and assignment trees
// for automatic scalars.
#include "front/catalogue.h"
#include "front/expr.h"
#include "front/parser.h"
#include "front/pragma.h"
#include "front/run.h"

namespace front {

namespace {

constexpr std::uint8_t I_BEGIN = 0xE8, I_END = 0xF0, I_GAP = 0xE0, I_STRDATA = 0x90;

// Where initial values go now: the string section while a string for a
// pointer is written, the initial-value section otherwise.
FeStream& out(FeRun& fe) { return fe.init.out ? *fe.init.out : fe.out.init; }

void b1(FeRun& fe, std::uint8_t v) { bufwrt(out(fe), &v, 1); }
void b2(FeRun& fe, std::uint32_t v) { bufwrt_be(out(fe), v & 0xFFFF, 2); }
void b4(FeRun& fe, std::uint32_t v) { bufwrt_be(out(fe), v, 4); }

void gap(FeRun& fe, std::uint32_t n) {
    if (n == 0) return;
    b1(fe, I_GAP);
    b4(fe, n);
}

void flush_unit(FeRun& fe) {
    if (!fe.init.unit.active) return;
    b1(fe, fe.init.unit.tag);
    b2(fe, fe.init.unit.value);
    fe.init.unit.active = false;
}

void scalar_bytes(FeRun& fe, std::uint8_t tag, const FeNode* c) {
    b1(fe, tag);
    std::uint8_t k = tag & 0xF8;
    if (tag < 0x18) b2(fe, node_u32(c, 0));
    else if (k == T_LONG || k == T_FLOAT) b4(fe, node_u32(c, 0));
    else if (k == T_DOUBLE || k == T_LDOUBLE) bufwrt_be(out(fe), node_u64(c), 8);
    else if (k == T_POINTER) {
        b2(fe, node_u32(c, 4));
        b4(fe, node_u32(c, 0));
    }
}

bool is_array(const TypeBlock* t) {
    std::uint8_t c = t->tbtype & 0xF8;
    return c == T_ARRAY_B || c == T_ARRAY_W || c == T_ARRAY_L;
}
bool is_struct(const TypeBlock* t) {
    std::uint8_t c = t->tbtype & 0xF8;
    return c == T_STRUCT_B || c == T_STRUCT_W;
}
bool is_union(const TypeBlock* t) {
    const TypeBlock* d = ty_descriptor(t);
    return d && (d->tbflag & 0x0C) == 12;
}
bool is_char_array(const TypeBlock* t) { return is_array(t) && t->link && (t->link->tbtype & 0xF8) == T_CHAR; }

void syntax(FeRun& fe) {
    if (!fe.init.error) fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
    fe.init.error = true;
}

bool tok(FeRun& fe, int delc) { return fe.lx.cur.delc == delc; }

// Writes a string for a character array of `size` bytes (0: unknown) in a
// BEGIN ... END of its own, at every level: an array of such arrays (an
// automatic one's anonymous copy among them) so never starts with a string
// at depth 1, where the code generator takes the record for one pooled
// string. Returns the bytes the array takes.
std::uint32_t put_istr(FeRun& fe, std::uint32_t size, const std::string& bytes) {
    std::uint32_t len = static_cast<std::uint32_t>(bytes.size());   // NUL included
    std::uint32_t n = len;
    if (size != 0) {
        if (len - 1 > size) fe_msg_here(fe, 2138);
        if (n > size) n = size;
    }
    b1(fe, I_BEGIN);
    if (n > 0) {
        b1(fe, I_STRDATA);
        b2(fe, n);
        bufwrt(out(fe), bytes.data(), static_cast<int>(n));
    }
    std::uint32_t total = size ? size : len;
    gap(fe, total - n);
    b1(fe, I_END);
    return total;
}

// A string for a pointer: an anonymous character array in the string
// stream; returns its symbol number.
std::uint16_t put_stre(FeRun& fe, const std::string& bytes) {
    TypeBlock* t = mk_aryty(fe, ty_basic(fe, T_CHAR), static_cast<std::int32_t>(bytes.size()));
    SymEntry* e = cat_dsym(fe, t);
    e->vrflag |= 0x02;
    FeStream* save = fe.init.out;
    fe.init.out = &fe.out.string;
    b2(fe, e->vrsymtno);
    b1(fe, I_BEGIN);
    b1(fe, I_STRDATA);
    b2(fe, static_cast<std::uint32_t>(bytes.size()));
    bufwrt(fe.out.string, bytes.data(), static_cast<int>(bytes.size()));
    b1(fe, I_END);
    fe.init.out = save;
    return e->vrsymtno;
}

// Evaluates one scalar initial value for type t and writes it (a bit field
// merges into the pending unit). Returns false after an error.
bool scalar_value(FeRun& fe, TypeBlock* t, const Member* bits) {
    std::uint8_t tc = t->tbtype & 0xF8;
    if (fe.lx.cur.conc == 4 && tc == T_POINTER && t->link && (t->link->tbtype & 0xF8) == T_CHAR) {
        std::string s = fe.lx.cur.text;
        next_token(fe);
        if (!(tok(fe, 7) || tok(fe, 6) || tok(fe, 10))) {
            syntax(fe);
            return false;
        }
        std::uint16_t sym = put_stre(fe, s);
        flush_unit(fe);
        b1(fe, t->tbtype);
        b2(fe, sym);
        b4(fe, 0);
        return true;
    }
    if (fe.lx.cur.conc == 4) {
        fe_msg_here(fe, 2129);
        next_token(fe);
        return false;
    }
    FeNode* e = ex_assign_entry(fe);
    if (!e) {
        fe.init.error = true;
        return false;
    }
    bool address = ex_is_address(e) || (node_type(e) & 0xF8) == T_POINTER;
    if (!ex_no_side_effects(e) || (!ex_all_constant(e) && !ex_address_constant(fe, e))) {
        fe_msg_here(fe, 2130);
        il_free(0, e);
        return false;
    }
    FeNode* c;
    std::uint8_t tag;
    if (tc == T_POINTER) {
        sm_itype(fe, t, node_tb(fe, e));
        c = cf_fold(fe, ex_cast_to(fe, e, t));
        tag = node_type(c);
        if ((tag & 0xF8) == T_POINTER) tag = t->tbtype;
        else tag = fe.ty.pointer_size == 4 ? T_LONG : T_INT;
    } else if (tc < T_POINTER) {
        if (address) {
            fe_msg_here(fe, 2129);
            il_free(0, e);
            return false;
        }
        c = cf_fold(fe, ex_cast_to(fe, e, ty_basic(fe, static_cast<std::uint8_t>(t->tbtype & 0xFC))));
        tag = t->tbtype;
    } else {
        fe_msg_here(fe, 2129);
        il_free(0, e);
        return false;
    }
    if (bits) {
        if ((node_type(c) & 0xF8) == T_POINTER) {
            fe_msg_here(fe, 2129);
            il_free(0, c);
            return false;
        }
        int u = static_cast<int>(8 * ty_sizeof(fe, t));
        int w = bits->stbitsz;
        std::uint32_t v = node_u32(c, 0);
        std::uint32_t merged = ((v << (u - w)) & 0xFFFF) >> bits->stbitoff;
        if (u == 8) merged = ((v << (8 - w)) & 0xFF) >> bits->stbitoff;
        if (!fe.init.unit.active || fe.init.unit.offset != bits->ststroff) {
            flush_unit(fe);
            fe.init.unit.active = true;
            fe.init.unit.tag = t->tbtype;
            fe.init.unit.offset = bits->ststroff;
            fe.init.unit.value = 0;
        }
        fe.init.unit.value |= merged;
        il_free(0, c);
        return true;
    }
    flush_unit(fe);
    scalar_bytes(fe, tag, c);
    il_free(0, c);
    return true;
}

bool starts_value(FeRun& fe) { return tok(fe, 5) || (fe.lx.cur.stac & 0x01); }

// Braces around a scalar's value, `{5}` or `{5,}`: consumes the "{" when
// one comes and returns whether it did. An empty pair is a syntax error and
// a second "{" inside (a brace level where the value is a scalar) is 2129;
// both mark the initialiser failed.
bool open_scalar_braces(FeRun& fe) {
    if (!tok(fe, 5)) return false;
    next_token(fe);
    if (tok(fe, 6)) {
        syntax(fe);
    } else if (tok(fe, 5)) {
        fe_msg_here(fe, 2129);
        fe.init.error = true;
    }
    return true;
}

// The "}" after a braced scalar's value (a "," before it is taken).
void close_scalar_braces(FeRun& fe) {
    if (tok(fe, 7)) next_token(fe);
    if (tok(fe, 6)) next_token(fe);
    else syntax(fe);
}

std::uint32_t init_value(FeRun& fe, TypeBlock* t, bool top, const Member* bits);

// After one element: consumes a "," that continues the list. Returns true
// when another element follows.
bool next_element(FeRun& fe, bool braced) {
    if (!tok(fe, 7)) return false;
    next_token(fe);
    if (tok(fe, 6)) {
        if (!braced) push_back_token(fe);
        return false;
    }
    return starts_value(fe);
}

// An unnamed bit field, of any width, takes no initial value: its bits stay
// zero in its unit (or in the gap before the next member).
bool unnamed_bits(const Member* m) { return m->stbitflg && m->name.empty(); }

// Members or elements of an aggregate, braced or entered by elision.
// Returns the bytes it covers (for an unbounded array, its final size).
std::uint32_t init_members(FeRun& fe, TypeBlock* t, bool braced) {
    std::uint32_t size = static_cast<std::uint32_t>(ty_sizeof(fe, t));
    if (is_array(t)) {
        TypeBlock* el = t->link;
        std::uint32_t esize = static_cast<std::uint32_t>(t->tbelesz);
        std::int32_t bound = t->tbeleno;
        std::int32_t count = 0;
        while (starts_value(fe)) {
            if (bound != 0 && count == bound) {
                if (braced) {
                    fe_msg_here(fe, 2138);
                    fe.init.error = true;
                }
                break;
            }
            init_value(fe, el, false, nullptr);
            ++count;
            if (fe.init.error) break;
            if (!next_element(fe, braced)) break;
            if (!braced && bound != 0 && count == bound) {
                // The comma belongs to the enclosing list.
                push_back_token(fe);
                break;
            }
        }
        flush_unit(fe);
        if (bound == 0) {
            t->tbeleno = count;
            if (static_cast<std::uint64_t>(count) * esize > ty_max_object(fe)) {
                fe_msg_here(fe, 3031);
                fe_stop(4);
            }
            return static_cast<std::uint32_t>(count) * esize;
        }
        gap(fe, (static_cast<std::uint32_t>(bound - count)) * esize);
        return size;
    }
    const TypeBlock* d = ty_descriptor(t);
    const Member* m = d ? d->members : nullptr;
    std::uint32_t done = 0;
    bool uni = is_union(t);
    while (m && unnamed_bits(m)) m = m->next;
    if (!m && braced && starts_value(fe)) {
        // No member takes a value (only unnamed bit fields).
        fe_msg_here(fe, 2138);
        fe.init.error = true;
    }
    while (m && starts_value(fe)) {
        if (!m->stbitflg || !fe.init.unit.active || fe.init.unit.offset != m->ststroff) {
            if (m->stbitflg) flush_unit(fe);
            if (!m->stbitflg) flush_unit(fe);
            if (m->ststroff > done) gap(fe, m->ststroff - done);
        }
        init_value(fe, m->type, false, m->stbitflg ? m : nullptr);
        std::uint32_t end = m->ststroff + static_cast<std::uint32_t>(ty_sizeof(fe, m->type));
        if (end > done) done = end;
        if (fe.init.error) break;
        m = m->next;
        while (m && unnamed_bits(m)) m = m->next;
        if (uni) m = nullptr;
        if (!m) {
            if (braced && tok(fe, 7)) {
                next_token(fe);
                if (starts_value(fe)) {
                    fe_msg_here(fe, 2138);
                    fe.init.error = true;
                }
            }
            break;
        }
        if (!next_element(fe, braced)) break;
    }
    flush_unit(fe);
    if (size > done) gap(fe, size - done);
    return size;
}

std::uint32_t init_value(FeRun& fe, TypeBlock* t, bool top, const Member* bits) {
    if (is_char_array(t) && fe.lx.cur.conc == 4) {
        std::string s = fe.lx.cur.text;
        next_token(fe);
        flush_unit(fe);
        std::uint32_t n = put_istr(fe, static_cast<std::uint32_t>(t->tbeleno), s);
        if (t->tbeleno == 0) t->tbeleno = static_cast<std::int32_t>(n);
        return n;
    }
    if (is_array(t) || is_struct(t)) {
        if (tok(fe, 5)) {
            next_token(fe);
            if (tok(fe, 6)) {
                syntax(fe);
                return 0;
            }
            flush_unit(fe);
            b1(fe, I_BEGIN);
            std::uint32_t n = init_members(fe, t, true);
            if (tok(fe, 7)) next_token(fe);
            if (tok(fe, 6)) next_token(fe);
            else syntax(fe);
            flush_unit(fe);
            b1(fe, I_END);
            return n;
        }
        if (top) {
            fe_msg_here(fe, fe.lx.cur.conc ? 2129 : 2130);
            fe.init.error = true;
            return 0;
        }
        return init_members(fe, t, false);
    }
    if (open_scalar_braces(fe)) {
        if (!fe.init.error) {
            scalar_value(fe, t, bits);
            close_scalar_braces(fe);
        }
        return static_cast<std::uint32_t>(ty_sizeof(fe, t));
    }
    scalar_value(fe, t, bits);
    return static_cast<std::uint32_t>(ty_sizeof(fe, t));
}

void skip_rest(FeRun& fe) {
    int depth = 0;
    while (!fe.lx.cur.endc) {
        if (tok(fe, 5)) ++depth;
        else if (tok(fe, 6)) {
            if (depth == 0) return;
            --depth;
        } else if (depth == 0 && (tok(fe, 7) || tok(fe, 10))) {
            return;
        }
        next_token(fe);
    }
}

} // namespace

bool in_initialiser(FeRun& fe) { return fe.init.in_init; }

int str_make_symbol(FeRun& fe, const std::string& bytes, TypeBlock** type) {
    TypeBlock* t = mk_aryty(fe, ty_basic(fe, T_CHAR), static_cast<std::int32_t>(bytes.size()));
    *type = t;
    int sym = sy_new_number(fe);
    int label = fe_new_label(fe);
    bufwrt_be(fe.out.sym, static_cast<std::uint32_t>(sym), 2);
    bufwrt_be(fe.out.sym, fe_current_section(fe), 2);
    std::uint8_t k = 9;
    bufwrt(fe.out.sym, &k, 1);
    bufwrt_be(fe.out.sym, static_cast<std::uint32_t>(label), 2);
    std::uint8_t z = 0;
    bufwrt(fe.out.sym, &z, 1);
    std::uint8_t nt = t->tbtype;
    bufwrt(fe.out.sym, &nt, 1);
    bufwrt_be(fe.out.sym, static_cast<std::uint32_t>(bytes.size()), 4);
    std::uint8_t zeros[3] = {0, 0, 0};
    bufwrt(fe.out.sym, zeros, 3);
    FeStream& s = fe.init.in_init ? fe.out.string : fe.out.init;
    bufwrt_be(s, static_cast<std::uint32_t>(sym), 2);
    std::uint8_t b = I_BEGIN;
    bufwrt(s, &b, 1);
    b = I_STRDATA;
    bufwrt(s, &b, 1);
    bufwrt_be(s, static_cast<std::uint32_t>(bytes.size()), 2);
    bufwrt(s, bytes.data(), static_cast<int>(bytes.size()));
    b = I_END;
    bufwrt(s, &b, 1);
    return sym;
}

int init2(FeRun& fe, SymEntry* e) {
    // A syntax error of an earlier declaration's initial value must not
    // silence this declaration's own.
    fe.init.error = false;
    TypeBlock* t = e->type ? e->type : ty_basic(fe, T_INT);
    std::uint8_t c = t->tbtype & 0xF8;
    if (c == T_FUNCTION || c == T_INTERRUPT || e->vtnamec == 5) {
        fe_msg_here(fe, 2220);
        skip_rest(fe);
        return -1;
    }
    if (e->vrmode == 2 && fe_block_level(fe) > 0) {
        fe_msg_here(fe, 2106);
        skip_rest(fe);
        return -1;
    }
    if (e->vrflag & 0x02) {
        fe_msg_here(fe, 2135);
        skip_rest(fe);
        return -1;
    }
    if (!tok(fe, 5) && !(fe.lx.cur.stac & 0x01)) {
        syntax(fe);
        return -1;
    }
    if (e->vrmode == 2) e->vrmode = fe_block_level(fe) > 0 ? 2 : 1;
    if (e->vrmode == 5 || e->vrmode == 6) {
        if (is_array(t) || is_struct(t)) {
            // An automatic aggregate is copied from an anonymous static
            // object that holds the initial value.
            SymEntry* copy = cat_dsym(fe, t);
            copy->vrflag |= 0x02;
            fe.init.in_init = true;
            fe.init.error = false;
            fe.init.unit = InitUnit{};
            fe.init.out = nullptr;
            b2(fe, copy->vrsymtno);
            init_value(fe, t, true, nullptr);
            flush_unit(fe);
            fe.init.in_init = false;
            if (fe.init.error) {
                skip_rest(fe);
                return -1;
            }
            FeNode* dst = il_new_node(fe, N_ID);
            node_type(dst) = t->tbtype;
            node_tblock(dst) = t;
            node_set_u32(dst, 0, e->vrsymtno);
            FeNode* src_id = il_new_node(fe, N_ID);
            node_type(src_id) = t->tbtype;
            node_tblock(src_id) = t;
            node_set_u32(src_id, 0, copy->vrsymtno);
            FeNode* a = il_new_node(fe, N_ASSIGN);
            node_type(a) = t->tbtype;
            node_tblock(a) = t;
            il_link(2, a, dst, src_id);
            il_emit_tree(fe, a);
            il_free(0, a);
            return 0;
        }
        bool braced = open_scalar_braces(fe);
        if (fe.init.error) {
            skip_rest(fe);
            return -1;
        }
        FeNode* v = ex_assign_entry(fe);
        if (!v) return -1;
        if (braced) {
            close_scalar_braces(fe);
            if (fe.init.error) {
                il_free(0, v);
                skip_rest(fe);
                return -1;
            }
        }
        // The checks and conversions of an assignment to the object.
        if ((t->tbtype & 0xF8) == T_POINTER) {
            if (ex_is_address(v)) {
                sm_itype(fe, t, node_tb(fe, v));
            } else if (ex_null_pointer_constant(fe, v)) {
                v = ex_cast_to(fe, v, t);
            } else {
                fe_msg_here(fe, 2222);
                il_free(0, v);
                return -1;
            }
        } else if (ex_is_address(v)) {
            fe_msg_here(fe, 2222);
            il_free(0, v);
            return -1;
        }
        FeNode* id = il_new_node(fe, N_ID);
        node_type(id) = t->tbtype;
        node_tblock(id) = t;
        node_set_u32(id, 0, e->vrsymtno);
        if ((node_type(v) & 0xFC) != (t->tbtype & 0xFC) && ex_is_arith(v) && (t->tbtype & 0xF8) < T_POINTER)
            v = ex_cast_to(fe, v, ty_basic(fe, static_cast<std::uint8_t>(t->tbtype & 0xFC)));
        FeNode* a = il_new_node(fe, N_ASSIGN);
        node_type(a) = t->tbtype;
        node_tblock(a) = t;
        il_link(2, a, id, v);
        il_emit_tree(fe, a);
        il_free(0, a);
        return 0;
    }
    e->vrflag |= 0x02;
    pragma_define(fe, e);
    fe.init.in_init = true;
    fe.init.error = false;
    fe.init.unit = InitUnit{};
    fe.init.out = nullptr;
    b2(fe, e->vrsymtno);
    // A scalar's value is wrapped in BEGIN ... END, braced or not: braces
    // around a scalar open no level of their own.
    bool wrap = !is_array(t) && !is_struct(t);
    if (wrap) b1(fe, I_BEGIN);
    if (is_union(t) && !tok(fe, 5)) {
        init_value(fe, t, true, nullptr);
    } else {
        init_value(fe, t, true, nullptr);
    }
    flush_unit(fe);
    if (wrap) b1(fe, I_END);
    fe.init.in_init = false;
    if (fe.init.error) {
        skip_rest(fe);
        return -1;
    }
    return 0;
}

} // namespace front
