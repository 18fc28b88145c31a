// The tree-file evaluator: loading the sections, then a walk of the trees
// with a byte-addressed big-endian memory. Jumps are followed by running
// the body again in a "seeking" state that skips statements until the
// target label (a GOTO's label symbol, or the internal label of a case)
// is reached, so a jump into a loop or a switch body behaves as it does on
// the target.
#include "tests/ileval/ileval.h"

#include "common/common.h"

#include <functional>
#include <unordered_map>

namespace ileval {

namespace {

// Thrown wherever the walk cannot go on: an unsupported type or node, a bad address, a spent
// limit. run catches it and turns the text into the outcome's error, so code in between needs no
// error returns.
struct Stop {
    std::string why;
};

// Number of subtrees that follow a node of this code in the file, which stores trees parent first.
// -1 marks an open list, read until its closing node. A wrong count here shifts every later node
// into the wrong parent, so a new node code must be entered before trees holding it can be loaded.
int children_of(std::uint8_t c) {
    switch (c) {
    case 4: case 18: return c == 4 ? 1 : 3;
    case 8: case 120: return -1;
    case 16: case 22: case 23: case 48: return 2;
    case 20: return 4;
    case 24: case 28: case 29: case 30: case 32: case 36: case 37: case 40: case 41: case 44: case 45: case 52:
    case 53: case 56: case 57: case 60: case 61: return 1;
    case 127: return 3;
    default: return ilfread::group(c) == ilfread::OPER ? 2 : 0;
    }
}

// The type predicates compare the high bits and ignore the low ones, which carry flags: 0x04 for
// unsigned and 0x02 for volatile. Aggregates are 0x60 to 0x9F, functions 0x48 to 0x4F and 0xA0 to
// 0xA7, floating types 0x20 to 0x3F.
bool aggregate(std::uint8_t t) { return (t & 0xE0) == 0x60 || (t & 0xE0) == 0x80; }
bool function_type(std::uint8_t t) { return (t & 0xF8) == 0x48 || (t & 0xF8) == 0xA0; }
bool floating(std::uint8_t t) { return (t & 0xE0) == 0x20; }

// A byte reader over one section.
struct Reader {
    // A reference, so the section must outlive the reader.
    const qztest::Bytes& b;
    std::size_t i = 0;
    bool ok = true;
    // A failure sticks: once ok is false it stays false, and later reads return 0 without moving.
    // A loader can therefore read a whole record and test ok once at the end.
    bool need(std::size_t n) {
        if (i + n > b.size()) ok = false;
        return ok;
    }
    // Reads n bytes, most significant first; the bytes 01 02 give 0x0102.
    std::uint32_t u(int n) {
        if (!need(static_cast<std::size_t>(n))) return 0;
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k) v = (v << 8) | b[i++];
        return v;
    }
};

// Reads symbol records one after another. They carry no length of their own, so even the fields
// that are not kept must be skipped by their exact size; one byte too many or too few would
// misread all the records after it. A later record with the same number replaces the earlier one.
void load_symbols(Unit& unit, const qztest::Bytes& s3) {
    Reader r{s3};
    while (r.ok && r.i < s3.size()) {
        Symbol s;
        s.number = static_cast<std::uint16_t>(r.u(2));
        r.u(2);
        s.kind = static_cast<std::uint8_t>(r.u(1));
        // These four kinds have an extra two-byte field before the name.
        if (s.kind == 3 || s.kind == 4 || s.kind == 9 || s.kind == 11) r.u(2);
        std::uint32_t len = r.u(1);
        if (r.need(len)) s.name.assign(s3.begin() + static_cast<long>(r.i), s3.begin() + static_cast<long>(r.i + len));
        r.i += len;
        s.type = static_cast<std::uint8_t>(r.u(1));
        if (aggregate(s.type)) s.size = r.u(4);
        r.u(2);
        s.flags = static_cast<std::uint8_t>(r.u(1));
        if (function_type(s.type) && (s.flags & 0x01)) r.u(4);
        // Function symbols of kinds 1 and 3 also carry the result type and the parameter symbols.
        // invoke uses that parameter list to bind arguments by position.
        if ((s.kind == 1 || s.kind == 3) && function_type(s.type)) {
            s.result = static_cast<std::uint8_t>(r.u(1));
            if (aggregate(s.result)) r.u(4);
            r.u(1);
            std::uint32_t n = r.u(1);
            for (std::uint32_t k = 0; k < n && r.ok; ++k) {
                s.params.push_back(static_cast<std::uint16_t>(r.u(2)));
                r.u(1);
            }
            if ((s.type & 0xF8) == 0xA0) {
                std::uint32_t f = r.u(1);
                // The selected flag bits decide how many bytes follow: 2 for 6, 4 for 18, and both
                // fields, 6 bytes, for 22.
                switch (f & 0x16) {
                case 6: r.u(2); break;
                case 18: r.u(4); break;
                case 22: r.u(2); r.u(4); break;
                default: break;
                }
                if (f & 0x01) r.u(1);
                if (f & 0x40) r.u(2);
                else if (f & 0x20) r.u(4);
            }
        } else if (s.kind == 10) {
            // Two counted lists that are skipped. The count is read, which moves i, before the
            // product is added to i; a count of 3 moves i by 2 + 6 bytes in all.
            r.i += 2u * r.u(2);
            r.i += 3u * r.u(2);
        }
        unit.symbols[s.number] = s;
    }
    if (!r.ok) unit.error = "symbol section ends inside a record";
}

// Length of one value item of an initial-value sequence at i (0 when it
// runs past the end).
std::size_t init_item(const qztest::Bytes& b, std::size_t i) {
    // The first byte is the item's tag, and the result includes it. load_init and initialise both
    // step by this length, so they agree on where items begin.
    if (i >= b.size()) return 0;
    std::uint8_t t = b[i];
    std::size_t n = 1;
    if (t == 0xE8 || t == 0xF0) n = 1;
    else if (t == 0xE0) n = 5;
    else if (t == 0x90) n = i + 3 <= b.size() ? 3 + ((std::size_t(b[i + 1]) << 8) | b[i + 2]) : 0;
    else if (t <= 0x17) n = 3;
    else if ((t & 0xF8) == 0x18 || (t & 0xF8) == 0x28) n = 5;
    else if ((t & 0xF0) == 0x30) n = 9;
    else if ((t & 0xF8) == 0x40) n = 7;
    // An item whose data would run past the end counts as cut off, as does one whose length could
    // not be read.
    return n == 0 || i + n > b.size() ? 0 : n;
}

// Each record is a symbol number and either one item or a bracketed group of items, where 0xE8
// opens and 0xF0 closes a level. The bytes are kept undecoded, brackets included, because decoding
// needs symbol addresses and the pointer size, which are known only to a Machine.
void load_init(Unit& unit, const qztest::Bytes& s4) {
    std::size_t i = 0;
    while (i + 2 < s4.size()) {
        std::uint16_t sym = static_cast<std::uint16_t>((s4[i] << 8) | s4[i + 1]);
        std::size_t from = i + 2;
        i = from;
        int depth = 0;
        // The test comes after the first item, so a plain scalar, which leaves depth at 0, ends
        // its record after one item, while a group goes on until its outermost bracket closes.
        do {
            std::size_t n = init_item(s4, i);
            if (n == 0) {
                unit.error = "initial-value section ends inside a record";
                return;
            }
            if (s4[i] == 0xE8) ++depth;
            if (s4[i] == 0xF0) --depth;
            i += n;
        } while (depth > 0);
        unit.init[sym].assign(s4.begin() + static_cast<long>(from), s4.begin() + static_cast<long>(i));
    }
}

// A record is the switch number, a default flag with a label only when the flag is 1, then a count
// of pairs of a four-byte value and a two-byte label. exec looks the table up by the number in the
// switch node.
void load_switches(Unit& unit, const qztest::Bytes& s5) {
    Reader r{s5};
    while (r.ok && r.i < s5.size()) {
        std::uint16_t number = static_cast<std::uint16_t>(r.u(2));
        SwitchTable t;
        t.has_default = r.u(1) == 1;
        if (t.has_default) t.default_label = static_cast<std::uint16_t>(r.u(2));
        std::uint32_t n = r.u(2);
        for (std::uint32_t k = 0; k < n && r.ok; ++k) {
            std::int32_t v = static_cast<std::int32_t>(r.u(4));
            t.cases.push_back({v, static_cast<std::uint16_t>(r.u(2))});
        }
        unit.switches[number] = t;
    }
    if (!r.ok) unit.error = "switch section ends inside a record";
}

// ------------------------------------------------------------ machine

enum class Flow { Normal, Break, Continue, Return, Goto };

// The result of an expression, with the type that says how v is to be read.
struct Value {
    std::uint8_t type = 0;
    std::int64_t v = 0;   // integers normalised to their type; aggregates: their address
};

// Where an lvalue lives: a temporary of the current frame or an address in mem. It is worked out
// once by place and then given to load and store, so that x++ or a[i()] += 1 runs the side effects
// of its address a single time.
struct Place {
    bool temp = false;
    std::uint16_t temp_number = 0;
    std::uint32_t addr = 0;
    std::uint8_t type = 0;
    std::uint32_t size = 0;
    bool bits = false;
    // The offset counts from the most significant bit of the storage unit, so the shift down to
    // the field is unit bits - offset - width.
    int bit_offset = 0, bit_width = 0;
};

// State of one active call. Locals are addresses in mem, so pointers to them work; temporaries are
// values outside memory and have no address. The result stays here until invoke takes it.
struct Frame {
    std::map<std::uint16_t, std::uint32_t> locals;
    std::map<std::uint16_t, Value> temps;
    Value result;
};

// The memory map. Globals start at 0x0100, which leaves low addresses such as null invalid;
// pointer parameters point at the scratch area from 0x7000; locals grow upward from 0x8000.
// Function addresses begin at 0xF000, where check refuses data access. Every address fits in 16
// bits, so the same map serves two-byte pointers.
constexpr std::uint32_t global_base = 0x0100, scratch_base = 0x7000, stack_base = 0x8000, function_base = 0xF000,
                        memory_size = 0x10000;

// One evaluation of one function. lay_out must run before invoke, since it gives globals and
// functions their addresses. The memory, the volatile log and the step budget are not reset
// between calls, so run builds a new Machine each time.
struct Machine {
    const Unit& unit;
    int pointer_size;
    long steps_left;
    std::vector<std::uint8_t> mem = std::vector<std::uint8_t>(memory_size, 0);
    std::map<std::uint16_t, std::uint32_t> global_addr;
    std::uint32_t global_end = global_base;
    std::uint32_t sp = stack_base;
    std::map<std::uint32_t, std::uint16_t> function_at;
    std::map<std::uint16_t, std::uint32_t> function_addr;
    std::vector<Frame> frames;
    std::vector<std::string> volatiles;
    int seek_kind = 0;   // 1 a GOTO label symbol, 2 a case label
    // The label being looked for, with meaning only while seek_kind is not 0. During the search
    // exec descends into statements but evaluates none of their expressions, until the matching
    // label clears seek_kind and normal execution goes on from there.
    std::uint32_t seek = 0;

