// Line runs: the characters of a text line taken out of a stream in one
// piece, for readers that read many short lines.
#pragma once

#include <cstddef>
#include <cstdio>

namespace host {

// Reads the characters before the next LF into `buf`, at most `room` of
// them, and returns how many were stored. `stop` tells why it stopped: '\n'
// when the LF was read (it is consumed, not stored), EOF at the end of the
// file or on a read error (std::ferror tells which), 0 when `room`
// characters came first (the rest of the line stays in the file). Whole runs
// of characters are taken from the stream's buffer at once where the C
// library allows it.
std::size_t read_to_line_end(std::FILE* fp, char* buf, std::size_t room, int& stop);

} // namespace host
