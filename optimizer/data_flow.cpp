// Data flow over the flow graph: per block the definitions a block makes
// (GEN) and lets through (KILL, kept complemented), the uses it makes (USE)
// and lets through (DEF, kept complemented); reaching definitions solved
// forward, live uses backward, each until a pass changes nothing; then the
// DU chains that link every use exposed at a block's entry with the
// definitions that reach it. Definitions and uses inside one block meet
// through value numbering instead.
#include "optimizer/optimizer.h"

#include <algorithm>

namespace opt {

namespace {

// The leaf of the variable definition i assigns.
op_leaf* def_leaf(op_run& run, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= run.def_nodes.size()) return nullptr;
    const op_node* t = run.def_nodes[static_cast<std::size_t>(i)]->child;
    // Leaf index 0 stands for no leaf, so the bound check alone would not be enough. Callers skip
    // a definition for which this returns null.
    if (!t || t->leaf == 0 || t->leaf >= run.leaves.size()) return nullptr;
    return &run.leaves[t->leaf];
}

// The block's sets are first gathered as what it stops, then inverted once. The solvers can then
// apply them as plain AND masks.
void complement(std::uint32_t* v, int words) {
    for (int w = 0; w < words; ++w) v[w] = ~v[w];
}

// DEF: the uses whose variables the block does not define again.
void mk_def(op_run& run, op_block* b) {
    std::fill(std::begin(b->def), std::end(b->def), 0u);
    for (int i = b->def_first; i < b->def_end; ++i) {
        op_leaf* leaf = def_leaf(run, i);
        if (leaf && !leaf->uses.empty()) op_set_or(b->def, b->def, leaf->uses.data(), op_use_words);
    }
    complement(b->def, op_use_words);
}

// KILL: the definitions that pass through the block. The word that holds
// a definition's own bit keeps only that leaf's other definitions, which
// may let pass a definition of another leaf of the same block: later steps
// are then only more cautious.
void mk_kill(op_run& run, op_block* b) {
    // def_first to def_end is a half-open range of indices into def_nodes, and the same index is
    // the definition's bit number in the sets.
    std::fill(std::begin(b->kill), std::end(b->kill), 0u);
    for (int i = b->def_first; i < b->def_end; ++i) {
        op_leaf* leaf = def_leaf(run, i);
        if (!leaf || leaf->defs.empty()) continue;
        op_set_or(b->kill, b->kill, leaf->defs.data(), op_def_words);
        // Bit 0 is the top bit of word 0, so definition 35 is word 1, mask 0x10000000. If a leaf
        // has definitions 1 and 35 and the block makes 1, word 0 becomes 0 and word 1 becomes
        // 0x10000000. After the complement, definition 35 is stopped and 1 passes.
        std::uint32_t own = 0x80000000u >> (i % 32);
        b->kill[i / 32] &= leaf->defs[static_cast<std::size_t>(i / 32)] & ~own;
    }
    complement(b->kill, op_def_words);
}

// Solves reach_in as the union of the predecessors' reach_out, and reach_out as (reach_in AND
// kill) OR gen. The sets start small and only grow, so the passes must come to an end. gen and
// kill have to be complete before the call.
void reaching_definitions(op_run& run) {
    for (const auto& b : run.blocks) {
        // With reach_in empty, reach_out is exactly gen. This start value matters because the loop
        // below skips a block whose input stays empty. Blocks outside the forward chain keep it
        // too, and their successors still take it in.
        std::copy(std::begin(b->gen), std::end(b->gen), b->reach_out);
        std::fill(std::begin(b->reach_in), std::end(b->reach_in), 0u);
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (op_block* b = run.f_chain; b; b = b->f_next) {
            std::uint32_t x[op_def_words] = {};
            for (const op_block* p : b->prelst) op_set_or(x, x, p->reach_out, op_def_words);
            // reach_out depends on reach_in and on sets fixed during the solve, so an unchanged
            // input needs no new output.
            if (!op_set_differs(x, b->reach_in, op_def_words)) continue;
            std::copy(std::begin(x), std::end(x), b->reach_in);
            op_set_and(b->reach_out, b->reach_in, b->kill, op_def_words);
            op_set_or(b->reach_out, b->reach_out, b->gen, op_def_words);
            changed = true;
        }
    }
}

// The backward twin of reaching_definitions: live_out is the union of the successors' live_in, and
// live_in is (live_out AND def) OR use. The backward chain puts finished successors first, so
// mainly loops need further passes.
void live_uses(op_run& run) {
    for (const auto& b : run.blocks) std::fill(std::begin(b->live_in), std::end(b->live_in), 0u);
    for (bool changed = true; changed;) {
        changed = false;
        for (op_block* b = run.b_chain; b; b = b->b_next) {
            // live_out is rebuilt on each visit; only live_in carries the state from one pass to
            // the next, and only its change asks for another pass.
            std::fill(std::begin(b->live_out), std::end(b->live_out), 0u);
            for (const op_block* s : b->suclst) op_set_or(b->live_out, b->live_out, s->live_in, op_use_words);
            std::uint32_t in[op_use_words];
            op_set_and(in, b->live_out, b->def, op_use_words);
            op_set_or(in, in, b->use, op_use_words);
            if (op_set_differs(in, b->live_in, op_use_words)) changed = true;
            std::copy(std::begin(in), std::end(in), b->live_in);
        }
    }
}

// Tells whether n is a use that gets links: an identifier with a DU record that represents its own
// value and whose leaf has definitions. Later reads of the same value in the block are left out,
// since they hang on the representative's value chain.
bool qualifies(op_run& run, const op_node* n) {
    if (n->code != OP_ID || !n->du || n->value_rep != n) return false;
    std::uint8_t t = n->type;
    if (op_type_class(t) == 0x48 || op_type_class(t) == 0xA0 || op_array_type(t) || (t & 0x02)) return false;
    if (n->leaf == 0 || n->leaf >= run.leaves.size()) return false;
    return !run.leaves[n->leaf].defs.empty();
}

// One node with a DU record: its block, and a use's links.
void link_node(op_run& run, op_block* b, op_node* n) {
    // Set before the test below, so that definitions and uses without links know their block as
    // well.
    static_cast<op_du*>(n->du)->block = b->number;
    if (!qualifies(run, n)) return;
    op_du* use = static_cast<op_du*>(n->du);
    const std::vector<std::uint32_t>& defs = run.leaves[n->leaf].defs;
    for (int i = 0; i < run.def_count; ++i) {
        // A definition counts if it assigns this leaf and reaches the block's entry. One made in
        // this same block therefore appears only when it comes round again through a loop.
        if (!op_test_bit(defs.data(), i) || !op_test_bit(b->reach_in, i)) continue;
        op_node* d = run.def_nodes[static_cast<std::size_t>(i)];
        op_du* def = static_cast<op_du*>(d->du);
        if (!def) continue;
        // Kind 1 marks a use and kind 2 a definition. Both sides are linked together, so the use
        // lists its definitions and each definition lists its uses; dead store removal relies on
        // the second list being complete.
        use->kind = 1;
        use->links.push_back(d);
        ++use->count;
        def->kind = 2;
        def->links.push_back(n);
    }
}

// The nodes of a tree, children first; a leaf is taken here rather than
// through a call of its own.
void link_uses(op_run& run, op_block* b, op_node* n) {
    for (op_node* c = n->child; c; c = c->next) {
        // The recursive call links c itself at its end. Linking it here too would enter each of
        // its links twice.
        if (c->child) link_uses(run, b, c);
        else if (c->du) link_node(run, b, c);
    }
    if (n->du) link_node(run, b, n);
}

const char* title_of(int k) {
    static const char* const titles[] = {"Current Basic Block Use", "Current Basic Block Def", "Current Basic Block In",
                                         "Current Basic Block Out", "Current Basic Block Gen", "Current Basic Block Kill"};
    return titles[k];
}

// A set's identity in the traces: its block and its place among the block's
// sets (stable from run to run, unlike a memory address).
unsigned set_id(const op_block* b, int k) { return (static_cast<unsigned>(b->number) << 4) | static_cast<unsigned>(k); }

void print_sets(op_run& run, int mode) {
    // The use sets are solved in mode 3 only, so they are printed only then.
    if (mode == 3) {
        std::printf("funcname=%s\n", op_sym_checked(run, static_cast<std::uint16_t>(run.fun->number)).name.c_str());
        for (const auto& b : run.blocks) {
            std::printf("   [[[ Basic Block No%0ld ]]]\n", static_cast<long>(b->number));
            const std::uint32_t* sets[] = {b->use, b->def, b->live_in, b->live_out};
            const char* names[] = {"u_array", "d_array", "i_array", "o_array"};
            for (int k = 0; k < 4; ++k) {
                std::printf("%s: %08lX\n", names[k], static_cast<unsigned long>(set_id(b.get(), k)));
                op_set_print(sets[k], op_use_words, title_of(k));
                std::printf("\n");
            }
        }
    }
    for (const auto& b : run.blocks) {
        std::printf("  [[[ Basic Block No%0ld ]]]\n", static_cast<long>(b->number));
        const std::uint32_t* sets[] = {b->gen, b->kill, b->reach_in, b->reach_out};
        const char* names[] = {"g_array", "k_array", "i_array", "o_array"};
        const int titles[] = {4, 5, 2, 3};
        for (int k = 0; k < 4; ++k) {
            // Adding 4 keeps these identities apart from the four use sets above: in block 3, kill
            // has k = 1 and prints as 00000035.
            std::printf("%s: %08lX\n", names[k], static_cast<unsigned long>(set_id(b.get(), k + 4)));
            op_set_print(sets[k], op_def_words, title_of(titles[k]));
            std::printf("\n");
        }
    }
}

void print_du_table(op_run& run) {
    const char* rule = "+----+----+---------------+-----+----+----------+--------+\n";
    for (std::size_t i = 0; i < run.du_count; ++i) {
        const op_du* d = run.du_records[i].get();
        const op_node* n = d->node;
        // Skips records whose node no longer points back to them, and those without links.
        if (!n || n->du != d || d->links.empty()) continue;
        const op_node* var = n->code == OP_ID ? n : n->child;
        std::string name;
        std::int16_t symbol = var ? var->number : 0;
        // Negative numbers are temporaries: -5 prints as temp5. Symbol names are cut to 15
        // characters to fit the column.
        if (symbol < 0) name = "temp" + std::to_string(-symbol);
        else if (symbol > 0) name = op_sym_checked(run, static_cast<std::uint16_t>(symbol)).name.substr(0, 15);
        bool first = true;
        for (const op_node* l : d->links) {
            unsigned long linked = static_cast<unsigned long>(op_node_number(run, l));
            unsigned long self = static_cast<unsigned long>(op_node_number(run, n));
            if (first) {
                std::printf("/******************* DU CHAIN TABLE *************/\n");
                std::printf("NODE: %s\n", op_node_name(n->code));
                std::printf("%s| No |b_No|   id name     |symno|flag|du_pointer|c_nodept|\n%s", rule, rule);
                std::printf("|%4d|%4d|%-15s|%5d|%04X|%010lX|%08lX|\n", var ? var->leaf : 0, d->block, name.c_str(),
                            symbol, static_cast<unsigned>(d->kind), linked, self);
                first = false;
            } else {
                std::printf("|%4s|%4s|%-15s|%5s|%04X|%010lX|%08lX|\n", "", "", "", "", static_cast<unsigned>(d->kind),
                            linked, self);
            }
            std::printf("%s", rule);
        }
    }
}

} // namespace

