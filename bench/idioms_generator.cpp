// The generator of plain idioms (idioms_generator.h). A program is made and
// run at once: every statement is written, then run by the generator's own
// interpreter of the target's C from the state the program has reached
// there; one whose run is not defined (or runs too long) is dropped and
// another written in its place. An expression's operands are chosen from
// the values they have when it runs (a divisor that is not zero, a shift
// count below the width, an index within the array), and a function is
// written when its first call runs, from the arguments of that call; every
// later call runs its body again, and a statement whose call then goes
// wrong is dropped like any other. So the program's behaviour is defined
// wherever it runs, and the interpreter proves it.
#include "bench/idioms_generator.h"

#include "bench/generated_c.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qzidioms {
namespace {

// ---------------------------------------------------------------- types

// The integer types, their values and arithmetic, as the target has them.
using namespace qzgenc;

// The structure every program declares: three plain members and four bit
// fields of int. A field's read is cast to its declared type, where the
// dialect (a field keeps its declared type) and ISO C (promoted to int)
// agree.
struct Member {
    const char* name;
    Ty type;
    int bits;   // 0: not a bit field
};
const Member kMembers[] = {{"a", SI, 0}, {"b", UC, 0}, {"c", SL, 0},
                           {"u3", UI, 3}, {"s5", SI, 5}, {"u7", UI, 7}, {"u1", UI, 1}};
constexpr int kMemberCount = sizeof kMembers / sizeof kMembers[0];
// Every bit field shares one place for the rule of one modification
// between sequence points (they may share a unit).
constexpr int kBitUnit = 1000;

// A variable's kind.
enum Kind { scalar, pointer, array, structure, struct_pointer };
struct VarType {
    Kind kind = scalar;
    Ty t = SI;    // the scalar's, pointee's or element's type
    int n = 1;    // an array's length
};

// ---------------------------------------------------------------- values

// A value: an integer of type t, or a pointer to element `idx` of the
// `len` cells from cell `base` of object `obj` (idx == len: just past).
struct Val {
    Ty t = SI;
    int64_t v = 0;
    bool ptr = false;
    bool to_struct = false;
    int obj = -1, base = 0, len = 0, idx = 0;
};
// The objects of a run: each a run of cells in one vector, so that the
// state is copied whole (to run a piece and go back) in two copies.
struct Obj {
    int start = 0, count = 0;
    bool alive = true;
};
struct Memory {
    std::vector<Obj> objs;
    std::vector<Val> cells;
    // A new object holding `init`; its number.
    int add(const std::vector<Val>& init) {
        objs.push_back({int(cells.size()), int(init.size()), true});
        cells.insert(cells.end(), init.begin(), init.end());
        return int(objs.size()) - 1;
    }
    bool valid(int obj, int cell) const {
        return obj >= 0 && obj < int(objs.size()) && objs[obj].alive && cell >= 0 && cell < objs[obj].count;
    }
    Val& at(int obj, int cell) { return cells[std::size_t(objs[obj].start + cell)]; }
    bool alive(int obj) const { return objs[obj].alive; }
    void end(int obj) { objs[obj].alive = false; }
};

// ---------------------------------------------------------------- program

enum NodeKind {
    CONST, VAR, INDEX, DEREF, MEMBER, ARROW, ASSIGN, COMPOUND, PREINC, PREDEC, POSTINC, POSTDEC,
    NEG, COMPL, NOT, BIN, LAND, LOR, COND, COMMA, CAST, CALL, ADDR, PADD, PSUB, PCMP
};

struct Node;
using NP = std::shared_ptr<Node>;
struct Node {
    NodeKind k;
    Op op = ADD;
    int64_t c = 0;
    Ty t = SI;              // the type of its value (a pointer's: the pointee's)
    bool ptr = false;       // its value is a pointer
    bool to_struct = false; // to the structure
    int var = -1;           // VAR: the variable
    bool global = false;
    int member = 0;         // MEMBER, ARROW
    int fn = -1;            // CALL
    bool hex = false;       // CONST: written in hex
    std::vector<NP> kids;
};

enum StmtKind { EXPR, IF, FOR, WHILE, SWITCH, RETURN, HASH };
struct Stmt {
    StmtKind k;
    NP e;
    std::vector<Stmt> body, other;   // IF: then, else; FOR, WHILE: body
    int counter = -1;                // FOR, WHILE: the local that counts
    int n = 0;                       // FOR, WHILE: the most turns
    std::vector<std::pair<int64_t, std::vector<Stmt>>> cases;   // SWITCH
    std::vector<bool> breaks;        // SWITCH: whether the case ends with break
    std::vector<Stmt> fallback;      // SWITCH: default
    std::string name;                // HASH
};

struct Var {
    std::string name;
    VarType type;
    std::string spelling;
    std::vector<Val> init;   // the initial values (a global's, a local's of constants)
    NP init_expr;            // a local scalar's initialiser when not a constant
};

// The spellings of a scalar's declaration that name another C type than
// its type's name (`char` is not `signed char`, nor `short` `int`), though
// of the same representation: a pointer to one is no pointer to the other.
const char* const kOtherTypeSpellings[] = {"char", "short", "unsigned short"};

// Whether a scalar declared as `v` has the very type its type's name
// names, so that its address fits a pointer written with that name.
bool spelled_as_named(const Var& v) {
    std::string s = v.spelling;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (const char* other : kOtherTypeSpellings)
        if (s == other) return false;
    return true;
}

struct Function {
    std::string name;
    bool returns = true;
    Ty ret = SI;
    int params = 0;
    std::vector<Var> locals;   // the parameters first
    std::vector<Stmt> body;
    int depth = 0;             // how deep below main it was written
};

// ---------------------------------------------------------------- state

constexpr unsigned long kProgramSteps = 150000;   // the whole run
constexpr int kMaxDepth = 3;                      // functions below main
constexpr int kMaxFunctions = 24;

struct Access {
    int obj, slot;
    unsigned long tag;
    bool write;
};
// The accesses of one full expression; `call`: the call it is in now
// (its callee's accesses are the call's).
struct Region {
    std::vector<Access> accesses;
    unsigned long call = 0;
};
struct Frame {
    int fn;
    std::vector<int> objs;   // local -> object
};

struct Gen {
    std::mt19937 rng;
    std::vector<Var> globals;
    std::vector<int> global_objs;
    std::vector<Function> fns;
    Memory mem;
    std::vector<Frame> frames;
    std::vector<Region> regions;
    unsigned long tags = 0;
    unsigned long steps = 0, step_limit = kProgramSteps;
    unsigned long rejected = 0;
    // Generation: the accesses of a peek, when logged.
    std::vector<Access>* log = nullptr;
    int names = 0;

    unsigned r(unsigned n) { return n ? rng() % n : 0; }
    bool chance(unsigned percent) { return r(100) < percent; }

    // ------------------------------------------------------- interpreter

    void step() {
        if (++steps > step_limit) throw TooLong();
    }

    void record(int obj, int slot, bool write, bool assignment = false, std::size_t mark = 0) {
        if (log) log->push_back({obj, slot, 0, write});
        for (std::size_t i = 0; i < regions.size(); ++i) {
            Region& region = regions[i];
            const bool top = i + 1 == regions.size();
            const unsigned long tag = top ? 0 : region.call;
            for (std::size_t j = 0; j < region.accesses.size(); ++j) {
                const Access& a = region.accesses[j];
                if (a.obj != obj || a.slot != slot) continue;
                if (top && assignment) {
                    if (j < mark || a.write) throw Undefined();
                    continue;
                }
                if ((a.tag != tag || tag == 0) && (a.write || write)) throw Undefined();
            }
            region.accesses.push_back({obj, slot, tag, write});
        }
    }

    struct Loc {
        int obj = -1, cell = 0;
        int member = -1;   // a structure's member
    };
    int slot_of(const Loc& l) const {
        return l.member >= 0 && kMembers[l.member].bits ? kBitUnit : l.cell;
    }

