// Developer traces of the expression code: the tree of each expression as
// the selection meets it, and a node with its code-information record
// before and after it is translated. Both write to standard output and
// change nothing. Where the fields hold links to other records, the traces
// print the linked node's number in its expression tree (preorder, the root
// 1; 0 none), so that two runs print the same text.
#include "codegen/core/services.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Type names by type class (ntype >> 3).
constexpr const char* type_names[32] = {
    "CHAR", "SHORT", "INT", "LONG", "????????", "FLOAT", "DOUBLE", "LONG DOUBLE",
    "POINTER", "FUNCTION", "VOID", "????????", "QUALIFY(Byte)", "QUALIFY(Word)", "????????", "????????",
    "ARRAY(Byte)", "ARRAY(Word)", "????????", "ARRAY(Long)", "????????", "????????", "????????", "????????",
    "????????", "????????", "????????", "????????", "????????", "????????", "????????", "????????",
};

// The names of the node-code table, except that the bit-field member
// access is spelled out in full.
const char* node_name(const cg_node* n) {
    if (cg_code(n) == N_B_QUALIF) return "B_QUALIFY";
    const char* name = cm_node_name(cg_code(n));
    // A code the table does not know gives a null name. The placeholder replaces it, so callers
    // can pass the result straight to a %s format.
    return name ? name : "????????";
}

// The shift drops the low three bits, so a type and its unsigned form share a name: 0x10 and 0x14
// both index entry 2, INT. An 8-bit ntype shifted by 3 is at most 31, so the index stays inside
// the table.
const char* type_name(std::uint8_t ntype) { return type_names[ntype >> 3]; }

// These are type classes 12 to 19, the QUALIFY and ARRAY names of the table together with the
// unnamed classes between them.
bool aggregate(std::uint8_t ntype) { return ntype >= 0x60 && ntype <= 0x9F; }
bool double_class(std::uint8_t ntype) { return ntype >= 0x30 && ntype <= 0x3F; }
bool float_class(std::uint8_t ntype) { return ntype >= 0x28 && ntype <= 0x2F; }

void type_part(std::string& out, const cg_node* n) {
    std::uint8_t t = n->ntype;
    // The initial-value tags carry no type.
    if (t == 0xE0 || t == 0xE8 || t == 0xF0) return;
    out += " typ:";
    out += type_name(t);
    if (aggregate(t)) {
        // A call keeps the size of its aggregate result in ncsize, other nodes in nsize. Only the
        // low 16 bits are printed, so 0x10004 shows as 4.
        std::uint32_t size = cg_code(n) == N_CALL ? n->ncsize : n->nsize;
        out += " strsiz:" + std::to_string(size & 0xFFFF);
    }
}

// Appends the flags as letters in the fixed order P, S, R, A, I, which is not bit order: 0x05
// gives [PR] and 0x18 gives [AI]. Without one of the five low bits nothing is added, not even the
// brackets; higher bits are ignored.
void register_flags(std::string& out, std::uint8_t flags) {
    if (!(flags & 0x1F)) return;
    out += " [";
    if (flags & 0x04) out += 'P';
    if (flags & 0x02) out += 'S';
    if (flags & 0x01) out += 'R';
    if (flags & 0x08) out += 'A';
    if (flags & 0x10) out += 'I';
    out += ']';
}

std::string hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08" PRIX32, v);
    return b;
}

// Floating values are printed as raw bits, so rounding cannot hide a difference between two
// constants. What no earlier test claims falls through to nlval in signed decimal, so an unsigned
// constant with all bits set reads -1.
void const_value(std::string& out, const cg_node* n) {
    std::uint8_t t = n->ntype;
    if (double_class(t)) {
        // Word 1 holds the high half, as in double_of, and is printed first so that the pair reads
        // as one 64-bit number: 1.0 shows as 0x3FF00000 0x00000000.
        out += " " + hex32(n->ndoublv[1]) + " " + hex32(n->ndoublv[0]);
    } else if (float_class(t)) {
        out += " " + hex32(n->nfval);
    } else if ((t & 0xF8) == 0x40) {
        out += " " + std::to_string(n->ntent) + " " + std::to_string(n->noffs);
    } else {
        out += " " + std::to_string(n->nlval);
    }
}