// dst may be the same array as a or b, because each word is read before it is written. The solvers
// use this to update sets in place.
void op_set_and(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int words) {
    for (int w = 0; w < words; ++w) dst[w] = a[w] & b[w];
}

void op_set_or(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, int words) {
    for (int w = 0; w < words; ++w) dst[w] = a[w] | b[w];
}

bool op_set_differs(const std::uint32_t* a, const std::uint32_t* b, int words) {
    for (int w = 0; w < words; ++w)
        if (a[w] != b[w]) return true;
    return false;
}

void op_set_print(const std::uint32_t* v, int words, const char* title) {
    std::printf("      [[[ %s ]]]      \n", title);
    if (words != op_def_words && words != op_use_words) {
        std::printf("Stopper Error\n");
        return;
    }
    // Printed from the top bit down, so the leftmost digit is definition or use 0.
    for (int w = 0; w < words; ++w)
        for (int bit = 31; bit >= 0; --bit) std::printf("%1d", static_cast<int>((v[w] >> bit) & 1));
    std::printf("\n");
}

// Gives a node's place in the pool counted from 1, so the third node is 3; null gives 0 and a node
// outside the pool gives -1.
int op_node_number(const op_run& run, const op_node* n) {
    if (!n) return 0;
    if (run.nodes && n >= run.nodes && n < run.nodes + op_node_pool_size) return static_cast<int>(n - run.nodes) + 1;
    return -1;
}