    Val read(const Loc& l, const Node& n) {
        if (!mem.valid(l.obj, l.cell)) throw Undefined();
        record(l.obj, slot_of(l), false);
        Val v = mem.at(l.obj, l.cell);
        if (!n.ptr) {
            v.t = n.t;
            v.ptr = false;
        }
        return v;
    }
    // Stores `v` (converted to the place's type) and gives the value stored.
    Val write(const Loc& l, const Node& n, Val v, bool assignment, std::size_t mark) {
        if (!mem.valid(l.obj, l.cell)) throw Undefined();
        record(l.obj, slot_of(l), true, assignment, mark);
        if (n.ptr) {
            if (!v.ptr) throw Undefined();
            mem.at(l.obj, l.cell) = v;
            return v;
        }
        if (v.ptr) throw Undefined();
        Val out;
        out.t = n.t;
        if (l.member >= 0 && kMembers[l.member].bits) {
            const int bits = kMembers[l.member].bits;
            const int64_t raw = wrap(v.v, n.t);
            if (kType[n.t].is_signed) {
                // A signed field takes only the values it holds.
                if (raw < -(int64_t(1) << (bits - 1)) || raw >= (int64_t(1) << (bits - 1))) throw Undefined();
                out.v = raw;
            } else {
                out.v = raw & ((int64_t(1) << bits) - 1);
            }
        } else {
            out.v = wrap(v.v, n.t);
        }
        mem.at(l.obj, l.cell) = out;
        return out;
    }

    int var_obj(const Node& n) const { return n.global ? global_objs[n.var] : frames.back().objs[n.var]; }
    const Var& var_of(const Node& n) const { return n.global ? globals[n.var] : fns[frames.back().fn].locals[n.var]; }

    Loc loc(const Node& n) {
        step();
        Loc l;
        switch (n.k) {
        case VAR:
            l.obj = var_obj(n);
            return l;
        case INDEX: {
            const Val p = eval(*n.kids[0]);
            const Val i = eval(*n.kids[1]);
            return element(p, i.v);
        }
        case DEREF:
            return element(eval(*n.kids[0]), 0);
        case MEMBER:
            l = loc(*n.kids[0]);
            l.member = n.member;
            l.cell = n.member;
            return l;
        case ARROW: {
            const Val p = eval(*n.kids[0]);
            if (!p.ptr || !p.to_struct || p.idx != 0 || !mem.alive(p.obj)) throw Undefined();
            l.obj = p.obj;
            l.member = n.member;
            l.cell = n.member;
            return l;
        }
        default:
            throw Undefined();
        }
    }
    Loc element(const Val& p, int64_t i) {
        if (!p.ptr || p.to_struct) throw Undefined();
        const int64_t at = p.idx + i;
        if (at < 0 || at >= p.len || !mem.alive(p.obj)) throw Undefined();
        Loc l;
        l.obj = p.obj;
        l.cell = p.base + int(at);
        return l;
    }

    static Val integer(Ty t, int64_t v) {
        Val out;
        out.t = t;
        out.v = v;
        return out;
    }

    Val arith(Op op, const Val& a, const Val& b) {
        if (a.ptr || b.ptr) throw Undefined();
        const Typed z = arithmetic(op, {a.t, a.v}, {b.t, b.v});
        return integer(z.t, z.v);
    }

    Val moved(Val p, int64_t k) {
        if (!p.ptr || p.to_struct) throw Undefined();
        p.idx = int(p.idx + k);
        if (p.idx < 0 || p.idx > p.len) throw Undefined();
        return p;
    }

    // The value of an integer or pointer in a test (if, ?:, &&).
    bool truth(const Val& v) { return v.ptr ? true : v.v != 0; }

    Val eval(const Node& n) {
        step();
        switch (n.k) {
        case CONST:
            return integer(n.t, n.c);
        case VAR:
            if (var_of(n).type.kind == array) {
                // An array's name: a pointer to its first element.
                const VarType& vt = var_of(n).type;
                Val p;
                p.ptr = true;
                p.t = vt.t;
                p.obj = var_obj(n);
                p.len = vt.n;
                return p;
            }
            return read(loc(n), n);
        case INDEX:
        case DEREF:
        case MEMBER:
        case ARROW:
            return read(loc(n), n);
        case ASSIGN: {
            const Loc l = loc(*n.kids[0]);
            const std::size_t mark = regions.back().accesses.size();
            const Val v = eval(*n.kids[1]);
            return write(l, *n.kids[0], v, true, mark);
        }
        case COMPOUND: {
            const Loc l = loc(*n.kids[0]);
            const std::size_t mark = regions.back().accesses.size();
            const Val v = eval(*n.kids[1]);
            const Val old = read(l, *n.kids[0]);
            if (old.ptr) return write(l, *n.kids[0], moved(old, n.op == ADD ? v.v : -v.v), true, mark);
            return write(l, *n.kids[0], arith(n.op, old, v), true, mark);
        }
        case PREINC:
        case PREDEC:
        case POSTINC:
        case POSTDEC: {
            const Loc l = loc(*n.kids[0]);
            const std::size_t mark = regions.back().accesses.size();
            const Val old = read(l, *n.kids[0]);
            const int64_t d = n.k == PREINC || n.k == POSTINC ? 1 : -1;
            const Val stored = write(l, *n.kids[0], old.ptr ? moved(old, d) : arith(ADD, old, integer(SI, d)), true, mark);
            return n.k == PREINC || n.k == PREDEC ? stored : old;
        }
        case NEG: {
            const Val a = eval(*n.kids[0]);
            const Ty t = promote(a.t);
            const int64_t x = wrap(a.v, t);
            if (kType[t].is_signed && x == min_of(t)) throw Undefined();
            return integer(t, wrap(-x, t));
        }
        case COMPL: {
            const Val a = eval(*n.kids[0]);
            const Ty t = promote(a.t);
            return integer(t, wrap(~wrap(a.v, t), t));
        }
        case NOT:
            return integer(SI, !truth(eval(*n.kids[0])));
        case BIN:
            return arith(n.op, eval(*n.kids[0]), eval(*n.kids[1]));
        case LAND:
            return integer(SI, truth(eval(*n.kids[0])) && truth(eval(*n.kids[1])));
        case LOR:
            return integer(SI, truth(eval(*n.kids[0])) || truth(eval(*n.kids[1])));
        case COND: {
            const bool c = truth(eval(*n.kids[0]));
            const Val v = eval(*n.kids[c ? 1 : 2]);
            if (v.ptr) return v;
            return integer(n.t, wrap(v.v, n.t));
        }
        case COMMA:
            eval(*n.kids[0]);
            return eval(*n.kids[1]);
        case CAST: {
            const Val a = eval(*n.kids[0]);
            if (a.ptr) throw Undefined();
            return integer(n.t, wrap(a.v, n.t));
        }
        case CALL:
            return call(n);
        case ADDR: {
            const Node& target = *n.kids[0];
            Val p;
            p.ptr = true;
            p.t = n.t;
            p.to_struct = n.to_struct;
            if (target.k == VAR) {
                p.obj = var_obj(target);
                const VarType& vt = var_of(target).type;
                p.base = 0;
                p.len = vt.kind == array ? vt.n : 1;
                p.idx = 0;
                return p;
            }
            // &a[i]: a pointer into the array.
            const Val base = eval(*target.kids[0]);
            const Val i = eval(*target.kids[1]);
            return moved(base, i.v);
        }
        case PADD:
            return moved(eval(*n.kids[0]), eval(*n.kids[1]).v);
        case PSUB:
            return moved(eval(*n.kids[0]), -eval(*n.kids[1]).v);
        case PCMP: {
            const Val a = eval(*n.kids[0]), b = eval(*n.kids[1]);
            if (a.obj != b.obj || a.base != b.base) {
                if (n.op == EQ || n.op == NE) return integer(SI, (n.op == NE));
                throw Undefined();
            }
            return arith(n.op, integer(SI, a.idx), integer(SI, b.idx));
        }
        }
        throw Undefined();
    }

    // The array or pointer value of a variable used as one (an array's
    // name is a pointer to its first element).
    struct Returned {
        Val v;
    };

