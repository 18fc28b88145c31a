// Encoded C++ names in subcommands and in the messages of a link.
#include "linker/tests/link_run.h"
#include "linker/tests/object_builder.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qztest::RunResult;
using qztest::TempDir;
using lktest::link_sub;
using lktest::has_line;

// Starts from the unit of objb::simple and sets its tool name to CPP_KT. Each export gets section
// 0 and value 2, the number the entry test later finds in the load module.
objb::Module cpp_unit(std::vector<std::string> imports, std::vector<std::string> exports) {
    objb::Module m = objb::simple("U");
    m.units[0].tool = "CPP_KT";
    m.units[0].imports = imports;
    for (const auto& e : exports) m.units[0].exports.push_back({0, 2, e});
    return m;
}

TEST(CxxLink, RejectedDeclarationInSubcommand) {
    TempDir d;
    d.write("U.OBJ", cpp_unit({}, {}).bytes());
    RunResult r = link_sub(d, "INPUT U.OBJ\nENTRY \"f(void,int)\"\nEXIT\n");
    // void is accepted only as the sole parameter, so this declaration has no encoding; the
    // message repeats it as typed and the link fails.
    EXPECT_TRUE(has_line(r, "** 208 ILLEGAL SYMBOL NAME(f(void,int))")) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

TEST(CxxLink, UndefinedNameIsShownDecoded) {
    TempDir d;
    d.write("U.OBJ", cpp_unit({"___pl__3FooFi"}, {}).bytes());
    RunResult r = link_sub(d, "INPUT U.OBJ\nEXIT\n");
    // An undefined symbol is reported but leaves the exit code at 0.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** 105 UNDEFINED EXTERNAL SYMBOL(U.Foo::operator+(int))")) << r.out;
}

TEST(CxxLink, QuotedEntryFindsEncodedSymbol) {
    TempDir d;
    d.write("U.OBJ", cpp_unit({}, {"__f__Fi"}).bytes());
    RunResult r = link_sub(d, "INPUT U.OBJ\nENTRY \"f(int)\"\nPRINT U.MAP\nEXIT\n");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("** 208"), std::string::npos) << r.out;
    objb::Bytes abs = d.read("U.ABS");
    // Entry flag 1, entry address 2 (the symbol's value).
    std::size_t at = 33 + 2 + 1 + 12 + 2 + 1 + 4 + 1 + 1 + 1 + 1 + 1;
    // The sum is 60, and its leading 33 is the length of the first record. The address follows the
    // flag with its high byte first, so at + 2 is the low byte.
    EXPECT_EQ(abs[at], 1);
    EXPECT_EQ(abs[at + 2], 2);
    // The symbol list shows the encoded name of the unit's definition.
    std::string map = d.read_text("U.MAP");
    EXPECT_NE(map.find("__f__Fi"), std::string::npos) << map;
}

TEST(CxxLink, DefineOfQuotedDeclarationReportsDecoded) {
    TempDir d;
    d.write("U.OBJ", cpp_unit({}, {}).bytes());
    RunResult r = link_sub(d, "INPUT U.OBJ\nDEFINE \"Foo::count\"(100)\nEXIT\n");
    // The unit imports nothing, and a DEFINE that no reference uses still ends with exit code 0.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(has_line(r, "** Foo::count CANNOT DEFINED")) << r.out;
}

} // namespace
