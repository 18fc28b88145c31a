// A label defined by ".EQU $" is a location: with and without -OPTIMIZE it
// must give the same object bytes, listing values and cross-reference values
// as a plain label written at the same place. The structured statements of
// the preprocessor define their generated labels this way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "assembler/core/tests/asm_run.h"

namespace {

struct Assembled {
    asmtest::Run run;
    std::vector<std::string> listing;
    qztest::Bytes object;
};

Assembled assemble_in(const std::string& source, const std::vector<std::string>& options)
{
    qztest::TempDir t;
    Assembled a;
    a.run = asmtest::assemble(t, source, options);
    a.listing = asmtest::text_lines(t.read_text("t.LIS"));
    a.object = t.read("t.OBJ");
    return a;
}

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}

// The VALUE column of a symbol's cross-reference line.
std::string xref_value(const std::vector<std::string>& listing, const std::string& name)
{
    bool in_xref = false;
    for (const std::string& l : listing) {
        if (l == "*** CROSS REFERENCE LIST") in_xref = true;
        if (!in_xref) continue;
        std::vector<std::string> w = words(l);
        if (w.size() >= 4 && w[0] == name) {
            // NAME SECTION [ATTR] VALUE SEQUENCE...
            return w[2].size() == 8 ? w[2] : w[3];
        }
    }
    return "";
}

// Every source line "name: .EQU $" lists the symbol's value in the code
// column and leaves the location columns blank; the value is the location of
// the next line that shows one, where a plain label would stand.
int check_equ_dollar_lines(const std::vector<std::string>& listing)
{
    int seen = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const std::string& l = listing[i];
        if (l.find(".EQU") == std::string::npos || l.find('$', l.find(".EQU")) == std::string::npos)
            continue;
        std::vector<std::string> w = words(l);
        if (w.size() < 3) continue;
        ++seen;
        EXPECT_EQ(l.substr(6, 6), "      ") << l;
        EXPECT_EQ(w[1].size(), 8u) << l;
        std::string next;
        for (std::size_t j = i + 1; j < listing.size() && next.empty(); ++j) {
            std::vector<std::string> n = words(listing[j]);
            if (n.size() >= 2 && n[0][0] >= '0' && n[0][0] <= '9' && n[1].size() == 6) next = n[1];
        }
        EXPECT_EQ("00" + next, w[1]) << l;
    }
    return seen;
}

struct Case {
    const char* what;
    std::string with_equ;     // labels defined by ".EQU $"
    std::string plain;        // the same program with plain labels
    const char* symbol;       // a label of both, compared in the cross reference
    int equ_dollar_lines;     // ".EQU $" lines in the listing
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> c = {
        {"branches around an EQU label",
         " .CPU V20XA\n .SECTION P,CODE\n .EXPORT L\n BRA M\n NOP\nL: .EQU $\n NOP\nM: NOP\n"
         " BRA L\n .DATA.W L\n .END\n",
         " .CPU V20XA\n .SECTION P,CODE\n .EXPORT L\n BRA M\n NOP\nL:\n NOP\nM: NOP\n"
         " BRA L\n .DATA.W L\n .END\n",
         "L", 1},
        {"structured statements",
         " .CPU V20XA\n .SECTION P,CODE\n .EXPORT L\n NOP\n .WHILE (R0L <NE> R1L)\n"
         " .IF (R0L <EQ> R1L)\n NOP\n .ELSE\n NOP\n NOP\n .ENDI\n .ENDW\nL: .EQU $\n"
         " .DATA.W L\n .END\n",
         " .CPU V20XA\n .SECTION P,CODE\n .EXPORT L\n NOP\nW0:\n CMP R0L,R1L\n BEQ W1\n"
         " CMP R0L,R1L\n BNE I0\n NOP\n BRA I1\nI0:\n NOP\n NOP\nI1:\n BRA W0\nW1:\nL:\n"
         " .DATA.W L\n .END\n",
         "L", 5},
    };
    return c;
}

TEST(QzasmEquOptimize, EquDollarIsALocation)
{
    for (const Case& c : cases()) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-OPTIMIZE"}}) {
            SCOPED_TRACE(std::string(c.what) + (options.empty() ? "" : " -OPTIMIZE"));
            Assembled e = assemble_in(c.with_equ, options);
            Assembled p = assemble_in(c.plain, options);
            ASSERT_EQ(e.run.exit, 0) << e.run.out;
            ASSERT_EQ(p.run.exit, 0) << p.run.out;
            EXPECT_TRUE(e.run.has_line("  *****TOTAL ERRORS       0")) << e.run.out;
            EXPECT_FALSE(e.run.mentions("(E)")) << e.run.out;
            EXPECT_TRUE(qztest::same_bytes(e.object, p.object));
            std::string value = xref_value(e.listing, c.symbol);
            EXPECT_FALSE(value.empty());
            EXPECT_EQ(value, xref_value(p.listing, c.symbol));
            EXPECT_EQ(check_equ_dollar_lines(e.listing), c.equ_dollar_lines);
        }
    }
}

// The optimiser really moved the label: the forward branch gets its short
// form, and the EQU label's value follows.
TEST(QzasmEquOptimize, ValueFollowsTheShrink)
{
    const Case& c = cases()[0];
    Assembled longer = assemble_in(c.with_equ, {});
    Assembled shorter = assemble_in(c.with_equ, {"-OPTIMIZE"});
    ASSERT_EQ(shorter.run.exit, 0) << shorter.run.out;
    EXPECT_EQ(xref_value(longer.listing, "L"), "00000006");
    EXPECT_EQ(xref_value(shorter.listing, "L"), "00000004");
}

// An ASSIGN symbol's value is put back from pass 1 in pass 2, so a location
// that moves with the optimisation is still refused there.
TEST(QzasmEquOptimize, AssignOfAMovingLocationIsRefused)
{
    Assembled a = assemble_in(" .CPU V20XA\n .SECTION P,CODE\n BRA M\nX: .ASSIGN $\nM: NOP\n .END\n",
                              {"-OPTIMIZE"});
    EXPECT_EQ(a.run.exit, 2);
    EXPECT_TRUE(a.run.mentions("504 (E) INVALID RELATIVE SYMBOL IN OPERAND")) << a.run.out;
}

}  // namespace