    Machine(const Unit& u, int ptr, long steps) : unit(u), pointer_size(ptr), steps_left(steps) {}

    // Each expression node, lvalue and statement costs a step, so an endless loop or recursion
    // ends in a Stop instead of hanging the test.
    void step() {
        if (--steps_left < 0) throw Stop{"step limit"};
    }

    // Bytes a value takes in memory. The second argument matters only for aggregates, whose type
    // byte does not tell their size. Types without storage, such as 0x50 and functions, give 0.
    std::uint32_t size_of(std::uint8_t t, std::uint32_t size) const {
        if (aggregate(t)) return size;
        switch (t & 0xF8) {
        case 0x00: return 1;
        case 0x08: case 0x10: return 2;
        case 0x18: case 0x28: return 4;
        case 0x30: case 0x38: return 8;
        case 0x40: return static_cast<std::uint32_t>(pointer_size);
        default: return 0;
        }
    }

    // Cuts v to the width of the type and sign-extends it unless the type is unsigned or a
    // pointer. For type 0x10, 40000 is 0x9C40 with bit 15 set and becomes -25536; for 0x14 it
    // stays 40000. Comparisons and truth tests work on the 64-bit v, so values must pass through
    // here to keep one form per type.
    std::int64_t normalise(std::uint8_t t, std::int64_t v) const {
        int bits;
        bool is_signed = !(t & 0x04);
        switch (t & 0xF8) {
        case 0x00: bits = 8; break;
        case 0x08: case 0x10: bits = 16; break;
        case 0x18: bits = 32; break;
        case 0x40: bits = pointer_size * 8; is_signed = false; break;
        case 0x50: return 0;
        // Aggregates pass unchanged because v is their address. What is left over is refused,
        // which is how a function using floating types ends its run.
        default:
            if (aggregate(t) || function_type(t)) return v;
            throw Stop{"floating type"};
        }
        std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
        std::uint64_t u = static_cast<std::uint64_t>(v) & mask;
        if (is_signed && (u >> (bits - 1)) & 1) u |= ~mask;
        return static_cast<std::int64_t>(u);
    }

