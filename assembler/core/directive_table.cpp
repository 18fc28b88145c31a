// The directive table: every directive name, sorted, with its size
// suffixes, pass-1 and pass-2 handlers, id, data flag and CPU-settling flag.
#include "assembler/core/directives.h"
#include "assembler/core/run.h"

#include <array>
#include <cstring>

#include "assembler/core/name_index.h"

namespace {

// Maps directive names and ids to rows that hold the handlers for both passes. Pass 1 calls the
// handler of the row already stored in the run status, while pass 2 finds its row again from the
// id in the first byte of the statement payload. Names go through an index built on first use, ids
// through a scan of the rows. A row without a handler for a pass ends in fatal error 930 if that
// pass reaches it, so such a directive must not leave a pass-2 record behind.
constexpr SuffixPair kSizes[] = {{'B', 1}, {'W', 2}, {'L', 4}, {' ', 1}, {'\xFF', 0xFF}};

// The sizes argument fills two neighbouring fields, so both suffix lists of a row start out as the
// same array.
#define ROW(name, sizes, p1, p2, id, data, cpu) {name, sizes, sizes, p1, p2, id, data, cpu}

// Sorted by name.
const DirectiveRow kDirectives[] = {
    ROW("ALIGN", nullptr, as_dir_align, as_dir_align2, DIR_ALIGN, 0, 1),
    ROW("ASSIGN", nullptr, as_dir_assign, as_dir_assign2, DIR_ASSIGN, 0, 1),
    ROW("BEQU", nullptr, as_dir_bequ, nullptr, DIR_BEQU, 0, 1),
    ROW("CPU", nullptr, as_dir_cpu, nullptr, DIR_CPU, 0, 0),
    ROW("DATA", kSizes, as_dir_data, as_dir_data2, DIR_DATA, 1, 1),
    ROW("DATAB", kSizes, as_dir_datab, as_dir_datab2, DIR_DATAB, 1, 1),
    ROW("DEBUG", nullptr, as_dir_debug, nullptr, DIR_DEBUG, 0, 0),
    ROW("DISPSIZE", nullptr, as_dir_dispsize, nullptr, DIR_DISPSIZE, 0, 1),
    ROW("END", nullptr, as_dir_end, as_dir_end2, DIR_END, 0, 1),
    ROW("EQU", nullptr, as_dir_equ, as_dir_equ2, DIR_EQU, 0, 1),
    ROW("EXPORT", nullptr, as_dir_export, as_dir_export2, DIR_EXPORT, 0, 1),
    ROW("FORM", nullptr, as_dir_form, as_dir_form2, DIR_FORM, 0, 0),
    ROW("GLOBAL", nullptr, as_dir_global, as_dir_global2, DIR_GLOBAL, 0, 1),
    ROW("HEADING", nullptr, as_dir_heading, as_dir_heading2, DIR_HEADING, 0, 0),
    ROW("IMPORT", nullptr, as_dir_import, as_dir_import2, DIR_IMPORT, 0, 1),
    ROW("INCLUDE", nullptr, as_dir_include, as_dir_include2, DIR_INCLUDE, 0, 0),
    ROW("LINE", nullptr, as_dir_line, as_dir_line2, DIR_LINE, 0, 0),
    ROW("LIST", nullptr, as_dir_list, as_dir_list2, DIR_LIST, 0, 0),
    ROW("ORG", nullptr, as_dir_org, as_dir_org2, DIR_ORG, 0, 1),
    ROW("OUTPUT", nullptr, as_dir_output, nullptr, DIR_OUTPUT, 0, 0),
    ROW("PAGE", nullptr, as_dir_page, as_dir_page2, DIR_PAGE, 0, 0),
    ROW("PRINT", nullptr, as_dir_print, nullptr, DIR_PRINT, 0, 0),
    ROW("PROGRAM", nullptr, as_dir_program, nullptr, DIR_PROGRAM, 0, 0),
    ROW("RADIX", nullptr, as_dir_radix, nullptr, DIR_RADIX, 0, 1),
    ROW("REG", nullptr, as_dir_reg, nullptr, DIR_REG, 0, 1),
    ROW("RES", kSizes, as_dir_res, as_dir_res2, DIR_RES, 0, 1),
    ROW("SDATA", nullptr, as_dir_sdata, as_dir_sdata2, DIR_SDATA, 1, 1),
    ROW("SDATAB", nullptr, as_dir_sdatab, as_dir_sdatab2, DIR_SDATAB, 1, 1),
    ROW("SDATAC", nullptr, as_dir_sdata, as_dir_sdata2, DIR_SDATAC, 1, 1),
    ROW("SDATAZ", nullptr, as_dir_sdata, as_dir_sdata2, DIR_SDATAZ, 1, 1),
    ROW("SECTION", nullptr, as_dir_section, as_dir_section2, DIR_SECTION, 0, 1),
    ROW("SPACE", nullptr, as_dir_space, as_dir_space2, DIR_SPACE, 0, 0),
    ROW("SRES", nullptr, as_dir_sres, as_dir_sres2, DIR_SRES, 0, 1),
    ROW("SRESC", nullptr, as_dir_sres, as_dir_sres2, DIR_SRESC, 0, 1),
    ROW("SRESZ", nullptr, as_dir_sres, as_dir_sres2, DIR_SRESZ, 0, 1),
};

#undef ROW

constexpr std::size_t kRows = sizeof(kDirectives) / sizeof(kDirectives[0]);

} // namespace

const DirectiveRow* as_find_directive(std::string_view name)
{
    // The limit of 12 must stay at or above the longest name in the table, now DISPSIZE with 8
    // characters; a longer directive name would never be found.
    if (name.empty() || name.size() > 12) return nullptr;
    // Built once, on the first lookup that passes the length test. The index holds pointers into
    // kDirectives, which stay valid because the table is static and constant.
    static const NameIndex<const DirectiveRow*> index = [] {
        NameIndex<const DirectiveRow*> t;
        for (const DirectiveRow& r : kDirectives) t.add(std::string_view(r.name, std::strlen(r.name)), &r);
        return t;
    }();
    return index.find(name, nullptr);
}

const DirectiveRow* as_directive_by_id(std::uint8_t id)
{
    // The first match wins, so ids must stay unique. Rows that share handlers, such as SDATA,
    // SDATAC and SDATAZ, still need an id each to be told apart.
    for (const DirectiveRow& r : kDirectives)
        if (r.id == id) return &r;
    return nullptr;
}

std::size_t as_directive_count() { return kRows; }

const DirectiveRow* as_directive_row(std::size_t i)
{
    return i < kRows ? &kDirectives[i] : nullptr;
}

void as_directive_pass1(AsRun& as)
{
    const DirectiveRow* row = as.status.directive;
    // The call below uses row without another test, so it relies on as_fatal not returning.
    if (!row || !row->pass1) as_fatal(as, 930);
    row->pass1(as);
}

void as_directive_pass2(AsRun& as)
{
    StmtBytes p = as_stmt_payload(as);
    // Byte 0 is the id that as_dir_begin put there, so an empty payload names no directive at all.
    if (p.empty()) as_fatal(as, 930);
    const DirectiveRow* row = as_directive_by_id(p[0]);
    if (!row || !row->pass2) as_fatal(as, 930);
    row->pass2(as);
}
