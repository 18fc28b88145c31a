// The linkage editor's session: start-up, the loop over links, reading of
// the command line and of subcommand lines, the ordering rules, the list and
// log files and the end of the run.
#include "linker/linker.h"
#include "linker/session.h"
#include "linker/link_pass.h"

#include "host/host.h"
#include "host/program_exit.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

LkOptions lk_opt;
LkLinkInfo lk_link_info;
int lk_error_flag = 0;
bool lk_command_line_done = false;
bool lk_input_present = false;
char lk_time_stamp_text[13] = {};
int lk_current_code = -1;
int lk_previous_code = -1;
std::int32_t lk_search_list_head = -1;
std::int32_t lk_search_list_tail = -1;
std::int32_t lk_library_list_heads[3] = {-1, -1, -1};
std::int32_t lk_last_created_symbol = -1;

bool lk_log_requested = false;
std::string lk_log_name;
bool lk_lists_written = false;
bool lk_subcommand_given = false;
std::int32_t lk_subcommand_name = -1;

namespace {

const char kBanner[] = "QZLINK Q5 Linkage Editor Ver. 1.0\n";
constexpr std::size_t kMaxCommandLine = 4099;
constexpr std::size_t kMaxSubcommandLine = 510;

std::vector<std::string> g_args;        // argv[1..]
bool g_first_call = true;
std::FILE* g_input = stdin;
bool g_subfile_active = false;
std::string g_subfile_name;
std::vector<std::string> g_command_line_messages;  // for the log
std::string g_overflow_line;                        // the 310 line of this link

// Final outputs of the session; their destructors remove unfinished
// temporaries when the run ends early.
host::OutputFile g_log;
bool g_log_failed = false;
host::OutputFile g_list;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string upper_of(const std::string& s) {
    std::string u = s;
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

void time_stamp() {
    std::tm t = host::stamp_parts();
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(lk_time_stamp_text, text, 12);
    lk_time_stamp_text[12] = '\0';
}

} // namespace

void lk_reset_session_io() {
    if (g_input && g_input != stdin) std::fclose(g_input);
    g_input = stdin;
    g_subfile_active = false;
    g_subfile_name.clear();
    if (g_log.is_open()) g_log.abort();
    if (g_list.is_open()) g_list.abort();
    g_log_failed = false;
    g_args.clear();
    g_first_call = true;
    g_command_line_messages.clear();
    g_overflow_line.clear();
}

void lk_reset_state() {
    lk_reset_tables();
    lk_opt = LkOptions{};
    lk_link_info = LkLinkInfo{};
    lk_last_message = 0;
    lk_memory_overflowed = false;
    std::memset(lk_record, 0, sizeof lk_record);
    lk_hash_reset();
    lk_search_list_head = lk_search_list_tail = -1;
    for (std::int32_t& h : lk_library_list_heads) h = -1;
    lk_last_created_symbol = -1;
    lk_input_present = false;
    lk_current_code = lk_previous_code = -1;
    lk_lists_written = false;
    lk_subcommand_given = false;
    lk_subcommand_name = -1;
    g_overflow_line.clear();
    lk_items.clear();
}

namespace {

bool needs_directory(int code) {
    switch (code) {
    case LK_C_OUTPUT: case LK_C_LIBRARY: case LK_C_PRINT: case LK_C_CPU:
    case LK_C_SUBCOMMAND: case LK_C_INPUT: case LK_C_EXCHANGE:
        return true;
    default:
        return false;
    }
}

// Applies the DIRECTORY prefix and the INPUT comma rule to the line buffers.
void rewrite_operands(int code, std::size_t from, bool quiet) {
    if (lk_opt.directory && needs_directory(code)) {
        lk_expand_directories(lk_line_typed, from, quiet);
    }
    if (code == LK_C_INPUT) {
        std::size_t blank = lk_line_typed.find_first_of(" \t", from);
        if (from == 0) blank = 0;
        if (blank != std::string::npos) lk_insert_commas(lk_line_typed, blank);
    }
    lk_line_upper = upper_of(lk_line_typed);
}

int close_subcommand_file() {
    int r = std::fclose(g_input);
    g_input = stdin;
    g_subfile_active = false;
    if (r != 0) {
        lk_report(305, g_subfile_name.c_str());
        return -1;
    }
    return 0;
}

// Parses the current subcommand line: 0, 129 or -1.
int parse_subcommand() {
    int code = lk_match_keyword(LK_C_COUNT - 1, LkMode::subcommand);
    if (code < 0) return LK_REFUSED;
    if (lk_lines.count() > 0) lk_lines[lk_lines.count() - 1].code = static_cast<std::int16_t>(code);
    int r = lk_check_sequence(code);
    if (r != 0) return r;
    rewrite_operands(code, lk_scan_pos, false);
    return lk_scan_option(LkMode::subcommand, code);
}

// The options of the command line: 0 or -1.
int do_command_line() {
    lk_scan_pos = 6;    // after the program word
    while (lk_scan_pos < lk_line_upper.size() && is_blank(lk_line_upper[lk_scan_pos])) ++lk_scan_pos;
    if (lk_scan_pos >= lk_line_upper.size()) return 0;
    char first = lk_line_upper[lk_scan_pos];
    bool option = first == '-' || (first == '/' && lk_option_starts_at(lk_line_upper, lk_scan_pos));
    if (!option) {
        lk_previous_code = lk_current_code;
        lk_current_code = LK_C_INPUT;
        if (lk_scan_option(LkMode::command_line, LK_C_INPUT) != 0) return -1;
        if (lk_handle_input(false) != 0) return -1;
    }
    bool subcommand_seen = false;
    for (;;) {
        while (lk_scan_pos < lk_line_upper.size() && is_blank(lk_line_upper[lk_scan_pos])) ++lk_scan_pos;
        if (lk_scan_pos >= lk_line_upper.size()) break;
        char c = lk_line_upper[lk_scan_pos];
        if (c != '-' && c != '/') {
            lk_report(301);
            return -1;
        }
        ++lk_scan_pos;
        if (lk_scan_pos >= lk_line_upper.size()) {
            lk_report(301);
            return -1;
        }
        int code = lk_match_keyword(27, LkMode::command_line);
        if (code < 0) return -1;
        if (lk_check_sequence(code) != 0) return -1;
        if (lk_scan_option(LkMode::command_line, code) != 0) return -1;
        if (code == LK_C_SUBCOMMAND) {
            if (subcommand_seen) {
                lk_report(101, "SUBCOMMAND");
            } else {
                subcommand_seen = true;
                lk_subcommand_given = true;
                lk_subcommand_name = lk_items[0].value;
            }
            continue;
        }
        if (lk_call_handler(code) != 0) return -1;
    }
    if (lk_inputs.count() > 0) {
        lk_read_pending_inputs();
        lk_opt.rename_pending = lk_opt.delete_pending = false;
        lk_input_present = true;
    }
    if (lk_subcommand_given) {
        if (lk_open_subcommand_file() != 0) return -1;
    }
    return 0;
}

int read_commands() {
    lk_previous_code = lk_current_code = -1;
    lk_items.clear();
    if (g_first_call) {
        g_first_call = false;
        std::string joined = "QZLINK";
        for (const std::string& a : g_args) {
            joined += ' ';
            joined += a;
        }
        std::int32_t i = lk_command_line.alloc(1);
        lk_command_line[i].text = lk_pool_text(joined);
        if (joined.size() > kMaxCommandLine) joined.resize(kMaxCommandLine);
        // Blank-separated input names become a comma-separated list, up to
        // the first option.
        std::string up = upper_of(joined);
        for (std::size_t p = 7; p < joined.size(); ++p) {
            char c = joined[p];
            if (c == '(') {
                while (p < joined.size() && joined[p] != ')') ++p;
                if (p >= joined.size()) break;
                continue;
            }
            if ((c == '-' || (c == '/' && is_blank(joined[p - 1]))) && lk_option_starts_at(up, p)) break;
            if (is_blank(c)) {
                char next = p + 1 < joined.size() ? joined[p + 1] : '\0';
                bool option_next = next == '-' || (next == '/' && lk_option_starts_at(up, p + 1));
                if (!option_next && next != ',' && joined[p - 1] != ',' && next != '\0') {
                    joined[p] = ',';
                    up[p] = ',';
                }
            }
        }
        lk_set_line(joined, 6);
        if (!g_args.empty()) {
            if (do_command_line() != 0) return LK_ABORT;
            if (!lk_subcommand_given && lk_inputs.count() > 0) {
                lk_command_line_done = true;
                return lk_prepare_link() == 0 ? LK_EXIT : LK_ABORT;
            }
        }
    }
    lk_command_line_done = true;
    for (;;) {
        if (!(g_subfile_active && lk_opt.echo == 2)) lk_prompt(": ");
        int r = lk_read_subcommand_line();
        if (r == LK_REFUSED || r == LK_COMMENT) continue;
        if (r < 0) return LK_ABORT;
        if (lk_scan_pos >= lk_line_upper.size()) continue;
        r = parse_subcommand();
        if (r == LK_REFUSED) continue;
        if (r < 0) return LK_ABORT;
        int h = lk_call_handler(lk_current_code);
        if (h == LK_END || h == LK_EXIT) return h;
        if (h == LK_ABORT || h == -1) return LK_ABORT;
    }
}

void write_log() {
    if (g_log_failed) return;
    if (!g_log.is_open()) {
        bool refused = host::file_exists(lk_log_name) && !host::writable(lk_log_name);
        if (refused || !g_log.open(lk_log_name, false)) {
            g_log_failed = true;
            lk_report(302, lk_log_name.c_str());
            lk_error_flag = 1;
            return;
        }
        g_log.write(kBanner);
        for (const std::string& m : g_command_line_messages) {
            g_log.write(m);
            g_log.write(" \n");
        }
    }
    for (std::int32_t i = 0; i < lk_lines.count(); ++i) {
        g_log.write(lk_text(lk_lines[i].text));
        g_log.write("\n");
    }
    if (!g_overflow_line.empty()) {
        g_log.write(g_overflow_line);
        g_log.write("\n");
        g_overflow_line.clear();
    }
}

} // namespace

// ------------------------------------------------------------------ helpers

void lk_prompt(const char* prompt) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
}

