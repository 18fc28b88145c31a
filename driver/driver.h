// qzcc, the compiler driver: its option records, command-line parser,
// messages, temporary names, control file and the run of the passes.
#pragma once

#include "common/common.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------- options

// EXTRA letters, in the order of the EXTRA sub-keyword table.
enum cc_extra_letter : int { cc_x_c = 0, cc_x_f, cc_x_b, cc_x_p, cc_x_a, cc_x_m, cc_extra_letters };

// Output flags.
constexpr std::uint8_t cc_out_object = 0x01;
constexpr std::uint8_t cc_out_listing = 0x02;

// One option record: the global one, and one per source file that starts
// as a (deep) copy of the global one.
struct cc_options {
    std::uint8_t optimize = 1;
    std::uint8_t frame = 2;          // 1 FRAME, 0 NOFRAME, 2 none
    std::uint8_t debug = 0;
    std::uint8_t assembly = 0;
    std::uint8_t list_items = 0;     // listing item flags 0x01 ... 0x10
    std::uint8_t cpu = 3;            // V20XA
    std::uint8_t width = 2;          // ":24"
    std::uint8_t str = 0;
    std::uint8_t output = cc_out_object;
    std::uint8_t cmt = 0;
    std::uint8_t speed_nolist = 0;   // SPEED given without a list
    std::uint8_t cpuex = 0;
    std::uint8_t mac = 1;
    std::uint8_t sym = 1;
    std::uint8_t indirect = 0;
    std::uint8_t abs8 = 0;
    std::uint8_t abs16 = 0;
    std::uint8_t msg = 0;
    std::uint8_t byte_enum = 0;
    std::uint8_t vol = 0;
    std::uint8_t env = 0;
    std::uint8_t case_form = 0;      // 1 IFTHEN, 2 TABLE
    std::uint8_t eepmov = 0;
    std::uint8_t regexp = 1;
    std::uint8_t log_on = 0;
    std::uint16_t define_count = 0;
    std::uint16_t list_width = 132;
    std::uint16_t page_length = 60;
    std::uint16_t speed = 0;         // SPEED bits
    std::vector<std::string> includes;
    std::string listing_name, output_name;
    std::string sections[4];
    std::string source;
    std::string log_name;
    std::string extra[cc_extra_letters];  // the EXTRA texts (hex digits)
    bool extra_given[cc_extra_letters] = {};
};

constexpr std::uint16_t cc_speed_register = 0x01, cc_speed_shift = 0x02, cc_speed_loop = 0x04,
                        cc_speed_switch = 0x08, cc_speed_inline = 0x10, cc_speed_struct = 0x20;

struct cc_keyword {
    std::uint16_t minimum;
    std::uint16_t significant;
    const char* keyword;  // lower case
};

// Driver message flags.
constexpr std::uint8_t cc_flag_warning = 0x01, cc_flag_error = 0x02, cc_flag_fatal = 0x04;

// Trace word bits (EXTRA letter c).
constexpr std::uint32_t cc_trace_keep = 0x01, cc_trace_dump = 0x02, cc_trace_no_passes = 0x04,
                        cc_trace_prefix = 0x08;

// The state of one qzcc call.
struct cc_state {
    std::string line;            // the joined arguments, each followed by a blank
    std::size_t pos = 0;         // parse cursor
    bool first_option = true;    // the first option of the global part
    std::uint8_t flags = 0;      // cc_flag_*
    bool any_failed = false;     // some source ended with an error or worse
    std::uint32_t trace = 0;
    cc_options global;
    std::size_t source_pos = 0;  // command-line position of the current operand
    std::size_t option_pos = 0;  // command-line position of the current option keyword
    std::string temps[9];        // temporary names of the current compilation
    std::string outputs[2];      // its object (or assembly) output and listing names
    std::uint8_t temps_optimize = 1;
    int operands = 0;
};

extern const char* const cc_banner;

int cc_match_keyword(std::string_view text, const cc_keyword* table, std::size_t* typed_length);
extern const cc_keyword cc_option_table[];

// Joins the arguments and resets the state.
void cc_begin(cc_state& st, const std::vector<std::string>& args);
// Options up to the first operand (mode 0) or up to the next operand
// (mode 1) into `rec`; 0, or 4 after a fatal message.
int cc_parse_options(cc_state& st, int mode, cc_options& rec);
// One operand and the options behind it: 0 more text follows, 1 this was
// the last operand, 4 after a fatal message.
int cc_parse_file_operand(cc_state& st, cc_options& rec);
// Settles option interplay and names; 0, or 4 after a fatal message.
int cc_fix_options(cc_state& st, cc_options& rec);
// The usage text, line by line.
extern const char* const cc_usage[];

// ---------------------------------------------------------------- messages

// The driver's own messages: number and the printed text ("%s" takes the
// offending text); ended by number -1.
struct cc_message_text {
    int number;
    const char* text;
};
extern const cc_message_text cc_message_texts[];

// Prints a driver message on standard output (17 blanks, or "        CONTROL: "
// with trace bit 0x08, then the table text); `text` fills the "%s" of 3305
// and 3323, cut to `length` characters (at least 1). Sets the warning flag
// for 1000-1999, the fatal flag for any other number.
void cc_message(cc_state& st, int number, std::size_t length = 0, std::string_view text = {});

// ---------------------------------------------------------------- temporaries

enum cc_temp_slot : int {
    cc_tmp_ilf = 0, cc_tmp_ilg, cc_tmp_ilp, cc_tmp_dbf, cc_tmp_dbg, cc_tmp_prg, cc_tmp_ilm,
    cc_tmp_ilc, cc_tmp_prf, cc_temp_slots,
};
using cc_temp_set = std::string[cc_temp_slots];

// The temporary base for a number 0 to 999 (or after the source with trace
// bit 0x01).
std::string cc_temp_base(const cc_state& st, const cc_options& rec, unsigned number);
void cc_temp_names(const std::string& base, cc_temp_set& names);
// Empties the slots this compilation does not use.
void cc_temp_select(const cc_options& rec, cc_temp_set& names);

// ---------------------------------------------------------------- control file

// The control block and strings for one source file.
void cc_control_values(const cc_state& st, const cc_options& rec, const std::string& base,
                       cm_extra& extra, cm_cominf& block, cm_control_text& text);
// Writes the control file; 0, cc_cominf_taken (no message) when its name
// was taken meanwhile, or 4 after 3300/3303/3301.
constexpr int cc_cominf_taken = 1;
int cc_write_cominf(cc_state& st, const cc_options& rec, const cc_temp_set& names);
// Prints the control file (trace bit 0x02); 0, or 4 after 4023.
int cc_dump_cominf(cc_state& st, const std::string& path);

// ---------------------------------------------------------------- the run

enum cc_stage : int { cc_stage_front_only, cc_stage_after_opt, cc_stage_after_gen, cc_stage_after_peep,
                      cc_stage_after_emit, cc_stage_all };

int cc_run_passes(cc_state& st, cc_options& rec);
int cc_spawn_pass(cc_state& st, const std::vector<std::string>& argv, int message_base);
int cc_delete_temps(cc_state& st, const cc_options& rec, int stage);
void cc_signals(int mode);
[[noreturn]] void cc_interrupt_exit(cc_state& st);

// The whole call: banner, usage or options, every source file. Result the
// process exit code.
int cc_main(int argc, char** argv);
