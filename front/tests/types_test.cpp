// Types: structure, union and bit-field layout, array and pointer limits,
// pointer sizes per CPU, integer promotion.
#include "front/il.h"
#include "front/front.h"
#include "front/types.h"
#include "front/run.h"
#include "front/tests/lex_fixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace front;

namespace {

// Fixture for the type and layout tests: messages are collected and a stop becomes a
// lexfix::Stopped exception, so a test can check both the message numbers and the stop status. No
// lexer position is set, as the tests look only at types, offsets and sizes.
class Types : public ::testing::Test {
protected:
    // The run record the steps under test work on, as fe_main makes it.
    std::unique_ptr<FeRun> run = std::make_unique<FeRun>();
    FeRun& fe = *run;
    void SetUp() override {
        fe.opt = Options{};
        set_message_sink(lexfix::sink);
        set_stop_hook(lexfix::stop);
        lexfix::messages().clear();
        // ty_init does not set this mask, yet ty_max_object returns it as the largest size for
        // arrays and structures, so the fixture has to give it. 0xFFFF is itself still an allowed
        // size.
        fe.ty.address_mask = 0xFFFF;
        ty_init(fe);
    }
    // Keeps the order in which the messages were reported, so a comparison checks the sequence as
    // well as the set.
    std::vector<int> numbers() const {
        std::vector<int> v;
        for (const auto& m : lexfix::messages()) v.push_back(m.number);
        return v;
    }
    // Runs f and returns the stop status (-1 when it did not stop).
    template <typename F> int stop_status(F f) {
        try {
            f();
        } catch (const lexfix::Stopped& s) {
            return s.status;
        }
        return -1;
    }
};

TEST_F(Types, CharThenInt) {
    StructLayout s;
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_CHAR), kNoBits, true);
    mk_member(fe, s, "b", ty_basic(fe, T_INT), kNoBits, true);
    st_close(fe, s);
    EXPECT_EQ(s.type->tbtype, 0x68);
    // The char ends at offset 1; the int is word-aligned and moves to 2, which makes the size 4.
    EXPECT_EQ(s.type->members->next->ststroff, 2u);
    EXPECT_EQ(ty_sizeof(fe, s.type), 4);
    ty_release(fe, s.type);
}

TEST_F(Types, CharAndCharArray) {
    StructLayout s;
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_CHAR), kNoBits, true);
    // A char array has the byte class 0x80, so it follows the char at offset 1 without padding: 1
    // + 3 = 4, and the structure keeps the byte class 0x60.
    TypeBlock* arr = mk_aryty(fe, ty_basic(fe, T_CHAR), 3);
    EXPECT_EQ(arr->tbtype, 0x80);
    mk_member(fe, s, "b", arr, kNoBits, true);
    st_close(fe, s);
    EXPECT_EQ(s.type->tbtype, 0x60);
    EXPECT_EQ(ty_sizeof(fe, s.type), 4);
    // mk_member took a reference of its own to the array. This call gives up the test's reference;
    // releasing the structure gives up the other and frees the block.
    ty_release(fe, arr);
    ty_release(fe, s.type);
}

TEST_F(Types, BitFields) {
    StructLayout s;
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_INT), 3, true);
    // 3 + 14 = 17 bits do not fit one 16-bit unit, so b starts a new unit at offset 2 with bit
    // offset 0.
    mk_member(fe, s, "b", ty_basic(fe, T_INT), 14, true);
    st_close(fe, s);
    const Member* b = s.type->members->next;
    EXPECT_EQ(b->ststroff, 2u);
    EXPECT_EQ(b->stbitoff, 0);
    EXPECT_EQ(b->stbitsz, 14);
    EXPECT_EQ(ty_sizeof(fe, s.type), 4);
    EXPECT_TRUE(numbers().empty());
    ty_release(fe, s.type);

    st_begin(fe, s, false);
    // Each named field breaks one rule: x has a type that cannot hold bit fields (2112), z is
    // named but has width 0 (2122), w is wider than its 16-bit unit (2113). The unnamed field of
    // width 0 is allowed and reports nothing.
    mk_member(fe, s, "x", ty_basic(fe, T_LONG), 4, true);
    mk_member(fe, s, "z", ty_basic(fe, T_INT), 0, true);
    mk_member(fe, s, "", ty_basic(fe, T_INT), 0, false);
    mk_member(fe, s, "w", ty_basic(fe, T_INT), 17, true);
    st_close(fe, s);
    EXPECT_EQ(numbers(), (std::vector<int>{2112, 2122, 2113}));
    ty_release(fe, s.type);
}