// The rest of a node's line after its name and position.
void node_detail(std::string& out, const cg_node* n) {
    // Each group returns after printing the fields its codes use. A code without a case goes on to
    // the test below the switch, so a new node code with fields of its own needs a case here.
    switch (cg_code(n)) {
    case N_FILE: case N_E_FILE: case N_E_BLOCK: case N_EMPTY: case N_IF: case N_FOR: case N_WHILE: case N_DO:
    case N_BREAK: case N_CONTINUE: case N_NULL: case N_ARG: case N_E_ARG:
        return;
    case N_FUN: case N_BLOCK: case N_SWITCH: case N_GOTO: case N_GLABEL: case N_CLABEL: case N_DLABEL:
        out += " ent:" + std::to_string(n->nsytb);
        return;
    case N_CALL:
        type_part(out, n);
        out += " prot:" + std::to_string(n->nprot);
        return;
    case N_QUALIFY:
    case N_B_QUALIF:
        type_part(out, n);
        out += " off:" + std::to_string(n->nofst);
        if (cg_code(n) == N_B_QUALIF)
            out += " boff:" + std::to_string(n->nboff) + " bsiz:" + std::to_string(n->nbsiz);
        return;
    case N_PRI: case N_PRD: case N_POI: case N_POD:
        type_part(out, n);
        // For these four codes the step is read from nofst, the field that the member accesses
        // above print as an offset.
        out += " siz:" + std::to_string(n->nofst & 0xFFFF);
        return;
    case N_ID:
        out += " ent:" + std::to_string(n->nsytb) + " nlreg:" + std::to_string(n->nnlreg);
        register_flags(out, n->nrflg);
        return;
    case N_CONST:
        type_part(out, n);
        const_value(out, n);
        return;
    default:
        break;
    }
    std::uint8_t code = cg_code(n);
    // N_RETURN is named by itself, so its type is printed wherever its code lies relative to
    // N_CAST. A code from N_CAST up must also have a name in the table; otherwise the line ends
    // after the position.
    if (code == N_RETURN || (code >= N_CAST && cm_node_name(code))) {
        type_part(out, n);
        if (code == N_ASSIGN) register_flags(out, n->nrflg);
    }
}

// Number of a node in the expression tree being selected (preorder from
// 1); 0 for none, 0xFFFFFFFF for a node outside that tree.
std::uint32_t node_number(const cg_run& run, const cg_node* target) {
    if (!target) return 0;
    const cg_node* root = run.rm.tree;
    std::uint32_t k = 0;
    // Walks without a stack: down to the first child, else up the father links to the nearest node
    // with a brother. With children A and B under the root and C under A, the numbers are root 1,
    // A 2, C 3, B 4. Each lookup starts again from the root.
    for (const cg_node* n = root; n;) {
        ++k;
        if (n == target) return k;
        // The accessors take a non-const node, hence the casts; nothing is written through them.
        if (const cg_node* c = cg_child(const_cast<cg_node*>(n))) {
            n = c;
            continue;
        }
        while (n != root && !n->head.nnxt) n = cg_father(const_cast<cg_node*>(n));
        // The climb also stops at the root. Leaving here keeps the walk from running on into the
        // root's own brothers, which are not part of this tree.
        if (n == root) break;
        n = cg_next(const_cast<cg_node*>(n));
    }
    // Also the answer when there is no current tree, since the loop is then never entered.
    return 0xFFFFFFFF;
}

// The node that owns a code-information record.
std::uint32_t record_number(const cg_run& run, const code_info* ci) {
    if (!ci) return 0;
    // The record is first traced back to its node, whose number then stands for it. A record that
    // no node of the current tree owns is shown as 0xFFFFFFFF, distinct from the 0 of a missing
    // one.
    const cg_node* n = find_node(run.rm.tree, ci);
    return n ? node_number(run, n) : 0xFFFFFFFF;
}

const char* context_text(std::uint8_t context) {
    switch (context) {
    case NO_CONTEXT: return " >> NO_CONTEXT <<  : ";
    case FLOW_CONTEXT: return " >> FLOW_CONTEXT <<  : ";
    case VALUE_CONTEXT: return " >> VALUE_CONTEXT <<  : ";
    case LOCATION_CONTEXT: return " >> LOCATION_CONTEXT <<  : ";
    default: return " >> ?????????? << : ";
    }
}

const char* kind_text(std::uint8_t kind) {
    constexpr const char* kinds[7] = {"[R_RTEMP] : ", "[R_TEMP] : ", "[R_REG] : ", "[R_CONST] : ",
                                      "[R_EA] : ",    "[R_LV] : ",   "[R_STACK] : "};
    // The table is indexed by the kind itself, so its order must follow the numeric values of the
    // kinds; a value past the end gets the placeholder.
    return kind < 7 ? kinds[kind] : "[R_?????] : ";
}

const char* form_text(const code_info& ci) {
    constexpr const char* forms[12] = {"Rn ",    "@Rn ",        "@-Rn ",   "@Rn+ ",     "#imm ",     "@abs ",
                                       "@@abs8 ", "@(disp,Rn) ", "$+disp ", "?????????", "reg_list ", "ctl_ret "};
    // Tested before the mode, because a record marked as having no result prints as none whatever
    // its mode field holds. The forms table is indexed by mode and must keep the order of the mode
    // values.
    if (ci.misc & NORESMISC) return ": none ";
    return ci.mode < 12 ? forms[ci.mode] : "?????????";
}

