// Data and storage directives: DATA, DATAB, SDATA, SDATAB, SDATAC, SDATAZ,
// RES, SRES, SRESC, SRESZ, and the output switches OUTPUT, DEBUG, DISPSIZE.
//
// Pass 1 defines the label, checks the operands, sizes the statement and
// writes the directive's records: value operands as their unevaluated
// element lists, strings as their bytes. Pass 2 reads the records back,
// evaluates the values with the final symbols and hands the bytes to the
// object writer.
#include "assembler/core/directives.h"
#include "assembler/core/run.h"

#include "assembler/core/cpu.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/symbols.h"
#include "host/bytes.h"

namespace {

// The payload of every sub-record starts with the id of its directive, ahead of the data proper,
// so that pass 2 can tell a record of the statement it is replaying from a stray one.
constexpr std::uint8_t kSubOperand = 0x21;   // element count of a value operand
constexpr std::uint8_t kSubElement = 0x22;   // one element
constexpr std::uint8_t kSubBytes = 0x23;     // string bytes

// Only the ASCII letters a to z change, by the fixed distance of 32 to their capitals; digits,
// signs and bytes above 127 pass through, whatever the host's locale.
std::string upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

bool narrow_cpu(AsRun& as) { return as.cpu.code == CPU_V10 || as.cpu.code == CPU_V10E; }

// A dir_size of 0 counts as one byte, so callers can multiply by the result and index with it
// without a test for 0.
std::uint8_t unit_size(AsRun& as) { return as.dir_size ? as.dir_size : 1; }

// Tests the statement's start, so it has to run before the size is known to anyone. Only evenness
// counts: a unit of 4 at 0x1002 passes, a unit of 2 at 0x1001 gives message 816. `warned` limits
// the message to one for each flag the caller holds.
void odd_check(AsRun& as, std::uint8_t unit, bool& warned)
{
    if (unit > 1 && !warned && !as.opt.optimize && (as.sect.loc.lo & 1)) {
        as_msg_at_line(as, 816, as.scanner.operation.start);
        warned = true;
    }
}

// With OPTIMIZE the locations move after pass 1, so the same test is made in
// pass 2 on the statement's final location.
void odd_check_final(AsRun& as, std::uint8_t unit)
{
    if (unit > 1 && as.opt.optimize && as.sect.current &&
        (as_final_location(as, as.sect.current, as.sect.loc).lo & 1))
        as_msg_at_line(as, 816);
}

// A value operand carried from pass 1 to pass 2: its element list, and
// whether pass 1 evaluated it in full (no symbol was still unknown, or an
// operator message was given), so that pass 2 does not repeat its operator
// messages.
struct ValueOperand {
    // An empty list stands for an operand that was refused with a message: it still takes up one
    // unit, which pass 2 fills with zeros.
    std::vector<ExprElem> elems;
    bool settled = false;
};

// Writes the element list of a value operand as sub-records.
void put_elements(AsRun& as, std::uint8_t id, const ValueOperand& v)
{
    const std::vector<ExprElem>& elems = v.elems;
    // The head is four bytes: the directive id, the element count as a big-endian 16-bit number
    // and the settled flag. A settled list of three elements gives id, 0, 3, 1. read_elements
    // relies on exactly this layout.
    std::uint8_t p[4] = {id, 0, 0, v.settled ? std::uint8_t{1} : std::uint8_t{0}};
    host::set_be16(p + 1, static_cast<std::uint32_t>(elems.size()));
    as_stmt_put(as, kSubOperand, p, sizeof p);
    for (const ExprElem& e : elems) {
        AsTerm t = as_term_from_elem(e);
        // Each element takes twelve bytes: the id, three single bytes, then two big-endian words
        // at offsets 4 and 8. The order has to match the reading side below.
        std::uint8_t q[12] = {id, t.b[0], t.b[1], t.b[2]};
        host::set_be32(q + 4, t.w[0]);
        host::set_be32(q + 8, t.w[1]);
        as_stmt_put(as, kSubElement, q, sizeof q);
    }
}

// Reads an element list into `v`, whose list keeps its storage from
// operand to operand.
void read_elements(AsRun& as, std::uint8_t id, StmtBytes head, ValueOperand& v)
{
    // A size other than the one put_elements writes means that the passes have lost step with each
    // other, and nothing after this point could be read correctly, so the run ends.
    if (head.size() != 4) as_fatal(as, 902);
    // Count and flag are taken out of `head` before the loop reads further records, so nothing
    // depends on `head` staying valid across those reads.
    std::uint16_t n = host::get_be16(&head[1]);
    v.settled = head[3] != 0;
    std::vector<ExprElem>& elems = v.elems;
    elems.clear();
    for (std::uint16_t i = 0; i < n; ++i) {
        StmtBytes q = as_stmt_read_sub(as, kSubElement, id);
        if (q.size() != 12) as_fatal(as, 902);
        AsTerm t;
        t.b[0] = q[1];
        t.b[1] = q[2];
        t.b[2] = q[3];
        t.w[0] = host::get_be32(&q[4]);
        t.w[1] = host::get_be32(&q[8]);
        elems.push_back(as_elem_from_term(as, t));
    }
}

void put_bytes(AsRun& as, std::uint8_t id, const std::vector<std::uint8_t>& bytes)
{
    // Cuts the bytes into records of at most 250, each with the id in front: 600 bytes become 250,
    // 250 and 100. Because the test comes last, an empty vector would still write one record with
    // only the id in it.
    std::size_t at = 0;
    do {
        std::size_t n = bytes.size() - at > 250 ? 250 : bytes.size() - at;
        std::vector<std::uint8_t> p;
        p.push_back(id);
        p.insert(p.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        as_stmt_put(as, kSubBytes, p);
        at += n;
    } while (at < bytes.size());
}

// The closing record has no payload at all. The reading loops of pass 2 take an empty payload as
// their end, which is why every other sub-record carries at least its id.
void end_records(AsRun& as)
{
    as_stmt_put(as, REC_DIR_END, nullptr, 0);
}

// Location of the next byte of the statement being replayed.

AsValue here(AsRun& as)
{
    // data_offset counts the bytes already handed out by the replay, so a loop that uses this
    // function has to zero it first and raise it after each piece.
    return AsValue::of(as.sect.loc.s64() + as.data_offset.s64());
}

// Evaluates a value operand in pass 2 into `unit` big-endian bytes, or into
// zero bytes and a fix-up over the whole unit; true when it needs the fix-up.
bool value_bytes(AsRun& as, const ValueOperand& op, std::uint8_t unit, std::uint8_t (&bytes)[4], AsFixup& fix)
{
    OperandDesc& d = as.data_operand;   // scratch, made as new for every operand
    as_operand_clear(d);
    int r = as_operand_reevaluate(as, op.elems, d, op.settled ? EV_PASS2_SETTLED : EV_PASS2);
    DirValue v = as_dir_classify(as, d, d.status);
    // Both early returns leave `bytes` untouched, so the caller must pass it in already zeroed.
    if (r == 2 || v.kind == DV_ERROR || v.kind == DV_UNDEFINED) {
        // Its own error has been reported; zero bytes without a fix-up.
        return false;
    }
    // The final number is not known for these operands, so the reduced elements go into the fix-up
    // and the field itself stays zero.
    if (v.kind == DV_RELATIVE || v.kind == DV_IMPORTED || (d.marks & OM_LINKTIME)) {
        fix.elems = d.elems;
        fix.class_byte = 0x30;
        return true;
    }
    // The range covers both the signed and the unsigned reading of the unit: -1 and 255 both fit
    // one byte and both give 0xFF. A value of 256 gives message 835, but its low byte, 0, is still
    // written, so the statement keeps its size. Four-byte units are not range-checked.
    std::int64_t x = v.value.s64();
    bool fits = unit == 4 || (unit == 1 && x >= -128 && x <= 255) ||
                (unit == 2 && x >= -32768 && x <= 65535);
    if (!fits) as_msg_at_line(as, 835);
    // Fills from the last byte backwards, lowest bits first: 0x1234 in a unit of 2 puts 0x34 into
    // bytes[1], then 0x12 into bytes[0].
    for (int i = 0; i < unit; ++i)
        bytes[unit - 1 - i] = static_cast<std::uint8_t>(v.value.u64() >> (8 * i));
    return false;
}

// Emits one evaluated value of `unit` bytes (pass 2).
void emit_value(AsRun& as, const ValueOperand& op, std::uint8_t unit)
{
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    AsFixup fix;
    bool with_fix = value_bytes(as, op, unit, bytes, fix);
    as_obj_code(as, with_fix ? &fix : nullptr, 0, static_cast<std::uint8_t>(8 * unit), bytes, unit,
                nullptr, here(as));
    // Raised only after the call above, which needs the location where this value starts.
    as.data_offset = AsValue::of(as.data_offset.s64() + unit);
}

// A count operand: absolute, not 0 unless allowed, count x unit in the
// address space. False after a message.
bool count_operand(AsRun& as, const DirOperand& op, std::uint8_t unit, bool zero_ok, AsValue& count)
{
    if (op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return false;
    }
    if (!as_dir_absolute(as, op, count)) return false;
    if (count.s64() == 0 && !zero_ok) {
        as_msg_at_line(as, 508, op.pos);
        return false;
    }
    // The count is tested by itself before it is multiplied, then the total size is tested in the
    // same way.
    if (!as_val_in_space(as, count)) {
        as_msg_at_line(as, 508, op.pos);
        return false;
    }
    // The product is formed in 128 bits because a 64-bit one could wrap round to a small,
    // plausible size: 0x4000000000000001 times 4 would come out as 4. Any bit above the lower 64
    // therefore refuses the count.
    unsigned __int128 prod = static_cast<unsigned __int128>(count.u64()) * unit;
    if (prod >> 64 || !as_val_in_space(as, AsValue::of(static_cast<std::int64_t>(prod)))) {
        as_msg_at_line(as, 508, op.pos);
        return false;
    }
    return true;
}

// A value operand in pass 1: its element list, or none after a message. The
// unit's range is checked in pass 2, on the final value.
bool value_operand(AsRun& as, const DirOperand& op, ValueOperand& out)
{
    std::vector<ExprElem>& elems = out.elems;
    // A missing operand is the one case that returns false: the caller then writes no element list
    // for it and adds nothing to the size.
    if (op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return false;
    }
    OperandDesc d;
    std::uint16_t st = as_expr_parse(as, PM_DIRECTIVE, op.text, d, 4);
    DirValue v = as_dir_classify(as, d, st);
    if (v.kind == DV_OTHER) {
        as_msg_at_line(as, 506, op.pos);
        elems.clear();
        return true;   // counts as 0
    }
    // No message is given here, yet the result is true, so the operand keeps its place in the
    // statement and the bytes after it do not move.
    if (v.kind == DV_ERROR) {
        elems.clear();
        return true;
    }
    elems.swap(d.elems);   // the parsed list itself, not a copy of it
    // Division by zero and overflow settle the operand even when symbols are still unknown, as the
    // operator message has been given by then.
    out.settled = (st & (ST_DIVZERO | ST_OVERFLOW)) != 0;
    if (!out.settled) {
        out.settled = true;
        // One operand element still marked unknown is enough to unsettle the list; pass 2 then
        // evaluates it with its operator messages switched on.
        for (const ExprElem& e : elems)
            if (e.kind == EK_OPERAND && (e.reloc & RF_UNKNOWN)) out.settled = false;
    }
    return true;
}

// Reads one string constant; false after a message (or for a constant
// without bytes), `empty` for the whole operand "".
bool string_constant(AsRun& as, const DirOperand& op, std::vector<std::uint8_t>& out, bool& empty)
{
    out.clear();
    empty = false;
    const std::string& t = op.text;
    // A lone pair of quotes is a valid string of no bytes. SDATAC turns it into a single length
    // byte of 0 and SDATAZ into a single terminator, while SDATAB stops without writing records.
    if (t == "\"\"") {
        empty = true;
        return true;
    }
    std::size_t i = 0;
    if (t.empty() || (t[0] != '"' && t[0] != '<')) {
        as_msg_at_line(as, 102, op.pos);
        return false;
    }
    bool bad = false;
    // A constant is a chain of quoted pieces and bracketed byte values, with blanks or tabs
    // allowed after each: "AB" <5> "C" gives the bytes 41 42 05 43 in hexadecimal. Any other
    // character between the pieces ends it with message 102.
    while (i < t.size()) {
        char c = t[i];
        if (c == '"') {
            ++i;
            while (true) {
                if (i >= t.size()) {
                    as_msg_at_line(as, 102, op.pos);
                    return false;
                }
                if (t[i] == '"') {
                    // Two quotes in a row inside a piece stand for one quote character and do not
                    // close it, so "A""B" gives three bytes. A quote with anything else behind it,
                    // or at the end of the text, closes the piece.
                    if (i + 1 < t.size() && t[i + 1] == '"') {
                        out.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.push_back(static_cast<std::uint8_t>(t[i++]));
            }
        } else if (c == '<') {
            // The piece ends at the first '>' after the bracket, so its expression cannot contain
            // that character itself.
            std::size_t close = t.find('>', i);
            if (close == std::string::npos) {
                as_msg_at_line(as, 102, op.pos);
                return false;
            }
            std::string piece = t.substr(i + 1, close - i - 1);
            if (piece.find_first_not_of(" \t") == std::string::npos) {
                as_msg_at_line(as, 102, op.pos);
                return false;
            }
            DirValue v = as_dir_value(as, piece, 1);
            // Stays 0 when the value is refused. The byte is appended all the same, so an error in
            // the value does not change the length of the string.
            std::uint8_t b = 0;
            if (v.kind == DV_OTHER) as_msg_at_line(as, 506, op.pos);
            else if (v.kind == DV_ERROR) {
            } else if (v.kind != DV_ABSOLUTE) as_msg_at_line(as, 502, op.pos);
            else if (v.value.hi != 0 || v.value.lo > 255) as_msg_at_line(as, 508, op.pos);
            else b = static_cast<std::uint8_t>(v.value.lo);
            out.push_back(b);
            i = close + 1;
        } else {
            as_msg_at_line(as, 102, op.pos);
            return false;
        }
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    }
    if (bad || out.empty()) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- DATA

void as_dir_data(AsRun& as)
{
    // Section and label are dealt with before any operand is read, so the label is defined even
    // when the operands turn out to be faulty.
    as_open_default_section(as);
    as_define_data_label(as);
    std::uint8_t unit = unit_size(as);
    bool warned = false;
    odd_check(as, unit, warned);
    // The head goes out before the operands are looked at, because their element lists follow it
    // one by one as they are parsed. From here on the function must reach end_records, or pass 2
    // would find no end to the list.
    as_dir_begin(as, DIR_DATA);
    as_dir_put8(as, unit);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    std::uint32_t total = 0;
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, true, op)) {
        any = true;
        // Made new for every operand, so that the settled flag of one cannot carry over to the
        // next.
        ValueOperand v;
        if (!value_operand(as, op, v)) continue;
        put_elements(as, DIR_DATA, v);
        // Must grow in step with the records: each list written here becomes exactly one unit in
        // pass 2. Three operands with a unit of 2 give 6.
        total += unit;
        if (op.delim != ',') break;
    }
    if (!any) as_msg_at_line(as, 102, as.scanner.operation.start);
    as_no_more_operands(as);
    end_records(as);
    as.status.stmt_size = AsValue{0, total};
}

void as_dir_data2(AsRun& as)
{
    // Byte 0 of the payload is the directive id and byte 1 the unit; a payload without the second
    // byte is read as a unit of 1.
    std::uint8_t unit = as_stmt_payload(as).size() > 1 ? as_stmt_payload(as)[1] : 1;
    odd_check_final(as, unit);
    as.data_offset = AsValue{};
    ValueOperand v;
    while (true) {
        StmtBytes p = as_stmt_read_sub(as, 0);
        if (p.empty()) break;   // the closing record
        if (p[0] != DIR_DATA) as_fatal(as, 902);
        read_elements(as, DIR_DATA, p, v);
        // An operand refused in pass 1 has nothing to evaluate, so a unit of zeros is written
        // directly, without a fix-up and without a second message.
        if (v.elems.empty()) {
            std::uint8_t zero[4] = {0, 0, 0, 0};
            as_obj_code(as, nullptr, 0, 0, zero, unit, nullptr, here(as));
            as.data_offset = AsValue::of(as.data_offset.s64() + unit);
        } else {
            emit_value(as, v, unit);
        }
    }
    // One unit has been added for each list, so this comes to the same size as in pass 1 and the
    // labels behind the statement stay right.
    as.status.stmt_size = as.data_offset;
}

// ---------------------------------------------------------------- DATAB

void as_dir_datab(AsRun& as)
{
    as_open_default_section(as);
    as_define_data_label(as);
    std::uint8_t unit = unit_size(as);
    bool warned = false;
    odd_check(as, unit, warned);
    DirOperand cop, vop;
    // Unlike DATA, nothing is recorded until both operands have been accepted, so each early
    // return below leaves no half-written directive behind.
    if (!as_next_operand(as, false, cop) || cop.text.empty()) {
        as_msg_at_line(as, 102, cop.pos);
        return;
    }
    AsValue count;
    if (!count_operand(as, cop, unit, false, count)) return;
    if (cop.delim != ',' || !as_next_operand(as, true, vop)) {
        as_msg_at_line(as, 102, cop.pos);
        return;
    }
    ValueOperand v;
    if (!value_operand(as, vop, v)) return;
    as_no_more_operands(as);
    as_dir_begin(as, DIR_DATAB);
    as_dir_put8(as, unit);
    // The head is now ten bytes: the id, the unit and an eight-byte count starting at offset 2.
    as_dir_put_value(as, count);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    put_elements(as, DIR_DATAB, v);
    end_records(as);
    // Cannot overflow here, since count_operand has already tested this product. A count of 5 with
    // a unit of 4 gives 20.
    as.status.stmt_size = AsValue::of(count.s64() * unit);
}

void as_dir_datab2(AsRun& as)
{
    StmtBytes head = as_stmt_payload(as);
    if (head.size() < 10) as_fatal(as, 902);
    std::uint8_t unit = head[1];
    odd_check_final(as, unit);
    AsValue count = as_dir_get_value(as, head, 2);
    StmtBytes p = as_stmt_read_sub(as, kSubOperand, DIR_DATAB);
    ValueOperand v;
    read_elements(as, DIR_DATAB, p, v);
    // Nothing in the closing record is needed, but it has to be consumed to leave the record
    // stream at the next statement.
    as_stmt_read_sub(as, REC_DIR_END);
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    AsFixup fix;
    // The value is evaluated once and handed over together with its count, so a value out of range
    // is reported once and not for every copy. An empty list skips the evaluation and leaves the
    // zeros.
    bool with_fix = !v.elems.empty() && value_bytes(as, v, unit, bytes, fix);
    as_obj_code(as, with_fix ? &fix : nullptr, 0, static_cast<std::uint8_t>(8 * unit), bytes, unit,
                &count, as.sect.loc);
    as.status.stmt_size = AsValue::of(count.s64() * unit);
}

// ---------------------------------------------------------------- SDATA, SDATAC, SDATAZ

void as_dir_sdata(AsRun& as)
{
    as_open_default_section(as);
    as_define_data_label(as);
    // The three string directives share this code; the id decides only whether a length byte goes
    // before each string or a zero after it.
    std::uint8_t id = as.status.directive_id;
    as_dir_begin(as, id);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    // All strings of the statement are joined here first, so the cuts between records have nothing
    // to do with where one string ends and the next begins.
    std::vector<std::uint8_t> all;
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, true, op)) {
        any = true;
        std::vector<std::uint8_t> s;
        bool empty = false;
        if (op.text.empty()) {
            as_msg_at_line(as, 102, op.pos);
            if (op.delim != ',') break;
            continue;
        }
        // A string that is refused adds nothing at all, neither its length byte nor its
        // terminator.
        if (string_constant(as, op, s, empty)) {
            if (id == DIR_SDATAC) {
                // The length has to fit one byte, so it is capped at 255, with message 508 for a
                // longer string. "AB" becomes 02 41 42 under SDATAC and 41 42 00 under SDATAZ.
                all.push_back(static_cast<std::uint8_t>(s.size() > 255 ? 255 : s.size()));
                if (s.size() > 255) as_msg_at_line(as, 508, op.pos);
            }
            all.insert(all.end(), s.begin(), s.end());
            if (id == DIR_SDATAZ) all.push_back(0);
        }
        if (op.delim != ',') break;
    }
    if (!any) as_msg_at_line(as, 102, as.scanner.operation.start);
    as_no_more_operands(as);
    // Without this test put_bytes would write a record holding only the id.
    if (!all.empty()) put_bytes(as, id, all);
    end_records(as);
    as.status.stmt_size = AsValue{0, static_cast<std::uint32_t>(all.size())};
}

void as_dir_sdata2(AsRun& as)
{
    std::uint8_t id = as_stmt_payload(as)[0];
    as.data_offset = AsValue{};
    while (true) {
        StmtBytes p = as_stmt_read_sub(as, 0);
        if (p.empty()) break;
        if (p[0] != id) as_fatal(as, 902);
        // The first byte of each record is the id and is not part of the data. For 600 bytes the
        // three records land at offsets 0, 250 and 500.
        std::uint32_t n = static_cast<std::uint32_t>(p.size() - 1);
        as_obj_code(as, nullptr, 0, 0, p.data() + 1, n, nullptr, here(as));
        as.data_offset = AsValue::of(as.data_offset.s64() + n);
    }
    as.status.stmt_size = as.data_offset;
}

// ---------------------------------------------------------------- SDATAB

void as_dir_sdatab(AsRun& as)
{
    as_open_default_section(as);
    as_define_data_label(as);
    DirOperand cop, sop;
    if (!as_next_operand(as, false, cop) || cop.text.empty()) {
        as_msg_at_line(as, 102, cop.pos);
        return;
    }
    AsValue count;
    // The length of the string is not known yet, so the count is checked as if for single bytes;
    // the real size is tested further down.
    if (!count_operand(as, cop, 1, false, count)) return;
    if (cop.delim != ',' || !as_next_operand(as, true, sop) || sop.text.empty()) {
        as_msg_at_line(as, 102, cop.pos);
        return;
    }
    std::vector<std::uint8_t> s;
    bool empty = false;
    if (!string_constant(as, sop, s, empty) || empty) return;
    // Again in 128 bits, so that the size cannot wrap before it is compared with the address
    // space. A count of 3 and "AB" give 6.
    unsigned __int128 total = static_cast<unsigned __int128>(count.u64()) * s.size();
    if (total >> 64 || !as_val_in_space(as, AsValue::of(static_cast<std::int64_t>(total)))) {
        as_msg_at_line(as, 508, cop.pos);
        return;
    }
    as_no_more_operands(as);
    as_dir_begin(as, DIR_SDATAB);
    as_dir_put_value(as, count);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    put_bytes(as, DIR_SDATAB, s);
    end_records(as);
    as.status.stmt_size = AsValue::of(static_cast<std::int64_t>(total));
}

void as_dir_sdatab2(AsRun& as)
{
    StmtBytes head = as_stmt_payload(as);
    AsValue count = as_dir_get_value(as, head, 1);
    std::vector<std::uint8_t> s;
    while (true) {
        StmtBytes p = as_stmt_read_sub(as, 0);
        if (p.empty()) break;
        if (p[0] != DIR_SDATAB) as_fatal(as, 902);
        // The pieces are put together again before output because the count applies to the whole
        // string. Two copies of a 300-byte string must come out as 300 and 300 bytes, not as 250,
        // 250, 50, 50.
        s.insert(s.end(), p.begin() + 1, p.end());
    }
    as_obj_code(as, nullptr, 0, 0, s.data(), static_cast<std::uint32_t>(s.size()), &count, as.sect.loc);
    as.status.stmt_size = AsValue::of(count.s64() * static_cast<std::int64_t>(s.size()));
}

// ---------------------------------------------------------------- RES, SRES, SRESC, SRESZ

void as_dir_res(AsRun& as)
{
    as_open_default_section(as);
    as_define_data_label(as);
    std::uint8_t unit = unit_size(as);
    bool warned = false;
    odd_check(as, unit, warned);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    AsValue count;
    if (!count_operand(as, op, unit, false, count)) return;
    as_no_more_operands(as);
    AsValue size = AsValue::of(count.s64() * unit);
    // The payload is the id, the size in bytes in the next eight, and the unit at offset 9. The
    // size is stored already multiplied, so pass 2 does not need the count, and without
    // sub-records there is no closing record either.
    as_dir_begin(as, DIR_RES);
    as_dir_put_value(as, size);
    as_dir_put8(as, unit);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.stmt_size = size;
}

void as_dir_res2(AsRun& as)
{
    StmtBytes head = as_stmt_payload(as);
    AsValue size = as_dir_get_value(as, head, 1);
    // SRES and its relatives store no unit, so their payload ends after nine bytes; the unit is
    // then 1 and the odd-location test does not apply.
    odd_check_final(as, head.size() > 9 ? head[9] : 1);
    as_list_reserved(as, size);
    as.status.listing_mark |= 0x30;   // the location and the reserved size
    as.status.stmt_size = size;
}

void as_dir_sres(AsRun& as)
{
    as_open_default_section(as);
    as_define_data_label(as);
    std::uint8_t id = as.status.directive_id;
    // For SRESC and SRESZ an operand is the length of a string and needs one byte more than it
    // says; for SRES it is a plain number of bytes.
    bool counted = id != DIR_SRES;
    std::int64_t total = 0;
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        if (op.text.empty()) {
            as_msg_at_line(as, 102, op.pos);
        } else if (counted) {
            DirValue v = as_dir_value(as, op.text);
            if (v.kind == DV_OTHER) as_msg_at_line(as, 506, op.pos);
            else if (v.kind == DV_ERROR) {
            } else if (v.kind != DV_ABSOLUTE) as_msg_at_line(as, v.movable ? 521 : 502, op.pos);
            else {
                // Lengths from 0 to 255 are allowed, so operands of 10 and 0 reserve 11 + 1 = 12
                // bytes. A length outside the range gives message 508 and is then taken as 255,
                // which adds 256.
                std::int64_t n = v.value.s64();
                if (n < 0 || n > 255) {
                    as_msg_at_line(as, 508, op.pos);
                    n = 255;
                }
                total += n + 1;
            }
        } else {
            AsValue count;
            if (count_operand(as, op, 1, false, count)) total += count.s64();
        }
        if (op.delim != ',') break;
    }
    if (!any) as_msg_at_line(as, 102, as.scanner.operation.start);
    as_no_more_operands(as);
    AsValue size = AsValue::of(total);
    // The head can only be written after the loop, since it carries the total of all operands.
    as_dir_begin(as, id);
    as_dir_put_value(as, size);
    as_stmt_put_directive(as, REC_DIRECTIVE);
    as.status.stmt_size = size;
}

