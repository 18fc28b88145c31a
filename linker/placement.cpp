// Address assignment: section order, START placement, sequential placement
// with alignment and AUTOPAGE, symbol values, address order and the checks
// against overlaps, the memory map and page boundaries.
#include "linker/run.h"
#include "linker/link_pass.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Work = std::vector<LkSection>;

std::string sname(LkRun& lk, const LkSection& s) { return std::string(lk_name(lk, s.name)); }

// Piece chains run by index and end at a negative one, so a negative first_piece means a section
// without pieces.
bool has_pieces(const LkSection& s) { return s.first_piece >= 0; }
bool is_dummy(const LkSection& s) { return lk_section_kind(s) == LK_KIND_DUMMY; }
bool is_absolute(const LkSection& s) { return s.state != LK_RELOCATABLE; }

[[noreturn]] void fatal(LkRun& lk, int message, const std::string& arg = std::string()) {
    lk_report(lk, message, arg.empty() ? nullptr : arg.c_str());
    lk_abort(lk);
}

// Alignments of 0 and 1 leave the address alone, which also keeps 0 out of the modulo. With a =
// 0x1003 and alignment 4 the remainder is 3 and the result 0x1004.
std::uint32_t align_up(std::uint32_t a, std::uint32_t alignment) {
    if (alignment <= 1) return a;
    std::uint32_t r = a % alignment;
    return r ? a + (alignment - r) : a;
}

