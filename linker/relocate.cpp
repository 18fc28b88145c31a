// The data pass: the section contents of every live unit are read again,
// their relocatable fields fixed with the final values, and written to the
// load module with absolute addresses.
#include "linker/run.h"
#include "linker/link_pass.h"

#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"
#include "objfmt/objfmt.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input file being read (lk.source). Every file is read once per pass:
// the members a link takes from a library come in the order resolution
// found them, so files alternate; a file put aside waits in
// lk.sources_put_aside until an input of it comes again.

void load_input(LkRun& lk, std::int32_t i) {
    std::string name = lk_text(lk, lk.inputs[i].file);
    // An empty name means that no file is loaded. Inputs in a row from the same file keep the
    // bytes already in memory.
    if (!lk.source.name.empty()) {
        if (lk.source.name == name) return;
        std::string put_aside = lk.source.name;
        lk.sources_put_aside[put_aside] = std::move(lk.source);
    }
    lk.source = LkSource{};
    if (auto kept = lk.sources_put_aside.find(name); kept != lk.sources_put_aside.end()) {
        lk.source = std::move(kept->second);
        lk.sources_put_aside.erase(kept);
        return;
    }
    if (!host::read_file(name, lk.source.bytes)) {
        lk_report(lk, 302, name.c_str());
        lk_abort(lk);
    }
    lk.source.name = name;
}

void forget_sources(LkRun& lk) {
    lk.source = LkSource{};
    lk.sources_put_aside.clear();
}

// One physical record at `pos` of the current source, in place.
struct Rec {
    std::uint8_t kind = 0;    // with the last-of-run flag
    std::size_t len = 0;      // whole record
    const std::uint8_t* at = nullptr;
    std::size_t size = 0;     // body bytes
    std::uint8_t k() const { return objfmt::kind_of(kind); }
    bool last() const { return objfmt::is_last(kind); }
    const std::uint8_t* body() const { return at; }
    std::size_t body_size() const { return size; }
};

// Does not move past the record; the caller adds len, which is the body plus two bytes of header
// and the check byte. The body pointer leads into lk.source.bytes and holds until load_input
// changes the source.
Rec read_rec(LkRun& lk, std::size_t pos) {
    objfmt::Record r;
    objfmt::ReadStatus status = objfmt::read_frame(lk.source.bytes.data(), lk.source.bytes.size(), pos, r);
    if (status != objfmt::ReadStatus::ok) {
        lk_report(lk, status == objfmt::ReadStatus::bad_length ? 306 : 303, lk.source.name.c_str());
        lk_abort(lk);
    }
    return Rec{r.kind, r.size + 3, r.body, r.size};
}

[[noreturn]] void fatal(LkRun& lk, int message, const char* arg = nullptr) {
    lk_report(lk, message, arg);
    lk_abort(lk);
}

int A(LkRun& lk) { return lk.link_info.address_size; }

std::uint32_t get_be(const std::uint8_t* p, int n) { return host::get_be(p, static_cast<std::size_t>(n)); }
void put_be(std::uint8_t* p, std::uint32_t v, int n) { host::set_be(p, v, static_cast<std::size_t>(n)); }

// A buffered data record: its body (joined over a run) and where its data is.
struct DataRec {
    Bytes body;
    bool has_address = false;
    std::uint32_t address = 0;     // absolute address of the first data byte
    std::size_t data_at = 0;       // index of the first data byte in body
    std::uint32_t count = 0;       // data bytes
};

constexpr std::size_t kRunTextLimit = 3000;

// The section being copied and its buffered run of data records. One
// context serves the whole data pass: the records of `run` beyond `used`
// keep their storage for the next run, so that copying a record allocates
// nothing once the buffers have grown.
struct Context {
    std::int32_t unit = -1;
    std::int32_t piece = -1;
    // Where the next data record starts if it gives no address of its own.
    std::uint32_t running = 0;
    std::vector<DataRec> run;
    std::size_t used = 0;          // records of `run` in the current run
    std::size_t run_text = 0;
};

bool piece_relocatable(LkRun& lk, std::int32_t p) { return lk.pieces[p].relocatable != 0; }

std::uint32_t page_of(std::uint32_t a) { return a & 0xFF0000u; }

