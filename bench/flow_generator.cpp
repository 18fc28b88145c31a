// The generator of control flow and data shapes (flow_generator.h). As the
// idioms generator's, a program is made and run at once: every statement
// is written, then run by the generator's own interpreter of the target's
// C from the state the program has reached there, and one whose run is not
// defined is made safe or written again. A function is written when its
// first call runs, from that call's arguments (a recursive function, which
// calls itself before it is whole, and the functions of a table are run in
// full once written). A long function's later calls, and the loops and
// switches whose later turns take other paths, run statements in states
// their writing did not see: so after each statement of the top function
// the whole program runs again from its start, and a statement whose run
// is then not defined is made safe (its signed arithmetic done unsigned,
// its divisors odd, its shift counts and indexes masked) or, failing
// that, reduced to one that always is, until the whole run is defined.
#include "bench/flow_generator.h"

#include "bench/generated_c.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qzflow {
namespace {

using namespace qzgenc;

// ---------------------------------------------------------------- types

// The integer types as C names them: a pointer to one is no pointer to
// another of the same representation (char and signed char, short and
// int are different types).
enum Ident { I_SCHAR, I_CHAR, I_UCHAR, I_SHORT, I_USHORT, I_INT, I_UINT, I_LONG, I_ULONG, kIdents };
struct IdentInfo {
    Ty t;
    const char* tag;            // how a variable's name starts
    const char* spellings[3];   // as a declaration may write it
};
const IdentInfo kIdent[kIdents] = {
    {SC, "sc", {"signed char", "signed char", "signed char"}},
    {SC, "c", {"char", "char", "char"}},
    {UC, "uc", {"unsigned char", "unsigned char", "unsigned char"}},
    {SI, "s", {"short", "short int", "signed short"}},
    {UI, "us", {"unsigned short", "unsigned short int", "unsigned short"}},
    {SI, "i", {"int", "signed int", "signed"}},
    {UI, "u", {"unsigned int", "unsigned", "unsigned int"}},
    {SL, "l", {"long", "long int", "signed long"}},
    {UL, "ul", {"unsigned long", "unsigned long int", "unsigned long"}},
};
// The type an operation on values of type t gives its name to.
Ident ident_of(Ty t) {
    static const Ident k[kTypes] = {I_SCHAR, I_UCHAR, I_INT, I_UINT, I_LONG, I_ULONG};
    return k[t];
}

// A C type: an integer, a pointer, an array, a structure or union (a
// record), or a pointer to a function of a signature.
enum TK { TINT, TPTR, TARR, TREC, TFN };
struct CType {
    TK k = TINT;
    int ident = I_INT;    // TINT
    int sub = -1;         // TPTR: the pointee; TARR: the element
    int n = 0;            // TARR: the length
    int rec = -1;         // TREC
    int sig = -1;         // TFN
    bool konst = false;   // TPTR: to const characters (a string literal's)
};
struct Field {
    std::string name;
    int type = -1;
    int bits = 0;     // an unsigned int bit field's width, else 0
    int offset = 0;   // in cells
};
struct Record {
    std::string tag;
    bool is_union = false;
    std::vector<Field> fields;
};
// A function's type: its result (-1: void) and its parameters.
struct Signature {
    int ret = -1;
    std::vector<int> params;
};

// ---------------------------------------------------------------- values

// A cell's value: an integer of type t, a pointer to element `idx` of the
// `len` elements of `stride` cells from cell `base` of object `obj` (-1:
// the null pointer; idx == len: just past), a function, or nothing yet (a
// union's member other than the one last written).
enum VK : std::uint8_t { UNSET, INT, PTR, FN };
struct Val {
    std::int64_t v = 0;   // INT: the value; FN: the function
    std::int32_t obj = -1;
    std::uint32_t serial = 0;
    std::int32_t base = 0, len = 0, idx = 0, stride = 1;
    VK kind = UNSET;
    Ty t = SI;
};
Val integer(Ty t, std::int64_t v) {
    Val out;
    out.kind = INT;
    out.t = t;
    out.v = wrap(v, t);
    return out;
}

// The objects of a run: the fixed ones (globals, static locals, string
// literals), which live as long as the program, and those of the stack
// (parameters, locals, a call's structure result), each in cells of one
// vector per area so that the state is copied whole in a few copies. An
// object of the stack is known by its serial number too: a pointer to one
// that has ended finds another serial there.
constexpr int kStackObjects = 1 << 24;
struct Obj {
    int start = 0, count = 0;
    int type = -1;
    std::uint32_t serial = 0;
    bool readonly = false;
};
struct Area {
    std::vector<Obj> objs;
    std::vector<Val> cells;
};
struct Memory {
    Area fixed, stack;
    std::uint32_t serials = 0;
};

// Why a run stopped besides Undefined and TooLong: it called a function
// whose body is still being written (a recursive function's own call).
struct Incomplete {};

// ---------------------------------------------------------------- program

enum NK {
    CONST, VAR, STR, INDEX, DEREF, MEMBER, ARROW, ASSIGN, COMPOUND, PREINC, PREDEC, POSTINC, POSTDEC, NEG, COMPL, NOT,
    BIN, LAND, LOR, COND, COMMA, CAST, CALL, ADDR, PADD, PDIFF, PCMP, FNREF, NUL
};
struct Node;
using NP = std::shared_ptr<Node>;
struct Node {
    NK k = CONST;
    int type = -1;          // the C type of its value
    Op op = ADD;
    std::int64_t c = 0;     // CONST: the value; STR: the literal
    bool hex = false;       // CONST: written in hex
    bool chr = false;       // CONST: written as a character constant
    bool star = false;      // CALL through a pointer: written (*f)(...)
    bool safe = false;      // made defined for any values of its operands (harden)
    int var = -1;           // VAR
    bool global = false;
    int field = -1;         // MEMBER, ARROW
    int fn = -1;            // CALL of a function by name, FNREF
    std::vector<NP> kids;   // CALL: the arguments (through a pointer: the pointer first)
};

enum SK { S_EXPR, S_HASH, S_IF, S_FOR, S_WHILE, S_DO, S_SWITCH, S_BREAK, S_CONTINUE, S_GOTO, S_LABEL, S_RETURN };
struct Stmt;
struct Case {
    std::vector<std::int64_t> values;   // its labels' values, in the selector's promoted type
    bool fallback = false;              // `default:` (after the values' labels)
    std::vector<Stmt> body;
};
struct Stmt {
    SK k = S_EXPR;
    NP e;                   // EXPR, HASH, IF, SWITCH, RETURN: the expression
    NP init, test, step;    // FOR: its parts; WHILE, DO: test (the counter's); any may be null
    NP extra;               // a loop's generated condition, joined by && to its test
    bool extra_first = false;
    std::vector<Stmt> body, other;   // IF: then and else; loops: the body
    std::vector<Case> cases;
    Ty selector = SI;       // SWITCH: the selector's promoted type
    int label = -1;         // GOTO, LABEL
    int repairs = 0;
};

struct Var {
    std::string name;
    int type = -1;
    std::string spelling;      // an integer's type words in its declaration
    std::vector<Val> init;     // its initial cells (a constant initialiser)
    NP init_expr;              // a scalar local's initialiser when not a constant
    bool counter = false;      // a loop's counter: written by its loops only
    bool walk = false;         // a pointer that walks an array: read through inside its walks only
    bool string = false;       // a char array holding a string: written by the string work only
    bool fixed_ptr = false;    // a pointer that always points to an object (may be passed, read through)
    bool is_static = false;    // a function's static local (a fixed object; `owner` declares it)
    bool is_const = false;     // a table of functions (`const`)
    int owner = -1;
    int obj = -1;              // a global's or static's object
};

enum Role { R_MAIN, R_LONG, R_HELPER, R_RECURSIVE, R_TABLE };
struct Function {
    std::string name;
    Role role = R_HELPER;
    int sig = -1;
    int params = 0;
    std::vector<Var> locals;   // the parameters first
    std::vector<int> statics;  // its static locals (globals)
    std::vector<Stmt> body;
    bool complete = false;
    int depth = 0;             // how deep below main it was written
    int depth_param = -1;      // a recursive function's count of calls left
    int calls = 0;             // calls written so far
    int max_nest = 3;          // statements inside one another
};

// ---------------------------------------------------------------- state

constexpr unsigned long kProgramSteps = 200000;      // the whole run, about
constexpr unsigned long kStatementSteps = 60000;     // one statement's run while it is written
constexpr int kMaxRepairs = 600;                     // repairs of one program

// A full expression being run: the statement it belongs to, and the call
// it is in now (its callee's accesses are the call's).
struct Region {
    unsigned long call = 0;
    unsigned long args = 0;   // a call's whose callee and arguments are being evaluated (sequenced before its body)
    const Stmt* owner = nullptr;
};
struct Frame {
    int fn = 0;
    std::vector<int> objs;        // local -> object
    std::size_t stack_objs = 0;   // the stack's objects when it started
    Val result;                   // its return value
    int result_obj = -1;          // a structure's: a stack object
};
enum Flow { F_NORMAL, F_BREAK, F_CONTINUE, F_RETURN, F_GOTO };

// A place: an object's cells from `cell`, of type `type`; within an array
// of `len` elements of `stride` cells from `base` at element `idx` (an
// object that is no array's element: one element); within a union's
// member `mcell`..`mcell + mcount` of the union at `ucell`..`ucell +
// ucount` when `ucell` >= 0; a bit field of `bits`.
struct Loc {
    int obj = -1, cell = 0, type = -1;
    int base = 0, len = 1, stride = 1, idx = 0;
    int ucell = -1, ucount = 0, mcell = 0, mcount = 0;
    int bits = 0;
};


// What a region knows of one place: how many accesses and writes, the
// call all of them (all the writes) were made in when it is one (else
// kMixed), and the first access's number.
constexpr unsigned long kMixed = ~0UL;
struct Seen {
    unsigned count = 0, writes = 0;
    unsigned long tag = 0, write_tag = 0;
    std::size_t first = 0;
};

struct Gen {
    std::mt19937 rng;

    // The types.
    std::vector<CType> types;
    std::vector<Record> records;
    std::vector<Signature> sigs;
    std::vector<int> type_cells;
    std::vector<std::vector<int>> type_units;

    // The program.
    std::vector<Var> globals;
    std::vector<Function> fns;
    std::vector<std::string> strings;        // the string literals
    std::vector<int> string_objs;
    std::vector<Obj> fixed_meta;             // each fixed object's type and kind
    std::vector<std::vector<Val>> fixed_init;   // and its initial cells
    int labels = 0;

    // The run.
    Memory mem;
    std::vector<Frame> frames;
    std::vector<Region> regions;
    std::vector<std::size_t> region_seq;     // the accesses of each region so far
    std::vector<std::vector<std::pair<std::uint64_t, Seen>>> region_seen;
    std::vector<std::uint32_t> region_serial;   // the stack's serial number when it started
    unsigned long tags = 0, steps = 0, step_limit = kProgramSteps * 4;
    int goto_label = -1;
    const Stmt* fault = nullptr;
    std::vector<std::uint32_t>* hashes = nullptr;
    unsigned long rejected = 0, repaired = 0;

    unsigned r(unsigned n) { return n ? rng() % n : 0; }
    bool chance(unsigned percent) { return r(100) < percent; }

    // ------------------------------------------------------------ types

