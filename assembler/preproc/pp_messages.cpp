// Internal message codes of the preprocessor and their public numbers.
#include <cstddef>

#include "assembler/preproc/pp_state.h"

namespace qzpp {
namespace {

struct CodeRow {
    std::uint16_t internal;
    std::uint16_t number;
};

constexpr CodeRow code_table[] = {
    {800, 614}, {801, 660}, {805, 610}, {806, 611}, {807, 613}, {808, 600},
    {809, 601}, {810, 602}, {811, 618}, {813, 619}, {814, 620}, {816, 640},
    {819, 641}, {820, 630}, {821, 631}, {822, 852}, {827, 633}, {828, 634},
    {833, 851}, {834, 850}, {835, 605}, {836, 615}, {837, 612}, {850, 650},
    {851, 651}, {860, 604}, {870, 621}, {871, 661}, {872, 663}, {873, 662},
    {874, 652}, {875, 664}, {876, 653}, {877, 622}, {878, 623}, {881, 853},
    {890, 642}, {891, 643}, {892, 644}, {893, 616}, {894, 645}, {896, 624},
    {900, 665},
};

struct TextRow {
    std::uint16_t number;
    const char* text;
};

constexpr TextRow text_table[] = {
    {102, "(E) SYNTAX ERROR IN DIRECTIVE"},
    {201, "(E) ILLEGAL SYMBOL OR SECTION NAME"},
    {600, "(E) INVALID CHARACTER"},
    {601, "(E) INVALID DELIMITER"},
    {602, "(E) INVALID CHARACTER STRING FORMAT"},
    {603, "(E) SYNTAX ERROR IN SOURCE STATEMENT"},
    {604, "(E) ILLEGAL SYMBOL IN OPERAND"},
    {605, "(E) VALUE OUT OF RANGE"},
    {610, "(E) MULTIPLE MACRO NAMES"},
    {611, "(E) MACRO NAME NOT FOUND"},
    {612, "(E) ILLEGAL MACRO NAME"},
    {613, "(E) ILLEGAL .MACRO DIRECTIVE POSITION"},
    {614, "(E) MULTIPLE MACRO PARAMETERS"},
    {615, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {616, "(E) MACRO DIRECTIVES MISMATCH"},
    {618, "(E) MACRO EXPANSION TOO LONG"},
    {619, "(E) ILLEGAL MACRO PARAMETER"},
    {620, "(E) UNDEFINED PREPROCESSOR VARIABLE"},
    {621, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {622, "(E) ')' NOT FOUND"},
    {623, "(E) SYNTAX ERROR IN STRING FUNCTION"},
    {624, "(E) MACRO PARAMETERS MISMATCH"},
    {630, "(E) SYNTAX ERROR IN OPERAND"},
    {631, "(E) END DIRECTIVE MISMATCH"},
    {633, "(E) ILLEGAL .BREAK OR .CONTINUE DIRECTIVE POSITION"},
    {634, "(E) EXPANSION TOO LONG"},
    {640, "(E) SYNTAX ERROR IN OPERAND"},
    {641, "(E) INVALID RELATIONAL OPERATOR"},
    {642, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {643, "(E) DIRECTIVE MISMATCH"},
    {644, "(E) ILLEGAL .AENDW OR .AENDR DIRECTIVE POSITION"},
    {645, "(E) EXPANSION TOO LONG"},
    {650, "(E) INVALID INCLUDE FILE"},
    {651, "(E) CANNOT OPEN INCLUDE FILE"},
    {652, "(E) INCLUDE NEST TOO DEEP"},
    {653, "(E) SYNTAX ERROR IN OPERAND"},
    {660, "(E) .ENDM NOT FOUND"},
    {661, "(E) END DIRECTIVE NOT FOUND"},
    {662, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {663, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {664, "(E) ILLEGAL .END DIRECTIVE POSITION"},
    {665, "(E) ILLEGAL SYMBOL IN OPERAND"},
    {801, "(W) MULTIPLE SYMBOLS"},
    {807, "(W) ILLEGAL OPERATION SIZE"},
    {811, "(W) ILLEGAL SYMBOL DEFINITION"},
    {850, "(W) ILLEGAL SYMBOL DEFINITION"},
    {851, "(W) MACRO SERIAL NUMBER OVERFLOW"},
    {852, "(W) UNNECESSARY CHARACTER"},
    {853, "(W) NEGATIVE IMMEDIATE VALUE"},
    {854, "(W) .AWHILE ABORTED BY .ALIMIT"},
    {901, "(F) SOURCE FILE INPUT ERROR"},
    {906, "(F) MEMORY OVERFLOW"},
    {940, "(F) INTERNAL ERROR"},
};

}  // namespace

PubMsg pp_public_number(PpCode c) {
    const auto n = static_cast<std::uint16_t>(c);
    for (const CodeRow& r : code_table)
        if (r.internal == n) return pub(r.number);
    return pub(603);
}

const char* pp_message_text(PubMsg m) {
    const auto n = static_cast<std::uint16_t>(m);
    for (const TextRow& r : text_table)
        if (r.number == n) return r.text;
    return "";
}

void pp_report_public(PubMsg m) {
    PpHost& h = pp_host();
    if (h.report) h.report(m);
}

void pp_report(PpCode c) { pp_report_public(pp_public_number(c)); }

}  // namespace qzpp
