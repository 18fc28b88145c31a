// Value numbering per block: every expression node of a block gets the
// number of the value it computes, nodes of equal value are chained behind
// a representative, and each variable's leaf knows the node that holds its
// current value. On these numbers rest local constant propagation, common
// subexpressions evaluated once into a temporary, the forwarding of a
// stored member constant, and the definition and use numbers of data flow.
#include "optimizer/regalloc.h"

#include <algorithm>

namespace opt {

// Looks at n, the siblings after it and everything below them, so passing a node's first child
// tests all its operands.
bool op_marked_tree(op_run& run, const op_node* n) {
    for (; n; n = n->next) {
        if (n->code == OP_ID && n->number > 0 && op_sym_checked(run, static_cast<std::uint16_t>(n->number)).mark)
            return true;
        if (op_marked_tree(run, n->child)) return true;
    }
    return false;
}

// Tells which operators are worth a temporary. A cast counts when it starts from a floating type,
// or when it goes from one integer class to a higher one; a narrowing integer cast is simply done
// again.
bool op_cse_code(const op_node* n) {
    switch (n->code) {
    case OP_CAST: {
        const op_node* a = n->child;
        if (!a) return false;
        if (op_floating_type(a->type)) return true;
        return op_integer_type(a->type) && op_integer_type(n->type) && op_type_class(a->type) < op_type_class(n->type);
    }
    case OP_PLUS: case OP_MINUS: case OP_ASTER: case OP_CMPL: case OP_QUALIFY: case OP_ADD: case OP_SUB: case OP_MUL:
    case OP_DIV: case OP_MOD: case OP_SL: case OP_SR: case OP_B_AND: case OP_B_XOR: case OP_B_OR:
        return true;
    default: return false;
    }
}

// Turns n into ASSIGN(temp, n), which stands where n stood and still yields its value to the
// parent. n must have a parent, or op_node_substitute stops the pass. The caller has to use the
// returned node wherever it held n.
op_node* op_store_to_temp(op_run& run, op_node* n, op_node* temp, std::uint8_t type) {
    op_node* store = op_make_like(run, n, OP_ASSIGN, type);
    op_node_substitute(run, n, store);
    op_node_insert_at(run, store, temp, 1);
    // op_node_insert_at leaves the weight and flags alone, so they are worked out again with both
    // operands in place.
    op_node_refresh(store);
    op_value_used(n);
    return store;
}

// Puts a fresh read of temp in m's place, with m's source position. m is not freed: it may still
// be a link in a value chain, so the caller retires it.
op_node* op_read_temp(op_run& run, op_node* m, const op_node* temp) {
    op_node* use = op_node_copy(run, 1, temp);
    use->file = m->file;
    use->line = m->line;
    use->list = m->list;
    op_node_replace(run, m, use);
    return use;
}

namespace {

// A fault seeded on purpose for the test of the differential check: values
// read from memory survive a call.
constexpr std::uint32_t opt_keep_values_over_calls = 0x00000200;

// Operator attributes of the node codes.
constexpr std::uint8_t A_CONST = 0x01, A_ID = 0x02, A_UNARY = 0x04, A_COMMUTATIVE = 0x08, A_MEMORY = 0x10,
                       A_ASSIGN = 0x20, A_CALL = 0x40, A_CONDITIONAL = 0x80;

// A_UNARY also covers SUB, DIV, MOD and the shifts. Both operator groups are numbered by
// number_operator; the difference is that same_operation tries swapped operands for A_COMMUTATIVE
// alone.
constexpr std::uint8_t attribute_of_code(std::uint8_t c) {
    switch (c) {
    case OP_CONST: return A_CONST;
    case OP_ID: return A_ID;
    case OP_CAST: case OP_PLUS: case OP_MINUS: case OP_NOT: case OP_CMPL: case OP_SUB: case OP_DIV: case OP_MOD:
    case OP_SL: case OP_SR:
        return A_UNARY;
    case OP_ADD: case OP_MUL: case OP_B_AND: case OP_B_XOR: case OP_B_OR: return A_COMMUTATIVE;
    case OP_ASTER: case OP_QUALIFY: case OP_B_QUALIF: return A_MEMORY;
    case OP_CALL: return A_CALL;
    case OP_AND: case OP_OR: case OP_COND: return A_CONDITIONAL;
    default: break;
    }
    if ((c >= OP_PRI && c <= OP_POD) || (c >= OP_A_ADD && c <= OP_ASSIGN)) return A_ASSIGN;
    return 0;
}

// Filled at compile time with an entry for each of the 256 codes, so a lookup needs no range
// check.
struct attribute_table {
    std::uint8_t of[256] = {};
    constexpr attribute_table() {
        for (int c = 0; c < 256; ++c) of[c] = attribute_of_code(static_cast<std::uint8_t>(c));
    }
};
constexpr attribute_table attributes;

std::uint8_t attribute(std::uint8_t c) { return attributes.of[c]; }

bool assignment(const op_node* n) { return n && (attribute(n->code) & A_ASSIGN); }

bool structure_class(std::uint8_t t) { return op_type_class(t) == 0x60 || op_type_class(t) == 0x68; }
bool function_class(std::uint8_t t) { return op_type_class(t) == 0x48 || op_type_class(t) == 0xA0; }
bool scalar_type(std::uint8_t t) { return op_integer_type(t) || op_floating_type(t) || op_pointer_type(t); }
bool aggregate_class(std::uint8_t t) { return op_aggregate(t); }

// Per-block tables of the numbering, emptied for each block (their room
// is kept from block to block); a bit per bucket marks those that may
// hold entries.
struct dag_state {
    op_block* block = nullptr;
    // The last number given out in this block. Numbers start at 1, because position 0 means that a
    // node has no known value.
    int values = 0;
    std::vector<op_node*> constants[16];
    std::vector<op_node*> operators[16];
    std::uint32_t constants_used = 0, operators_used = 0;
    // Loads through pointers and members, searched one by one. A store or a call that may change
    // them empties the list.
    std::vector<op_node*> memory;
    std::vector<int> defined;      // leaves with a current value node
    // How many operands that may not be evaluated enclose the current node; above zero no new
    // constant, operator or memory value is entered, since code outside could not rely on it.
    int conditional = 0;

