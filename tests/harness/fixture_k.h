// Fixture K of the expression code tests: a working directory with t.c and
// the built programs on PATH (qzcc finds its passes there). A run is
//   gen CPU   qzcc -OPTIMIZE=0 -CPU=<CPU> '-EXTRA=(b=10000000)' t.c
// whose output holds qzgen's trace of every pseudo instruction as it is
// written, and every pass's messages; "gen1" leaves out -OPTIMIZE=0, "keep"
// adds c=1 to the EXTRA list so that the intermediate files stay under the
// source's name (t.ILG). Checks are extended regular expressions matched
// against single lines of the output; "in order" means the lines occur in
// that order, not necessarily next to each other.
#pragma once

#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace fixk {

struct Fixture {
    qztest::TempDir dir;
    qztest::RunResult last;
    std::vector<std::string> lines;

    // Runs qzcc on `source` as t.c. `optimize` false adds -OPTIMIZE=0;
    // `extra` is the EXTRA word of qzgen in hex ("10000000" traces every
    // pseudo instruction); `keep` keeps the intermediate files.
    qztest::RunResult compile(const std::string& source, const std::string& cpu, bool optimize = false,
                              const std::string& extra = "10000000", bool keep = false,
                              std::vector<std::string> more = {}) {
        // A fresh directory: a control file kept by an earlier run would
        // stop the driver.
        for (const std::string& n : dir.list()) std::remove(dir.file(n).c_str());
        dir.write("t.c", source);
        std::vector<std::string> args;
        if (!optimize) args.push_back("-OPTIMIZE=0");
        args.push_back("-CPU=" + cpu);
        std::string e = "-EXTRA=(b=" + extra;
        if (keep) e += ",c=1";
        args.push_back(e + ")");
        for (auto& m : more) args.push_back(m);
        args.push_back("t.c");
        last = qztest::run("qzcc", args, qztest::with_programs_on_path(dir.path()));
        lines = last.out_lines();
        return last;
    }
    qztest::RunResult gen(const std::string& cpu, const std::string& source) { return compile(source, cpu); }
    qztest::RunResult gen1(const std::string& cpu, const std::string& source) { return compile(source, cpu, true); }
    qztest::RunResult keep(const std::string& cpu, const std::string& source) {
        return compile(source, cpu, false, "10000000", true);
    }

    // Index of the first line at or after `from` that matches, or -1.
    int find(const std::string& pattern, int from = 0) const {
        std::regex re(pattern, std::regex::ECMAScript);
        for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
            if (std::regex_search(lines[static_cast<std::size_t>(i)], re)) return i;
        return -1;
    }
    bool has(const std::string& pattern) const { return find(pattern) >= 0; }
    int count(const std::string& pattern) const {
        std::regex re(pattern, std::regex::ECMAScript);
        int n = 0;
        for (const std::string& l : lines) n += std::regex_search(l, re) ? 1 : 0;
        return n;
    }
    // Message lines of the compilation (in the catalogue's form:
    // number, class in parentheses), leaving out the output pass's stop at
    // an instruction it cannot encode yet.
    std::vector<std::string> messages() const {
        std::regex re(" [0-9]{4} \\([IWEF?]\\) ", std::regex::ECMAScript);
        std::vector<std::string> v;
        for (const std::string& l : lines)
            if (std::regex_search(l, re) && l.find("4678 (?)") == std::string::npos) v.push_back(l);
        return v;
    }
    // The patterns match lines in this order.
    ::testing::AssertionResult in_order(const std::vector<std::string>& patterns) const {
        int at = 0;
        for (const std::string& p : patterns) {
            int i = find(p, at);
            if (i < 0) return ::testing::AssertionFailure() << "no line after line " << at << " matches " << p << "\n" << text();
            at = i + 1;
        }
        return ::testing::AssertionSuccess();
    }
    // Compiles `source` for `cpu` and checks the trace: the `lines`
    // patterns match in this order, no line matches an `absent` pattern,
    // and no message is printed.
    ::testing::AssertionResult selects(const std::string& cpu, const std::string& source,
                                       const std::vector<std::string>& patterns,
                                       const std::vector<std::string>& absent = {}) {
        gen(cpu, source);
        std::string what = cpu + " " + source;
        if (::testing::AssertionResult r = in_order(patterns); !r) return r << what;
        for (const std::string& a : absent)
            if (has(a)) return ::testing::AssertionFailure() << what << " has " << a << "\n" << text();
        if (!messages().empty()) return ::testing::AssertionFailure() << what << " prints messages\n" << text();
        return ::testing::AssertionSuccess();
    }
    std::string text() const {
        std::string t;
        for (const std::string& l : lines) t += l + "\n";
        return t;
    }

    // A kept intermediate file, its name looked up without regard to case.
    qztest::Bytes kept(const std::string& name) const {
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (const std::string& n : dir.list())
            if (lower(n) == lower(name)) return dir.read(n);
        return {};
    }
    // Occurrences of a byte string (hex) in a file's bytes.
    static int occurrences(const qztest::Bytes& in, const std::string& hex) {
        qztest::Bytes b = qztest::from_hex(hex);
        int n = 0;
        for (auto it = in.begin(); (it = std::search(it, in.end(), b.begin(), b.end())) != in.end(); ++it) ++n;
        return n;
    }
};

// A trace case: a source compiled for a CPU (with qzcc's further
// options `more`), the lines that match in this order and the lines that
// match nowhere.
struct Case {
    const char* cpu;
    const char* source;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
    std::vector<std::string> more = {};
};

// Compiles a case and checks its trace; no message may be printed.
inline void check(const Case& c) {
    Fixture k;
    k.compile(c.source, c.cpu, false, "10000000", false, c.more);
    std::string what = std::string(c.cpu) + " " + c.source;
    EXPECT_TRUE(k.in_order(c.in_order)) << what;
    for (const std::string& a : c.absent) EXPECT_FALSE(k.has(a)) << what << " has " << a << "\n" << k.text();
    EXPECT_TRUE(k.messages().empty()) << what << "\n" << k.text();
}

} // namespace fixk
