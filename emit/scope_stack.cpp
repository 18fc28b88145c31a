// The scope stack of the debug information: one node per BBGN .. BEND
// block, each linked as the first child of the enclosing block or as the
// next sibling of the block closed last at its depth, with the code
// locations where it starts and ends.
#include "emit/emit.h"

#include <new>

namespace emit {

namespace {

std::uint32_t here(em_run& r, bool use_location) {
    if (use_location || r.cur_section < 0) return r.noted_location;
    return em_size_get(r, 0, r.cur_section);
}

}  // namespace

void em_scope_start(em_run& r) {
    r.scopes.clear();
    r.scope_stack.clear();
    r.scope_last_closed.clear();
    try {
        r.scopes.emplace_back();
        r.scope_stack.push_back(0);
        r.scope_last_closed.push_back(-1);
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
}

void em_block_begin(em_run& r, bool use_location) {
    if (r.scope_stack.empty()) em_scope_start(r);
    std::int32_t node = static_cast<std::int32_t>(r.scopes.size());
    std::size_t depth = r.scope_stack.size();
    try {
        r.scopes.emplace_back();
        if (r.scope_last_closed.size() <= depth) r.scope_last_closed.resize(depth + 1, -1);
        r.scope_stack.push_back(node);
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    std::int32_t parent = r.scope_stack[depth - 1];
    std::int32_t last = r.scope_last_closed[depth];
    if (last >= 0)
        r.scopes[static_cast<std::size_t>(last)].next_sibling = node;
    else
        r.scopes[static_cast<std::size_t>(parent)].first_child = node;
    r.scopes[static_cast<std::size_t>(node)].start = here(r, use_location);
}

void em_block_end(em_run& r, bool use_location) {
    if (r.scope_stack.size() < 2) return;  // no block open: nothing to end
    std::int32_t node = r.scope_stack.back();
    std::size_t depth = r.scope_stack.size() - 1;
    r.scopes[static_cast<std::size_t>(node)].end = here(r, use_location);
    r.scope_stack.pop_back();
    r.scope_last_closed[depth] = node;
    // Blocks nested inside start a fresh sibling chain under the next one.
    if (r.scope_last_closed.size() > depth + 1) r.scope_last_closed.resize(depth + 1);
}

}  // namespace emit
