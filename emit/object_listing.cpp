// The pages of the object listing: the library's page header on every page,
// the banner and the source file's name on the first, the column heading
// on every page of a program that has code, and the page of an empty
// program. Every listing line the pass writes passes the page check first.
#include "emit/emit.h"

#include <cstdio>

namespace emit {

namespace {

constexpr const char* banner = "************ OBJECT LISTING ************";
constexpr const char* column_heading = "SCT OFFSET CODE       C LABEL"
                                       "     INSTRUCTION OPERAND    COMMENT";
constexpr const char* empty_program = "Object program is empty.";

void put_line(em_run& r, const std::string& text) {
    std::FILE* fp = r.files[em_row_listing].fp;
    std::string line = text + "\n";
    if (!fp || std::fwrite(line.data(), 1, line.size(), fp) != line.size()) em_fatal(r, 3303);
    ++r.listing_lines;
}

// The width the file name wraps at: none for WID 0, else the listing
// line's width.
int name_width(const em_run& r) { return r.ctl->WID == 0 ? 0 : em_listing_size(r.ctl->WID) - 2; }

}  // namespace

void em_object_listing(em_run& r) {
    em_file_row& f = r.files[em_row_listing];
    if (!f.open || f.ended || !f.fp) return;
    bool first = r.listing_page == 0;
    ++r.listing_page;
    std::string header;
    cm_page_header(header, r.listing_page);
    r.listing_lines = 0;
    put_line(r, header.substr(0, header.size() - 1));
    r.listing_lines = 1;
    if (first) {
        put_line(r, "");
        put_line(r, banner);
        put_line(r, "");
        if (r.out.has_code) {
            for (const std::string& l : cm_file_name_lines(r.ctl->source, name_width(r))) put_line(r, l);
        } else {
            em_list_source(r, -1);
            put_line(r, empty_program);
            em_listing_finish_page(r);
        }
    }
    if (r.out.has_code) {
        put_line(r, "");
        put_line(r, column_heading);
        put_line(r, "");
    }
}

void em_listing_line_check(em_run& r) {
    // A page that has been filled (its count back at 0) is finished too.
    bool full = r.ctl->LEN > 0 && (r.listing_lines >= r.ctl->LEN || r.listing_lines == 0);
    if (r.listing_page == 0 || full) em_object_listing(r);
}

}  // namespace emit
