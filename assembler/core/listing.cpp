// The assembler listing: paged source lines of pass 2 with statement number,
// location, code bytes, source line number, mark characters and text; the
// message lines of each statement; and the end lists.
#include "assembler/core/listing.h"
#include "assembler/core/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "assembler/core/cpu.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/symbols.h"
#include "host/host.h"

namespace {

// The code bytes of a statement kept for its listing lines: at most 256, in
// place (a statement's code goes in a few pieces).
class CodeBytes {
public:
    static constexpr std::size_t kCapacity = 256;
    std::size_t size() const { return size_; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    void clear() { size_ = 0; }
    // Adds `n` bytes (as many as there is room for).
    void append(const std::uint8_t* bytes, std::size_t n)
    {
        if (n > kCapacity - size_) n = kCapacity - size_;
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }

private:
    std::uint8_t data_[kCapacity];
    std::size_t size_ = 0;
};

struct Listing {
    std::uint16_t lines = 60;
    std::uint16_t columns = 132;
    std::uint32_t page = 0;
    int page_kind = 0;
    std::uint32_t page_lines = 0;
    bool break_request = false;
    std::string heading;
    std::uint8_t controls[8] = {};     // LIST: 1 ON/OFF .. 7 STR/NOSTR (1 on, 2 off)
    host::OutputFile file;
    bool opened = false;
    // Text not yet written: collected here and written in large pieces.
    static constexpr std::size_t kPendingSize = 64 * 1024 + 512;
    std::unique_ptr<char[]> pending;
    std::size_t pending_used = 0;
    // Per statement.
    CodeBytes code;
    std::uint32_t code_count = 0;
    bool location_fixed = false;
    AsValue location;
    bool suppressed = false;
};

struct Layout {
    int loc_col, loc_digits, code_col, line_col, mark_col, text_col, size_digits;
};

inline Layout layout(AsRun& as)
{
    if (as.cpu.code == CPU_V20XA) return {6, 6, 13, 30, 36, 40, 7};
    if (as.cpu.code == CPU_V480A || as.cpu.code == CPU_V400A) return {6, 8, 15, 32, 38, 42, 9};
    return {8, 4, 13, 30, 36, 40, 5};
}

// A listing line made in place: at most 255 columns are ever written (the
// line width is limited to 255), so a fixed buffer holds any line and no
// storage is taken per line.
class LineBuf {
public:
    static constexpr std::size_t kCapacity = 512;
    static constexpr std::size_t kShort = 64;
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    void clear() { len_ = 0; }
    // Starts the line as `n` blanks.
    void blank(std::size_t n)
    {
        len_ = n < kCapacity ? n : kCapacity;
        // The usual short start is blanked in one fixed-size fill.
        if (len_ <= kShort) std::memset(data_, ' ', kShort);
        else std::memset(data_, ' ', len_);
    }
    char& operator[](std::size_t i) { return data_[i]; }
    char back() const { return data_[len_ - 1]; }
    void pop_back() { --len_; }
    // Grows with `fill` or shrinks, as a string would (never past the
    // capacity).
    void resize(std::size_t n, char fill = ' ')
    {
        if (n > kCapacity) n = kCapacity;
        if (n > len_) std::memset(data_ + len_, fill, n - len_);
        len_ = n;
    }
    // Grows to `n` characters (at most the capacity) without setting the
    // new ones: the caller writes them at once.
    void extend(std::size_t n) { len_ = n < kCapacity ? n : kCapacity; }
    // The line and its line end, for writing.
    std::string_view with_newline()
    {
        data_[len_] = '\n';
        return {data_, len_ + 1};
    }

private:
    char data_[kCapacity + 1];
    std::size_t len_ = 0;
};

// Places `text` at column `col`, filling with blanks up to it.
template <class Line>
void put_at(Line& line, std::size_t col, std::string_view text)
{
    if (line.size() < col + text.size()) line.resize(col + text.size(), ' ');
    if (col < line.size())
        std::memcpy(&line[col], text.data(), std::min(text.size(), line.size() - col));
}

// The same for a line buffer: only the columns up to `col` are blanked,
// those from `col` on are copied over at once.
}  // namespace

struct AsListingPart : Listing {
    // A statement's source file name and listing line, kept between
    // statements so that their storage is reused.
    std::string line_file;
    LineBuf line_out;
};
void AsPartFree::operator()(AsListingPart* p) const { delete p; }
void as_make_part(AsPart<AsListingPart>& p) { p.reset(new AsListingPart); }

namespace {

void put_at(LineBuf& line, std::size_t col, std::string_view text)
{
    std::size_t want = std::min(col + text.size(), LineBuf::kCapacity);
    if (want > line.size()) {
        const std::size_t blank_to = std::min(col, want);
        if (blank_to > line.size()) line.resize(blank_to, ' ');
        line.extend(want);
    }
    if (col < line.size()) std::memcpy(&line[col], text.data(), std::min(text.size(), line.size() - col));
}

template <class Line>
void put_char(Line& line, std::size_t col, char c)
{
    if (line.size() <= col) line.resize(col + 1, ' ');
    if (col < line.size()) line[col] = c;
}

// Formatted numbers without storage of their own.
struct Digits {
    char text[16];
    std::size_t length;
    operator std::string_view() const { return {text, length}; }
};

Digits decimal5(std::uint32_t v)
{
    Digits d;
    as_format_decimal(v % 100000, 5, d.text);
    d.length = 5;
    return d;
}

Digits hex(AsValue v, int digits)
{
    Digits d;
    as_format_hex_value(v, digits, d.text);
    d.length = static_cast<std::size_t>(digits);
    return d;
}

constexpr std::size_t kWriteChunk = 64 * 1024;

void flush_pending(AsRun& as)
{
    if (as.listing->pending_used == 0) return;
    bool ok = as.listing->file.write(as.listing->pending.get(), as.listing->pending_used);
    as.listing->pending_used = 0;
    if (!ok) as_fatal(as, 903);
}

void write_raw(AsRun& as, std::string_view text)
{
    if (!as.listing->opened) {
        std::string name = as.opt.listing_name.empty() ? as_output_name(as, 2) : as.opt.listing_name;
        if (!as.listing->file.open(name, false)) as_fatal(as, 903);
        // The fault path removes the unfinished listing too.
        host::register_scratch(as.listing->file.temp_name());
        as.listing->opened = true;
        as.status.open_files |= OPEN_LISTING;
        as.listing->pending = std::make_unique_for_overwrite<char[]>(Listing::kPendingSize);
        as.listing->pending_used = 0;
    }
    if (text.size() > Listing::kPendingSize - as.listing->pending_used) {
        flush_pending(as);
        if (text.size() > Listing::kPendingSize) {
            if (!as.listing->file.write(text)) as_fatal(as, 903);
            return;
        }
    }
    std::memcpy(as.listing->pending.get() + as.listing->pending_used, text.data(), text.size());
    as.listing->pending_used += text.size();
    if (as.listing->pending_used >= kWriteChunk) flush_pending(as);
}

void header(AsRun& as, int kind)
{
    ++as.listing->page;
    as.listing->page_kind = kind;
    std::size_t width = as.listing->columns > 0 ? as.listing->columns - 1u : 0;
    // The banner line is made in place, the whole header in one string.
    LineBuf line;
    line.blank(width);
    put_at(line, 0, kBanner);
    const std::string& t = as.opt.time_stamp;
    if (t.size() == 12) {
        const char date[8] = {t[2], t[3], '/', t[4], t[5], '/', t[0], t[1]};
        const char time[8] = {t[6], t[7], ':', t[8], t[9], ':', t[10], t[11]};
        put_at(line, 60, std::string_view(date, 8));
        put_at(line, 69, std::string_view(time, 8));
    }
    put_at(line, as.listing->columns - 11u, "PAGE");
    put_at(line, as.listing->columns - 6u, decimal5(as.listing->page));
    line.resize(width, ' ');
    std::string out;
    out.reserve(width + 256);
    out += '\f';
    out.append(&line[0], line.size());
    out += '\n';
    if (kind == 3 || kind == 4) out += '\n';
    if (kind == 1) {
        std::string p = "PROGRAM NAME =";
        if (!as.status.program_name.empty()) put_at(p, 15, as.status.program_name);
        if (!as.listing->heading.empty()) {
            if (p.size() < 48) p.resize(48, ' ');
            else p += ' ';
            p += as.listing->heading;
        }
        out += p;
        out += "\n\n";
        as.listing->page_lines = 0;
    } else if (kind == 3) {
        std::string titles;
        put_at(titles, 0, "NAME");
        put_at(titles, 33, "SECTION  ATTR VALUE");
        put_at(titles, 65, "SEQUENCE");
        out += "*** CROSS REFERENCE LIST\n\n" + titles + "\n\n";
        as.listing->page_lines = 3;
    } else {
        std::string titles;
        put_at(titles, 0, "SECTION");
        put_at(titles, 33, "ATTRIBUTE");
        put_at(titles, 46, "SIZE");
        put_at(titles, 63, "START");
        out += "*** SECTION DATA LIST\n\n" + titles + "\n\n";
        as.listing->page_lines = 3;
    }
    write_raw(as, out);
}

// A suppressed listing item hides the lines that carry its bit.
bool item_hidden(AsRun& as, int item, std::uint8_t control)
{
    std::uint8_t opt = as.opt.show[item];
    if (opt == 1) return false;
    if (opt == 2) return true;
    return control == 2;
}

bool listing_on(AsRun& as)
{
    if (as.opt.listing == 1) return true;
    if (as.opt.listing == 2) return !as.opt.listing_name.empty();
    return as.status.src_list == 1;
}

bool source_lines_on(AsRun& as)
{
    if (as.opt.source == 1) return true;
    if (as.opt.source == 2) return false;
    return as.status.src_source != 2;
}

// Writes the message lines of the statement and reports each message.
void messages(AsRun& as, const LineState& ls, const std::string& file, std::uint32_t line, bool write)
{
    std::vector<std::uint16_t> all(ls.messages.begin(), ls.messages.end());
    for (const PendingMessage& m : as.status.messages) all.push_back(m.number);
    as.status.messages.clear();
    as.status.message_flag = 0;
    bool overflow = all.size() >= 30;
    if (overflow) all.resize(29);
    if (overflow) all.push_back(106);
    for (std::uint16_t n : all) {
        bool warning = n >= 800 && n <= 899;
        char num[4];
        std::snprintf(num, sizeof num, "%03u", static_cast<unsigned>(n % 1000));
        std::string text = std::string(warning ? "  *****WARNING " : "  *****ERROR   ") + num;
        if (text.size() > as.listing->columns) text.resize(as.listing->columns);
        if (warning) ++as.status.warning_count;
        else ++as.status.error_count;
        if (write) as_list_put(as, text, 1);
        as_msg_print(as, n, file, line);
    }
}

// The source text part of a listing line from its column: tabs expanded,
// double-byte characters kept whole, cut at the line width.
template <class Line>
void put_text(AsRun& as, Line& out, std::size_t col, std::string_view text)
{
    std::size_t width = as.listing->columns;
    std::size_t pos = col;
    bool euc = as.opt.double_byte == 2;
    for (std::size_t i = 0; i < text.size() && pos < width;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            std::size_t next = col + ((pos - col) / 8 + 1) * 8;
            while (pos < next && pos < width) put_char(out, pos++, ' ');
            ++i;
            continue;
        }
        std::size_t n = 1;
        if (euc) {
            if (c == 0x8F) n = 3;
            else if (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) n = 2;
        } else if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
            n = 2;
        }
        if (n > 1 && (pos + n > width || i + n > text.size())) {
            put_char(out, pos, ' ');
            break;
        }
        if (n == 1) {
            // A run of single characters is placed at once: characters that
            // are no tab and start no double-byte character, by setting.
            static constexpr auto kSingle = [] {
                std::array<std::array<bool, 256>, 2> t{};
                for (int d = 0; d < 256; ++d) {
                    const auto u = static_cast<std::size_t>(d);
                    t[0][u] = d != '\t' && !((d >= 0x81 && d <= 0x9F) || (d >= 0xE0 && d <= 0xEF));
                    t[1][u] = d != '\t' && !(d == 0x8F || d == 0x8E || (d >= 0xA1 && d <= 0xFE));
                }
                return t;
            }();
            const std::array<bool, 256>& single = kSingle[euc ? 1 : 0];
            // Up to the end of the text or of the line (pos < width here).
            std::size_t limit = std::min(text.size(), i + (width - pos));
            std::size_t j = i + 1;
            // Eight characters at a time while none is a tab or has its top
            // bit set (every other character is single in both codes).
            auto single8 = [&text](std::size_t at) {
                std::uint64_t w;
                std::memcpy(&w, text.data() + at, 8);
                constexpr std::uint64_t kOnes = 0x0101010101010101ull;
                constexpr std::uint64_t kTops = 0x8080808080808080ull;
                const std::uint64_t tabs = w ^ (kOnes * '\t');
                return ((w | ((tabs - kOnes) & ~tabs)) & kTops) == 0;
            };
            while (j + 8 <= limit && single8(j)) j += 8;
            // The last eight characters of the run at once (they overlap
            // those already passed over).
            if (j < limit && j + 8 > limit && limit - i >= 8 && single8(limit - 8)) j = limit;
            while (j < limit && single[static_cast<unsigned char>(text[j])]) ++j;
            n = j - i;
        }
        put_at(out, pos, text.substr(i, n));
        pos += n;
        i += n;
    }
    while (!out.empty() && static_cast<unsigned char>(out.back()) <= 32) out.pop_back();
    if (out.size() > width) out.resize(width);
}

} // namespace

