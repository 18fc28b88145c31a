// Pseudo records for the improver's tests on fixture E: instruction
// records through the codec's writer, operands, the pseudo-operations in
// their file forms and the start of a function.
#pragma once

#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace peeprec {

using qztest::Bytes;

inline const char* const peep = "qzpeep";

inline void put(Bytes& b, std::initializer_list<int> bytes) {
    for (int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}

// An instruction record through the codec's writer.
inline void insn(Bytes& b, std::uint8_t op, std::uint16_t flags, std::vector<ea_rec> ops = {}, std::uint32_t expno = 1) {
    pcode_rec r;
    r.opcode = op;
    r.flags = static_cast<std::uint16_t>(flags | ops.size());
    r.expno = expno;
    if (!ops.empty()) r.op1 = &ops[0];
    if (ops.size() > 1) r.op2 = &ops[1];
    ASSERT_EQ(pcode_encode(r, b), 0);
}

inline ea_rec reg(std::uint8_t code) {
    ea_rec e;
    e.mode = ea_reg << 4;
    e.reg = code;
    return e;
}

inline ea_rec imm(std::int32_t v, std::uint16_t misc = 0) {
    ea_rec e;
    e.mode = ea_imm << 4;
    e.misc = static_cast<std::uint16_t>(CMISC | misc);
    e.value = v;
    return e;
}

inline void label(Bytes& b, std::uint8_t kind, std::uint16_t l) { put(b, {0xFC, kind, l >> 8, l & 0xFF}); }
inline void branch(Bytes& b, std::uint8_t cond, std::uint16_t l) { put(b, {0xFE, cond, l >> 8, l & 0xFF, 0, 0, 0, 0}); }
inline void section0(Bytes& b) { put(b, {0xF7, 0, 0, 0}); }
inline void line(Bytes& b, std::uint16_t n) { put(b, {0xF9, 0, 1, n >> 8, n & 0xFF, 0, 0, 0, 0, 0}); }
inline void rts(Bytes& b) { put(b, {0x54, 0, 0, 0, 0, 0, 1}); }

// The function label 1 in section 0 with its table records.
inline void function_start(fixe::Fixture& f, Bytes& code) {
    ltab_write_label(f.table, 1, 1, 0, 0);
    section0(code);
    label(code, lk_function, 1);
}

// The records of a stretch of section 1 (operands not kept).
inline std::vector<pcode_rec> records_of(const Bytes& s1) {
    std::vector<pcode_rec> out;
    pcode_in in = pcode_in_bytes(s1);
    pcode_rec r;
    ea_rec o1, o2;
    while (pcode_read(in, r, o1, o2) == prs_ok) {
        r.op1 = r.op2 = nullptr;
        out.push_back(r);
    }
    return out;
}

// The records of section 1 behind the function's label.
inline Bytes body(const fixe::Fixture& f) {
    Bytes s1 = f.section_of("h.ILP", 1);
    Bytes head;
    section0(head);
    label(head, lk_function, 1);
    if (s1.size() < head.size() || !std::equal(head.begin(), head.end(), s1.begin())) return s1;
    return Bytes(s1.begin() + static_cast<std::ptrdiff_t>(head.size()), s1.end());
}

struct Case {
    const char* what;
    std::function<void(fixe::Fixture&, Bytes&)> in;   // the function's records
    std::function<void(Bytes&)> out;            // the records expected
};

inline void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        fixe::Fixture f;
        function_start(f, f.pcode);
        c.in(f, f.pcode);
        qztest::RunResult r = f.run(peep);
        ASSERT_EQ(r.exit_code, 1) << c.what << "\n" << r.out;
        Bytes expect;
        c.out(expect);
        EXPECT_TRUE(qztest::same_bytes(expect, body(f))) << c.what;
    }
}

}  // namespace peeprec
