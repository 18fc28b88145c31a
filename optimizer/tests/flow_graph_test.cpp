// qzopt's flow graph, loop table, leaves and value numbering on real files
// (fixture O): the block and loop dumps under option bit 0x800, the trees
// after loop reshaping and value numbering, the per-function limits, the
// numbering trace.
#include "optimizer/optimizer.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using opttest::shape;

// qzopt's output for one source with the option word given.
std::string dump_of(const std::string& source, const std::string& word) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(source, word);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    return r.out;
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_of(const std::string& text, const std::string& prefix = "") {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// The dump lines of one block: "B3:" up to its flag line.
std::string block_of(const std::string& dump, int number) {
    std::string head = "B" + std::to_string(number) + ":\n";
    std::size_t at = dump.find(head);
    if (at == std::string::npos) return "";
    std::size_t end = dump.find("   -- flag", at);
    return dump.substr(at, dump.find('\n', end) + 1 - at);
}

std::string block_text(int n, int tcount, const std::string& ilnode, const std::string& pre, const std::string& suc,
                       const std::string& loop) {
    return "B" + std::to_string(n) + ":\n   -- tcount  : " + std::to_string(tcount) + "\n   -- ilnode  :" + ilnode +
           "\n   -- prelst  :" + pre + "\n   -- suclst  :" + suc + "\n   -- lpnumber:" + loop +
           "\n   -- flag   : 00000000000000000000000000000001\n";
}

std::string after(const std::string& text, const std::string& mark) {
    std::size_t at = text.find(mark);
    return at == std::string::npos ? "" : text.substr(at);
}

// ------------------------------------------------------------ blocks and edges

TEST(QzoptFlow, EmptyFunctionHasEntryAndExit) {
    std::string want = block_text(1, 0, "", "", "B2,", "") + block_text(2, 0, "", "B1,", "", "") +
                       "\n***** f_chain \nB1, B2, \n***** b_chain \nB2, B1, \n***** loop tbl *****\n";
    EXPECT_EQ(dump_of("void f(void) {}\n", "800"), want);
}

TEST(QzoptFlow, BranchesAndSwitchEdges) {
    std::string d = dump_of("void g(void); void h(void); void f(int a) { if (a) g(); else h(); }\n", "800");
    EXPECT_EQ(block_of(d, 2), block_text(2, 1, "ID,", "B1,", "B4,B3,", ""));
    EXPECT_EQ(block_of(d, 5), block_text(5, 0, "", "B3,B4,", "", ""));
    EXPECT_NE(d.find("***** f_chain \nB1, B2, B3, B4, B5, \n***** b_chain \nB5, B4, B3, B2, B1, \n"), std::string::npos);

    d = dump_of("void g(void); void f(int a) { switch (a) { case 1: g(); } }\n", "800");
    EXPECT_EQ(block_of(d, 2), block_text(2, 1, "ID,", "B1,", "B4,B3,", ""));
    EXPECT_EQ(block_of(d, 4), block_text(4, 0, "", "B3,B2,", "", ""));
    // With a default label nothing passes the switch but through it.
    d = dump_of("void g(void); void h(void); void f(int a) { switch (a) { case 1: g(); default: h(); } }\n", "800");
    EXPECT_EQ(block_of(d, 5), block_text(5, 0, "", "B4,", "", ""));
    EXPECT_EQ(block_of(d, 2), block_text(2, 1, "ID,", "B1,", "B4,B3,", ""));
}

// ------------------------------------------------------------ loops

TEST(QzoptFlow, DoLoopHasItsTestAtTheExit) {
    std::string d = dump_of("void f(int n) { do n--; while (n); }\n", "800");
    EXPECT_EQ(block_of(d, 2), block_text(2, 0, "", "B1,", "B3,", ""));
    EXPECT_EQ(block_of(d, 3), block_text(3, 1, "POD,", "B4,B2,", "B4,", "LP1"));
    EXPECT_EQ(block_of(d, 4), block_text(4, 1, "ID,", "B3,", "B5,B3,", "LP1"));
    EXPECT_EQ(after(d, "***** loop tbl"),
              "***** loop tbl *****\nLP1:\nBRC No.1\n   -- type   : EXIT\n   -- start  : B3\n   -- exit   : B4\n"
              "   -- pre    : B2\n   -- nestcnt: 1\n   -- flag   : 00000000000000000000000000000010\n");
}

TEST(QzoptFlow, NestedLoopsFormATree) {
    std::string d = dump_of("void f(int a, int b) { while (a) { while (b) b--; a--; } }\n", "800");
    EXPECT_EQ(after(d, "***** loop tbl"),
              "***** loop tbl *****\n"
              "LP2:\nBRC No.2\n   -- type   : ENTER\n   -- start  : B3\n   -- exit   : B7\n   -- pre    : B2\n"
              "   -- child  : LP1\n   -- nestcnt: 2\n   -- flag   : 00000000000000000000000000000001\n"
              "LP1:\nBRC No.2\n   -- type   : ENTER\n   -- start  : B5\n   -- exit   : B6\n   -- pre    : B4\n"
              "   -- fath   : LP2\n   -- nestcnt: 1\n   -- flag   : 00000000000000000000000000000001\n");
    // Two loops side by side in a third, and a loop after it.
    d = dump_of("void f(int a, int b, int c) { while (a) { while (b) b--; do c--; while (c); a--; } while (c) c--; }\n",
                "800");
    EXPECT_EQ(lines_of(after(d, "***** loop tbl"), "LP"), (std::vector<std::string>{"LP4:", "LP3:", "LP2:", "LP1:"}));
    EXPECT_EQ(lines_of(after(d, "***** loop tbl"), "BRC"),
              (std::vector<std::string>{"BRC No.4", "BRC No.3", "BRC No.2", "BRC No.1"}));
}

TEST(QzoptFlow, LoopWithATargetOfGotoLeavesTheTable) {
    std::string d = dump_of("void f(int n) { while (n) { L: n--; if (n == 5) goto L; } }\n", "800");
    EXPECT_EQ(lines_of(d).back(), "***** loop tbl *****");
    EXPECT_EQ(d.find("lpnumber:LP"), std::string::npos);
    // A case label of an outer switch inside a loop.
    d = dump_of("void f(int n) { switch (n) { case 1: while (n) { n--; case 2: n++; } } }\n", "800");
    EXPECT_EQ(lines_of(d).back(), "***** loop tbl *****");
    // A switch inside a loop does not take the loop out.
    d = dump_of("void f(int n) { while (n) { switch (n) { case 1: n--; break; } } }\n", "800");
    EXPECT_EQ(lines_of(after(d, "***** loop tbl"), "   -- flag").front(), "   -- flag   : 00000000000000000000000000000001");
}

// FOR: the initialiser goes in front of the loop; without CONTINUE the step
// ends the body (which gets a BLOCK without a symbol when it has none).
TEST(QzoptFlow, ForLoopsAreReshaped) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"void g(int); void f(int n) { int i; for (i = 0; i < n; i++) g(i); }",
         "ASSIGN/10 ID:n ID:n ASSIGN/10 ID:i CONST/10=0000 FOR NULL BLOCK:#0000 CALL/50 ID:g ARG ID:i E_ARG PRI/10 "
         "ID:i E_BLOCK NULL LT/10 ID:i ID:n"},
        // With a CONTINUE the step keeps its place.
        {"void g(int); void f(int n) { int i; for (i = 0; i < n; i++) { if (i == 3) continue; g(i); } }",
         "ASSIGN/10 ID:n ID:n ASSIGN/10 ID:i CONST/10=0000 FOR NULL BLOCK: IF EQ/10 ID:i CONST/10=0003 CONTINUE "
         "EMPTY CALL/50 ID:g "
         "ARG ID:i E_ARG E_BLOCK PRI/10 ID:i LT/10 ID:i ID:n"},
        // A loop that is not in a BLOCK gets one.
        {"void g(int); void f(int n) { if (n) for (;;) g(n); }",
         "ASSIGN/10 ID:n ID:n IF ID:n BLOCK:#0000 FOR NULL CALL/50 ID:g ARG ID:n E_ARG NULL NULL E_BLOCK EMPTY"},
    };
    for (const auto& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(c.first, "800");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), c.second) << c.first << "\n" << r.out;
    }
}

