// Loading S-record and ".qzf" files into the memory image.
#include <gtest/gtest.h>

#include "converter/tests/load_module_builder.h"
#include "flashwriter/flash.h"
#include "tests/harness/harness.h"

using namespace qzflash;
using qztest::TempDir;

namespace {

// Count 07 in the data record covers two address bytes, the data bytes 01 to 04 and the checksum;
// EE is the complement of the sum before it, 0x11.
const std::string kGood =
    "S00E000054202020202020204D4F54CD\r\nS107000001020304EE\r\nS9030000FC\r\n";

// The extension in `name` picks the reader, so it decides the result as much as `text` does.
int load_text(const TempDir& dir, const std::string& name, const std::string& text, Image& image) {
    dir.write(name, text);
    return load_file(dir.file(name), image);
}

} // namespace

TEST(RecordLoader, ChoosesTheFormByExtension) {
    TempDir dir;
    Image image;
    for (const char* name : {"PROG.MOT", "prog.Mot", "a.b.mot"}) {
        EXPECT_EQ(load_text(dir, name, kGood, image), 0) << name;
        EXPECT_EQ(image.size(), kImageSize);
        EXPECT_EQ(image[0], 1);
        EXPECT_EQ(image[3], 4);
        EXPECT_EQ(image[4], 0xFF);
    }
    // The same text has just loaded, so 105 can come only from the name.
    for (const char* name : {"PROG.S", "x.hex", "noext"}) EXPECT_EQ(load_text(dir, name, kGood, image), 105) << name;
    // A directory's dot is not the file's extension.
    dir.mkdir("build.mot");
    dir.mkdir("out.qzf");
    for (const char* name : {"build.mot/noext", "out.qzf/noext", "build.mot/x.hex"})
        EXPECT_EQ(load_text(dir, name, kGood, image), 105) << name;
    EXPECT_EQ(load_text(dir, "out.qzf/PROG.MOT", kGood, image), 0);
    // Both extensions are known, so a missing file gives 103 and not the 105 of an unknown form.
    EXPECT_EQ(load_file(dir.file("absent.mot"), image), 103);
    EXPECT_EQ(load_file(dir.file("absent.qzf"), image), 103);
}

