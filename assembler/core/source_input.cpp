// Source input: the chain of source files and the include files, character
// scrubbing, and the pass-2 re-read of the source for the listing.
#include "assembler/core/asm.h"
#include "assembler/core/run.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "assembler/core/object_writer.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"
#include "host/host.h"
#include "host/line_reader.h"

namespace {

// The source chain's files are read in pieces of this size (once in each
// pass); include files through the C library's own buffer.
constexpr std::size_t kSourceBuffer = 64 * 1024;

// Opens a file of the source chain, read through `buffer`.
std::FILE* open_source(const std::string& name, std::vector<char>& buffer)
{
    if (buffer.empty()) buffer.resize(kSourceBuffer);
    return host::open_read_buffered(name, buffer.data(), buffer.size());
}

// Reads one line of at most 256 characters into `buf` (room for 256) and
// its length into `len`. Returns false at the end of the file; `cut` is set
// when 256 characters came without a line end (the rest of the physical
// line stays in the file).
bool read_physical(std::FILE* f, char* buf, std::size_t& len, bool& cut)
{
    cut = false;
    int stop = 0;
    std::size_t n = host::read_to_line_end(f, buf, 256, stop);
    if (stop == '\n') {
        if (n > 0 && buf[n - 1] == '\r') --n;
        len = n;
        return true;
    }
    if (stop == 0) {
        // 256 characters without a line end. A CR that turns out to stand
        // before the line end is no text.
        int next = getc_unlocked(f);
        if (next == '\n') {
            if (buf[n - 1] == '\r') --n;
            len = n;
            return true;
        }
        if (next != EOF) std::ungetc(next, f);
        else if (buf[n - 1] == '\r') --n;
        len = n;
        if (next == EOF) return true;
        cut = true;
        return true;
    }
    if (n == 0) return false;
    // The last line of a file without a line end; a Ctrl-Z ends the file.
    if (buf[n - 1] == '\x1A') --n;
    if (n > 0 && buf[n - 1] == '\r') --n;
    len = n;
    return n > 0;
}

// Puts a physical line into the statement buffer, at most 255 characters.
void put_line(AsRun& as, const char* text, std::size_t n)
{
    if (n > 255) n = 255;
    std::memcpy(as.line, text, n);
    as.line[n] = '\0';
}

// True when every one of the `n` characters is printable (blank to "~"):
// such a line has nothing that the scrub would change. Eight characters
// are looked at a time.
bool printable_only(const char* text, std::size_t n)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kTops = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        const std::uint64_t del = w ^ (kOnes * 0x7F);
        // A byte with its top bit set, below a blank, or DEL.
        if ((w | ((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kTops) return false;
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c > 126) return false;
    }
    return true;
}

// Finishes a physical line read in pass 1: the over-long rule and scrubbing
// (a cut line keeps 255 characters: the 256th is dropped).
void finish_line(AsRun& as, const char* text, std::size_t n, bool cut)
{
    if (cut) as_msg_at_line(as, 837);
    put_line(as, text, n);
    if (!printable_only(as.line, n > 255 ? 255 : n) && as_scrub_line(as.line, as.opt.double_byte))
        as_msg_at_line(as, 838);
}

} // namespace

std::uint16_t as_new_file_number(AsRun& as, const std::string& name)
{
    std::uint16_t n = as.src.files_opened++;
    if (as.src.file_names.size() <= n) as.src.file_names.resize(n + 1u);
    as.src.file_names[n] = name;
    return n;
}

namespace {

bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

} // namespace

// Statement position of the line just read: a LINE position, else the
// innermost file and its line.
static void set_statement_position(AsRun& as)
{
    std::uint16_t file = 0;
    std::uint32_t line = 0;
    if (as_position_line(as, file, line)) {
        as.src.stmt_file = file;
        as.src.stmt_source_line = line;
    } else if (as.inc.depth > 0) {
        const IncludeLevel& lv = as.inc.levels[as.inc.depth];
        as.src.stmt_file = lv.file_number;
        as.src.stmt_source_line = lv.line_number;
    } else {
        as.src.stmt_file = as.src.file_number;
        as.src.stmt_source_line = as.src.line_number;
    }
}

