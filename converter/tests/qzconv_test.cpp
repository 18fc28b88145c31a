// qzconv run end to end on hand-built load modules. Every S-record file it
// writes is read back by srec_info and srec_cat, which must accept it and
// find the same bytes at the same addresses.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <csignal>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "converter/tests/load_module_builder.h"
#include "tests/harness/harness.h"
#include "tests/harness/srec_memory.h"

using namespace qzconv_test;
using qztest::RunResult;
using qztest::TempDir;

namespace {

RunResult conv(const TempDir& dir, const std::vector<std::string>& args) {
    qztest::RunOptions o;
    o.cwd = dir.path();
    return qztest::run("qzconv", args, o);
}

std::string last_line(const RunResult& r) {
    auto lines = r.out_lines();
    return lines.empty() ? std::string() : lines.back();
}

// The data lines of an S-record text, without their line ends.
std::vector<std::string> srec_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

void put(std::map<std::uint32_t, std::uint8_t>& m, std::uint32_t addr, const Bytes& b) {
    for (std::size_t i = 0; i < b.size(); ++i) m[addr + static_cast<std::uint32_t>(i)] = b[i];
}

// The object module T as the assembler writes it.
Bytes t_object() {
    return qztest::from_hex(
        "80210080008000800000008080800000000000000000000000000000000000005E8425C032353031303131"
        "323030303000010030323030081010000000000001540356313050861F40000100000000015405415F5135"
        "5032353031303131323030303000FD880F4000000004000200FFC00150129A07000000005E9C0B80000004"
        "01020304CAFF03FD");
}

const std::string kTMot =
    "S00E000054202020202020204D4F54CD\r\nS107000001020304EE\r\nS9030000FC\r\n";

} // namespace

