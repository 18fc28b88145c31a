// The head and the end of the object module: the presence record, the
// module and unit headers, one section record per numbered section area,
// the imports and exports, and the end record. Every record goes through
// the writer's record buffer (object_writer.cpp).
#include "emit/emit.h"

#include "host/bytes.h"
#include "objfmt/items.h"

#include <cstdio>

namespace emit {

namespace {

constexpr std::size_t presence_body = 30;
// The presence bytes of a module without and with debug information.
constexpr std::uint8_t presence_plain[presence_body] = {
    0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80,
};
constexpr std::uint8_t presence_debug[presence_body] = {
    0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00,
};

constexpr std::uint8_t unit_count = 1;
constexpr char format_version[] = "0200";
constexpr std::uint8_t cpu_byte = 0x08;
constexpr std::uint8_t unit_mark = 0x40;          // '@'
constexpr char tool_tag[] = "C_Q5P";
constexpr std::uint8_t relocatable_section = 0x40;
constexpr std::uint32_t section_alignment = 2;
constexpr std::uint8_t section_code = 0x00;
constexpr std::uint8_t section_data = 0x10;
constexpr std::uint8_t section_sharing[2] = {0xFF, 0xC0};
constexpr std::uint8_t import_flags = 0xC0;
// Internal error: the imports or exports written differ in number from the
// unit header's counts.
constexpr int external_count_mismatch = 4680;

// Address-space width in bits and model word by CPU code.
constexpr std::uint8_t space_bits[8] = {16, 16, 16, 24, 16, 32, 16, 32};
constexpr const char* model_words[8] = {"V10", "V10", "V20X", "V20X", "V480", "V480", "V400", "V400"};

int cpu_code(const em_run& r) {
    int cpu = r.ctl ? r.ctl->CPU : 0;
    return cpu >= 0 && cpu <= 7 ? cpu : 0;
}

// The 12 digits YYMMDDhhmmss of the run, taken once.
const std::string& stamp(em_run& r) {
    std::string& s = r.obj.stamp;
    if (s.empty()) s = em_time_stamp(cm_date_stamp(host::stamp_parts()));
    return s;
}

// The module and unit name: the source file's base name without its last
// extension; none is 4681.
std::string unit_name(em_run& r) {
    std::string base;
    if (!r.ctl || cm_base_name(base, r.ctl->source) < 0) em_fatal(r, 4681);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    if (base.empty()) em_fatal(r, 4681);
    return base;
}

void put_text(objfmt::Bytes& b, const char* text) {
    for (; *text; ++text) b.push_back(static_cast<std::uint8_t>(*text));
}

void put(em_run& r, const objfmt::Bytes& b, std::uint8_t kind) { em_put_record(r, b.data(), b.size(), kind); }

// The external name of a symbol: a run-time routine's name as it is; else
// '$' or '_' before the name, or, with ASYMINFO bit 0x02, the name without
// its first character.
std::string external_name(const em_symbol& s) {
    if (s.label >= rt_label_first) return s.name;
    if (s.asyminfo & 0x02) return s.name.empty() ? s.name : s.name.substr(1);
    return std::string(1, (s.asyminfo & 0x01) ? '$' : '_') + s.name;
}

// Area of a label defined in a section, by its kind; -1 for another kind.
int label_area(std::uint8_t type) {
    if (type >= 1 && type <= 5) return 0;
    if (type >= 7 && type <= 9) return type - 6;
    return -1;
}

// An item of a list kind: the open record is closed as continued first
// when the item does not fit behind what it holds.
void put_item(em_run& r, const objfmt::Bytes& item, std::uint8_t kind) {
    const em_writer& w = r.obj;
    if (w.record != 0 && objfmt::kind_of(w.open_kind) == kind &&
        w.record + item.size() > static_cast<std::size_t>(em_obj_record_end))
        em_put_record(r, nullptr, 0, static_cast<std::uint8_t>(kind | objfmt::kLastFlag));
    put(r, item, kind);
}

}  // namespace

void em_write_presence(em_run& r) {
    bool debug = r.ctl && r.ctl->DEB != 0;
    em_put_record(r, debug ? presence_debug : presence_plain, presence_body, objfmt::KIND_PRESENCE);
}

void em_write_module_header(em_run& r) {
    int cpu = cpu_code(r);
    objfmt::Bytes b;
    b.push_back(objfmt::kObjectModule);
    put_text(b, stamp(r).c_str());
    host::put_be16(b, unit_count);
    b.push_back(0);
    put_text(b, format_version);
    b.push_back(cpu_byte);
    b.push_back(objfmt::mode_byte(false, static_cast<int>(em_address_size(r))));
    b.push_back(space_bits[cpu]);
    for (int i = 0; i < 5; ++i) b.push_back(0);   // page width and shift, no entry, two empty names
    objfmt::put_counted(b, unit_name(r));
    objfmt::put_counted(b, model_words[cpu]);
    put(r, b, objfmt::KIND_MODULE_HEADER);
}

void em_write_unit_header(em_run& r) {
    objfmt::Bytes b;
    b.push_back(unit_mark);
    host::put_be16(b, static_cast<std::uint32_t>(r.next_object_index));
    host::put_be16(b, r.xrsn);
    host::put_be16(b, r.xdsn);
    objfmt::put_counted(b, unit_name(r));
    objfmt::put_counted(b, tool_tag);
    put_text(b, stamp(r).c_str());
    put(r, b, objfmt::KIND_UNIT_HEADER);
}

void em_write_section_records(em_run& r) {
    unsigned a = em_address_size(r);
    for (int area = 0; area < 4; ++area) {
        for (const em_section& s : r.sections) {
            if (s.object_index[area] < 0) continue;
            objfmt::Bytes b;
            b.push_back(relocatable_section);
            objfmt::put_addr(b, 0, a);
            objfmt::put_addr(b, s.area_size[area], a);
            objfmt::put_addr(b, section_alignment, a);
            b.push_back(area == 0 ? section_code : section_data);
            b.insert(b.end(), section_sharing, section_sharing + 2);
            put(r, b, objfmt::KIND_SECTION);
            objfmt::Bytes name;
            objfmt::put_counted(name, em_section_name(r, area, s.number));
            put(r, name, objfmt::KIND_SECTION);
            // Each section is a record of its own.
            em_close_last(r);
        }
    }
}

void em_write_import(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    objfmt::Bytes item;
    item.push_back(import_flags);
    objfmt::put_counted(item, external_name(s));
    put_item(r, item, objfmt::KIND_IMPORTS);
    em_writer& w = r.obj;
    std::uint16_t number = w.imports++;
    if (label >= rt_label_first) {
        std::size_t i = static_cast<std::size_t>(label - rt_label_first);
        r.rt_refno[i] = number;
        w.rt_imported[i] = true;
    } else {
        s.erefno = number;
        s.symflg |= em_symflg_external;
    }
}

void em_write_export(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    int area = label_area(s.type);
    if (area < 0) em_fatal(r, 4677);
    objfmt::Bytes item;
    host::put_be16(item, static_cast<std::uint32_t>(em_label_object_section(r, s)));
    item.push_back(area == 0 ? objfmt::EXPORT_SECTION_0 : objfmt::EXPORT_SECTION);
    objfmt::put_addr(item, static_cast<std::uint32_t>(s.offset), em_address_size(r));
    objfmt::put_counted(item, external_name(s));
    put_item(r, item, objfmt::KIND_EXPORTS);
    s.erefno = r.obj.exports++;
    s.symflg |= em_symflg_external;
}

void em_write_end(em_run& r) {
    // The unit header promised the table's counts of imports and exports:
    // a module whose lists hold another number is not finished.
    if (r.obj.imports != r.xrsn || r.obj.exports != r.xdsn) em_fatal(r, external_count_mismatch);
    if (r.obj.reloc != 0) em_reloc_flush(r);
    em_close_last(r);
    objfmt::Bytes end;
    objfmt::append_end_record(end);
    if (!r.product.is_open() || !r.product.write(end.data(), end.size())) em_fatal(r, 3303);
}

int em_label_object_section(em_run& r, const em_symbol& s) {
    int area = label_area(s.type);
    if (area < 0) em_fatal(r, 4677);
    return em_section_index(r, area, s.secno);
}

std::uint16_t em_import_number(em_run& r, std::uint16_t label) {
    em_symbol& s = em_find_label(r, label);
    if (label >= rt_label_first) {
        if (!r.obj.rt_imported[static_cast<std::size_t>(label - rt_label_first)]) em_fatal(r, 4677);
        return s.erefno;
    }
    if (!(s.symflg & em_symflg_external) || label_area(s.type) >= 0) em_fatal(r, 4677);
    return s.erefno;
}

}  // namespace emit
