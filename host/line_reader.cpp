// Text lines with LF or CR LF ends and an ignored final Ctrl-Z.
#include "host.h"

namespace host {

void trim_line_end(std::string& line, bool at_eof) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (at_eof && !line.empty() && line.back() == '\x1a') line.pop_back();
}

bool LineReader::next(std::string& line) {
    line.clear();
    if (!fp_) return false;
    int c;
    bool any = false;
    while ((c = std::getc(fp_)) != EOF) {
        any = true;
        if (c == '\n') {
            trim_line_end(line, false);
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) return false;
    trim_line_end(line, true);
    // A file whose last "line" is only the Ctrl-Z has no further line.
    return !line.empty();
}

} // namespace host
