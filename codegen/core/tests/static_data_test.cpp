// qzgen's static data on fixture G: initialised objects from the
// initial-value section (kinds, size codes, alignment, gaps, strings,
// address constants), the staging of CONST and DATA runs, the string pool,
// the memory-constant pools, the indirect-call tables, reservations, and
// the refusals of bad input.
#include "codegen/core/statements.h"
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using fixg::Bytes;
using fixg::Fixture;
using fixg::table_records;
using fixg::Trees;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

Bytes hex(const std::string& h) { return from_hex(h); }
Bytes cat(Bytes a, const Bytes& b) { return fixg::cat(std::move(a), b); }

// An ordinary symbol record (kinds 1-8) with a name.
Bytes symbol(std::uint16_t number, std::uint16_t section, std::uint8_t kind, const std::string& name,
             std::uint8_t type, std::uint32_t size = 0, std::uint8_t initialised = 0, std::uint8_t flags = 0) {
    // The fields must follow in just this order. For example, symbol(1, 0, 1, "big", 0x18, 0, 1)
    // gives 0001 0000 01 03 626967 18 01 00 00: number, section, kind, name with its length, type,
    // the initialised mark, a zero and the flags.
    Bytes b;
    host::put_be16(b, number);
    host::put_be16(b, section);
    b.push_back(kind);
    // Kinds 3 and 4 carry two more bytes before the name; without them the name's length would be
    // read from the wrong place.
    if (kind == 3 || kind == 4) host::put_be16(b, 100);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(type);
    // Only an aggregate type has a size field, so the size argument has no effect for a scalar.
    if (cg_aggregate_type(type)) host::put_be32(b, size);
    b.push_back(initialised);
    b.push_back(0);
    b.push_back(flags);
    return b;
}

// A string literal symbol (kind 9) of `size` bytes.
Bytes string_symbol(std::uint16_t number, std::uint16_t section, std::uint32_t size) {
    // The size includes the closing zero, so "ab" needs 3. The name is empty, and the type 0x80 is
    // an aggregate, which is why the size follows it.
    Bytes b;
    host::put_be16(b, number);
    host::put_be16(b, section);
    b.push_back(9);
    host::put_be16(b, 200);
    b.push_back(0);
    b.push_back(0x80);
    host::put_be32(b, size);
    b.insert(b.end(), {0, 0, 0});
    return b;
}

// An initial-value record: BEGIN, a STRDATA item of the text with its
// zero, END.
Bytes string_init(std::uint16_t number, const std::string& text) {
    Bytes b;
    host::put_be16(b, number);
    b.push_back(0xE8);
    b.push_back(0x90);
    // The length counts the zero added below: string_init(1, "ab") gives 0001 E8 90 0003 616200
    // F0. It is a 2-byte field, so a text may have at most 65534 bytes.
    host::put_be16(b, static_cast<std::uint32_t>(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    b.push_back(0xF0);
    return b;
}

// A unit without functions of the given symbols and initial values.
void data_unit(Fixture& f, const Bytes& syms, std::uint32_t count, const Bytes& inits) {
    // Only symbols, count, initial values and tree are replaced. Options such as CPU and STR stay
    // as the test set them, so a test can change one and run the same unit again.
    f.syms = syms;
    f.S = count;
    f.inits = inits;
    Trees t;
    t.add(N_FILE).add(N_E_FILE);
    f.trees = t.bytes;
}

// Section 1 after the unit's .EXPORT records and its code section.
Bytes data_part(const Fixture& f) {
    Bytes s = f.section(1);
    // This is the .SECTION record of kind 0, code, for section 0. In the data that follows, kind 1
    // is CONST, 2 is DATA and 3 is the reservations.
    Bytes text = hex("F7 00 0000");
    auto at = std::search(s.begin(), s.end(), text.begin(), text.end());
    // Without the code section the result is empty, which does not match the expected records of
    // any test that uses it.
    if (at == s.end()) return {};
    return Bytes(at + 4, s.end());
}

ltab_rec end_record(const Fixture& f) { return table_records(f.section(3)).back(); }

TEST(StaticData, LongOnClassesZeroAndOne) {
    // CPU class 0 has no long data item, so the value is split into two words, high word first:
    // 12345678 becomes 1234 and 5678 with a count of 2. Each value is followed by two bytes for a
    // symbol number, 0 when the value is no address. Class 1 below writes the same object as one
    // long.
    Fixture f;
    data_unit(f, symbol(1, 0, 1, "big", 0x18, 0, 1), 1, hex("0001 E8 18 12345678 F0"));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F1 0001 F7 00 0000 F7 02 0000 FC 00 0001"
                               "F2 01 00000002 00001234 0000 00005678 0000"),
                           f.section(1)));
    // The label's table record comes from the DATA counter; the section's
    // DATA counter ends at 4.
    std::vector<ltab_rec> t = table_records(f.section(3));
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1].kind, 8);
    EXPECT_EQ(t[1].label, 1);
    EXPECT_EQ(t[1].location, 0u);
    EXPECT_EQ(t[1].name, "big");
    ASSERT_EQ(end_record(f).sections.size(), 1u);
    EXPECT_EQ(end_record(f).sections[0].data, 4u);

    f.c.CPU = 2;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 02 0000 FC 00 0001 F2 02 00000001 12345678 0000"), data_part(f)));
}

