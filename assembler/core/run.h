// The assembler's run record: everything one run of qzasm keeps, from the
// command line to the exit status. as_main makes one and passes it by
// reference to every step; a run that ends early gives up what it holds
// (open files, unfinished outputs) in as_exit or at the record's end.
//
// The parts whose layout only one source file knows (the listing, the
// object writer, the optimiser's items, ...) are held through AsPart: the
// file defines the part's type and how it is made and freed.
#pragma once

#include "assembler/core/asm.h"
#include "assembler/core/cpu.h"
#include "assembler/core/isa.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct AsLogPart;        // messages.cpp: the log file
struct AsListingPart;    // listing.cpp: the listing file and its page state
struct AsObjectPart;     // object_writer.cpp: the object module being built
struct AsDebugPart;      // debug_info.cpp: the source-line debug entries
struct AsTreePart;       // position_tree.cpp: include and LINE positions
struct AsSdiPart;        // sdi.cpp: the size optimiser's items and references
struct AsSymbolPart;     // symbol_table.cpp: the symbol table
struct AsStorePart;      // stmt_store.cpp: the records pass 1 keeps for pass 2
struct AsPass2Part;      // source_input.cpp: the pass-2 re-read of the sources
struct AsEvalPart;       // expr_eval.cpp: the evaluation stacks
struct AsLexerPart;      // operand_lexer.cpp: kept operand parses
struct AsEncodePart;     // insn_encode.cpp: kept operand encodings
struct AsMnemonicPart;   // mnemonic_build.cpp: the mnemonics of the CPU type
namespace qzpp {
struct PpState;          // assembler/preproc: the preprocessor's run state
}

// Final placement: where the lists, the object module and its debug part put
// a pass-1 location, a symbol's value and a section's end. Without OPTIMIZE
// they are the pass-1 ones (no routine installed); with it the driver
// installs the size optimiser's translation, so that the writers, the
// expression code, the sections and the symbol table need not call up into
// the optimiser. With OPTIMIZE the optimiser also ties, in pass 1, a label
// and a debug line entry to its item at the location counter (label_defined,
// current_item) and translates a location of a given item (item_location);
// it sets `translating` between the passes, once its maps hold the final
// sizes: until then expressions take pass-1 values.
struct AsPlacement {
    AsValue (*location)(AsRun& as, const SectionRec* s, AsValue location) = nullptr;
    AsValue (*symbol_value)(AsRun& as, const SymbolNode* s) = nullptr;
    AsValue (*section_end)(AsRun& as, const SectionRec* s) = nullptr;
    void (*label_defined)(AsRun& as, SymbolNode* s) = nullptr;
    std::int32_t (*current_item)(AsRun& as) = nullptr;
    AsValue (*item_location)(AsRun& as, std::int32_t item, AsValue location) = nullptr;
    bool translating = false;
};

// The routines that end a run, reached from the message layer: a fatal
// message, an interrupt or the run's exit commits or drops the object,
// drops the listing and the debug scratch file and gives up the record.
// The record's maker installs them, so that the message layer, which every
// file calls, need not call up into the writers.
struct AsEnding {
    bool (*commit_object)(AsRun& as) = nullptr;
    void (*abandon_object)(AsRun& as) = nullptr;
    void (*abandon_listing)(AsRun& as) = nullptr;
    void (*remove_debug_scratch)(AsRun& as) = nullptr;
    void (*close_run)(AsRun& as) = nullptr;
};

struct AsPartFree {
    void operator()(AsLogPart* p) const;
    void operator()(AsListingPart* p) const;
    void operator()(AsObjectPart* p) const;
    void operator()(AsDebugPart* p) const;
    void operator()(AsTreePart* p) const;
    void operator()(AsSdiPart* p) const;
    void operator()(AsSymbolPart* p) const;
    void operator()(AsStorePart* p) const;
    void operator()(AsPass2Part* p) const;
    void operator()(AsEvalPart* p) const;
    void operator()(AsLexerPart* p) const;
    void operator()(AsEncodePart* p) const;
    void operator()(AsMnemonicPart* p) const;
    void operator()(qzpp::PpState* p) const;
};
template <typename T>
using AsPart = std::unique_ptr<T, AsPartFree>;

