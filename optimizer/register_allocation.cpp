// Register allocation of a function, the optimizer's last step: every
// variable that data flow follows (locals, register parameters,
// temporaries) becomes a candidate with the stretch of node numbers over
// which its value is live; candidates whose lives overlap clash; the
// candidates, sorted by profit, take the parts of registers 6 down to 3 (or
// 4) that no clashing candidate holds; the rest share memory slots. Every
// ID then carries its candidate's number, the number of its entry in the
// allocation section.
#include "optimizer/regalloc.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <tuple>
#include <unordered_set>

namespace opt {

namespace {

constexpr std::uint16_t NF_IN_WEB = 0x0004, NF_STMT_ROOT = 0x0200, NF_FUN_CALLS = 0x0400;

bool assignment_code(std::uint8_t c) { return (c >= OP_PRI && c <= OP_POD) || (c >= OP_A_ADD && c <= OP_ASSIGN); }

bool plain_assign_target(const op_node* n) {
    return n->parent && n->parent->code == OP_ASSIGN && n->parent->child == n;
}

// Types whose locals the code generator keeps nowhere but in the
// allocation section: integers, FLOAT and pointers.
bool entry_type(std::uint8_t t) {
    std::uint8_t c = op_type_class(t);
    return c < 0x20 || c == T_FLOAT || c == T_POINTER;
}

bool register_type(std::uint8_t t) {
    std::uint8_t c = op_type_class(t);
    return c <= T_LONG || c == T_FLOAT || c == T_POINTER;
}

int loop_depth(const op_block* b) {
    int d = 0;
    for (const op_loop* l = b ? b->loop : nullptr; l; l = l->fath) ++d;
    return d;
}

bool any_common(const std::vector<std::uint32_t>& uses, const std::uint32_t* set) {
    if (uses.empty()) return false;
    for (int w = 0; w < op_use_words; ++w)
        if (uses[static_cast<std::size_t>(w)] & set[w]) return true;
    return false;
}

// A reachable occurrence of a variable: an ID read or an assignment to it,
// its block, the node number its life is measured at, and its share of the
// priority.
struct occurrence {
    const op_block* block = nullptr;
    int number = 0;
    op_node* node = nullptr;
    std::int32_t share = 0;
};

// What the allocator learns of one variable (by symbol number) while it
// numbers the nodes.
struct variable {
    std::int16_t symbol = 0;
    int leaf = 0;
    std::uint8_t type = 0;
    std::vector<op_node*> ids;          // every ID of it in the function
    std::vector<op_node*> defs;         // assignments to it in reachable blocks
    std::vector<occurrence> occ;        // in the reachable blocks
    bool addressed = false;
    bool in_loop = false;
    std::int32_t priority = 0;
    op_web* web = nullptr;
    bool split = false;                 // one candidate per web (web_of)
};

struct ra_pass {
    op_run& run;
    op_ra_state& st;
    int next = 0;
    std::map<std::int16_t, variable> vars;
    op_node_map<int>& stmt_first;       // first node number of each statement
    op_node_map<bool>& embedded;        // statement holds an assignment below its root
    std::vector<const op_node*> unreachable_reports;
    // The candidate of each occurrence of a variable in a register web.
    op_node_map<op_web*>& web_of;
    // The stores of each web (and of the webs merged into it), and whether
    // the web's variable is a parameter that arrives in a register.
    std::unordered_map<const op_web*, std::vector<const occurrence*>> stores;
    std::unordered_map<const op_web*, bool> register_parameter;
    // The constant occurrences each number-constant candidate stands for.
    std::unordered_map<const op_web*, std::vector<op_node*>> value_nodes;
    // The IDs already in their variable's list.
    op_node_map<bool>& listed;
};

// ------------------------------------------------------------ numbering

void number_tree(ra_pass& ra, op_node* n, const op_node* root, bool& inner_assignment) {
    for (op_node* c = n->child; c; c = c->next) number_tree(ra, c, root, inner_assignment);
    ra.st.node_number[n] = ++ra.next;
    if (n != root && assignment_code(n->code)) inner_assignment = true;
}

void number_blocks(ra_pass& ra) {
    op_run& run = ra.run;
    std::size_t count = run.blocks.size() + 1;
    ra.st.block_first.assign(count, 0);
    ra.st.block_last.assign(count, -1);
    for (op_block* b = run.f_chain; b; b = b->f_next) {
        std::size_t k = static_cast<std::size_t>(b->number);
        ra.st.block_first[k] = ra.next + 1;
        if (b->ilnode.empty()) ++ra.next;
        for (op_node* s : b->ilnode) {
            s->flags |= NF_STMT_ROOT;
            ra.st.stmt_block[s] = b;
            ra.stmt_first[s] = ra.next + 1;
            bool inner = false;
            number_tree(ra, s, s, inner);
            ra.embedded[s] = inner;
        }
        ra.st.block_last[k] = ra.next;
        // One slot per node number in the life table.
        if (ra.next > 4096) op_abandon_function(run);
    }
}

// ------------------------------------------------------------ variables

bool reached(const op_node* id) {
    const op_node* r = id->value_rep;
    if (!r) return true;
    if (assignment_code(r->code)) return true;
    const op_du* du = static_cast<const op_du*>(r->du);
    if (!du || du->kind != 1) return true;
    return !du->links.empty();
}

void note_call(ra_pass& ra, op_node* call, op_block* b) {
    ra.run.fun->flags |= NF_FUN_CALLS;
    const op_node* callee = call->child;
    if (callee && callee->code == OP_ID && callee->number > 0) {
        const std::string& name = op_sym_checked(ra.run, static_cast<std::uint16_t>(callee->number)).name;
        if (name.compare(0, 9, "_builtin_") == 0) return;
    }
    b->flags |= 0x2;
}

void collect(ra_pass& ra, op_node* n, op_block* b, const op_node* root) {
    for (op_node* c = n->child; c; c = c->next) collect(ra, c, b, root);
    op_run& run = ra.run;
    if (n->code == OP_CALL && b) note_call(ra, n, b);
    const op_node* id = n->code == OP_ID ? n : (assignment_code(n->code) ? n->child : nullptr);
    if (!id || id->code != OP_ID || id->number == 0) return;
    variable& v = ra.vars[id->number];
    v.symbol = id->number;
    if (n->code == OP_ID) {
        if (v.ids.empty()) v.type = n->type;
        v.ids.push_back(n);
        ra.listed[n] = true;
        if (!v.leaf && n->leaf && n->leaf < run.leaves.size()) v.leaf = n->leaf;
        if (n->parent && n->parent->code == OP_AMPER) v.addressed = true;
    } else if (b) {
        v.defs.push_back(n);
    }
    if (!b) return;
    int number = ra.st.node_number[n];
    int depth = loop_depth(b);
    if (depth) v.in_loop = true;
    int factor = depth ? 1 + depth : 1;
    std::int32_t share = 0;
    if (n->code == OP_ID) {
        if (plain_assign_target(n)) return;   // the ASSIGN is the occurrence
        share = factor * (n->value_rep == n ? n->refs : 0);
        // A value read in a statement that also stores below its root is
        // held to the statement's end: the code may evaluate the store
        // first.
        if (ra.embedded[root]) number = ra.st.node_number[root];
    } else {
        if (n->code == OP_ASSIGN && b != run.blocks.front().get()) share = factor;
        // A store below the statement's root may come first.
        if (n != root) number = ra.stmt_first[root];
    }
    v.priority += share;
    v.occ.push_back({b, number, n, share});
}

// Reports a use that no definition reaches, once per variable.
void used_before_set(ra_pass& ra, op_node* id) {
    op_run& run = ra.run;
    const op_du* du = static_cast<const op_du*>(id->du);
    if (!du || du->kind != 1 || !du->links.empty() || id->value_rep != id) return;
    if (plain_assign_target(id) || (id->parent && id->parent->code == OP_AMPER)) return;
    std::uint8_t t = id->type;
    if (!(op_integer_type(t) || op_type_class(t) == T_FLOAT || op_pointer_type(t))) return;
    if (id->number < 0) op_fatal(run, 4221);
    const op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(id->number));
    if (row.kind != 5 && row.kind != 6) return;
    if (id->leaf == 0 || id->leaf >= run.leaves.size()) return;
    op_leaf& leaf = run.leaves[id->leaf];
    if (leaf.flags & LF_MSG11) return;
    leaf.flags |= LF_MSG11;
    op_report_at(run, 11, id, row.name.c_str());
}

void check_uses(ra_pass& ra, op_node* n) {
    for (op_node* c = n->child; c; c = c->next) check_uses(ra, c);
    if (n->code == OP_ID) used_before_set(ra, n);
}

// The life of a variable: per reachable block, from its entry when the
// variable is live there (else from its first occurrence) to the block's
// end when it is live at the end (else to its last occurrence).
std::vector<op_area> variable_life(ra_pass& ra, const variable& v) {
    op_run& run = ra.run;
    std::vector<op_area> life;
    const std::vector<std::uint32_t>* uses = nullptr;
    if (v.leaf) uses = &run.leaves[static_cast<std::size_t>(v.leaf)].uses;
    for (const op_block* b = run.f_chain; b; b = b->f_next) {
        std::size_t k = static_cast<std::size_t>(b->number);
        int first = ra.st.block_first[k], last = ra.st.block_last[k];
        bool in = uses && any_common(*uses, b->live_in);
        bool out = uses && any_common(*uses, b->live_out);
        int lo = last + 1, hi = first - 1;
        for (const occurrence& o : v.occ)
            if (o.block == b) {
                lo = std::min(lo, o.number);
                hi = std::max(hi, o.number);
            }
        bool seen = lo <= hi;
        if (!in && !out && !seen) continue;
        int s = in ? first : (seen ? lo : first);
        int e = out ? last : (seen ? hi : last);
        life.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e)});
    }
    return life;
}

