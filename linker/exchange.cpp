// EXCHANGE: units of a replacement file take the place of the units of the
// same name in the ordinary inputs.
#include "linker/link_pass.h"
#include "linker/session.h"

#include <string>
#include <vector>

std::int32_t lk_find_unit_by_name(std::string_view name) {
    for (std::int32_t i = 0; i < lk_inputs.count(); ++i) {
        if (lk_inputs[i].exchange) continue;
        for (std::int32_t u = lk_inputs[i].first_unit; u >= 0; u = lk_units[u].next)
            if (lk_units[u].state == 0 && lk_name(lk_units[u].name) == name) return u;
    }
    return -1;
}

namespace {

void drop_unit(std::int32_t u) {
    lk_units[u].state = -1;
    lk_remove_unit_symbols(u);
}

// Takes unit u out of input x's chain.
void unchain(std::int32_t x, std::int32_t u) {
    std::int32_t prev = -1;
    for (std::int32_t v = lk_inputs[x].first_unit; v >= 0; v = lk_units[v].next) {
        if (v == u) {
            if (prev < 0) lk_inputs[x].first_unit = lk_units[v].next;
            else lk_units[prev].next = lk_units[v].next;
            lk_units[u].next = -1;
            return;
        }
        prev = v;
    }
}

// Puts unit n in the place of unit old in old's input chain.
void replace_in_chain(std::int32_t old, std::int32_t n) {
    for (std::int32_t i = 0; i < lk_inputs.count(); ++i) {
        if (lk_inputs[i].first_unit == old) {
            lk_inputs[i].first_unit = n;
            lk_units[n].next = lk_units[old].next;
            return;
        }
        for (std::int32_t v = lk_inputs[i].first_unit; v >= 0; v = lk_units[v].next) {
            if (lk_units[v].next == old) {
                lk_units[v].next = n;
                lk_units[n].next = lk_units[old].next;
                return;
            }
        }
    }
}

} // namespace

void lk_exchange_units() {
    for (std::int32_t r = 0; r < lk_exchanges.count(); ++r) {
        const LkExchange X = lk_exchanges[r];
        if (X.input < 0) continue;
        std::vector<std::int32_t> units;
        if (X.count < 0 || X.first < 0) {
            for (std::int32_t u = lk_inputs[X.input].first_unit; u >= 0; u = lk_units[u].next) units.push_back(u);
        } else {
            for (std::int32_t k = 0; k < X.count; ++k) {
                std::int32_t u = lk_exchange_modules[X.first + k].unit;
                if (u >= 0) units.push_back(u);
            }
        }
        std::string file = lk_text(X.file);
        for (std::int32_t u : units) {
            if (lk_units[u].state != 0) continue;
            std::string name(lk_name(lk_units[u].name));
            std::int32_t old = lk_find_unit_by_name(name);
            if (old < 0) {
                lk_report(LK_INFO_CANNOT_REPLACED, name.c_str());
                unchain(X.input, u);
                drop_unit(u);
                continue;
            }
            unchain(X.input, u);
            replace_in_chain(old, u);
            drop_unit(old);
            lk_report(LK_INFO_REPLACED, name.c_str(), name.c_str(), file.c_str());
        }
        for (std::int32_t u = lk_inputs[X.input].first_unit; u >= 0; u = lk_units[u].next) {
            if (lk_units[u].state == 0) drop_unit(u);
        }
        lk_inputs[X.input].first_unit = -1;
    }
}