    Val call(const Node& n) {
        const Function& f = fns[n.fn];
        std::vector<Val> args;
        for (const NP& a : n.kids) args.push_back(eval(*a));
        Region& caller = regions.back();
        caller.call = ++tags;
        const std::size_t depth = regions.size();
        Frame frame;
        frame.fn = n.fn;
        for (int i = 0; i < f.params; ++i) {
            Val v = args[i];
            if (!v.ptr) v = integer(f.locals[i].type.t, wrap(v.v, f.locals[i].type.t));
            frame.objs.push_back(mem.add({v}));
        }
        frames.push_back(frame);
        Val result;
        bool returned = false;
        try {
            init_locals(f, int(f.params));
            returned = run(f.body, result);
        } catch (...) {
            for (int o : frames.back().objs) mem.end(o);
            frames.pop_back();
            regions.resize(depth);
            throw;
        }
        for (int o : frames.back().objs) mem.end(o);
        frames.pop_back();
        regions[depth - 1].call = 0;
        if (!f.returns) return integer(SI, 0);
        if (!returned) throw Undefined();
        return integer(f.ret, wrap(result.v, f.ret));
    }

    // Makes the objects of the function's locals from `from` on, with their
    // initial values (an expression's in a full expression of its own).
    void init_locals(const Function& f, int from) {
        for (int i = from; i < int(f.locals.size()); ++i) {
            const Var& v = f.locals[i];
            frames.back().objs.push_back(mem.add(v.init));
            if (v.init_expr) {
                Val x = full(*v.init_expr);
                Node target;
                target.k = VAR;
                target.var = i;
                target.t = v.type.t;
                target.ptr = v.type.kind == pointer;
                Loc l;
                l.obj = frames.back().objs.back();
                regions.push_back({});
                write(l, target, x, false, 0);
                regions.pop_back();
            }
        }
    }

    // A full expression: its own region of accesses.
    Val full(const Node& e) {
        regions.push_back({});
        const Val v = eval(e);
        regions.pop_back();
        return v;
    }

    // Runs a full expression while a statement is written, to go on from
    // the state after it; a run that is not defined leaves the state as it
    // was (the statement's own run judges it).
    void try_full(const Node& e) {
        const std::size_t depth = regions.size();
        try {
            full(e);
        } catch (...) {
            regions.resize(depth);
        }
    }

    // Runs statements; true when one returned (its value in `result`).
    bool run(const std::vector<Stmt>& list, Val& result) {
        for (const Stmt& s : list)
            if (exec(s, result)) return true;
        return false;
    }

    bool exec(const Stmt& s, Val& result) {
        step();
        switch (s.k) {
        case EXPR:
        case HASH:
            full(*s.e);
            return false;
        case RETURN:
            result = full(*s.e);
            return true;
        case IF:
            return run(truth(full(*s.e)) ? s.body : s.other, result);
        case FOR:
        case WHILE: {
            // The counter's cell is found again each time: a call may
            // add objects (and move the cells).
            const int counter = frames.back().objs[s.counter];
            mem.at(counter, 0) = integer(SI, 0);
            for (;;) {
                step();
                if (s.k == FOR) {
                    if (!(mem.at(counter, 0).v < s.n)) break;
                    if (s.e && !truth(full(*s.e))) break;
                } else {
                    if (s.e && !truth(full(*s.e))) break;
                    if (!(mem.at(counter, 0).v++ < s.n)) break;
                }
                if (run(s.body, result)) return true;
                if (s.k == FOR) ++mem.at(counter, 0).v;
            }
            return false;
        }
        case SWITCH: {
            const Val v = full(*s.e);
            const Ty t = promote(v.t);
            const int64_t x = wrap(v.v, t);
            std::size_t at = s.cases.size();
            for (std::size_t i = 0; i < s.cases.size(); ++i)
                if (wrap(s.cases[i].first, t) == x) at = i;
            for (std::size_t i = at; i < s.cases.size(); ++i) {
                if (run(s.cases[i].second, result)) return true;
                if (s.breaks[i]) return false;
            }
            return run(s.fallback, result);
        }
        }
        return false;
    }

    // --------------------------------------------------------- generation

    // The state of memory, to run a piece and go back.
    struct Saved {
        Memory mem;
        unsigned long steps;
        std::size_t regions;
    };
    Saved save() const { return {mem, steps, regions.size()}; }
    void restore(const Saved& s) {
        mem = s.mem;
        steps = s.steps;
        regions.resize(s.regions);
    }

    // The value of `e` where it is written, and the places it reads and
    // writes (a call's too), by running it once and going back; false when
    // its run is not defined.
    bool peek(const Node& e, Val& v, std::vector<Access>* accesses = nullptr) {
        const Saved s = save();
        std::vector<Access> mine;
        std::vector<Access>* outer = log;
        log = &mine;
        const unsigned long limit = step_limit;
        step_limit = steps + 20000;
        bool ok = true;
        try {
            regions.push_back({});
            v = eval(e);
        } catch (const Undefined&) {
            ok = false;
        } catch (const TooLong&) {
            ok = false;
        }
        step_limit = limit;
        log = outer;
        restore(s);
        if (accesses) *accesses = mine;
        return ok;
    }

    // Whether two sets of accesses, unsequenced against each other, touch
    // a place that one of them writes.
    static bool clash(const std::vector<Access>& a, const std::vector<Access>& b) {
        for (const Access& x : a)
            for (const Access& y : b)
                if (x.obj == y.obj && x.slot == y.slot && (x.write || y.write)) return true;
        return false;
    }

    // An expression being written: the accesses of its parts so far, which
    // the next part must not clash with.
    struct Ctx {
        std::vector<Access> seen;
        int depth = 0;        // how many more levels of operators
        bool calls = true;    // a call may be written
    };

    NP node(NodeKind k, Ty t) {
        NP n = std::make_shared<Node>();
        n->k = k;
        n->t = t;
        return n;
    }
    NP constant(Ty t, int64_t v) {
        // A char constant is an int constant cast to the type.
        if (t == SC || t == UC) {
            NP c = cast(t, constant(SI, v));
            return c;
        }
        NP n = node(CONST, t);
        n->c = v;
        n->hex = !kType[t].is_signed && chance(30);
        return n;
    }
    NP cast(Ty t, NP e) {
        NP n = node(CAST, t);
        n->kids.push_back(e);
        return n;
    }

    // A value of type t: often one of the type's edges.
    int64_t value_of(Ty t) { return edge_value(rng, t); }
    Ty any_type() { return Ty(r(kTypes)); }

    // The variables in reach: the globals and the current function's.
    struct Ref {
        bool global;
        int var;
    };
    const Var& var(const Ref& ref) const {
        return ref.global ? globals[ref.var] : fns[frames.back().fn].locals[ref.var];
    }
    std::vector<Ref> vars_of(Kind kind) const {
        std::vector<Ref> out;
        for (int i = 0; i < int(globals.size()); ++i)
            if (globals[i].type.kind == kind && globals[i].name[0] == 'g') out.push_back({true, i});
        const Function& f = fns[frames.back().fn];
        for (int i = 0; i < int(f.locals.size()); ++i)
            if (f.locals[i].type.kind == kind && f.locals[i].name[0] != 'k' && visible(i)) out.push_back({false, i});
        return out;
    }
    // A local is in reach once its declaration has run (its object exists).
    bool visible(int local) const { return local < int(frames.back().objs.size()); }

    // One of `vs`, a local (or parameter) more often than a global: the
    // locals are what lives in registers across calls.
    Ref pick(const std::vector<Ref>& vs) {
        std::vector<Ref> locals;
        for (const Ref& ref : vs)
            if (!ref.global) locals.push_back(ref);
        if (!locals.empty() && chance(70)) return locals[r(unsigned(locals.size()))];
        return vs[r(unsigned(vs.size()))];
    }

    NP var_node(const Ref& ref) {
        const Var& v = var(ref);
        NP n = node(VAR, v.type.t);
        n->var = ref.var;
        n->global = ref.global;
        n->ptr = v.type.kind == pointer || v.type.kind == struct_pointer;
        n->to_struct = v.type.kind == struct_pointer;
        return n;
    }


