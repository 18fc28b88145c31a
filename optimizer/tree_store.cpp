// The optimizer's tree store: the fixed node pool, the pool of size
// classes with its balance count, node construction and the tree-editing
// operations every optimisation step uses. Misuse of an editing operation
// is an internal error that stops the pass.
#include "optimizer/optimizer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace opt {

namespace {

// The checks below are followed directly by uses of the pointers they tested, so control must not
// come back from here.
[[noreturn]] void misuse(op_run& run, int number) {
    op_fatal(run, number);
}

// A node without a parent is left as it is, its next link included. The parent's weight and flags
// keep what the node added to them earlier; a caller that needs them exact has to compute them
// again.
void unlink_from_parent(op_node* node) {
    op_node* p = node->parent;
    if (!p) return;
    if (p->child == node) {
        p->child = node->next;
    } else {
        for (op_node* c = p->child; c; c = c->next)
            if (c->next == node) {
                c->next = node->next;
                break;
            }
    }
    node->parent = nullptr;
    node->next = nullptr;
}

// The node before `node` among its parent's children, or null.
op_node* previous_sibling(const op_node* node) {
    if (!node->parent) return nullptr;
    for (op_node* c = node->parent->child; c; c = c->next)
        if (c->next == node) return c;
    return nullptr;
}

// `new_node` takes `old_node`'s place among its parent's children; old is
// left without parent or sibling.
void take_place(op_node* old_node, op_node* new_node) {
    // old_node must have a parent. new_node's own parent and next are overwritten without being
    // unlinked, so a node that still stands in another list has to be taken out of it first, as
    // op_node_replace does.
    op_node* parent = old_node->parent;
    op_node* before = previous_sibling(old_node);
    new_node->parent = parent;
    new_node->next = old_node->next;
    if (before) before->next = new_node;
    else parent->child = new_node;
    old_node->parent = nullptr;
    old_node->next = nullptr;
}

int child_total(const op_node* node) {
    int n = 0;
    for (const op_node* c = node->child; c; c = c->next) ++n;
    return n;
}

// Flags go up one level only and are added, never cleared: ancestors further up do not learn of
// the change from here.
void propagate_flags(op_node* parent, const op_node* from, std::uint16_t mask) {
    if (parent) parent->flags = static_cast<std::uint16_t>(parent->flags | (from->flags & mask));
}

} // namespace

// ------------------------------------------------------------ node pool

int op_nodes_init(op_run& run) {
    // The array is allocated once and kept in the run, so later calls only reset it. -1 means that
    // the memory could not be had.
    if (!run.node_store) {
        run.node_store.reset(new (std::nothrow) op_node[op_node_pool_size]);
        if (!run.node_store) return -1;
    } else {
        // Storage a previous run of the process left: every node as new.
        std::fill_n(run.node_store.get(), op_node_pool_size, op_node());
    }
    run.nodes = run.node_store.get();
    op_node_free_list(run);
    return 0;
}

void op_node_free_list(op_run& run) {
    run.free_nodes = nullptr;
    if (!run.nodes) return;
    // Chained from the back, so that the first allocations hand out nodes[0], nodes[1] and so on
    // in ascending order.
    for (int i = op_node_pool_size - 1; i >= 0; --i) {
        run.nodes[i].next = run.free_nodes;
        run.free_nodes = &run.nodes[i];
    }
}

// A new node's fields, copied whole into a node taken from the free chain.
constexpr op_node blank_node{};

op_node* op_node_new(op_run& run) {
    op_node* n = run.free_nodes;
    if (!n) return nullptr;
    run.free_nodes = n->next;
    *n = blank_node;
    return n;
}

// Callers use the result without a null test, so they depend on op_abandon_function not returning
// when the pool is used up.
op_node* op_node_alloc(op_run& run) {
    op_node* n = op_node_new(run);
    if (!n) op_abandon_function(run);
    return n;
}