// Records a numbered node among those the candidate was formed from.
void chain_node(const op_ra_state& st, op_web& w, const op_node* n) {
    if (const int* at = st.node_number.find(n)) w.chained.push_back(*at);
}

op_web* new_web(op_ra_state& st, std::int16_t kind) {
    st.webs.push_back(std::make_unique<op_web>());
    op_web* w = st.webs.back().get();
    w->kind = kind;
    w->number = static_cast<int>(st.webs.size());
    return w;
}

// ------------------------------------------------------------ webs

// The definitions whose value an ID reads: the assignment before it in its
// block, else those data flow found reaching the block. False when the
// numbering left the ID without either (the variable is then kept whole).
bool reaching_definitions(const op_node* id, std::vector<op_node*>& defs, bool& across) {
    defs.clear();
    across = false;
    const op_node* r = id->value_rep;
    if (!r) return false;
    if (assignment_code(r->code)) {
        defs.push_back(const_cast<op_node*>(r));
        return true;
    }
    if (r->code != OP_ID) return false;
    const op_du* du = static_cast<const op_du*>(r->du);
    if (!du || du->kind != 1) return false;
    defs = du->links;
    across = true;
    return true;
}

// An ID that is the first operand of ADD to B_OR (perhaps under a CAST)
// forming the source of an assignment to its own variable: x = x op e.
const op_node* self_operation_assignment(const op_node* id) {
    const op_node* p = id->parent;
    if (!p || p->child != id) return nullptr;
    switch (p->code) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_SL: case OP_SR: case OP_B_AND:
    case OP_B_XOR: case OP_B_OR:
        break;
    default:
        return nullptr;
    }
    const op_node* a = p->parent;
    if (a && a->code == OP_CAST) {
        p = a;
        a = a->parent;
    }
    if (!a || a->code != OP_ASSIGN || !a->child || a->child->next != p) return nullptr;
    if (a->child->code != OP_ID || a->child->number != id->number) return nullptr;
    return a;
}

int find_root(std::vector<int>& up, int k) {
    while (up[static_cast<std::size_t>(k)] != k) {
        up[static_cast<std::size_t>(k)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(k)])];
        k = up[static_cast<std::size_t>(k)];
    }
    return k;
}

// One web of a variable: its occurrences (indices into the variable's list)
// and, for each read among them, the definitions it reads and whether they
// reach it from another block.
struct web_group {
    std::vector<std::size_t> members;
    bool has_definition = false;
};

// The variable's occurrences split into webs: each definition with the
// reads it reaches, closed over reads that several definitions reach; a
// read that updates its variable in place (increments, compound
// assignments, x = x op e) joins the definition it makes. Empty when every
// occurrence falls into one web or the variable cannot be split safely.
std::vector<web_group> split_webs(const variable& v) {
    std::unordered_map<const op_node*, int> index;
    for (std::size_t k = 0; k < v.occ.size(); ++k) index[v.occ[k].node] = static_cast<int>(k);
    // Every ID must be an occurrence or the target of one.
    for (const op_node* id : v.ids) {
        const op_node* at = plain_assign_target(id) ? id->parent : id;
        if (!index.count(at)) return {};
    }
    std::vector<int> up(v.occ.size());
    for (std::size_t k = 0; k < up.size(); ++k) up[k] = static_cast<int>(k);
    auto unite = [&](int a, int b) { up[static_cast<std::size_t>(find_root(up, a))] = find_root(up, b); };
    std::vector<op_node*> defs;
    bool across = false;
    for (std::size_t k = 0; k < v.occ.size(); ++k) {
        const op_node* n = v.occ[k].node;
        const op_node* read = nullptr;
        if (n->code == OP_ID) {
            read = n;
            if (n->parent && assignment_code(n->parent->code) && n->parent->child == n) {
                auto at = index.find(n->parent);
                if (at == index.end()) return {};
                unite(static_cast<int>(k), at->second);
            }
            if (const op_node* a = self_operation_assignment(n)) {
                auto at = index.find(a);
                if (at == index.end()) return {};
                unite(static_cast<int>(k), at->second);
            }
        } else if (n->child && n->child->code == OP_ID && n->child->value_rep) {
            // A store that reads its target as well (halves of a wide value).
            read = n->child;
        }
        if (!read) continue;
        if (!reaching_definitions(read, defs, across)) return {};
        for (const op_node* d : defs) {
            auto at = index.find(d);
            if (at == index.end()) return {};
            unite(static_cast<int>(k), at->second);
        }
    }
    std::map<int, web_group> groups;
    for (std::size_t k = 0; k < v.occ.size(); ++k) {
        web_group& g = groups[find_root(up, static_cast<int>(k))];
        g.members.push_back(k);
        if (v.occ[k].node->code != OP_ID) g.has_definition = true;
    }
    if (groups.size() < 2) return {};
    std::vector<web_group> out;
    for (auto& [root, g] : groups) out.push_back(std::move(g));
    return out;
}

// The life of one web: each occurrence itself; for a read, from the
// definition it reads to it, through every block in which the variable is
// live on entry on the way when the definition lies in another block (or
// comes round a loop).
std::vector<op_area> web_life(ra_pass& ra, const variable& v, const web_group& g) {
    op_run& run = ra.run;
    std::vector<op_area> life;
    auto stretch = [&life](int s, int e) { life.push_back({static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e)}); };
    const std::vector<std::uint32_t>* uses = v.leaf ? &run.leaves[static_cast<std::size_t>(v.leaf)].uses : nullptr;
    auto live_in = [uses](const op_block* b) { return uses && any_common(*uses, b->live_in); };
    std::unordered_map<const op_node*, const occurrence*> occ_of;
    for (const occurrence& o : v.occ) occ_of[o.node] = &o;
    std::vector<char> visited(ra.st.block_first.size(), 0);
    std::vector<const op_block*> work;
    std::vector<op_node*> defs;
    bool across = false;
    for (std::size_t k : g.members) {
        const occurrence& o = v.occ[k];
        stretch(o.number, o.number);
        const op_node* read = o.node->code == OP_ID ? o.node : (o.node->child && o.node->child->value_rep ? o.node->child : nullptr);
        if (!read || !reaching_definitions(read, defs, across)) continue;
        std::size_t ub = static_cast<std::size_t>(o.block->number);
        for (const op_node* d : defs) {
            const occurrence& od = *occ_of.at(d);
            if (!across) {
                stretch(std::min(od.number, o.number), std::max(od.number, o.number));
                continue;
            }
            std::size_t db = static_cast<std::size_t>(od.block->number);
            stretch(od.number, ra.st.block_last[db]);
            stretch(ra.st.block_first[ub], o.number);
            for (const op_block* s : od.block->suclst) work.push_back(s);
            while (!work.empty()) {
                const op_block* b = work.back();
                work.pop_back();
                std::size_t bn = static_cast<std::size_t>(b->number);
                if (bn >= visited.size() || visited[bn] || !(b->flags & 0x1) || !live_in(b)) continue;
                visited[bn] = 1;
                stretch(ra.st.block_first[bn], ra.st.block_last[bn]);
                for (const op_block* s : b->suclst) work.push_back(s);
            }
        }
    }
    return life;
}

