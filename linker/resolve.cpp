// Symbol resolution: library search, DEFINE requests, duplicate and
// undefined symbol reports, and the withdrawal of a unit's symbols.
#include "linker/run.h"
#include "linker/cxx_names.h"
#include "linker/link_pass.h"
#include "linker/session.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string name_of(LkRun& lk, std::int32_t off) { return std::string(lk_name(lk, off)); }

// Only the value 1 turns this mode on. It narrows the library search, the DEFINE handling and the
// undefined report to symbols flagged LK_SYM_USED, so mark_used_imports has to run before any of
// those read the flag.
bool exclude_on(LkRun& lk) { return lk.opt.exclude == 1; }

// Calls f(unit) for every live unit, inputs in order, each input's chain in order.
template <class F>
void for_live_units(LkRun& lk, F f) {
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk.units[u].state == 0) f(u);
        }
    }
}

// For each name in the symbol index of a library searched, the libraries
// whose index holds it, in search order: only they can answer a lookup.
using LibraryIndex = std::unordered_map<std::string, std::vector<std::int32_t>>;

// List 0 is walked before list 1 and list 1 before list 2, each along its next chain. That walk
// fixes the order of the library numbers stored under a name, and so which library wins when
// several hold it.
LibraryIndex index_libraries(LkRun& lk) {
    LibraryIndex index;
    for (int list = 0; list < 3; ++list) {
        for (std::int32_t lib = lk.library_list_heads[list]; lib >= 0; lib = lk.libraries[lib].next) {
            const LkLibrary& L = lk.libraries[lib];
            if (L.first_symbol < 0 || L.symbol_count <= 0) continue;
            for (std::int32_t k = 0; k < L.symbol_count; ++k) {
                auto& libs = index[std::string(lk_name(lk, lk.library_symbols[L.first_symbol + k].name))];
                // A library's entries are handled in one unbroken run, so comparing with the last
                // number is enough to keep a name that occurs twice in one index from listing the
                // library twice.
                if (libs.empty() || libs.back() != lib) libs.push_back(lib);
            }
        }
    }
    return index;
}

// Index of a library symbol-index entry for a name, -1 when no library has
// it: the first library in search order whose sorted index has it.
std::int32_t library_lookup(LkRun& lk, const LibraryIndex& index, std::string_view name) {
    auto named = index.find(std::string(name));
    if (named == index.end()) return -1;
    for (std::int32_t lib : named->second) {
        const LkLibrary& L = lk.libraries[lib];
        // The bounds are relative to this library's part of library_symbols. With 5 entries the
        // first probe is 2, then 0 or 3. The entries must be sorted in the order
        // string_view::compare uses, otherwise a name that is present can be missed and the search
        // moves on to the next library.
        std::int32_t lo = 0, hi = L.symbol_count - 1;
        while (lo <= hi) {
            std::int32_t mid = lo + (hi - lo) / 2;
            std::string_view have = lk_name(lk, lk.library_symbols[L.first_symbol + mid].name);
            int c = name.compare(have);
            if (c == 0) return L.first_symbol + mid;
            if (c > 0) lo = mid + 1;
            else hi = mid - 1;
        }
    }
    return -1;
}

// Queues the symbols that are referenced, still undefined and not given up. Skipping the given-up
// ones is what lets the loop in lk_resolve_symbols end although some names stay unresolved.
void collect_undefined(LkRun& lk) {
    for (std::int32_t s = 0; s < lk.symbols.count(); ++s) {
        std::uint16_t f = lk.symbols[s].flags;
        if (!(f & LK_SYM_REFERENCED) || (f & LK_SYM_DEFINED) || (f & LK_SYM_GIVEN_UP)) continue;
        if (exclude_on(lk) && !(f & LK_SYM_USED)) continue;
        lk_add_to_symbol_list(lk, s);
    }
}

// Rebuilds LK_SYM_USED from nothing for the undefined symbols: the flag is first cleared, then set
// again where a live unit has an import marked used. Defined symbols keep whatever flag they had.
void mark_used_imports(LkRun& lk) {
    for (std::int32_t s = 0; s < lk.symbols.count(); ++s) {
        LkSymbol& sym = lk.symbols[s];
        if ((sym.flags & LK_SYM_REFERENCED) && !(sym.flags & LK_SYM_DEFINED)) sym.flags &= ~LK_SYM_USED;
    }
    for_live_units(lk, [&lk](std::int32_t u) {
        const LkUnit& U = lk.units[u];
        for (std::int32_t k = 0; k < U.import_count; ++k) {
            const LkReference& r = lk.references[U.first_import + k];
            if (r.used && r.symbol >= 0) {
                LkSymbol& sym = lk.symbols[r.symbol];
                if ((sym.flags & LK_SYM_REFERENCED) && !(sym.flags & LK_SYM_DEFINED)) sym.flags |= LK_SYM_USED;
            }
        }
    });
}