TEST(Qzconv, ConvertsTheLinkedModule) {
    TempDir dir;
    dir.write("T.ABS", module_t());
    RunResult r = conv(dir, {"T"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out_lines().front(), "QZCONV Q5 Object Converter Ver. 1.0");
    EXPECT_EQ(last_line(r), "OBJECT CONVERTER COMPLETED");
    EXPECT_EQ(dir.read_text("T.MOT"), kTMot);
    qztest::check_srecords(dir, "T.MOT", {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
}

TEST(Qzconv, ConvertsWhatTheLinkerWrites) {
    std::string qzlink = qztest::bin("qzlink");
    if (::access(qzlink.c_str(), X_OK) != 0) GTEST_SKIP() << "qzlink not built";
    TempDir dir;
    dir.write("T.OBJ", t_object());
    qztest::RunOptions o;
    o.cwd = dir.path();
    RunResult link = qztest::run("qzlink", {"T.OBJ"}, o);
    if (link.exit_code != 0 || !dir.exists("T.ABS")) GTEST_SKIP() << "qzlink cannot link yet";
    RunResult r = conv(dir, {"T"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(last_line(r), "OBJECT CONVERTER COMPLETED");
    EXPECT_EQ(dir.read_text("T.MOT"), kTMot);
}

TEST(Qzconv, FaultsAbortWithoutOutput) {
    TempDir dir;
    dir.write("X.ABS", t_object());   // a relocatable object module
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"NOFILE"}, "** 302 FILE NOT FOUND(NOFILE.ABS)"},
        {{"a;b"}, "** 308 ILLEGAL FILE NAME(a;b)"},
        {{"X.ABS"}, "** 307 ILLEGAL FILE FORMAT(X.ABS)"},
        {{}, "** 301 INVALID COMMAND PARAMETER"},
        {{"a", "b", "c", "d"}, "** 301 INVALID COMMAND PARAMETER"},
        {{"X.ABS", "out", "name-log=x"}, "** 301 INVALID COMMAND PARAMETER"},
        {{"X-LOG="}, "** 301 INVALID COMMAND PARAMETER"},
        {{"X.ABS", "o[ut"}, "** 308 ILLEGAL FILE NAME(o[ut)"},
        {{std::string(125, 'a')}, "** 308 ILLEGAL FILE NAME(" + std::string(125, 'a') + ")"},
        {{"a.b.c"}, "** 308 ILLEGAL FILE NAME(a.b.c)"},
    };
    for (const Case& c : cases) {
        RunResult r = conv(dir, c.args);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        auto lines = r.out_lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.message);
        EXPECT_EQ(lines.back(), "OBJECT CONVERTER ABORT");
        EXPECT_EQ(dir.list(), std::vector<std::string>{"X.ABS"}) << c.message;
    }
}

// An argument that begins with "-" is an option, and the only option is
// -LOG=<file>: anything else is 301 with status 2, and neither an output
// nor a log is made; an older output of the name stays as it was. A "-"
// inside a name stays part of it unless LOG= follows it.
TEST(Qzconv, AnArgumentBeginningWithDashIsAnOption) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> made;   // new files beside the inputs
    } cases[] = {
        {{"demo.ABS", "-FOO"}, 2, {}},
        {{"demo.ABS", "-LOGX=a"}, 2, {}},
        {{"demo.ABS", "-LOG"}, 2, {}},
        {{"demo.ABS", "-LOG/x"}, 2, {}},
        {{"demo.ABS", "-LOG-x"}, 2, {}},
        {{"--help"}, 2, {}},
        {{"-FOO"}, 2, {}},
        {{"-LOG=c.txt"}, 2, {}},
        {{"-FOO", "out"}, 2, {}},
        {{"demo.ABS", "-FOO", "-LOG=c.txt"}, 2, {}},
        {{"demo.ABS", "out", "-FOO"}, 2, {}},
        {{"demo.ABS", "-LOG=c.txt", "-FOO"}, 2, {}},
        {{"my-prog.abs"}, 0, {"my-prog.MOT"}},
        {{"my-prog.abs", "new-out"}, 0, {"new-out.MOT"}},
        {{"demo.ABS", "-LOG=c.txt"}, 0, {"c.txt", "demo.MOT"}},
        {{"demo.ABS", "-log=c.txt"}, 0, {"c.txt", "demo.MOT"}},
        {{"demo-Log=c.txt"}, 0, {"c.txt", "demo.MOT"}},
        {{"demo.ABS", "out-LOG=c.txt"}, 0, {"c.txt", "out.MOT"}},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += " " + a;
        TempDir dir;
        dir.write("demo.ABS", module_t());
        dir.write("my-prog.abs", module_t());
        dir.write("demo.MOT", "older\r\n");
        std::vector<std::string> before = dir.list();
        RunResult r = conv(dir, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.out;
        auto lines = r.out_lines();
        ASSERT_GE(lines.size(), 2u) << what;
        if (c.exit_code != 0) {
            EXPECT_EQ(lines[1], "** 301 INVALID COMMAND PARAMETER") << what;
            EXPECT_EQ(lines.back(), "OBJECT CONVERTER ABORT") << what;
        } else {
            EXPECT_EQ(lines.back(), "OBJECT CONVERTER COMPLETED") << what;
        }
        std::vector<std::string> expected = before;
        for (const std::string& f : c.made)
            if (std::find(expected.begin(), expected.end(), f) == expected.end()) expected.push_back(f);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.list(), expected) << what;
        if (std::find(c.made.begin(), c.made.end(), "demo.MOT") == c.made.end()) {
            EXPECT_EQ(dir.read_text("demo.MOT"), "older\r\n") << what;
        } else {
            auto records = srec_lines(dir.read_text("demo.MOT"));
            ASSERT_GE(records.size(), 3u) << what;
            EXPECT_EQ(records[1], "S107000001020304EE") << what;
        }
    }
}

// A load module of `records` data records of 200 bytes from address 0.
// With `bad_first`, the first record's byte count is one too many.
Bytes counted_module(int records, bool bad_first = false) {
    ModuleSpec m;
    Bytes module = module_start(m);
    section_select(module, 0, 0);
    for (int i = 0; i < records; ++i)
        data_record(module, m, i == 0 ? 0LL : -1LL, counting_bytes(200, static_cast<std::uint8_t>(i)));
    // The count follows the select (7 bytes), the record's kind, length and
    // flags, and the address.
    if (bad_first) module[module_start(m).size() + 7 + 3 + static_cast<std::size_t>(m.address_size)] += 1;
    end_record(module);
    return module;
}

