// Names of the tree-node codes, as the passes' traces and dumps print them.
#include "common/common.h"

#include <array>

namespace {

// By node code; null for codes that are no node.
constexpr std::array<const char*, 128> node_names = {
    "FILE", "E_FILE", nullptr, nullptr, "FUN", nullptr, nullptr, nullptr,                  // 0
    "BLOCK", "E_BLOCK", nullptr, nullptr, nullptr, nullptr, nullptr, "EMPTY",              // 8
    "SWITCH", nullptr, "IF", nullptr, "FOR", nullptr, "WHILE", "DO",                       // 16
    "RETURN", "BREAK", "CONTINUE", "GOTO", "GLABEL", "CLABEL", "DLABEL", nullptr,          // 24
    "CAST", nullptr, nullptr, nullptr, "PLUS", "MINUS", nullptr, nullptr,                  // 32
    "ASTER", "AMPER", nullptr, nullptr, "NOT", "CMPL", nullptr, nullptr,                   // 40
    "CALL", nullptr, nullptr, nullptr, "QUALIFY", "B_QUALIF", nullptr, nullptr,            // 48
    "PRI", "PRD", nullptr, nullptr, "POI", "POD", nullptr, nullptr,                        // 56
    "ADD", "SUB", nullptr, nullptr, "MUL", nullptr, "DIV", "MOD",                          // 64
    "SL", "SR", nullptr, nullptr, "B_AND", "B_XOR", "B_OR", nullptr,                       // 72
    "A_ADD", "A_SUB", nullptr, nullptr, "A_MUL", nullptr, "A_DIV", "A_MOD",                // 80
    "A_SL", "A_SR", nullptr, nullptr, "A_AND", "A_XOR", "A_OR", "ASSIGN",                  // 88
    "EQ", "NE", nullptr, nullptr, "LT", "LE", "GT", "GE",                                   // 96
    "AND", "OR", nullptr, nullptr, "COMMA", nullptr, nullptr, "NULL",                      // 104
    "ID", "CONST", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,                   // 112
    "ARG", "E_ARG", nullptr, nullptr, nullptr, nullptr, nullptr, "COND",                   // 120
};

} // namespace

// The code is itself the index into the table, so a name must stand at exactly its code, and
// adding or removing an entry would shift every name after it. The numbers at the right give the
// code of each row's first entry: 36 is the fifth entry of row 32 and gives "PLUS", while 38 falls
// on a gap. The size test is needed because a byte can reach 255 and the table ends at 127. Gaps
// and codes from 128 up both give null, so a caller must test the result before printing it.
const char* cm_node_name(std::uint8_t code) { return code < node_names.size() ? node_names[code] : nullptr; }