    // A place of an integer type (an lvalue), which the expression may
    // write when `to_write`.
    NP place(Ctx& ctx) {
        for (int tries = 0; tries < 6; ++tries) {
            NP n;
            switch (r(6)) {
            case 0:
            case 1: {
                const std::vector<Ref> vs = vars_of(scalar);
                if (vs.empty()) continue;
                n = var_node(pick(vs));
                break;
            }
            case 2: {   // an array's element
                const std::vector<Ref> vs = vars_of(array);
                if (vs.empty()) continue;
                const Ref ref = pick(vs);
                n = node(INDEX, var(ref).type.t);
                n->kids.push_back(var_node(ref));
                n->kids.push_back(index_expr(ctx, var(ref).type.n));
                break;
            }
            case 3: {   // through a pointer: *p, p[k]
                const std::vector<Ref> vs = vars_of(pointer);
                if (vs.empty()) continue;
                const Ref ref = pick(vs);
                Val p;
                if (!peek(*var_node(ref), p)) continue;
                if (chance(50) || p.len - p.idx <= 1) {
                    n = node(DEREF, var(ref).type.t);
                    n->kids.push_back(var_node(ref));
                } else {
                    n = node(INDEX, var(ref).type.t);
                    n->kids.push_back(var_node(ref));
                    n->kids.push_back(constant(SI, r(unsigned(p.len - p.idx))));
                }
                break;
            }
            case 4: {   // a member of a structure
                const std::vector<Ref> vs = vars_of(structure);
                if (vs.empty()) continue;
                const int m = int(r(kMemberCount));
                n = node(MEMBER, kMembers[m].type);
                n->member = m;
                n->kids.push_back(var_node(pick(vs)));
                break;
            }
            default: {   // p->m
                const std::vector<Ref> vs = vars_of(struct_pointer);
                if (vs.empty()) continue;
                const int m = int(r(kMemberCount));
                n = node(ARROW, kMembers[m].type);
                n->member = m;
                n->kids.push_back(var_node(pick(vs)));
                break;
            }
            }
            return n;
        }
        const std::vector<Ref> vs = vars_of(scalar);
        return var_node(pick(vs));
    }
    static bool bit_field(const Node& n) {
        return (n.k == MEMBER || n.k == ARROW) && kMembers[n.member].bits;
    }

    // An index into an array of n: a constant, or an expression masked or
    // reduced into range (n is a power of two).
    NP index_expr(Ctx& ctx, int n) {
        if (chance(30)) return constant(SI, r(unsigned(n)));
        Ctx inner = ctx;
        inner.depth = std::min(ctx.depth, 2);
        NP e = expr(inner);
        Val v;
        if (!peek(*e, v) || v.ptr) return constant(SI, r(unsigned(n)));
        if (v.v >= 0 && v.v < n && chance(50)) {
            if (clash(ctx.seen, inner.seen)) return constant(SI, r(unsigned(n)));
            ctx.seen = inner.seen;
            return e;
        }
        NP b = node(BIN, common(v.t, SI));
        b->op = AND;
        b->kids = {e, constant(promote(v.t) == SI ? SI : promote(v.t), n - 1)};
        if (kType[promote(v.t)].is_signed && chance(50) && v.v >= 0) {
            b->op = MOD;
            b->kids[1] = constant(promote(v.t), n);
        }
        b->t = common(v.t, b->kids[1]->t);
        ctx.seen = inner.seen;
        return b;
    }

    // An integer expression of `ctx.depth` levels at most.
    NP expr(Ctx& ctx) {
        for (int tries = 0; tries < 8; ++tries) {
            Ctx trial = ctx;
            NP e = ctx.depth <= 0 || chance(20) ? leaf(trial) : composite(trial);
            if (!e) continue;
            Val v;
            std::vector<Access> accesses;
            if (!peek(*e, v, &accesses) || v.ptr) continue;
            if (clash(ctx.seen, accesses)) continue;
            ctx.seen.insert(ctx.seen.end(), accesses.begin(), accesses.end());
            return e;
        }
        return constant(any_type(), 0);
    }

    NP leaf(Ctx& ctx) {
        if (chance(30)) {
            const Ty t = any_type();
            return constant(t, value_of(t));
        }
        NP p = place(ctx);
        if (bit_field(*p)) return cast(p->t, p);
        return p;
    }

    // Whether writing `target` clashes with what the expression has seen.
    bool writable(Ctx& ctx, const NP& target) {
        Val v;
        std::vector<Access> accesses;
        if (!peek(*target, v, &accesses)) return false;
        for (Access& a : accesses) a.write = true;
        return !clash(ctx.seen, accesses);
    }

    // An assignment of some kind to a place, as a value.
    NP assignment(Ctx& ctx) {
        NP target = place(ctx);
        if (!writable(ctx, target)) return nullptr;
        const bool field = bit_field(*target);
        NP n;
        Ctx inner = ctx;
        inner.depth = ctx.depth - 1;
        switch (r(field ? 3 : 4)) {
        case 0: {
            n = node(ASSIGN, target->t);
            NP value = expr(inner);
            if (field && kType[target->t].is_signed) {
                // A signed field takes a value within its range.
                NP m = node(BIN, SI);
                m->op = MOD;
                m->kids = {cast(SI, value), constant(SI, 16)};
                value = m;
            }
            n->kids = {target, value};
            break;
        }
        case 1: {
            n = node(COMPOUND, target->t);
            static const Op kFieldOps[] = {ADD, SUB, AND, OR, XOR};
            static const Op kAll[] = {ADD, SUB, MUL, DIV, MOD, SHL, SHR, AND, OR, XOR};
            n->op = field ? kFieldOps[r(5)] : kAll[r(10)];
            NP value = expr(inner);
            if (field) value = cast(target->t, value);   // computed in the field's type either way
            if (n->op == SHL || n->op == SHR) value = constant(SI, r(unsigned(kType[promote(target->t)].bits)));
            if (n->op == DIV || n->op == MOD) {
                Val d;
                if (!peek(*value, d) || d.v == 0) value = constant(SI, 3 + r(5));
            }
            n->kids = {target, value};
            break;
        }
        default: {
            static const NodeKind kSteps[] = {PREINC, PREDEC, POSTINC, POSTDEC};
            n = node(kSteps[r(4)], target->t);
            n->kids = {target};
            break;
        }
        }
        if (field) return cast(target->t, n);
        return n;
    }

    // An operator with its operands.
    NP composite(Ctx& ctx) {
        Ctx inner = ctx;
        inner.depth = ctx.depth - 1;
        const unsigned form = r(100);
        NP n;
        if (form < 30) {   // arithmetic, bitwise, shifts, comparisons
            static const Op kChoice[] = {ADD, ADD, SUB, SUB, MUL, DIV, MOD, SHL, SHR, AND, OR, XOR,
                                         LT, LE, GT, GE, EQ, NE};
            const Op op = kChoice[r(sizeof kChoice / sizeof kChoice[0])];
            NP a = expr(inner);
            Val va;
            if (!peek(*a, va)) return nullptr;
            NP b;
            if (op == SHL || op == SHR) {
                const Ty t = promote(va.t);
                if (kType[t].is_signed && wrap(va.v, t) < 0) a = cast(unsigned_of(t), a);
                b = chance(50) ? constant(any_type() == SL ? SL : SI, r(unsigned(kType[t].bits)))
                               : masked(inner, kType[t].bits - 1);
            } else {
                b = expr(inner);
            }
            Val vb;
            if (!peek(*b, vb)) return nullptr;
            if ((op == DIV || op == MOD) && vb.v == 0) {
                NP o = node(BIN, common(vb.t, SI));
                o->op = OR;
                o->kids = {b, constant(SI, 1)};
                b = o;
            }
            n = node(BIN, SI);
            n->op = op;
            n->kids = {a, b};
            n->t = op >= LT ? SI : op == SHL || op == SHR ? promote(va.t) : common(va.t, vb.t);
            Val v;
            if (!peek(*n, v) && op != SHR) {
                // Overflow: the same in the unsigned type.
                const Ty u = unsigned_of(op == SHL ? promote(va.t) : common(va.t, vb.t));
                n->kids[0] = cast(u, a);
                n->t = op >= LT ? SI : u;
            }
        } else if (form < 45) {
            n = assignment(inner);
        } else if (form < 55) {   // ?: with assignments in a branch
            NP c = expr(inner);
            NP a = chance(50) ? assignment(inner) : expr(inner);
            Ctx other = inner;
            NP b = chance(50) ? assignment(other) : expr(other);
            if (!a || !b) return nullptr;
            inner.seen.insert(inner.seen.end(), other.seen.begin(), other.seen.end());
            n = node(COND, SI);
            n->kids = {c, a, b};
            n->t = common(type_of(*a), type_of(*b));
        } else if (form < 63) {   // unary
            static const NodeKind kUnary[] = {NEG, NEG, COMPL, NOT};
            const NodeKind k = kUnary[r(4)];
            NP a = expr(inner);
            Val va;
            if (!peek(*a, va)) return nullptr;
            n = node(k, k == NOT ? SI : promote(va.t));
            if (k == NEG && kType[promote(va.t)].is_signed && wrap(va.v, promote(va.t)) == min_of(promote(va.t)))
                a = cast(unsigned_of(promote(va.t)), a), n->t = unsigned_of(promote(va.t));
            n->kids = {a};
        } else if (form < 70) {   // && and || with side effects
            n = node(chance(50) ? LAND : LOR, SI);
            NP a = expr(inner);
            NP b = chance(60) ? assignment(inner) : expr(inner);
            if (!b) return nullptr;
            n->kids = {a, b};
        } else if (form < 75) {   // the comma operator
            NP a = assignment(inner);
            if (!a) return nullptr;
            NP b = expr(inner);
            n = node(COMMA, type_of(*b));
            n->kids = {a, b};
        } else if (form < 83) {   // a cast
            const Ty t = any_type();
            n = cast(t, expr(inner));
        } else if (form < 93) {   // a read through a pointer
            n = pointer_read();
        } else {   // a call
            if (!ctx.calls) return nullptr;
            n = call_expr(inner, true);
        }
        if (!n) return nullptr;
        ctx.seen = inner.seen;
        return n;
    }