    // Only buckets whose bit is set are cleared, which spares small blocks a walk over all 32
    // vectors.
    void start(op_block* b) {
        block = b;
        values = 0;
        for (int k = 0; k < 16; ++k) {
            if (constants_used & (1u << k)) constants[k].clear();
            if (operators_used & (1u << k)) operators[k].clear();
        }
        constants_used = operators_used = 0;
        memory.clear();
        defined.clear();
        conditional = 0;
    }
};

// Leaf 0 means no leaf. The pointer goes into run.leaves and holds only as long as that vector
// does not grow.
op_leaf* leaf_of(op_run& run, const op_node* id) {
    if (!id || id->code != OP_ID || id->leaf == 0 || id->leaf >= run.leaves.size()) return nullptr;
    return &run.leaves[id->leaf];
}

op_node* chain_end(op_node* n) {
    while (n->value_chain) n = n->value_chain;
    return n;
}

// The node represents itself, and refs counts it, so refs of 2 means one repetition.
void new_value(dag_state& st, op_node* n) {
    n->position = static_cast<std::uint16_t>(++st.values);
    n->value_rep = n;
    n->refs = 1;
}

// r must be a representative. n goes to the end of its chain, which keeps the chain in the order
// of numbering: kill_memory and dag_block rely on the last link being the last node of the value.
void join(dag_state& st, op_node* n, op_node* r) {
    n->value_rep = r;
    chain_end(r)->value_chain = n;
    n->value_chain = nullptr;
    n->refs = 0;
    // number_assignment leaves position 0 on OP_POI and OP_POD, so a read that joins one of them
    // needs a number of its own.
    n->position = r->position ? r->position : static_cast<std::uint16_t>(++st.values);
    if (!structure_class(r->type)) ++r->refs;
}

// Kind 1 is a read, kind 2 a definition. Records of earlier numberings are used again up to
// du_count, and each lies in its own allocation, so pointers held by nodes survive the growth of
// the vector.
void make_du(op_run& run, op_node* n, int kind) {
    if (run.du_count == run.du_records.size()) run.du_records.push_back(std::make_unique<op_du>());
    op_du* d = run.du_records[run.du_count++].get();
    d->links.clear();
    d->count = 0;
    d->block = 0;
    d->kind = kind;
    d->node = n;
    d->number = static_cast<int>(run.du_count);
    n->du = d;
}

void record_use(op_run& run, dag_state& st, op_node* id, op_leaf& leaf) {
    if (function_class(id->type) || structure_class(id->type) || op_array_type(id->type)) return;
    if (leaf.flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED)) return;
    // Only values that enter the block from outside count as uses. In x = 1; y = x the second x is
    // represented by the assignment and is not recorded.
    if (assignment(id->value_rep)) return;
    // The number is a bit index into sets of fixed size, so the function is given up before a bit
    // would fall outside them.
    if (run.use_count >= op_use_limit) op_abandon_function(run);
    int u = run.use_count++;
    op_set_bit(st.block->use, u);
    if (leaf.uses.empty()) leaf.uses.assign(op_use_words, 0);
    op_set_bit(leaf.uses.data(), u);
    if (run.option & opt_def_trace) std::printf(" set block use %08x use no %d\n", st.block->number, u);
}

// dag_block calls this for the assignment that holds a variable's value at the end of the block,
// so earlier stores to the same variable get no definition number.
void record_definition(op_run& run, dag_state& st, op_node* n) {
    op_node* t = n->child;
    op_leaf* leaf = leaf_of(run, t);
    if (!leaf || !scalar_type(t->type) || (t->type & 0x02) || (leaf->flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED)))
        return;
    if (run.def_count >= op_def_limit) op_abandon_function(run);
    int d = run.def_count++;
    op_set_bit(st.block->gen, d);
    if (leaf->defs.empty()) leaf->defs.assign(op_def_words, 0);
    op_set_bit(leaf->defs.data(), d);
    // def_nodes grows in step with def_count, so def_nodes[d] is the node of definition d.
    run.def_nodes.push_back(n);
    if (run.option & opt_def_trace) std::printf(" set block gen %08x def no %d\n", st.block->number, d);
}

