// The object module writer: records gathered in the object row's buffer and
// written through the product's stream, data records with their headers and
// section selects, fix-up items built in the expression area and held in
// the relocation area until a flush writes them.
//
// Two rules keep every module linkable: each data record carries its own
// header and is closed as the last of its run, so a reader never joins two
// of them; and a fix-up item is committed before the bytes of its field are
// put, so that the relocation record holding it always follows the data
// record holding its field, before any later select.
#include "emit/emit.h"

#include "host/bytes.h"
#include "objfmt/items.h"

#include <algorithm>
#include <cstring>

namespace emit {

namespace {

// A relocation flush is due once the data records written since the last
// select pass this many bytes.
constexpr std::uint32_t flush_window = 2048;
constexpr std::uint32_t flush_margin = 512;

em_file_row& object_row(em_run& r) {
    em_file_row& f = r.files[em_row_object];
    if (f.buffer.size() < static_cast<std::size_t>(em_obj_expr_end)) em_fatal(r, 4787);
    return f;
}

int current_key(const em_run& r) { return r.cur_section * 4 + r.cur_area; }

// Kinds whose items are never split over two records.
bool unsplit_kind(std::uint8_t kind) {
    std::uint8_t k = objfmt::kind_of(kind);
    return k == objfmt::KIND_DEBUG_SECTIONS || k == objfmt::KIND_DEBUG_LINES || k == objfmt::KIND_DEBUG_STACK ||
           k == objfmt::KIND_DEBUG_FILES;
}

void write_bytes(em_run& r, const std::uint8_t* p, std::size_t n) {
    if (!r.product.is_open() || !r.product.write(p, n)) em_fatal(r, 3303);
}

void write_select(em_run& r) {
    std::uint8_t body[4];
    std::size_t n = em_section_select_body(r, body);
    objfmt::Bytes rec;
    objfmt::append_record(rec, objfmt::KIND_SECTION_SELECT | objfmt::kLastFlag, body, n);
    write_bytes(r, rec.data(), rec.size());
    r.obj.data_total = 0;
}

// True when no item in the relocation area patches bytes at or after the
// current data address, so that a flush now cannot leave one behind the
// data record of its field.
bool flush_is_safe(em_run& r) {
    em_writer& w = r.obj;
    if (w.reloc == 0) return true;
    return em_loc_get(r, r.cur_area, r.cur_section) >= w.field_end;
}

bool flush_due(const em_run& r) { return r.obj.data_total + flush_margin > flush_window; }

// Opens a record of `kind` in the empty buffer.
void open_record(em_run& r, std::uint8_t kind) {
    em_writer& w = r.obj;
    em_file_row& f = object_row(r);
    if (objfmt::kind_of(kind) == objfmt::KIND_DATA) {
        // A long stretch of data is cut by a flush where no item waits for
        // its field, so the linker never holds too long a run.
        if (kind == objfmt::KIND_DATA && flush_due(r) && flush_is_safe(r)) {
            em_reloc_flush(r);
            w.open_kind = kind;
            w.open_key = current_key(r);
        }
        if (w.select_pending) {
            write_select(r);
            w.select_pending = false;
        }
    }
    f.buffer[0] = objfmt::kind_of(kind);
    f.buffer[1] = 0;
    w.record = 2;
    w.count_at = 0;
    w.record_section = r.cur_section;
    w.record_area = r.cur_area;
    if (kind == objfmt::KIND_DATA) {
        // The header: the address mark and the address, in the buffer.
        unsigned a = em_address_size(r);
        f.buffer[w.record++] = objfmt::kDataAddress;
        host::set_be(f.buffer.data() + w.record, em_loc_get(r, r.cur_area, r.cur_section), a);
        w.record += a;
        w.count_at = w.record;
        f.buffer[w.record++] = 0;
    }
}

}  // namespace

unsigned em_address_size(const em_run& r) { return r.ctl && r.ctl->CPU <= 1 ? 2u : 4u; }

std::uint8_t em_record_checksum(const em_run& r) {
    const em_file_row& f = r.files[em_row_object];
    if (r.obj.record == 0 || f.buffer.size() < r.obj.record) return 0;
    std::vector<std::uint8_t> head(f.buffer.begin(), f.buffer.begin() + static_cast<std::ptrdiff_t>(r.obj.record));
    head[1] = static_cast<std::uint8_t>(r.obj.record + 1);
    if (objfmt::kind_of(head[0]) == objfmt::KIND_DATA) head[0] |= objfmt::kLastFlag;
    if (r.obj.count_at != 0)
        head[r.obj.count_at] = static_cast<std::uint8_t>(r.obj.record - r.obj.count_at - 1);
    return objfmt::check_byte(head.data(), head.size());
}

void em_close_record(em_run& r) {
    em_writer& w = r.obj;
    if (w.record == 0) return;
    em_file_row& f = object_row(r);
    std::size_t length = w.record + 1;
    f.buffer[1] = static_cast<std::uint8_t>(length);
    if (objfmt::kind_of(f.buffer[0]) == objfmt::KIND_DATA) {
        // Every data record is the last of its run: each has its header.
        f.buffer[0] |= objfmt::kLastFlag;
        if (w.count_at != 0) {
            std::uint32_t count = static_cast<std::uint32_t>(w.record - w.count_at - 1);
            f.buffer[w.count_at] = static_cast<std::uint8_t>(count);
            w.data_total += static_cast<std::uint32_t>(length);
            em_loc_advance(r, w.record_area, w.record_section, count);
        }
    }
    f.buffer[w.record] = objfmt::check_byte(f.buffer.data(), w.record);
    w.record = 0;
    w.count_at = 0;
    write_bytes(r, f.buffer.data(), length);
}

void em_close_last(em_run& r) {
    em_writer& w = r.obj;
    if (w.record == 0) return;
    object_row(r).buffer[0] |= objfmt::kLastFlag;
    em_close_record(r);
}

void em_put_record(em_run& r, const std::uint8_t* data, std::size_t n, std::uint8_t kind) {
    em_writer& w = r.obj;
    em_file_row& f = object_row(r);
    int key = current_key(r);
    if (kind != w.open_kind || key != w.open_key) {
        bool last = objfmt::kind_of(kind) != objfmt::kind_of(w.open_kind) || key != w.open_key;
        if (last && w.record != 0) f.buffer[0] |= objfmt::kLastFlag;
        em_close_record(r);
        w.open_kind = kind;
        w.open_key = key;
    }
    const std::size_t limit = static_cast<std::size_t>(em_obj_record_end);
    while (n > 0) {
        if (w.record == 0) open_record(r, kind);
        std::size_t room = limit - w.record;
        if (n <= room) {
            std::memcpy(f.buffer.data() + w.record, data, n);
            w.record += n;
            break;
        }
        bool whole = (objfmt::kind_of(kind) == objfmt::KIND_DATA && n <= 4) || unsplit_kind(kind);
        // An item larger than a whole record is split all the same.
        bool fresh = w.record == (w.count_at != 0 ? w.count_at + 1 : 2);
        if (!whole || fresh) {
            std::memcpy(f.buffer.data() + w.record, data, room);
            w.record += room;
            data += room;
            n -= room;
        }
        em_close_record(r);
    }
}

namespace {

// The low n bytes of value, most significant first.
void put_low(em_run& r, std::uint32_t value, std::size_t n, std::uint8_t kind) {
    std::uint8_t b[4];
    host::set_be(b, value, n);
    em_put_record(r, b, n, kind);
}

}  // namespace

void em_data_byte(em_run& r, std::uint32_t value, std::uint8_t kind) { put_low(r, value, 1, kind); }
void em_data_word(em_run& r, std::uint32_t value, std::uint8_t kind) { put_low(r, value, 2, kind); }
void em_data_addr24(em_run& r, std::uint32_t value, std::uint8_t kind) { put_low(r, value, 3, kind); }
void em_data_long(em_run& r, std::uint32_t value, std::uint8_t kind) { put_low(r, value, 4, kind); }

namespace {

int put_value(em_run& r, std::uint32_t value, int width, std::uint8_t kind) {
    switch (width) {
    case 1: em_data_byte(r, value, kind); return 1;
    case 2: em_data_word(r, value, kind); return 2;
    case 4: em_data_long(r, value, kind); return 4;
    default: return 0;
    }
}

}  // namespace

int em_data_value(em_run& r, std::uint32_t value, int width) { return put_value(r, value, width, objfmt::KIND_DATA); }

int em_data_cont(em_run& r, std::uint32_t value, int width) {
    return put_value(r, value, width, objfmt::KIND_DATA | objfmt::kLastFlag);
}

void em_data_gap(em_run& r, std::uint32_t n) {
    if (n == 0) return;
    if (r.obj.record != 0 && r.obj.count_at != 0) em_close_record(r);
    em_loc_advance(r, r.cur_area, r.cur_section, n);
}

std::size_t em_section_select_body(em_run& r, std::uint8_t* buffer) {
    host::set_be16(buffer, 0);
    host::set_be16(buffer + 2, static_cast<std::uint32_t>(em_section_index(r, r.cur_area, r.cur_section)));
    return 4;
}

// ====================================================================
// Fix-up items
// ====================================================================

namespace {

bool advanced_cpu(int cpu) { return cpu == 3 || cpu == 5 || cpu == 7; }

// Bits of an address that an absolute-address field must cover on the
// advanced CPU codes, or 0 where the field is taken whole.
int narrowed_width(int cpu, int mod) {
    if (cpu == 3) return mod == 1 ? 20 : 24;
    if ((cpu == 5 || cpu == 7) && mod >= 1 && mod <= 3) return 16 + 4 * mod;
    return 0;
}

std::size_t expr_room(const em_run& r) { return em_expr_area - objfmt::reloc_item_size(0, em_address_size(r)); }

}  // namespace

void em_fixup_item(em_run& r, std::uint32_t address, int width, int type) {
    em_writer& w = r.obj;
    int cpu = r.ctl ? r.ctl->CPU : 0;
    int mod = r.ctl ? r.ctl->MOD : 0;
    std::uint8_t kind = 0;
    switch (type) {
    case em_fix_immediate:
    case em_fix_data:
        kind = objfmt::FIXUP_IMMEDIATE;
        break;
    case em_fix_displacement:
        // A 16-bit displacement is sign-extended to the address width on the
        // advanced CPU codes.
        kind = width == 16 && advanced_cpu(cpu) ? objfmt::FIXUP_PLAIN : objfmt::FIXUP_IMMEDIATE;
        break;
    case em_fix_indirect:
        kind = objfmt::FIXUP_ADDRESS;
        break;
    case em_fix_absolute:
        // A 16-bit address there is sign-extended to the address width
        // (MOD 0 gives 16-bit addresses: no extension).
        kind = width == 16 && advanced_cpu(cpu) && mod != 0 ? objfmt::FIXUP_PLAIN : objfmt::FIXUP_ADDRESS;
        break;
    default:
        em_fatal(r, 4682);
    }
    int bit = 0;
    // CPU code 3 keeps a 24-bit value behind a zero byte in its 4-byte
    // address and displacement fields: the item covers the 24 bits.
    if (cpu == 3 && width == 32 && (type == em_fix_displacement || type == em_fix_absolute)) {
        address += 1;
        width = 24;
    }
    // An absolute address covers only the low bits of the address width, so
    // that the linker's range check sees an address outside the space.
    int a = narrowed_width(cpu, mod);
    if (type == em_fix_absolute && a != 0 && width > a) {
        address += static_cast<std::uint32_t>((width - a) / 8);
        bit = (width - a) % 8;
        width = a;
    }
    w.item_open = true;
    w.item_kind = kind;
    w.item_address = address;
    w.item_bit = static_cast<std::uint8_t>(bit);
    w.item_width = static_cast<std::uint8_t>(width);
    w.expr = 0;
}

void em_fixup_put(em_run& r, const std::uint8_t* data, std::size_t n) {
    em_writer& w = r.obj;
    em_file_row& f = object_row(r);
    if (!w.item_open) em_fatal(r, 4682);
    std::uint8_t* area = f.buffer.data() + em_obj_expr_start;
    if (data) {
        if (w.expr + n > expr_room(r)) em_fatal(r, 4682);
        std::memcpy(area + w.expr, data, n);
        w.expr += n;
        return;
    }
    // The end: the closing byte, then the item in the object format's layout.
    if (w.expr + 1 > expr_room(r)) em_fatal(r, 4682);
    area[w.expr++] = objfmt::RX_END;
    objfmt::RelocItem& item = w.ended;
    item.kind = w.item_kind;
    item.address = w.item_address;
    item.bit_offset = w.item_bit;
    item.width = w.item_width;
    item.expr.assign(area, area + w.expr);
    objfmt::Bytes& bytes = w.ended_bytes;
    bytes.clear();
    objfmt::put_reloc_item(bytes, item, em_address_size(r));
    w.item_open = false;
    w.expr = 0;
    // Every field of the items already waiting has been put: a flush that
    // is due can go out here.
    if (flush_due(r)) em_reloc_flush(r);
    em_reloc_append(r, bytes.data(), bytes.size());
    std::uint32_t end = item.address + static_cast<std::uint32_t>((item.bit_offset + item.width + 7) / 8);
    w.field_end = std::max(w.field_end, end);
}

void em_fixup_byte(em_run& r, std::uint8_t v) { em_fixup_put(r, &v, 1); }

void em_fixup_word(em_run& r, std::uint16_t v) {
    std::uint8_t b[2];
    host::set_be16(b, v);
    em_fixup_put(r, b, 2);
}

void em_fixup_long(em_run& r, std::uint32_t v) {
    std::uint8_t b[4];
    host::set_be32(b, v);
    em_fixup_put(r, b, 4);
}

void em_reloc_append(em_run& r, const std::uint8_t* item, std::size_t n) {
    em_writer& w = r.obj;
    em_file_row& f = object_row(r);
    if (n > em_reloc_area) em_fatal(r, 4682);
    if (w.reloc + n > em_reloc_area) em_reloc_flush(r);
    std::memcpy(f.buffer.data() + em_obj_reloc_start + w.reloc, item, n);
    w.reloc += n;
}

void em_reloc_flush(em_run& r) {
    em_writer& w = r.obj;
    em_file_row& f = object_row(r);
    // The area's items fit one record: they go out whole, in a record of
    // their own closed as the last of its run.
    em_put_record(r, f.buffer.data() + em_obj_reloc_start, w.reloc, objfmt::KIND_RELOCATION);
    if (objfmt::kind_of(w.open_kind) == objfmt::KIND_RELOCATION) em_close_last(r);
    w.reloc = 0;
    w.field_end = 0;
    w.select_pending = true;
}

void em_flush_point(em_run& r) {
    if (flush_due(r)) em_reloc_flush(r);
}

}  // namespace emit