// Runs qzconv in `dir` with a preloaded library that sets the file T.ABS
// to `size` bytes at qzconv's first read of it.
RunResult conv_resizing(const TempDir& dir, const std::vector<std::string>& args, long long size) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.env = {{"LD_PRELOAD", QZ_SHRINK_INPUT_LIBRARY},
             {"ASAN_OPTIONS", asan},
             {"QZ_TEST_SHRINK_FILE", dir.file("T.ABS")},
             {"QZ_TEST_SHRINK_SIZE", std::to_string(size)}};
    return qztest::run("qzconv", args, o);
}

// Another process changes the size of the load module just after qzconv
// has opened it (a preloaded library resizes the file at qzconv's first
// read): a shorter or longer input is a read failure, 304 with status 2 and
// no output, never a crash or a conversion of part of the file. The same
// library leaving the size as it was changes nothing. The input is read a
// buffer at a time: a module the reader's buffer holds whole and one of
// several buffers, whose change of size shows only after much of it has
// been converted.
TEST(Qzconv, InputResizedWhileRead) {
    for (int records : {200, 1000}) {
        Bytes module = counted_module(records);
        TempDir plain;
        plain.write("T.ABS", module);
        ASSERT_EQ(conv(plain, {"T"}).exit_code, 0);
        const long long full = static_cast<long long>(module.size());
        for (long long size : {100LL, 0LL, full - 1, full + 4096, full}) {
            TempDir dir;
            dir.write("T.ABS", module);
            RunResult r = conv_resizing(dir, {"T"}, size);
            ASSERT_EQ(r.signal, 0) << "size " << size;
            if (size == full) {
                EXPECT_EQ(r.exit_code, 0) << r.out;
                EXPECT_EQ(dir.read("T.MOT"), plain.read("T.MOT"));
                continue;
            }
            auto lines = r.out_lines();
            EXPECT_EQ(r.exit_code, 2) << "size " << size;
            ASSERT_GE(lines.size(), 3u) << r.out;
            EXPECT_EQ(lines[1], "** 304 CANNOT READ FILE(T.ABS)") << "size " << size;
            EXPECT_EQ(lines.back(), "OBJECT CONVERTER ABORT");
            EXPECT_EQ(dir.list(), std::vector<std::string>{"T.ABS"}) << "size " << size;
        }
    }
}

// A fault of the input comes before any later one: a load module of several
// of the reader's buffers with a format fault at its start, or an output
// that cannot be made, is reported as such; the same input cut short by
// another process is a read failure, whatever else is wrong.
TEST(Qzconv, InputFaultsComeFirst) {
    struct Case {
        const char* what;
        bool bad_first;
        std::string output;
        std::string message;   // when the input stays whole
    } cases[] = {
        {"format fault", true, "T.MOT", "** 307 ILLEGAL FILE FORMAT(T.ABS)"},
        {"output a directory", false, "D.MOT", "** 303 CANNOT OPEN FILE(D.MOT)"},
    };
    for (const Case& c : cases) {
        Bytes module = counted_module(1000, c.bad_first);
        const long long full = static_cast<long long>(module.size());
        for (long long size : {full, full - 1}) {
            TempDir dir;
            dir.write("T.ABS", module);
            dir.mkdir("D.MOT");
            RunResult r = conv_resizing(dir, {"T", c.output}, size);
            auto lines = r.out_lines();
            EXPECT_EQ(r.exit_code, 2) << c.what;
            ASSERT_GE(lines.size(), 3u) << r.out;
            EXPECT_EQ(lines[1], size == full ? c.message : "** 304 CANNOT READ FILE(T.ABS)") << c.what;
            EXPECT_EQ(lines.back(), "OBJECT CONVERTER ABORT");
            EXPECT_EQ(dir.list(), (std::vector<std::string>{"D.MOT", "T.ABS"})) << c.what;
        }
    }
}