bool lk_in_subcommand_file() { return g_subfile_active; }

void lk_set_line(const std::string& typed, std::size_t pos) {
    lk_line_typed = typed;
    lk_line_upper = upper_of(typed);
    lk_scan_pos = pos;
}

void lk_session_note_overflow(const std::string& line) {
    if (lk_command_line_done) g_overflow_line = line;
    else g_command_line_messages.push_back(line);
}

void lk_note_command_line_message(const std::string& line) {
    g_command_line_messages.push_back(line);
}

void lk_insert_commas(std::string& line, std::size_t from) {
    std::size_t p = from;
    while (p < line.size() && is_blank(line[p])) ++p;
    while (p < line.size() && line[p] != ';' && line[p] != '\n') {
        if (line[p] == '(') {
            while (p < line.size() && line[p] != ')') ++p;
            if (p < line.size()) ++p;
            continue;
        }
        if (is_blank(line[p])) {
            std::size_t run = p;
            while (p < line.size() && is_blank(line[p])) ++p;
            char before = run > 0 ? line[run - 1] : ',';
            char after = p < line.size() ? line[p] : '\0';
            if (before != ',' && after != ',' && after != '(' && after != ';' && after != '\0') {
                line[run] = ',';
            }
            continue;
        }
        ++p;
    }
}

