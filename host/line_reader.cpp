// Text lines with LF or CR LF ends and an ignored final Ctrl-Z.
#include "host.h"
#include "line_reader.h"

#include <algorithm>
#include <cstring>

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

std::size_t read_to_line_end(std::FILE* fp, char* buf, std::size_t room, int& stop) {
    std::size_t n = 0;
    while (n < room) {
#if defined(__GLIBC__)
        // The characters already in the stream's buffer: up to the LF found
        // by one search, moved in one copy. The stream's position stays
        // right for ftell, ungetc and the next read.
        char* p = fp->_IO_read_ptr;
        char* end = fp->_IO_read_end;
        if (p < end) {
            std::size_t avail = std::min(static_cast<std::size_t>(end - p), room - n);
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', avail));
            std::size_t take = nl ? static_cast<std::size_t>(nl - p) : avail;
            std::memcpy(buf + n, p, take);
            n += take;
            if (nl) {
                fp->_IO_read_ptr = p + take + 1;
                stop = '\n';
                return n;
            }
            fp->_IO_read_ptr = p + take;
            continue;
        }
#endif
        // An empty buffer is refilled by the next read of one character.
        int c = getc_unlocked(fp);
        if (c == EOF || c == '\n') {
            stop = c;
            return n;
        }
        buf[n++] = static_cast<char>(c);
    }
    stop = 0;
    return n;
}

} // namespace host
