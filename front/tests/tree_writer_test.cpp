// The tree writer: operand groups of the node codes, big-endian records,
// and the 512-node limit of one tree.
#include "front/il.h"
#include "front/front.h"
#include "front/types.h"
#include "front/run.h"
#include "front/tests/lex_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace front;

namespace {

// Fixture for byte-exact checks: a test builds nodes, emits them through the buffered tree stream
// into a temporary file, and compares that file with bytes spelled out in hex. SetUp puts in a
// message sink and a stop hook, so a fatal error reaches the test as a lexfix::Stopped exception
// carrying the status. The node pool lives from SetUp to TearDown, so no node may be kept beyond
// its test.
class TreeWriter : public ::testing::Test {
protected:
    // The run record the steps under test work on, as fe_main makes it.
    std::unique_ptr<FeRun> run = std::make_unique<FeRun>();
    FeRun& fe = *run;
    qztest::TempDir dir;
    void SetUp() override {
        fe.opt = Options{};
        set_message_sink(lexfix::sink);
        set_stop_hook(lexfix::stop);
        lexfix::messages().clear();
        ty_init(fe);
        ASSERT_EQ(cm_node_pool_init(sizeof(FeNode), 2048), 0);
        fe.out.tree = FeStream{};
        fe.out.tree.fp = std::fopen(dir.file("tree").c_str(), "wb+");
        fe.lx.cur = Wd{};
        fe.lx.cur.file = 1;
        fe.lx.cur.line = 1;
        fe.lx.cur.list = 1;
    }
    void TearDown() override {
        if (fe.out.tree.fp) std::fclose(fe.out.tree.fp);
        fe.out.tree.fp = nullptr;
        cm_node_pool_free();
    }
    qztest::Bytes written() {
        // Two buffers lie between a record and the file: the stream's own, emptied by buflsh, and
        // the one of stdio, emptied by fflush. Both must be emptied, in this order, before the
        // file is read back by name.
        buflsh(fe.out.tree);
        std::fflush(fe.out.tree.fp);
        return dir.read("tree");
    }
    void emit(FeNode* n) {
        il_emit_tree(fe, n);
        il_free(0, n);
    }
};

// The eight bytes after the code byte of a record: file in two bytes, line in two, list in four.
const char* kHead = "00 01 00 01 00 00 00 01";

TEST_F(TreeWriter, ConstantsAndGroups) {
    FeNode* c = il_new_node(fe, N_CONST);
    node_type(c) = 0x10;
    // Type 0x10 writes only the low 16 bits, so FF FF is expected and not four bytes. The next
    // constant, type 0x18, writes all 32: 70000 is 00 01 11 70.
    node_set_u32(c, 0, 0xFFFFFFFFu);
    emit(c);
    c = il_new_node(fe, N_CONST);
    node_type(c) = 0x18;
    node_set_u32(c, 0, 70000);
    emit(c);
    c = il_new_node(fe, N_CONST);
    node_type(c) = 0x30;
    // The bits of the double 1.0. The low word goes out first, so the zeros come before 3F F0 00
    // 00.
    node_set_u64(c, 0x3FF0000000000000ULL);
    emit(c);
    c = il_new_node(fe, N_CONST);
    node_type(c) = 0x40;
    // For type 0x40 the word at offset 4 is written first and cut to two bytes (00 07), then the
    // word at offset 0 in four (00 00 00 04).
    node_set_u32(c, 0, 4);
    node_set_u32(c, 4, 7);
    emit(c);
    FeNode* r = il_new_node(fe, N_RETURN);
    node_type(r) = 0x50;
    emit(r);
    // A 6-byte word-aligned structure assignment.
    StructLayout s;
    // Three 2-byte members at offsets 0, 2 and 4 give size 6 and the word-aligned class 0x68. That
    // class makes the writer add the four size bytes 00 00 00 06 after the type.
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_INT), kNoBits, true);
    mk_member(fe, s, "b", ty_basic(fe, T_INT), kNoBits, true);
    mk_member(fe, s, "c", ty_basic(fe, T_INT), kNoBits, true);
    st_close(fe, s);
    FeNode* a = il_new_node(fe, N_ASSIGN);
    node_type(a) = s.type->tbtype;
    node_tblock(a) = s.type;
    emit(a);
    std::string h = kHead;
    qztest::Bytes want = qztest::from_hex("71 " + h + " 10 FF FF" + " 71 " + h + " 18 00 01 11 70" + " 71 " + h +
                                          " 30 00 00 00 00 3F F0 00 00" + " 71 " + h + " 40 00 07 00 00 00 04" +
                                          " 18 " + h + " 50" + " 5F " + h + " 68 00 00 00 06");
    EXPECT_TRUE(qztest::same_bytes(want, written()));
    ty_release(fe, s.type);
}

