// Source input: the one reader of C text. Opens the main file and include
// files, keeps the include stack and the file-name list, and delivers one
// logical line at a time (continuations joined, trigraphs replaced) into the
// single line buffer.
#include "front/front.h"
#include "front/listing.h"
#include "front/state_reset.h"

#include "host/full_path.h"
#include "host/host.h"

#include <cstring>

namespace front {

SourceState src;

namespace {

struct Segment {
    int start;              // position of the physical line in the buffer
    std::uint16_t line;
    std::uint32_t list;
};

struct IncludeEntry {
    std::FILE* fp = nullptr;
    int file_no = 0;
    std::uint32_t line = 0;
    std::uint32_t list = 0;
};

std::vector<IncludeEntry> g_stack;
std::vector<Segment> g_segs;
std::vector<FileEntry> g_files;
std::vector<FileEntry> g_debug_names;
std::uint32_t g_last_list = 0;      // listing number of the finished main file

constexpr int kMaxDepth = 30;

// Expansion-mode listing: offset of the first byte of the line not yet
// handed to the listing (-1: all of it handed, or not listed at all).
int g_list_from = -1;

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == ' '; }

} // namespace

int cm_read_line(char* buf, int size, std::FILE* fp) {
    if (!buf || !fp || size <= 0) return -1;
    int n = 0;
    for (;;) {
        int c = std::getc(fp);
        if (c == EOF) {
            if (std::ferror(fp)) return -1;
            if (n == 0) return 0;
            // A last line without newline gets one.
            if (n + 2 > size) return -2;
            buf[n++] = '\n';
            buf[n] = '\0';
            return n;
        }
        if (c == 0x1A) {
            // A Ctrl-Z at the very end of the file is no text.
            int d = std::getc(fp);
            if (d == EOF) {
                if (std::ferror(fp)) return -1;
                if (n == 0) return 0;
                if (n + 2 > size) return -2;
                buf[n++] = '\n';
                buf[n] = '\0';
                return n;
            }
            std::ungetc(d, fp);
        }
        if (c == '\r') {
            int d = std::getc(fp);
            if (d == '\n') c = '\n';
            else if (d != EOF) std::ungetc(d, fp);
        }
        if (n + 2 > size) return -2;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') {
            buf[n] = '\0';
            return n;
        }
    }
}

int src_char_length(const char* pos) {
    unsigned char c = static_cast<unsigned char>(*pos);
    if (fe_opt.env == 1) {
        if (c == 0x8F) return 3;
        return c >= 0x80 ? 2 : 1;
    }
    if ((c >= 0x80 && c <= 0xA0) || (c >= 0xE0 && c <= 0xFE)) return 2;
    return 1;
}

const std::vector<FileEntry>& src_file_list() { return g_files; }
const std::vector<FileEntry>& src_debug_name_list() { return g_debug_names; }

const char* src_file_name(int number) {
    for (const FileEntry& f : g_files)
        if (f.number == number) return f.name.c_str();
    return nullptr;
}

namespace {

int enter_name(const std::string& name) {
    // The same name bytes reuse their number.
    for (const FileEntry& f : g_files)
        if (f.name == name) return f.number;
    FileEntry e;
    e.number = static_cast<int>(g_files.size()) + 1;
    e.name = name;
    g_files.push_back(e);
    return e.number;
}

// With debug information: the number of the file's full path in the debug
// name list, entering the path (and the name under the same number) when
// it is new.
int enter_debug_name(const std::string& name) {
    std::string full = host::full_path(name);
    if (full.size() > 252) {
        report_msg(src_current_file(), src_current_line(), 1303, name.c_str());
        full = name;
    }
    for (const FileEntry& f : g_debug_names)
        if (f.name == full) return f.number;
    FileEntry e;
    e.number = static_cast<int>(g_debug_names.size()) + 1;
    e.name = full;
    g_debug_names.push_back(e);
    g_files.push_back({e.number, name});
    return e.number;
}

} // namespace

