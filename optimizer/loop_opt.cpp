// Loop optimisation over the loop table: how far each expression stays
// unchanged across loops (its level) and the hoisting of such expressions
// into pre-headers; the counter of a loop (initial value, step, limit,
// repeat count); the strength-reduction walk over induction classes; the
// unrolling of small counted loops; and counted loops made DO loops.
#include "optimizer/optimizer.h"

#include <algorithm>

namespace opt {

namespace {

// Loops with a label, a jump out or in, or a case label have no counter.
constexpr std::uint32_t no_counter_flags = LP_GLABEL | LP_GOTO | LP_BREAK | LP_CONTINUE | LP_RETURN | LP_CASE;

template <typename F> void inner_first(op_loop* l, F&& f) {
    if (!l) return;
    inner_first(l->child, f);
    inner_first(l->next, f);
    f(l);
}

op_loop* outermost(op_loop* l) {
    while (l->fath) l = l->fath;
    return l;
}

bool holds(const op_loop* l, int block) { return l->start && l->exit && block >= l->start->number && block <= l->exit->number; }

// The blocks of a loop, in order of creation, that the ordering walk has
// given a successor in the forward order.
template <typename F> void loop_blocks(op_run& run, const op_loop* l, F&& f) {
    if (!l->start || !l->exit) return;
    for (int n = l->start->number; n <= l->exit->number && n <= static_cast<int>(run.blocks.size()); ++n) {
        op_block* b = run.blocks[static_cast<std::size_t>(n - 1)].get();
        if (b->f_next) f(b);
    }
}

int du_block(const op_node* n) {
    const op_du* du = static_cast<const op_du*>(n->du);
    return du ? du->block : 0;
}

// A volatile variable takes no part: the data flow links none of its uses
// to its stores, and a use without links would look unchanged in every
// loop, although the loop stores it (and each read must read it anew).
bool takes_part(const op_run& run, const op_node* id) {
    if (id->leaf == 0 || id->leaf >= run.leaves.size() || (id->type & 0x02)) return false;
    if (run.leaves[id->leaf].flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED | LF_VOLATILE)) return false;
    return !(id->number > 0 && run.syms[static_cast<std::size_t>(id->number)].mark);
}

// ------------------------------------------------------------ invariance

struct invariance {
    op_run& run;
    op_loop* loop;
    int pass;
    op_block* block = nullptr;   // the block whose statements are walked
    int sometimes = 0;           // inside an operand that is evaluated only sometimes
};

int id_level(invariance& in, const op_node* id) {
    const op_node* r = id->value_rep;
    if (r && r != id) return r->code == OP_ID ? r->scratch8 : 0;
    const op_du* du = static_cast<const op_du*>(id->du);
    int level = outermost(in.loop)->number;
    if (!du) return level;
    for (const op_node* d : du->links) {
        int b = du_block(d);
        if (holds(in.loop, b)) return 0;
        const op_loop* out = in.loop;
        for (const op_loop* l = in.loop; l && !holds(l, b); l = l->fath) out = l;
        level = std::min<int>(level, out->number);
    }
    return level;
}

int operand_level(const op_node* n, int k) {
    const op_node* c = op_node_child(n, k);
    return c ? c->scratch8 : 0;
}

int own_level(invariance& in, const op_node* n) {
    switch (n->code) {
    case OP_CAST: case OP_PLUS: case OP_MINUS: case OP_AMPER: case OP_NOT: case OP_CMPL: return operand_level(n, 1);
    case OP_ASTER: return op_aggregate(n->type) ? operand_level(n, 1) : 0;
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_SL: case OP_SR: case OP_B_AND:
    case OP_B_XOR: case OP_B_OR:
        return std::min(operand_level(n, 1), operand_level(n, 2));
    case OP_CONST: return outermost(in.loop)->number;
    case OP_ID:
        if (op_array_type(n->type) && !n->du) return outermost(in.loop)->number;
        if (takes_part(in.run, n) && !op_aggregate(n->type)) return id_level(in, n);
        return 0;
    default: return 0;
    }
}

bool plain_operand(const op_node* c) {
    if (c->code == OP_CAST && c->child) c = c->child;
    return c->code == OP_ID || c->code == OP_CONST;
}

op_loop* loop_numbered(op_run& run, int number) {
    for (const auto& l : run.loops)
        if (!l->pruned && l->number == number) return l.get();
    return nullptr;
}

void hoist(invariance& in, op_node* c) {
    op_run& run = in.run;
    op_loop* target = loop_numbered(run, c->scratch8);
    op_node* stmt = target ? target->stmt : nullptr;
    // The loop statement must stand in a BLOCK (a label put in front of it
    // later holds only the loop).
    if (!stmt || !stmt->parent || stmt->parent->code != OP_BLOCK || !target->pre) return;
    std::uint8_t type = op_unqualified(c->type);
    op_node* temp = op_node_temp(run, type);
    op_node_replace(run, c, temp);
    op_node* store = op_make_like(run, c, OP_ASSIGN, type, op_node_copy(run, 1, temp), c);
    op_node_insert_before(run, stmt, store);
    op_node_refresh(store);
    target->pre->ilnode.push_back(store);
    run.changed = true;
}

// ------------------------------------------------------------ divisions
//
// A hoisted expression runs once in front of the loop, whether or not the
// loop would have reached it. A division (or remainder) may be guarded
// against a zero divisor by a test in the loop, by a break or return in
// front of it, by a loop that does not run at all, or within its
// expression by &&, || or ?:; it is hoisted only from a block that the
// source runs whenever the target loop is entered, and only when its
// expression evaluates it every time, unless its divisor is a non-zero
// constant.

bool integer_const(const op_node* n);
std::int64_t const_of(const op_node* n);

// Whether a subtree holds a division or remainder by anything but a
// non-zero integer constant.
bool divides_by_variable(const op_node* n) {
    if ((n->code == OP_DIV || n->code == OP_MOD) && n->child) {
        const op_node* divisor = n->child->next;
        if (!integer_const(divisor) || const_of(divisor) == 0) return true;
    }
    for (const op_node* c = n->child; c; c = c->next)
        if (divides_by_variable(c)) return true;
    return false;
}

bool in_loop_blocks(const op_loop* l, const op_block* b) { return b && holds(l, b->number); }

// Whether every round of a loop runs block `b` (a block of the loop): no
// path from the loop's first block to the end of a round (an edge back to
// that block, or one that leaves the loop) avoids `b`. The edge out of a
// test at the entry ends no round: the loop's rounds are over then.
bool every_round_runs(const op_loop* l, const op_block* b) {
    if (b == l->start) return true;
    const bool test_at_entry = (l->flags & LP_ENTER) != 0;
    std::vector<const op_block*> todo = {l->start};
    std::vector<const op_block*> seen = {l->start, b};
    while (!todo.empty()) {
        const op_block* x = todo.back();
        todo.pop_back();
        for (const op_block* s : x->suclst) {
            const bool inside = in_loop_blocks(l, s);
            if (x == l->start && test_at_entry && !inside) continue;
            if (s == l->start || !inside) return false;
            if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
            seen.push_back(s);
            todo.push_back(s);
        }
    }
    return true;
}

// Whether the source runs block `b` of loop `l` each time the loop is
// entered: every round runs it, and a loop with its test at the entry makes
// at least one round (its first block, the test, always runs).
bool runs_when_entered(const op_loop* l, const op_block* b) {
    if (b == l->start) return true;
    if (!every_round_runs(l, b)) return false;
    return (l->flags & LP_ENTER) == 0 || l->repet > 0;
}

// Whether a division in block `b` of the current loop may be hoisted in
// front of the loop numbered `level` (the current loop or one around it):
// each loop on the way runs the block (for an outer loop, the pre-header
// of the loop inside it) whenever it is entered.
bool division_hoistable(const op_loop* loop, const op_block* b, int level) {
    for (const op_loop* l = loop; l; l = l->fath) {
        if (!b || !runs_when_entered(l, b)) return false;
        if (l->number == level) return true;
        b = l->pre;
    }
    return false;
}

// Whether the k-th operand of a node is evaluated on only some of the
// node's evaluations: the right operand of && and ||, the arms of ?:.
bool evaluated_sometimes(const op_node* n, int k) {
    return ((n->code == OP_AND || n->code == OP_OR) && k == 2) || (n->code == OP_COND && k >= 2);
}

// Whether an operand is invariant in the current loop and worth a temporary.
bool hoistable(const invariance& in, const op_node* c) {
    return c->scratch8 != 0 && !plain_operand(c) && op_type_class(c->type) != T_DOUBLE &&
           op_type_class(c->type) != 0x38 && c->scratch8 >= in.loop->number && c->code != OP_E_ARG &&
           c->code != OP_NULL;
}

// Hoists the invariant operands of a node that is not invariant itself. An
// aggregate (a structure or array reached through ASTER, or array address
// arithmetic) stays where it is: in a pointer temporary the code generator
// would take it for a block copy on the store and for the structure itself
// under a member access. Its invariant operands - the address arithmetic
// inside it - are hoisted instead.
// `sometimes`: the node is evaluated on only some of its expression's
// evaluations.
void hoist_operands(invariance& in, op_node* n, bool sometimes) {
    int k = 1;
    for (op_node* c = n->child; c; ++k) {
        op_node* after = c->next;
        const bool guarded = sometimes || evaluated_sometimes(n, k);
        if (hoistable(in, c)) {
            // A division that the loop may not reach stays; the invariant
            // parts around it may still go.
            if (op_aggregate(c->type) ||
                (divides_by_variable(c) && (guarded || !division_hoistable(in.loop, in.block, c->scratch8))))
                hoist_operands(in, c, guarded);
            else hoist(in, c);
        }
        c = after;
    }
}

void set_levels(invariance& in, op_node* n) {
    int k = 1;
    for (op_node* c = n->child; c; ++k) {
        op_node* after = c->next;
        const bool guarded = evaluated_sometimes(n, k);
        in.sometimes += guarded ? 1 : 0;
        set_levels(in, c);
        in.sometimes -= guarded ? 1 : 0;
        c = after;
    }
    n->scratch8 = static_cast<std::uint8_t>(own_level(in, n));
    if (in.pass != 2 || n->scratch8 != 0 || in.loop->repet == 1 || !in.run.temporaries) return;
    hoist_operands(in, n, in.sometimes > 0);
}

// ------------------------------------------------------------ counters

std::int64_t in_width(std::uint8_t type, std::int64_t v) {
    switch (op_type_class(type)) {
    case T_CHAR: return op_unsigned_type(type) ? static_cast<std::uint8_t>(v) : static_cast<std::int8_t>(v);
    case T_SHORT: case T_INT: return op_unsigned_type(type) ? static_cast<std::uint16_t>(v) : static_cast<std::int16_t>(v);
    default: return op_unsigned_type(type) ? static_cast<std::uint32_t>(v) : static_cast<std::int32_t>(v);
    }
}

void type_range(std::uint8_t type, std::int64_t& low, std::int64_t& high) {
    bool u = op_unsigned_type(type);
    switch (op_type_class(type)) {
    case T_CHAR: low = u ? 0 : -128; high = u ? 255 : 127; return;
    case T_SHORT: case T_INT: low = u ? 0 : -0x8000; high = u ? 0xffff : 0x7fff; return;
    default: low = u ? 0 : -0x80000000LL; high = u ? 0xffffffffLL : 0x7fffffffLL; return;
    }
}

bool integer_const(const op_node* n) { return n && n->code == OP_CONST && n->type < 32; }

std::int64_t const_of(const op_node* n) { return in_width(n->type, static_cast<std::int32_t>(n->value[0])); }

bool same_variable(const op_node* a, const op_node* b) {
    return a && b && a->code == OP_ID && b->code == OP_ID && a->number == b->number;
}

// The step of a counter's definition inside the loop, or 0.
std::int64_t step_of(const op_node* d) {
    if (!op_integer_type(d->type)) return 0;
    const op_node* t = d->child;
    const op_node* v = t ? t->next : nullptr;
    switch (d->code) {
    case OP_PRI: case OP_POI: return 1;
    case OP_PRD: case OP_POD: return -1;
    case OP_A_ADD: return integer_const(v) ? const_of(v) : 0;
    case OP_A_SUB: return integer_const(v) ? -const_of(v) : 0;
    case OP_ASSIGN:
        if (!v || (v->code != OP_ADD && v->code != OP_SUB)) return 0;
        if (v->code == OP_ADD) {
            if (same_variable(v->child, t) && integer_const(v->child->next)) return const_of(v->child->next);
            if (integer_const(v->child) && same_variable(v->child->next, t)) return const_of(v->child);
        } else if (same_variable(v->child, t) && integer_const(v->child->next)) {
            return -const_of(v->child->next);
        }
        return 0;
    default: return 0;
    }
}

void count_loop(op_loop* l) {
    if (l->flags & no_counter_flags) return;
    op_block* tb = (l->flags & LP_ENTER) ? l->start : l->exit;
    if (!tb || tb->ilnode.empty()) return;
    op_node* test = tb->ilnode.front();
    std::uint8_t c = test->code;
    if (!(c == OP_NE || c == OP_LT || c == OP_LE || c == OP_GT || c == OP_GE)) return;
    op_node* counter = test->child;
    if (!counter || counter->code != OP_ID || !op_integer_type(counter->type)) return;
    const op_du* du = static_cast<const op_du*>(counter->du);
    const op_node* outer = nullptr;
    const op_node* inner = nullptr;
    if (du && counter->value_rep == counter && du->links.size() == 2) {
        for (const op_node* d : du->links) {
            int b = du_block(d);
            if (b < l->start->number) outer = d;
            else if (holds(l, b) && !(d->flags & NF_REDEFINED)) inner = d;
        }
    }
    if (!outer || !inner) {
        l->flags |= LP_NO_COUNT;
        return;
    }
    if (l->fath && l->fath->start && du_block(outer) < l->fath->start->number) l->flags |= LP_OUTER_INIT;
    const op_node* init = outer->child ? outer->child->next : nullptr;
    if (outer->code != OP_ASSIGN || !integer_const(init)) {
        l->flags |= LP_NO_COUNT;
        return;
    }
    std::int64_t step = step_of(inner);
    if (step == 0) {
        l->flags |= LP_NO_COUNT;
        return;
    }
    l->lstep = static_cast<std::int32_t>(step);
    const op_node* limit = counter->next;
    if (!integer_const(limit)) {
        l->flags |= LP_NO_COUNT;
        l->lstep = 0;
        return;
    }
    std::int64_t low, high;
    type_range(counter->type, low, high);
    if (op_type_class(counter->type) != T_LONG && (const_of(limit) < low || const_of(limit) > high)) {
        l->flags |= LP_NO_COUNT;
        l->lstep = 0;
        return;
    }
    std::int32_t repet = 0;
    l->flags |= op_loop_count(c, counter->type, const_of(init), const_of(limit), l->lstep, repet);
    l->repet = repet;
}

// ------------------------------------------------------------ strength reduction

// Candidates of the induction classes 1 to 3: operations of a class
// operand and an invariant one. Classes come only from IDs that carry one,
// and no step of this pass gives an ID a class, so the walk finds none.
int class_walk(op_node* n, int loop_number, int& candidates) {
    int cls = 0;
    std::vector<int> kids;
    for (op_node* c = n->child; c; c = c->next) kids.push_back(class_walk(c, loop_number, candidates));
    if (n->code == OP_ID) return n->scratch16;
    if ((n->code == OP_ADD || n->code == OP_SUB || n->code == OP_MUL || n->code == OP_SL) && kids.size() == 2 &&
        !op_floating_type(n->type)) {
        const op_node* a = n->child;
        const op_node* b = a->next;
        if (kids[0] && b->scratch8 >= loop_number) cls = kids[0];
        else if (kids[1] && a->scratch8 >= loop_number && n->code != OP_SL) cls = kids[1];
        if (cls) ++candidates;
    }
    return cls;
}

} // namespace

