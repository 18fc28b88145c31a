// The linkage editor's session: start-up, the loop over links, reading of
// the command line and of subcommand lines, the ordering rules, the list and
// log files and the end of the run.
#include "linker/run.h"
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

namespace {

// Runs the linkage editor from start to process exit. lk_main loops over links: each turn resets
// the run record, lets read_commands gather options and input names from the command line or from
// subcommand lines, runs the link phases and then writes lists, load module and log. Every
// accepted line goes through the paired buffers line_typed and line_upper, which share one
// scan_pos and must be changed together. LK_END asks for another link, LK_EXIT makes this the last
// one, and an abort leaves through lk_abort and lk_exit. Messages raised before command_line_done
// is set are kept aside for the head of the log.
const char kBanner[] = "QZLINK Q5 Linkage Editor Ver. 1.0\n";
constexpr std::size_t kMaxCommandLine = 4099;
constexpr std::size_t kMaxSubcommandLine = 510;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only ASCII letters change and the length stays the same, so a position found in the upper-case
// copy is also valid in the typed text.
std::string upper_of(const std::string& s) {
    std::string u = s;
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

// Builds twelve digits, year to second, plus the terminator: 5 March 2024, 07:08:09 gives
// 240305070809. tm_mon counts from 0, hence the + 1.
void time_stamp(LkRun& lk) {
    std::tm t = host::stamp_parts();
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::memcpy(lk.time_stamp_text, text, 12);
    lk.time_stamp_text[12] = '\0';
}

} // namespace

// The error flag, the log settings and the command-line messages are not touched here, so they
// carry over from link to link. The hash must be reset along with the tables, because its chain
// heads are indexes into the symbol table.
void lk_reset_state(LkRun& lk) {
    lk_reset_tables(lk);
    lk.opt = LkOptions{};
    lk.link_info = LkLinkInfo{};
    lk.last_message = 0;
    lk.memory_overflowed = false;
    std::memset(lk.record, 0, sizeof lk.record);
    lk_hash_reset(lk);
    // -1 means none in these index fields; 0 would be a valid first entry.
    lk.search_list_head = lk.search_list_tail = -1;
    for (std::int32_t& h : lk.library_list_heads) h = -1;
    lk.last_created_symbol = -1;
    lk.input_present = false;
    // Code 0 is LK_C_OUTPUT, so "no subcommand yet" has to be -1.
    lk.current_code = lk.previous_code = -1;
    lk.lists_written = false;
    lk.subcommand_given = false;
    lk.subcommand_name = -1;
    lk.overflow_line.clear();
    lk.items.clear();
}

namespace {

// Only the operands of these subcommands get $ names expanded; in the others a $ stays as typed.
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
void rewrite_operands(LkRun& lk, int code, std::size_t from, bool quiet) {
    // Expansion comes before the commas are set, and the upper-case copy is rebuilt last, so that
    // both buffers again hold the same text at the same positions.
    if (lk.opt.directory && needs_directory(code)) {
        lk_expand_directories(lk, lk.line_typed, from, quiet);
    }
    if (code == LK_C_INPUT) {
        std::size_t blank = lk.line_typed.find_first_of(" \t", from);
        // A continuation line has no keyword to step over, so its operands start at column 0. For
        // "a b", starting at the first blank would skip to b and lose the comma between the two
        // names; starting at 0 gives "a,b".
        if (from == 0) blank = 0;
        if (blank != std::string::npos) lk_insert_commas(lk.line_typed, blank);
    }
    lk.line_upper = upper_of(lk.line_typed);
}

// command_input goes back to stdin even when the close fails, so the closed stream is neither read
// nor closed again by lk_close_run. Reading then continues on standard input.
int close_subcommand_file(LkRun& lk) {
    int r = std::fclose(lk.command_input);
    lk.command_input = stdin;
    if (r != 0) {
        lk_report(lk, 305, lk.subfile_name.c_str());
        return -1;
    }
    return 0;
}

// Parses the current subcommand line: 0, 129 or -1.
int parse_subcommand(LkRun& lk) {
    int code = lk_match_keyword(lk, LK_C_COUNT - 1, LkMode::subcommand);
    if (code < 0) return LK_REFUSED;
    // The line was stored with code -1 when it was read; its last entry gets the real code once
    // the keyword is known.
    if (lk.lines.count() > 0) lk.lines[lk.lines.count() - 1].code = static_cast<std::int16_t>(code);
    int r = lk_check_sequence(lk, code);
    if (r != 0) return r;
    rewrite_operands(lk, code, lk.scan_pos, false);
    return lk_scan_option(lk, LkMode::subcommand, code);
}

// The options of the command line: 0 or -1.
int do_command_line(LkRun& lk) {
    lk.scan_pos = 6;    // after the program word
    while (lk.scan_pos < lk.line_upper.size() && is_blank(lk.line_upper[lk.scan_pos])) ++lk.scan_pos;
    if (lk.scan_pos >= lk.line_upper.size()) return 0;
    char first = lk.line_upper[lk.scan_pos];
    // A dash always begins an option, but a slash may also begin a path, so it counts only when
    // lk_option_starts_at recognises an option there.
    bool option = first == '-' || (first == '/' && lk_option_starts_at(lk.line_upper, lk.scan_pos));
    // Leading text that is not an option is taken as the operand of INPUT. The files are only
    // registered here; they are read after all options have been handled.
    if (!option) {
        lk.previous_code = lk.current_code;
        lk.current_code = LK_C_INPUT;
        if (lk_scan_option(lk, LkMode::command_line, LK_C_INPUT) != 0) return -1;
        if (lk_handle_input(lk, false) != 0) return -1;
    }
    bool subcommand_seen = false;
    for (;;) {
        while (lk.scan_pos < lk.line_upper.size() && is_blank(lk.line_upper[lk.scan_pos])) ++lk.scan_pos;
        if (lk.scan_pos >= lk.line_upper.size()) break;
        char c = lk.line_upper[lk.scan_pos];
        // After the leading input names only options may follow; any other text ends the run with
        // message 301.
        if (c != '-' && c != '/') {
            lk_report(lk, 301);
            return -1;
        }
        ++lk.scan_pos;
        if (lk.scan_pos >= lk.line_upper.size()) {
            lk_report(lk, 301);
            return -1;
        }
        // Row 27 is LK_C_SDEBUG, so the later rows, such as LIST, INPUT, END and EXIT, are not
        // offered as command-line options. The number has to follow any reordering of LkCode.
        int code = lk_match_keyword(lk, 27, LkMode::command_line);
        if (code < 0) return -1;
        if (lk_check_sequence(lk, code) != 0) return -1;
        if (lk_scan_option(lk, LkMode::command_line, code) != 0) return -1;
        if (code == LK_C_SUBCOMMAND) {
            // A repeated SUBCOMMAND gives message 101 and the first name stays in force. The file
            // is opened only after the whole command line has been read, so later options still
            // apply before its first line.
            if (subcommand_seen) {
                lk_report(lk, 101, "SUBCOMMAND");
            } else {
                subcommand_seen = true;
                lk.subcommand_given = true;
                lk.subcommand_name = lk.items[0].value;
            }
            continue;
        }
        if (lk_call_handler(lk, code) != 0) return -1;
    }
    // Reading waits until here so that options written after the input names are already in
    // effect.
    if (lk.inputs.count() > 0) {
        lk_read_pending_inputs(lk);
        lk.opt.rename_pending = lk.opt.delete_pending = false;
        lk.input_present = true;
    }
    if (lk.subcommand_given) {
        if (lk_open_subcommand_file(lk) != 0) return -1;
    }
    return 0;
}

// Returns LK_END, LK_EXIT or LK_ABORT. The command line is looked at on the first call only; later
// links of the session go straight to the subcommand loop.
int read_commands(LkRun& lk) {
    lk.previous_code = lk.current_code = -1;
    lk.items.clear();
    if (lk.first_call) {
        lk.first_call = false;
        std::string joined = "QZLINK";
        for (const std::string& a : lk.args) {
            joined += ' ';
            joined += a;
        }
        std::int32_t i = lk.command_line.alloc(1);
        // The stored copy is taken before the text is cut to kMaxCommandLine and before commas are
        // put in, so it keeps the command line as it was given.
        lk.command_line[i].text = lk_pool_text(lk, joined);
        if (joined.size() > kMaxCommandLine) joined.resize(kMaxCommandLine);
        // Blank-separated input names become a comma-separated list, up to
        // the first option.
        std::string up = upper_of(joined);
        // Position 7 is the first one after "QZLINK" and its blank, so looking back at p - 1 is
        // always in range. "QZLINK a.obj b.obj -output=c" becomes "QZLINK a.obj,b.obj -output=c":
        // the blank before the option stays.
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
                    // The upper-case copy gets the same change because lk_option_starts_at keeps
                    // looking at it in later turns.
                    up[p] = ',';
                }
            }
        }
        lk_set_line(lk, joined, 6);
        if (!lk.args.empty()) {
            if (do_command_line(lk) != 0) return LK_ABORT;
            // Inputs without a SUBCOMMAND file make a complete link, so the session ends after it
            // without prompting. With options alone, the loop below reads the rest.
            if (!lk.subcommand_given && lk.inputs.count() > 0) {
                lk.command_line_done = true;
                return lk_prepare_link(lk) == 0 ? LK_EXIT : LK_ABORT;
            }
        }
    }
    lk.command_line_done = true;
    for (;;) {
        // The prompt is left out only while a subcommand file is read with echo set to 2.
        if (!(lk_in_subcommand_file(lk) && lk.opt.echo == 2)) lk_prompt(": ");
        int r = lk_read_subcommand_line(lk);
        // Refused lines and comments do not end the session; the next line is read instead.
        if (r == LK_REFUSED || r == LK_COMMENT) continue;
        if (r < 0) return LK_ABORT;
        if (lk.scan_pos >= lk.line_upper.size()) continue;
        r = parse_subcommand(lk);
        if (r == LK_REFUSED) continue;
        if (r < 0) return LK_ABORT;
        int h = lk_call_handler(lk, lk.current_code);
        // Any other handler result, 0 and LK_REFUSED among them, goes on to the next line.
        if (h == LK_END || h == LK_EXIT) return h;
        if (h == LK_ABORT || h == -1) return LK_ABORT;
    }
}