int as_read_source_line(AsRun& as)
{
    while (true) {
        if (!as.src.file && as.inc.depth == 0) {
            if (as.src.chain_index >= as.opt.sources.size()) {
                std::strcpy(as.line, " .END ;");
                as.status.end_flags |= 0x80;
                as.src.line_kind = 0;
                set_statement_position(as);
                return 0;
            }
            as.src.name = as.opt.sources[as.src.chain_index];
            as.src.file = open_source(as.src.name, as.src.buffer);
            if (!as.src.file) as_fatal(as, 901);
            as.status.open_files |= OPEN_SOURCE;
            as.src.file_number = as_new_file_number(as, as.src.name);
            as.src.line_number = 0;
            as_list_include_mark(as, 1);
        }
        InputFrame* frame = as.pp->input.top;
        bool already_taken = frame && frame->end_pending == 1;
        char text[256];
        std::size_t len = 0;
        bool cut = false;
        bool got = false;
        if (!already_taken) {
            std::FILE* f = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].file : as.src.file;
            got = read_physical(f, text, len, cut);
            if (!got && std::ferror(f)) as_fatal(as, 901);
        }
        if (got) {
            if (as.inc.depth > 0) ++as.inc.levels[as.inc.depth].line_number;
            else ++as.src.line_number;
            finish_line(as, text, len, cut);
            as.src.line_kind = 0;
            set_statement_position(as);
            return 0;
        }
        // End of the file: a preprocessor line that still waits for its
        // line state is finished first, with an empty line.
        as.line[0] = '\0';
        if (!already_taken && as.scanner.control_pending && as.status.assembling == 1) {
            pp_set_end_pending(as.pp->input);
            as.src.line_kind = 0;
            set_statement_position(as);
            return 0;
        }
        if (frame) frame->end_pending = 0;
        // A line entry that runs to the end of its file ends with it.
        if (as.status.pass == 1) as_obj_line_end(as, true);
        if (as.inc.depth > 0) {
            as_include_ended(as);
            IncludeLevel& lv = as.inc.levels[as.inc.depth];
            if (pp_include_pop(as, lv.file) != 0) as_fatal(as, 901);
            lv.file = nullptr;
            --as.inc.depth;
            pp_frame_pop(as.pp->input);
            as_list_include_mark(as, 0);
            return -1;
        }
        if (std::fclose(as.src.file) != 0) {
            as.src.file = nullptr;
            as_fatal(as, 901);
        }
        as.src.file = nullptr;
        as.status.open_files &= static_cast<std::uint8_t>(~OPEN_SOURCE);
        ++as.src.chain_index;
    }
}

std::FILE* pp_include_push(AsRun& as, const std::string& name)
{
    if (as.inc.levels.size() < static_cast<std::size_t>(as.inc.depth) + 2)
        as.inc.levels.resize(as.inc.depth + 2u);
    if (as.inc.depth > 0) {
        IncludeLevel& cur = as.inc.levels[as.inc.depth];
        long pos = std::ftell(cur.file);
        if (pos <= 0) as_fatal(as, 901);
        cur.position = pos;
        if (std::fclose(cur.file) != 0) {
            cur.file = nullptr;
            as_fatal(as, 901);
        }
        cur.file = nullptr;
    }
    std::FILE* f = host::open_read(name);
    if (!f && as.inc.depth > 0) {
        // Reopen the outer include so that reading can go on there.
        IncludeLevel& cur = as.inc.levels[as.inc.depth];
        cur.file = host::open_read(cur.name);
        if (!cur.file || std::fseek(cur.file, cur.position, SEEK_SET) != 0) as_fatal(as, 901);
    }
    return f;
}