std::string cast_text(std::uint16_t cast) {
    // The low byte is a register code and the bits above it say how to show it. 0x0124 prints the
    // name of register 0x24, 0x0224 the same name after an exclamation mark; with both bits set,
    // 0x100 wins.
    if (cast & 0x100) return "(" + pcode_reg_name(static_cast<std::uint8_t>(cast)) + ")";
    if (cast & 0x200) return "(!" + pcode_reg_name(static_cast<std::uint8_t>(cast)) + ")";
    return "(non)";
}

std::string misc_text(std::uint16_t misc) {
    struct bit { std::uint16_t mask; const char* name; };
    constexpr bit bits[] = {{SWITCH_stm, "/SWITCH_stm"}, {ST0MISC, "/ST0MISC"}, {REPMISC, "/REPMISC"},
                            {ESZMISC, "/ESZMISC"},       {OFFMISC, "/OFFMISC"}, {VMISC, "/VMISC"},
                            {LMISC, "/LMISC"},           {CMISC, "/CMISC"},     {UMISC, "/UMISC"},
                            {SMISC, "/SMISC"}};
    char head[24];
    std::snprintf(head, sizeof head, "misc=0x%04X(", misc);
    std::string s = head;
    // Names appear in table order. A bit without an entry can be seen only in the hexadecimal
    // word.
    for (const bit& b : bits)
        if (misc & b.mask) s += b.name;
    return s + ")";
}

// The operand lines of a record: its result kind and form, then its misc
// word, register, label, constant and candidate.
void operand_lines(const cg_run& run, const code_info& ci) {
    std::string line = " * EA type ";
    line += kind_text(ci.kind);
    line += form_text(ci);
    // Only the number of the destination record is given here; data_table prints its contents.
    if (ci.coddest) line += ": dest.EA used [addr:" + hex32(record_number(run, ci.coddest)) + "] *";
    std::printf("%s\n", line.c_str());
    char reg[48];
    // Only these five modes have the register translated to a name. In the others the field is
    // printed as a plain number.
    if (ci.mode == ea_reg || ci.mode == ea_ind || ci.mode == ea_predec || ci.mode == ea_postinc ||
        ci.mode == ea_disp)
        std::snprintf(reg, sizeof reg, "reg=%s(0x%02X),", pcode_reg_name(ci.reg).c_str(), ci.reg);
    else
        std::snprintf(reg, sizeof reg, "reg=%d,", ci.reg);
    std::printf(" %s%slabel=%d,const=%" PRId32 "(%s),lgrg=%d\n", misc_text(ci.misc).c_str(), reg, ci.label, ci.cnst,
                hex32(static_cast<std::uint32_t>(ci.cnst)).c_str(), ci.lgrg);
}

void data_table(const cg_run& run, const cg_node* n) {
    const code_info* ci = ci_of(n);
    std::printf("---------- data table ----------[addr:%s]\n", hex32(record_number(run, ci)).c_str());
    // A node without a record still gets the heading, with number 0, and nothing after it.
    if (!ci) return;
    struct bit { std::uint8_t mask; const char* name; };
    constexpr bit flags[] = {{INVRS, "/INVRS"}, {SRAC, "/SRAC"}, {FCAL, "/FCAL"},       {VOLA, "/VOLA"},
                             {REGSAVE, "/REGSAVE"}, {ZBIT, "/ZBIT"}, {ASTR, "/ASTR"}, {EQL_VAL, "/EQL_VAL"}};
    std::string line = context_text(ci->context);
    char head[24];
    std::snprintf(head, sizeof head, "codflg=0x%02X(", ci->codflg);
    line += head;
    for (const bit& b : flags)
        if (ci->codflg & b.mask) line += b.name;
    line += ")";
    std::printf("%s\n", line.c_str());
    // All values here come from the record except e_codtmof, which is read from the current frame
    // and so shows its state at the moment of printing.
    std::printf(" codtrlb=%d,codfalb=%d,codcast=%s,e_codtmof=%" PRId32 ",coddisp=%" PRId32 ",backlab=%d\n", ci->codtrlb,
                ci->codfalb, cast_text(ci->codcast).c_str(), run.frame.codtmof, ci->coddisp, ci->backlab);
    operand_lines(run, *ci);
    // The destination is followed one level only: if it has a destination too, operand_lines
    // prints just that record's number.
    if (ci->coddest) {
        std::printf(" * dest.EA information *\n");
        operand_lines(run, *ci->coddest);
    }
    if (cg_code(n) == N_B_QUALIF) std::printf("##### b_qual addr EA modify information #####\n");
}