int src_enter_file_name(const std::string& name) {
    // With debug information the file numbers are those of the debug name
    // list, which replaces the common section's file list: a file reached
    // under a second spelling of its path keeps its first number, so that
    // positions in ".DBF" always name the right file.
    return fe_opt.deb == 1 ? enter_debug_name(name) : enter_name(name);
}

int src_current_file() {
    if (g_stack.empty()) return g_files.empty() ? 0 : g_files.front().number;
    return g_stack.back().file_no;
}

std::uint16_t src_current_line() {
    if (!g_segs.empty()) return g_segs.front().line;
    if (g_stack.empty()) return 0;
    return static_cast<std::uint16_t>(g_stack.back().line);
}

std::uint16_t src_line_of(const char* pos) {
    int off = static_cast<int>(pos - src.line);
    std::uint16_t line = g_segs.empty() ? src_current_line() : g_segs.front().line;
    for (const Segment& s : g_segs)
        if (s.start <= off) line = s.line;
    return line;
}

std::uint32_t src_list_of(const char* pos) {
    int off = static_cast<int>(pos - src.line);
    std::uint32_t list = g_segs.empty() ? g_last_list : g_segs.front().list;
    for (const Segment& s : g_segs)
        if (s.start <= off) list = s.list;
    return list;
}

void src_reset() {
    for (IncludeEntry& e : g_stack)
        if (e.fp) std::fclose(e.fp);
    g_stack.clear();
    g_segs.clear();
    g_files.clear();
    g_debug_names.clear();
    g_last_list = 0;
    g_list_from = -1;
    src = SourceState{};
    src.line[0] = '\n';
    src.scan = src.line;
}

int src_open_main(const std::string& name) {
    src_reset();
    return src_open(name);
}

int src_open(const std::string& name) {
    if (src.depth > kMaxDepth) {
        report_msg(src_current_file(), src_current_line(), 3010, nullptr);
        fe_stop(4);
    }
    std::FILE* fp = host::open_read(name, true);
    if (!fp) return 1;
    IncludeEntry e;
    e.fp = fp;
    if (!g_stack.empty()) {
        // The including entry's numbers are those of its current line.
        IncludeEntry& top = g_stack.back();
        if (!g_segs.empty()) {
            top.line = g_segs.back().line;
            top.list = g_segs.back().list;
        }
        e.list = top.list;
    }
    e.line = 0;
    e.file_no = src_enter_file_name(name);
    g_stack.push_back(e);
    g_segs.clear();
    ++src.depth;
    int r = src_next_line();
    if (r == 1) return 2;   // a directive line: the dispatcher runs it
    return r;
}

namespace {

void src_pop_file() {
    IncludeEntry e = g_stack.back();
    g_stack.back().fp = nullptr;   // closed here, whatever fclose reports
    if (std::fclose(e.fp) != 0) {
        report_msg(src_current_file(), src_current_line(), 4151, nullptr);
        fe_stop(5);
    }
    g_stack.pop_back();
    --src.depth;
    if (!g_stack.empty()) g_stack.back().list = e.list;
    else g_last_list = e.list;
}

void lx_trigraphs() {
    static const char from[] = "=(/)'<!>-";
    static const char to[] = "#[\\]^{|}~";
    if (src.length < 3) return;
    for (int i = 0; i + 2 < src.length; ++i) {
        if (src.line[i] != '?' || src.line[i + 1] != '?') continue;
        const char* f = std::strchr(from, src.line[i + 2]);
        if (!f || src.line[i + 2] == '\0') continue;
        src.line[i] = to[f - from];
        std::memmove(src.line + i + 1, src.line + i + 3, static_cast<std::size_t>(src.length - i - 3 + 1));
        src.length -= 2;
    }
}

// True when the physical line at start (length n, newline included) ends
// with a single-byte backslash directly before its newline.
bool continues(const char* start, int n) {
    if (n < 2) return false;
    const char* p = start;
    const char* nl = start + n - 1;
    while (p < nl) {
        int len = src_char_length(p);
        if (*p == '\\' && len == 1 && p + 1 == nl) return true;
        p += len;
    }
    return false;
}

} // namespace