// A parameter that arrives in an argument register but gets no register of
// its own (a store to it in a conditional operand, for one) is copied by
// its entry copy into a memory slot and read there: the argument register
// is a work register again after the copies, and a call or a run-time
// routine would overwrite it. Volatile parameters, members and those whose
// address is taken have a frame home from the code generator already.
bool memory_parameter(const variable& v, int param_reg, std::uint16_t leaf_flags, bool marked) {
    if (param_reg == 0 || v.leaf == 0 || v.addressed || marked || (v.type & 0x02) ||
        (leaf_flags & (LF_VOLATILE | LF_LISTED)))
        return false;
    if (!entry_type(v.type)) return false;
    for (const op_node* id : v.ids)
        if (op_ra_entry_copy_source(id)) return true;
    return false;
}

// With the allocation switched off, the parameters that memory_parameter
// would give a slot: without one they would be read from their argument
// register after the copies, calls and run-time routines have used it.
std::vector<std::int16_t> unallocated_memory_parameters(op_run& run, op_node* fun) {
    std::map<std::int16_t, variable> vars;
    struct walker {
        op_run& run;
        std::map<std::int16_t, variable>& vars;
        void walk(op_node* n) {
            for (op_node* c = n->child; c; c = c->next) walk(c);
            if (n->code != OP_ID || n->number <= 0) return;
            variable& v = vars[n->number];
            if (v.ids.empty()) v.type = n->type;
            v.ids.push_back(n);
            if (!v.leaf && n->leaf && n->leaf < run.leaves.size()) v.leaf = n->leaf;
            if (n->parent && n->parent->code == OP_AMPER) v.addressed = true;
        }
    } w{run, vars};
    w.walk(fun);
    std::vector<std::int16_t> out;
    const std::uint16_t f = static_cast<std::uint16_t>(fun->number);
    for (const auto& [symbol, v] : vars) {
        const op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(symbol));
        if (row.kind != 7 && row.kind != 8) continue;
        const std::uint16_t flags = v.leaf ? run.leaves[static_cast<std::size_t>(v.leaf)].flags : 0;
        if (memory_parameter(v, op_ra_param_reg(run, f, static_cast<std::uint16_t>(symbol)), flags, row.mark != 0))
            out.push_back(symbol);
    }
    return out;
}

void make_candidates(ra_pass& ra) {
    op_run& run = ra.run;
    std::uint16_t fun = static_cast<std::uint16_t>(run.fun->number);
    for (auto& [symbol, v] : ra.vars) {
        if (v.ids.empty()) continue;
        std::uint8_t kind = 0;
        std::uint16_t flags = 0;
        bool marked = false;
        if (symbol > 0) {
            const op_sym& row = op_sym_checked(run, static_cast<std::uint16_t>(symbol));
            kind = row.kind;
            marked = row.mark != 0;
        }
        if (v.leaf) flags = run.leaves[static_cast<std::size_t>(v.leaf)].flags;
        bool temp = symbol < 0;
        bool local = temp || kind == 5 || kind == 6;
        bool param = kind == 7 || kind == 8;
        bool needs_entry = temp || (local && entry_type(v.type));
        int size = op_ra_size(run, v.type);
        bool registrable = (local || param) && v.leaf != 0 && !(flags & (LF_STATIC | LF_CONDITIONAL | LF_LISTED | LF_VOLATILE)) &&
                           !(v.type & 0x02) && register_type(v.type) && !v.addressed && !marked &&
                           (size == 1 || size == 2 || size == 4) && !v.occ.empty();
        int param_reg = param ? op_ra_param_reg(run, fun, static_cast<std::uint16_t>(symbol)) : 0;
        if (registrable && param) {
            // A parameter that nothing stores to is read where it arrives.
            if (v.defs.empty()) registrable = false;
            // A parameter read seldom and outside loops stays on the stack.
            else if (v.priority < 3 && !v.in_loop && (run.cpu == 0 || param_reg == 0)) registrable = false;
        }
        if (registrable) {
            for (op_node* id : v.ids) id->flags |= NF_IN_WEB;
            for (op_node* d : v.defs) d->flags |= NF_IN_WEB;
            // A candidate of the variable for the occurrences `members`.
            const bool arrives_in_register = param && param_reg != 0;
            auto candidate = [&ra, symbol = symbol, leaf = v.leaf, type = v.type, needs_entry,
                              arrives_in_register](const std::vector<const occurrence*>& members) {
                op_web* w = new_web(ra.st, WEB_VARIABLE);
                w->symbol = symbol;
                w->leaf = leaf;
                w->type = type;
                w->spill_entry = needs_entry || arrives_in_register;
                ra.register_parameter[w] = arrives_in_register;
                for (const occurrence* o : members) {
                    ra.web_of[o->node] = w;
                    if (o->node->code != OP_ID) ra.stores[w].push_back(o);
                    chain_node(ra.st, *w, o->node);
                }
                std::sort(w->chained.begin(), w->chained.end());
                if (ra.run.option & opt_ra_detail) {
                    std::vector<op_chain_record> chain;
                    for (const occurrence* o : members) chain.push_back({o->number, o->block ? o->block->number : 0});
                    std::sort(chain.begin(), chain.end(),
                              [](const op_chain_record& a, const op_chain_record& b) { return a.node < b.node; });
                    op_web_chain_print("mkweb after web", chain);
                }
                return w;
            };
            std::vector<web_group> groups = split_webs(v);
            std::vector<const occurrence*> members;
            if (groups.empty()) {
                for (const occurrence& o : v.occ) members.push_back(&o);
                op_web* w = candidate(members);
                w->priority = v.priority;
                w->life = variable_life(ra, v);
                v.web = w;
                continue;
            }
            // One candidate per web; a parameter's reads of the value it
            // arrived with stay where it arrives. A local's reads that no
            // store reaches share one memory slot: such a read holds no
            // value from an earlier point, so a register web of its own
            // would live only at the read and could be given the register
            // of another such read of the same expression.
            v.split = true;
            op_web* unset = nullptr;
            for (const web_group& g : groups) {
                if (!g.has_definition) {
                    if (param) continue;
                    if (!unset) {
                        unset = new_web(ra.st, WEB_MEMORY);
                        unset->symbol = symbol;
                        unset->leaf = v.leaf;
                        unset->type = v.type;
                    }
                    for (std::size_t k : g.members) ra.web_of[v.occ[k].node] = unset;
                    continue;
                }
                members.clear();
                for (std::size_t k : g.members) members.push_back(&v.occ[k]);
                op_web* w = candidate(members);
                for (const occurrence* o : members) w->priority += o->share;
                w->life = web_life(ra, v, g);
            }
        } else if (needs_entry || memory_parameter(v, param_reg, flags, marked)) {
            op_web* w = new_web(ra.st, WEB_MEMORY);
            w->symbol = symbol;
            w->leaf = v.leaf;
            w->type = v.type;
            v.web = w;
        }
    }
}

// ------------------------------------------------------------ number constants

bool shift_count(const op_node* n) {
    const op_node* p = n->parent;
    if (!p || p->child == n) return false;
    return p->code == OP_SL || p->code == OP_SR || p->code == OP_A_SL || p->code == OP_A_SR;
}

bool builtin_argument(ra_pass& ra, const op_node* n) {
    const op_node* arg = n->parent;
    if (!arg || arg->code != OP_ARG || !arg->parent || arg->parent->code != OP_CALL) return false;
    const op_node* callee = arg->parent->child;
    if (!callee || callee->code != OP_ID || callee->number <= 0) return false;
    return op_sym_checked(ra.run, static_cast<std::uint16_t>(callee->number)).name.compare(0, 9, "_builtin_") == 0;
}

// The number a constant of an integer or pointer type holds.
std::uint32_t const_value(const op_node* n) { return op_pointer_type(n->type) ? n->value[1] : n->value[0]; }

// A pointer constant the instructions reach as a short address: in the top
// 0x8000 bytes of the address space of the memory model, or (CPU code 5)
// in its first 0x8000 bytes. Such an address costs no more than a register.
bool short_address(const op_run& run, std::uint32_t v) {
    static constexpr std::uint32_t widths[] = {0xFFFF, 0xFFFFF, 0xFFFFFF, 0xFFFFFFF, 0xFFFFFFFF};
    int mod = run.ctl ? run.ctl->MOD : 0;
    std::uint32_t mask = widths[mod >= 0 && mod <= 4 ? mod : 0];
    std::uint32_t a = v & mask;
    return a >= mask - 0x7FFF || (run.cpu == 5 && a <= 0x7FFF);
}