// Turns each queued name into either a module marked as needed or a symbol marked as given up,
// then empties the queue. Two names found in the same module simply mark it twice.
void mark_library_modules(LkRun& lk, const LibraryIndex& index) {
    for (std::int32_t e = lk.search_list_head; e >= 0; e = lk.search_list[e].next) {
        std::int32_t s = lk.search_list[e].symbol;
        std::int32_t hit = library_lookup(lk, index, lk_name(lk, lk.symbols[s].name));
        if (hit < 0) {
            lk.symbols[s].flags |= LK_SYM_GIVEN_UP;
            continue;
        }
        LkLibraryModule& m = lk.library_modules[lk.library_symbols[hit].module];
        // The module has been read already and the symbol is still undefined, so asking for it
        // again would bring nothing new and the search would go round forever.
        if (m.state == LK_MODULE_READ) lk.symbols[s].flags |= LK_SYM_GIVEN_UP;
        else m.state = LK_MODULE_NEEDED;
    }
    // The head must be reset along with the entries, since lk_resolve_symbols tests it to decide
    // on another round.
    lk.search_list.alloc(-lk.search_list.count());
    lk.search_list_head = -1;
    lk.search_list_tail = -1;
}

// 36 when a value check failed (reported), else 0.
int apply_defines(LkRun& lk) {
    // One slot per DEFINE, with -1 meaning no target symbol. Only the symbol form with a defined
    // target fills its slot.
    lk.state.define_target.assign(static_cast<std::size_t>(lk.defines.count()), -1);
    for (std::int32_t d = 0; d < lk.defines.count(); ++d) {
        LkDefine& D = lk.defines[d];
        std::int32_t s = lk_find_symbol(lk, lk_name(lk, D.symbol));
        D.result = s;
        bool referenced = s >= 0 && (lk.symbols[s].flags & LK_SYM_REFERENCED);
        // This comes before the value check, so an out-of-range address for an unused symbol is
        // neither reported nor fatal.
        if (referenced && exclude_on(lk) && !(lk.symbols[s].flags & LK_SYM_USED)) {
            D.mark = LK_DEF_UNUSED;
            continue;
        }
        if (D.form == LK_DEF_SYMBOL) {
            std::int32_t t = lk_find_symbol(lk, lk_name(lk, D.value_symbol));
            // The target needs a real definition; a name that only another DEFINE supplies carries
            // LK_SYM_BY_DEFINE and does not count.
            if (t < 0 || !(lk.symbols[t].flags & LK_SYM_DEFINED)) {
                D.mark = LK_DEF_NO_TARGET;
                continue;
            }
            lk.state.define_target[static_cast<std::size_t>(d)] = t;
        } else {
            // The value is checked even when nobody references the symbol. Without extended mode a
            // page address gives 322, and a width limit of 0 switches the limit test off. In
            // extended mode 0xFFFF passes and 0x10000 gives 309.
            int fail = 0;
            if (!lk.link_info.extended) {
                if (D.form == LK_DEF_PAGE_ADDRESS) fail = 322;
                else if (lk_width_limit(lk) != 0 && D.address > lk_width_limit(lk)) fail = 309;
            } else if (D.address > 0xFFFF) {
                fail = 309;
            }
            if (fail) {
                lk_report(lk, fail);
                std::string shown = lk_shown_name(lk_name(lk, D.symbol), D.cpp == 1);
                lk_report(lk, LK_INFO_CANNOT_DEFINED, shown.c_str());
                return 36;
            }
        }
        if (referenced) {
            LkSymbol& sym = lk.symbols[s];
            // The first DEFINE for a name wins. A second one finds LK_SYM_BY_DEFINE set and ends
            // as LK_DEF_NOTHING, while a symbol that a unit defines keeps that definition and
            // yields message 106.
            if (!(sym.flags & (LK_SYM_DEFINED | LK_SYM_BY_DEFINE))) {
                sym.flags |= LK_SYM_BY_DEFINE;
                D.mark = LK_DEF_APPLIED;
            } else if (sym.flags & LK_SYM_DEFINED) {
                std::string shown = lk_shown_name(lk_name(lk, D.symbol), D.cpp == 1);
                lk_report(lk, 106, shown.c_str());
                D.mark = LK_DEF_REDEFINED;
            } else {
                D.mark = LK_DEF_NOTHING;
            }
        } else {
            D.mark = LK_DEF_NOTHING;
        }
    }
    return 0;
}

} // namespace

