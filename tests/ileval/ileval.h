// An evaluator of the tree files for tests: it runs one function of a
// ".ILF" or ".ILM" file (trees of section 0, symbols of section 3, initial
// bytes of section 4, switch tables of section 5) on a model of the target:
// INT of 16 bits, pointers of 2 or 4 bytes by CPU code, big-endian memory,
// and the integer routines of the common library. Two files of one
// compilation evaluated with the same inputs must agree on the returned
// value, the final bytes of the globals and the ordered list of volatile
// reads and writes: that is the differential check of the optimizer.
#pragma once

#include "tests/harness/ilf_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ileval {

struct Node {
    ilfread::Node rec;
    std::vector<Node*> kids;
};

struct Symbol {
    std::uint16_t number = 0;
    std::uint8_t kind = 0, type = 0, flags = 0;
    std::uint32_t size = 0;
    std::string name;
    std::uint8_t result = 0;
    std::vector<std::uint16_t> params;
};

struct SwitchTable {
    bool has_default = false;
    std::uint16_t default_label = 0;
    std::vector<std::pair<std::int32_t, std::uint16_t>> cases;
};

// One tree file read whole.
struct Unit {
    std::vector<std::unique_ptr<Node>> nodes;
    std::map<std::uint16_t, Node*> functions;   // by symbol: the FUN node
    std::map<std::uint16_t, Symbol> symbols;
    std::map<std::uint16_t, std::vector<std::uint8_t>> init;   // section-4 sequence per symbol
    std::map<std::uint16_t, SwitchTable> switches;
    std::string error;   // why the file could not be read
};

// Reads a tree file of the given form; Unit::error tells a failure.
Unit load(const qztest::Bytes& file, ilfread::Form form);

// The functions of a unit by name, in file order.
std::vector<std::string> function_names(const Unit& unit);

struct Outcome {
    bool ok = false;
    std::string error;                     // unsupported construct, step limit, ...
    std::int64_t value = 0;                // the returned value, in its type
    std::vector<std::uint8_t> globals;     // the bytes of every global object, in symbol order
    std::vector<std::string> volatiles;    // "R addr size value" / "W addr size value"
};

// Runs function `name` with integer arguments (converted to the parameter
// types; a pointer parameter gets the address of a zeroed scratch area).
// `cpu` is the CPU code (3, 5 and 7 have 4-byte pointers). The run stops
// after `step_limit` evaluated nodes.
Outcome run(const Unit& unit, const std::string& name, const std::vector<std::int32_t>& args, int cpu,
            long step_limit = 2000000);

}  // namespace ileval