// ------------------------------------------------------------ entry copies and leaves

// The records of f after qzopt ran in this process with the hook.
std::string hooked_records(const char* source, void (*hook)(opt::op_run&)) {
    fixo::Fixture f;
    f.compile(source);
    if (f.front().exit_code != 1) return "front end failed";
    qztest::RunResult r = opttest::run_with_hook(f, hook);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    return shape(f.ilm_section(0), f.ilm_section(3), "f");
}

opt::op_node* first_statement(opt::op_run& run) { return run.fun->child->child; }

std::string g_seen;

// The statements of block 1 and each ID's leaf flags, as the optimised
// road sees them after the function was prepared.
void note_entry_and_leaves(opt::op_run& run) {
    g_seen.clear();
    for (const opt::op_node* s : run.blocks.front()->ilnode) {
        g_seen += std::string(opt::op_node_name(s->code)) + (s->flags & opt::NF_PARAM_ENTRY ? "*" : "") + " " +
                  run.syms[static_cast<std::size_t>(s->child->number)].name + ";";
    }
    // The copies lead the body as they lead block 1.
    if (!run.blocks.front()->ilnode.empty()) EXPECT_EQ(first_statement(run), run.blocks.front()->ilnode.front());
    for (std::size_t l = 1; l < run.leaves.size(); ++l) {
        const opt::op_leaf& leaf = run.leaves[l];
        if (leaf.symbol > 0 && leaf.flags)
            g_seen += " " + run.syms[static_cast<std::size_t>(leaf.symbol)].name + ":" + std::to_string(leaf.flags);
    }
}