// 100 means the file ended before an end record, 101 a malformed record, 102 a record type that is
// not taken, 104 data past the image. In the S2 pair, count 0x14 is three address bytes, 16 data
// bytes and the checksum: the data ends at 0x7FFFF, while a 17th byte would fall on 0x80000.
TEST(RecordLoader, SRecordFaults) {
    struct Case {
        const char* what;
        std::string text;
        int error;
    } cases[] = {
        {"no end record", "S00E000054202020202020204D4F54CD\r\nS107000001020304EE\r\n", 100},
        {"empty file", "", 100},
        {"type 5", "S5030001FB\r\nS9030000FC\r\n", 102},
        {"type 4", "S4030001FB\r\nS9030000FC\r\n", 102},
        {"type not a digit", "SX030001FB\r\n", 102},
        {"lower-case s", "s107000001020304EE\r\nS9030000FC\r\n", 101},
        {"not S", "X107000001020304EE\r\n", 101},
        {"digits not hexadecimal", "S107000001G20304EE\r\nS9030000FC\r\n", 101},
        {"count below the address", "S1010000FE\r\nS9030000FC\r\n", 101},
        {"line cut short", "S1070000010203", 100},
        {"S2 at 7FFF0 with 16 bytes", "S21407FFF00102030405060708090A0B0C0D0E0F10FF\r\nS9030000FC\r\n", 0},
        {"S2 at 7FFF0 with 17 bytes", "S21507FFF00102030405060708090A0B0C0D0E0F1011FF\r\nS9030000FC\r\n", 104},
        {"S8 ends", "S107000001020304EE\r\nS804000000FB\r\nS5 garbage after the end\r\n", 0},
        {"S7 ends", "S107000001020304EE\r\nS70500000000FA\r\n", 0},
        {"lower-case digits", "S1070000abcdef01aa\r\nS9030000FC\r\n", 0},
        {"LF line ends", "S00E000054202020202020204D4F54CD\nS107000001020304EE\nS9030000FC\n", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        Image image;
        EXPECT_EQ(load_text(dir, "T.MOT", c.text, image), c.error) << c.what;
    }
    Image image;
    // A record is not held to its checksum: this one's sum calls for 6D, the text has FF, and 0 is
    // expected.
    ASSERT_EQ(load_text(dir, "F.MOT", "S21407FFF00102030405060708090A0B0C0D0E0F10FF\r\nS9030000FC\r\n", image), 0);
    EXPECT_EQ(image[0x7FFF0], 0x01);
    EXPECT_EQ(image[0x7FFFF], 0x10);
    ASSERT_EQ(load_text(dir, "L.MOT", "S1070000abcdef01aa\r\nS9030000FC\r\n", image), 0);
    EXPECT_EQ(image[0], 0xAB);
    EXPECT_EQ(image[3], 0x01);
}

TEST(RecordLoader, QzfRecords) {
    TempDir dir;
    Image image;
    // A type 03 record is 53 03, a count, a four-byte address with the high byte first, the data,
    // one closing byte and 0A. Count 06 here is the address, AB and the closing 00.
    dir.write("P.qzf", qztest::from_hex("53 00 0A 53 03 06 00 00 10 00 AB 00 0A 53 07 0A"));
    ASSERT_EQ(load_file(dir.file("P.qzf"), image), 0);
    EXPECT_EQ(image[0x1000], 0xAB);
    EXPECT_EQ(image[0x0FFF], 0xFF);
    EXPECT_EQ(image[0x1001], 0xFF);

    // A count of 4 would leave no room for the closing byte after the address, so five is the
    // least. "beyond the image" puts 01 at 0x7FFFF, the last place, and 02 one past it.
    struct Case {
        const char* what;
        const char* hex;
        int error;
    } cases[] = {
        {"CR LF after a data record", "53 00 0A 53 03 06 00 00 10 00 AB 00 0D 0A 53 07 0A", 101},
        {"no end record", "53 00 0A 53 03 06 00 00 10 00 AB 00 0A", 100},
        {"cut inside a record", "53 03 06 00 00 10", 100},
        {"not S", "54 00 0A", 101},
        {"header without LF", "53 00 0D", 101},
        {"end without LF", "53 07 00", 101},
        {"other types are two bytes", "53 05 53 03 06 00 00 10 00 CD 00 0A 53 07 0A", 0},
        {"count below five", "53 03 04 00 00 10 00 0A 53 07 0A", 101},
        {"beyond the image", "53 03 07 00 07 FF FF 01 02 00 0A 53 07 0A", 104},
        {"upper-case extension", "53 07 0A", 0},
    };
    for (const Case& c : cases) {
        dir.write("C.QZF", qztest::from_hex(c.hex));
        EXPECT_EQ(load_file(dir.file("C.QZF"), image), c.error) << c.what;
    }
}

TEST(RecordLoader, DataAboveTheFlashIsRefused) {
    Image image(kImageSize, 0xFF);
    EXPECT_EQ(check_flash_range(image), 0);
    // 0x1FFFF is the last flash address; 0x20000 below is the first where anything but the 0xFF
    // fill is refused.
    image[0x1FFFF] = 0;
    EXPECT_EQ(check_flash_range(image), 0);
    image[0x20000] = 0;
    EXPECT_EQ(check_flash_range(image), 104);
}

TEST(RecordLoader, ReadsWhatTheConverterWrites) {
    using namespace qzconv_test;
    ModuleSpec m;
    m.address_size = 4;
    Bytes mod = module_start(m);
    section_select(mod, 0, 0);
    // These 20 bytes run from 0x1FFF8 to 0x2000B, eight in the flash and twelve above it, which
    // the final range check relies on.
    data_record(mod, m, 0x1FFF8, counting_bytes(20, 0x40));
    // 90 91 92 four times over fills 0x300 to 0x30B, hence the i % 3 below and the fill byte
    // expected at 0x30C.
    data_record(mod, m, 0x300, counting_bytes(3, 0x90), 4);
    end_record(mod);
    TempDir dir;
    dir.write("CROSS.ABS", mod);
    qztest::RunOptions o;
    // The converter gets the bare name CROSS, so it has to run where CROSS.ABS lies.
    o.cwd = dir.path();
    auto r = qztest::run("qzconv", {"CROSS"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    Image image;
    ASSERT_EQ(load_file(dir.file("CROSS.MOT"), image), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(image[0x1FFF8 + i], 0x40 + i) << i;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(image[0x300 + i], 0x90 + i % 3) << i;
    EXPECT_EQ(image[0x30C], 0xFF);
    EXPECT_EQ(check_flash_range(image), 104);   // part of it lies above the flash
}
