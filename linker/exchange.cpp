// EXCHANGE: units of a replacement file take the place of the units of the
// same name in the ordinary inputs.
#include "linker/run.h"
#include "linker/link_pass.h"
#include "linker/session.h"

#include <string>
#include <vector>

// Finds the unit that a replacement is to displace. It walks the chains of the ordinary inputs in
// order and returns the first unit in state 0 with this name, or -1. Exchange inputs are skipped,
// or a replacement would find itself.
std::int32_t lk_find_unit_by_name(LkRun& lk, std::string_view name) {
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        if (lk.inputs[i].exchange) continue;
        for (std::int32_t u = lk.inputs[i].first_unit; u >= 0; u = lk.units[u].next)
            if (lk.units[u].state == 0 && lk_name(lk, lk.units[u].name) == name) return u;
    }
    return -1;
}

namespace {

// The row stays in the unit table, so indexes held elsewhere keep their meaning. The chain is not
// touched; that is up to the caller.
void drop_unit(LkRun& lk, std::int32_t u) {
    lk.units[u].state = -1;
    lk_remove_unit_symbols(lk, u);
}

// Takes unit u out of input x's chain.
void unchain(LkRun& lk, std::int32_t x, std::int32_t u) {
    std::int32_t prev = -1;
    for (std::int32_t v = lk.inputs[x].first_unit; v >= 0; v = lk.units[v].next) {
        if (v == u) {
            if (prev < 0) lk.inputs[x].first_unit = lk.units[v].next;
            else lk.units[prev].next = lk.units[v].next;
            // Clearing the link means a loop over the chain cannot go on from u after this call.
            lk.units[u].next = -1;
            return;
        }
        prev = v;
    }
}

// Puts unit n in the place of unit old in old's input chain.
void replace_in_chain(LkRun& lk, std::int32_t old, std::int32_t n) {
    // n must be out of its own chain already, as its link is overwritten. Example: a, old, c
    // becomes a, n, c, so the order of units is kept.
    for (std::int32_t i = 0; i < lk.inputs.count(); ++i) {
        if (lk.inputs[i].first_unit == old) {
            lk.inputs[i].first_unit = n;
            lk.units[n].next = lk.units[old].next;
            return;
        }
        for (std::int32_t v = lk.inputs[i].first_unit; v >= 0; v = lk.units[v].next) {
            if (lk.units[v].next == old) {
                lk.units[v].next = n;
                lk.units[n].next = lk.units[old].next;
                return;
            }
        }
    }
}

} // namespace

void lk_exchange_units(LkRun& lk) {
    for (std::int32_t r = 0; r < lk.exchanges.count(); ++r) {
        const LkExchange X = lk.exchanges[r];
        if (X.input < 0) continue;
        std::vector<std::int32_t> units;
        // A negative count or first, as handle_exchange stores for a request without module names,
        // means all units of the file.
        if (X.count < 0 || X.first < 0) {
            // The units are copied to a list first because unchain cuts the links this loop
            // follows.
            for (std::int32_t u = lk.inputs[X.input].first_unit; u >= 0; u = lk.units[u].next) units.push_back(u);
        } else {
            for (std::int32_t k = 0; k < X.count; ++k) {
                std::int32_t u = lk.exchange_modules[X.first + k].unit;
                if (u >= 0) units.push_back(u);
            }
        }
        std::string file = lk_text(lk, X.file);
        for (std::int32_t u : units) {
            if (lk.units[u].state != 0) continue;
            std::string name(lk_name(lk, lk.units[u].name));
            std::int32_t old = lk_find_unit_by_name(lk, name);
            // With nothing to replace, the new unit is reported and discarded rather than added to
            // the link.
            if (old < 0) {
                lk_report(lk, LK_INFO_CANNOT_REPLACED, name.c_str());
                unchain(lk, X.input, u);
                drop_unit(lk, u);
                continue;
            }
            unchain(lk, X.input, u);
            replace_in_chain(lk, old, u);
            drop_unit(lk, old);
            lk_report(lk, LK_INFO_REPLACED, name.c_str(), name.c_str(), file.c_str());
        }
        // Units not moved to an ordinary input must not take part in the link, so they are dropped
        // before the chain is emptied.
        for (std::int32_t u = lk.inputs[X.input].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk.units[u].state == 0) drop_unit(lk, u);
        }
        lk.inputs[X.input].first_unit = -1;
    }
}
