// Reading the tree section of ".ILM" record by record and linking each node
// into the unit's tree: a cursor, per-depth child counts and the table of
// children that complete each node code.
#include "codegen/core/gen.h"

#include "host/bytes.h"

namespace {

// Operand groups of the records.
enum operand_group : std::uint8_t {
    // Zero on purpose: a table row that code_defs leaves unset has this group, and cg_read_record
    // refuses its code.
    og_invalid = 0,
    og_none,
    og_number,
    og_id,
    og_type,       // RETURN, CAST, unary and binary operators, COND
    og_call,
    og_qualify,
    og_bit_qualify,
    og_step,       // PRI, PRD, POI, POD
    og_const,
};

// The defaults describe a node code that is not listed, so only the codes in code_defs need a row.
struct code_row {
    std::uint8_t group = og_invalid;
    std::int8_t children = -2;   // -1 list closed by an end marker; -2 none listed
};

struct code_def {
    std::uint8_t code;
    std::uint8_t group;
    std::int8_t children;
};

// A count of 0 marks a leaf. The group must match the record's layout exactly, because records
// carry no length and one wrong operand size would misplace every record after it.
constexpr code_def code_defs[] = {
    {N_FILE, og_none, -1}, {N_E_FILE, og_none, 0}, {N_FUN, og_number, -1},
    {N_BLOCK, og_number, -1}, {N_E_BLOCK, og_none, 0}, {N_EMPTY, og_none, 0},
    {N_SWITCH, og_number, 2}, {N_IF, og_none, 3}, {N_FOR, og_none, 4},
    {N_WHILE, og_none, 2}, {N_DO, og_none, 2}, {N_RETURN, og_type, 1},
    {N_BREAK, og_none, 0}, {N_CONTINUE, og_none, 0}, {N_GOTO, og_number, 0},
    {N_GLABEL, og_number, 1}, {N_CLABEL, og_number, 1}, {N_DLABEL, og_number, 1},
    {N_CAST, og_type, 1}, {N_PLUS, og_type, 1}, {N_MINUS, og_type, 1},
    {N_ASTER, og_type, 1}, {N_AMPER, og_type, 1}, {N_NOT, og_type, 1},
    {N_CMPL, og_type, 1}, {N_CALL, og_call, 2}, {N_QUALIFY, og_qualify, 1},
    {N_B_QUALIF, og_bit_qualify, 1}, {N_PRI, og_step, 1}, {N_PRD, og_step, 1},
    {N_POI, og_step, 1}, {N_POD, og_step, 1},
    {64, og_type, 2}, {65, og_type, 2}, {68, og_type, 2}, {70, og_type, 2}, {71, og_type, 2},
    {72, og_type, 2}, {73, og_type, 2}, {76, og_type, 2}, {77, og_type, 2}, {78, og_type, 2},
    {80, og_type, 2}, {81, og_type, 2}, {84, og_type, 2}, {86, og_type, 2}, {87, og_type, 2},
    {88, og_type, 2}, {89, og_type, 2}, {92, og_type, 2}, {93, og_type, 2}, {94, og_type, 2},
    {N_ASSIGN, og_type, 2},
    {96, og_type, 2}, {97, og_type, 2}, {100, og_type, 2}, {101, og_type, 2}, {102, og_type, 2},
    {103, og_type, 2}, {N_AND, og_type, 2}, {N_OR, og_type, 2}, {N_COMMA, og_type, 2},
    {N_NULL, og_none, 0}, {N_ID, og_id, 0}, {N_CONST, og_const, 0},
    {N_ARG, og_none, -1}, {N_E_ARG, og_none, 0}, {N_COND, og_type, 3},
};
// Only the number of rows is checked. Two rows with the same code would pass, and the later one
// would win in build_code_table.
static_assert(std::size(code_defs) == 68, "68 node codes");

constexpr std::array<code_row, 128> build_code_table() {
    std::array<code_row, 128> t{};
    // The table is built at compile time, so a code of 128 or more in code_defs fails to compile
    // instead of writing past the array.
    for (const code_def& d : code_defs) t[d.code] = {d.group, d.children};
    return t;
}
constexpr std::array<code_row, 128> code_table = build_code_table();

bool is_statement(std::uint8_t code) {
    switch (code) {
    case N_BLOCK: case N_EMPTY: case N_SWITCH: case N_IF: case N_FOR: case N_WHILE:
    case N_DO: case N_RETURN: case N_BREAK: case N_CONTINUE: case N_GOTO:
    case N_GLABEL: case N_CLABEL: case N_DLABEL:
        return true;
    default:
        return false;
    }
}

// Nodes a statement may be attached to; BREAK, CONTINUE, GOTO and EMPTY
// never stop at a FUN.
bool is_container(std::uint8_t code, std::uint8_t statement) {
    switch (code) {
    case N_FUN:
        // For these four, link_node climbs on past the FUN and ends at the root when no block or
        // control statement lies between.
        return statement != N_BREAK && statement != N_CONTINUE && statement != N_GOTO &&
               statement != N_EMPTY;
    case N_BLOCK: case N_SWITCH: case N_IF: case N_FOR: case N_WHILE: case N_DO:
    case N_GLABEL: case N_CLABEL: case N_DLABEL:
        return true;
    default:
        return false;
    }
}

// An ID number: a temporary (0x8000 and above) only in a function with an
// allocation and with a web; anything else must be a symbol.
void check_id(cg_run& run, const cg_node* n) {
    if (n->nsytb >= 0x8000) {
        if (run.rgalfg != 0 || n->nnlreg == 0) cg_error(run, 4822);
        return;
    }
    sym_check(run, n->nsytb);
}

// A number of a FUN, BLOCK, GOTO or label record.
void check_number(cg_run& run, const cg_node* n) {
    switch (cg_code(n)) {
    case N_FUN:
        sym_check(run, n->nsytb);
        break;
    case N_BLOCK:
        if (n->nsytb != 0) sym_check(run, n->nsytb);   // loop blocks have none
        break;
    case N_GOTO:
    case N_GLABEL:
        if (n->nsytb != 0xFFFF) sym_check(run, n->nsytb);   // the one numberless label
        break;
    case N_CLABEL:
    case N_DLABEL:
        // Case and default labels are numbered from 0 behind the symbols: with 200 symbols, label
        // 3 is checked as 203. The sum is taken in 32 bits so that a high label number cannot wrap
        // round to a low symbol.
        sym_check(run, std::uint32_t{n->nsytb} + run.symbol_count);
        break;
    default:
        break;   // switch numbers are checked by the switch code
    }
}

// Operands whose layout is fixed are taken in one read.
void read_operands(cg_run& run, pcode_in& in, cg_node* n, std::uint8_t group) {
    std::uint8_t code = cg_code(n);
    // Seven bytes is the longest fixed layout, that of og_bit_qualify.
    std::uint8_t b[7];
    switch (group) {
    case og_none:
        return;
    case og_number:
        n->nsytb = cg_take_u16(run, in, 3302);
        check_number(run, n);
        return;
    case og_id:
        cg_take(run, in, b, 5, 3302);
        n->nsytb = host::get_be16(b);
        n->nnlreg = static_cast<std::int16_t>(host::get_be16(b + 2));
        n->nrflg = b[4];
        check_id(run, n);
        return;
    case og_type:
        n->ntype = cg_take_u8(run, in, 3302);
        // The size follows only an aggregate type, and the flag byte only an ASSIGN of another
        // type; an aggregate ASSIGN has no flag byte.
        if (cg_aggregate_type(n->ntype))
            n->nsize = cg_take_u32(run, in, 3302);
        else if (code == N_ASSIGN)
            n->nrflg = cg_take_u8(run, in, 3302);
        return;
    case og_call:
        n->ntype = cg_take_u8(run, in, 3302);
        if (n->ntype >= 0x60 && n->ntype <= 0x7F) n->ncsize = cg_take_u32(run, in, 3302);
        cg_take(run, in, b, 2, 3302);
        n->nprot = b[0];
        n->nargc = b[1];
        return;
    case og_qualify:
        n->ntype = cg_take_u8(run, in, 3302);
        if (cg_aggregate_type(n->ntype)) n->nsize = cg_take_u32(run, in, 3302);
        n->nofst = cg_take_u32(run, in, 3302);
        return;
    case og_bit_qualify:
        cg_take(run, in, b, 7, 3302);
        n->ntype = b[0];
        n->nofst = host::get_be32(b + 1);
        n->nboff = b[5];
        n->nbsiz = b[6];
        return;
    case og_step:
        cg_take(run, in, b, 5, 3302);
        n->ntype = b[0];
        n->nofst = host::get_be32(b + 1);
        return;
    case og_const: {
        std::uint8_t t = n->ntype = cg_take_u8(run, in, 3302);
        // The type decides how many bytes follow. A type in none of the ranges below, such as 0x20
        // or 0x48, has no value bytes, and only the type itself is consumed.
        if (t <= 0x17) {
            std::uint16_t v = cg_take_u16(run, in, 3302);
            // Bit 0x04 of the type keeps the 16 bits unsigned: 0xFFFF becomes 65535 with type
            // 0x0C, but -1 with type 0x08.
            n->nlval = (t & 0x04) ? v : static_cast<std::int16_t>(v);
        } else if (t <= 0x1F) {
            n->nlval = static_cast<std::int32_t>(cg_take_u32(run, in, 3302));
        } else if (t >= 0x28 && t <= 0x2F) {
            n->nfval = cg_take_u32(run, in, 3302);
        } else if (t >= 0x30 && t <= 0x3F) {
            n->ndoublv[0] = cg_take_u32(run, in, 3302);
            n->ndoublv[1] = cg_take_u32(run, in, 3302);
        } else if (t >= 0x40 && t <= 0x47) {
            n->ntent = cg_take_u16(run, in, 3302);
            // Number 0 means no symbol and is not checked; the offset is read in either case.
            if (n->ntent != 0) sym_check(run, n->ntent);
            n->noffs = cg_take_u32(run, in, 3302);
        }
        return;
    }
    default:
        cg_error(run, 4820);
    }
}

// Cursor and depth must move together, since depth indexes counts and needs for the cursor's node.
// The entries left behind need no clearing, because append_child sets them again before use.
// Callers stop at the root, which has no father.
void climb(tree_reader& t) {
    t.cursor = cg_father(t.cursor);
    --t.depth;
}

// Requires that father is the cursor, because t.depth is taken as the father's depth. Afterwards
// the new node is the cursor, so that its own children follow below it.
void append_child(cg_run& run, cg_node* father, cg_node* n) {
    tree_reader& t = run.tree;
    n->head.nfath = cmn(father);
    n->head.nnxt = nullptr;
    if (!father->head.nchld) {
        father->head.nchld = cmn(n);
    } else {
        cm_node_last_child(cmn(father))->nnxt = cmn(n);
    }
    std::int8_t& count = t.counts[static_cast<std::size_t>(t.depth)];
    // The count is kept apart from the child chain because generated statements are deleted while
    // their father still has to know how many it received. It stops at 127, where the signed byte
    // would overflow into the negative values, and a closed list stays at -1.
    if (count >= 0 && count < 127) ++count;
    // Tested before the step down, so that depth stays below cg_max_depth when it indexes the two
    // arrays.
    if (t.depth + 1 >= cg_max_depth) cg_error(run, 4820);
    ++t.depth;
    t.counts[static_cast<std::size_t>(t.depth)] = 0;
    t.needs[static_cast<std::size_t>(t.depth)] = code_table[cg_code(n)].children;
    t.cursor = n;
}

// Links a node read into the tree.
void link_node(cg_run& run, cg_node* n) {
    // The records hold no father links, so the father is found from the cursor: first out of the
    // complete nodes, then further up according to the kind of record. An expression node takes
    // the place reached by the first climb.
    tree_reader& t = run.tree;
    std::uint8_t code = cg_code(n);
    if (code == N_FILE) {
        // A second FILE record drops the tree before it; the new root then starts with fresh
        // counts at depth 0.
        if (t.root) cg_tree_delete(run, t.root);
        t.root = t.cursor = n;
        t.depth = 0;
        t.counts.fill(0);
        t.needs[0] = code_table[N_FILE].children;
        return;
    }
    if (!t.cursor) cg_error(run, 4823);   // no unit begun
    if (cg_child_count(code) == -2) cg_error(run, 4821);

    // Climb out of every complete node.
    while (t.cursor != t.root && cg_node_complete(run, t.depth)) climb(t);

    // This climb leaves nodes even when they are incomplete, so whatever the previous function
    // left open cannot take in the next one.
    if (code == N_FUN || code == N_E_FILE) {
        // Functions and the unit's end belong to the unit itself.
        while (t.cursor != t.root) climb(t);
    } else if (code == N_E_BLOCK || code == N_E_ARG) {
        std::uint8_t list = code == N_E_BLOCK ? N_BLOCK : N_ARG;
        while (t.cursor != t.root && cg_code(t.cursor) != list) climb(t);
        // The climb may also have stopped at the root; then no list of this kind is open and the
        // end marker has no partner.
        if (cg_code(t.cursor) != list) cg_error(run, 4823);
    } else if (is_statement(code)) {
        while (t.cursor != t.root && !is_container(cg_code(t.cursor), code)) climb(t);
        // Only a BLOCK without a container stops here. Another statement is linked to the root,
        // where gen_block finds it outside its block.
        if (code == N_BLOCK && !is_container(cg_code(t.cursor), code)) cg_error(run, 4823);
    }

    // Father and depth are noted now because append_child moves both on to the new node.
    cg_node* father = t.cursor;
    int father_depth = t.depth;
    append_child(run, father, n);
    if (code == N_E_BLOCK || code == N_E_ARG) {
        // Closes the list; append_child does not count on from -1.
        t.counts[static_cast<std::size_t>(father_depth)] = -1;
        cg_node* above = cg_father(father);
        // A FUN is a list without an end marker of its own, so the end of its body block closes it
        // too, one level further up.
        if (code == N_E_BLOCK && above && cg_code(above) == N_FUN)
            t.counts[static_cast<std::size_t>(father_depth - 1)] = -1;
    }
}

} // namespace

