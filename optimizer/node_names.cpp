// Names of the node codes, as the optimizer's traces print them.
#include "optimizer/optimizer.h"

#include <array>

namespace opt {

namespace {

struct NameRow {
    std::uint8_t code;
    const char* name;
};

constexpr NameRow name_rows[] = {
    {0, "FILE"},      {1, "E_FILE"},   {4, "FUN"},       {8, "BLOCK"},     {9, "E_BLOCK"},   {15, "EMPTY"},
    {16, "SWITCH"},   {18, "IF"},      {20, "FOR"},      {22, "WHILE"},    {23, "DO"},       {24, "RETURN"},
    {25, "BREAK"},    {26, "CONTINUE"}, {27, "GOTO"},    {28, "GLABEL"},   {29, "CLABEL"},   {30, "DLABEL"},
    {32, "CAST"},     {36, "PLUS"},    {37, "MINUS"},    {40, "ASTER"},    {41, "AMPER"},    {44, "NOT"},
    {45, "CMPL"},     {48, "CALL"},    {52, "QUALIFY"},  {53, "B_QUALIF"}, {56, "PRI"},      {57, "PRD"},
    {60, "POI"},      {61, "POD"},     {64, "ADD"},      {65, "SUB"},      {68, "MUL"},      {70, "DIV"},
    {71, "MOD"},      {72, "SL"},      {73, "SR"},       {76, "B_AND"},    {77, "B_XOR"},    {78, "B_OR"},
    {80, "A_ADD"},    {81, "A_SUB"},   {84, "A_MUL"},    {86, "A_DIV"},    {87, "A_MOD"},    {88, "A_SL"},
    {89, "A_SR"},     {92, "A_AND"},   {93, "A_XOR"},    {94, "A_OR"},     {95, "ASSIGN"},   {96, "EQ"},
    {97, "NE"},       {100, "LT"},     {101, "LE"},      {102, "GT"},      {103, "GE"},      {104, "AND"},
    {105, "OR"},      {108, "COMMA"},  {111, "NULL"},    {112, "ID"},      {113, "CONST"},   {120, "ARG"},
    {121, "E_ARG"},   {127, "COND"},
};

constexpr std::array<const char*, 128> make_names() {
    std::array<const char*, 128> t{};
    for (const NameRow& r : name_rows) t[r.code] = r.name;
    return t;
}

constexpr std::array<const char*, 128> names = make_names();
static_assert(names[95] != nullptr && names[127] != nullptr, "the name table covers the codes");

} // namespace

const char* op_node_name(std::uint8_t code) {
    const char* n = code < names.size() ? names[code] : nullptr;
    return n ? n : "?";
}

} // namespace opt
