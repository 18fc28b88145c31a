// The register-allocation section il_ra: per function a header (symbol and
// not-allocated flag), the entries, and a trailer (0 and the symbol again),
// written to a scratch file that becomes section 6 of ".ILM". Also the
// statement numbers the entries' areas are counted in, and the conversion
// of the candidates' lives from node numbers to those statement numbers.
#include "optimizer/regalloc.h"

#include "host/bytes.h"

#include <algorithm>
#include <set>

namespace opt {

namespace {

void ra_write(op_run& run, const std::uint8_t* bytes, long n) {
    if (cm_fwrite(run.ra, bytes, n) != n) op_fatal(run, 3303);
}

void ra_u16(op_run& run, std::uint16_t v) {
    std::uint8_t b[2];
    host::set_be16(b, v);
    ra_write(run, b, 2);
}

void ra_u32(op_run& run, std::uint32_t v) {
    std::uint8_t b[4];
    host::set_be32(b, v);
    ra_write(run, b, 4);
}

void number_children(op_node* node, std::uint32_t& next, op_node_map<std::uint32_t>& out) {
    int k = 1;
    for (op_node* c = node->child; c; c = c->next, ++k) {
        if (c->code < 32) {
            number_children(c, next, out);
            continue;
        }
        if (c->code == OP_NULL && (node->code == OP_RETURN || (node->code == OP_FOR && k != 2))) continue;
        out[c] = ++next;
    }
}

// The statement number of each node number, made from the node and
// statement numbers of the moment. The node numbering gives the blocks of
// the chain consecutive ranges in chain order, each at least one number; a
// block outside it holds none and is left out. Within a block, node number
// n stands for the first of the block's statements (those with a node and
// a statement number, in block order) whose root is numbered n or later;
// past the last such statement, the block's last statement that has a
// number holds the register to its end; 0 when the block has none. The
// first statement numbered n or later is the one at which the running
// maximum of the roots' numbers first reaches n, so one walk along the
// statements fills the block's range.
void build_stmt_index(const op_run& run, const op_ra_state& st) {
    op_ra_stmt_index& x = st.stmt_index;
    x.previous.swap(x.at_node);
    x.at_node.clear();
    for (const op_block* b = run.f_chain; b; b = b->f_next) {
        std::size_t k = static_cast<std::size_t>(b->number);
        if (k >= st.block_first.size() || st.block_first[k] > st.block_last[k]) continue;
        const int first = st.block_first[k], last = st.block_last[k];
        if (first < 0) continue;
        if (x.at_node.size() <= static_cast<std::size_t>(last)) x.at_node.resize(static_cast<std::size_t>(last) + 1, 0);
        // Numbers first..filled-1 have their statement.
        int filled = first;
        std::uint32_t last_numbered = 0;
        for (const op_node* s : b->ilnode) {
            const std::uint32_t* num = st.stmt_number.find(s);
            if (!num) continue;
            last_numbered = *num;
            const int* at = st.node_number.find(s);
            if (!at) continue;
            const int node = *at;
            for (; filled <= node && filled <= last; ++filled) x.at_node[static_cast<std::size_t>(filled)] = *num;
        }
        for (; filled <= last; ++filled) x.at_node[static_cast<std::size_t>(filled)] = last_numbered;
    }
    if (x.at_node != x.previous) ++x.generation;
    x.valid = true;
}

// The statement number that stands for node number n.
std::uint32_t statement_at(const op_run& run, const op_ra_state& st, std::uint32_t n) {
    const op_ra_stmt_index& x = st.stmt_index;
    if (!x.valid) build_stmt_index(run, st);
    return n < x.at_node.size() ? x.at_node[n] : 0;
}

// Node-number stretches as statement-number areas.
std::vector<op_area> statement_areas(const op_run& run, const op_ra_state& st, const std::vector<op_area>& life) {
    std::vector<op_area> out;
    for (const op_area& a : life) {
        std::uint32_t s = statement_at(run, st, a.start);
        std::uint32_t e = statement_at(run, st, a.end);
        // A stretch within blocks without statements holds no code.
        if (s == 0 && e == 0) continue;
        out.push_back({s ? s : e, e ? e : s});
    }
    return out;
}

// A function-wide constant is loaded at the function's entry: its register
// holds it from the first statement on. A block-local value holds it over
// its block only.
void loaded_from_entry(const op_web& w, std::vector<op_area>& exp) {
    if (w.kind == WEB_VALUE && w.content != CONTENT_BLOCK_VALUE && w.block == 0 && !exp.empty()) exp.front().start = 1;
}

// A numbered candidate's life as statement areas, taken from the memo
// when its life and the statement index are those it was worked out from.
std::vector<op_area> web_statement_areas(const op_run& run, const op_ra_state& st, const op_web& w) {
    if (w.number <= 0) return op_ra_statement_areas(run, st, w.life);
    if (!st.stmt_index.valid) build_stmt_index(run, st);
    const std::size_t k = static_cast<std::size_t>(w.number);
    if (st.areas_memo.size() <= k) st.areas_memo.resize(k + 1);
    op_ra_areas_memo& m = st.areas_memo[k];
    if (!m.valid || m.generation != st.stmt_index.generation || m.life != w.life) {
        m.areas = op_ra_statement_areas(run, st, w.life);
        m.life = w.life;
        m.generation = st.stmt_index.generation;
        m.valid = true;
    }
    return m.areas;
}

// Every candidate's life converted to statement areas.
void setexlife(op_run& run, op_ra_state& st) {
    bool trace = (run.option & opt_ra_detail) != 0;
    for (std::size_t i = 1; i < st.table.size(); ++i) {
        op_web& w = *st.table[i];
        w.exp.clear();
        if (w.kind == WEB_DELETED || w.life.empty() || w.pregno == 0) continue;
        if (!trace) {
            w.exp = web_statement_areas(run, st, w);
            loaded_from_entry(w, w.exp);
            continue;
        }
        w.exp = w.life;
        int n = static_cast<int>(i);
        if (trace) op_web_print(run, n, w, "setexlife 0");
        op_area_normalise(w.exp, 0);
        if (trace) op_web_print(run, n, w, "setexlife 1");
        w.exp = statement_areas(run, st, w.exp);
        if (trace) op_web_print(run, n, w, "setexlife 2");
        op_area_normalise(w.exp, 1);
        loaded_from_entry(w, w.exp);
        if (trace) op_web_print(run, n, w, "setexlife 3");
    }
}

} // namespace

std::vector<op_area> op_ra_statement_areas(const op_run& run, const op_ra_state& st, std::vector<op_area> life) {
    op_area_normalise(life, 0);
    life = statement_areas(run, st, life);
    op_area_normalise(life, 1);
    return life;
}

std::vector<op_area> op_ra_written_areas(const op_run& run, const op_ra_state& st, const op_web& w) {
    std::vector<op_area> exp = web_statement_areas(run, st, w);
    loaded_from_entry(w, exp);
    return exp;
}

bool op_areas_meet(const std::vector<op_area>& a, const std::vector<op_area>& b) {
    for (const op_area& x : a)
        for (const op_area& y : b) {
            std::uint32_t lo = std::max(x.start, y.start), hi = std::min(x.end, y.end);
            if (lo > hi) continue;
            if (lo < hi) return true;
            if (!((lo == x.end && lo == y.start) || (lo == y.end && lo == x.start))) return true;
        }
    return false;
}

void op_ra_table_begin(op_run& run, std::uint16_t symbol, bool allocated) {
    std::uint8_t b[3];
    host::set_be16(b, symbol);
    b[2] = allocated ? 0 : 1;
    ra_write(run, b, 3);
}

void op_ra_table_end(op_run& run, std::uint16_t symbol) {
    std::uint8_t b[4];
    host::set_be16(b, 0);
    host::set_be16(b + 2, symbol);
    ra_write(run, b, 4);
}

std::int16_t op_ra_written_code(std::int16_t code) {
    if (code <= 0) return code;
    int k = (code >> 4) & 0xF;
    int written = k == 4 ? 4 : k == 7 ? 8 : k - 1;
    return static_cast<std::int16_t>((code & ~0xF0) | (written << 4));
}

void op_area_normalise(std::vector<op_area>& list, int mode) {
    for (op_area& a : list)
        if (a.end < a.start) std::swap(a.start, a.end);
    // Areas that compare equal are equal: no order among them to keep.
    auto before = [](const op_area& a, const op_area& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };
    if (!std::is_sorted(list.begin(), list.end(), before)) std::sort(list.begin(), list.end(), before);
    std::size_t from = 0;
    if (mode == 1)
        while (from < list.size() && list[from].start == 0) ++from;
    // Merged in place: the kept areas never pass the one read.
    std::size_t kept = 0;
    for (std::size_t i = from; i < list.size(); ++i) {
        const op_area a = list[i];
        if (kept != 0 && (a.start <= list[kept - 1].end || (mode == 1 && a.start == list[kept - 1].end + 1))) {
            list[kept - 1].end = std::max(list[kept - 1].end, a.end);
            continue;
        }
        list[kept++] = a;
    }
    list.resize(kept);
}

void op_stmt_number(op_node* fun, op_node_map<std::uint32_t>& out) {
    out.clear();
    std::uint32_t next = 0;
    if (fun) number_children(fun, next, out);
}

void op_ra_number_statements(op_run& run, op_ra_state& st) {
    op_stmt_number(run.fun, st.stmt_number);
    st.stmt_index.valid = false;
}

void op_ra_not_run(op_run& run, op_node* fun, const std::vector<std::int16_t>& memory_params) {
    std::printf("---- REGISTER ALLOCATION NOT RUN ----\n");
    std::uint16_t symbol = static_cast<std::uint16_t>(fun->number);
    op_ra_table_begin(run, symbol, true);
    // One entry per distinct local or temporary, in the order the tree
    // meets their IDs (children first), and one per memory parameter: its
    // entry copy's source still reads the argument register, every other
    // ID of it the slot the copy fills.
    std::unordered_map<std::int16_t, int> given;
    int lregno = 0;
    struct walker {
        op_run& run;
        const std::vector<std::int16_t>& memory_params;
        std::unordered_map<std::int16_t, int>& given;
        int& lregno;
        void walk(op_node* n) {
            for (op_node* c = n->child; c; c = c->next) walk(c);
            if (n->code != OP_ID || n->number == 0) return;
            if (n->number > 0) {
                std::uint8_t kind = op_sym_checked(run, static_cast<std::uint16_t>(n->number)).kind;
                const bool param = std::find(memory_params.begin(), memory_params.end(), n->number) != memory_params.end();
                if (kind != 5 && kind != 6 && !param) return;
                if (param && op_ra_entry_copy_source(n)) return;
            }
            auto [at, fresh] = given.try_emplace(n->number, lregno + 1);
            if (fresh) {
                ++lregno;
                ra_u16(run, static_cast<std::uint16_t>(lregno));
                ra_u16(run, 0);
                std::uint8_t t = n->type;
                ra_write(run, &t, 1);
                ra_u16(run, 0);
                ra_u32(run, 0);
            }
            n->reg = static_cast<std::int16_t>(at->second);
        }
    } w{run, memory_params, given, lregno};
    w.walk(fun);
    op_ra_table_end(run, symbol);
}

void op_ra_write_table(op_run& run) {
    op_ra_state& st = *run.ra_state;
    setexlife(run, st);
    std::uint16_t symbol = static_cast<std::uint16_t>(run.fun->number);
    op_ra_table_begin(run, symbol, true);
    bool trace = (run.option & (opt_ra_trace | opt_ra_detail)) != 0;
    const char* rule = "+------+------+------+\n";
    if (trace) std::printf("\n[[[ REGISTER ALLOCCATION TABLE ]]]\n%s|lregno|pregno| type |\n%s", rule, rule);
    std::vector<op_web*> written, rest;
    st.lreg_code.assign(1, 0);
    for (std::size_t i = 1; i < st.table.size(); ++i) {
        op_web* w = st.table[i];
        if (w->kind == WEB_DELETED || w->pregno == 0) {
            rest.push_back(w);
            continue;
        }
        written.push_back(w);
        std::uint16_t lregno = static_cast<std::uint16_t>(written.size());
        st.lreg_code.push_back(w->pregno);
        ra_u16(run, lregno);
        ra_u16(run, static_cast<std::uint16_t>(op_ra_written_code(w->pregno)));
        std::uint8_t t = w->type;
        ra_write(run, &t, 1);
        std::vector<std::int16_t> syms;
        if (w->symbol >= 1) syms.push_back(w->symbol);
        for (const op_web* m : w->merged)
            if (m->symbol >= 1) syms.push_back(m->symbol);
        ra_u16(run, static_cast<std::uint16_t>(syms.size()));
        for (std::int16_t s : syms) ra_u16(run, static_cast<std::uint16_t>(s));
        ra_u32(run, static_cast<std::uint32_t>(w->exp.size()));
        if (trace) std::printf("|%6d|%6x|      |\n%s|num:%2d|      |      |\n", lregno,
                               static_cast<unsigned>(static_cast<std::uint16_t>(op_ra_written_code(w->pregno))), rule,
                               static_cast<int>(w->exp.size()));
        for (const op_area& a : w->exp) {
            ra_u32(run, a.start);
            ra_u32(run, a.end);
            if (trace) std::printf("|      | st:%2u|en:%3u|\n", static_cast<unsigned>(a.start), static_cast<unsigned>(a.end));
        }
    }
    // The written candidates lead the table, in the same order.
    std::size_t k = 1;
    for (op_web* w : written) st.table[k++] = w;
    for (op_web* w : rest) st.table[k++] = w;
    op_ra_table_end(run, symbol);
}

void op_ra_free(op_run& run) {
    op_ra_state* st = run.ra_state;
    run.ra_state = nullptr;
    if (!st) return;
    if (run.option & opt_ra_detail) op_lifehash_print(*st);
    if (run.ra_spare) {
        delete st;
        return;
    }
    st->webs.clear();
    st->table.clear();
    st->node_number.clear();
    st->block_first.clear();
    st->block_last.clear();
    st->stmt_block.clear();
    st->stmt_number.clear();
    st->stmt_index.valid = false;
    st->stmt_index.at_node.clear();
    st->stmt_index.previous.clear();
    st->areas_memo.clear();
    st->lreg_code.clear();
    st->trace_set = false;
    st->stmt_first.clear();
    st->embedded.clear();
    st->web_of.clear();
    st->listed.clear();
    run.ra_spare.reset(st);
}

op_ra_state* op_ra_take(op_run& run) {
    if (run.ra_spare) return run.ra_spare.release();
    return new op_ra_state();
}

void op_ra_delete(op_ra_state* st) { delete st; }

} // namespace opt