// The body is a flag byte, an optional address, an optional repeat count, one count byte and the
// data. With 4-byte addresses and both options the count is at index 9 and the data starts at 10.
// Lengths are tested before the reads, so a short body ends with message 307.
void parse_data(LkRun& lk, Context& c, DataRec& d) {
    const Bytes& b = d.body;
    if (b.empty()) fatal(lk, 307, lk.source.name.c_str());
    std::uint8_t flags = b[0];
    std::size_t at = 1;
    std::uint32_t given = 0, repeat = 1;
    d.has_address = (flags & objfmt::kDataAddress) != 0;
    if (d.has_address) {
        if (at + static_cast<std::size_t>(A(lk)) > b.size()) fatal(lk, 307, lk.source.name.c_str());
        given = get_be(&b[at], A(lk));
        at += static_cast<std::size_t>(A(lk));
    }
    if (flags & objfmt::kDataRepeat) {
        if (at + static_cast<std::size_t>(A(lk)) > b.size()) fatal(lk, 307, lk.source.name.c_str());
        repeat = get_be(&b[at], A(lk));
        at += static_cast<std::size_t>(A(lk));
    }
    if (at + 1 > b.size()) fatal(lk, 307, lk.source.name.c_str());
    d.count = b[at];
    ++at;
    d.data_at = at;
    // The body holds exactly its count of data bytes: bytes past the count
    // (a second header joined into a run) would land nowhere.
    if (at + d.count != b.size()) fatal(lk, 307, lk.source.name.c_str());
    const LkPiece& P = lk.pieces[c.piece];
    // In a relocatable piece the given address counts from the start of the piece. Otherwise it is
    // absolute, though with extended set it is an offset and the page comes from the piece: 0x1234
    // in a piece at 0x20000 gives 0x21234.
    if (d.has_address) {
        if (piece_relocatable(lk, c.piece)) d.address = given + P.start;
        else if (lk.link_info.extended) d.address = given + page_of(P.start);
        else d.address = given;
    } else {
        d.address = c.running;
    }
    // Leaves room for the repeated copies: 4 bytes at 0x1000 with repeat 3 put the next record at
    // 0x100C. count stays that of one copy, which is what locate and field_bytes work with.
    c.running = d.address + d.count * repeat;
}

void flush_run(LkRun& lk, Context& c, LkOutput& out) {
    for (std::size_t i = 0; i < c.used; ++i) {
        DataRec& d = c.run[i];
        // The address field follows the flag byte and now receives the absolute address.
        // Relocations must have been applied by this time, as the body leaves here.
        if (d.has_address) put_be(&d.body[1], d.address, A(lk));
        lk_put_record(lk, out, objfmt::KIND_DATA, d.body.data(), d.body.size());
    }
    c.used = 0;
    c.run_text = 0;
}

// Reads a run of records of one kind starting at pos: the joined body, into
// `body` (emptied first).
void read_run(LkRun& lk, std::size_t& pos, std::uint8_t kind, Bytes& body) {
    body.clear();
    while (true) {
        Rec r = read_rec(lk, pos);
        if (r.k() != kind) fatal(lk, 306, lk.source.name.c_str());
        body.insert(body.end(), r.body(), r.body() + r.body_size());
        pos += r.len;
        if (r.last()) break;
    }
}

// ---------------------------------------------------------------- relocation

std::string field_text(LkRun& lk, const Context& c, std::uint32_t field) {
    const LkPiece& P = lk.pieces[c.piece];
    // The offset shown counts from the start of the whole section, not of the piece: a field at
    // 0x1012 in a section at 0x1000 prints as H'00000012.
    std::uint32_t section_start = P.section >= 0 ? lk.sections[P.section].start : P.start;
    char buf[32];
    std::snprintf(buf, sizeof buf, "H'%08X", static_cast<unsigned>(field - section_start));
    return buf;
}

void report3(LkRun& lk, int message, const Context& c, std::uint32_t field) {
    std::string unit(lk_name(lk, lk.units[c.unit].name));
    std::string sec(lk_name(lk, lk.pieces[c.piece].name));
    std::string f = field_text(lk, c, field);
    lk_report(lk, message, unit.c_str(), sec.c_str(), f.c_str());
}

std::int32_t operand_piece(LkRun& lk, const Context& c, std::uint16_t n, bool follow_redirect) {
    std::int32_t p = lk_unit_piece(lk, c.unit, n);
    if (p < 0) fatal(lk, 307, lk.source.name.c_str());
    if (follow_redirect && lk.pieces[p].redirect >= 0) p = lk.pieces[p].redirect;
    return p;
}

std::int32_t define_value(LkRun& lk, std::int32_t s) {
    for (std::int32_t d = 0; d < lk.defines.count(); ++d) {
        const LkDefine& D = lk.defines[d];
        if (D.result != s || D.mark != LK_DEF_APPLIED) continue;
        switch (D.form) {
        case LK_DEF_ADDRESS:
            return static_cast<std::int32_t>(D.address);
        case LK_DEF_PAGE_ADDRESS: {
            unsigned aw = lk.link_info.address_width;
            unsigned pw = lk.link_info.page_width;
            // Widths of 32 are kept away from the shifts, which are undefined for the full width
            // of the type. Widths 16 and 8 with address 0x1234 and page 2 give 0x21234.
            std::uint32_t v = aw >= 32 ? D.address : (D.address & ((1u << aw) - 1u));
            std::uint32_t pg = pw >= 32 ? D.page : (D.page & ((1u << pw) - 1u));
            return static_cast<std::int32_t>(v + (aw >= 32 ? 0 : (pg << aw)));
        }
        default: {
            std::size_t di = static_cast<std::size_t>(d);
            // This form takes the value of the target symbol. A missing target, or one whose class
            // says it has no value, gives 0.
            std::int32_t t = di < lk.state.define_target.size() ? lk.state.define_target[di] : -1;
            if (t < 0 || (lk.definitions[t].cls & objfmt::EXPORT_CLASS_MASK) == objfmt::EXPORT_NO_VALUE) return 0;
            return lk.symbols[t].abs_value;
        }
        }
    }
    return 0;
}