float float_of(std::uint32_t bits) {
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double double_of(const std::uint32_t words[2]) {
    // The halves are joined by shifting, so the result does not depend on the host's byte order:
    // words {0, 0x3FF00000} give 1.0.
    std::uint64_t bits = (std::uint64_t{words[1]} << 32) | words[0];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

} // namespace

void dump_tree(cg_run&, cg_node* root) {
    if (!root) return;
    // Per depth: the node there has a brother still to come. It grows with
    // the tree, so any depth is dumped.
    std::vector<char> more;
    std::string line;
    int depth = 0;
    for (cg_node* n = root;;) {
        // Entries left by a deeper branch may be stale, but a node writes its own depth before its
        // descendants read it, and the indentation reads only depths above the current node.
        if (more.size() <= static_cast<std::size_t>(depth)) more.resize(static_cast<std::size_t>(depth) + 1);
        // The root counts as having no brother, since the walk never leaves its subtree; column 0
        // therefore stays blank.
        more[static_cast<std::size_t>(depth)] = n != root && n->head.nnxt != nullptr;
        line.clear();
        // A bar continues the line of an ancestor whose brother is still to be printed. If the
        // root has children A and B, the child of A is indented by three blanks and then a bar,
        // the child of B by six blanks.
        for (int l = 0; l < depth; ++l) line += more[static_cast<std::size_t>(l)] ? "|  " : "   ";
        // The name and position are cut if they exceed this buffer; the details are appended to
        // the string and have no such limit.
        char head[80];
        std::snprintf(head, sizeof head, "+%s(%d:%d:%ld)", node_name(n), n->head.nfiln, n->head.nline,
                      static_cast<long>(n->head.nabsline));
        line += head;
        node_detail(line, n);
        std::printf("%s\n", line.c_str());
        if (cg_node* c = cg_child(n)) {
            n = c;
            ++depth;
            continue;
        }
        // Depth must fall by one for each father climbed, or the indentation of the following
        // nodes would no longer match their level.
        while (n != root && !n->head.nnxt) {
            n = cg_father(n);
            --depth;
        }
        if (n == root) break;
        n = cg_next(n);
    }
}

// A value of 2 selects the trace after translation, which repeats only the code-information
// record. Any other value gives the full trace, node fields first.
void dump_node_traced(cg_run& run, cg_node* node, int when) {
    if (when == 2) {
        std::printf("        *** return information <<< NODE : %s >>> ***\n", node_name(node));
        data_table(run, node);
        return;
    }
    std::printf("************** <<< NODE : %s >>> *************************\n", node_name(node));
    std::printf("---------- node table ----------[addr:%s]\n", hex32(node_number(run, node)).c_str());
    // Links are looked up in the tree under selection, so a father above its root is shown as
    // 0xFFFFFFFF, while 0 means there is no link.
    std::printf(" nfath=%s,nchld=%s,nnxt=%s\n", hex32(node_number(run, cg_father(node))).c_str(),
                hex32(node_number(run, cg_child(node))).c_str(), hex32(node_number(run, cg_next(node))).c_str());
    std::printf(" nfiln=%d,nline=%d,nabsline=%ld \n", node->head.nfiln, node->head.nline,
                static_cast<long>(node->head.nabsline));
    std::uint8_t t = node->ntype;
    // Bit 0x04 of the type marks it unsigned: 0x14 prints as 0x14 (unsigned INT).
    std::printf(" nname=0x%02X,ntype=0x%02X%s%s) \n", cg_code(node), t, (t & 0x04) ? " (unsigned " : " (",
                type_name(t));
    // The fields from here to nlval are printed for every node, whatever its code; the bracketed
    // labels tell which sort of node each group belongs to.
    std::printf(" nsytb=%d,nboff=%d,nbsiz=%d \n", node->nsytb, node->nboff, node->nbsiz);
    std::printf(" [id]       nnlreg=%d,nrflg=0x(%x)\n", node->nnlreg, node->nrflg);
    std::printf(" [call]     ncsize=%" PRIu32 ",nprot=%d,nargc=%d\n", node->ncsize, node->nprot, node->nargc);
    std::printf(" [nrange]   nsize=%" PRIu32 ",nofst=%" PRIu32 "\n", node->nsize, node->nofst);
    std::printf(" [point]    ntent=%d,noffs=%" PRIu32 "\n", node->ntent, node->noffs);
    std::printf(" [nlongv]   nlval=%" PRId32 "(%s) \n", node->nlval, hex32(static_cast<std::uint32_t>(node->nlval)).c_str());
    // The floating fields are interpreted only when the type class says they hold such a value.
    if (float_class(t)) std::printf(" [nfloatv]  nfval=%f \n", static_cast<double>(float_of(node->nfval)));
    if (double_class(t)) std::printf(" [ndouuble] ndoublv=%f \n", double_of(node->ndoublv));
    data_table(run, node);
}