    // An expression of `bits` at most: e & mask.
    NP masked(Ctx& ctx, int mask) {
        NP e = expr(ctx);
        Val v;
        if (!peek(*e, v)) return constant(SI, 0);
        NP n = node(BIN, common(v.t, SI));
        n->op = AND;
        n->kids = {e, constant(SI, mask)};
        return n;
    }

    Ty type_of(const Node& n) const { return n.t; }

    // A pointer's offset backwards, k: the global o_k, which holds k and is
    // never written. Not the constant: the m68k reference (gcc -mshort at
    // -O0) takes a negative constant offset of a pointer as an unsigned
    // 16-bit one in some places (`short l = *(p - 2);` reads 65532 bytes
    // past p), where a variable's is right.
    NP offset(int64_t k) {
        for (int i = 0; i < int(globals.size()); ++i)
            if (globals[i].name == "o_" + std::to_string(k)) return var_node({true, i});
        return constant(SI, k);
    }

    // *((p += k) - k), *(p + k), p[k], *p++ and the like, through a pointer
    // variable into its array.
    NP pointer_read() {
        const std::vector<Ref> vs = vars_of(pointer);
        if (vs.empty()) return nullptr;
        const Ref ref = pick(vs);
        Val p;
        if (!peek(*var_node(ref), p)) return nullptr;
        const Ty t = var(ref).type.t;
        const int ahead = p.len - p.idx;   // elements from p on
        const int behind = p.idx;
        NP n;
        switch (r(5)) {
        case 0: {   // *((p += k) - k)
            if (ahead < 1) return nullptr;
            const int k = int(1 + r(unsigned(ahead)));
            NP add = node(COMPOUND, t);
            add->op = ADD;
            add->ptr = true;
            add->kids = {var_node(ref), constant(SI, k)};
            NP back = node(PSUB, t);
            back->ptr = true;
            back->kids = {add, offset(k)};
            n = node(DEREF, t);
            n->kids = {back};
            break;
        }
        case 1: {   // *(p + k)
            if (ahead < 1) return nullptr;
            NP add = node(PADD, t);
            add->ptr = true;
            add->kids = {var_node(ref), constant(SI, r(unsigned(ahead)))};
            n = node(DEREF, t);
            n->kids = {add};
            break;
        }
        case 2: {   // p[k], *(p - k)
            if (behind > 0 && chance(30)) {
                NP back = node(PSUB, t);
                back->ptr = true;
                back->kids = {var_node(ref), offset(1 + r(unsigned(behind)))};
                n = node(DEREF, t);
                n->kids = {back};
                break;
            }
            if (ahead < 1) return nullptr;
            n = node(INDEX, t);
            n->kids = {var_node(ref), constant(SI, r(unsigned(ahead)))};
            break;
        }
        case 3: {   // *p++, *p--, *++p (not *--p: gcc for m68k with -mshort
                    // reads *--p at a negative constant offset of the new p,
                    // which it takes as an unsigned one, as above)
            static const NodeKind kMove[] = {POSTINC, POSTDEC, PREINC};
            const NodeKind k = kMove[r(3)];
            const int after = k == POSTINC || k == POSTDEC ? 0 : k == PREINC ? 1 : -1;
            const int moved_to = p.idx + (k == POSTINC || k == PREINC ? 1 : -1);
            if (moved_to < 0 || moved_to > p.len || p.idx + after < 0 || p.idx + after >= p.len) return nullptr;
            NP m = node(k, t);
            m->ptr = true;
            m->kids = {var_node(ref)};
            n = node(DEREF, t);
            n->kids = {m};
            break;
        }
        default: {   // a comparison of pointers into one array
            if (ahead < 1) return nullptr;
            NP q = node(PADD, t);
            q->ptr = true;
            q->kids = {var_node(ref), constant(SI, r(unsigned(ahead)))};
            static const Op kCmp[] = {LT, LE, GT, GE, EQ, NE};
            n = node(PCMP, SI);
            n->op = kCmp[r(6)];
            n->kids = {var_node(ref), q};
            if (chance(50)) std::swap(n->kids[0], n->kids[1]);
            return n;
        }
        }
        return n;
    }

    // A call of a function written before, or of a new one written now from
    // this call's arguments, as a value when `value`.
    NP call_expr(Ctx& ctx, bool value) {
        const int depth = fns[frames.back().fn].depth;
        std::vector<int> callable;
        for (int i = 0; i < int(fns.size()); ++i)
            if (!fns[i].body.empty() && fns[i].depth > depth && (!value || fns[i].returns)) callable.push_back(i);
        // New functions mostly from main and the functions it calls, so that
        // the program is a few levels deep and wide.
        const bool fresh = depth < kMaxDepth && int(fns.size()) < kMaxFunctions &&
                           (callable.empty() || chance(depth == 0 ? 60 : depth == 1 ? 30 : 15));
        if (!fresh && callable.empty()) return nullptr;
        NP n = node(CALL, SI);
        if (!fresh) {
            const int f = callable[r(unsigned(callable.size()))];
            n->fn = f;
            n->t = fns[f].ret;
            for (int i = 0; i < fns[f].params; ++i) {
                NP a = argument(ctx, fns[f].locals[i].type);
                if (!a) return nullptr;
                n->kids.push_back(a);
            }
            return n;
        }
        // A new function: its parameters' types first, the arguments, then
        // its body, written as this call runs it.
        Function f;
        f.depth = depth + 1;
        f.returns = value || chance(70);
        f.ret = any_type();
        f.params = int(1 + r(4));
        std::vector<NP> args;
        for (int i = 0; i < f.params; ++i) {
            Var p;
            p.name = "p_" + std::to_string(i);
            const unsigned kind = r(10);
            p.type.kind = kind < 6 ? scalar : kind < 9 ? pointer : struct_pointer;
            p.type.t = any_type();
            NP a = argument(ctx, p.type);
            if (!a) {
                p.type.kind = scalar;
                a = argument(ctx, p.type);
            }
            p.spelling = spelling(p.type);
            f.locals.push_back(p);
            args.push_back(a);
        }
        const int index = int(fns.size());
        f.name = "func_" + std::to_string(index);
        fns.push_back(f);
        n->fn = index;
        n->t = f.ret;
        n->kids = args;
        write_body(index, args);
        return n;
    }

