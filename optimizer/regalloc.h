// Register allocation of one function: its candidates (variables kept in a
// register or a shared memory slot), their lives in node numbers and in
// statement numbers, and the routines the allocator, the allocation-section
// writer and the register flags share.
#pragma once

#include "optimizer/optimizer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace opt {

// Pass-word bits of the allocator: its trace, its detailed trace (the
// candidate, web and life prints), and allocation switched off.
constexpr std::uint32_t opt_ra_trace = 0x01000000, opt_ra_detail = 0x02000000, opt_ra_off = 0x04000000;

// An inclusive stretch: node numbers while allocating, statement numbers
// once converted for the allocation section.
struct op_area {
    std::uint32_t start = 0, end = 0;
    bool operator==(const op_area&) const = default;
};

// Where node numbers fall in statement numbers, made from the tables
// below on first use after each statement numbering: for each node number,
// the statement number that stands for it (0 for a number outside the
// function's reachable blocks).
struct op_ra_stmt_index {
    bool valid = false;
    std::vector<std::uint32_t> at_node;
    // Counts the makings whose table differed from the one before (the
    // one before kept in `previous`).
    std::uint32_t generation = 0;
    std::vector<std::uint32_t> previous;
};

// A candidate's life in statement areas as last worked out, with the life
// and the statement-index generation it was worked out from.
struct op_ra_areas_memo {
    bool valid = false;
    std::uint32_t generation = 0;
    std::vector<op_area> life, areas;
};

// A value for each node, found by the node's place in the run's node pool
// rather than by hashing its address: a function's tree lies in the pool
// whole. A node from elsewhere is kept aside in a map. Entries are made on
// first use, as with the standard maps.
//
// A pool slot holds an entry when its mark is the map's current fill
// mark, so emptying the map only moves to the next mark; when the marks
// run out they all go back to 0 and counting starts again at 1.
template <class T>
class op_node_map {
public:
    // An empty map for the nodes of the pool at `pool` (may be null).
    void start(const op_node* pool) {
        pool_ = pool;
        clear();
    }
    void clear() {
        count_ = 0;
        other_.clear();
        if (fill_ == max_fill) {
            if (marks_) std::fill_n(marks_.get(), op_node_pool_size, std::uint16_t{0});
            fill_ = 0;
        }
        ++fill_;
    }
    T* find(const op_node* n) {
        std::size_t k = slot(n);
        if (k < op_node_pool_size) return marks_ && marks_[k] == fill_ ? &values_[k] : nullptr;
        auto at = other_.find(n);
        return at == other_.end() ? nullptr : &at->second;
    }
    const T* find(const op_node* n) const { return const_cast<op_node_map*>(this)->find(n); }
    bool contains(const op_node* n) const { return find(n) != nullptr; }
    T& operator[](const op_node* n) {
        std::size_t k = slot(n);
        if (k >= op_node_pool_size) return other_[n];
        if (!marks_) {
            values_ = std::make_unique<T[]>(op_node_pool_size);
            marks_ = std::make_unique<std::uint16_t[]>(op_node_pool_size);
        }
        if (marks_[k] != fill_) {
            marks_[k] = fill_;
            values_[k] = T();
            ++count_;
        }
        return values_[k];
    }
    // The entry of `n`, which must be there.
    const T& at(const op_node* n) const {
        const T* v = find(n);
        if (!v) throw std::out_of_range("op_node_map");
        return *v;
    }
    std::size_t size() const { return count_ + other_.size(); }

private:
    std::size_t slot(const op_node* n) const {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(n), b = reinterpret_cast<std::uintptr_t>(pool_);
        if (!pool_ || a < b) return op_node_pool_size;
        const std::uintptr_t k = (a - b) / sizeof(op_node);
        return k < op_node_pool_size && (a - b) % sizeof(op_node) == 0 ? static_cast<std::size_t>(k) : op_node_pool_size;
    }
    static constexpr std::uint16_t max_fill = 0xFFFF;
    const op_node* pool_ = nullptr;
    std::unique_ptr<T[]> values_;          // op_node_pool_size entries once one is made
    std::unique_ptr<std::uint16_t[]> marks_;
    std::uint16_t fill_ = 1;
    std::size_t count_ = 0;
    std::unordered_map<const op_node*, T> other_;
};

// Candidate kinds.
constexpr std::int16_t WEB_VALUE = 0, WEB_VARIABLE = 1, WEB_MEMORY = 2, WEB_DELETED = 3;
// Content kinds of a value candidate.
constexpr int CONTENT_NUMBER = 0, CONTENT_ADDRESS = 1, CONTENT_STATIC = 4, CONTENT_BLOCK_VALUE = 8;

// One register candidate.
struct op_web {
    std::int16_t pregno = 0;       // part << 4 | register; 0 none; negative a memory slot
    std::int16_t kind = WEB_VARIABLE;
    std::int32_t priority = 0;
    std::int32_t profit = 0;
    int content = CONTENT_NUMBER;  // value candidates only
    std::int32_t value = 0;        // a number candidate's value
    int block = 0;                 // a block-local value's block number (0: function-wide)
    std::vector<int> chained;      // node numbers it was formed from, ascending
    std::vector<op_area> life;     // node numbers
    std::vector<op_web*> clashes;
    std::vector<op_area> exp;      // statement numbers
    op_web* bind = nullptr;
    std::vector<op_web*> merged;   // candidates merged into this one, in merge order
    std::uint8_t type = 0;         // type of the representative node
    std::int16_t symbol = 0;       // own symbol (negative: a temporary)
    int leaf = 0;
    int number = 0;                // creation order, from 1 (traces)
    int lregno = 0;                // number written to the section and to nnlreg
    bool spill_entry = false;      // may take a slot when it gets no register
};