// Only this one node goes back, to the front of the free chain. Its next link is overwritten, so a
// caller walking a list must read next before the call.
void op_node_free(op_run& run, op_node* node) {
    if (!node) return;
    node->next = run.free_nodes;
    run.free_nodes = node;
}

// Frees the node, everything below it and also the siblings that follow it. To free a single
// subtree, detach it first so that its next is null; the replacing operations get this from
// take_place.
void op_node_free_tree(op_run& run, op_node* node) {
    while (node) {
        op_node* next = node->next;
        op_node_free_tree(run, node->child);
        op_node_free(run, node);
        node = next;
    }
}

// ------------------------------------------------------------ size classes

namespace {

// The classes stand in ascending order of size. Walking by the address of the link lets a new
// class go in at the front, middle or end alike: with classes 8 and 24, a request for 16 stops at
// the link to 24 and is put between them.
op_pool_class* find_class(op_pool& pool, std::int32_t n, bool make) {
    op_pool_class** link = &pool.classes;
    while (*link && (*link)->size < n) link = &(*link)->next;
    if (*link && (*link)->size == n) return *link;
    if (!make) return nullptr;
    op_pool_class* c = new (std::nothrow) op_pool_class();
    if (!c) return nullptr;
    c->size = n;
    c->next = *link;
    *link = c;
    return c;
}

// Gives the cells waiting in the free chains back to the heap. Each one leaves pool.blocks as
// well, or op_pool_release would free it a second time.
void release_waiting(op_pool& pool) {
    for (op_pool_class* c = pool.classes; c; c = c->next) {
        while (c->free) {
            void* cell = c->free;
            c->free = *static_cast<void**>(cell);
            pool.blocks.erase(cell);
            std::free(cell);
        }
    }
}

} // namespace

void* op_pool_alloc(op_run& run, std::int32_t n) {
    if (n <= 0) return nullptr;
    op_pool& pool = run.pool;
    op_pool_class* c = find_class(pool, n, true);
    if (!c) return nullptr;
    void* cell = c->free;
    // A freed cell stores the link of its free chain in its own first bytes, so it needs room for
    // a pointer. With eight-byte pointers a request for 2 gets 8 bytes, while the class and the
    // balance still count 2.
    std::size_t bytes = static_cast<std::size_t>(n) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(n);
    if (cell) {
        c->free = *static_cast<void**>(cell);
    } else {
        cell = std::malloc(bytes);
        if (!cell) {
            // Cells waiting in other classes cannot serve this size, so they are returned to the
            // heap before one second attempt.
            release_waiting(pool);
            cell = std::malloc(bytes);
            if (!cell) return nullptr;
        }
        pool.blocks.insert(cell);
    }
    // A reused cell still holds its chain link and old contents; callers get zeroed memory in both
    // cases.
    std::memset(cell, 0, bytes);
    pool.balance += n;
    return cell;
}

void* op_pool_alloc_or_abandon(op_run& run, std::int32_t n) {
    void* cell = op_pool_alloc(run, n);
    if (!cell) op_abandon_function(run);
    return cell;
}

// n must be the size given at allocation: it selects the chain the cell joins, and a later request
// of that size receives the cell unchecked. For a size that has no class nothing happens, and the
// balance stays as it was.
void op_pool_free(op_run& run, void* cell, std::int32_t n) {
    if (!cell) return;
    op_pool_class* c = find_class(run.pool, n, false);
    if (!c) return;
    *static_cast<void**>(cell) = c->free;
    c->free = cell;
    run.pool.balance -= n;
}

// pool.blocks holds the cells in use as well as the waiting ones, so every pointer handed out
// earlier is dead after this call.
void op_pool_release(op_pool& pool) {
    for (void* cell : pool.blocks) std::free(cell);
    pool.blocks.clear();
    while (pool.classes) {
        op_pool_class* next = pool.classes->next;
        delete pool.classes;
        pool.classes = next;
    }
    pool.balance = 0;
}

// ------------------------------------------------------------ construction

