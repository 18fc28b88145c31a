// Span-dependent size optimisation: with OPTIMIZE, pass 1 assembles every
// instruction that has a short and a long form in its long form; between the
// passes the shortest valid forms are chosen, and every pass-1 location is
// translated through per-section maps of the size changes.
#pragma once

#include "assembler/core/asm.h"

#include <cstdint>
#include <vector>

struct AsPlacement;
struct ExprElem;
struct SymbolNode;

// Item kinds: the start of a section, after an ORG, after an ALIGN, and a
// section entered again after it had an ORG.
enum : int { SDI_START = 0, SDI_ORG = 1, SDI_ALIGN = 2, SDI_REENTER = 3 };

// Pass 1, placement events of the current section. Close the current item
// at the location counter before it moves; start the next one once it has
// moved (ALIGN passes its boundary and the location before aligning).
void as_sdi_close_item(AsRun& as);
void as_sdi_new_item(AsRun& as, int kind, AsValue boundary = AsValue{}, AsValue align_location = AsValue{});
// Index of the current item of the current section (made when missing).
std::int32_t as_sdi_current_item(AsRun& as);

// A label or generated label defined at the location counter: ties it to the
// current item and keeps its pass-1 value.
void as_sdi_label_defined(AsRun& as, SymbolNode* s);

// One form of a span-dependent instruction, encoded in pass 1.
struct SdiVariant {
    std::vector<std::uint8_t> code;
    std::vector<AsField> fields;
    int width = 0;        // width of the span-dependent field
    int pc_base = 0;      // for a branch: bytes from the start to the field's end
};
// Pass 1: registers an instruction whose forms are `variants` (shortest
// first); `chosen` is the form assembled in pass 1. Returns true when taken.
bool as_sdi_add(AsRun& as, AsValue location, std::vector<SdiVariant> variants, int chosen,
                std::uint8_t field_kind, const std::vector<ExprElem>& operand);

// Between the passes.
void as_sdi_prepare(AsRun& as);
bool as_sdi_sweep(AsRun& as);      // true when a size changed
void as_sdi_settle(AsRun& as);
// The whole step: prepare, at most two sweeps, settling when needed.
void as_sdi_optimize(AsRun& as);

// Translation of a pass-1 location of a section (pass 2, object writer,
// listing); the value of a symbol; the end of a section.
AsValue as_sdi_map_location(AsRun& as, const SectionRec* s, AsValue location);
AsValue as_sdi_symbol_value(AsRun& as, const SymbolNode* s);
AsValue as_section_end(AsRun& as, const SectionRec* s);
// The three routines above, the label and item routines of pass 1 and the
// item map below as the final placement of a run with OPTIMIZE.
AsPlacement as_sdi_placement();

// Pass 2: replaces the recorded code of a span-dependent statement by the
// form the optimiser chose (the statement keeps its pass-1 size for the
// location counter).
struct AsInsn;
void as_sdi_rewrite(AsRun& as, AsInsn& insn);

// Low-level map operations (tests): a size change of `d` bytes for an
// instruction at pass-1 `location` in `item`, and the translation.
void as_sdi_add_delta(AsRun& as, std::int32_t item, AsValue location, std::int64_t d);
AsValue as_sdi_map(AsRun& as, std::int32_t item, AsValue location);

// Clears all optimiser state (start of a run; tests).
void as_sdi_reset(AsRun& as);

// EQU and ASSIGN under OPTIMIZE: keeps the element list that defined the
// symbol, so that its value is computed again with the final locations.
void as_sdi_save_definition(AsRun& as, SymbolNode* s, const std::vector<ExprElem>& elems);