// Relocatable sections grouped by name, then absolute, DUMMY and empty ones.
Work order_sections(LkRun& lk) {
    std::int32_t n = lk.sections.count();
    std::vector<int> taken(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> back;   // built from the back, reversed at the end
    // Scans from the last section to the first, and the list is reversed at the end, so sections
    // of one group keep their table order and the group taken first ends up last. With 0 empty, 1
    // absolute, 2 DUMMY and 3 empty, back becomes 3, 0, 2, 1 and is appended as 1, 2, 0, 3.
    auto take_back = [&](auto pred) {
        for (std::int32_t s = n - 1; s >= 0; --s) {
            if (!taken[static_cast<std::size_t>(s)] && pred(lk.sections[s])) {
                taken[static_cast<std::size_t>(s)] = 1;
                back.push_back(s);
            }
        }
    };
    // The order of these calls matters, as taken stops a second pick: a DUMMY section without
    // pieces counts as empty, and an absolute DUMMY one as DUMMY. Later loops that stop at the
    // first section of a kind rely on these groups.
    take_back([](const LkSection& s) { return !has_pieces(s); });
    take_back([](const LkSection& s) { return is_dummy(s); });
    take_back([](const LkSection& s) { return is_absolute(s); });
    Work work;
    // A section still free opens a group and pulls later ones of the same name up behind it, so A,
    // B, A becomes A, A, B.
    for (std::int32_t s = 0; s < n; ++s) {
        if (taken[static_cast<std::size_t>(s)]) continue;
        taken[static_cast<std::size_t>(s)] = 1;
        work.push_back(lk.sections[s]);
        for (std::int32_t t = s + 1; t < n; ++t) {
            if (!taken[static_cast<std::size_t>(t)] && lk_name(lk, lk.sections[t].name) == lk_name(lk, lk.sections[s].name)) {
                taken[static_cast<std::size_t>(t)] = 1;
                work.push_back(lk.sections[t]);
            }
        }
    }
    for (auto it = back.rbegin(); it != back.rend(); ++it) work.push_back(lk.sections[*it]);
    return work;
}

std::int32_t find_section(LkRun& lk, const Work& w, std::string_view name, std::size_t from) {
    for (std::size_t i = from; i < w.size(); ++i) {
        if (!has_pieces(w[i]) || w[i].moved) continue;
        if (lk_name(lk, w[i].name) == name) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::uint32_t start_key(const LkStart& s) { return (s.page << 16) + s.address; }

// Moves the sections back into the section table in START order.
Work place_start_sections(LkRun& lk, Work& w) {
    std::int32_t n = lk.starts.count();
    // Sorts indexes by key and leaves the START table as it is; keys 0x3000, 0x1000, 0x2000 give
    // the order 1, 2, 0. A START at 0 comes first this way, which suits place_sections, where a
    // start of 0 counts as not set.
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < n; ++i) order.push_back(i);
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < order.size(); ++j)
            if (start_key(lk.starts[order[j]]) < start_key(lk.starts[order[best]])) best = j;
        std::swap(order[i], order[best]);
    }
    Work out;
    for (std::int32_t r : order) {
        const LkStart& S = lk.starts[r];
        std::uint32_t key = start_key(S);
        if (S.form == 1 && !lk.link_info.extended) fatal(lk, 322);
        std::uint32_t limit = lk_width_limit(lk);
        if (limit != 0 && S.address > limit && S.count > 0)
            fatal(lk, 308, std::string(lk_name(lk, lk.start_sections[S.first].name)));
        // True until a section of this START has been found. That one takes the START address; the
        // others keep their own start and, where it is 0, are packed behind it by place_sections.
        bool first_placed = true;
        for (std::uint32_t k = 0; k < S.count; ++k) {
            std::string_view name = lk_name(lk, lk.start_sections[S.first + static_cast<std::int32_t>(k)].name);
            std::int32_t f = find_section(lk, w, name, 0);
            if (f < 0) {
                std::string n2(name);
                lk_report(lk, 121, n2.c_str());
                continue;
            }
            LkSection& sec = w[static_cast<std::size_t>(f)];
            if (is_dummy(sec) || is_absolute(sec)) fatal(lk, 325, sname(lk, sec));
            if (first_placed) {
                // A START address is checked, not rounded up: key 0x1002 with alignment 4 leaves 2
                // and ends the link with message 312.
                std::uint32_t al = sec.alignment ? sec.alignment : 1;
                if (key % al != 0) {
                    char buf[32];
                    if (lk.link_info.extended)
                        std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(S.page),
                                      static_cast<unsigned>(S.address));
                    else
                        std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(S.address));
                    fatal(lk, 312, buf);
                }
                sec.start = key;
                first_placed = false;
            }
            // Takes along the sections that share the name. Absolute and DUMMY ones stay in w and
            // follow in the last loop, so they remain behind the relocatable ones in out.
            for (std::size_t i = static_cast<std::size_t>(f); i < w.size(); ++i) {
                LkSection& t = w[i];
                if (t.moved || !has_pieces(t) || lk_name(lk, t.name) != name) continue;
                if (static_cast<std::int32_t>(i) != f && (is_absolute(t) || is_dummy(t))) continue;
                t.start_flag = 0;
                t.moved = 1;
                out.push_back(t);
            }
        }
    }
    for (LkSection& t : w) {
        if (t.moved) continue;
        t.start_flag = 1;
        out.push_back(t);
    }
    for (LkSection& t : out) t.moved = 0;
    return out;
}

void range_check(LkRun& lk, std::uint32_t a, const LkSection& s) {
    if (lk.link_info.extended) {
        if (a >> 24) fatal(lk, 321);
    } else {
        std::uint32_t limit = lk_width_limit(lk);
        if (limit != 0 && a > limit) fatal(lk, 308, sname(lk, s));
    }
}

bool autopage(LkRun& lk) { return lk.opt.autopage == 1; }
bool width32(LkRun& lk) { return lk_width_limit(lk) == 0; }

// AUTOPAGE: an item that would end above its 64 KB page starts on the next.
void page_move(LkRun& lk, std::uint32_t& a, std::uint32_t size, const LkSection& s) {
    std::uint32_t offset = a & 0xFFFF;
    // Works with the last byte, so an item may fill the page to its end. At 0x1FFF0 a size of 0x10
    // ends at offset 0xFFFF and stays; a size of 0x20 gives 0x1000F and moves to 0x20000. From
    // page 0xFF the move gives 0x1000000, which range_check refuses.
    std::uint32_t end = size ? offset + size - 1 : offset;
    if (end > 0xFFFF) {
        a = (a & 0xFF0000) + 0x10000;
        range_check(lk, a, s);
    }
}