void as_dir_sres2(AsRun& as)
{
    as_dir_res2(as);
}

// ---------------------------------------------------------------- OUTPUT, DEBUG, DISPSIZE

void as_dir_output(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    bool any = false;
    while (as_next_operand(as, false, op)) {
        any = true;
        // Keywords are compared in capitals, so they may be written in either case.
        std::string w = upper(op.text);
        if (w.empty()) as_msg_at_line(as, 102, op.pos);
        else if (w == "OBJ") as_set_once(as, as.status.src_object, 1, op.pos);
        else if (w == "NOOBJ") as_set_once(as, as.status.src_object, 2, op.pos);
        else if (w == "DBG") as_set_once(as, as.status.src_debug, 1, op.pos);
        else if (w == "NODBG") as_set_once(as, as.status.src_debug, 2, op.pos);
        else as_msg_at_line(as, 505, op.pos);
        if (op.delim != ',') break;
    }
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
}

void as_dir_debug(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    if (!as_next_operand(as, false, op) || op.text.empty()) {
        as_msg_at_line(as, 102, op.pos);
        return;
    }
    // Stored directly and not through as_set_once as in OUTPUT, so a later DEBUG replaces the
    // setting of an earlier one.
    std::string w = upper(op.text);
    if (w == "ON") as.status.src_debug_lines = 1;
    else if (w == "OFF") as.status.src_debug_lines = 2;
    else {
        as_msg_at_line(as, 505, op.pos);
        return;
    }
    as_no_more_operands(as);
}