// The values that memory may change: stored variables, structures.
void kill_memory(op_run& run, dag_state& st) {
    // Compacts st.defined in place: leaves that keep their value move forward, the others lose it.
    // The next read of a dropped variable then joins nothing from before the store or call.
    std::size_t kept = 0;
    for (int l : st.defined) {
        op_leaf& leaf = run.leaves[static_cast<std::size_t>(l)];
        bool memory = leaf.symbol > 0 && leaf.node && ((leaf.flags & (LF_STATIC | LF_LISTED)) || structure_class(leaf.node->type));
        if (memory) {
            std::uint8_t t = op_sym_checked(run, static_cast<std::uint16_t>(leaf.symbol)).type;
            if (function_class(t) || op_array_type(t)) memory = false;
        }
        if (!memory) {
            st.defined[kept++] = l;
            continue;
        }
        // Marks the last node in the chain, so the old value's life ends there.
        chain_end(leaf.node)->flags |= NF_VALUE_END | NF_VALUE_KILLED;
        leaf.node = nullptr;
    }
    st.defined.resize(kept);
    st.memory.clear();
}

// Equal constants have equal sums and so meet in one bucket. The remainder of a negative sum is
// negative in C++: -18 leaves -2, which becomes bucket 2.
std::size_t const_bucket(const op_node* n) {
    std::int32_t sum = static_cast<std::int32_t>(n->value[0] + n->value[1] + n->value[2]);
    std::int32_t r = sum % 16;
    return static_cast<std::size_t>(r < 0 ? -r : r);
}

// The shift drops the two lowest type bits, so a constant with a qualifier equals the same one
// without, while any difference in the other bits keeps them apart.
bool same_const(const op_node* a, const op_node* b) {
    return (a->type >> 2) == (b->type >> 2) && a->value[0] == b->value[0] && a->value[1] == b->value[1] &&
           a->value[2] == b->value[2];
}

void number_const(dag_state& st, op_node* n) {
    const std::size_t k = const_bucket(n);
    std::vector<op_node*>& bucket = st.constants[k];
    for (op_node* r : bucket)
        if (same_const(r, n)) {
            join(st, n, r);
            return;
        }
    // Joining an earlier constant is allowed here, but a new one stays at position 0, out of reach
    // of code after the conditional part.
    if (st.conditional != 0) return;
    new_value(st, n);
    bucket.push_back(n);
    st.constants_used |= 1u << k;
}

bool target_of_assignment(const op_node* n) { return n->parent && assignment(n->parent) && n->parent->child == n; }

// Gives a read of a variable the number of the value it holds now. Targets are left to
// number_assignment. Address operands, volatile variables and LF_CONDITIONAL leaves keep position
// 0, which also keeps every operator above them unnumbered.
void number_id(op_run& run, dag_state& st, op_node* n) {
    op_leaf* leaf = leaf_of(run, n);
    if (!leaf || (n->parent && n->parent->code == OP_AMPER) || (n->type & 0x02) || (leaf->flags & LF_CONDITIONAL))
        return;
    if (target_of_assignment(n)) return;
    bool flagged = (leaf->flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED)) != 0;
    bool chained = function_class(n->type) || aggregate_class(n->type);
    if (leaf->node) {
        op_node* r = leaf->node->value_rep ? leaf->node->value_rep : leaf->node;
        join(st, n, r);
        if (assignment(r) && !chained && !flagged) make_du(run, n, 1);
    } else if (scalar_type(n->type) && !flagged) {
        // The first read in the block stands for the value the variable had on entry; later reads
        // join it until a store replaces leaf->node.
        new_value(st, n);
        leaf->node = n;
        st.defined.push_back(n->leaf);
        make_du(run, n, 1);
    } else if (st.conditional == 0) {
        // A number is given but leaf->node is not set, so the next read does not join this one.
        new_value(st, n);
    }
    // Must come after the numbering, since record_use looks at value_rep to see whether the value
    // was stored in this block.
    record_use(run, st, n, *leaf);
    // Leftovers of an earlier numbering; kill_memory, number_assignment and dag_block set them
    // again.
    n->flags = static_cast<std::uint16_t>(n->flags & ~(NF_VALUE_END | NF_VALUE_KILLED));
}

std::size_t operator_bucket(const op_node* n) {
    const op_node* a = n->child;
    const op_node* b = a ? a->next : nullptr;
    // The sum does not depend on operand order, so a + b and b + a land in the same bucket, where
    // same_operation can find them equal.
    std::int32_t sum = n->code + (a ? a->position : 0) + (b ? b->position : 0);
    std::int32_t r = sum % 16;
    return static_cast<std::size_t>(r < 0 ? -r : r);
}

// Signedness: the type's class and its unsigned bit.
std::uint8_t signed_class(std::uint8_t type) { return static_cast<std::uint8_t>(type >> 2); }

// Two conversions of one value give one value only when their operands
// have one signedness: a widening extends by it ((long)(signed char)k and
// (unsigned long)(unsigned char)k differ, while the two byte casts of k
// are one value); a conversion to or from a floating type converts by its
// result's signedness as well.
bool same_conversion(const op_node* m, const op_node* n) {
    if (signed_class(m->child->type) != signed_class(n->child->type)) return false;
    if (!op_floating_type(n->type) && !op_floating_type(n->child->type)) return true;
    return signed_class(m->type) == signed_class(n->type);
}