// Entries with neither flag are passed over. lk_withdraw_definitions leaves such an entry at the
// front of a chain when it promotes the next definition, and the lookup then reaches the promoted
// one.
std::int32_t lk_find_symbol(LkRun& lk, std::string_view name) {
    std::int32_t s = lk_hashed_symbol(lk, name);
    for (std::int32_t e = s; e >= 0; e = lk.symbols[e].next_definition) {
        if (lk.symbols[e].flags & (LK_SYM_DEFINED | LK_SYM_REFERENCED)) return e;
    }
    return -1;
}

// Searches in rounds, because members added from a library can bring undefined references of their
// own. DEFINE requests come last, so a definition found in a library takes precedence over them.
void lk_resolve_symbols(LkRun& lk) {
    bool opened = false;
    LibraryIndex index;
    if (exclude_on(lk)) mark_used_imports(lk);
    collect_undefined(lk);
    while (lk.search_list_head >= 0 && lk.opt.library != 2) {
        // Libraries are opened and indexed once, and only if something is undefined.
        if (!opened) {
            if (lk_library_paths(lk) != 0) lk_abort(lk);
            index = index_libraries(lk);
            opened = true;
        }
        mark_library_modules(lk, index);
        lk_add_library_members(lk);
        if (exclude_on(lk)) mark_used_imports(lk);
        collect_undefined(lk);
    }
    // Without a library search the work list is not needed.
    if (lk.search_list_head >= 0) {
        lk.search_list.alloc(-lk.search_list.count());
        lk.search_list_head = -1;
        lk.search_list_tail = -1;
    }
    if (lk.defines.count() > 0 && apply_defines(lk) == 36) lk_abort(lk);
}

// Relies on the marks set by apply_defines, so it belongs after lk_resolve_symbols. Redefined
// symbols are left out because they already got message 106.
void lk_report_defines(LkRun& lk) {
    for (std::int32_t d = 0; d < lk.defines.count(); ++d) {
        const LkDefine& D = lk.defines[d];
        if (D.mark != LK_DEF_NOTHING && D.mark != LK_DEF_NO_TARGET) continue;
        std::string shown = lk_shown_name(lk_name(lk, D.symbol), D.cpp == 1);
        lk_report(lk, LK_INFO_CANNOT_DEFINED, shown.c_str());
    }
}

void lk_check_duplicates(LkRun& lk) {
    if (lk.symbols.count() == 0) return;
    for_live_units(lk, [&lk](std::int32_t u) {
        const LkUnit& U = lk.units[u];
        for (std::int32_t k = 0; k < U.export_count; ++k) {
            std::int32_t c = lk.exports[U.first_export + k].symbol;
            if (c < 0) continue;
            LkSymbol& sym = lk.symbols[c];
            if (!(sym.flags & LK_SYM_DEFINED) || sym.next_definition < 0) continue;
            // The first export of a multiply defined name only sets the flag, and each later one
            // is reported: three units defining it give two messages. The flag is not cleared
            // here, so a second run would report the first export as well.
            if (sym.flags & LK_SYM_SEEN) {
                std::string shown = lk_shown_name(lk_name(lk, sym.name), U.cpp == 1);
                lk_report(lk, 104, shown.c_str());
            } else {
                sym.flags |= LK_SYM_SEEN;
            }
        }
    });
}

