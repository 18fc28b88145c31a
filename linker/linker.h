// qzlink: the linkage editor's shared records and routines.
//
// Every variable-sized datum of a link lives in one of the numbered growable
// tables below. Tables may move when they grow, so records refer to each other
// by table index and to names by offset in the name pool (table 0), never by
// address. The tables themselves belong to the run record (linker/run.h) and
// are emptied at the start of every link.
#pragma once

#include "objfmt/objfmt.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct LkRun;

// ------------------------------------------------------------------ tables

// Table identities.
enum LkTableId : int {
    LK_T_POOL = 0,            // name pool (bytes)
    LK_T_LINES = 1,           // lines of the current link (LkLine)
    LK_T_INPUTS = 2,          // input file entries (LkInputFile)
    LK_T_LIBRARY_NAMES = 3,   // LIBRARY file names (LkLibraryName)
    LK_T_REQUESTS = 4,        // RENAME/DELETE requests (LkRequest)
    LK_T_EXCHANGES = 5,       // EXCHANGE requests (LkExchange)
    LK_T_EXCHANGE_MODULES = 6,// EXCHANGE module names (LkExchangeModule)
    LK_T_DEFINES = 7,         // DEFINE requests (LkDefine)
    LK_T_STARTS = 8,          // START groups (LkStart)
    LK_T_START_SECTIONS = 9,  // START section names (LkStartSection)
    LK_T_MEMORY_AREAS = 10,   // memory areas of the CPU information file
    LK_T_ROMS = 12,           // ROM pairs (LkRomPair)
    LK_T_UNITS = 13,          // units (LkUnit)
    LK_T_SECTIONS = 14,       // output sections (defined by the link steps)
    LK_T_PIECES = 15,         // section pieces (LkPiece)
    LK_T_LIBRARIES = 17,      // libraries to search (LkLibrary)
    LK_T_LIBRARY_MODULES = 18,// library modules (LkLibraryModule)
    LK_T_LIBRARY_SYMBOLS = 20,// library symbol-index entries (LkLibrarySymbol)
    LK_T_SEARCH_LIST = 22,    // symbol work list (LkSearchEntry)
    LK_T_REFERENCES = 24,     // unit imports (LkReference)
    LK_T_MODULE_ORDER = 28,   // library module order (LkModuleOrder)
    LK_T_SECTION_NUMBERS = 30,// output section numbering
    LK_T_COMMAND_LINE = 31,   // command-line record (LkCommandLine)
    LK_T_SYMBOLS = 32,        // symbols (LkSymbol)
    LK_T_DEFINITIONS = 33,    // symbol definitions, parallel to 32 (LkDefinition)
    LK_T_EXPORTS = 34,        // unit exports (LkExport)
    LK_T_REQUEST_MATCHES = 35,// units matched by RENAME/DELETE (LkRequestMatch)
    LK_T_DIRECTORIES = 36,    // DIRECTORY entries (LkDirectory)
};

// Bookkeeping shared by all tables: the run's storage budget and the list of
// tables emptied at the start of every link, both kept in the run record
// that owns the table.
class LkTableBase {
public:
    LkTableBase(LkRun& run, int id, std::int32_t step);
    virtual ~LkTableBase() = default;
    LkTableBase(const LkTableBase&) = delete;
    LkTableBase& operator=(const LkTableBase&) = delete;

    int id() const { return id_; }
    std::int32_t step() const { return step_; }
    std::int32_t count() const { return count_; }
    // Empties the table and gives back its storage.
    virtual void reset() = 0;

protected:
    // Storage for `entries` more entries of `entry_size` bytes may be taken;
    // otherwise reports 310 and ends the run.
    void charge(std::size_t entries, std::size_t entry_size);
    // Reports 310 and ends the run.
    [[noreturn]] void out_of_memory();
    // Removes n entries from the count; 311 with code 101 below zero.
    std::int32_t release_count(std::int32_t n);
    LkRun& run_;
    int id_;
    std::int32_t step_;
    std::int32_t count_ = 0;
    std::size_t charged_ = 0;   // bytes charged to the budget
};