int pp_include_pop(AsRun& as, std::FILE* handle)
{
    if (as.inc.depth > 1) {
        IncludeLevel& outer = as.inc.levels[as.inc.depth - 1];
        outer.file = host::open_read(outer.name);
        if (!outer.file || std::fseek(outer.file, outer.position, SEEK_SET) != 0) as_fatal(as, 901);
    }
    if (!handle) return 0;
    return std::fclose(handle) == 0 ? 0 : -1;
}

bool as_include_open(AsRun& as, const std::string& name)
{
    std::FILE* f = pp_include_push(as, name);
    if (!f) return false;
    ++as.inc.depth;
    IncludeLevel& lv = as.inc.levels[as.inc.depth];
    lv.file = f;
    lv.name = name;
    lv.position = 0;
    lv.line_number = 0;
    if (as.status.pass == 1) lv.file_number = as_new_file_number(as, name);
    if (as.status.pass == 1) {
        as_obj_line_end(as, true);
        // Pass 2 opens the same file again when it replays this record.
        as.dir_buf.assign(1, 54);
        as_stmt_put_directive(as, REC_DIRECTIVE);
        as.inc.pass1_names.push_back(name);
        pp_frame_push(as.pp->input, PP_FRAME_SOURCE);
        as_list_include_mark(as, 2);
    }
    return true;
}

namespace {

// Bytes the scrub passes over without a look: tab and the printable
// characters other than '"' and ';'.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c == '\t' || (c >= 32 && c <= 126);
    t['"'] = false;
    t[';'] = false;
    return t;
}();

} // namespace

int as_scrub_line(char* line, int setting)
{
    int result = 0;
    bool in_string = false;
    bool in_comment = false;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(line);; ++p) {
        // Runs of plain bytes first; the terminating zero is not plain.
        while (kPlainByte[*p]) ++p;
        unsigned char c = *p;
        if (c == 0) break;
        if (c == '\n') {
            *p = 0;
            break;
        }
        if (c == '\t' || (c >= 32 && c <= 126)) {
            if (!in_comment) {
                if (c == '"') in_string = !in_string;
                else if (c == ';' && !in_string) in_comment = true;
            }
            continue;
        }
        int len = 0;   // length of a well-formed double-byte character
        int bad = 1;   // bytes to blank when malformed
        if (setting == 2) {
            if ((c == 0x8E || euc_byte(c)) && p[1]) {
                if (euc_byte(p[1])) len = 2;
                else bad = 2;
            } else if (c == 0x8F && p[1]) {
                if (euc_byte(p[1]) && p[2] && euc_byte(p[2])) len = 3;
                else bad = (p[2] && euc_byte(p[1])) ? 3 : 2;
            }
        } else {
            if (c >= 0xA0 && c <= 0xDF) {
                len = 1;
            } else if (sjis_lead(c) && p[1]) {
                if (sjis_trail(p[1])) len = 2;
                else bad = 2;
            }
        }
        if (len > 0) {
            bool allowed = in_comment || (in_string && setting != 1);
            if (!allowed) result = 1;
            p += len - 1;
            continue;
        }
        for (int i = 0; i < bad && p[i]; ++i) p[i] = ' ';
        p += bad - 1;
    }
    return result;
}

// ---------------------------------------------------------------- pass 2

namespace {

struct Pass2Source {
    std::size_t chain_index = 0;
    std::FILE* file = nullptr;
    std::string name;
    std::vector<char> buffer;   // what `file` reads through
    std::uint32_t line_number = 0;
};

} // namespace

struct AsPass2Part : Pass2Source {};
void AsPartFree::operator()(AsPass2Part* p) const { delete p; }
void as_make_part(AsPart<AsPass2Part>& p) { p.reset(new AsPass2Part); }

void as_list_source_reset(AsRun& as)
{
    if (as.pass2->file) std::fclose(as.pass2->file);
    as_make_part(as.pass2);
    for (std::size_t d = 1; d < as.inc.levels.size(); ++d) {
        if (as.inc.levels[d].file) std::fclose(as.inc.levels[d].file);
        as.inc.levels[d] = IncludeLevel{};
    }
    as.inc.depth = 0;
    as.inc.pass2_next = 0;
    as.inc.pass2_pending = false;
    as_position_walk_reset(as);
}

