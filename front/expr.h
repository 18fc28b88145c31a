// The expression parser's interface: typed trees, constant tests and
// folding.
#pragma once

#include "front/il.h"
#include "front/types.h"

namespace front {

struct FeRun;

// Entries: return a tree, or null when an error was reported inside it.
FeNode* ex_expression(FeRun& fe);
FeNode* ex_assign_entry(FeRun& fe);
FeNode* ex_conditional_entry(FeRun& fe);

// Value-category flags.
constexpr std::uint8_t VC_MODIFIABLE = 0x01, VC_LVALUE = 0x02, VC_FUNCTION = 0x04, VC_STRING = 0x10,
                       VC_UNDECLARED = 0x20;

TypeBlock* node_tb(FeRun& fe, FeNode* n);
FeNode* ex_cast_to(FeRun& fe, FeNode* operand, TypeBlock* t);
bool ex_is_scalar(FeNode* n);
bool ex_is_integral(FeNode* n);
bool ex_is_arith(FeNode* n);
bool ex_is_address(FeNode* n);
bool ex_null_pointer_constant(FeRun& fe, FeNode* n);
bool ex_no_side_effects(FeNode* n);
bool ex_integral_constant(FeNode* n);
bool ex_all_constant(FeNode* n);
bool ex_address_constant(FeRun& fe, FeNode*& n);
SymEntry* ex_entry_of(FeRun& fe, FeNode* id);
// The assignment that narrows a parameter received in its promoted type
// into the local of its declared type: local = (declared) received.
FeNode* ex_narrowed_param(FeRun& fe, SymEntry* local, SymEntry* received);
bool ty_pointer_compatible(FeRun& fe, TypeBlock* a, TypeBlock* b);

// Folds a constant tree into one CONST node (returned).
FeNode* cf_fold(FeRun& fe, FeNode* tree);
// The value an integral constant tree folds to, the tree itself left as it
// is: a copy is folded, silently. False when the fold would have reported a
// message (a division by zero): such a tree has no value.
bool cf_fold_value(FeRun& fe, FeNode* tree, std::uint32_t* value);

// One conditional expression that must be an integral constant expression
// (array bounds, bit-field widths, enumeration values), folded; false when
// it is none (errors inside it are reported, the caller's own message not).
bool const_int_expr(FeRun& fe, std::int32_t* value);

// Type names (casts and sizeof).
bool starts_type_name(FeRun& fe);
TypeBlock* parse_type_name(FeRun& fe);

// Strings of expressions and initialisers.
int str_make_symbol(FeRun& fe, const std::string& bytes, TypeBlock** type);

} // namespace front
