// The random C programs of the csmith batch as every test makes them: the
// generator found on PATH, the fixed seed list (seeds.txt), the options each
// program of the list is made with, and the wrapping of lines longer than
// the dialect's logical line. The front end's batch compiles these
// programs; the evaluator's checksum test runs them.
#pragma once

#include "tests/harness/harness.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace qzcsmith {

// The version the seed list's expected messages hold for.
inline constexpr char kVersion[] = "csmith 2.3.0";

// Options that keep the programs inside the dialect: no 64-bit arithmetic,
// no bit-fields (csmith's bit-fields assume a 32-bit int), no packing pragma.
inline const std::vector<std::string> kOptions = {
    "--no-longlong", "--no-math64", "--no-bitfields", "--no-packed-struct",
    // Smaller programs: the batch stays quick, and the expressions stay
    // below the dialect's tree size (3026) most of the time.
    "--max-funcs", "5", "--max-expr-complexity", "6",
};
// The campaign's programs (bench/csmith_campaign.cpp) take further options,
// so that most of them are within what the dialect takes:
// --strict-const-arrays gives local arrays constant elements only (C89
// wants constants in an automatic aggregate's initialiser, 2130; the
// generator fills local arrays of pointers with addresses of locals), and
// --max-block-depth 3 keeps the nesting of blocks, and with it the count
// of locals and blocks, below the symbol table's 1024 numbers (3015).
inline const std::vector<std::string> kCampaignOptions = {
    "--strict-const-arrays", "--max-block-depth", "3",
};
// Every fourth program is made without the safe-arithmetic wrappers, so raw
// operators on mixed types reach the front end too.
inline constexpr char kRawMathOption[] = "--no-safe-math";

inline bool raw_math(std::size_t index) { return index % 4 == 3; }

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The support header the programs include (csmith.h).
inline std::string header() { return read_file(qztest::source_path("front/tests/csmith/csmith.h")); }

// The path of the program `name` on PATH, or "" when it is not installed.
inline std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The generator's path on PATH, or "" when it is not installed.
inline std::string find_csmith() { return find_on_path("csmith"); }

// Whether `csmith` is the version the seed list holds for. The generator
// writes platform.info into its working directory, so it asks in a scratch
// folder of its own.
inline bool same_version(const std::string& csmith) {
    qztest::TempDir scratch;
    qztest::RunOptions o;
    o.cwd = scratch.path();
    return qztest::run(csmith, {"--version"}, o).out.rfind(kVersion, 0) == 0;
}

struct Program {
    unsigned seed;
    std::set<int> messages;   // the front end's messages for it
};

// seeds.txt: a seed per line, followed by the message numbers it draws.
inline std::vector<Program> seed_list() {
    std::vector<Program> list;
    std::stringstream in(read_file(qztest::source_path("front/tests/csmith/seeds.txt")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        Program p;
        fields >> p.seed;
        for (int n; fields >> n;) p.messages.insert(n);
        list.push_back(p);
    }
    return list;
}

// The generator's arguments for the program of seed `seed` at position
// `index` of the list, written to `path`.
inline std::vector<std::string> arguments(unsigned seed, std::size_t index, const std::string& path) {
    std::vector<std::string> args = kOptions;
    if (raw_math(index)) args.push_back(kRawMathOption);
    args.insert(args.end(), {"--seed", std::to_string(seed), "-o", path});
    return args;
}

// The generator writes whole initialisers and expressions on one line, some
// longer than the dialect's logical line. Lines longer than kWrapAt are
// broken after a comma or an opening parenthesis outside literals and
// comments, which changes no token.
inline constexpr std::size_t kWrapAt = 200;

inline std::string wrap_long_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    bool in_comment = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        std::size_t run = 0;
        char quote = 0;
        bool directive = !in_comment && line.find_first_not_of(" \t") != std::string_view::npos &&
                         line[line.find_first_not_of(" \t")] == '#';
        for (std::size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            out += c;
            ++run;
            if (in_comment) {
                if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                    out += '/';
                    ++i;
                    in_comment = false;
                }
                continue;
            }
            if (quote) {
                if (c == '\\' && i + 1 < line.size()) {
                    out += line[++i];
                } else if (c == quote) {
                    quote = 0;
                }
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
                out += '*';
                ++i;
                in_comment = true;
            } else if ((c == ',' || c == '(') && run >= kWrapAt && !directive && i + 1 < line.size()) {
                out += '\n';
                run = 0;
            }
        }
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace qzcsmith