// Reports per import, not per symbol: a name missing in three units gives three messages, each
// with its unit.
void lk_report_undefined(LkRun& lk) {
    if (lk.symbols.count() == 0) return;
    for_live_units(lk, [&lk](std::int32_t u) {
        const LkUnit& U = lk.units[u];
        for (std::int32_t k = 0; k < U.import_count; ++k) {
            std::int32_t s = lk.references[U.first_import + k].symbol;
            if (s < 0) continue;
            const LkSymbol& sym = lk.symbols[s];
            if (sym.flags & (LK_SYM_DEFINED | LK_SYM_BY_DEFINE)) continue;
            // The flag belongs to the symbol, so a unit whose own import is unused is still named
            // when another live unit uses the symbol.
            if (exclude_on(lk) && !(sym.flags & LK_SYM_USED)) continue;
            std::string unit = name_of(lk, U.name);
            std::string shown = lk_shown_name(lk_name(lk, sym.name), U.cpp == 1);
            lk_report(lk, 105, unit.c_str(), shown.c_str());
            lk.state.undefined_found = true;
        }
    });
}

// If the unit owns the head of a definition chain, the next definition is promoted and takes over
// the head's role; if it owns a later entry, only that entry is unlinked.
void lk_withdraw_definitions(LkRun& lk, std::int32_t u) {
    const LkUnit& U = lk.units[u];
    for (std::int32_t k = 0; k < U.export_count; ++k) {
        std::int32_t c = lk.exports[U.first_export + k].symbol;
        if (c < 0) continue;
        if (lk.symbols[c].unit == u) {
            lk.symbols[c].flags &= static_cast<std::uint16_t>(~(LK_SYM_DEFINED | LK_SYM_ABSOLUTE));
            std::int32_t e = lk.symbols[c].next_definition;
            // No other definition exists, so the symbol stays in place as undefined, with its
            // references intact.
            if (e < 0) continue;
            lk.symbols[e].flags |= LK_SYM_DEFINED;
            lk.symbols[e].name = lk.symbols[c].name;
            if (lk.symbols[c].flags & LK_SYM_REFERENCED) {
                lk.symbols[c].flags &= static_cast<std::uint16_t>(~LK_SYM_REFERENCED);
                lk.symbols[e].flags |= LK_SYM_REFERENCED;
                lk.symbols[e].import_flags = lk.symbols[c].import_flags;
            }
            // Live units still hold the old index. With head 4 and next definition 9, every 4 in
            // their exports and imports becomes 9; otherwise they would point at an entry that is
            // no longer defined.
            for (std::int32_t v = 0; v < lk.units.count(); ++v) {
                if (lk.units[v].state != 0) continue;
                const LkUnit& V = lk.units[v];
                for (std::int32_t j = 0; j < V.export_count; ++j)
                    if (lk.exports[V.first_export + j].symbol == c) lk.exports[V.first_export + j].symbol = e;
                for (std::int32_t j = 0; j < V.import_count; ++j)
                    if (lk.references[V.first_import + j].symbol == c) lk.references[V.first_import + j].symbol = e;
            }
        } else {
            // A later duplicate: unlink this unit's entry from the chain.
            std::int32_t prev = c;
            // For a chain 4, 9, 12 where the unit owns 9, entry 4 is linked to 12. The head stays
            // defined, so no index in other units has to change.
            for (std::int32_t e = lk.symbols[c].next_definition; e >= 0; e = lk.symbols[e].next_definition) {
                if (lk.symbols[e].unit == u) {
                    lk.symbols[prev].next_definition = lk.symbols[e].next_definition;
                    break;
                }
                prev = e;
            }
        }
    }
}

// Drops LK_SYM_REFERENCED from a symbol once no live unit imports it. The scan covers all units in
// state 0, so the withdrawn unit must already have left that state or its own imports would keep
// the flag set.
void lk_withdraw_references(LkRun& lk, std::int32_t u) {
    const LkUnit& U = lk.units[u];
    for (std::int32_t k = 0; k < U.import_count; ++k) {
        std::int32_t s = lk.references[U.first_import + k].symbol;
        if (s < 0) continue;
        bool still = false;
        for (std::int32_t v = 0; v < lk.units.count() && !still; ++v) {
            if (lk.units[v].state != 0) continue;
            const LkUnit& V = lk.units[v];
            for (std::int32_t j = 0; j < V.import_count; ++j) {
                if (lk.references[V.first_import + j].symbol == s) {
                    still = true;
                    break;
                }
            }
        }
        if (!still) lk.symbols[s].flags &= static_cast<std::uint16_t>(~LK_SYM_REFERENCED);
    }
}

void lk_remove_unit_symbols(LkRun& lk, std::int32_t unit) {
    lk_withdraw_definitions(lk, unit);
    lk_withdraw_references(lk, unit);
}
