// The debug records of the object module, written after the code: the
// sections (0x30) and source files (0x40), one record for each record of
// the front end's ".DBF" with the locations the code generator's ".DBG"
// gives (scopes 0x32, named items 0x34, type descriptions 0x36 and 0x44 to
// 0x50), the stack offsets of each function (0x3A), with OPT 1 the scopes
// of the register variables, and the line records (0x38).
//
// Named items (0x34) are laid out as the linkage editor reads them: the
// first byte (the front end's class times 2, plus 1 when a storage class
// byte follows), the u16 symbol number, the counted name, a u16 (the size,
// or an enumeration constant's value), then for items with storage the
// class byte: 2 global and 4 static with zero address bytes, the u16
// object-section index and the offset; 3 external with zero address bytes;
// 6 a frame offset; 1 a register as counted text. The position's file and
// line and the source-file number end every item.
#include "emit/debug.h"

#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"

#include <array>
#include <memory>
#include <new>

namespace emit {

namespace {

// Record kinds of ".DBF", in decimal: 50 is 0x32, 54 is 0x36, 80 is 0x50. em_dbf_type passes its
// kind straight through as the object record's kind, so these values are also output values.
constexpr std::uint8_t kind_scope = 50, kind_item = 52, kind_type = 54, kind_base = 68, kind_function = 72,
                       kind_enum = 74, kind_struct = 76, kind_array = 78, kind_pointer = 80;
constexpr char tool_tag[] = "C_Q5P";
// Insertion and lookup both take the number modulo this, so entry 130 is kept in bucket 3 of its
// list.
constexpr int buckets = 127;

// A ".DBG" entry: list 1 (variables by symbol) or list 2 (webs by
// register-variable number).
struct dbg_entry {
    std::uint16_t number = 0;
    // The item's first byte, ready to write: the low bit says that a storage class byte follows,
    // so k = 14 gives 29.
    std::uint8_t kind = 0;           // k * 2 + 1 (list 1)
    std::uint8_t location = 0;       // 6 frame, else register
    std::int32_t offset = 0;         // frame offset, resolved
    std::uint8_t reg = 0;
    bool second = false;             // k = 14: a second location
    std::uint8_t second_first = 0;   // its first byte
    std::uint8_t second_flag = 0;
    std::int32_t second_offset = 0;
    std::uint8_t second_reg = 0;
    // Filled from the ".DBF" item of the symbol.
    std::string name;
    std::uint16_t size = 0;
    std::uint16_t file = 0, line = 0;
};

// The ".DBG" entries of one function, hashed by number. `loaded` tells a function whose lists are
// empty from the state outside any function; em_dbf_item looks up and adds entries just while it
// is set.
struct dbg_lists {
    std::array<std::vector<dbg_entry>, buckets> list1, list2;
    bool loaded = false;
    void clear() {
        for (auto& b : list1) b.clear();
        for (auto& b : list2) b.clear();
        loaded = false;
    }
    // The result points into a bucket's vector, so an insertion into the same bucket can
    // invalidate it. Null when the number is absent; with duplicates the entry nearest the front
    // wins, which is the one inserted last.
    dbg_entry* find1(std::uint16_t n) {
        for (dbg_entry& e : list1[n % buckets])
            if (e.number == n) return &e;
        return nullptr;
    }
    dbg_entry* find2(std::uint16_t n) {
        for (dbg_entry& e : list2[n % buckets])
            if (e.number == n) return &e;
        return nullptr;
    }
};

// The state of the record writer.
struct writer {
    em_run& r;
    std::FILE* dbf = nullptr;
    std::FILE* dbg = nullptr;
    dbg_lists lists;
    std::uint16_t file_number = 1;     // the source-file number every record ends with
    // Set when a function scope opens and back to 0 when it ends. Frame offsets, the section index
    // and the stack offsets all depend on it, so it must be set before any of them is worked out.
    std::uint16_t function = 0;        // label of the function whose scope is open
    int nesting = 0;                   // scope nesting
    // Above 0 the items are parts of a type description, not variables, and are not looked up in
    // the ".DBG" lists.
    int type_depth = 0;                // type-description nesting
    // While set, emit_record drops what it is given. em_dbf_item sets it for a hidden item and
    // em_dbf_type clears it when the description depth is back to 0.
    bool suppress = false;
    // The walk over the scope tree the collection built.
    std::vector<std::int32_t> walk;
    std::vector<std::int32_t> popped;  // per depth: the node popped last there, -1 none
    explicit writer(em_run& run) : r(run) {}
};

unsigned width(const em_run& r) { return em_address_size(r); }

// Big-endian in the target's address size. With two bytes the upper half is cut off, so a frame
// offset of -4 becomes FF FC; with four it is FF FF FF FC.
void put_width(std::vector<std::uint8_t>& b, const em_run& r, std::uint32_t v) {
    if (width(r) == 2) host::put_be16(b, v & 0xFFFF);
    else host::put_be32(b, v);
}

void put_counted(std::vector<std::uint8_t>& b, const std::string& s) {
    // The length has to fit its one byte, so a longer name is cut to its first 255 characters.
    std::size_t n = s.size() > 255 ? 255 : s.size();
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// One record of `kind`, closed as the last of its run.
void emit_record(writer& w, std::uint8_t kind, const std::vector<std::uint8_t>& b) {
    if (w.suppress) return;
    em_put_record(w.r, b.data(), b.size(), kind);
    em_close_last(w.r);
}

// The high four bits choose the form and the low four the number: 0x03 gives "R3L", 0x13 "R3H",
// 0x23 "R3", 0x43 "E3". Any other high part, such as 5, gives "ER3".
std::string register_text(std::uint8_t code) {
    int n = code & 0x0F;
    std::string digit = std::to_string(n);
    switch (code >> 4) {
    case 0: return "R" + digit + "L";
    case 1: return "R" + digit + "H";
    case 2: return "R" + digit;
    case 4: return "E" + digit;
    default: return "ER" + digit;
    }
}

// ---------------------------------------------------------------- ".DBG"

std::uint8_t take(writer& w, const std::vector<std::uint8_t>& b, std::size_t& at) {
    // The read below relies on em_fatal not returning; so do the other checks of this kind.
    if (at >= b.size()) em_fatal(w.r, 3302);
    return b[at++];
}

std::uint32_t take32(writer& w, const std::vector<std::uint8_t>& b, std::size_t& at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | take(w, b, at);
    return v;
}

std::vector<std::uint8_t> read_bytes(writer& w, std::FILE* fp, std::size_t n) {
    // A length of 0 gives an empty vector without touching the file; a short read is fatal, so
    // callers can index the result up to n.
    std::vector<std::uint8_t> b(n);
    if (n > 0 && std::fread(b.data(), 1, n, fp) != n) em_fatal(w.r, 3302);
    return b;
}

std::uint16_t take16(writer& w, const std::vector<std::uint8_t>& b, std::size_t& at) {
    // The high byte is taken in a statement of its own because C++ does not fix the order in which
    // the two sides of `|` are evaluated.
    std::uint16_t hi = take(w, b, at);
    return static_cast<std::uint16_t>(hi << 8 | take(w, b, at));
}

// A ".DBG" entry: its length byte and that many bytes.
std::vector<std::uint8_t> read_counted(writer& w) {
    // This length does not count its own byte, unlike the length in a ".DBF" record head, which
    // counts the two head bytes.
    std::size_t length = read_bytes(w, w.dbg, 1)[0];
    return read_bytes(w, w.dbg, length);
}

std::uint16_t read_count(writer& w) {
    std::vector<std::uint8_t> b = read_bytes(w, w.dbg, 2);
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

// Converts an offset through em_frame_offset for the open function, with the FRM setting forced to
// 1 for that one call and put back afterwards.
std::int32_t frame(writer& w, std::uint32_t offset, bool parameter) {
    std::int16_t keep = w.r.ctl->FRM;
    w.r.ctl->FRM = 1;
    std::int32_t d = em_frame_offset(w.r, static_cast<std::int32_t>(offset), w.function, parameter);
    w.r.ctl->FRM = keep;
    return d;
}

// Reads the next function's two lists from the current place in ".DBG". The file is not
// repositioned between functions, so its groups must come in the order in which ".DBF" opens the
// functions. Each list is a big-endian u16 count followed by counted entries. w.function must
// already be set, since the frame offsets are resolved here.
void em_read_dbg(writer& w) {
    w.lists.clear();
    w.lists.loaded = true;
    try {
        std::uint16_t n1 = read_count(w);
        for (std::uint16_t i = 0; i < n1; ++i) {
            std::vector<std::uint8_t> b = read_counted(w);
            std::size_t length = b.size();
            std::size_t at = 0;
            dbg_entry e;
            std::uint8_t k = take(w, b, at);
            e.number = take16(w, b, at);
            e.kind = static_cast<std::uint8_t>(k * 2 + 1);
            e.location = take(w, b, at);
            // The offset counts as a parameter's unless k is 0 or the entry is 11 bytes long. For
            // k = 14 the first four bytes are fixed and two more introduce the second location, so
            // 11 bytes means one frame offset and one register: 4 + 4 + 2 + 1 or 4 + 1 + 2 + 4.
            // Two frame offsets take 14.
            if (e.location == 6) e.offset = frame(w, take32(w, b, at), length != 11 && k != 0);
            else e.reg = take(w, b, at);
            if (k == 14) {
                e.second = true;
                e.second_first = take(w, b, at);
                e.second_flag = take(w, b, at);
                // Bit 0x80 says that a second location follows; bit 0x40 then makes it a register
                // byte instead of a four-byte frame offset.
                if (e.second_flag & 0x80) {
                    if (e.second_flag & 0x40) e.second_reg = take(w, b, at);
                    else e.second_offset = frame(w, take32(w, b, at), length != 11);
                }
            }
            // Put at the front, so that a later entry for the same number hides an earlier one.
            w.lists.list1[e.number % buckets].insert(w.lists.list1[e.number % buckets].begin(), e);
        }
        std::uint16_t n2 = read_count(w);
        for (std::uint16_t i = 0; i < n2; ++i) {
            std::vector<std::uint8_t> b = read_counted(w);
            std::size_t at = 0;
            dbg_entry e;
            // Entries of this list have no leading k byte: number, location, then the offset or
            // the register.
            e.number = take16(w, b, at);
            e.location = take(w, b, at);
            if (e.location == 6) e.offset = frame(w, take32(w, b, at), false);
            else e.reg = take(w, b, at);
            w.lists.list2[e.number % buckets].insert(w.lists.list2[e.number % buckets].begin(), e);
        }
    } catch (const std::bad_alloc&) {
        em_fatal(w.r, 3021);
    }
}

// A location: the frame offset in the width rule, or the register as text.
void put_location(writer& w, std::vector<std::uint8_t>& b, std::uint8_t kind, std::int32_t offset, std::uint8_t reg) {
    // Any kind but 6 is written as a register. The class byte is not written here; the caller must
    // have pushed one that agrees with `kind`.
    if (kind == 6) put_width(b, w.r, static_cast<std::uint32_t>(offset));
    else put_counted(b, register_text(reg));
}

// ---------------------------------------------------------------- scopes

// The next node of the walk over the scope tree, pushed; -1 when the tree
// has none there.
std::int32_t push_node(writer& w) {
    const std::vector<em_scope>& s = w.r.scopes;
    std::size_t depth = w.walk.size();
    // The depth is the length of the walk before the push. popped[depth] tells where to go on:
    // after a node was popped at this depth its next sibling comes, otherwise the first child of
    // the node on top. For a root with children B and C, push, push, pop, push visits the root, B
    // and then C.
    if (w.popped.size() <= depth) w.popped.resize(depth + 1, -1);
    std::int32_t node;
    // Node 0 is the root and is handed out once; a second push at depth 0 gives -1.
    if (depth == 0) node = w.popped[0] < 0 && !s.empty() ? 0 : -1;
    else if (w.popped[depth] >= 0) node = s[static_cast<std::size_t>(w.popped[depth])].next_sibling;
    else node = w.walk.back() < 0 ? -1 : s[static_cast<std::size_t>(w.walk.back())].first_child;
    // A missing node is pushed too, as -1, so that each push still has its matching pop.
    w.walk.push_back(node);
    w.popped.resize(depth + 2, -1);
    // Forgets what was popped below an earlier node at this depth; without this the new node's
    // children would be continued from its sibling's.
    w.popped[depth + 1] = -1;
    return node;
}

void pop_node(writer& w) {
    if (w.walk.empty()) return;
    std::int32_t node = w.walk.back();
    w.walk.pop_back();
    // Popping a -1 keeps the last real node of this depth. Overwriting it with -1 would make the
    // next push start again at the first child and give scopes out twice.
    w.popped[w.walk.size()] = node < 0 ? w.popped[w.walk.size()] : node;
}

// Writes the start and the length, not the end: 0x100 to 0x180 gives 0x100 and 0x80. A missing
// node gives two zeros, and an end below the start gives length 0.
void node_range(writer& w, std::vector<std::uint8_t>& b, std::int32_t node) {
    std::uint32_t start = 0, end = 0;
    if (node >= 0) {
        start = w.r.scopes[static_cast<std::size_t>(node)].start;
        end = w.r.scopes[static_cast<std::size_t>(node)].end;
    }
    put_width(b, w.r, start);
    put_width(b, w.r, end >= start ? end - start : 0);
}

// The object-section index of a scope record.
std::uint16_t scope_index(writer& w, int sub_kind) {
    em_run& r = w.r;
    if (sub_kind != 0 && w.function != 0) {
        // A function whose section has no code has no program area of its
        // own: it names the first, as the file scope does.
        const em_function& f = em_function_of(r, w.function);
        std::int32_t index = em_find_section(r, f.f_secno).object_index[0];
        if (index >= 0) return static_cast<std::uint16_t>(index);
    }
    // The file scope, and a function without a code index of its own, take the first section that
    // has an index for area 0; 0 if no section has one.
    for (const em_section& s : r.sections)
        if (s.object_index[0] >= 0) return static_cast<std::uint16_t>(s.object_index[0]);
    return 0;
}

// Opens a scope in the object module. The record that closes it is written separately by the
// caller: one byte, the sub-kind with 0x80 set.
void scope_record(writer& w, std::uint8_t sub_kind, std::uint16_t index, std::int32_t node, std::uint8_t next,
                  const std::vector<std::uint8_t>& frame_descriptor) {
    std::vector<std::uint8_t> b;
    b.push_back(sub_kind);
    b.push_back(static_cast<std::uint8_t>(w.r.ctl->OPT));
    host::put_be16(b, index);
    node_range(w, b, node);
    b.push_back(next);
    b.insert(b.end(), frame_descriptor.begin(), frame_descriptor.end());
    host::put_be16(b, w.file_number);
    emit_record(w, objfmt::KIND_DEBUG_SCOPE, b);
}

void stack_offsets(writer& w) {
    em_run& r = w.r;
    em_debug_state& d = *r.debug;
    const em_function& f = em_function_of(r, w.function);
    std::vector<std::uint8_t> head;
    host::put_be16(head, w.function);
    host::put_be32(head, static_cast<std::uint32_t>(f.f_spcnt));
    em_put_record(r, head.data(), head.size(), objfmt::KIND_DEBUG_STACK);
    auto at = d.sp_extents.find(w.function);
    std::int32_t count = at == d.sp_extents.end() ? 0 : at->second.count;
    // This also covers a function with no extent at all: its count is 0, so a positive f_spcnt
    // stops here and `at` below is known to be valid.
    if (count < f.f_spcnt) em_fatal(r, 4729);
    if (f.f_spcnt > 0) {
        // The extents are found by function label, so the collected offsets need not lie in the
        // order in which functions are opened here.
        if (std::fseek(d.sp_file, at->second.position, SEEK_SET) != 0) em_fatal(r, 3302);
        // Each entry is two addresses wide, 4 or 8 bytes, and is copied as it was collected.
        std::size_t entry = 2 * width(r);
        for (std::int32_t k = 0; k < f.f_spcnt; ++k) {
            std::vector<std::uint8_t> e = read_bytes(w, d.sp_file, entry);
            em_put_record(r, e.data(), e.size(), objfmt::KIND_DEBUG_STACK);
        }
    }
    em_close_last(r);
}

// One register-variable item from a pair of the register file. A symbol
// that inline expansion made (above the source's symbol count, which the
// optimizer leaves in the leading word of the inline record list) has no
// debug entry of its own: its pair is passed over.
void register_item(writer& w, std::uint16_t symbol, std::uint16_t lregno) {
    dbg_entry* e1 = w.lists.find1(symbol);
    const cm_control& ctl = *w.r.ctl;
    // With a record word of 40 and a symbol count of 55, symbols 41 to 55 may lack an entry; for
    // symbol 40 or 56 a missing entry is fatal.
    if (!e1 && ctl.record_word != 0 && symbol > ctl.record_word && symbol <= ctl.symbol_count) return;
    if (!e1) em_fatal(w.r, 4731);
    dbg_entry* e2 = w.lists.find2(lregno);
    if (!e2) em_fatal(w.r, 4732);
    std::vector<std::uint8_t> b;
    b.push_back(e1->kind);
    host::put_be16(b, symbol);
    put_counted(b, e1->name);
    host::put_be16(b, e1->size);
    b.push_back(e2->location == 6 ? 6 : 1);
    put_location(w, b, e2->location, e2->offset, e2->reg);
    host::put_be16(b, e1->file);
    host::put_be16(b, e1->line);
    host::put_be16(b, w.file_number);
    // The second location is not repeated here: the flag byte is 0, so its 0x80 bit says that none
    // follows.
    if (e1->second) {
        b.push_back(e1->second_first);
        b.push_back(0);
    }
    emit_record(w, objfmt::KIND_DEBUG_SYMBOL, b);
}

// The register variables of the function ending now: one scope per
// stretch of its code, each with the variables of its tally.
void register_variables(writer& w) {
    em_run& r = w.r;
    em_debug_state& d = *r.debug;
    std::int32_t top = w.walk.empty() ? -1 : w.walk.back();
    if (top < 0) return;
    std::uint16_t index = scope_index(w, 9);
    for (std::int32_t child = r.scopes[static_cast<std::size_t>(top)].first_child; child >= 0;
         child = r.scopes[static_cast<std::size_t>(child)].next_sibling) {
        scope_record(w, 9, index, child, 1, {});
        for (;;) {
            std::vector<std::uint8_t> p = read_bytes(w, d.reg_file, 2);
            // FF FF ends the variables of this scope. It stands alone, with no web number after
            // it, so the pair has to be read in two halves.
            if (p[0] == 0xFF && p[1] == 0xFF) break;
            std::vector<std::uint8_t> q = read_bytes(w, d.reg_file, 2);
            register_item(w, static_cast<std::uint16_t>(p[0] << 8 | p[1]), static_cast<std::uint16_t>(q[0] << 8 | q[1]));
        }
        // 0x89 is the end bit 0x80 with sub-kind 9.
        emit_record(w, objfmt::KIND_DEBUG_SCOPE, {0x89});
    }
}

// Opens or closes one scope of ".DBF"; bit 0x80 of the first byte marks the end. A function start
// sets up the state the following items need (w.function, the walk, the ".DBG" lists), and its end
// takes it down again.
void em_dbf_ps(writer& w, const std::vector<std::uint8_t>& body) {
    em_run& r = w.r;
    if (body.empty()) em_fatal(r, 3302);
    std::uint8_t sub = body[0];
    bool end = sub & 0x80;
    int kind = sub & 0x7F;
    bool opt = r.ctl->OPT == 1;
    if (!end) {
        ++w.nesting;
        // With OPT 1 the inner blocks of the source are dropped; just the file scope (0) and
        // functions (3) are kept, and the tree nodes below a function serve the register variables
        // instead. The end branch tests the same kinds, so pushes and pops stay paired.
        if (opt && kind != 0 && kind != 3) return;
        std::uint16_t symbol = body.size() >= 3 ? static_cast<std::uint16_t>(body[1] << 8 | body[2]) : 0;
        if (kind == 3) w.function = symbol;
        std::int32_t node = push_node(w);
        std::vector<std::uint8_t> fd;
        if (kind == 3) {
            const em_function& f = em_function_of(r, w.function);
            // The frame descriptor: both flags give 0x60 and the four-byte froffset, 0x40 alone
            // gives just that byte, and otherwise 0x80, three zeros and a size. That size is 0
            // with OPT 1, else 4 for CPU 3, 5 or 7 and 2 for the rest.
            if ((f.f_flg & 0x40) && (f.f_flg & 0x20)) {
                fd.push_back(0x60);
                host::put_be32(fd, static_cast<std::uint32_t>(f.froffset));
            } else if (f.f_flg & 0x40) {
                fd.push_back(0x40);
            } else {
                int cpu = r.ctl->CPU;
                std::uint8_t a = opt ? 0 : (cpu == 3 || cpu == 5 || cpu == 7) ? 4 : 2;
                fd = {0x80, 0, 0, 0, a};
            }
        }
        std::uint8_t next = body.size() >= 4 ? body[3] : 0;
        scope_record(w, sub, scope_index(w, kind), node, next, fd);
        if (kind == 3) {
            stack_offsets(w);
            // An extra scope of sub-kind 4 inside the function, around the register variable
            // scopes. It takes a walk node of its own, which is left on top until the function
            // ends.
            if (opt) scope_record(w, 4, scope_index(w, 4), push_node(w), 1, {});
            em_read_dbg(w);
        }
        return;
    }
    if (w.nesting > 0) --w.nesting;
    // The reverse of the opening order: the register variables while the inner node is still on
    // top and the lists are still loaded, then 0x84 for the inner scope, then the function's own
    // end below.
    if (opt && kind == 3) {
        register_variables(w);
        pop_node(w);
        emit_record(w, objfmt::KIND_DEBUG_SCOPE, {0x84});
    }
    if (!opt || kind == 0 || kind == 3) {
        pop_node(w);
        emit_record(w, objfmt::KIND_DEBUG_SCOPE, {sub});
    }
    if (kind == 3) {
        // After this, items at file scope find no entries left over from the function.
        w.lists.clear();
        w.function = 0;
    }
}

// ---------------------------------------------------------------- items

struct dbf_reader {
    const std::vector<std::uint8_t>& b;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t get(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= b.size()) {
                ok = false;
                return 0;
            }
            v = v << 8 | b[at++];
        }
        return v;
    }
    std::string name() {
        std::size_t n = get(1);
        if (at + n > b.size()) {
            ok = false;
            return {};
        }
        std::string s(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return s;
    }
};

// Turns one ".DBF" item into a 0x34 record. The input is read in full first, since its order
// differs from the output's; then a variable's location is taken from ".DBG", or a global's from
// the label table, and the item is written or hidden.
void em_dbf_item(writer& w, const std::vector<std::uint8_t>& body) {
    em_run& r = w.r;
    dbf_reader in{body};
    std::uint8_t cls = static_cast<std::uint8_t>(in.get(1));
    std::uint16_t symbol = static_cast<std::uint16_t>(in.get(2));
    std::string name = in.name();
    // These classes carry a storage class byte, which shows in the low bit of the first byte:
    // class 3 is written as 7, class 16 as 32.
    bool storage = cls == 1 || cls == 7 || cls == 29 || cls == 3;
    std::uint8_t code = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> extra;   // what the class adds before the position
    switch (cls) {
    case 1: case 7: case 29: code = static_cast<std::uint8_t>(in.get(1)); size = in.get(4); break;
    // The four-byte field of this class is read past and not kept, so the size is written as 0.
    case 3: code = static_cast<std::uint8_t>(in.get(1)); in.get(4); break;
    case 16: in.get(1); size = in.get(2); break;
    case 14: {
        std::uint8_t flag = static_cast<std::uint8_t>(in.get(1));
        extra.push_back(flag);
        // Bit 0x80 of the flag adds a third field; each is four bytes here and an address wide in
        // the object record.
        int fields = flag & 0x80 ? 3 : 2;
        for (int i = 0; i < fields; ++i) put_width(extra, r, in.get(4));
        break;
    }
    default: break;
    }
    std::uint16_t file = 0, line = 0;
    // Items of class 3 may end before the position; file and line then stay 0. For other classes a
    // missing position is fatal.
    if (cls != 3 || in.at < body.size()) {
        file = static_cast<std::uint16_t>(in.get(2));
        line = static_cast<std::uint16_t>(in.get(2));
        in.get(4);
    }
    // This byte comes after the position in ".DBF" but goes before it in the object record, hence
    // the detour through `extra`.
    if (cls == 29 || cls == 18) extra.push_back(static_cast<std::uint8_t>(in.get(1)));
    if (!in.ok) em_fatal(r, 3302);

    std::vector<std::uint8_t> b;
    b.push_back(static_cast<std::uint8_t>(cls * 2 + (storage ? 1 : 0)));
    host::put_be16(b, symbol);
    put_counted(b, name);
    host::put_be16(b, static_cast<std::uint16_t>(size));
    bool hide = false;
    bool top = w.type_depth == 0;
    dbg_entry* e = top && w.lists.loaded ? w.lists.find1(symbol) : nullptr;
    // Keeps the source facts in the entry for register_item, which sees just the symbol number.
    if (e) {
        e->name = name;
        e->size = static_cast<std::uint16_t>(size);
        e->file = file;
        e->line = line;
    }
    if (storage) {
        // Where the code generator gave a location, it overrides the storage class the front end
        // wrote.
        if (e) code = e->location == 6 ? 6 : 1;
        switch (code) {
        case 2:
        case 4: {
            em_symbol* s = em_label_if_any(r, symbol);
            // Symbol types 1 to 5 belong to area 0 and types 7, 8 and 9 to areas 1, 2 and 3;
            // anything else, or no label, gives -1.
            int area = s && s->type >= 1 && s->type <= 5 ? 0 : s && s->type >= 7 && s->type <= 9 ? s->type - 6 : -1;
            if (area < 0 || s->secno < 0 || em_find_section(r, s->secno).object_index[area] < 0) {
                // Without an object section there is no address to give, so the item is left out.
                hide = true;
                break;
            }
            b.push_back(code);
            put_width(b, r, 0);
            host::put_be16(b, static_cast<std::uint16_t>(em_find_section(r, s->secno).object_index[area]));
            put_width(b, r, static_cast<std::uint32_t>(s->offset));
            break;
        }
        case 3:
            b.push_back(code);
            put_width(b, r, 0);
            break;
        case 6:
        case 1:
            if (!e) {
                if (top && w.lists.loaded && w.function != 0) {
                    // A variable that lives in register webs: its register
                    // scopes describe it at the function's end.
                    dbg_entry web;
                    web.number = symbol;
                    web.kind = 1;
                    web.name = name;
                    web.size = static_cast<std::uint16_t>(size);
                    web.file = file;
                    web.line = line;
                    // The added entry lets register_item find this symbol by number when the
                    // function ends. Its place is not used there; that comes from the web.
                    w.lists.list1[symbol % buckets].insert(w.lists.list1[symbol % buckets].begin(), web);
                    hide = true;
                    break;
                }
                if (top) {
                    hide = true;
                    break;
                }
                // Inside a type description there is no real place to name, so the class byte is
                // followed by a zero address.
                b.push_back(code);
                put_width(b, r, 0);
                break;
            }
            b.push_back(code);
            put_location(w, b, e->location, e->offset, e->reg);
            if (e->second) {
                b.push_back(e->second_first);
                b.push_back(e->second_flag);
                if (e->second_flag & 0x80) put_location(w, b, (e->second_flag & 0x40) ? 1 : 6, e->second_offset, e->second_reg);
            }
            break;
        default:
            b.push_back(code);
            put_width(b, r, 0);
            break;
        }
    }
    b.insert(b.end(), extra.begin(), extra.end());
    host::put_be16(b, file);
    host::put_be16(b, line);
    host::put_be16(b, w.file_number);
    if (hide && top) {
        // Neither the item nor its type description is written.
        w.suppress = true;
        return;
    }
    emit_record(w, objfmt::KIND_DEBUG_SYMBOL, b);
}

// ---------------------------------------------------------------- types

void em_dbf_type(writer& w, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> b;
    if (kind != kind_pointer) {
        std::size_t n = kind == kind_function ? 2 : 1;
        for (std::size_t i = 0; i < n; ++i) b.push_back(i < body.size() ? body[i] : 0);
    }
    host::put_be16(b, w.file_number);
    std::uint8_t object_kind = kind;
    if (kind == kind_type) {
        bool open = !body.empty() && body[0] == 0;
        if (open) ++w.type_depth;
        else if (w.type_depth > 0) --w.type_depth;
        emit_record(w, object_kind, b);
        // Cleared after the closing record has gone through emit_record; clearing it earlier would
        // write the end of a description whose start was dropped.
        if (w.type_depth == 0) w.suppress = false;
        return;
    }
    emit_record(w, object_kind, b);
}

void em_dbf_base_type(writer& w, const std::vector<std::uint8_t>& body) {
    dbf_reader in{body};
    std::uint8_t code = static_cast<std::uint8_t>(in.get(1));
    std::uint32_t size = in.get(4);
    std::uint8_t attribute = static_cast<std::uint8_t>(in.get(1));
    std::vector<std::uint8_t> b;
    b.push_back(code);
    put_width(b, w.r, size);
    host::put_be16(b, attribute);
    // Codes 10 and 11 have one more u16, written as 0 when the body ends before it.
    if (code == 10 || code == 11) host::put_be16(b, in.at < body.size() ? in.get(2) : 0);
    if (!in.ok) em_fatal(w.r, 3302);
    host::put_be16(b, w.file_number);
    emit_record(w, kind_base, b);
}

void em_dbf_array(writer& w, const std::vector<std::uint8_t>& body) {
    dbf_reader in{body};
    std::uint32_t element = in.get(4);
    std::uint8_t n = static_cast<std::uint8_t>(in.get(1));
    std::vector<std::uint8_t> b;
    // With four-byte addresses the element size is written in three bytes, so 0x12345 becomes 01
    // 23 45; with two-byte addresses just the low 16 bits are written.
    if (width(w.r) != 2) b.push_back(static_cast<std::uint8_t>(element >> 16));
    host::put_be16(b, element & 0xFFFF);
    b.push_back(n);
    for (int i = 0; i < n; ++i) {
        std::uint8_t first = static_cast<std::uint8_t>(in.get(1));
        in.get(1);
        std::uint32_t count = in.get(4);
        in.get(1);
        in.get(4);
        b.push_back(first);
        put_width(b, w.r, 0);
        // Each dimension is written as bounds, 0 to count - 1, so 10 elements give 0 and 9. The
        // fields read without being stored keep the reader in step with the 11 bytes each
        // dimension takes.
        put_width(b, w.r, count - 1);   // an unknown count gives all ones
    }
    if (!in.ok) em_fatal(w.r, 3302);
    host::put_be16(b, w.file_number);
    emit_record(w, kind_array, b);
}

// ---------------------------------------------------------------- head and end

void em_dbf_begin(writer& w) {
    em_run& r = w.r;
    std::uint16_t counts[4];
    std::uint32_t total = 0;
    for (int area = 0; area < 4; ++area) {
        counts[area] = static_cast<std::uint16_t>(em_area_count(r, area));
        total += counts[area];
    }
    std::vector<std::uint8_t> b;
    b.push_back(r.ctl->OPT == 1 ? 0x68 : 0x40);
    b.push_back(0);
    b.push_back(0);
    host::put_be16(b, total == 0 ? 1 : total);
    em_put_record(r, b.data(), b.size(), objfmt::KIND_DEBUG_SECTIONS);
    // The section list may not be empty: with no object sections at all, one entry is announced
    // and the loop below makes it from the first section, with index 0. If there is no section
    // either, the count check fails.
    if (total == 0) counts[0] = 1;
    for (int area = 0; area < 4; ++area) {
        if (counts[area] == 0) continue;
        int entries = 0;
        for (const em_section& s : r.sections) {
            std::int32_t index = s.object_index[area];
            if (index < 0 && !(total == 0 && area == 0 && &s == &r.sections.front())) continue;
            std::vector<std::uint8_t> e;
            host::put_be16(e, static_cast<std::uint16_t>(index < 0 ? 0 : index));
            put_width(e, r, 0);
            put_width(e, r, s.area_size[area]);
            em_put_record(r, e.data(), e.size(), objfmt::KIND_DEBUG_SECTIONS);
            ++entries;
        }
        // The total was written before the entries, so the sections found must agree with
        // em_area_count.
        if (entries != counts[area]) em_fatal(r, 4712);
    }
    std::vector<std::uint8_t> tail;
    put_counted(tail, tool_tag);
    // The stamp is written without a length; twelve "0" characters stand in when there is none.
    std::string stamp = r.obj.stamp.empty() ? std::string(12, '0') : r.obj.stamp;
    tail.insert(tail.end(), stamp.begin(), stamp.end());
    em_put_record(r, tail.data(), tail.size(), objfmt::KIND_DEBUG_SECTIONS);
    em_close_last(r);

    std::vector<std::uint8_t> f;
    host::put_be16(f, w.file_number);
    std::uint16_t m = static_cast<std::uint16_t>(r.ctl->files.size());
    host::put_be16(f, m);
    em_put_record(r, f.data(), f.size(), objfmt::KIND_DEBUG_FILES);
    // File numbers must run from 1 to m without a gap, because the names are written in that order
    // with no number beside them. If a number occurs twice, the later entry's name is taken.
    for (std::uint16_t n = 1; n <= m; ++n) {
        const std::string* name = nullptr;
        for (const cm_file_entry& e : r.ctl->files)
            if (e.number == n) name = &e.name;
        if (!name) em_fatal(r, 4687);
        std::vector<std::uint8_t> item;
        item.push_back(0);
        put_counted(item, *name);
        em_put_record(r, item.data(), item.size(), objfmt::KIND_DEBUG_FILES);
    }
    std::vector<std::uint8_t> last = {0, 0};
    em_put_record(r, last.data(), last.size(), objfmt::KIND_DEBUG_FILES);
    em_close_last(r);
}

void em_dbf_end(writer& w) {
    em_run& r = w.r;
    em_debug_state& d = *r.debug;
    std::vector<std::uint8_t> count;
    host::put_be16(count, static_cast<std::uint16_t>(d.lines_written));
    em_put_record(r, count.data(), count.size(), objfmt::KIND_DEBUG_LINES);
    std::size_t a = width(r);
    for (std::uint32_t k = 0; k < d.lines_written; ++k) {
        // The fixed part ends in a u16 that says how many addresses follow it. With four-byte
        // addresses it is 16 bytes, and a count of 3 adds 12 more.
        std::vector<std::uint8_t> e = read_bytes(w, d.line_file, 6 + 2 * a + 2);
        std::size_t calls = static_cast<std::size_t>(e[e.size() - 2] << 8 | e[e.size() - 1]);
        std::vector<std::uint8_t> c = read_bytes(w, d.line_file, calls * a);
        e.insert(e.end(), c.begin(), c.end());
        em_put_record(r, e.data(), e.size(), objfmt::KIND_DEBUG_LINES);
    }
    std::vector<std::uint8_t> tail = {0x10, 0x01};
    em_put_record(r, tail.data(), tail.size(), objfmt::KIND_DEBUG_LINES);
    em_close_last(r);
}

void rewind_file(em_run& r, std::FILE* fp) {
    // Collected data is read back through the stream it was written to; C requires a flush or a
    // seek between writing and reading. A file that was not opened is fatal as well.
    if (!fp || std::fflush(fp) != 0 || std::fseek(fp, 0, SEEK_SET) != 0) em_fatal(r, 3302);
}

}  // namespace

// Runs after the code is written: it flushes what the collection still holds, rewinds its files,
// writes the section and file records, translates ".DBF" record by record and ends with the lines.
// The flushes must come before the rewinds, or late entries would miss the files or land in the
// wrong place.
void em_debug_info(em_run& r) {
    if (!r.debug) return;
    em_debug_state& d = *r.debug;
    // 1. What the collection still holds.
    em_line_flush(r, true);
    if (d.sp_function != 0) em_sp_flush(r);
    if (r.ctl->OPT == 1) {
        if (d.open_function != 0) {
            em_reg_flush(r);
            // The last function's scopes end where its section's code ends.
            const em_function& f = em_function_of(r, d.open_function);
            // noted_location is borrowed for the block ends below and put back afterwards.
            std::uint32_t keep = r.noted_location;
            r.noted_location = em_size_get(r, 0, f.f_secno);
            for (int i = 0; i < 3; ++i) em_block_end(r, true);
            r.noted_location = keep;
            d.open_function = 0;
        }
        if (d.ra) {
            std::FILE* ra = d.ra;
            // Cleared before the close, so that the state no longer holds a handle that has been
            // closed.
            d.ra = nullptr;
            if (cm_close_section(6, ra) != 0) em_fatal(r, 3301);
        }
    }
    rewind_file(r, d.line_file);
    rewind_file(r, d.sp_file);
    rewind_file(r, d.reg_file);
    // 2. The two input files.
    writer w(r);
    if (!r.ctl->files.empty()) w.file_number = r.ctl->files.front().number;
    w.dbf = r.ctl->dbf_name.empty() ? nullptr : host::open_read(r.ctl->dbf_name, true);
    w.dbg = r.ctl->dbg_name.empty() ? nullptr : host::open_read(r.ctl->dbg_name, true);
    // Closes whichever input is still open on the way out of the function, also when an exception
    // passes through. It is declared after `w` and so is destroyed before it.
    struct closer {
        writer& w;
        ~closer() {
            if (w.dbf) std::fclose(w.dbf);
            if (w.dbg) std::fclose(w.dbg);
        }
    } close_on_exit{w};
    if (!w.dbf || !w.dbg) em_fatal(r, 3300);
    // 3-4.
    em_dbf_begin(w);
    if (!r.scopes.empty()) {
        // The root scope gets its end here, before the loop, because its range is written when
        // ".DBF" opens the file scope.
        std::uint32_t end = r.sections.empty() ? 0 : em_size_get(r, 0, r.sections.front().number);
        r.scopes[0].end = end;
    }
    // 5. The records of ".DBF".
    for (;;) {
        std::uint8_t head[2];
        std::size_t got = std::fread(head, 1, 2, w.dbf);
        // The end of the file is accepted just between records; a single byte left over is an
        // error.
        if (got == 0 && std::feof(w.dbf)) break;
        // The length counts the two head bytes, so a value below 2 would make the subtraction
        // below wrap around. A body has at most 253 bytes.
        if (got != 2 || head[1] < 2) em_fatal(r, 3302);
        std::vector<std::uint8_t> body = read_bytes(w, w.dbf, head[1] - 2u);
        std::uint8_t kind = head[0] & 0x7F;
        switch (kind) {
        case kind_scope: em_dbf_ps(w, body); break;
        case kind_item: em_dbf_item(w, body); break;
        case kind_type: case kind_function: case kind_enum: case kind_struct: case kind_pointer:
            em_dbf_type(w, kind, body);
            break;
        case kind_base: em_dbf_base_type(w, body); break;
        case kind_array: em_dbf_array(w, body); break;
        default: em_fatal(r, 4685);
        }
        em_close_last(r);
    }
    // 6.
    em_dbf_end(w);
    std::FILE* dbf = w.dbf;
    std::FILE* dbg = w.dbg;
    // Taken away from the closer so that the files are not closed twice; here, unlike there, a
    // failed close is reported.
    w.dbf = nullptr;
    w.dbg = nullptr;
    bool failed = std::fclose(dbf) != 0;
    // The close stands on the left of `||`, so the second file is closed even when the first close
    // failed.
    failed = std::fclose(dbg) != 0 || failed;
    if (failed) em_fatal(r, 3301);
}

}  // namespace emit