void as_close_inputs(AsRun& as, std::FILE*& source)
{
    while (as.inc.depth > 0) {
        IncludeLevel& lv = as.inc.levels[as.inc.depth];
        if (lv.file && std::fclose(lv.file) != 0) {
            lv.file = nullptr;
            as_fatal(as, 901);
        }
        lv.file = nullptr;
        --as.inc.depth;
    }
    if (source) {
        std::FILE* f = source;
        source = nullptr;
        if (std::fclose(f) != 0) as_fatal(as, 901);
    }
}

void as_list_source_close(AsRun& as) { as_close_inputs(as, as.pass2->file); }

void as_list_source_line(AsRun& as, std::string_view* out, const LineState& ls, bool& from_file,
                         std::uint32_t& line_no, std::string* file)
{
    from_file = false;
    line_no = 0;
    ++as.status.stmt_lines;
    if (ls.line_kind == 1) {
        while (as.inc.depth > ls.include_depth) {
            IncludeLevel& lv = as.inc.levels[as.inc.depth];
            if (pp_include_pop(as, lv.file) != 0) as_fatal(as, 901);
            lv.file = nullptr;
            --as.inc.depth;
            as_list_include_walk(as, 0);
        }
        as_next_saved_line(as, out);
        if (file) *file = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].name : as.pass2->name;
        return;
    }
    while (true) {
        if (!as.pass2->file && as.inc.depth == 0) {
            if (as.pass2->chain_index >= as.opt.sources.size()) {
                if (out) *out = " .END ;";
                if (file) *file = as.pass2->name;
                return;
            }
            as.pass2->name = as.opt.sources[as.pass2->chain_index];
            as.pass2->file = open_source(as.pass2->name, as.pass2->buffer);
            if (!as.pass2->file) as_fatal(as, 901);
            as.pass2->line_number = 0;
            as_list_include_walk(as, 1);
        }
        std::FILE* f = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].file : as.pass2->file;
        // A line whose text is wanted is read straight into the line buffer.
        char text[256];
        std::size_t len = 0;
        bool cut = false;
        if (read_physical(f, out ? as.line : text, len, cut)) {
            std::uint32_t* counter = as.inc.depth > 0 ? &as.inc.levels[as.inc.depth].line_number
                                                     : &as.pass2->line_number;
            ++*counter;
            if (out) {
                const std::size_t n = len > 255 ? 255 : len;
                as.line[n] = '\0';
                if (printable_only(as.line, n)) {
                    *out = std::string_view(as.line, n);
                } else {
                    as_scrub_line(as.line, as.opt.double_byte);
                    *out = std::string_view(as.line);
                }
            }
            from_file = true;
            line_no = *counter;
            if (file) *file = as.inc.depth > 0 ? as.inc.levels[as.inc.depth].name : as.pass2->name;
            std::uint16_t lf = 0;
            std::uint32_t ll = 0;
            if (as_position_line(as, lf, ll)) {
                line_no = ll;
                if (file && lf < as.src.file_names.size()) *file = as.src.file_names[lf];
            }
            if (as.inc.pass2_pending) {
                as.inc.pass2_pending = false;
                if (as.inc.pass2_next < as.inc.pass1_names.size()) {
                    const std::string& name = as.inc.pass1_names[as.inc.pass2_next++];
                    if (!as_include_open(as, name)) as_fatal(as, 901);
                    as_list_include_walk(as, 2);
                }
            }
            return;
        }
        if (std::ferror(f)) as_fatal(as, 901);
        if (as.inc.depth > 0) {
            IncludeLevel& lv = as.inc.levels[as.inc.depth];
            if (pp_include_pop(as, lv.file) != 0) as_fatal(as, 901);
            lv.file = nullptr;
            --as.inc.depth;
            as_list_include_walk(as, 0);
            continue;
        }
        std::FILE* done = as.pass2->file;
        as.pass2->file = nullptr;
        if (std::fclose(done) != 0) as_fatal(as, 901);
        ++as.pass2->chain_index;
    }
}
