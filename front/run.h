// qzfront's run state: one record, FeRun, that fe_main makes for the run and
// passes by reference to every step. Each part belongs to one concept and
// is named after it; a part's fields start as a fresh process starts.
#pragma once

#include "front/front.h"
#include "front/il.h"
#include "front/pragma.h"
#include "front/types.h"

#include "common/common.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// ------------------------------------------------------------ preprocessor
constexpr int kMacroTextLimit = 4096;

// A macro being expanded: its name, nesting level, and the end of its text.
struct MacroActive {
    std::string name;
    int level;
    const char* end;
    const char* area;
};

// Source text of a call inside an argument, gathered across source lines.
struct MacroGather {
    std::string text;
    const char* from;
};

struct FeMacros {
    bool active = false;
    bool include_mode = false;
    int nest = 0;
    std::vector<MacroActive> stack;
    std::vector<MacroGather*> gathers;   // on the stack of the expansion that gathers
    char rescan[kMacroTextLimit + 2] = {};
    char* rpos = nullptr;
    char token_line[kMacroTextLimit + 4] = {};
    Wd tok[2];
    int cur = 0;
    int call_file = 0;
    std::uint16_t call_line = 0;
    std::uint32_t call_list = 0;
    // Expansion-mode listing: the mark of the expansion's text (0 while a
    // function-like call's arguments are collected, then 1) and whether
    // white space preceded the token the rescan read last.
    int list_mark = 0;
    bool white = false;
};

struct FeDirectives {
    int dir_file = 0;                // the current directive's position, for messages
    std::uint16_t dir_line = 0;
    std::vector<int> cond;           // conditional stack states
    bool skip = false;
};

// ------------------------------------------------------------ name hash
constexpr int kNameBuckets = 1024;

// The entry pools of the name hash have their sizes from the control block,
// but an entry is made only when its pool hands it out for the first time
// (most runs use a few of their thousands of entries), in blocks that never
// move: entries are taken by address and kept.
using EntryPool = std::deque<SymEntry>;

struct FeNames {
    NameRec* buckets[kNameBuckets] = {};
    std::size_t name_free = 0;       // name records still available
    EntryPool macros;                // the macro entries made so far
    std::size_t macro_limit = 0;
    std::vector<SymEntry*> macro_free;   // macro entries given back, taken again first
    std::vector<SymEntry> reserved;
    EntryPool locals;
    std::size_t local_top = 0;
    std::size_t local_limit = 0;
    EntryPool globals;
    std::size_t global_top = 0;
    std::size_t global_limit = 0;
    EntryPool labels;
    std::size_t label_top = 0;
    std::size_t label_limit = 0;
    int symbol_count = 0;
    int secondary = 0;
    FeNames() = default;
    FeNames(const FeNames&) = delete;
    FeNames& operator=(const FeNames&) = delete;
    ~FeNames();                      // frees the name records of the hash chains
};

// ------------------------------------------------------------ catalogue
struct CatalogueScope {
    int number = 0;
    std::vector<int> inner;
    std::size_t local_mark = 0;
    std::size_t label_mark = 0;
};

struct FeCatalogue {
    std::vector<CatalogueScope> scopes;
    SymEntry* function = nullptr;
    std::size_t function_mark = 0;
    bool function_pending = false;
    std::uint32_t label_counter = 0;
    int definitions = 0;
    int generated = 0;
    std::map<const TypeBlock*, std::vector<SymEntry*>> enumerators;
};

// ------------------------------------------------------------ types
// The objects of one kind that are allocated and not yet freed.
template <class T>
struct LiveSet {
    std::unordered_set<T*> all;
    LiveSet() = default;
    LiveSet(const LiveSet&) = delete;
    LiveSet& operator=(const LiveSet&) = delete;
    ~LiveSet() { clear(); }
    T* make() {
        T* p = new T;
        all.insert(p);
        return p;
    }
    void drop(T* p) {
        all.erase(p);
        delete p;
    }
    void clear() {
        for (T* p : all) delete p;
        all = std::unordered_set<T*>();
    }
};

struct FeTypes {
    int pointer_size = 2;
    std::uint32_t address_mask = 0xFFFF;
    TypeBlock basic[256];
    LiveSet<TypeBlock> blocks;
    LiveSet<Member> members;
    LiveSet<ProtoArg> args;
};

// ------------------------------------------------------------ parser
// Syntax errors of one declaration or statement: after its first 2500 the
// further ones are not reported until the next one begins.
enum DeclSyntax { kNoDeclaration, kInDeclaration, kDeclarationReported };
enum StmtSyntax { kNoStatement, kInStatement, kStatementReported };

struct FeDeclarations {
    DeclSyntax syntax = kNoDeclaration;
    int dr_depth = 0;
};

struct FeExpressions {
    std::unordered_map<const cm_node*, SymEntry*> id_entries;
    int depth = 0;
    // Above 0 while the operand of a sizeof is parsed: that operand is never
    // evaluated, so a string literal in it makes no string symbol, no label
    // and no initial value.
    int unevaluated = 0;
    int fold_count = 0;              // nodes folded in one constant tree
    // While a copy is folded only for its value (cf_fold_value), the fold's
    // messages are not reported but noted.
    bool fold_quiet = false;
    bool fold_noted = false;
};