// An integer or pointer constant that is worth a register: it is no
// statement, the instruction of its parent cannot take it as an
// immediate, it is no index of an address the code generator folds into
// the operand, and a pointer is a plain address (no symbol) that is not
// reached as a short one.
bool number_candidate(ra_pass& ra, const op_node* n) {
    if (n->code != OP_CONST || n->value_rep != n || (n->flags & NF_STMT_ROOT)) return false;
    bool pointer = op_pointer_type(n->type);
    if (!(op_integer_type(n->type) || pointer) || (n->type & 0x03)) return false;
    if (pointer && (n->value[2] != 0 || short_address(ra.run, n->value[1]))) return false;
    int size = op_ra_size(ra.run, n->type);
    if (size != 1 && size != 2 && size != 4) return false;
    const op_node* p = n->parent;
    if (!p) return false;
    int position = p->child == n ? 1 : 2;
    auto v = static_cast<std::int32_t>(const_value(n));
    if (op_ra_imm_fit(ra.run, p->code, p->type, position, v)) return false;
    if (builtin_argument(ra, n)) return false;
    switch (p->code) {
    case OP_CMPL: case OP_B_AND: case OP_B_XOR: case OP_B_OR: case OP_A_AND: case OP_A_XOR: case OP_A_OR:
        return false;
    default:
        break;
    }
    if ((p->code == OP_ADD || p->code == OP_SUB) && p->parent && p->parent->code == OP_ASTER) {
        if (position == 2 && (op_pointer_type(p->type) || op_array_type(p->type))) return false;
        if (position == 1 && p->code == OP_ADD && op_pointer_type(p->type)) return false;
    }
    return true;
}

// The blocks from which a block of `used` can be reached: a register loaded
// at the function's entry must hold its value through all of them.
std::vector<op_area> reaching_life(ra_pass& ra, std::vector<char> live) {
    bool again = true;
    while (again) {
        again = false;
        for (const op_block* b = ra.run.f_chain; b; b = b->f_next) {
            std::size_t k = static_cast<std::size_t>(b->number);
            if (live[k]) continue;
            for (const op_block* s : b->suclst) {
                std::size_t j = static_cast<std::size_t>(s->number);
                if (j < live.size() && live[j] && (s->flags & 0x1)) {
                    live[k] = 1;
                    again = true;
                    break;
                }
            }
        }
    }
    std::vector<op_area> life;
    for (const op_block* b = ra.run.f_chain; b; b = b->f_next) {
        std::size_t k = static_cast<std::size_t>(b->number);
        if (live[k])
            life.push_back({static_cast<std::uint32_t>(ra.st.block_first[k]), static_cast<std::uint32_t>(ra.st.block_last[k])});
    }
    return life;
}

// ------------------------------------------------------------ value candidates

bool function_class(std::uint8_t t) { return op_type_class(t) == 0x48 || op_type_class(t) == 0xA0; }

// A structure or union: the type an ASTER takes, with the variable's size,
// to stand for the variable at the address in a register.
bool qualify_class(std::uint8_t t) { return op_type_class(t) == 0x60 || op_type_class(t) == 0x68; }

// The content kind of an ID whose address is worth keeping in a register:
// 4 for a static-storage scalar (volatile ones too: each read through the
// register is still one read of the variable), 1 for an aggregate (a
// local or parameter one too, whose address is fixed in the frame) or a
// function, in any use; -1 for any other node.
int address_content(ra_pass& ra, const op_node* n) {
    if (n->code != OP_ID || n->number <= 0 || (n->flags & NF_STMT_ROOT) || !n->parent) return -1;
    if (n->value_rep && n->value_rep != n) return -1;
    const op_sym& row = op_sym_checked(ra.run, static_cast<std::uint16_t>(n->number));
    if (op_aggregate(n->type)) return CONTENT_ADDRESS;
    if (row.kind < 1 || row.kind > 4) return -1;
    if (function_class(n->type)) return CONTENT_ADDRESS;
    if (op_integer_type(n->type) || op_floating_type(n->type) || op_pointer_type(n->type)) return CONTENT_STATIC;
    return -1;
}

// The content kind a node records for a value candidate, -1 for none.
int value_content(ra_pass& ra, const op_node* n) {
    if (n->code == OP_CONST) return number_candidate(ra, n) ? CONTENT_NUMBER : -1;
    return address_content(ra, n);
}

// A node of a value chain that reads the value of the chain's first node:
// the node itself for an ID or CONST, else its first operand.
op_node* chain_occurrence(op_node* c, const op_node* first) {
    op_node* o = (c->code == OP_ID || c->code == OP_CONST) ? c : c->child;
    if (!o || o->code != first->code || (o->flags & NF_STMT_ROOT)) return nullptr;
    if (o->code == OP_ID) return o->number == first->number ? o : nullptr;
    if (shift_count(o)) return nullptr;
    bool same = const_value(o) == const_value(first) && o->value[2] == first->value[2] && o->type == first->type;
    return same ? o : nullptr;
}

// Constants and addresses used often become candidates. Every node that
// is its own value's representative and worth a register is recorded for
// its group (constants by value and type, addresses by variable) with its
// occurrences, the nodes of its value chain. A group's priority is the
// sum of its records' occurrences weighted by the loops around them (a
// constant twice in any loop, an address 1 + the loops' number), less one
// for each record of a function; three or more make a candidate that is
// loaded once at the function's entry.
void value_candidates(ra_pass& ra) {
    op_run& run = ra.run;
    struct group {
        int content = 0;
        std::uint32_t value = 0;      // a constant's
        std::uint8_t type = 0;        // a constant's
        std::int32_t priority = 0;
        std::vector<op_node*> nodes;
        std::vector<char> used;
    };
    using key = std::tuple<bool, std::uint32_t, std::uint8_t>;   // (address, value or symbol, type)
    std::vector<group> groups;
    std::map<key, std::size_t> index;
    struct walker {
        ra_pass& ra;
        const op_block* b;
        std::vector<group>& groups;
        std::map<key, std::size_t>& index;
        void walk(op_node* n) {
            for (op_node* c = n->child; c; c = c->next) walk(c);
            int content = value_content(ra, n);
            if (content < 0) return;
            bool number = content == CONTENT_NUMBER;
            key k = number ? key{false, const_value(n), n->type}
                           : key{true, static_cast<std::uint32_t>(static_cast<std::uint16_t>(n->number)), 0};
            auto [at, fresh] = index.try_emplace(k, groups.size());
            if (fresh) {
                groups.push_back({content, number ? const_value(n) : 0, n->type, 0, {},
                                  std::vector<char>(ra.st.block_first.size(), 0)});
            }
            group& g = groups[at->second];
            if (g.content != content) return;
            int uses = 0;
            for (op_node* c = n; c; c = c->value_chain) {
                op_node* o = c == n ? n : chain_occurrence(c, n);
                if (!o) continue;
                g.nodes.push_back(o);
                ++uses;
            }
            if (function_class(n->type)) --uses;
            int weight = loop_depth(b) == 0 ? 1 : number ? 2 : 1 + loop_depth(b);
            g.priority += weight * uses;
            g.used[static_cast<std::size_t>(b->number)] = 1;
        }
    };
    for (op_block* b = run.f_chain; b; b = b->f_next) {
        walker w{ra, b, groups, index};
        for (op_node* s : b->ilnode) w.walk(s);
    }
    // Constants first, then addresses, each in the order first met.
    for (bool address : {false, true}) {
        for (group& g : groups) {
            if ((g.content != CONTENT_NUMBER) != address || g.priority < 3) continue;
            op_web* w = new_web(ra.st, WEB_VALUE);
            w->content = g.content;
            w->type = address ? T_POINTER : g.type;
            w->priority = g.priority;
            w->life = reaching_life(ra, g.used);
            if (!address) {
                w->value = static_cast<std::int32_t>(g.value);
                for (const op_node* n : g.nodes) chain_node(ra.st, *w, n);
                std::sort(w->chained.begin(), w->chained.end());
            }
            ra.value_nodes[w] = std::move(g.nodes);
        }
    }
}