    // The sum is made in 64 bits, so an address close to the top of the 32-bit range cannot wrap
    // round and pass the test.
    std::uint32_t check(std::uint32_t addr, std::uint32_t n) const {
        if (addr < global_base || std::uint64_t(addr) + n > function_base) throw Stop{"address out of memory"};
        return addr;
    }
    std::uint64_t read(std::uint32_t addr, std::uint32_t n) const {
        check(addr, n);
        std::uint64_t v = 0;
        for (std::uint32_t k = 0; k < n; ++k) v = (v << 8) | mem[addr + k];
        return v;
    }
    void write(std::uint32_t addr, std::uint32_t n, std::uint64_t v) {
        check(addr, n);
        // Goes from the last byte to the first, so the low byte lands at the highest address.
        // Writing 0x0102 in two bytes stores 01, then 02.
        for (std::uint32_t k = n; k-- > 0;) {
            mem[addr + k] = static_cast<std::uint8_t>(v);
            v >>= 8;
        }
    }

    // Takes n bytes at the next even address and moves top, which is either global_end or sp. With
    // top 0x0101 and n = 4 it returns 0x0102 and leaves top at 0x0106. An object of size 0 still
    // takes a byte, so it does not share its address with the next one.
    std::uint32_t allocate(std::uint32_t& top, std::uint32_t n, std::uint32_t limit) {
        top = (top + 1) & ~1u;
        std::uint32_t at = top;
        top += n == 0 ? 1 : n;
        if (top > limit) throw Stop{"out of memory"};
        return at;
    }

    // Globals in symbol order, with their initial bytes.
    void lay_out() {
        std::uint32_t fn = function_base;
        for (const auto& [number, s] : unit.symbols) {
            // Functions get addresses two apart, used only as values for pointers and for the
            // lookup in call. No code bytes stand behind them.
            if (function_type(s.type)) {
                function_at[fn] = number;
                function_addr[number] = fn;
                fn += 2;
                continue;
            }
            // Kinds 1 to 4 and 9 have static storage. The other kinds get no address here;
            // symbol_address allocates kinds 5 to 8 when they are first used.
            bool data = s.kind >= 1 && s.kind <= 4;
            if (s.kind == 9) data = true;
            if (!data || (s.type & 0xF8) == 0x50) continue;
            global_addr[number] = allocate(global_end, size_of(s.type, s.size), scratch_base);
        }
        // A second pass, because an initial value may be the address of a symbol placed later, and
        // no frame exists yet in which a missing one could be allocated.
        for (const auto& [number, seq] : unit.init) {
            auto g = global_addr.find(number);
            if (g != global_addr.end()) initialise(g->second, seq);
        }
    }