// The wrap check of a placement of `size` bytes at `a`.
void advance(LkRun& lk, std::uint32_t& a, std::uint32_t size, bool& overflow, const LkSection& s) {
    if (overflow) fatal(lk, 308, sname(lk, s));
    std::uint32_t sum = a + size;
    if (sum < a) {
        // A sum of exactly 0 fills the address space to its last byte, as 0xFFFFFFF0 plus 0x10
        // does. It is accepted for 32-bit addresses, and the flag then makes the next placement
        // fail.
        if (sum == 0 && width32(lk)) overflow = true;
        else fatal(lk, 308, sname(lk, s));
    }
    a = sum;
}

void absolute_extent(LkRun& lk, LkSection& s) {
    s.start = lk.pieces[s.first_piece].start;
    bool any = false;
    bool wrapped = false;
    std::uint32_t end = s.start;
    for (std::int32_t p = s.first_piece; p >= 0; p = lk.pieces[p].next_in_section) {
        const LkPiece& P = lk.pieces[p];
        if (P.size == 0) continue;
        std::uint32_t e = P.start + P.size - 1;
        // An end below the start means that the piece runs over the top of the address space. Such
        // an end ranks above those that did not wrap, and two wrapped ends compare by value.
        bool w = e < P.start;
        if (!any || (w && !wrapped) || (w == wrapped && e > end)) {
            end = e;
            wrapped = w;
        }
        any = true;
    }
    s.end = end;
    // A one-byte section also has its end equal to its start, so any is needed to tell it from one
    // whose pieces are empty. Gaps count: pieces at 0x100 of 0x10 bytes and at 0x200 of 8 bytes
    // give 0x108.
    s.size = (!any && end == s.start) ? 0 : end - s.start + 1;
}

void place_sections(LkRun& lk, Work& w) {
    for (LkSection& s : w) {
        // The pieces of such a section lie on one address and share the largest size: 4, 12 and 8
        // become 12 for each and for the section. This comes first because the placement below
        // reads s.size.
        if (!is_absolute(s) && lk_section_sharing(s) == 1 && has_pieces(s)) {
            std::uint32_t big = 0;
            for (std::int32_t p = s.first_piece; p >= 0; p = lk.pieces[p].next_in_section)
                big = std::max(big, lk.pieces[p].size);
            for (std::int32_t p = s.first_piece; p >= 0; p = lk.pieces[p].next_in_section) lk.pieces[p].size = big;
            s.size = big;
        }
    }
    std::uint32_t a = 0;
    bool overflow = false;
    std::size_t i = 0;
    const LkSection* last = nullptr;
    for (; i < w.size(); ++i) {
        LkSection& s = w[i];
        if (is_dummy(s) || is_absolute(s) || !has_pieces(s)) break;
        // A start other than 0, as a START sets it, restarts the running address there. With a
        // START at 0 the first section takes the other branch and still gets 0, because a has not
        // moved yet.
        if (s.start != 0) {
            a = s.start;
        } else {
            a = align_up(a, s.alignment);
            s.start = a;
        }
        range_check(lk, a, s);
        if (lk_section_sharing(s) == 1) {
            if (autopage(lk)) {
                page_move(lk, a, s.size, s);
                s.start = a;
            }
            for (std::int32_t p = s.first_piece; p >= 0; p = lk.pieces[p].next_in_section) lk.pieces[p].start = a;
            if (s.size != 0) {
                advance(lk, a, s.size, overflow, s);
                s.end = a - 1;
            } else {
                s.end = a;
            }
        } else {
            bool first = true;
            for (std::int32_t p = s.first_piece; p >= 0; p = lk.pieces[p].next_in_section) {
                LkPiece& P = lk.pieces[p];
                // An empty piece takes the running address as it stands, without alignment, and
                // does not move it.
                if (P.size == 0) {
                    P.start = a;
                    first = false;
                    continue;
                }
                if (overflow) fatal(lk, 308, sname(lk, s));
                a = align_up(a, lk.opt.align_section ? P.alignment : s.alignment);
                if (autopage(lk)) {
                    page_move(lk, a, P.size, s);
                    if (first) s.start = a;
                }
                P.start = a;
                advance(lk, a, P.size, overflow, s);
                first = false;
            }
            // Nothing was placed if a has not moved. Otherwise the size includes the gaps: from
            // 0x100 with alignment 4, pieces of 3 and 4 bytes lie at 0x100 and 0x104, a ends at
            // 0x108, and the section gets end 0x107 and size 8.
            if (a == s.start && !overflow) {
                s.end = s.start;
                s.size = 0;
            } else {
                s.end = a - 1;
                s.size = a - s.start;
            }
        }
        last = &s;
    }
    if (last) {
        // Steps back to the last byte used, as the loop checked the section starts. With a limit
        // of 0xFFFF a section may fill memory to the end, leaving a at 0x10000.
        if (a != 0) --a;
        range_check(lk, a, *last);
    }
    for (; i < w.size(); ++i) {
        LkSection& s = w[i];
        if (is_dummy(s) || !has_pieces(s)) break;
        if (is_absolute(s)) absolute_extent(lk, s);
    }
}

