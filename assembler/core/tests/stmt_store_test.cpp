// The statement records that pass 1 keeps for pass 2, through qzasm on a
// source whose records fill several storage chunks: every statement comes
// back in order with its own code, fields resolved in pass 2, messages and
// the generated lines of expansions.
#include "assembler/core/tests/asm_run.h"

#include <cstdio>

using asmtest::assemble;

namespace {

// Location and code columns of a V480A listing line.
constexpr std::size_t kLocCol = 6;
constexpr std::size_t kCodeCol = 15;

std::string hex8(std::uint32_t v)
{
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

TEST(QzasmStatementRecords, ManyStatementsComeBackInOrder)
{
    // Each MOV.L refers forward to a value defined at the end, so it keeps
    // a field with its terms for pass 2; together the records take well
    // over one storage chunk.
    constexpr int kCount = 24000;
    std::string src = " .CPU V480A\n .MACRO TWICE V\n .DATA.W \\V,\\V\n .ENDM\n"
                      " .SECTION P,CODE,ALIGN=2\n";
    for (int i = 0; i < kCount; ++i) {
        src += " MOV.L #X" + std::to_string(i) + ",ER0\n";
        if (i % 1000 == 999) src += " TWICE " + std::to_string(i) + "\n FOO\n";
    }
    for (int i = 0; i < kCount; ++i) src += "X" + std::to_string(i) + ": .EQU " + std::to_string(i * 3) + "\n";
    src += " .END\n";

    qztest::TempDir t;
    asmtest::Run r = assemble(t, src, {"-NOCROSS_REFERENCE"});
    ASSERT_EQ(r.exit, 2) << r.out.substr(0, 2000);
    // One unknown mnemonic after each expansion, reported at its own line.
    int errors = 0;
    for (const std::string& l : r.lines)
        if (l.find(" 300 (E) ILLEGAL MNEMONIC") != std::string::npos) ++errors;
    EXPECT_EQ(errors, kCount / 1000);
    EXPECT_TRUE(r.has_line("t.src " + std::to_string(5 + 1000 + 2) + " 300 (E) ILLEGAL MNEMONIC")) << r.out.substr(0, 500);

    int moves = 0, data = 0, foo = 0, marked = 0;
    std::uint32_t loc = 0;
    for (const std::string& l : asmtest::text_lines(t.read_text("t.LIS"))) {
        if (l.find("MOV.L #X") != std::string::npos) {
            ASSERT_GE(l.size(), kCodeCol + 12) << l;
            EXPECT_EQ(l.substr(kLocCol, 8), hex8(loc)) << l;
            EXPECT_EQ(l.substr(kCodeCol, 12), "7A00" + hex8(static_cast<std::uint32_t>(moves) * 3)) << l;
            ++moves;
            loc += 6;
        } else if (l.find(".DATA.W ") != std::string::npos && l.find("\\V") == std::string::npos) {
            // The expansion's generated line, with the call's value.
            int v = moves - 1;
            char code[9];
            std::snprintf(code, sizeof code, "%04X%04X", v, v);
            EXPECT_EQ(l.substr(kLocCol, 8), hex8(loc)) << l;
            EXPECT_EQ(l.substr(kCodeCol, 8), code) << l;
            EXPECT_NE(l.find(".DATA.W " + std::to_string(v) + "," + std::to_string(v)), std::string::npos) << l;
            ++data;
            loc += 4;
        } else if (l.find(" FOO") != std::string::npos) {
            // The unknown mnemonic keeps two bytes of zeros.
            EXPECT_EQ(l.substr(kLocCol, 13), hex8(loc) + " 0000") << l;
            ++foo;
            loc += 2;
        } else if (l == "  *****ERROR   300") {
            ++marked;
        }
    }
    EXPECT_EQ(foo, kCount / 1000);
    EXPECT_EQ(marked, kCount / 1000);
    EXPECT_EQ(moves, kCount);
    EXPECT_EQ(data, kCount / 1000);
}

} // namespace