std::uint32_t op_loop_count(std::uint8_t test, std::uint8_t type, std::int64_t initial, std::int64_t limit,
                            std::int32_t step, std::int32_t& repet) {
    repet = 0;
    std::int64_t low, high;
    type_range(type, low, high);
    if (op_type_class(type) != T_LONG && (limit < low || limit > high)) return LP_NO_COUNT;
    std::int64_t a = in_width(type, initial);
    std::int64_t z = in_width(type, limit);
    std::int64_t s = step;
    bool runs;
    if (test == OP_LE || test == OP_GE) runs = (s > 0 && z >= a) || (s < 0 && a >= z);
    else runs = (s > 0 && a < z) || (s < 0 && z < a);
    if (!runs || s == 0) return LP_NO_COUNT;
    std::int64_t as = s < 0 ? -s : s;
    std::int64_t r;
    switch (test) {
    case OP_NE:
        if ((z - a) % s != 0) return LP_NO_COUNT;
        r = (z - a) / s;
        if (r < 0) r = -r;
        break;
    case OP_LT: r = (z - a - 1) / as + 1; break;
    case OP_LE: r = (z - a) / as + 1; break;
    case OP_GT: r = (a - z - 1) / as + 1; break;
    case OP_GE: r = (a - z) / as + 1; break;
    default: return LP_NO_COUNT;
    }
    if (r < 0) r = 0;
    if (r > 0x7fffffff) return LP_NO_COUNT;
    // The value that ends the loop must be one the counter can hold: a
    // step past the type's end wraps around and the loop goes on.
    std::int64_t next = a + r * s;
    if (r > 0 && (next < low || next > high)) return LP_NO_COUNT;
    repet = static_cast<std::int32_t>(r);
    return 0;
}