void lk_expand_directories(std::string& line, std::size_t start, bool quiet) {
    std::string out = line.substr(0, start);
    std::size_t p = start;
    while (p < line.size() && line[p] != ';') {
        if (line[p] != '$') {
            out += line[p++];
            continue;
        }
        std::size_t q = p + 1;
        while (q < line.size() && line[q] != '\\' && line[q] != '/' && line[q] != ';') ++q;
        bool replaced = false;
        if (q < line.size() && (line[q] == '\\' || line[q] == '/')) {
            std::string_view symbol(line.data() + p + 1, q - p - 1);
            for (std::int32_t i = 0; i < lk_directories.count(); ++i) {
                if (lk_name(lk_directories[i].name) == symbol) {
                    out += lk_text(lk_directories[i].path);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.append(line, p, q - p);
        p = q;
    }
    out.append(line, p, std::string::npos);
    if (out.size() > kMaxSubcommandLine) {
        out.resize(kMaxSubcommandLine);
        if (!quiet) lk_report(122);
    }
    line = out;
}

int lk_read_subcommand_line() {
    for (;;) {
        if (host::interrupt_signal() != 0) lk_abort_interrupted();
        std::string raw;
        bool eof = false;
        int c;
        for (;;) {
            c = std::fgetc(g_input);
            if (c == EOF) {
                if (host::interrupt_signal() != 0) lk_abort_interrupted();
                eof = true;
                break;
            }
            if (c == '\n') break;
            if (c == 0xFF && g_subfile_active) {
                int n = std::fgetc(g_input);
                if (n != EOF) {
                    lk_report(303, g_subfile_name.c_str());
                    return -1;
                }
                eof = true;
                break;
            }
            raw += static_cast<char>(c);
        }
        if (eof && std::ferror(g_input)) {
            lk_report(326);
            return -1;
        }
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (eof && !raw.empty() && raw.back() == '\x1a') raw.pop_back();
        if (eof && raw.empty()) {
            if (!g_subfile_active) {
                lk_report(326);
                return -1;
            }
            if (close_subcommand_file() != 0) return -1;
            continue;
        }
        std::int32_t i = lk_lines.alloc(1);
        std::int32_t text = lk_pool_text(raw);
        lk_lines[i].text = text;
        lk_lines[i].code = -1;
        lk_lines[i].continuation = 0;
        if (g_subfile_active && lk_opt.echo != 2) {
            std::printf("%s\n", raw.c_str());
            std::fflush(stdout);
        }
        if (eof && g_subfile_active) {
            if (close_subcommand_file() != 0) return -1;
        }
        std::size_t p = 0;
        while (p < raw.size() && is_blank(raw[p])) ++p;
        if (p < raw.size() && raw[p] == ';') return LK_COMMENT;
        if (raw.size() > kMaxSubcommandLine) {
            lk_report(203);
            return LK_REFUSED;
        }
        lk_set_line(raw, p);
        return 0;
    }
}

int lk_read_continuation_line() {
    for (;;) {
        lk_prompt("- ");
        int r = lk_read_subcommand_line();
        if (r < 0) return -1;
        if (r == LK_COMMENT || r == LK_REFUSED) continue;
        LkLine& line = lk_lines[lk_lines.count() - 1];
        line.code = static_cast<std::int16_t>(lk_current_code);
        line.continuation = 1;
        rewrite_operands(lk_current_code, 0, false);
        lk_scan_pos = 0;
        return 0;
    }
}

int lk_open_subcommand_file() {
    std::string name = lk_text(lk_subcommand_name);
    std::string found = host::find_file(name);
    if (found.empty()) {
        lk_report(211, name.c_str());
        return LK_REFUSED;
    }
    std::FILE* fp = host::open_read(found, false);
    if (!fp) lk_fatal(302, name.c_str());
    g_input = fp;
    g_subfile_active = true;
    g_subfile_name = name;
    return 0;
}

// ------------------------------------------------------------------ lists, log, end

void lk_write_lists(bool from_abort) {
    lk_lists_written = true;
    if (lk_opt.list_name < 0) {
        lk_write_list_contents(stdout, from_abort);
        std::fflush(stdout);
        return;
    }
    std::string name = lk_text(lk_opt.list_name);
    if (host::file_exists(name) && !host::writable(name)) lk_fatal(302, name.c_str());
    if (!g_list.open(name, false)) lk_fatal(302, name.c_str());
    host::test_point("lists");
    lk_write_list_contents(g_list.stream(), from_abort);
    // A write error (a full disk among them) is 304; only a failing rename
    // is 302.
    if (std::ferror(g_list.stream()) || !g_list.finish()) {
        g_list.abort();
        lk_fatal(304, name.c_str());
    }
    if (!g_list.commit()) lk_fatal(302, name.c_str());
}

void lk_abort() {
    // A run that aborts commits no load module: an older one stays.
    lk_abandon_load_module();
    if (lk_opt.lists == 1 && !lk_lists_written) lk_write_lists(true);
    std::printf("\nLINKAGE EDITOR ABORT\n");
    std::fflush(stdout);
    lk_exit(true);
}

void lk_abort_interrupted() {
    lk_error_flag = 1;
    lk_abort();
}

void lk_exit(bool aborting) {
    if (lk_log_requested && !g_log_failed) {
        if (aborting) {
            write_log();
            if (!g_log_failed) g_log.write("LINKAGE EDITOR ABORT\n");
        } else {
            if (!g_log.is_open()) write_log();
            if (!g_log_failed) g_log.write("LINKAGE EDITOR COMPLETED\n");
        }
        if (!g_log_failed) {
            char status[32];
            std::snprintf(status, sizeof status, "status=%d\n", lk_error_flag);
            bool ok = g_log.write(status);
            if (!ok) {
                lk_error_flag = 1;
                std::printf("** 304 CANNOT WRITE OUTPUT FILE(%s)\n", lk_log_name.c_str());
                g_log.abort();
            } else if (!g_log.commit()) {
                lk_error_flag = 1;
                std::printf("** 305 CANNOT CLOSE FILE(%s)\n", lk_log_name.c_str());
            }
        }
    }
    std::fflush(stdout);
    host::program_exit(lk_error_flag);
}

int lk_main(int argc, char** argv) {
    lk_reset_session();
    for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
    // Interrupts are recorded and acted on between steps, so that the
    // output, list and log files are completed or removed, never left half
    // written under a temporary name.
    host::install_interrupt_handlers();
    host::set_lost_output_exit(1);
    std::fputs(kBanner, stdout);
    std::fflush(stdout);
    g_input = stdin;
    lk_error_flag = 0;
    int result = LK_END;
    bool consumed = false;
    while (result == LK_END) {
        if (consumed) {
            lk_reset_tables();
            g_args.clear();
        }
        time_stamp();
        lk_reset_state();
        lk_command_line_done = consumed;
        result = read_commands();
        consumed = true;
        if (result == LK_END || result == LK_EXIT) {
            lk_link_phases();
            if (host::interrupt_signal() != 0) lk_abort_interrupted();
            if (lk_opt.lists == 1 && !lk_lists_written) lk_write_lists(false);
            // The load module is committed last, after the lists, and only
            // when no interrupt came meanwhile.
            if (host::interrupt_signal() != 0) lk_abort_interrupted();
            lk_commit_load_modules();
        } else {
            lk_abort();
        }
        if (lk_log_requested) write_log();
    }
    if (host::interrupt_signal() != 0) lk_abort_interrupted();
    std::printf("\nLINKAGE EDITOR COMPLETED\n");
    lk_exit(false);
}
