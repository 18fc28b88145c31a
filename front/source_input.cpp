// Source input: the one reader of C text. Opens the main file and include
// files, keeps the include stack and the file-name list, and delivers one
// logical line at a time (continuations joined, trigraphs replaced) into the
// single line buffer.
#include "front/front.h"
#include "front/listing.h"
#include "front/state_reset.h"
#include "front/run.h"

#include "host/full_path.h"
#include "host/host.h"

#include <cstring>

namespace front {

namespace {

constexpr int kMaxDepth = 30;

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == ' '; }

} // namespace

int cm_read_line(char* buf, int size, std::FILE* fp) {
    if (!buf || !fp || size <= 0) return -1;
    int n = 0;
    for (;;) {
        int c = getc_unlocked(fp);
        if (c > '\r' && c != 0x1A) {
            // An ordinary byte.
            if (n + 2 > size) return -2;
            buf[n++] = static_cast<char>(c);
            continue;
        }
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
            int d = getc_unlocked(fp);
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
            int d = getc_unlocked(fp);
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

int src_char_length(FeRun& fe, const char* pos) {
    unsigned char c = static_cast<unsigned char>(*pos);
    if (fe.opt.env == 1) {
        if (c == 0x8F) return 3;
        return c >= 0x80 ? 2 : 1;
    }
    if ((c >= 0x80 && c <= 0xA0) || (c >= 0xE0 && c <= 0xFE)) return 2;
    return 1;
}

const std::vector<FileEntry>& src_file_list(FeRun& fe) { return fe.in.files; }
const std::vector<FileEntry>& src_debug_name_list(FeRun& fe) { return fe.in.debug_names; }

const char* src_file_name(FeRun& fe, int number) {
    for (const FileEntry& f : fe.in.files)
        if (f.number == number) return f.name.c_str();
    return nullptr;
}

namespace {

int enter_name(FeRun& fe, const std::string& name) {
    // The same name bytes reuse their number.
    for (const FileEntry& f : fe.in.files)
        if (f.name == name) return f.number;
    FileEntry e;
    e.number = static_cast<int>(fe.in.files.size()) + 1;
    e.name = name;
    fe.in.files.push_back(e);
    return e.number;
}

// With debug information: the number of the file's full path in the debug
// name list, entering the path (and the name under the same number) when
// it is new.
int enter_debug_name(FeRun& fe, const std::string& name) {
    std::string full = host::full_path(name);
    if (full.size() > 252) {
        report_msg(fe, src_current_file(fe), src_current_line(fe), 1303, name.c_str());
        full = name;
    }
    for (const FileEntry& f : fe.in.debug_names)
        if (f.name == full) return f.number;
    FileEntry e;
    e.number = static_cast<int>(fe.in.debug_names.size()) + 1;
    e.name = full;
    fe.in.debug_names.push_back(e);
    fe.in.files.push_back({e.number, name});
    return e.number;
}

} // namespace

int src_enter_file_name(FeRun& fe, const std::string& name) {
    // With debug information the file numbers are those of the debug name
    // list, which replaces the common section's file list: a file reached
    // under a second spelling of its path keeps its first number, so that
    // positions in ".DBF" always name the right file.
    return fe.opt.deb == 1 ? enter_debug_name(fe, name) : enter_name(fe, name);
}

int src_current_file(FeRun& fe) {
    if (fe.in.stack.empty()) return fe.in.files.empty() ? 0 : fe.in.files.front().number;
    return fe.in.stack.back().file_no;
}

std::uint16_t src_current_line(FeRun& fe) {
    if (!fe.in.segs.empty()) return fe.in.segs.front().line;
    if (fe.in.stack.empty()) return 0;
    return static_cast<std::uint16_t>(fe.in.stack.back().line);
}

std::uint16_t src_line_of(FeRun& fe, const char* pos) {
    int off = static_cast<int>(pos - fe.src.line);
    std::uint16_t line = fe.in.segs.empty() ? src_current_line(fe) : fe.in.segs.front().line;
    for (const SourceSegment& s : fe.in.segs)
        if (s.start <= off) line = s.line;
    return line;
}

std::uint32_t src_list_of(FeRun& fe, const char* pos) {
    int off = static_cast<int>(pos - fe.src.line);
    std::uint32_t list = fe.in.segs.empty() ? fe.in.last_list : fe.in.segs.front().list;
    for (const SourceSegment& s : fe.in.segs)
        if (s.start <= off) list = s.list;
    return list;
}

void src_pos_of(FeRun& fe, const char* pos, std::uint16_t& line, std::uint32_t& list) {
    int off = static_cast<int>(pos - fe.src.line);
    if (fe.in.segs.empty()) {
        line = src_current_line(fe);
        list = fe.in.last_list;
        return;
    }
    line = fe.in.segs.front().line;
    list = fe.in.segs.front().list;
    if (fe.in.segs.size() == 1) return;   // a line without continuations
    for (const SourceSegment& s : fe.in.segs)
        if (s.start <= off) {
            line = s.line;
            list = s.list;
        }
}

void src_reset(FeRun& fe) {
    for (IncludeEntry& e : fe.in.stack)
        if (e.fp) std::fclose(e.fp);
    fe.in.stack.clear();
    fe.in.segs.clear();
    fe.in.files.clear();
    fe.in.debug_names.clear();
    fe.in.last_list = 0;
    fe.in.list_from = -1;
    fe.src = SourceState{};
    fe.src.line[0] = '\n';
    fe.src.scan = fe.src.line;
}

int src_open_main(FeRun& fe, const std::string& name) {
    src_reset(fe);
    return src_open(fe, name);
}

int src_open(FeRun& fe, const std::string& name) {
    if (fe.src.depth > kMaxDepth) {
        report_msg(fe, src_current_file(fe), src_current_line(fe), 3010, nullptr);
        fe_stop(4);
    }
    std::FILE* fp = host::open_read(name, true);
    if (!fp) return 1;
    IncludeEntry e;
    e.fp = fp;
    if (!fe.in.stack.empty()) {
        // The including entry's numbers are those of its current line.
        IncludeEntry& top = fe.in.stack.back();
        if (!fe.in.segs.empty()) {
            top.line = fe.in.segs.back().line;
            top.list = fe.in.segs.back().list;
        }
        e.list = top.list;
    }
    e.line = 0;
    e.file_no = src_enter_file_name(fe, name);
    fe.in.stack.push_back(e);
    fe.in.segs.clear();
    ++fe.src.depth;
    int r = src_next_line(fe);
    if (r == 1) return 2;   // a directive line: the dispatcher runs it
    return r;
}

namespace {

void src_pop_file(FeRun& fe) {
    IncludeEntry e = fe.in.stack.back();
    fe.in.stack.back().fp = nullptr;   // closed here, whatever fclose reports
    if (std::fclose(e.fp) != 0) {
        report_msg(fe, src_current_file(fe), src_current_line(fe), 4151, nullptr);
        fe_stop(5);
    }
    fe.in.stack.pop_back();
    --fe.src.depth;
    if (!fe.in.stack.empty()) fe.in.stack.back().list = e.list;
    else fe.in.last_list = e.list;
}

void lx_trigraphs(FeRun& fe) {
    static const char from[] = "=(/)'<!>-";
    static const char to[] = "#[\\]^{|}~";
    if (fe.src.length < 3) return;
    for (int i = 0; i + 2 < fe.src.length; ++i) {
        // On to the next question mark that can begin one.
        const void* q = std::memchr(fe.src.line + i, '?', static_cast<std::size_t>(fe.src.length - 2 - i));
        if (!q) break;
        i = static_cast<int>(static_cast<const char*>(q) - fe.src.line);
        if (fe.src.line[i + 1] != '?') continue;
        const char* f = std::strchr(from, fe.src.line[i + 2]);
        if (!f || fe.src.line[i + 2] == '\0') continue;
        fe.src.line[i] = to[f - from];
        std::memmove(fe.src.line + i + 1, fe.src.line + i + 3, static_cast<std::size_t>(fe.src.length - i - 3 + 1));
        fe.src.length -= 2;
    }
}

// True when the physical line at start (length n, newline included) ends
// with a single-byte backslash directly before its newline.
bool continues(FeRun& fe, const char* start, int n) {
    if (n < 2) return false;
    const char* p = start;
    const char* nl = start + n - 1;
    if (nl[-1] != '\\') return false;   // the usual line: no backslash to look at
    while (p < nl) {
        int len = src_char_length(fe, p);
        if (*p == '\\' && len == 1 && p + 1 == nl) return true;
        p += len;
    }
    return false;
}

} // namespace

namespace {

bool expansion_mode(FeRun& fe) { return (fe.opt.sho & 0x10) != 0; }

// Hands the line from its listing start up to `end` (exclusive) to the
// listing; the listing start moves to `end`.
void list_up_to(FeRun& fe, int end, int mark, std::uint16_t line, std::uint32_t list) {
    if (fe.in.list_from < 0 || end <= fe.in.list_from) return;
    ls_line(fe, fe.src.line + fe.in.list_from, end - fe.in.list_from, line, mark, list);
    fe.in.list_from = end;
}

int text_end(FeRun& fe) { return fe.src.length > 0 && fe.src.length <= kLineBufSize ? fe.src.length : 0; }

} // namespace

void src_list_rest(FeRun& fe, int mark, std::uint16_t line) {
    if (!expansion_mode(fe) || fe.in.list_from < 0) return;
    const char* start = fe.src.line + fe.in.list_from;
    list_up_to(fe, text_end(fe), mark, line ? line : src_line_of(fe, start), src_list_of(fe, start));
    fe.in.list_from = -1;
}

void src_list_before(FeRun& fe, const char* call) {
    if (!expansion_mode(fe) || fe.in.list_from < 0) return;
    int end = static_cast<int>(call - fe.src.line);
    if (end < 0 || end > text_end(fe)) return;
    const char* start = fe.src.line + fe.in.list_from;
    list_up_to(fe, end, 0, src_line_of(fe, start), src_list_of(fe, start));
}

void src_list_from(FeRun& fe, const char* pos) {
    if (!expansion_mode(fe)) return;
    int at = static_cast<int>(pos - fe.src.line);
    if (at >= 0 && at <= text_end(fe) && !fe.src.eof) fe.in.list_from = at;
}

void ls_expansion_flush(FeRun& fe) { src_list_rest(fe, 0, 0); }

void src_list_drop(FeRun& fe) { fe.in.list_from = -1; }

int src_read_line(FeRun& fe) {
    // The line being left is listed unless a macro call that replaces it
    // with its expansion is being read.
    if (expansion_mode(fe) && !mx_active(fe)) src_list_rest(fe, pp_skipping(fe) ? 2 : 0, 0);
    fe.in.list_from = -1;
    if (fe.src.eof || fe.in.stack.empty()) {
        fe.src.eof = true;
        fe.src.line[0] = '\n';
        fe.src.line[1] = '\0';
        fe.src.length = 1;
        fe.src.scan = fe.src.line;
        return -1;
    }
    IncludeEntry* top = &fe.in.stack.back();
    if (!fe.in.segs.empty()) {
        top->line = fe.in.segs.back().line;
        top->list = fe.in.segs.back().list;
    }
    fe.in.segs.clear();
    ++top->line;
    ++top->list;
    std::uint32_t seg_line = top->line;
    fe.in.segs.push_back({0, static_cast<std::uint16_t>(seg_line), top->list});
    int used = 0;
    for (;;) {
        int n = cm_read_line(fe.src.line + used, kLineBufSize - used, top->fp);
        if (n == -1) {
            report_msg(fe, top->file_no, fe.in.segs.back().line, 3020, nullptr);
            fe_stop(4);
        }
        if (n == -2) {
            report_msg(fe, top->file_no, fe.in.segs.back().line, 3008, nullptr);
            fe_stop(4);
        }
        if (n == 0) {
            bool continued = used > 0;
            std::uint16_t last_line = fe.in.segs.back().line;
            int file_no = top->file_no;
            // The file ended: its counts are those before this attempt.
            top->line = fe.in.segs.back().line - 1;
            top->list = fe.in.segs.back().list - 1;
            if (continued) {
                top->line = fe.in.segs.back().line;
                top->list = fe.in.segs.back().list;
            }
            fe.in.segs.clear();
            src_pop_file(fe);
            if (fe.in.stack.empty()) {
                if (continued) report_msg(fe, file_no, last_line, 2407, nullptr);
                fe.src.eof = true;
                fe.src.line[0] = '\n';
                fe.src.line[1] = '\0';
                fe.src.length = 1;
                fe.src.scan = fe.src.line;
                return -1;
            }
            top = &fe.in.stack.back();
            ++top->line;
            ++top->list;
            seg_line = top->line;
            fe.in.segs.push_back({0, static_cast<std::uint16_t>(seg_line), top->list});
            used = 0;
            continue;
        }
        if (seg_line > 0xFFFF) {
            report_msg(fe, top->file_no, 0xFFFF, 3028, nullptr);
            fe_stop(4);
        }
        if ((fe.opt.sho & 0x01) && fe.src.depth == 1)
            ls_line(fe, fe.src.line + used, n, fe.in.segs.back().line, 0, fe.in.segs.back().list);
        if (continues(fe, fe.src.line + used, n)) {
            used += n - 2;
            const SourceSegment& prev = fe.in.segs.back();
            ++seg_line;
            std::uint32_t list = prev.list + ((fe.opt.sho & 0x10) ? 0 : 1);
            fe.in.segs.push_back({used, static_cast<std::uint16_t>(seg_line), list});
            continue;
        }
        used += n;
        break;
    }
    fe.src.length = used;
    lx_trigraphs(fe);
    fe.src.scan = fe.src.line;
    if (expansion_mode(fe)) fe.in.list_from = 0;
    return 0;
}

void src_set_line(FeRun& fe, std::uint32_t next_line) {
    if (fe.in.stack.empty()) return;
    std::uint32_t v = next_line - 1;
    fe.in.stack.back().line = v;
    for (SourceSegment& s : fe.in.segs) s.line = static_cast<std::uint16_t>(v);
}

void src_set_file(FeRun& fe, int number) {
    if (!fe.in.stack.empty()) fe.in.stack.back().file_no = number;
}

namespace {

// Checks the bytes of an illegal-code character inside a comment; returns
// the number of bytes to step over.
int comment_char(FeRun& fe, char* p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (lx_char_kind(fe, c) != 0) return src_char_length(fe, p);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", c);
    if (fe.opt.env == 1) {
        int n = (c == 0x8F) ? 3 : 2;
        for (int i = 1; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) < 0x80) {
                for (int k = 0; k < i; ++k) p[k] = ' ';
                report_msg(fe, src_current_file(fe), src_line_of(fe, p), 2404, hex);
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
        report_msg(fe, src_current_file(fe), src_line_of(fe, p), 2404, hex);
        return 1;
    }
    if (c >= 0xA1 && c <= 0xDF) return 1;
    *p = ' ';
    report_msg(fe, src_current_file(fe), src_line_of(fe, p), 2404, hex);
    return 1;
}

} // namespace

int src_skip_comment(FeRun& fe, char*& p, bool multi_line) {
    // p is just behind the opening "/*".
    int depth = 1;
    int save_mode = fe.src.lexer_mode;
    fe.src.lexer_mode = 2;
    for (;;) {
        if (*p == '\n' || *p == '\0') {
            if (!multi_line) {
                fe.src.lexer_mode = save_mode;
                return -2;
            }
            // The line so far goes to the listing with the numbers of
            // the newline inside the comment.
            if (expansion_mode(fe) && !mx_active(fe) && *p == '\n')
                list_up_to(fe, static_cast<int>(p - fe.src.line) + 1, pp_skipping(fe) ? 2 : 0, src_line_of(fe, p), src_list_of(fe, p));
            if (src_read_line(fe) < 0) {
                report_msg(fe, src_current_file(fe), src_current_line(fe), 2403, nullptr);
                fe.src.lexer_mode = save_mode;
                p = fe.src.line;
                return -1;
            }
            p = fe.src.line;
            continue;
        }
        if (p[0] == '*' && p[1] == '/') {
            p += 2;
            if (fe.opt.cmt == 0) break;
            if (depth == 256) depth = 255;
            if (--depth == 0) break;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            if (fe.opt.cmt == 0) {
                report_msg(fe, src_current_file(fe), src_line_of(fe, p), 1, nullptr);
            } else if (depth < 256) {
                ++depth;
                if (depth == 256) report_msg(fe, src_current_file(fe), src_line_of(fe, p), 2408, nullptr);
            }
            p += 2;
            continue;
        }
        p += comment_char(fe, p);
    }
    fe.src.lexer_mode = save_mode;
    return 0;
}

int src_next_line(FeRun& fe) {
    if (fe.src.eof) return -1;
    if (src_read_line(fe) < 0) return -1;
    char* p = fe.src.line;
    for (;;) {
        while (is_blank(*p)) ++p;
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            if (src_skip_comment(fe, p, true) == -1) {
                fe.src.scan = fe.src.line;
                return fe.src.eof ? -1 : 0;
            }
            continue;
        }
        break;
    }
    if (*p == '#') {
        fe.src.scan = p + 1;
        return 1;
    }
    fe.src.scan = p;
    return 0;
}

// The source and include files still open when a run ends early.
FeSourceInput::~FeSourceInput() {
    for (IncludeEntry& e : stack)
        if (e.fp) std::fclose(e.fp);
}

} // namespace front
