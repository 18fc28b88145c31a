// The differential check of the optimizer: every function of the C corpus
// and of a fixed list of generated programs, compiled at CPU codes 1 and 3
// under each option set, is evaluated from the front end's ".ILF" and from
// the optimizer's ".ILM" of the same compilation with every input row; the
// returned value, the final bytes of the globals and the ordered volatile
// accesses must agree. A function the evaluator cannot run from ".ILF"
// (floating types, calls out of the unit) is skipped.
#include "tests/harness/fixture_o.h"
#include "tests/harness/ra_checker.h"
#include "tests/ileval/c_generator.h"
#include "tests/ileval/ileval.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

namespace {

struct OptionSet {
    const char* name;
    const char* opt_word;
    std::vector<std::string> options;
};

const std::vector<OptionSet> option_sets = {
    {"OPTIMIZE=0", "", {"-OPTIMIZE=0"}},
    {"default", "", {}},
    {"SPEED", "", {"-SPEED"}},
    {"MUL rule off", "8", {}},
    {"allocation off", "4000000", {}},
};

struct Program {
    std::string name;
    std::string source;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The rows a function is run with: the generator's, cut to its parameters.
const std::vector<std::vector<std::int32_t>>& rows() { return cgen::input_rows(); }

std::string row_text(const std::vector<std::int32_t>& row) {
    std::string s = "(";
    for (std::size_t i = 0; i < row.size(); ++i) s += (i ? ", " : "") + std::to_string(row[i]);
    return s + ")";
}

std::string cpu_option(int cpu) { return cpu == 1 ? "-CPU=V10" : "-CPU=V20XA"; }

// One compilation of a program under one option set: the differences
// between the two files, one line each; `ran` counts the evaluated pairs.
std::vector<std::string> differences(const Program& p, int cpu, const std::string& opt_word,
                                     const std::vector<std::string>& options, int* ran = nullptr) {
    std::vector<std::string> out;
    fixo::Fixture f;
    for (const auto& [name, text] : p.headers) f.dir.write(name, text);
    std::vector<std::string> all = options;
    all.push_back(cpu_option(cpu));
    f.compile(p.source, opt_word, all);
    qztest::RunResult fr = f.front();
    if (fr.exit_code > 3) return {"qzfront: " + fr.out};
    qztest::RunResult op = f.opt();
    if (op.exit_code != 1 && op.exit_code != 3) return {"qzopt exit " + std::to_string(op.exit_code) + ": " + op.out};
    std::string allocation = rachk::check(f.ilm_section(0), f.ilm_section(6), false);
    if (!allocation.empty()) return {"allocation section: " + allocation};
    // The front end's trees are the same under most option sets: their
    // outcomes are kept by content.
    static std::map<std::pair<qztest::Bytes, std::string>, ileval::Outcome> known;
    qztest::Bytes ilf = f.ilf();
    ileval::Unit before = ileval::load(ilf, ilfread::ILF);
    ileval::Unit after = ileval::load(f.ilm(), ilfread::ILM);
    if (!before.error.empty() || !after.error.empty()) return {"load: " + before.error + after.error};
    for (const std::string& fun : ileval::function_names(before)) {
        for (const std::vector<std::int32_t>& row : rows()) {
            auto key = std::make_pair(ilf, fun + row_text(row) + std::to_string(cpu));
            auto hit = known.find(key);
            if (hit == known.end()) hit = known.emplace(key, ileval::run(before, fun, row, cpu)).first;
            const ileval::Outcome& a = hit->second;
            if (!a.ok) break;   // not evaluable from the front end's trees
            if (ran) ++*ran;
            ileval::Outcome b = ileval::run(after, fun, row, cpu);
            std::string where = "function " + fun + " row " + row_text(row) + ": ";
            if (!b.ok) out.push_back(where + "optimised trees stop: " + b.error);
            else if (a.value != b.value)
                out.push_back(where + "value " + std::to_string(a.value) + " became " + std::to_string(b.value));
            else if (a.globals != b.globals) out.push_back(where + "globals differ");
            else if (a.volatiles != b.volatiles) out.push_back(where + "volatile accesses differ");
        }
    }
    return out;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Program> programs() {
    std::vector<Program> v;
    std::filesystem::path corpus = std::filesystem::path(QZ_SOURCE_DIR) / "front/tests/corpus";
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::filesystem::path> units;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        if (e.path().extension() == ".h") headers.push_back({e.path().filename().string(), read_text(e.path())});
        if (e.path().extension() == ".c") units.push_back(e.path());
    }
    std::sort(units.begin(), units.end());
    for (const auto& u : units) v.push_back({u.stem().string(), read_text(u), headers});
    // Calls of inline functions in every place a call can stand.
    v.push_back({"inline_shapes",
                 "int g; volatile int vv; int arr[4];\n"
                 "#pragma inline(sq)\nint sq(int v) { int r; r = v * v; return r; }\n"
                 "#pragma inline(twice)\nint twice(int v) { if (v > 50) return 100; return v + v; }\n"
                 "#pragma inline(note)\nvoid note(int v) { vv = v; if (v) return; g++; }\n"
                 "#pragma inline(lab)\nint lab(int v) { int s = 0; again: s += v; if (s < 20) goto again; return s; }\n"
                 "#pragma inline(cnt)\nint cnt(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (i == 2) continue; s += i; } return s; }\n"
                 "int nested(int x) { return sq(twice(x)) + sq(x + 1); }\n"
                 "int comma(int x) { int y; y = (g = x, sq(g)) + (x++, twice(x)); return y + x; }\n"
                 "int loops(int n) { int s = 0, k = 0; while (sq(k) < n) { k++; if (k == 3) continue; s += k; }\n"
                 "  k = 0; do { s += 2; k++; if (k == 2) continue; } while (twice(k) < 9);\n"
                 "  for (k = twice(1); k < sq(3); k += twice(1)) { if (k == 4) continue; s += k; }\n"
                 "  return s; }\n"
                 "int voids(int x) { note(x); note(0); if (sq(x) > 10) note(1); else arr[x & 3] = lab(x & 7); return g + cnt(x & 7); }\n"
                 "int cond(int x) { return x && sq(x) > 4 ? twice(x) : sq(x - 1); }\n"
                 "int sw(int x) { switch (sq(x) & 3) { case 0: return lab(3); case 1: x = cnt(5); break; default: x = twice(x); } return x; }\n",
                 {}});
    // The fixed seed list of generated programs.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) v.push_back({"seed" + std::to_string(seed), cgen::program(seed), {}});
    return v;
}

class Differential : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Differential, FrontEndAndOptimiserTreesAgree) {
    static const std::vector<Program> all = programs();
    const Program& p = all.at(static_cast<std::size_t>(std::get<0>(GetParam())));
    int cpu = std::get<1>(GetParam());
    int ran = 0;
    for (const OptionSet& o : option_sets) {
        std::vector<std::string> d = differences(p, cpu, o.opt_word, o.options, &ran);
        for (const std::string& line : d) ADD_FAILURE() << p.name << " cpu " << cpu << " " << o.name << ": " << line;
    }
    if (p.name.rfind("seed", 0) == 0 || p.name == "inline_shapes") EXPECT_GT(ran, 0) << p.name << ": nothing was evaluated";
}

INSTANTIATE_TEST_SUITE_P(Programs, Differential,
                         testing::Combine(testing::Range(0, static_cast<int>(programs().size())), testing::Values(1, 3)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             static const std::vector<Program> all = programs();
                             return all.at(static_cast<std::size_t>(std::get<0>(info.param))).name + "_cpu" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A fault seeded on purpose (value numbering keeps memory values across a
// call) is caught, naming the function and the input row.
TEST(DifferentialCheck, SeededFaultIsReported) {
    Program p{"loads around a call",
              "int g;\nvoid set(int v) { g = v; }\nint f(int a) { int x; g = 5; set(a); x = g; return x; }\n",
              {}};
    EXPECT_TRUE(differences(p, 1, "", {}).empty());
    std::vector<std::string> d = differences(p, 1, "200", {});
    bool named = false;
    for (const std::string& line : d) named = named || line == "function f row (1, 2, 3): value 1 became 5";
    EXPECT_TRUE(named) << testing::PrintToString(d);
}

}  // namespace