void op_node_append(op_node* parent, op_node*& last, op_node* child) {
    // The caller keeps `last`, null at the start, so that a list is built without walking it for
    // each child. The weight is summed in eight bits: 200 and 100 give 44.
    child->parent = parent;
    child->next = nullptr;
    if (last) last->next = child;
    else parent->child = child;
    last = child;
    parent->weight = static_cast<std::uint8_t>(parent->weight + child->weight);
    propagate_flags(parent, child, NF_SIDE_EFFECT | NF_VOLATILE | NF_HAS_CALL);
}

op_node* op_node_make(op_run& run, std::uint8_t code, std::uint8_t type, op_node* c1, op_node* c2, op_node* c3) {
    op_node* n = op_node_alloc(run);
    n->code = code;
    n->type = type;
    // Set before the children are appended, since op_node_append adds their flags to these.
    n->flags = op_node_own_flags(code, type);
    op_node* last = nullptr;
    for (op_node* k : {c1, c2, c3}) {
        // The first null ends the list, so a c3 behind a null c2 is not attached.
        if (!k) break;
        op_node_append(n, last, k);
    }
    return n;
}

op_node* op_node_leafless(op_run& run, std::uint8_t code, std::uint8_t type) {
    op_node* n = op_node_alloc(run);
    n->code = code;
    n->type = type;
    return n;
}

// The value is stored the way its type holds it, so that constants can later be compared word by
// word. An integer is cut to its width and extended again: 200 becomes 0xFFFFFFC8 in case 0 but
// stays 200 in case 4.
op_node* op_node_const(op_run& run, std::uint8_t type, std::int32_t value) {
    op_node* n = op_node_leafless(run, OP_CONST, type);
    std::uint8_t cls = type & 0xF8;
    std::uint32_t v = static_cast<std::uint32_t>(value);
    if (cls == 0x28) {
        sf_signed_to_single(&value, &n->value[0]);
    } else if (cls == 0x30 || cls == 0x38) {
        std::uint32_t d[2];
        sf_signed_to_double(&value, d);
        // For the value 1 this gives value[0] = 0 and value[1] = 0x3FF00000.
        n->value[0] = d[1];   // low word first
        n->value[1] = d[0];
    } else if (cls == T_POINTER) {
        // A pointer constant is an offset without a symbol, of the width
        // of an address.
        n->value[1] = op_reduce_width(run, type, v);
    } else {
        switch (type & 0x1C) {
        case 0: n->value[0] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFF))); break;
        case 4: n->value[0] = v & 0xFF; break;
        case 12: case 20: n->value[0] = v & 0xFFFF; break;
        case 8: case 16: n->value[0] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF))); break;
        default: n->value[0] = v; break;
        }
    }
    return n;
}

namespace {

op_node* copy_one(op_run& run, const op_node* from) {
    op_node* n = op_node_alloc(run);
    *n = *from;
    // The assignment above copied the source's links too; left in place, they would tie the copy
    // into the source's tree. value_rep and refs are not reset here, so a caller to whom they
    // matter clears them, as to_constant does.
    n->parent = n->child = n->next = nullptr;
    n->du = nullptr;
    n->value_chain = nullptr;
    n->scratch16 = 0;
    n->scratch8 = 0;
    return n;
}

op_node* copy_with_children(op_run& run, const op_node* from) {
    op_node* n = copy_one(run, from);
    // Linked by hand instead of through op_node_append: the copied node already carries the weight
    // and flags of its children, and appending would add the weight a second time.
    op_node* last = nullptr;
    for (const op_node* c = from->child; c; c = c->next) {
        op_node* k = copy_with_children(run, c);
        k->parent = n;
        if (last) last->next = k;
        else n->child = k;
        last = k;
    }
    return n;
}

} // namespace

// Mode 1 copies the node alone, mode 2 the node with its children and its following siblings, and
// other modes the node with its children. The copies at the top level have no parent.
op_node* op_node_copy(op_run& run, int mode, const op_node* node) {
    if (!node) return nullptr;
    if (mode == 1) return copy_one(run, node);
    op_node* first = copy_with_children(run, node);
    if (mode == 2) {
        op_node* last = first;
        for (const op_node* s = node->next; s; s = s->next) {
            last->next = copy_with_children(run, s);
            last = last->next;
        }
    }
    return first;
}

