// Keyword tables of the command line: the options, the items of SHOW and
// NOSHOW, and the words of ABORT. Each row: minimum abbreviation, keyword,
// code. Lookup takes the first row that matches.
#include "assembler/core/command_line.h"

const OptionRow kOptionTable[] = {
    {1, "OBJECT", 1},
    {3, "NOOBJECT", 2},
    {1, "DEBUG", 5},
    {3, "NODEBUG", 6},
    {2, "CROSS_REFERENCE", 7},
    {4, "NOCROSS_REFERENCE", 8},
    {2, "SOURCE", 11},
    {4, "NOSOURCE", 12},
    {2, "SECTION", 13},
    {4, "NOSECTION", 14},
    {2, "SHOW", 15},
    {4, "NOSHOW", 16},
    {3, "LINES", 17},
    {2, "COLUMNS", 18},
    {2, "BR_RELATIVE", 20},
    {2, "CPU", 23},
    {1, "INCLUDE", 26},
    {3, "EUC", 29},
    {4, "SJIS", 30},
    {13, "SECRET_OPTION", 25},
    {2, "ABORT", 24},
    {3, "LOG", 33},
    {10, "SUBCOMMAND", 34},
    {2, "OPTIMIZE", 37},
    {4, "NOOPTIMIZE", 38},
    {0, "", 0},
};

const OptionRow kShowTable[] = {
    {3, "CONDITIONALS", 1},
    {1, "STRUCTURED", 2},
    {2, "CALLS", 3},
    {1, "DEFINITIONS", 4},
    {1, "EXPANSIONS", 5},
    {3, "CODE", 6},
    {0, "", 0},
};

const OptionRow kAbortTable[] = {
    {1, "WARNING", 1},
    {1, "ERROR", 2},
    {0, "", 0},
};
