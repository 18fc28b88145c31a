// Span-dependent size optimisation.
#include "assembler/core/sdi.h"

#include "assembler/core/expr.h"
#include "assembler/core/symbols.h"

AsValue as_sdi_symbol_value(const SymbolNode* s) { return s ? s->value : AsValue{}; }

AsValue as_section_end(const SectionRec* s) { return s ? s->end : AsValue{}; }

void as_sdi_dollar(ExprElem& e)
{
    SymbolNode* label = as_make_internal_label();
    e.type = ET_SYMBOL;
    e.sym = label;
    e.marks = EM_SYMREF | EM_ADDRESS;
    e.reloc = (e.reloc & RF_HERE) ? RF_SECTION : RF_ABSOLUTE;
}

bool as_sdi_register(const Leaf& leaf, AsValue location, const AsInsn& insn)
{
    (void)leaf;
    (void)location;
    (void)insn;
    return false;
}

void as_sdi_rewrite(AsInsn& insn) { (void)insn; }
