// RENAME/DELETE of symbols while units are read and their outcome report;
// section merging; ROM copies in RAM.
#include "linker/cxx_names.h"
#include "linker/link_pass.h"

#include <string>
#include <vector>

LkTable<LkSection> lk_sections(LK_T_SECTIONS, 8);

namespace {

bool request_applied(const LkRequest& r) { return r.result >= 0; }

// Records that request `request_index` applied to `unit`.
void add_match(std::int32_t request_index, std::int32_t unit) {
    std::int32_t m = lk_request_matches.alloc(1);
    lk_request_matches[m].unit = unit;
    lk_request_matches[m].next = -1;
    LkRequest& req = lk_requests[request_index];
    if (req.result < 0) {
        req.result = m;
    } else {
        std::int32_t t = req.result;
        while (lk_request_matches[t].next >= 0) t = lk_request_matches[t].next;
        lk_request_matches[t].next = m;
    }
    ++req.match_count;
}

// The name by which request r knows the unit: later unit renames that were
// applied are undone.
std::string unit_name_for(std::int32_t r, std::int32_t unit) {
    std::string name(lk_name(lk_units[unit].name));
    for (std::int32_t q = lk_requests.count() - 1; q > r; --q) {
        const LkRequest& Q = lk_requests[q];
        if (Q.object == LK_REQ_UNIT && Q.operation == LK_REQ_RENAME && request_applied(Q) &&
            lk_name(Q.new_name) == name)
            name = std::string(lk_name(Q.unit_name));
    }
    return name;
}

// Applies the pending requests of `object` to one symbol name of a unit.
// Returns -1 when a DELETE dropped it.
int apply_requests(std::int32_t unit, int object, std::string& name) {
    for (std::int32_t r = lk_opt.requests_before_input; r < lk_requests.count(); ++r) {
        if (r < 0) continue;
        const LkRequest& R = lk_requests[r];
        if (R.object != object || request_applied(R)) continue;
        if (object == LK_REQ_REFERENCE && R.operation != LK_REQ_RENAME) continue;
        if (lk_name(R.unit_name) != unit_name_for(r, unit)) continue;
        if (lk_name(R.old_name) != name) continue;
        add_match(r, unit);
        if (lk_requests[r].operation == LK_REQ_DELETE) return -1;
        name = std::string(lk_name(lk_requests[r].new_name));
    }
    return 0;
}

std::string piece_name(std::int32_t p) { return std::string(lk_name(lk_pieces[p].name)); }

std::uint8_t attr_byte(std::uint32_t attributes, int k) {
    return static_cast<std::uint8_t>((attributes >> (16 - 8 * k)) & 0xFF);
}

void order_absolute_piece(std::int32_t section, std::int32_t piece) {
    LkSection& S = lk_sections[section];
    // The piece is last in the chain; find its predecessor.
    std::int32_t prev = -1;
    for (std::int32_t p = S.first_piece; p >= 0 && p != piece; p = lk_pieces[p].next_in_section) prev = p;
    if (prev < 0 || lk_pieces[piece].start >= lk_pieces[prev].start) return;
    lk_pieces[prev].next_in_section = -1;
    std::int32_t before = -1;
    for (std::int32_t p = S.first_piece; p >= 0; p = lk_pieces[p].next_in_section) {
        if (lk_pieces[p].start > lk_pieces[piece].start) {
            lk_pieces[piece].next_in_section = p;
            if (before < 0) S.first_piece = piece;
            else lk_pieces[before].next_in_section = piece;
            return;
        }
        before = p;
    }
}

std::int32_t new_section_from(std::int32_t piece) {
    std::int32_t s = lk_sections.alloc(1);
    LkSection& S = lk_sections[s];
    const LkPiece& P = lk_pieces[piece];
    S.name = P.name;
    S.state = P.relocatable ? LK_RELOCATABLE : 0;
    S.alignment = P.alignment;
    for (int k = 0; k < 3; ++k) S.attr[k] = attr_byte(P.attributes, k);
    S.first_piece = piece;
    S.link = -1;
    S.input_index = s;
    lk_pieces[piece].section = s;
    lk_pieces[piece].next_in_section = -1;
    return s;
}

void number_units() {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < lk_inputs.count(); ++i) {
        std::int32_t prev = -1;
        for (std::int32_t u = lk_inputs[i].first_unit; u >= 0;) {
            std::int32_t next = lk_units[u].next;
            if (lk_units[u].state != 0) {
                if (prev < 0) lk_inputs[i].first_unit = next;
                else lk_units[prev].next = next;
            } else {
                lk_units[u].further = n++;
                prev = u;
            }
            u = next;
        }
    }
    lk_state.output_units = n;
}