    // Writes an initial-value sequence from addr on. Bytes it does not mention keep the zero that
    // mem starts with.
    void initialise(std::uint32_t addr, const std::vector<std::uint8_t>& b) {
        std::size_t i = 0;
        while (i < b.size()) {
            std::size_t n = init_item(b, i);
            if (n == 0) break;
            std::uint8_t t = b[i];
            auto field = [&](std::size_t at, int w) {
                std::uint64_t v = 0;
                for (int k = 0; k < w; ++k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
                return v;
            };
            // A gap: the address moves forward and nothing is written.
            if (t == 0xE0) {
                addr += static_cast<std::uint32_t>(field(i + 1, 4));
            } else if (t == 0x90) {
                for (std::size_t k = 3; k < n; ++k) write(addr++, 1, b[i + k]);
            } else if (t != 0xE8 && t != 0xF0) {
                std::uint32_t w = size_of(t, 0);
                std::int64_t v = 0;
                // A pointer is a symbol and a four-byte offset. With symbol 0 the offset alone is
                // the value. The sum may exceed the pointer's width, as with an offset of FFFFFFFE
                // for -2; write keeps only the low bytes, which gives the intended address.
                if ((t & 0xF8) == 0x40) {
                    std::uint16_t sym = static_cast<std::uint16_t>(field(i + 1, 2));
                    v = static_cast<std::int64_t>(symbol_address(sym) + field(i + 3, 4));
                } else if ((t & 0xE0) == 0x20 || (t & 0xF0) == 0x30) {
                    v = static_cast<std::int64_t>(field(i + 1, static_cast<int>(n - 1)));
                } else {
                    v = static_cast<std::int64_t>(field(i + 1, static_cast<int>(n - 1)));
                }
                // The width comes from the type, not from the item: a one-byte type carries two
                // value bytes in the file, and only the low one is stored.
                if (w > 0) write(addr, w, static_cast<std::uint64_t>(v));
                addr += w;
            }
            i += n;
        }
    }

    // Finds the address of a symbol: functions and globals from the tables of lay_out, locals and
    // parameters from the current frame. A local is allocated at its first use in a call, so its
    // address depends on the order in which locals are touched.
    std::uint32_t symbol_address(std::uint16_t sym) {
        if (sym == 0) return 0;
        auto f = function_addr.find(sym);
        if (f != function_addr.end()) return f->second;
        auto g = global_addr.find(sym);
        if (g != global_addr.end()) return g->second;
        const Symbol& s = symbol(sym);
        if (s.kind < 5 || s.kind > 8) throw Stop{"no storage for symbol " + std::to_string(sym)};
        Frame& fr = frames.back();
        auto l = fr.locals.find(sym);
        if (l != fr.locals.end()) return l->second;
        std::uint32_t at = allocate(sp, size_of(s.type, s.size), function_base);
        // The stack area is used again after a call returns. Clearing it keeps an earlier call's
        // leftovers from showing through in a new local.
        for (std::uint32_t k = 0; k < size_of(s.type, s.size); ++k) mem[at + k] = 0;
        fr.locals[sym] = at;
        return at;
    }

    const Symbol& symbol(std::uint16_t n) const {
        auto it = unit.symbols.find(n);
        if (it == unit.symbols.end()) throw Stop{"unknown symbol " + std::to_string(n)};
        return it->second;
    }

    // ------------------------------------------------------------ places

    std::uint8_t type_of(const Node* n) const {
        // Numbers from 0x8000 up are temporaries, which have no symbol record; their type is that
        // of the value last stored, or 0x10 before any store. For a named variable the symbol's
        // type is used, not the one in the node.
        if (n->rec.code == 112) {
            if (n->rec.number >= 0x8000) {
                auto t = frames.back().temps.find(static_cast<std::uint16_t>(n->rec.number));
                return t == frames.back().temps.end() ? 0x10 : t->second.type;
            }
            return symbol(static_cast<std::uint16_t>(n->rec.number)).type;
        }
        return n->rec.type;
    }

    std::uint32_t aggregate_size(const Node* n) const {
        if (n->rec.code != 112) return n->rec.size;
        // A temporary has no symbol row: it holds a scalar value.
        if (n->rec.number >= 0x8000) return 0;
        return symbol(static_cast<std::uint16_t>(n->rec.number)).size;
    }

    // Resolves an lvalue node to its location without reading the value. Address expressions below
    // it are evaluated here, side effects included, so call it once per access.
    Place place(const Node* n) {
        step();
        Place p;
        p.type = type_of(n);
        p.size = aggregate_size(n);
        switch (n->rec.code) {
        case 112:
            if (n->rec.number >= 0x8000) {
                p.temp = true;
                p.temp_number = static_cast<std::uint16_t>(n->rec.number);
            } else {
                p.addr = symbol_address(static_cast<std::uint16_t>(n->rec.number));
            }
            return p;
        case 40:
            p.addr = static_cast<std::uint32_t>(eval(n->kids.at(0)).v);
            return p;
        case 52:
            // A member lies r.number bytes after the start of its aggregate.
            p.addr = address_of(n->kids.at(0)) + n->rec.number;
            return p;
        case 53:
            p.addr = address_of(n->kids.at(0)) + n->rec.number;
            p.bits = true;
            // The offset is above the low byte and the width in it. A value of 0x0305 means offset
            // 3, width 5; in a two-byte unit the field is then shifted by 16 - 3 - 5 = 8 bits.
            p.bit_offset = static_cast<int>(n->rec.value >> 8);
            p.bit_width = static_cast<int>(n->rec.value & 0xFF);
            return p;
        default:
            throw Stop{"not an lvalue: code " + std::to_string(n->rec.code)};
        }
    }

    // Address of an aggregate or lvalue. Other nodes, such as a call or an assignment that yields
    // a structure, are evaluated, and their value serves as the address.
    std::uint32_t address_of(const Node* n) {
        std::uint8_t c = n->rec.code;
        if (c == 112 || c == 40 || c == 52) return place(n).addr;
        return static_cast<std::uint32_t>(eval(n).v);   // an aggregate value is its address
    }

    // Records a volatile access in memory as kind, address, size and value. A write of 5 to a
    // two-byte variable at 0x0100 gives "W 256 2 5". Two logs are equal only if the order of the
    // accesses is equal too.
    void log(char what, const Place& p, std::int64_t v) {
        if (!(p.type & 0x02) || p.temp) return;
        volatiles.push_back(std::string(1, what) + " " + std::to_string(p.addr) + " " +
                            std::to_string(size_of(p.type, p.size)) + " " + std::to_string(v));
    }

    Value load(const Place& p) {
        if (p.temp) {
            auto t = frames.back().temps.find(p.temp_number);
            // Reading a temporary that was not set in this call stops the run, so a definition
            // lost or moved behind its use is reported and does not pass as a zero.
            if (t == frames.back().temps.end()) throw Stop{"temporary read before written"};
            return t->second;
        }
        // No bytes are copied here. The value refers to the object itself, and the copy is made
        // when it is stored.
        if (aggregate(p.type)) return {p.type, p.addr};
        std::uint32_t n = size_of(p.type, p.size);
        std::uint64_t raw = read(p.addr, n);
        std::int64_t v;
        if (p.bits) {
            int u = static_cast<int>(n * 8);
            // Takes the field out of the whole unit. With the unit 0x1F00, offset 3 and width 5
            // this gives 31; the next line turns it into -1 if the type is signed, because the top
            // bit of the field is set.
            std::uint64_t f = (raw >> (u - p.bit_offset - p.bit_width)) & ((std::uint64_t(1) << p.bit_width) - 1);
            if (!(p.type & 0x04) && (f >> (p.bit_width - 1)) & 1) f |= ~((std::uint64_t(1) << p.bit_width) - 1);
            v = static_cast<std::int64_t>(f);
        } else {
            v = normalise(p.type, static_cast<std::int64_t>(raw));
        }
        log('R', p, v);
        return {p.type, v};
    }

    // Writes a value and returns what the place then holds, as C defines the value of an
    // assignment. Callers pass that result on, so a narrowing store is seen by the expression
    // around it.
    Value store(const Place& p, Value v) {
        // A temporary takes over the type of the value together with its number. Nothing is cut to
        // a width here.
        if (p.temp) {
            Value t{v.type, v.v};
            frames.back().temps[p.temp_number] = t;
            return t;
        }
        std::uint32_t n = size_of(p.type, p.size);
        if (aggregate(p.type)) {
            for (std::uint32_t k = 0; k < n; ++k) write(p.addr + k, 1, read(static_cast<std::uint32_t>(v.v) + k, 1));
            return {p.type, p.addr};
        }
        std::int64_t x = normalise(p.type, v.v);
        if (p.bits) {
            int u = static_cast<int>(n * 8);
            // The rest of the unit is read and written back unchanged around the field. That read
            // is not logged; a volatile field store appears as one write.
            std::uint64_t mask = ((std::uint64_t(1) << p.bit_width) - 1) << (u - p.bit_offset - p.bit_width);
            std::uint64_t raw = read(p.addr, n);
            raw = (raw & ~mask) | ((static_cast<std::uint64_t>(x) << (u - p.bit_offset - p.bit_width)) & mask);
            write(p.addr, n, raw);
            // The result is the value as cut to the field. Storing 5 in a signed field three bits
            // wide leaves the bits 101, so the expression has the value -3.
            std::uint64_t f = static_cast<std::uint64_t>(x) & ((std::uint64_t(1) << p.bit_width) - 1);
            if (!(p.type & 0x04) && (f >> (p.bit_width - 1)) & 1) f |= ~((std::uint64_t(1) << p.bit_width) - 1);
            x = static_cast<std::int64_t>(f);
        } else {
            write(p.addr, n, static_cast<std::uint64_t>(x));
        }
        log('W', p, x);
        return {p.type, x};
    }

    // ------------------------------------------------------------ operators

    // One integer operator by the common library's routines, in the
    // signedness of `t`, reduced to `t`.
    std::int64_t arith(std::uint8_t code, std::uint8_t t, std::int64_t a, std::int64_t b) {
        // Pointers are calculated as unsigned numbers.
        bool u = (t & 0x04) || (t & 0xF8) == 0x40;
        int status = 0;
        std::int64_t r = 0;
        if (u) {
            std::uint32_t x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b), z = 0;
            switch (code) {
            case 64: status = ci_add_unsigned(&x, &y, &z); break;
            case 65: status = ci_sub_unsigned(&x, &y, &z); break;
            case 68: status = ci_mul_unsigned(&x, &y, &z); break;
            case 70: status = ci_div_unsigned(&x, &y, &z); break;
            case 71: status = ci_mod_unsigned(&x, &y, &z); break;
            case 72: status = ci_shl_unsigned(&x, &y, &z); break;
            case 73: status = ci_shr_unsigned(&x, &y, &z); break;
            case 76: status = ci_and_unsigned(&x, &y, &z); break;
            case 77: status = ci_xor_unsigned(&x, &y, &z); break;
            case 78: status = ci_or_unsigned(&x, &y, &z); break;
            default: throw Stop{"operator " + std::to_string(code)};
            }
            r = z;
        } else {
            std::int32_t x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b), z = 0;
            switch (code) {
            case 64: status = ci_add_signed(&x, &y, &z); break;
            case 65: status = ci_sub_signed(&x, &y, &z); break;
            case 68: status = ci_mul_signed(&x, &y, &z); break;
            case 70: status = ci_div_signed(&x, &y, &z); break;
            case 71: status = ci_mod_signed(&x, &y, &z); break;
            case 72: status = ci_shl_signed(&x, &y, &z); break;
            case 73: status = ci_shr_signed(&x, &y, &z); break;
            case 76: status = ci_and_signed(&x, &y, &z); break;
            case 77: status = ci_xor_signed(&x, &y, &z); break;
            case 78: status = ci_or_signed(&x, &y, &z); break;
            default: throw Stop{"operator " + std::to_string(code)};
            }
            r = z;
        }
        // Division by zero is the one status that stops the run. Any other is passed over, and the
        // result is reduced to t like the rest.
        if (status == ca_int_divide_by_zero) throw Stop{"division by zero"};
        return normalise(t, r);
    }

