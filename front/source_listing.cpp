// The source listing: listed lines collected from their pieces, cut into
// rows of the listing width behind a 27-column prefix, paged by the page
// length with the first-page heading and the column ruler; or, in .PRF
// mode, each row written behind an 8-byte record header.
#include "front/listing.h"

#include "front/front.h"

#include "front/il.h"
#include "front/run.h"

namespace front {

namespace {

constexpr const char* kRuler =
    "  Seq File        Line Pi 0----+----1----+----2----+----3----+----4----+----5----+----6----+----7----+----8----+----9----+----0----+";

constexpr std::size_t kPendingLimit = 4097;   // bytes of one listed line, newline included

// Listing width: 0 means no limit. A width that leaves too little room
// behind the 27-column prefix for a character of up to three bytes (1 to
// 29, or below 0) is taken as 30, so that every row makes progress.
int width(FeRun& fe) {
    int w = fe.ctl ? fe.ctl->WID : 132;
    return (w < 0 || (w > 0 && w < 30)) ? 30 : w;
}
int page_length(FeRun& fe) { return fe.ctl ? fe.ctl->LEN : 0; }
bool euc(FeRun& fe) { return fe.opt.env == 1; }

[[noreturn]] void write_failed(FeRun& fe) {
    cm_error(fe.ctl ? fe.ctl->source.c_str() : nullptr, 0, 3303, nullptr);
    C_STOP(4);
}

void out(FeRun& fe, const std::string& s) {
    if (!fe.listing.file || cm_fwrite(fe.listing.file, s.data(), static_cast<long>(s.size())) != static_cast<long>(s.size()))
        write_failed(fe);
}

std::string file_column(FeRun& fe) {
    const char* name = src_file_name(fe, src_current_file(fe));
    std::string base;
    cm_base_name(base, name ? name : "");
    // A name without a base part (only `#line` can give one, as "" or
    // "dir/") shows a blank column rather than stopping the compilation.
    if (base.size() > 10) base = base.substr(0, host_cut10(base));
    base.resize(10, ' ');
    return base;
}

int tab_width(int c) { return 8 - ((c - 27) % 8); }

void new_page(FeRun& fe);

void finish_page(FeRun& fe) {
    if (fe.listing.prf || fe.listing.page == 0 || page_length(fe) == 0) return;
    while (fe.listing.counter <= page_length(fe)) {
        out(fe, "\n");
        ++fe.listing.counter;
    }
}

void new_page(FeRun& fe) {
    if (fe.listing.page > 0) finish_page(fe);
    fe.listing.counter = 1;
    ++fe.listing.page;
    std::string h;
    cm_page_header(h, fe.listing.page);
    if (h.size() > 133) {
        cm_error(fe.ctl ? fe.ctl->source.c_str() : nullptr, 0, 4428, nullptr);
        C_STOP(5);
    }
    out(fe, h);
    out(fe, "\n");
    fe.listing.counter += 2;
    if (fe.listing.page == 1) {
        out(fe, "************ SOURCE LISTING ************\n\n");
        fe.listing.counter += 2;
        std::string name = fe.ctl ? fe.ctl->source : std::string();
        int w = width(fe);
        if (w == 0) {
            out(fe, "FILE NAME: " + name + "\n");
            ++fe.listing.counter;
        } else {
            std::size_t piece = static_cast<std::size_t>(w > 11 ? w - 11 : 1);
            std::size_t at = 0;
            bool first = true;
            do {
                out(fe, (first ? std::string("FILE NAME: ") : std::string(11, ' ')) + name.substr(at, piece) + "\n");
                ++fe.listing.counter;
                at += piece;
                first = false;
            } while (at < name.size());
        }
        out(fe, "\n");
        ++fe.listing.counter;
    }
    int w = width(fe);
    std::string ruler = kRuler;
    if (w != 0 && w < 132) ruler.resize(static_cast<std::size_t>(w));
    out(fe, ruler + "\n");
    ++fe.listing.counter;
}

// Lays out one row of text from position `i`; returns the row's text part
// and advances i and the owed blanks.
std::string row_text(FeRun& fe, const std::string& text, std::size_t& i, int& owed, int start_col) {
    std::string r;
    int c = start_col;
    int w = width(fe);
    if (owed) {
        r.append(static_cast<std::size_t>(owed), ' ');
        c += owed;
        owed = 0;
    }
    int euc_left = 0;
    while (i < text.size()) {
        if (w != 0 && c >= w) break;
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (euc_left > 0) {
            if (b < 0x80) euc_left = 0;
            else {
                r += text[i++];
                ++c;
                --euc_left;
                continue;
            }
        }
        if (!euc(fe) && ((b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFE))) {
            if (w != 0 && c + 2 > w) break;
            r += text[i++];
            if (i < text.size()) r += text[i++];
            c += 2;
            continue;
        }
        if (b == '\t') {
            int t = tab_width(c);
            int n = t;
            if (w != 0 && w - c < n) n = w - c;
            r.append(static_cast<std::size_t>(n), ' ');
            owed = t - n;
            c += n;
            ++i;
            continue;
        }
        if (b == 0x0B || b == 0x0C) {
            r += ' ';
            ++c;
            ++i;
            continue;
        }
        if (euc(fe) && b >= 0x80) {
            int len = b == 0x8F ? 3 : 2;
            if (w != 0 && c + len > w) break;
            r += text[i++];
            ++c;
            euc_left = len - 1;
            continue;
        }
        r += text[i++];
        ++c;
    }
    return r;
}

void write_line(FeRun& fe, std::uint32_t list) {
    std::string text = fe.listing.pending.substr(0, fe.listing.pending.size() - 1);   // the newline is no text
    std::size_t i = 0;
    int owed = 0;
    bool first = true;
    do {
        std::string prefix;
        if (first) {
            char num[8];
            std::snprintf(num, sizeof num, "%5u", static_cast<unsigned>(list % 100000));
            prefix = num;
            prefix += ' ';
            prefix += file_column(fe);
            char ln[8];
            std::snprintf(ln, sizeof ln, "%6u", static_cast<unsigned>(fe.listing.line));
            prefix += ln;
            prefix += fe.listing.mark == 1 ? "  E  " : fe.listing.mark == 2 ? " X   " : "     ";
        } else {
            prefix = std::string(26, ' ') + "+";
        }
        std::string row = prefix + row_text(fe, text, i, owed, 27) + "\n";
        if (fe.listing.prf) {
            bufwrt_be(fe.listing.records, static_cast<std::uint16_t>(src_current_file(fe)), 2);
            bufwrt_be(fe.listing.records, list, 4);
            bufwrt_be(fe.listing.records, static_cast<std::uint32_t>(row.size()), 2);
            buflsh(fe.listing.records);
        } else if (fe.listing.page == 0 || (page_length(fe) != 0 && fe.listing.counter > page_length(fe))) {
            new_page(fe);
        }
        out(fe, row);
        ++fe.listing.counter;
        first = false;
        if (width(fe) == 0) break;
    } while (i < text.size());
}

} // namespace

std::size_t host_cut10(const std::string& s) {
    std::size_t n = 10;
    // A UTF-8 sequence is never split.
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

void ls_open(FeRun& fe, std::FILE* fp, bool prf) {
    fe.listing.file = fp;
    fe.listing.prf = prf;
    fe.listing.records.fp = fp;
    fe.listing.records.fill = 0;
    fe.listing.pending.clear();
    fe.listing.line = 0;
    fe.listing.mark = 0;
    fe.listing.page = 0;
    fe.listing.counter = 0;
}

void ls_line(FeRun& fe, const char* text, int length, std::uint16_t line, int mark, std::uint32_t list) {
    if (!fe.listing.file) return;
    if (mark > 0) fe.listing.mark = mark;
    if (fe.listing.line == 0) fe.listing.line = line;
    if (length <= 0) return;
    bool too_long = false;
    for (int k = 0; k < length; ++k) {
        if (fe.listing.pending.size() >= kPendingLimit) {
            cm_error(src_file_name(fe, src_current_file(fe)), fe.listing.line, 3008, nullptr);
            fe.listing.pending.back() = '\n';
            too_long = true;
            break;
        }
        fe.listing.pending += text[k];
    }
    if (!fe.listing.pending.empty() && fe.listing.pending.back() == '\n') {
        if (fe.ctl && fe.ctl->LIS == 1) write_line(fe, list);
        fe.listing.pending.clear();
        fe.listing.mark = 0;
        fe.listing.line = 0;
    }
    if (too_long) {
        // Nothing more of this line is handed over, not even by the stop.
        src_list_drop(fe);
        C_STOP(4);
    }
}

void ls_finish(FeRun& fe) {
    if (!fe.listing.file) return;
    finish_page(fe);
    // Rows wait in the file's buffer: a listing that could not be written
    // whole is reported here rather than lost when the file is closed.
    if (std::fflush(fe.listing.file) != 0) write_failed(fe);
}

} // namespace front