std::int32_t import_value(LkRun& lk, const Context& c, std::uint16_t n) {
    const LkUnit& U = lk.units[c.unit];
    if (n >= U.import_count) fatal(lk, 307, lk.source.name.c_str());
    LkReference& r = lk.references[U.first_import + n];
    r.used = 1;
    std::int32_t s = r.symbol;
    if (s < 0) return 0;
    // The first defined entry of the chain wins, then a define; an import with neither counts as 0
    // without a message here. For relocatable symbols the value comes from assign_symbol_values,
    // so addresses must be assigned before this pass.
    for (std::int32_t e = s; e >= 0; e = lk.symbols[e].next_definition) {
        if (lk.symbols[e].flags & LK_SYM_DEFINED) return lk.symbols[e].abs_value;
    }
    if (lk.symbols[s].flags & LK_SYM_BY_DEFINE) return define_value(lk, s);
    return 0;
}

std::int32_t shift_count(LkRun& lk, const std::uint8_t*& p, const std::uint8_t* end) {
    if (p >= end) fatal(lk, 307, lk.source.name.c_str());
    int k = *p++;
    // A size byte of 1, 2 or 4 comes before the count, and p moves past both. One byte is
    // sign-extended, larger sizes use the low 16 bits as signed: 01 08 gives 8, 02 FF FF gives -1.
    if (k != 1 && k != 2 && k != 4) fatal(lk, 307, lk.source.name.c_str());
    if (p + k > end) fatal(lk, 307, lk.source.name.c_str());
    std::int32_t n;
    if (k == 1) n = static_cast<std::int8_t>(p[0]);
    else n = static_cast<std::int16_t>(get_be(p, k) & 0xFFFF);
    p += k;
    return n;
}

// Evaluates a postfix expression; the value of the top at its end.
constexpr std::size_t kStackLimit = 255;   // values an expression may stack

std::int32_t evaluate(LkRun& lk, const Context& c, const std::uint8_t* p, const std::uint8_t* end, std::uint32_t field) {
    // Operands push; operators pop and push the result. An import worth 0x1000, the constant 4 and
    // RX_ADD leave 0x1004 as the one value. Both ends of the stack are guarded: message 311 when
    // it is full, 307 when a pop finds it empty.
    std::int32_t st[kStackLimit];
    std::size_t depth = 0;
    auto push = [&](std::int32_t v) {
        if (depth >= kStackLimit) fatal(lk, 311, "652");
        st[depth++] = v;
    };
    auto pop = [&]() {
        if (depth == 0) fatal(lk, 307, lk.source.name.c_str());
        return st[--depth];
    };
    auto u16 = [&]() {
        if (p + 2 > end) fatal(lk, 307, lk.source.name.c_str());
        std::uint16_t v = static_cast<std::uint16_t>(get_be(p, 2));
        p += 2;
        return v;
    };
    while (p < end) {
        std::uint8_t code = *p++;
        if (code == objfmt::RX_END) break;
        if (code < objfmt::kFirstOperator) {
            switch (code) {
            case objfmt::RX_SECTION_START: {
                // The start of the piece that the operand leads to after redirection, whereas
                // RX_STARTOF below takes the section of the piece as named.
                std::int32_t q = operand_piece(lk, c, u16(), true);
                push(static_cast<std::int32_t>(lk.pieces[q].start));
                break;
            }
            case objfmt::RX_FIELD_ADDRESS:   // absolute here
                push(static_cast<std::int32_t>(field));
                break;
            case objfmt::RX_IMPORT:
                push(import_value(lk, c, u16()));
                break;
            case objfmt::RX_CONSTANT: {
                if (p >= end) fatal(lk, 307, lk.source.name.c_str());
                int k = *p++;
                if ((k != 1 && k != 2 && k != 4) || p + k > end) fatal(lk, 307, lk.source.name.c_str());
                std::int32_t v;
                // One byte is sign-extended, two bytes are not: FF gives -1 and FFFF gives 65535.
                if (k == 1) v = static_cast<std::int8_t>(p[0]);
                else v = static_cast<std::int32_t>(get_be(p, k));
                p += k;
                push(v);
                break;
            }
            case objfmt::RX_SIZEOF: {
                std::int32_t q = operand_piece(lk, c, u16(), true);
                std::int32_t s = lk.pieces[q].section;
                // Gives the size of the whole section, including pieces from other units. DUMMY
                // sections are not laid out as a whole by place_sections, so the piece's own size
                // is used there.
                if (s < 0 || lk_section_kind(lk.sections[s]) == LK_KIND_DUMMY) push(static_cast<std::int32_t>(lk.pieces[q].size));
                else push(static_cast<std::int32_t>(lk.sections[s].size));
                break;
            }
            case objfmt::RX_STARTOF: {
                std::int32_t q = operand_piece(lk, c, u16(), false);
                std::int32_t s = lk.pieces[q].section;
                if (s < 0 || lk_section_kind(lk.sections[s]) == LK_KIND_DUMMY) push(static_cast<std::int32_t>(lk.pieces[q].start));
                else push(static_cast<std::int32_t>(lk.sections[s].start));
                break;
            }
            default:
                fatal(lk, 307, lk.source.name.c_str());
            }
            continue;
        }
        switch (code) {
        // The right operand lies on top, so b is popped first. The sum is formed unsigned because
        // signed overflow is undefined; 0x7FFFFFFF plus 1 wraps to the lowest value.
        case objfmt::RX_ADD: { std::int32_t b = pop(), a = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b))); break; }
        case objfmt::RX_SUB: { std::int32_t b = pop(), a = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b))); break; }
        case objfmt::RX_MUL: { std::int32_t b = pop(), a = pop(); push(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b))); break; }
        case objfmt::RX_DIV: {
            std::int32_t b = pop(), a = pop();
            // A zero divisor is reported, and the result 0 lets the link go on. The lowest value
            // divided by -1 does not fit in 32 bits and is left as it is, since the division
            // itself would be undefined.
            if (b == 0) {
                report3(lk, 222, c, field);
                push(0);
            } else if (a == INT32_MIN && b == -1) {
                push(a);
            } else {
                push(a / b);
            }
            break;
        }
        case objfmt::RX_NEG: { std::int32_t a = pop(); push(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a))); break; }
        case objfmt::RX_SHR: {
            std::int32_t n = shift_count(lk, p, end);
            std::int32_t a = pop();
            // Shifting by 32 or more is undefined in C++, so the result is set by hand, here to
            // the sign. A count of 0 or less changes nothing; -16 shifted by 2 gives -4.
            if (n >= 32) a = a < 0 ? -1 : 0;
            else if (n > 0) a >>= n;
            push(a);
            break;
        }
        case objfmt::RX_SHL: {
            std::int32_t n = shift_count(lk, p, end);
            std::int32_t a = pop();
            if (n >= 32) a = 0;
            else if (n > 0) a = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
            push(a);
            break;
        }
        case objfmt::RX_MASK: {
            std::int32_t n = shift_count(lk, p, end);
            std::int32_t a = pop();
            // Keeps the low n bits: 0x1234 with n = 8 gives 0x34. An n of 32 or more keeps the
            // whole value, and one of 0 or less gives 0.
            if (n <= 0) a = 0;
            else if (n < 32) a = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) & ((1u << n) - 1u));
            push(a);
            break;
        }
        case objfmt::RX_EVEN: {
            std::int32_t a = pop();
            if (a & 1) report3(lk, 119, c, field);
            push(a);
            break;
        }
        default:
            fatal(lk, 307, lk.source.name.c_str());
        }
    }
    // Values left under the top are ignored; an empty stack means that the expression gave no
    // value and ends the link.
    if (depth == 0) fatal(lk, 307, lk.source.name.c_str());
    return st[depth - 1];
}

