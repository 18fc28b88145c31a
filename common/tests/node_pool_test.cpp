// The tree-node pool and its tree utilities.
#include "cm_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks the fixed-size node pool and the functions that walk and edit trees of its nodes. Nodes
// are linked by hand through nfath, nchld and nnxt, and the tree functions must then agree with
// those links. The pool, the cursor, the depth and the overflow handler are global, so the fixture
// frees the pool after each test, and each test sets up what it needs before allocating.
int g_overflows = 0;
void on_overflow() { ++g_overflows; }

class Pool : public ::testing::Test {
protected:
    void TearDown() override { cm_node_pool_free(); }
    // father with children in order
    cm_node* tree(int children, std::vector<cm_node*>& kids) {
        // Needs a pool with children + 1 nodes to hand out. The first child hangs on the father's
        // nchld, each later one on the nnxt of the brother before it.
        cm_node* root = cm_node_alloc(1);
        cm_node* prev = nullptr;
        for (int i = 0; i < children; ++i) {
            cm_node* c = cm_node_alloc(10 + i);
            c->nfath = root;
            if (prev) prev->nnxt = c; else root->nchld = c;
            prev = c;
            kids.push_back(c);
        }
        return root;
    }
};

TEST_F(Pool, SizeAndCountChecks) {
    EXPECT_EQ(cm_node_pool_init(sizeof(cm_node) - 1, 10), -1);
    EXPECT_EQ(cm_node_pool_init(sizeof(cm_node), 0), -1);
    EXPECT_EQ(cm_node_set_overflow(nullptr), -1);
    // Nodes may be larger than cm_node, but not smaller.
    EXPECT_EQ(cm_node_pool_init(sizeof(cm_node) + 24, 4), 0);
    ASSERT_NE(cm_node_table, nullptr);
    EXPECT_EQ(cm_node_table[cm_node_table_size - 1], nullptr);
}

TEST_F(Pool, ThreeNodesHandOutTwo) {
    g_overflows = 0;
    ASSERT_EQ(cm_node_set_overflow(on_overflow), 0);
    ASSERT_EQ(cm_node_pool_init(sizeof(cm_node), 3), 0);
    cm_node* a = cm_node_alloc(5);
    cm_node* b = cm_node_alloc(6);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->nname, 5);
    EXPECT_EQ(a->nnxt, nullptr);
    // The pool never hands out its last node, so 3 nodes give 2; the third request returns null
    // and calls the handler once.
    EXPECT_EQ(cm_node_alloc(7), nullptr);
    EXPECT_EQ(g_overflows, 1);
}

TEST_F(Pool, ReleasedNodeComesBackLast) {
    cm_node_set_overflow(on_overflow);
    ASSERT_EQ(cm_node_pool_init(sizeof(cm_node), 6), 0);
    cm_node* first = cm_node_alloc(1);
    cm_node* second = cm_node_alloc(1);
    first->nabsline = 99;
    cm_node_release(first);
    cm_node_release(second);
    std::vector<cm_node*> got;
    // Released nodes queue up behind the 4 still free: those 4 come first, then `first`, which
    // makes 5.
    for (int i = 0; i < 5; ++i) got.push_back(cm_node_alloc(2));
    for (int i = 0; i < 4; ++i) EXPECT_NE(got[i], first);
    EXPECT_EQ(got[4], first);  // after every node that was free before it
    EXPECT_EQ(cm_node_alloc(3), nullptr);  // `second` is the last node and stays
    // The 99 set before the release is gone, so a reused node carries nothing over.
    EXPECT_EQ(first->nabsline, 0u);
}

TEST_F(Pool, DeleteKeepsOrder) {
    cm_node_set_overflow(on_overflow);
    ASSERT_EQ(cm_node_pool_init(sizeof(cm_node), 20), 0);
    std::vector<cm_node*> k;
    cm_node* root = tree(3, k);
    cm_node_delete(k[0]);
    // Deleting the first child must move the father's link to the next brother. Positions count
    // from 1.
    EXPECT_EQ(root->nchld, k[1]);
    EXPECT_EQ(cm_node_position(k[1]), 1);
    std::vector<cm_node*> k2;
    cm_node* root2 = tree(3, k2);
    cm_node_delete(k2[1]);
    EXPECT_EQ(cm_node_child_count(root2), 2);
    EXPECT_EQ(cm_node_child(root2, 1), k2[0]);
    EXPECT_EQ(cm_node_child(root2, 2), k2[2]);
    EXPECT_EQ(cm_node_position(k2[2]), 2);
    EXPECT_EQ(cm_node_prev_brother(k2[2]), k2[0]);
    EXPECT_EQ(cm_node_prev_brother(k2[0]), nullptr);
    EXPECT_EQ(cm_node_last_child(root2), k2[2]);
    // Positions outside 1 to the child count give null, and a node without a father has position
    // -1.
    EXPECT_EQ(cm_node_child(root2, 3), nullptr);
    EXPECT_EQ(cm_node_child(root2, 0), nullptr);
    EXPECT_EQ(cm_node_child(root2, -1), nullptr);
    EXPECT_EQ(cm_node_position(root2), -1);
}

TEST_F(Pool, DeleteMovesCursorUp) {
    cm_node_set_overflow(on_overflow);
    ASSERT_EQ(cm_node_pool_init(sizeof(cm_node), 20), 0);
    // top -> mid -> (a, b), b -> leaf; cursor at leaf.
    cm_node* top = cm_node_alloc(1);
    cm_node* mid = cm_node_alloc(2);
    mid->nfath = top;
    top->nchld = mid;
    std::vector<cm_node*> k;
    cm_node* a = cm_node_alloc(3);
    cm_node* b = cm_node_alloc(4);
    a->nfath = b->nfath = mid;
    mid->nchld = a;
    a->nnxt = b;
    cm_node* leaf = cm_node_alloc(5);
    leaf->nfath = b;
    b->nchld = leaf;
    cm_node_cursor = leaf;
    cm_node_depth = 3;
    // The cursor stands inside the subtree being deleted, so it must move to the father of the
    // deleted node, and the depth drops from 3 to 1 with it.
    EXPECT_EQ(cm_node_delete(b), mid);
    EXPECT_EQ(cm_node_cursor, mid);
    EXPECT_EQ(cm_node_depth, 1);  // mid has one ancestor
    EXPECT_EQ(mid->nchld, a);
    EXPECT_EQ(a->nnxt, nullptr);
}

} // namespace
