// The include and LINE position tree: one node per source file and per
// include of a file, in the order met, each with the LINE records made while
// it was current. Pass 1 builds it; pass 2 walks it again in the same order
// so that the listing's re-read of the source finds the same files and the
// line numbers that LINE directives imposed.
#include "assembler/core/asm.h"

#include <deque>

bool g_line_pending = false;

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
} g_tree;

Node* make_node(Node* parent)
{
    g_tree.nodes.emplace_back();
    Node* n = &g_tree.nodes.back();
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

void as_position_tree_reset()
{
    g_tree = Tree{};
    g_line_pending = false;
}

void as_position_walk_reset()
{
    g_tree.top_cursor = 0;
    g_tree.current = nullptr;
    g_line_pending = false;
}

void as_list_include_mark(int op)
{
    switch (op) {
    case 1: {
        Node* n = make_node(nullptr);
        g_tree.top.push_back(n);
        g_tree.current = n;
        break;
    }
    case 2: {
        Node* cur = g_tree.current;
        Node* n = make_node(cur);
        if (cur) {
            cur->include_open = true;
            cur->children.push_back(n);
        }
        g_tree.current = n;
        break;
    }
    case 0:
        if (g_tree.current && g_tree.current->parent) {
            g_tree.current = g_tree.current->parent;
            g_tree.current->include_open = false;
        }
        break;
    default:
        break;
    }
}

void as_list_include_walk(int op)
{
    switch (op) {
    case 1:
        if (g_tree.top_cursor < g_tree.top.size()) {
            g_tree.current = g_tree.top[g_tree.top_cursor++];
            reset_cursors(g_tree.current);
        }
        break;
    case 2: {
        Node* cur = g_tree.current;
        if (cur && cur->child_cursor < cur->children.size()) {
            cur->include_open = true;
            g_tree.current = cur->children[cur->child_cursor++];
            reset_cursors(g_tree.current);
        }
        break;
    }
    case 0:
        if (g_tree.current && g_tree.current->parent) {
            g_tree.current = g_tree.current->parent;
            g_tree.current->include_open = false;
        }
        break;
    default:
        break;
    }
}

void as_position_add_line(std::uint32_t line, std::uint16_t file)
{
    Node* n = g_tree.current;
    if (!n) return;
    n->lines.push_back({line, file});
    n->line_cursor = n->lines.size();
    n->line_in_force = true;
    n->next_line = line;
}

bool as_position_line(std::uint16_t& file, std::uint32_t& line)
{
    Node* n = g_tree.current;
    if (!n || !n->line_in_force || n->line_cursor == 0) return false;
    file = n->lines[n->line_cursor - 1].file;
    line = n->next_line++;
    return true;
}

void as_list_line_resume()
{
    if (!g_line_pending) return;
    g_line_pending = false;
    Node* n = g_tree.current;
    if (!n || n->line_cursor >= n->lines.size()) return;
    ++n->line_cursor;
    n->line_in_force = true;
    n->next_line = n->lines[n->line_cursor - 1].line;
}