void as_list_reset(AsRun& as)
{
    as.listing->lines = as.opt.lines;
    as.listing->columns = as.opt.columns;
    for (auto& c : as.listing->controls) c = 0;
    as.listing->heading.clear();
    as.listing->break_request = false;
}

namespace {

// Starts a new page when the page kind changes or the page is full; true
// when the line is a page break request (then it is not written).
bool page_for_line(AsRun& as, std::string_view line, int page_kind)
{
    if (as.listing->page_kind != page_kind) header(as, page_kind);
    else if (as.listing->page_lines >= static_cast<std::uint32_t>(as.listing->lines - 3)) header(as, page_kind);
    if (!line.empty() && line[0] == '\f') {
        header(as, 1);
        return true;
    }
    return false;
}

// Writes a line made in a line buffer, as as_list_put does.
void put_line(AsRun& as, LineBuf& line, int page_kind)
{
    if (page_for_line(as, std::string_view(&line[0], line.size()), page_kind)) return;
    write_raw(as, line.with_newline());
    ++as.listing->page_lines;
}

} // namespace

void as_list_put(AsRun& as, const std::string& line, int page_kind)
{
    if (page_for_line(as, line, page_kind)) return;
    write_raw(as, line);
    write_raw(as, "\n");
    ++as.listing->page_lines;
}