    int intern(const CType& c) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            const CType& t = types[i];
            if (t.k == c.k && t.ident == c.ident && t.sub == c.sub && t.n == c.n && t.rec == c.rec && t.sig == c.sig &&
                t.konst == c.konst)
                return int(i);
        }
        types.push_back(c);
        type_cells.push_back(-1);
        type_units.emplace_back();
        return int(types.size()) - 1;
    }
    int t_int(int ident) {
        CType c;
        c.ident = ident;
        return intern(c);
    }
    int t_ty(Ty t) { return t_int(ident_of(t)); }
    int t_ptr(int sub, bool konst = false) {
        CType c;
        c.k = TPTR;
        c.ident = 0;
        c.sub = sub;
        c.konst = konst;
        return intern(c);
    }
    int t_arr(int sub, int n) {
        CType c;
        c.k = TARR;
        c.ident = 0;
        c.sub = sub;
        c.n = n;
        return intern(c);
    }
    int t_rec(int rec) {
        CType c;
        c.k = TREC;
        c.ident = 0;
        c.rec = rec;
        return intern(c);
    }
    int t_fn(int sig) {
        CType c;
        c.k = TFN;
        c.ident = 0;
        c.sig = sig;
        return intern(c);
    }
    int signature(const Signature& s) {
        for (std::size_t i = 0; i < sigs.size(); ++i)
            if (sigs[i].ret == s.ret && sigs[i].params == s.params) return int(i);
        sigs.push_back(s);
        return int(sigs.size()) - 1;
    }
    bool is_int(int type) const { return types[type].k == TINT; }
    Ty ty(int type) const { return kIdent[types[type].ident].t; }
    int sub(int type) const { return types[type].sub; }

    // The cells of a type, and the place in it each cell's accesses count
    // at for the rule of one modification between sequence points: a run
    // of bit fields is one place, so is a union.
    int cells(int type) {
        if (type_cells[type] >= 0) return type_cells[type];
        const CType c = types[type];
        int n = 1;
        if (c.k == TARR) n = c.n * cells(c.sub);
        if (c.k == TREC) {
            n = 0;
            for (Field& f : records[c.rec].fields) {
                f.offset = n;
                n += cells(f.type);
            }
        }
        type_cells[type] = n;
        return n;
    }
    const std::vector<int>& units(int type) {
        if (!type_units[type].empty()) return type_units[type];
        const CType c = types[type];
        std::vector<int> u;
        if (c.k == TARR) {
            const std::vector<int> e = units(c.sub);
            const int n = cells(c.sub);
            for (int i = 0; i < c.n; ++i)
                for (int x : e) u.push_back(x + i * n);
        } else if (c.k == TREC) {
            cells(type);
            const Record& rec = records[c.rec];
            int run = -1;
            for (const Field& f : rec.fields) {
                if (f.bits) {
                    if (run < 0) run = f.offset;
                    u.push_back(rec.is_union ? 0 : run);
                    continue;
                }
                run = -1;
                for (int x : units(f.type)) u.push_back(rec.is_union ? 0 : x + f.offset);
            }
        } else {
            u.push_back(0);
        }
        type_units[type] = u;
        return type_units[type];
    }

    // ----------------------------------------------------------- memory

    static bool on_stack(int id) { return id >= kStackObjects; }
    Area& area(int id) { return on_stack(id) ? mem.stack : mem.fixed; }
    Obj& object(int id) { return on_stack(id) ? mem.stack.objs[id - kStackObjects] : mem.fixed.objs[id]; }
    bool valid(int id, std::uint32_t serial) {
        if (id < 0) return false;
        if (!on_stack(id)) return id < int(mem.fixed.objs.size());
        const std::size_t i = std::size_t(id - kStackObjects);
        return i < mem.stack.objs.size() && mem.stack.objs[i].serial == serial;
    }
    Val& cell(int id, int c) {
        Area& a = area(id);
        return a.cells[std::size_t(object(id).start + c)];
    }
    // A new object of `type` holding `init`: on the stack, or a fixed one
    // (whose initial cells are kept, to start a run again).
    int add_object(bool stack, int type, const std::vector<Val>& init, bool readonly = false) {
        Area& a = stack ? mem.stack : mem.fixed;
        Obj o;
        o.start = int(a.cells.size());
        o.count = int(init.size());
        o.type = type;
        o.readonly = readonly;
        o.serial = stack ? ++mem.serials : 0;
        a.cells.insert(a.cells.end(), init.begin(), init.end());
        a.objs.push_back(o);
        if (!stack) {
            fixed_meta.push_back(o);
            fixed_init.push_back(init);
            return int(a.objs.size()) - 1;
        }
        return kStackObjects + int(a.objs.size()) - 1;
    }
    void pop_stack(std::size_t objs) {
        if (objs >= mem.stack.objs.size()) return;
        mem.stack.cells.resize(std::size_t(mem.stack.objs[objs].start));
        mem.stack.objs.resize(objs);
    }
    std::uint32_t serial_of(int id) { return on_stack(id) ? object(id).serial : 0; }

    // -------------------------------------------------------- accesses

    void push_region(const Stmt* owner) {
        regions.push_back({});
        regions.back().owner = owner;
        region_seq.push_back(0);
        if (region_seen.size() < regions.size()) region_seen.resize(regions.size());
        region_seen[regions.size() - 1].clear();
        region_serial.push_back(mem.serials);
    }
    void pop_region() {
        regions.pop_back();
        region_seq.pop_back();
        region_serial.pop_back();
    }
    void cut_regions(std::size_t n) {
        regions.resize(n);
        region_seq.resize(n);
        region_serial.resize(n);
    }

    // Why the run is not defined: the statement whose full expression (or
    // whose full expression's call) did it.
    [[noreturn]] void fail(const Stmt* owner = nullptr) {
        fault = owner ? owner : regions.empty() ? nullptr : regions.back().owner;
        throw Undefined();
    }

    // An access of the place `unit` of object `obj`, checked against every
    // full expression it is part of (the callers' too, as a part of their
    // call): two of which one writes are not sequenced unless both are in
    // one call; an assignment's own store (`store`) follows what its value
    // read after `mark`. A stack object newer than an outer expression is
    // not seen by it.
    void touch(int obj, int unit, bool write, bool store = false, std::size_t mark = 0) {
        const std::uint64_t key = (std::uint64_t(std::uint32_t(obj)) << 32) | std::uint32_t(unit);
        const std::uint32_t serial = on_stack(obj) ? object(obj).serial : 0;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const bool top = i + 1 == regions.size();
            if (!top && serial > region_serial[i]) continue;
            const unsigned long tag = top ? regions[i].args : regions[i].call;
            std::vector<std::pair<std::uint64_t, Seen>>& seen = region_seen[i];
            Seen* s = nullptr;
            for (auto& [k, v] : seen)
                if (k == key) {
                    s = &v;
                    break;
                }
            if (s) {
                if (top && store) {
                    if (s->first < mark || s->writes) fail(regions[i].owner);
                } else if (write) {
                    if (tag == 0 || s->tag != tag) fail(regions[i].owner);
                } else if (s->writes && (tag == 0 || s->write_tag != tag)) {
                    fail(regions[i].owner);
                }
            } else {
                seen.push_back({key, Seen{}});
                s = &seen.back().second;
                s->first = region_seq[i];
                s->tag = tag;
                s->write_tag = tag;
            }
            if (s->count && s->tag != tag) s->tag = kMixed;
            if (write && s->writes && s->write_tag != tag) s->write_tag = kMixed;
            if (write && !s->writes) s->write_tag = tag;
            ++s->count;
            if (write) ++s->writes;
            ++region_seq[i];
        }
    }
    // The places of `n` cells from `cell`, each once.
    void touch_cells(int obj, int cell, int n, bool write, bool store = false, std::size_t mark = 0) {
        const std::vector<int>& u = units(object(obj).type);
        int last = -1;
        std::vector<int> done;
        for (int c = cell; c < cell + n; ++c) {
            const int unit = c < int(u.size()) ? u[std::size_t(c)] : c;
            if (unit == last || std::find(done.begin(), done.end(), unit) != done.end()) continue;
            last = unit;
            done.push_back(unit);
            touch(obj, unit, write, store, mark);
        }
    }

    // ------------------------------------------------------ interpreter

    void step() {
        if (++steps > step_limit) throw TooLong();
    }

    Typed arith(Op op, Typed a, Typed b) {
        try {
            return arithmetic(op, a, b);
        } catch (const Undefined&) {
            fail();
        }
    }

    const Var& var_of(const Node& n) const {
        return n.global ? globals[std::size_t(n.var)] : fns[std::size_t(frames.back().fn)].locals[std::size_t(n.var)];
    }
    int var_obj(const Node& n) const {
        return n.global ? globals[std::size_t(n.var)].obj : frames.back().objs[std::size_t(n.var)];
    }

    Loc whole(int obj, int type) {
        Loc l;
        l.obj = obj;
        l.type = type;
        l.stride = cells(type);
        return l;
    }
    Val pointer_to(const Loc& l) {
        Val p;
        p.kind = PTR;
        p.obj = l.obj;
        p.serial = serial_of(l.obj);
        p.base = l.base;
        p.len = l.len;
        p.stride = l.stride;
        p.idx = l.idx;
        return p;
    }
    // An array's place as a pointer to its first element.
    Val decay(const Loc& l) {
        Val p;
        p.kind = PTR;
        p.obj = l.obj;
        p.serial = serial_of(l.obj);
        p.base = l.cell;
        p.len = types[l.type].n;
        p.stride = cells(sub(l.type));
        p.idx = 0;
        return p;
    }
    Loc element(const Val& p, std::int64_t i, int type) {
        if (p.kind != PTR || !valid(p.obj, p.serial)) fail();
        const std::int64_t at = p.idx + i;
        if (at < 0 || at >= p.len) fail();
        Loc l;
        l.obj = p.obj;
        l.type = type;
        l.base = p.base;
        l.len = p.len;
        l.stride = p.stride;
        l.idx = int(at);
        l.cell = p.base + int(at) * p.stride;
        if (l.cell < 0 || l.cell + cells(type) > object(p.obj).count) fail();
        return l;
    }
    Val moved(Val p, std::int64_t k) {
        if (p.kind != PTR || !valid(p.obj, p.serial)) fail();
        const std::int64_t at = p.idx + k;
        if (at < 0 || at > p.len) fail();
        p.idx = int(at);
        return p;
    }
    Loc member(const Loc& b, const Node& n) {
        const Record& rec = records[std::size_t(types[std::size_t(b.type)].rec)];
        const Field& f = rec.fields[std::size_t(n.field)];
        cells(b.type);
        Loc l = b;
        l.cell = b.cell + f.offset;
        l.type = f.type;
        l.base = l.cell;
        l.len = 1;
        l.stride = cells(f.type);
        l.idx = 0;
        l.bits = f.bits;
        if (rec.is_union) {
            l.ucell = b.cell;
            l.ucount = cells(b.type);
            l.mcell = l.cell;
            l.mcount = cells(f.type);
        }
        return l;
    }

    Loc lval(const Node& n) {
        step();
        switch (n.k) {
        case VAR: return whole(var_obj(n), n.type);
        case INDEX: {
            const Node& a = *n.kids[0];
            if (types[std::size_t(a.type)].k == TARR) {
                const Loc al = lval(a);
                const Val i = eval(*n.kids[1]);
                Loc l = element(decay(al), i.v, n.type);
                l.ucell = al.ucell;
                l.ucount = al.ucount;
                l.mcell = al.mcell;
                l.mcount = al.mcount;
                return l;
            }
            const Val p = eval(a);
            const Val i = eval(*n.kids[1]);
            return element(p, i.v, n.type);
        }
        case DEREF: return element(eval(*n.kids[0]), 0, n.type);
        case MEMBER: {
            const Node& s = *n.kids[0];
            return member(s.k == CALL ? agg(s) : lval(s), n);
        }
        case ARROW: {
            const Val p = eval(*n.kids[0]);
            return member(element(p, 0, sub(n.kids[0]->type)), n);
        }
        default: fail();
        }
    }
    // A structure or union: its place, or a call's result in a new object.
    Loc agg(const Node& n) {
        if (n.k == CALL) {
            int obj = -1;
            call(n, &obj);
            return whole(obj, n.type);
        }
        return lval(n);
    }

    Val read(const Loc& l) {
        if (!valid(l.obj, serial_of(l.obj)) || l.cell < 0 || l.cell >= object(l.obj).count) fail();
        touch_cells(l.obj, l.cell, 1, false);
        const Val v = cell(l.obj, l.cell);
        if (v.kind == UNSET) fail();
        return v;
    }
    void unset_others(const Loc& l, int from, int count) {
        if (l.ucell < 0) return;
        for (int c = l.ucell; c < l.ucell + l.ucount; ++c)
            if (c < from || c >= from + count) cell(l.obj, c) = Val();
    }
    Val store(const Loc& l, const Val& v, bool assignment, std::size_t mark) {
        if (!valid(l.obj, serial_of(l.obj)) || l.cell < 0 || l.cell >= object(l.obj).count || object(l.obj).readonly)
            fail();
        touch_cells(l.obj, l.cell, 1, true, assignment, mark);
        const CType& c = types[std::size_t(l.type)];
        Val out = v;
        if (c.k == TINT) {
            if (v.kind != INT) fail();
            out = integer(kIdent[c.ident].t, v.v);
            if (l.bits) out.v &= (std::int64_t(1) << l.bits) - 1;
        } else if ((c.k == TPTR && v.kind != PTR) || (c.k == TFN && v.kind != FN) || c.k == TARR || c.k == TREC) {
            fail();
        }
        cell(l.obj, l.cell) = out;
        unset_others(l, l.cell, 1);
        return out;
    }
    std::vector<Val> read_cells(const Loc& l) {
        const int n = cells(l.type);
        if (!valid(l.obj, serial_of(l.obj)) || l.cell < 0 || l.cell + n > object(l.obj).count) fail();
        touch_cells(l.obj, l.cell, n, false);
        std::vector<Val> out;
        for (int i = 0; i < n; ++i) out.push_back(cell(l.obj, l.cell + i));
        return out;
    }
    void store_cells(const Loc& l, const std::vector<Val>& v, std::size_t mark) {
        const int n = cells(l.type);
        if (!valid(l.obj, serial_of(l.obj)) || l.cell < 0 || l.cell + n > object(l.obj).count ||
            object(l.obj).readonly || int(v.size()) != n)
            fail();
        touch_cells(l.obj, l.cell, n, true, true, mark);
        for (int i = 0; i < n; ++i) cell(l.obj, l.cell + i) = v[std::size_t(i)];
        unset_others(l, l.cell, n);
    }

    static bool truth(const Val& v) { return v.kind == PTR ? v.obj >= 0 : v.v != 0; }
    Val as_int(const Val& v) {
        if (v.kind != INT) fail();
        return v;
    }

    Val eval(const Node& n) {
        step();
        switch (n.k) {
        case CONST: return integer(ty(n.type), n.c);
        case NUL: {
            Val p;
            p.kind = PTR;
            return p;
        }
        case STR: {
            Loc l = whole(string_objs[std::size_t(n.c)], types[std::size_t(n.type)].sub);
            l.len = int(strings[std::size_t(n.c)].size()) + 1;
            return pointer_to(l);
        }
        case FNREF: {
            Val f;
            f.kind = FN;
            f.v = n.fn;
            return f;
        }
        case VAR:
        case INDEX:
        case DEREF:
        case MEMBER:
        case ARROW: {
            const TK k = types[std::size_t(n.type)].k;
            const Loc l = lval(n);
            if (k == TARR) return decay(l);
            if (k == TREC) fail();
            return read(l);
        }
        case ASSIGN: {
            const Loc l = lval(*n.kids[0]);
            const std::size_t mark = region_seq.back();
            if (types[std::size_t(n.type)].k == TREC) {
                const Loc from = agg(*n.kids[1]);
                store_cells(l, read_cells(from), mark);
                return Val();
            }
            const Val v = eval(*n.kids[1]);
            return store(l, v, true, mark);
        }
        case COMPOUND: {
            const Loc l = lval(*n.kids[0]);
            const std::size_t mark = region_seq.back();
            const Val v = as_int(eval(*n.kids[1]));
            const Val old = read(l);
            if (old.kind == PTR) return store(l, moved(old, n.op == ADD ? v.v : -v.v), true, mark);
            const Typed z = arith(n.op, {old.t, old.v}, {v.t, v.v});
            return store(l, integer(z.t, z.v), true, mark);
        }
        case PREINC:
        case PREDEC:
        case POSTINC:
        case POSTDEC: {
            const Loc l = lval(*n.kids[0]);
            const std::size_t mark = region_seq.back();
            const Val old = read(l);
            const int d = n.k == PREINC || n.k == POSTINC ? 1 : -1;
            Val now;
            if (old.kind == PTR) {
                now = moved(old, d);
            } else {
                const Typed z = arith(ADD, {old.t, old.v}, {SI, d});
                now = integer(z.t, z.v);
            }
            const Val stored = store(l, now, true, mark);
            return n.k == PREINC || n.k == PREDEC ? stored : old;
        }
        case NEG: {
            const Val a = as_int(eval(*n.kids[0]));
            const Ty t = promote(a.t);
            const std::int64_t x = wrap(a.v, t);
            if (kType[t].is_signed && x == min_of(t)) fail();
            return integer(t, -x);
        }
        case COMPL: {
            const Val a = as_int(eval(*n.kids[0]));
            const Ty t = promote(a.t);
            return integer(t, ~wrap(a.v, t));
        }
        case NOT: return integer(SI, !truth(eval(*n.kids[0])));
        case BIN: {
            const Val a = as_int(eval(*n.kids[0]));
            const Val b = as_int(eval(*n.kids[1]));
            const Typed z = arith(n.op, {a.t, a.v}, {b.t, b.v});
            return integer(z.t, z.v);
        }
        case LAND: return integer(SI, truth(eval(*n.kids[0])) && truth(eval(*n.kids[1])));
        case LOR: return integer(SI, truth(eval(*n.kids[0])) || truth(eval(*n.kids[1])));
        case COND: {
            const bool c = truth(eval(*n.kids[0]));
            const Val v = eval(*n.kids[c ? 1 : 2]);
            if (v.kind == INT) return integer(ty(n.type), v.v);
            return v;
        }
        case COMMA:
            eval(*n.kids[0]);
            return eval(*n.kids[1]);
        case CAST: return integer(ty(n.type), as_int(eval(*n.kids[0])).v);
        case CALL: return call(n, nullptr);
        case ADDR: return pointer_to(lval(*n.kids[0]));
        case PADD: {
            const Val p = eval(*n.kids[0]);
            return moved(p, as_int(eval(*n.kids[1])).v);
        }
        case PDIFF: {
            const Val a = eval(*n.kids[0]), b = eval(*n.kids[1]);
            if (a.kind != PTR || b.kind != PTR || !valid(a.obj, a.serial) || a.obj != b.obj || a.serial != b.serial ||
                a.base != b.base || a.stride != b.stride)
                fail();
            return integer(ty(n.type), a.idx - b.idx);
        }
        case PCMP: {
            const Val a = eval(*n.kids[0]), b = eval(*n.kids[1]);
            if (a.kind != b.kind || (a.kind != PTR && a.kind != FN)) fail();
            if (a.kind == FN) {
                if (n.op != EQ && n.op != NE) fail();
                return integer(SI, (a.v == b.v) == (n.op == EQ));
            }
            const bool same = a.obj == b.obj && a.serial == b.serial && a.base == b.base && a.stride == b.stride;
            if (n.op == EQ || n.op == NE) {
                // Pointers into different objects are unequal, unless one
                // is just past its object: another may start there.
                if (a.obj >= 0 && !valid(a.obj, a.serial)) fail();
                if (b.obj >= 0 && !valid(b.obj, b.serial)) fail();
                if (!same && ((a.obj >= 0 && a.idx == a.len) || (b.obj >= 0 && b.idx == b.len))) fail();
                const bool equal = same && a.idx == b.idx;
                return integer(SI, equal == (n.op == EQ));
            }
            if (!same || a.obj < 0 || !valid(a.obj, a.serial)) fail();
            const Typed z = arith(n.op, {SI, a.idx}, {SI, b.idx});
            return integer(SI, z.v);
        }
        }
        fail();
    }

    // A call: its arguments, then the callee's run in a frame of its own.
    // A structure's result is left in a new object of the caller's (its
    // number in `result_obj`).
    Val call(const Node& n, int* result_obj) {
        // The callee and the arguments are evaluated before the body runs:
        // their accesses count as the call's.
        const unsigned long tag = ++tags;
        const unsigned long outer_args = regions.back().args;
        regions.back().args = tag;
        int fi = n.fn;
        std::size_t first = 0;
        if (fi < 0) {
            const Val f = eval(*n.kids[0]);
            if (f.kind != FN) fail();
            fi = int(f.v);
            first = 1;
        }
        const Function& f = fns[std::size_t(fi)];
        const Signature s = sigs[std::size_t(f.sig)];
        std::vector<std::vector<Val>> args;
        for (std::size_t i = first; i < n.kids.size(); ++i) {
            const int type = s.params[i - first];
            if (types[std::size_t(type)].k == TREC) {
                args.push_back(read_cells(agg(*n.kids[i])));
                continue;
            }
            Val v = eval(*n.kids[i]);
            if (types[std::size_t(type)].k == TINT) v = integer(ty(type), as_int(v).v);
            args.push_back({v});
        }
        regions.back().args = outer_args;
        if (!f.complete) throw Incomplete();
        if (frames.size() > 100) fail();
        regions.back().call = tag;
        const std::size_t depth = regions.size();
        Frame frame;
        frame.fn = fi;
        frame.stack_objs = mem.stack.objs.size();
        for (int i = 0; i < f.params; ++i) frame.objs.push_back(add_object(true, f.locals[std::size_t(i)].type, args[std::size_t(i)]));
        frames.push_back(frame);
        Flow flow = F_NORMAL;
        try {
            start_locals(f);
            flow = run(f.body);
        } catch (...) {
            pop_stack(frames.back().stack_objs);
            frames.pop_back();
            cut_regions(depth);
            throw;
        }
        const Frame done = frames.back();
        pop_stack(done.stack_objs);
        frames.pop_back();
        regions[depth - 1].call = 0;
        if (s.ret < 0) return Val();
        if (flow != F_RETURN) fail();
        if (types[std::size_t(s.ret)].k == TREC) {
            const int obj = add_object(true, s.ret, result_cells);
            if (result_obj) *result_obj = obj;
            return Val();
        }
        return done.result;
    }
    std::vector<Val> result_cells;

    // Makes the objects of a function's locals (its parameters' are made),
    // with their initial values.
    void start_locals(const Function& f) {
        for (std::size_t i = std::size_t(f.params); i < f.locals.size(); ++i) add_local_object(f.locals[i]);
    }
    void add_local_object(const Var& v) {
        frames.back().objs.push_back(add_object(true, v.type, v.init));
        if (v.init_expr) {
            const Val x = full(*v.init_expr, nullptr);
            push_region(nullptr);
            store(whole(frames.back().objs.back(), v.type), x, false, 0);
            pop_region();
        }
    }

    // A full expression: its own region of accesses; the objects a call
    // made for its result end with it.
    Val full(const Node& e, const Stmt* owner) {
        push_region(owner);
        const std::size_t objs = mem.stack.objs.size();
        const Val v = eval(e);
        pop_stack(objs);
        pop_region();
        return v;
    }

    Flow run(const std::vector<Stmt>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Flow f = exec(list[i]);
            if (f == F_GOTO) {
                std::size_t j = i + 1;
                while (j < list.size() && !(list[j].k == S_LABEL && list[j].label == goto_label)) ++j;
                if (j == list.size()) return f;
                i = j;
                continue;
            }
            if (f != F_NORMAL) return f;
        }
        return F_NORMAL;
    }

    // A loop's condition: its counter's test and its generated condition.
    bool holds(const Stmt& s) {
        if (!s.test && !s.extra) return true;
        push_region(&s);
        bool c;
        if (s.extra_first && s.extra) c = truth(eval(*s.extra)) && (!s.test || truth(eval(*s.test)));
        else c = (!s.test || truth(eval(*s.test))) && (!s.extra || truth(eval(*s.extra)));
        pop_region();
        return c;
    }

    Flow exec(const Stmt& s) {
        step();
        switch (s.k) {
        case S_EXPR: full(*s.e, &s); return F_NORMAL;
        case S_HASH: {
            const Val v = full(*s.e, &s);
            if (v.kind != INT) fail(&s);
            if (hashes) hashes->push_back(std::uint32_t(wrap(v.v, UL)));
            return F_NORMAL;
        }
        case S_IF: return run(truth(full(*s.e, &s)) ? s.body : s.other);
        case S_FOR:
        case S_WHILE:
        case S_DO: {
            if (s.init) full(*s.init, &s);
            for (bool first = true;; first = false) {
                step();
                if ((s.k != S_DO || !first) && !holds(s)) break;
                const Flow f = run(s.body);
                if (f == F_BREAK) break;
                if (f == F_RETURN || f == F_GOTO) return f;
                if (s.step) full(*s.step, &s);
            }
            return F_NORMAL;
        }
        case S_SWITCH: {
            const Val v = full(*s.e, &s);
            if (v.kind != INT) fail(&s);
            const std::int64_t x = wrap(v.v, s.selector);
            std::size_t at = s.cases.size();
            for (std::size_t i = 0; i < s.cases.size() && at == s.cases.size(); ++i)
                for (std::int64_t c : s.cases[i].values)
                    if (wrap(c, s.selector) == x) at = i;
            for (std::size_t i = 0; i < s.cases.size() && at == s.cases.size(); ++i)
                if (s.cases[i].fallback) at = i;
            for (std::size_t i = at; i < s.cases.size(); ++i) {
                const Flow f = run(s.cases[i].body);
                if (f == F_BREAK) return F_NORMAL;
                if (f != F_NORMAL) return f;
            }
            return F_NORMAL;
        }
        case S_BREAK: return F_BREAK;
        case S_CONTINUE: return F_CONTINUE;
        case S_GOTO: goto_label = s.label; return F_GOTO;
        case S_LABEL: return F_NORMAL;
        case S_RETURN: {
            const Signature& sig = sigs[std::size_t(fns[std::size_t(frames.back().fn)].sig)];
            if (sig.ret >= 0 && types[std::size_t(sig.ret)].k == TREC) {
                push_region(&s);
                const std::size_t objs = mem.stack.objs.size();
                result_cells = read_cells(agg(*s.e));
                pop_stack(objs);
                pop_region();
            } else if (sig.ret >= 0) {
                Val v = full(*s.e, &s);
                if (types[std::size_t(sig.ret)].k == TINT) v = integer(ty(sig.ret), as_int(v).v);
                frames.back().result = v;
            }
            return F_RETURN;
        }
        }
        return F_NORMAL;
    }

    // ------------------------------------------------- saving the state

    struct Saved {
        Memory mem;
        std::vector<Frame> frames;
        std::size_t regions;
        unsigned long steps, tags;
    };
    Saved save() const { return {mem, frames, regions.size(), steps, tags}; }
    void restore(const Saved& s) {
        const std::size_t fixed_now = mem.fixed.objs.size();
        mem = s.mem;
        // Fixed objects made since (a static local, a string literal, a
        // table) stay, with their initial cells.
        for (std::size_t i = mem.fixed.objs.size(); i < fixed_now; ++i) {
            Obj o = fixed_meta[i];
            o.start = int(mem.fixed.cells.size());
            mem.fixed.cells.insert(mem.fixed.cells.end(), fixed_init[i].begin(), fixed_init[i].end());
            mem.fixed.objs.push_back(o);
        }
        frames = s.frames;
        cut_regions(s.regions);
        steps = s.steps;
        tags = s.tags;
        sync_locals();
    }
    // The function being written gains locals as it is written (a loop's
    // counter, a walk's pointer): a state saved before has them made.
    void sync_locals() {
        if (frames.empty()) return;
        const Function& f = fns[std::size_t(frames.back().fn)];
        while (frames.back().objs.size() < f.locals.size()) add_local_object(f.locals[frames.back().objs.size()]);
    }

    static bool pure(const Node& n) {
        switch (n.k) {
        case ASSIGN:
        case COMPOUND:
        case PREINC:
        case PREDEC:
        case POSTINC:
        case POSTDEC:
        case CALL: return false;
        default: break;
        }
        for (const NP& k : n.kids)
            if (!pure(*k)) return false;
        return true;
    }

    // The value of `e` here, by running it and going back; false when its
    // run is not defined.
    bool peek(const Node& e, Val& v) {
        const bool side_effects = !pure(e);
        std::unique_ptr<Saved> s;
        if (side_effects) s = std::make_unique<Saved>(save());
        const std::size_t depth = regions.size();
        const unsigned long limit = step_limit, before = steps;
        step_limit = steps + 30000;
        bool ok = true;
        try {
            push_region(nullptr);
            v = e.k == CALL && types[std::size_t(e.type)].k == TREC ? Val() : eval(e);
        } catch (const Undefined&) {
            ok = false;
        } catch (const TooLong&) {
            ok = false;
        } catch (const Incomplete&) {
            ok = false;
        }
        step_limit = limit;
        if (s) restore(*s);
        cut_regions(depth);
        steps = before;
        return ok;
    }
    bool peek_loc(const Node& e, Loc& l) {
        const std::size_t depth = regions.size();
        const unsigned long before = steps;
        bool ok = true;
        try {
            push_region(nullptr);
            l = lval(e);
        } catch (...) {
            ok = false;
        }
        cut_regions(depth);
        steps = before;
        return ok;
    }

    // ------------------------------------------------------------ nodes

    NP node(NK k, int type) {
        NP n = std::make_shared<Node>();
        n->k = k;
        n->type = type;
        return n;
    }
    // A constant of an integer type: a char's is an int constant cast.
    NP constant(int type, std::int64_t v) {
        const Ty t = ty(type);
        if (t == SC || t == UC) return cast_to(t, constant(t_ty(SI), wrap(v, t)));
        NP n = node(CONST, t_ty(t));
        n->c = wrap(v, t);
        n->hex = !kType[t].is_signed && chance(30);
        return n;
    }
    NP cast_to(Ty t, NP e) {
        NP n = node(CAST, t_ty(t));
        n->kids = {std::move(e)};
        return n;
    }
    NP bin(Op op, NP a, NP b) {
        const Ty ta = ty(a->type), tb = ty(b->type);
        const Ty t = op >= LT ? SI : op == SHL || op == SHR ? promote(ta) : common(ta, tb);
        NP n = node(BIN, t_ty(t));
        n->op = op;
        n->kids = {std::move(a), std::move(b)};
        return n;
    }
    NP var_node(bool global, int idx, int type) {
        NP n = node(VAR, type);
        n->global = global;
        n->var = idx;
        return n;
    }

    // --------------------------------------------------------- repairs

    // An index into an array of n, whatever its value: masked or reduced.
    NP bounded(NP i, int n) {
        const Ty t = promote(ty(i->type));
        NP b;
        if ((n & (n - 1)) == 0) {
            b = bin(AND, std::move(i), constant(t_ty(t), n - 1));
        } else {
            const Ty u = unsigned_of(t);
            b = bin(MOD, cast_to(u, std::move(i)), constant(t_ty(u), n));
        }
        b->safe = true;
        return b;
    }
    // How deep the expression's parentheses go, and its operands and
    // operators: the compiler takes 50 and 512 (3026).
    static int height(const Node& n) {
        int h = 0;
        for (const NP& k : n.kids) h = std::max(h, height(*k));
        return h + 1;
    }
    static int size(const Node& n) {
        int c = 1;
        for (const NP& k : n.kids) c += size(*k);
        return c;
    }
    static bool small(const NP& n, int most_height, int most_size) {
        return !n || (height(*n) <= most_height && size(*n) <= most_size);
    }

    // The expression made defined for any values of its operands: signed
    // +, - and * and unary - done in the unsigned type and converted back,
    // divisors made odd, shift counts masked and shifted values unsigned,
    // array indexes masked, compound assignments so written out.
    NP harden(const NP& n) {
        if (!n || n->safe) return n;
        NP m = std::make_shared<Node>(*n);
        for (NP& k : m->kids) k = harden(k);
        NP h = hardened(m);
        h->safe = true;
        return h;
    }
    NP hardened(NP m) {
        switch (m->k) {
        case BIN: {
            const Ty t = ty(m->type);
            const Ty u = unsigned_of(t);
            if (m->op == ADD || m->op == SUB || m->op == MUL) {
                if (!kType[t].is_signed) return m;
                NP b = bin(m->op, cast_to(u, m->kids[0]), cast_to(u, m->kids[1]));
                return cast_to(t, b);
            }
            if (m->op == DIV || m->op == MOD) {
                const Ty w = unsigned_of(common(ty(m->kids[0]->type), ty(m->kids[1]->type)));
                NP d = bin(OR, cast_to(w, m->kids[1]), constant(t_ty(w), 1));
                NP b = bin(m->op, cast_to(w, m->kids[0]), d);
                return kType[t].is_signed ? cast_to(t, b) : b;
            }
            if (m->op == SHL || m->op == SHR) {
                const Ty tc = promote(ty(m->kids[1]->type));
                NP c = bin(AND, m->kids[1], constant(t_ty(tc), kType[t].bits - 1));
                NP b = bin(m->op, cast_to(u, m->kids[0]), c);
                return kType[t].is_signed ? cast_to(t, b) : b;
            }
            return m;
        }
        case NEG: {
            const Ty t = ty(m->type);
            if (!kType[t].is_signed) return m;
            NP g = node(NEG, t_ty(unsigned_of(t)));
            g->kids = {cast_to(unsigned_of(t), m->kids[0])};
            return cast_to(t, g);
        }
        case INDEX: {
            const CType& a = types[std::size_t(m->kids[0]->type)];
            if (a.k == TARR && m->kids[1]->k != CONST) m->kids[1] = bounded(m->kids[1], a.n);
            return m;
        }
        case COMPOUND: {
            const NP& target = m->kids[0];
            if (!is_int(target->type) || bit_field(*target)) return m;
            NP value = harden(bin(m->op, target, m->kids[1]));
            NP a = node(ASSIGN, target->type);
            a->kids = {target, value};
            return a;
        }
        case PREINC:
        case PREDEC:
        case POSTINC:
        case POSTDEC: {
            const NP& target = m->kids[0];
            if (!is_int(target->type) || !kType[promote(ty(target->type))].is_signed) return m;
            const Ty u = unsigned_of(promote(ty(target->type)));
            NP b = bin(m->k == PREINC || m->k == POSTINC ? ADD : SUB, cast_to(u, target), constant(t_ty(u), 1));
            NP a = node(ASSIGN, target->type);
            a->kids = {target, b};
            return a;
        }
        default: return m;
        }
    }
    bool bit_field(const Node& n) const {
        if (n.k != MEMBER && n.k != ARROW) return false;
        const int rt = n.k == MEMBER ? n.kids[0]->type : sub(n.kids[0]->type);
        return records[std::size_t(types[std::size_t(rt)].rec)].fields[std::size_t(n.field)].bits > 0;
    }

    // Makes the statement `c` defined: first its expressions made safe,
    // then, when it fails again, reduced to a form that always is.
    bool repair(const Stmt* c) {
        if (!c || repaired >= unsigned(kMaxRepairs)) return false;
        Stmt& s = const_cast<Stmt&>(*c);
        ++repaired;
        if (s.repairs++ == 0) {
            NP e = harden(s.e), extra = s.k == S_RETURN ? s.extra : harden(s.extra);
            if (small(e, 40, 300) && small(extra, 40, 300)) {
                s.e = e;
                s.extra = extra;
                return true;
            }
        }
        switch (s.k) {
        case S_EXPR:
        case S_HASH:
            s.k = S_HASH;
            s.e = constant(t_ty(UL), 0);
            return true;
        case S_IF: s.e = constant(t_ty(SI), 0); return true;
        case S_SWITCH: s.e = constant(t_ty(s.selector), 0); return true;
        case S_FOR:
        case S_WHILE:
        case S_DO:
            if (s.extra) {
                s.extra = nullptr;
                return true;
            }
            s = Stmt();
            s.k = S_HASH;
            s.e = constant(t_ty(UL), 0);
            return true;
        case S_RETURN:
            if (!s.e) return false;
            if (s.extra) s.e = s.extra;
            else s.e = constant(t_ty(SI), 0);
            return s.repairs < 4;
        default: return false;
        }
    }

    // Whether every full expression of the statements keeps well within
    // the compiler's 50 parentheses and 512 operands and operators.
    static bool within_limits(const std::vector<Stmt>& list) {
        for (const Stmt& s : list) {
            for (const NP* e : {&s.e, &s.init, &s.test, &s.step, &s.extra})
                if (!small(*e, 36, 300)) return false;
            if (!within_limits(s.body) || !within_limits(s.other)) return false;
            for (const Case& c : s.cases)
                if (!within_limits(c.body)) return false;
        }
        return true;
    }

    static bool inside(const std::vector<Stmt>& list, const Stmt* c) {
        for (const Stmt& s : list) {
            if (&s == c || inside(s.body, c) || inside(s.other, c)) return true;
            for (const Case& k : s.cases)
                if (inside(k.body, c)) return true;
        }
        return false;
    }
    bool inside_fns(std::size_t from, const Stmt* c) const {
        for (std::size_t i = from; i < fns.size(); ++i)
            if (inside(fns[i].body, c)) return true;
        return false;
    }

    // Runs statements just written from the state `before`, a fault inside
    // them (or inside a function written with them, `new_fns` on) made
    // safe, until their run is defined: then the state is the one after
    // them. A call of a function still being written cannot be run: the
    // statements are kept as they are and the state is `before`.
    bool settle(std::vector<Stmt>& list, const Saved& before, std::size_t new_fns, Flow* flow) {
        for (int tries = 0; tries < 8; ++tries) {
            restore(before);
            const unsigned long limit = step_limit;
            step_limit = std::min(limit, steps + kStatementSteps);
            try {
                const Flow f = run(list);
                step_limit = limit;
                if (flow) *flow = f;
                return true;
            } catch (const Undefined&) {
                step_limit = limit;
                if (!(inside(list, fault) || inside_fns(new_fns, fault)) || !repair(fault)) break;
            } catch (const TooLong&) {
                step_limit = limit;
                break;
            } catch (const Incomplete&) {
                step_limit = limit;
                restore(before);
                if (flow) *flow = F_NORMAL;
                return true;
            }
        }
        restore(before);
        return false;
    }

    // ------------------------------------------------------- generation

    // The loops and switches around what is being written.
    struct LoopInfo {
        int counter = -1;
        std::int64_t lo = 0, hi = 0;   // the counter's values in the body
        int walk = -1;                 // a pointer walking an array in it
        int exit = -1;                 // the label after it, for a goto out
    };
    struct Scope {
        int fn = 0;
        std::vector<LoopInfo> loops;
        int nest = 0;
        bool returned = false;         // a return ran at the body's level while it was written
        std::vector<int> exits_used;   // labels a goto names
    };
    struct Ref {
        bool global;
        int idx;
    };
    struct Ctx {
        int depth = 2;
        bool calls = false;   // a call may still be written (one in a full expression)
    };

    const Var& var(const Scope& sc, const Ref& ref) const {
        return ref.global ? globals[std::size_t(ref.idx)] : fns[std::size_t(sc.fn)].locals[std::size_t(ref.idx)];
    }
    NP ref_node(const Scope& sc, const Ref& ref) { return var_node(ref.global, ref.idx, var(sc, ref).type); }
    std::vector<Ref> refs(const Scope& sc, const std::function<bool(const Var&)>& want) const {
        std::vector<Ref> out;
        for (std::size_t i = 0; i < globals.size(); ++i) {
            const Var& g = globals[i];
            if ((g.owner < 0 || g.owner == sc.fn) && want(g)) out.push_back({true, int(i)});
        }
        const Function& f = fns[std::size_t(sc.fn)];
        for (std::size_t i = 0; i < f.locals.size(); ++i)
            if (want(f.locals[i])) out.push_back({false, int(i)});
        return out;
    }
    // One of `vs`: a local (or parameter) more often than a global, as
    // the locals are what lives in registers across calls.
    Ref choose(const std::vector<Ref>& vs) {
        std::vector<Ref> locals;
        for (const Ref& ref : vs)
            if (!ref.global) locals.push_back(ref);
        if (!locals.empty() && chance(70)) return locals[r(unsigned(locals.size()))];
        return vs[r(unsigned(vs.size()))];
    }
    static bool writable(const Var& v) { return !v.counter && !v.walk && !v.string && !v.is_const; }
    TK kind(int type) const { return types[std::size_t(type)].k; }

    // An index into an array of n: a constant, the counter of a loop whose
    // values stay inside, or an expression (masked or reduced when its
    // value does not, or at times anyway).
    NP index_expr(Scope& sc, int n) {
        const unsigned form = r(100);
        if (form < 30) return constant(t_ty(SI), r(unsigned(n)));
        if (form < 60) {
            std::vector<const LoopInfo*> fit;
            for (const LoopInfo& l : sc.loops)
                if (l.counter >= 0 && l.lo >= 0 && l.hi < n) fit.push_back(&l);
            if (!fit.empty()) {
                const LoopInfo& l = *fit[r(unsigned(fit.size()))];
                return ref_node(sc, {false, l.counter});
            }
        }
        Ctx cx;
        cx.depth = 1;
        NP e = expr(sc, cx);
        Val v;
        if (peek(*e, v) && v.kind == INT && v.v >= 0 && v.v < n && chance(35)) return e;
        return bounded(e, n);
    }

    // A field of the record `base` (MEMBER) or that `base` points to
    // (ARROW): of a union, only the member last written is read, and only
    // a scalar member written through a field (a whole member is written
    // by the union's own statements); a bit field's read is cast to its
    // type, where the dialect and ISO C agree. No list link.
    NP field_of(const NP& base, NK k, int rec, bool write) {
        const Record& R = records[std::size_t(rec)];
        std::vector<int> options;
        for (std::size_t i = 0; i < R.fields.size(); ++i) {
            const Field& f = R.fields[i];
            const TK fk = kind(f.type);
            if (fk == TPTR || fk == TFN) continue;
            if (R.is_union && write && fk != TINT) continue;
            if (R.is_union && !write) {
                NP m = node(k, f.type);
                m->field = int(i);
                m->kids = {base};
                Loc l;
                if (!peek_loc(*m, l)) continue;
                bool set = true;
                for (int c = l.cell; c < l.cell + cells(f.type); ++c) set = set && cell(l.obj, c).kind != UNSET;
                if (!set) continue;
            }
            options.push_back(int(i));
        }
        if (options.empty()) return nullptr;
        const int fi = options[r(unsigned(options.size()))];
        NP m = node(k, R.fields[std::size_t(fi)].type);
        m->field = fi;
        m->kids = {base};
        if (R.fields[std::size_t(fi)].bits && !write) return cast_to(UI, m);
        return m;
    }

    // From `n`, of any type, to an integer place within `budget` steps:
    // an array's element, a record's field, what a pointer points to.
    NP descend(Scope& sc, NP n, bool write, int budget) {
        for (;;) {
            const CType c = types[std::size_t(n->type)];
            if (c.k == TINT) return n;
            if (budget-- <= 0) return nullptr;
            if (c.k == TARR) {
                NP e = node(INDEX, c.sub);
                e->kids = {n, index_expr(sc, c.n)};
                n = e;
                continue;
            }
            if (c.k == TREC) {
                n = field_of(n, MEMBER, c.rec, write);
                if (!n) return nullptr;
                continue;
            }
            if (c.k != TPTR || (write && c.konst)) return nullptr;
            const CType p = types[std::size_t(c.sub)];
            if (p.k == TREC) {
                n = field_of(n, ARROW, p.rec, write);
                if (!n) return nullptr;
                continue;
            }
            if (p.k == TINT) {
                Val v;
                if (!peek(*n, v) || v.kind != PTR || v.obj < 0) return nullptr;
                const int room = v.len - v.idx;
                if (room > 1 && chance(35)) {
                    NP e = node(INDEX, c.sub);
                    e->kids = {n, constant(t_ty(SI), r(unsigned(room)))};
                    return e;
                }
                NP e = node(DEREF, c.sub);
                e->kids = {n};
                return e;
            }
            if (p.k == TPTR) {
                NP e = node(DEREF, c.sub);
                e->kids = {n};
                n = e;
                continue;
            }
            return nullptr;
        }
    }

    // An integer place (an lvalue) in reach, to read, or to write.
    NP int_place(Scope& sc, bool write) {
        for (int tries = 0; tries < 10; ++tries) {
            const unsigned form = r(100);
            if (form >= 92 && !write) {
                std::vector<int> walks;
                for (const LoopInfo& l : sc.loops)
                    if (l.walk >= 0) walks.push_back(l.walk);
                if (!walks.empty()) {
                    const int w = walks[r(unsigned(walks.size()))];
                    NP d = node(DEREF, sub(fns[std::size_t(sc.fn)].locals[std::size_t(w)].type));
                    d->kids = {ref_node(sc, {false, w})};
                    if (NP n = descend(sc, d, false, 2)) return n;
                }
            }
            std::vector<Ref> c = refs(sc, [&](const Var& v) {
                const CType& t = types[std::size_t(v.type)];
                if (write && !writable(v)) return false;
                if (form < 40) return t.k == TINT;
                if (form < 55) return t.k == TARR && !v.is_const;
                if (form < 82) return t.k == TREC;
                return t.k == TPTR && v.fixed_ptr;
            });
            if (c.empty()) continue;
            NP n = descend(sc, ref_node(sc, choose(c)), write, 3);
            if (n) return n;
        }
        std::vector<Ref> c = refs(sc, [&](const Var& v) { return kind(v.type) == TINT && (!write || writable(v)); });
        if (c.empty()) return nullptr;
        return ref_node(sc, choose(c));
    }

    // An integer expression of `cx.depth` levels of operators at most.
    NP expr(Scope& sc, Ctx& cx) {
        for (int tries = 0; tries < 6; ++tries) {
            Ctx trial = cx;
            NP e = cx.depth <= 0 || chance(30) ? leaf(sc) : composite(sc, trial);
            if (!e || !small(e, 16, 120)) continue;
            Val v;
            if (!peek(*e, v) || v.kind != INT) continue;
            cx.calls = trial.calls;
            return e;
        }
        return constant(t_ty(SI), r(10));
    }
    NP expr(Scope& sc, int depth, bool calls = false) {
        Ctx cx;
        cx.depth = depth;
        cx.calls = calls;
        return expr(sc, cx);
    }

    NP leaf(Scope& sc) {
        if (chance(28)) {
            if (chance(8)) {
                NP c = node(CONST, t_ty(SI));
                c->c = chance(50) ? 'a' + r(26) : '0' + r(10);
                c->chr = true;
                return c;
            }
            const Ty t = Ty(r(kTypes));
            return constant(t_ty(t), edge_value(rng, t));
        }
        return int_place(sc, false);
    }

    NP composite(Scope& sc, Ctx& cx) {
        Ctx in = cx;
        in.depth = cx.depth - 1;
        const unsigned form = r(100);
        NP n;
        if (form < 38) {
            n = arith_expr(sc, in);
        } else if (form < 52) {
            static const Op kCompare[] = {LT, LE, GT, GE, EQ, NE, EQ, NE};
            NP a = expr(sc, in), b = expr(sc, in);
            n = bin(kCompare[r(8)], a, b);
        } else if (form < 60) {
            static const NK kUnary[] = {NEG, NEG, COMPL, NOT};
            const NK k = kUnary[r(4)];
            NP a = expr(sc, in);
            Val va;
            if (!peek(*a, va) || va.kind != INT) return nullptr;
            const Ty t = promote(va.t);
            n = node(k, t_ty(k == NOT ? SI : t));
            if (k == NEG && kType[t].is_signed && wrap(va.v, t) == min_of(t)) {
                a = cast_to(unsigned_of(t), a);
                n->type = t_ty(unsigned_of(t));
            }
            n->kids = {a};
        } else if (form < 67) {
            n = node(chance(50) ? LAND : LOR, t_ty(SI));
            n->kids = {expr(sc, in), expr(sc, in)};
        } else if (form < 73) {
            NP c = expr(sc, in), a = expr(sc, in), b = expr(sc, in);
            n = node(COND, t_ty(common(ty(a->type), ty(b->type))));
            n->kids = {c, a, b};
        } else if (form < 82) {
            n = cast_to(Ty(r(kTypes)), expr(sc, in));
        } else if (form < 90) {
            n = pointer_compare(sc);
        } else if (cx.calls) {
            n = call_expr(sc, -1);
            if (n) in.calls = false;
        } else {
            n = arith_expr(sc, in);
        }
        cx.calls = in.calls;
        return n;
    }

    // An arithmetic, bitwise or shift operation, its operands chosen from
    // their values here: a divisor that is not 0, a shift count below the
    // width of a value that is not negative; one that overflows here (and
    // now and then one that does not) is written in the form that is
    // defined whatever its operands hold.
    NP arith_expr(Scope& sc, Ctx& in) {
        static const Op kOps[] = {ADD, ADD, SUB, SUB, MUL, DIV, MOD, SHL, SHR, AND, OR, XOR, AND, XOR};
        const Op op = kOps[r(sizeof kOps / sizeof kOps[0])];
        NP a = expr(sc, in);
        Val va;
        if (!peek(*a, va) || va.kind != INT) return nullptr;
        NP b;
        if (op == SHL || op == SHR) {
            Ty t = promote(va.t);
            if (kType[t].is_signed && wrap(va.v, t) < 0) {
                a = cast_to(unsigned_of(t), a);
                t = unsigned_of(t);
            }
            if (chance(60)) {
                b = constant(t_ty(chance(80) ? SI : UC), r(unsigned(kType[t].bits)));
            } else {
                NP c = expr(sc, in);
                b = bin(AND, c, constant(t_ty(promote(ty(c->type))), kType[t].bits - 1));
            }
        } else {
            b = expr(sc, in);
        }
        Val vb;
        if (!peek(*b, vb) || vb.kind != INT) return nullptr;
        if ((op == DIV || op == MOD) && vb.v == 0) b = bin(OR, b, constant(t_ty(promote(vb.t)), 1));
        NP n = bin(op, a, b);
        Val v;
        if (chance(12) || !peek(*n, v)) n = harden(n);
        return n;
    }

    // The variable (a local of the running function or a global) whose
    // object is `obj`, as a node; null when none is.
    NP owner_of(const Scope& sc, int obj) {
        const Frame& f = frames.back();
        for (std::size_t i = 0; i < f.objs.size(); ++i)
            if (f.objs[i] == obj) return ref_node(sc, {false, int(i)});
        for (std::size_t i = 0; i < globals.size(); ++i)
            if (globals[i].obj == obj && (globals[i].owner < 0 || globals[i].owner == sc.fn))
                return ref_node(sc, {true, int(i)});
        return nullptr;
    }

    // Pointers compared or subtracted: a fixed pointer and the address of
    // an element of the array it points into.
    NP pointer_compare(Scope& sc) {
        std::vector<Ref> ps = refs(sc, [&](const Var& v) {
            return kind(v.type) == TPTR && v.fixed_ptr && kind(sub(v.type)) == TINT;
        });
        if (ps.empty()) return nullptr;
        const Ref p = choose(ps);
        NP pn = ref_node(sc, p);
        Val pv;
        if (!peek(*pn, pv) || pv.kind != PTR || pv.obj < 0 || pv.len < 2) return nullptr;
        NP arr = owner_of(sc, pv.obj);
        if (!arr || kind(arr->type) != TARR || pv.base != 0 || types[std::size_t(arr->type)].sub != sub(var(sc, p).type))
            return nullptr;
        NP el = node(INDEX, sub(arr->type));
        el->kids = {arr, constant(t_ty(SI), r(unsigned(pv.len)))};
        NP q = node(ADDR, var(sc, p).type);
        q->kids = {el};
        if (chance(40)) {
            NP d = node(PDIFF, t_ty(SI));
            d->kids = chance(50) ? std::vector<NP>{pn, q} : std::vector<NP>{q, pn};
            return cast_to(SI, d);
        }
        static const Op kCompare[] = {LT, LE, GT, GE, EQ, NE};
        NP c = node(PCMP, t_ty(SI));
        c->op = kCompare[r(6)];
        c->kids = chance(50) ? std::vector<NP>{pn, q} : std::vector<NP>{q, pn};
        return c;
    }

    // ------------------------------------------------- records, addresses

    struct PathStep {
        NK k;
        int field = -1;   // MEMBER
        int n = 0;        // INDEX: the array's length
    };
    // The ways from a value of `type` to one of `target` (within `depth`
    // steps): array elements, fields (no bit field, no list link, a union's
    // members only when `unions`), what a pointer to a record points to.
    void find_paths(int type, int target, int depth, bool unions, std::vector<PathStep>& path,
                    std::vector<std::vector<PathStep>>& out) {
        if (type == target) {
            out.push_back(path);
            return;
        }
        if (depth == 0) return;
        const CType c = types[std::size_t(type)];
        if (c.k == TARR) {
            path.push_back({INDEX, -1, c.n});
            find_paths(c.sub, target, depth - 1, unions, path, out);
            path.pop_back();
        } else if (c.k == TREC) {
            const Record& R = records[std::size_t(c.rec)];
            if (R.is_union && !unions) return;
            for (std::size_t i = 0; i < R.fields.size(); ++i) {
                const Field& f = R.fields[i];
                if (f.bits || kind(f.type) == TPTR || kind(f.type) == TFN) continue;
                path.push_back({MEMBER, int(i), 0});
                find_paths(f.type, target, depth - 1, unions, path, out);
                path.pop_back();
            }
        } else if (c.k == TPTR && path.empty() && kind(c.sub) == TREC) {
            path.push_back({DEREF, -1, 0});
            find_paths(c.sub, target, depth - 1, unions, path, out);
            path.pop_back();
        }
    }
    NP build(Scope& sc, NP n, const std::vector<PathStep>& path, bool safe) {
        for (const PathStep& st : path) {
            if (st.k == INDEX) {
                NP e = node(INDEX, sub(n->type));
                NP i = safe ? constant(t_ty(SI), r(unsigned(st.n))) : index_expr(sc, st.n);
                e->kids = {n, i};
                n = e;
            } else if (st.k == DEREF) {
                NP e = node(DEREF, sub(n->type));
                e->kids = {n};
                n = e;
            } else {
                const int rt = n->type;
                const Field& f = records[std::size_t(types[std::size_t(rt)].rec)].fields[std::size_t(st.field)];
                NP e;
                if (n->k == DEREF) {
                    e = node(ARROW, f.type);
                    e->kids = {n->kids[0]};
                } else {
                    e = node(MEMBER, f.type);
                    e->kids = {n};
                }
                e->field = st.field;
                n = e;
            }
        }
        return n;
    }

    // A value (or a place, when `write`) of the record type `type` in
    // reach. A value read has every cell set (a union's, only when it is
    // copied whole).
    NP rec_value(Scope& sc, int type, bool write) {
        struct Option {
            Ref ref;
            std::vector<PathStep> path;
        };
        std::vector<Option> options;
        for (const Ref& ref : refs(sc, [&](const Var& v) {
                 if (write && !writable(v)) return false;
                 return kind(v.type) != TPTR || v.fixed_ptr;
             })) {
            std::vector<PathStep> path;
            std::vector<std::vector<PathStep>> paths;
            find_paths(var(sc, ref).type, type, 3, true, path, paths);
            for (auto& p : paths) options.push_back({ref, p});
        }
        for (int tries = 0; tries < 6 && !options.empty(); ++tries) {
            const Option& o = options[r(unsigned(options.size()))];
            NP n = build(sc, ref_node(sc, o.ref), o.path, false);
            Loc l;
            if (!peek_loc(*n, l)) continue;
            if (!write && !records[std::size_t(types[std::size_t(type)].rec)].is_union) {
                bool set = true;
                for (int c = l.cell; c < l.cell + cells(type); ++c) set = set && cell(l.obj, c).kind != UNSET;
                if (!set) continue;
            }
            if (write && l.ucell >= 0 && l.cell == l.ucell && cells(type) == l.ucount) {
                // (a whole union: any)
            }
            return n;
        }
        return nullptr;
    }

    // A pointer of type `ptr_type`: a fixed pointer variable of it, or the
    // address of a variable, an element, a field (not a bit field, not in
    // a union) in reach; of a global only, when `global_only` (a global's
    // or a static's value, which outlives any call).
    NP address(Scope& sc, int ptr_type, bool global_only) {
        const int pt = sub(ptr_type);
        const bool konst = types[std::size_t(ptr_type)].konst;
        std::vector<NP> options;
        for (const Ref& ref : refs(sc, [&](const Var& v) {
                 if (v.counter || v.walk) return false;
                 return !v.string || konst;
             })) {
            if (global_only && !ref.global) continue;
            const Var& v = var(sc, ref);
            if (kind(v.type) == TPTR) {
                if (v.fixed_ptr && (v.type == ptr_type || (konst && sub(v.type) == pt)) && !global_only)
                    options.push_back(ref_node(sc, ref));
                if (!v.fixed_ptr || kind(pt) != TPTR || v.type != pt) continue;
                NP a = node(ADDR, ptr_type);
                a->kids = {ref_node(sc, ref)};
                options.push_back(a);
                continue;
            }
            if (v.string && konst && !v.is_const) {
                options.push_back(ref_node(sc, ref));
                continue;
            }
            if (v.is_const) continue;
            std::vector<PathStep> path;
            std::vector<std::vector<PathStep>> paths;
            find_paths(v.type, pt, 3, false, path, paths);
            for (const auto& p : paths) {
                NP target = build(sc, ref_node(sc, ref), p, true);
                if (!p.empty() && p.back().k == INDEX && chance(40)) {
                    // The array itself, as a pointer to its first element.
                    options.push_back(target->kids[0]);
                    continue;
                }
                NP a = node(ADDR, ptr_type);
                a->kids = {target};
                options.push_back(a);
            }
        }
        if (konst && kind(pt) == TINT && types[std::size_t(pt)].ident == I_CHAR && !global_only && chance(50))
            return string_literal();
        if (options.empty()) return nullptr;
        return options[r(unsigned(options.size()))];
    }

    // A new string literal: a pointer to its read-only characters.
    NP string_literal(int most = 11) {
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;!-+*#=";
        std::string text;
        const int n = int(r(unsigned(most + 1)));
        for (int i = 0; i < n; ++i) text += kAlphabet[r(sizeof kAlphabet - 1)];
        std::vector<Val> chars;
        for (char c : text) chars.push_back(integer(SC, c));
        chars.push_back(integer(SC, 0));
        const int char_type = t_int(I_CHAR);
        strings.push_back(text);
        string_objs.push_back(add_object(false, t_arr(char_type, int(chars.size())), chars, true));
        NP s = node(STR, t_ptr(char_type, true));
        s->c = std::int64_t(strings.size()) - 1;
        return s;
    }

    // ------------------------------------------------------ statements

    // Runs `e` to go on from the state after it; a run that is not defined
    // leaves what it did (the statement's own run judges it).
    void try_full(const NP& e) {
        if (!e) return;
        const std::size_t depth = regions.size(), objs = mem.stack.objs.size(), nframes = frames.size();
        try {
            full(*e, nullptr);
        } catch (...) {
            cut_regions(depth);
            frames.resize(nframes);
            pop_stack(objs);
        }
    }

    // A local of the function being written, with its object.
    int add_local(Scope& sc, const Var& v) {
        Function& f = fns[std::size_t(sc.fn)];
        f.locals.push_back(v);
        add_local_object(f.locals.back());
        return int(f.locals.size()) - 1;
    }
    std::string spelling(int ident) { return kIdent[ident].spellings[r(3)]; }
    std::string local_name(const Scope& sc, const std::string& tag) {
        return tag + "_" + std::to_string(fns[std::size_t(sc.fn)].locals.size());
    }

    // A loop's counter: one of the function's that no loop around uses, or
    // a new one (signed when `need` is 1, unsigned when 2).
    int counter(Scope& sc, int need) {
        const Function& f = fns[std::size_t(sc.fn)];
        std::vector<int> free;
        int count = 0;
        for (std::size_t i = 0; i < f.locals.size(); ++i) {
            if (!f.locals[i].counter) continue;
            ++count;
            const bool s = kType[ty(f.locals[i].type)].is_signed;
            if ((need == 1 && !s) || (need == 2 && s)) continue;
            bool busy = false;
            for (const LoopInfo& l : sc.loops) busy = busy || l.counter == int(i);
            if (!busy) free.push_back(int(i));
        }
        if (!free.empty() && (chance(75) || count >= 8)) return free[r(unsigned(free.size()))];
        static const int kSigned[] = {I_SCHAR, I_CHAR, I_SHORT, I_INT, I_INT, I_LONG};
        static const int kUnsigned[] = {I_UCHAR, I_USHORT, I_UINT, I_UINT, I_ULONG};
        const bool s = need == 1 || (need == 0 && chance(50));
        const int ident = s ? kSigned[r(6)] : kUnsigned[r(5)];
        Var v;
        v.name = local_name(sc, kIdent[ident].tag);
        v.type = t_int(ident);
        v.spelling = spelling(ident);
        v.counter = true;
        v.init = {integer(kIdent[ident].t, 0)};
        return add_local(sc, v);
    }

    // A statement of the function being written, run from the present
    // state: kept when its run is defined (made so, when a fault inside
    // it can be), and the state is then the one after it; else written
    // again, up to a hash of a variable.
    std::vector<Stmt> statement(Scope& sc) {
        for (int tries = 0; tries < 6; ++tries) {
            const Saved before = save();
            const std::size_t new_fns = fns.size(), new_globals = globals.size();
            std::vector<Stmt> list = draft(sc);
            Flow f = F_NORMAL;
            if (!list.empty() && within_limits(list) && settle(list, before, new_fns, &f)) {
                if (sc.nest == 0 && f == F_RETURN) sc.returned = true;
                return list;
            }
            restore(before);
            ++rejected;
            fns.resize(new_fns);
            globals.resize(new_globals);
        }
        Stmt s;
        s.k = S_HASH;
        s.e = constant(t_ty(UL), 0);
        return {s};
    }
    std::vector<Stmt> block(Scope& sc, int count) {
        std::vector<Stmt> list;
        for (int i = 0; i < count; ++i) {
            std::vector<Stmt> more = statement(sc);
            for (Stmt& s : more) list.push_back(std::move(s));
        }
        return list;
    }

    std::vector<Stmt> draft(Scope& sc) {
        const Function& f = fns[std::size_t(sc.fn)];
        const bool looped = !sc.loops.empty();
        const bool deep = sc.nest >= f.max_nest;
        const unsigned form = r(100);
        std::vector<Stmt> out;
        if (looped && form < 12) out = jump_stmt(sc);
        else if (form < 30) out = {assign_stmt(sc)};
        else if (form < 36) out = {hash_stmt(sc)};
        else if (form < 45) out = deep ? out : if_stmt(sc);
        else if (form < 53) out = deep ? out : switch_stmt(sc);
        else if (form < 64) out = deep ? out : loop_stmt(sc);
        else if (form < 76) out = call_stmt(sc);
        else if (form < 81) out = record_stmt(sc);
        else if (form < 84) out = union_stmt(sc);
        else if (form < 88) out = pointer_stmt(sc);
        else if (form < 91) out = deep ? out : walk_stmt(sc);
        else if (form < 94) out = deep ? out : string_stmt(sc);
        else if (form < 96) out = static_stmt(sc);
        else if (form < 98) out = list_stmt(sc);
        else if (sc.nest > 0 && f.role != R_LONG && f.role != R_MAIN) out = {conditional_return(sc)};
        if (out.empty()) out = {assign_stmt(sc)};
        return out;
    }

    Stmt assign_stmt(Scope& sc) {
        NP target = int_place(sc, true);
        if (!target) return hash_stmt(sc);
        Stmt s;
        s.k = S_EXPR;
        const bool field = bit_field(*target);
        const Ty t = ty(target->type);
        const unsigned form = r(100);
        if (form < 55) {
            NP a = node(ASSIGN, target->type);
            a->kids = {target, expr(sc, 2 + int(r(2)), true)};
            s.e = a;
        } else if (form < 88) {
            static const Op kField[] = {ADD, SUB, AND, OR, XOR};
            static const Op kAll[] = {ADD, SUB, MUL, DIV, MOD, SHL, SHR, AND, OR, XOR, ADD, XOR};
            const Op op = field ? kField[r(5)] : kAll[r(12)];
            NP value = op == SHL || op == SHR ? constant(t_ty(SI), r(unsigned(kType[promote(t)].bits))) : expr(sc, 2, true);
            // A field's value in its own type: the dialect and ISO C then compute alike.
            if (field) value = cast_to(UI, value);
            if (op == DIV || op == MOD) {
                Val d;
                if (!peek(*value, d) || d.kind != INT || d.v == 0) value = constant(t_ty(SI), 3 + r(7));
            }
            NP c = node(COMPOUND, target->type);
            c->op = op;
            c->kids = {target, value};
            s.e = c;
        } else {
            static const NK kSteps[] = {PREINC, PREDEC, POSTINC, POSTDEC};
            NP c = node(kSteps[r(4)], target->type);
            c->kids = {target};
            s.e = c;
        }
        return s;
    }

    Stmt hash_stmt(Scope& sc) {
        Stmt s;
        s.k = S_HASH;
        s.e = expr(sc, 2 + int(r(2)), true);
        return s;
    }

    // A condition: a value compared with one near its own or an edge, a
    // bit tested, two joined, one negated, or any expression.
    NP condition(Scope& sc, bool calls) {
        const unsigned form = r(100);
        if (form < 45) {
            NP a = chance(70) ? int_place(sc, false) : expr(sc, 1);
            if (!a) a = expr(sc, 1);
            Val v;
            if (!peek(*a, v) || v.kind != INT) return expr(sc, 1);
            const Ty p = promote(ty(a->type));
            const std::int64_t k = chance(55) ? v.v + std::int64_t(r(3)) - 1 : edge_value(rng, ty(a->type));
            static const Op kCompare[] = {EQ, NE, LT, LE, GT, GE};
            return bin(kCompare[r(6)], a, constant(t_ty(p), k));
        }
        if (form < 60) {
            NP a = expr(sc, 1);
            const Ty p = promote(ty(a->type));
            NP m = bin(AND, a, constant(t_ty(p), std::int64_t(1) << r(unsigned(kType[p].bits - 1))));
            return bin(chance(50) ? NE : EQ, m, constant(t_ty(p), 0));
        }
        if (form < 75) {
            NP n = node(chance(50) ? LAND : LOR, t_ty(SI));
            n->kids = {condition(sc, false), condition(sc, false)};
            return n;
        }
        if (form < 82) {
            NP n = node(NOT, t_ty(SI));
            n->kids = {expr(sc, 1)};
            return n;
        }
        return expr(sc, 2, calls);
    }

    std::vector<Stmt> if_stmt(Scope& sc) {
        Stmt s;
        s.k = S_IF;
        s.e = condition(sc, true);
        Val c;
        const bool taken = peek(*s.e, c) && truth(c);
        const Saved at = save();
        ++sc.nest;
        s.body = block(sc, 1 + int(r(3)));
        if (!taken || chance(50)) {
            restore(at);
            if (chance(30) && sc.nest < fns[std::size_t(sc.fn)].max_nest) s.other = if_stmt(sc);
            else s.other = block(sc, 1 + int(r(2)));
        }
        --sc.nest;
        return {s};
    }

    Stmt jump(SK k) {
        Stmt s;
        s.k = k;
        return s;
    }
    // A goto out of the loops around: the label after one of them, more
    // often an outer one's.
    int exit_label(Scope& sc) {
        std::vector<int> exits;
        for (std::size_t i = 0; i < sc.loops.size(); ++i)
            if (sc.loops[i].exit >= 0) exits.push_back(sc.loops[i].exit);
        if (exits.empty()) return -1;
        const int label = chance(70) ? exits.front() : exits[r(unsigned(exits.size()))];
        sc.exits_used.push_back(label);
        return label;
    }

    std::vector<Stmt> switch_stmt(Scope& sc) {
        Stmt s;
        s.k = S_SWITCH;
        const LoopInfo* counted = nullptr;
        for (const LoopInfo& l : sc.loops)
            if (l.counter >= 0) counted = &l;
        NP sel;
        bool on_counter = false;
        const unsigned form = r(100);
        if (form < 20 && counted) {
            sel = ref_node(sc, {false, counted->counter});
            on_counter = true;
        } else if (form < 50) {
            sel = int_place(sc, false);
        } else if (form < 75) {
            sel = cast_to(Ty(r(kTypes)), expr(sc, 2, true));
        } else {
            NP e = expr(sc, 2);
            const Ty p = promote(ty(e->type));
            if (chance(50)) sel = bin(AND, e, constant(t_ty(p), chance(50) ? 7 : 15));
            else sel = bin(SHR, cast_to(unsigned_of(p), e), constant(t_ty(SI), r(unsigned(kType[p].bits))));
        }
        if (!sel) sel = expr(sc, 2);
        const Ty T = ty(sel->type), P = promote(T);
        Val v;
        const std::int64_t x = peek(*sel, v) && v.kind == INT ? wrap(v.v, P) : 0;
        std::vector<std::int64_t> values;
        std::set<std::int64_t> used;
        auto add = [&](std::int64_t c) {
            c = wrap(c, P);
            if (used.insert(c).second) values.push_back(c);
        };
        const unsigned style = r(3);
        if (style != 1) {   // a dense run
            const int k = 3 + int(r(style == 0 ? 10 : 4));
            std::int64_t base;
            if (on_counter) base = counted->lo;
            else if (chance(55)) base = x - std::int64_t(r(unsigned(k)));
            else if (chance(50)) base = min_of(T);
            else base = max_of(T) - k + 1;
            for (int i = 0; i < k; ++i) add(base + i);
        }
        if (style != 0) {   // sparse values, edges and near the selector's
            const int k = 2 + int(r(6));
            for (int i = 0; i < k; ++i) add(chance(30) ? x + std::int64_t(r(3)) - 1 : edge_value(rng, T));
        }
        if (values.empty() || chance(60)) add(x);
        if (chance(25)) std::shuffle(values.begin(), values.end(), rng);
        std::vector<Case> items;
        for (std::size_t i = 0; i < values.size();) {
            Case c;
            const std::size_t n = chance(70) ? 1 : 2 + r(2);
            for (std::size_t j = 0; j < n && i < values.size(); ++j) c.values.push_back(values[i++]);
            items.push_back(c);
        }
        if (chance(85)) {
            const std::size_t at = r(unsigned(items.size() + 1));
            if (at < items.size() && chance(30)) {
                items[at].fallback = true;
            } else {
                Case d;
                d.fallback = true;
                items.insert(items.begin() + std::ptrdiff_t(at), d);
            }
        }
        const Saved at = save();
        try_full(sel);
        const Saved after = save();
        ++sc.nest;
        const bool returns = fns[std::size_t(sc.fn)].role != R_LONG && fns[std::size_t(sc.fn)].role != R_MAIN;
        for (std::size_t i = 0; i < items.size(); ++i) {
            restore(after);
            Case& c = items[i];
            c.body = block(sc, chance(20) ? 0 : 1 + int(r(2)));
            const unsigned end = r(100);
            const bool last = i + 1 == items.size();
            if (end < 62 || (last && end < 80)) {
                c.body.push_back(jump(S_BREAK));
            } else if (end < 80) {
                // falls through into the next
            } else if (end < 87 && !sc.loops.empty()) {
                c.body.push_back(jump(S_CONTINUE));
            } else if (end < 93 && exit_label(sc) >= 0) {
                Stmt g = jump(S_GOTO);
                g.label = sc.exits_used.back();
                c.body.push_back(g);
            } else if (end < 97 && returns) {
                c.body.push_back(return_stmt(sc));
            } else {
                c.body.push_back(jump(S_BREAK));
            }
        }
        --sc.nest;
        restore(at);
        s.e = sel;
        s.selector = P;
        s.cases = items;
        return {s};
    }

    // A return of a value of the function's type.
    Stmt return_stmt(Scope& sc) {
        Stmt s;
        s.k = S_RETURN;
        const Signature& sig = sigs[std::size_t(fns[std::size_t(sc.fn)].sig)];
        if (sig.ret < 0) return s;
        if (kind(sig.ret) == TREC) {
            s.extra = safe_record(sc, sig.ret);
            s.e = rec_value(sc, sig.ret, false);
            if (!s.e) s.e = s.extra;
            return s;
        }
        s.e = expr(sc, 2 + int(r(2)), true);
        return s;
    }
    // A variable of the record type that is always whole: a parameter or
    // local of the function (each structure-returning function has one).
    NP safe_record(Scope& sc, int type) {
        const Function& f = fns[std::size_t(sc.fn)];
        for (std::size_t i = 0; i < f.locals.size(); ++i)
            if (f.locals[i].type == type) return ref_node(sc, {false, int(i)});
        return nullptr;
    }
    // A return under a condition (a helper's): in a long function the
    // condition does not hold where it is written, so that the rest runs.
    Stmt conditional_return(Scope& sc) {
        Stmt s;
        s.k = S_IF;
        s.e = condition(sc, false);
        Val c;
        if (fns[std::size_t(sc.fn)].role == R_LONG && peek(*s.e, c) && truth(c)) {
            NP n = node(NOT, t_ty(SI));
            n->kids = {s.e};
            s.e = n;
        }
        s.body = {return_stmt(sc)};
        return s;
    }

    // Inside a loop: a break, continue, goto out or return under a
    // condition: on the counter (taken at one turn) or on the data.
    std::vector<Stmt> jump_stmt(Scope& sc) {
        const LoopInfo& in = sc.loops.back();
        Stmt s;
        s.k = S_IF;
        if (in.counter >= 0 && chance(55)) {
            NP cv = ref_node(sc, {false, in.counter});
            const std::int64_t v = in.lo + std::int64_t(r(unsigned(in.hi - in.lo + 1)));
            s.e = bin(chance(70) ? EQ : GE, cv, constant(t_ty(promote(ty(cv->type))), v));
        } else {
            s.e = condition(sc, false);
        }
        const Role role = fns[std::size_t(sc.fn)].role;
        const unsigned form = r(100);
        if (form < 35) {
            s.body = {jump(S_BREAK)};
        } else if (form < 70) {
            s.body = {jump(S_CONTINUE)};
        } else if (form < 88 && exit_label(sc) >= 0) {
            Stmt g = jump(S_GOTO);
            g.label = sc.exits_used.back();
            s.body = {g};
        } else if (role != R_MAIN) {
            if (role == R_LONG) return {conditional_return(sc)};
            s.body = {return_stmt(sc)};
        } else {
            s.body = {jump(S_BREAK)};
        }
        return {s};
    }

    std::vector<Stmt> loop_stmt(Scope& sc) {
        const int depth = int(sc.loops.size());
        const bool is_long = fns[std::size_t(sc.fn)].role == R_LONG;
        const int most = depth == 0 ? (is_long ? 8 : 6) : depth == 1 ? 4 : 2;
        enum { L_UP, L_UP_STEP, L_DOWN, L_DOWN_GE0, L_THROUGH0, L_WHILE_POSTDEC, L_DO_POSTDEC, L_DO_UP, L_FOREVER, kForms };
        const int form = int(r(kForms));
        const int c = counter(sc, form == L_DOWN_GE0 ? 1 : form == L_THROUGH0 ? 2 : 0);
        const Ty t = ty(fns[std::size_t(sc.fn)].locals[std::size_t(c)].type), P = promote(t);
        const NP cv = ref_node(sc, {false, c});
        auto k = [&](std::int64_t v) { return constant(t_ty(P), v); };
        auto set = [&](std::int64_t v) {
            NP a = node(ASSIGN, cv->type);
            a->kids = {cv, k(v)};
            return a;
        };
        auto bump = [&](NK kk) {
            NP n = node(kk, cv->type);
            n->kids = {cv};
            return n;
        };
        const std::int64_t n = 1 + r(unsigned(most));
        const std::int64_t lo = chance(70) ? 0 : r(3), hi = lo + n;
        Stmt s;
        s.k = S_FOR;
        LoopInfo info;
        info.counter = c;
        bool forever = false;
        switch (form) {
        case L_UP:
            s.init = set(lo), s.test = bin(chance(80) ? LT : NE, cv, k(hi)), s.step = bump(chance(70) ? POSTINC : PREINC);
            info.lo = lo, info.hi = hi - 1;
            break;
        case L_UP_STEP: {
            NP a = node(COMPOUND, cv->type);
            a->op = ADD;
            a->kids = {cv, k(2 + r(2))};
            s.init = set(lo), s.test = bin(LE, cv, k(hi)), s.step = a;
            info.lo = lo, info.hi = hi;
            break;
        }
        case L_DOWN:
            s.init = set(hi), s.test = bin(GT, cv, k(lo)), s.step = bump(chance(50) ? POSTDEC : PREDEC);
            info.lo = lo + 1, info.hi = hi;
            break;
        case L_DOWN_GE0:
            s.init = set(n - 1), s.test = bin(GE, cv, k(0)), s.step = bump(POSTDEC);
            info.lo = 0, info.hi = n - 1;
            break;
        case L_THROUGH0:   // unsigned: ends when the count goes past 0 to the type's maximum
            s.init = set(n - 1), s.test = bin(LE, cv, k(n - 1)), s.step = bump(POSTDEC);
            info.lo = 0, info.hi = n - 1;
            break;
        case L_WHILE_POSTDEC:
            s.k = S_WHILE;
            s.init = set(n), s.test = bin(kType[t].is_signed || chance(50) ? GT : NE, bump(POSTDEC), k(0));
            info.lo = 0, info.hi = n - 1;
            break;
        case L_DO_POSTDEC:
            s.k = S_DO;
            s.init = set(n - 1), s.test = bin(NE, bump(POSTDEC), k(0));
            info.lo = 0, info.hi = n - 1;
            break;
        case L_DO_UP:
            s.k = S_DO;
            s.init = set(lo), s.test = bin(LT, bump(PREINC), k(hi));
            info.lo = lo, info.hi = hi - 1;
            break;
        default:
            s.init = set(lo), s.step = bump(POSTINC);
            info.lo = lo, info.hi = hi - 1;
            forever = true;
            break;
        }
        if (chance(35)) {
            // A condition on the data, joined to the count's.
            const Saved at = save();
            try_full(s.init);
            NP e = condition(sc, false);
            Val v;
            if (peek(*e, v) && !truth(v) && chance(70)) {
                NP no = node(NOT, t_ty(SI));
                no->kids = {e};
                e = no;
            }
            restore(at);
            s.extra = e;
            s.extra_first = chance(50);
        }
        if (chance(30)) info.exit = labels++;
        // The body, written in the state of its first turn.
        const Saved at = save();
        try_full(s.init);
        if (s.k == S_WHILE) try_full(s.test);
        sc.loops.push_back(info);
        ++sc.nest;
        if (forever) {
            Stmt stop;
            stop.k = S_IF;
            stop.e = bin(EQ, cv, k(hi));
            stop.body = {jump(S_BREAK)};
            s.body.push_back(stop);
        }
        const int count = depth == 0 ? 2 + int(r(is_long ? 5 : 3)) : 1 + int(r(3));
        for (Stmt& b : block(sc, count)) s.body.push_back(std::move(b));
        --sc.nest;
        sc.loops.pop_back();
        restore(at);
        std::vector<Stmt> out = {s};
        if (info.exit >= 0 &&
            std::find(sc.exits_used.begin(), sc.exits_used.end(), info.exit) != sc.exits_used.end()) {
            Stmt l;
            l.k = S_LABEL;
            l.label = info.exit;
            out.push_back(l);
        }
        return out;
    }

    // The record types a program's structures are of (not the list's).
    std::vector<int> record_types(bool unions) {
        std::vector<int> out;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].tag != "K" && (unions || !records[i].is_union)) out.push_back(t_rec(int(i)));
        return out;
    }
    int record_named(const std::string& tag) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].tag == tag) return t_rec(int(i));
        return -1;
    }

    std::vector<Stmt> call_stmt(Scope& sc) {
        Stmt s;
        const unsigned form = r(100);
        if (form < 45) {
            NP target = int_place(sc, true);
            NP c = call_expr(sc, -1);
            if (!target || !c) return {};
            s.k = S_EXPR;
            s.e = node(ASSIGN, target->type);
            s.e->kids = {target, c};
        } else if (form < 62) {
            const std::vector<int> rts = record_types(false);
            const int rt = rts[r(unsigned(rts.size()))];
            NP c = call_expr(sc, rt);
            if (!c) return {};
            NP target = rec_value(sc, rt, true);
            if (target && chance(75)) {
                s.k = S_EXPR;
                s.e = node(ASSIGN, rt);
                s.e->kids = {target, c};
            } else {
                // A field of the result.
                const Record& R = records[std::size_t(types[std::size_t(rt)].rec)];
                std::vector<int> ints;
                for (std::size_t i = 0; i < R.fields.size(); ++i)
                    if (kind(R.fields[i].type) == TINT) ints.push_back(int(i));
                if (ints.empty()) return {};
                const int fi = ints[r(unsigned(ints.size()))];
                NP m = node(MEMBER, R.fields[std::size_t(fi)].type);
                m->field = fi;
                m->kids = {c};
                s.k = S_HASH;
                s.e = R.fields[std::size_t(fi)].bits ? cast_to(UI, m) : m;
            }
        } else if (form < 85) {
            NP c = call_expr(sc, -1);
            if (!c) return {};
            s.k = S_HASH;
            s.e = c;
        } else {
            NP c = call_expr(sc, -2);
            if (!c) return {};
            s.k = S_EXPR;
            s.e = c;
        }
        return {s};
    }

    // Structure copies: between variables, elements of arrays of them,
    // fields of nested ones, what a pointer points to.
    std::vector<Stmt> record_stmt(Scope& sc) {
        const std::vector<int> rts = record_types(true);
        const int rt = rts[r(unsigned(rts.size()))];
        NP dst = rec_value(sc, rt, true);
        NP src = rec_value(sc, rt, false);
        if (!dst || !src) return {};
        Stmt s;
        s.k = S_EXPR;
        s.e = node(ASSIGN, rt);
        s.e->kids = {dst, src};
        std::vector<Stmt> out = {s};
        if (chance(40)) {
            // A value of the copy, read back.
            Scope inner = sc;
            NP read = descend(inner, dst, false, 3);
            if (read) {
                Stmt h;
                h.k = S_HASH;
                h.e = read;
                out.push_back(h);
            }
        }
        return out;
    }

    // A union: a member written whole, then read through it (and through
    // a copy of the union).
    std::vector<Stmt> union_stmt(Scope& sc) {
        const int ut = record_named("U");
        std::vector<Ref> us = refs(sc, [&](const Var& v) { return v.type == ut && writable(v); });
        if (us.empty()) return {};
        const Ref u = choose(us);
        const Record& R = records[std::size_t(types[std::size_t(ut)].rec)];
        const int fi = int(r(unsigned(R.fields.size())));
        const Field& f = R.fields[std::size_t(fi)];
        auto member = [&](const Ref& ref) {
            NP m = node(MEMBER, f.type);
            m->field = fi;
            m->kids = {ref_node(sc, ref)};
            return m;
        };
        std::vector<Stmt> out;
        auto assign = [&](NP target, NP value) {
            Stmt s;
            s.k = S_EXPR;
            s.e = node(ASSIGN, target->type);
            s.e->kids = {std::move(target), std::move(value)};
            out.push_back(s);
        };
        std::vector<NP> reads;
        if (kind(f.type) == TINT) {
            assign(member(u), expr(sc, 2));
            reads.push_back(member(u));
        } else if (kind(f.type) == TARR) {
            const int n = types[std::size_t(f.type)].n;
            for (int i = 0; i < n; ++i) {
                NP e = node(INDEX, sub(f.type));
                e->kids = {member(u), constant(t_ty(SI), i)};
                assign(e, expr(sc, 1));
            }
            NP e = node(INDEX, sub(f.type));
            e->kids = {member(u), constant(t_ty(SI), r(unsigned(n)))};
            reads.push_back(e);
        } else {
            NP v = rec_value(sc, f.type, false);
            if (!v) return {};
            assign(member(u), v);
            const Record& A = records[std::size_t(types[std::size_t(f.type)].rec)];
            NP e = node(MEMBER, A.fields[0].type);
            e->field = 0;
            e->kids = {member(u)};
            reads.push_back(e);
        }
        std::vector<Ref> others;
        for (const Ref& o : us)
            if (o.global != u.global || o.idx != u.idx) others.push_back(o);
        if (!others.empty() && chance(40)) {
            const Ref o = choose(others);
            NP whole_copy = node(ASSIGN, ut);
            whole_copy->kids = {ref_node(sc, o), ref_node(sc, u)};
            Stmt s;
            s.k = S_EXPR;
            s.e = whole_copy;
            out.push_back(s);
            if (kind(f.type) == TINT) reads.push_back(member(o));
        }
        for (const NP& rd : reads) {
            Stmt h;
            h.k = S_HASH;
            h.e = rd;
            out.push_back(h);
        }
        return out;
    }

    // A fixed pointer pointed elsewhere, a pointer to a pointer pointed at
    // a pointer, or the pointer it points to pointed elsewhere (at a
    // global: it may be a caller's).
    std::vector<Stmt> pointer_stmt(Scope& sc) {
        std::vector<Ref> ps = refs(sc, [&](const Var& v) { return kind(v.type) == TPTR && v.fixed_ptr && !v.is_const; });
        if (ps.empty()) return {};
        const Ref p = choose(ps);
        const int pt = var(sc, p).type;
        const bool outlives = p.global;
        Stmt s;
        s.k = S_EXPR;
        if (kind(sub(pt)) == TPTR && chance(50)) {
            NP d = node(DEREF, sub(pt));
            d->kids = {ref_node(sc, p)};
            NP a = address(sc, sub(pt), true);
            if (!a) return {};
            s.e = node(ASSIGN, sub(pt));
            s.e->kids = {d, a};
            return {s};
        }
        NP a = address(sc, pt, outlives);
        if (!a) return {};
        s.e = node(ASSIGN, pt);
        s.e->kids = {ref_node(sc, p), a};
        return {s};
    }

    // A walk pointer of type `ptr_type` (a new one when the function has
    // none that no loop around uses).
    int walker(Scope& sc, int ptr_type) {
        const Function& f = fns[std::size_t(sc.fn)];
        for (std::size_t i = 0; i < f.locals.size(); ++i) {
            if (!f.locals[i].walk || f.locals[i].type != ptr_type) continue;
            bool busy = false;
            for (const LoopInfo& l : sc.loops) busy = busy || l.walk == int(i);
            if (!busy) return int(i);
        }
        Var v;
        v.name = local_name(sc, "w");
        v.type = ptr_type;
        v.walk = true;
        Val null;
        null.kind = PTR;
        v.init = {null};
        return add_local(sc, v);
    }

    // A pointer walking an array, forward or back, compared with the
    // addresses of its ends; its distance from the start hashed after.
    std::vector<Stmt> walk_stmt(Scope& sc) {
        std::vector<Ref> arrays = refs(sc, [&](const Var& v) {
            const CType& t = types[std::size_t(v.type)];
            return t.k == TARR && t.n >= 3 && writable(v) && (kind(t.sub) == TINT || kind(t.sub) == TREC);
        });
        if (arrays.empty()) return {};
        const Ref a = choose(arrays);
        const int at = var(sc, a).type;
        const int n = types[std::size_t(at)].n, et = sub(at);
        const int pt = t_ptr(et);
        const int w = walker(sc, pt);
        const NP wv = ref_node(sc, {false, w});
        auto element_address = [&](int i) {
            if (i == n) {
                // Just past the end: the array plus its length.
                NP end = node(PADD, pt);
                end->kids = {ref_node(sc, a), constant(t_ty(SI), n)};
                return end;
            }
            NP e = node(INDEX, et);
            e->kids = {ref_node(sc, a), constant(t_ty(SI), i)};
            NP ad = node(ADDR, pt);
            ad->kids = {e};
            return ad;
        };
        auto set = [&](NP value) {
            NP s = node(ASSIGN, pt);
            s->kids = {wv, std::move(value)};
            return s;
        };
        const int lo = int(r(2)), hi = n - int(r(2));
        Stmt s;
        LoopInfo info;
        info.walk = w;
        const bool back = chance(35);
        if (!back) {
            s.k = S_FOR;
            if (chance(30)) {
                NP end = node(PADD, pt);
                end->kids = {ref_node(sc, a), constant(t_ty(SI), n)};
                s.init = set(ref_node(sc, a));
                s.test = bin(LT, wv, end);
                s.test->k = PCMP;
            } else {
                s.init = set(element_address(lo));
                s.test = bin(chance(60) ? LT : NE, wv, element_address(hi));
                s.test->k = PCMP;
            }
            NP st = node(chance(60) ? POSTINC : PREINC, pt);
            st->kids = {wv};
            s.step = st;
        } else {
            // From just past the end down to the start: the pointer steps
            // back in a statement of its own before it is read, as the m68k
            // reference (gcc -mshort) reads *--p at a negative constant
            // offset that it takes as an unsigned one (README, the idioms).
            s.k = S_WHILE;
            s.init = set(element_address(hi));
            s.test = bin(GT, wv, element_address(lo));
            s.test->k = PCMP;
        }
        s.test->type = t_ty(SI);
        const Saved at_start = save();
        try_full(s.init);
        sc.loops.push_back(info);
        ++sc.nest;
        if (back) {
            Stmt d;
            d.k = S_EXPR;
            d.e = node(PREDEC, pt);
            d.e->kids = {wv};
            s.body.push_back(d);
            try_full(d.e);
        }
        if (kind(et) == TINT) {
            // What the walk does with each element, then what else.
            Stmt use;
            use.k = S_EXPR;
            NP star = node(DEREF, et);
            star->kids = {wv};
            if (chance(50)) {
                NP c = node(COMPOUND, et);
                c->op = chance(50) ? XOR : ADD;
                c->kids = {star, cast_to(ty(et), expr(sc, 1))};
                use.e = harden(c);
            } else {
                NP target = int_place(sc, true);
                if (target) {
                    NP c = node(COMPOUND, target->type);
                    c->op = chance(50) ? XOR : ADD;
                    c->kids = {target, star};
                    use.e = harden(c);
                }
            }
            if (use.e) {
                s.body.push_back(use);
                try_full(use.e);
            }
        }
        for (Stmt& b : block(sc, 1 + int(r(2)))) s.body.push_back(std::move(b));
        --sc.nest;
        sc.loops.pop_back();
        restore(at_start);
        Stmt h;
        h.k = S_HASH;
        NP d = node(PDIFF, t_ty(SI));
        d->kids = {wv, ref_node(sc, a)};
        h.e = cast_to(SI, d);
        return {s, h};
    }

    // Byte-by-byte string work: a length counted, a sum of the bytes, the
    // letters' case changed, a string reversed in place, copied, compared
    // with another, a character searched for.
    std::vector<Stmt> string_stmt(Scope& sc) {
        const int ch = t_int(I_CHAR);
        const int cptr = t_ptr(ch), kptr = t_ptr(ch, true);
        std::vector<Ref> targets = refs(sc, [&](const Var& v) { return v.string && !v.is_const; });
        // The strings read: the arrays, const char pointers, the words' table.
        std::vector<NP> sources;
        for (const Ref& t : targets) sources.push_back(ref_node(sc, t));
        for (const Ref& p : refs(sc, [&](const Var& v) { return v.type == kptr && v.fixed_ptr; }))
            sources.push_back(ref_node(sc, p));
        for (const Ref& w : refs(sc, [&](const Var& v) { return v.is_const && v.string; })) {
            NP e = node(INDEX, kptr);
            e->kids = {ref_node(sc, w), constant(t_ty(SI), r(unsigned(types[std::size_t(var(sc, w).type)].n)))};
            sources.push_back(e);
        }
        if (sources.empty()) return {};
        NP src = sources[r(unsigned(sources.size()))];
        const unsigned form = r(100);
        auto star = [&](const NP& p) {
            NP d = node(DEREF, ch);
            d->kids = {p};
            return d;
        };
        auto assign = [&](NP a, NP b) {
            NP n = node(ASSIGN, a->type);
            n->kids = {std::move(a), std::move(b)};
            return n;
        };
        auto bump = [&](NK k, const NP& p) {
            NP n = node(k, p->type);
            n->kids = {p};
            return n;
        };
        auto compare = [&](Op op, NP a, NP b) {
            NP n = bin(op, std::move(a), std::move(b));
            return n;
        };
        auto nul = [&]() { return constant(t_ty(SI), 0); };
        auto letter = [&](char c) {
            NP n = node(CONST, t_ty(SI));
            n->c = c;
            n->chr = true;
            return n;
        };
        Stmt s;
        s.k = S_FOR;
        std::vector<Stmt> out;
        const bool writable_target = !targets.empty();
        if (form < 20 || (!writable_target && form < 55)) {
            // The length, by index, and hashed.
            const int n = counter(sc, 2);
            NP nv = ref_node(sc, {false, n});
            if (src->k == INDEX || kind(src->type) == TARR || chance(50)) {
                NP el = node(INDEX, ch);
                el->kids = {src, nv};
                s.init = assign(nv, constant(t_ty(promote(ty(nv->type))), 0));
                s.test = compare(NE, el, nul());
                s.step = bump(POSTINC, nv);
            } else {
                return {};
            }
            Stmt h;
            h.k = S_HASH;
            h.e = nv;
            out = {s, h};
        } else if (form < 40 || !writable_target) {
            // A sum of the bytes, through a walk pointer.
            const int v = walker(sc, kptr);
            NP vv = ref_node(sc, {false, v});
            NP target = int_place(sc, true);
            if (!target) return {};
            s.init = assign(vv, src);
            s.test = compare(NE, star(vv), nul());
            s.step = bump(POSTINC, vv);
            Stmt body;
            body.k = S_EXPR;
            body.e = assign(target, harden(bin(ADD, bin(MUL, target, constant(t_ty(SI), 31)),
                                                 cast_to(UC, star(vv)))));
            s.body = {body};
            out = {s};
        } else {
            const Ref t = targets[r(unsigned(targets.size()))];
            NP dst = ref_node(sc, t);
            const int size = types[std::size_t(var(sc, t).type)].n;
            const unsigned what = r(4);
            if (what == 0) {
                // Letters' case changed in place.
                const int w = walker(sc, cptr);
                NP wv = ref_node(sc, {false, w});
                const bool up = chance(50);
                s.init = assign(wv, dst);
                s.test = compare(NE, star(wv), nul());
                s.step = bump(POSTINC, wv);
                NP in = node(LAND, t_ty(SI));
                in->kids = {compare(GE, star(wv), letter(up ? 'a' : 'A')), compare(LE, star(wv), letter(up ? 'z' : 'Z'))};
                Stmt change;
                change.k = S_EXPR;
                change.e = assign(star(wv), cast_to(SC, bin(ADD, bin(SUB, star(wv), letter(up ? 'a' : 'A')),
                                                            letter(up ? 'A' : 'a'))));
                Stmt test;
                test.k = S_IF;
                test.e = in;
                test.body = {change};
                s.body = {test};
                out = {s};
            } else if (what == 1) {
                // Reversed in place: its length, then two indexes that meet.
                const int n = counter(sc, 2);
                NP nv = ref_node(sc, {false, n});
                NP el = node(INDEX, ch);
                el->kids = {dst, nv};
                Stmt len;
                len.k = S_FOR;
                len.init = assign(nv, constant(t_ty(promote(ty(nv->type))), 0));
                len.test = compare(NE, el, nul());
                len.step = bump(POSTINC, nv);
                Scope busy = sc;
                LoopInfo hold;
                hold.counter = n;
                busy.loops.push_back(hold);
                const int i = counter(busy, 1);
                LoopInfo hold_i;
                hold_i.counter = i;
                busy.loops.push_back(hold_i);
                const int j = counter(busy, 1);
                LoopInfo hold_j;
                hold_j.counter = j;
                busy.loops.push_back(hold_j);
                const int c = counter(busy, 1);
                NP iv = ref_node(sc, {false, i}), jv = ref_node(sc, {false, j}), cv = ref_node(sc, {false, c});
                auto at = [&](const NP& k) {
                    NP e = node(INDEX, ch);
                    e->kids = {dst, k};
                    return e;
                };
                Stmt rev;
                rev.k = S_FOR;
                rev.init = node(COMMA, jv->type);
                rev.init->kids = {assign(iv, constant(t_ty(promote(ty(iv->type))), 0)),
                                  assign(jv, bin(SUB, cast_to(ty(jv->type) == SC ? SI : ty(jv->type), nv),
                                                 constant(t_ty(SI), 1)))};
                rev.test = compare(LT, iv, jv);
                rev.step = node(COMMA, jv->type);
                rev.step->kids = {bump(POSTINC, iv), bump(POSTDEC, jv)};
                Stmt a, b, c3;
                a.k = b.k = c3.k = S_EXPR;
                a.e = assign(cv, at(iv));
                b.e = assign(at(iv), at(jv));
                c3.e = assign(at(jv), cv);
                rev.body = {a, b, c3};
                out = {len, rev};
            } else if (what == 2) {
                // Copied from a string no longer than it holds.
                NP from = src;
                Val v;
                if (!peek(*from, v) || v.kind != PTR || v.len - v.idx > size) from = string_literal(size - 1);
                Val d;
                if (!peek(*from, v) || !peek(*dst, d) || v.obj == d.obj) return {};
                const int w = walker(sc, cptr), k = walker(sc, kptr);
                NP wv = ref_node(sc, {false, w}), kv = ref_node(sc, {false, k});
                Stmt init_w, init_k;
                init_w.k = init_k.k = S_EXPR;
                init_w.e = assign(wv, dst);
                init_k.e = assign(kv, from);
                Stmt copy;
                copy.k = S_WHILE;
                copy.test = compare(NE, assign(star(bump(POSTINC, wv)), star(bump(POSTINC, kv))), nul());
                out = {init_w, init_k, copy};
            } else {
                // Compared with another string, or searched for a character.
                const int w = walker(sc, kptr);
                NP wv = ref_node(sc, {false, w});
                if (chance(50)) {
                    Scope busy = sc;
                    LoopInfo hold;
                    hold.walk = w;
                    busy.loops.push_back(hold);
                    const int k = walker(busy, kptr);
                    NP kv = ref_node(sc, {false, k});
                    s.init = node(COMMA, kptr);
                    s.init->kids = {assign(wv, dst), assign(kv, src)};
                    NP both = node(LAND, t_ty(SI));
                    both->kids = {compare(NE, star(wv), nul()), compare(EQ, star(wv), star(kv))};
                    s.test = both;
                    s.step = node(COMMA, kptr);
                    s.step->kids = {bump(POSTINC, wv), bump(POSTINC, kv)};
                    Stmt h;
                    h.k = S_HASH;
                    h.e = bin(SUB, cast_to(SI, cast_to(UC, star(wv))), cast_to(SI, cast_to(UC, star(kv))));
                    out = {s, h};
                } else {
                    static const char kFind[] = "aeiouAE0 ";
                    s.init = assign(wv, dst);
                    NP both = node(LAND, t_ty(SI));
                    both->kids = {compare(NE, star(wv), nul()), compare(NE, star(wv), letter(kFind[r(9)]))};
                    s.test = both;
                    s.step = bump(POSTINC, wv);
                    Stmt h;
                    h.k = S_HASH;
                    NP d = node(PDIFF, t_ty(SI));
                    d->kids = {wv, dst};
                    h.e = cast_to(SI, d);
                    out = {s, h};
                }
            }
        }
        return out;
    }

    // A static local of the function: counted up, mixed with a value, or
    // hashed (a new one now and then).
    std::vector<Stmt> static_stmt(Scope& sc) {
        std::vector<int> mine;
        for (std::size_t i = 0; i < globals.size(); ++i)
            if (globals[i].owner == sc.fn) mine.push_back(int(i));
        if (mine.size() < 2 && (mine.empty() || chance(30))) {
            static const int kIdents[] = {I_UINT, I_UINT, I_ULONG, I_UCHAR, I_INT, I_LONG, I_USHORT};
            const int ident = kIdents[r(7)];
            Var v;
            v.name = "st_" + std::to_string(globals.size());
            v.type = t_int(ident);
            v.spelling = spelling(ident);
            v.is_static = true;
            v.owner = sc.fn;
            v.init = {integer(kIdent[ident].t, edge_value(rng, kIdent[ident].t))};
            v.obj = add_object(false, v.type, v.init);
            globals.push_back(v);
            mine.push_back(int(globals.size()) - 1);
        }
        const int g = mine[r(unsigned(mine.size()))];
        NP st = var_node(true, g, globals[std::size_t(g)].type);
        Stmt s;
        s.k = S_EXPR;
        const unsigned form = r(4);
        if (form == 0) {
            s.e = node(POSTINC, st->type);
            s.e->kids = {st};
            s.e = harden(s.e);
        } else if (form == 1) {
            NP c = node(COMPOUND, st->type);
            c->op = chance(50) ? ADD : XOR;
            c->kids = {st, expr(sc, 2)};
            s.e = harden(c);
        } else if (form == 2) {
            s.e = node(ASSIGN, st->type);
            s.e->kids = {st, harden(bin(ADD, bin(MUL, st, constant(t_ty(SI), 3 + 2 * r(4))), expr(sc, 1)))};
        } else {
            s.k = S_HASH;
            s.e = st;
        }
        return {s};
    }

    // The global list: walked (a bounded count of links), a node unlinked
    // through a pointer to the link that points to it, a value changed.
    std::vector<Stmt> list_stmt(Scope& sc) {
        const int kt = record_named("K");
        int head = -1;
        for (std::size_t i = 0; i < globals.size(); ++i)
            if (globals[i].name == "g_head") head = int(i);
        if (kt < 0 || head < 0) return {};
        const int kp = t_ptr(kt), kpp = t_ptr(kp);
        NP hv = var_node(true, head, kp);
        auto arrow = [&](NP p, int field) {
            NP a = node(ARROW, records[std::size_t(types[std::size_t(kt)].rec)].fields[std::size_t(field)].type);
            a->field = field;
            a->kids = {std::move(p)};
            return a;
        };
        auto assign = [&](NP a, NP b) {
            NP n = node(ASSIGN, a->type);
            n->kids = {std::move(a), std::move(b)};
            return n;
        };
        NP null = node(NUL, kp);
        const int c = counter(sc, 0);
        NP cv = ref_node(sc, {false, c});
        NP limit = bin(LT, cv, constant(t_ty(promote(ty(cv->type))), 8));
        Stmt s;
        s.k = S_FOR;
        if (chance(55)) {
            const int q = walker(sc, kp);
            NP qv = ref_node(sc, {false, q});
            s.init = node(COMMA, cv->type);
            s.init->kids = {assign(qv, hv), assign(cv, constant(t_ty(promote(ty(cv->type))), 0))};
            NP test = node(LAND, t_ty(SI));
            NP nonnull = node(PCMP, t_ty(SI));
            nonnull->op = NE;
            nonnull->kids = {qv, null};
            test->kids = {nonnull, limit};
            s.test = test;
            NP inc = node(POSTINC, cv->type);
            inc->kids = {cv};
            s.step = node(COMMA, cv->type);
            s.step->kids = {assign(qv, arrow(qv, 1)), inc};
            NP target = int_place(sc, true);
            if (!target) return {};
            Stmt add;
            add.k = S_EXPR;
            NP c2 = node(COMPOUND, target->type);
            c2->op = chance(50) ? ADD : XOR;
            c2->kids = {target, arrow(qv, 0)};
            add.e = harden(c2);
            s.body = {add};
            if (chance(50)) {
                Stmt stop;
                stop.k = S_IF;
                stop.e = bin(EQ, arrow(qv, 2), constant(t_ty(SI), r(6)));
                stop.body = {jump(S_BREAK)};
                s.body.push_back(stop);
            }
            return {s};
        }
        const int pq = walker(sc, kpp);
        NP pv = ref_node(sc, {false, pq});
        auto star = [&](const NP& p) {
            NP d = node(DEREF, kp);
            d->kids = {p};
            return d;
        };
        Stmt first;
        first.k = S_EXPR;
        NP at_head = node(ADDR, kpp);
        at_head->kids = {hv};
        first.e = assign(pv, at_head);
        s.init = assign(cv, constant(t_ty(promote(ty(cv->type))), 0));
        NP nonnull = node(PCMP, t_ty(SI));
        nonnull->op = NE;
        nonnull->kids = {star(pv), null};
        NP other = bin(NE, arrow(star(pv), 2), constant(t_ty(SI), r(6)));
        NP t1 = node(LAND, t_ty(SI));
        t1->kids = {nonnull, other};
        NP t2 = node(LAND, t_ty(SI));
        t2->kids = {t1, limit};
        s.test = t2;
        NP inc = node(POSTINC, cv->type);
        inc->kids = {cv};
        s.step = inc;
        Stmt next;
        next.k = S_EXPR;
        NP link = node(ADDR, kpp);
        link->kids = {arrow(star(pv), 1)};
        next.e = assign(pv, link);
        s.body = {next};
        Stmt unlink;
        unlink.k = S_IF;
        NP found = node(PCMP, t_ty(SI));
        found->op = NE;
        found->kids = {star(pv), null};
        unlink.e = found;
        Stmt cut;
        cut.k = S_EXPR;
        cut.e = assign(star(pv), arrow(star(pv), 1));
        unlink.body = {cut};
        return {first, s, unlink};
    }

    // ------------------------------------------------------------ calls

    static constexpr int kMaxFunctions = 30;

    // The initial cells of a variable of `type`: edge values, a union's
    // first member set (what its initialiser sets), null pointers.
    std::vector<Val> initial(int type) {
        const CType c = types[std::size_t(type)];
        std::vector<Val> out;
        if (c.k == TINT) return {integer(kIdent[c.ident].t, edge_value(rng, kIdent[c.ident].t))};
        if (c.k == TPTR) {
            Val p;
            p.kind = PTR;
            return {p};
        }
        if (c.k == TARR) {
            for (int i = 0; i < c.n; ++i) {
                const std::vector<Val> e = initial(c.sub);
                out.insert(out.end(), e.begin(), e.end());
            }
            return out;
        }
        if (c.k == TREC) {
            const Record R = records[std::size_t(c.rec)];
            for (std::size_t i = 0; i < R.fields.size(); ++i) {
                const Field& f = R.fields[i];
                if (R.is_union && i > 0) {
                    out.insert(out.end(), std::size_t(cells(f.type)), Val());
                    continue;
                }
                if (f.bits) {
                    out.push_back(integer(UI, edge_value(rng, UI) & ((std::int64_t(1) << f.bits) - 1)));
                    continue;
                }
                const std::vector<Val> e = initial(f.type);
                out.insert(out.end(), e.begin(), e.end());
            }
            return out;
        }
        return {Val()};
    }

    // An argument for a parameter of `type`.
    // (An integer's is of `depth` levels: a call of many parameters keeps
    // within the compiler's 512 operands and operators of an expression.)
    NP argument(Scope& sc, int type, int depth = 2) {
        switch (kind(type)) {
        case TINT: return expr(sc, depth);
        case TREC: return rec_value(sc, type, false);
        case TPTR: return address(sc, type, false);
        case TFN: return fn_value(sc, types[std::size_t(type)].sig);
        default: return nullptr;
        }
    }
    // A function of signature `sig` as a value: a table's element, one of
    // its functions by name, a function pointer variable.
    NP fn_value(Scope& sc, int sig) {
        std::vector<NP> options;
        const int ft = t_fn(sig);
        for (std::size_t i = 0; i < globals.size(); ++i) {
            const Var& g = globals[i];
            if (!g.is_const || kind(g.type) != TARR || sub(g.type) != ft) continue;
            NP e = node(INDEX, ft);
            e->kids = {var_node(true, int(i), g.type), index_expr(sc, types[std::size_t(g.type)].n)};
            options.push_back(e);
            NP f = node(FNREF, ft);
            f->fn = int(g.init[r(unsigned(g.init.size()))].v);
            options.push_back(f);
        }
        for (const Ref& ref : refs(sc, [&](const Var& v) { return v.type == ft; })) options.push_back(ref_node(sc, ref));
        if (options.empty()) return nullptr;
        return options[r(unsigned(options.size()))];
    }
    // The depth of the table functions of `sig` (they are called from above it only).
    int table_depth(int sig) const {
        for (const Function& f : fns)
            if (f.role == R_TABLE && f.sig == sig) return f.depth;
        return 99;
    }

    // A call of a function written before (by name or through a table),
    // or of one written now from this call's arguments. `want`: -1 an
    // integer result, -2 any (a statement's call), else a record type.
    NP call_expr(Scope& sc, int want) {
        const Function& me = fns[std::size_t(sc.fn)];
        if (me.depth >= 3) return nullptr;
        auto fits = [&](int ret) { return want == -2 || (want == -1 ? ret >= 0 && kind(ret) == TINT : ret == want); };
        std::vector<int> old;
        for (std::size_t i = 0; i < fns.size(); ++i) {
            const Function& f = fns[i];
            if (!f.complete || f.depth <= me.depth || !fits(sigs[std::size_t(f.sig)].ret)) continue;
            if (f.role == R_HELPER || (f.role == R_RECURSIVE && f.depth_param >= 0)) old.push_back(int(i));
        }
        std::vector<int> tables;
        for (std::size_t i = 0; i < globals.size(); ++i) {
            const Var& g = globals[i];
            if (!g.is_const || kind(g.type) != TARR || kind(sub(g.type)) != TFN) continue;
            const int sig = types[std::size_t(sub(g.type))].sig;
            if (table_depth(sig) > me.depth && fits(sigs[std::size_t(sig)].ret)) tables.push_back(int(i));
        }
        const bool space = fns.size() < std::size_t(kMaxFunctions) && me.depth < 2 && room(250);
        const bool fresh = space && ((old.empty() && tables.empty()) || chance(me.role == R_LONG ? 30 : 15));
        if (fresh) return new_call(sc, want);
        if (!tables.empty() && (old.empty() || chance(25))) return table_call(sc, tables[r(unsigned(tables.size()))]);
        if (old.empty()) return nullptr;
        return direct_call(sc, old[r(unsigned(old.size()))]);
    }

    NP call_node(int fn, const Signature& s) {
        NP c = node(CALL, s.ret >= 0 ? s.ret : t_ty(SI));
        c->fn = fn;
        return c;
    }
    // The count of calls a recursive function's first call makes: small.
    NP depth_arg(Scope& sc, int type) {
        if (chance(50)) return constant(type, r(5));
        NP e = expr(sc, 1);
        return bin(AND, e, constant(t_ty(promote(ty(e->type))), 3));
    }
    NP direct_call(Scope& sc, int fi) {
        const Signature s = sigs[std::size_t(fns[std::size_t(fi)].sig)];
        NP c = call_node(fi, s);
        const int depth = s.params.size() > 4 ? 1 : 2;
        for (std::size_t i = 0; i < s.params.size(); ++i) {
            NP a = int(i) == fns[std::size_t(fi)].depth_param ? depth_arg(sc, s.params[i])
                                                              : argument(sc, s.params[i], depth);
            if (!a) return nullptr;
            c->kids.push_back(a);
        }
        return c;
    }
    NP table_call(Scope& sc, int g) {
        const int tt = globals[std::size_t(g)].type;
        const int ft = sub(tt);
        const Signature s = sigs[std::size_t(types[std::size_t(ft)].sig)];
        NP c = call_node(-1, s);
        NP callee;
        std::vector<Ref> fps = refs(sc, [&](const Var& v) { return v.type == ft; });
        if (!fps.empty() && chance(40)) {
            callee = ref_node(sc, choose(fps));
        } else {
            callee = node(INDEX, ft);
            callee->kids = {var_node(true, g, tt), index_expr(sc, types[std::size_t(tt)].n)};
        }
        c->star = chance(30);
        c->kids = {callee};
        for (int p : s.params) {
            NP a = argument(sc, p);
            if (!a) return nullptr;
            c->kids.push_back(a);
        }
        return c;
    }

    NP new_call(Scope& sc, int want) {
        if (want >= 0) return new_helper(sc, want, chance(30));
        const unsigned form = r(100);
        if (form < 42) return new_helper(sc, want, false);
        if (form < 58) return new_helper(sc, want, true);
        if (form < 72) return new_recursive(sc, want, false);
        if (form < 82) return new_recursive(sc, want, true);
        return new_table(sc, want);
    }

    // A parameter's type and the argument for it: an integer, a pointer
    // to something in reach (an integer, a record, a pointer, a string's
    // characters), a record by value, or a function of a table's.
    std::pair<int, NP> parameter(Scope& sc, bool pointers, int depth = 2) {
        const unsigned k = r(100);
        if (pointers && k < 18) {
            int pt;
            const unsigned which = r(100);
            if (which < 55) pt = t_ptr(t_int(int(r(kIdents))));
            else if (which < 80) {
                const std::vector<int> rts = record_types(false);
                pt = t_ptr(rts[r(unsigned(rts.size()))]);
            } else if (which < 92) pt = t_ptr(t_ptr(t_int(int(r(kIdents)))));
            else pt = t_ptr(t_int(I_CHAR), true);
            if (NP a = address(sc, pt, false)) return {pt, a};
        } else if (k < 32) {
            const std::vector<int> rts = record_types(true);
            const int rt = rts[r(unsigned(rts.size()))];
            if (NP a = rec_value(sc, rt, false)) return {rt, a};
        } else if (pointers && k < 37) {
            for (std::size_t i = 0; i < globals.size(); ++i) {
                const Var& g = globals[i];
                if (!g.is_const || kind(g.type) != TARR || kind(sub(g.type)) != TFN) continue;
                const int sig = types[std::size_t(sub(g.type))].sig;
                if (table_depth(sig) <= fns[std::size_t(sc.fn)].depth + 1) continue;
                if (NP a = fn_value(sc, sig)) return {t_fn(sig), a};
            }
        }
        const int t = t_int(int(r(kIdents)));
        return {t, expr(sc, depth)};
    }

    Var param_var(int i, int type) {
        Var p;
        p.name = "p_" + std::to_string(i);
        p.type = type;
        if (kind(type) == TINT) p.spelling = spelling(types[std::size_t(type)].ident);
        p.fixed_ptr = kind(type) == TPTR;
        return p;
    }
    int add_function(Function f, const Signature& s, const std::string& prefix) {
        f.sig = signature(s);
        f.params = int(s.params.size());
        f.name = prefix + std::to_string(fns.size());
        fns.push_back(f);
        return int(fns.size()) - 1;
    }

    // A helper of a few parameters (or many, of mixed sizes), written now
    // from its first call's arguments.
    NP new_helper(Scope& sc, int want, bool many) {
        Signature s;
        if (want >= 0) s.ret = want;
        else if (want == -1 || chance(75)) s.ret = t_int(int(r(kIdents)));
        const int count = many ? 6 + int(r(6)) : 1 + int(r(4));
        std::vector<NP> args;
        Function f;
        f.role = R_HELPER;
        f.depth = fns[std::size_t(sc.fn)].depth + 1;
        for (int i = 0; i < count; ++i) {
            auto [type, a] = parameter(sc, true, count > 4 ? 1 : 2);
            s.params.push_back(type);
            f.locals.push_back(param_var(i, type));
            args.push_back(a);
        }
        const int fi = add_function(f, s, "f_");
        write_body(fi, args);
        NP c = call_node(fi, s);
        c->kids = args;
        return c;
    }

    // A function that calls itself (or a pair that call each other) with
    // its first parameter one less, down to 0: written from its first
    // call's arguments, its own calls run once it is whole.
    NP new_recursive(Scope& sc, int want, bool pair) {
        Signature s;
        s.ret = want >= 0 ? want : t_int(int(r(kIdents)));
        static const int kCounts[] = {I_UCHAR, I_UINT, I_USHORT, I_INT};
        s.params.push_back(t_int(kCounts[r(4)]));
        const int more = 1 + int(r(3));
        std::vector<NP> args = {depth_arg(sc, s.params[0])};
        for (int i = 0; i < more; ++i) {
            auto [type, a] = parameter(sc, false);
            s.params.push_back(type);
            args.push_back(a);
        }
        Function f;
        f.role = R_RECURSIVE;
        f.depth = fns[std::size_t(sc.fn)].depth + 1;
        f.depth_param = 0;
        for (std::size_t i = 0; i < s.params.size(); ++i) f.locals.push_back(param_var(int(i), s.params[i]));
        const int a = add_function(f, s, "r_");
        int b = a;
        if (pair) {
            f.depth_param = -1;   // called by its partner only
            b = add_function(f, s, "r_");
        }
        write_recursive(a, b, args);
        if (pair) {
            // The partner, from arguments of its own.
            std::vector<NP> own = {constant(s.params[0], 2)};
            for (std::size_t i = 1; i < s.params.size(); ++i) {
                NP x = argument(sc, s.params[i]);
                own.push_back(x ? x : args[i]);
            }
            write_recursive(b, a, own);
        }
        check_recursive(a, b, args);
        NP c = call_node(a, s);
        c->kids = args;
        return c;
    }
    // The body of `fi`, which calls `other` (itself, or its partner):
    // when its count is 0 it returns; else it works, calls with the count
    // one less, works on, and returns a value of what it has.
    void write_recursive(int fi, int other, const std::vector<NP>& args) {
        const Saved outer = frame_for(fi, args);
        Scope sc;
        sc.fn = fi;
        Function& f0 = fns[std::size_t(fi)];
        f0.max_nest = 2;
        const Signature s = sigs[std::size_t(f0.sig)];
        add_scalars(sc, 1 + int(r(3)));
        Var rv;
        rv.name = local_name(sc, "res");
        rv.type = s.ret;
        if (kind(s.ret) == TINT) rv.spelling = spelling(types[std::size_t(s.ret)].ident);
        rv.init = initial(s.ret);
        const int res = add_local(sc, rv);
        const NP n = ref_node(sc, {false, 0});
        std::vector<Stmt>& body = fns[std::size_t(fi)].body;
        body.clear();
        Stmt base;
        base.k = S_IF;
        base.e = bin(EQ, n, constant(t_ty(promote(ty(n->type))), 0));
        base.body = {return_stmt(sc)};
        fns[std::size_t(fi)].body.push_back(base);
        for (Stmt& st : block(sc, 1 + int(r(3)))) fns[std::size_t(fi)].body.push_back(std::move(st));
        // The call of `other`, its count one less.
        const Signature so = sigs[std::size_t(fns[std::size_t(other)].sig)];
        NP c = call_node(other, so);
        c->kids.push_back(cast_to(ty(so.params[0]), bin(SUB, n, constant(t_ty(SI), 1))));
        for (std::size_t i = 1; i < so.params.size(); ++i) {
            NP a = i < s.params.size() && s.params[i] == so.params[i] && chance(50) ? ref_node(sc, {false, int(i)})
                                                                                  : argument(sc, so.params[i]);
            if (!a) a = ref_node(sc, {false, int(i)});
            c->kids.push_back(a);
        }
        Stmt call;
        call.k = S_EXPR;
        call.e = node(ASSIGN, s.ret);
        call.e->kids = {ref_node(sc, {false, res}), c};
        if (chance(30)) {
            Stmt guard;
            guard.k = S_IF;
            guard.e = condition(sc, false);
            guard.body = {call};
            fns[std::size_t(fi)].body.push_back(guard);
        } else {
            fns[std::size_t(fi)].body.push_back(call);
        }
        for (Stmt& st : block(sc, int(r(3)))) fns[std::size_t(fi)].body.push_back(std::move(st));
        finish_body(sc);
        fns[std::size_t(fi)].complete = true;
        restore(outer);
    }
    // The first call of a recursive function run whole; a fault in the
    // pair's bodies made safe, or their bodies replaced by the simplest.
    void check_recursive(int a, int b, const std::vector<NP>& args) {
        const Signature s = sigs[std::size_t(fns[std::size_t(a)].sig)];
        NP c = call_node(a, s);
        c->kids = args;
        Stmt probe;
        probe.k = kind(s.ret) == TREC ? S_EXPR : S_HASH;
        probe.e = c;
        std::vector<Stmt> list = {probe};
        const Saved before = save();
        for (int tries = 0; tries < 12; ++tries) {
            restore(before);
            const unsigned long limit = step_limit;
            step_limit = std::min(limit, steps + kStatementSteps);
            try {
                run(list);
                step_limit = limit;
                restore(before);
                return;
            } catch (const Undefined&) {
                step_limit = limit;
                if (!(inside(fns[std::size_t(a)].body, fault) || inside(fns[std::size_t(b)].body, fault)) ||
                    !repair(fault))
                    break;
            } catch (...) {
                step_limit = limit;
                break;
            }
        }
        restore(before);
        simplest_recursive(a, b);
        if (b != a) simplest_recursive(b, a);
    }
    void simplest_recursive(int fi, int other) {
        Function& f = fns[std::size_t(fi)];
        const Signature s = sigs[std::size_t(f.sig)];
        f.locals.resize(std::size_t(f.params));
        Scope sc;
        sc.fn = fi;
        const NP n = var_node(false, 0, s.params[0]);
        f.body.clear();
        Stmt base;
        base.k = S_IF;
        base.e = bin(EQ, n, constant(t_ty(promote(ty(n->type))), 0));
        Stmt ret;
        ret.k = S_RETURN;
        int record_param = -1;
        for (std::size_t i = 0; i < s.params.size(); ++i)
            if (s.params[i] == s.ret) record_param = int(i);
        if (kind(s.ret) == TREC && record_param < 0) {
            Var v;
            v.name = "res_" + std::to_string(f.locals.size());
            v.type = s.ret;
            v.init = initial(s.ret);
            f.locals.push_back(v);
            record_param = int(f.locals.size()) - 1;
        }
        ret.e = kind(s.ret) == TREC ? var_node(false, record_param, s.ret) : constant(t_ty(ty(s.ret)), 1);
        base.body = {ret};
        const Signature so = sigs[std::size_t(fns[std::size_t(other)].sig)];
        NP c = call_node(other, so);
        c->kids.push_back(cast_to(ty(so.params[0]), bin(SUB, n, constant(t_ty(SI), 1))));
        for (std::size_t i = 1; i < so.params.size(); ++i) c->kids.push_back(var_node(false, int(i), so.params[i]));
        Stmt back;
        back.k = S_RETURN;
        if (kind(s.ret) == TREC) back.e = c;
        else back.e = cast_to(ty(s.ret), bin(XOR, cast_to(UL, c), cast_to(UL, n)));
        f.body = {base, back};
    }

    // A table of three to five functions of one signature (a const array
    // of pointers to them), each written from arguments of its own; a
    // call through it.
    NP new_table(Scope& sc, int want) {
        Signature s;
        s.ret = want >= 0 ? want : t_int(int(r(kIdents)));
        const int count = 1 + int(r(3));
        for (int i = 0; i < count; ++i) s.params.push_back(t_int(int(r(kIdents))));
        const int sig = signature(s);
        if (table_depth(sig) != 99) return nullptr;
        const int n = 3 + int(r(3));
        std::vector<Val> cells;
        for (int i = 0; i < n; ++i) {
            Function f;
            f.role = R_TABLE;
            f.depth = fns[std::size_t(sc.fn)].depth + 1;
            for (int j = 0; j < count; ++j) f.locals.push_back(param_var(j, s.params[std::size_t(j)]));
            const int fi = add_function(f, s, "t_");
            std::vector<NP> args;
            for (int p : s.params) args.push_back(constant(p, edge_value(rng, ty(p))));
            write_body(fi, args);
            Val fv;
            fv.kind = FN;
            fv.v = fi;
            cells.push_back(fv);
        }
        Var t;
        t.name = "tab_" + std::to_string(globals.size());
        t.type = t_arr(t_fn(sig), n);
        t.is_const = true;
        t.init = cells;
        t.obj = add_object(false, t.type, cells, true);
        globals.push_back(t);
        return table_call(sc, int(globals.size()) - 1);
    }

    // ------------------------------------------------------- functions

    int long_spare = 200;   // what a long function being written leaves of the capacity
    // The frame of `fi`'s first call, its parameters from `args` (their
    // values here), on top of the present state, which it gives back.
    Saved frame_for(int fi, const std::vector<NP>& args) {
        const Signature s = sigs[std::size_t(fns[std::size_t(fi)].sig)];
        std::vector<std::vector<Val>> values;
        for (std::size_t i = 0; i < s.params.size(); ++i) {
            const int type = s.params[i];
            if (kind(type) == TREC) {
                Loc l;
                std::vector<Val> c;
                if (peek_loc(*args[i], l))
                    for (int k = 0; k < cells(type); ++k) c.push_back(cell(l.obj, l.cell + k));
                else c = initial(type);
                values.push_back(c);
                continue;
            }
            Val v;
            if (!peek(*args[i], v) || (kind(type) == TINT && v.kind != INT)) v = initial(type)[0];
            if (kind(type) == TINT) v = integer(ty(type), v.v);
            values.push_back({v});
        }
        Saved outer = save();
        Frame frame;
        frame.fn = fi;
        frame.stack_objs = mem.stack.objs.size();
        for (std::size_t i = 0; i < s.params.size(); ++i) frame.objs.push_back(add_object(true, s.params[i], values[i]));
        frames.push_back(frame);
        return outer;
    }

    void write_body(int fi, const std::vector<NP>& args) {
        const Saved outer = frame_for(fi, args);
        const unsigned long limit = step_limit;
        step_limit = std::min(limit, steps + (fns[std::size_t(fi)].role == R_LONG ? 500000UL : 100000UL));
        Scope sc;
        sc.fn = fi;
        if (fns[std::size_t(fi)].role == R_LONG) write_long(sc);
        else write_helper(sc);
        fns[std::size_t(fi)].complete = true;
        step_limit = limit;
        restore(outer);
    }

    void scalar_local(Scope& sc, int ident) {
        Var v;
        v.name = local_name(sc, kIdent[ident].tag);
        v.type = t_int(ident);
        v.spelling = spelling(ident);
        v.init = initial(v.type);
        add_local(sc, v);
    }
    void add_scalars(Scope& sc, int count) {
        for (int i = 0; i < count; ++i) scalar_local(sc, int(r(kIdents)));
    }
    void record_local(Scope& sc, int type, const std::string& tag) {
        Var v;
        v.name = local_name(sc, tag);
        v.type = type;
        v.init = initial(type);
        add_local(sc, v);
    }
    void array_local(Scope& sc) {
        static const int kLengths[] = {3, 4, 5, 8};
        const int ident = int(r(kIdents));
        Var v;
        v.name = local_name(sc, "a");
        v.type = t_arr(t_int(ident), kLengths[r(4)]);
        v.init = initial(v.type);
        add_local(sc, v);
    }
    void string_local(Scope& sc) {
        const int size = 8 + int(r(9));
        NP lit = string_literal(size - 1);
        strings.pop_back();
        const std::string text = [&] {
            std::string t;
            for (const Val& c : fixed_init[std::size_t(string_objs.back())])
                if (c.v) t += char(c.v);
            return t;
        }();
        string_objs.pop_back();
        Var v;
        v.name = local_name(sc, "str");
        v.type = t_arr(t_int(I_CHAR), size);
        v.string = true;
        for (char c : text) v.init.push_back(integer(SC, c));
        while (int(v.init.size()) < size) v.init.push_back(integer(SC, 0));
        add_local(sc, v);
    }
    // A pointer local that always points to something of the function's
    // (or to a global).
    void pointer_local(Scope& sc, int ptr_type) {
        NP a = address(sc, ptr_type, false);
        if (!a) return;
        Var v;
        v.name = local_name(sc, kind(sub(ptr_type)) == TPTR ? "pp" : "p");
        v.type = ptr_type;
        v.fixed_ptr = true;
        Val null;
        null.kind = PTR;
        v.init = {null};
        v.init_expr = a;
        add_local(sc, v);
    }

    // Hashes the integers of `value` (its elements', fields', a union's
    // member last written) into `out`, through loops over arrays.
    void hash_all(Scope& sc, const NP& value, std::vector<Stmt>& out, int depth) {
        const CType c = types[std::size_t(value->type)];
        if (c.k == TINT) {
            Stmt h;
            h.k = S_HASH;
            h.e = bit_field(*value) ? cast_to(UI, value) : value;
            out.push_back(h);
            return;
        }
        if (depth > 3) return;
        if (c.k == TARR) {
            const int k = counter(sc, 2);
            LoopInfo info;
            info.counter = k;
            info.lo = 0;
            info.hi = c.n - 1;
            sc.loops.push_back(info);
            Stmt loop;
            loop.k = S_FOR;
            NP kv = ref_node(sc, {false, k});
            loop.init = node(ASSIGN, kv->type);
            loop.init->kids = {kv, constant(t_ty(promote(ty(kv->type))), 0)};
            loop.test = bin(LT, kv, constant(t_ty(promote(ty(kv->type))), c.n));
            loop.step = node(POSTINC, kv->type);
            loop.step->kids = {kv};
            NP e = node(INDEX, c.sub);
            e->kids = {value, kv};
            hash_all(sc, e, loop.body, depth + 1);
            sc.loops.pop_back();
            if (!loop.body.empty()) out.push_back(loop);
            return;
        }
        if (c.k == TREC) {
            const Record R = records[std::size_t(c.rec)];
            for (std::size_t i = 0; i < R.fields.size(); ++i) {
                const Field& f = R.fields[i];
                if (kind(f.type) == TPTR || kind(f.type) == TFN) continue;
                NP m = node(MEMBER, f.type);
                m->field = int(i);
                m->kids = {value};
                if (R.is_union) {
                    Loc l;
                    if (!peek_loc(*m, l)) continue;
                    bool set = true;
                    for (int k = l.cell; k < l.cell + cells(f.type); ++k) set = set && cell(l.obj, k).kind != UNSET;
                    if (!set) continue;
                }
                hash_all(sc, m, out, depth + 1);
            }
        }
    }

    // Hashes every scalar parameter and local (their values after the calls
    // between, which they keep in registers), and a long function's
    // structures and arrays, and returns.
    void finish_body(Scope& sc) {
        std::vector<Stmt> tail;
        const std::size_t count = fns[std::size_t(sc.fn)].locals.size();
        for (std::size_t i = 0; i < count; ++i)
            if (kind(fns[std::size_t(sc.fn)].locals[i].type) == TINT) {
                Stmt h;
                h.k = S_HASH;
                h.e = ref_node(sc, {false, int(i)});
                tail.push_back(h);
            }
        if (fns[std::size_t(sc.fn)].role == R_LONG)
            for (std::size_t i = 0; i < count && room(150); ++i) {
                const Var& v = fns[std::size_t(sc.fn)].locals[i];
                if (kind(v.type) == TARR || kind(v.type) == TREC)
                    hash_all(sc, ref_node(sc, {false, int(i)}), tail, 0);
            }
        const Saved before = save();
        if (settle(tail, before, fns.size(), nullptr))
            for (Stmt& h : tail) fns[std::size_t(sc.fn)].body.push_back(std::move(h));
        if (sigs[std::size_t(fns[std::size_t(sc.fn)].sig)].ret >= 0) {
            std::vector<Stmt> ret = {return_stmt(sc)};
            const Saved at = save();
            if (!settle(ret, at, fns.size(), nullptr)) {
                repair(&ret[0]);
                repair(&ret[0]);
            }
            fns[std::size_t(sc.fn)].body.push_back(ret[0]);
        }
    }

    void write_helper(Scope& sc) {
        const Signature s = sigs[std::size_t(fns[std::size_t(sc.fn)].sig)];
        const bool table = fns[std::size_t(sc.fn)].role == R_TABLE;
        fns[std::size_t(sc.fn)].max_nest = 2;
        add_scalars(sc, 2 + int(r(4)));
        if (chance(40)) {
            const std::vector<int> rts = record_types(false);
            record_local(sc, rts[r(unsigned(rts.size()))], "rec");
        }
        if (chance(30)) array_local(sc);
        if (s.ret >= 0 && kind(s.ret) == TREC && !safe_record(sc, s.ret)) record_local(sc, s.ret, "res");
        if (chance(30)) pointer_local(sc, t_ptr(t_int(int(r(kIdents)))));
        const int count = table ? 2 + int(r(4)) : 3 + int(r(6));
        for (int i = 0; i < count && !sc.returned && room(120); ++i)
            for (Stmt& st : statement(sc)) fns[std::size_t(sc.fn)].body.push_back(std::move(st));
        finish_body(sc);
    }

    static int weight(const std::vector<Stmt>& list) {
        int n = 0;
        for (const Stmt& s : list) {
            n += 1 + weight(s.body) + weight(s.other);
            for (const Case& c : s.cases) n += 1 + weight(c.body);
        }
        return n;
    }

    // A long function: dozens of locals of every integer type, records,
    // arrays, a string, pointers to them and a pointer to a pointer, a
    // function pointer when there is a table; statements up to some
    // hundreds of lines.
    void write_long(Scope& sc) {
        Function& f0 = fns[std::size_t(sc.fn)];
        f0.max_nest = 4;
        for (int ident = 0; ident < kIdents; ++ident) {
            const int count = 2 + int(r(3));
            for (int i = 0; i < count; ++i) scalar_local(sc, ident);
        }
        const int b = record_named("B"), n = record_named("N"), a = record_named("A"), fb = record_named("F"),
                  u = record_named("U");
        record_local(sc, b, "b");
        if (chance(60)) record_local(sc, b, "b");
        if (chance(70)) record_local(sc, n, "n");
        record_local(sc, t_arr(a, 3), "as");
        record_local(sc, fb, "fb");
        if (chance(60)) record_local(sc, u, "un");
        array_local(sc);
        if (chance(60)) array_local(sc);
        if (chance(60)) string_local(sc);
        pointer_local(sc, t_ptr(t_int(int(r(kIdents)))));
        if (chance(60)) pointer_local(sc, t_ptr(t_int(int(r(kIdents)))));
        pointer_local(sc, t_ptr(b));
        // A pointer to one of the pointers.
        const Function& f = fns[std::size_t(sc.fn)];
        for (std::size_t i = std::size_t(f.params); i < f.locals.size(); ++i)
            if (f.locals[i].fixed_ptr && kind(sub(f.locals[i].type)) == TINT) {
                pointer_local(sc, t_ptr(f.locals[i].type));
                break;
            }
        for (std::size_t i = 0; i < globals.size(); ++i)
            if (globals[i].is_const && kind(globals[i].type) == TARR && kind(sub(globals[i].type)) == TFN &&
                table_depth(types[std::size_t(sub(globals[i].type))].sig) > fns[std::size_t(sc.fn)].depth) {
                Var v;
                v.name = local_name(sc, "fp");
                v.type = sub(globals[i].type);
                v.init = {globals[i].init[0]};
                add_local(sc, v);
                break;
            }
        const int target = 90 + int(r(80));
        while (weight(fns[std::size_t(sc.fn)].body) < target && steps < step_limit - 60000 && room(long_spare))
            for (Stmt& st : statement(sc)) fns[std::size_t(sc.fn)].body.push_back(std::move(st));
        finish_body(sc);
    }

    // -------------------------------------------------------- capacity

    // What the program takes of the compiler's tables, about: its symbol
    // numbers (an object, function, prototype, parameter, variable, block,
    // label, string literal, automatic aggregate's initialiser) and its
    // internal labels (an if, case, static variable, string literal; an
    // else, loop, ?:, && and || two), csmith.h's and main's included. A
    // program stays well within both (3015 at 1,024 numbers, 3016 at
    // 2,048 numbers and labels), leaving room for the calls -SPEED expands
    // in place.
    struct Cost {
        int symbols = 0, labels = 0;
    };
    static constexpr int kBaseCost = 100;
    static constexpr int kMostCost = 1600;
    static constexpr int kMostSymbols = 820;
    void cost(const Node& n, Cost& c) const {
        if (n.k == COND || n.k == LAND || n.k == LOR) c.labels += 2;
        if (n.k == STR) c.symbols += 1, c.labels += 1;
        for (const NP& k : n.kids) cost(*k, c);
    }
    static bool braced(const std::vector<Stmt>& list, bool before_else) {
        if (list.size() != 1) return !list.empty();
        const SK k = list[0].k;
        const bool simple = k == S_EXPR || k == S_HASH || k == S_BREAK || k == S_CONTINUE || k == S_GOTO || k == S_RETURN;
        return k == S_LABEL || (!simple && before_else) || ((k == S_WHILE || k == S_DO) && list[0].init);
    }
    void cost(const std::vector<Stmt>& list, Cost& c) const {
        for (const Stmt& s : list) {
            for (const NP* e : {&s.e, &s.init, &s.test, &s.step, &s.extra})
                if (*e) cost(**e, c);
            cost(s.body, c);
            cost(s.other, c);
            switch (s.k) {
            case S_IF:
                c.labels += 1;
                c.symbols += braced(s.body, !s.other.empty());
                if (!s.other.empty()) c.labels += 2, c.symbols += braced(s.other, false);
                break;
            case S_FOR:
            case S_WHILE:
                c.labels += 2;
                c.symbols += braced(s.body, false);
                break;
            case S_DO:
                c.labels += 2;
                c.symbols += 1;
                break;
            case S_SWITCH:
                c.symbols += 1;
                for (const Case& k : s.cases) {
                    c.labels += int(k.values.size()) + (k.fallback ? 1 : 0);
                    cost(k.body, c);
                }
                break;
            case S_LABEL: c.symbols += 1; break;
            default: break;
            }
        }
    }
    Cost program_cost() const {
        Cost c;
        c.symbols = kBaseCost / 2;
        c.labels = kBaseCost / 2;
        for (const Var& g : globals) {
            c.symbols += 1;
            if (g.is_static) c.labels += 1;
            if (g.is_const && g.string) c.symbols += 4, c.labels += 4;
        }
        for (const Function& f : fns) {
            c.symbols += 3 + int(f.locals.size());
            for (std::size_t i = std::size_t(f.params); i < f.locals.size(); ++i)
                if (kind(f.locals[i].type) == TARR || kind(f.locals[i].type) == TREC) c.symbols += 1;
            for (const Var& v : f.locals)
                if (v.init_expr) cost(*v.init_expr, c);
            cost(f.body, c);
        }
        return c;
    }
    bool room(int spare) const {
        const Cost c = program_cost();
        return c.symbols + c.labels + spare <= kMostCost && c.symbols + spare / 2 <= kMostSymbols;
    }

    // ------------------------------------------------------------- main

    // The run from the program's start: the fixed objects with their
    // initial cells, main's frame.
    void reset() {
        mem = Memory();
        for (std::size_t i = 0; i < fixed_meta.size(); ++i) {
            Obj o = fixed_meta[i];
            o.start = int(mem.fixed.cells.size());
            mem.fixed.cells.insert(mem.fixed.cells.end(), fixed_init[i].begin(), fixed_init[i].end());
            mem.fixed.objs.push_back(o);
        }
        frames.clear();
        cut_regions(0);
        steps = 0;
        tags = 0;
        step_limit = kProgramSteps * 3;
        Frame m;
        m.fn = 0;
        frames.push_back(m);
        start_locals(fns[0]);
    }
    // The whole program run again from its start, every fault made safe,
    // until the run is defined: then the state is the one at main's end.
    bool replay() {
        for (int tries = 0; tries < kMaxRepairs; ++tries) {
            reset();
            try {
                run(fns[0].body);
                return true;
            } catch (const Undefined&) {
                if (!repair(fault)) return false;
            } catch (...) {
                return false;
            }
        }
        return false;
    }

    // Statements of main, run from the present state: a fault in them (or
    // in the functions written with them) made safe and run again; one in
    // a function written before made safe and the whole program run again.
    bool main_settle(std::vector<Stmt>& list, const Saved& before, std::size_t new_fns) {
        for (int tries = 0; tries < 20; ++tries) {
            restore(before);
            step_limit = steps + kProgramSteps;
            try {
                run(list);
                for (Stmt& s : list) fns[0].body.push_back(std::move(s));
                return true;
            } catch (const Undefined&) {
                const Stmt* c = fault;
                if (!repair(c)) break;
                if (inside(list, c) || inside_fns(new_fns, c)) continue;
                std::vector<Stmt>& body = fns[0].body;
                const std::size_t old = body.size();
                for (Stmt& s : list) body.push_back(std::move(s));
                if (replay()) return true;
                fns[0].body.resize(old);
                return false;
            } catch (...) {
                break;
            }
        }
        restore(before);
        return false;
    }

    int calls_of(const Node& n, int fi) const {
        int k = n.k == CALL && n.fn == fi ? 1 : 0;
        for (const NP& c : n.kids) k += calls_of(*c, fi);
        return k;
    }
    int calls_of(const std::vector<Stmt>& list, int fi) const {
        int k = 0;
        for (const Stmt& s : list) {
            if (s.e) k += calls_of(*s.e, fi);
            k += calls_of(s.body, fi);
        }
        return k;
    }

    NP new_long(Scope& sc) {
        Signature s;
        s.ret = t_int(int(r(kIdents)));
        const int count = 6 + int(r(7));
        Function f;
        f.role = R_LONG;
        f.depth = 1;
        std::vector<NP> args;
        for (int i = 0; i < count; ++i) {
            auto [type, a] = parameter(sc, true, 1);
            s.params.push_back(type);
            f.locals.push_back(param_var(i, type));
            args.push_back(a);
        }
        const int fi = add_function(f, s, "long_");
        write_body(fi, args);
        NP c = call_node(fi, s);
        c->kids = args;
        return c;
    }

    // qz_flow: its locals, then calls of the long functions (each called
    // twice at least, now and then from a loop), a few statements of its
    // own between, then every global and local hashed.
    bool write_main() {
        Function m;
        m.name = "qz_flow";
        m.role = R_MAIN;
        m.max_nest = 2;
        m.sig = signature(Signature());
        m.complete = true;
        fns.push_back(m);
        Frame frame;
        frame.fn = 0;
        frames.push_back(frame);
        Scope sc;
        sc.fn = 0;
        record_local(sc, record_named("B"), "mb");
        record_local(sc, t_arr(record_named("A"), 3), "mas");
        array_local(sc);
        add_scalars(sc, 3);
        const std::size_t longs = 2 + r(2);
        std::vector<int> made;
        for (int i = 0; i < 16 && steps < kProgramSteps; ++i) {
            // A long function written now leaves room for those to come.
            {
                const Cost now = program_cost();
                const int left = kMostCost - now.symbols - now.labels;
                const int to_come = std::max(1, int(longs) - int(made.size()));
                long_spare = left - left / to_come + 150;
            }
            const Saved before = save();
            const std::size_t new_fns = fns.size(), new_globals = globals.size();
            std::vector<int> once;
            for (int fi : made)
                if (fns[std::size_t(fi)].calls < 2) once.push_back(fi);
            std::vector<Stmt> list;
            Stmt s;
            s.k = S_HASH;
            const unsigned form = r(100);
            if (made.empty() || (made.size() < longs && (once.empty() || chance(30)) && room(400))) {
                s.e = new_long(sc);
                list = {s};
            } else if (!once.empty() || form < 40 || !room(100)) {
                const int fi = once.empty() ? made[r(unsigned(made.size()))] : once[0];
                s.e = direct_call(sc, fi);
                if (s.e) list = {s};
            } else if (form < 70) {
                const int fi = made[r(unsigned(made.size()))];
                const int c = counter(sc, 0);
                NP cv = ref_node(sc, {false, c});
                Stmt loop;
                loop.k = S_FOR;
                const std::int64_t n = 2 + r(2);
                loop.init = node(ASSIGN, cv->type);
                loop.init->kids = {cv, constant(t_ty(promote(ty(cv->type))), 0)};
                loop.test = bin(LT, cv, constant(t_ty(promote(ty(cv->type))), n));
                loop.step = node(POSTINC, cv->type);
                loop.step->kids = {cv};
                LoopInfo info;
                info.counter = c;
                info.hi = n - 1;
                sc.loops.push_back(info);
                try_full(loop.init);
                s.e = direct_call(sc, fi);
                sc.loops.pop_back();
                restore(before);
                if (s.e) {
                    loop.body = {s};
                    list = {loop};
                }
            } else {
                list = draft(sc);
                restore(before);
            }
            const unsigned long repairs = repaired;
            if (list.empty() || !within_limits(list) || !main_settle(list, before, new_fns)) {
                fns.resize(std::max(new_fns, std::size_t(1)));
                globals.resize(new_globals);
                if (repaired != repairs) {
                    if (!replay()) return false;
                } else {
                    restore(before);
                }
                continue;
            }
            for (int fi = 0; fi < int(fns.size()); ++fi) {
                if (fns[std::size_t(fi)].role != R_LONG) continue;
                fns[std::size_t(fi)].calls = calls_of(fns[0].body, fi);
                if (std::find(made.begin(), made.end(), fi) == made.end()) made.push_back(fi);
            }
        }
        // Every global and every local of main hashed.
        std::vector<Stmt> tail;
        for (std::size_t i = 0; i < globals.size(); ++i) {
            const Var& g = globals[i];
            if (g.is_const || g.owner >= 0 || kind(g.type) == TPTR) continue;
            hash_all(sc, var_node(true, int(i), g.type), tail, 0);
        }
        for (std::size_t i = 0; i < fns[0].locals.size(); ++i)
            if (kind(fns[0].locals[i].type) != TPTR) hash_all(sc, var_node(false, int(i), fns[0].locals[i].type), tail, 0);
        const Saved before = save();
        return main_settle(tail, before, fns.size()) && replay();
    }

    // -------------------------------------------------- records, globals

    int add_record(const std::string& tag, bool is_union) {
        Record R;
        R.tag = tag;
        R.is_union = is_union;
        records.push_back(R);
        return int(records.size()) - 1;
    }
    void add_field(int rec, const std::string& name, int type, int bits = 0) {
        Field f;
        f.name = name;
        f.type = type;
        f.bits = bits;
        records[std::size_t(rec)].fields.push_back(f);
    }
    void make_records() {
        static const int kChars[] = {I_CHAR, I_UCHAR, I_SCHAR};
        const int a = add_record("A", false);
        const int na = 2 + int(r(4));
        for (int i = 0; i < na; ++i) add_field(a, "a" + std::to_string(i), t_int(kChars[r(3)]));
        const int b = add_record("B", false);
        static const int kInts[] = {I_INT, I_UINT, I_SHORT, I_USHORT};
        static const int kLongs[] = {I_LONG, I_ULONG};
        add_field(b, "b0", t_int(kInts[r(4)]));
        add_field(b, "b1", t_int(kChars[r(3)]));
        add_field(b, "b2", t_int(kLongs[r(2)]));
        add_field(b, "b3", t_arr(t_int(int(r(kIdents))), 2 + int(r(3))));
        if (chance(50)) add_field(b, "b4", t_int(kChars[r(3)]));
        const int f = add_record("F", false);
        const int nf = 2 + int(r(4));
        for (int i = 0; i < nf; ++i) {
            add_field(f, "f" + std::to_string(i), t_int(I_UINT), 1 + int(r(12)));
            if (chance(25)) add_field(f, "x" + std::to_string(i), t_int(int(r(kIdents))));
        }
        const int n = add_record("N", false);
        add_field(n, "n0", t_rec(a));
        add_field(n, "n1", t_rec(b));
        add_field(n, "n2", t_int(int(r(kIdents))));
        add_field(n, "n3", t_arr(t_rec(a), 2));
        if (chance(50)) add_field(n, "n4", t_arr(t_int(kChars[r(3)]), 3));
        const int u = add_record("U", true);
        add_field(u, "u0", t_int(kLongs[r(2)]));
        add_field(u, "u1", t_arr(t_int(chance(50) ? I_UINT : I_INT), 2));
        add_field(u, "u2", t_arr(t_int(I_UCHAR), 4));
        add_field(u, "u3", t_rec(a));
        const int k = add_record("K", false);
        add_field(k, "k0", t_int(kLongs[r(2)]));
        add_field(k, "k1", t_ptr(t_rec(k)));
        add_field(k, "k2", t_int(I_UCHAR));
        for (std::size_t i = 0; i < records.size(); ++i) cells(t_rec(int(i)));
    }

    int add_global(Var v) {
        if (v.init.empty()) v.init = initial(v.type);
        v.obj = add_object(false, v.type, v.init, v.is_const);
        globals.push_back(v);
        return int(globals.size()) - 1;
    }
    Var global_var(const std::string& tag, int type) {
        Var v;
        v.name = "g_" + tag + "_" + std::to_string(globals.size());
        v.type = type;
        if (kind(type) == TINT) v.spelling = spelling(types[std::size_t(type)].ident);
        return v;
    }
    // A pointer cell to element `idx` of global `g` (an array's), or to it.
    Val global_pointer(int g, int idx) {
        const Var& v = globals[std::size_t(g)];
        Val p;
        p.kind = PTR;
        p.obj = v.obj;
        if (kind(v.type) == TARR) {
            p.len = types[std::size_t(v.type)].n;
            p.stride = cells(sub(v.type));
            p.idx = idx;
        } else {
            p.len = 1;
            p.stride = cells(v.type);
        }
        return p;
    }

    void make_globals() {
        for (int ident = 0; ident < kIdents; ++ident) {
            add_global(global_var(kIdent[ident].tag, t_int(ident)));
            if (chance(50)) add_global(global_var(kIdent[ident].tag, t_int(ident)));
        }
        std::vector<int> arrays;
        static const int kLengths[] = {3, 4, 5, 8};
        for (int i = 0; i < 3; ++i) arrays.push_back(add_global(global_var("a", t_arr(t_int(int(r(kIdents))), kLengths[r(4)]))));
        const int b = add_global(global_var("b", record_named("B")));
        add_global(global_var("as", t_arr(record_named("A"), 4)));
        add_global(global_var("n", record_named("N")));
        add_global(global_var("fb", t_arr(record_named("F"), 2)));
        add_global(global_var("un", record_named("U")));
        for (int i = 0; i < 2; ++i) {
            Var s = global_var("str", t_arr(t_int(I_CHAR), 12 + int(r(6))));
            s.string = true;
            NP lit = string_literal(types[std::size_t(s.type)].n - 1);
            for (const Val& c : fixed_init[std::size_t(string_objs.back())])
                if (c.v) s.init.push_back(c);
            strings.pop_back();
            string_objs.pop_back();
            while (int(s.init.size()) < types[std::size_t(s.type)].n) s.init.push_back(integer(SC, 0));
            add_global(s);
        }
        {
            Var w;
            w.name = "g_words";
            w.type = t_arr(t_ptr(t_int(I_CHAR), true), 4);
            w.is_const = true;
            w.string = true;
            for (int i = 0; i < 4; ++i) {
                string_literal();
                Val p;
                p.kind = PTR;
                p.obj = string_objs.back();
                p.len = int(strings.back().size()) + 1;
                w.init.push_back(p);
            }
            add_global(w);
        }
        // The list: nodes linked in an order of their own, and its head.
        const int kt = record_named("K");
        const int nodes = 5;
        Var list = global_var("k", t_arr(kt, nodes));
        std::vector<int> order(nodes);
        for (int i = 0; i < nodes; ++i) order[std::size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        list.init.resize(std::size_t(nodes * 3));
        const int index = int(globals.size());
        for (int i = 0; i < nodes; ++i) {
            const int at = order[std::size_t(i)];
            list.init[std::size_t(at * 3)] = initial(records[std::size_t(types[std::size_t(kt)].rec)].fields[0].type)[0];
            list.init[std::size_t(at * 3 + 2)] = integer(UC, r(6));
            Val next;
            next.kind = PTR;
            if (i + 1 < nodes) {
                next.obj = int(fixed_meta.size());   // the list's own object, made next
                next.len = nodes;
                next.stride = 3;
                next.idx = order[std::size_t(i + 1)];
            }
            list.init[std::size_t(at * 3 + 1)] = next;
        }
        add_global(list);
        Var head;
        head.name = "g_head";
        head.type = t_ptr(kt);
        head.init = {global_pointer(index, order[0])};
        add_global(head);
        // Pointers into the global arrays and to a record.
        for (int i = 0; i < 2; ++i) {
            const int g = arrays[r(unsigned(arrays.size()))];
            Var p = global_var("p", t_ptr(sub(globals[std::size_t(g)].type)));
            p.fixed_ptr = true;
            p.init = {global_pointer(g, int(r(unsigned(types[std::size_t(globals[std::size_t(g)].type)].n))))};
            add_global(p);
        }
        Var pb = global_var("pb", t_ptr(record_named("B")));
        pb.fixed_ptr = true;
        pb.init = {global_pointer(b, 0)};
        add_global(pb);
    }

    // ---------------------------------------------------------- writing

    std::string declarator(int type, const std::string& inner, const std::string& words = "") const {
        const CType& c = types[std::size_t(type)];
        switch (c.k) {
        case TINT: return (words.empty() ? std::string(kIdent[c.ident].spellings[0]) : words) + " " + inner;
        case TPTR: return (c.konst ? "const " : "") + declarator(c.sub, "*" + inner);
        case TARR: return declarator(c.sub, inner + "[" + std::to_string(c.n) + "]");
        case TREC: {
            const Record& R = records[std::size_t(c.rec)];
            return std::string(R.is_union ? "union " : "struct ") + R.tag + " " + inner;
        }
        case TFN: return function_type(c.sig, "(*" + inner + ")");
        }
        return inner;
    }
    std::string trimmed(std::string s) const {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    std::string function_type(int sig, const std::string& inner) const {
        const Signature& s = sigs[std::size_t(sig)];
        std::string out = (s.ret < 0 ? std::string("void") : trimmed(declarator(s.ret, ""))) + " " + inner + "(";
        for (std::size_t i = 0; i < s.params.size(); ++i) out += (i ? ", " : "") + trimmed(declarator(s.params[i], ""));
        if (s.params.empty()) out += "void";
        return out + ")";
    }
    std::string signature_text(const Function& f) const {
        const Signature& s = sigs[std::size_t(f.sig)];
        std::string out = (s.ret < 0 ? std::string("void") : trimmed(declarator(s.ret, ""))) + " " + f.name + "(";
        for (int i = 0; i < f.params; ++i) {
            const Var& p = f.locals[std::size_t(i)];
            out += (i ? ", " : "") + declarator(p.type, p.name, p.spelling);
        }
        if (f.params == 0) out += "void";
        return out + ")";
    }

    std::string text(const Node& n, int fn) const {
        auto k = [&](std::size_t i) { return text(*n.kids[i], fn); };
        switch (n.k) {
        case CONST:
            if (n.chr) return std::string("'") + char(n.c) + "'";
            return number(ty(n.type), n.c, n.hex);
        case NUL: return "0";
        case STR: return "\"" + strings[std::size_t(n.c)] + "\"";
        case FNREF: return fns[std::size_t(n.fn)].name;
        case VAR: return n.global ? globals[std::size_t(n.var)].name : fns[std::size_t(fn)].locals[std::size_t(n.var)].name;
        case INDEX: return k(0) + "[" + k(1) + "]";
        case DEREF: return "(*" + k(0) + ")";
        case MEMBER:
        case ARROW: {
            const int rt = n.k == MEMBER ? n.kids[0]->type : sub(n.kids[0]->type);
            const std::string& f = records[std::size_t(types[std::size_t(rt)].rec)].fields[std::size_t(n.field)].name;
            return k(0) + (n.k == MEMBER ? "." : "->") + f;
        }
        case ASSIGN: return "(" + k(0) + " = " + k(1) + ")";
        case COMPOUND: return "(" + k(0) + " " + kOpText[n.op] + "= " + k(1) + ")";
        case PREINC: return "(++" + k(0) + ")";
        case PREDEC: return "(--" + k(0) + ")";
        case POSTINC: return "(" + k(0) + "++)";
        case POSTDEC: return "(" + k(0) + "--)";
        case NEG: return "(-" + k(0) + ")";
        case COMPL: return "(~" + k(0) + ")";
        case NOT: return "(!" + k(0) + ")";
        case BIN:
        case PCMP: return "(" + k(0) + " " + kOpText[n.op] + " " + k(1) + ")";
        case PADD: return "(" + k(0) + " + " + k(1) + ")";
        case PDIFF: return "(" + k(0) + " - " + k(1) + ")";
        case LAND: return "(" + k(0) + " && " + k(1) + ")";
        case LOR: return "(" + k(0) + " || " + k(1) + ")";
        case COND: return "(" + k(0) + " ? " + k(1) + " : " + k(2) + ")";
        case COMMA: return "(" + k(0) + ", " + k(1) + ")";
        case CAST: return "((" + std::string(kType[ty(n.type)].name) + ")" + k(0) + ")";
        case ADDR: return "(&" + k(0) + ")";
        case CALL: {
            std::size_t first = 0;
            std::string s;
            if (n.fn >= 0) {
                s = fns[std::size_t(n.fn)].name;
            } else {
                s = n.star ? "(*" + k(0) + ")" : k(0);
                first = 1;
            }
            s += "(";
            for (std::size_t i = first; i < n.kids.size(); ++i) s += (i > first ? ", " : "") + k(i);
            return s + ")";
        }
        }
        return "0";
    }
    // A full expression: its outermost parentheses dropped.
    std::string statement_text(const Node& n, int fn) const {
        std::string t = text(n, fn);
        if ((n.k == ASSIGN || n.k == COMPOUND || n.k == POSTINC || n.k == POSTDEC || n.k == PREINC || n.k == PREDEC) &&
            t.size() > 2 && t.front() == '(' && t.back() == ')')
            return t.substr(1, t.size() - 2);
        return t;
    }
    std::string condition_text(const Stmt& s, int fn) const {
        if (!s.test && !s.extra) return "";
        if (!s.extra) return statement_text(*s.test, fn);
        if (!s.test) return statement_text(*s.extra, fn);
        return s.extra_first ? text(*s.extra, fn) + " && " + text(*s.test, fn) : text(*s.test, fn) + " && " + text(*s.extra, fn);
    }

    // A body: one statement on its own line, or a block.
    void write_body_text(std::string& out, const std::vector<Stmt>& list, int fn, int indent, bool before_else) const {
        const std::string pad(std::size_t(indent) * 4, ' ');
        if (list.empty()) {
            out += "\n" + pad + "    ;\n";
            return;
        }
        // (A while or do whose counter is set first is two statements; an
        // if's body before an else is one of no statements inside, so that
        // the else cannot belong to an inner if.)
        const SK k = list[0].k;
        const bool simple = k == S_EXPR || k == S_HASH || k == S_BREAK || k == S_CONTINUE || k == S_GOTO || k == S_RETURN;
        const bool one = list.size() == 1 && k != S_LABEL && (simple || !before_else) &&
                         !((k == S_WHILE || k == S_DO) && list[0].init);
        if (one) {
            out += "\n";
            write_stmt(out, list[0], fn, indent + 1);
            return;
        }
        out += " {\n";
        for (const Stmt& s : list) write_stmt(out, s, fn, indent + 1);
        out += pad + "}\n";
    }

    void write_stmt(std::string& out, const Stmt& s, int fn, int indent, const std::string& lead = "") const {
        const std::string pad(std::size_t(indent) * 4, ' ');
        const std::string start = lead.empty() ? pad : lead;
        switch (s.k) {
        case S_EXPR: out += start + statement_text(*s.e, fn) + ";\n"; break;
        case S_HASH: out += start + "transparent_crc(" + statement_text(*s.e, fn) + ", qz_flow_value, 0);\n"; break;
        case S_IF:
            out += start + "if (" + statement_text(*s.e, fn) + ")";
            write_body_text(out, s.body, fn, indent, !s.other.empty());
            if (!s.other.empty()) {
                if (s.other.size() == 1 && s.other[0].k == S_IF) {
                    write_stmt(out, s.other[0], fn, indent, pad + "else ");
                } else {
                    out += pad + "else";
                    write_body_text(out, s.other, fn, indent, false);
                }
            }
            break;
        case S_FOR:
            out += start + "for (" + (s.init ? statement_text(*s.init, fn) : "") + "; " + condition_text(s, fn) + "; " +
                   (s.step ? statement_text(*s.step, fn) : "") + ")";
            write_body_text(out, s.body, fn, indent, false);
            break;
        case S_WHILE: {
            if (s.init) out += start + statement_text(*s.init, fn) + ";\n";
            const std::string c = condition_text(s, fn);
            out += (s.init ? pad : start) + "while (" + (c.empty() ? "1" : c) + ")";
            write_body_text(out, s.body, fn, indent, false);
            break;
        }
        case S_DO: {
            if (s.init) out += start + statement_text(*s.init, fn) + ";\n";
            out += (s.init ? pad : start) + "do {\n";
            for (const Stmt& b : s.body) write_stmt(out, b, fn, indent + 1);
            const std::string c = condition_text(s, fn);
            out += pad + "} while (" + (c.empty() ? "1" : c) + ");\n";
            break;
        }
        case S_SWITCH:
            out += start + "switch (" + statement_text(*s.e, fn) + ") {\n";
            for (const Case& c : s.cases) {
                for (std::int64_t v : c.values) {
                    if (s.selector == SI && v >= 'A' && v <= 'Z' && v % 3 == 0)
                        out += pad + "case '" + char(v) + "':\n";
                    else
                        out += pad + "case " + number(s.selector, wrap(v, s.selector), false) + ":\n";
                }
                if (c.fallback) out += pad + "default:\n";
                for (const Stmt& b : c.body) write_stmt(out, b, fn, indent + 1);
            }
            out += pad + "}\n";
            break;
        case S_BREAK: out += start + "break;\n"; break;
        case S_CONTINUE: out += start + "continue;\n"; break;
        case S_GOTO: out += start + "goto out_" + std::to_string(s.label) + ";\n"; break;
        case S_LABEL: out += std::string(std::size_t(std::max(0, indent - 1)) * 4, ' ') + "out_" + std::to_string(s.label) + ": ;\n"; break;
        case S_RETURN: out += start + (s.e ? "return " + statement_text(*s.e, fn) : std::string("return")) + ";\n"; break;
        }
    }

    // The initialiser of `type` from its cells from `at`.
    std::string initialiser(int type, const std::vector<Val>& c, std::size_t& at) const {
        const CType& t = types[std::size_t(type)];
        switch (t.k) {
        case TINT: {
            const Val& v = c[at++];
            const Ty vt = kIdent[t.ident].t;
            return number(promote(vt) == SI && vt != SI ? SI : vt, v.v, false);
        }
        case TPTR: {
            const Val& v = c[at++];
            if (v.obj < 0) return "0";
            for (std::size_t i = 0; i < string_objs.size(); ++i)
                if (string_objs[i] == v.obj) return "\"" + strings[i] + "\"";
            for (const Var& g : globals)
                if (g.obj == v.obj && g.owner < 0)
                    return kind(g.type) == TARR ? "&" + g.name + "[" + std::to_string(v.idx) + "]" : "&" + g.name;
            return "0";
        }
        case TFN: return fns[std::size_t(c[at++].v)].name;
        case TARR: {
            std::string out = "{";
            for (int i = 0; i < t.n; ++i) out += (i ? ", " : "") + initialiser(t.sub, c, at);
            return out + "}";
        }
        case TREC: {
            const Record& R = records[std::size_t(t.rec)];
            std::string out = "{";
            if (R.is_union) {
                const std::size_t end = at + std::size_t(type_cells[std::size_t(type)]);
                out += initialiser(R.fields[0].type, c, at);
                at = end;
                return out + "}";
            }
            for (std::size_t i = 0; i < R.fields.size(); ++i) out += (i ? ", " : "") + initialiser(R.fields[i].type, c, at);
            return out + "}";
        }
        }
        return "0";
    }
    std::string declaration(const Var& v, int fn) const {
        std::string d = declarator(v.type, v.name, v.spelling);
        if (v.init_expr) return d + " = " + text(*v.init_expr, fn);
        if (v.string && !v.is_const) {
            std::string s;
            for (const Val& c : v.init)
                if (c.v) s += char(c.v);
                else break;
            return d + " = \"" + s + "\"";
        }
        std::size_t at = 0;
        return d + " = " + initialiser(v.type, v.init, at);
    }

    std::string function_text(std::size_t i) const {
        const Function& f = fns[i];
        std::string t = "{\n";
        for (std::size_t l = std::size_t(f.params); l < f.locals.size(); ++l) t += "    " + declaration(f.locals[l], int(i)) + ";\n";
        for (const Var& g : globals)
            if (g.owner == int(i)) t += "    static " + declaration(g, int(i)) + ";\n";
        for (const Stmt& s : f.body) write_stmt(t, s, int(i), 1);
        return t + "}\n\n";
    }

    std::string program_text(unsigned seed) const {
        std::string out = program_head("A program of control flow and data shapes, seed " + std::to_string(seed) +
                                       ": every value hashed is the target's C (int 16 bits).");
        for (const Record& R : records) {
            out += std::string(R.is_union ? "union " : "struct ") + R.tag + " {\n";
            for (const Field& f : R.fields)
                out += "    " + declarator(f.type, f.name) + (f.bits ? " : " + std::to_string(f.bits) : "") + ";\n";
            out += "};\n";
        }
        out += "\nchar qz_flow_value[] = \"value\";\n";
        for (const Var& g : globals)
            if (g.owner < 0 && !(g.is_const && kind(g.type) == TARR && kind(sub(g.type)) == TFN))
                out += declaration(g, 0) + ";\n";
        out += "\n";
        for (std::size_t i = 1; i < fns.size(); ++i) out += "static " + signature_text(fns[i]) + ";\n";
        for (const Var& g : globals)
            if (g.is_const && kind(g.type) == TARR && kind(sub(g.type)) == TFN) {
                std::size_t at = 0;
                out += "static " + function_type(types[std::size_t(sub(g.type))].sig,
                                                 "(*const " + g.name + "[" + std::to_string(types[std::size_t(g.type)].n) + "])") +
                       " = " + initialiser(g.type, g.init, at) + ";\n";
            }
        out += "\n";
        for (std::size_t i = 1; i < fns.size(); ++i) out += "static " + signature_text(fns[i]) + "\n" + function_text(i);
        out += "static void qz_flow(void)\n" + function_text(0);
        out += program_main("qz_flow", {});
        return out;
    }
};

// csmith.h's checksum of the values hashed.
std::uint32_t checksum(const std::vector<std::uint32_t>& values) {
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int j = 0; j < 8; ++j) c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
        table[i] = c;
    }
    std::uint32_t crc = 0xFFFFFFFFUL;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) crc = (crc >> 8) ^ table[(crc ^ (v >> (8 * i))) & 0xFF];
    return crc ^ 0xFFFFFFFFUL;
}

} // namespace

std::string program(unsigned seed, Statistics& statistics) {
    // A program whose run the generator cannot make defined (rare) is made
    // again from a stream of its own.
    for (unsigned attempt = 0;; ++attempt) {
        Gen g;
        g.rng.seed(seed + attempt * 0x9E3779B9U);
        g.make_records();
        g.make_globals();
        if (!g.write_main() && attempt < 8) continue;
        std::vector<std::uint32_t> hashes;
        g.hashes = &hashes;
        const bool whole = g.replay();
        g.hashes = nullptr;
        if (!whole && attempt < 8) continue;
        const std::string text = g.program_text(seed);
        statistics.steps = g.steps;
        statistics.rejected = g.rejected;
        statistics.repaired = g.repaired;
        statistics.functions = g.fns.size() - 1;
        statistics.lines = std::uint64_t(std::count(text.begin(), text.end(), '\n'));
        statistics.checksum = checksum(hashes);
        return text;
    }
}

std::string program(unsigned seed) {
    Statistics statistics;
    return program(seed, statistics);
}

} // namespace qzflow