// Opens the log on the first call and appends on later ones, so the banner and the command-line
// messages appear once, ahead of the lines of the first link. After a failed open, log_failed
// turns off all further log output while the run itself goes on with its error flag set.
void write_log(LkRun& lk) {
    if (lk.log_failed) return;
    if (!lk.log_file.is_open()) {
        bool refused = host::file_exists(lk.log_name) && !host::writable(lk.log_name);
        if (refused || !lk.log_file.open(lk.log_name, false)) {
            lk.log_failed = true;
            lk_report(lk, 302, lk.log_name.c_str());
            lk.error_flag = 1;
            return;
        }
        lk.log_file.write(kBanner);
        for (const std::string& m : lk.command_line_messages) {
            lk.log_file.write(m);
            lk.log_file.write(" \n");
        }
    }
    for (std::int32_t i = 0; i < lk.lines.count(); ++i) {
        lk.log_file.write(lk_text(lk, lk.lines[i].text));
        lk.log_file.write("\n");
    }
    if (!lk.overflow_line.empty()) {
        lk.log_file.write(lk.overflow_line);
        lk.log_file.write("\n");
        lk.overflow_line.clear();
    }
}

} // namespace

// ------------------------------------------------------------------ helpers

void lk_prompt(const char* prompt) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
}