// One occurrence X of a value candidate rewritten to read the temporary
// that holds the value. A static scalar is read and written through the
// address in the temporary (an ASTER of its own type above it, keeping a
// volatile qualifier). An array with no value of its own (under AMPER,
// volatile, or in a conditional operand) is left reading the variable,
// under an ASTER of its type. Any other address becomes the temporary
// itself, typed POINTER: a called function is reached through an ASTER of
// its type, a structure or union is an ASTER of its type with its size,
// an array is the address. A number becomes the temporary of its type.
void op_ra_occurrence(op_run& run, const op_web* w, const op_node* temp, op_node* x) {
    if (x->code == OP_ASTER) return;
    if (w->content == CONTENT_ADDRESS && op_array_type(x->type) && !x->value_rep) {
        op_node* over = op_make_like(run, x, OP_ASTER, x->type, op_node_copy(run, 1, x));
        over->size = op_sym_checked(run, static_cast<std::uint16_t>(x->number)).size;
        op_node_replace(run, x, over);
        op_retire(run, x);
        return;
    }
    op_node* id = op_node_copy(run, 1, temp);
    id->reg = temp->reg;
    if (w->content == CONTENT_NUMBER) {
        id->type = x->type;
        op_node_replace(run, x, id);
        op_retire(run, x);
        return;
    }
    id->type = T_POINTER;
    op_node* top = id;
    // A function is reached through an ASTER of its type where it is
    // called, and where its address is taken (the temporary has none).
    bool function_use = function_class(x->type) && x->parent &&
                        ((x->parent->code == OP_CALL && x->parent->child == x) || x->parent->code == OP_AMPER);
    if (w->content == CONTENT_STATIC || function_use || qualify_class(x->type)) {
        top = op_make_like(run, x, OP_ASTER, x->type, id);
        if (op_aggregate(x->type)) top->size = op_sym_checked(run, static_cast<std::uint16_t>(x->number)).size;
    }
    op_node_replace(run, x, top);
    op_retire(run, x);
}

// Each number constant that received a register is loaded into a new
// temporary after the parameters' entry copies, and its occurrences read
// the temporary.
void load_numbers(ra_pass& ra) {
    op_run& run = ra.run;
    op_node* body = run.fun->child;
    if (!body || body->code != OP_BLOCK || run.blocks.empty()) return;
    op_block* first = run.blocks.front().get();
    for (std::size_t i = 1; i < ra.st.table.size(); ++i) {
        op_web* w = ra.st.table[i];
        if (w->kind != WEB_VALUE || w->pregno <= 0 || w->lregno == 0) continue;
        std::vector<op_node*>& nodes = ra.value_nodes[w];
        if (nodes.empty()) continue;
        op_node* temp = op_node_temp(run, w->type);
        temp->reg = static_cast<std::int16_t>(w->lregno);
        w->symbol = temp->number;
        op_node* value = nullptr;
        if (w->content == CONTENT_NUMBER) {
            value = op_node_const(run, w->type, static_cast<std::int32_t>(const_value(nodes.front())));
        } else {
            op_node* var = op_node_copy(run, 1, nodes.front());
            var->reg = 0;
            value = op_make_like(run, body, OP_AMPER, T_POINTER, var);
        }
        op_node* store = op_make_like(run, body, OP_ASSIGN, w->type, temp, value);
        op_value_used(store);
        int at = 1;
        for (const op_node* c = body->child; c && (c->flags & NF_PARAM_ENTRY); c = c->next) ++at;
        op_node_insert_at(run, body, store, at);
        auto pos = first->ilnode.begin();
        while (pos != first->ilnode.end() && ((*pos)->flags & NF_PARAM_ENTRY)) ++pos;
        first->ilnode.insert(pos, store);
        ra.st.stmt_block[store] = first;
        for (op_node* x : nodes) op_ra_occurrence(run, w, temp, x);
    }
}

// ------------------------------------------------------------ copy merging

op_web* bound_root(op_web* w) {
    while (w && w->bind && w->bind != w) w = w->bind;
    return w;
}

bool life_holds(const op_web* w, int number) {
    for (const op_area& a : w->life)
        if (static_cast<int>(a.start) <= number && number <= static_cast<int>(a.end)) return true;
    return false;
}

// A web set once, by a copy of another web's value that only one store
// made, shares that web's candidate when no store of the source's
// candidate lies inside the copy's life: both then hold one value wherever
// both are live, and the copy costs nothing. Parameters that arrive in a
// register and the parameters' entry copies stay apart.
void merge_copies(ra_pass& ra) {
    std::vector<op_node*> defs;
    bool across = false;
    for (const auto& owned : ra.st.webs) {
        op_web* t = owned.get();
        if (t->kind != WEB_VARIABLE || t->bind || ra.register_parameter[t]) continue;
        const std::vector<const occurrence*>& own = ra.stores[t];
        if (own.size() != 1) continue;
        const op_node* copy = own.front()->node;
        if (copy->code != OP_ASSIGN || (copy->flags & NF_PARAM_ENTRY) || !copy->child) continue;
        const op_node* src = copy->child->next;
        const op_node* made = nullptr;
        if (src && src->code == OP_ID) {
            if (!reaching_definitions(src, defs, across) || defs.size() != 1) continue;
            made = defs.front();
        } else if (src && src->code == OP_ASSIGN && src->child && src->child->code == OP_ID) {
            made = src;
        }
        if (!made || made->code != OP_ASSIGN) continue;
        op_web* const* at = ra.web_of.find(made);
        if (!at) continue;
        op_web* root = bound_root(*at);
        if (root == t || root->kind != WEB_VARIABLE || root->type != t->type || ra.register_parameter[root]) continue;
        bool meets = false;
        for (const occurrence* o : ra.stores[root])
            if (life_holds(t, o->number)) meets = true;
        if (meets) continue;
        t->bind = root;
        t->kind = WEB_DELETED;
        root->merged.push_back(t);
        for (op_web* m : t->merged) {
            m->bind = root;
            root->merged.push_back(m);
        }
        t->merged.clear();
        root->life.insert(root->life.end(), t->life.begin(), t->life.end());
        root->chained.insert(root->chained.end(), t->chained.begin(), t->chained.end());
        std::sort(root->chained.begin(), root->chained.end());
        root->priority = root->priority + t->priority - 2;
        root->spill_entry = root->spill_entry || t->spill_entry;
        std::vector<const occurrence*>& into = ra.stores[root];
        into.insert(into.end(), own.begin(), own.end());
    }
}

// ------------------------------------------------------------ unreachable code

bool integer_result(op_run& run) {
    std::uint8_t t = op_sym_checked(run, static_cast<std::uint16_t>(run.fun->number)).result_type;
    return op_integer_type(t) || op_pointer_type(t);
}

void clear_unreachable(ra_pass& ra) {
    op_run& run = ra.run;
    for (const auto& b : run.blocks) {
        if (b->flags & 0x1) continue;
        for (op_node*& s : b->ilnode) {
            if (s->code == OP_NULL) continue;
            bool returned = s->parent && s->parent->code == OP_RETURN;
            op_node* k = (returned && !integer_result(run)) ? op_node_leafless(run, OP_NULL, 0) : op_node_const(run, T_INT, 0);
            k->file = s->file;
            k->line = s->line;
            k->list = s->list;
            op_node_replace_free(run, s, k);
            if (k->code == OP_CONST) op_value_used(k);
            s = k;
            if (run.msg == 1) ra.unreachable_reports.push_back(k);
        }
    }
}

// ------------------------------------------------------------ numbers into the tree

const op_node* statement_of(const ra_pass& ra, const op_node* n) {
    while (n && !ra.st.stmt_block.contains(n)) n = n->parent;
    return n;
}

// Another ID of `id`'s variable in the tree `n`.
bool other_read(const op_node* n, const op_node* id) {
    if (n != id && n->code == OP_ID && n->number == id->number) return true;
    for (const op_node* c = n->child; c; c = c->next)
        if (other_read(c, id)) return true;
    return false;
}

// A read of a register web that ends its value: the last node of its value
// chain in the block, the variable dead at the block's end, and no other
// node of the value in the same statement (the code generator may
// evaluate that one later). Such a read is numbered negative: the code
// generator may consume the register. Webs that share their register with
// merged copies keep positive numbers.
bool ends_value(const ra_pass& ra, const op_node* id, const op_web* web) {
    if (!web || web->pregno <= 0 || web->bind || !web->merged.empty()) return false;
    if (id->code != OP_ID || !(id->flags & NF_VALUE_END) || !id->value_rep || id->leaf == 0 ||
        id->leaf >= ra.run.leaves.size())
        return false;
    const op_node* p = id->parent;
    if (!p || (assignment_code(p->code) && p->child == id) || p->code == OP_AMPER) return false;
    const op_node* root = statement_of(ra, id);
    if (!root) return false;
    const op_block* b = ra.st.stmt_block.at(root);
    const op_leaf& leaf = ra.run.leaves[id->leaf];
    if (any_common(leaf.uses, b->live_out)) return false;
    for (const op_node* c = id->value_rep; c; c = c->value_chain)
        if (c != id && statement_of(ra, c) == root) return false;
    // Any other read of the variable in the statement keeps the value.
    return !other_read(root, id);
}

