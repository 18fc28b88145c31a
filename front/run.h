// qzfront's run state: one record, FeRun, that fe_main makes for the run and
// passes by reference to every step. Each part belongs to one concept and
// is named after it; a part's fields start as a fresh process starts.
#pragma once

#include "front/front.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace front {

// ------------------------------------------------------------ source input
// A physical line within the logical line: where it starts in the buffer,
// and its line and listing numbers.
struct SourceSegment {
    int start;
    std::uint16_t line;
    std::uint32_t list;
};

struct IncludeEntry {
    std::FILE* fp = nullptr;
    int file_no = 0;
    std::uint32_t line = 0;
    std::uint32_t list = 0;
};

struct FeSourceInput {
    std::vector<IncludeEntry> stack;
    std::vector<SourceSegment> segs;
    std::vector<FileEntry> files;
    std::vector<FileEntry> debug_names;
    std::uint32_t last_list = 0;     // listing number of the finished main file
    // Expansion-mode listing: offset of the first byte of the line not yet
    // handed to the listing (-1: all of it handed, or not listed at all).
    int list_from = -1;
    ~FeSourceInput();                // closes the source and include files still open
};

// ------------------------------------------------------------ lexer
struct FeLexer {
    Wd cur, next;                    // the parser's token and its one of look-back
    // Position used for tokens scanned from texts other than the source
    // line (macro expansions): the call's position.
    int pos_file = 0;
    std::uint16_t pos_line = 0;
    std::uint32_t pos_list = 0;
    // '$' counts as a letter while a #pragma section name or interrupt
    // clause is read.
    bool dollar_letter = false;
    // Where the token scanned last begins (a macro call's start in the line).
    const char* token_start = nullptr;
    bool pushed_back = false;
    bool have_kept = false;
    Wd kept;
    std::uint64_t token_count = 0;   // tokens delivered so far (progress checks)
};

struct FeRun {
    Options opt;
    SourceState src;
    FeSourceInput in;
    FeLexer lx;
};

// The run of this process while fe_main runs, for the two ways in that come
// without it: the library's pass exit C_STOP and the node pool's overflow.
extern FeRun* fe_current;

} // namespace front