TEST_F(TreeWriter, CallArgumentOrder) {
    FeNode* call = il_new_node(fe, N_CALL);
    node_type(call) = 0x10;
    call->nval[1] = 2;
    FeNode* id = il_new_node(fe, N_ID);
    node_set_u32(id, 0, 3);
    FeNode* arg = il_new_node(fe, N_ARG);
    FeNode* c2 = il_new_node(fe, N_CONST);
    node_type(c2) = 0x10;
    node_set_u32(c2, 0, 2);
    FeNode* c1 = il_new_node(fe, N_CONST);
    node_type(c1) = 0x10;
    node_set_u32(c1, 0, 1);
    FeNode* earg = il_new_node(fe, N_E_ARG);
    il_link(2, call, id, arg);
    // Mode 2 appends, so the children of arg stay in the order c2, c1, earg. Preorder then gives
    // call, id, arg and these three, as the expected bytes show.
    il_attach(fe, 2, arg, c2);
    il_attach(fe, 2, arg, c1);
    il_attach(fe, 2, arg, earg);
    emit(call);
    std::string h = kHead;
    qztest::Bytes want = qztest::from_hex("30 " + h + " 10 02 00 70 " + h + " 00 03 78 " + h + " 71 " + h +
                                          " 10 00 02 71 " + h + " 10 00 01 79 " + h);
    EXPECT_TRUE(qztest::same_bytes(want, written()));
}

// Records of 18, 14 and 12 bytes, over and over, start at every even
// offset of the 1024-byte buffer: those that fit are built in the buffer,
// those that do not cross its flush point byte by byte, the structure
// assignment's size after the bytes before it. The file holds the records
// one after another all the same.
TEST_F(TreeWriter, RecordsAcrossTheFlushPoint) {
    StructLayout s;
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_INT), kNoBits, true);
    mk_member(fe, s, "b", ty_basic(fe, T_INT), kNoBits, true);
    mk_member(fe, s, "c", ty_basic(fe, T_INT), kNoBits, true);
    st_close(fe, s);
    std::string h = kHead, cycle;
    cycle += " 71 " + h + " 30 00 00 00 00 3F F0 00 00";
    cycle += " 5F " + h + " 68 00 00 00 06";
    cycle += " 71 " + h + " 10 12 34";
    std::string all;
    // One cycle is 18 + 14 + 12 = 44 bytes, so 600 cycles make 26400: 25 full buffers of 1024 and
    // 800 bytes that only written() flushes.
    for (int i = 0; i < 600; ++i) {
        FeNode* c = il_new_node(fe, N_CONST);
        node_type(c) = 0x30;
        node_set_u64(c, 0x3FF0000000000000ULL);
        emit(c);
        FeNode* a = il_new_node(fe, N_ASSIGN);
        node_type(a) = s.type->tbtype;
        node_tblock(a) = s.type;
        emit(a);
        c = il_new_node(fe, N_CONST);
        node_type(c) = 0x10;
        node_set_u32(c, 0, 0x1234);
        emit(c);
        all += cycle;
    }
    qztest::Bytes got = written();
    EXPECT_EQ(got.size(), 600u * 44);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex(all), got));
    ty_release(fe, s.type);
}

// Builds a tree in which each node is the only child of the one before it, so the writer's
// recursion goes as deep as the node count. Both codes are operators with a type outside the
// aggregate classes, which makes each record 1 + 8 + 1 = 10 bytes.
FeNode* chain(FeRun& fe, int nodes) {
    FeNode* root = il_new_node(fe, N_COMMA);
    node_type(root) = 0x10;
    FeNode* cur = root;
    for (int i = 1; i < nodes; ++i) {
        FeNode* n = il_new_node(fe, N_MINUS);
        node_type(n) = 0x10;
        il_attach(fe, 2, cur, n);
        cur = n;
    }
    return root;
}

TEST_F(TreeWriter, FiveHundredTwelveNodes) {
    emit(chain(fe, 512));
    EXPECT_EQ(written().size(), 512u * 10);
    EXPECT_TRUE(lexfix::messages().empty());
}

TEST_F(TreeWriter, TooComplex) {
    // One node over the limit. The count is checked before a node is written, so the stop comes at
    // the 513th. The tree is not freed here; its nodes go with the pool in TearDown.
    FeNode* root = chain(fe, 513);
    int status = -1;
    try {
        il_emit_tree(fe, root);
    } catch (const lexfix::Stopped& s) {
        status = s.status;
    }
    EXPECT_EQ(status, 4);
    ASSERT_EQ(lexfix::messages().size(), 1u);
    EXPECT_EQ(lexfix::messages()[0].number, 3026);
}

TEST_F(TreeWriter, InvalidCode) {
    // Code 2 is in no operand group. il_new_node does not check codes, so the error shows only
    // when the node is written, with status 5 for an internal error.
    FeNode* n = il_new_node(fe, 2);
    int status = -1;
    try {
        il_emit_tree(fe, n);
    } catch (const lexfix::Stopped& s) {
        status = s.status;
    }
    EXPECT_EQ(status, 5);
}

} // namespace