TEST(QzoptLeaves, EntryCopiesAndLeafFlags) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    struct Case {
        const char* source;
        const char* seen;
        const char* records;
    };
    const Case cases[] = {
        // One copy per integer, FLOAT or POINTER parameter, the last first;
        // none for a structure; a copy stays where its parameter keeps a
        // register, or a memory slot when a conditional operand stores to it.
        {"struct T { int x; }; int f(int a, struct T t, char *p, float q) { return a + t.x + *p + (int)q; }",
         "ASSIGN* q;ASSIGN* p;ASSIGN* a;", "ASSIGN/40 ID:p ID:p ASSIGN/10 ID:a ID:a RETURN/10 "
                                           "ADD/10 ADD/10 ADD/10 ID:a QUALIFY/10 ID:t CAST/10 ASTER/00 ID:p "
                                           "CAST/10 ID:q"},
        // Assigned inside a condition (2), static storage (1), address
        // taken (4), volatile (8).
        {"int g; int f(int a, int b, int c) { volatile int v = 1; int *p = &c; if (a && (b = c)) g = v; return *p; }",
         "ASSIGN* c;ASSIGN* b;ASSIGN* a; c:4 b:2 v:8 g:1",
         "ASSIGN/10 ID:b ID:b ASSIGN/10 ID:a ID:a ASSIGN/12 ID:v CONST/10=0001 ASSIGN/40 ID:p AMPER/40 ID:c IF "
         "AND/10 ID:a ASSIGN/10 "
         "ID:b ID:c ASSIGN/10 ID:g "
         "ID:v EMPTY RETURN/10 ASTER/10 ID:p"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hooked_records(c.source, note_entry_and_leaves), c.records) << c.source;
        EXPECT_EQ(g_seen, c.seen) << c.source;
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(QzoptFlow, TablesAreFreedWithTheirTraces) {
    std::string d = dump_of("void f(int n) { while (n) n--; do n++; while (n); }\n", "1000");
    EXPECT_EQ(d, "bbnd free\n No.1, No.2, No.3, No.4, No.5, No.6, No.7, No.8,\n free lptbl LP2\n free lptbl LP1\n");
    // Definitions and uses are numbered per numbering pass: the parameter's
    // entry copy in block 1, then x = a in block 2; the use of x after its
    // definition is not one of data flow. Value numbering runs four times:
    // after the first simplification, for the dead-store pass, in the final
    // run, and for register allocation.
    std::string pass = " set block use 00000001 use no 0\n set block gen 00000001 def no 0\n"
                       " set block use 00000002 use no 1\n set block gen 00000002 def no 1\n";
    EXPECT_EQ(dump_of("int f(int a) { int x; x = a; return x; }\n", "4000"), pass + pass + pass + pass);
}

// ------------------------------------------------------------ limits

std::string loops(int n) {
    std::string s = "void f(void) {\nint a = 10;\n";
    for (int i = 0; i < n; ++i) s += "while (a) a--;\n";
    return s + "}\n";
}

std::string definitions(int n) {
    std::string s = "void f(void) {\n";
    for (int i = 0; i < n; ++i) s += "int v" + std::to_string(i) + ";\n";
    for (int i = 0; i < n; ++i) s += "v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return s + "}\n";
}

TEST(QzoptLimits, FunctionsPastALimitAreCopied) {
    struct Case {
        std::string source;
        int exit_code;
    };
    const Case cases[] = {{loops(100), 3}, {loops(80), 1}, {definitions(257), 3}, {definitions(256), 1}};
    for (const Case& c : cases) {
        fixo::Fixture f;
        f.compile(c.source);
        f.patch(fixo::cominf_msg, 1);
        ASSERT_EQ(f.front().exit_code, 1);
        qztest::RunResult r = f.opt();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.source.substr(0, 60);
        if (c.exit_code == 3) EXPECT_NE(r.out.find("0100 (I)  FUNCTION NOT OPTIMIZED: \"f\""), std::string::npos) << r.out;
        else EXPECT_EQ(r.out, "");
        EXPECT_TRUE(f.scratch_left().empty());
    }
}