void op_loop_invariance(op_run& run, int pass) {
    inner_first(run.loop_root, [&](op_loop* l) {
        invariance in{run, l, pass};
        loop_blocks(run, l, [&](op_block* b) {
            in.block = b;
            for (std::size_t i = 0; i < b->ilnode.size(); ++i) set_levels(in, b->ilnode[i]);
        });
    });
}

void op_loop_counter(op_run& run) {
    inner_first(run.loop_root, [&](op_loop* l) { count_loop(l); });
}

void op_loop_strength(op_run& run) {
    inner_first(run.loop_root, [&](op_loop* l) {
        op_block* tb = (l->flags & LP_ENTER) ? l->start : l->exit;
        if (!tb || tb->ilnode.empty()) return;
        const op_node* test = tb->ilnode.front();
        std::uint8_t c = test->code;
        if (!(c == OP_NE || c == OP_LT || c == OP_LE || c == OP_GT || c == OP_GE)) return;
        if (!test->child || test->child->code != OP_ID || !test->child->next || test->child->next->scratch8 == 0) return;
        int candidates = 0;
        loop_blocks(run, l, [&](op_block* b) {
            for (op_node* s : b->ilnode) class_walk(s, l->number, candidates);
        });
        // Without induction classes there is nothing to reduce.
        (void)candidates;
    });
}

