// The table arena and the name pool in process.
#include "linker/run.h"
#include "linker/linker.h"
#include "linker/session.h"
#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

class LkTables : public ::testing::Test {
protected:
    LkRun lk;
};

TEST_F(LkTables, GrowthByWholeSteps) {
    EXPECT_EQ(lk.inputs.alloc(25), 0);
    EXPECT_EQ(lk.inputs.count(), 25);
    EXPECT_GE(lk.inputs.capacity(), 40u);   // two steps of 20 at once
    EXPECT_EQ(lk.inputs.alloc(3), 25);
    EXPECT_EQ(lk.inputs.alloc(-8), 28);      // removal returns the previous count
    EXPECT_EQ(lk.inputs.count(), 20);
    EXPECT_EQ(lk.inputs[19].first_unit, -1);
}

TEST_F(LkTables, PoolOffsetsOutliveGrowth) {
    std::int32_t a = lk_pool_counted(lk, "alpha");
    std::int32_t t = lk_pool_text(lk, "some/file.OBJ");
    for (int i = 0; i < 5000; ++i) lk_pool_text(lk, std::string(20, 'x'));
    EXPECT_EQ(lk_name(lk, a), "alpha");
    EXPECT_STREQ(lk_text(lk, t), "some/file.OBJ");
    EXPECT_TRUE(lk_counted_equal_pool(lk, "alpha", a));
    EXPECT_FALSE(lk_counted_equal_pool(lk, "Alpha", a));
    // Counted names are cut to 251 characters.
    EXPECT_EQ(lk_name(lk, lk_pool_counted(lk, std::string(300, 'n'))).size(), 251u);
}

TEST_F(LkTables, ReleaseBelowZeroIsAProgramError) {
    EXPECT_EXIT({ lk.units.alloc(-1); }, ::testing::ExitedWithCode(1), "");
}

TEST_F(LkTables, SymbolHashAndLookup) {
    // Every byte counts, the top bit included.
    EXPECT_NE(lk_hash_name("AB"), lk_hash_name("BA"));
    EXPECT_NE(lk_hash_name("\xff"), lk_hash_name("\x7f"));
    EXPECT_EQ(lk_lookup_symbol(lk, "sym"), -1);
    std::int32_t made = lk.last_created_symbol;
    EXPECT_EQ(lk_lookup_symbol(lk, "sym"), made);
    EXPECT_EQ(lk_lookup_symbol(lk, "other"), -1);
    EXPECT_NE(lk.last_created_symbol, made);
    EXPECT_EQ(lk.definitions.count(), lk.symbols.count());
}

TEST_F(LkTables, SymbolHashKeepsEveryNameThroughGrowth) {
    // Many times the first table size: the table grows several times and
    // every name is still found as its own symbol, once.
    std::vector<std::int32_t> made;
    for (int i = 0; i < 20000; ++i) {
        std::string name = "F" + std::to_string(i);
        ASSERT_EQ(lk_lookup_symbol(lk, name), -1) << name;
        made.push_back(lk.last_created_symbol);
        if (i % 7 == 0) lk.symbols.alloc(1);   // symbols outside the hash in between
    }
    for (int i = 0; i < 20000; ++i) {
        std::string name = "F" + std::to_string(i);
        ASSERT_EQ(lk_lookup_symbol(lk, name), made[static_cast<std::size_t>(i)]) << name;
        ASSERT_EQ(lk_hashed_symbol(lk, name), made[static_cast<std::size_t>(i)]) << name;
    }
    EXPECT_EQ(lk_hashed_symbol(lk, "F20000"), -1);
    EXPECT_EQ(lk_hashed_symbol(lk, "F"), -1);
    // A new link starts with an empty hash.
    lk_reset_state(lk);
    EXPECT_EQ(lk_hashed_symbol(lk, "F1"), -1);
    EXPECT_EQ(lk_lookup_symbol(lk, "F1"), -1);
}

} // namespace