// A function with n reads of the local v, 50 to a statement, in the block
// after the IF, where v has no value yet: each read is a use.
std::string reads(int n) {
    std::string s = "int x;\nvoid f(int p) {\nint v = p;\nif (p) p = 2;\n";
    for (int done = 0; done < n;) {
        int m = std::min(50, n - done);
        s += "x = v";
        for (int i = 1; i < m; ++i) s += " + v";
        s += ";\n";
        done += m;
    }
    return s + "}\n";
}

// Uses are numbered 0 to 511 per function (the trace of option bit 0x4000
// shows each); the 513th abandons the function, which is copied.
TEST(QzoptLimits, The513thUseAbandonsTheFunction) {
    fixo::Fixture at_limit;
    qztest::RunResult r = at_limit.run(reads(509), "00004000");
    EXPECT_EQ(r.exit_code, 1) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find(" use no 511\n"), std::string::npos);
    EXPECT_EQ(r.out.find(" use no 512\n"), std::string::npos);

    fixo::Fixture past;
    r = past.run(reads(510), "00004000");
    EXPECT_EQ(r.exit_code, 3) << r.out.substr(0, 400);
    std::vector<std::string> used = lines_of(r.out, " set block use");
    ASSERT_EQ(used.size(), 512u);
    EXPECT_EQ(used.back(), " set block use 00000004 use no 511");
}

// n variables, each given a constant in f: one leaf per variable, and
// nothing that a temporary is made for. The first 1000 are globals (more
// than 511 need the front end's larger symbol table, SYM 2, which holds
// 1023), the rest volatile locals (a volatile store is no definition of
// data flow, which allows only 256 per function). With `shared`, four of
// the n are f's parameters b, c and locals a, d, and b + c computed twice
// gets a temporary after the leaves are numbered.
std::string stores(int n, bool shared = false) {
    int own = shared ? n - 4 : n;
    int globals = std::min(own, 1000);
    std::string s;
    for (int i = 0; i < globals; ++i) s += "int g" + std::to_string(i) + ";\n";
    s += shared ? "int f(int b, int c) {\nint a, d;\n" : "void f(void) {\n";
    for (int i = globals; i < own; ++i) s += "volatile int l" + std::to_string(i) + ";\n";
    for (int i = 0; i < own; ++i) s += (i < globals ? "g" : "l") + std::to_string(i) + " = " + std::to_string(i % 100) + ";\n";
    if (shared) s += "a = b + c;\nd = b + c;\nreturn a + d;\n";
    return s + "}\n";
}

int g_leaves_seen = 0;

// Leaves are numbered 1 to 1024 per function, one per variable; the 1025th
// abandons the function, which is reported and copied as it came. A
// temporary may not take the 1024th.
TEST(QzoptLimits, The1025thLeafAbandonsTheFunction) {
    struct Case {
        int variables;
        bool shared;
        int exit_code;
        int leaves_seen;   // by the optimised road; 0: it never started
    };
    const Case cases[] = {{1024, false, 1, 1024}, {1025, false, 3, 0}, {1022, true, 1, 1022}, {1023, true, 3, 1023}};
    for (const Case& c : cases) {
        fixo::Fixture f;
        f.compile(stores(c.variables, c.shared));
        f.patch(fixo::cominf_msg, 1);
        f.patch(fixo::cominf_sym, 2);
        qztest::RunResult front = f.front();
        ASSERT_EQ(front.exit_code, 1) << front.out;
        g_leaves_seen = 0;
        qztest::RunResult r = opttest::run_with_hook(f, [](opt::op_run& run) { g_leaves_seen = run.leaf_count; });
        EXPECT_EQ(r.exit_code, c.exit_code) << c.variables << "\n" << r.out.substr(0, 400);
        EXPECT_EQ(g_leaves_seen, c.leaves_seen) << c.variables;
        if (c.exit_code == 3) EXPECT_NE(r.out.find("0100 (I)  FUNCTION NOT OPTIMIZED: \"f\""), std::string::npos) << r.out;
        else EXPECT_EQ(r.out, "");
        // Every store is in the output, optimised or copied.
        std::string tree = shape(f.ilm_section(0), f.ilm_section(3), "f");
        int own = c.shared ? c.variables - 4 : c.variables;
        std::size_t stored = 0;
        for (std::size_t at = 0; (at = tree.find(" CONST/10=", at)) != std::string::npos; ++at) ++stored;
        EXPECT_EQ(stored, static_cast<std::size_t>(own)) << tree.substr(0, 400);
        EXPECT_NE(tree.find(" ID:l" + std::to_string(own - 1) + " CONST/10="), std::string::npos);
        // The shared value: in a temporary when the function was optimised.
        if (c.shared) EXPECT_EQ(tree.find("ID:#ffff") != std::string::npos, c.exit_code == 1) << tree.substr(tree.size() - 300);
    }
}

