// The improver's object pools, in this process.
#include "improver/improver.h"

#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace improver;

struct Here {
    cm_control ctl;
    std::unique_ptr<pi_state> s = std::make_unique<pi_state>();
    Here() {
        ctl.source = "h.c";
        s->ctl = &ctl;
        pi_active = s.get();
    }
    ~Here() { pi_active = nullptr; }
};

std::string internal(int n) { return "       h.c       " + std::to_string(n) + " (?)  INTERNAL ERROR\n"; }

TEST(PeepPools, PagesHoldTheirModelCountAndGoWhenEmpty) {
    for (int size : {pi_operand_size, pi_chunk_size}) {
        Here h;
        int per_page = 1024 / size;
        std::vector<void*> objs;
        for (int i = 0; i < per_page; ++i) objs.push_back(pi_pool_alloc(*h.s, size));
        EXPECT_EQ(pi_pool_pages(*h.s, size), 1u) << size;
        void* extra = pi_pool_alloc(*h.s, size);
        EXPECT_EQ(pi_pool_pages(*h.s, size), 2u) << size;
        for (void* p : objs) pi_pool_free(*h.s, p, size);
        EXPECT_EQ(pi_pool_pages(*h.s, size), 1u) << size;   // the full page went
        pi_pool_free(*h.s, extra, size);
        EXPECT_EQ(pi_pool_pages(*h.s, size), 0u) << size;
    }
}

TEST(PeepPools, ReleasedObjectsAreReused) {
    Here h;
    void* a = pi_pool_alloc(*h.s, pi_chunk_size);
    void* b = pi_pool_alloc(*h.s, pi_chunk_size);
    pi_pool_free(*h.s, a, pi_chunk_size);
    EXPECT_EQ(pi_pool_alloc(*h.s, pi_chunk_size), a);
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 1u);
    EXPECT_TRUE(pi_pool_check(*h.s, 3, pi_chunk_size));
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 1u);   // what the check took came back
    (void)b;
}

// Objects come from the newest page that has one: a released object of an
// older page waits until every newer page is full.
TEST(PeepPools, NewestPageWithRoomGivesTheObject) {
    Here h;
    std::vector<void*> c;
    for (int i = 0; i < 8; ++i) c.push_back(pi_pool_alloc(*h.s, pi_chunk_size));   // pages 1-4, full
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 4u);
    pi_pool_free(*h.s, c[0], pi_chunk_size);   // page 1
    pi_pool_free(*h.s, c[5], pi_chunk_size);   // page 3
    pi_pool_free(*h.s, c[4], pi_chunk_size);   // page 3 has gone
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 3u);
    pi_pool_free(*h.s, c[6], pi_chunk_size);   // page 4
    EXPECT_EQ(pi_pool_alloc(*h.s, pi_chunk_size), c[6]);
    EXPECT_EQ(pi_pool_alloc(*h.s, pi_chunk_size), c[0]);
    EXPECT_NE(pi_pool_alloc(*h.s, pi_chunk_size), nullptr);   // every page full: a new one
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 4u);
}

// Fifty pages: the table that finds a page by address grows several times
// and the heap of pages with room is several levels deep.
TEST(PeepPools, ManyPagesKeepNewestFirstAndAreFoundByAddress) {
    Here h;
    std::vector<void*> c;
    for (int i = 0; i < 100; ++i) c.push_back(pi_pool_alloc(*h.s, pi_chunk_size));
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 50u);
    for (std::size_t i = 0; i < c.size(); i += 2) EXPECT_EQ(pi_pool_release(*h.s, c[i], pi_chunk_size), 0) << i;
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 50u);
    // Every page has room: the newest ones give first.
    for (std::size_t i : {98u, 96u, 94u}) EXPECT_EQ(pi_pool_alloc(*h.s, pi_chunk_size), c[i]) << i;
    for (std::size_t i : {94u, 96u, 98u}) EXPECT_EQ(pi_pool_release(*h.s, c[i], pi_chunk_size), 0) << i;
    for (std::size_t i = 1; i < c.size(); i += 2) EXPECT_EQ(pi_pool_release(*h.s, c[i], pi_chunk_size), 0) << i;
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 0u);
    // The object of a page that went is in no page; a new page gives and
    // takes back objects again.
    EXPECT_EQ(pi_pool_release(*h.s, c[0], pi_chunk_size), 4665);
    void* again = pi_pool_alloc(*h.s, pi_chunk_size);
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 1u);
    EXPECT_EQ(pi_pool_release(*h.s, again, pi_chunk_size), 0);
    EXPECT_EQ(pi_pool_pages(*h.s, pi_chunk_size), 0u);
}

TEST(PeepPools, BudgetRefusesPagesBeyondIt) {
    Here h;
    pi_pool_init(h.s->chunks, pi_chunk_size, sizeof(pi_chunk), 1);
    EXPECT_NE(pi_pool_alloc(*h.s, pi_chunk_size), nullptr);
    EXPECT_NE(pi_pool_alloc(*h.s, pi_chunk_size), nullptr);
    EXPECT_EQ(pi_pool_alloc(*h.s, pi_chunk_size), nullptr);
    EXPECT_FALSE(pi_pool_check(*h.s, 1, pi_chunk_size));
}

TEST(PeepPools, BadReleasesStop) {
    struct Case {
        const char* what;
        std::function<void(pi_state&)> call;
        int number;
    } cases[] = {
        {"twice",
         [](pi_state& s) {
             void* p = pi_pool_alloc(s, pi_operand_size);
             pi_pool_alloc(s, pi_operand_size);
             pi_pool_free(s, p, pi_operand_size);
             pi_pool_free(s, p, pi_operand_size);
         },
         4666},
        {"outside every page",
         [](pi_state& s) {
             pi_pool_alloc(s, pi_operand_size);
             ea_rec e;
             pi_pool_free(s, &e, pi_operand_size);
         },
         4665},
        {"inside an object",
         [](pi_state& s) {
             auto* p = static_cast<unsigned char*>(pi_pool_alloc(s, pi_chunk_size));
             pi_pool_free(s, p + 4, pi_chunk_size);
         },
         4666},
        {"size 13", [](pi_state& s) { pi_pool_alloc(s, 13); }, 4666},
        {"free size 0", [](pi_state& s) { pi_pool_free(s, nullptr, 0); }, 4666},
    };
    for (const Case& c : cases) {
        Here h;
        fixe::Stopped st = fixe::catch_stop([&] { c.call(*h.s); });
        EXPECT_EQ(st.code, 11) << c.what;
        EXPECT_EQ(st.out, internal(c.number)) << c.what;
    }
}

}  // namespace