TEST(StaticData, ConstDataAndReservations) {
    Fixture f;
    data_unit(f, cat(symbol(1, 0, 1, "c", 0x11, 0, 1), symbol(2, 0, 1, "i", 0x10, 0, 1)), 2,
              hex("0001 E8 11 0005 F0  0002 E8 10 0005 F0"));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 01 0000 FC 00 0001 F2 01 00000001 00000005 0000"
                               "F7 02 0000 FC 00 0002 F2 01 00000001 00000005 0000"),
                           data_part(f)));
    // The kind of the label's table record follows the section kind: 7 for CONST, 8 for DATA and 9
    // for reservations. Type 0x11 is the const int, which is what sends the first object to CONST.
    std::vector<ltab_rec> t = table_records(f.section(3));
    EXPECT_EQ(t[1].kind, 7);
    EXPECT_EQ(t[2].kind, 8);

    // static char c; long w;
    data_unit(f, cat(symbol(1, 0, 3, "c", 0x00), symbol(2, 0, 1, "w", 0x18)), 2, {});
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 03 0000 FC 00 0001 F4 00 00000001 F4 00 00000001 FC 00 0002 F4 01 00000002"),
                           data_part(f)));
    t = table_records(f.section(3));
    EXPECT_EQ(t[1].kind, 9);
    EXPECT_EQ(t[2].kind, 9);
    // The char takes location 0 and one byte is reserved to reach an even place, so the long
    // starts at 2 and the counter ends at 2 + 4 = 6.
    EXPECT_EQ(t[2].location, 2u);
    EXPECT_EQ(end_record(f).sections[0].bss, 6u);

    // char buf[5]: bytes, no alignment; then an int is aligned.
    data_unit(f, cat(symbol(1, 0, 1, "buf", 0x80, 5), symbol(2, 0, 1, "n", 0x10)), 2, {});
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 03 0000 FC 00 0001 F4 00 00000005 F4 00 00000001 FC 00 0002 F4 01 00000001"),
                           data_part(f)));
}

struct reservation_case {
    const char* what;
    int cpu;
    std::uint8_t type;
    std::uint32_t size;
    const char* res;
};

TEST(StaticData, ReservationUnits) {
    // A reservation is a unit code, 0 for bytes, 1 for words and 2 for longs, and a count of such
    // units. The unit depends on type and CPU class: the 12-byte long array is 6 words on class 0
    // but 3 longs on class 1. A pointer is a word up to class 1 and a long on class 2.
    const reservation_case cases[] = {
        {"long, class 0", 1, 0x18, 0, "F4 01 00000002"},
        {"long, class 1", 2, 0x18, 0, "F4 02 00000001"},
        {"float, class 2", 3, 0x28, 0, "F4 02 00000001"},
        {"double, class 0", 1, 0x30, 0, "F4 01 00000004"},
        {"double, class 1", 2, 0x30, 0, "F4 02 00000002"},
        {"pointer, class 1", 2, 0x40, 0, "F4 01 00000001"},
        {"pointer, class 2", 3, 0x40, 0, "F4 02 00000001"},
        {"word structure", 1, 0x68, 6, "F4 01 00000003"},
        {"word array", 2, 0x88, 20, "F4 01 0000000A"},
        {"long array, class 0", 1, 0x98, 12, "F4 01 00000006"},
        {"long array, class 1", 2, 0x98, 12, "F4 02 00000003"},
        {"byte structure", 2, 0x60, 3, "F4 00 00000003"},
    };
    for (const reservation_case& c : cases) {
        Fixture f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        data_unit(f, symbol(1, 0, 1, "v", c.type, c.size), 1, {});
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << c.what << r.out;
        EXPECT_TRUE(same_bytes(cat(hex("F7 03 0000 FC 00 0001"), hex(c.res)), data_part(f))) << c.what;
    }
}

TEST(StaticData, StructureWithPaddingIsAligned) {
    // The char takes location 0, and a one-byte gap brings the structure to 2. Its own char is at
    // 2, the gap from the initial values fills 3, and the int takes 4 and 5, so the DATA counter
    // ends at 6. The first gap is made by the pass, the second comes from the input.
    Fixture f;
    // char k = 7; struct { char c; int i; } s = { 1, 2 };
    data_unit(f, cat(symbol(1, 0, 1, "k", 0x00, 0, 1), symbol(2, 0, 1, "s", 0x68, 4, 1)), 2,
              hex("0001 E8 00 0007 F0  0002 E8 00 0001 E0 00000001 10 0002 F0"));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 02 0000 FC 00 0001 F2 00 00000001 00000007 0000"
                               "F3 00 00000001 00000000 FC 00 0002"
                               "F2 00 00000001 00000001 0000"
                               "F3 00 00000001 00000000"
                               "F2 01 00000001 00000002 0000"),
                           data_part(f)));
    std::vector<ltab_rec> t = table_records(f.section(3));
    EXPECT_EQ(t[2].label, 2);
    EXPECT_EQ(t[2].location, 2u);
    EXPECT_EQ(end_record(f).sections[0].data, 6u);
}