// One part of a type kept for the next maker of that type in the process:
// a part given up is emptied in place (made anew where it stands) instead
// of freed, when no other is kept already. For the parts with large fixed
// tables (kept encodings, kept parses), which a run makes twice (when the
// record is made and when the run is closed) and a fuzzing process runs
// thousands of times: the allocator would map, fill and poison their memory
// afresh each time.
// The kept part lasts until the process ends (no destructor, so that a
// record of static storage may still give its parts up at the exit).
template <typename T>
class AsKeptPart {
public:
    T* take()
    {
        T* p = spare_ ? spare_ : new T;
        spare_ = nullptr;
        return p;
    }
    void give(T* p)
    {
        if (spare_) {
            delete p;
            return;
        }
        p->~T();
        new (p) T;
        spare_ = p;
    }

private:
    T* spare_ = nullptr;
};

// Each part's maker, beside its type.
void as_make_part(AsPart<AsLogPart>& p);
void as_make_part(AsPart<AsListingPart>& p);
void as_make_part(AsPart<AsObjectPart>& p);
void as_make_part(AsPart<AsDebugPart>& p);
void as_make_part(AsPart<AsTreePart>& p);
void as_make_part(AsPart<AsSdiPart>& p);
void as_make_part(AsPart<AsSymbolPart>& p);
void as_make_part(AsPart<AsStorePart>& p);
void as_make_part(AsPart<AsPass2Part>& p);
void as_make_part(AsPart<AsEvalPart>& p);
void as_make_part(AsPart<AsLexerPart>& p);
void as_make_part(AsPart<AsEncodePart>& p);
void as_make_part(AsPart<AsMnemonicPart>& p);
void as_make_part(AsPart<qzpp::PpState>& p);

struct AsRun {
    AsRun();
    ~AsRun();
    AsRun(const AsRun&) = delete;
    AsRun& operator=(const AsRun&) = delete;

    AsOptions opt;                        // the command line
    AsStatus status;                      // pass, statement in hand, counts
    AsPlacement placement;                // final placement (OPTIMIZE)
    AsEnding ending;                      // the routines that end the run
    CpuState cpu;                         // the CPU type in force
    ClassifyState cls;                    // the statement's operation
    SectionState sect;                    // sections and the location counter
    SourceState src;                      // the source chain
    IncludeStack inc;                     // open include files
    ScannerState scanner;                 // fields of the current statement
    char line[257] = {};                  // the line buffer
    char* scan = line;                    // scan position in `line`
    bool comma_at_end = false;            // the operand field ended with ","
    std::vector<std::uint8_t> dir_buf;    // the shared directive buffer
    std::uint8_t dir_size = 0;            // size chosen by a directive's suffix
    std::uint32_t operand_line = 0xFFFFFFFFu;   // line of the directive operand in hand
    bool after_comma = true;              // the previous operand ended with ","
    AsValue data_offset;                  // offset within a data directive's code
    // Scratch records reused from statement to statement, so that their
    // vectors keep their storage: the instruction in hand (assembled in
    // pass 1, read back in pass 2) and a data directive's operand.
    AsInsn insn;
    OperandDesc data_operand;
    LineState marks;                      // listing marks of the current line
    bool marks_taken = false;
    bool no_line_state = false;           // the preprocessor asked for no record
    bool line_pending = false;            // pass 2: a LINE record is due
    int expansion_open_depth = 0;         // the open debug entry of an expansion
    // Lines of the preprocessor's readers, kept so that their storage is
    // reused: a macro's and an iteration's next line, and a line joined
    // with its continuation lines.
    std::string macro_line;
    std::string iteration_line;
    std::string joined_line;

    AsPart<AsLogPart> log;
    AsPart<AsListingPart> listing;
    AsPart<AsObjectPart> obj;
    AsPart<AsDebugPart> debug;
    AsPart<AsTreePart> tree;
    AsPart<AsSdiPart> sdi;
    AsPart<AsSymbolPart> symbols;
    AsPart<AsStorePart> store;
    AsPart<AsPass2Part> pass2;
    AsPart<AsEvalPart> eval;
    AsPart<AsLexerPart> lexer;
    AsPart<AsEncodePart> encode;
    AsPart<AsMnemonicPart> mnemonics;
    // The preprocessor's state, made with the record; given up only at the
    // record's end, since a run that ends early may still be inside a
    // preprocessor routine that holds it.
    AsPart<qzpp::PpState> pp;
};

// Gives up what the record holds when a run ends: closes its source and
// include files and removes its unfinished outputs (as the end of the
// process would). as_exit calls it before the process ends; the record's
// end closes the files again (none is open then).
void as_close_run(AsRun& as);