// The byte at absolute address `a` in the run: record and index, or false.
bool locate(Context& c, std::uint32_t a, std::size_t& rec, std::size_t& idx) {
    for (std::size_t i = 0; i < c.used; ++i) {
        const DataRec& d = c.run[i];
        if (d.count == 0) continue;
        // The difference is compared instead of the end address, which could wrap. For data at
        // 0x1000 that begins at index 4 of the body, address 0x1002 gives idx 6.
        if (a >= d.address && a - d.address < d.count) {
            rec = i;
            idx = d.data_at + (a - d.address);
            return true;
        }
    }
    return false;
}

// The n bytes (at most 4) of the field starting at absolute address a (it
// may run on into the next buffered record), into ptrs.
void field_bytes(LkRun& lk, Context& c, std::uint32_t a, int n, std::uint8_t* (&ptrs)[4]) {
    std::size_t rec = 0, idx = 0;
    if (!locate(c, a, rec, idx)) fatal(lk, 311, "651");
    for (int i = 0; i < n; ++i) {
        // Goes on to the first byte of the next buffered record when this one is used up, passing
        // over records without data. A field that runs beyond the buffered run ends the link.
        while (idx >= c.run[rec].data_at + c.run[rec].count) {
            ++rec;
            if (rec >= c.used) fatal(lk, 311, "651");
            idx = c.run[rec].data_at;
        }
        ptrs[i] = &c.run[rec].body[idx];
        ++idx;
    }
}