    // The type both operands of a compound assignment are brought to.
    std::uint8_t common_type(std::uint8_t a, std::uint8_t b) const {
        // The integer promotions with a two-byte int: one-byte types and signed 0x08 become 0x10,
        // while unsigned 0x08 becomes the unsigned 0x14, since its upper half does not fit a
        // signed type of equal width. Other types only lose their low two flag bits.
        auto promote = [](std::uint8_t t) -> std::uint8_t {
            std::uint8_t c = t & 0xF8;
            if (c == 0x00 || (c == 0x08 && !(t & 0x04))) return 0x10;
            if (c == 0x08) return 0x14;
            return static_cast<std::uint8_t>(t & 0xFC);
        };
        if ((a & 0xF8) == 0x40) return a;
        std::uint8_t x = promote(a), y = promote(b);
        // A four-byte operand wins, and the result is unsigned only if a four-byte operand is.
        // Types 0x14 and 0x18 meet in 0x18, which can hold every two-byte unsigned value.
        if ((x & 0xF8) == 0x18 || (y & 0xF8) == 0x18) return (x == 0x1C || y == 0x1C) ? 0x1C : 0x18;
        return (x == 0x14 || y == 0x14) ? 0x14 : 0x10;
    }

    bool truth(const Node* n) { return eval(n).v != 0; }

