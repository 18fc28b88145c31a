// qzgen run on fixture G with statements in the function body: the labels,
// branches and LINE records of every statement kind, the expression
// numbering, the return label, and bad or long trees.
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

using fixg::Bytes;
using fixg::Fixture;
using fixg::Trees;
using fixg::u16;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

const Bytes sym_c = from_hex("00 01 00 00 01 01 63 10 00 00 00");   // int c, global
const Bytes id_c = from_hex("00 01 0000 00");                          // ID 1

// Fixture G with OPT 1 and the selector's dummy trace: `int c;` and
// `void go(void) { ... }` with the statements that `fill` adds.
struct Stm : Fixture {
    Stm() {
        syms = fixg::cat(fixg::cat(sym_c, fixg::sym_go), fixg::sym_block);
        S = 3;
        c.OPT = 1;
        extra.C = 0x0008;
        ra = from_hex("00 02 01 00 00 00 02");
    }
    template <class F>
    void body(F fill) {
        Trees t;
        t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3));
        fill(t);
        t.add(N_E_BLOCK).add(N_E_FILE);
        trees = t.bytes;
    }
    // Section 1 without LINE records, from the body's BBGN to its BEND.
    Bytes body_code() const {
        Bytes code = code_without_lines();
        auto fd = std::find(code.begin(), code.end(), std::uint8_t{op_entry});
        if (fd == code.end()) return {};
        Bytes rest(fd + 1, code.end());
        return rest;
    }
};

TEST(Dump, X) {
    Stm f;
    f.body([](Trees& t) { t.add(N_WHILE).add(N_EMPTY).add(N_ID, id_c); });
    qztest::RunResult r = f.run();
    std::printf("exit %d out [%s]\n", r.exit_code, r.out.c_str());
    std::printf("s1 %s\n", qztest::hex_dump(f.section(1)).c_str());
    std::printf("body %s\n", qztest::hex_dump(f.body_code()).c_str());
    std::printf("s7 %s\n", qztest::hex_dump(f.section(7)).c_str());
    std::printf("s3 %s\n", qztest::hex_dump(f.section(3)).c_str());
}

} // namespace
