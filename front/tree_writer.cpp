// IL tree nodes, the buffered output streams and the tree writer: every
// finished tree goes node by node in preorder to the tree stream as
// big-endian il_node records.
#include "front/front.h"
#include "front/il.h"
#include "front/inline_capture.h"
#include "front/types.h"
#include "front/run.h"
#include "host/bytes.h"

#include <cstring>

namespace front {

namespace {

// A write to an output failed. The streams are written without the run at
// hand; the library's control block names the source.
[[noreturn]] void output_error() {
    cm_error(cm_ctl ? cm_ctl->source.c_str() : nullptr, 0, 3303, nullptr);
    fe_stop(4);
}

// Names the operand layout that follows the code and position bytes of a record; il_write_node has
// one case for each. G_BAD marks a code that must not reach the tree.
enum Group : std::uint8_t { G_BAD, G_NONE, G_NUMBER, G_RETURN, G_OPERATOR, G_CALL, G_QUALIFY, G_BQUALIF, G_INCR, G_CONST };

// Maps a node code from 0 to 127 to its group, filled in at compile time. A code not listed stays
// G_BAD and stops the writer with 4421, so a new node code has to be entered here before it can be
// emitted.
struct CodeTable {
    Group group[128];
    constexpr CodeTable() : group{} {
        for (Group& g : group) g = G_BAD;
        for (int c : {0, 1, 9, 15, 18, 20, 22, 23, 25, 26, 111, 120, 121}) group[c] = G_NONE;
        for (int c : {4, 8, 16, 27, 28, 29, 30, 112}) group[c] = G_NUMBER;
        group[24] = G_RETURN;
        for (int c : {32, 36, 37, 40, 41, 44, 45, 64, 65, 68, 70, 71, 72, 73, 76, 77, 78, 80, 81, 84, 86, 87,
                      88, 89, 92, 93, 94, 95, 96, 97, 100, 101, 102, 103, 104, 105, 108, 127})
            group[c] = G_OPERATOR;
        group[48] = G_CALL;
        group[52] = G_QUALIFY;
        group[53] = G_BQUALIF;
        for (int c : {56, 57, 60, 61}) group[c] = G_INCR;
        group[113] = G_CONST;
    }
};
constexpr CodeTable kCodes;

} // namespace

// Writes out what the buffer holds. An empty buffer returns before the file is looked at, so a
// stream that was never opened may be flushed. Pending bytes without a file, or a short write, are
// fatal, and fill goes back to 0 only after a full write.
void buflsh(FeStream& s) {
    if (s.fill == 0) return;
    if (!s.fp || std::fwrite(s.buf, 1, static_cast<std::size_t>(s.fill), s.fp) != static_cast<std::size_t>(s.fill))
        output_error();
    s.fill = 0;
}

// Appends n bytes. The flush is put off until a byte finds the buffer full, so fill may stand at
// 1024 between calls and the last bytes need an explicit buflsh.
void bufwrt(FeStream& s, const void* bytes, int n) {
    const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
    if (n <= static_cast<int>(sizeof s.buf) - s.fill) {
        // Room for all of it: the buffer fills without a flush on the way,
        // as the byte loop below would.
        std::memcpy(s.buf + s.fill, p, static_cast<std::size_t>(n));
        s.fill = static_cast<std::int16_t>(s.fill + n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // The check comes before the store, since fill may already be 1024 on entry. With fill
        // 1020 and ten bytes, four are stored, the buffer is flushed, and six start the next one.
        if (s.fill >= 1024) buflsh(s);
        s.buf[s.fill++] = p[i];
    }
}

void bufwrt_be(FeStream& s, std::uint64_t value, int n) {
    std::uint8_t b[8];
    switch (n) {
    case 2:
        b[0] = static_cast<std::uint8_t>(value >> 8);
        b[1] = static_cast<std::uint8_t>(value);
        break;
    case 4:
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        break;
    case 8: {
        // A double: the low word first, each word big-endian.
        std::uint32_t lo = static_cast<std::uint32_t>(value), hi = static_cast<std::uint32_t>(value >> 32);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(lo >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(hi >> (24 - 8 * i));
        break;
    }
    default:
        // Does not return, so an unsupported width never gets to the bufwrt below with b unset.
        output_error();
    }
    bufwrt(s, b, n);
}

// The operand bytes are kept in the host's byte order and turned big-endian only when written.
// memcpy lets offset be unaligned; offset + 4 must stay inside nval.
std::uint32_t node_u32(const FeNode* n, int offset) {
    std::uint32_t v;
    std::memcpy(&v, n->nval + offset, 4);
    return v;
}
void node_set_u32(FeNode* n, int offset, std::uint32_t v) { std::memcpy(n->nval + offset, &v, 4); }
std::uint64_t node_u64(const FeNode* n) {
    std::uint64_t v;
    std::memcpy(&v, n->nval, 8);
    return v;
}
// Covers the same eight bytes as the words at offsets 0 and 4, so a node holds either a 64-bit
// value or those two words.
void node_set_u64(FeNode* n, std::uint64_t v) { std::memcpy(n->nval, &v, 8); }

// Makes a node stamped with the current lexer position, so create it while that position is still
// the one to report. It never returns null: an empty pool is fatal 3027. The links nfath, nchld
// and nnxt are not set here, and il_attach and il_free read them, so they have to come null from
// cm_node_alloc.
FeNode* il_new_node(FeRun& fe, std::uint8_t code) {
    FeNode* n = cm_node_alloc(code);
    if (!n) {
        fe_msg_here(fe, 3027);
        fe_stop(4);
    }
    n->nname = code;
    n->nfiln = fe.lx.cur.file;
    n->nline = fe.lx.cur.line;
    n->nabsline = fe.lx.cur.list;
    n->nflag = 0;
    n->nbyte1 = 0;
    n->nbyte2 = 0;
    n->nptr = nullptr;
    std::memset(n->nval, 0, sizeof n->nval);
    return n;
}

// Links one node under parent, as first child for how 1 and as last for how 2; any other value is
// internal error 4400. The node's nnxt is overwritten, so a list of siblings cannot be attached
// through its first node.
void il_attach(FeRun& fe, int how, FeNode* parent, FeNode* node) {
    if (how != 1 && how != 2) {
        fe_msg_here(fe, 4400);
        fe_stop(5);
    }
    node->nfath = parent;
    // A parent without children takes the front path for both modes: nnxt then becomes null, which
    // is right for a last child too.
    if (how == 1 || !parent->nchld) {
        node->nnxt = parent->nchld;
        parent->nchld = node;
        return;
    }
    FeNode* last = parent->nchld;
    while (last->nnxt) last = last->nnxt;
    last->nnxt = node;
    node->nnxt = nullptr;
}

// Sets the whole child list of parent in one go. Children it already had are neither freed nor
// kept in the list. The first child must not be null; a null b also drops c, as c could only hang
// behind it.
void il_link(int n, FeNode* parent, FeNode* a, FeNode* b, FeNode* c) {
    parent->nchld = a;
    a->nfath = parent;
    a->nnxt = nullptr;
    if (n >= 2 && b) {
        a->nnxt = b;
        b->nfath = parent;
        b->nnxt = nullptr;
    }
    if (n >= 3 && c && b) {
        b->nnxt = c;
        c->nfath = parent;
        c->nnxt = nullptr;
    }
}

// With all 0, takes the node out of its father's list and frees it with its subtree; otherwise
// frees only the children and leaves the node in place, childless.
void il_free(int all, FeNode* node) {
    if (!node) return;
    if (all == 0) {
        if (node->nfath) {
            FeNode* f = node->nfath;
            if (f->nchld == node) f->nchld = node->nnxt;
            else {
                FeNode* p = f->nchld;
                while (p && p->nnxt != node) p = p->nnxt;
                if (p) p->nnxt = node->nnxt;
            }
        }
        // The freed tree must have no link left to siblings, which stay in the father's list.
        node->nnxt = nullptr;
        node->nfath = nullptr;
        cm_node_free_tree(node);
        return;
    }
    FeNode* c = node->nchld;
    node->nchld = nullptr;
    while (c) {
        // The next sibling is read before the call frees c.
        FeNode* next = c->nnxt;
        c->nnxt = nullptr;
        c->nfath = nullptr;
        cm_node_free_tree(c);
        c = next;
    }
}

// Copies a subtree, keeping the order of children and the source positions of the original. The
// type block in nptr is shared with the original and its reference count is not raised.
FeNode* il_copy_tree(FeRun& fe, const FeNode* node) {
    FeNode* copy = il_new_node(fe, node->nname);
    *copy = *node;
    // The assignment above also copied the links of the original. They are cleared before
    // il_attach runs, or the new children would be appended to the original's list.
    copy->nfath = copy->nchld = copy->nnxt = nullptr;
    for (const FeNode* c = node->nchld; c; c = c->nnxt) il_attach(fe, 2, copy, il_copy_tree(fe, c));
    return copy;
}

// Size to write for a structure or array operand: from the type block if the node has one,
// otherwise from the word at offset 4 of nval.
std::uint32_t il_aggregate_size(FeRun& fe, const FeNode* n) {
    const TypeBlock* t = static_cast<const TypeBlock*>(n->nptr);
    if (!t) return node_u32(n, 4);
    return static_cast<std::uint32_t>(ty_sizeof(fe, t));
}

void il_write_node(FeRun& fe, FeNode* n) {
    std::uint8_t code = n->nname;
    // The range test has to come first, since the table has only 128 entries.
    if (code >= 128 || kCodes.group[code] == G_BAD) {
        fe_msg_here(fe, 4421);
        fe_stop(5);
    }
    // The record, 24 bytes at most, is built in the stream's buffer when it
    // has room for that (no flush falls inside the record then), else here
    // and handed to the stream in one piece. The aggregate size is looked up
    // only after the bytes before it are in the stream, so that a stop inside
    // the look-up leaves the stream as it was.
    FeStream& s = fe.out.tree;
    std::uint8_t local[24];
    // With a 1024-byte buffer this holds up to fill 1000. In direct mode fill is not moved until
    // the end, so unfinished bytes do not count as part of the stream.
    bool direct = s.fill <= static_cast<int>(sizeof s.buf) - 24;
    std::uint8_t* rec = direct ? s.buf + s.fill : local;
    int k = 0;
    rec[k++] = code;
    host::set_be16(rec + k, static_cast<std::uint16_t>(n->nfiln));
    host::set_be16(rec + k + 2, n->nline);
    host::set_be32(rec + k + 4, n->nabsline);
    k += 8;
    std::uint8_t type = n->nbyte1;
    // The top three bits put both structure classes together: 0x60 and 0x68 give 0x60. The array
    // classes give 0x80 in the same way.
    std::uint8_t cls = type & 0xE0;
    auto aggregate_size = [&] {
        if (direct) s.fill = static_cast<std::int16_t>(s.fill + k);
        else bufwrt(s, rec, k);
        // fill has moved past the first part, so rec no longer points at the next free byte. The
        // rest of the record is built in local from index 0 and goes out through bufwrt: 10 bytes
        // and then 4 for a structure assignment.
        direct = false;
        rec = local;
        k = 0;
        host::set_be32(rec, il_aggregate_size(fe, n));
        k = 4;
    };
    switch (kCodes.group[code]) {
    case G_NONE:
    case G_BAD:
        break;
    case G_NUMBER:
        host::set_be16(rec + k, node_u32(n, 0) & 0xFFFF);
        k += 2;
        break;
    case G_RETURN:
    case G_OPERATOR:
        rec[k++] = type;
        if (cls == 0x60 || cls == 0x80) aggregate_size();
        break;
    // Only a structure class gets a size here; an array class does not, unlike in the operator and
    // qualify groups.
    case G_CALL:
        rec[k++] = type;
        if (cls == 0x60) aggregate_size();
        rec[k++] = n->nval[1];
        rec[k++] = n->nval[2];
        break;
    case G_QUALIFY:
        rec[k++] = type;
        if (cls == 0x60 || cls == 0x80) aggregate_size();
        host::set_be32(rec + k, node_u32(n, 4));
        k += 4;
        break;
    // No size follows even for a structure type. The word at offset 4 comes first, then the single
    // bytes 2 and 3.
    case G_BQUALIF:
        rec[k++] = type;
        host::set_be32(rec + k, node_u32(n, 4));
        k += 4;
        rec[k++] = n->nval[2];
        rec[k++] = n->nval[3];
        break;
    case G_INCR:
        rec[k++] = type;
        host::set_be32(rec + k, node_u32(n, 0));
        k += 4;
        break;
    case G_CONST: {
        rec[k++] = type;
        std::uint8_t tc = type & 0xF8;
        // The type alone fixes how many value bytes follow: two up to 0x17, four for 0x18 and
        // 0x28, eight for 0x30 and 0x38, six for 0x40. Any other type ends the record after the
        // type byte.
        if (type <= 0x17) {
            host::set_be16(rec + k, node_u32(n, 0) & 0xFFFF);
            k += 2;
        } else if (tc == 0x18 || tc == 0x28) {
            host::set_be32(rec + k, node_u32(n, 0));
            k += 4;
        } else if (tc == 0x30 || tc == 0x38) {
            // A double: the low word first, each word big-endian.
            std::uint64_t v = node_u64(n);
            host::set_be32(rec + k, static_cast<std::uint32_t>(v));
            host::set_be32(rec + k + 4, static_cast<std::uint32_t>(v >> 32));
            k += 8;
        } else if (tc == 0x40) {
            host::set_be16(rec + k, node_u32(n, 4) & 0xFFFF);
            host::set_be32(rec + k + 2, node_u32(n, 0));
            k += 6;
        }
        break;
    }
    }
    // In direct mode the bytes are already in place and moving fill makes them part of the stream.
    if (direct) s.fill = static_cast<std::int16_t>(s.fill + k);
    else bufwrt(s, rec, k);
}

namespace {

// Writes a sibling list in preorder: a node, then its children by recursion, then the next
// sibling. Counting comes before writing, so node 513 stops the run without a record, though the
// 512 before it are already in the stream.
void emit_walk(FeRun& fe, FeNode* n) {
    for (; n; n = n->nnxt) {
        if (++fe.out.tree_nodes > 512) {
            fe_msg_here(fe, 3026);
            fe_stop(4);
        }
        il_inline_hook(fe, n);
        il_write_node(fe, n);
        emit_walk(fe, n->nchld);
    }
}

} // namespace

// Writes one tree and restarts the node count for it. The root is handled here and not by
// emit_walk, which would go on to the root's siblings. A null root or suppressed output writes
// nothing.
void il_emit_tree(FeRun& fe, FeNode* root) {
    fe.out.tree_nodes = 0;
    if (!root || fe.out.suppress) return;
    if (++fe.out.tree_nodes > 512) {
        fe_msg_here(fe, 3026);
        fe_stop(4);
    }
    il_inline_hook(fe, root);
    il_write_node(fe, root);
    emit_walk(fe, root->nchld);
}

} // namespace front
