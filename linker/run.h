// qzlink: the run record. Everything one run of the linkage editor keeps
// lives in one LkRun, which lk_main makes and passes by reference to every
// step: the session (command line, subcommand file, list and log), the
// tables and options of the current link, the input record being read and
// the outputs under way. A run that ends early (a fatal message, an abort)
// leaves nothing behind in the process: the record's end closes the files it
// still holds and removes unfinished outputs, as the end of the process does.
#pragma once

#include "linker/link_pass.h"
#include "linker/linker.h"
#include "linker/session.h"

#include "host/host.h"
#include "objfmt/objfmt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The symbol hash (symbol_hash.cpp): chain heads through the symbols' own
// next_hash links.
struct LkSymbolHash {
    std::vector<std::int32_t> heads;   // a power of two of chain heads
    std::int32_t names = 0;            // symbols in the chains
};

// An input file held in memory by the data pass (relocate.cpp).
struct LkSource {
    std::string name;                       // empty while no file is held
    std::vector<std::uint8_t> bytes;
};

struct LkRun {
    LkRun();
    // Closes the input files still open and removes the outputs not yet
    // committed (a run that ended early).
    ~LkRun();
    LkRun(const LkRun&) = delete;
    LkRun& operator=(const LkRun&) = delete;

    // ------------------------------------------------------------ session
    // Kept from link to link.
    std::vector<std::string> args;          // argv[1..]
    bool first_call = true;                 // the command line is still to be read
    std::FILE* command_input = stdin;       // standard input or the subcommand file
    std::string subfile_name;
    std::vector<std::string> command_line_messages;  // for the log
    std::string overflow_line;              // the 310 line of this link
    // Final outputs of the session; an unfinished one is removed when the
    // run ends early.
    host::OutputFile log_file;
    bool log_failed = false;
    host::OutputFile list_file;
    bool log_requested = false;
    std::string log_name;
    int error_flag = 0;                     // the exit code
    bool command_line_done = false;         // the command line has been processed
    char time_stamp_text[13] = {};          // link time stamp, 12 digits

    // Kept for one link.
    bool input_present = false;             // an input file was read in this link
    int current_code = -1;                  // current subcommand code, -1 none
    int previous_code = -1;
    bool lists_written = false;
    bool subcommand_given = false;
    std::int32_t subcommand_name = -1;      // text; file named by SUBCOMMAND
    int last_message = 0;                   // last reported message of the link
    bool memory_overflowed = false;         // 310 reported in this link

    // ------------------------------------------------------------ scanner
    // The item list of the line just scanned, ended by an LK_TK_END_ITEM item.
    std::vector<LkItem> items;
    // The two line buffers and the scan position.
    std::string line_typed;
    std::string line_upper;
    std::size_t scan_pos = 0;
    LkMode scan_mode = LkMode::subcommand;
    std::string scan_argument;              // argument of the pending message