struct SwitchTable {
    int number = 0;
    bool has_default = false;
    std::uint16_t default_label = 0;
    std::uint8_t type = T_INT;
    std::map<std::int32_t, std::uint16_t> cases;
};

struct FeStatements {
    int stmt_nest = 0;
    int block_nest = 0;
    int for_nest = 0;
    int switch_count = 0;
    int break_depth = 0;
    int continue_depth = 0;
    std::vector<SwitchTable> switches;
    bool returned_value = false;
    std::map<std::string, SymEntry*> labels;
    StmtSyntax syntax = kNoStatement;
    std::uint64_t syntax_count = 0;  // 2500s reported so far
};

// The initial-value unit being assembled.
struct InitUnit {
    bool active = false;
    std::uint8_t tag = 0;
    std::uint32_t offset = 0;
    std::uint32_t value = 0;
};

struct FeInitialisers {
    FeStream* out = nullptr;         // where initial values go: the string section, else the initial-value section
    bool in_init = false;
    bool error = false;
    InitUnit unit;
};

// ------------------------------------------------------------ outputs
// The buffered streams of the run's files: the tree stream (the ".ILF"
// product), the symbol, initial-value, switch and string sections (scratch
// files merged into ".ILF" at the end), the debug file ".DBF" and the
// asm-block file ".PRG"; and the tree writer's own counts.
struct FeOutputs {
    FeStream tree, sym, init, sw, string, dbf, prg;
    int tree_nodes = 0;              // records of the tree being written (at most 512)
    int suppress = 0;                // above 0: finished trees are dropped (a duplicate case label's statement)
    FeOutputs() = default;
    FeOutputs(const FeOutputs&) = delete;
    FeOutputs& operator=(const FeOutputs&) = delete;
    // Closes ".DBF" and ".PRG" as they stand when a stop left them open, as
    // the end of the process would; the tree stream is the library's
    // product, dropped by the library.
    ~FeOutputs();
};

// ------------------------------------------------------------ source listing
struct FeListing {
    FeStream records;                // the .PRF record headers
    std::FILE* file = nullptr;       // the listing or the .PRF file; null: no listing
    bool prf = false;
    std::string pending;             // the listed line being collected
    std::uint16_t line = 0;
    int mark = 0;
    int page = 0;
    int counter = 0;                 // rows on the page so far
};

// ------------------------------------------------------------ main road
struct FeMainRoad {
    int phase = 0;                   // 0 start-up, 1 parse, 2 finish, 4 stopping
    std::FILE* listing = nullptr;    // where the listing rows go: the listing, or the .PRF file
    bool prf_mode = false;
    FeMainRoad() = default;
    FeMainRoad(const FeMainRoad&) = delete;
    FeMainRoad& operator=(const FeMainRoad&) = delete;
    ~FeMainRoad();                   // closes a .PRF file a stop left open
};

// ------------------------------------------------------------ pragmas
struct SectionEntry {
    int kind;                        // 0 section, 1 indirect, 2 abs8, 4 abs16
    std::string name;
    int number;
};

struct FePragmas {
    std::vector<SectionEntry> sections;
    int current[5] = {0, 65, 130, 0, 195};
    bool default_entered[5] = {false, false, false, false, false};
    std::map<std::string, InterruptSpec> interrupts;
    std::vector<std::string> indirect, abs8, abs16;
    std::map<std::string, int> regsave;
    bool prg_written = false;
    bool asm_mark = false;           // the next function record after an asm block
};

// ------------------------------------------------------------ debug information
struct FeDebugInfo {
    std::uint8_t buf[256] = {};      // the record being built
    int len = 0;
};

// ------------------------------------------------------------ in-line capture
struct InlineName {
    std::string name;
    bool selected = false;
};

struct FeInlineCapture {
    std::vector<InlineName> names;   // the #pragma inline list
    int state = 0;
    std::uint32_t position = 0;
    int count = 0;
    int blocks = 0;
    SymEntry* function = nullptr;
    int fun_file = 0;
    std::uint16_t fun_line = 0;
};

struct FeRun {
    cm_control* ctl = nullptr;       // cm_start's control block (the library's cm_ctl)
    Options opt;
    SourceState src;
    FeSourceInput in;
    FeLexer lx;
    FeMacros mx;
    FeDirectives dir;
    FeNames names;
    FeCatalogue cat;
    FeTypes ty;
    FeDeclarations decl;
    FeExpressions ex;
    FeStatements st;
    FeInitialisers init;
    FeOutputs out;
    FeListing listing;
    FeMainRoad road;
    FePragmas pragma;
    FeDebugInfo dbg;
    FeInlineCapture inl;
    int error_flag = 0;              // an error or worse was reported (report_msg)
};

// The run of this process while fe_main runs, for the two ways in that come
// without it: the library's pass exit C_STOP and the node pool's overflow.
extern FeRun* fe_current;

} // namespace front
