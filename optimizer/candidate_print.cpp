// The allocator's print of one register candidate: its number, register
// and kind, what it holds (a variable's name or a value), the node numbers
// it was formed from, its lives in node numbers and statement numbers, the
// candidates it clashes with and the one it was merged into. Candidates are
// named by their creation number so that traces compare between runs.
#include "optimizer/regalloc.h"

#include <algorithm>
#include <cstdio>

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

} // namespace opt