void op_du_build(op_run& run) {
    // Links are appended during the walk, so the old ones must go first or a second build would
    // double them.
    for (std::size_t i = 0; i < run.du_count; ++i) {
        op_du* d = run.du_records[i].get();
        d->links.clear();
        d->count = 0;
    }
    for (op_block* b = run.f_chain; b; b = b->f_next)
        for (op_node* s : b->ilnode) link_uses(run, b, s);
}

// Expects gen, and in mode 3 also use, to be filled already. Each block's masks are made first,
// then the sets are solved, and the chains come last because they read reach_in.
void op_block_sets(op_run& run, int mode) {
    bool trace = (run.option & opt_set_trace) != 0;
    for (op_block* b = run.f_chain; b; b = b->f_next) {
        if (mode == 3) {
            if (trace) std::printf("[[[ Make Block NO%ld DEF ]]]   \n", static_cast<long>(b->number));
            mk_def(run, b);
            if (trace) op_set_print(b->def, op_use_words, "mk_def");
        }
        if (trace) std::printf("[[[ Make Block NO%ld KILL ]]]   \n", static_cast<long>(b->number));
        mk_kill(run, b);
        if (trace) op_set_print(b->kill, op_def_words, "mk_kill");
    }
    if (mode == 3) live_uses(run);
    reaching_definitions(run);
    op_du_build(run);
    if (trace) {
        print_sets(run, mode);
        print_du_table(run);
    }
    // The working sets are emptied for the next round, after the traces have printed them.
    // reach_in, live_in and live_out are left standing.
    for (const auto& b : run.blocks) {
        std::fill(std::begin(b->gen), std::end(b->gen), 0u);
        std::fill(std::begin(b->kill), std::end(b->kill), 0u);
        std::fill(std::begin(b->reach_out), std::end(b->reach_out), 0u);
        std::fill(std::begin(b->use), std::end(b->use), 0u);
        std::fill(std::begin(b->def), std::end(b->def), 0u);
    }
}

// Returns the one definition that reaches a use, or null when there are none or several. The kind
// test keeps out a definition that merely has a single use.
const op_node* op_single_reaching(const op_node* id) {
    const op_du* du = id ? static_cast<const op_du*>(id->du) : nullptr;
    if (!du || du->kind != 1 || du->links.size() != 1) return nullptr;
    return du->links.front();
}

} // namespace opt
