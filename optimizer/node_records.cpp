// il_node records: reading the front end's form from section 0 of ".ILF"
// into pool nodes, and writing the optimizer's form to ".ILM", whose ID
// records carry the register fields and whose ASSIGN records of a
// non-aggregate type carry the register flags byte.
#include "optimizer/optimizer.h"

#include "host/bytes.h"

#include <array>

namespace opt {

namespace {

// Both directions of the record format rest on this row: op_read_node and op_write_node pick the
// operand layout by group, and op_read_tree takes the child count. Records carry no length, so a
// wrong row makes the reader take every later record from the wrong position.
struct CodeRow {
    op_group group;
    std::int8_t children;
};

// Operand group and child count of every node code 0 to 127; G_BAD marks
// the codes that are not defined.
constexpr std::array<CodeRow, 128> make_code_table() {
    std::array<CodeRow, 128> t{};
    // Each code starts undefined, so one left out of the calls below is refused by op_read_node
    // with 3302.
    for (CodeRow& r : t) r = {G_BAD, 0};
    auto set = [&t](int code, op_group g, int kids) { t[static_cast<std::size_t>(code)] = {g, static_cast<std::int8_t>(kids)}; };
    set(0, G_NONE, 0); set(1, G_NONE, 0); set(4, G_NUMBER, 1); set(8, G_NUMBER, -1); set(9, G_NONE, 0);
    set(15, G_NONE, 0); set(16, G_NUMBER, 2); set(18, G_NONE, 3); set(20, G_NONE, 4); set(22, G_NONE, 2);
    set(23, G_NONE, 2); set(24, G_RETURN, 1); set(25, G_NONE, 0); set(26, G_NONE, 0); set(27, G_NUMBER, 0);
    set(28, G_NUMBER, 1); set(29, G_NUMBER, 1); set(30, G_NUMBER, 1);
    for (int c : {32, 36, 37, 40, 41, 44, 45}) set(c, G_OPER, 1);
    set(48, G_CALL, 2); set(52, G_QUAL, 1); set(53, G_BQUAL, 1);
    for (int c : {56, 57, 60, 61}) set(c, G_INCR, 1);
    for (int c : {64, 65, 68, 70, 71, 72, 73, 76, 77, 78, 80, 81, 84, 86, 87, 88, 89, 92, 93, 94, 95, 96, 97,
                  100, 101, 102, 103, 104, 105, 108})
        set(c, G_OPER, 2);
    set(111, G_NONE, 0); set(112, G_NUMBER, 0); set(113, G_CONST, 0); set(120, G_NONE, -1);
    set(121, G_NONE, 0); set(127, G_OPER, 3);
    return t;
}

constexpr std::array<CodeRow, 128> code_table = make_code_table();
static_assert(code_table[4].children == 1 && code_table[8].children == -1 && code_table[127].children == 3);
static_assert(code_table[2].group == G_BAD && code_table[71].group == G_OPER);

// These readers move the section 0 stream on, so op_read_node must call them in record order, one
// per statement.
std::uint8_t read_u8(op_run& run) { return static_cast<std::uint8_t>(op_read_field(run, 0, 1)); }
std::uint16_t read_u16(op_run& run) { return static_cast<std::uint16_t>(op_read_field(run, 0, 2)); }
std::uint32_t read_u32(op_run& run) { return op_read_field(run, 0, 4); }

// A record being built for one write.
struct RecordBuffer {
    // The longest record takes 18 bytes: the head of 9, the type byte and 8 more, for a double
    // constant or an aggregate QUALIFY. The appenders rely on this bound, so a new field has to
    // stay within the array.
    std::uint8_t bytes[32];
    int n = 0;
    void u8(std::uint32_t v) { bytes[n++] = static_cast<std::uint8_t>(v); }
    void u16(std::uint32_t v) {
        host::set_be16(bytes + n, static_cast<std::uint16_t>(v));
        n += 2;
    }
    void u32(std::uint32_t v) {
        host::set_be32(bytes + n, v);
        n += 4;
    }
};

// The ".ILM" records gather in the run and go to the stream a block at a
// time (and all before the merge), one write per block instead of one per
// record.
constexpr std::size_t out_block = 16384;

void write_bytes(op_run& run, const std::uint8_t* bytes, long n) {
    std::vector<std::uint8_t>& pending = run.out_pending;
    pending.insert(pending.end(), bytes, bytes + n);
    // The test comes after the append, so a record is not split between two blocks; a block can
    // reach 16383 + 18 = 16401 bytes.
    if (pending.size() >= out_block) op_out_drain(run);
}

} // namespace

void op_out_drain(op_run& run) {
    // Without an output the bytes stay pending, so op_shutdown has to drain before it clears
    // run.out.
    if (!run.out) return;
    if (!cm_write_pending(run.out, run.out_pending)) op_fatal(run, 3303);
}

// The width must be 1, 2 or 4, since anything but 1 or 2 is decoded as four bytes. The bytes 12 34
// read with width 2 give 0x1234.
std::uint32_t op_read_field(op_run& run, int section, int width) {
    std::uint8_t b[4] = {};
    long got = section == 0 ? cm_read_section_0(run.tree_in, b, width) : cm_read_section_3(run.sym_in, b, width);
    if (got != width) op_fatal(run, 3302);
    return width == 1 ? b[0] : width == 2 ? host::get_be16(b) : host::get_be32(b);
}

op_group op_record_group(std::uint8_t code) { return code < 128 ? code_table[code].group : G_BAD; }
int op_child_count(std::uint8_t code) { return code < 128 ? code_table[code].children : 0; }

op_node* op_read_node(op_run& run) {
    // op_startup sets node_source only after the node pool has been set up.
    if (!run.node_source) op_fatal(run, 4251);
    // The fixed head (code, file, line, list) is taken in one read.
    std::uint8_t head[9];
    if (cm_read_section_0(run.tree_in, head, sizeof head) != static_cast<long>(sizeof head)) op_fatal(run, 3302);
    std::uint8_t code = head[0];
    std::uint16_t file = host::get_be16(head + 1);
    std::uint16_t line = host::get_be16(head + 3);
    std::uint32_t list = host::get_be32(head + 5);
    op_group g = op_record_group(code);
    // A code the record table does not define has operands nobody can read.
    if (g == G_BAD) op_fatal(run, 3302);
    op_node* n = op_node_new(run);
    // The head is already consumed here, so after a null the stream stands inside a record and
    // reading cannot go on. op_copy_function recovers by seeking back to run.fun_position.
    if (!n) return nullptr;
    n->code = code;
    n->file = file;
    n->line = line;
    n->list = list;
    switch (g) {
    case G_BAD:
    case G_NONE:
        break;
    case G_NUMBER:
        // Symbol numbers above 32767 become negative in this field, so they are cast back before
        // use: 0x9000 is held as -28672 and returns as 36864.
        n->number = static_cast<std::int16_t>(read_u16(run));
        if (code == OP_ID || code == OP_FUN) {
            // The lookup also checks the range for a FUN, whose row is not used further here. An
            // ID record has no type byte and takes its type from the row.
            op_sym& s = op_sym_checked(run, static_cast<std::uint16_t>(n->number));
            if (code == OP_ID) n->type = s.type;
        }
        break;
    case G_RETURN:
    case G_OPER:
        n->type = read_u8(run);
        if (op_aggregate(n->type)) n->size = read_u32(run);
        break;
    case G_CALL:
        n->type = read_u8(run);
        // This test is narrower than op_aggregate: types 0x80 to 0x9F have no size in a CALL
        // record. The writer must keep the same test.
        if ((n->type & 0xE0) == 0x60) n->size = read_u32(run);
        n->call_bytes[0] = read_u8(run);
        n->call_bytes[1] = read_u8(run);
        break;
    case G_QUAL:
        n->type = read_u8(run);
        if (op_aggregate(n->type)) n->size = read_u32(run);
        n->value[0] = read_u32(run);
        break;
    case G_BQUAL:
        n->type = read_u8(run);
        n->value[0] = read_u32(run);
        n->bit_offset = read_u8(run);
        n->bit_width = read_u8(run);
        break;
    case G_INCR:
        n->type = read_u8(run);
        n->value[0] = read_u32(run);
        break;
    case G_CONST: {
        n->type = read_u8(run);
        std::uint8_t cls = n->type & 0xF8;
        if (n->type <= 0x17) {
            std::uint16_t v = read_u16(run);
            // Signed classes hold their value sign-extended, as a folded
            // constant of the type does; the record keeps the low 16 bits.
            n->value[0] = (n->type & 0x04) ? v : static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
        } else if (cls == 0x18 || cls == 0x28) {
            n->value[0] = read_u32(run);
        } else if (cls == 0x30 || cls == 0x38) {
            n->value[0] = read_u32(run);
            n->value[1] = read_u32(run);
        } else if (cls == 0x40) {
            // The symbol comes before the offset in the record, the reverse of their order in
            // value.
            n->value[2] = read_u16(run);
            n->value[1] = read_u32(run);
        }
        break;
    }
    }
    // This has to follow the switch, because the volatile bit comes from the type, which for an ID
    // is known only after the symbol lookup. Type 0x12 yields 0x02 << 5 = NF_VOLATILE.
    n->flags = op_node_own_flags(code, n->type);
    if (code == OP_CALL) n->flags |= NF_HAS_CALL;
    return n;
}

op_node* op_read_subtree(op_run& run) {
    op_node* n = op_read_node(run);
    if (!n) return nullptr;
    return op_read_tree(run, n);
}

// Reads the children in pre-order by mutual recursion with op_read_subtree. On null the failed
// subtree is not linked to its parent, so freeing the tree would miss its nodes;
// op_abandon_function rebuilds the whole free list instead.
op_node* op_read_tree(op_run& run, op_node* node) {
    int count = op_child_count(node->code);
    std::uint8_t closing = node->code == OP_BLOCK ? OP_E_BLOCK : OP_E_ARG;
    op_node* last = nullptr;
    for (int k = 0; count < 0 || k < count; ++k) {
        op_node* c = op_read_subtree(run);
        if (!c) return nullptr;
        // The child is complete by now, so the weight and flags passed to the parent are final.
        op_node_append(node, last, c);
        // The closing record stays in the tree as the last child, and op_write_tree therefore
        // writes it back. Nested lists consume their own closing records in the recursion, so the
        // one seen here belongs to this node.
        if (count < 0 && c->code == closing) break;
    }
    return node;
}

void op_write_node(op_run& run, const op_node* n) {
    RecordBuffer r;
    r.u8(n->code);
    r.u16(n->file);
    r.u16(n->line);
    r.u32(n->list);
    switch (op_record_group(n->code)) {
    case G_BAD:
    case G_NONE:
        break;
    case G_NUMBER:
        r.u16(static_cast<std::uint16_t>(n->number));
        if (n->code == OP_ID) {
            r.u16(static_cast<std::uint16_t>(n->reg));
            r.u8(op_reg_flags(run, n));
        }
        break;
    case G_RETURN:
    case G_OPER:
        r.u8(n->type);
        if (op_aggregate(n->type)) r.u32(n->size);
        else if (n->code == OP_ASSIGN) r.u8(op_reg_flags(run, n));
        break;
    case G_CALL:
        r.u8(n->type);
        if ((n->type & 0xE0) == 0x60) r.u32(n->size);
        r.u8(n->call_bytes[0]);
        r.u8(n->call_bytes[1]);
        break;
    case G_QUAL:
        r.u8(n->type);
        if (op_aggregate(n->type)) r.u32(n->size);
        r.u32(n->value[0]);
        break;
    case G_BQUAL:
        r.u8(n->type);
        r.u32(n->value[0]);
        r.u8(n->bit_offset);
        r.u8(n->bit_width);
        break;
    case G_INCR:
        r.u8(n->type);
        r.u32(n->value[0]);
        break;
    case G_CONST: {
        r.u8(n->type);
        std::uint8_t cls = n->type & 0xF8;
        if (n->type <= 0x17) {
            // Dropping the high half undoes the reader's sign extension: 0xFFFFFFFE goes out as FF
            // FE.
            r.u16(n->value[0] & 0xFFFF);
        } else if (cls == 0x18 || cls == 0x28) {
            r.u32(n->value[0]);
        } else if (cls == 0x30 || cls == 0x38) {
            r.u32(n->value[0]);
            r.u32(n->value[1]);
        } else if (cls == 0x40) {
            r.u16(n->value[2]);
            r.u32(n->value[1]);
        }
        break;
    }
    }
    write_bytes(run, r.bytes, r.n);
}

// Writes the node and all siblings behind it, so a root passed in must have a null next if only
// its own tree is wanted. Recursion goes down through children only, so a long statement list does
// not deepen the stack.
void op_write_tree(op_run& run, const op_node* node) {
    for (; node; node = node->next) {
        op_write_node(run, node);
        op_write_tree(run, node->child);
    }
}

} // namespace opt