// ------------------------------------------------------------ value numbering

TEST(QzoptValues, ConstantsAndLoadsWithinABlock) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"int f(void) { int x, y; x = 5; y = x + 1; return y; }",
         "NULL ASSIGN/10 ID:y CONST/10=0006 RETURN/10 ID:y"},
        // A call between two loads through a pointer makes them two values.
        {"int g(void); int f(int *p) { int a; a = *p; g(); return a + *p; }",
         "ASSIGN/40 ID:p ID:p ASSIGN/10 ID:a ASTER/10 ID:p CALL/10 ID:g ARG E_ARG RETURN/10 ADD/10 ID:a ASTER/10 ID:p"},
        // A stored member constant is forwarded into the next statement.
        {"struct S { int m; } s; int v; void f(void) { s.m = 7; v = s.m + 1; }",
         "ASSIGN/10 QUALIFY/10 ID:s CONST/10=0007 ASSIGN/10 ID:v CONST/10=0008"},
    };
    for (const auto& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(c.first);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), c.second) << c.first;
    }
}

// A value computed twice in a block is computed once into a temporary, by
// the pass as it runs by default.
TEST(QzoptValues, CommonSubexpressionGoesIntoATemporary) {
    setenv("SOURCE_DATE_EPOCH", "920643229", 1);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"int f(int b, int c) { int a, d; a = b + c; d = b + c; return a + d; }",
         "ASSIGN/10 ID:c ID:c ASSIGN/10 ID:b ID:b ASSIGN/10 ID:a ASSIGN/10 ID:#ffff ADD/10 ID:b ID:c ASSIGN/10 ID:d ID:#ffff RETURN/10 ADD/10 ID:a ID:d"},
        {"int f(int *p) { int a; a = *p; return a + *p; }",
         "ASSIGN/40 ID:p ID:p ASSIGN/10 ID:a ASSIGN/10 ID:#ffff ASTER/10 ID:p RETURN/10 ADD/10 ID:a ID:#ffff"},
        // The larger of two shared expressions is the one kept.
        {"int f(int b, int c) { int a, d; a = (b + c) * 3; d = (b + c) * 3; return a - d; }",
         "ASSIGN/10 ID:c ID:c ASSIGN/10 ID:b ID:b ASSIGN/10 ID:a ASSIGN/10 ID:#ffff MUL/10 ADD/10 ID:b ID:c "
         "CONST/10=0003 ASSIGN/10 ID:d ID:#ffff RETURN/10 "
         "SUB/10 ID:a ID:d"},
        // A value inside a condition is not shared.
        {"int f(int b, int c, int k) { int a; a = b + c; return a - (k && (b + c)); }",
         "ASSIGN/10 ID:k ID:k ASSIGN/10 ID:c ID:c ASSIGN/10 ID:b ID:b ASSIGN/10 ID:a ADD/10 ID:b ID:c RETURN/10 SUB/10 ID:a AND/10 ID:k ADD/10 ID:b ID:c"},
    };
    for (const auto& c : cases) {
        fixo::Fixture f;
        qztest::RunResult r = f.run(c.first);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        EXPECT_EQ(shape(f.ilm_section(0), f.ilm_section(3), "f"), c.second) << c.first;
    }
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(QzoptValues, TraceIsStable) {
    const char* src = "int f(int b, int c) { int a, d; a = b + c; d = b + c; return a + d; }\n";
    std::string first = dump_of(src, "2000");
    EXPECT_NE(first.find(" DAG chain start\n"), std::string::npos);
    EXPECT_NE(first.find(" DAG chain end block No. 2\n"), std::string::npos);
    EXPECT_NE(first.find("    node   val_no   cmnexp   refchn   refcnt    duptr operater\n"), std::string::npos);
    EXPECT_EQ(dump_of(src, "2000"), first);
}

} // namespace