// The relocation entries of one record body.
void apply_relocations(LkRun& lk, Context& c, const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        std::uint8_t head = *p;
        int ranges = objfmt::fix_ranges(head);
        // An entry is the head byte, the address, two bytes for each range, a length byte and the
        // expression. With 4-byte addresses and one range the part before the expression takes 8
        // bytes.
        std::size_t fixed = 1 + static_cast<std::size_t>(A(lk)) + 2 * static_cast<std::size_t>(ranges) + 1;
        if (static_cast<std::size_t>(end - p) < fixed) fatal(lk, 307, lk.source.name.c_str());
        const std::uint8_t* q = p + 1;
        std::uint32_t field = get_be(q, A(lk));
        q += A(lk);
        // Ranges are joined into one field: b becomes the lowest first bit, counted from the top,
        // and w the sum of the widths. Ranges (0, 8) and (8, 8) give b = 0 and w = 16. Without
        // ranges w stays 0 and the entry is refused below.
        int w = 0, b = 64;
        for (int r = 0; r < ranges; ++r) {
            b = std::min<int>(b, q[0]);
            w += q[1];
            q += 2;
        }
        std::size_t L = *q++;
        if (static_cast<std::size_t>(end - q) < L) fatal(lk, 307, lk.source.name.c_str());
        const std::uint8_t* expr = q;
        p = q + L;
        if (w <= 0 || w > 32 || b + w > 32) fatal(lk, 307, lk.source.name.c_str());
        if (piece_relocatable(lk, c.piece)) field += lk.pieces[c.piece].start;
        else if (lk.link_info.extended) field += page_of(lk.pieces[c.piece].start);
        std::int32_t value = evaluate(lk, c, expr, expr + L, field);
        bool U = head & objfmt::FIX_UNSIGNED, P = head & objfmt::FIX_POSITIVE, O = head & objfmt::FIX_OFFSET;
        // With extended set the flags choose a part of the address. For 0x021234, unsigned and
        // positive together give 0x1234 with the offset flag and 2 without it. Other combinations
        // take the page byte as a signed value, or with the offset flag the whole value.
        if (lk.link_info.extended) {
            if (U && P) value = O ? (value & 0xFFFF) : static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> 16) & 0xFFFF);
            else if (!O) value = static_cast<std::int8_t>((value >> 16) & 0xFF);
        }
        // The smallest container of 8, 16 or 32 bits that holds the field from bit 0. With b = 4
        // and w = 16 the field takes the first 20 bits, so the container has 32 bits and span is 3
        // bytes.
        int cbits = (b + w <= 8) ? 8 : (b + w <= 16) ? 16 : 32;
        int cbytes = cbits / 8;
        bool reversed = ranges == 2 || ranges == 4;
        int span = (b + w + 7) / 8;
        // In normal order just the bytes that the field touches are fetched, as the data may end
        // right after them; the rest of cont stays 0. The reversed order needs the full container,
        // because the first byte in memory is its lowest one.
        int nbytes = reversed ? cbytes : span;
        std::uint8_t* bytes[4] = {};
        field_bytes(lk, c, field, nbytes, bytes);
        std::uint8_t cont[4] = {0, 0, 0, 0};
        // Bytes 34 12 in reversed order become 12 34 in cont and give C = 0x1234.
        for (int i = 0; i < nbytes; ++i) cont[reversed ? nbytes - 1 - i : i] = *bytes[i];
        std::uint32_t C = get_be(cont, cbytes);
        // Bits are counted from the top, so the distance to the low end is what remains: a 16-bit
        // container with b = 4 and w = 8 gives shift 4.
        int shift = cbits - b - w;
        std::uint32_t mask = w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1u);
        std::uint32_t raw = (C >> shift) & mask;
        // What the field already holds is an addend, read as signed: in 8 bits 0xFC has its top
        // bit set and becomes 252 - 256 = -4, so a value of 0x1000 turns into 0xFFC.
        std::int64_t addend = raw;
        if (w < 32 && (raw & (1u << (w - 1)))) addend -= (std::int64_t{1} << w);
        if (w == 32) addend = static_cast<std::int32_t>(raw);
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(addend));
        bool check = !((w == 32 && U) || (lk.link_info.extended && w == 16));
        if (check) {
            std::int64_t upper, lower;
            if (w == 32) {
                upper = INT32_MAX;
                lower = INT32_MIN;
            } else {
                // For 8 bits a signed field takes -128 to 127. Unsigned raises the upper bound to
                // 255 but leaves the lower one at -128; positive lifts the lower one to 0.
                upper = U ? (std::int64_t{1} << w) - 1 : (std::int64_t{1} << (w - 1)) - 1;
                lower = -(std::int64_t{1} << (w - 1));
            }
            if (P) lower = 0;
            std::int64_t v = value;
            // A value out of range is reported, and its low w bits are still stored.
            if (v > upper || v < lower) report3(lk, 108, c, field);
        }
        // Bits outside the field survive: C = 0xABCD with shift 4, mask 0xFF and value 0x12
        // becomes 0xA12D.
        C = (C & ~(mask << shift)) | ((static_cast<std::uint32_t>(value) & mask) << shift);
        put_be(cont, C, cbytes);
        for (int i = 0; i < nbytes; ++i) *bytes[i] = cont[reversed ? nbytes - 1 - i : i];
    }
}