// ------------------------------------------------------------ editing

int op_node_position(op_run& run, const op_node* node) {
    if (!node) misuse(run, 4201);
    if (!node->parent) return -1;
    // Positions count from 1, as in op_node_child and op_node_insert_at.
    int k = 1;
    for (const op_node* c = node->parent->child; c; c = c->next, ++k)
        if (c == node) return k;
    return -1;
}

// `list` may be a chain of siblings, which goes in whole. k runs from 1 to one past the last
// child: with two children, 3 appends and 4 is an error. Weight and flags of the parent are not
// updated; op_store_to_temp calls op_node_refresh for that.
void op_node_insert_at(op_run& run, op_node* parent, op_node* list, int k) {
    if (!parent || !list || k <= 0) misuse(run, 4202);
    if (k > child_total(parent) + 1) misuse(run, 4203);
    op_node* last = list;
    for (op_node* n = list;; n = n->next) {
        n->parent = parent;
        last = n;
        if (!n->next) break;
    }
    if (k == 1) {
        last->next = parent->child;
        parent->child = list;
        return;
    }
    op_node* before = op_node_child(parent, k - 1);
    last->next = before->next;
    before->next = list;
}

// The old child is freed with all below it, so `node` must not be part of that subtree.
void op_node_replace_at(op_run& run, op_node* parent, op_node* node, int k) {
    if (!parent || !node || k <= 0) misuse(run, 4204);
    op_node* old_node = op_node_child(parent, k);
    if (!old_node) misuse(run, 4205);
    take_place(old_node, node);
    op_node_free_tree(run, old_node);
}

// old_node stays allocated and belongs to the caller, who may retire it while value chains still
// name it.
void op_node_replace(op_run& run, op_node* old_node, op_node* new_node) {
    if (!old_node || !new_node || !old_node->parent) misuse(run, 4207);
    if (old_node == new_node) return;
    op_node* parent = old_node->parent;
    // new_node may come from below old_node, as when an operand takes the place of its operator.
    // Taking it out first keeps it from being freed later with the old tree.
    if (new_node->parent) unlink_from_parent(new_node);
    take_place(old_node, new_node);
    propagate_flags(parent, new_node, NF_SIDE_EFFECT | NF_VOLATILE);
    // Whether a value is used depends on the place in the tree, not on the node, so this flag
    // comes from the node that stood there.
    new_node->flags = static_cast<std::uint16_t>((new_node->flags & ~NF_USED) | (old_node->flags & NF_USED));
}

void op_node_replace_free(op_run& run, op_node* old_node, op_node* new_node) {
    if (!old_node || !new_node || !old_node->parent) misuse(run, 4206);
    // Without this return the node would be freed while still in the tree.
    if (old_node == new_node) return;
    op_node_replace(run, old_node, new_node);
    op_node_free_tree(run, old_node);
}

void op_node_insert_before(op_run& run, op_node* old_node, op_node* new_node) {
    if (!old_node || !new_node || !old_node->parent) misuse(run, 4208);
    op_node* parent = old_node->parent;
    op_node* before = previous_sibling(old_node);
    new_node->parent = parent;
    new_node->next = old_node;
    if (before) before->next = new_node;
    else parent->child = new_node;
    propagate_flags(parent, new_node, NF_SIDE_EFFECT | NF_VOLATILE | NF_HAS_CALL);
    op_value_used(new_node);
}

// Puts new_node between old_node and its parent. old_node becomes the only child, so new_node
// should come without children of its own; further operands are inserted afterwards.
void op_node_substitute(op_run& run, op_node* old_node, op_node* new_node) {
    if (!old_node || !new_node || !old_node->parent) misuse(run, 4209);
    op_node* parent = old_node->parent;
    take_place(old_node, new_node);
    old_node->parent = new_node;
    new_node->child = old_node;
    new_node->weight = static_cast<std::uint8_t>(new_node->weight + old_node->weight);
    new_node->flags = static_cast<std::uint16_t>(new_node->flags | (old_node->flags & (NF_USED | NF_HAS_CALL)));
    propagate_flags(parent, new_node, NF_SIDE_EFFECT | NF_VOLATILE);
    op_value_used(old_node);
}

