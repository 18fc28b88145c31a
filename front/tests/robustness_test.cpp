// Random token soup fed to the program: every run ends with a user-level
// status (1, 5, 7 or 9), never a crash, a sanitizer report or an internal
// error. The seed is fixed, so a failure reproduces.
#include "front/tests/fixture_f.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const char* const kTokens[] = {
    "int", "char", "long", "unsigned", "struct", "union", "enum", "typedef", "static", "extern", "void",
    "float", "double", "if", "else", "while", "for", "do", "switch", "case", "default", "break",
    "continue", "return", "goto", "sizeof", "x", "y", "f", "g", "s", "a", "b", "T", "(", ")", "[", "]",
    "{", "}", ";", ",", "=", "+", "-", "*", "/", "%", "&", "|", "^", "!", "~", "<", ">", "<=", ">=",
    "==", "!=", "&&", "||", "?", ":", "->", ".", "++", "--", "+=", "<<", ">>", "0", "1", "42", "0x7F",
    "1.5", "'a'", "\"str\"", "\n#define M(x) x\n", "\n#if 1\n", "\n#endif\n", "M(", "\n", "...",
    "\n#include \"nope.h\"\n", "\n#pragma inline(f)\n", "\n#pragma interrupt(h)\n", "/*", "*/", "\\\n",
};

TEST(Robustness, TokenSoup) {
    std::mt19937 rng(20261212);
    const int kRuns = 60;
    for (int run = 0; run < kRuns; ++run) {
        int n = 1 + static_cast<int>(rng() % 150);
        std::string src;
        for (int i = 0; i < n; ++i) {
            src += kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
            src += ' ';
        }
        fixf::Fixture f;
        f.source(src);
        auto r = f.run();
        fixf::expect_orderly_end(f, r, src);
        if (HasFailure()) break;
    }
}

} // namespace