// The records that follow one section select; `pos` ends at the first
// record of another kind.
bool relocate_piece(LkRun& lk, Context& c, std::size_t& pos, LkOutput& out) {
    bool data = false;
    // Data without an address at the beginning of the contents goes to the start of the piece.
    c.running = lk.pieces[c.piece].start;
    while (true) {
        Rec r = read_rec(lk, pos);
        if (r.k() == objfmt::KIND_DATA) {
            // Relocation records patch the data run before them, so that run is written out once
            // new data shows that its relocations are done.
            if (c.used) flush_run(lk, c, out);
            // The run: data records as long as they follow one another.
            while (true) {
                Rec d = read_rec(lk, pos);
                if (d.k() != objfmt::KIND_DATA) break;
                std::size_t before = pos;
                if (c.used == c.run.size()) c.run.emplace_back();
                DataRec& dr = c.run[c.used];
                read_run(lk, pos, objfmt::KIND_DATA, dr.body);
                c.run_text += pos - before;
                if (c.run_text > kRunTextLimit) fatal(lk, 311, "650");
                parse_data(lk, c, dr);
                ++c.used;
                data = true;
            }
            continue;
        }
        if (r.k() == objfmt::KIND_RELOCATION) {
            // These fields lie in the run still buffered in c; flushing it earlier would leave
            // locate without the bytes.
            while (read_rec(lk, pos).k() == objfmt::KIND_RELOCATION) {
                Rec one = read_rec(lk, pos);
                pos += one.len;
                apply_relocations(lk, c, one.body(), one.body() + one.body_size());
            }
            continue;
        }
        break;
    }
    if (c.used) flush_run(lk, c, out);
    return data;
}

// Carries pos over the contents of a unit that is not linked, so that the caller can go on with
// the record behind them.
void skip_unit_records(LkRun& lk, std::size_t& pos) {
    while (true) {
        Rec r = read_rec(lk, pos);
        if (r.k() == objfmt::KIND_DATA || r.k() == objfmt::KIND_RELOCATION) {
            pos += r.len;
            continue;
        }
        return;
    }
}

} // namespace

bool lk_version_x1(LkRun& lk) { return ((lk.link_info.version >> 16) & 0xFF) == '1'; }

void lk_copy_section_data(LkRun& lk, LkOutput& out) {
    forget_sources(lk);   // inputs are read afresh in every link
    std::int32_t n = lk.inputs.count();
    lk.state.debug_offset.assign(static_cast<std::size_t>(n), -1);
    lk.state.unit_base.assign(static_cast<std::size_t>(n), 0);
    std::int32_t base = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        // Running sum of the unit counts: counts 2, 3 and 1 give bases 0, 2 and 5, so unit 1 of
        // the second input is unit 3 in lk.units.
        lk.state.unit_base[static_cast<std::size_t>(i)] = base;
        base += lk.inputs[i].unit_count;
    }
    Context c;
    for (std::int32_t i = 0; i < n; ++i) {
        if (lk.inputs[i].unit_count <= 0) continue;
        load_input(lk, i);
        std::size_t pos = lk.inputs[i].data_offset;
        if (pos > lk.source.bytes.size()) fatal(lk, 303, lk.source.name.c_str());
        while (true) {
            Rec r = read_rec(lk, pos);
            if (r.k() != objfmt::KIND_SECTION_SELECT) break;
            if (r.body_size() < 4) fatal(lk, 306, lk.source.name.c_str());
            std::uint16_t rel = static_cast<std::uint16_t>(get_be(r.body(), 2));
            std::uint16_t sec = static_cast<std::uint16_t>(get_be(r.body() + 2, 2));
            pos += r.len;
            std::int32_t u = lk.state.unit_base[static_cast<std::size_t>(i)] + rel;
            // Unit numbers in records count within their input. The range test comes first, so u
            // is not looked up when it would belong to another input.
            if (rel >= lk.inputs[i].unit_count || !lk_unit_live(lk, u)) {
                skip_unit_records(lk, pos);
                continue;
            }
            c.unit = u;
            c.piece = lk_unit_piece(lk, u, sec);
            c.used = 0;
            c.run_text = 0;
            if (c.piece < 0) fatal(lk, 306, lk.source.name.c_str());
            std::uint8_t sel[4];
            put_be(&sel[0], static_cast<std::uint32_t>(lk.units[u].further), 2);
            put_be(&sel[2], sec, 2);
            lk_put_record(lk, out, objfmt::KIND_SECTION_SELECT, sel, sizeof sel);
            relocate_piece(lk, c, pos, out);
        }
        // Behind the section contents stands either the debug part, whose position is kept for
        // lk_copy_debug_info, or the end record.
        Rec r = read_rec(lk, pos);
        if (r.k() == objfmt::KIND_DEBUG_SECTIONS) lk.state.debug_offset[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(pos);
        else if (r.k() != objfmt::KIND_END) fatal(lk, 306, lk.source.name.c_str());
    }
}

// ---------------------------------------------------------------- debug part