// An unnamed field of width 0 ends the open unit (a, then b in a unit of
// its own); with no unit open it changes nothing.
TEST_F(Types, WidthZeroClosesTheUnit) {
    StructLayout s;
    st_begin(fe, s, false);
    mk_member(fe, s, "a", ty_basic(fe, T_INT), 4, true);
    mk_member(fe, s, "", ty_basic(fe, T_INT), 0, false);
    mk_member(fe, s, "b", ty_basic(fe, T_INT), 4, true);
    mk_member(fe, s, "", ty_basic(fe, T_INT), 0, false);
    mk_member(fe, s, "", ty_basic(fe, T_INT), 0, false);
    mk_member(fe, s, "c", ty_basic(fe, T_CHAR), kNoBits, true);
    st_close(fe, s);
    const Member* b = s.type->members->next->next;
    EXPECT_EQ(b->ststroff, 2u);
    EXPECT_EQ(b->stbitoff, 0);
    // The width 0 field records the offset after closing the unit of b, 2 + 2 = 4. The second one
    // finds no open unit, so c is at 4 too. The char ends at 5 and the word class rounds the size
    // to 6.
    EXPECT_EQ(b->next->ststroff, 4u);
    EXPECT_EQ(b->next->next->next->ststroff, 4u);
    EXPECT_EQ(ty_sizeof(fe, s.type), 6);
    EXPECT_TRUE(numbers().empty());
    ty_release(fe, s.type);
}

// A structure or union of no bytes is fatal 3031 when it is closed.
TEST_F(Types, NoBytesIsFatal) {
    for (bool is_union : {false, true}) {
        lexfix::messages().clear();
        StructLayout s;
        st_begin(fe, s, is_union);
        EXPECT_EQ(stop_status([&] { st_close(fe, s); }), 4) << is_union;
        EXPECT_EQ(numbers(), std::vector<int>{3031}) << is_union;
        ty_release(fe, s.type);
    }
}

TEST_F(Types, Union) {
    StructLayout s;
    st_begin(fe, s, true);
    mk_member(fe, s, "c", ty_basic(fe, T_CHAR), kNoBits, true);
    mk_member(fe, s, "l", ty_basic(fe, T_LONG), kNoBits, true);
    st_close(fe, s);
    EXPECT_EQ(ty_sizeof(fe, s.type), 4);
    // All members of a union start at 0; the size is that of the largest member, here the long.
    EXPECT_EQ(s.type->members->next->ststroff, 0u);
    ty_release(fe, s.type);
}

TEST_F(Types, ArrayDimensions) {
    TypeBlock* t = ty_basic(fe, T_INT);
    // Six dimensions of 2 take only 128 bytes, so the seventh fails on the dimension count and not
    // on the size. The failing call stops before it makes a block, so t is still released just
    // once.
    for (int i = 0; i < 6; ++i) t = mk_aryty(fe, t, 2);
    EXPECT_EQ(t->tbdmno, 6);
    EXPECT_EQ(stop_status([&] { mk_aryty(fe, t, 2); }), 4);
    EXPECT_EQ(numbers(), std::vector<int>{3024});
    ty_release(fe, t);
}

TEST_F(Types, DerivedNesting) {
    TypeBlock* t = ty_basic(fe, T_INT);
    // Sixteen derived levels are the most allowed. ty_make checks the depth before it takes over
    // the inner type, so t still belongs to the test after the stop.
    for (int i = 0; i < 16; ++i) t = mk_point(fe, t, 0);
    EXPECT_EQ(get_mods(t), 16);
    EXPECT_EQ(stop_status([&] { mk_point(fe, t, 0); }), 4);
    EXPECT_EQ(numbers(), std::vector<int>{3023});
    ty_release(fe, t);
}

TEST_F(Types, LargestObject) {
    // 0x7FFF * 2 = 0xFFFE is within the limit of 0xFFFF; 0x8000 * 2 = 0x10000 is past it.
    TypeBlock* ok = mk_aryty(fe, ty_basic(fe, T_INT), 0x7FFF);
    EXPECT_EQ(ty_sizeof(fe, ok), 0xFFFE);
    EXPECT_EQ(stop_status([&] { mk_aryty(fe, ty_basic(fe, T_INT), 0x8000); }), 4);
    EXPECT_EQ(numbers(), std::vector<int>{3031});
    ty_release(fe, ok);
}

TEST_F(Types, PointerSizeByCpu) {
    for (int cpu = 0; cpu <= 7; ++cpu) {
        fe.opt.cpu = cpu;
        // The pointer size is worked out in ty_init alone, so a new CPU takes effect only after
        // another call.
        ty_init(fe);
        int want = (cpu == 3 || cpu == 5 || cpu == 7) ? 4 : 2;
        TypeBlock* p = mk_point(fe, ty_basic(fe, T_CHAR), 0);
        EXPECT_EQ(ty_sizeof(fe, p), want) << cpu;
        ty_release(fe, p);
    }
}

TEST_F(Types, Promotion) {
    // Unsigned short and int have the same 16 bits here, so the result must be unsigned int. The
    // last case checks that qualifier bits are dropped before the types are compared.
    EXPECT_EQ(ty_promote(T_SHORT | T_UNSIGNED, T_INT), T_INT | T_UNSIGNED);
    EXPECT_EQ(ty_promote(T_CHAR, T_SHORT), T_INT);
    EXPECT_EQ(ty_promote(T_LONG, T_INT | T_UNSIGNED), T_LONG);
    EXPECT_EQ(ty_promote(T_CHAR | T_CONST, T_CHAR), T_INT);
}

} // namespace