struct value_case {
    const char* what;
    int cpu;
    std::uint8_t object_type;
    const char* items;     // the value sequence between BEGIN and END
    const char* records;   // what follows the LABEL
};

TEST(StaticData, ValuesAndGaps) {
    // An 8-byte value comes with its low half first and is written high half first. A char is cut
    // to 8 bits, so FFFF becomes FF, and an address offset is cut to 16 bits on class 0, so
    // 00010004 becomes 0004. A gap uses the largest unit that the object's type, the CPU class and
    // the gap's size allow: in a long array on class 1, 8 bytes are two longs, 6 are three words
    // and 3 stay bytes.
    const value_case cases[] = {
        {"double, class 2", 3, 0x30, "30 00000000 3FF00000", "F2 02 00000002 3FF00000 0000 00000000 0000"},
        {"double, class 0", 1, 0x30, "30 00000000 3FF00000",
         "F2 01 00000004 00003FF0 0000 00000000 0000 00000000 0000 00000000 0000"},
        {"float, class 1", 2, 0x28, "28 3F800000", "F2 02 00000001 3F800000 0000"},
        {"negative char", 1, 0x00, "00 FFFF", "F2 00 00000001 000000FF 0000"},
        {"unsigned short", 1, 0x0C, "0C 8000", "F2 01 00000001 00008000 0000"},
        {"address, class 0", 1, 0x40, "40 0002 00010004", "F2 01 00000001 00000004 0002"},
        {"address, class 2", 3, 0x40, "40 0002 00010004", "F2 02 00000001 00010004 0002"},
        {"gap of longs", 2, 0x98, "18 00000001 E0 00000008", "F2 02 00000001 00000001 0000 F3 02 00000002 00000000"},
        {"gap of words on class 0", 1, 0x98, "E0 00000008", "F3 01 00000004 00000000"},
        {"gap of words in a word array", 2, 0x88, "E0 00000008", "F3 01 00000004 00000000"},
        {"odd gap", 2, 0x98, "E0 00000006 E0 00000003", "F3 01 00000003 00000000 F3 00 00000003 00000000"},
        {"gap in a byte array", 2, 0x80, "E0 00000004", "F3 00 00000004 00000000"},
        {"nested braces", 1, 0x88, "E8 10 0001 F0 E8 10 0002 F0",
         "F2 01 00000001 00000001 0000 F2 01 00000001 00000002 0000"},
        {"text in a structure", 1, 0x60, "90 0002 4142 00 0009",
         "F5 02 4142 F2 00 00000001 00000009 0000"},
    };
    for (const value_case& c : cases) {
        Fixture f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        // The size matters only for aggregates. Several cases give values for fewer than 16 bytes,
        // and the expected records add nothing for the rest: gaps are written where the input has
        // them.
        std::uint32_t size = cg_aggregate_type(c.object_type) ? 16 : 0;
        data_unit(f, cat(symbol(1, 0, 1, "v", c.object_type, size, 1), symbol(2, 0, 1, "t", 0x10)), 2,
                  cat(cat(hex("0001 E8"), hex(c.items)), hex("F0")));
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << c.what << "\n" << r.out;
        // The second symbol is the target of the address cases. Having no initial value, it ends
        // up as a reservation behind the data in each case, which also shows that the records
        // before it end where expected.
        Bytes expected = cat(cat(hex("F7 02 0000 FC 00 0001"), hex(c.records)),
                             hex("F7 03 0000 FC 00 0002 F4 01 00000001"));
        EXPECT_TRUE(same_bytes(expected, data_part(f))) << c.what;
    }
}

TEST(StaticData, AddressOfAnIntrinsicIsReportedOnce) {
    Fixture f;
    // The name's length 0E is 14, the length of "_builtin_sleep". A change of the name must change
    // this byte too.
    Bytes sleep = cat(cat(hex("0002 0000 02 0E"), qztest::to_bytes("_builtin_sleep")), hex("48 00 01 00"));
    data_unit(f, cat(symbol(1, 0, 1, "p", 0x88, 4, 1), sleep), 2,
              hex("0001 E8 40 0002 00000000 40 0002 00000000 F0"));
    qztest::RunResult r = f.run();
    // Two items refer to symbol 2, yet one message is allowed. The error does not stop the output:
    // both address words are still written, and the exit code is 7.
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_NE(r.out.find("2020 (E)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_sleep\""), std::string::npos);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_TRUE(same_bytes(hex("F7 02 0000 FC 00 0001 F2 01 00000001 00000000 0002 F2 01 00000001 00000000 0002"),
                           data_part(f)));
}

