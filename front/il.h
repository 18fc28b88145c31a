// The front end's output side: buffered streams, IL tree nodes and the
// tree writer, the pass frame's state.
#pragma once

#include "common/common.h"

#include <cstdint>
#include <cstdio>

namespace front {

struct FeRun;

// ------------------------------------------------------------ streams
struct FeStream {
    std::int16_t fill = 0;
    std::uint8_t buf[1024] = {};
    std::FILE* fp = nullptr;
};

void bufwrt(FeStream& s, const void* bytes, int n);
void buflsh(FeStream& s);
void bufwrt_be(FeStream& s, std::uint64_t value, int n);

// ------------------------------------------------------------ node codes
enum NodeCode : std::uint8_t {
    N_FILE = 0, N_E_FILE = 1, N_FUN = 4, N_BLOCK = 8, N_E_BLOCK = 9, N_EMPTY = 15, N_SWITCH = 16,
    N_IF = 18, N_FOR = 20, N_WHILE = 22, N_DO = 23, N_RETURN = 24, N_BREAK = 25, N_CONTINUE = 26,
    N_GOTO = 27, N_GLABEL = 28, N_CLABEL = 29, N_DLABEL = 30, N_CAST = 32, N_PLUS = 36, N_MINUS = 37,
    N_ASTER = 40, N_AMPER = 41, N_NOT = 44, N_CMPL = 45, N_CALL = 48, N_QUALIFY = 52, N_B_QUALIF = 53,
    N_PRI = 56, N_PRD = 57, N_POI = 60, N_POD = 61, N_ADD = 64, N_SUB = 65, N_MUL = 68, N_DIV = 70,
    N_MOD = 71, N_SL = 72, N_SR = 73, N_B_AND = 76, N_B_XOR = 77, N_B_OR = 78, N_A_ADD = 80,
    N_A_SUB = 81, N_A_MUL = 84, N_A_DIV = 86, N_A_MOD = 87, N_A_SL = 88, N_A_SR = 89, N_A_AND = 92,
    N_A_XOR = 93, N_A_OR = 94, N_ASSIGN = 95, N_EQ = 96, N_NE = 97, N_LT = 100, N_LE = 101, N_GT = 102,
    N_GE = 103, N_AND = 104, N_OR = 105, N_COMMA = 108, N_NULL = 111, N_ID = 112, N_CONST = 113,
    N_ARG = 120, N_E_ARG = 121, N_COND = 127,
};

struct TypeBlock;

// The in-memory node: the library's node with the front end's meaning of
// its fields.
//   nname  node code          nflag  value-category flags
//   nbyte1 ntype              nptr   type block
//   nval   operands (8 bytes)
using FeNode = cm_node;

inline std::uint8_t& node_type(FeNode* n) { return n->nbyte1; }
inline TypeBlock*& node_tblock(FeNode* n) { return reinterpret_cast<TypeBlock*&>(n->nptr); }
std::uint32_t node_u32(const FeNode* n, int offset);
void node_set_u32(FeNode* n, int offset, std::uint32_t v);
std::uint64_t node_u64(const FeNode* n);
void node_set_u64(FeNode* n, std::uint64_t v);

FeNode* il_new_node(FeRun& fe, std::uint8_t code);
void il_link(int n, FeNode* parent, FeNode* a, FeNode* b = nullptr, FeNode* c = nullptr);
void il_attach(FeRun& fe, int how, FeNode* parent, FeNode* node);
void il_free(int all, FeNode* node);
// A copy of `node` and of everything below it (not of its brothers), as a
// root of its own.
FeNode* il_copy_tree(FeRun& fe, const FeNode* node);
void il_emit_tree(FeRun& fe, FeNode* root);
void il_write_node(FeRun& fe, FeNode* n);
// Size carried behind an aggregate type byte in a record (0 when none).
std::uint32_t il_aggregate_size(FeRun& fe, const FeNode* n);

// ------------------------------------------------------------ pass frame
int fe_main(int argc, char** argv);
// Current token position, for messages of the output side.
void fe_msg_here(FeRun& fe, int number, const char* arg = nullptr);

} // namespace front
