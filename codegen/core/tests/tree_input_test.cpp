// The tree reader on record bytes: operands by node code and the linking
// of nodes into a tree.
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

using fixg::Bytes;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;

namespace {

// A run with a symbol table of SYM 1 (label limit 2048) reading `bytes`.
struct Reader {
    cg_run run;
    // The input is opened on this member and not on the constructor's parameter, which has been
    // moved from by then.
    Bytes bytes;
    // The table has 2049 entries so that every number from 0 to the label limit 2048 is a valid
    // index. The node pool must exist before the first record is read.
    explicit Reader(Bytes b) : bytes(std::move(b)) {
        run.label_limit = 2048;
        run.symbol_count = 10;
        run.syms.assign(2049, sym_entry());
        run.rgalfg = 0;
        EXPECT_EQ(cm_node_pool_init(sizeof(cg_node), cg_node_count), 0);
        run.tree.in = pcode_in_bytes(bytes);
    }
    // The pool calls take no run, so the pool is shared state: Readers must not overlap, and nodes
    // from next() must not be used after their Reader is gone.
    ~Reader() { cm_node_pool_free(); }
    // Reads one record that must be a node. ASSERT cannot be used in a function that returns a
    // value, so a failure is reported but the test goes on with whatever n holds.
    cg_node* next() {
        cg_node* n = nullptr;
        EXPECT_EQ(cg_read_record(run, n), trs_node);
        return n;
    }
    // This reads too, so call it only where no further record is expected.
    bool at_end() {
        cg_node* n = nullptr;
        return cg_read_record(run, n) == trs_end;
    }
};

TEST(TreeRecords, OperandsByNodeCode) {
    Trees t;
    t.add(N_FILE)
        .add(N_CONST, from_hex("10 FFFF"))
        .add(N_CONST, from_hex("14 FFFF"))
        .add(N_CONST, from_hex("60"))
        .add(N_CONST, from_hex("30 00000000 3FF00000"))
        .add(N_CONST, from_hex("40 0007 00000004"))
        .add(N_CONST, from_hex("18 80000000"))
        .add(N_CONST, from_hex("28 3F800000"))
        .add(N_ID, from_hex("0005 FFFE 01"));
    Reader r(t.bytes);
    cg_node* file = r.next();
    EXPECT_EQ(cg_code(file), N_FILE);
    cg_node* c = r.next();
    // The type decides how the two bytes FFFF widen: 0x10 extends the sign and gives -1, while
    // 0x14 below gives 65535.
    EXPECT_EQ(c->nlval, -1);
    EXPECT_EQ(c->head.nfiln, 1);
    EXPECT_EQ(c->head.nline, 2);
    EXPECT_EQ(c->head.nabsline, 2u);
    EXPECT_EQ(r.next()->nlval, 65535);
    c = r.next();
    EXPECT_EQ(c->ntype, 0x60);   // no value bytes: the next record follows
    c = r.next();
    // The low word comes first in the record and lands in element 0.
    EXPECT_EQ(c->ndoublv[0], 0u);
    EXPECT_EQ(c->ndoublv[1], 0x3FF00000u);
    c = r.next();
    EXPECT_EQ(c->ntent, 7);
    EXPECT_EQ(c->noffs, 4u);
    EXPECT_EQ(r.next()->nlval, INT32_MIN);
    // The float is kept as its bit pattern, here that of 1.0, and compared as an integer.
    EXPECT_EQ(r.next()->nfval, 0x3F800000u);
    c = r.next();
    EXPECT_EQ(c->nsytb, 5);
    EXPECT_EQ(c->nnlreg, -2);
    EXPECT_EQ(c->nrflg, 1);
    // Records follow each other without separators, so an operand read at the wrong width would
    // shift all that follows; reaching the end exactly confirms the widths.
    EXPECT_TRUE(r.at_end());
}

TEST(TreeRecords, OperatorGroups) {
    Trees t;
    t.add(N_FILE)
        .add(N_ASSIGN, from_hex("10 02"))
        .add(N_ASSIGN, from_hex("60 00000004"))
        .add(N_ADD, from_hex("88 00000014"))
        .add(N_CALL, from_hex("68 00000006 02 00"))
        .add(N_CALL, from_hex("80 01 02"))
        .add(N_QUALIFY, from_hex("60 00000008 00000002"))
        .add(N_QUALIFY, from_hex("10 00000006"))
        .add(N_B_QUALIF, from_hex("10 00000002 03 04"))
        .add(N_POI, from_hex("40 00000002"))
        .add(N_RETURN, from_hex("98 00000010"));
    Reader r(t.bytes);
    r.next();
    EXPECT_EQ(r.next()->nrflg, 2);
    cg_node* n = r.next();
    // With type 0x60 the ASSIGN record holds a four-byte size and no flag byte, so nrflg stays 0.
    EXPECT_EQ(n->nsize, 4u);
    EXPECT_EQ(n->nrflg, 0);
    EXPECT_EQ(r.next()->nsize, 20u);
    n = r.next();
    EXPECT_EQ(n->ncsize, 6u);
    EXPECT_EQ(n->nprot, 2);
    n = r.next();   // a CALL carries a size only for structure results
    EXPECT_EQ(n->ncsize, 0u);
    EXPECT_EQ(n->nprot, 1);
    EXPECT_EQ(n->nargc, 2);
    n = r.next();
    // For type 0x60 QUALIFY holds a size and then an offset; for type 0x10, the next record, it
    // holds the offset alone.
    EXPECT_EQ(n->nsize, 8u);
    EXPECT_EQ(n->nofst, 2u);
    EXPECT_EQ(r.next()->nofst, 6u);
    n = r.next();
    EXPECT_EQ(n->nofst, 2u);
    EXPECT_EQ(n->nboff, 3);
    EXPECT_EQ(n->nbsiz, 4);
    EXPECT_EQ(r.next()->nofst, 2u);
    EXPECT_EQ(r.next()->nsize, 16u);
    EXPECT_TRUE(r.at_end());
}

TEST(TreeLinking, ChildrenByTheTable) {
    Trees t;
    // FOR has no end marker: it is full after its four children NULL, EMPTY, NULL, NULL, so the
    // next EMPTY belongs to the block.
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_FOR).add(N_NULL).add(N_EMPTY)
        .add(N_NULL).add(N_NULL).add(N_EMPTY).add(N_E_BLOCK).add(N_E_FILE);
    Reader r(t.bytes);
    cg_node* file = r.next();
    cg_node* fun = r.next();
    cg_node* block = r.next();
    cg_node* loop = r.next();
    for (int i = 0; i < 4; ++i) r.next();
    cg_node* empty2 = r.next();
    cg_node* end_block = r.next();
    // The end marker closes the block and the function above it.
    EXPECT_TRUE(cg_node_complete(r.run, 2));   // the block
    // Levels count from the file at 0. This has to be checked before E_FILE is read, because that
    // read climbs back to the file.
    EXPECT_TRUE(cg_node_complete(r.run, 1));   // the function
    cg_node* end_file = r.next();
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(cm_node_child_count(cmn(loop)), 4);
    // Children are counted from 1, so 2 is the EMPTY that follows the first NULL.
    EXPECT_EQ(cg_code(cgn(cm_node_child(cmn(loop), 2))), N_EMPTY);
    EXPECT_EQ(cgn(cm_node_child(cmn(block), 2)), empty2);
    // The FOR, the EMPTY and the end marker, which counts as a child of the node it closes.
    EXPECT_EQ(cm_node_child_count(cmn(block)), 3);
    EXPECT_EQ(cg_father(end_block), block);
    EXPECT_EQ(cg_father(end_file), file);
    EXPECT_EQ(cm_node_child_count(cmn(fun)), 1);
    EXPECT_EQ(cm_node_child_count(cmn(file)), 2);
}

