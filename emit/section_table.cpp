// The section table: one row per section number of the pseudo code, in
// order of first appearance, with the four areas' sizes, object-section
// indices, location counters and the section's name.
#include "emit/emit.h"

#include <new>

namespace emit {

namespace {

constexpr std::size_t name_cut = 32;
constexpr char area_letter[4] = {'P', 'C', 'D', 'B'};

void check_area(em_run& r, int area) {
    if (area < 0 || area > 3) em_fatal(r, 4712);
}

// Highest address of the space that MOD selects.
std::uint64_t address_limit(int mod) {
    switch (mod) {
    case 0: return 0xFFFFu;
    case 1: return 0xFFFFFu;
    case 2: return 0xFFFFFFu;
    case 3: return 0xFFFFFFFu;
    default: return 0xFFFFFFFFu;
    }
}

// The name of the control block's section-name list entry of a group's
// first number (65, 130, 195), which no section row carries.
const std::string* list_name(const em_run& r, int number) {
    for (const cm_name_entry& e : r.ctl->names)
        if (e.number == number && !e.name.empty()) return &e.name;
    return nullptr;
}

bool base_number(int number) { return number == 0 || number == 65 || number == 130 || number == 195; }

// Cuts a name to 32 characters; the first cut of each section number in
// each area is reported.
void cut_name(em_run& r, std::string& name, int area, int number) {
    if (name.size() <= name_cut) return;
    name.resize(name_cut);
    std::size_t key = static_cast<std::size_t>(number) * 4 + static_cast<std::size_t>(area);
    if (r.name_warned[key]) return;
    r.name_warned[key] = true;
    em_fatal(r, 1307);
}

}  // namespace

em_section& em_section_add(em_run& r, int number) {
    if (number < 0 || number >= em_section_max) em_fatal(r, 4712);
    std::int16_t row = r.section_row[static_cast<std::size_t>(number)];
    if (row >= 0) return r.sections[static_cast<std::size_t>(row)];
    try {
        r.sections.emplace_back();
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    r.sections.back().number = number;
    r.section_row[static_cast<std::size_t>(number)] = static_cast<std::int16_t>(r.sections.size() - 1);
    return r.sections.back();
}

em_section& em_find_section(em_run& r, int number) {
    if (number < 0 || number >= em_section_max || r.section_row[static_cast<std::size_t>(number)] < 0)
        em_fatal(r, 4712);
    return r.sections[static_cast<std::size_t>(r.section_row[static_cast<std::size_t>(number)])];
}

int em_area_count(em_run& r, int area) {
    check_area(r, area);
    int n = 0;
    for (const em_section& s : r.sections)
        if (s.area_size[area] != 0) ++n;
    return n;
}

void em_section_index_assign(em_run& r, int area, int number) {
    check_area(r, area);
    em_section& s = em_find_section(r, number);
    if (s.object_index[area] >= 0) return;
    if (r.next_object_index > em_object_section_max) em_fatal(r, 4712);
    s.object_index[area] = r.next_object_index++;
}

int em_section_index(em_run& r, int area, int number) {
    check_area(r, area);
    em_section& s = em_find_section(r, number);
    if (s.object_index[area] < 0) em_fatal(r, 4712);
    return s.object_index[area];
}

std::uint32_t em_size_get(em_run& r, int area, int number) {
    check_area(r, area);
    return em_find_section(r, number).reached[area];
}

void em_size_advance(em_run& r, int area, int number, std::uint32_t n) {
    check_area(r, area);
    em_section& s = em_find_section(r, number);
    s.reached[area] += n;
    if (r.ctl && r.ctl->COD == 1) {
        s.total += n;
        if (s.total > address_limit(r.ctl->MOD)) em_fatal(r, 3200);
    }
}

std::uint32_t em_loc_get(em_run& r, int area, int number) {
    check_area(r, area);
    return em_find_section(r, number).location[area];
}

void em_loc_advance(em_run& r, int area, int number, std::uint32_t n) {
    check_area(r, area);
    em_find_section(r, number).location[area] += n;
}

void em_section_names_attach(em_run& r) {
    if (!r.ctl) return;
    for (const cm_name_entry& e : r.ctl->names) {
        if (e.name.empty() || base_number(e.number) || e.number >= em_section_max) continue;
        std::int16_t row = r.section_row[e.number];
        if (row < 0) continue;
        r.sections[static_cast<std::size_t>(row)].name = e.name;
    }
}

std::string em_section_name(em_run& r, int area, int number) {
    check_area(r, area);
    if (number < 0 || number >= em_section_max || !r.ctl) em_fatal(r, 4712);
    for (const std::string& n : r.ctl->sections)
        if (n.empty()) em_fatal(r, 4712);
    // 1. The start: the area's name for 0 to 64, else the name of the
    // group's first list entry and, from 130 on, the area letter.
    std::string name;
    int base = number < 65 ? 0 : number < 130 ? 65 : number < 195 ? 130 : 195;
    if (base == 0) {
        name = r.ctl->sections[area];
    } else {
        const std::string* start = list_name(r, base);
        if (!start) em_fatal(r, 4712);
        name = *start;
    }
    if (number >= 130) name += area_letter[area];
    // 2. Any other number adds its own entry's name, attached to its row at
    // set-up, cut to 32 first.
    if (!base_number(number)) {
        const std::string& own = em_find_section(r, number).name;
        if (own.empty()) em_fatal(r, 4712);
        name += own.substr(0, name_cut);
    }
    // 3. The whole is cut to 32.
    cut_name(r, name, area, number);
    return name;
}

int em_number_sections(em_run& r) {
    for (int area = 0; area < 4; ++area)
        for (const em_section& s : r.sections)
            if (s.area_size[area] != 0) em_section_index_assign(r, area, s.number);
    return r.next_object_index;
}

}  // namespace emit