// Works on a chain without a parent too; new_node then has none either. Flags are not passed up.
void op_node_insert_after(op_run& run, op_node* node, op_node* new_node) {
    if (!node || !new_node) misuse(run, 4210);
    new_node->parent = node->parent;
    new_node->next = node->next;
    node->next = new_node;
}

op_node* op_node_last_child(op_run& run, op_node* node) {
    if (!node) misuse(run, 4211);
    op_node* c = node->child;
    while (c && c->next) c = c->next;
    return c;
}

op_node* op_node_child(const op_node* node, int k) {
    if (!node || k <= 0) return nullptr;
    op_node* c = node->child;
    while (c && --k > 0) c = c->next;
    return c;
}

// Only the child itself returns to the pool; nodes below it are not freed with it.
void op_node_unlink_child(op_run& run, op_node* node, int k) {
    if (!node || k <= 0) misuse(run, 4212);
    op_node* c = op_node_child(node, k);
    if (!c) misuse(run, 4213);
    unlink_from_parent(c);
    op_node_free(run, c);
}

void op_node_detach(op_node* node) {
    if (node) unlink_from_parent(node);
}

// Swaps exactly two children; with none, one or more than two it changes nothing and returns -1.
int op_node_swap(op_node* node) {
    if (!node || !node->child || !node->child->next || node->child->next->next) return -1;
    op_node* a = node->child;
    op_node* b = a->next;
    b->next = a;
    a->next = nullptr;
    node->child = b;
    return 0;
}

// Judges this node alone. A caller that asks about a whole tree has to walk it, as plain_tree
// does.
int op_has_side_effect(const op_node* node, bool volatile_too) {
    if (!node) return 0;
    std::uint8_t c = node->code;
    if (c == OP_CALL || (c >= OP_PRI && c <= OP_POD && c != 58 && c != 59) || (c >= OP_A_ADD && c <= OP_ASSIGN))
        return 1;
    if (volatile_too && (node->type & 0x02)) return 1;
    return 0;
}

// Returns 0 for a match and 1 for a difference. A node with a side effect does not even match
// itself, since evaluating it twice is not the same as once. Siblings of the two roots are not
// compared.
int op_tree_equal(const op_node* a, const op_node* b, bool volatile_too) {
    while (a && b) {
        if (a->code != b->code || op_has_side_effect(a, volatile_too) || a->bit_offset != b->bit_offset ||
            a->bit_width != b->bit_width || a->type != b->type || a->number != b->number ||
            a->value[0] != b->value[0] || a->value[1] != b->value[1] || a->value[2] != b->value[2])
            return 1;
        const op_node* a2 = a->child ? a->child->next : nullptr;
        const op_node* b2 = b->child ? b->child->next : nullptr;
        if (a2 && b2 && op_tree_equal(a2, b2, volatile_too) != 0) return 1;
        a = a->child;
        b = b->child;
    }
    return 0;
}

// ------------------------------------------------------------ bits

std::uint32_t op_bit(int k) { return k >= 0 && k <= 31 ? (std::uint32_t(1) << k) : 0; }

// The result counts from 1, unlike the argument of op_bit: 8 gives 4. Zero and values with several
// bits give 0; v & (v - 1) clears the lowest set bit, so it is zero just for a single bit.
int op_single_bit(std::uint32_t v, bool is_signed) {
    if (v == 0 || (v & (v - 1)) != 0) return 0;
    int pos = 1;
    while (!(v & 1)) {
        v >>= 1;
        ++pos;
    }
    // As a signed value, bit 31 alone is a negative number, not a positive power of two.
    if (pos == 32 && is_signed) return 0;
    return pos;
}

} // namespace opt
