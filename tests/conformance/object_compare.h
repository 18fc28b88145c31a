// Object modules and load modules read back through the object codec, and
// the comparison of qzemit's object module with qzasm's for the same code:
// sections by name, section bytes outside the relocated fields, and the
// fix-up items by the bits they describe.
#pragma once

#include "tests/harness/harness.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace conform {

struct ObjSection {
    std::string name;
    bool relocatable = true;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t align = 0;
    std::uint32_t attributes = 0;   // the three attribute bytes
};

struct ObjFixup {
    std::uint8_t kind = 0;
    std::uint32_t address = 0;      // offset in its section
    std::uint8_t bit = 0;
    std::uint8_t width = 0;
    std::string expr;               // its expression, sections and imports by name
};

struct ObjExport {
    std::string name;
    std::string section;            // empty for an absolute value
    std::uint8_t cls = 0;
    std::uint32_t value = 0;
};

struct ObjModule {
    std::string problem;            // what could not be read; empty when all was
    unsigned a = 4;                 // address size
    std::vector<ObjSection> sections;
    std::map<std::string, std::map<std::uint32_t, std::uint8_t>> bytes;   // by section name
    std::map<std::string, std::vector<ObjFixup>> fixups;                 // by section name
    std::vector<std::string> imports;
    std::vector<ObjExport> exports;
};

// Reads an object module; `problem` says where a record is out of place.
ObjModule read_object(const qztest::Bytes& obj);

// The loadable bytes of a load module by address (addresses of `a` bytes).
std::map<std::uint32_t, std::uint8_t> load_image(const qztest::Bytes& abs, unsigned a);

struct Difference {
    std::string section;            // empty: a difference of the whole module
    std::uint32_t offset = 0;
    std::string text;
};

// The differences between qzemit's object module and qzasm's, once the
// differences the two writers are allowed are set aside (see the one
// place that does it, in object_compare.cpp).
std::vector<Difference> compare_objects(ObjModule emitted, ObjModule assembled, int cpu, int mod);

// The message lines a run printed: every line but blank ones, the
// programs' banners, the assembler's totals and the linker's closing line.
std::vector<std::string> message_lines(const qztest::RunResult& r);

}  // namespace conform