TEST(StaticData, StringPool) {
    Fixture f;
    data_unit(f, cat(string_symbol(1, 0, 3), string_symbol(2, 0, 3)), 2,
              cat(string_init(1, "ab"), string_init(2, "ab")));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Both labels precede a single text, and both stand at location 0. The length 2 in the F6
    // record leaves out the closing zero, but the CONST counter includes it and ends at 3.
    EXPECT_TRUE(same_bytes(hex("F7 01 0000 FC 00 0001 FC 00 0002 F6 02 6162"), data_part(f)));
    std::vector<ltab_rec> t = table_records(f.section(3));
    EXPECT_EQ(t[1].kind, 7);
    EXPECT_EQ(t[2].kind, 7);
    EXPECT_EQ(t[2].location, 0u);
    EXPECT_EQ(end_record(f).sections[0].cnst, 3u);

    // With STR 1 each string keeps its own data.
    f.c.STR = 1;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 02 0000 FC 00 0001 F6 02 6162 FC 00 0002 F6 02 6162"), data_part(f)));
    // The option is put back because the cases below need pooling again.
    f.c.STR = 0;

    // Equal strings share the first's data even with another between them;
    // an unnamed local static string is pooled; a trailing gap counts.
    Bytes syms = cat(cat(string_symbol(1, 0, 3), string_symbol(2, 0, 3)), string_symbol(3, 0, 3));
    // Symbols 4 and 5 are 5 bytes long: three of text with the zero and a gap of two. They share
    // one copy with each other but not with the plain "ab", since the gap is part of what is
    // compared.
    syms = cat(syms, symbol(4, 0, 4, "", 0x80, 5, 1));
    syms = cat(syms, symbol(5, 0, 4, "", 0x80, 5, 1));
    data_unit(f, syms, 5,
              cat(cat(cat(string_init(1, "ab"), string_init(2, "cd")), string_init(3, "ab")),
                  hex("0004 E8 90 0003 616200 E0 00000002 F0  0005 E8 90 0003 616200 E0 00000002 F0")));
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 01 0000 FC 00 0001 FC 00 0003 F6 02 6162 FC 00 0002 F6 02 6364"
                               "FC 00 0004 FC 00 0005 F6 02 6162 F3 00 00000002 00000000"),
                           data_part(f)));
    // The pool holds "ab" and "cd" with 3 bytes each and the padded "ab" with 5, so 3 + 3 + 5 =
    // 11. The five labels add nothing more.
    EXPECT_EQ(end_record(f).sections[0].cnst, 11u);

    // Pools are per section: the same text in sections 0 and 3.
    data_unit(f, cat(string_symbol(1, 0, 3), string_symbol(2, 3, 3)), 2,
              cat(string_init(1, "ab"), string_init(2, "ab")));
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(same_bytes(hex("F7 01 0000 FC 00 0001 F6 02 6162 F7 01 0003 FC 00 0002 F6 02 6162"), data_part(f)));
}

TEST(StaticData, LongPooledStringAndEmptyString) {
    Fixture f;
    std::string text(200, 'x');
    data_unit(f, cat(string_symbol(1, 0, 201), string_symbol(2, 0, 1)), 2,
              cat(string_init(1, text), string_init(2, "")));
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes expected = hex("F7 01 0000 FC 00 0001");
    // The 200 characters are cut into records of at most 80. Only the last is F6, the form that
    // stands for text with its closing zero; the others are F5.
    for (int n : {80, 80, 40}) {
        expected.push_back(n == 40 ? 0xF6 : 0xF5);
        expected.push_back(static_cast<std::uint8_t>(n));
        expected.insert(expected.end(), static_cast<std::size_t>(n), 'x');
    }
    expected = cat(expected, hex("FC 00 0002 F6 00"));
    EXPECT_TRUE(same_bytes(expected, data_part(f)));
    // The counter adds 201 for the long string and 1 for the empty one, whose zero takes a byte
    // even though its record has length 0.
    EXPECT_EQ(end_record(f).sections[0].cnst, 202u);
}

struct text_case {
    const char* what;
    Bytes bytes;
    int env;
    std::vector<std::pair<std::uint8_t, std::size_t>> records;   // opcode and length
};

Bytes repeat(const Bytes& unit, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

TEST(StringText, RecordsFitOneLine) {
    // The cut goes by the width of the printed line, not by a fixed number of bytes: 80 printable
    // bytes fit, but only 13 control bytes. A closing zero takes no room, so 80 printable bytes
    // and a zero still make one record. With env 1 or 2 a character is not split: seven two-byte
    // characters are cut at 12 bytes, while the same bytes under env 0 are cut at 13.
    const text_case cases[] = {
        {"200 printable and a zero", cat(repeat({'a'}, 200), {0}), 0, {{0xF5, 80}, {0xF5, 80}, {0xF6, 40}}},
        {"empty string", {0}, 0, {{0xF6, 0}}},
        {"80 printable, no zero", repeat({'a'}, 80), 0, {{0xF5, 80}}},
        {"81 printable and a zero", cat(repeat({'a'}, 81), {0}), 0, {{0xF5, 80}, {0xF6, 1}}},
        {"80 printable and a zero", cat(repeat({'a'}, 80), {0}), 0, {{0xF6, 80}}},
        {"control bytes", repeat({0x01}, 14), 0, {{0xF5, 13}, {0xF5, 1}}},
        {"printable after a control byte", cat({0x01}, repeat({'a'}, 80)), 0, {{0xF5, 74}, {0xF5, 7}}},
        {"two-byte characters", repeat({0x82, 0xA0}, 7), 2, {{0xF5, 12}, {0xF5, 2}}},
        {"the same bytes without the rule", repeat({0x82, 0xA0}, 7), 0, {{0xF5, 13}, {0xF5, 1}}},
        {"three-byte characters", repeat({0x8F, 0xA1, 0xA1}, 5), 1, {{0xF5, 12}, {0xF5, 3}}},
        {"a lead byte before the zero", {'a', 0x82, 0}, 2, {{0xF6, 2}}},
    };
    for (const text_case& c : cases) {
        Bytes out;
        data_rec_string(out, c.bytes.data(), c.bytes.size(), c.env);
        // One index walks the records written, the other the source text. The first moves by two
        // more bytes per record, for the opcode and the length.
        std::size_t at = 0, taken = 0;
        for (const auto& [opcode, length] : c.records) {
            ASSERT_LT(at + 1, out.size()) << c.what;
            EXPECT_EQ(out[at], opcode) << c.what;
            EXPECT_EQ(out[at + 1], length) << c.what;
            EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                   out.begin() + static_cast<std::ptrdiff_t>(at + 2 + length),
                                   c.bytes.begin() + static_cast<std::ptrdiff_t>(taken)))
                << c.what;
            taken += length;
            at += 2 + length;
        }
        // Nothing may follow the expected records, so a surplus record at the end fails here.
        EXPECT_EQ(at, out.size()) << c.what;
    }
}

