// Library-private helpers shared between the common library's own files.
#pragma once

#include "common/common.h"

#include <cstdio>
#include <string>

namespace cm_detail {

// Creates the next scratch file without reporting anything. On failure the
// result is null and `failure` is set: 1 when five exist already, 2 when the
// name is taken, 3 when the file cannot be made (or there is no base name).
std::FILE* temp_create(int* failure);

// Creates a new file for reading and writing, exclusively (never through
// an existing name or link).
std::FILE* create_rw(const std::string& name);

// The pass's product (pass_product.cpp) as the merge sees it: whether a
// stream is the product's, the temporary name it is written under, and its
// completion (flush and close; false on any failure, the temporary then
// removed).
bool is_product(std::FILE* fp);
const std::string& product_temp_name();
bool product_finish();

// The 17-blank line of a message that has no file and no line.
std::string fixed_line(int number);

// True while the reporter is stopping the pass for an internal error.
bool internal_error_under_way();

// Parts of cm_reset_library (library_reset.cpp), each beside its state:
// the reporter's internal-error counts, the node pool's overflow handler,
// the section readers (a reader still open is closed) and the control
// block that cm_start filled (emptied, its storage freed).
void reset_control();
void reset_message_state();
void reset_node_overflow();
void close_section_readers();

} // namespace cm_detail
