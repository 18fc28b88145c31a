// The allocator's print of one register candidate: its number, register
// and kind, what it holds (a variable's name or a value), the node numbers
// it was formed from, its lives in node numbers and statement numbers, the
// candidates it clashes with and the one it was merged into. Candidates are
// named by their creation number so that traces compare between runs.
#include "optimizer/regalloc.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace opt {

namespace {

constexpr const char* kind_labels[] = {"CONST DATA", "WEB CHAIN", "MEMORY ALLOCATED", "DELETE(WEB)"};

// Continuation of a list line, under the first item of the line above.
constexpr const char* list_continuation = "\n|                 ";
constexpr const char* area_continuation = "\n|              ";

void print_areas(const char* title, std::vector<op_area> list) {
    std::sort(list.begin(), list.end(),
              [](const op_area& a, const op_area& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    std::printf("%s", title);
    int k = 0;
    for (const op_area& a : list) {
        if (k && k % 7 == 0) std::printf("%s", area_continuation);
        std::printf("{%3d,%3d}", static_cast<int>(a.start), static_cast<int>(a.end));
        ++k;
    }
    std::printf("}\n");
}

void print_chained(const std::vector<int>& nodes) {
    std::printf("| chained nodes = ");
    int k = 0;
    for (int n : nodes) {
        if (k && k % 14 == 0) std::printf("%s", list_continuation);
        std::printf(" %3d", n);
        ++k;
    }
    std::printf("\n");
}

} // namespace

void op_web_print(const op_run& run, int lregno, const op_web& w, const char* title) {
    if (title) std::printf("\"%s\"\n", title);
    std::printf("| (0x%08x)lregno=%d,  pregno=%d,  set=%s\n", static_cast<unsigned>(w.number), lregno, w.pregno,
                kind_labels[w.kind & 3]);
    if (w.kind != WEB_VALUE) {
        const char* name = "";
        if (w.symbol > 0 && static_cast<std::size_t>(w.symbol) < run.syms.size())
            name = run.syms[static_cast<std::size_t>(w.symbol)].name.c_str();
        std::printf("| symno=%d,  leafno=%d, name=\"%s\"\n", w.symbol, w.leaf, name);
    }
    std::printf("| priori=%d,  profit=%d\n", w.priority, w.profit);
    if (w.kind == WEB_VALUE)
        std::printf("| contents=%s,  value=%d\n", w.content == CONTENT_ADDRESS ? "ADDRESS CONST" : "NUMBER CONST",
                    static_cast<int>(w.value));
    print_chained(w.chained);
    print_areas("| life area = {", w.life);
    print_areas("| exp area =  {", w.exp);
    std::printf("| clashed lregs = ");
    int k = 0;
    for (const op_web* c : w.clashes) {
        if (k && k % 6 == 0) std::printf("%s", list_continuation);
        std::printf(" %08x", static_cast<unsigned>(c->number));
        ++k;
    }
    std::printf("\n");
    // A candidate others were merged into binds to itself; one that took
    // part in no merge binds to nothing.
    const op_web* bind = w.bind ? w.bind : (w.merged.empty() ? nullptr : &w);
    std::printf("| bind at 0x%08x\n", static_cast<unsigned>(bind ? bind->number : 0));
}

void op_web_chain_print(const char* title, const std::vector<op_chain_record>& chain) {
    std::printf("\n  [ web chain print \"%s\" ]\n\n", title);
    unsigned record = 0;
    for (const op_chain_record& r : chain) {
        ++record;
        std::printf("+ CUR=0x%08x, blk=0x%08x ( %d ) , il=0x%08x ( %d )\n", record, static_cast<unsigned>(r.block), r.block,
                    static_cast<unsigned>(r.node), r.node);
    }
}

void op_lifehash_print(const op_ra_state& st) {
    std::printf("\nlifehash --------------------------------------\n\n");
    // Stretches by start number, each start's stretches in the order they
    // were first met, each with its users in creation order.
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::vector<const op_web*>>>> slots;
    for (const auto& w : st.webs)
        for (const op_area& a : w->life) {
            auto& chain = slots[a.start];
            auto at = std::find_if(chain.begin(), chain.end(), [&](const auto& r) { return r.first == a.end; });
            if (at == chain.end()) at = chain.insert(chain.end(), {a.end, {}});
            if (std::find(at->second.begin(), at->second.end(), w.get()) == at->second.end()) at->second.push_back(w.get());
        }
    for (const auto& [start, chain] : slots)
        for (const auto& [end, users] : chain) {
            std::printf("    lifetbl{%u, %u}\n", static_cast<unsigned>(start), static_cast<unsigned>(end));
            for (const op_web* u : users)
                std::printf("        used lreg 0x%08x( %d )\n", static_cast<unsigned>(u->number), u->lregno);
        }
}

} // namespace opt