namespace {

bool roms_exist(LkRun& lk) { return lk.roms.count() > 0; }

// Adjusts a section number for ROM copies: the position of the piece's RAM
// copy in the unit's chain.
void fix_section_number(LkRun& lk, std::int32_t unit, std::uint8_t* p) {
    std::uint16_t n = static_cast<std::uint16_t>(get_be(p, 2));
    std::int32_t piece = lk_unit_piece(lk, unit, n);
    // A piece without a redirect keeps its number. One redirected to the piece at position 4 of
    // the unit gets 4 written over the old number.
    if (piece < 0 || lk.pieces[piece].redirect < 0) return;
    std::int32_t pos = lk_piece_position(lk, unit, lk.pieces[piece].redirect);
    if (pos >= 0) put_be(p, static_cast<std::uint32_t>(pos), 2);
}

void fix_scope(LkRun& lk, std::int32_t unit, Bytes& b) {
    if (b.empty() || (b[0] & 0x80)) return;
    std::size_t at = lk_version_x1(lk) ? 1 : 2;
    if (at + 2 <= b.size()) fix_section_number(lk, unit, &b[at]);
}

void fix_symbol(LkRun& lk, std::int32_t unit, Bytes& b) {
    if (b.empty() || !(b[0] & 0x01)) return;
    // Walks over fields of varying length: the name length at index 3, the name, two more bytes
    // unless lk_version_x1 holds, the class, and address_size bytes. With x1, a 4-character name
    // and 4-byte addresses the class is at 8 and the section number at 13.
    std::size_t at = 3;
    if (at >= b.size()) return;
    std::size_t nlen = b[at];
    std::string name(reinterpret_cast<const char*>(&b[at + 1]), std::min(nlen, b.size() - at - 1));
    at += 1 + nlen;
    if (!lk_version_x1(lk)) at += 2;
    if (at >= b.size()) return;
    std::uint8_t cls = b[at];
    if (cls != 2 && cls != 4 && cls != 5) return;
    at += 1 + static_cast<std::size_t>(A(lk));
    if (at + 2 > b.size()) return;
    std::uint16_t n = static_cast<std::uint16_t>(get_be(&b[at], 2));
    std::int32_t piece = lk_unit_piece(lk, unit, n);
    if (piece >= 0 && lk.pieces[piece].section >= 0 && lk_name(lk, lk.sections[lk.pieces[piece].section].name) == name &&
        lk.sections[lk.pieces[piece].section].link >= 0)
        return;   // the ROM section's own name keeps the ROM section
    fix_section_number(lk, unit, &b[at]);
}

void fix_lines(LkRun& lk, std::int32_t unit, Bytes& b) {
    if (b.size() == 2 && b[0] == 0x10 && b[1] == 0x01) return;
    if (b.size() < 2) return;
    std::size_t count = get_be(&b[0], 2);
    std::size_t at = 2;
    std::size_t a = static_cast<std::size_t>(A(lk));
    // An entry has its section number after 4 bytes, or after 6 with lk_version_x1. With 4-byte
    // addresses the x1 entry takes 12 bytes; the other form takes 16 and 4 more for each of its w
    // items.
    for (std::size_t e = 0; e < count; ++e) {
        at += 4;
        if (lk_version_x1(lk)) at += 2;
        if (at + 2 > b.size()) fatal(lk, 306, lk.source.name.c_str());
        fix_section_number(lk, unit, &b[at]);
        at += 2 + a;
        if (!lk_version_x1(lk)) {
            at += a;
            if (at + 2 > b.size()) fatal(lk, 306, lk.source.name.c_str());
            std::size_t w = get_be(&b[at], 2);
            at += 2 + w * a;
        }
        if (at > b.size()) fatal(lk, 306, lk.source.name.c_str());
    }
}

// A run of records of one kind: its joined body and the body size of each piece.
struct Run {
    std::uint8_t kind = 0;
    Bytes body;
    // Body sizes in reading order. put_run_as_read cuts body by them, so a change to body must
    // keep its length.
    std::vector<std::size_t> pieces;
};

Run read_run_pieces(LkRun& lk, std::size_t& pos) {
    Run run;
    Rec first = read_rec(lk, pos);
    run.kind = first.k();
    while (true) {
        Rec r = read_rec(lk, pos);
        if (r.k() != run.kind) fatal(lk, 306, lk.source.name.c_str());
        run.body.insert(run.body.end(), r.body(), r.body() + r.body_size());
        run.pieces.push_back(r.body_size());
        pos += r.len;
        if (r.last()) break;
    }
    return run;
}

void put_run_as_read(LkRun& lk, LkOutput& out, const Run& run) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < run.pieces.size(); ++i) {
        // Restores the record boundaries that were read, with the last flag on the final record
        // alone.
        std::uint8_t kind = static_cast<std::uint8_t>(run.kind | (i + 1 == run.pieces.size() ? objfmt::kLastFlag : 0));
        objfmt::append_record(out.bytes, kind, run.body.data() + at, run.pieces[i]);
        at += run.pieces[i];
    }
    int idx = lk_presence_index(lk, run.kind);
    if (idx >= 0) out.presence[idx] = 0x80;
}

