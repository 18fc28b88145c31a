// Internal message codes of the preprocessor and their public numbers. The
// texts of the public numbers are the assembler's own message table's.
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

}  // namespace

PubMsg pp_public_number(PpCode c) {
    const auto n = static_cast<std::uint16_t>(c);
    for (const CodeRow& r : code_table)
        if (r.internal == n) return pub(r.number);
    return pub(603);
}

void pp_report_public(PpState& pp, PubMsg m) {
    PpHost& h = pp.host;
    if (h.report) h.report(m);
}

void pp_report(PpState& pp, PpCode c) { pp_report_public(pp, pp_public_number(c)); }

}  // namespace qzpp
