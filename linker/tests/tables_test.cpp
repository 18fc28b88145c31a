// The table arena and the name pool in process.
#include "linker/linker.h"
#include "linker/session.h"
#include "tests/harness/harness.h"

#include <string>
#include <vector>

namespace {

class LkTables : public ::testing::Test {
protected:
    void SetUp() override { lk_reset_state(); }
};

TEST_F(LkTables, GrowthByWholeSteps) {
    EXPECT_EQ(lk_inputs.alloc(25), 0);
    EXPECT_EQ(lk_inputs.count(), 25);
    EXPECT_GE(lk_inputs.capacity(), 40u);   // two steps of 20 at once
    EXPECT_EQ(lk_inputs.alloc(3), 25);
    EXPECT_EQ(lk_inputs.alloc(-8), 28);      // removal returns the previous count
    EXPECT_EQ(lk_inputs.count(), 20);
    EXPECT_EQ(lk_inputs[19].first_unit, -1);
}

TEST_F(LkTables, PoolOffsetsOutliveGrowth) {
    std::int32_t a = lk_pool_counted("alpha");
    std::int32_t t = lk_pool_text("some/file.OBJ");
    for (int i = 0; i < 5000; ++i) lk_pool_text(std::string(20, 'x'));
    EXPECT_EQ(lk_name(a), "alpha");
    EXPECT_STREQ(lk_text(t), "some/file.OBJ");
    EXPECT_TRUE(lk_counted_equal_pool("alpha", a));
    EXPECT_FALSE(lk_counted_equal_pool("Alpha", a));
    // Counted names are cut to 251 characters.
    EXPECT_EQ(lk_name(lk_pool_counted(std::string(300, 'n'))).size(), 251u);
}

TEST_F(LkTables, ReleaseBelowZeroIsAProgramError) {
    EXPECT_EXIT({ lk_units.alloc(-1); }, ::testing::ExitedWithCode(1), "");
}

TEST_F(LkTables, SymbolHashAndLookup) {
    // Every byte counts, the top bit included.
    EXPECT_NE(lk_hash_name("AB"), lk_hash_name("BA"));
    EXPECT_NE(lk_hash_name("\xff"), lk_hash_name("\x7f"));
    EXPECT_EQ(lk_lookup_symbol("sym"), -1);
    std::int32_t made = lk_last_created_symbol;
    EXPECT_EQ(lk_lookup_symbol("sym"), made);
    EXPECT_EQ(lk_lookup_symbol("other"), -1);
    EXPECT_NE(lk_last_created_symbol, made);
    EXPECT_EQ(lk_definitions.count(), lk_symbols.count());
}

TEST_F(LkTables, SymbolHashKeepsEveryNameThroughGrowth) {
    // Many times the first table size: the table grows several times and
    // every name is still found as its own symbol, once.
    std::vector<std::int32_t> made;
    for (int i = 0; i < 20000; ++i) {
        std::string name = "F" + std::to_string(i);
        ASSERT_EQ(lk_lookup_symbol(name), -1) << name;
        made.push_back(lk_last_created_symbol);
        if (i % 7 == 0) lk_symbols.alloc(1);   // symbols outside the hash in between
    }
    for (int i = 0; i < 20000; ++i) {
        std::string name = "F" + std::to_string(i);
        ASSERT_EQ(lk_lookup_symbol(name), made[static_cast<std::size_t>(i)]) << name;
        ASSERT_EQ(lk_hashed_symbol(name), made[static_cast<std::size_t>(i)]) << name;
    }
    EXPECT_EQ(lk_hashed_symbol("F20000"), -1);
    EXPECT_EQ(lk_hashed_symbol("F"), -1);
    // A new link starts with an empty hash.
    lk_reset_state();
    EXPECT_EQ(lk_hashed_symbol("F1"), -1);
    EXPECT_EQ(lk_lookup_symbol("F1"), -1);
}

} // namespace