// Grows a vector's storage; false when the host has no memory for it.
template <class V>
bool lk_reserve(V& v, std::size_t n) {
    try {
        v.reserve(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Makes room for at least `n` elements. The table's capacity grows by whole
// steps, but its storage at least doubles, so that a table filled entry by
// entry is not copied once per step. False when the host has no memory.
template <class V>
bool lk_grow_storage(V& v, std::size_t n) {
    if (n <= v.capacity()) return true;
    if (lk_reserve(v, n > 2 * v.capacity() ? n : 2 * v.capacity())) return true;
    return lk_reserve(v, n);
}

// A growable table of fixed records. alloc(n) adds n entries (value-
// initialised) and returns the index of the first; alloc(-n) removes n from
// the end and returns the previous count. Capacity grows by whole steps.
template <class T>
class LkTable : public LkTableBase {
public:
    LkTable(LkRun& run, int id, std::int32_t step) : LkTableBase(run, id, step) {}

    std::int32_t alloc(std::int32_t n) {
        if (n <= 0) {
            std::int32_t before = count_;
            release_count(-n);
            v_.resize(static_cast<std::size_t>(count_));
            return before;
        }
        std::size_t want = static_cast<std::size_t>(count_) + static_cast<std::size_t>(n);
        if (want > cap_) {
            std::size_t s = static_cast<std::size_t>(step_);
            std::size_t grown = cap_ + ((want - cap_ + s - 1) / s) * s;
            charge(grown - cap_, sizeof(T));
            if (!lk_grow_storage(v_, grown)) out_of_memory();
            cap_ = grown;
        }
        std::int32_t first = count_;
        v_.resize(want);
        count_ = static_cast<std::int32_t>(want);
        return first;
    }
    T& operator[](std::int32_t i) { return v_[static_cast<std::size_t>(i)]; }
    const T& operator[](std::int32_t i) const { return v_[static_cast<std::size_t>(i)]; }
    T& back() { return v_.back(); }
    std::size_t capacity() const { return cap_; }
    void reset() override {
        std::vector<T>().swap(v_);
        count_ = 0;
        cap_ = 0;
        charged_ = 0;
    }

private:
    std::vector<T> v_;
    std::size_t cap_ = 0;   // capacity in whole growth steps, as charged
};

// Runs every table's reset().
void lk_reset_tables(LkRun& lk);

// ------------------------------------------------------------------ name pool
// Names are counted (length byte, characters, NUL) or NUL-terminated texts.
// A reference to a name is its offset in the pool; -1 means none.
class LkPool : public LkTableBase {
public:
    explicit LkPool(LkRun& run) : LkTableBase(run, LK_T_POOL, 16384) {}
    // Adds n bytes (zeroed) and returns the offset of the first.
    std::int32_t alloc(std::int32_t n);
    char* at(std::int32_t off) { return bytes_.data() + off; }
    const char* at(std::int32_t off) const { return bytes_.data() + off; }
    void reset() override;

private:
    std::vector<char> bytes_;
    std::size_t cap_ = 0;   // capacity in whole growth steps, as charged
};

// Stores a NUL-terminated text; returns its offset.
std::int32_t lk_pool_text(LkRun& lk, std::string_view text);
// Stores a counted name (the caller has cut it to 251); returns its offset.
std::int32_t lk_pool_counted(LkRun& lk, std::string_view name);
// The text at an offset (NUL-terminated), "" for -1.
const char* lk_text(LkRun& lk, std::int32_t off);
// The characters of the counted name at an offset, "" for -1.
std::string_view lk_name(LkRun& lk, std::int32_t off);
// Two counted names compare equal (case-sensitive).
bool lk_counted_equal_pool(LkRun& lk, std::string_view name, std::int32_t off);

// ------------------------------------------------------------------ records

struct LkLine {                 // table 1
    std::int32_t text = -1;     // NUL-terminated text
    std::int16_t code = -1;     // subcommand code, -1 for a message
    std::uint8_t continuation = 0;
};

struct LkCommandLine {          // table 31: entry 0 the joined command line
    std::int32_t text = -1;
};

enum : std::int16_t { LK_INPUT_OBJECT = 1, LK_INPUT_MEMBER = 2 };

struct LkInputFile {            // table 2
    std::int16_t kind = LK_INPUT_OBJECT;
    std::int16_t exchange = 0;          // 1: named by EXCHANGE
    std::int32_t file = -1;             // text: file name with extension
    std::int32_t member = -1;           // counted: member name (kind 2)
    std::int32_t next_member = -1;      // next member entry of the same library
    std::int32_t first_unit = -1;       // table 13
    std::int32_t unit_count = 0;
    std::int32_t module_name = -1;      // counted, from the module header
    std::int16_t entry_mark = 0;        // 1: the module names an entry point
    std::int32_t entry_unit = 0;        // global unit index
    std::int32_t entry_section = 0;
    std::uint32_t entry_page = 0;
    std::uint32_t entry_address = 0;
    std::uint32_t member_offset = 0;    // byte offset of a member in its library
    std::uint32_t data_offset = 0;      // byte offset of the data part
    std::int32_t library = -1;          // table 17 entry of a searched member
};

struct LkLibraryName {          // table 3
    std::int32_t file = -1;     // text
};

enum : std::int16_t { LK_REQ_DELETE = 1, LK_REQ_RENAME = 2 };
enum : std::int16_t { LK_REQ_UNIT = 1, LK_REQ_DEFINITION = 2, LK_REQ_REFERENCE = 3 };

struct LkRequest {              // table 4
    std::int16_t operation = 0;     // LK_REQ_DELETE / LK_REQ_RENAME
    std::int16_t object = 0;        // LK_REQ_UNIT / _DEFINITION / _REFERENCE
    std::int32_t unit_name = -1;    // counted
    std::int32_t old_name = -1;     // counted symbol (not for units)
    std::int32_t new_name = -1;     // counted (renames)
    std::int32_t match_count = 0;
    std::int32_t result = -1;       // first LkRequestMatch, -1 none
    std::int16_t cpp_old = 0;       // 1: the old symbol was a quoted declaration
    std::int16_t cpp_new = 0;       // 1: the new symbol was a quoted declaration
};

struct LkExchange {             // table 5
    std::int32_t file = -1;     // text
    std::int32_t input = -1;    // table 2
    std::int32_t count = -1;    // listed modules, -1: all units
    std::int32_t first = -1;    // table 6
};

struct LkExchangeModule {       // table 6
    std::int32_t name = -1;     // counted
    std::int32_t unit = -1;     // table 13
};

enum : std::int16_t { LK_DEF_ADDRESS = 1, LK_DEF_PAGE_ADDRESS = 2, LK_DEF_SYMBOL = 3 };

struct LkDefine {               // table 7
    std::int16_t form = 0;
    std::int32_t symbol = -1;       // counted
    std::int16_t cpp = 0;           // 1: the symbol was a quoted declaration
    std::uint32_t page = 0;
    std::uint32_t address = 0;
    std::int32_t value_symbol = -1; // counted (form 3)
    std::int16_t value_cpp = 0;     // 1: the value symbol was quoted
    std::int32_t result = -1;
    std::int16_t mark = 0;
};

struct LkStart {                // table 8
    std::int16_t form = 0;          // 1: a page was given
    std::uint32_t page = 0;
    std::uint32_t address = 0;
    std::uint32_t count = 0;        // section names
    std::int32_t first = -1;        // table 9
};

struct LkStartSection {         // table 9
    std::int32_t name = -1;     // counted
};

struct LkMemoryArea {           // table 10
    std::uint16_t type = 0;     // 0-4, 0xFFFF no memory
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t field1 = 0;
    std::uint16_t field2 = 0;
};

struct LkRomPair {              // table 12
    std::int32_t rom = -1;      // counted
    std::int32_t ram = -1;      // counted
};

struct LkUnit {                 // table 13
    std::int16_t state = 0;         // 0 in use, -1 deleted
    std::int32_t next = -1;         // next unit of the same input entry
    std::int32_t section_count = 0;
    std::int32_t first_piece = -1;  // table 15
    std::int32_t import_count = 0;
    std::int32_t first_import = -1; // table 24
    std::int32_t export_count = 0;
    std::int32_t first_export = -1; // table 34
    std::int32_t name = -1;         // counted
    std::int32_t tool = -1;         // counted
    char time_stamp[13] = {};       // 12 characters and NUL
    std::int32_t further = -1;      // for section merging
    std::int16_t cpp = 0;           // 1: tool tag "CPP_KT"
    std::int32_t input = -1;        // owning input entry (table 2)
};

struct LkPiece {                // table 15
    std::uint16_t relocatable = 0;  // 0x4000 relocatable, 0 absolute
    std::int32_t next_in_unit = -1;
    std::int32_t next_in_section = -1;
    std::int32_t unit = -1;
    std::uint32_t start = 0;        // 0 when relocatable; page in bits 16-23
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
    std::uint32_t attributes = 0;   // three attribute bytes, bits 16-23, 8-15, 0-7
    std::int32_t name = -1;         // counted
    std::int32_t section = -1;      // table 14, set by merging
    std::int32_t redirect = -1;     // set by ROM copying
};

// Symbol flags.
constexpr std::uint16_t LK_SYM_DEFINED = 0x02;
constexpr std::uint16_t LK_SYM_REFERENCED = 0x04;
constexpr std::uint16_t LK_SYM_ABSOLUTE = 0x08;
constexpr std::uint16_t LK_SYM_UNIT_REFERENCE = 0x40;  // referenced by the unit being read

struct LkSymbol {               // table 32
    std::uint16_t flags = 0;
    std::int32_t name = -1;         // counted
    std::int32_t abs_value = 0;
    std::uint8_t value_length = 0;  // stored absolute value
    std::uint8_t value_bytes[7] = {};
    std::int32_t next_definition = -1;  // same-name chain
    std::int32_t next_hash = -1;
    std::int32_t unit = -1;         // defining unit
    std::uint8_t import_flags = 0;  // top two bits of the import item flag
};

struct LkDefinition {           // table 33, parallel to table 32
    std::uint16_t section = 0;      // section number within the unit
    std::uint8_t cls = 0;           // export class with its low 5 bits clear
    std::uint32_t value = 0;        // relocatable value
};

struct LkSearchEntry {          // table 22
    std::int32_t symbol = -1;
    std::int32_t next = -1;
};

struct LkReference {            // table 24
    std::int32_t symbol = -1;
    std::uint8_t used = 0;
};

struct LkExport {               // table 34
    std::int32_t symbol = -1;
};

struct LkRequestMatch {         // table 35
    std::int32_t unit = -1;
    std::int32_t next = -1;
};

struct LkDirectory {            // table 36
    std::int32_t name = -1;     // counted symbol
    std::int32_t path = -1;     // text
};

struct LkLibrary {              // table 17
    std::int32_t file = -1;         // text
    std::int32_t first_module = -1; // table 18
    std::int32_t first_symbol = -1; // table 20, -1 none
    std::int32_t module_count = 0;
    std::int32_t symbol_count = 0;
    std::uint16_t index_block = 0;
    std::int32_t next = -1;         // next library of the same search list
    std::int32_t first_order = -1;  // table 28, module_count entries in file order
    std::uint8_t flags = 0;
};

enum : std::int16_t { LK_MODULE_NOT_NEEDED = 0, LK_MODULE_NEEDED = 1, LK_MODULE_READ = 2 };

struct LkLibraryModule {        // table 18
    std::uint16_t block = 0;
    std::int32_t name = -1;         // counted
    std::int16_t state = LK_MODULE_NOT_NEEDED;
    std::int32_t library = -1;      // table 17
};

struct LkLibrarySymbol {        // table 20
    std::int32_t module = -1;       // table 18
    std::int32_t name = -1;         // counted
};

struct LkModuleOrder {          // table 28
    std::int32_t module = -1;       // table 18
};


// ------------------------------------------------------------------ options
// Switch states: 0 not given, 1 positive, 2 negative.
struct LkOptions {
    int output = 0;         // OUTPUT / NOOUTPUT
    int library = 0;        // LIBRARY / NOLIBRARY
    int lists = 0;          // PRINT / NOPRINT
    int debug = 0;          // DEBUG / NODEBUG
    int autopage = 0;       // AUTOPAGE / NOAUTOPAGE
    int echo = 0;           // ECHO / NOECHO
    int undefined = 0;      // UDF / NOUDF
    int exclude = 0;        // EXCLUDE / NOEXCLUDE
    bool entry = false;     // ENTRY
    bool cpu = false;       // CPU
    bool check_section = false;
    bool align_section = false;
    bool cpucheck = false;
    bool udfcheck = false;
    bool sdebug = false;
    bool directory = false; // DIRECTORY given
    std::int32_t output_name = -1;  // text; -1 none
    std::int32_t list_name = -1;    // text; -1: standard output
    std::int32_t entry_symbol = -1; // counted
    std::int16_t entry_cpp = 0;     // 1: the entry was a quoted declaration
    std::int32_t cpu_name = -1;     // text
    bool rename_pending = false;
    bool delete_pending = false;
    std::int32_t requests_before_input = 0; // requests preceding the last input
};

// Reference values of the link, from the first input module's header.
struct LkLinkInfo {
    bool set = false;
    std::uint8_t after_count = 0;   // byte after the unit count
    std::uint32_t version = 0;
    std::uint8_t cpu_code = 0;
    std::uint8_t mode = 0;          // mode byte as read
    bool extended = false;          // bit 7 of the mode byte
    int address_size = 4;           // A: 2 or 4
    std::uint8_t address_width = 0;
    std::uint8_t page_width = 0;
    std::uint8_t page_shift = 0;
    std::int32_t string1 = -1;      // counted strings for the output header
    std::int32_t string2 = -1;
    std::int32_t cpu_model = -1;
    std::int32_t units_read = 0;    // units of the link read so far
};

// ------------------------------------------------------------------ messages
// Unnumbered information lines of the catalogue.
enum LkInfo : int {
    LK_INFO_REPLACED = 1,       // "** %s IS REPLACED WITH %s (%s)"
    LK_INFO_RENAMED = 2,        // "** %s IS RENAMED TO %s"
    LK_INFO_DELETED = 3,        // "** %s IS DELETED"
    LK_INFO_DUPLICATE_UNIT = 4, // "** DUPLICATE UNIT - (%s) IN (%s) IS DELETED"
    LK_INFO_CANNOT_DEFINED = 5,
    LK_INFO_CANNOT_RENAMED = 6,
    LK_INFO_CANNOT_DELETED = 7,
    LK_INFO_CANNOT_REPLACED = 8,
};
// Reports a catalogue message (its number, or an LkInfo code) with up to
// three arguments. Sets the error flag for 2xx and 3xx. Does not end the run.
// The message catalogue: number (LK_INFO_* for the unnumbered lines) and
// the printed text, each "%s" taking the next argument.
struct LkMessageText {
    int number;
    const char* text;
};
extern const LkMessageText lk_catalogue[];
extern const std::size_t lk_catalogue_size;

void lk_report(LkRun& lk, int message, const char* a1 = nullptr, const char* a2 = nullptr,
               const char* a3 = nullptr);
// As lk_report, trying the first (decoded1) or first two (decoded2) arguments
// as encoded C++ names when decode is set.
void lk_report_decoded1(LkRun& lk, int message, const char* a1, const char* a2, const char* a3, bool decode);
void lk_report_decoded2(LkRun& lk, int message, const char* a1, const char* a2, const char* a3, bool decode);
// Reports a fatal message and ends the run.
[[noreturn]] void lk_fatal(LkRun& lk, int message, const char* a1 = nullptr);
// The catalogue text of a message, nullptr when unknown.
const char* lk_message_text(int message);

[[noreturn]] void lk_abort(LkRun& lk);
// An interrupt (Ctrl-C) was noticed: the run ends as an ABORT with the error
// flag set, the lists and the log completed and no temporary left behind.
[[noreturn]] void lk_abort_interrupted(LkRun& lk);
[[noreturn]] void lk_exit(LkRun& lk, bool aborting);

// ------------------------------------------------------------------ record I/O
// Reads the next record; 0, or 303 (short read) / 306 (length below 3).
int lk_read_record(LkRun& lk, std::uint8_t (&buffer)[objfmt::kJoinedBuffer]);
// Body of the record in the buffer and the body size of its first piece.
inline std::uint8_t* lk_record_body(std::uint8_t* buffer) { return buffer + 2; }
// Writes a record (length from its length byte) to `out`, computing the
// check byte unless keep_check. False on a short write.
bool lk_write_record(std::FILE* out, std::uint8_t* buffer, bool keep_check);
// For a writer that rewrites input records while copying them to
// lk.output_stream: when the cursor has reached the check byte of the record
// in lk.record, writes that record (new check byte; 304 on failure), reads
// the next input record into lk.record (a failure is reported with file_name
// and ends the run) and puts the cursor on its first body byte.
void lk_refill(LkRun& lk, std::uint8_t*& cursor, const char* file_name);

// ------------------------------------------------------------------ reading
// Reads input entries first .. first+count-1.
void lk_read_objects(LkRun& lk, std::int32_t first, std::int32_t count);
// Returns the symbol of a name, or -1 after creating a new one (its index in
// lk.last_created_symbol).
std::int32_t lk_lookup_symbol(LkRun& lk, std::string_view name);
void lk_add_to_symbol_list(LkRun& lk, std::int32_t symbol);

// ------------------------------------------------------------------ symbol hash
// The hash of a name (all 32 bits).
std::uint32_t lk_hash_name(std::string_view name);
// Empties the hash (a new link).
void lk_hash_reset(LkRun& lk);
// The symbol entered under a name, or -1.
std::int32_t lk_hashed_symbol(LkRun& lk, std::string_view name);
// Enters a symbol under its name (not yet entered).
void lk_hash_enter(LkRun& lk, std::int32_t symbol);

// ------------------------------------------------------------------ libraries
int lk_library_paths(LkRun& lk);             // 0, or 36 after a reported failure
int lk_search_library(LkRun& lk, bool from_library_option, std::int32_t file_name);
void lk_add_library_members(LkRun& lk);
std::int32_t lk_find_members(LkRun& lk, std::int32_t entry);
