// Pseudo records for the improver's tests on fixture E: instruction
// records through the codec's writer, operands, the pseudo-operations in
// their file forms and the start of a function.
#pragma once

#include "host/bytes.h"
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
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

// Whether the size of section 0 in the kind-6 record of ".ILP" is the sum
// of the lengths of the records of section 1 (one code section).
inline bool section_size_matches(const fixe::Fixture& f) {
    Bytes s1 = f.section_of("h.ILP", 1);
    pcode_in in = pcode_in_bytes(s1);
    pcode_rec r;
    ea_rec o1, o2;
    std::uint32_t size = 0;
    while (pcode_read(in, r, o1, o2) == prs_ok) {
        std::uint16_t n = pcode_len(r, f.c.CPU == 6 ? 4 : f.c.CPU == 7 ? 5 : f.c.CPU);
        if (n != pcode_no_length) size += n;
    }
    Bytes s3 = f.section_of("h.ILP", 3);
    Bytes kind6 = {6, 0, 1, 0, 0};
    auto at = std::search(s3.begin(), s3.end(), kind6.begin(), kind6.end());
    return at != s3.end() && s3.end() - at >= 9 && host::get_be32(&*(at + 5)) == size;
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
        EXPECT_TRUE(section_size_matches(f)) << c.what;
    }
}

// Records from a line of words, for cases that read like the code:
//   inc:R      INC.B of register code R (hex), expression number R + 1
//   incv:R     the same, volatile
//   mov:S:D    MOV.W of register S to register D (hex codes)
//   bra:L beq:L bne:L bcs:L   BRANCH to label L
//   rts        RTS; ret is an RTS with expression number 0
//   L:n        inner label (LABEL kind 0; table kind 2)
//   C:n        case label (LABEL kind 1; table kind 3)
//   F:n        a function's first label (LABEL kind 3; table kind 1)
//   S:n        short label (LABEL kind 4, no table record)
//   line:n     LINE of source line n;  sec   .SECTION of section 0
// With a fixture, each label's table record is added to it.
inline void code(fixe::Fixture* f, Bytes& b, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string w = text.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        std::string head = w.substr(0, w.find(':'));
        std::string arg = w.find(':') == std::string::npos ? "" : w.substr(w.find(':') + 1);
        auto num = [&](int base) { return static_cast<std::uint16_t>(std::stoul(arg, nullptr, base)); };
        auto table = [&](std::uint8_t kind) {
            if (f) ltab_write_label(f->table, kind, num(10), 0, 0);
        };
        static const std::pair<const char*, std::uint8_t> conds[] = {{"bra", 0}, {"bcs", 5}, {"bne", 6}, {"beq", 7}};
        bool done = false;
        for (const auto& c : conds)
            if (head == c.first) {
                branch(b, c.second, num(10));
                done = true;
            }
        if (done) continue;
        if (head == "inc" || head == "incv") {
            std::uint8_t r = static_cast<std::uint8_t>(num(16));
            insn(b, op_inc, head == "incv" ? PF_VOL : 0, {reg(r)}, r + 1u);
        } else if (head == "mov") {
            std::uint8_t s = static_cast<std::uint8_t>(std::stoul(arg.substr(0, arg.find(':')), nullptr, 16));
            std::uint8_t d = static_cast<std::uint8_t>(std::stoul(arg.substr(arg.find(':') + 1), nullptr, 16));
            insn(b, op_mov, 0x10, {reg(s), reg(d)}, 9);
        } else if (head == "rts") {
            rts(b);
        } else if (head == "ret") {
            put(b, {0x54, 0, 0, 0, 0, 0, 0});
        } else if (head == "L") {
            table(2);
            label(b, lk_inner, num(10));
        } else if (head == "C") {
            table(3);
            label(b, lk_case, num(10));
        } else if (head == "F") {
            table(1);
            label(b, lk_function, num(10));
        } else if (head == "S") {
            label(b, lk_short, num(16));
        } else if (head == "line") {
            line(b, num(10));
        } else if (head == "sec") {
            section0(b);
        } else {
            ADD_FAILURE() << "unknown word " << w;
        }
    }
}

// Cases written as words: the function's records and those expected.
struct TextCase {
    const char* what;
    std::string in;
    std::string out;
};

inline void run_text_cases(const std::vector<TextCase>& cases) {
    std::vector<Case> all;
    for (const TextCase& c : cases)
        all.push_back({c.what, [&c](fixe::Fixture& f, Bytes& b) { code(&f, b, c.in); },
                       [&c](Bytes& b) { code(nullptr, b, c.out); }});
    run_cases(all);
}

}  // namespace peeprec