namespace {

bool expansion_mode() { return (fe_opt.sho & 0x10) != 0; }

// Hands the line from its listing start up to `end` (exclusive) to the
// listing; the listing start moves to `end`.
void list_up_to(int end, int mark, std::uint16_t line, std::uint32_t list) {
    if (g_list_from < 0 || end <= g_list_from) return;
    ls_line(src.line + g_list_from, end - g_list_from, line, mark, list);
    g_list_from = end;
}

int text_end() { return src.length > 0 && src.length <= kLineBufSize ? src.length : 0; }

} // namespace

void src_list_rest(int mark, std::uint16_t line) {
    if (!expansion_mode() || g_list_from < 0) return;
    const char* start = src.line + g_list_from;
    list_up_to(text_end(), mark, line ? line : src_line_of(start), src_list_of(start));
    g_list_from = -1;
}

void src_list_before(const char* call) {
    if (!expansion_mode() || g_list_from < 0) return;
    int end = static_cast<int>(call - src.line);
    if (end < 0 || end > text_end()) return;
    const char* start = src.line + g_list_from;
    list_up_to(end, 0, src_line_of(start), src_list_of(start));
}

void src_list_from(const char* pos) {
    if (!expansion_mode()) return;
    int at = static_cast<int>(pos - src.line);
    if (at >= 0 && at <= text_end() && !src.eof) g_list_from = at;
}

void ls_expansion_flush() { src_list_rest(0, 0); }

void src_list_drop() { g_list_from = -1; }

int src_read_line() {
    // The line being left is listed unless a macro call that replaces it
    // with its expansion is being read.
    if (expansion_mode() && !mx_active()) src_list_rest(pp_skipping() ? 2 : 0, 0);
    g_list_from = -1;
    if (src.eof || g_stack.empty()) {
        src.eof = true;
        src.line[0] = '\n';
        src.line[1] = '\0';
        src.length = 1;
        src.scan = src.line;
        return -1;
    }
    IncludeEntry* top = &g_stack.back();
    if (!g_segs.empty()) {
        top->line = g_segs.back().line;
        top->list = g_segs.back().list;
    }
    g_segs.clear();
    ++top->line;
    ++top->list;
    std::uint32_t seg_line = top->line;
    g_segs.push_back({0, static_cast<std::uint16_t>(seg_line), top->list});
    int used = 0;
    for (;;) {
        int n = cm_read_line(src.line + used, kLineBufSize - used, top->fp);
        if (n == -1) {
            report_msg(top->file_no, g_segs.back().line, 3020, nullptr);
            fe_stop(4);
        }
        if (n == -2) {
            report_msg(top->file_no, g_segs.back().line, 3008, nullptr);
            fe_stop(4);
        }
        if (n == 0) {
            bool continued = used > 0;
            std::uint16_t last_line = g_segs.back().line;
            int file_no = top->file_no;
            // The file ended: its counts are those before this attempt.
            top->line = g_segs.back().line - 1;
            top->list = g_segs.back().list - 1;
            if (continued) {
                top->line = g_segs.back().line;
                top->list = g_segs.back().list;
            }
            g_segs.clear();
            src_pop_file();
            if (g_stack.empty()) {
                if (continued) report_msg(file_no, last_line, 2407, nullptr);
                src.eof = true;
                src.line[0] = '\n';
                src.line[1] = '\0';
                src.length = 1;
                src.scan = src.line;
                return -1;
            }
            top = &g_stack.back();
            ++top->line;
            ++top->list;
            seg_line = top->line;
            g_segs.push_back({0, static_cast<std::uint16_t>(seg_line), top->list});
            used = 0;
            continue;
        }
        if (seg_line > 0xFFFF) {
            report_msg(top->file_no, 0xFFFF, 3028, nullptr);
            fe_stop(4);
        }
        if ((fe_opt.sho & 0x01) && src.depth == 1)
            ls_line(src.line + used, n, g_segs.back().line, 0, g_segs.back().list);
        if (continues(src.line + used, n)) {
            used += n - 2;
            const Segment& prev = g_segs.back();
            ++seg_line;
            std::uint32_t list = prev.list + ((fe_opt.sho & 0x10) ? 0 : 1);
            g_segs.push_back({used, static_cast<std::uint16_t>(seg_line), list});
            continue;
        }
        used += n;
        break;
    }
    src.length = used;
    lx_trigraphs();
    src.scan = src.line;
    if (expansion_mode()) g_list_from = 0;
    return 0;
}