void give_numbers(ra_pass& ra) {
    op_run& run = ra.run;
    int lregno = 0;
    for (std::size_t i = 1; i < ra.st.table.size(); ++i) {
        op_web* w = ra.st.table[i];
        if (w->kind == WEB_DELETED || w->pregno == 0) continue;
        w->lregno = ++lregno;
    }
    for (auto& [symbol, v] : ra.vars) {
        if (v.split) {
            // A variable split into webs: each ID takes its web's number.
            for (op_node* id : v.ids) {
                op_web* const* at = ra.web_of.find(plain_assign_target(id) ? id->parent : id);
                const op_web* web = at ? bound_root(*at) : nullptr;
                id->reg = web ? static_cast<std::int16_t>(web->lregno) : 0;
                if (web && ends_value(ra, id, web)) id->reg = static_cast<std::int16_t>(-id->reg);
            }
            continue;
        }
        op_web* web = bound_root(v.web);
        if (!web || web->lregno == 0) continue;
        bool param = false;
        if (symbol > 0) {
            std::uint8_t kind = op_sym_checked(run, static_cast<std::uint16_t>(symbol)).kind;
            param = kind == 7 || kind == 8;
        }
        for (op_node* id : v.ids) {
            // A parameter's value that no store reaches is where it arrived.
            if (param && !plain_assign_target(id) && (!reached(id) || op_ra_entry_copy_source(id))) {
                id->reg = 0;
                continue;
            }
            id->reg = static_cast<std::int16_t>(web->lregno);
            if (ends_value(ra, id, web)) id->reg = static_cast<std::int16_t>(-id->reg);
        }
    }
}

// ------------------------------------------------------------ block-local values

// A value read three times or more in one block, not held in a register:
// its first occurrence (the representative of its value chain) and the
// occurrences in later statements of the block, which will read a
// temporary that the first one sets. Occurrences in the first one's own
// statement stay as they are: the code generator may evaluate them first.
struct block_value {
    op_node* first = nullptr;
    std::vector<op_node*> later;
    int content = CONTENT_NUMBER;
    std::uint8_t type = 0;
};

// A value node whose later occurrences may read a temporary instead: of an
// integer or pointer type, no store's target, no address taken, no operand
// of a built-in, without side effects or marked symbols; an ID only of a
// variable that holds no register.
bool block_value_node(ra_pass& ra, const op_node* n, const std::vector<std::int16_t>& lreg_code) {
    if (n->flags & NF_STMT_ROOT) return false;
    if (!(op_integer_type(n->type) || op_pointer_type(n->type)) || (n->type & 0x02)) return false;
    const op_node* p = n->parent;
    if (!p || p->code == OP_AMPER || (assignment_code(p->code) && p->child == n)) return false;
    if (builtin_argument(ra, n)) return false;
    if (n->code == OP_ID) {
        if (n->number == 0) return false;
        std::size_t k = static_cast<std::size_t>(n->reg < 0 ? -n->reg : n->reg);
        if (k != 0 && (k >= lreg_code.size() || lreg_code[k] > 0)) return false;
    } else if (!op_cse_code(n)) {
        return false;
    }
    return !op_has_side_effect(n, true) && !op_marked_tree(ra.run, n);
}

// An occurrence `m` of the value whose representative is `first`.
bool same_value_occurrence(ra_pass& ra, const op_node* first, const op_node* m,
                           const std::vector<std::int16_t>& lreg_code) {
    if (m->code != first->code || m->type != first->type) return false;
    if (first->code == OP_CONST)
        return !shift_count(m) && !(m->flags & NF_STMT_ROOT) && m->value[0] == first->value[0] &&
               m->value[1] == first->value[1] && m->value[2] == first->value[2] && !builtin_argument(ra, m);
    return block_value_node(ra, m, lreg_code);
}

// The values of block `b` used three times or more, heaviest first.
std::vector<block_value> block_values(ra_pass& ra, const op_block* b, const std::vector<std::int16_t>& lreg_code) {
    std::unordered_map<const op_node*, std::size_t> index;
    for (std::size_t k = 0; k < b->ilnode.size(); ++k) index[b->ilnode[k]] = k;
    std::vector<block_value> out;
    struct walker {
        ra_pass& ra;
        const std::vector<std::int16_t>& lreg_code;
        const std::unordered_map<const op_node*, std::size_t>& index;
        std::size_t at;
        std::vector<block_value>& out;
        void walk(op_node* n) {
            for (op_node* c = n->child; c; c = c->next) walk(c);
            if (n->value_rep != n || !n->value_chain) return;
            block_value v;
            if (n->code == OP_CONST && number_candidate(ra, n)) v.content = CONTENT_NUMBER;
            else if (n->code != OP_CONST && block_value_node(ra, n, lreg_code)) v.content = CONTENT_BLOCK_VALUE;
            else return;
            v.first = n;
            v.type = op_unqualified(n->type);
            for (op_node* m = n->value_chain; m; m = m->value_chain) {
                auto s = index.find(statement_of(ra, m));
                if (s == index.end() || s->second <= at || !same_value_occurrence(ra, n, m, lreg_code)) continue;
                v.later.push_back(m);
            }
            if (v.later.size() >= 2) out.push_back(std::move(v));
        }
    } w{ra, lreg_code, index, 0, out};
    for (std::size_t k = 0; k < b->ilnode.size(); ++k) {
        w.at = k;
        w.walk(b->ilnode[k]);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const block_value& x, const block_value& y) { return x.later.size() > y.later.size(); });
    return out;
}

void note_subtree(const op_node* n, std::unordered_set<const op_node*>& gone) {
    gone.insert(n);
    for (const op_node* c = n->child; c; c = c->next) note_subtree(c, gone);
}

// Register parts of a block's usage word: four bits per register r at bit
// 28 - 4r.
std::uint32_t usage_bits(int code) {
    int r = code & 0xF, part = (code >> 4) & 0xF;
    return static_cast<std::uint32_t>(part) << (28 - 4 * r);
}

// Two lists of areas have a number in common (a shared end counts).
bool areas_touch(const std::vector<op_area>& a, const std::vector<op_area>& b) {
    for (const op_area& x : a)
        for (const op_area& y : b)
            if (x.start <= y.end && y.start <= x.end) return true;
    return false;
}

// A free (part << 4 | register) of a usage word for a value of size class
// `size`, from register 6 down; 0 when none is free.
int free_part(const op_run& run, std::uint32_t usage, int size, int lowest) {
    int parts[2] = {0, 0};
    if (size == 1) {
        parts[0] = 2;
        parts[1] = 3;
    } else if (size == 2) {
        parts[0] = 3;
        if (run.cpu >= 2) parts[1] = 4;
    } else if (size == 4 && run.cpu > 1) {
        parts[0] = 7;
    }
    for (int r = 6; r >= lowest; --r)
        for (int part : parts)
            if (part && !(usage & usage_bits(part << 4 | r))) return part << 4 | r;
    return 0;
}