void append_unit_piece(std::int32_t unit, std::int32_t piece) {
    LkUnit& U = lk_units[unit];
    if (U.first_piece < 0) {
        U.first_piece = piece;
    } else {
        std::int32_t t = U.first_piece;
        while (lk_pieces[t].next_in_unit >= 0) t = lk_pieces[t].next_in_unit;
        lk_pieces[t].next_in_unit = piece;
    }
    lk_pieces[piece].next_in_unit = -1;
    ++U.section_count;
}

std::int32_t find_rom_section(std::int32_t name) {
    for (std::int32_t s = 0; s < lk_sections.count(); ++s) {
        const LkSection& S = lk_sections[s];
        if (lk_name(S.name) == lk_name(name) && S.state == LK_RELOCATABLE && S.attr[0] != 0x30) return s;
    }
    return -1;
}

std::int32_t find_section_named(std::int32_t name) {
    for (std::int32_t s = 0; s < lk_sections.count(); ++s)
        if (lk_name(lk_sections[s].name) == lk_name(name)) return s;
    return -1;
}

void copy_pieces_to_ram(std::int32_t rom, std::int32_t ram_name) {
    std::int32_t ram = lk_sections.alloc(1);
    {
        LkSection& R = lk_sections[ram];
        const LkSection& S = lk_sections[rom];
        R.state = S.state;
        R.alignment = S.alignment;
        for (int k = 0; k < 3; ++k) R.attr[k] = S.attr[k];
        R.name = ram_name;
        R.link = -2;
        R.input_index = ram;
    }
    std::int32_t tail = -1;
    for (std::int32_t p = lk_sections[rom].first_piece; p >= 0; p = lk_pieces[p].next_in_section) {
        std::int32_t q = lk_pieces.alloc(1);
        LkPiece& Q = lk_pieces[q];
        const LkPiece& P = lk_pieces[p];
        Q.relocatable = P.relocatable;
        Q.unit = P.unit;
        Q.size = P.size;
        Q.alignment = P.alignment;
        Q.attributes = P.attributes;
        Q.start = 0;
        Q.name = ram_name;
        Q.redirect = -2;
        Q.section = ram;
        Q.next_in_section = -1;
        append_unit_piece(Q.unit, q);
        if (tail < 0) lk_sections[ram].first_piece = q;
        else lk_pieces[tail].next_in_section = q;
        tail = q;
        lk_pieces[p].redirect = q;
    }
    lk_sections[rom].link = ram;
}

// 0, or 1 when the RAM section cannot take the copy.
int pair_with_ram_section(std::int32_t rom, std::int32_t ram) {
    const LkSection& S = lk_sections[rom];
    const LkSection& R = lk_sections[ram];
    if (R.attr[0] != S.attr[0] || R.state != LK_RELOCATABLE || R.attr[0] == 0x30) return 1;
    for (std::int32_t q = R.first_piece; q >= 0; q = lk_pieces[q].next_in_section)
        if (!lk_pieces[q].relocatable || lk_pieces[q].size != 0) return 1;
    std::int32_t prev = -1;
    std::int32_t next = lk_sections[ram].first_piece;
    for (std::int32_t p = lk_sections[rom].first_piece; p >= 0; p = lk_pieces[p].next_in_section) {
        std::int32_t q;
        if (next < 0 || lk_pieces[next].unit != lk_pieces[p].unit) {
            q = lk_pieces.alloc(1);
            LkPiece& Q = lk_pieces[q];
            Q.relocatable = LK_RELOCATABLE;
            Q.unit = lk_pieces[p].unit;
            Q.attributes = lk_pieces[p].attributes;
            Q.name = lk_sections[ram].name;
            Q.next_in_section = next;
            if (prev < 0) lk_sections[ram].first_piece = q;
            else lk_pieces[prev].next_in_section = q;
            append_unit_piece(Q.unit, q);
        } else {
            q = next;
            next = lk_pieces[next].next_in_section;
        }
        LkPiece& Q = lk_pieces[q];
        Q.size = lk_pieces[p].size;
        Q.alignment = lk_pieces[p].alignment;
        Q.start = 0;
        Q.redirect = -2;
        lk_pieces[p].redirect = q;
        prev = q;
    }
    for (std::int32_t q = lk_sections[ram].first_piece; q >= 0; q = lk_pieces[q].next_in_section)
        lk_pieces[q].section = ram;
    LkSection& RR = lk_sections[ram];
    RR.start = RR.end = RR.size = 0;
    RR.link = -2;
    lk_sections[rom].link = ram;
    return 0;
}

} // namespace

int lk_apply_to_definition(std::int32_t unit, std::string_view name, std::string& result) {
    result = std::string(name);
    if (!lk_opt.rename_pending && !lk_opt.delete_pending) return 0;
    return apply_requests(unit, LK_REQ_DEFINITION, result);
}