void src_set_line(std::uint32_t next_line) {
    if (g_stack.empty()) return;
    std::uint32_t v = next_line - 1;
    g_stack.back().line = v;
    for (Segment& s : g_segs) s.line = static_cast<std::uint16_t>(v);
}

void src_set_file(int number) {
    if (!g_stack.empty()) g_stack.back().file_no = number;
}

namespace {

// Checks the bytes of an illegal-code character inside a comment; returns
// the number of bytes to step over.
int comment_char(char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (lx_char_kind(c) != 0) return src_char_length(p);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    if (fe_opt.env == 1) {
        int n = (c == 0x8F) ? 3 : 2;
        for (int i = 1; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) < 0x80) {
                for (int k = 0; k < i; ++k) p[k] = ' ';
                report_msg(src_current_file(), src_line_of(p), 2404, hex);
                return i;
            }
        }
        return n;
    }
    if ((c >= 0x80 && c <= 0xA0) || (c >= 0xE0 && c <= 0xFE)) {
        unsigned char d = static_cast<unsigned char>(p[1]);
        if ((d >= 0x21 && d <= 0x7E) || d >= 0x80) return 2;
        p[0] = ' ';
        if (d != '\n' && d != '\0') p[1] = ' ';
        report_msg(src_current_file(), src_line_of(p), 2404, hex);
        return 1;
    }
    if (c >= 0xA1 && c <= 0xDF) return 1;
    *p = ' ';
    report_msg(src_current_file(), src_line_of(p), 2404, hex);
    return 1;
}

} // namespace

int src_skip_comment(char*& p, bool multi_line) {
    // p is just behind the opening "/*".
    int depth = 1;
    int save_mode = src.lexer_mode;
    src.lexer_mode = 2;
    for (;;) {
        if (*p == '\n' || *p == '\0') {
            if (!multi_line) {
                src.lexer_mode = save_mode;
                return -2;
            }
            // The line so far goes to the listing with the numbers of
            // the newline inside the comment.
            if (expansion_mode() && !mx_active() && *p == '\n')
                list_up_to(static_cast<int>(p - src.line) + 1, pp_skipping() ? 2 : 0, src_line_of(p), src_list_of(p));
            if (src_read_line() < 0) {
                report_msg(src_current_file(), src_current_line(), 2403, nullptr);
                src.lexer_mode = save_mode;
                p = src.line;
                return -1;
            }
            p = src.line;
            continue;
        }
        if (p[0] == '*' && p[1] == '/') {
            p += 2;
            if (fe_opt.cmt == 0) break;
            if (depth == 256) depth = 255;
            if (--depth == 0) break;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            if (fe_opt.cmt == 0) {
                report_msg(src_current_file(), src_line_of(p), 1, nullptr);
            } else if (depth < 256) {
                ++depth;
                if (depth == 256) report_msg(src_current_file(), src_line_of(p), 2408, nullptr);
            }
            p += 2;
            continue;
        }
        p += comment_char(p);
    }
    src.lexer_mode = save_mode;
    return 0;
}

int src_next_line() {
    if (src.eof) return -1;
    if (src_read_line() < 0) return -1;
    char* p = src.line;
    for (;;) {
        while (is_blank(*p)) ++p;
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            if (src_skip_comment(p, true) == -1) {
                src.scan = src.line;
                return src.eof ? -1 : 0;
            }
            continue;
        }
        break;
    }
    if (*p == '#') {
        src.scan = p + 1;
        return 1;
    }
    src.scan = p;
    return 0;
}

// Program-start state (see state_reset.h).
void fe_reset_source_input() {
    src_reset();   // closes the source and include files still open
    g_stack = std::vector<IncludeEntry>();
    g_segs = std::vector<Segment>();
    g_files = std::vector<FileEntry>();
    g_debug_names = std::vector<FileEntry>();
    src = SourceState{};
}

} // namespace front