void assign_symbol_values(LkRun& lk) {
    for (std::int32_t in = 0; in < lk.inputs.count(); ++in) {
        for (std::int32_t u = lk.inputs[in].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk.units[u].state != 0) continue;
            const LkUnit& U = lk.units[u];
            for (std::int32_t k = 0; k < U.export_count; ++k) {
                std::int32_t c = lk.exports[U.first_export + k].symbol;
                if (c < 0) continue;
                std::int32_t e = lk_definition_entry(lk, c, u);
                // The flag is set below once the piece start has been added, so a definition met a
                // second time does not get it twice.
                if (lk.symbols[e].flags & LK_SYM_ABSOLUTE) continue;
                LkDefinition& D = lk.definitions[e];
                std::int32_t p = lk_unit_piece(lk, u, D.section);
                if (p < 0) continue;
                // A redirected piece hands its symbols to its target: both the address and the
                // section number stored in the definition change to that piece.
                if (lk.pieces[p].redirect >= 0) {
                    p = lk.pieces[p].redirect;
                    D.section = static_cast<std::uint16_t>(lk_piece_position(lk, u, p));
                }
                std::uint32_t value = D.value + lk.pieces[p].start;
                bool bad;
                if (lk.link_info.extended) bad = (value >> 24) != 0;
                else if (width32(lk)) bad = value < D.value;
                else bad = value > lk_width_limit(lk);
                if (bad) fatal(lk, 327, lk_shown_name(lk_name(lk, lk.symbols[e].name), U.cpp == 1));
                lk.symbols[e].abs_value = static_cast<std::int32_t>(value);
                lk.symbols[e].flags |= LK_SYM_ABSOLUTE;
            }
        }
    }
}

std::size_t placed_count(const Work& w) {
    std::size_t n = 0;
    while (n < w.size() && !is_dummy(w[n]) && has_pieces(w[n])) ++n;
    return n;
}

void check_overlaps(LkRun& lk, const Work& w) {
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        const LkSection& b = w[i + 1];
        if (is_dummy(b) || !has_pieces(b)) break;
        const LkSection& a = w[i];
        // end is the last byte used, so an end of 0x1FF next to a start of 0x200 is accepted.
        // Comparing neighbours needs the array in ascending start order.
        if (a.size && b.size && a.end >= b.start) lk_report(lk, 117);
    }
}