// Operands are compared by number, not by shape. Signedness of the result is ignored here, which
// is why eliminate has to restore a later node's own type.
bool same_operation(const op_node* m, const op_node* n) {
    if (m->code != n->code || op_type_class(m->type) != op_type_class(n->type)) return false;
    const op_node* ma = m->child;
    const op_node* na = n->child;
    const op_node* mb = ma ? ma->next : nullptr;
    const op_node* nb = na ? na->next : nullptr;
    if (!ma || !na || (mb == nullptr) != (nb == nullptr)) return false;
    if (n->code == OP_CAST && !same_conversion(m, n)) return false;
    if (!mb) return ma->position == na->position;
    if (ma->position == na->position && mb->position == nb->position) return true;
    // With a numbered 1 and b numbered 2, a + b has (1, 2) and b + a has (2, 1); the crossed test
    // joins them. a - b and b - a stay apart.
    return (attribute(n->code) & A_COMMUTATIVE) && ma->position == nb->position && mb->position == na->position;
}

// Inside the second or third operand of AND, OR or COND an operation is
// not numbered at all, so that it is never shared with code outside.
void number_operator(dag_state& st, op_node* n) {
    if (st.conditional != 0) return;
    // An operand without a number, such as a call or a volatile read, could differ each time, so
    // the operator gets none either, and the same follows for those above it.
    for (const op_node* c = n->child; c; c = c->next)
        if (c->position == 0) return;
    const std::size_t k = operator_bucket(n);
    std::vector<op_node*>& bucket = st.operators[k];
    for (op_node* m : bucket)
        if (same_operation(m, n)) {
            join(st, n, m);
            return;
        }
    new_value(st, n);
    bucket.push_back(n);
    st.operators_used |= 1u << k;
}

// Equal addresses suffice for OP_ASTER. A member must also agree in its value words, and an
// OP_B_QUALIF in bit offset and width too.
bool same_access(const op_node* m, const op_node* n) {
    if (m->code != n->code || op_type_class(m->type) != op_type_class(n->type)) return false;
    if (m->child->position != n->child->position) return false;
    if (n->code == OP_ASTER) return true;
    if (m->value[0] != n->value[0] || m->value[1] != n->value[1] || m->value[2] != n->value[2]) return false;
    return n->code != OP_B_QUALIF || (m->bit_offset == n->bit_offset && m->bit_width == n->bit_width);
}

void number_memory(dag_state& st, op_node* n) {
    if ((n->parent && n->parent->code == OP_AMPER) || (n->type & 0x02) || target_of_assignment(n)) return;
    if (!n->child || n->child->position == 0) return;
    // An entry found here is still current, because the stores and calls that may change memory
    // empty the list.
    for (op_node* m : st.memory)
        if (same_access(m, n)) {
            join(st, n, m);
            return;
        }
    if (st.conditional != 0) return;
    new_value(st, n);
    st.memory.push_back(n);
}

// On CPU codes 0 and 1 a four-byte parameter is stored in two halves, so a
// store to it reads its old value as well.
bool stored_in_halves(op_run& run, const op_node* t) {
    if (run.cpu > 1 || t->code != OP_ID || t->number <= 0) return false;
    std::uint8_t kind = op_sym_checked(run, static_cast<std::uint16_t>(t->number)).kind;
    return (kind == 7 || kind == 8) && op_ra_size(run, t->type) == 4;
}

// Makes n the holder of the variable's value. The operands are already numbered, so in x = x + 1
// the right-hand x has joined the old value before leaf->node changes.
void number_assignment(op_run& run, dag_state& st, op_node* n) {
    op_node* t = n->child;
    op_leaf* leaf = leaf_of(run, t);
    if (!leaf || (t->type & 0x02) || (leaf->flags & LF_CONDITIONAL)) {
        // A store through a pointer or into a member may hit variables as well, so their values go
        // too; a store to a named variable of the other kinds only drops the remembered loads.
        if (t->code == OP_ASTER || t->code == OP_QUALIFY || t->code == OP_B_QUALIF) kill_memory(run, st);
        else if (leaf && (aggregate_class(t->type) || (leaf->flags & (LF_STATIC | LF_LISTED)))) st.memory.clear();
        return;
    }
    bool flagged = (leaf->flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED)) != 0;
    bool aggregate = aggregate_class(t->type) || function_class(t->type);
    op_node* before = leaf->node;
    if (n->code == OP_ASSIGN && !stored_in_halves(run, t)) {
        if (before) chain_end(before)->flags |= NF_VALUE_END | NF_VALUE_KILLED;
        else st.defined.push_back(t->leaf);
    } else {
        // The target is read as well.
        if (before) {
            // A compound assignment reads its target first, so the target joins the old value, or
            // starts one if this is the variable's first appearance in the block.
            join(st, t, before->value_rep ? before->value_rep : before);
        } else {
            new_value(st, t);
            st.defined.push_back(t->leaf);
            if (!aggregate && !flagged) make_du(run, t, 1);
        }
        // The old value is read here for the last time, just before the store replaces it.
        t->flags |= NF_VALUE_END | NF_VALUE_KILLED;
        record_use(run, st, t, *leaf);
    }
    n->value_rep = n;
    n->refs = 0;
    // The value of an OP_POI or OP_POD expression is not the one left in the variable, so it gets
    // no number. Other stores get a fresh one instead of their source's: after x = y, reads of x
    // and of y have different numbers.
    n->position = (n->code == OP_POI || n->code == OP_POD) ? 0 : static_cast<std::uint16_t>(++st.values);
    leaf->node = n;
    if (aggregate || (leaf->flags & (LF_STATIC | LF_LISTED))) {
        st.memory.clear();
    } else {
        make_du(run, n, 2);
        // The value before was itself stored in this block, so this store replaces it within the
        // block.
        if (assignment(before)) n->flags |= NF_REDEFINED;
    }
}

