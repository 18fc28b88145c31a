// The include and LINE position tree: one node per source file and per
// include of a file, in the order met, each with the LINE records made while
// it was current. Pass 1 builds it; pass 2 walks it again in the same order
// so that the listing's re-read of the source finds the same files and the
// line numbers that LINE directives imposed.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <deque>

namespace {

struct LineRecord {
    std::uint32_t line;
    std::uint16_t file;
};

struct Node {
    bool include_open = false;
    bool line_in_force = false;
    Node* parent = nullptr;
    std::vector<Node*> children;
    std::size_t child_cursor = 0;        // pass 2: children visited
    std::vector<LineRecord> lines;
    std::size_t line_cursor = 0;         // current LINE record + 1 (0: none)
    std::uint32_t next_line = 0;         // line number of the next line read
};

struct Tree {
    std::deque<Node> nodes;
    std::vector<Node*> top;
    std::size_t top_cursor = 0;
    Node* current = nullptr;
};
}  // namespace

struct AsTreePart : Tree {};
void AsPartFree::operator()(AsTreePart* p) const { delete p; }
void as_make_part(AsPart<AsTreePart>& p) { p.reset(new AsTreePart); }

namespace {

Node* make_node(AsRun& as, Node* parent)
{
    as.tree->nodes.emplace_back();
    Node* n = &as.tree->nodes.back();
    n->parent = parent;
    return n;
}

void reset_cursors(Node* n)
{
    n->child_cursor = 0;
    n->line_cursor = 0;
    n->line_in_force = false;
    n->include_open = false;
}

} // namespace

void as_position_tree_reset(AsRun& as)
{
    as_make_part(as.tree);
    as.line_pending = false;
}

void as_position_walk_reset(AsRun& as)
{
    as.tree->top_cursor = 0;
    as.tree->current = nullptr;
    as.line_pending = false;
}

void as_list_include_mark(AsRun& as, int op)
{
    switch (op) {
    case 1: {
        Node* n = make_node(as, nullptr);
        as.tree->top.push_back(n);
        as.tree->current = n;
        break;
    }
    case 2: {
        Node* cur = as.tree->current;
        Node* n = make_node(as, cur);
        if (cur) {
            cur->include_open = true;
            cur->children.push_back(n);
        }
        as.tree->current = n;
        break;
    }
    case 0:
        if (as.tree->current && as.tree->current->parent) {
            as.tree->current = as.tree->current->parent;
            as.tree->current->include_open = false;
        }
        break;
    default:
        break;
    }
}

void as_list_include_walk(AsRun& as, int op)
{
    switch (op) {
    case 1:
        if (as.tree->top_cursor < as.tree->top.size()) {
            as.tree->current = as.tree->top[as.tree->top_cursor++];
            reset_cursors(as.tree->current);
        }
        break;
    case 2: {
        Node* cur = as.tree->current;
        if (cur && cur->child_cursor < cur->children.size()) {
            cur->include_open = true;
            as.tree->current = cur->children[cur->child_cursor++];
            reset_cursors(as.tree->current);
        }
        break;
    }
    case 0:
        if (as.tree->current && as.tree->current->parent) {
            as.tree->current = as.tree->current->parent;
            as.tree->current->include_open = false;
        }
        break;
    default:
        break;
    }
}

void as_position_add_line(AsRun& as, std::uint32_t line, std::uint16_t file)
{
    Node* n = as.tree->current;
    if (!n) return;
    n->lines.push_back({line, file});
    n->line_cursor = n->lines.size();
    n->line_in_force = true;
    n->next_line = line;
}

bool as_position_line(AsRun& as, std::uint16_t& file, std::uint32_t& line)
{
    Node* n = as.tree->current;
    if (!n || !n->line_in_force || n->line_cursor == 0) return false;
    file = n->lines[n->line_cursor - 1].file;
    line = n->next_line++;
    return true;
}

void as_list_line_resume(AsRun& as)
{
    if (!as.line_pending) return;
    as.line_pending = false;
    Node* n = as.tree->current;
    if (!n || n->line_cursor >= n->lines.size()) return;
    ++n->line_cursor;
    n->line_in_force = true;
    n->next_line = n->lines[n->line_cursor - 1].line;
}
