// The conformance generator: every instruction form that qzemit accepts on
// a CPU type, found by walking qzemit's availability table (rows and sizes
// per CPU code) and putting each row, at each size it takes there, through
// its handler with a catalogue of operand shapes; and the pseudo-code units
// built from those forms, the branches and the directives, for qzemit to
// write once as an object module and once as assembly source.
#pragma once

#include "pcode/pcode.h"
#include "tests/harness/fixture_e.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace conform {

// The MOD each CPU code is run with: the widest address space of its type
// (CPU code 3 with its 24-bit space, codes 5 and 7 with 32 bits).
int mod_for(int cpu);
// The second START of the links: H'2346, or H'123456 on the advanced types.
std::uint32_t second_start(int cpu);

// One operand shape of the catalogue, with the text that names it.
struct Operand {
    ea_rec e;
    std::string name;
};

// An instruction form qzemit accepted: its record and what names it.
struct Form {
    std::uint8_t opcode = 0;
    int size = 0;
    std::vector<Operand> ops;
    std::uint32_t length = 0;   // its bytes with COD 1
    std::string name() const;   // "MOV.W [#imm, Rn] (row 0C)"
    // The record in its file form.
    qztest::Bytes record() const;
};

// Every form of every row qzemit takes on the CPU code (MOD from mod_for),
// each shape once with plain values at the ends of its range and label
// operands with and without an addend.
std::vector<Form> accepted_forms(int cpu);

// A stretch of a section's bytes and what put it there, for naming a
// difference.
struct Piece {
    std::string section;        // object section name
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::string what;
};

// A pseudo-code unit: fixture E's files with its record lists, and where
// each form, branch and directive lands in the object module.
struct Unit {
    fixe::Fixture f;
    std::vector<Piece> pieces;
    std::string what(const std::string& section, std::uint32_t offset) const;
};

// Labels of the units: the function f (its code area is section P), the
// statics x and $y in the constant area (section C), the static v in the data
// area (section D, the vectors of @@v:8), the external e.
constexpr std::uint16_t label_x = 1;
constexpr std::uint16_t label_v = 2;
constexpr std::uint16_t label_y = 3;
constexpr std::uint16_t label_f = 10;
constexpr std::uint16_t label_e = 20;

// The unit of every accepted form, in one function.
void instruction_unit(Unit& u, int cpu, const std::vector<Form>& forms);
// BRANCH and BBSR of each stored size: targets near, within 16-bit reach
// and beyond it, forward and backward, for every condition.
void branch_unit(Unit& u, int cpu);
// The directives: .DATA, .DATAB, .RES, .SDATA, .SDATAZ, sections, .LINE,
// .IMPORT, .EXPORT, CTBL and LCTBL.
void directive_unit(Unit& u, int cpu, int mod);

}  // namespace conform