    // An argument for a parameter of `type`.
    NP argument(Ctx& ctx, VarType type) {
        if (type.kind == scalar) {
            Ctx inner = ctx;
            inner.depth = std::min(ctx.depth, 2);
            NP e = expr(inner);
            ctx.seen = inner.seen;
            return e;
        }
        if (type.kind == struct_pointer) {
            std::vector<Ref> vs = vars_of(structure);
            std::vector<Ref> ps = vars_of(struct_pointer);
            if (!ps.empty() && chance(40)) return var_node(ps[r(unsigned(ps.size()))]);
            if (vs.empty()) return nullptr;
            NP a = node(ADDR, SI);
            a->ptr = true;
            a->to_struct = true;
            a->kids = {var_node(pick(vs))};
            return a;
        }
        // A pointer to the type: a pointer variable of it, an array of it
        // (from an element on), or the address of a scalar.
        std::vector<NP> options;
        for (const Ref& ref : vars_of(pointer))
            if (var(ref).type.t == type.t) options.push_back(var_node(ref));
        for (const Ref& ref : vars_of(array))
            if (var(ref).type.t == type.t) {
                const NP arr = var_node(ref);
                if (chance(50)) {
                    options.push_back(arr);
                } else {
                    NP el = node(INDEX, type.t);
                    el->kids = {arr, constant(SI, r(unsigned(var(ref).type.n)))};
                    NP a = node(ADDR, type.t);
                    a->ptr = true;
                    a->kids = {el};
                    options.push_back(a);
                }
            }
        for (const Ref& ref : vars_of(scalar))
            if (var(ref).type.t == type.t && spelled_as_named(var(ref))) {
                NP a = node(ADDR, type.t);
                a->ptr = true;
                a->kids = {var_node(ref)};
                options.push_back(a);
            }
        if (options.empty()) return nullptr;
        return options[r(unsigned(options.size()))];
    }

    // How a declaration writes the type: a scalar in one of its type's
    // spellings; a pointer's and an array's element type by its one name, so
    // that an array or a pointer passed as an argument has the parameter's
    // very type (`char *` and `signed char *`, `short *` and `int *` are
    // different types in C).
    std::string spelling(const VarType& type) {
        const std::string some = kType[type.t].spellings[r(3)];
        const std::string base = type.kind == scalar ? some : kType[type.t].name;
        switch (type.kind) {
        case pointer: return base + " *";
        case structure: return "struct S ";
        case struct_pointer: return "struct S *";
        default: return base + " ";
        }
    }

    // Writes the body of function `index` while its first call runs with
    // `args` (the caller's state is restored afterwards by the caller's
    // own run of the statement).
    void write_body(int index, const std::vector<NP>& args) {
        std::vector<Val> values;
        for (const NP& a : args) {
            Val v;
            if (!peek(*a, v)) v = integer(SI, 0);
            values.push_back(v);
        }
        const Saved outer = save();
        Frame frame;
        frame.fn = index;
        for (int i = 0; i < fns[index].params; ++i) {
            Val v = values[i];
            if (!v.ptr) v = integer(fns[index].locals[i].type.t, wrap(v.v, fns[index].locals[i].type.t));
            frame.objs.push_back(mem.add({v}));
        }
        frames.push_back(frame);
        const unsigned long limit = step_limit;
        step_limit = steps + 30000;
        // The locals: scalars with edge values or expressions of the
        // parameters, an array, a structure, pointers into them.
        const int locals = int(2 + r(4));
        for (int i = 0; i < locals; ++i) add_local(index);
        // The loop counters, hidden from the expressions.
        for (int i = 0; i < 2; ++i) {
            Var k;
            k.name = "k_" + std::to_string(i);
            k.type.t = SI;
            k.spelling = "int ";
            k.init = {integer(SI, 0)};
            fns[index].locals.push_back(k);
            frames.back().objs.push_back(mem.add(k.init));
        }
        // The statements, each run as it is written; then the return.
        const int count = int(3 + r(6));
        std::vector<Stmt> body;
        for (int i = 0; i < count; ++i) body.push_back(statement(index, 2));
        hash_locals(index, body);
        if (fns[index].returns) body.push_back(return_statement(index));
        fns[index].body = body;
        step_limit = limit;
        frames.pop_back();
        restore(outer);
    }

    // Hashes every scalar parameter and local of function `index` at the
    // end of `body`: their values after the calls between, which they keep
    // in registers, go into the checksum.
    void hash_locals(int index, std::vector<Stmt>& body) {
        for (int i = 0; i < int(fns[index].locals.size()); ++i) {
            const Var& v = fns[index].locals[i];
            if (v.type.kind != scalar || v.name[0] == 'k') continue;
            Stmt s;
            s.k = HASH;
            s.e = var_node({false, i});
            s.name = fns[index].name + "_" + v.name;
            body.push_back(s);
        }
    }

    void add_local(int index) {
        Var v;
        v.name = "l_" + std::to_string(fns[index].locals.size() - fns[index].params);
        const unsigned kind = r(12);
        v.type.t = any_type();
        v.type.kind = kind < 7 ? scalar : kind < 9 ? array : kind < 10 ? structure : pointer;
        if (v.type.kind == array) v.type.n = chance(50) ? 4 : 8;
        std::vector<Val> o;   // its initial cells
        if (v.type.kind == scalar) {
            const Val x = integer(v.type.t, value_of(v.type.t));
            v.init = {x};
            o = v.init;
        } else if (v.type.kind == array) {
            for (int i = 0; i < v.type.n; ++i) v.init.push_back(integer(v.type.t, value_of(v.type.t)));
            o = v.init;
        } else if (v.type.kind == structure) {
            for (const Member& m : kMembers) {
                int64_t x = value_of(m.type);
                if (m.bits) x = m.type == SI ? (x % 16) : (x & ((1 << m.bits) - 1));
                v.init.push_back(integer(m.type, x));
            }
            o = v.init;
        } else {
            // A pointer into an array in reach, or to a scalar.
            Ctx ctx;
            ctx.depth = 0;
            VarType want;
            want.kind = pointer;
            want.t = v.type.t;
            NP a = argument(ctx, want);
            if (!a) {
                v.type.kind = scalar;
                v.init = {integer(v.type.t, value_of(v.type.t))};
                o = v.init;
            } else {
                Val p;
                if (!peek(*a, p)) return;
                v.init_expr = a;
                v.init = {p};
                o = v.init;
            }
        }
        // Now and then a scalar starts from an expression of what is in reach.
        if (v.type.kind == scalar && chance(30)) {
            Ctx ctx;
            ctx.depth = 1;
            ctx.calls = false;
            NP e = expr(ctx);
            // Run, not only looked at: its side effects (`int l_2 = (l_0--);`)
            // are the state the statements after it start from.
            const Saved before = save();
            Val x;
            bool defined = true;
            try {
                x = full(*e);
            } catch (...) {
                defined = false;
            }
            if (defined && !x.ptr) {
                v.init_expr = e;
                o = {integer(v.type.t, wrap(x.v, v.type.t))};
            } else {
                restore(before);
            }
        }
        v.spelling = spelling(v.type);
        fns[index].locals.push_back(v);
        frames.back().objs.push_back(mem.add(o));
    }

    // A statement of function `index`, run from the present state: kept
    // when its run is defined (and the state is then the one after it),
    // else written again, up to a simple one that always is.
    Stmt statement(int index, int nest) {
        for (int tries = 0; tries < 10; ++tries) {
            const Saved before = save();
            Stmt s = draft(index, nest);
            restore(before);
            Val result;
            bool ok = true;
            try {
                exec(s, result);
            } catch (const Undefined&) {
                ok = false;
            } catch (const TooLong&) {
                ok = false;
            }
            if (ok) return s;
            ++rejected;
            restore(before);
        }
        Stmt s;
        s.k = HASH;
        s.e = constant(SI, 0);
        s.name = "none";
        return s;
    }

    NP full_expr(int depth, bool calls = true) {
        Ctx ctx;
        ctx.depth = depth;
        ctx.calls = calls;
        return expr(ctx);
    }

    // Statements written for a branch or a loop's body, run as they are
    // written from the state at their start (the caller runs the whole
    // statement again for real).
    std::vector<Stmt> block(int index, int nest, int count) {
        std::vector<Stmt> list;
        for (int i = 0; i < count; ++i) list.push_back(statement(index, nest));
        return list;
    }