void check_memory_map(LkRun& lk, const Work& w) {
    std::size_t n = placed_count(w);
    for (std::size_t i = 0; i < n; ++i) {
        const LkSection& s = w[i];
        for (std::int32_t m = 0; m < lk.memory_areas.count(); ++m) {
            const LkMemoryArea& A = lk.memory_areas[m];
            // Relies on areas in ascending address order: the first one that starts beyond the
            // section ends the search.
            if (A.start > s.end) break;
            if (A.end < s.start) continue;
            if (A.type == 0xFFFF) {
                if (lk.opt.cpucheck) fatal(lk, 329);
                lk_report(lk, 115, sname(lk, s).c_str());
            } else if (A.end < s.end) {
                if (lk.opt.cpucheck) fatal(lk, 329);
                char a1[16], a2[16];
                std::snprintf(a1, sizeof a1, "%x", static_cast<unsigned>(A.end + 1));
                std::snprintf(a2, sizeof a2, "%x", static_cast<unsigned>(s.end));
                lk_report(lk, 114, sname(lk, s).c_str(), a1, a2);
            }
        }
    }
}

void check_page_boundaries(LkRun& lk, const Work& w) {
    std::size_t n = placed_count(w);
    for (std::size_t i = 0; i < n; ++i)
        if (((w[i].start >> 16) & 0xFF) != ((w[i].end >> 16) & 0xFF)) lk_report(lk, 110, sname(lk, w[i]).c_str());
}

// Writes the work array back as the section table and renumbers the
// references to sections (pieces, ROM links) through the index map.
void store(LkRun& lk, const Work& w) {
    // Old index to new index, read from input_index. The table is not resized, so w has to hold as
    // many sections as it does.
    std::vector<std::int32_t> map(w.size(), -1);
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i].input_index >= 0 && static_cast<std::size_t>(w[i].input_index) < map.size())
            map[static_cast<std::size_t>(w[i].input_index)] = static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < w.size(); ++i) {
        LkSection s = w[i];
        if (s.link >= 0) s.link = map[static_cast<std::size_t>(s.link)];
        lk.sections[static_cast<std::int32_t>(i)] = s;
    }
    for (std::int32_t p = 0; p < lk.pieces.count(); ++p)
        if (lk.pieces[p].section >= 0) lk.pieces[p].section = map[static_cast<std::size_t>(lk.pieces[p].section)];
    for (std::size_t i = 0; i < w.size(); ++i) lk.sections[static_cast<std::int32_t>(i)].input_index = static_cast<std::int32_t>(i);
    lk.state.index_map = map;
}

} // namespace

void lk_assign_addresses(LkRun& lk) {
    if (autopage(lk) && !lk.link_info.extended) fatal(lk, 319);
    if (lk.sections.count() == 0) {
        if (lk.starts.count() > 0) {
            Work empty;
            place_start_sections(lk, empty);
        }
        return;
    }
    // Keep each section's own index for the renumbering at the end.
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) lk.sections[s].input_index = s;
    Work w = order_sections(lk);
    if (lk.starts.count() > 0) w = place_start_sections(lk, w);
    place_sections(lk, w);
    store(lk, w);
    assign_symbol_values(lk);
    Work sorted;
    // Copies from the table and not from w, whose links and indexes date from before the first
    // store.
    for (std::int32_t s = 0; s < lk.sections.count(); ++s) sorted.push_back(lk.sections[s]);
    std::size_t n = placed_count(sorted);
    // Relocatable and absolute sections mix here by address, and equal starts keep their placement
    // order. DUMMY and empty sections stay at the end, where the checks stop.
    std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n),
                     [](const LkSection& a, const LkSection& b) { return a.start < b.start; });
    store(lk, sorted);
    check_overlaps(lk, sorted);
    if (lk.opt.cpu && lk.memory_areas.count() > 0) check_memory_map(lk, sorted);
    // With AUTOPAGE a section may go over several pages piece by piece, so crossing a page is not
    // reported then.
    if (lk.link_info.extended && !autopage(lk)) check_page_boundaries(lk, sorted);
}
