// The tree simplifier's walk: every statement of a function, each tree
// bottom-up, with the conversion pre-rules before a node's children and,
// after them, the removal of values nobody uses, folding, shift chains,
// reassociation, the operator rewrites and the rule of the node's code.
#include "optimizer/optimizer.h"

namespace opt {

namespace {

bool side_effect_code(std::uint8_t c) { return (c >= 48 && c <= 61) || (c >= 80 && c <= 95); }

bool statement_code(std::uint8_t c) { return c < 32; }

// op_drop_unused for a node whose value is used and that is no COMMA
// gives the node back as it is: such a node skips the call.
op_node* drop_if_unused(op_run& run, op_node* node) {
    if ((node->flags & NF_USED) && node->code != OP_COMMA) return node;
    return op_drop_unused(run, node);
}

// Simplifies the expressions below one statement node, in child order.
void simplify_statement(op_run& run, op_node* stmt, bool report) {
    for (op_node* c = stmt->child; c;) {
        if (statement_code(c->code)) {
            simplify_statement(run, c, report);
            c = c->next;
            continue;
        }
        op_node* now = op_simplify_tree(run, c);
        if (report && run.warning_bits) op_report_simplifier_warnings(run, now);
        c = now->next;
    }
}

} // namespace

// ------------------------------------------------------------ editing helpers

op_node* op_make_like(op_run& run, const op_node* like, std::uint8_t code, std::uint8_t type, op_node* c1,
                      op_node* c2) {
    op_node* n = op_node_make(run, code, type, c1, c2);
    if (like) {
        n->file = like->file;
        n->line = like->line;
        n->list = like->list;
    }
    return n;
}

op_node* op_const_like(op_run& run, const op_node* like, std::uint8_t type, std::int32_t value) {
    op_node* n = op_node_const(run, op_unqualified(type), value);
    if (like) {
        n->file = like->file;
        n->line = like->line;
        n->list = like->list;
    }
    return n;
}

void op_retire(op_run& run, op_node* node) {
    if (run.simplify_depth > 0) run.retired.push_back(node);
    else op_node_free_tree(run, node);
}

op_node* op_put_in_place(op_run& run, op_node* node, op_node* with) {
    if (node == with) return node;
    op_node_replace(run, node, with);
    op_retire(run, node);
    return with;
}

op_node* op_cast_above(op_run& run, op_node* node, std::uint8_t type) {
    op_node* cast = op_make_like(run, node, OP_CAST, type);
    op_node_substitute(run, node, cast);
    op_node_refresh(cast);
    return cast;
}

op_node* op_remove_cast(op_run& run, op_node* cast) {
    op_node* operand = cast->child;
    op_node_replace(run, cast, operand);
    cast->child = nullptr;
    op_retire(run, cast);
    op_value_used(operand);
    return operand;
}

// ------------------------------------------------------------ the walk

void op_simplify_modes(op_run& run, bool quiet, bool second_pass, bool final_run) {
    run.quiet = quiet;
    run.second_pass = second_pass;
    run.final_run = final_run;
}

void op_simplify_all(op_run& run, op_node* fun) {
    bool first = run.simplify_runs == 0;
    if (!run.blocks.empty()) {
        for (const auto& b : run.blocks)
            for (op_node*& stmt : b->ilnode) {
                stmt = op_simplify_tree(run, stmt);
                if (first && run.warning_bits) op_report_simplifier_warnings(run, stmt);
            }
    } else if (fun && fun->child) {
        simplify_statement(run, fun->child, first);
    }
    ++run.simplify_runs;
}

void op_report_simplifier_warnings(op_run& run, const op_node* node) {
    int bits = run.warning_bits;
    run.warning_bits = 0;
    if (bits & 2) op_report_at(run, 1201, node, nullptr);
    if (bits & 4) op_report_at(run, 1200, node, nullptr);
    if (bits & 8) op_report_at(run, 2501, node, nullptr);
}

op_node* op_drop_unused(op_run& run, op_node* node) {
    bool comma = node->code == OP_COMMA;
    bool used = (node->flags & NF_USED) != 0;
    if (used && !comma) return node;
    if (side_effect_code(node->code) || (node->type & 0x02) || (node->flags & NF_PARAM_ENTRY)) return node;
    op_node* first = node->child;
    op_node* second = first ? first->next : nullptr;
    constexpr std::uint16_t effects = NF_SIDE_EFFECT | NF_VOLATILE;
    bool first_has = first && (first->flags & effects);
    bool second_has = second && (second->flags & effects);
    // A COND's third operand counts as well: p ? u : g-- still steps g
    // when p is 0, so the COND stays.
    bool third_has = second && second->next && (second->next->flags & effects);
    if (first_has || second_has || third_has || (comma && used)) {
        if (node->code == OP_AND || node->code == OP_OR || node->code == OP_COND) return node;
        // A COMMA whose first operand does nothing is its second operand.
        if (comma && !first_has) return second ? op_put_in_place(run, node, second) : node;
        if (first_has && second_has) {
            if (node->child && second->next) return node;   // more operands than a COMMA holds
            node->code = OP_COMMA;
            op_node_refresh(node);
            return node;
        }
        if (comma && used) return node;
        return op_put_in_place(run, node, first_has ? first : second);
    }
    if (run.msg == 1 && !run.quiet && node->line != 0 && node->code != OP_NULL &&
        static_cast<int>(node->line) != run.last_needless_line) {
        op_report_at(run, 10, node, nullptr);
        run.last_needless_line = node->line;
    }
    op_node* null_node = op_make_like(run, node, OP_NULL, op_unqualified(node->type));
    null_node->size = node->size;
    return op_put_in_place(run, node, null_node);
}

op_node* op_simplify_tree(op_run& run, op_node* node) {
    ++run.simplify_depth;
    node->flags = static_cast<std::uint16_t>(node->flags & ~(NF_SIDE_EFFECT | NF_VOLATILE | NF_HAS_CALL));
    op_node* given = node;
    // The index pre-rule changes only an ASTER or an ADD.
    if (node->code == OP_ASTER || node->code == OP_ADD) node = op_index_simplify(run, node);
    if (node == given) node = op_cast_simplify(run, node);
    if (node != given) {
        // A pre-rule put another node in this one's place: that node is
        // simplified instead.
        op_node* now = op_simplify_tree(run, node);
        --run.simplify_depth;
        if (run.simplify_depth == 0) {
            for (op_node* n : run.retired) op_node_free_tree(run, n);
            run.retired.clear();
        }
        return now;
    }
    op_value_used(node);
    bool moved_out = false;
    for (op_node* c = node->child; c;) {
        op_node* now = op_simplify_tree(run, c);
        if (now->parent != node) {
            moved_out = true;
            node = now;
            break;
        }
        c = now->next;
    }
    if (!moved_out) {
        op_node_refresh(node);
        if (node->code >= 32) {
            node = drop_if_unused(run, node);
            std::uint8_t c = node->code;
            if (c != OP_NULL && c != OP_ID && c != OP_CONST) {
                // The steps are asked only for the nodes they may change:
                // folding needs a constant first operand.
                if (node->child && node->child->code == OP_CONST) node = op_fold_constants(run, node);
                if (node->code == OP_SL || node->code == OP_SR) node = op_shift_merge(run, node);
                if (op_chain_code(node->code)) node = op_reassociate(run, node);
                if (op_rewrite_code(node->code)) node = op_tree_rewrite(run, node);
                node = op_rule_dispatch(run, node);
                node = drop_if_unused(run, node);
            }
        }
    }
    if (cm_signal()) cm_interrupt_exit();
    op_node_refresh(node);
    --run.simplify_depth;
    if (run.simplify_depth == 0) {
        for (op_node* n : run.retired) op_node_free_tree(run, n);
        run.retired.clear();
    }
    return node;
}

} // namespace opt
