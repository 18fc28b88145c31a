// qzopt's data flow on real files (fixture O): dead stores judged on the DU
// chains, constants carried across blocks by a single reaching definition,
// the set and DU chain traces.
#include "optimizer/optimizer.h"
#include "optimizer/tests/tree_shape.h"
#include "tests/harness/fixture_o.h"

#include <string>
#include <vector>

namespace {

using opttest::shape;

std::string records_of(const std::string& source, const std::string& word = "",
                       const std::vector<std::string>& options = {}) {
    fixo::Fixture f;
    qztest::RunResult r = f.run(source, word, options);
    EXPECT_EQ(r.exit_code, 1) << source << "\n" << r.out;
    return shape(f.ilm_section(0), f.ilm_section(3), "f");
}

struct Case {
    const char* source;
    const char* records;
};

TEST(QzoptDeadStores, StoresNobodyReadsBecomeTheirValue) {
    const Case cases[] = {
        // The call stays, the store goes.
        {"int g(void); void f(void) { int x; x = g(); }", "CALL/10 ID:g ARG E_ARG"},
        // The inner store's value is still used.
        {"int f(void) { int x, y; y = (x = 5); return y; }", "ASSIGN/10 ID:y CONST/10=0005 RETURN/10 ID:y"},
        // A counter nobody reads outside its own increment.
        {"void f(int n) { int i, j; j = 0; for (i = 0; i < n; i++) j++; }",
         "ASSIGN/10 ID:n ID:n NULL ASSIGN/10 ID:i CONST/10=0000 FOR NULL BLOCK:#0000 NULL PRI/10 ID:i E_BLOCK NULL "
         "LT/10 ID:i ID:n"},
        // Assigned inside the right operand of &&: no part in data flow; its
        // entry copy stays and fills the memory slot it is read from.
        {"int f(int a, int b, int c) { if (a && (b = c)) return b; return 0; }",
         "ASSIGN/10 ID:c ID:c ASSIGN/10 ID:b ID:b ASSIGN/10 ID:a ID:a IF AND/10 ID:a ASSIGN/10 ID:b ID:c RETURN/10 "
         "ID:b EMPTY "
         "RETURN/10 CONST/10=0000"},
        // The single reaching definition carries the constant; its store goes.
        {"int f(int a) { int x; x = 3; if (a) a = a + x; return a; }",
         "ASSIGN/10 ID:a ID:a NULL IF ID:a ASSIGN/10 ID:a ADD/10 ID:a CONST/10=0003 EMPTY RETURN/10 ID:a"},
        // Read through the first operand of && after the loop: kept.
        {"int f(int n) { int k; k = n + 1; while (n) n--; return k && n; }",
         "ASSIGN/10 ID:n ID:n ASSIGN/10 ID:k ADD/10 ID:n CONST/10=0001 WHILE PRD/10 ID:n ID:n RETURN/10 AND/10 ID:k ID:n"},
        // x's value reaches p through the embedded assignment or the call's
        // argument: kept.
        {"int f(int p) { int x = 6; do x = x + (p &= x); while (p); return 0; }",
         "ASSIGN/10 ID:p ID:p ASSIGN/10 ID:x CONST/10=0006 DO ASSIGN/10 ID:x ADD/10 ID:x A_AND/10 ID:p ID:x ID:p "
         "RETURN/10 CONST/10=0000"},
        {"int g(int); int f(int p) { int x = 6; do x = x + g(x); while (--p); return 0; }",
         "ASSIGN/10 ID:p ID:p ASSIGN/10 ID:x CONST/10=0006 DO ASSIGN/10 ID:x ADD/10 ID:x CALL/10 ID:g ARG ID:x E_ARG "
         "PRD/10 ID:p RETURN/10 CONST/10=0000"},
        // Read only to compute x itself: the store goes.
        {"int f(int p) { int x = 6; do x = x + (p-- & x); while (p); return 0; }",
         "ASSIGN/10 ID:p ID:p NULL DO PRD/10 ID:p ID:p RETURN/10 CONST/10=0000"},
        // A store killed by a later store in its block.
        {"int g(void); int f(void) { int x; x = g(); x = 4; return x; }",
         "CALL/10 ID:g ARG E_ARG ASSIGN/10 ID:x CONST/10=0004 RETURN/10 ID:x"},
    };
    for (const Case& c : cases) EXPECT_EQ(records_of(c.source), c.records) << c.source;
}

TEST(QzoptDataFlow, ConstantAcrossBlocksFoldsToADivisionByZero) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("unsigned f(int c) { unsigned d = 0; if (c) c = 2; return 9u / d; }");
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.out, "       t.c     1 2501 (E)  DIVISION BY ZERO\n");
}

TEST(QzoptDataFlow, SetAndChainTraces) {
    fixo::Fixture f;
    qztest::RunResult r = f.run("int f(int a) { int x; x = 3; if (a) a = a + x; return a; }", "100000");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("/******************* DU CHAIN TABLE *************/\n"), std::string::npos);
    EXPECT_NE(r.out.find("| No |b_No|   id name     |symno|flag|du_pointer|c_nodept|\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n[[[ Make Block NO"), std::string::npos);
}

} // namespace