// Clears the fields of the last numbering, then numbers the operands before the node, because
// operators and loads are looked up by the positions of their operands.
void number_node(op_run& run, dag_state& st, op_node* n) {
    n->position = 0;
    n->value_rep = nullptr;
    n->value_chain = nullptr;
    n->refs = 0;
    n->du = nullptr;
    std::uint8_t a = attribute(n->code);
    if (a & A_CONDITIONAL) {
        op_node* c = n->child;
        if (!c) return;
        // The first operand of AND, OR and COND is evaluated in any case, so it is numbered as
        // ordinary code. The node itself keeps position 0.
        number_node(run, st, c);
        ++st.conditional;
        for (c = c->next; c; c = c->next) number_node(run, st, c);
        --st.conditional;
        return;
    }
    for (op_node* c = n->child; c; c = c->next) number_node(run, st, c);
    // An OP_ASTER of an aggregate type goes to the operator table, not to the memory list, so a
    // store or a call does not make it forgotten.
    if (a & A_CONST) number_const(st, n);
    else if (a & A_ID) number_id(run, st, n);
    else if ((a & (A_UNARY | A_COMMUTATIVE)) || (n->code == OP_ASTER && aggregate_class(n->type))) number_operator(st, n);
    else if (a & A_MEMORY) number_memory(st, n);
    else if (a & A_ASSIGN) number_assignment(run, st, n);
    else if ((a & A_CALL) && !(run.option & opt_keep_values_over_calls)) kill_memory(run, st);
}

// Prints one row per node, parent first, in the columns that dag_block heads.
void trace_tree(op_run& run, const op_node* n) {
    const op_du* du = static_cast<const op_du*>(n->du);
    std::printf(" %8X %8d %8X %8X %8X %8d %s\n", static_cast<unsigned>(op_node_number(run, n)), n->position,
                static_cast<unsigned>(op_node_number(run, n->value_rep)), static_cast<unsigned>(op_node_number(run, n->value_chain)),
                static_cast<unsigned>(n->refs), du ? du->number : 0, op_node_name(n->code));
    for (const op_node* c = n->child; c; c = c->next) trace_tree(run, c);
}

// ------------------------------------------------------------ constant propagation


// The constant an ID is known to hold in its block, or null.
const op_node* known_constant(op_run& run, const op_node* id) {
    if (id->code != OP_ID) return nullptr;
    const op_node* r = id->value_rep;
    if (!r) return nullptr;
    // A variable read first in its block holds what its one reaching
    // definition stored.
    if (r->code == OP_ID) r = op_single_reaching(r);
    if (!r) return nullptr;
    const op_node* k = nullptr;
    if (r->code == OP_ASSIGN && r->child && r->child->next && r->child->next->code == OP_CONST) k = r->child->next;
    else if (r->code == OP_CONST) k = r;
    // The constant must agree in class and signedness, as putting it in place of the ID applies no
    // conversion.
    if (!k || (k->type & 0xFC) != (id->type & 0xFC)) return nullptr;
    std::uint8_t cls = op_type_class(id->type);
    bool wide = run.cpu == 3 || run.cpu == 5;
    // Pointers count as wide on CPU codes 3 and 5. Longs and wide pointers are replaced only from
    // code 2 up, and floating constants not at all.
    bool narrow = cls == T_CHAR || cls == T_SHORT || cls == T_INT || (cls == T_POINTER && !wide);
    bool long_ok = (cls == T_LONG || (cls == T_POINTER && wide)) && run.cpu >= 2;
    if (!narrow && !long_ok) return nullptr;
    if (id->number > 0 && op_sym_checked(run, static_cast<std::uint16_t>(id->number)).mark) return nullptr;
    return k;
}

bool small_constant(const op_node* k) {
    op_value v;
    if (!op_const_value(k, v)) return false;
    std::int32_t x = static_cast<std::int32_t>(v.w[0]);
    // Below T_LONG an unsigned value is taken as 16 bits: 0xFFFF counts as 65535 and does not fit,
    // while a signed -1 does.
    if (op_type_class(k->type) < T_LONG) x = op_unsigned_type(k->type) ? std::int32_t(v.w[0] & 0xFFFF) : x;
    return x >= -0x8000 && x <= 0x7FFF;
}