// Symbols 1..n of one kind in section 0, each an initialised int.
void int_objects(Bytes& syms, Bytes& inits, std::uint16_t first, int n, bool constant) {
    for (int i = 0; i < n; ++i) {
        auto number = static_cast<std::uint16_t>(first + i);
        syms = cat(syms, symbol(number, 0, 1, "", constant ? 0x11 : 0x10, 0, 1));
        Bytes b;
        // The initial value must carry the same number as the symbol record made above, since that
        // number ties the two together.
        host::put_be16(b, number);
        inits = cat(inits, cat(b, hex("E8 10 0001 F0")));
    }
}

Bytes int_records(std::uint16_t first, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        // Each object gives 16 bytes, 4 for the label and 12 for the value. The run lengths
        // expected in the test below follow from this size.
        b = cat(b, hex("FC 00"));
        host::put_be16(b, static_cast<std::uint32_t>(first + i));
        b = cat(b, hex("F2 01 00000001 00000001 0000"));
    }
    return b;
}

TEST(StaticData, ConstAndDataRunsOfOneSection) {
    // One CONST object, 20 DATA objects, one CONST object: the DATA run
    // fills the 256-byte area, the kinds swap, and each write is followed
    // by a new .SECTION.
    Fixture f;
    Bytes syms, inits;
    int_objects(syms, inits, 1, 1, true);
    int_objects(syms, inits, 2, 20, false);
    int_objects(syms, inits, 22, 1, true);
    data_unit(f, syms, 22, inits);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // Records are staged one by one: the LABEL of object 17 still fits the
    // area, its .DATA starts the new run.
    Bytes expected = cat(hex("F7 01 0000"), int_records(1, 1));
    // The DATA run holds objects 2 to 16: 4 bytes of .SECTION and 15 * 16 make 244. The label of
    // object 17 brings it to 248, and its 12-byte value would reach 260, beyond the area of 256.
    expected = cat(expected, cat(hex("F7 02 0000"), int_records(2, 15)));
    expected = cat(expected, hex("FC 00 0011 F7 02 0000 F2 01 00000001 00000001 0000"));
    expected = cat(expected, int_records(18, 4));
    expected = cat(expected, cat(hex("F7 01 0000"), int_records(22, 1)));
    EXPECT_TRUE(same_bytes(expected, data_part(f)));
    // Every int is 2 bytes: two CONST objects give 4 and twenty DATA objects give 40. The repeated
    // .SECTION records do not start the counters anew.
    EXPECT_EQ(end_record(f).sections[0].cnst, 4u);
    EXPECT_EQ(end_record(f).sections[0].data, 40u);

    // 70 CONST objects pass the 1024-byte buffer once.
    syms.clear();
    inits.clear();
    int_objects(syms, inits, 1, 70, true);
    data_unit(f, syms, 70, inits);
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // The same sum holds for the larger buffer: 4 + 63 * 16 is 1012, the label of object 64 makes
    // 1016, and its value would reach 1028, beyond 1024.
    expected = cat(cat(hex("F7 01 0000"), int_records(1, 63)), hex("FC 00 0040 F7 01 0000 F2 01 00000001 00000001 0000"));
    expected = cat(expected, int_records(65, 6));
    EXPECT_TRUE(same_bytes(expected, data_part(f)));
}