void as_list_total_line(AsRun& as, const std::string& line)
{
    if (as_listing_wanted(as) || (as_listing_errors_only(as) &&
                                (as.status.error_count || as.status.warning_count)))
        as_list_put(as, line.size() > as.listing->columns ? line.substr(0, as.listing->columns) : line, 1);
}

void as_list_close(AsRun& as)
{
    if (!as.listing->opened) return;
    as.listing->opened = false;
    as.status.open_files &= static_cast<std::uint8_t>(~OPEN_LISTING);
    bool ok = as.listing->file.write(as.listing->pending.get(), as.listing->pending_used);
    as.listing->pending_used = 0;
    host::unregister_scratch(as.listing->file.temp_name());
    if (!as.listing->file.commit() || !ok) as_fatal(as, 903);
}

void as_list_abandon(AsRun& as)
{
    if (as.listing->opened) as.listing->file.abort();
    as.listing->opened = false;
    as.listing->pending_used = 0;
}

void as_list_set_form(AsRun& as, std::uint16_t lines, std::uint16_t columns)
{
    if (lines) as.listing->lines = lines;
    if (columns) as.listing->columns = columns;
}

void as_list_set_heading(AsRun& as, const std::string& text) { as.listing->heading = text; }

void as_list_new_page(AsRun& as) { as.listing->break_request = true; }

