// Span-dependent size optimisation: with OPTIMIZE, pass 1 assembles every
// instruction that has a short and a long form in its long form; between the
// passes the shortest valid forms are chosen, and every pass-1 location is
// translated through per-section delta maps.
#pragma once

#include "assembler/core/asm.h"

struct ExprElem;
struct SymbolNode;

// A label's or generated label's value as pass 2 sees it.
AsValue as_sdi_symbol_value(const SymbolNode* s);
// The end of a section after the size changes.
AsValue as_section_end(const SectionRec* s);
// "$" under OPTIMIZE: a generated label at the current location.
void as_sdi_dollar(ExprElem& e);

struct Leaf;
struct AsInsn;
// Pass 1: registers a span-dependent instruction (true when it was taken).
bool as_sdi_register(const Leaf& leaf, AsValue location, const AsInsn& insn);
// Pass 2: rewrites the code of a statement whose size the optimiser changed.
void as_sdi_rewrite(AsInsn& insn);