// Values used three times or more in one block get a register of their
// own for that block: per block without a real call (any block on CPU
// code 0), heaviest value first, while the block has a free part of a
// register that fits the value. The first occurrence stores the value to
// a new temporary and the later ones read it. A register is free in a
// block when no candidate holding it is live in the block, in node numbers
// or in the statement areas written for it, the block's first and last
// statements included.
void block_local_values(ra_pass& ra) {
    op_run& run = ra.run;
    op_ra_state& st = ra.st;
    int lowest = run.ctl && run.ctl->RGEX == 1 ? 3 : 4;
    int lregno = 0;
    std::vector<const op_web*> holders;
    for (std::size_t i = 1; i < st.table.size(); ++i) {
        const op_web* w = st.table[i];
        if (w->kind == WEB_DELETED || w->pregno == 0) continue;
        lregno = std::max(lregno, w->lregno);
        if (w->pregno > 0) holders.push_back(w);
    }
    std::vector<std::vector<op_area>> held;
    for (const op_web* w : holders) held.push_back(op_ra_written_areas(run, st, *w));
    // Register code of each entry by its number, for the IDs.
    std::vector<std::int16_t> lreg_code(static_cast<std::size_t>(lregno) + 1, 0);
    for (std::size_t i = 1; i < st.table.size(); ++i)
        if (st.table[i]->kind != WEB_DELETED && st.table[i]->lregno > 0)
            lreg_code[static_cast<std::size_t>(st.table[i]->lregno)] = st.table[i]->pregno;
    // Nodes of the occurrences replaced so far: a value nested in another
    // loses the occurrences that lay inside the other's.
    std::unordered_set<const op_node*> gone;
    for (op_block* b = run.f_chain; b; b = b->f_next) {
        if ((b->flags & 0x2) && run.cpu != 0) continue;
        std::size_t k = static_cast<std::size_t>(b->number);
        if (b->ilnode.empty() || k >= st.block_first.size()) continue;
        std::vector<block_value> values = block_values(ra, b, lreg_code);
        if (values.empty()) continue;
        op_area range{static_cast<std::uint32_t>(st.block_first[k]), static_cast<std::uint32_t>(st.block_last[k])};
        op_web probe;
        probe.kind = WEB_VALUE;
        probe.content = CONTENT_BLOCK_VALUE;
        probe.block = b->number;
        probe.life = {range};
        std::vector<op_area> areas = op_ra_written_areas(run, st, probe);
        if (areas.empty()) continue;
        std::uint32_t usage = 0;
        for (std::size_t h = 0; h < holders.size(); ++h)
            if (areas_touch(holders[h]->life, {range}) || areas_touch(held[h], areas)) usage |= usage_bits(holders[h]->pregno);
        for (block_value& v : values) {
            if (st.webs.size() >= 4096) return;
            if (gone.count(v.first)) continue;
            v.later.erase(std::remove_if(v.later.begin(), v.later.end(), [&gone](const op_node* m) { return gone.count(m) != 0; }),
                          v.later.end());
            if (v.later.size() < 2) continue;
            int code = free_part(run, usage, op_ra_size(run, v.type), lowest);
            if (code == 0) continue;
            usage |= usage_bits(code);
            op_web* w = new_web(st, WEB_VALUE);
            w->content = v.content;
            w->block = b->number;
            w->type = v.type;
            w->pregno = static_cast<std::int16_t>(code);
            w->priority = w->profit = static_cast<std::int32_t>(v.later.size() + 1);
            if (v.content == CONTENT_NUMBER)
                w->value = static_cast<std::int32_t>(const_value(v.first));
            w->life = {range};
            chain_node(st, *w, v.first);
            for (const op_node* m : v.later) chain_node(st, *w, m);
            std::sort(w->chained.begin(), w->chained.end());
            w->lregno = ++lregno;
            st.table.push_back(w);
            holders.push_back(w);
            held.push_back(areas);
            op_node* temp = op_node_temp(run, v.type);
            temp->reg = static_cast<std::int16_t>(w->lregno);
            w->symbol = temp->number;
            op_store_to_temp(run, v.first, temp, v.type);
            for (op_node* m : v.later) {
                op_node* use = op_read_temp(run, m, temp);
                use->type = m->type;
                use->reg = temp->reg;
                note_subtree(m, gone);
                op_retire(run, m);
            }
        }
    }
}

} // namespace

// ------------------------------------------------------------ tables of the allocator

int op_ra_size(const op_run& run, std::uint8_t type) {
    switch (op_type_class(type)) {
    case T_CHAR: return 1;
    case T_SHORT: case T_INT: return 2;
    case T_LONG: case T_FLOAT: return 4;
    case T_DOUBLE: case 0x38: return 8;
    case 0x20: case T_VOID: case 0x58: case 0x70: case 0x78: case 0x90: return 0;
    default: break;
    }
    if (op_type_class(type) >= 0xA0) return 0;
    return run.cpu == 3 || run.cpu == 5 ? 4 : 2;
}

bool op_ra_entry_copy_source(const op_node* id) {
    const op_node* p = id->parent;
    return p && p->code == OP_ASSIGN && (p->flags & NF_PARAM_ENTRY) && p->child && p->child->next == id;
}

int op_ra_param_reg(op_run& run, std::uint16_t fun, std::uint16_t param) {
    if (run.cpu == 0 || fun == 0 || fun >= run.syms.size()) return 0;
    const op_sym& f = run.syms[fun];
    // The function attribute's bit 1 marks a prototype ending with an
    // ellipsis (bit 0 of the flags is the $INDIRECT table entry, which
    // says nothing about the parameters). Such a function takes its last
    // fixed parameter on the stack too, as its callers push it.
    bool variadic = (f.fattr & 0x02) != 0;
    int given[2] = {0, 0};
    for (std::size_t k = 0; k < f.params.size(); ++k) {
        std::uint16_t p = f.params[k];
        int code = 0;
        if (!(variadic && k + 1 >= f.pargno) && p < run.syms.size()) {
            std::uint8_t t = run.syms[p].type;
            int size = op_ra_size(run, t);
            bool fits = size != 0 && size <= (run.cpu == 1 ? 2 : 4);
            int parts[2] = {0, 0};
            std::uint8_t c = op_type_class(t);
            bool wide = run.cpu == 3 || run.cpu == 5;
            bool pointer_like = c == 0x40 || c == 0x48 || c == 0x80 || c == 0x88 || c == 0x98;
            if (c == T_CHAR) {
                parts[0] = 1;
                parts[1] = 2;
            } else if (c == T_SHORT || c == T_INT || (pointer_like && !wide)) {
                parts[0] = 3;
                if (run.cpu >= 2) parts[1] = 4;
            } else if (pointer_like || ((c == T_LONG || c == T_FLOAT) && run.cpu >= 2)) {
                parts[0] = 7;
            }
            for (int r = 0; fits && r < 2 && code == 0; ++r)
                for (int part : parts)
                    if (part && !(given[r] & part)) {
                        given[r] |= part;
                        code = part << 4 | r;
                        break;
                    }
        }
        if (p == param) return code;
    }
    return 0;
}

bool op_ra_imm_fit(const op_run& run, std::uint8_t code, std::uint8_t type, int position, std::int32_t v) {
    if (op_floating_type(type)) return false;
    std::uint8_t c = op_type_class(type);
    bool narrow = c == T_CHAR || c == T_SHORT || c == T_INT;
    bool small = v >= -0x8000 && v <= 0x7FFF;
    bool wide = run.cpu == 3 || run.cpu == 5;
    switch (code) {
    case OP_ADD: case OP_SUB: case OP_B_AND: case OP_B_XOR: case OP_B_OR: case OP_ASSIGN: case OP_EQ: case OP_NE:
    case OP_LT: case OP_LE: case OP_GT: case OP_GE:
        return small && narrow;
    case OP_A_ADD: case OP_A_SUB: case OP_A_AND: case OP_A_XOR: case OP_A_OR:
        return small && narrow && position == 2;
    case OP_MUL: case OP_A_MUL: case OP_DIV: case OP_A_DIV: {
        if ((code == OP_DIV || code == OP_A_DIV) && !(op_unsigned_type(type) && position == 2)) return false;
        if (type & 0x03) return false;
        return narrow || (c == T_POINTER && !wide) || (run.cpu >= 2 && (c == T_LONG || (c == T_POINTER && wide)));
    }
    case OP_SL: case OP_SR: case OP_A_SL: case OP_A_SR:
        return position == 2;
    default:
        return false;
    }
}

void op_lregsort(op_run& run, std::vector<op_web*>& t, int p, int lo, int hi) {
    for (;;) {
        if (run.option & opt_ra_detail) {
            std::printf("lregsort:%d,%d,%d:", p, lo, hi);
            for (std::size_t k = 1; k < t.size(); ++k) std::printf(" %3d", t[k]->profit);
            std::printf("\n");
        }
        if (hi < lo) return;
        std::int32_t key = t[static_cast<std::size_t>(p)]->profit;
        int i = lo, j = hi;
        for (;;) {
            bool done = false;
            while (t[static_cast<std::size_t>(i)]->profit > key) {
                if (j <= i) {
                    done = true;
                    break;
                }
                ++i;
            }
            if (!done)
                while (!(t[static_cast<std::size_t>(j)]->profit > key)) {
                    if (j <= i) {
                        --i;
                        done = true;
                        break;
                    }
                    --j;
                }
            if (done) break;
            std::swap(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(j)]);
        }
        std::swap(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(p)]);
        op_lregsort(run, t, p, lo, i);
        p = j;
        lo = j + 1;
    }
}

void op_lregsort_post(std::vector<op_web*>& t) {
    auto number = [](const op_web* w) { return w->kind == WEB_VALUE && w->content == CONTENT_NUMBER; };
    std::size_t i = 1;
    while (i < t.size()) {
        std::size_t end = i;
        while (end < t.size() && t[end]->profit == t[i]->profit) ++end;
        bool numbers = false, others = false;
        for (std::size_t k = i; k < end; ++k) (number(t[k]) ? numbers : others) = true;
        if (numbers && others)
            while (number(t[i])) std::rotate(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i) + 1,
                                             t.begin() + static_cast<long>(end));
        i = end;
    }
}

