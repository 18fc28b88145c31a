// RENAME/DELETE of symbols while units are read and their outcome report;
// section merging; ROM copies in RAM.
#include "linker/run.h"
#include "linker/cxx_names.h"
#include "linker/link_pass.h"

#include <string>
#include <vector>


namespace {

// `result` is the head of the request's chain of matches and is negative until the first one.
bool request_applied(const LkRequest& r) { return r.result >= 0; }

// Records that request `request_index` applied to `unit`.
void add_match(LkRun& lk, std::int32_t request_index, std::int32_t unit) {
    std::int32_t m = lk.request_matches.alloc(1);
    lk.request_matches[m].unit = unit;
    lk.request_matches[m].next = -1;
    LkRequest& req = lk.requests[request_index];
    if (req.result < 0) {
        // From here on the request counts as applied, and apply_requests passes it over.
        req.result = m;
    } else {
        // Added at the tail, so the matches are reported in the order in which they were made.
        std::int32_t t = req.result;
        while (lk.request_matches[t].next >= 0) t = lk.request_matches[t].next;
        lk.request_matches[t].next = m;
    }
    ++req.match_count;
}

// The name by which request r knows the unit: later unit renames that were
// applied are undone.
std::string unit_name_for(LkRun& lk, std::int32_t r, std::int32_t unit) {
    std::string name(lk_name(lk, lk.units[unit].name));
    // Goes from the newest request back to the one after `r`. If request 3 renamed unit A to B,
    // request 1 still knows the unit as A, while request 5 knows it as B.
    for (std::int32_t q = lk.requests.count() - 1; q > r; --q) {
        const LkRequest& Q = lk.requests[q];
        if (Q.object == LK_REQ_UNIT && Q.operation == LK_REQ_RENAME && request_applied(Q) &&
            lk_name(lk, Q.new_name) == name)
            name = std::string(lk_name(lk, Q.unit_name));
    }
    return name;
}

// Applies the pending requests of `object` to one symbol name of a unit.
// Returns -1 when a DELETE dropped it.
int apply_requests(LkRun& lk, std::int32_t unit, int object, std::string& name) {
    // Requests run in order and each sees the name left by the one before: renames a to b and b to
    // c turn a into c. An applied request is skipped, so it takes effect on one name only.
    for (std::int32_t r = lk.opt.requests_before_input; r < lk.requests.count(); ++r) {
        if (r < 0) continue;
        const LkRequest& R = lk.requests[r];
        if (R.object != object || request_applied(R)) continue;
        // References can only be renamed; a DELETE aimed at one is never marked as applied.
        if (object == LK_REQ_REFERENCE && R.operation != LK_REQ_RENAME) continue;
        if (lk_name(lk, R.unit_name) != unit_name_for(lk, r, unit)) continue;
        if (lk_name(lk, R.old_name) != name) continue;
        add_match(lk, r, unit);
        // The match is recorded before this return, so the deletion shows up in the report.
        if (lk.requests[r].operation == LK_REQ_DELETE) return -1;
        name = std::string(lk_name(lk, lk.requests[r].new_name));
    }
    return 0;
}

std::string piece_name(LkRun& lk, std::int32_t p) { return std::string(lk_name(lk, lk.pieces[p].name)); }

// Byte 0 is the high one of the three: of 0x123456, k = 0 gives 0x12 and k = 2 gives 0x56.
std::uint8_t attr_byte(std::uint32_t attributes, int k) {
    return static_cast<std::uint8_t>((attributes >> (16 - 8 * k)) & 0xFF);
}

// Moves a newly appended piece to its place by start address. The rest of the chain must already
// be in ascending order, which holds when this is called after each append.
void order_absolute_piece(LkRun& lk, std::int32_t section, std::int32_t piece) {
    LkSection& S = lk.sections[section];
    // The piece is last in the chain; find its predecessor.
    std::int32_t prev = -1;
    for (std::int32_t p = S.first_piece; p >= 0 && p != piece; p = lk.pieces[p].next_in_section) prev = p;
    // Nothing to do for a piece that is alone or not below its predecessor; equal starts keep
    // their order of arrival.
    if (prev < 0 || lk.pieces[piece].start >= lk.pieces[prev].start) return;
    // Unlinked from the tail first, so the walk below sees only the older pieces. With 100 and 300
    // in the chain, a piece at 200 goes in before 300.
    lk.pieces[prev].next_in_section = -1;
    std::int32_t before = -1;
    for (std::int32_t p = S.first_piece; p >= 0; p = lk.pieces[p].next_in_section) {
        if (lk.pieces[p].start > lk.pieces[piece].start) {
            lk.pieces[piece].next_in_section = p;
            // With no smaller start before it, the piece becomes the new head of the section.
            if (before < 0) S.first_piece = piece;
            else lk.pieces[before].next_in_section = piece;
            return;
        }
        before = p;
    }
}

// Opens a section with this piece as its only member; state, alignment and attributes come from
// the piece and decide which later pieces can join.
std::int32_t new_section_from(LkRun& lk, std::int32_t piece) {
    std::int32_t s = lk.sections.alloc(1);
    LkSection& S = lk.sections[s];
    const LkPiece& P = lk.pieces[piece];
    S.name = P.name;
    S.state = P.relocatable ? LK_RELOCATABLE : 0;
    S.alignment = P.alignment;
    for (int k = 0; k < 3; ++k) S.attr[k] = attr_byte(P.attributes, k);
    S.first_piece = piece;
    // -1 means no ROM/RAM pairing. Later a ROM section's link holds the index of its RAM section,
    // and the RAM section gets -2.
    S.link = -1;
    S.input_index = s;
    lk.pieces[piece].section = s;
    lk.pieces[piece].next_in_section = -1;
    return s;
}

// Unlinks the units whose state is not 0 and numbers the others from 0 across all inputs. States
// 0, 1, 0 leave two units, numbered 0 and 1.
void number_units(LkRun& lk) {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        std::int32_t prev = -1;
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0;) {
            std::int32_t next = lk.units[u].next;
            if (lk.units[u].state != 0) {
                if (prev < 0) lk.inputs[i].first_unit = next;
                else lk.units[prev].next = next;
            } else {
                lk.units[u].further = n++;
                // Moves on only past units that are kept, so a run of dropped units is bridged
                // from the last kept one.
                prev = u;
            }
            u = next;
        }
    }
    lk.state.output_units = n;
}

