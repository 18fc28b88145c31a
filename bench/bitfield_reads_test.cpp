// The reads of narrow unsigned bit fields cast to unsigned int
// (bitfield_reads.cpp), on lines written as csmith writes them, after the
// declarations of a program of its own: every form of access, and what is
// left as it is (signed fields, fields of 16 bits, stores, fields modified
// in place, comments and strings). The campaign's test
// CsmithCampaignBitfields8202340 builds a whole program so written.
#include <gtest/gtest.h>

#include <string>

#include "bench/bitfield_reads.h"

namespace {

const std::string kDeclarations = R"(#include "csmith.h"
struct S0 {
   unsigned f0 : 15;
   volatile signed f1 : 14;
   const volatile unsigned f2 : 2;
   unsigned f3 : 16;
   uint8_t  f4;
};

struct S1 {
   signed f0 : 9;
   volatile struct S0  f1;
   unsigned : 0;
   unsigned int f2 : 3;
};

union U2 {
   unsigned f0 : 4;
   uint32_t  f1;
};

static struct S0 g_384 = {152,-104,1,7,2};/* VOLATILE GLOBAL g_384 */
static struct S0 g_1[3] = {{1,2,3,4,5},{1,2,3,4,5},{1,2,3,4,5}};
static struct S1 g_64 = {1,{1,2,3,4,5},6};
static struct S0 *g_385 = &g_384;
static struct S0 ** volatile g_386 = &g_385;
static union U2 g_7 = {3U};
static struct S0  func_3(int32_t  p_4, struct S1 * p_5);
)";

struct Case {
    const char* line;
    const char* written;   // nullptr: as it is
    std::size_t casts, left;
};
const Case kCases[] = {
    {"l_1 = ((func_7(1) | 0x06) < g_384.f0);", "l_1 = ((func_7(1) | 0x06) < ((unsigned int)g_384.f0));", 1, 0},
    {"if (g_384.f0)", "if (((unsigned int)g_384.f0))", 1, 0},
    // A store is no read; its right side is.
    {"g_384.f0 = g_384.f2;", "g_384.f0 = ((unsigned int)g_384.f2);", 1, 0},
    // Signed, 16 bits wide, not a bit field.
    {"l_2 = g_384.f1 + g_384.f3 + g_384.f4;", nullptr, 0, 0},
    {"l_2 = g_1[2].f0 + g_1[g_384.f2].f0;",
     "l_2 = ((unsigned int)g_1[2].f0) + ((unsigned int)g_1[((unsigned int)g_384.f2)].f0);", 3, 0},
    // A member of a member: S1's f0 is signed, its f1's f0 is S0's.
    {"l_3 = (g_64.f1.f0 > g_64.f0) && g_64.f2;",
     "l_3 = (((unsigned int)g_64.f1.f0) > g_64.f0) && ((unsigned int)g_64.f2);", 2, 0},
    {"l_4 = g_385->f0 + (*g_385).f0 + (**g_386).f2;",
     "l_4 = ((unsigned int)g_385->f0) + ((unsigned int)(*g_385).f0) + ((unsigned int)(**g_386).f2);", 3, 0},
    {"l_5 = func_3(1, &g_64).f0;", "l_5 = ((unsigned int)func_3(1, &g_64).f0);", 1, 0},
    {"l_6 = g_7.f0 ^ g_7.f1;", "l_6 = ((unsigned int)g_7.f0) ^ g_7.f1;", 1, 0},
    // Modified in place: left to the first reference.
    {"g_384.f0++; --g_1[1].f0; g_384.f0 |= 3; l_8 = (g_384.f2 += 1);", nullptr, 0, 4},
    {"transparent_crc(g_384.f0, \"g_384.f0\", print_hash_value); /* reads : g_384.f0 */",
     "transparent_crc(((unsigned int)g_384.f0), \"g_384.f0\", print_hash_value); /* reads : g_384.f0 */", 1, 0},
    // An unknown name whose field is no narrow unsigned one anywhere.
    {"l_9 = g_999.f1;", nullptr, 0, 0},
};

TEST(BitfieldReads, CastsEachReadOfANarrowUnsignedField) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        const qzbitfields::Rewritten r = qzbitfields::cast_unsigned_fields(kDeclarations + c.line + "\n");
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.text, kDeclarations + (c.written ? c.written : c.line) + "\n");
        EXPECT_EQ(r.casts, c.casts);
        EXPECT_EQ(r.left, c.left);
    }
}

// An access whose structure cannot be told, of a field that is narrow and
// unsigned in some structure, gives no program.
TEST(BitfieldReads, AnAccessItCannotTellGivesNoProgram) {
    const qzbitfields::Rewritten r = qzbitfields::cast_unsigned_fields(kDeclarations + "l_1 = 1;\nl_9 = g_999.f0;\n");
    EXPECT_EQ(r.problem, "line 30: cannot tell the structure of the access of f0");
    EXPECT_EQ(r.text, "");
}

} // namespace