TEST(Qzconv, FormatFaultsInTheRecords) {
    ModuleSpec m;
    Bytes start = module_start(m);
    Bytes select_then_end = start;
    section_select(select_then_end, 0, 0);
    end_record(select_then_end);
    Bytes no_first_address = start;
    section_select(no_first_address, 0, 0);
    data_record(no_first_address, m, -1, {1});
    end_record(no_first_address);
    Bytes bad_count = start;
    section_select(bad_count, 0, 0);
    objfmt::append_record(bad_count, 0x9C, qztest::from_hex("80 0000 05 01 02"));
    end_record(bad_count);
    Bytes short_length = start;
    short_length.insert(short_length.end(), {0x9A, 0x02, 0x00});
    Bytes truncated = module_t();
    truncated.resize(truncated.size() - 6);
    Bytes no_units = start;
    no_units[33 + 2 + 14] = 0;   // unit count 0
    for (const Bytes& bad : {select_then_end, no_first_address, bad_count, short_length, truncated, no_units}) {
        TempDir dir;
        dir.write("B.ABS", bad);
        dir.write("B.MOT", "older\r\n");
        RunResult r = conv(dir, {"B"});
        EXPECT_EQ(r.exit_code, 2) << qztest::hex_dump(bad);
        EXPECT_NE(r.out.find("** 307 ILLEGAL FILE FORMAT(B.ABS)"), std::string::npos) << r.out;
        EXPECT_EQ(dir.read_text("B.MOT"), "older\r\n");   // the older output is untouched
        EXPECT_EQ(dir.list().size(), 2u);
    }
}