// Links the piece at the end of the unit's chain. The piece must not be in a unit chain yet, since
// its link is overwritten.
void append_unit_piece(LkRun& lk, std::int32_t unit, std::int32_t piece) {
    LkUnit& U = lk.units[unit];
    if (U.first_piece < 0) {
        U.first_piece = piece;
    } else {
        std::int32_t t = U.first_piece;
        while (lk.pieces[t].next_in_unit >= 0) t = lk.pieces[t].next_in_unit;
        lk.pieces[t].next_in_unit = piece;
    }
    lk.pieces[piece].next_in_unit = -1;
    ++U.section_count;
}

std::int32_t find_rom_section(LkRun& lk, std::int32_t name) {
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) {
        const LkSection& S = lk.sections[s];
        // The name alone is not enough: an absolute section, or one whose first attribute is 0x30,
        // is passed over and the search goes on.
        if (lk_name(lk, S.name) == lk_name(lk, name) && S.state == LK_RELOCATABLE && S.attr[0] != 0x30) return s;
    }
    return -1;
}

std::int32_t find_section_named(LkRun& lk, std::int32_t name) {
    for (std::int32_t s = 0; s < lk.sections.count(); ++s)
        if (lk_name(lk, lk.sections[s].name) == lk_name(lk, name)) return s;
    return -1;
}

// Creates the RAM section with one piece per ROM piece, in the same order and with equal size and
// alignment, each belonging to the unit of its original.
void copy_pieces_to_ram(LkRun& lk, std::int32_t rom, std::int32_t ram_name) {
    std::int32_t ram = lk.sections.alloc(1);
    {
        LkSection& R = lk.sections[ram];
        const LkSection& S = lk.sections[rom];
        R.state = S.state;
        R.alignment = S.alignment;
        for (int k = 0; k < 3; ++k) R.attr[k] = S.attr[k];
        R.name = ram_name;
        R.link = -2;
        R.input_index = ram;
    }
    std::int32_t tail = -1;
    for (std::int32_t p = lk.sections[rom].first_piece; p >= 0; p = lk.pieces[p].next_in_section) {
        std::int32_t q = lk.pieces.alloc(1);
        LkPiece& Q = lk.pieces[q];
        const LkPiece& P = lk.pieces[p];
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
        // The copy also joins its unit's chain, so it counts as one of that unit's pieces when the
        // module is written.
        append_unit_piece(lk, Q.unit, q);
        if (tail < 0) lk.sections[ram].first_piece = q;
        else lk.pieces[tail].next_in_section = q;
        tail = q;
        // The ROM piece points to its copy, while the copy itself carries -2 as its mark.
        lk.pieces[p].redirect = q;
    }
    lk.sections[rom].link = ram;
}