// Whether operand k of `n` may become the constant `c`.
bool accepts(const op_run& run, const op_node* n, int k, const op_node* c) {
    // First decides by operand position: x - 5 may take the constant, 5 - x may not have its left
    // side replaced, and a division takes one only as an unsigned divisor. What is left depends on
    // type, CPU and size of the constant.
    std::uint8_t code = n->code;
    bool position_ok;
    switch (code) {
    case OP_NOT: case OP_CMPL: position_ok = k == 1; break;
    case OP_ADD: case OP_MUL: case OP_B_AND: case OP_B_XOR: case OP_B_OR: case OP_EQ: case OP_NE: case OP_LT:
    case OP_LE: case OP_GT: case OP_GE:
        position_ok = true;
        break;
    case OP_SUB: case OP_SL: case OP_SR: case OP_A_ADD: case OP_A_SUB: case OP_A_MUL: case OP_A_SL: case OP_A_SR:
    case OP_A_AND: case OP_A_XOR: case OP_A_OR: case OP_ASSIGN:
        position_ok = k == 2;
        break;
    case OP_DIV: case OP_A_DIV: position_ok = k == 2 && op_unsigned_type(n->type); break;
    default: position_ok = false; break;
    }
    if (!position_ok) return false;
    if (op_floating_type(n->type) && !((code >= OP_CAST && code <= OP_CMPL) || (code >= OP_ASSIGN && code <= OP_OR)))
        return false;
    std::uint8_t cls = op_type_class(n->type);
    if (code == OP_MUL || code == OP_A_MUL || code == OP_DIV || code == OP_A_DIV)
        return cls == T_CHAR || cls == T_SHORT || cls == T_INT || (cls == T_LONG && run.cpu >= 2);
    if (code == OP_SL || code == OP_SR || code == OP_A_SL || code == OP_A_SR) return true;
    if (code == OP_NOT || code == OP_CMPL) return true;
    // The remaining operators take constants between -0x8000 and 0x7FFF, and only in types below
    // T_LONG.
    return small_constant(c) && op_type_class(n->type) < T_LONG;
}

bool folded_code(std::uint8_t c) { return (c >= 32 && c <= 45) || (c >= 64 && c <= 78) || (c >= 96 && c <= 105); }

op_node* to_constant(op_run& run, op_node* id, const op_node* k) {
    run.numbering_kept = false;
    op_node* copy = op_node_copy(run, 0, k);
    // op_node_copy leaves these as in the source; the copy must not pass for a member of the
    // source's value chain.
    copy->value_rep = nullptr;
    copy->refs = 0;
    op_node_replace(run, id, copy);
    // Retired instead of freed: id may be a link in a chain that eliminate has still to walk.
    op_retire(run, id);
    return copy;
}

op_node* propagate(op_run& run, op_node* n) {
    // The recursive call may have replaced the child, so the walk goes on from the node it
    // returns; the old one has lost its next link.
    for (op_node* c = n->child; c;) {
        op_node* now = propagate(run, c);
        c = now->next;
    }
    int k = 1;
    for (op_node* c = n->child; c; c = c->next, ++k) {
        const op_node* known = c->code == OP_ID ? known_constant(run, c) : nullptr;
        if (known && accepts(run, n, k, known)) c = to_constant(run, c, known);
    }
    if (n->code == OP_ID && n->parent) {
        std::uint8_t pc = n->parent->code;
        // A bare variable as a condition has no operator above it that could accept a constant.
        // The condition is operand 1 of IF, 2 of WHILE and DO, and 4 of FOR.
        int at = op_node_position(run, n);
        bool condition = (pc == OP_IF && at == 1) || ((pc == OP_WHILE || pc == OP_DO) && at == 2) || (pc == OP_FOR && at == 4);
        const op_node* known = condition ? known_constant(run, n) : nullptr;
        if (known) return to_constant(run, n, known);
    }
    // Runs after the operands have been replaced and folded, so a constant made here can in turn
    // let the parent fold.
    if (folded_code(n->code) && n->child) {
        bool all = true;
        for (const op_node* c = n->child; c; c = c->next)
            if (c->code != OP_CONST) all = false;
        if (all) {
            run.numbering_kept = false;
            n = op_fold_constants(run, n);
            if (run.warning_bits) op_report_simplifier_warnings(run, n);
        }
    }
    return n;
}

// ------------------------------------------------------------ common subexpressions

bool attached(const op_node* n, const op_node* root) {
    // A node whose parents lead to neither root nor a statement code was cut out with a larger
    // expression replaced earlier, and must not be edited again.
    for (; n; n = n->parent)
        if (n == root || n->code < 32) return true;
    return false;
}


bool cse_type(std::uint8_t t) {
    return op_integer_type(t) || op_type_class(t) == T_FLOAT || op_pointer_type(t) || op_array_type(t);
}

