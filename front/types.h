// Types: chains of reference-counted type blocks and the type byte ntype.
#pragma once

#include "front/front.h"

#include <cstdint>
#include <string>

namespace front {

struct FeRun;

enum TypeClass : std::uint8_t {
    T_CHAR = 0x00, T_SHORT = 0x08, T_INT = 0x10, T_LONG = 0x18, T_FLOAT = 0x28, T_DOUBLE = 0x30,
    T_LDOUBLE = 0x38, T_POINTER = 0x40, T_FUNCTION = 0x48, T_VOID = 0x50, T_STRUCT_B = 0x60,
    T_STRUCT_W = 0x68, T_ARRAY_B = 0x80, T_ARRAY_W = 0x88, T_ARRAY_L = 0x98, T_INTERRUPT = 0xA0,
};
constexpr std::uint8_t T_UNSIGNED = 0x04, T_VOLATILE = 0x02, T_CONST = 0x01;

struct TypeBlock;

struct Member {
    std::string name;
    std::uint8_t stbitflg = 0, stbitoff = 0, stbitsz = 0;
    std::uint32_t ststroff = 0;
    TypeBlock* type = nullptr;
    Member* next = nullptr;
    std::uint16_t stsymtno = 0, stfileno = 0, stlineno = 0;
    std::uint32_t stlistno = 0;
};

struct ProtoArg {
    std::string name;
    std::uint8_t ptarg = 2, ptstrgc = 7;
    TypeBlock* type = nullptr;
    SymEntry* ptsymep = nullptr;
    ProtoArg* next = nullptr;
};

struct TypeBlock {
    std::uint8_t tbflag = 0;
    std::uint8_t tbtype = 0;
    std::int16_t tbrefcnt = 0;
    TypeBlock* link = nullptr;
    bool basic = false;
    // function
    std::uint8_t tbargno = 0, tbpargno = 0, tbfunflg = 0;
    ProtoArg* params = nullptr;
    // array
    std::int32_t tbeleno = 0, tbelesz = 0;
    std::uint8_t tbdmno = 0;
    // structure, union, enumeration descriptor
    Member* members = nullptr;
    std::uint32_t tbstsize = 0;
    SymEntry* tbsymptr = nullptr;
    bool complete = false;
    // A structure or union descriptor that had qualified uses made while it
    // was incomplete: st_close brings their class up to the completed one.
    bool qualified_early = false;
};

void ty_init(FeRun& fe);                                   // base blocks, sizes by CPU and MOD
// Type blocks, structure members and prototype arguments are made and freed
// only through these, so that the reset (fe_reset_types) can free every one
// a run still holds.
TypeBlock* ty_new_block(FeRun& fe);
Member* ty_new_member(FeRun& fe);
ProtoArg* ty_new_arg(FeRun& fe);
void ty_free(FeRun& fe, TypeBlock* t);
void ty_free(FeRun& fe, Member* m);
void ty_free(FeRun& fe, ProtoArg* a);
TypeBlock* ty_basic(FeRun& fe, std::uint8_t ntype);          // the shared block of a type byte
TypeBlock* ty_make(FeRun& fe, std::uint8_t cls, TypeBlock* inner);
void ty_release(FeRun& fe, TypeBlock* t);
void ty_share(TypeBlock* t);                       // one more holder
std::int64_t ty_sizeof(FeRun& fe, const TypeBlock* t);
TypeBlock* mk_point(FeRun& fe, TypeBlock* inner, std::uint8_t quals);
TypeBlock* mk_aryty(FeRun& fe, TypeBlock* element, std::int32_t count);
TypeBlock* mk_prtty(FeRun& fe, TypeBlock* result, ProtoArg* params, int count, bool prototype, bool ellipsis);
int get_mods(const TypeBlock* t);
int intTYPE(std::uint8_t ntype);
std::uint8_t ty_promote(std::uint8_t a, std::uint8_t b);
// The default argument promotion of a type byte, as a call without a
// prototype applies it: char and short to int, unsigned short to unsigned
// int, float to double; any other type as it is.
std::uint8_t ty_default_promotion(std::uint8_t ntype);
// The type in which a parameter of an old-style definition declared
// `declared` arrives: its promotion where that has another size (char,
// float), else `declared` itself.
TypeBlock* ty_received(FeRun& fe, TypeBlock* declared);
std::uint32_t ty_max_object(FeRun& fe);
const TypeBlock* ty_descriptor(const TypeBlock* t);   // the structure or enum behind qualifiers
// A use of a structure, union or enumeration (its descriptor, or a qualified
// use of it) with the qualifier bits `quals` added: a block over `use` that
// does not own it.
TypeBlock* ty_qualified(FeRun& fe, TypeBlock* use, std::uint8_t quals);

// Structure and union layout.
struct StructLayout {
    TypeBlock* type = nullptr;
    bool is_union = false;
    std::uint32_t offset = 0;
    int unit_width = 0;
    int unit_used = 0;
    std::uint32_t unit_offset = 0;
    bool overflow = false;
    Member* last = nullptr;
};
void st_begin(FeRun& fe, StructLayout& s, bool is_union);
// Adds a member; width kNoBits for an ordinary member, else a bit field
// (checked here).
constexpr int kNoBits = -1000;
void mk_member(FeRun& fe, StructLayout& s, const std::string& name, TypeBlock* type, int width, bool named);
void st_close(FeRun& fe, StructLayout& s);

} // namespace front
