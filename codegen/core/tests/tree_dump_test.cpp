// The traces of qzgen's expression code: the tree dump of each expression
// (names, positions, types, flags, indentation by depth) and the node dump
// with its code-information record, in stable numbers.
#include "codegen/core/tests/registers_g.h"
#include "codegen/core/tests/units_g.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace fixg;

namespace {

// Tree nodes linked as the tree reader links them.
struct Tree {
    // Owns the nodes, while the tests and the links between nodes use raw pointers. Each node is
    // its own allocation, so those pointers stay valid when the vector grows and end with the
    // Tree.
    std::vector<std::unique_ptr<cg_node>> kept;
    cg_node* make(std::uint8_t code, std::uint8_t ntype = 0, std::uint32_t line = 3) {
        kept.push_back(std::make_unique<cg_node>());
        cg_node* n = kept.back().get();
        n->head.nname = code;
        n->head.nfiln = 1;
        n->head.nline = static_cast<std::uint16_t>(line);
        n->head.nabsline = line;
        n->ntype = ntype;
        return n;
    }
    // The type is 0x10 for each ID. The tree dump prints no type on ID lines, only the symbol as
    // ent, the nlreg and the flag letters; the node dump does show it.
    cg_node* id(std::uint16_t sym, std::int16_t lreg = 0, std::uint8_t flags = 0, std::uint32_t line = 3) {
        cg_node* n = make(N_ID, 0x10, line);
        n->nsytb = sym;
        n->nnlreg = lreg;
        n->nrflg = flags;
        return n;
    }
    // Appends children to a node.
    cg_node* with(cg_node* father, std::initializer_list<cg_node*> children) {
        // Starts from the last child already present, so a second call on the same father appends
        // instead of replacing the list.
        cg_node* last = cg_child(father);
        while (last && cg_next(last)) last = cg_next(last);
        // Only the first child hangs on the father's nchld; later ones are reached through nnxt,
        // and each points back by nfath. A child's own nnxt is not cleared, so it must not already
        // stand in another list.
        for (cg_node* c : children) {
            c->head.nfath = cmn(father);
            if (last) last->head.nnxt = cmn(c);
            else father->head.nchld = cmn(c);
            last = c;
        }
        // Returning the father lets calls nest, so a whole tree can be written as one expression.
        return father;
    }
};

// Returns what f prints on standard output. GoogleTest allows one such capture at a time, so f
// must not call captured itself.
std::string captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// The first of the two lines that head each expression.
const std::string rule = std::string(29, '=') + "\n";

// *p = d; as qzopt writes it for a function without an allocation.
TEST(TreeDump, AssignmentThroughPointerPerFunction) {
    Builder b(1, 0);
    b.run.pass_word = 0x0808;
    Tree t;
    cg_node* assign = t.make(N_ASSIGN, 0x10);
    // Flag 0x02 is what prints as [S] on the ASSIGN line. Nodes with no flag set get no brackets
    // at all.
    assign->nrflg = 0x02;
    t.with(assign, {t.with(t.make(N_ASTER, 0x10), {t.id(1)}), t.id(2)});
    const std::string dump = "+ASSIGN(1:3:3) typ:INT [S]\n"
                             "   +ASTER(1:3:3) typ:INT\n"
                             "   |  +ID(1:3:3) ent:1 nlreg:0\n"
                             "   +ID(1:3:3) ent:2 nlreg:0\n";
    const std::string dummy = "sel_code call : dummy for debugging\n";
    // Both calls share one run, so the expression number goes from 1 to 2 although the tree is the
    // same.
    EXPECT_EQ(captured([&] {
                  sel_code(b.run, assign, 0, 0);
                  sel_code(b.run, assign, 0, 0);
              }),
              rule + " expno [ 1 ]\n" + dump + dummy + rule + " expno [ 2 ]\n" + dump + dummy);
    // The next function numbers its expressions from 1 again.
    begin_function(b.run);
    EXPECT_EQ(captured([&] { sel_code(b.run, assign, 0, 0); }), rule + " expno [ 1 ]\n" + dump + dummy);
}

// The same through qzgen: `*p = d;` in two functions, each numbered from 1.
TEST(TreeDump, EveryExpressionOfTheUnitThroughTheStatementCode) {
    UnitRun f;
    // extra.C carries the pass word into the control file that the child process reads, the
    // counterpart of setting run.pass_word directly.
    f.extra.C = 0x0808;
    f.syms = cat(cat(unit_var(1, 5, 0x40, "p"), unit_var(2, 5, 0x10, "d")),
                 cat(cat(unit_function(3, "f", {}, 0x50), unit_block(4, {{1, 0}, {2, 0}})),
                     cat(unit_function(5, "g", {}, 0x50), unit_block(6))));
    // Matches the highest symbol number in the table above, the block of g.
    f.S = 6;
    UnitTrees t;
    // Each pair is a function's symbol and the symbol of its body block.
    for (auto [fun, body] : {std::pair{3, 4}, std::pair{5, 6}}) {
        t.fun(static_cast<std::uint16_t>(fun), 1, static_cast<std::uint16_t>(body));
        // ASSIGN carries type 0x10 and flag byte 02; ASTER carries a type only. No record ends an
        // expression: ASTER is full after one child, so the second ID becomes its brother under
        // ASSIGN.
        t.rec(N_ASSIGN, 3, qztest::from_hex("10 02")).rec(N_ASTER, 3, qztest::from_hex("10"));
        t.rec(N_ID, 3, qztest::from_hex("0001 0000 00")).rec(N_ID, 3, qztest::from_hex("0002 0000 00"));
        t.end_fun(4);
    }
    f.trees = t.done();
    qztest::RunResult r = f.child();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    const std::string one = rule + " expno [ 1 ]\n"
                                   "+ASSIGN(1:3:3) typ:INT [S]\n"
                                   "   +ASTER(1:3:3) typ:INT\n"
                                   "   |  +ID(1:3:3) ent:1 nlreg:0\n"
                                   "   +ID(1:3:3) ent:2 nlreg:0\n"
                                   "sel_code call : dummy for debugging\n";
    // The whole output is compared, so any other text printed by the run would fail the test as
    // well.
    EXPECT_EQ(r.out, one + one);
}

// The continuation marks of a level stop below its last node.
TEST(TreeDump, IndentationFollowsBrothersStillToCome) {
    Builder b(1, 0);
    Tree t;
    // 70000 does not fit in 16 bits, so the dump must print the full long value.
    cg_node* value = t.make(N_CONST, 0x18, 4);
    value->nlval = 70000;
    cg_node* call = t.make(N_CALL, 0x10, 4);
    call->nprot = 1;
    // E_ARG is an ordinary last child of ARG, so it gets a dump line of its own.
    t.with(call, {t.id(3, 0, 0, 4), t.with(t.make(N_ARG, 0, 4), {value, t.make(N_E_ARG, 0, 4)})});
    // CALL is the last child of ASSIGN, so no bar runs below it, while ASSIGN's own bar goes on
    // down to the ID that follows it under COMMA. The -2 checks that nlreg prints as signed.
    cg_node* assign = t.with(t.make(N_ASSIGN, 0x10, 4), {t.id(1, -2, 0x01, 4), call});
    // 0x1F sets five flag bits at once and gives the five letters [PSRAI].
    cg_node* comma = t.with(t.make(N_COMMA, 0x10, 4), {assign, t.id(2, 0, 0x1F, 4)});
    EXPECT_EQ(captured([&] { dump_tree(b.run, comma); }),
              "+COMMA(1:4:4) typ:INT\n"
              "   +ASSIGN(1:4:4) typ:INT\n"
              "   |  +ID(1:4:4) ent:1 nlreg:-2 [R]\n"
              "   |  +CALL(1:4:4) typ:INT prot:1\n"
              "   |     +ID(1:4:4) ent:3 nlreg:0\n"
              "   |     +ARG(1:4:4)\n"
              "   |        +CONST(1:4:4) typ:LONG 70000\n"
              "   |        +E_ARG(1:4:4)\n"
              "   +ID(1:4:4) ent:2 nlreg:0 [PSRAI]\n");
    // A root that is one part of a statement is dumped without its brothers.
    EXPECT_EQ(captured([&] { dump_tree(b.run, value); }), "+CONST(1:4:4) typ:LONG 70000\n");
}

TEST(TreeDump, NodeFields) {
    Builder b(1, 0);
    Tree t;
    // Type 0x14 prints as INT just like 0x10, and 0x1C below as LONG just like 0x18, so bit 0x04
    // does not show in the tree dump.
    cg_node* bq = t.make(N_B_QUALIF, 0x14);
    bq->nofst = 6;
    bq->nboff = 3;
    bq->nbsiz = 5;
    cg_node* q = t.make(N_QUALIFY, 0x68);
    // Only the low 16 bits are expected in the dump: 0x10022 gives 0x22, which is strsiz:34. In
    // the same way the POI offset 0x10004 below prints as siz:4.
    q->nsize = 0x10022;
    q->nofst = 4;
    cg_node* poi = t.make(N_POI, 0x40);
    poi->nofst = 0x10004;
    cg_node* d = t.make(N_CONST, 0x30);
    // Element 0 is the low word and element 1 the high word of the double 1.0; the dump prints the
    // high word first.
    d->ndoublv[0] = 0;
    d->ndoublv[1] = 0x3FF00000;
    cg_node* fun = t.make(N_FUN);
    fun->nsytb = 9;
    cg_node* ret = t.make(N_RETURN, 0x1C);
    struct field_case {
        cg_node* node;
        const char* line;
    };
    const field_case cases[] = {
        {bq, "+B_QUALIFY(1:3:3) typ:INT off:6 boff:3 bsiz:5\n"},
        {q, "+QUALIFY(1:3:3) typ:QUALIFY(Word) strsiz:34 off:4\n"},
        {poi, "+POI(1:3:3) typ:POINTER siz:4\n"},
        {d, "+CONST(1:3:3) typ:DOUBLE 0x3FF00000 0x00000000\n"},
        {fun, "+FUN(1:3:3) ent:9\n"},
        {ret, "+RETURN(1:3:3) typ:LONG\n"},
    };
    for (const field_case& c : cases) EXPECT_EQ(captured([&] { dump_tree(b.run, c.node); }), c.line);
}

// A left-deep tree of 512 nodes, 256 levels deep.
TEST(TreeDump, DeepTree) {
    Builder b(1, 0);
    Tree t;
    cg_node* top = t.id(1);
    // Each round puts the tree so far under a new ADD as first child, with a new leaf as its
    // brother. One leaf, 255 pairs and the cast make 512 nodes.
    for (int i = 0; i < 255; ++i) top = t.with(t.make(N_ADD, 0x10), {top, t.id(2)});
    top = t.with(t.make(N_CAST, 0x18), {top});
    std::string out = captured([&] { dump_tree(b.run, top); });
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    // Stops the test here on a wrong count, since the fixed indexes below would then run past the
    // vector.
    ASSERT_EQ(lines.size(), 512u);
    // The deepest leaf and its brother: below the cast and the top ADD each
    // level's node has a brother still to come.
    std::string prefix = "      ";
    for (int i = 0; i < 254; ++i) prefix += "|  ";
    EXPECT_EQ(lines[256], prefix + "+ID(1:3:3) ent:1 nlreg:0");
    EXPECT_EQ(lines[257], prefix + "+ID(1:3:3) ent:2 nlreg:0");
    EXPECT_EQ(lines[511], "      +ID(1:3:3) ent:2 nlreg:0");
}

TEST(NodeDump, FieldsAndRecordInStableNumbers) {
    ExprPass p(2, 1);
    p.run.pass_word = 0x20000000;
    p.run.frame.codtmof = -4;
    Tree t;
    cg_node* id = t.id(5, 3);
    // The node under test has a father and a following brother but no child, so nfath and nnxt
    // print as numbers and nchld as zero.
    cg_node* plus = t.with(t.make(N_ADD, 0x14), {id, t.id(6)});
    id->code_info = p.run.ci_pool.get();
    // This record is left as the pool gives it; its values appear in the destination part of the
    // dump as R_RTEMP and R0L.
    plus->code_info = p.run.ci_pool.get();
    code_info* ci = ci_of(id);
    ci->codflg = SRAC | ASTR;
    ci->context = VALUE_CONTEXT;
    ci->kind = R_REG;
    ci->mode = ea_reg;
    ci->reg = 0x24;
    ci->misc = REPMISC;
    ci->lgrg = 3;
    ci->codcast = 0x220;
    // A destination makes the dump add a second part describing that record, here the one of the
    // father.
    ci->coddest = ci_of(plus);
    // The expected addresses count the nodes from this root, father before children: ADD is 1,
    // this ID 2, its brother 3. A record prints the number of its node, so the text does not
    // change with real pointers.
    p.run.rm.tree = plus;
    // Argument 1 selects the dump before the node, with node table and record; argument 2 below
    // selects the return form.
    std::string before = captured([&] { dump_node(p.run, id, 1); });
    EXPECT_EQ(before,
              "************** <<< NODE : ID >>> *************************\n"
              "---------- node table ----------[addr:0x00000002]\n"
              " nfath=0x00000001,nchld=0x00000000,nnxt=0x00000003\n"
              " nfiln=1,nline=3,nabsline=3 \n"
              " nname=0x70,ntype=0x10 (INT) \n"
              " nsytb=5,nboff=0,nbsiz=0 \n"
              " [id]       nnlreg=3,nrflg=0x(0)\n"
              " [call]     ncsize=0,nprot=0,nargc=0\n"
              " [nrange]   nsize=0,nofst=0\n"
              " [point]    ntent=0,noffs=0\n"
              " [nlongv]   nlval=0(0x00000000) \n"
              "---------- data table ----------[addr:0x00000002]\n"
              " >> VALUE_CONTEXT <<  : codflg=0x42(/SRAC/ASTR)\n"
              " codtrlb=0,codfalb=0,codcast=(!R0),e_codtmof=-4,coddisp=0,backlab=0\n"
              " * EA type [R_REG] : Rn : dest.EA used [addr:0x00000001] *\n"
              " misc=0x0800(/REPMISC)reg=R4(0x24),label=0,const=0(0x00000000),lgrg=3\n"
              " * dest.EA information *\n"
              " * EA type [R_RTEMP] : Rn \n"
              " misc=0x0000()reg=R0L(0x00),label=0,const=0(0x00000000),lgrg=0\n");
    // After the node: the title and the record only.
    std::string after = captured([&] { dump_node(p.run, plus, 2); });
    // rfind from position 0 that yields 0 means the text starts with this string; what follows the
    // heading is not compared.
    EXPECT_EQ(after.rfind("        *** return information <<< NODE : ADD >>> ***\n"
                          "---------- data table ----------[addr:0x00000001]\n",
                          0),
              0u);
    // Without the pass-word bit nothing is printed.
    p.run.pass_word = 0;
    EXPECT_EQ(captured([&] { dump_node(p.run, id, 1); }), "");
}

} // namespace
