// Ordinary C units written for this compiler's dialect compile cleanly at
// CPU codes 1, 3 and 5, and their .ILF is well formed.
#include "front/tests/fixture_f.h"
#include "tests/harness/ilf_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Each unit is read from the source tree, placed with its header in a fresh fixture and compiled
// once per CPU code. The resulting .ILF is then checked from its section table down to the decoded
// tree of section 0.
std::string read_source(const std::string& name) {
    std::ifstream in(qztest::source_path("front/tests/corpus/" + name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Unit {
    const char* c;
    const char* h;
};

const Unit kUnits[] = {
    {"ring.c", "ring.h"},     {"crc.c", "crc.h"},         {"fmt.c", "fmt.h"},   {"filter.c", "filter.h"},
    {"machine.c", "machine.h"}, {"regs.c", "regs.h"},   {"table.c", "table.h"}, {"parse.c", "parse.h"},
};

// Reads a big-endian value; four bytes must exist from at onwards.
std::uint32_t be32(const qztest::Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}

TEST(Corpus, CompilesCleanly) {
    for (const Unit& u : kUnits) {
        for (int cpu : {1, 3, 5}) {
            fixf::Fixture f;
            f.c.CPU = static_cast<std::int16_t>(cpu);
            f.source(read_source(u.c));
            // The header has to be in place before the run, because the unit includes it by name.
            f.dir.write(u.h, read_source(u.h));
            auto r = f.run();
            EXPECT_EQ(r.exit_code, 1) << u.c << " cpu " << cpu << "\n" << r.out;
            EXPECT_TRUE(r.out.empty()) << u.c << " cpu " << cpu << "\n" << r.out;
            qztest::Bytes ilf = f.ilf();
            // Guards the table reads below: eight pairs of 4-byte offset and length fill the first
            // 64 bytes.
            ASSERT_GE(ilf.size(), 64u) << u.c;
            std::uint32_t end = 64;
            for (int s = 0; s < 8; ++s) {
                std::uint32_t off = be32(ilf, static_cast<std::size_t>(8 * s));
                std::uint32_t len = be32(ilf, static_cast<std::size_t>(8 * s + 4));
                // These two sections must be empty, and they leave end where it was.
                if (s == 1 || s == 7) {
                    EXPECT_EQ(off, 0u);
                    EXPECT_EQ(len, 0u);
                    continue;
                }
                // Sections must follow one another without gap or overlap: if the first is 100
                // bytes long, the next starts at 164.
                EXPECT_EQ(off, end) << u.c << " section " << s;
                EXPECT_LE(off + len, ilf.size()) << u.c << " section " << s;
                end = off + len;
            }
            // No bytes may trail the last section.
            EXPECT_EQ(end, ilf.size()) << u.c;
            std::vector<ilfread::Node> tree;
            EXPECT_TRUE(ilfread::decode(f.section(0), tree)) << u.c;
            // front and back below need at least one node.
            ASSERT_FALSE(tree.empty());
            EXPECT_EQ(tree.front().code, 0);
            EXPECT_EQ(tree.back().code, 1);
            EXPECT_TRUE(f.scratch_left().empty());
        }
    }
}

} // namespace
