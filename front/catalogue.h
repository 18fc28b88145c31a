// The symbol catalogue: entries of objects, functions, tags, enumeration
// constants and typedef names, their kinds, numbers and labels, block
// scopes, and the il_sym records written from them.
#pragma once

#include "front/front.h"
#include "front/types.h"

#include <string>
#include <vector>

namespace front {

struct FeRun;

// Storage-class word.
constexpr int SC_TYPEDEF = 0x01, SC_EXTERN = 0x02, SC_STATIC = 0x04, SC_AUTO = 0x08, SC_REGISTER = 0x10;

// Position of a declared name.
struct NamePos {
    std::string name;
    int file = 0;
    std::uint16_t line = 0;
    std::uint32_t list = 0;
};

int fe_block_level(FeRun& fe);
std::uint16_t fe_current_section(FeRun& fe);
int fe_new_generated_number(FeRun& fe);
int fe_new_label(FeRun& fe);

SymEntry* cat_sym(FeRun& fe, TypeBlock* type, int cls, const NamePos& n);
SymEntry* cat_prot(FeRun& fe, TypeBlock* type, int cls, const NamePos& n);
SymEntry* cat_func(FeRun& fe, TypeBlock* type, int cls, const NamePos& n);
SymEntry* cat_tpdef(FeRun& fe, TypeBlock* type, const NamePos& n);
SymEntry* cat_tag(FeRun& fe, TypeBlock* desc, const NamePos* n, int kind);   // kind 0 struct, 1 union, 2 enum
SymEntry* cat_enum(FeRun& fe, TypeBlock* enumeration, const NamePos& n, std::int32_t value);
SymEntry* cat_param(FeRun& fe, ProtoArg* p, bool reg, const NamePos& n);
// A parameter of an old-style definition that arrives in another type than
// it is declared with (ty_received): the parameter entry takes the type it
// arrives in, and a local entry of the declared name and type, entered after
// it so that the body's uses find the local, holds the value narrowed on
// entry (written by the function body's block). Returns the local.
SymEntry* cat_received_param(FeRun& fe, ProtoArg* p, TypeBlock* received, bool reg, const NamePos& n);
SymEntry* cat_dsym(FeRun& fe, TypeBlock* type);                 // anonymous static object
std::string mk_dnm(FeRun& fe);                                // generated name
// Finds the tag of a name visible now (innermost first).
SymEntry* find_tag(FeRun& fe, const std::string& name);
// Finds the ordinary identifier of a name visible now (not tags, labels).
SymEntry* find_ordinary(FeRun& fe, const std::string& name);

// Block scopes. The function body is block level 1; its parameters are
// entered before it opens (begin_function_scope).
void begin_function_scope(FeRun& fe, SymEntry* function);
int cat_open_block(FeRun& fe);
void cat_close_block(FeRun& fe);
SymEntry* current_function(FeRun& fe);

void sym_write_record(FeRun& fe, SymEntry* e);
void sym_write_block(FeRun& fe, int number, const std::vector<int>& inner, const std::vector<SymEntry*>& vars);

// Whether a 2500 is reported now: within one declaration only the first.
bool fe_decl_syntax_report(FeRun& fe);

// Assignment compatibility of an initial value of type `value` for an
// object of type `target`: 1000 (warning) for pointers to incompatible
// types; 0 when compatible, 1 after the warning.
int sm_itype(FeRun& fe, const TypeBlock* target, const TypeBlock* value);

// Type compatibility.
bool ty_compat_redecl(FeRun& fe, const TypeBlock* a, const TypeBlock* b);
bool ty_compat_protf(FeRun& fe, const TypeBlock* decl, const TypeBlock* def);

} // namespace front