void op_loop_resimplify(op_run& run) {
    inner_first(run.loop_root, [&](op_loop* l) {
        loop_blocks(run, l, [&](op_block* b) {
            for (op_node*& s : b->ilnode) s = op_simplify_tree(run, s);
        });
    });
}

void op_loop_unroll(op_run& run) {
    inner_first(run.loop_root, [&](op_loop* l) {
        if (l->flags & LP_NO_COUNT) return;
        if (!l->start || !l->exit || l->exit->number != l->start->number + 1) return;
        if (l->lstep == 0 || l->repet == 0) {
            l->flags |= LP_NO_COUNT;
            return;
        }
        op_block* body_block = (l->flags & LP_ENTER) ? l->exit : l->start;
        if (body_block->ilnode.size() >= 10 || body_block->ilnode.empty()) return;
        std::uint32_t r = static_cast<std::uint32_t>(l->repet);
        int k = r % 3 == 0 ? 2 : r % 2 == 0 ? 1 : 0;
        if (k == 0) return;
        int at = l->stmt && l->stmt->code == OP_FOR ? 2 : 1;
        op_node* body = op_node_child(l->stmt, at);
        if (!body) return;
        if (body->code != OP_BLOCK) {
            op_wrap_in_block(run, body);
            body = op_node_child(l->stmt, at);
        }
        op_node* end = op_node_last_child(run, body);
        if (!end || end->code != OP_E_BLOCK) return;
        std::vector<op_node*> before = body_block->ilnode;
        for (int copy = 0; copy < k; ++copy)
            for (const op_node* s : before) {
                if (s->code == OP_EMPTY) continue;
                op_node* dup = op_node_copy(run, 0, s);
                op_node_insert_before(run, end, dup);
                body_block->ilnode.push_back(dup);
            }
        run.changed = true;
    });
}

namespace {

bool has_goto(const op_node* n) {
    for (; n; n = n->next) {
        if (n->code == OP_GOTO || has_goto(n->child)) return true;
    }
    return false;
}

void to_do(op_run& run, op_loop* l) {
    if (!l) return;
    to_do(run, l->next);
    to_do(run, l->child);
    if (l->repet == 0 || (l->flags & (LP_OUTER_INIT | LP_NO_COUNT)) || !l->stmt) return;
    op_node* s = l->stmt;
    if (s->code == OP_FOR) {
        // Only the places the initialiser and the step left behind go.
        const op_node* init = op_node_child(s, 1);
        const op_node* step = op_node_child(s, 3);
        if (!init || !step || init->code != OP_NULL || step->code != OP_NULL) return;
        op_node_unlink_child(run, s, 3);
        op_node_unlink_child(run, s, 1);
        s->code = OP_DO;
    } else if (s->code == OP_WHILE) {
        s->code = OP_DO;
    }
    l->flags |= LP_DO;
}

} // namespace

void op_loop_to_do(op_run& run) {
    if (!run.fun || has_goto(run.fun->child)) return;
    to_do(run, run.loop_root);
}

} // namespace opt
