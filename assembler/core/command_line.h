// The command line of qzasm: keyword tables and the token readers that the
// option parser and its tests share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct OptionRow {
    std::uint8_t min;       // minimum abbreviation; 0 ends the table
    const char* keyword;    // upper case
    std::uint8_t code;
};

extern const OptionRow kOptionTable[];
extern const OptionRow kShowTable[];
extern const OptionRow kAbortTable[];

// The code of the first row whose keyword starts with `token` (upper case)
// and whose minimum <= length <= full length; 0 when none matches.
int as_find_keyword(const OptionRow* table, std::string_view token);

// True when `text[pos]` ("-" or "/") introduces an option: "-" at an option
// position always does; elsewhere the word after it, up to "=", "(", ",",
// "-", "/", a blank or the end, must be an option keyword.
bool as_option_follows(std::string_view text, std::size_t pos);