bool lk_in_subcommand_file(LkRun& lk) { return lk.command_input != stdin; }

void lk_set_line(LkRun& lk, const std::string& typed, std::size_t pos) {
    lk.line_typed = typed;
    lk.line_upper = upper_of(typed);
    lk.scan_pos = pos;
}

// Before command_line_done is set the messages pile up in a list; afterwards there is a single
// slot, and a newer line replaces one not yet logged.
void lk_session_note_overflow(LkRun& lk, const std::string& line) {
    if (lk.command_line_done) lk.overflow_line = line;
    else lk.command_line_messages.push_back(line);
}

void lk_note_command_line_message(LkRun& lk, const std::string& line) {
    lk.command_line_messages.push_back(line);
}

// Turns blanks between operands into commas and stops at a semicolon. Only the first blank of a
// run is replaced, so "a  b" becomes "a, b" and the length never changes. Parenthesised text is
// skipped whole, and no comma is added beside an existing one, before an opening parenthesis or at
// the end of the line.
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

// Replaces $NAME before a slash or backslash by the path of the directory entry of that name. With
// LIB set to /usr/lib, "$LIB/a.obj" gives "/usr/lib/a.obj". The match is case-sensitive, unknown
// names stay as typed, and an inserted path is not searched for further $ names.
void lk_expand_directories(LkRun& lk, std::string& line, std::size_t start, bool quiet) {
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
            for (std::int32_t i = 0; i < lk.directories.count(); ++i) {
                if (lk_name(lk, lk.directories[i].name) == symbol) {
                    out += lk_text(lk, lk.directories[i].path);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.append(line, p, q - p);
        // q stands on the separator, which is copied by the next turn; the path is therefore
        // followed by the separator the user typed.
        p = q;
    }
    out.append(line, p, std::string::npos);
    // Expansion can lengthen the line past the limit that was checked on reading, so it is cut
    // again here, with message 122 unless quiet.
    if (out.size() > kMaxSubcommandLine) {
        out.resize(kMaxSubcommandLine);
        if (!quiet) lk_report(lk, 122);
    }
    line = out;
}

// Returns 0 with the line buffers set, LK_COMMENT, LK_REFUSED, or -1 to end the run. When the
// subcommand file runs out, reading moves on to standard input within the same call.
int lk_read_subcommand_line(LkRun& lk) {
    for (;;) {
        if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
        std::string raw;
        bool eof = false;
        int c;
        for (;;) {
            c = std::fgetc(lk.command_input);
            if (c == EOF) {
                // A signal can itself break off the read, so the interrupt is checked before the
                // end of input is believed.
                if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
                eof = true;
                break;
            }
            if (c == '\n') break;
            // In a subcommand file the byte 0xFF is accepted only as the very last byte, where it
            // acts as the end of the file; anything after it is message 303.
            if (c == 0xFF && lk_in_subcommand_file(lk)) {
                int n = std::fgetc(lk.command_input);
                if (n != EOF) {
                    lk_report(lk, 303, lk.subfile_name.c_str());
                    return -1;
                }
                eof = true;
                break;
            }
            raw += static_cast<char>(c);
        }
        if (eof && std::ferror(lk.command_input)) {
            lk_report(lk, 326);
            return -1;
        }
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A Ctrl-Z closing the file is dropped. If it stood alone on the last line, raw is now
        // empty and the case below treats it as plain end of file.
        if (eof && !raw.empty() && raw.back() == '\x1a') raw.pop_back();
        if (eof && raw.empty()) {
            if (!lk_in_subcommand_file(lk)) {
                lk_report(lk, 326);
                return -1;
            }
            if (close_subcommand_file(lk) != 0) return -1;
            continue;
        }
        // The line is recorded before it is judged, so comments and refused lines reach the log
        // too.
        std::int32_t i = lk.lines.alloc(1);
        std::int32_t text = lk_pool_text(lk, raw);
        lk.lines[i].text = text;
        lk.lines[i].code = -1;
        lk.lines[i].continuation = 0;
        if (lk_in_subcommand_file(lk) && lk.opt.echo != 2) {
            std::printf("%s\n", raw.c_str());
            std::fflush(stdout);
        }
        // A last line without a newline is still processed, but its file is closed now; the next
        // read comes from standard input.
        if (eof && lk_in_subcommand_file(lk)) {
            if (close_subcommand_file(lk) != 0) return -1;
        }
        std::size_t p = 0;
        while (p < raw.size() && is_blank(raw[p])) ++p;
        // This test precedes the length check, so a comment may be longer than 510 characters.
        if (p < raw.size() && raw[p] == ';') return LK_COMMENT;
        if (raw.size() > kMaxSubcommandLine) {
            lk_report(lk, 203);
            return LK_REFUSED;
        }
        lk_set_line(lk, raw, p);
        return 0;
    }
}

int lk_read_continuation_line(LkRun& lk) {
    for (;;) {
        lk_prompt("- ");
        int r = lk_read_subcommand_line(lk);
        if (r < 0) return -1;
        if (r == LK_COMMENT || r == LK_REFUSED) continue;
        // Taken only after the read, which adds entries to this table.
        LkLine& line = lk.lines[lk.lines.count() - 1];
        line.code = static_cast<std::int16_t>(lk.current_code);
        line.continuation = 1;
        rewrite_operands(lk, lk.current_code, 0, false);
        lk.scan_pos = 0;
        return 0;
    }
}

// A name that cannot be found is refused with message 211, while a file that is found but cannot
// be opened is fatal.
int lk_open_subcommand_file(LkRun& lk) {
    std::string name = lk_text(lk, lk.subcommand_name);
    std::string found = host::find_file(name);
    if (found.empty()) {
        lk_report(lk, 211, name.c_str());
        return LK_REFUSED;
    }
    std::FILE* fp = host::open_read(found, false);
    if (!fp) lk_fatal(lk, 302, name.c_str());
    lk.command_input = fp;
    lk.subfile_name = name;
    return 0;
}

// ------------------------------------------------------------------ lists, log, end

void lk_write_lists(LkRun& lk, bool from_abort) {
    // Set before any writing, so that an abort raised while the lists are being produced does not
    // start them again from lk_abort.
    lk.lists_written = true;
    if (lk.opt.list_name < 0) {
        lk_write_list_contents(lk, stdout, from_abort);
        std::fflush(stdout);
        return;
    }
    std::string name = lk_text(lk, lk.opt.list_name);
    // The list is written under a temporary name and renamed at the end, so a write-protected file
    // of that name has to be detected beforehand.
    if (host::file_exists(name) && !host::writable(name)) lk_fatal(lk, 302, name.c_str());
    if (!lk.list_file.open(name, false)) lk_fatal(lk, 302, name.c_str());
    host::test_point("lists");
    lk_write_list_contents(lk, lk.list_file.stream(), from_abort);
    // A write error (a full disk among them) is 304; only a failing rename
    // is 302.
    if (std::ferror(lk.list_file.stream()) || !lk.list_file.finish()) {
        lk.list_file.abort();
        lk_fatal(lk, 304, name.c_str());
    }
    if (!lk.list_file.commit()) lk_fatal(lk, 302, name.c_str());
}

// Does not come back to the caller: lk_exit ends the run.
void lk_abort(LkRun& lk) {
    // A run that aborts commits no load module: an older one stays.
    lk_abandon_load_module(lk);
    if (lk.opt.lists == 1 && !lk.lists_written) lk_write_lists(lk, true);
    std::printf("\nLINKAGE EDITOR ABORT\n");
    std::fflush(stdout);
    lk_exit(lk, true);
}

void lk_abort_interrupted(LkRun& lk) {
    lk.error_flag = 1;
    lk_abort(lk);
}

// The log has to be committed before lk_close_run, which drops any log still open. A failure to
// write or commit it raises the error flag, which is also the exit code.
void lk_exit(LkRun& lk, bool aborting) {
    if (lk.log_requested && !lk.log_failed) {
        if (aborting) {
            write_log(lk);
            if (!lk.log_failed) lk.log_file.write("LINKAGE EDITOR ABORT\n");
        } else {
            // On a normal end the loop in lk_main has already logged each link, so writing again
            // would repeat the last one's lines.
            if (!lk.log_file.is_open()) write_log(lk);
            if (!lk.log_failed) lk.log_file.write("LINKAGE EDITOR COMPLETED\n");
        }
        if (!lk.log_failed) {
            char status[32];
            std::snprintf(status, sizeof status, "status=%d\n", lk.error_flag);
            bool ok = lk.log_file.write(status);
            if (!ok) {
                lk.error_flag = 1;
                std::printf("** 304 CANNOT WRITE OUTPUT FILE(%s)\n", lk.log_name.c_str());
                lk.log_file.abort();
            } else if (!lk.log_file.commit()) {
                lk.error_flag = 1;
                std::printf("** 305 CANNOT CLOSE FILE(%s)\n", lk.log_name.c_str());
            }
        }
    }
    std::fflush(stdout);
    // The process may end here without unwinding (std::exit): what the
    // record still holds is given up first.
    lk_close_run(lk);
    host::program_exit(lk.error_flag);
}

int lk_main(int argc, char** argv) {
    LkRun lk;
    for (int i = 1; i < argc; ++i) lk.args.emplace_back(argv[i]);
    // Interrupts are recorded and acted on between steps, so that the
    // output, list and log files are completed or removed, never left half
    // written under a temporary name.
    host::install_interrupt_handlers();
    host::set_lost_output_exit(1);
    std::fputs(kBanner, stdout);
    std::fflush(stdout);
    int result = LK_END;
    bool consumed = false;
    while (result == LK_END) {
        // The arguments belong to the first link only.
        if (consumed) lk.args.clear();
        time_stamp(lk);
        lk_reset_state(lk);
        lk.command_line_done = consumed;
        result = read_commands(lk);
        consumed = true;
        if (result == LK_END || result == LK_EXIT) {
            lk_link_phases(lk);
            if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
            if (lk.opt.lists == 1 && !lk.lists_written) lk_write_lists(lk, false);
            // The load module is committed last, after the lists, and only
            // when no interrupt came meanwhile. A run whose error flag is set
            // (an error message, 2xx) commits none: its temporary is dropped
            // and an older file of the name stays as it was, so that make
            // never takes a failed link's module as up to date.
            if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
            if (lk.error_flag) lk_abandon_load_module(lk);
            else lk_commit_load_modules(lk);
        } else {
            lk_abort(lk);
        }
        // The log is brought up to date after each link, because the next lk_reset_state empties
        // the table that holds the lines.
        if (lk.log_requested) write_log(lk);
    }
    if (host::interrupt_signal() != 0) lk_abort_interrupted(lk);
    std::printf("\nLINKAGE EDITOR COMPLETED\n");
    lk_exit(lk, false);
}