int cg_child_count(std::uint8_t code) { return code < 128 ? code_table[code].children : -2; }

// Counted as in tree_reader: the root has depth 0 and its children 1.
int cg_node_depth(const cg_node* node) {
    int depth = 0;
    for (const cm_node* a = node->head.nfath; a; a = a->nfath) ++depth;
    return depth;
}

void cg_tree_delete(cg_run& run, cg_node* node) {
    tree_reader& t = run.tree;
    cg_node* father = cg_father(node);
    bool cursor_inside = false;
    // The walk uses the father links, so it must run before they are cut below.
    for (cg_node* c = t.cursor; c; c = cg_father(c))
        if (c == node) cursor_inside = true;
    if (father) {
        if (cg_child(father) == node) {
            father->head.nchld = node->head.nnxt;
        } else if (cm_node* prev = cm_node_prev_brother(cmn(node))) {
            prev->nnxt = node->head.nnxt;
        }
    }
    node->head.nnxt = nullptr;
    node->head.nfath = nullptr;
    if (node == t.root) t.root = nullptr;
    if (cursor_inside) {
        t.cursor = father;
        // Recomputed and not just lowered, because the cursor may have been several levels inside:
        // deleting a node at depth 3 with the cursor at depth 5 gives 2. The father's child count
        // stays as it was.
        t.depth = father ? cg_node_depth(father) : 0;
    }
    cm_node_free_tree(cmn(node));
}

tree_read_status cg_read_record(cg_run& run, cg_node*& node) {
    node = nullptr;
    std::uint8_t head[9];
    long got = pcode_in_read(run.tree.in, head, 9);
    if (got == 0) return trs_end;
    if (got < 0) cg_error(run, 3302);
    std::uint8_t code = head[0];
    // The range test comes first, since it guards the table lookup.
    if (code >= 128 || code_table[code].group == og_invalid) cg_error(run, 4820);
    cm_node* raw = cm_node_alloc(code);
    if (!raw) cg_error(run, 3021);
    cg_node* n = cgn(raw);
    // The nine header bytes are the code, file number (2), line (2) and absolute line (4), with
    // the high byte first.
    n->head.nfiln = static_cast<std::int16_t>(host::get_be16(head + 1));
    n->head.nline = host::get_be16(head + 3);
    n->head.nabsline = host::get_be32(head + 5);
    // Linked first, so that a stop while its operands are read frees it.
    link_node(run, n);
    read_operands(run, run.tree.in, n, code_table[code].group);
    node = n;
    return trs_node;
}
