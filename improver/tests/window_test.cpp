// The improver's window, in this process: the tail that the branch
// improvements see and the joining of blocks.
#include "improver/improver.h"

#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace improver;

struct Window {
    cm_control ctl;
    std::unique_ptr<pi_state> s = std::make_unique<pi_state>();
    std::vector<pi_chunk*> blocks;
    Window() {
        ctl.source = "h.c";
        s->ctl = &ctl;
        pi_active = s.get();
    }
    ~Window() { pi_active = nullptr; }
    pi_chunk* add(std::uint16_t ent = 0, std::uint16_t ext = 0) {
        pi_chunk* b = pi_new_chunk(*s);
        b->ent = ent;
        b->ext = ext;
        if (s->win_last)
            s->win_last->next_block = b;
        else
            s->win_first = b;
        s->win_last = b;
        blocks.push_back(b);
        return b;
    }
};

TEST(PeepWindow, TailIsTheWholeListThenFiveFromTheEnd) {
    Window w;
    for (int i = 0; i < 5; ++i) {
        w.add();
        EXPECT_EQ(pi_select_window(*w.s), w.blocks[0]) << i;
    }
    w.add();   // six blocks: the fifth from the end
    EXPECT_EQ(pi_select_window(*w.s), w.blocks[1]);
    w.add();
    EXPECT_EQ(pi_select_window(*w.s), w.blocks[2]);
    w.add();
    EXPECT_EQ(pi_select_window(*w.s), w.blocks[3]);
    w.s->window_final = true;
    EXPECT_EQ(pi_select_window(*w.s), w.blocks[0]);
}

TEST(PeepWindow, BlocksWithoutExitAndEntryJoin) {
    Window w;
    w.add(1, 0);
    w.add(0, 7);    // joins the first: no exit before it, no entry
    w.add(7, 0);    // has an entry: stays
    w.add(0, 0);    // joins the third
    pi_join_blocks(*w.s);
    ASSERT_EQ(w.s->win_first, w.blocks[0]);
    EXPECT_EQ(w.blocks[0]->ext, 7);
    EXPECT_EQ(w.blocks[0]->next_chunk, w.blocks[1]);
    EXPECT_EQ(w.blocks[0]->next_block, w.blocks[2]);
    EXPECT_EQ(w.blocks[2]->next_chunk, w.blocks[3]);
    EXPECT_EQ(w.blocks[2]->next_block, nullptr);
    EXPECT_EQ(w.s->win_last, w.blocks[2]);
}

TEST(PeepWindow, RefusedReleaseWhileFreeingABlockIs4667) {
    Window w;
    pi_chunk* b = w.add(1, 0);
    ea_rec outside;
    b->slot[0].opcode = op_inc;
    b->slot[0].flags = 1;
    b->slot[0].op1 = &outside;   // not from the pool
    fixe::Stopped st = fixe::catch_stop([&] { pi_free_block(*w.s, b); });
    EXPECT_EQ(st.code, 11);
    EXPECT_EQ(st.out, "       h.c       4667 (?)  INTERNAL ERROR\n");
}

// A BSR marked as the function's last call, followed by RTS, becomes BRA
// (the code generator writes such calls as JSR or BBSR; the record is made
// here in memory).
TEST(PeepWindow, BsrFollowedByReturnBecomesBra) {
    Window w;
    pi_chunk* b = w.add(1, 0);
    ea_rec* target = pi_new_operand(*w.s, ea_rec());
    target->mode = ea_abs << 4;
    target->misc = LMISC;
    target->label = 1;
    b->slot[0].opcode = op_bsr;
    b->slot[0].flags = PF_ST0 | 1;
    b->slot[0].op1 = target;
    b->slot[1].opcode = 0x54;   // RTS
    pi_calls_then_return(*w.s);
    EXPECT_EQ(b->slot[0].opcode, op_bra);
    EXPECT_EQ(b->slot[0].op1, target);
    EXPECT_EQ(b->slot[1].opcode, op_deleted);
}

}  // namespace
