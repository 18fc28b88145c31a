// Addition and subtraction on trees built here, in a pass run of this
// process, with variables in registers: constants and indexes folded into
// address operands without an instruction, and a register variable that a
// sum never changes.
#include "codegen/core/tests/builder_g.h"
#include "codegen/expr/expr.h"
#include "codegen/expr/tests/lines_match.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using linesk::match;

constexpr std::uint8_t t_int = 0x10, t_uint = 0x14, t_ptr = 0x40, t_array = 0x88;

// Owns every node it makes, so a tree stays valid as long as its Tree does. A test links nodes
// with make, runs gen once, then reads the result from ci_of and the buffered instructions. A new
// Tree per case starts with fresh register tables and an empty buffer.
struct Tree : fixg::Builder {
    std::vector<std::unique_ptr<cg_node>> kept;

    explicit Tree(int cpu) : fixg::Builder(cpu, 0) {
        run.expno = 1;
        reg_function_start(run);
        std::uint16_t none[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        reg_tab_reset(run, none);
    }
    // The first operand becomes the child and the second its sibling, both pointing back to the
    // new node as father. The vector may reallocate as it grows, but the nodes are separate heap
    // objects, so pointers returned earlier stay good.
    cg_node* make(std::uint8_t code, std::uint8_t ntype, cg_node* a = nullptr, cg_node* b = nullptr) {
        kept.push_back(std::make_unique<cg_node>());
        cg_node* n = kept.back().get();
        n->head.nname = code;
        n->ntype = ntype;
        if (a) {
            n->head.nchld = cmn(a);
            a->head.nfath = cmn(n);
        }
        // A second operand needs a first one, because it is linked through a.
        if (b) {
            a->head.nnxt = cmn(b);
            b->head.nfath = cmn(n);
        }
        return n;
    }
    // A variable in register `reg` (allocation entry `number`).
    cg_node* reg_var(int number, std::uint8_t ntype, std::uint8_t reg) {
        rgal_entry e;
        e.lgrg = static_cast<std::int16_t>(number);
        e.pyrg = reg;
        e.type = ntype;
        // The mode goes in the upper four bits of this byte, while the mode in code_info is
        // compared unshifted.
        e.operand.mode = static_cast<std::uint8_t>(ea_reg << 4);
        e.operand.reg = reg;
        run.rgal.push_back(e);
        cg_node* n = make(N_ID, ntype);
        // The same number stands in the entry's lgrg and in the node, which ties the two together.
        n->nnlreg = static_cast<std::int16_t>(number);
        return n;
    }
    // A global of symbol `symbol`, at label `symbol`.
    cg_node* global(std::uint16_t symbol, std::uint8_t ntype) {
        sym_entry& s = run.syms[symbol];
        s.type = ntype;
        s.size = 20;
        s.operand.mode = static_cast<std::uint8_t>(ea_abs << 4);
        s.operand.misc = LMISC;
        // Symbol number and label are equal, so global(3, ...) appears as label 3 and as @L3 in
        // the traces.
        s.operand.label = symbol;
        cg_node* n = make(N_ID, ntype);
        n->nsytb = symbol;
        return n;
    }
    cg_node* constant(std::uint8_t ntype, std::int32_t v) {
        cg_node* n = make(N_CONST, ntype);
        n->nlval = v;
        return n;
    }
    // The pre-pass over the whole tree, then the code of `node`.
    void gen(cg_node* root, cg_node* node) {
        // Starting at the root lets node be seen below its parent, such as an indirection. Only
        // node itself is then generated, so the buffer holds nothing for the parent.
        ci_prepass(run, root);
        // A node the pre-pass left without a context is generated for its value.
        if (ci_of(node)->context == NO_CONTEXT) ci_of(node)->context = VALUE_CONTEXT;
        gen_exp(run, node);
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        for (int i = 0; i < run.buffered; ++i)
            v.push_back(pcode_trace_line(run.buffer[static_cast<std::size_t>(i)], run.cpu_code, run.cpu_class));
        return v;
    }
};

TEST(ExprAddressFold, PointerPlusConstantUnderAnIndirection) {
    for (bool sub : {false, true}) {
        Tree t(2);
        cg_node* add = t.make(sub ? std::uint8_t{X_SUB} : std::uint8_t{N_ADD}, t_ptr, t.reg_var(1, t_ptr, RP_R | 4), t.constant(t_uint, 4));
        cg_node* aster = t.make(N_ASTER, t_int, add);
        t.gen(aster, add);
        const code_info* ci = ci_of(add);
        EXPECT_EQ(ci->kind, R_LV);
        EXPECT_EQ(ci->mode, ea_disp);
        EXPECT_EQ(ci->reg, RP_R | 4);
        // The subtraction folds to the same operand with the constant negated: 4 becomes -4.
        EXPECT_EQ(ci->cnst, sub ? -4 : 4);
        EXPECT_TRUE(t.lines().empty()) << t.lines().front();
    }
}

TEST(ExprAddressFold, StaticArrayIndexedByARegister) {
    Tree t(2);
    cg_node* add = t.make(N_ADD, t_ptr, t.global(3, t_array), t.reg_var(1, t_uint, RP_R | 3));
    cg_node* aster = t.make(N_ASTER, t_int, add);
    t.gen(aster, add);
    const code_info* ci = ci_of(add);
    EXPECT_EQ(ci->kind, R_LV);
    EXPECT_EQ(ci->mode, ea_disp);
    EXPECT_EQ(ci->reg, RP_R | 3);
    // The array's label becomes the displacement and the index register the base, so L3 plus R3
    // needs no addition.
    EXPECT_EQ(ci->label, 3);
    EXPECT_TRUE(t.lines().empty()) << t.lines().front();
}

TEST(ExprAddressFold, ArrayAddressPlusConstantKeepsTheLabel) {
    Tree t(2);
    cg_node* add = t.make(N_ADD, t_ptr, t.global(3, t_array), t.constant(t_uint, 6));
    t.gen(add, add);
    const code_info* ci = ci_of(add);
    EXPECT_EQ(ci->kind, R_LV);
    EXPECT_EQ(ci->mode, ea_abs);
    EXPECT_EQ(ci->label, 3);
    EXPECT_EQ(ci->cnst, 6);
    EXPECT_TRUE(t.lines().empty());
}

TEST(ExprAddressFold, RegisterVariableIsNeverTheDestination) {
    // Both operand orders must give the same code: the global is loaded into a work register and
    // R4 added to it.
    for (bool first : {true, false}) {
        Tree t(2);
        cg_node* r = t.reg_var(1, t_int, RP_R | 4);
        cg_node* g = t.global(3, t_int);
        cg_node* add = first ? t.make(N_ADD, t_int, r, g) : t.make(N_ADD, t_int, g, r);
        t.gen(add, add);
        // The class [0-35-6] is 0 to 3, 5 and 6, so it leaves out R4, the variable's register.
        EXPECT_TRUE(match(t.lines(), {"MOV\\.W +@L3,R[0-35-6]\\b", "ADD\\.W +R4,R[0-35-6]\\b"}));
        EXPECT_EQ(ci_of(add)->kind, R_RTEMP);
        EXPECT_NE(ci_of(add)->reg, RP_R | 4);
    }
    {
        // x - r: the variable is subtracted from a copy of x.
        Tree t(2);
        cg_node* sub = t.make(X_SUB, t_int, t.global(3, t_int), t.reg_var(1, t_int, RP_R | 4));
        t.gen(sub, sub);
        EXPECT_TRUE(match(t.lines(), {"MOV\\.W +@L3,R[0-35-6]\\b", "SUB\\.W +R4,R[0-35-6]\\b"}));
    }
    {
        // r - 1 in a copy of r.
        Tree t(2);
        cg_node* sub = t.make(X_SUB, t_int, t.reg_var(1, t_int, RP_R | 4), t.constant(t_int, 1));
        t.gen(sub, sub);
        // DEC changes its operand in place, so without the copy R4 would hold r - 1 afterwards.
        EXPECT_TRUE(match(t.lines(), {"MOV\\.W +R4,R[0-35-6]\\b", "DEC\\.W +#1,R[0-35-6]\\b"}));
    }
}

} // namespace
