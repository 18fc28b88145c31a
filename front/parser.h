// The parser side of the front end: translation unit, declarations,
// statements, expressions, and the symbol section.
#pragma once

#include <cstdint>

#include "front/front.h"

namespace front {

struct FeRun;

void parse_file(FeRun& fe);                 // FILE, one tree per external declaration, E_FILE
void write_file_records(FeRun& fe);         // FILE and E_FILE alone
void sy_write_all(FeRun& fe);               // il_sym records of the global entries
std::uint32_t fe_label_counter(FeRun& fe);
bool fe_prg_written(FeRun& fe);
struct TypeBlock;
// The compound statement of a function whose definition has type `fn`.
void st_function_body(FeRun& fe, const TypeBlock* fn);
bool st_returned_value(FeRun& fe);
void st_function_labels(FeRun& fe);
bool st_syntax_report(FeRun& fe);           // false: a further 2500 of the statement, not reported
int init2(FeRun& fe, SymEntry* e);            // the initialiser after "="
bool in_initialiser(FeRun& fe);

} // namespace front