// The debug-sections record of a unit, rewritten with the placed pieces.
void put_debug_sections(LkRun& lk, LkOutput& out, std::int32_t unit, const Bytes& in) {
    std::size_t a = static_cast<std::size_t>(A(lk));
    std::size_t start_size = lk.link_info.extended ? 3 : a;
    std::size_t in_start = lk.link_info.extended ? 1 + a : a;
    if (in.size() < 5) fatal(lk, 306, lk.source.name.c_str());
    // The input lists own sections, which are replaced by the placed pieces; what follows them is
    // kept in rest. With 4-byte addresses and extended not set an entry has 10 bytes, so 3 entries
    // put rest at 35.
    std::size_t own = get_be(&in[3], 2);
    std::size_t rest_at = 5 + own * (2 + in_start + a);
    if (rest_at > in.size()) fatal(lk, 306, lk.source.name.c_str());
    Bytes rest(in.begin() + static_cast<std::ptrdiff_t>(rest_at), in.end());
    std::uint32_t pieces = 0;
    for (std::int32_t p = lk.units[unit].first_piece; p >= 0; p = lk.pieces[p].next_in_unit) ++pieces;
    Bytes cur;
    cur.push_back(in[0] & 0x38);
    cur.push_back(static_cast<std::uint8_t>((lk.units[unit].further >> 8) & 0xFF));
    cur.push_back(static_cast<std::uint8_t>(lk.units[unit].further & 0xFF));
    cur.push_back(static_cast<std::uint8_t>((pieces >> 8) & 0xFF));
    cur.push_back(static_cast<std::uint8_t>(pieces & 0xFF));
    auto close_piece = [&]() {
        objfmt::append_record(out.bytes, objfmt::KIND_DEBUG_SECTIONS, cur.data(), cur.size());
        cur.clear();
    };
    std::uint32_t j = 0;
    for (std::int32_t p = lk.units[unit].first_piece; p >= 0; p = lk.pieces[p].next_in_unit, ++j) {
        Bytes e(2 + start_size + a);
        put_be(&e[0], j, 2);
        const LkPiece& P = lk.pieces[p];
        if (lk.link_info.extended) {
            e[2] = static_cast<std::uint8_t>((P.start >> 16) & 0xFF);
            put_be(&e[3], P.start & 0xFFFF, 2);
        } else {
            put_be(&e[2], P.start, static_cast<int>(a));
        }
        put_be(&e[2 + start_size], P.size, static_cast<int>(a));
        // The frame length is one byte, so a body may have at most 252 bytes, the other 3 being
        // kind, length and check byte. With 10-byte entries, the 5-byte header and 24 entries make
        // 245; one more would make 255 and opens a new record.
        if (cur.size() + e.size() + 3 > 255) close_piece();
        cur.insert(cur.end(), e.begin(), e.end());
    }
    if (cur.size() + rest.size() + 3 > 255) close_piece();
    cur.insert(cur.end(), rest.begin(), rest.end());
    objfmt::append_record(out.bytes, objfmt::KIND_DEBUG_SECTIONS | objfmt::kLastFlag, cur.data(), cur.size());
    out.presence[lk_presence_index(lk, objfmt::KIND_DEBUG_SECTIONS)] = 0x80;
    out.debug_sections_copied = true;
}

} // namespace

void lk_copy_debug_info(LkRun& lk, LkOutput& out) {
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        std::size_t ii = static_cast<std::size_t>(i);
        // Both debug_offset and unit_base come from lk_copy_section_data, which has to run before
        // this.
        if (ii >= lk.state.debug_offset.size() || lk.state.debug_offset[ii] < 0) continue;
        load_input(lk, i);
        std::size_t pos = static_cast<std::size_t>(lk.state.debug_offset[ii]);
        if (read_rec(lk, pos).k() != objfmt::KIND_DEBUG_SECTIONS) fatal(lk, 306, lk.source.name.c_str());
        while (true) {
            Rec r = read_rec(lk, pos);
            if (r.k() == objfmt::KIND_END) break;
            if (r.k() != objfmt::KIND_DEBUG_SECTIONS) fatal(lk, 306, lk.source.name.c_str());
            Run sections = read_run_pieces(lk, pos);
            if (sections.body.size() < 3) fatal(lk, 306, lk.source.name.c_str());
            std::uint16_t rel = static_cast<std::uint16_t>(get_be(&sections.body[1], 2));
            std::int32_t u = lk.state.unit_base[ii] + rel;
            bool live = rel < lk.inputs[i].unit_count && lk_unit_live(lk, u);
            if (live) put_debug_sections(lk, out, u, sections.body);
            // The records up to the next debug-sections record or the end record belong to this
            // unit. For a unit that is not linked they are read to move pos but not written.
            while (true) {
                Rec q = read_rec(lk, pos);
                if (q.k() == objfmt::KIND_DEBUG_SECTIONS || q.k() == objfmt::KIND_END) break;
                Run run = read_run_pieces(lk, pos);
                if (!live) continue;
                if (run.kind != objfmt::KIND_DEBUG_EXTRA && lk_presence_index(lk, run.kind) < 0) fatal(lk, 306, lk.source.name.c_str());
                // Section numbers are changed where ROM copies redirect pieces, so without ROM
                // links the records go out as read.
                if (roms_exist(lk)) {
                    if (run.kind == objfmt::KIND_DEBUG_SCOPE) fix_scope(lk, u, run.body);
                    else if (run.kind == objfmt::KIND_DEBUG_SYMBOL) fix_symbol(lk, u, run.body);
                    else if (run.kind == objfmt::KIND_DEBUG_LINES) fix_lines(lk, u, run.body);
                }
                put_run_as_read(lk, out, run);
            }
        }
    }
}

