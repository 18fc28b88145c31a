// The pool of tree nodes: a fixed number of nodes allocated once, handed
// out from the head of a free list and given back at its tail, so that a
// released node is used again only after every node that was free before
// it. The last node always stays in the list; asking for it calls the
// pass's out-of-nodes handler.
#include "common/internal.h"

#include <cstdlib>
#include <cstring>

// Freeing a subtree that holds the cursor moves it to the subtree's father, so it is not left on a
// released node.
cm_node* cm_node_cursor = nullptr;
// Number of ancestors above the cursor. cm_node_delete recounts it; cm_node_free_tree alone leaves
// it unchanged.
int cm_node_depth = 0;
cm_node** cm_node_table = nullptr;

namespace {

cm_node* g_head = nullptr;
cm_node* g_tail = nullptr;
cm_node_handler g_handler = nullptr;
// Bytes per node as given to cm_node_pool_init. It may exceed sizeof(cm_node), so clearing must
// use this size to reach the extra fields too.
std::size_t g_size = 0;
// Every node's block, in use or free, so the pool can be freed without walking the tree or the
// free list.
std::vector<void*> g_blocks;

void clear_node(cm_node* node) {
    std::memset(static_cast<void*>(node), 0, g_size);
}

} // namespace

void cm_node_pool_free() {
    for (void* p : g_blocks) std::free(p);
    g_blocks.clear();
    std::free(cm_node_table);
    cm_node_table = nullptr;
    g_head = g_tail = nullptr;
    cm_node_cursor = nullptr;
    cm_node_depth = 0;
    g_size = 0;
}

// Bad arguments are refused before the old pool is freed, so it survives them; a failed allocation
// leaves no pool at all. Because the last node stays in the list, a count of 4 lets 3 nodes be in
// use at once.
int cm_node_pool_init(std::size_t size, int count) {
    if (size < sizeof(cm_node) || count <= 0) return -1;
    cm_node_pool_free();
    g_size = size;
    for (int i = 0; i < count; ++i) {
        void* p = std::calloc(1, size);
        if (!p) {
            cm_node_pool_free();
            return -1;
        }
        g_blocks.push_back(p);
        cm_node* node = static_cast<cm_node*>(p);
        if (!g_head)
            g_head = node;
        else
            g_tail->nnxt = node;
        g_tail = node;
    }
    cm_node_table = static_cast<cm_node**>(std::calloc(cm_node_table_size, sizeof(cm_node*)));
    if (!cm_node_table) {
        cm_node_pool_free();
        return -1;
    }
    return 0;
}

void cm_detail::reset_node_overflow() { g_handler = nullptr; }

int cm_node_set_overflow(cm_node_handler handler) {
    if (!handler) return -1;
    g_handler = handler;
    return 0;
}

// Returns null if the handler returns or none is set. Nodes in the list are already zeroed, by
// calloc or by release, so only the link and the code need setting.
cm_node* cm_node_alloc(int kind) {
    if (!g_head || g_head == g_tail) {
        if (g_handler) g_handler();
        return nullptr;
    }
    cm_node* node = g_head;
    g_head = node->nnxt;
    node->nnxt = nullptr;
    node->nname = static_cast<std::uint8_t>(kind);
    return node;
}

// Clearing comes before linking, since it also zeroes nnxt and so makes the node a proper end of
// the list.
void cm_node_release(cm_node* node) {
    if (!node) return;
    clear_node(node);
    if (g_tail)
        g_tail->nnxt = node;
    else
        g_head = node;
    g_tail = node;
}

namespace {

// The child and brother links are read before each release, because releasing a node zeroes them.
// Recursion goes only as deep as the tree; brothers are handled by the loop.
void release_subtree(cm_node* node) {
    cm_node* child = node->nchld;
    cm_node_release(node);
    while (child) {
        cm_node* next = child->nnxt;
        release_subtree(child);
        child = next;
    }
}

bool cursor_within(const cm_node* node) {
    for (const cm_node* c = cm_node_cursor; c; c = c->nfath)
        if (c == node) return true;
    return false;
}

} // namespace

// The cursor is moved before the release, which wipes the father links that cursor_within climbs.
// The father's child list is not touched here; cm_node_delete unlinks the node first.
void cm_node_free_tree(cm_node* node) {
    if (!node) return;
    // A cursor inside the freed subtree moves up to the subtree's father.
    if (!node->nfath && node->nname == 0)
        cm_node_cursor = nullptr;
    else if (cursor_within(node))
        cm_node_cursor = node->nfath;
    release_subtree(node);
}

cm_node* cm_node_delete(cm_node* node) {
    if (!node) return cm_node_cursor;
    cm_node* father = node->nfath;
    if (father) {
        if (father->nchld == node) {
            father->nchld = node->nnxt;
        } else {
            cm_node* prev = cm_node_prev_brother(node);
            if (prev) prev->nnxt = node->nnxt;
        }
    }
    node->nnxt = nullptr;
    cm_node_free_tree(node);
    // With the cursor on the father, its depth is counted again from the links: a father that is
    // the root gives 0, and so does no father.
    if (cm_node_cursor == father) {
        int depth = 0;
        for (cm_node* a = father ? father->nfath : nullptr; a; a = a->nfath) ++depth;
        cm_node_depth = depth;
    }
    return cm_node_cursor;
}

// Positions count from 1, as cm_node_child expects; a node without a father gives -1.
int cm_node_position(const cm_node* node) {
    if (!node || !node->nfath) return -1;
    int n = 1;
    for (const cm_node* c = node->nfath->nchld; c; c = c->nnxt, ++n)
        if (c == node) return n;
    return -1;
}

// Null means either a first child or a node without a father, so a caller that must tell them
// apart checks nfath itself.
cm_node* cm_node_prev_brother(const cm_node* node) {
    if (!node || !node->nfath) return nullptr;
    cm_node* c = node->nfath->nchld;
    if (c == node) return nullptr;
    for (; c; c = c->nnxt)
        if (c->nnxt == node) return c;
    return nullptr;
}

cm_node* cm_node_child(const cm_node* node, int n) {
    if (!node || n <= 0) return nullptr;
    cm_node* c = node->nchld;
    for (int i = 1; c && i < n; ++i) c = c->nnxt;
    return c;
}

int cm_node_child_count(const cm_node* node) {
    if (!node) return 0;
    int n = 0;
    for (const cm_node* c = node->nchld; c; c = c->nnxt) ++n;
    return n;
}

cm_node* cm_node_last_child(const cm_node* node) {
    if (!node) return nullptr;
    cm_node* c = node->nchld;
    while (c && c->nnxt) c = c->nnxt;
    return c;
}