void as_list_space(AsRun& as, int n)
{
    if (!listing_on(as) || !source_lines_on(as)) return;
    int room = static_cast<int>(as.listing->lines) - static_cast<int>(as.listing->page_lines) - 3;
    if (as.listing->page_kind != 1) room = static_cast<int>(as.listing->lines) - 3;
    if (n > room) n = room;
    for (int i = 0; i < n; ++i) as_list_put(as, "", 1);
}

void as_list_control(AsRun& as, int code)
{
    if (code < 1 || code > 14) return;
    as.listing->controls[(code + 1) / 2] = (code % 2) ? 1 : 2;
}

void as_list_suppress_line(AsRun& as) { as.listing->suppressed = true; }

void as_list_set_location(AsRun& as, AsValue location)
{
    as.listing->location_fixed = true;
    as.listing->location = location;
}

void as_list_default_location(AsRun& as, AsValue location)
{
    if (!as.listing->location_fixed) as_list_set_location(as, location);
}

void as_list_bytes(AsRun& as, const std::uint8_t* bytes, std::size_t count)
{
    // At most 256 bytes of a statement are kept and counted.
    as.listing->code.append(bytes, count);
    as.listing->code_count = static_cast<std::uint32_t>(std::min<std::size_t>(as.listing->code_count + count, 256));
}

