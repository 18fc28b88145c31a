// The bitwise operators through qzcc (fixture K): byte halves on the base
// core, single-bit constants as BSET, BCLR and BTST, and the long
// routines of the base core.
#include "tests/harness/fixture_k.h"

#include <gtest/gtest.h>

namespace {

using fixk::Case;
using fixk::check;

TEST(ExprBitwise, SelectedSequences) {
    const Case cases[] = {
        {"V10", "unsigned x; unsigned f(void) { return x & 0x00FF; }\n",
         {"AND\\.B +#(-1|255),R[0-6]L", "AND\\.B +#0,R[0-6]H"}, {"AND\\.W"}},
        {"V10", "int a, b; int f(void) { return a & b; }\n",
         {"AND\\.B +R[0-6]L,R[0-6]L", "AND\\.B +R[0-6]H,R[0-6]H"}, {"AND\\.W"}},
        {"V20XN", "int a, b; int f(void) { return a & b; }\n", {"AND\\.W +R[0-6],R[0-6]\\b"}, {"AND\\.B"}},
        {"V20XN", "int a, b; int f(void) { return a ^ b; }\n", {"XOR\\.W +R[0-6],R[0-6]\\b"}, {}},
        {"V20XN", "int a; int f(void) { return a ^ 0x55; }\n", {"XOR\\.W +#85,R[0-6]\\b"}, {}},
        // One bit set or clear in a constant.
        {"V20XN", "long l; long f(void) { return l | 256; }\n", {"BSET\\.B +#0,R[0-6]H"}, {"OR\\.L"}},
        {"V20XN", "int a; int f(void) { return a | 0x40; }\n", {"BSET\\.B +#6,R[0-6]L"}, {"OR\\.W"}},
        {"V20XN", "int a; int f(void) { return a & ~4; }\n", {"BCLR\\.B +#2,R[0-6]L"}, {"AND\\.W"}},
        {"V10", "int a; int f(void) { return a & ~0x800; }\n", {"BCLR\\.B +#3,R[0-6]H"}, {"AND"}},
        // Longs on the base core.
        {"V10", "long l; long f(void) { return l | 256; }\n", {"JSR +@\\$ORL +\\(=L49203\\)"}, {"BSET"}},
        {"V10", "long l, m; long f(void) { return l & m; }\n", {"JSR +@\\$ANDL +\\(=L49204\\)"}, {}},
        {"V10", "long l, m; long f(void) { return l ^ m; }\n", {"JSR +@\\$XORL +\\(=L49205\\)"}, {}},
        // A single-bit AND that only decides a branch.
        {"V480N", "unsigned u; int f(void) { if (u & 0x100) return 1; return 0; }\n",
         {"BTST\\.B +#0,@L[0-9]+", "BRANCH\\(BEQ\\)"}, {"AND"}},
        {"V20XN", "unsigned u; int f(void) { if (u & 0x100) return 1; return 0; }\n",
         {"MOV\\.W +@L[0-9]+,R([0-6])", "BTST\\.B +#0,R[0-6]H", "BRANCH\\(BEQ\\)"}, {"AND"}},
    };
    for (const Case& c : cases) check(c);
}

} // namespace