    // ------------------------------------------------------------ tables
    // Budget of table storage in bytes for one link (0: unlimited). The
    // hidden variable QZLINK_ARENA_LIMIT lowers it, so that memory overflow
    // can be tested.
    std::size_t arena_limit = 0;
    std::size_t arena_used = 0;
    std::vector<LkTableBase*> tables;       // every table, emptied at a new link
    LkPool pool{*this};
    LkTable<LkLine> lines{*this, LK_T_LINES, 20};
    LkTable<LkInputFile> inputs{*this, LK_T_INPUTS, 20};
    LkTable<LkLibraryName> library_names{*this, LK_T_LIBRARY_NAMES, 10};
    LkTable<LkRequest> requests{*this, LK_T_REQUESTS, 10};
    LkTable<LkExchange> exchanges{*this, LK_T_EXCHANGES, 10};
    LkTable<LkExchangeModule> exchange_modules{*this, LK_T_EXCHANGE_MODULES, 20};
    LkTable<LkDefine> defines{*this, LK_T_DEFINES, 10};
    LkTable<LkStart> starts{*this, LK_T_STARTS, 10};
    LkTable<LkStartSection> start_sections{*this, LK_T_START_SECTIONS, 20};
    LkTable<LkMemoryArea> memory_areas{*this, LK_T_MEMORY_AREAS, 20};
    LkTable<LkRomPair> roms{*this, LK_T_ROMS, 10};
    LkTable<LkUnit> units{*this, LK_T_UNITS, 8};
    LkTable<LkSection> sections{*this, LK_T_SECTIONS, 8};
    LkTable<LkPiece> pieces{*this, LK_T_PIECES, 16};
    LkTable<LkLibrary> libraries{*this, LK_T_LIBRARIES, 10};
    LkTable<LkLibraryModule> library_modules{*this, LK_T_LIBRARY_MODULES, 30};
    LkTable<LkLibrarySymbol> library_symbols{*this, LK_T_LIBRARY_SYMBOLS, 293};
    LkTable<LkSearchEntry> search_list{*this, LK_T_SEARCH_LIST, 293};
    LkTable<LkReference> references{*this, LK_T_REFERENCES, 293};
    LkTable<LkModuleOrder> module_order{*this, LK_T_MODULE_ORDER, 30};
    LkTable<LkCommandLine> command_line{*this, LK_T_COMMAND_LINE, 5};
    LkTable<LkSymbol> symbols{*this, LK_T_SYMBOLS, 512};
    LkTable<LkDefinition> definitions{*this, LK_T_DEFINITIONS, 512};
    LkTable<LkExport> exports{*this, LK_T_EXPORTS, 293};
    LkTable<LkRequestMatch> request_matches{*this, LK_T_REQUEST_MATCHES, 10};
    LkTable<LkDirectory> directories{*this, LK_T_DIRECTORIES, 10};

    // Options of the link and its reference values, from the first input
    // module's header.
    LkOptions opt;
    LkLinkInfo link_info;
    // Heads kept per link.
    std::int32_t search_list_head = -1;     // first entry of table 22
    std::int32_t search_list_tail = -1;
    std::int32_t library_list_heads[3] = {-1, -1, -1};
    std::int32_t last_created_symbol = -1;
    LkSymbolHash hash;

    // ------------------------------------------------------------ record I/O
    // The current input record: kind, length, body and check byte, as read;
    // a joined header holds up to three pieces.
    std::uint8_t record[objfmt::kJoinedBuffer] = {};
    std::FILE* input_stream = nullptr;
    // Index in `record` of the check byte of the record just read (the body
    // of a joined header runs from 2 up to it).
    std::size_t record_end = 0;
    // File offset of the record just read.
    long record_offset = 0;
    // The output stream of records rewritten in place, and its file name.
    std::FILE* output_stream = nullptr;
    std::string output_file_name;

    // ------------------------------------------------------------ reading
    std::string reading_file;               // name of the file being read
    // Symbols the last unit's import list marked as its own references;
    // only they carry the mark, so only they are cleared before the next list.
    std::vector<std::int32_t> unit_referenced;
    // The units read so far by name, for the duplicate-unit check (an entry
    // is checked against the unit table before it counts).
    std::unordered_map<std::string, std::vector<std::int32_t>> units_by_name;

    // ------------------------------------------------------------ link steps
    LkLinkState state;
    int list_page = 0;                      // last page number of the lists
    // The input file the data pass holds in memory, and those it put aside:
    // the pass reads each input whole once, even when two files alternate.
    LkSource source;
    std::unordered_map<std::string, LkSource> sources_put_aside;
    // The load modules of the link, each complete under its temporary name
    // and renamed over its name only when the link has ended well (lists
    // written, no interrupt); a fatal stop removes them, so an older file
    // stays.
    std::vector<std::unique_ptr<host::OutputFile>> pending_modules;
};

// True when the unit takes part in the link. An index that no unit has
// (an entry unit named by a damaged module header) takes no part.
inline bool lk_unit_live(const LkRun& lk, std::int32_t u) { return u >= 0 && u < lk.units.count() && lk.units[u].state == 0; }

// What the end of the run leaves to the record's end: the files still open
// are closed and the outputs not committed are removed. lk_exit calls it
// before the process ends, where the record's own end does not come.
void lk_close_run(LkRun& lk);
