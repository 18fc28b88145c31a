// The reference pages in docs/ against the programs' own tables. A page
// marks each checked part with a pair of comment lines, "<!-- NAME -->" and
// "<!-- end NAME -->":
//
// - an option table: rows "| `-KEYWORD...` | `-SHORTEST` | ... |" (the "-"
//   may be left out, as for the linkage editor's subcommands); its keywords
//   and shortest forms are compared with the program's table;
// - a generated table: a header line, a separator line and one row per
//   entry of a program's table; the first cells of each row are made from
//   the table, the cells after them (explanations, what to do) are written
//   by hand and kept while the made cells stay the same. With QZ_UPDATE_DOCS=1 in the environment a check
//   rewrites the part from the table instead of failing (tools/docs.sh).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace qzdoc {

struct Page {
    std::string path;
    std::vector<std::string> lines;
};

inline Page read_page(const std::string& relative) {
    Page p;
    p.path = qztest::source_path(relative);
    std::ifstream in(p.path);
    std::string line;
    while (std::getline(in, line)) p.lines.push_back(line);
    return p;
}

// Index of the begin and end marker lines of a part; {0, 0} when missing.
inline std::pair<std::size_t, std::size_t> part_bounds(const Page& p, const std::string& name) {
    std::size_t begin = 0;
    bool found = false;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
        if (p.lines[i] == "<!-- " + name + " -->") {
            begin = i;
            found = true;
        } else if (found && p.lines[i] == "<!-- end " + name + " -->") {
            return {begin, i};
        }
    }
    return {0, 0};
}

// The cells of a table row, split at every "|" not escaped with "\";
// trimmed, without the empty cells before the first and after the last "|".
inline std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cur += "\\|";
            ++i;
        } else if (row[i] == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += row[i];
        }
    }
    out.push_back(cur);
    for (std::string& c : out) {
        std::size_t a = c.find_first_not_of(' ');
        std::size_t b = c.find_last_not_of(' ');
        c = a == std::string::npos ? std::string() : c.substr(a, b - a + 1);
    }
    if (!out.empty() && out.front().empty()) out.erase(out.begin());
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// A text as a code span of a table cell: byte for byte, "|" escaped.
inline std::string code(const std::string& text) {
    std::string out = "`";
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out + "`";
}

// The rows of a marked table part (its header and separator lines left
// out), as cells.
inline std::vector<std::vector<std::string>> table_rows(const Page& p, const std::string& name) {
    auto [begin, end] = part_bounds(p, name);
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = begin + 3; i < end; ++i) rows.push_back(cells(p.lines[i]));
    return rows;
}

// The code spans of a text, without their backquotes.
inline std::vector<std::string> code_spans(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t a = text.find('`'); a != std::string::npos; a = text.find('`', a + 1)) {
        std::size_t b = text.find('`', a + 1);
        if (b == std::string::npos) break;
        out.push_back(text.substr(a + 1, b - a - 1));
        a = b;
    }
    return out;
}

// Whether a line of the page holds `text`.
inline bool page_has(const Page& p, const std::string& text) {
    return std::any_of(p.lines.begin(), p.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

struct OptionRow {
    std::string keyword;    // upper case, as the page writes it
    std::string shortest;   // the shortest form the page gives
};

// The rows of an option part: the keyword is the run of letters, digits
// and "_" at the start of the first cell's code span (after its "-").
inline std::vector<OptionRow> option_rows(const Page& p, const std::string& name) {
    auto [begin, end] = part_bounds(p, name);
    std::vector<OptionRow> out;
    auto word = [](const std::string& cell) {
        std::size_t at = cell.find('`');
        if (at == std::string::npos) return std::string();
        ++at;
        if (at < cell.size() && cell[at] == '-') ++at;
        std::string w;
        while (at < cell.size() && (std::isalnum(static_cast<unsigned char>(cell[at])) || cell[at] == '_'))
            w += cell[at++];
        return w;
    };
    for (std::size_t i = begin + 1; i < end; ++i) {
        const std::string& l = p.lines[i];
        if (l.rfind("| `", 0) != 0) continue;
        std::vector<std::string> c = cells(l);
        out.push_back({word(c[0]), c.size() > 1 ? word(c[1]) : std::string()});
    }
    return out;
}

// Checks (or, with QZ_UPDATE_DOCS=1, rewrites) a generated part: `rows`
// holds the made cells of every row; `hand` is the number of cells after
// them that the page writes by hand, kept with the row whose made cells
// stay the same (a changed text wants its explanation read again).
inline void check_generated(const std::string& relative, const std::string& name,
                            const std::vector<std::vector<std::string>>& rows, int hand) {
    Page p = read_page(relative);
    auto [begin, end] = part_bounds(p, name);
    ASSERT_LT(begin + 2, end) << relative << ": no part \"" << name << "\" with a table header";
    std::size_t first_row = begin + 3;   // marker, header, separator

    std::map<std::string, std::string> kept;   // first cell -> the hand-written cells
    std::vector<std::string> present;
    for (std::size_t i = first_row; i < end; ++i) {
        present.push_back(p.lines[i]);
        std::vector<std::string> c = cells(p.lines[i]);
        if (c.empty()) continue;
        std::size_t made = rows.empty() ? 0 : rows.front().size();
        std::string key, tail;
        for (std::size_t k = 0; k < c.size(); ++k) (k < made ? key : tail) += " " + c[k] + " |";
        kept[key] = tail;
    }
    std::vector<std::string> wanted;
    for (const auto& r : rows) {
        std::string key;
        for (const std::string& c : r) key += " " + c + " |";
        std::string line = "|" + key;
        auto k = kept.find(key);
        if (k != kept.end() && !k->second.empty()) {
            line += k->second;
        } else {
            for (int h = 0; h < hand; ++h) line += "  |";
        }
        wanted.push_back(line);
    }

    const char* update = std::getenv("QZ_UPDATE_DOCS");
    if (update && std::string(update) == "1") {
        if (present == wanted) return;
        std::vector<std::string> lines(p.lines.begin(), p.lines.begin() + static_cast<long>(first_row));
        lines.insert(lines.end(), wanted.begin(), wanted.end());
        lines.insert(lines.end(), p.lines.begin() + static_cast<long>(end), p.lines.end());
        std::ofstream out(p.path, std::ios::trunc);
        for (const std::string& l : lines) out << l << "\n";
        std::cout << "updated " << relative << " (" << name << ")\n";
        return;
    }
    // Compare only the made cells: the hand-written ones are free.
    ASSERT_EQ(present.size(), rows.size()) << relative << " (" << name
                                           << "): rows differ from the program's table; run tools/docs.sh";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> c = cells(present[i]);
        std::vector<std::string> made(c.begin(), c.begin() + static_cast<long>(std::min(c.size(), rows[i].size())));
        EXPECT_EQ(made, rows[i]) << relative << " (" << name << "), row " << i + 1 << ": expected\n"
                                 << wanted[i] << "\nrun tools/docs.sh";
        EXPECT_EQ(c.size(), rows[i].size() + static_cast<std::size_t>(hand))
            << relative << " (" << name << "): " << present[i];
    }
}

} // namespace qzdoc