    // Evaluates an expression node and its subtrees, side effects included. It is not called while
    // a label is being sought. Codes not listed in the switch end the run.
    Value eval(const Node* n) {
        step();
        const ilfread::Node& r = n->rec;
        std::uint8_t t = type_of(n);
        if (floating(t)) throw Stop{"floating type"};
        auto kid = [&](std::size_t k) { return n->kids.at(k); };
        switch (r.code) {
        case 113:
            // A pointer constant is the address of a symbol plus an offset, for example the
            // address of an array element.
            if ((t & 0xF8) == 0x40) return {t, normalise(t, static_cast<std::int64_t>(symbol_address(r.symbol) + r.value))};
            return {t, normalise(t, static_cast<std::int64_t>(r.value))};
        // Stands for an absent expression. Callers that give absence a meaning of its own, such as
        // a loop without a test, check for this code first.
        case 111: return {t, 0};
        case 112: {
            // A function's name used as a value yields its address, which call can map back to the
            // function.
            if (r.number < 0x8000 && function_type(t))
                return {0x40, symbol_address(static_cast<std::uint16_t>(r.number))};
            return load(place(n));
        }
        case 40: case 52: case 53: return load(place(n));
        case 41: {
            const Node* c = kid(0);
            if (c->rec.code == 112 && function_type(type_of(c)))
                return {t, symbol_address(static_cast<std::uint16_t>(c->rec.number))};
            return {t, normalise(t, address_of(c))};
        }
        case 32: {
            Value v = eval(kid(0));
            // The operand has already been evaluated for its side effects; a conversion to type
            // 0x50 then drops the value.
            if ((t & 0xF8) == 0x50) return {t, 0};
            if (floating(v.type)) throw Stop{"floating type"};
            return {t, normalise(t, v.v)};
        }
        case 36: return {t, normalise(t, eval(kid(0)).v)};
        case 37: return {t, arith(65, t, 0, eval(kid(0)).v)};
        case 44: return {t, eval(kid(0)).v == 0 ? 1 : 0};
        case 45: return {t, normalise(t, ~eval(kid(0)).v)};
        case 56: case 57: case 60: case 61: {
            Place p = place(kid(0));
            Value old = load(p);
            // The node holds the amount of the step, with 0 standing for 1.
            std::int64_t by = r.number ? r.number : 1;
            bool up = r.code == 56 || r.code == 60;
            Value now = store(p, {p.type, normalise(p.type, up ? old.v + by : old.v - by)});
            // Codes 56 and 57 are the prefix forms and yield the stored value; 60 and 61 are the
            // postfix forms and yield the one loaded before.
            return r.code <= 57 ? now : old;
        }
        case 64: case 65: case 68: case 70: case 71: case 72: case 73: case 76: case 77: case 78: {
            Value a = eval(kid(0)), b = eval(kid(1));
            bool pointer = (t & 0xF8) == 0x40 || (t & 0xE0) == 0x80;
            // The right operand is added as it stands, so the tree must already have scaled an
            // index to bytes. The result is cut with type 0x40, because normalise would leave an
            // array type unchanged.
            if (pointer) {
                std::uint8_t pt = 0x40;
                return {t, normalise(pt, r.code == 65 ? a.v - b.v : a.v + b.v)};
            }
            // Only the shifted operand is brought to the result type; the count keeps the value of
            // its own type.
            if (r.code == 72 || r.code == 73) return {t, arith(r.code, t, normalise(t, a.v), b.v)};
            return {t, arith(r.code, t, normalise(t, a.v), normalise(t, b.v))};
        }
        case 80: case 81: case 84: case 86: case 87: case 88: case 89: case 92: case 93: case 94: {
            Place p = place(kid(0));
            Value a = load(p);
            Value b = eval(kid(1));
            // Compound codes lie 16 above their plain operators, so 80 becomes 64, the addition.
            std::uint8_t op = static_cast<std::uint8_t>(r.code - 16);
            std::int64_t v;
            if ((p.type & 0xF8) == 0x40) v = op == 65 ? a.v - b.v : a.v + b.v;
            else if (op == 72 || op == 73) v = arith(op, common_type(p.type, p.type), a.v, b.v);
            else {
                // The operation is done in the common type and narrowed only by the store. For a
                // signed char holding 1, c += 300 computes 301 in two bytes and stores 45.
                // Narrowing the operands first would give wrong results for division and right
                // shifts.
                std::uint8_t ct = common_type(p.type, type_of(kid(1)));
                v = arith(op, ct, normalise(ct, a.v), normalise(ct, b.v));
            }
            return store(p, {p.type, v});
        }
        case 95: {
            Place p = place(kid(0));
            Value b = eval(kid(1));
            // The type of the assignment node is kept with the temporary, since type_of later
            // reports that type to the operators using it.
            if (p.temp) b.type = t;
            return store(p, b);
        }
        case 96: case 97: case 100: case 101: case 102: case 103: {
            Value a = eval(kid(0)), b = eval(kid(1));
            // The left operand's type decides how both sides compare. With a four-byte unsigned 5
            // on the left and -1 on the right, the right side becomes 4294967295 and 5 < -1 is
            // true.
            std::uint8_t ot = type_of(kid(0));
            bool u = (ot & 0x04) || (ot & 0xF8) == 0x40 || (ot & 0xE0) == 0x80;
            std::int64_t x = a.v, y = b.v;
            if (u) {
                x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) & 0xFFFFFFFFu);
                y = static_cast<std::int64_t>(static_cast<std::uint64_t>(y) & 0xFFFFFFFFu);
            }
            bool res = r.code == 96 ? x == y : r.code == 97 ? x != y : r.code == 100 ? x < y
                     : r.code == 101 ? x <= y : r.code == 102 ? x > y : x >= y;
            return {t, res ? 1 : 0};
        }
        // The && and || used here stop early themselves, so a right operand that C would not
        // evaluate is not run, and neither are its calls or stores.
        case 104: return {t, truth(kid(0)) && truth(kid(1)) ? 1 : 0};
        case 105: return {t, truth(kid(0)) || truth(kid(1)) ? 1 : 0};
        case 127: {
            Value v = truth(kid(0)) ? eval(kid(1)) : eval(kid(2));
            return {t, aggregate(t) || (t & 0xF8) == 0x50 ? v.v : normalise(t, v.v)};
        }
        case 108:
            eval(kid(0));
            return eval(kid(1));
        case 48: return call(n);
        default: throw Stop{"node code " + std::to_string(r.code)};
        }
    }

    // Finds the callee, either named directly or through an address that must be one handed out by
    // lay_out, then evaluates the arguments in the caller's frame before invoke opens a new one.
    Value call(const Node* n) {
        const Node* designator = n->kids.at(0);
        std::uint16_t callee = 0;
        if (designator->rec.code == 112 && function_type(type_of(designator))) {
            callee = static_cast<std::uint16_t>(designator->rec.number);
        } else {
            auto f = function_at.find(static_cast<std::uint32_t>(eval(designator).v));
            if (f == function_at.end()) throw Stop{"call of a non-function"};
            callee = f->second;
        }
        // The arguments are evaluated in list order, last argument first,
        // as the generated code does: a temporary the optimizer sets in one
        // argument may be read in an argument before it in the source.
        std::vector<Value> args;
        // The list holds the last argument first and ends with node 121. Inserting at the front
        // restores parameter order: for f(a, b) the list is b, a, 121 and args becomes a, b.
        for (const Node* a : n->kids.at(1)->kids)
            if (a->rec.code != 121) args.insert(args.begin(), eval(a));
        return invoke(callee, args);
    }

    // Runs one call: opens a frame, binds arguments to parameters by position, executes the body
    // and gives back the stack space. Surplus arguments are ignored, and a parameter without an
    // argument reads as 0. On a Stop nothing is unwound, as the Machine is then given up.
    Value invoke(std::uint16_t callee, const std::vector<Value>& args) {
        auto f = unit.functions.find(callee);
        if (f == unit.functions.end()) throw Stop{"call of " + symbol(callee).name + ", not in the unit"};
        // Keeps deep recursion in the evaluated program from using up the evaluator's own stack,
        // since every call here nests several C++ calls.
        if (frames.size() > 200) throw Stop{"call depth"};
        const Symbol& fs = symbol(callee);
        std::uint32_t saved_sp = sp;
        frames.emplace_back();
        for (std::size_t k = 0; k < fs.params.size() && k < args.size(); ++k) {
            const Symbol& p = symbol(fs.params[k]);
            Place pl;
            pl.addr = symbol_address(fs.params[k]);
            // The volatile flag is taken off for this store, so that passing an argument does not
            // appear in the log as an access by the program.
            pl.type = static_cast<std::uint8_t>(p.type & ~0x02);
            pl.size = p.size;
            store(pl, args[k]);
        }
        const Node* body = f->second->kids.at(0);
        seek_kind = 0;
        Flow flow = exec(body);
        while (flow == Flow::Goto) flow = exec(body);
        // The whole body was walked and the label never turned up.
        if (seek_kind != 0) throw Stop{"jump to a label that is not there"};
        // An aggregate result stays where the callee left it until the
        // caller copies it.
        Value result = frames.back().result;
        frames.pop_back();
        sp = saved_sp;
        return result;
    }

    // ------------------------------------------------------------ statements

    Flow loop_body(const Node* body, bool& stop) {
        // Runs a loop body once and tells the loop whether to end. With stop set, the returned
        // flow is what the loop itself must return: a break ends here as Normal, a return or a
        // jump travels on. A continue clears stop and lets the loop go on to its step and test.
        Flow f = exec(body);
        stop = false;
        if (f == Flow::Goto) {
            stop = true;
            return f;
        }
        if (seek_kind != 0) {
            stop = true;   // the label is not in this loop
            return Flow::Normal;
        }
        if (f == Flow::Break) {
            stop = true;
            return Flow::Normal;
        }
        if (f == Flow::Return) {
            stop = true;
            return f;
        }
        return Flow::Normal;
    }

    // Labels found under each block, kept so that repeated jumps do not search the tree again. The
    // nodes belong to the Unit and stay in place while the Machine runs, so their addresses can
    // serve as keys.
    std::unordered_map<const Node*, std::vector<std::uint32_t>> labels_;

    // Whether a GOTO label stands among the statements under a node.
    bool holds_label(const Node* n, std::uint32_t label) {
        auto it = labels_.find(n);
        if (it == labels_.end()) {
            std::vector<std::uint32_t> found;
            std::function<void(const Node*)> walk = [&](const Node* x) {
                // Codes from 32 up are expressions and contain no statements. Case labels are not
                // collected, because a GOTO does not search for them.
                if (x->rec.code >= 32) return;
                if (x->rec.code == 28) found.push_back(x->rec.number);
                for (const Node* c : x->kids) walk(c);
            };
            walk(n);
            it = labels_.emplace(n, found).first;
        }
        for (std::uint32_t l : it->second)
            if (l == label) return true;
        return false;
    }

    Flow exec(const Node* n) {
        step();

        const ilfread::Node& r = n->rec;
        // Remembers whether a search was under way on entry; seek_kind itself may change while the
        // children run.
        bool seeking = seek_kind != 0;
        switch (r.code) {
        case 8:
            // A jump to a label of this block walks it again from its start.
            for (;;) {
                Flow f = Flow::Normal;
                for (const Node* c : n->kids) {
                    f = exec(c);
                    if (f != Flow::Normal) break;
                }
                // Settling the jump in the innermost block that holds the label leaves the loops
                // around that block running where they are. If the label is elsewhere, the jump
                // moves outward to the next block.
                if (f == Flow::Goto && holds_label(n, seek)) continue;
                return f;
            }
        case 9: case 15: return Flow::Normal;
        case 28: case 29: case 30:
            // The kind must match as well as the number, because GOTO labels are symbol numbers
            // and case labels are internal ones, and the two may coincide. The labelled statement
            // is entered in either case, since another label may stand directly inside it.
            if (seeking && seek == r.number && seek_kind == (r.code == 28 ? 1 : 2)) seek_kind = 0;
            return exec(n->kids.at(0));
        case 18:
            // During a search the condition is not evaluated. Once the label was found in the
            // first branch, the second must not run.
            if (seeking) {
                Flow f = exec(n->kids.at(1));
                if (f == Flow::Goto || seek_kind == 0) return f;
                return exec(n->kids.at(2));
            }
            return exec(truth(n->kids.at(0)) ? n->kids.at(1) : n->kids.at(2));
        case 22: case 23: case 20: {
            bool is_for = r.code == 20;
            const Node* body = n->kids.at(is_for ? 1 : 0);
            const Node* cond = n->kids.at(is_for ? 3 : 1);
            // The starting expression is skipped when a jump leads into the loop, just as the jump
            // would pass it by.
            if (is_for && !seeking && n->kids.at(0)->rec.code != 111) eval(n->kids.at(0));
            // A DO, and a loop entered at a label, run the body before the
            // first test.
            bool enter = seeking || r.code == 23;
            for (;;) {
                // An absent test counts as true.
                if (!enter && !(cond->rec.code == 111 || truth(cond))) break;
                enter = false;
                bool stop = false;
                Flow f = loop_body(body, stop);
                if (stop) return f;
                // Reached after a continue too, so the step runs before the next test.
                if (is_for && n->kids.at(2)->rec.code != 111) eval(n->kids.at(2));
            }
            return Flow::Normal;
        }
        case 16: {
            // When a search is already under way the selector is not evaluated, and the body is
            // only looked through for the label wanted outside.
            if (!seeking) {
                Value v = eval(n->kids.at(0));
                auto t = unit.switches.find(static_cast<std::uint16_t>(r.number));
                if (t == unit.switches.end()) throw Stop{"switch table missing"};
                std::uint32_t label = 0;
                for (const auto& [value, l] : t->second.cases)
                    if (value == static_cast<std::int32_t>(v.v)) label = l;
                if (label == 0 && t->second.has_default) label = t->second.default_label;
                // Label 0 means that no case matched and there is no default, so the body is
                // skipped whole.
                if (label == 0) return Flow::Normal;
                seek_kind = 2;
                seek = label;
            }
            Flow f = exec(n->kids.at(1));
            if (f == Flow::Goto) return f;
            // Only the switch that began the search may call the label missing. If the search came
            // from outside, the next line lets it go on after this switch.
            if (seek_kind == 2 && !seeking) throw Stop{"case label missing"};
            if (seek_kind != 0) return Flow::Normal;
            // A break ends here, but a continue or return belongs to a loop or the call further
            // out and is passed on.
            return f == Flow::Break ? Flow::Normal : f;
        }
        case 24:
            if (seeking) return Flow::Normal;
            // A return without a value leaves the frame's result as it was, zero unless set
            // before.
            if (n->kids.at(0)->rec.code != 111) {
                Value v = eval(n->kids.at(0));
                std::uint8_t t = r.type;
                frames.back().result = {t, aggregate(t) || (t & 0xF8) == 0x50 ? v.v : normalise(t, v.v)};
            }
            return Flow::Return;
        case 25: return seeking ? Flow::Normal : Flow::Break;
        case 26: return seeking ? Flow::Normal : Flow::Continue;
        case 27:
            if (seeking) return Flow::Normal;
            // The search starts here, and the Goto flow then unwinds the walk until a block
            // holding the label, or at last invoke, starts again from its beginning.
            seek_kind = 1;
            seek = static_cast<std::uint16_t>(r.number);
            return Flow::Goto;
        default:
            if (r.code < 32) throw Stop{"statement code " + std::to_string(r.code)};
            if (!seeking) eval(n);
            return Flow::Normal;
        }
    }
};

}  // namespace

