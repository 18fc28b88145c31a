// Shift-chain merging and reassociation: a chain of shifts in one
// direction becomes one shift by the sum of the counts; a chain of one
// associative operator class is taken apart into a term list (heavier
// terms first, identifiers by symbol number, the constant last and folded)
// and rebuilt left-deep.
#include "optimizer/optimizer.h"

#include <vector>

namespace opt {

namespace {

bool is_shift_by_const(const op_node* n) {
    return n && n->code == OP_SL && n->child && n->child->next && n->child->next->code == OP_CONST;
}

// A count that makes an SL a multiplication inside a product chain: a
// constant other than 0, and not the sign bit of a signed char, short or
// int.
bool product_shift(const op_run& run, const op_node* n) {
    if (!is_shift_by_const(n)) return false;
    const op_node* count = n->child->next;
    if (!op_integer_type(count->type)) return false;
    std::int32_t k = static_cast<std::int32_t>(count->value[0]);
    // Only counts 1 to 31 turn into a factor; a shift by any other count stays in a product chain
    // as one whole term.
    if (k <= 0 || k > 31) return false;
    if (n->type == 0x00 && k == 7) return false;
    if ((n->type == 0x08 || n->type == 0x10) && k == 15) return false;
    (void)run;
    return true;
}

bool nonzero_shift_by_const(const op_node* n) { return is_shift_by_const(n) && n->child->next->value[0] != 0; }

bool additive(const op_node* n) { return n && (n->code == OP_ADD || n->code == OP_SUB); }

using Cell = op_chain_term;

// State of one chain while it is taken apart and rebuilt. `terms` refers to the caller's list, so
// it must be emptied before use. `op` is the operator constants are folded with, `signs` counts
// the negations pulled out of a product, and `failed` means the tree must be left as it was.
struct Chain {
    explicit Chain(std::vector<Cell>& list) : terms(list) {}
    int cls = 0;
    std::uint8_t type = 0;
    std::uint8_t op = 0;
    bool side_effect = false;
    bool failed = false;
    int signs = 0;
    std::vector<Cell>& terms;
};

// Sorts a node into a chain class: 1 sum, 2 product, 3 AND, 4 OR, 5 XOR, 0 for nothing to do. A
// node whose parent would carry on the same chain gets 0, so the work is done once, from the
// topmost node. Floating types are left out altogether.
int chain_class(const op_run& run, const op_node* n) {
    const op_node* p = n->parent;
    std::uint8_t pc = p ? p->code : 0;
    std::uint8_t c = n->code;
    if (op_floating_type(n->type) || !n->child) return 0;
    const op_node* a = n->child;
    const op_node* b = a->next;
    if (c == OP_ADD || c == OP_SUB) {
        // A sum needs a second ADD or SUB below it: plain a + b gives 0, while (a + b) + c gives
        // 1. Pointer and array sums are not regrouped.
        if (!op_pointer_type(n->type) && !op_array_type(n->type) && (additive(a) || additive(b)) &&
            pc != OP_ADD && pc != OP_SUB && pc != OP_MINUS)
            return 1;
        return 0;
    }
    if (c == OP_MINUS && additive(a)) return pc != OP_ADD && pc != OP_SUB ? 1 : 0;
    if (c == OP_MUL || product_shift(run, n)) {
        bool bad_parent = pc == OP_MUL || pc == OP_MINUS || (p && nonzero_shift_by_const(p));
        return bad_parent ? 0 : 2;
    }
    if (c == OP_MINUS && (a->code == OP_MUL || is_shift_by_const(a))) {
        bool bad_parent = pc == OP_MUL || (p && is_shift_by_const(p));
        return bad_parent ? 0 : 2;
    }
    if (c == OP_B_AND || c == OP_B_OR || c == OP_B_XOR) return pc == c ? 0 : (c == OP_B_AND ? 3 : c == OP_B_OR ? 4 : 5);
    return 0;
}

// A sum may have SUB or MINUS on top and a product SL or MINUS, so for these two the class decides
// the folding operator, not the top node.
std::uint8_t chain_operator(int cls, std::uint8_t top) {
    switch (cls) {
    case 1: return OP_ADD;
    case 2: return OP_MUL;
    default: return top;
    }
}

// Folds a constant cell into the list's constant, or places it last.
void put_constant(op_run& run, Chain& ch, Cell cell) {
    // The list holds at most one constant, as a later one is folded into it and its node freed.
    // That is why the cell must own its node: op_reassociate swaps constants for copies before it
    // gets here.
    for (Cell& c : ch.terms)
        if (c.node->code == OP_CONST) {
            op_value x, y, r;
            op_const_value(c.node, x);
            op_const_value(cell.node, y);
            op_fold_values(run, ch.op, op_unqualified(ch.type), ch.type, x, y, r);
            op_set_const_value(c.node, r);
            op_node_free(run, cell.node);
            return;
        }
    ch.terms.push_back(cell);
}

// An ID whose type has bit 0x02 set matches nothing, not even the same symbol, so each of its
// occurrences stays in the chain.
bool same_plain_id(const op_node* a, const op_node* b) {
    return a->code == OP_ID && b->code == OP_ID && a->number == b->number && !(a->type & 0x02) && !(b->type & 0x02);
}

// Adds one term to the sorted list. `const_at` is the place of the constant, or the list's end
// when there is none; no term is inserted past it, which keeps the constant last.
void put_term(op_run& run, Chain& ch, Cell cell) {
    if (cell.node->code == OP_CONST) {
        put_constant(run, ch, cell);
        return;
    }
    std::size_t const_at = ch.terms.size();
    for (std::size_t i = 0; i < ch.terms.size(); ++i)
        if (ch.terms[i].node->code == OP_CONST) const_at = i;
    // With side effects in the chain the terms keep the order they were collected in, and equal
    // ones are neither dropped nor cancelled.
    if (ch.side_effect) {
        ch.terms.insert(ch.terms.begin() + static_cast<long>(const_at), cell);
        return;
    }
    for (std::size_t i = 0; i < ch.terms.size(); ++i) {
        const Cell& c = ch.terms[i];
        if (!same_plain_id(c.node, cell.node)) continue;
        if (ch.cls == 3 || ch.cls == 4) return;   // x & x is x
        // x ^ x and x - x cancel, so both go: the listed one is erased and the new one is not
        // added. Equal terms of the same sign are kept, and the search goes on for one of opposite
        // sign. A cancelled ID still hangs in the old tree and needs no freeing here.
        if (ch.cls == 5 || (ch.cls == 1 && c.op != cell.op)) {
            ch.terms.erase(ch.terms.begin() + static_cast<long>(i));
            return;
        }
    }
    std::size_t at = 0;
    for (; at < const_at; ++at) {
        const op_node* n = ch.terms[at].node;
        // The new term goes before the first lighter one, or before an ID with a higher symbol
        // number. Otherwise equal weights keep their order of arrival.
        if (n->weight < cell.node->weight) break;
        if (n->code == OP_ID && cell.node->code == OP_ID && n->number > cell.node->number) break;
    }
    ch.terms.insert(ch.terms.begin() + static_cast<long>(at), cell);
}

bool same_kind(const op_node* term, const op_node* parent) {
    return op_type_class(term->type) == op_type_class(parent->type) && ((term->type ^ parent->type) & 0x04) == 0;
}

// Collects the terms below `n` (a node of the chain) with the sign `sub`.
void collect(op_run& run, Chain& ch, op_node* n, bool sub, std::vector<Cell>& out);

void collect_term(op_run& run, Chain& ch, op_node* term, op_node* parent, bool sub, std::vector<Cell>& out) {
    std::uint8_t c = term->code;
    // The walk goes down only through nodes of the chain's own unqualified type; a node of another
    // type is kept whole as a term, since its operation is done in that other type.
    bool walk = op_unqualified(term->type) == op_unqualified(ch.type) &&
                ((ch.cls == 1 && (c == OP_ADD || c == OP_SUB || c == OP_MINUS)) ||
                 (ch.cls == 2 && (c == OP_MUL || product_shift(run, term) || c == OP_MINUS)) ||
                 (ch.cls >= 3 && c == ch.op));
    if (walk) {
        collect(run, ch, term, sub, out);
        return;
    }
    // A mismatch only sets the flag and collecting goes on, so the factors made so far are all in
    // the list for the caller to free.
    if (ch.cls == 1 && !same_kind(term, parent)) ch.failed = true;
    if (ch.cls == 2 && parent->code == OP_MUL && op_type_class(parent->type) != op_type_class(term->type))
        ch.failed = true;
    std::uint8_t op = ch.cls == 1 ? static_cast<std::uint8_t>(sub ? OP_SUB : OP_ADD) : ch.op;
    out.push_back({op, term, false});
}

void collect(op_run& run, Chain& ch, op_node* n, bool sub, std::vector<Cell>& out) {
    op_node* a = n->child;
    op_node* b = a ? a->next : nullptr;
    switch (n->code) {
    case OP_MINUS:
        if (ch.cls == 2) ++ch.signs;
        // In a sum MINUS flips the sign of all below it: -(a - b) gives a subtracted and b added.
        // In a product it is counted in `signs` and its operand collected as it is.
        collect_term(run, ch, a, n, ch.cls == 1 ? !sub : sub, out);
        return;
    case OP_SUB:
        collect_term(run, ch, a, n, sub, out);
        collect_term(run, ch, b, n, !sub, out);
        return;
    case OP_SL: {
        collect_term(run, ch, a, n, sub, out);
        // The count becomes the factor 1 << count.
        op_node* factor = op_const_like(run, b, ch.type, static_cast<std::int32_t>(op_bit(static_cast<int>(b->value[0]))));
        out.push_back({OP_MUL, factor, true});
        return;
    }
    default:
        collect_term(run, ch, a, n, sub, out);
        if (b) collect_term(run, ch, b, n, sub, out);
        return;
    }
}

// The identity of the chain's operator, for a list that lost every term.
std::int32_t identity(int cls) { return cls == 2 ? 1 : cls == 3 ? -1 : 0; }

} // namespace

// Merges nested shifts of one direction, (x << 2) << 3 into x << 5, starting from the topmost. The
// checks all come before the first detach, so an early return leaves the tree unchanged. Callers
// must go on with the returned node, as the one passed in may have been replaced.
op_node* op_shift_merge(op_run& run, op_node* node) {
    std::uint8_t code = node->code;
    if (code != OP_SL && code != OP_SR) return node;
    op_node* a = node->child;
    if (!a || a->code != code || (node->parent && node->parent->code == code)) return node;
    if (node->flags & NF_SIDE_EFFECT) return node;
    std::vector<op_node*> counts;
    // Walks down to the value being shifted, noting the counts from the outermost in; `inner` ends
    // on the first node that is not such a shift.
    op_node* inner = node;
    while (inner->code == code) {
        if (op_unqualified(inner->type) != op_unqualified(node->type)) return node;
        op_node* count = inner->child->next;
        if (!count || !op_integer_type(count->type)) return node;
        counts.push_back(count);
        inner = inner->child;
    }
    bool all_const = true;
    for (const op_node* c : counts) all_const = all_const && c->code == OP_CONST;
    op_node* sum = nullptr;
    if (all_const) {
        op_value total;
        for (const op_node* c : counts) {
            op_value v, r;
            op_const_value(c, v);
            op_fold_values(run, OP_ADD, T_INT, T_INT, total, v, r);
            total = r;
        }
        sum = op_const_like(run, counts.front(), T_INT, static_cast<std::int32_t>(total.w[0]));
    } else {
        for (op_node* c : counts) {
            op_node_detach(c);
            sum = sum ? op_make_like(run, c, OP_ADD, op_unqualified(c->type), sum, c) : c;
        }
    }
    // The shifted value has to leave the old chain before that chain is replaced.
    op_node_detach(inner);
    op_node* merged = op_make_like(run, node, code, node->type, inner, sum);
    merged->size = node->size;
    op_put_in_place(run, node, merged);
    return op_simplify_tree(run, merged);
}

// Works in two stages: collecting and preparing the constants leave the old tree intact, so a
// failure only has to free the fresh nodes. From the detaching on there is no way back. The result
// is the node now in place, which may not be `node`.
op_node* op_reassociate(op_run& run, op_node* node) {
    if (!op_chain_code(node->code)) return node;
    // The lists are the run's: nothing below calls back into this routine
    // while they are in use.
    Chain ch(run.chain_terms);
    ch.cls = chain_class(run, node);
    if (ch.cls == 0) return node;
    ch.type = node->type;
    ch.op = chain_operator(ch.cls, node->code);
    ch.side_effect = (node->flags & NF_SIDE_EFFECT) != 0;
    std::vector<Cell>& cells = run.chain_cells;
    cells.clear();
    ch.terms.clear();
    collect(run, ch, node, false, cells);
    if (ch.failed) {
        for (Cell& c : cells)
            if (c.fresh) op_node_free(run, c.node);
        return node;
    }
    // Constants become fresh copies: a subtracted one negated and added, a
    // negative factor negated and counted as a sign.
    for (Cell& c : cells) {
        if (c.node->code != OP_CONST) continue;
        op_value v;
        if (!op_const_value(c.node, v)) {
            ch.failed = true;
            break;
        }
        if (!c.fresh) {
            op_node* copy = op_const_like(run, c.node, ch.type, 0);
            op_set_const_value(copy, v);
            c.node = copy;
            c.fresh = true;
        }
        // The negated constant of a sum is marked as added because put_constant folds with ADD
        // whatever the cell's sign: x + 3 - 5 folds 3 and -5 to -2. A product's constant is tested
        // at the width of the chain's type.
        bool negate = (ch.cls == 1 && c.op == OP_SUB) ||
                      (ch.cls == 2 && op_signed_type(ch.type) &&
                       static_cast<std::int32_t>(op_reduce_width(run, ch.type, v.w[0])) < 0);
        if (negate) {
            op_value r;
            op_fold_values(run, OP_MINUS, op_unqualified(ch.type), ch.type, v, v, r);
            op_set_const_value(c.node, r);
            if (ch.cls == 1) c.op = OP_ADD;
            else ++ch.signs;
        }
    }
    if (ch.failed) {
        for (Cell& c : cells)
            if (c.fresh) op_node_free(run, c.node);
        return node;
    }
    for (const Cell& c : cells) put_term(run, ch, c);
    // Every term that stays leaves the old tree; the rest goes with it.
    for (const Cell& c : ch.terms)
        if (!c.fresh) op_node_detach(c.node);
    // An added term is moved to the front to save a MINUS: -a + b becomes b - a. This may be the
    // constant, so -a + 5 becomes 5 - a. If all terms are subtracted, the first gets a MINUS
    // below.
    if (!ch.terms.empty() && ch.terms.front().op == OP_SUB && !ch.side_effect) {
        for (std::size_t i = 1; i < ch.terms.size(); ++i)
            if (ch.terms[i].op != OP_SUB) {
                Cell moved = ch.terms[i];
                ch.terms.erase(ch.terms.begin() + static_cast<long>(i));
                ch.terms.insert(ch.terms.begin(), moved);
                break;
            }
    }
    std::uint8_t type = node->type;
    op_node* tree = nullptr;
    // Only sums and XOR chains can end up empty, since only they cancel terms; x ^ x becomes 0.
    if (ch.terms.empty()) {
        tree = op_const_like(run, node, type, identity(ch.cls));
    } else {
        for (const Cell& c : ch.terms) {
            if (!tree) {
                tree = c.op == OP_SUB ? op_make_like(run, node, OP_MINUS, type, c.node) : c.node;
                continue;
            }
            std::uint8_t op = ch.cls == 1 ? c.op : ch.op;
            tree = op_make_like(run, node, op, type, tree, c.node);
            tree->size = node->size;
        }
    }
    // Pairs of signs cancel: (-x) * y * -3 counts two and becomes x * y * 3, while x * y * -3
    // counts one and becomes -(x * y * 3).
    if (ch.cls == 2 && (ch.signs & 1)) {
        // The product under the sign gets its own rule here, as the node in
        // place is now the MINUS (x * -1 is -x).
        op_node* minus = op_make_like(run, node, OP_MINUS, type, tree);
        op_put_in_place(run, node, minus);
        op_rule_dispatch(run, tree);
        return minus;
    }
    return op_put_in_place(run, node, tree);
}

} // namespace opt