std::string lk_apply_to_reference(std::int32_t unit, std::string_view name) {
    std::string result(name);
    if (lk_opt.rename_pending) apply_requests(unit, LK_REQ_REFERENCE, result);
    return result;
}

void lk_report_rename_delete() {
    for (std::int32_t r = 0; r < lk_requests.count(); ++r) {
        const LkRequest& R = lk_requests[r];
        bool unit_req = R.object == LK_REQ_UNIT;
        std::string old_name(lk_name(unit_req ? R.unit_name : R.old_name));
        if (request_applied(R)) {
            for (std::int32_t m = R.result; m >= 0; m = lk_request_matches[m].next) {
                std::int32_t u = lk_request_matches[m].unit;
                bool cpp = u >= 0 && lk_units[u].cpp == 1 && !unit_req;
                std::string a = lk_shown_name(old_name, cpp);
                if (R.operation == LK_REQ_RENAME) {
                    std::string b = lk_shown_name(lk_name(R.new_name), cpp);
                    lk_report(LK_INFO_RENAMED, a.c_str(), b.c_str());
                } else {
                    lk_report(LK_INFO_DELETED, a.c_str());
                }
            }
        } else {
            std::string a = unit_req ? old_name : lk_cpp_display_name(old_name);
            lk_report(R.operation == LK_REQ_RENAME ? LK_INFO_CANNOT_RENAMED : LK_INFO_CANNOT_DELETED, a.c_str());
        }
    }
}

void lk_merge_sections() {
    number_units();
    // The last piece of each section's chain, -1 until looked up.
    std::vector<std::int32_t> tails;
    auto tail_of = [&tails](std::int32_t s) {
        if (static_cast<std::size_t>(s) >= tails.size()) tails.resize(static_cast<std::size_t>(s) + 1, -1);
        std::int32_t& t = tails[static_cast<std::size_t>(s)];
        if (t < 0) {
            t = lk_sections[s].first_piece;
            while (t >= 0 && lk_pieces[t].next_in_section >= 0) t = lk_pieces[t].next_in_section;
        }
        return t;
    };
    for (std::int32_t i = 0; i < lk_inputs.count(); ++i) {
        for (std::int32_t u = lk_inputs[i].first_unit; u >= 0; u = lk_units[u].next) {
            if (lk_units[u].state != 0) continue;
            for (std::int32_t p = lk_units[u].first_piece; p >= 0; p = lk_pieces[p].next_in_unit) {
                const LkPiece& P = lk_pieces[p];
                std::uint16_t mark = P.relocatable ? LK_RELOCATABLE : 0;
                bool named = false;
                std::int32_t match = -1;
                for (std::int32_t s = 0; s < lk_sections.count(); ++s) {
                    const LkSection& S = lk_sections[s];
                    if (lk_name(S.name) != lk_name(P.name)) continue;
                    named = true;
                    bool same = S.state == mark;
                    for (int k = 0; k < 3; ++k) same = same && S.attr[k] == attr_byte(P.attributes, k);
                    if (same && (S.alignment == P.alignment || lk_opt.align_section)) {
                        match = s;
                        break;
                    }
                }
                if (match >= 0) {
                    lk_pieces[p].section = match;
                    lk_pieces[p].next_in_section = -1;
                    std::int32_t t = tail_of(match);
                    if (t < 0) lk_sections[match].first_piece = p;
                    else lk_pieces[t].next_in_section = p;
                    tails[static_cast<std::size_t>(match)] = p;
                    // An absolute piece put earlier in the chain leaves the
                    // previous last piece last.
                    if (mark == 0) {
                        order_absolute_piece(match, p);
                        if (lk_pieces[p].next_in_section >= 0) tails[static_cast<std::size_t>(match)] = t;
                    }
                } else {
                    if (named) lk_report(107, piece_name(p).c_str());
                    new_section_from(p);
                }
            }
        }
    }
}

void lk_make_rom_copies() {
    for (std::int32_t r = 0; r < lk_roms.count(); ++r) {
        std::int32_t rom = find_rom_section(lk_roms[r].rom);
        if (rom < 0) {
            std::string n(lk_name(lk_roms[r].rom));
            lk_report(323, n.c_str());
            lk_abort();
        }
        std::int32_t ram = find_section_named(lk_roms[r].ram);
        if (ram >= 0) {
            if (pair_with_ram_section(rom, ram) != 0) {
                std::string n(lk_name(lk_roms[r].ram));
                lk_report(328, n.c_str());
                lk_abort();
            }
        } else {
            copy_pieces_to_ram(rom, lk_roms[r].ram);
        }
    }
}