// `stmts` is the block's statement list: a later node of the chain may be
// one of its entries (the whole value of a RETURN, say), which then names
// the temporary's copy instead of the retired node.
op_node* eliminate(op_run& run, op_node* n, op_node* root, std::vector<op_node*>& stmts) {
    // Evaluates a repeated value once: the first occurrence becomes a store into a temporary,
    // later ones read it. Operands go first, and the return value is the node now standing in n's
    // place.
    for (op_node* c = n->child; c;) {
        op_node* now = eliminate(run, c, root, stmts);
        c = now->next;
    }
    if (!op_cse_code(n) || !cse_type(n->type) || n->value_rep != n || n->refs < 2) return n;
    const op_node* p = n->parent;
    // If the parent repeats at least as often, n is left to it. With a * b + c occurring twice,
    // both operators have refs 2 and only the sum gets a temporary; a third a * b alone raises the
    // product to 3 and gives it its own.
    if (p && p->refs >= n->refs && !assignment(p)) return n;
    if (op_marked_tree(run, n->child)) return n;
    std::uint8_t type = op_array_type(n->type) ? T_POINTER : op_unqualified(n->type);
    std::vector<op_node*> later;
    // Collected before the first edit, while the parent links that attached() follows are still
    // those of the old tree.
    for (op_node* m = n->value_chain; m; m = m->value_chain)
        if (attached(m, root)) later.push_back(m);
    run.numbering_kept = false;
    op_node* temp = op_node_temp(run, type);
    op_node* store = op_store_to_temp(run, n, temp, type);
    for (op_node* m : later) {
        op_node* use = op_read_temp(run, m, temp);
        // Nodes of one value may differ in signedness ((int)c and
        // (unsigned)c of one char c): a later node keeps its own type
        // through a CAST, since a widening product reads its factors'
        // signedness.
        op_node* in_place = use;
        const std::uint8_t own = op_unqualified(m->type);
        if (!op_array_type(m->type) && own != type) in_place = op_cast_above(run, use, own);
        for (op_node*& s : stmts)
            if (s == m) s = in_place;
        op_retire(run, m);
    }
    return store;
}

// ------------------------------------------------------------ member constants

bool plain_tree(const op_node* n, bool side_effects_too) {
    // Covers n, its following siblings and all below them. Without indirection, address taking and
    // volatile access, the tree names its storage directly.
    for (; n; n = n->next) {
        if (n->code == OP_ASTER || n->code == OP_AMPER || (n->type & 0x02)) return false;
        if (side_effects_too && op_has_side_effect(n, false)) return false;
        if (!plain_tree(n->child, side_effects_too)) return false;
    }
    return true;
}

bool member_target(const op_node* t) {
    if (!t || t->code != OP_QUALIFY) return false;
    while (t->code == OP_QUALIFY) t = t->child;
    return t && t->code == OP_ID;
}

// Looks below n only, never at n itself, which is why forward_member tests the whole source
// separately.
void replace_equal(op_run& run, op_node* n, const op_node* target, const op_node* k) {
    for (op_node* c = n->child; c;) {
        if (op_tree_equal(c, target, true) == 0 && c->code == target->code) {
            run.numbering_kept = false;
            op_node* copy = op_node_copy(run, 0, k);
            op_node_replace(run, c, copy);
            op_retire(run, c);
            // The walk continues from the copy, because op_node_replace cleared the next link of
            // c.
            c = copy->next;
            continue;
        }
        replace_equal(run, c, target, k);
        c = c->next;
    }
}

// After s.m = 5, a following x = s.m + 1 becomes x = 5 + 1. Only the very next entry of the
// block's list is rewritten, so no store in between has to be considered.
void forward_member(op_run& run, op_node* stored, op_node* next) {
    if (stored->code != OP_ASSIGN || !next) return;
    op_node* target = stored->child;
    op_node* k = target ? target->next : nullptr;
    if (!k || k->code != OP_CONST || op_floating_type(stored->type) || !member_target(target)) return;
    if (!plain_tree(target, true)) return;
    std::uint8_t c = next->code;
    if (!((c >= 32 && c <= 39) || (c >= 42 && c <= 52) || c >= 64)) return;
    // A side effect among the operands could change the member before it is read, so such a
    // statement is left alone.
    if (!plain_tree(next->child, true)) return;
    // In an assignment only the source is searched: in s.m = s.m + 1 the left s.m is where the
    // result goes and must stay a member.
    if (c >= OP_A_ADD && c <= OP_ASSIGN) {
        op_node* source = next->child ? next->child->next : nullptr;
        if (!source) return;
        if (op_tree_equal(source, target, true) == 0 && source->code == target->code) {
            run.numbering_kept = false;
            op_node* copy = op_node_copy(run, 0, k);
            op_node_replace(run, source, copy);
            op_retire(run, source);
        } else {
            replace_equal(run, source, target, k);
        }
        return;
    }
    replace_equal(run, next, target, k);
}

} // namespace