// Rebuilds the trees from the flat record list and reads the side tables. The Unit owns the nodes
// through unique_ptr, one heap object each, so the plain pointers in kids and functions stay valid
// when the node list grows or the Unit is moved. Callers must look at error before using the
// result.
Unit load(const qztest::Bytes& file, ilfread::Form form) {
    Unit unit;
    std::vector<ilfread::Node> recs;
    if (file.size() < 64 || !ilfread::decode(ilfread::section(file, 0), recs, form)) {
        unit.error = "tree section cannot be decoded";
        return unit;
    }
    std::size_t i = 0;
    // Reads one tree, parent first, and returns null if the records run out inside it. Nodes
    // therefore enter unit.nodes in file order, which function_names relies on.
    std::function<Node*()> tree = [&]() -> Node* {
        if (i >= recs.size()) return nullptr;
        unit.nodes.push_back(std::make_unique<Node>());
        Node* n = unit.nodes.back().get();
        n->rec = recs[i++];
        int k = children_of(n->rec.code);
        std::uint8_t closing = n->rec.code == 8 ? 9 : 121;
        for (int c = 0; k < 0 || c < k; ++c) {
            Node* child = tree();
            if (!child) return nullptr;
            n->kids.push_back(child);
            // The closing node is kept as the last child, so walkers of such a list must expect
            // it: exec treats 9 as an empty statement, and call leaves out 121.
            if (k < 0 && child->rec.code == closing) break;
        }
        return n;
    };
    while (i < recs.size()) {
        Node* n = tree();
        if (!n) {
            unit.error = "tree section ends inside a tree";
            return unit;
        }
        // Code 4 is a function. It is entered under its symbol number, by which invoke finds the
        // body.
        if (n->rec.code == 4) unit.functions[static_cast<std::uint16_t>(n->rec.number)] = n;
    }
    load_symbols(unit, ilfread::section(file, 3));
    load_init(unit, ilfread::section(file, 4));
    load_switches(unit, ilfread::section(file, 5));
    return unit;
}

