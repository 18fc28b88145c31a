// The generator of plain idioms (idioms_generator.cpp): seeded C programs
// of many small functions whose parameters and locals of char, int, long
// (signed and unsigned) and pointers live across calls, written with every
// expression form of the dialect (?: with assignments in either branch,
// assignments, compound assignments and ++/-- used as values, the comma
// operator, && and || with side effects, casts, shifts, pointer arithmetic
// and *((p += k) - k), array indexing, structure members and bit fields)
// in every context (a call's argument, return, an assignment to a local,
// a global and through a pointer, the condition of if, while and for, a
// switch value, an index), with values drawn often from each type's edges.
//
// The generator runs every statement as it writes it, with the target's C
// (char 8 bits and signed, short and int 16, long 32), and keeps only those
// whose behaviour is defined: no signed overflow, no shift by the width or
// more (nor of a negative value), no division by zero, no object modified
// twice or read besides the modification between sequence points, no
// pointer out of its array. Every result is hashed into the checksum of
// csmith.h, so that a program is built, run and traced as a csmith program.
#pragma once

#include <string>

namespace qzidioms {

// The program of `seed`, the text of t.c (it includes csmith.h).
std::string program(unsigned seed);

// What the generator's own run of the program found: the number of steps
// it ran (each evaluation of an operation or statement), and the number of
// statements it wrote again because their first form was not defined.
struct Statistics {
    unsigned long steps = 0;
    unsigned long rejected = 0;
    unsigned long functions = 0;
};
std::string program(unsigned seed, Statistics& statistics);

} // namespace qzidioms