TEST(StaticData, IndirectCallTable) {
    Fixture f;
    f.unit_e();
    // go is called through entry 4 of indirect section 65.
    f.syms = cat(cat(fixg::sym_x, hex("0002 0000 01 02 676F 48 00 01 01 0004 0041 50 00 00")), fixg::sym_block);
    // There are three symbol records but four numbers, because 4 is the label of the table entry
    // and is given inside the record of go.
    f.S = 4;
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes s = f.section(1);
    Bytes tail = hex("F7 01 0041 FC 00 0004 F2 01 00000001 00000000 0002");
    ASSERT_GE(s.size(), tail.size());
    // The table is compared at the end of the section, since it follows all other output. The
    // entry is an address, with value 0 and symbol 2, which is go.
    EXPECT_TRUE(same_bytes(tail, Bytes(s.end() - static_cast<std::ptrdiff_t>(tail.size()), s.end())));
    bool found = false;
    for (const ltab_rec& t : table_records(f.section(3)))
        if (t.kind == 7) {
            found = true;
            EXPECT_EQ(t.label, 4);
            EXPECT_EQ(t.section, 0x41);
            EXPECT_EQ(t.flags, 0x01);
            EXPECT_EQ(t.name, "go");
        }
    EXPECT_TRUE(found);

    // CPU class 2: a long entry.
    f.c.CPU = 3;
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    s = f.section(1);
    tail = hex("F7 01 0041 FC 00 0004 F2 02 00000001 00000000 0002");
    EXPECT_TRUE(same_bytes(tail, Bytes(s.end() - static_cast<std::ptrdiff_t>(tail.size()), s.end())));

    // An indirect section outside 65-129.
    f.syms = cat(cat(fixg::sym_x, hex("0002 0000 01 02 676F 48 00 01 01 0004 0003 50 00 00")), fixg::sym_block);
    // Section 3 is refused as the place of an indirect entry. The pass then stops with an internal
    // error and must still remove its scratch files.
    r = f.run();
    EXPECT_NE(r.out.find("4603"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(StaticData, MemoryConstantPools) {
    fixg::Builder b(3);
    // The pools are written to the CONST part of the last function's section, so this must be set
    // before lit_pools_out.
    b.run.last_function_section = 2;
    std::uint32_t one_f[1] = {0x3F800000};
    std::uint32_t other[1] = {0x00012345};
    std::uint32_t one_d[2] = {0x00000000, 0x3FF00000};
    // The second argument chooses the pool: 0 for 4-byte and 1 for 8-byte values. Labels are given
    // in the order of first use over both pools, here 4, 5 and 6.
    std::uint16_t l1 = lit_pool_find(b.run, 0, one_f);
    std::uint16_t l2 = lit_pool_find(b.run, 1, one_d);
    std::uint16_t l3 = lit_pool_find(b.run, 0, other);
    EXPECT_EQ(lit_pool_find(b.run, 0, one_f), l1);   // the same value, the same label
    EXPECT_EQ(lit_pool_find(b.run, 1, one_d), l2);
    EXPECT_EQ(l1, 4);
    EXPECT_EQ(l2, 5);
    EXPECT_EQ(l3, 6);
    EXPECT_EQ(b.run.syms[l1].operand.label, l1);
    EXPECT_EQ(b.run.syms[l1].operand.misc, LMISC);
    // An odd CONST location is aligned first.
    b.run.sections[2].cnst = 3;
    // The 4-byte pool is written before the 8-byte pool, so label 6 comes before label 5. On this
    // CPU the 4-byte values are still written as two words each, while the 8-byte value is two
    // longs, high half first.
    lit_pools_out(b.run);
    EXPECT_TRUE(same_bytes(hex("F7 01 0002 F3 00 00000001 00000000"
                               "FC 00 0004 F2 01 00000002 00003F80 0000 00000000 0000"
                               "FC 00 0006 F2 01 00000002 00000001 0000 00002345 0000"
                               "FC 00 0005 F2 02 00000002 3FF00000 0000 00000000 0000"),
                           b.code()));
    // From 3 the counter is aligned to 4, then two 4-byte values take it to 12 and the 8-byte
    // value to 20. The labels therefore stand at 4, 8 and 12.
    EXPECT_EQ(b.run.sections[2].cnst, 20u);
    EXPECT_TRUE(b.run.sections[2].used);
    std::vector<ltab_rec> t = table_records(b.table());
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, 7);
    EXPECT_EQ(t[0].location, 4u);
    EXPECT_EQ(t[2].location, 12u);
}

TEST(StaticData, CaseTablesAndPoolsNameTheirSections) {
    fixg::Builder b(1);
    // The step before last wrote section 2's CONST kind; the case tables
    // still start with their own .SECTION, a second table of the same
    // section does not, and the pools after the tables name theirs again.
    data_section_direct(b.run, 2, sk_const);
    // An odd counter forces the one-byte gap before the first table, whose entries are words.
    b.run.sections[2].cnst = 1;
    // Each staged table begins with its section number, which is not copied to the output but
    // decides whether a .SECTION is needed. The tables have three, one and one labels.
    b.run.case_tables = hex("0002 F8 01 0001 0003 0010 0011 0012"
                            "0003 F8 01 0001 0001 0013"
                            "0003 F8 01 0001 0001 0014");
    b.run.last_function_section = 3;
    std::uint32_t v[1] = {0x00012345};
    std::uint16_t l = lit_pool_find(b.run, 0, v);
    // The code present so far is kept, so that the comparison covers the new records and also
    // shows that the earlier ones were left alone.
    Bytes before = b.code();
    sw_tables_out(b.run);
    lit_pools_out(b.run);
    Bytes all = b.code();
    EXPECT_TRUE(same_bytes(cat(cat(before, hex("F7 01 0002 F3 00 00000001 00000000 F8 01 0001 0003 0010 0011 0012"
                                               "F7 01 0003 F8 01 0001 0001 0013 F8 01 0001 0001 0014"
                                               "F7 01 0003 FC 00")),
                               cat(fixg::u16(l), hex("F2 01 00000002 00000001 0000 00002345 0000"))),
                           all));
    // Section 2 goes from 1 to 2 by the gap and to 8 by three words. Section 3 gets two tables of
    // one word each, then the 4-byte constant, which also makes 8.
    EXPECT_EQ(b.run.sections[2].cnst, 8u);
    EXPECT_EQ(b.run.sections[3].cnst, 8u);
    EXPECT_TRUE(b.run.case_tables.empty());
}

TEST(StaticData, EightByteConstantsOnClass0) {
    fixg::Builder b(1);
    b.run.last_function_section = 0;
    // The low half comes first in this array, but the four words in the output start with the
    // highest, 3FF0.
    std::uint32_t one_d[2] = {0x00000000, 0x3FF00000};
    lit_pool_find(b.run, 1, one_d);
    lit_pools_out(b.run);
    EXPECT_TRUE(same_bytes(hex("F7 01 0000 FC 00 0004 F2 01 00000004 00003FF0 0000 00000000 0000"
                               "00000000 0000 00000000 0000"),
                           b.code()));
}

struct bad_case {
    const char* what;
    Bytes syms;
    Bytes inits;
};

TEST(StaticData, BadInputStopsThePass) {
    // A word array of 4 bytes is a valid object, so the cases that use it fail only because of
    // their initial values.
    const Bytes v = symbol(1, 0, 1, "v", 0x88, 4, 1);
    // The last three cases have no initial values and test the reservations. Sections 130 and 64
    // fail on the size, 5 not being a multiple of 2 nor 6 of 4, while section 129 fails although
    // its int has a proper size.
    const bad_case cases[] = {
        {"END at depth 0", v, hex("0001 F0")},
        {"no BEGIN", v, hex("0001 10 0001 F0")},
        {"GAP of 0", v, hex("0001 E8 E0 00000000 F0")},
        {"data symbol in section 70", symbol(1, 70, 1, "v", 0x10, 0, 1), hex("0001 E8 10 0001 F0")},
        {"unknown tag", v, hex("0001 E8 20 F0")},
        {"record cut short", v, hex("0001 E8 10 00")},
        {"no END", v, hex("0001 E8 10 0001")},
        {"pooled string of 0 bytes", string_symbol(1, 0, 1), hex("0001 E8 90 0000 F0")},
        {"pooled string with a GAP of 0", string_symbol(1, 0, 1), hex("0001 E8 90 0001 00 E0 00000000 F0")},
        {"pooled string with another item", string_symbol(1, 0, 2), hex("0001 E8 90 0001 00 00 0000 F0")},
        {"reservation in section 130 of odd word size", symbol(1, 130, 1, "v", 0x88, 5), {}},
        {"reservation in section 64 of a long array not of 4s", symbol(1, 64, 1, "v", 0x98, 6), {}},
        {"reservation in section 129", symbol(1, 129, 1, "v", 0x10), {}},
    };
    for (const bad_case& c : cases) {
        Fixture f;
        data_unit(f, c.syms, 1, c.inits);
        qztest::RunResult r = f.run();
        EXPECT_EQ(r.out, "       t.c       4603 (?)  INTERNAL ERROR\n") << c.what;
        EXPECT_EQ(r.exit_code, 11) << c.what;
        EXPECT_TRUE(f.scratch_left().empty()) << c.what;
    }
}

TEST(StaticData, LocationCounterOverflow) {
    Fixture f;
    // The first array ends at FFFFFFF0, and 0x20 more bytes would pass the range of a 32-bit
    // counter. The sum must be caught before it wraps to 0x10.
    data_unit(f, cat(symbol(1, 0, 1, "a", 0x80, 0xFFFFFFF0u), symbol(2, 0, 1, "b", 0x80, 0x20)), 2, {});
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       3200 (F)  OBJECT SIZE OVERFLOW\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_TRUE(f.scratch_left().empty());
}

// The static data output's fatal faults: each ends the pass with status 4
// (exit 9) and its message, and leaves no scratch file.
class StaticDataFaults : public ::testing::Test {
protected:
    // Six 500-byte strings, each kept with its own data (STR 1).
    void six_strings() {
        Bytes syms, inits;
        for (std::uint16_t i = 1; i <= 6; ++i) {
            syms = cat(syms, string_symbol(i, 0, 501));
            // The letters run from b to g, so no two strings are equal.
            inits = cat(inits, string_init(i, std::string(500, static_cast<char>('a' + i))));
        }
        data_unit(f, syms, 6, inits);
    }
    void expect_stopped(const qztest::RunResult& r, const std::string& message) {
        // The whole output is compared, so a second message after the fatal one would fail the
        // test as well.
        EXPECT_EQ(r.out, "       t.c       " + message + "\n");
        EXPECT_EQ(r.exit_code, 9) << r.out;
        EXPECT_TRUE(f.scratch_left().empty());
    }
    Fixture f;
};

// 3021 when the string pool cannot grow (its bound set for the test).
TEST_F(StaticDataFaults, StringPoolThatCannotGrow) {
    data_unit(f, cat(string_symbol(1, 0, 3), string_symbol(2, 0, 4)), 2,
              cat(string_init(1, "ab"), string_init(2, "cde")));
    // The texts take 3 and 4 bytes with their zeros. A bound of 7 is thus just enough, and 6 stops
    // the pass at the second string.
    ASSERT_EQ(f.run({"-v", "BS1.0E", "w/q.ilc"}, {{"QZGEN_STRING_POOL", "7"}}).exit_code, 1);
    expect_stopped(f.run({"-v", "BS1.0E", "w/q.ilc"}, {{"QZGEN_STRING_POOL", "6"}}), "3021 (F)  MEMORY OVERFLOW");
}

// 3300 when the initial-value section cannot be opened: the .ILM is gone
// when the output of the static data begins.
TEST_F(StaticDataFaults, InitialValuesThatCannotBeOpened) {
    six_strings();
    f.prepare_run();
    f.dir.mkdir("points");
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    // The pass halts at this point, writes a ".reached" file into the directory and goes on once a
    // ".go" file is there. That gives the test a moment in which to take the input away.
    o.env = {{"QZ_TEST_POINT", "gen-static-data:pause:" + f.dir.file("points")}};
    qztest::RunResult r;
    // The run needs its own thread because the call returns only when the pass has ended, and the
    // pass waits for this test.
    std::thread pass([&] { r = qztest::run("qzgen", {"-v", "BS1.0E", "w/q.ilc"}, o); });
    for (int i = 0; i < 10000 && !f.dir.exists("points/gen-static-data.reached"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This is an EXPECT and not an ASSERT: leaving the test here would skip the ".go" file and the
    // join, and destroying a thread that was not joined ends the whole test program.
    EXPECT_EQ(std::remove(f.dir.file("w/q.ILM").c_str()), 0);
    f.dir.write("points/gen-static-data.go", "");
    pass.join();
    expect_stopped(r, "3300 (F)  CANNOT OPEN INTERNAL FILE");
}

// 3303 when the data cannot be written: files may not grow beyond 2 KB.
TEST_F(StaticDataFaults, DataThatCannotBeWritten) {
    f.c.STR = 1;
    six_strings();
    // The run without a limit must succeed first, so that the failure below can come only from the
    // limit.
    ASSERT_EQ(f.run().exit_code, 1);
    f.prepare_run();
    qztest::RunOptions o;
    o.cwd = f.dir.path();
    // In bash the limit is counted in units of 1024 bytes, and six strings of 500 bytes exceed two
    // of them. The ignored XFSZ signal stays ignored across exec; otherwise it would kill the pass
    // at the write, and there would be no message to check.
    qztest::RunResult r = qztest::run(
        "/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 2; exec " + qztest::bin("qzgen") + " -v BS1.0E w/q.ilc"}, o);
    expect_stopped(r, "3303 (F)  CANNOT OUTPUT INTERNAL FILE");
}

TEST(StaticData, RealFrontEndOutput) {
    // The initial values and symbols as qzfront writes them, through qzopt's
    // copy road.
    qztest::TempDir dir;
    dir.write("t.c",
              "long big = 0x12345678;\n"
              "const int c = 5;\n"
              "static char k;\n"
              "struct { char c; int i; } s = { 1, 2 };\n"
              "char *p = \"ab\";\n");
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.unset = {"QZCC"};
    qztest::RunResult r = qztest::run("qzcc", {"-EXTRA=c=5", "-CPU=V20XN", "t.c"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The passes run in this order because each one works on what the one before left. An exit
    // code of 1 is their normal end, while the driver above returns 0.
    for (const char* pass : {"qzfront", "qzopt", "qzgen"}) {
        r = qztest::run(pass, {"-v", "BS1.0E", "t.ilc"}, o);
        ASSERT_EQ(r.exit_code, 1) << pass << "\n" << r.out;
    }
    Bytes ilg = dir.read("t.ILG");
    ASSERT_GE(ilg.size(), 64u);
    // The header holds the start of section 1 at byte 8 and its length at byte 12, both with the
    // high byte first.
    std::uint32_t at = host::get_be32(ilg.data() + 8), n = host::get_be32(ilg.data() + 12);
    // The sum is formed in 64 bits, so that a bad header cannot wrap around and pass the check
    // before the copy below.
    ASSERT_LE(std::uint64_t{at} + n, ilg.size());
    Bytes s1(ilg.begin() + at, ilg.begin() + at + n);
    auto has = [&](const std::string& h) {
        Bytes b = hex(h);
        return std::search(s1.begin(), s1.end(), b.begin(), b.end()) != s1.end();
    };
    // The checks look for each object's records anywhere in the section, so they do not fix the
    // order of the objects. In turn they show the long as a single value, the const int in CONST,
    // the structure with its one-byte gap, the text of the string, and the static char as a
    // one-byte reservation.
    EXPECT_TRUE(has("F2 02 00000001 12345678 0000"));
    EXPECT_TRUE(has("F7 01 0000"));
    EXPECT_TRUE(has("F2 01 00000001 00000005 0000"));
    EXPECT_TRUE(has("F2 00 00000001 00000001 0000 F3 00 00000001 00000000 F2 01 00000001 00000002 0000"));
    EXPECT_TRUE(has("F6 02 6162"));
    EXPECT_TRUE(has("F7 03 0000"));
    EXPECT_TRUE(has("F4 00 00000001"));
}

} // namespace