// Names in the order the functions stand in the file, not by symbol number. A function whose
// symbol has no record is left out.
std::vector<std::string> function_names(const Unit& unit) {
    std::vector<std::pair<const Node*, std::string>> v;
    for (const auto& [sym, fun] : unit.functions) {
        auto s = unit.symbols.find(sym);
        if (s != unit.symbols.end()) v.push_back({fun, s->second.name});
    }
    std::vector<std::string> names;
    for (const auto& n : unit.nodes)
        for (const auto& [fun, name] : v)
            if (fun == n.get()) names.push_back(name);
    return names;
}

// Evaluates one function in a new Machine and reports its value, global bytes and volatile log.
// Failures come back in error and are not thrown as a Stop to the caller. Missing arguments count
// as 0 and extra ones are ignored.
Outcome run(const Unit& unit, const std::string& name, const std::vector<std::int32_t>& args, int cpu, long step_limit) {
    Outcome out;
    if (!unit.error.empty()) {
        out.error = unit.error;
        return out;
    }
    // Pointers are four bytes for CPU codes 3, 5 and 7 and two bytes for the others.
    int ptr = (cpu == 3 || cpu == 5 || cpu == 7) ? 4 : 2;
    Machine m(unit, ptr, step_limit);
    try {
        m.lay_out();
        std::uint16_t callee = 0;
        for (const auto& [sym, fun] : unit.functions) {
            auto s = unit.symbols.find(sym);
            if (s != unit.symbols.end() && s->second.name == name) callee = sym;
        }
        // Symbol number 0 serves as "not found".
        if (callee == 0) throw Stop{"no function " + name};
        const Symbol& fs = m.symbol(callee);
        std::vector<Value> values;
        for (std::size_t k = 0; k < fs.params.size(); ++k) {
            const Symbol& p = m.symbol(fs.params[k]);
            std::int64_t v = k < args.size() ? args[k] : 0;
            // Whatever number was passed, a pointer parameter gets the address of the zeroed
            // scratch area, so it can be followed. Writes there lie outside the bytes returned in
            // globals.
            if ((p.type & 0xF8) == 0x40) v = scratch_base;
            else if (aggregate(p.type) || floating(p.type)) throw Stop{"parameter type"};
            // The argument is narrowed as a caller would do it: 300 for a one-byte parameter
            // becomes 44.
            values.push_back({p.type, m.normalise(p.type, v)});
        }
        Value r = m.invoke(callee, values);
        // An aggregate's value is an address on the evaluator's stack. It may differ between two
        // equivalent trees, so it is not reported.
        out.value = aggregate(r.type) ? 0 : r.v;
        // The image runs from the first global to the end of the last, padding included. Two
        // images can be compared byte by byte if both units lay out the same symbols at the same
        // pointer size.
        out.globals.assign(m.mem.begin() + global_base, m.mem.begin() + m.global_end);
        out.volatiles = m.volatiles;
        out.ok = true;
    } catch (const Stop& s) {
        out.error = s.why;
    }
    return out;
}

}  // namespace ileval