TEST(Qzconv, EmptyDataPartGivesHeaderAndEnd) {
    ModuleSpec m;
    m.has_entry = true;
    m.entry = 0x1000;
    Bytes mod = module_start(m);
    end_record(mod);
    TempDir dir;
    dir.write("E.ABS", mod);
    RunResult r = conv(dir, {"E"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read_text("E.MOT"),
              "S00E000045202020202020204D4F54DC\r\nS9031000EC\r\n");
    qztest::RunOptions o;
    o.cwd = dir.path();
    RunResult info = qztest::run(qztest::installed_tool("srec_info"), {"E.MOT"}, o);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(info.err, "srec_info: E.MOT: 3: warning: file contains no data\n");
    EXPECT_NE(info.out.find("Header: \"E       MOT\""), std::string::npos) << info.out;
}

// One writer case: a module, the lines expected between header and end.
struct WriterCase {
    const char* what;
    ModuleSpec layout;
    std::vector<std::pair<long long, Bytes>> data;   // address (-1: none), bytes
    std::uint32_t repeat;
    std::vector<std::string> lines;                  // data and end lines
    bool pieces = false;   // the records are pieces of one item: only the last has the last flag
};

TEST(Qzconv, WriterLineRules) {
    ModuleSpec a2;
    ModuleSpec a4;
    a4.address_size = 4;
    ModuleSpec entry;
    entry.address_size = 4;
    entry.has_entry = true;
    entry.entry = 0x12345;
    ModuleSpec ext;
    ext.address_size = 4;
    ext.extended = true;
    ext.page_width_bits = 8;
    ext.page_shift = 16;
    ext.section_pages = {2};
    const std::vector<WriterCase> cases = {
        {"S1 up to FFF0", a2, {{0xFFF0, {0xAA}}}, 0, {"S104FFF0AA62", "S9030000FC"}},
        {"S2 above FFF0", a2, {{0xFFF1, {0xAA}}}, 0, {"S20500FFF1AA60", "S9030000FC"}},
        {"S3 above FFFFF0", a4, {{0xFFFFF1, {0xAA}}}, 0, {"S30600FFFFF1AA60", "S9030000FC"}},
        {"S8 entry", entry, {{0, {0x01}}}, 0, {"S104000001FA", "S80401234592"}},
        {"16 + 4", a4, {{0x1000, counting_bytes(20)}}, 0,
         {"S1131000000102030405060708090A0B0C0D0E0F64", "S10710101011121392", "S9030000FC"}},
        {"repeat 3 x 8", a4, {{0x2000, counting_bytes(8, 0x10)}}, 3,
         {"S11320001011121314151617101112131415161794", "S10B2010101112131415161728", "S9030000FC"}},
        {"new line at each address", a2, {{0x10, {1, 2}}, {0x12, {3}}}, 0,
         {"S10500100102E7", "S104001203E6", "S9030000FC"}},
        {"a data record ends its line", a2, {{0x10, {1, 2}}, {-1, {3}}}, 0,
         {"S10500100102E7", "S104001203E6", "S9030000FC"}},
        {"extended page", ext, {{0x0100, {0x5A}}}, 0, {"S2050201005A9D", "S9030000FC"}},
        {"extended, address above the shift", ext, {{0x30100, {0x5A}}}, 0,
         {"S2050301005A9C", "S9030000FC"}},
        {"repeat 2 x 40", a4, {{0x3000, counting_bytes(40, 0x20)}}, 2,
         {"S1133000202122232425262728292A2B2C2D2E2F44", "S1133010303132333435363738393A3B3C3D3E3F34",
          "S11330204041424344454647202122232425262764", "S113303028292A2B2C2D2E2F303132333435363794",
          "S113304038393A3B3C3D3E3F404142434445464784", "S9030000FC"}},
        {"pieces 10 + 30 + 5", a2,
         {{0x100, counting_bytes(10)}, {-1, counting_bytes(30, 0x40)}, {-1, counting_bytes(5, 0x80)}}, 0,
         {"S1130100000102030405060708094041424344452F", "S1130110464748494A4B4C4D4E4F50515253545503",
          "S1100120565758595A5B5C5D808182838478", "S9030000FC"},
         true},
    };
    for (const WriterCase& c : cases) {
        Bytes mod = module_start(c.layout);
        section_select(mod, 0, 0);
        std::map<std::uint32_t, std::uint8_t> expected;
        std::uint32_t at = 0;
        for (std::size_t k = 0; k < c.data.size(); ++k) {
            const auto& [addr, bytes] = c.data[k];
            data_record(mod, c.layout, addr, bytes, c.repeat, !c.pieces || k + 1 == c.data.size());
            if (addr >= 0) at = static_cast<std::uint32_t>(addr);
            if (c.layout.extended && (at >> 16) == 0) at += c.layout.section_pages[0] << 16;
            for (std::uint32_t rep = 0; rep < (c.repeat ? c.repeat : 1); ++rep) {
                put(expected, at, bytes);
                at += static_cast<std::uint32_t>(bytes.size());
            }
        }
        end_record(mod);
        TempDir dir;
        dir.write("W.ABS", mod);
        RunResult r = conv(dir, {"W.ABS"});
        ASSERT_EQ(r.exit_code, 0) << c.what << "\n" << r.out;
        auto lines = srec_lines(dir.read_text("W.MOT"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "S00E000057202020202020204D4F54CA") << c.what;
        std::vector<std::string> rest(lines.begin() + 1, lines.end());
        if (!rest.empty() && rest.back().empty()) rest.pop_back();
        EXPECT_EQ(rest, c.lines) << c.what;
        qztest::check_srecords(dir, "W.MOT", expected);
    }
}

// A module whose lines fill several of the writer's buffers, with records
// that end inside lines: every byte is where srec_cat finds it, and every
// line but the one before each record end holds 16 bytes.
TEST(Qzconv, ManyRecordsAcrossBuffers) {
    ModuleSpec m;
    m.address_size = 4;
    Bytes mod = module_start(m);
    section_select(mod, 0, 0);
    std::map<std::uint32_t, std::uint8_t> expected;
    std::uint32_t at = 0xFFF0;   // S1 lines, then S2 lines from 0x10000 on
    const int records = 600;
    for (int i = 0; i < records; ++i) {
        Bytes bytes = counting_bytes(200, static_cast<std::uint8_t>(i * 7));
        data_record(mod, m, i == 0 ? static_cast<long long>(at) : -1LL, bytes);
        put(expected, at, bytes);
        at += 200;
    }
    end_record(mod);
    TempDir dir;
    dir.write("M.ABS", mod);
    RunResult r = conv(dir, {"M.ABS"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::string text = dir.read_text("M.MOT");
    EXPECT_GT(text.size(), 4u * 65536u);
    auto lines = srec_lines(text);
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Header, data lines, end. A record of 200 bytes whose end ends a line
    // is twelve lines of 16 bytes and one of 8: the data bytes of each line
    // as its count field gives them.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(records) * 13 + 2);
    std::map<int, int> lines_of_size;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
        const std::string& l = lines[k];
        ASSERT_GE(l.size(), 4u) << k;
        int address_bytes = l[1] == '1' ? 2 : l[1] == '2' ? 3 : 4;
        ++lines_of_size[std::stoi(l.substr(2, 2), nullptr, 16) - address_bytes - 1];
    }
    EXPECT_EQ(lines_of_size, (std::map<int, int>{{8, records}, {16, records * 12}}));
    EXPECT_EQ(lines[1].substr(0, 2), "S1");
    EXPECT_EQ(lines[2].substr(0, 2), "S2");
    qztest::check_srecords(dir, "M.MOT", expected);
}

TEST(Qzconv, LastPartLineIsWrittenBeforeTheEnd) {
    ModuleSpec m;
    Bytes mod = module_start(m);
    section_select(mod, 0, 0);
    data_record(mod, m, 0x40, {9, 8, 7}, 0, false);   // the item's last piece never comes
    end_record(mod);
    TempDir dir;
    dir.write("L.ABS", mod);
    RunResult r = conv(dir, {"L"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto lines = srec_lines(dir.read_text("L.MOT"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "S1060040090807A1");
    qztest::check_srecords(dir, "L.MOT", {{0x40, 9}, {0x41, 8}, {0x42, 7}});

    // A line runs on across a continuation record that carries no address.
    Bytes run_on = module_start(m);
    section_select(run_on, 0, 0);
    data_record(run_on, m, 0x10, {1, 2}, 0, false);
    data_record(run_on, m, -1, {3});
    end_record(run_on);
    dir.write("R.ABS", run_on);
    r = conv(dir, {"R"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    lines = srec_lines(dir.read_text("R.MOT"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "S1060010010203E3");
    EXPECT_EQ(lines[2], "S9030000FC");
    qztest::check_srecords(dir, "R.MOT", {{0x10, 1}, {0x11, 2}, {0x12, 3}});
}

TEST(Qzconv, HeaderRecordFromTheOutputName) {
    TempDir dir;
    dir.write("T.ABS", module_t());
    RunResult r = conv(dir, {"T", "PROG"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(srec_lines(dir.read_text("PROG.MOT")).front(), "S00E000050524F47202020204D4F5449");
    r = conv(dir, {"T", "LONGNAME9.ABCD"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Eight name characters and three of the extension at most.
    EXPECT_EQ(srec_lines(dir.read_text("LONGNAME9.ABCD")).front().substr(8, 22),
              "4C4F4E474E414D45414243");
    qztest::check_srecords(dir, "PROG.MOT", {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
}

TEST(Qzconv, NamesAndPaths) {
    TempDir dir;
    dir.mkdir("out");
    dir.write("out/my-prog.abs", module_t());
    RunResult r = conv(dir, {"out/my-prog.abs"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(dir.read_text("out/my-prog.MOT"),
              "S00E00006D792D70726F67204D4F5416\r\nS107000001020304EE\r\nS9030000FC\r\n");
    qztest::check_srecords(dir, "out/my-prog.MOT", {{0, 1}, {1, 2}, {2, 3}, {3, 4}});

    dir.write("T.ABS", module_t());
    r = conv(dir, {"T.ABS", "out.s", "-log=c.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(dir.exists("out.s"));
    std::string log = dir.read_text("c.txt");
    EXPECT_EQ(log.rfind("QZCONV Q5 Object Converter Ver. 1.0\n", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 9), "status=0\n");
    qztest::check_srecords(dir, "out.s", {{0, 1}, {1, 2}, {2, 3}, {3, 4}});

    // The option attached to the one argument, any case; the output derived.
    r = conv(dir, {"T-Log=d.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(dir.exists("T.MOT"));
    EXPECT_NE(dir.read_text("d.txt").find("OBJECT CONVERTER COMPLETED\nstatus=0\n"), std::string::npos);

    // "/" is a path character unless LOG follows it. The absolute name goes
    // through the run's own directory, so it stays within the name-length
    // limit however long the temporary directory's path is.
    r = conv(dir, {"/proc/self/cwd/T", "/LOG=e.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(dir.exists("e.txt"));

    r = conv(dir, {"T", "in.abs", "-LOG=f.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(dir.exists("in.abs"));

    // Directories named "log" are directories, after "/" or "-" alike, in
    // the argument that may carry the option.
    dir.mkdir("log");
    dir.mkdir("run-LOG");
    dir.mkdir("log/Log");
    for (std::string sub : {"log", "run-LOG", "log/Log"}) {
        dir.write(sub + "/my-prog.abs", module_t());
        r = conv(dir, {sub + "/my-prog.abs-log=" + sub + "/l.txt"});
        EXPECT_EQ(r.exit_code, 0) << sub << "\n" << r.out;
        EXPECT_TRUE(dir.exists(sub + "/my-prog.MOT")) << sub;
        EXPECT_TRUE(dir.exists(sub + "/l.txt")) << sub;
        r = conv(dir, {"T", sub + "/out.s"});
        EXPECT_EQ(r.exit_code, 0) << sub << "\n" << r.out;
        EXPECT_TRUE(dir.exists(sub + "/out.s")) << sub;
    }

    // A failed conversion logs its message and status 2.
    dir.write("BAD.ABS", qztest::from_hex("80 04 00 7B"));
    r = conv(dir, {"BAD", "-log=g.txt"});
    EXPECT_EQ(r.exit_code, 2);
    std::string failed = dir.read_text("g.txt");
    EXPECT_NE(failed.find("** 307 ILLEGAL FILE FORMAT(BAD.ABS)\n\nOBJECT CONVERTER ABORT\n"),
              std::string::npos) << failed;
    EXPECT_EQ(failed.substr(failed.size() - 9), "status=2\n");

    // Faults in the arguments and names end the run before the log is made.
    r = conv(dir, {"NONE", "-log=n.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("** 302 FILE NOT FOUND(NONE.ABS)"), std::string::npos);
    EXPECT_FALSE(dir.exists("n.txt"));
    r = conv(dir, {"T", "-log=a;b"});
    EXPECT_NE(r.out.find("** 308 ILLEGAL FILE NAME(a;b)"), std::string::npos) << r.out;

    // A log that cannot be made stops the run before any conversion.
    r = conv(dir, {"T", "X", "-log=nodir/h.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.out.find("** 303 CANNOT OPEN FILE(nodir/h.txt)"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("X.MOT"));
}

TEST(Qzconv, RelativeDirectoriesSurvive) {
    TempDir dir;
    dir.mkdir("a");
    dir.mkdir("b");
    dir.write("b/PROG.ABS", module_t());
    qztest::RunOptions o;
    o.cwd = dir.file("a");
    RunResult r = qztest::run("qzconv", {"..\\b\\PROG"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(dir.exists("b/PROG.MOT"));
}

// Ctrl-C during a long conversion: the run ends as an ABORT with status 2,
// and neither the output nor its temporary is left behind.
TEST(Qzconv, InterruptDuringTheConversion) {
    ModuleSpec m;
    m.address_size = 4;
    Bytes mod = module_start(m);
    section_select(mod, 0, 0);
    data_record(mod, m, 0, counting_bytes(16), 0xFFFFFFFFu);   // output without end
    end_record(mod);
    TempDir dir;
    dir.write("R.ABS", mod);
    std::string qzconv = qztest::bin("qzconv");
    std::string out_file = dir.file("out.txt");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(100);
        std::FILE* out = std::fopen(out_file.c_str(), "w");
        if (!out) ::_exit(101);
        ::dup2(fileno(out), 1);
        char* argv[] = {qzconv.data(), const_cast<char*>("R"), const_cast<char*>("-log=c.txt"), nullptr};
        ::execv(qzconv.c_str(), argv);
        ::_exit(102);
    }
    // Wait until the output is being written.
    bool writing = false;
    for (int i = 0; i < 1500 && !writing; ++i) {
        ::usleep(20000);
        writing = dir.list().size() > 3;   // R.ABS, out.txt, the log's and the output's temporaries
    }
    ::usleep(200000);
    ::kill(pid, SIGINT);
    int status = 0;
    for (int i = 0; i < 1500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(20000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "qzconv did not stop";
    }
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(last_line(RunResult{0, 0, false, dir.read_text("out.txt"), ""}), "OBJECT CONVERTER ABORT");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"R.ABS", "c.txt", "out.txt"}));
    std::string log = dir.read_text("c.txt");
    EXPECT_EQ(log.substr(log.size() - 9), "status=2\n");
}
