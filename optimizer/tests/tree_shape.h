// Helpers of the optimizer's tests on real files: the records of one
// function in a tree file as one line of tokens, and a run of qzopt in this
// process with a hook into its optimised functions.
#pragma once

#include "optimizer/optimizer.h"
#include "tests/harness/fixture_o.h"
#include "tests/harness/ilf_reader.h"
#include "tests/harness/sym_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace opttest {

using qztest::Bytes;

// The body of function `fun` in the tree section, one token a record:
// "RETURN/14 SL/14 ID:x CONST/10=0005" (types and values in hex; the body's
// own BLOCK and E_BLOCK left out).
inline std::string shape(const Bytes& trees, const Bytes& syms, const std::string& fun, ilfread::Form form = ilfread::ILM) {
    std::vector<symr::Sym> all;
    EXPECT_TRUE(symr::decode(syms, all));
    std::map<std::uint32_t, std::string> names;
    for (const symr::Sym& s : all) names[s.number] = s.name;
    const symr::Sym* f = symr::named(all, fun);
    if (!f) return "no function " + fun;
    std::vector<ilfread::Node> v;
    EXPECT_TRUE(ilfread::decode(trees, v, form));
    std::vector<ilfread::Node> body = fixo::function_records(v, f->number);
    std::string out;
    for (std::size_t i = 2; i + 1 < body.size(); ++i) {
        const ilfread::Node& n = body[i];
        std::string t = opt::op_node_name(n.code);
        char buf[40];
        switch (ilfread::group(n.code)) {
        case ilfread::NUMBER:
            if (names.count(n.number)) {
                t += ":" + names[n.number];
            } else {
                std::snprintf(buf, sizeof buf, ":#%04x", unsigned(n.number));
                t += buf;
            }
            break;
        case ilfread::RET: case ilfread::OPER: case ilfread::CALL: case ilfread::QUAL: case ilfread::BQUAL:
        case ilfread::INCR:
            std::snprintf(buf, sizeof buf, "/%02x", n.type);
            t += buf;
            if (n.code == 53) {
                std::snprintf(buf, sizeof buf, "+%u.%u.%u", n.number, unsigned(n.value >> 8), unsigned(n.value & 0xFF));
                t += buf;
            }
            break;
        case ilfread::CONST:
            if (n.type <= 0x17) std::snprintf(buf, sizeof buf, "/%02x=%04x", n.type, unsigned(n.value));
            else if (n.type >= 0x30 && n.type <= 0x3F)
                std::snprintf(buf, sizeof buf, "/%02x=%016llx", n.type, static_cast<unsigned long long>(n.value));
            else std::snprintf(buf, sizeof buf, "/%02x=%08x", n.type, unsigned(n.value));
            t += buf;
            break;
        default: break;
        }
        if (!out.empty()) out += " ";
        out += t;
    }
    return out;
}

// qzopt on the fixture's t.ilc in this process, the hook called once per
// optimised or inline-only function.
inline qztest::RunResult run_with_hook(fixo::Fixture& f, void (*hook)(opt::op_run&)) {
    static void (*current)(opt::op_run&) = nullptr;
    current = hook;
    return qztest::run_here(
        f.dir.path(), {"qzopt", "-v", "BS1.0E", "t.ilc"},
        [](int argc, char** argv) { return opt::op_main_hooked(argc, argv, current); }, opt::op_reset_state);
}

} // namespace opttest
