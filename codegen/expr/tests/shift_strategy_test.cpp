// The strategy tables of constant shifts against the method ranges of
// every table, set and row (shift_strategy_rows.h): each count of the
// table's width on each CPU class the table serves, and counts past the
// width, which take the last column.
#include "codegen/expr/expr.h"
#include "codegen/expr/tests/shift_strategy_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Method per count (index count - 1) from "a-b:m ..." ranges; x is 255.
std::vector<int> expand(const char* ranges) {
    std::vector<int> v;
    const char* p = ranges;
    while (*p) {
        char* end = nullptr;
        const long a = std::strtol(p, &end, 10);
        long b = a;
        if (*end == '-') b = std::strtol(end + 1, &end, 10);
        EXPECT_EQ(*end, ':') << ranges;
        const int m = end[1] == 'x' ? 255 : static_cast<int>(std::strtol(end + 1, &end, 10));
        if (end[0] == ':') end += 2;   // "x"
        EXPECT_EQ(static_cast<long>(v.size()) + 1, a) << "ranges leave a gap: " << ranges;
        for (long c = a; c <= b; ++c) v.push_back(m);
        p = end;
        while (*p == ' ') ++p;
    }
    return v;
}

int row_index(int family, const char* row) {
    const int base = row[0] == 'L' ? 0 : row[0] == 'S' ? 1 : 2;
    if (family == 0) return base;
    return base * 2 + (row[1] == '\'' ? 1 : 0);
}

struct table_use {
    int width, first_class, last_class, type_index;
};
constexpr table_use uses[7] = {
    {8, 0, 2, 0}, {8, 3, 4, 0}, {16, 0, 0, 2}, {16, 1, 2, 2}, {16, 3, 4, 2}, {32, 1, 2, 4}, {32, 3, 4, 4},
};

TEST(ShiftStrategy, EveryCountOfEveryTableHasItsMethod) {
    int checked = 0;
    for (const shift_rows::Row& r : shift_rows::rows) {
        const table_use& u = uses[r.table];
        const std::vector<int> want = expand(r.ranges);
        ASSERT_EQ(static_cast<int>(want.size()), u.width) << r.ranges;
        const int row = row_index(r.family, r.row);
        // The row's direction and signedness come with the operand type:
        // signed right shifts of signed operands, the others of either.
        const bool signed_row = r.row[0] == 'S';
        for (int cls = u.first_class; cls <= u.last_class; ++cls)
            for (int t = u.type_index; t <= u.type_index + 1; ++t) {
                if (signed_row && t % 2 == 0) continue;
                for (int n = 1; n <= u.width + 9; ++n) {
                    const int expected = want[static_cast<std::size_t>((n < u.width ? n : u.width) - 1)];
                    EXPECT_EQ(shift_method(r.family, cls, t, row, r.set == 1, n), expected)
                        << "family " << r.family << " table " << r.table << " set " << r.set << " row " << r.row
                        << " class " << cls << " count " << n;
                    ++checked;
                }
            }
    }
    EXPECT_GT(checked, 0);
}

TEST(ShiftStrategy, LongsOnTheBaseCoreHaveNoTable) {
    for (int family = 0; family < 2; ++family)
        for (int t = 4; t <= 5; ++t)
            for (int n : {1, 16, 31, 32, 40}) EXPECT_EQ(shift_method(family, 0, t, 0, false, n), 0);
    // Counts below 1 and type indexes outside 0-5 have no method either.
    EXPECT_EQ(shift_method(0, 1, 2, 0, false, 0), 0);
    EXPECT_EQ(shift_method(0, 1, 6, 0, false, 3), 0);
}

} // namespace
