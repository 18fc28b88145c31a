// A unit of pseudo code for the output pass's tests, laid out as the
// compiler passes lay it out, in fixture E.
#pragma once

#include "emit/tests/in_process.h"
#include "tests/harness/fixture_e.h"

#include <map>
#include <string>

namespace emtest {

inline void append(qztest::Bytes& to, const qztest::Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// A unit of code laid out as the earlier passes lay it out: each section's
// location counts the longest forms; labels, branches and function entries
// go into the table and location streams beside the pseudo records.
struct Unit {
    fixe::Fixture f;
    int section = -1;
    std::map<int, std::uint32_t> at;   // location per section
    std::string prg;                   // embedded assembly text (".PRG") of an assembly run

    explicit Unit(int cpu, int mod = 4) {
        f.c.CPU = static_cast<std::int16_t>(cpu);
        f.c.MOD = static_cast<std::int16_t>(mod);
        f.unit_sections.clear();
    }
    std::uint32_t& here() { return at[section]; }
    void in_section(int number) {
        section = number;
        // A section other than 0 is named by its section-name list entry.
        if (number != 0 && at.find(number) == at.end()) f.name(static_cast<std::uint16_t>(number), "S" + std::to_string(number));
        at.emplace(number, 0);
        append(f.pcode, {0xF7, 0x00, 0x00, static_cast<std::uint8_t>(number)});
    }
    void label(std::uint16_t n, int table_kind = 2) {
        append(f.pcode, {0xFC, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        ltab_write_label(f.table, static_cast<std::uint8_t>(table_kind), n, static_cast<std::uint16_t>(section), here());
        loc_write_label(f.loc, n);
    }
    void branch(int condition, std::uint16_t target) {
        append(f.pcode, {0xFE, static_cast<std::uint8_t>(condition), static_cast<std::uint8_t>(target >> 8),
                      static_cast<std::uint8_t>(target), 0, 0, 0, 0});
        std::uint8_t size = condition <= 1 ? 4 : 6;
        loc_write_branch(f.loc, size, here(), target);
        here() += size;
    }
    void bbsr(std::uint16_t target) {
        append(f.pcode, {0xEE, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target), 0, 0, 0, 0, 0});
        loc_write_branch(f.loc, 4, here(), target);
        here() += 4;
    }
    void code(const Bytes& record, std::uint32_t length) {
        append(f.pcode, record);
        here() += length;
    }
    void rts(int n = 1) {
        for (int k = 0; k < n; ++k) code(insn(0x54, 0, 0, {}), 2);
    }
    // A function: its label (table kind 1, with its function record) and
    // its ENTRY, laid out with the assumed entry size.
    void function(std::uint16_t n, std::uint16_t reglist, std::uint32_t frame, std::uint8_t flags = 0) {
        function_label(n, reglist, frame, flags);
        entry();
    }
    void function_label(std::uint16_t n, std::uint16_t reglist, std::uint32_t frame, std::uint8_t flags = 0) {
        append(f.pcode, {0xFC, 0x03, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        ltab_write_label(f.table, 1, n, static_cast<std::uint16_t>(section), here());
        loc_write_label(f.loc, n);
        ltab_rec fn;
        fn.kind = 12;
        fn.label = n;
        fn.frame_size = frame;
        fn.save_mask = reglist;
        fn.flags = flags;
        fn.name = "f" + std::to_string(n);
        ASSERT_EQ(ltab_write_function(f.table_tail, fn), 0);
    }
    void entry() {
        append(f.pcode, {0xFD});
        loc_write_entry(f.loc, static_cast<std::uint16_t>(section));
        here() += 0x22;
    }
    // The table's end records: each section's longest size.
    void finish() {
        f.unit_sections.clear();
        for (const auto& [number, size] : at) {
            ltab_section_row row;
            row.section = static_cast<std::uint16_t>(number);
            row.code = size;
            f.unit_sections.push_back(row);
        }
    }
};

}  // namespace emtest
