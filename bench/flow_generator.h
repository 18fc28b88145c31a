// The generator of control flow and data shapes (flow_generator.cpp):
// seeded C programs of a few long functions (hundreds of lines, dozens of
// locals of every integer type, structures and pointers live across many
// calls) and the helpers they call, written with what csmith and the
// idioms generator rarely write: switch on every integer type with dense
// and sparse cases, edge values, fall-through and default anywhere; for,
// while and do with break and continue at several depths, goto out of
// nested loops, unsigned count-downs through 0, return from inside loops;
// bounded recursion and mutual recursion; tables of function pointers;
// functions of many parameters of mixed sizes, structures passed and
// returned by value; nested structures, arrays of structures, structure
// copies of odd sizes, unions read through the member last written,
// unsigned int bit fields, pointers to pointers, pointer walks with
// comparisons, static locals, byte-by-byte string work.
//
// As the idioms generator, it runs what it writes with the target's C
// (char 8 bits and signed, short and int 16, long 32) and keeps only what
// is defined; every value goes into the checksum of csmith.h, so that a
// program is built, run and traced as a csmith program.
#pragma once

#include <cstdint>
#include <string>

namespace qzflow {

// The program of `seed`, the text of t.c (it includes csmith.h).
std::string program(unsigned seed);

// What the generator's own run of the program found: the steps of its
// last run (each evaluation of an operation or statement), the statements
// it wrote again because their first form was not defined, those it made
// safe afterwards (the whole program run again from its start each time),
// the functions, the lines, and the checksum the program ends with.
struct Statistics {
    unsigned long steps = 0;
    unsigned long rejected = 0;
    unsigned long repaired = 0;
    unsigned long functions = 0;
    unsigned long lines = 0;
    std::uint32_t checksum = 0;
};
std::string program(unsigned seed, Statistics& statistics);

} // namespace qzflow