namespace {

void dag_block(op_run& run, dag_state& st, op_block* block) {
    bool trace = (run.option & opt_dag_trace) != 0;
    if (trace) std::printf(" DAG chain start\n");
    st.start(block);
    // The block's definitions are the numbers from def_first up to, but not including, def_end.
    block->def_first = static_cast<std::int16_t>(run.def_count);
    for (op_node* s : block->ilnode) number_node(run, st, s);
    for (int l : st.defined) {
        op_leaf& leaf = run.leaves[static_cast<std::size_t>(l)];
        op_node* cur = leaf.node;
        if (!cur) continue;
        // A value alive at the end of the block gets NF_VALUE_END without NF_VALUE_KILLED, which
        // sets it apart from one that a store replaced.
        chain_end(cur)->flags |= NF_VALUE_END;
        if (assignment(cur)) record_definition(run, st, cur);
        // The next block must not see this block's values.
        leaf.node = nullptr;
    }
    block->def_end = static_cast<std::int16_t>(run.def_count);
    if (trace) {
        std::printf(" DAG chain end block No. %d\n", block->number);
        std::printf("    node   val_no   cmnexp   refchn   refcnt    duptr operater\n");
        for (const op_node* s : block->ilnode) trace_tree(run, s);
    }
}

} // namespace

// Numbers one block with tables of its own. Definition and use counts run on from where they
// stand, and the block's gen and use bits are added to, not cleared.
void op_dag_block(op_run& run, op_block* block) {
    dag_state st;
    dag_block(run, st, block);
}

namespace {

// Every block numbered anew.
void number_blocks(op_run& run) {
    run.numbering_kept = false;
    run.def_count = run.use_count = 0;
    run.def_nodes.clear();
    // Must precede the numbering: make_du starts again at the first record and would overwrite
    // records that nodes still point to.
    op_du_free(run);
    for (op_leaf& leaf : run.leaves) {
        leaf.defs.clear();
        leaf.uses.clear();
        leaf.node = nullptr;
    }
    dag_state st;
    for (const auto& b : run.blocks) {
        std::fill(std::begin(b->gen), std::end(b->gen), 0u);
        std::fill(std::begin(b->use), std::end(b->use), 0u);
        dag_block(run, st, b.get());
        // Saved as first made, so that op_dag_blocks can put them back when it reuses a kept
        // numbering.
        std::copy(std::begin(b->gen), std::end(b->gen), b->gen_made);
        std::copy(std::begin(b->use), std::end(b->use), b->use_made);
    }
}

// The DU records of the kept numbering back on their nodes, in the order
// they were made (a later record of a node is the one it keeps).
bool take_kept_numbering(op_run& run) {
    if (!run.numbering_kept) return false;
    // A kept numbering can be taken once; after that blocks are numbered anew until op_dag_build
    // keeps another.
    run.numbering_kept = false;
    run.du_count = run.numbering_du;
    for (std::size_t i = 0; i < run.du_count; ++i) {
        op_du* d = run.du_records[i].get();
        if (d->node) d->node->du = d;
    }
    return true;
}

// Takes the DU records off their nodes.
void du_detach(op_run& run) {
    for (std::size_t i = 0; i < run.du_count; ++i) {
        op_du* d = run.du_records[i].get();
        // A node may have had two records, so its pointer is cleared only by the one it holds.
        if (d->node && d->node->du == d) d->node->du = nullptr;
    }
    run.du_count = 0;
}

} // namespace

void op_dag_blocks(op_run& run) {
    if (take_kept_numbering(run)) {
        for (const auto& b : run.blocks) {
            std::copy(std::begin(b->gen_made), std::end(b->gen_made), b->gen);
            std::copy(std::begin(b->use_made), std::end(b->use_made), b->use);
        }
        return;
    }
    number_blocks(run);
}

// Unlike op_dag_blocks, this restores only the DU records and not the blocks' gen and use sets.
// False means there was nothing to take.
bool op_dag_resume(op_run& run) { return take_kept_numbering(run); }

// Numbers all blocks, computes the block sets, then edits the trees on that basis. The sets come
// before propagate, because known_constant asks op_single_reaching about variables whose value
// enters the block from outside.
void op_dag_build(op_run& run) {
    number_blocks(run);
    op_block_sets(run, 1);
    // Any tree edit below clears the mark; traced numberings are always
    // made again, as their traces are part of the output.
    run.numbering_kept = (run.option & (opt_dag_trace | opt_def_trace | opt_set_trace)) == 0;
    // Nodes taken out of the tree are given back at the end, after every
    // chain that may still name them has been walked.
    ++run.simplify_depth;
    for (const auto& b : run.blocks) {
        std::vector<op_node*>& stmts = b->ilnode;
        for (std::size_t i = 0; i < stmts.size(); ++i) {
            // Each step returns the node now in the statement's place. eliminate may also exchange
            // entries further down the list, so stmts must be read afresh on each turn.
            stmts[i] = propagate(run, stmts[i]);
            if (run.temporaries) stmts[i] = eliminate(run, stmts[i], stmts[i], stmts);
        }
        // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < stmts.size(); ++i) forward_member(run, stmts[i], stmts[i + 1]);
    }
    --run.simplify_depth;
    // Inside an outer simplification the nodes stay retired until the outermost level ends.
    if (run.simplify_depth == 0) {
        for (op_node* n : run.retired) op_node_free_tree(run, n);
        run.retired.clear();
    }
    // Saved before du_detach sets du_count to 0; take_kept_numbering needs it to find the records
    // again.
    run.numbering_du = run.du_count;
    du_detach(run);
}

// The kept mark goes too, since the detached records may be overwritten by the next make_du.
void op_du_free(op_run& run) {
    run.numbering_kept = false;
    du_detach(run);
}

} // namespace opt