void as_list_reserved(AsRun& as, AsValue size)
{
    std::uint8_t b[4] = {static_cast<std::uint8_t>(size.lo >> 24), static_cast<std::uint8_t>(size.lo >> 16),
                         static_cast<std::uint8_t>(size.lo >> 8), static_cast<std::uint8_t>(size.lo)};
    if (as_address_size(as) == 2) as_list_bytes(as, b + 2, 2);
    else as_list_bytes(as, b, 4);
}

void as_list_value(AsRun& as, std::uint32_t value)
{
    std::uint8_t b[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                         static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    as.listing->code.clear();
    as.listing->code.append(b, 4);
    as.listing->code_count = 4;
}

namespace {

// Closes a statement's listing: a page break it asked for, and its code
// bytes and location dropped.
void end_statement(AsRun& as)
{
    // A PAGE directive is never listed itself, so the break it asked for is
    // honoured whenever the listing is being written, not only when this
    // statement was.
    if (as.listing->break_request && as.listing->page_lines > 0 && as.listing->page_kind == 1) {
        if (listing_on(as)) as_list_put(as, "\f", 1);
    }
    as.listing->break_request = false;
    as.listing->code.clear();
    as.listing->code_count = 0;
    as.listing->location_fixed = false;
    as.listing->suppressed = false;
}

} // namespace

void as_list_line(AsRun& as, const LineState& ls)
{
    // The mark alone decides the columns: 0x20 the location, 0x10 the code
    // bytes (or the value of an EQU or ASSIGN, which has no location).
    std::uint8_t mark = static_cast<std::uint8_t>(ls.listing_mark | as.status.listing_mark);
    bool has_messages = !ls.messages.empty() || !as.status.messages.empty();

    bool listed;
    if (has_messages) {
        listed = true;
    } else if (!listing_on(as) || (as.opt.listing == 2) || !source_lines_on(as) ||
               as.listing->controls[1] == 2 || (mark & 0x80) || as.listing->suppressed) {
        listed = false;
    } else if ((ls.macro_mark & 0x1F) == 0) {
        listed = true;
    } else {
        std::uint8_t f = ls.macro_mark;
        listed = !((f & 0x01 && item_hidden(as, SHOW_CONDITIONALS, as.listing->controls[3])) ||
                   (f & 0x02 && item_hidden(as, SHOW_CALLS, as.listing->controls[5])) ||
                   (f & 0x04 && item_hidden(as, SHOW_DEFINITIONS, as.listing->controls[4])) ||
                   (f & 0x08 && item_hidden(as, SHOW_EXPANSIONS, as.listing->controls[6])) ||
                   (f & 0x10 && item_hidden(as, SHOW_STRUCTURED, as.listing->controls[7])));
    }
    bool write = listed && listing_on(as);
    if (!write && !has_messages) {
        // Nothing of the statement is written: its source lines are only
        // passed over, so that the next statement's are read in place.
        for (std::uint32_t k = 0; k < ls.physical_lines; ++k) {
            bool from_file = false;
            std::uint32_t line_no = 0;
            as_list_source_line(as, nullptr, ls, from_file, line_no, nullptr);
        }
        as.status.message_flag = 0;
        end_statement(as);
        return;
    }
    AsValue loc = as.listing->location_fixed ? as.listing->location : as.sect.loc;
    if (as.opt.optimize && as.sect.current) loc = as_final_location(as, as.sect.current, loc);
    const Layout lay = write ? layout(as) : Layout{};

    std::size_t byte_at = 0;
    std::uint32_t remaining = as.listing->code_count;
    std::uint32_t first_line = 0;
    std::string& file = as.listing->line_file;
    std::string_view text;
    LineBuf& out = as.listing->line_out;
    file.clear();
    for (std::uint32_t k = 0; k < ls.physical_lines; ++k) {
        bool from_file = false;
        std::uint32_t line_no = 0;
        as_list_source_line(as, write ? &text : nullptr, ls, from_file, line_no, has_messages ? &file : nullptr);
        if (k == 0) first_line = from_file ? line_no : 0;
        if (!write) continue;
        // Every column before the text is made in place on a blank start;
        // the blanks that no text follows are trimmed with the text's own.
        out.blank(static_cast<std::size_t>(lay.text_col));
        as_format_decimal(as.status.stmt_lines % 100000, 5, &out[0]);
        if (!(mark & 0x10)) {
            if (mark & 0x20) {
                as_format_hex_value(loc, lay.loc_digits, &out[static_cast<std::size_t>(lay.loc_col)]);
                mark &= static_cast<std::uint8_t>(~0x20);
            }
        } else if (remaining > 0) {
            if (mark & 0x20) as_format_hex_value(loc, lay.loc_digits, &out[static_cast<std::size_t>(lay.loc_col)]);
            std::uint32_t n = remaining > 8 ? 8 : remaining;
            std::size_t shown = std::min<std::size_t>(n, as.listing->code.size() - byte_at);
            as_format_hex_bytes(&as.listing->code[byte_at], shown, &out[static_cast<std::size_t>(lay.code_col)]);
            byte_at += shown;
            remaining -= n;
            loc = AsValue::of(loc.s64() + n);
        }
        if (from_file) as_format_decimal(line_no % 100000, 5, &out[static_cast<std::size_t>(lay.line_col)]);
        std::size_t mc = static_cast<std::size_t>(lay.mark_col);
        if (ls.iter_mark) out[mc] = static_cast<char>(ls.iter_mark);
        if (ls.include_mark >> 8) out[mc + 1] = static_cast<char>(ls.include_mark >> 8);
        if (ls.include_mark & 0xFF) out[mc + 2] = static_cast<char>(ls.include_mark & 0xFF);
        put_text(as, out, static_cast<std::size_t>(lay.text_col) + ls.indent, text);
        if (out.size() > as.listing->columns) out.resize(as.listing->columns);
        put_line(as, out, 1);
    }
    // Continuation lines for the code bytes left.
    bool hide_rest = ls.stmt_kind == STMT_DIRECTIVE && item_hidden(as, SHOW_CODE, as.listing->controls[2]);
    while (write && remaining > 0 && (mark & 0x10) && !hide_rest) {
        out.clear();
        if (mark & 0x20) put_at(out, static_cast<std::size_t>(lay.loc_col), hex(loc, lay.loc_digits));
        std::uint32_t n = remaining > 8 ? 8 : remaining;
        char bytes[17];
        std::size_t len = 0;
        for (std::uint32_t i = 0; i < n && byte_at < as.listing->code.size(); ++i, len += 2)
            as_format_hex_bytes(&as.listing->code[byte_at++], 1, bytes + len);
        put_at(out, static_cast<std::size_t>(lay.code_col), std::string_view(bytes, len));
        remaining -= n;
        loc = AsValue::of(loc.s64() + n);
        put_line(as, out, 1);
    }
    if (!ls.messages.empty() || !as.status.messages.empty())
        messages(as, ls, file, first_line, write);
    else
        as.status.message_flag = 0;
    end_statement(as);
}

void as_list_xref(AsRun& as)
{
    std::vector<SymbolNode*> syms = as_sym_alphabetical(as);
    Layout lay = layout(as);
    (void)lay;
    bool any = false;
    std::size_t per_line = (as.listing->columns - 57u) / 6u;
    if (per_line == 0) per_line = 1;
    // (The width is at most 255 columns; the bound keeps every field inside
    // the line buffer whatever the width.)
    per_line = std::min<std::size_t>(per_line, (LineBuf::kCapacity - 57) / 6);
    // Every line starts blank up to the references, which are added six
    // columns at a time; the fields are made in place and the blanks after
    // the last one trimmed.
    LineBuf line;   // one per symbol
    std::size_t end = 0;   // the column after the last field made
    auto trim = [&line, &end] {
        line.resize(end);
        while (!line.empty() && line.back() == ' ') line.pop_back();
    };
    for (SymbolNode* s : syms) {
        if (s->flags & (SYM_GENERATED | SYM_BIT)) continue;
        any = true;
        line.blank(57);
        std::memcpy(&line[0], s->name.data(), std::min<std::size_t>(s->name.size(), 32));
        if (s->section) {
            std::string_view sn = s->section->name ? std::string_view(s->section->name->name)
                                                   : std::string_view(s->section->name_text);
            if (sn.empty()) sn = "P";
            std::memcpy(&line[33], sn.data(), std::min<std::size_t>(sn.size(), 8));
        }
        const char* attr = "    ";
        std::uint32_t f = s->flags;
        if (f & SYM_MULTIPLE) attr = "MDEF";
        else if (f & SYM_EXPORTED) attr = "EXPT";
        else if (f & SYM_IMPORTED) attr = "IMPT";
        else if (f & SYM_REG_ALIAS) attr = "REG ";
        else if (f & SYM_ASSIGN) attr = "ASGN";
        else if (f & SYM_SECTION) attr = "SCT ";
        else if (f & SYM_EQU) attr = "EQU ";
        else if (!(f & SYM_DEFINED)) attr = "UDEF";
        std::memcpy(&line[42], attr, 4);
        end = 46;
        AsValue v = as_final_symbol_value(as, s);
        if (!(f & SYM_REG_ALIAS)) {
            as_format_hex_value(AsValue{0, v.lo}, 8, &line[47]);
            end = 55;
        }
        std::size_t n = 0;
        for (std::uint32_t e : s->xref) {
            if (n == per_line) {
                trim();
                put_line(as, line, 3);
                line.blank(57);
                n = 0;
            }
            const std::size_t col = 57 + 6 * n;
            line.extend(col + 6);   // every column up to it is set
            as_format_decimal((e & 0x7FFFFFFF) % 100000, 5, &line[col]);
            line[col + 5] = (e & 0x80000000u) ? '*' : ' ';
            end = col + 6;
            ++n;
        }
        trim();
        if (line.size() > as.listing->columns) line.resize(as.listing->columns);
        put_line(as, line, 3);
    }
    if (!any) as_list_put(as, " * NONE USE SYMBOL *", 3);
}

void as_list_sections(AsRun& as)
{
    Layout lay = layout(as);
    for (SectionRec* s : as.sect.list) {
        std::string line;
        std::string name = s->name ? s->name->name : s->name_text;
        if (name.empty()) name.assign(1, 'P');
        put_at(line, 0, name);
        put_at(line, 33, s->absolute() ? "ABS" : "REL");
        static constexpr const char* kinds[] = {"-CODE  ", "-DATA  ", "-STACK ", "-DUMMY ", "-COMMON"};
        std::uint32_t k = s->kind();
        put_at(line, 36, k < 5 ? kinds[k] : "-CODE  ");
        AsValue end = as_section_final_end(as, s);
        AsValue size = s->absolute() ? AsValue::of(end.s64() - s->start.s64()) : end;
        put_at(line, 45, hex(size, lay.size_digits));
        if (s->absolute()) put_at(line, 63, hex(s->start, lay.loc_digits));
        as_list_put(as, line, 4);
    }
}