// 0, or 1 when the RAM section cannot take the copy.
int pair_with_ram_section(LkRun& lk, std::int32_t rom, std::int32_t ram) {
    const LkSection& S = lk.sections[rom];
    const LkSection& R = lk.sections[ram];
    // All checks come before the first change, so a refused RAM section is left as it was.
    if (R.attr[0] != S.attr[0] || R.state != LK_RELOCATABLE || R.attr[0] == 0x30) return 1;
    // The existing section may hold only relocatable pieces of size 0, since their sizes are
    // replaced below.
    for (std::int32_t q = R.first_piece; q >= 0; q = lk.pieces[q].next_in_section)
        if (!lk.pieces[q].relocatable || lk.pieces[q].size != 0) return 1;
    std::int32_t prev = -1;
    std::int32_t next = lk.sections[ram].first_piece;
    // Walks both chains side by side, with `next` as the first RAM piece not yet used. For ROM
    // pieces of units 0, 1, 2 and one RAM piece of unit 1, new pieces are made for 0 and 2 and the
    // existing one serves unit 1.
    for (std::int32_t p = lk.sections[rom].first_piece; p >= 0; p = lk.pieces[p].next_in_section) {
        std::int32_t q;
        if (next < 0 || lk.pieces[next].unit != lk.pieces[p].unit) {
            q = lk.pieces.alloc(1);
            LkPiece& Q = lk.pieces[q];
            Q.relocatable = LK_RELOCATABLE;
            Q.unit = lk.pieces[p].unit;
            Q.attributes = lk.pieces[p].attributes;
            Q.name = lk.sections[ram].name;
            // Put in front of the unused RAM piece, which stays available for a later ROM piece of
            // its unit.
            Q.next_in_section = next;
            if (prev < 0) lk.sections[ram].first_piece = q;
            else lk.pieces[prev].next_in_section = q;
            append_unit_piece(lk, Q.unit, q);
        } else {
            q = next;
            next = lk.pieces[next].next_in_section;
        }
        LkPiece& Q = lk.pieces[q];
        Q.size = lk.pieces[p].size;
        Q.alignment = lk.pieces[p].alignment;
        Q.start = 0;
        Q.redirect = -2;
        lk.pieces[p].redirect = q;
        prev = q;
    }
    // Pieces made in the loop above have not been given their section yet; this sets it for the
    // whole chain.
    for (std::int32_t q = lk.sections[ram].first_piece; q >= 0; q = lk.pieces[q].next_in_section)
        lk.pieces[q].section = ram;
    LkSection& RR = lk.sections[ram];
    // The old extent no longer fits the new piece sizes; it is reset here, not recomputed.
    RR.start = RR.end = RR.size = 0;
    RR.link = -2;
    lk.sections[rom].link = ram;
    return 0;
}

} // namespace

// `result` is filled in either way, with the unchanged name if no request is pending or fits. A
// return of -1 tells the caller that the definition was deleted.
int lk_apply_to_definition(LkRun& lk, std::int32_t unit, std::string_view name, std::string& result) {
    result = std::string(name);
    if (!lk.opt.rename_pending && !lk.opt.delete_pending) return 0;
    return apply_requests(lk, unit, LK_REQ_DEFINITION, result);
}

std::string lk_apply_to_reference(LkRun& lk, std::int32_t unit, std::string_view name) {
    std::string result(name);
    // The return value can be ignored: for references apply_requests passes over DELETE, so it
    // cannot return -1.
    if (lk.opt.rename_pending) apply_requests(lk, unit, LK_REQ_REFERENCE, result);
    return result;
}

void lk_report_rename_delete(LkRun& lk) {
    for (std::int32_t r = 0; r < lk.requests.count(); ++r) {
        const LkRequest& R = lk.requests[r];
        bool unit_req = R.object == LK_REQ_UNIT;
        std::string old_name(lk_name(lk, unit_req ? R.unit_name : R.old_name));
        if (request_applied(R)) {
            // One message for each match. The name is shown in C++ form according to the matched
            // unit, so that form is decided per match.
            for (std::int32_t m = R.result; m >= 0; m = lk.request_matches[m].next) {
                std::int32_t u = lk.request_matches[m].unit;
                bool cpp = u >= 0 && lk.units[u].cpp == 1 && !unit_req;
                std::string a = lk_shown_name(old_name, cpp);
                if (R.operation == LK_REQ_RENAME) {
                    std::string b = lk_shown_name(lk_name(lk, R.new_name), cpp);
                    lk_report(lk, LK_INFO_RENAMED, a.c_str(), b.c_str());
                } else {
                    lk_report(lk, LK_INFO_DELETED, a.c_str());
                }
            }
        } else {
            // No unit matched, so there is none to tell whether the name is a C++ one; the display
            // form is worked out from the name alone.
            std::string a = unit_req ? old_name : lk_cpp_display_name(old_name);
            lk_report(lk, R.operation == LK_REQ_RENAME ? LK_INFO_CANNOT_RENAMED : LK_INFO_CANNOT_DELETED, a.c_str());
        }
    }
}