void as_dir_dispsize(AsRun& as)
{
    as_ignore_label(as);
    DirOperand op;
    bool any = false;
    bool v20 = as.cpu.code == CPU_V20XN || as.cpu.code == CPU_V20XA;
    bool narrow = narrow_cpu(as);
    while (as_next_operand(as, false, op)) {
        any = true;
        // Splits at the first '='. Without one the value is empty, and a known keyword then gets
        // message 102 for the missing width.
        std::size_t eq = op.text.find('=');
        std::string key = upper(op.text.substr(0, eq == std::string::npos ? op.text.size() : eq));
        std::string_view val = eq == std::string::npos
                                   ? std::string_view{}
                                   : as_value_after_equals(std::string_view(op.text).substr(eq));
        // The order matters: the index decides both the widths allowed and the fields set below.
        // Entries 0 to 2 cover branches and relative displacements together, 3 and 4 branches
        // only, 5 and 6 relative displacements only.
        static constexpr const char* keys[] = {"ALL", "XTN", "FWD", "XBR", "FBR", "XRG", "FRG"};
        int k = -1;
        for (int i = 0; i < 7; ++i)
            if (key == keys[i]) k = i;
        if (k < 0) {
            as_msg_at_line(as, 505, op.pos);
        } else if (val.empty()) {
            as_msg_at_line(as, 102, op.pos);
        } else {
            DirValue v = as_dir_value(as, val);
            if (v.kind == DV_OTHER) as_msg_at_line(as, 506, op.pos);
            else if (v.kind == DV_ERROR) {
            } else if (v.movable) as_msg_at_line(as, 521, op.pos);
            else if (v.kind != DV_ABSOLUTE) as_msg_at_line(as, 502, op.pos);
            else {
                std::int64_t bits = v.value.s64();
                bool ok;
                // Branches take 8 or 16 bits and relative displacements 16 and 24, or 16 and 32,
                // so 16 is the only width that suits the combined keywords. On a narrow CPU the
                // two have no width in common, 8 against 16, and the combined keywords are
                // refused.
                if (k <= 2) ok = !narrow && bits == 16;
                else if (k <= 4) ok = narrow ? bits == 8 : (bits == 8 || bits == 16);
                else ok = narrow ? bits == 16 : (v20 ? (bits == 16 || bits == 24)
                                                     : (bits == 16 || bits == 32));
                if (!ok) {
                    as_msg_at_line(as, 511, op.pos);
                } else if (!as.opt.optimize && !narrow) {
                    // Reached only without OPTIMIZE and on a CPU that is not narrow; otherwise the
                    // operand is checked but changes nothing. Widths are kept in bytes, so 16 bits
                    // become 2 and 24 become 3.
                    std::uint8_t bytes = static_cast<std::uint8_t>(bits / 8);
                    // When br_relative_given is set, the forward branch width is left as it
                    // stands, also under ALL and FWD, which still set their other fields.
                    bool fwd_br = !as.opt.br_relative_given;
                    switch (k) {
                    case 0:
                        if (fwd_br) as.cpu.br_fwd = bytes;
                        as.cpu.br_ext = as.cpu.rel_fwd = as.cpu.rel_ext = bytes;
                        break;
                    case 1: as.cpu.br_ext = as.cpu.rel_ext = bytes; break;
                    case 2:
                        if (fwd_br) as.cpu.br_fwd = bytes;
                        as.cpu.rel_fwd = bytes;
                        break;
                    case 3: as.cpu.br_ext = bytes; break;
                    case 4: if (fwd_br) as.cpu.br_fwd = bytes; break;
                    case 5: as.cpu.rel_ext = bytes; break;
                    case 6: as.cpu.rel_fwd = bytes; break;
                    default: break;
                    }
                }
            }
        }
        if (op.delim != ',') break;
    }
    if (!any) {
        as_msg_at_line(as, 102, as.scanner.operation.start);
        return;
    }
    as_no_more_operands(as);
}
