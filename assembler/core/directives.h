// Directive handlers of the assembler and the operand helpers they share.
#pragma once

#include <string>
#include <string_view>

#include "assembler/core/asm.h"
#include "assembler/core/expr.h"

struct SymbolNode;

// Directive ids.
enum : std::uint8_t {
    DIR_ALIGN = 1, DIR_ASSIGN = 2, DIR_DATA = 3, DIR_DATAB = 4, DIR_DEBUG = 5,
    DIR_DISPSIZE = 6, DIR_END = 7, DIR_EQU = 8, DIR_EXPORT = 9, DIR_FORM = 12,
    DIR_GLOBAL = 15, DIR_HEADING = 16, DIR_IMPORT = 17, DIR_LIST = 18, DIR_ORG = 20,
    DIR_OUTPUT = 21, DIR_PAGE = 22, DIR_PRINT = 23, DIR_PROGRAM = 26, DIR_RADIX = 27,
    DIR_RES = 28, DIR_REG = 29, DIR_SDATA = 30, DIR_SDATAB = 31, DIR_SDATAC = 32,
    DIR_SDATAZ = 33, DIR_SECTION = 34, DIR_SPACE = 35, DIR_SRES = 36, DIR_SRESC = 37,
    DIR_SRESZ = 38, DIR_LINE = 42, DIR_CPU = 43, DIR_BEQU = 44, DIR_INCLUDE = 54,
};

// ---------------------------------------------------------------- operands
struct DirOperand {
    std::string text;
    const char* pos = nullptr;   // start in the line buffer (messages)
    std::uint8_t delim = 0;
};
// The next comma-separated operand; false when the operands have ended.
bool as_next_operand(AsRun& as, bool blanks_inside, DirOperand& op);
// After the last operand only a comment may follow (else 301).
bool as_no_more_operands(AsRun& as);
// Sets a two-valued setting once; a different second value gives 516.
void as_set_once(AsRun& as, std::uint8_t& setting, std::uint8_t value, const char* pos = nullptr);
// Skips to "=" and the blanks after it; the rest, or "" when none.
std::string_view as_value_after_equals(std::string_view text);

// Evaluated directive operand.
enum DirValueKind {
    DV_ABSOLUTE,     // plain absolute value
    DV_RELATIVE,     // relative to a section of this module
    DV_IMPORTED,     // imported symbol
    DV_UNDEFINED,    // forward or undefined reference
    DV_OTHER,        // register, immediate or memory form
    DV_ERROR,        // an error was reported
};
struct DirValue {
    DirValueKind kind = DV_ERROR;
    AsValue value;
    std::int32_t section = -1;   // section number of a relative value
    SectionRec* sect = nullptr;  // its section record
    bool movable = false;        // depends on size optimisation
    OperandDesc desc;            // the operand as parsed (as_dir_value only)
};
DirValue as_dir_value(AsRun& as, std::string_view text, int field_size = 4);
DirValue as_dir_classify(AsRun& as, const OperandDesc& d, std::uint16_t status);
// An absolute count operand (506, 502, 521 as the data directives give them);
// false after a message.
bool as_dir_absolute(AsRun& as, const DirOperand& op, AsValue& value);

// Label handling of directives.
void as_define_data_label(AsRun& as);                  // at the current location
void as_ignore_label(AsRun& as);                       // 811 when a label is written
SymbolNode* as_define_label_value(AsRun& as, AsValue value, std::uint16_t section_no,
                                  SectionRec* section, std::uint32_t flags);

// Statement-record helpers for directive payloads.
void as_dir_begin(AsRun& as, std::uint8_t id);
void as_dir_put8(AsRun& as, std::uint32_t v);
void as_dir_put16(AsRun& as, std::uint32_t v);
void as_dir_put32(AsRun& as, std::uint32_t v);
void as_dir_put_value(AsRun& as, AsValue v);
std::uint32_t as_dir_get32(AsRun& as, StmtBytes p, std::size_t at);
AsValue as_dir_get_value(AsRun& as, StmtBytes p, std::size_t at);

// Listing bytes of the statement being replayed in pass 2.
void as_list_reserved(AsRun& as, AsValue size);
void as_list_value(AsRun& as, std::uint32_t value);     // EQU/ASSIGN value field

// ---------------------------------------------------------------- handlers
void as_dir_align(AsRun& as);       void as_dir_align2(AsRun& as);
void as_dir_org(AsRun& as);         void as_dir_org2(AsRun& as);
void as_dir_section(AsRun& as);     void as_dir_section2(AsRun& as);
void as_dir_equ(AsRun& as);         void as_dir_equ2(AsRun& as);
void as_dir_assign(AsRun& as);      void as_dir_assign2(AsRun& as);
void as_dir_reg(AsRun& as);
void as_dir_cpu(AsRun& as);
void as_dir_bequ(AsRun& as);

void as_dir_data(AsRun& as);        void as_dir_data2(AsRun& as);
void as_dir_datab(AsRun& as);       void as_dir_datab2(AsRun& as);
void as_dir_sdata(AsRun& as);       void as_dir_sdata2(AsRun& as);
void as_dir_sdatab(AsRun& as);      void as_dir_sdatab2(AsRun& as);
void as_dir_res(AsRun& as);         void as_dir_res2(AsRun& as);
void as_dir_sres(AsRun& as);        void as_dir_sres2(AsRun& as);
void as_dir_output(AsRun& as);
void as_dir_debug(AsRun& as);
void as_dir_dispsize(AsRun& as);

void as_dir_export(AsRun& as);      void as_dir_export2(AsRun& as);
void as_dir_import(AsRun& as);      void as_dir_import2(AsRun& as);
void as_dir_global(AsRun& as);      void as_dir_global2(AsRun& as);
void as_dir_form(AsRun& as);        void as_dir_form2(AsRun& as);
void as_dir_heading(AsRun& as);     void as_dir_heading2(AsRun& as);
void as_dir_page(AsRun& as);        void as_dir_page2(AsRun& as);
void as_dir_space(AsRun& as);       void as_dir_space2(AsRun& as);
void as_dir_print(AsRun& as);
void as_dir_list(AsRun& as);        void as_dir_list2(AsRun& as);
void as_dir_program(AsRun& as);
void as_dir_radix(AsRun& as);
void as_dir_end(AsRun& as);         void as_dir_end2(AsRun& as);
void as_dir_line(AsRun& as);        void as_dir_line2(AsRun& as);
void as_dir_include(AsRun& as);     void as_dir_include2(AsRun& as);