// Gives each piece of the live units a section, in input order: it joins the first section that
// fits or opens a new one. Units are numbered first, which also removes the dropped ones from the
// chains walked here.
void lk_merge_sections(LkRun& lk) {
    number_units(lk);
    // The last piece of each section's chain, -1 until looked up.
    std::vector<std::int32_t> tails;
    // Remembers the chain ends so that each append does not walk the whole section again. The
    // table grows on demand because sections are added during the merge.
    auto tail_of = [&lk, &tails](std::int32_t s) {
        if (static_cast<std::size_t>(s) >= tails.size()) tails.resize(static_cast<std::size_t>(s) + 1, -1);
        std::int32_t& t = tails[static_cast<std::size_t>(s)];
        if (t < 0) {
            t = lk.sections[s].first_piece;
            while (t >= 0 && lk.pieces[t].next_in_section >= 0) t = lk.pieces[t].next_in_section;
        }
        return t;
    };
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk.units[u].state != 0) continue;
            for (std::int32_t p = lk.units[u].first_piece; p >= 0; p = lk.pieces[p].next_in_unit) {
                const LkPiece& P = lk.pieces[p];
                std::uint16_t mark = P.relocatable ? LK_RELOCATABLE : 0;
                bool named = false;
                std::int32_t match = -1;
                for (std::int32_t s = 0; s < lk.sections.count(); ++s) {
                    const LkSection& S = lk.sections[s];
                    if (lk_name(lk, S.name) != lk_name(lk, P.name)) continue;
                    named = true;
                    bool same = S.state == mark;
                    for (int k = 0; k < 3; ++k) same = same && S.attr[k] == attr_byte(P.attributes, k);
                    // Differing alignments keep pieces apart unless align_section is set: without
                    // it, alignments 2 and 4 under one name give two sections.
                    if (same && (S.alignment == P.alignment || lk.opt.align_section)) {
                        match = s;
                        break;
                    }
                }
                if (match >= 0) {
                    lk.pieces[p].section = match;
                    lk.pieces[p].next_in_section = -1;
                    // The old tail is kept in `t`, as it may have to be restored below. The call
                    // also makes sure that tails has a slot for this section.
                    std::int32_t t = tail_of(match);
                    if (t < 0) lk.sections[match].first_piece = p;
                    else lk.pieces[t].next_in_section = p;
                    tails[static_cast<std::size_t>(match)] = p;
                    // An absolute piece put earlier in the chain leaves the
                    // previous last piece last.
                    if (mark == 0) {
                        order_absolute_piece(lk, match, p);
                        if (lk.pieces[p].next_in_section >= 0) tails[static_cast<std::size_t>(match)] = t;
                    }
                } else {
                    // The name exists but state, attributes or alignment differ; after the message
                    // a second section with the same name is opened.
                    if (named) lk_report(lk, 107, piece_name(lk, p).c_str());
                    new_section_from(lk, p);
                }
            }
        }
    }
}

// Works on the section chains that lk_merge_sections builds, so it has to run after it. Each pair
// either fills an existing RAM section or creates one; a missing ROM section or an unsuitable RAM
// section ends the link.
void lk_make_rom_copies(LkRun& lk) {
    for (std::int32_t r = 0; r < lk.roms.count(); ++r) {
        std::int32_t rom = find_rom_section(lk, lk.roms[r].rom);
        if (rom < 0) {
            std::string n(lk_name(lk, lk.roms[r].rom));
            lk_report(lk, 323, n.c_str());
            lk_abort(lk);
        }
        std::int32_t ram = find_section_named(lk, lk.roms[r].ram);
        if (ram >= 0) {
            if (pair_with_ram_section(lk, rom, ram) != 0) {
                std::string n(lk_name(lk, lk.roms[r].ram));
                lk_report(lk, 328, n.c_str());
                lk_abort(lk);
            }
        } else {
            copy_pieces_to_ram(lk, rom, lk.roms[r].ram);
        }
    }
}