    Stmt draft(int index, int nest) {
        Stmt s;
        const unsigned form = r(100);
        const int depth = int(2 + r(2));
        if (form < 30) {   // an assignment to a place, or a call
            s.k = EXPR;
            Ctx ctx;
            ctx.depth = depth;
            if (chance(20)) {
                s.e = call_expr(ctx, false);
                if (s.e) return s;
            }
            s.e = assignment(ctx);
            if (!s.e) s.e = full_expr(depth);
            return s;
        }
        if (form < 45) {   // a result hashed
            s.k = HASH;
            s.e = full_expr(depth);
            s.name = fns[index].name + "_" + std::to_string(names++);
            return s;
        }
        if (form < 60 && nest > 0) {
            s.k = IF;
            s.e = full_expr(depth);
            const Saved at = save();
            Val c;
            const bool taken = peek(*s.e, c) && truth(c);
            try_full(*s.e);
            if (taken || chance(50)) s.body = block(index, nest - 1, int(1 + r(3)));
            if (!taken || chance(50)) {
                restore(at);
                try_full(*s.e);
                s.other = block(index, nest - 1, int(1 + r(2)));
            }
            return s;
        }
        if (form < 72 && nest > 0) {   // a loop of a few turns
            s.k = chance(50) ? FOR : WHILE;
            s.counter = counter_of(index, nest);
            s.n = int(1 + r(5));
            if (chance(70)) s.e = full_expr(depth - 1);
            mem.at(frames.back().objs[s.counter], 0) = integer(SI, 0);
            if (s.e) try_full(*s.e);
            s.body = block(index, nest - 1, int(1 + r(3)));
            return s;
        }
        if (form < 80 && nest > 0) {   // a switch
            s.k = SWITCH;
            s.e = full_expr(depth);
            Val v;
            const bool known = peek(*s.e, v) && !v.ptr;
            try_full(*s.e);
            const Ty t = known ? promote(v.t) : SI;
            std::set<int64_t> used;
            const int cases = int(1 + r(3));
            for (int i = 0; i < cases; ++i) {
                int64_t c = known && chance(40) ? wrap(v.v + int64_t(r(3)) - 1, t) : value_of(t);
                if (!used.insert(wrap(c, t)).second) continue;
                s.cases.push_back({wrap(c, t), block(index, nest - 1, int(1 + r(2)))});
                s.breaks.push_back(chance(75));
            }
            s.fallback = block(index, nest - 1, 1);
            return s;
        }
        if (form < 86 && fns[index].returns && nest < 2) {
            return return_statement(index);
        }
        s.k = EXPR;
        Ctx ctx;
        ctx.depth = depth;
        s.e = assignment(ctx);
        if (!s.e) s.e = full_expr(depth);
        return s;
    }

    // The loop counter for a loop at `nest`: one per level, so that a loop
    // inside another counts with its own.
    int counter_of(int index, int nest) {
        const Function& f = fns[index];
        int seen = 0;
        for (int i = 0; i < int(f.locals.size()); ++i)
            if (f.locals[i].name[0] == 'k' && seen++ == (nest & 1)) return i;
        return int(f.locals.size()) - 1;
    }

    Stmt return_statement(int index) {
        Stmt s;
        s.k = RETURN;
        s.e = full_expr(int(1 + r(3)));
        for (int tries = 0; tries < 6; ++tries) {
            const Saved before = save();
            Val result;
            bool ok = true;
            try {
                exec(s, result);
            } catch (...) {
                ok = false;
            }
            restore(before);
            if (ok) return s;
            s.e = full_expr(1);
        }
        s.e = constant(fns[index].ret, 0);
        return s;
    }

    // ----------------------------------------------------------- writing

    std::string name_of(const Node& n, int fn) const {
        return n.global ? globals[n.var].name : fns[fn].locals[n.var].name;
    }

    std::string text(const Node& n, int fn) const {
        auto k = [&](int i) { return text(*n.kids[i], fn); };
        switch (n.k) {
        case CONST: return number(n.t, n.c, n.hex);
        case VAR: return name_of(n, fn);
        case INDEX: return k(0) + "[" + k(1) + "]";
        case DEREF: return "(*" + k(0) + ")";
        case MEMBER: return k(0) + "." + kMembers[n.member].name;
        case ARROW: return k(0) + "->" + kMembers[n.member].name;
        case ASSIGN: return "(" + k(0) + " = " + k(1) + ")";
        case COMPOUND: return "(" + k(0) + " " + kOpText[n.op] + "= " + k(1) + ")";
        case PREINC: return "(++" + k(0) + ")";
        case PREDEC: return "(--" + k(0) + ")";
        case POSTINC: return "(" + k(0) + "++)";
        case POSTDEC: return "(" + k(0) + "--)";
        case NEG: return "(-" + k(0) + ")";
        case COMPL: return "(~" + k(0) + ")";
        case NOT: return "(!" + k(0) + ")";
        case BIN: return "(" + k(0) + " " + kOpText[n.op] + " " + k(1) + ")";
        case LAND: return "(" + k(0) + " && " + k(1) + ")";
        case LOR: return "(" + k(0) + " || " + k(1) + ")";
        case COND: return "(" + k(0) + " ? " + k(1) + " : " + k(2) + ")";
        case COMMA: return "(" + k(0) + ", " + k(1) + ")";
        case CAST: return "((" + std::string(kType[n.t].name) + ")" + k(0) + ")";
        case CALL: {
            std::string s = fns[n.fn].name + "(";
            for (std::size_t i = 0; i < n.kids.size(); ++i) s += (i ? ", " : "") + k(int(i));
            return s + ")";
        }
        case ADDR: return "(&" + k(0) + ")";
        case PADD: return "(" + k(0) + " + " + k(1) + ")";
        case PSUB: return "(" + k(0) + " - " + k(1) + ")";
        case PCMP: return "(" + k(0) + " " + kOpText[n.op] + " " + k(1) + ")";
        }
        return "0";
    }

    void write_stmts(std::string& out, const std::vector<Stmt>& list, int fn, int indent) const {
        for (const Stmt& s : list) write_stmt(out, s, fn, indent);
    }

    void write_stmt(std::string& out, const Stmt& s, int fn, int indent) const {
        const std::string pad(std::size_t(indent) * 4, ' ');
        switch (s.k) {
        case EXPR:
            out += pad + text(*s.e, fn) + ";\n";
            break;
        case HASH:
            out += pad + "transparent_crc(" + text(*s.e, fn) + ", \"" + s.name + "\", 0);\n";
            break;
        case RETURN:
            out += pad + "return " + text(*s.e, fn) + ";\n";
            break;
        case IF:
            out += pad + "if (" + text(*s.e, fn) + ") {\n";
            write_stmts(out, s.body, fn, indent + 1);
            if (s.other.empty()) {
                out += pad + "}\n";
            } else {
                out += pad + "} else {\n";
                write_stmts(out, s.other, fn, indent + 1);
                out += pad + "}\n";
            }
            break;
        case FOR: {
            const std::string k = fns[fn].locals[s.counter].name;
            out += pad + "for (" + k + " = 0; " + k + " < " + std::to_string(s.n) +
                   (s.e ? " && " + text(*s.e, fn) : std::string()) + "; " + k + "++) {\n";
            write_stmts(out, s.body, fn, indent + 1);
            out += pad + "}\n";
            break;
        }
        case WHILE: {
            const std::string k = fns[fn].locals[s.counter].name;
            out += pad + k + " = 0;\n";
            out += pad + "while (" + (s.e ? text(*s.e, fn) + " && " : std::string()) + k + "++ < " +
                   std::to_string(s.n) + ") {\n";
            write_stmts(out, s.body, fn, indent + 1);
            out += pad + "}\n";
            break;
        }
        case SWITCH: {
            out += pad + "switch (" + text(*s.e, fn) + ") {\n";
            // The case's constant in the promoted type of the value.
            const Ty t = promote(s.e->t);
            for (std::size_t i = 0; i < s.cases.size(); ++i) {
                out += pad + "case " + number(t, wrap(s.cases[i].first, t), false) + ":\n";
                write_stmts(out, s.cases[i].second, fn, indent + 1);
                if (s.breaks[i]) out += pad + "    break;\n";
            }
            out += pad + "default:\n";
            write_stmts(out, s.fallback, fn, indent + 1);
            out += pad + "    break;\n";
            out += pad + "}\n";
            break;
        }
        }
    }

    static std::string initialiser(const Var& v) {
        std::string out;
        auto value = [](const Val& x) { return number(promote(x.t) == SI && x.t != SI ? SI : x.t, x.v, false); };
        if (v.type.kind == array || v.type.kind == structure) {
            out = "{";
            for (std::size_t i = 0; i < v.init.size(); ++i) out += (i ? ", " : "") + value(v.init[i]);
            return out + "}";
        }
        return value(v.init[0]);
    }

    std::string declaration(const Var& v, int fn, bool global) const {
        std::string d = v.spelling + v.name;
        if (v.type.kind == array) d += "[" + std::to_string(v.type.n) + "]";
        if (v.init_expr) return d + " = " + text(*v.init_expr, fn);
        if (v.type.kind == pointer || v.type.kind == struct_pointer) return d + " = " + pointer_init(v, global);
        return d + " = " + initialiser(v);
    }
    std::string pointer_init(const Var& v, bool) const { return v.name; }