TEST(TreeLinking, ExpressionsAndArgumentLists) {
    // x = f(1, 2); while (c) ; -- a statement climbs out of a complete
    // expression to its block.
    Trees t;
    // The records hold the arguments last first, 2 before 1, and the WHILE has its body before its
    // condition.
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3))
        .add(N_ASSIGN, from_hex("10 00")).add(N_ID, from_hex("0001 0000 00"))
        .add(N_CALL, from_hex("10 02 00")).add(N_ID, from_hex("0002 0000 00")).add(N_ARG)
        .add(N_CONST, from_hex("10 0002")).add(N_CONST, from_hex("10 0001")).add(N_E_ARG)
        .add(N_WHILE).add(N_EMPTY).add(N_ID, from_hex("0004 0000 00"))
        .add(N_E_BLOCK).add(N_E_FILE);
    Reader r(t.bytes);
    r.next();
    r.next();
    cg_node* block = r.next();
    cg_node* assign = r.next();
    r.next();
    cg_node* call = r.next();
    r.next();
    cg_node* arg = r.next();
    r.next();
    r.next();
    cg_node* end_arg = r.next();
    cg_node* loop = r.next();
    r.next();
    cg_node* cond = r.next();
    r.next();
    r.next();
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(cm_node_child_count(cmn(assign)), 2);
    EXPECT_EQ(cg_father(call), assign);
    // Two constants and E_ARG.
    EXPECT_EQ(cm_node_child_count(cmn(arg)), 3);
    EXPECT_EQ(cg_father(end_arg), arg);
    // E_ARG completes ARG, and with it CALL and ASSIGN, so the reader climbs past all three before
    // it links the WHILE.
    EXPECT_EQ(cg_father(loop), block);
    EXPECT_EQ(cg_father(cond), loop);
    EXPECT_EQ(cm_node_child_count(cmn(block)), 3);
}

TEST(TreeLinking, DeletingASubtreeMovesTheCursor) {
    Trees t;
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_E_BLOCK)
        .add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_E_BLOCK).add(N_E_FILE);
    Reader r(t.bytes);
    cg_node* file = r.next();
    cg_node* fun = r.next();
    r.next();
    r.next();
    // The cursor stands inside the subtree being deleted, so it has to move out to the father, at
    // depth 0, for the next record to link to a live node.
    cg_tree_delete(r.run, fun);
    EXPECT_EQ(r.run.tree.cursor, file);
    EXPECT_EQ(r.run.tree.depth, 0);
    cg_node* fun2 = r.next();
    EXPECT_EQ(cg_father(fun2), file);
    // The second function is now the first child, so the deleted one has left the file's list.
    EXPECT_EQ(cg_child(file), fun2);
    r.next();
    r.next();
    EXPECT_EQ(cg_father(r.next()), file);
}

} // namespace