struct op_ra_state {
    std::vector<std::unique_ptr<op_web>> webs;   // creation order
    std::vector<op_web*> table;                  // table[1..count]; slot 0 unused
    // Node numbers of the numbering pass and the number range of each block
    // (by block number).
    op_node_map<int> node_number;
    std::vector<int> block_first, block_last;
    // The reachable block of each statement-level tree.
    op_node_map<const op_block*> stmt_block;
    // Statement numbers of the statement-level trees (op_ra_number_statements).
    op_node_map<std::uint32_t> stmt_number;
    mutable op_ra_stmt_index stmt_index;
    // By candidate creation number: the areas of op_ra_written_areas, which
    // the section's writer takes again when neither the life nor the
    // statement index has changed since.
    mutable std::vector<op_ra_areas_memo> areas_memo;
    // Register code of each written lregno (index 0 unused), for the flags.
    std::vector<std::int16_t> lreg_code;
    bool trace_set = false;
    // The allocation's own node tables: the first node number of each
    // statement, the statements that hold an assignment below their root,
    // the candidate of each occurrence in a register web, and the IDs
    // already in their variable's list.
    op_node_map<int> stmt_first;
    op_node_map<bool> embedded;
    op_node_map<op_web*> web_of;
    op_node_map<bool> listed;
};

// The allocation state for a new function: the one the run kept from an
// earlier function, emptied, or a new one.
op_ra_state* op_ra_take(op_run& run);

// The allocation of the current function and its section entries.
void op_regalloc(op_run& run);
// Size class of a type: 1, 2, 4, 8, or 0 for none.
int op_ra_size(const op_run& run, std::uint8_t type);
// The register (part << 4 | register) that carries parameter `param` of
// function `fun` on entry; 0 when it comes on the stack.
int op_ra_param_reg(op_run& run, std::uint16_t fun, std::uint16_t param);
// Whether `id` is the source of a parameter's entry copy p = p: the
// parameter where it arrived.
bool op_ra_entry_copy_source(const op_node* id);
// Whether a constant of value v as operand `position` (1 or 2) of `parent`
// (code and type) fits the instruction as an immediate.
bool op_ra_imm_fit(const op_run& run, std::uint8_t parent_code, std::uint8_t parent_type, int position, std::int32_t v);
// Sorts table[lo..hi] by decreasing profit with table[p] as the pivot, then
// moves number constants behind the other candidates of equal profit.
void op_lregsort(op_run& run, std::vector<op_web*>& table, int p, int lo, int hi);
void op_lregsort_post(std::vector<op_web*>& table);
// Mutual clash lists of the candidates of table[1..] from their lives.
void op_ra_clashes(std::vector<op_web*>& table);
// Physical registers for table[1..] (passes 1 to 4 for registers 6 down to
// the lowest), then memory slots for the candidates that may spill.
void op_ra_assign(op_run& run, std::vector<op_web*>& table, bool low_register_3);
void op_ra_slots(const op_run& run, std::vector<op_web*>& table, int& next_slot);
// Register code as written to the section.
std::int16_t op_ra_written_code(std::int16_t code);
// A candidate's life as the statement areas written for it (with the
// statement numbers of the moment).
std::vector<op_area> op_ra_statement_areas(const op_run& run, const op_ra_state& st, std::vector<op_area> life);
// The statement areas the section will hold for candidate `w` (with the
// statement numbers of the moment).
std::vector<op_area> op_ra_written_areas(const op_run& run, const op_ra_state& st, const op_web& w);
// Two area lists share more than one statement, or one that is not where
// one list's area ends and the other's starts.
bool op_areas_meet(const std::vector<op_area>& a, const std::vector<op_area>& b);
// Sorts and merges an area list; mode 1 also joins adjacent areas and drops
// areas starting at 0.
void op_area_normalise(std::vector<op_area>& list, int mode);
// Statement numbers of the function's statement-level trees from 1.
void op_stmt_number(op_node* fun, op_node_map<std::uint32_t>& out);
// The same into st.stmt_number; the areas are worked out anew from then on.
void op_ra_number_statements(op_run& run, op_ra_state& st);
// The section entries of a function whose allocation is switched off;
// the parameters `memory_params` take a memory slot each through their
// entry copies.
void op_ra_not_run(op_run& run, op_node* fun, const std::vector<std::int16_t>& memory_params);
// Converts lives to statement areas and writes the function's entries.
void op_ra_write_table(op_run& run);
// Releases the allocation tables of the function; the state is emptied
// and kept by the run for the next function (the tables keep their room).
void op_ra_free(op_run& run);
// Prints candidate `w` as number `lregno` under `title` (none when null).
void op_web_print(const op_run& run, int lregno, const op_web& w, const char* title);
// One record of a web's chain for its trace: the node's number and its
// block's number.
struct op_chain_record {
    int node = 0;
    int block = 0;
};
// The chain of a web just formed, under `title`, one line per record;
// records and blocks are named by their numbers so that traces compare
// between runs.
void op_web_chain_print(const char* title, const std::vector<op_chain_record>& chain);
// The life records of the function's candidates, by start number: each
// stretch once, with the candidates that live over it (their creation
// number and the number written for them).
void op_lifehash_print(const op_ra_state& st);

} // namespace opt