    std::string signature(const Function& f) const {
        std::string s = std::string(f.returns ? kType[f.ret].name : "void") + " " + f.name + "(";
        for (int i = 0; i < f.params; ++i) s += (i ? ", " : "") + f.locals[i].spelling + f.locals[i].name;
        if (f.params == 0) s += "void";
        return s + ")";
    }
};

} // namespace

std::string program(unsigned seed, Statistics& statistics) {
    Gen g;
    g.rng.seed(seed);
    // The globals: scalars of every type, arrays, structures and pointers
    // into them.
    auto add_global = [&](const std::string& name, VarType type) {
        Var v;
        v.name = name;
        v.type = type;
        v.spelling = g.spelling(type);
        if (type.kind == scalar) {
            v.init = {Gen::integer(type.t, g.value_of(type.t))};
        } else if (type.kind == array) {
            for (int i = 0; i < type.n; ++i) v.init.push_back(Gen::integer(type.t, g.value_of(type.t)));
        } else if (type.kind == structure) {
            for (const Member& m : kMembers) {
                int64_t x = g.value_of(m.type);
                if (m.bits) x = m.type == SI ? (x % 16) : (x & ((1 << m.bits) - 1));
                v.init.push_back(Gen::integer(m.type, x));
            }
        }
        g.global_objs.push_back(g.mem.add(v.init));
        g.globals.push_back(v);
    };
    for (int t = 0; t < kTypes; ++t) {
        add_global("g_" + std::to_string(g.globals.size()), {scalar, Ty(t), 1});
        if (g.chance(60)) add_global("g_" + std::to_string(g.globals.size()), {scalar, Ty(t), 1});
    }
    add_global("g_" + std::to_string(g.globals.size()), {array, Ty(g.r(kTypes)), 8});
    add_global("g_" + std::to_string(g.globals.size()), {array, Ty(g.r(kTypes)), 4});
    add_global("g_" + std::to_string(g.globals.size()), {structure, SI, 1});
    add_global("g_" + std::to_string(g.globals.size()), {structure, SI, 1});
    // Pointers into the global arrays and to a structure.
    std::vector<std::string> pointer_inits;
    for (std::size_t i = 0, n = g.globals.size(); i < n; ++i) {
        const Var arr = g.globals[i];
        if (arr.type.kind != array) continue;
        const int at = int(g.r(unsigned(arr.type.n)));
        Var p;
        p.name = "g_" + std::to_string(g.globals.size());
        p.type = {pointer, arr.type.t, 1};
        p.spelling = g.spelling(p.type);
        Val v;
        v.ptr = true;
        v.t = arr.type.t;
        v.obj = g.global_objs[i];
        v.len = arr.type.n;
        v.idx = at;
        p.init = {v};
        pointer_inits.push_back("&" + arr.name + "[" + std::to_string(at) + "]");
        g.global_objs.push_back(g.mem.add(p.init));
        g.globals.push_back(p);
    }
    {
        Var p;
        p.name = "g_" + std::to_string(g.globals.size());
        p.type = {struct_pointer, SI, 1};
        p.spelling = "struct S *";
        int s = -1;
        for (int i = 0; i < int(g.globals.size()); ++i)
            if (g.globals[i].type.kind == structure) s = i;
        Val v;
        v.ptr = true;
        v.to_struct = true;
        v.obj = g.global_objs[s];
        v.len = 1;
        p.init = {v};
        pointer_inits.push_back("&" + g.globals[s].name);
        g.global_objs.push_back(g.mem.add(p.init));
        g.globals.push_back(p);
    }

    // The offsets o_1 to o_8 (Gen::offset).
    for (int k = 1; k <= 8; ++k) {
        Var o;
        o.name = "o_" + std::to_string(k);
        o.type = {scalar, SI, 1};
        o.spelling = "int ";
        o.init = {Gen::integer(SI, k)};
        g.global_objs.push_back(g.mem.add(o.init));
        g.globals.push_back(o);
    }

    // main: a function of no parameters whose statements call the others,
    // written as it runs.
    Function main_fn;
    main_fn.name = "qz_idioms";
    main_fn.returns = false;
    main_fn.depth = 0;
    g.fns.push_back(main_fn);
    Frame frame;
    frame.fn = 0;
    g.frames.push_back(frame);
    for (int i = 0; i < 3; ++i) g.add_local(0);
    for (int i = 0; i < 2; ++i) {
        Var k;
        k.name = "k_" + std::to_string(i);
        k.type.t = SI;
        k.spelling = "int ";
        k.init = {Gen::integer(SI, 0)};
        g.fns[0].locals.push_back(k);
        g.frames.back().objs.push_back(g.mem.add(k.init));
    }
    std::vector<Stmt> body;
    for (int i = 0; i < 30 && g.steps < kProgramSteps * 3 / 4; ++i) {
        Stmt s;
        Gen::Ctx ctx;
        ctx.depth = 2;
        const Gen::Saved before = g.save();
        NP call = g.call_expr(ctx, g.chance(70));
        g.restore(before);
        if (call) {
            s.k = g.fns[call->fn].returns ? HASH : EXPR;
            s.e = call;
            s.name = "main_" + std::to_string(g.names++);
            Val result;
            try {
                g.exec(s, result);
                body.push_back(s);
                continue;
            } catch (...) {
                ++g.rejected;
                g.restore(before);
            }
        }
        body.push_back(g.statement(0, 1));
    }
    g.hash_locals(0, body);
    g.fns[0].body = body;

    // The text.
    std::string out = program_head("A program of plain idioms, seed " + std::to_string(seed) +
                                   ": every value hashed is the target's C (int 16 bits).");
    out += "struct S {\n";
    for (const Member& m : kMembers) {
        if (m.bits)
            out += std::string("    ") + (m.type == SI ? "signed int " : "unsigned int ") + m.name + " : " +
                   std::to_string(m.bits) + ";\n";
        else
            out += std::string("    ") + kType[m.type].name + " " + m.name + ";\n";
    }
    out += "};\n\n";
    std::size_t pointer_at = 0;
    for (const Var& v : g.globals) {
        if (v.type.kind == pointer || v.type.kind == struct_pointer) {
            out += v.spelling + v.name + " = " + pointer_inits[pointer_at++] + ";\n";
            continue;
        }
        out += g.declaration(v, 0, true) + ";\n";
    }
    out += "\n";
    for (std::size_t i = 1; i < g.fns.size(); ++i) out += "static " + g.signature(g.fns[i]) + ";\n";
    out += "\n";
    auto function_text = [&](std::size_t i) {
        const Function& f = g.fns[i];
        std::string t = "{\n";
        for (int l = f.params; l < int(f.locals.size()); ++l) t += "    " + g.declaration(f.locals[l], int(i), false) + ";\n";
        g.write_stmts(t, f.body, int(i), 1);
        return t + "}\n\n";
    };
    for (std::size_t i = 1; i < g.fns.size(); ++i) {
        if (g.fns[i].body.empty()) continue;
        out += "static " + g.signature(g.fns[i]) + "\n" + function_text(i);
    }
    out += "static void qz_idioms(void)\n" + function_text(0);
    std::vector<Hashed> hashed;
    for (const Var& v : g.globals) {
        if (v.name[0] != 'g') continue;
        switch (v.type.kind) {
        case scalar:
            hashed.push_back({v.name, v.name});
            break;
        case array:
            for (int i = 0; i < v.type.n; ++i)
                hashed.push_back({v.name + "[" + std::to_string(i) + "]", v.name + "[" + std::to_string(i) + "]"});
            break;
        case structure:
            for (const Member& m : kMembers)
                hashed.push_back({"(" + std::string(kType[m.type].name) + ")" + v.name + "." + m.name,
                                  v.name + "." + m.name});
            break;
        default:
            break;
        }
    }
    out += program_main("qz_idioms", hashed);
    statistics.steps = g.steps;
    statistics.rejected = g.rejected;
    statistics.functions = g.fns.size() - 1;
    return out;
}

std::string program(unsigned seed) {
    Statistics statistics;
    return program(seed, statistics);
}

} // namespace qzidioms