namespace {

// Profit: the priority less the mean priority of the clashing candidates.
void set_profits(std::vector<op_web*>& t) {
    for (std::size_t i = 1; i < t.size(); ++i) {
        op_web* w = t[i];
        std::int64_t sum = 0;
        for (const op_web* c : w->clashes) sum += c->priority;
        w->profit = w->clashes.empty() ? w->priority
                                       : static_cast<std::int32_t>(w->priority - sum / static_cast<std::int64_t>(w->clashes.size()));
    }
}

// Candidates whose lives do not meet in node numbers may still meet in the
// statement areas the code generator sees (a statement holds the end of
// one and, after a branch, the start of the other): they clash as well.
void statement_clashes(op_run& run, op_ra_state& st) {
    std::vector<op_web*>& t = st.table;
    op_ra_number_statements(run, st);
    std::vector<std::vector<op_area>> areas(t.size());
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i]->kind != WEB_DELETED && t[i]->kind != WEB_MEMORY) areas[i] = op_ra_statement_areas(run, st, t[i]->life);
    bool added = false;
    for (std::size_t i = 1; i < t.size(); ++i)
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (areas[i].empty() || areas[j].empty()) continue;
            if (std::find(t[i]->clashes.begin(), t[i]->clashes.end(), t[j]) != t[i]->clashes.end()) continue;
            if (!op_areas_meet(areas[i], areas[j])) continue;
            t[i]->clashes.push_back(t[j]);
            t[j]->clashes.push_back(t[i]);
            added = true;
        }
    if (added) set_profits(t);
}

} // namespace

void op_ra_clashes(std::vector<op_web*>& t) {
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i]->kind == WEB_DELETED || t[i]->kind == WEB_MEMORY) continue;
        for (std::size_t j = i + 1; j < t.size(); ++j) {
            if (t[j]->kind == WEB_DELETED || t[j]->kind == WEB_MEMORY || !areas_touch(t[i]->life, t[j]->life)) continue;
            t[i]->clashes.push_back(t[j]);
            t[j]->clashes.push_back(t[i]);
        }
    }
    set_profits(t);
}

void op_ra_assign(op_run& run, std::vector<op_web*>& t, bool low_register_3) {
    int lowest = low_register_3 ? 3 : 4;
    auto pass = [&](int r, int pass_no) {
        for (std::size_t i = 1; i < t.size(); ++i) {
            op_web* w = t[i];
            if (w->kind == WEB_DELETED || w->kind == WEB_MEMORY || w->pregno != 0) continue;
            bool address = w->kind == WEB_VALUE && (w->content == CONTENT_ADDRESS || w->content == CONTENT_STATIC);
            int size = address ? (run.cpu == 3 || run.cpu == 5 ? 4 : 2) : op_ra_size(run, w->type);
            int part = 0;
            if (pass_no == 1) part = size == 1 ? 1 : size == 2 ? 3 : (size == 4 && run.cpu > 1) ? 7 : 0;
            else if (pass_no == 2) part = size == 1 ? 2 : 0;
            else if (pass_no == 3) part = (size == 2 && !op_pointer_type(w->type) && !address) ? 4 : 0;
            else part = (size == 2 && !address) ? 4 : 0;
            if (!part) continue;
            int conflict = pass_no == 1 ? 0xF : pass_no == 2 ? 2 : 4;
            bool blocked = false;
            for (const op_web* c : w->clashes)
                if (c->pregno > 0 && (c->pregno & 0xF) == r && (((c->pregno >> 4) & 0xF) & conflict)) blocked = true;
            if (!blocked) w->pregno = static_cast<std::int16_t>(part << 4 | r);
        }
    };
    for (int r = 6; r >= lowest; --r) {
        pass(r, 1);
        pass(r, 2);
        if (run.cpu > 1) pass(r, 3);
    }
    if (run.cpu == 2 || run.cpu == 4)
        for (int r = 6; r >= lowest; --r) pass(r, 4);
}

void op_ra_slots(const op_run& run, std::vector<op_web*>& t, int& next_slot) {
    int slot = -1;
    std::vector<op_web*> members;   // candidates of the current slot
    for (;;) {
        bool gave = false;
        int previous = -1;
        members.clear();
        for (std::size_t i = 1; i < t.size(); ++i) {
            op_web* w = t[i];
            if (w->kind != WEB_VARIABLE || w->pregno != 0 || !w->spill_entry) continue;
            int size = op_ra_size(run, w->type);
            int at = slot;
            std::vector<op_web*> holders = members;
            if (previous != -1 && size != previous) {
                at = slot - 1;
                holders.clear();
            }
            bool clash = false;
            for (const op_web* h : holders)
                if (std::find(w->clashes.begin(), w->clashes.end(), h) != w->clashes.end()) clash = true;
            if (clash) continue;
            if (at != slot) {
                slot = at;
                members.clear();
            }
            w->pregno = static_cast<std::int16_t>(slot);
            members.push_back(w);
            previous = size;
            gave = true;
        }
        if (!gave) break;
        --slot;
    }
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i]->kind == WEB_MEMORY && t[i]->pregno == 0) t[i]->pregno = static_cast<std::int16_t>(slot--);
    next_slot = slot;
}

void op_regalloc(op_run& run) {
    op_ra_free(run);
    run.ra_state = op_ra_take(run);
    op_ra_state& st = *run.ra_state;
    op_node* fun = run.fun;
    const std::string& name = op_sym_checked(run, static_cast<std::uint16_t>(fun->number)).name;
    if (run.option & opt_ra_off) {
        op_ra_not_run(run, fun, unallocated_memory_parameters(run, fun));
        op_param_entry_drop(run, fun);
        return;
    }
    if (run.option & (opt_ra_trace | opt_ra_detail)) std::printf("\f===== TARGET FUNCTION NAME <%s> =====\n", name.c_str());
    op_dag_blocks(run);
    op_block_sets(run, 3);

    ra_pass ra{run, st, 0, {}, st.stmt_first, st.embedded, {}, st.web_of, {}, {}, {}, st.listed};
    st.node_number.start(run.nodes);
    st.stmt_block.start(run.nodes);
    st.stmt_number.start(run.nodes);
    ra.stmt_first.start(run.nodes);
    ra.embedded.start(run.nodes);
    ra.web_of.start(run.nodes);
    ra.listed.start(run.nodes);
    number_blocks(ra);
    for (op_block* b = run.f_chain; b; b = b->f_next)
        for (op_node* s : b->ilnode) check_uses(ra, s);
    clear_unreachable(ra);
    // Occurrences in the reachable blocks, then every other ID of the
    // function (so that each gets the number of its variable's entry).
    for (op_block* b = run.f_chain; b; b = b->f_next)
        for (op_node* s : b->ilnode) collect(ra, s, b, s);
    {
        std::vector<op_node*> ids;
        struct walker {
            std::vector<op_node*>& ids;
            void walk(op_node* n) {
                for (op_node* c = n->child; c; c = c->next) walk(c);
                if (n->code == OP_ID && n->number != 0) ids.push_back(n);
            }
        } w{ids};
        w.walk(fun);
        for (op_node* id : ids) {
            variable& v = ra.vars[id->number];
            if (ra.listed.contains(id)) continue;
            ra.listed[id] = true;
            v.symbol = id->number;
            if (v.ids.empty()) v.type = id->type;
            v.ids.push_back(id);
            if (!v.leaf && id->leaf && id->leaf < run.leaves.size()) v.leaf = id->leaf;
            if (id->parent && id->parent->code == OP_AMPER) v.addressed = true;
        }
    }
    make_candidates(ra);
    if (run.temporaries && run.value_registers) {
        value_candidates(ra);
    }
    if (st.webs.size() > 4096) op_abandon_function(run);
    merge_copies(ra);
    st.table.assign(1, nullptr);
    for (const auto& w : st.webs) st.table.push_back(w.get());
    op_ra_clashes(st.table);
    statement_clashes(run, st);
    int count = static_cast<int>(st.table.size()) - 1;
    if (count > 1) op_lregsort(run, st.table, 1, 2, count);
    op_lregsort_post(st.table);
    op_ra_assign(run, st.table, run.ctl && run.ctl->RGEX == 1);
    int next_slot = 0;
    op_ra_slots(run, st.table, next_slot);
    give_numbers(ra);
    if (run.option & opt_ra_detail)
        for (std::size_t i = 1; i < st.table.size(); ++i) op_web_print(run, static_cast<int>(i), *st.table[i], nullptr);
    for (const op_node* k : ra.unreachable_reports) op_report_at(run, 3, k, nullptr);
    op_param_entry_drop(run, fun);
    load_numbers(ra);
    if (run.temporaries && run.value_registers) {
        op_ra_number_statements(run, st);
        block_local_values(ra);
    }
    op_ra_number_statements(run, st);
    op_ra_write_table(run);
}

} // namespace opt
