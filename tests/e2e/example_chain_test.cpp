// The example firmware in examples/ from assembly source to flash: qzasm for
// each module, qzlink with the project's subcommand file, qzconv, srec_cat
// reading the S-records back, and the flash writer's core writing the result
// into the simulated target. Each stage's output is checked byte for byte at
// the points that matter: placed sections, relocated cross-module references,
// the ROM-to-RAM copy, the S-records and the bytes on the serial line.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "flashwriter/flash.h"
#include "flashwriter/tests/sim_process.h"
#include "objfmt/objfmt.h"
#include "tests/harness/harness.h"

using qztest::Bytes;
using qztest::RunOptions;
using qztest::RunResult;
using qztest::TempDir;

namespace {

const std::vector<std::string> kModules = {"start", "main", "util"};
const std::vector<std::string> kProjectFiles = {"start.src", "main.src", "util.src",
                                                "v2a9.inc",  "demo.sub", "v2a9.cpu"};

RunOptions in_dir(const std::string& dir) {
    RunOptions o;
    o.cwd = dir;
    o.env = {{"SOURCE_DATE_EPOCH", "1798761600"}};
    o.unset = {"QZVCPU"};
    return o;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "H'%08X", v);
    return buf;
}

// ---------------------------------------------------------------- load module
struct Piece {
    std::string name;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    bool operator==(const Piece&) const = default;
};

struct LoadModule {
    bool ok = false;
    bool has_entry = false;
    std::uint32_t entry = 0;
    std::vector<Piece> pieces;                  // section records in file order
    std::map<std::uint32_t, std::uint8_t> data; // every loaded byte by address
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads a load module with 4-byte addresses and no paging, as the example's
// link writes it.
LoadModule read_load_module(const Bytes& file) {
    LoadModule m;
    std::size_t pos = 0;
    objfmt::Record rec;
    std::map<int, Bytes> pending;   // bodies of records continued in the next one
    while (true) {
        auto st = objfmt::read_record(file, pos, rec);
        if (st != objfmt::ReadStatus::ok || !rec.check_ok) return m;
        int kind = rec.kind & 0x7F;
        Bytes& body = pending[kind];
        body.insert(body.end(), rec.body, rec.body + rec.size);
        if (!(rec.kind & objfmt::kLastFlag)) continue;
        Bytes b = std::move(body);
        pending.erase(kind);
        if (kind == 0x04) {
            if (b.size() < 26) return m;
            m.has_entry = b[25] == 1;
            if (m.has_entry && b.size() >= 30) m.entry = be32(&b[26]);
        } else if (kind == 0x08) {
            if (b.size() < 17) return m;
            Piece p;
            p.start = be32(&b[1]);
            p.size = be32(&b[5]);
            std::size_t n = b[16];
            if (b.size() < 17 + n) return m;
            p.name.assign(reinterpret_cast<const char*>(&b[17]), n);
            m.pieces.push_back(p);
        } else if (kind == 0x1C) {
            if (b.size() < 6 || b[0] != 0x80) return m;   // the example has no repeated data
            std::uint32_t address = be32(&b[1]);
            std::size_t n = b[5];
            if (b.size() < 6 + n) return m;
            for (std::size_t i = 0; i < n; ++i) m.data[address + i] = b[6 + i];
        } else if (kind == 0x7F) {
            m.ok = true;
            return m;
        }
    }
}

Bytes bytes_at(const std::map<std::uint32_t, std::uint8_t>& data, std::uint32_t address, std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) {
        auto it = data.find(address + static_cast<std::uint32_t>(i));
        if (it == data.end()) break;
        out.push_back(it->second);
    }
    return out;
}

Bytes be32_bytes(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// ---------------------------------------------------------------- expected results
// Where the link puts every piece (units in INPUT order start, main, util;
// START VECT@0,P,C,D@400,R,B,S@0FFEF10; ROM D@R).
const std::vector<Piece> kPieces = {
    {"VECT", 0x000000, 0x64},
    {"P", 0x000400, 0x30}, {"D", 0x0005B4, 0x00}, {"B", 0xFFEF14, 0x00},   // start
    {"C", 0x00056C, 0x14}, {"S", 0xFFEF16, 0x100}, {"R", 0xFFEF10, 0x00},
    {"P", 0x000430, 0xC2}, {"C", 0x000580, 0x33}, {"D", 0x0005B4, 0x03},   // main
    {"B", 0xFFEF14, 0x02}, {"R", 0xFFEF10, 0x03},
    {"P", 0x0004F2, 0x7A},                                                 // util
};

// The link map's section lines, as examples/build.sh shows them.
const std::vector<std::string> kMapLines = {
    "ATTRIBUTE  :   CODE  NOSHR",
    "VECT                              H'00000000    -    H'00000063   H'00000064",
    "* TOTAL ADDRESS *                 H'00000000    -    H'00000063   H'00000064",
    "ATTRIBUTE  :   CODE  NOSHR",
    "P                                 H'00000400    -    H'0000042F   H'00000030",
    "                                  H'00000430    -    H'000004F1   H'000000C2",
    "                                  H'000004F2    -    H'0000056B   H'0000007A",
    "* TOTAL ADDRESS *                 H'00000400    -    H'0000056B   H'0000016C",
    "ATTRIBUTE  :   DATA  NOSHR",
    "C                                 H'0000056C    -    H'0000057F   H'00000014",
    "                                  H'00000580    -    H'000005B2   H'00000033",
    "* TOTAL ADDRESS *                 H'0000056C    -    H'000005B2   H'00000047",
    "ATTRIBUTE  :   DATA  NOSHR ROM",
    "D                                 H'000005B4    -    H'000005B4   H'00000000",
    "                                  H'000005B4    -    H'000005B6   H'00000003",
    "* TOTAL ADDRESS *                 H'000005B4    -    H'000005B6   H'00000003",
    "ATTRIBUTE  :   DATA  NOSHR RAM",
    "R                                 H'00FFEF10    -    H'00FFEF10   H'00000000",
    "                                  H'00FFEF10    -    H'00FFEF12   H'00000003",
    "* TOTAL ADDRESS *                 H'00FFEF10    -    H'00FFEF12   H'00000003",
    "ATTRIBUTE  :   DATA  NOSHR",
    "B                                 H'00FFEF14    -    H'00FFEF14   H'00000000",
    "                                  H'00FFEF14    -    H'00FFEF15   H'00000002",
    "* TOTAL ADDRESS *                 H'00FFEF14    -    H'00FFEF15   H'00000002",
    "ATTRIBUTE  :   STACK NOSHR",
    "S                                 H'00FFEF16    -    H'00FFF015   H'00000100",
    "* TOTAL ADDRESS *                 H'00FFEF16    -    H'00FFF015   H'00000100",
};

// Addresses of the exported routines after the link.
const std::map<std::string, std::uint32_t> kSymbols = {
    {"_clear_block", 0x508}, {"_copy_block", 0x4F2}, {"_main", 0x430},
    {"_sci_getc", 0x544},    {"_sci_init", 0x524},   {"_sci_putc", 0x536},
    {"_sci_puts", 0x55A},    {"_timer_isr", 0x4D6},
};

// The whole flash image, byte for byte. Vector table at 0: RESET (H'400),
// 23 times _halt (H'42C), _timer_isr (H'4D6). From H'400: code of start,
// main and util; the constant data (start's table of what to copy and clear,
// then main's banner, new line and LED patterns); D's initial values.
Bytes vector_table() {
    Bytes v = be32_bytes(0x400);
    for (int i = 0; i < 23; ++i) {
        Bytes h = be32_bytes(0x42C);
        v.insert(v.end(), h.begin(), h.end());
    }
    Bytes isr = be32_bytes(0x4D6);
    v.insert(v.end(), isr.begin(), isr.end());
    return v;
}

const char* const kRomImage =
    "7A0700FFF0167A040000056C01006D40"  // 000400 start: stack, table pointer
    "01006D4101006D425E0004F201006D40"  // 000410 JSR _copy_block
    "01006D425E0005085E000430018040FC"  // 000420 JSR _clear_block, JSR _main, _halt
    "5E0005247A00000005805E00055AF8FF"  // 000430 main
    "3821F80B3841790000FA6B80FF44F801"  // 000440
    "3842F8013840067F5810007A6B2000FF"  // 000450
    "EF146B2100FFEF101D1058D0002E1900"  // 000460
    "6BA000FFEF146A2800FFEF1217501770"  // 000470
    "7A01000005AB0A81681A3A200A08A808"  // 000480
    "5860000218886AA800FFEF125E000544"  // 000490
    "7920FFFF5870002CA80D5860000E7A00"  // 0004A0
    "000005A85E00055A58000018A83F5860"  // 0004B0
    "000E7A00000005805E00055A58000004"  // 0004C0
    "5E000536408201006DF07F4372006B20"  // 0004D0 _timer_isr at 4D6
    "00FFEF140B506BA000FFEF1401006D70"  // 0004E0
    "56707A22000000005870000A6C0B689B"  // 0004F0 util: _copy_block at 4F2
    "0B011B7240EC547018997A0300000001"  // 000500 _clear_block at 508
    "5800000A68890B007A13000000011FA3"  // 000510
    "4FF25470F8003832F8003830F8333831"  // 000520 _sci_init at 524
    "F830383254707E34737047FA38337F34"  // 000530 _sci_putc at 536
    "727054707900FFFF7E34736058700008"  // 000540 _sci_getc at 544
    "283517507F34726054700F816C18A800"  // 000550 _sci_puts at 55A
    "5870000655D06C1840F45470000005B4"  // 000560 C: STARTOF D
    "00FFEF100000000300FFEF1400000002"  // 000570 RAM copy, SIZEOF D, STARTOF B, SIZEOF B
    "563241392064656D6F3A2072756E6E69"  // 000580 _banner
    "6E67206C696768742C2073657269616C"  // 000590
    "206563686F0D0A000D0A000102040810"  // 0005A0 _crlf, _pattern
    "204080";                           // 0005B0

// The expected bytes by address: vector table, code and constants, D's
// initial values at D's ROM address.
std::map<std::uint32_t, std::uint8_t> expected_image() {
    std::map<std::uint32_t, std::uint8_t> m;
    Bytes v = vector_table();
    for (std::size_t i = 0; i < v.size(); ++i) m[std::uint32_t(i)] = v[i];
    Bytes rom = qztest::from_hex(kRomImage);
    for (std::size_t i = 0; i < rom.size(); ++i) m[0x400 + std::uint32_t(i)] = rom[i];
    Bytes d = {0x00, 0xFA, 0x00};   // _step_ms = D'250, _led_index = 0
    for (std::size_t i = 0; i < d.size(); ++i) m[0x5B4 + std::uint32_t(i)] = d[i];
    return m;
}

// Differences between a loaded image and the expected one, one line each
// (at most a few, so that a failure stays readable).
std::vector<std::string> image_differences(const std::map<std::uint32_t, std::uint8_t>& got) {
    std::vector<std::string> out;
    auto want = expected_image();
    for (const auto& [a, b] : want) {
        auto it = got.find(a);
        if (it == got.end()) out.push_back(hex32(a) + ": missing");
        else if (it->second != b) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ": %02X, expected %02X", it->second, b);
            out.push_back(hex32(a) + buf);
        }
        if (out.size() >= 8) return out;
    }
    for (const auto& [a, b] : got) {
        if (!want.count(a)) out.push_back(hex32(a) + ": loaded, expected nothing there");
        if (out.size() >= 8) return out;
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// ---------------------------------------------------------------- the chain
struct Chain {
    TempDir dir;
    std::vector<std::pair<std::string, RunResult>> steps;
    std::string failed;                     // the first step that failed
    LoadModule module;

    void run(const std::string& what, const std::string& program, const std::vector<std::string>& args) {
        if (!failed.empty()) return;
        RunResult r = qztest::run(program, args, in_dir(dir.path()));
        steps.emplace_back(what, r);
        if (r.exit_code != 0) failed = what + " exited " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
    }
    const RunResult* step(const std::string& what) const {
        for (const auto& s : steps)
            if (s.first == what) return &s.second;
        return nullptr;
    }
};

// Copies the project into `dir`.
void copy_project(const TempDir& dir) {
    for (const auto& f : kProjectFiles) {
        std::string text = read_file(qztest::source_path("examples/" + f));
        dir.write(f, Bytes(text.begin(), text.end()));
    }
}

void build(Chain& c) {
    copy_project(c.dir);
    for (const auto& m : kModules) c.run("qzasm " + m, "qzasm", {m + ".src"});
    c.run("qzlink", "qzlink", {"-subcommand=demo.sub"});
    c.run("qzconv", "qzconv", {"demo.ABS"});
    if (c.dir.exists("demo.ABS")) c.module = read_load_module(c.dir.read("demo.ABS"));
}

Chain& chain() {
    static std::unique_ptr<Chain> c;
    if (!c) {
        c = std::make_unique<Chain>();
        build(*c);
    }
    return *c;
}

#define REQUIRE_CHAIN()     \
    Chain& c = chain();     \
    ASSERT_TRUE(c.failed.empty()) << c.failed

// The lines of the link map that examples/build.sh shows.
std::vector<std::string> map_section_lines(const std::string& map) {
    std::vector<std::string> out;
    std::istringstream in(map);
    std::string line;
    bool in_map = false;
    while (std::getline(in, line)) {
        if (line.find("LINK MAP LIST") != std::string::npos) in_map = true;
        if (line.find("EXTERNALLY DEFINED SYMBOLS LIST") != std::string::npos) in_map = false;
        if (!in_map) continue;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.rfind("ATTRIBUTE", 0) == 0 || line.find("H'") != std::string::npos) out.push_back(line);
    }
    return out;
}

// Symbol name -> address from the externally defined symbols list.
std::map<std::string, std::uint32_t> map_symbols(const std::string& map) {
    std::map<std::string, std::uint32_t> out;
    auto at = map.find("EXTERNALLY DEFINED SYMBOLS LIST");
    if (at == std::string::npos) return out;
    std::istringstream in(map.substr(at));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string name, addr;
        if (w >> name >> addr && addr.rfind("H'", 0) == 0)
            out[name] = static_cast<std::uint32_t>(std::stoul(addr.substr(2), nullptr, 16));
    }
    return out;
}

// ---------------------------------------------------------------- the project itself
// The project shows every kind of statement a firmware of this kind needs,
// and its README builds it by hand, one command per program.
TEST(ExampleProject, UsesEveryKindOfStatementAndDocumentsTheBuild) {
    std::string all;
    for (const auto& f : {"start.src", "main.src", "util.src", "v2a9.inc"})
        all += read_file(qztest::source_path(std::string("examples/") + f));
    const char* const kinds[] = {
        // modules sharing routines, the include file, the CPU
        ".EXPORT", ".IMPORT", ".INCLUDE", ".CPU", ".PROGRAM",
        // macros, preprocessor variables, conditional assembly, iteration
        ".MACRO", ".ENDM", ".ASSIGNA", ".AIF", ".AELSE", ".AENDI", ".AREPEAT", ".AENDR",
        // structured statements
        ".IF", ".ENDI", ".WHILE", ".ENDW", ".FOR", ".ENDF", ".REPEAT", ".UNTIL",
        ".SWITCH", ".CASE", ".OTHERS", ".ENDS", ".BREAK",
        // sections for code, constant data, initialised and cleared RAM data, stack
        ",CODE", ",DATA", ",STACK", ".DATA.L", ".DATA.W", ".DATA.B", ".SDATAZ", ".RES", ".EQU",
        // the ROM-to-RAM copy's operands and the entry point
        "STARTOF D", "SIZEOF D", ".END    RESET"};
    for (const char* k : kinds) EXPECT_NE(all.find(k), std::string::npos) << k;

    std::string sub = read_file(qztest::source_path("examples/demo.sub"));
    for (const char* k : {"INPUT start,main,util", "CPU v2a9", "START VECT@0,P,C,D@400,R,B,S@0FFEF10",
                          "ROM D@R", "PRINT demo", "EXIT"})
        EXPECT_NE(sub.find(k), std::string::npos) << k;

    std::string readme = read_file(qztest::source_path("examples/README.md"));
    for (const char* k : {"    qzasm start.src\n", "    qzasm main.src\n", "    qzasm util.src\n",
                          "    qzlink -subcommand=demo.sub\n", "    qzconv demo.ABS\n"})
        EXPECT_NE(readme.find(k), std::string::npos) << k;
}

// ---------------------------------------------------------------- assembler
TEST(ExampleChain, EveryModuleAssemblesWithoutMessages) {
    Chain& c = chain();
    for (const auto& m : kModules) {
        const RunResult* r = c.step("qzasm " + m);
        ASSERT_NE(r, nullptr) << m;
        EXPECT_EQ(r->exit_code, 0) << m << "\n" << r->out << r->err;
        EXPECT_NE(r->out.find("*****TOTAL ERRORS       0"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("*****TOTAL WARNINGS     0"), std::string::npos) << r->out;
        EXPECT_TRUE(c.dir.exists(m + ".OBJ")) << m;
    }
}

// ---------------------------------------------------------------- linkage editor
TEST(ExampleChain, LinksThroughTheSubcommandFile) {
    REQUIRE_CHAIN();
    const RunResult* r = c.step("qzlink");
    ASSERT_NE(r, nullptr);
    // Every subcommand is echoed, no message is reported, the link completes.
    EXPECT_EQ(r->out.find("** "), std::string::npos) << r->out;
    EXPECT_NE(r->out.find(": ROM D@R"), std::string::npos) << r->out;
    EXPECT_NE(r->out.find("LINKAGE EDITOR COMPLETED"), std::string::npos) << r->out;
    ASSERT_TRUE(c.dir.exists("demo.MAP"));
    EXPECT_EQ(joined(map_section_lines(c.dir.read_text("demo.MAP"))), joined(kMapLines));
}

TEST(ExampleChain, SectionsSitAtTheirStartAddresses) {
    REQUIRE_CHAIN();
    ASSERT_TRUE(c.module.ok) << "demo.ABS cannot be read";
    EXPECT_TRUE(c.module.has_entry);
    EXPECT_EQ(c.module.entry, 0x400u) << "entry point is RESET, the first byte of P";
    ASSERT_EQ(c.module.pieces.size(), kPieces.size());
    for (std::size_t i = 0; i < kPieces.size(); ++i) {
        EXPECT_EQ(c.module.pieces[i].name, kPieces[i].name) << "piece " << i;
        EXPECT_EQ(c.module.pieces[i].start, kPieces[i].start) << "piece " << i << " " << kPieces[i].name;
        EXPECT_EQ(c.module.pieces[i].size, kPieces[i].size) << "piece " << i << " " << kPieces[i].name;
    }
}

TEST(ExampleChain, CrossModuleReferencesAreRelocated) {
    REQUIRE_CHAIN();
    auto symbols = map_symbols(c.dir.read_text("demo.MAP"));
    EXPECT_EQ(symbols, kSymbols);
    const auto& d = c.module.data;
    // start's vector table names main's interrupt routine (vector 24).
    EXPECT_TRUE(qztest::same_bytes(be32_bytes(kSymbols.at("_timer_isr")), bytes_at(d, 0x60, 4)));
    // start calls util and main: JSR @aa:24.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("5E 00 04 F2"), bytes_at(d, 0x418, 4)));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("5E 00 04 30"), bytes_at(d, 0x42C - 4, 4)));
    // main calls util's _sci_init and _sci_puts.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("5E 00 05 24"), bytes_at(d, 0x430, 4)));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("5E 00 05 5A"), bytes_at(d, 0x43A, 4)));
    // A local relocatable operand: MOV.L #_pattern,ER1 (main's C piece + H'2B).
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("7A 01 00 00 05 AB"), bytes_at(d, 0x480, 6)));
}

TEST(ExampleChain, InitialisedDataIsLoadedInRomAndUsedInRam) {
    REQUIRE_CHAIN();
    const auto& d = c.module.data;
    // D's initial values are loaded at D's ROM address ...
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 FA 00"), bytes_at(d, 0x5B4, 3)));
    // ... nothing is loaded in RAM ...
    EXPECT_EQ(d.lower_bound(0xFFEF10), d.end());
    // ... the code uses the variables at their RAM copy: MOV.W @_step_ms,R1
    // and MOV.B @_led_index,R0L with 24-bit absolute addresses in R.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6B 21 00 FF EF 10"), bytes_at(d, 0x462, 6)));
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("6A 28 00 FF EF 12"), bytes_at(d, 0x476, 6)));
    // ... and the start-up's table holds what to copy: STARTOF D (the ROM
    // image), the RAM copy, SIZEOF D; then STARTOF B and SIZEOF B to clear.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("000005B4 00FFEF10 00000003 00FFEF14 00000002"),
                                   bytes_at(d, 0x56C, 20)));
}

TEST(ExampleChain, LoadModuleHoldsTheExpectedImage) {
    REQUIRE_CHAIN();
    EXPECT_EQ(joined(image_differences(c.module.data)), "");
}

// ---------------------------------------------------------------- S-records
// The flash image srec_cat makes of demo.MOT: 0 to H'1FFFF, blank bytes H'FF.
bool srec_image(const TempDir& dir, const std::string& mot, Bytes& image, std::string& why) {
    RunResult r = qztest::run("/usr/bin/srec_cat",
                              {mot, "-fill", "0xFF", "0", "0x20000", "-o", "flash.bin", "-binary"},
                              in_dir(dir.path()));
    if (r.exit_code != 0) {
        why = "srec_cat: " + r.out + r.err;
        return false;
    }
    image = dir.read("flash.bin");
    return true;
}

std::vector<std::string> srec_differences(const Bytes& image) {
    std::vector<std::string> out;
    if (image.size() != 0x20000) return {"image size " + std::to_string(image.size())};
    std::map<std::uint32_t, std::uint8_t> loaded;
    auto want = expected_image();
    for (std::uint32_t a = 0; a < image.size(); ++a)
        if (image[a] != 0xFF || want.count(a)) loaded[a] = image[a];
    return image_differences(loaded);
}

TEST(ExampleChain, SRecordsReadBackBySrecCat) {
    REQUIRE_CHAIN();
    ASSERT_TRUE(c.dir.exists("demo.MOT"));
    RunResult info = qztest::run("/usr/bin/srec_info", {"demo.MOT"}, in_dir(c.dir.path()));
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("Execution Start Address: 00000400"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Data:   0000 - 0063\n        0400 - 05B2\n        05B4 - 05B6\n"),
              std::string::npos) << info.out;

    Bytes image;
    std::string why;
    ASSERT_TRUE(srec_image(c.dir, "demo.MOT", image, why)) << why;
    EXPECT_EQ(joined(srec_differences(image)), "");

    // Lines end with CR LF; the file starts with the header record of the
    // output name and ends with the entry point.
    std::string mot = c.dir.read_text("demo.MOT");
    EXPECT_EQ(mot.rfind("S00E000064656D6F202020204D4F54DC\r\n", 0), 0u) << mot.substr(0, 80);
    EXPECT_TRUE(mot.size() > 12 && mot.substr(mot.size() - 12) == "S9030400F8\r\n") << mot;
}

// ---------------------------------------------------------------- flash writer
class ScriptedDialog : public qzflash::DialogView {
public:
    std::string file, port;
    std::vector<std::string> boxes;
    std::string file_text() override { return file; }
    void set_file_text(const std::string& text) override { file = text; }
    std::string port_text() override { return port; }
    void show_status(const std::string&) override {}
    void message_box(const std::string& text) override { boxes.push_back(text); }
};

Bytes write_control_program() {
    Bytes p(qzflash::kProgramSize);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return p;
}

// What the target must receive after the bit-rate bytes: hand-shake, the
// program's length and bytes, identify, erase, then every non-blank 128-byte
// block below H'20000 in address order, with its address unless it directly
// follows the block written before, and its check byte.
Bytes expected_wire(const Bytes& image) {
    Bytes w = {0x55, 0x03, 0xEA};
    Bytes p = write_control_program();
    w.insert(w.end(), p.begin(), p.end());
    w.insert(w.end(), {0xC0, 0xC1, 0x03});
    bool first = true;
    std::uint32_t previous = 0;
    for (std::uint32_t a = 0; a < 0x20000; a += 0x80) {
        if (std::all_of(image.begin() + a, image.begin() + a + 0x80, [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        if (first || a != previous + 0x80) {
            w.push_back(0xC3);
            Bytes ab = be32_bytes(a);
            w.insert(w.end(), ab.begin(), ab.end());
        } else {
            w.push_back(0xC7);
        }
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < 0x80; ++i) {
            w.push_back(image[a + i]);
            sum = static_cast<std::uint8_t>(sum + image[a + i]);
        }
        w.push_back(sum);
        first = false;
        previous = a;
    }
    return w;
}

TEST(ExampleChain, FlashWriterSendsTheImageToTheSimulatedTarget) {
    REQUIRE_CHAIN();
    // The flash as it must end up: the expected bytes, blank (H'FF) elsewhere.
    Bytes image(0x20000, 0xFF);
    for (const auto& [a, b] : expected_image()) image[a] = b;
    Bytes wire = expected_wire(image);
    // Five blocks: the vector table at 0 with its address, the code from
    // H'400 with its address, then H'480, H'500 and H'580 following on.
    std::size_t blocks = (wire.size() - 3 - qzflash::kProgramSize - 3);
    EXPECT_EQ(blocks, 2u * (1 + 4 + 128 + 1) + 3u * (1 + 128 + 1));

    TempDir run_dir;
    run_dir.write("program.bin", write_control_program());
    ::setenv("QZFLASH_PROGRAM", run_dir.file("program.bin").c_str(), 1);
    qzflash_test::SimProcess sim;
    std::string log = run_dir.file("sim.log");
    std::string slave = sim.start({"--log=" + log, "--timeout=120"});
    ASSERT_FALSE(slave.empty()) << "the simulated target did not start";
    ::setenv("QZFLASH_COM4", slave.c_str(), 1);
    ScriptedDialog d;
    d.file = c.dir.file("demo.MOT");
    d.port = "COM4";
    int rc = qzflash::write_sequence(d, qzflash::open_serial);
    ::unsetenv("QZFLASH_COM4");
    ::unsetenv("QZFLASH_PROGRAM");
    sim.finish(5);
    ASSERT_EQ(rc, 0) << (d.boxes.empty() ? std::string() : d.boxes.back());

    // The target logs every byte it received as two hex digits a line.
    std::ifstream in(log);
    Bytes got;
    std::string line;
    while (std::getline(in, line)) got.push_back(static_cast<std::uint8_t>(std::stoul(line, nullptr, 16)));
    std::size_t start = 0;
    while (start < got.size() && got[start] == 0x00) ++start;
    ASSERT_GE(start, 1u) << "no bit-rate byte";
    EXPECT_TRUE(qztest::same_bytes(wire, Bytes(got.begin() + static_cast<long>(start), got.end())));
}

// ---------------------------------------------------------------- the README's command
TEST(ExampleChain, BuildScriptShowsTheMapAndTheSRecords) {
    REQUIRE_CHAIN();
    TempDir out;
    RunOptions o = in_dir(out.path());
    o.env.emplace_back("QZ_EXAMPLE_OUT", out.file("example"));
    RunResult r = qztest::run("/bin/bash", {qztest::source_path("examples/build.sh"), QZ_BIN_DIR}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& l : kMapLines) EXPECT_NE(r.out.find(l + "\n"), std::string::npos) << l;
    EXPECT_NE(r.out.find("\nS00E000064656D6F202020204D4F54DC\nS1130000000004000000042C0000042C0000042C58\n"),
              std::string::npos) << r.out;
}

// ---------------------------------------------------------------- the checks catch faults
// Rewrites the object file `name` in `dir` with `change` applied to the
// bodies of its relocation records (the frame and check bytes are rebuilt).
bool rewrite_relocations(const TempDir& dir, const std::string& name,
                         const std::function<bool(Bytes&)>& change) {
    Bytes in = dir.read(name), out;
    std::size_t pos = 0;
    objfmt::Record rec;
    bool changed = false;
    while (objfmt::read_record(in, pos, rec) == objfmt::ReadStatus::ok) {
        Bytes body(rec.body, rec.body + rec.size);
        if ((rec.kind & 0x7F) == 0x20 && !changed) changed = change(body);
        objfmt::append_record(out, rec.kind, body);
    }
    dir.write(name, out);
    return changed;
}

TEST(ExampleChain, ABrokenStageIsCaught) {
    REQUIRE_CHAIN();
    // A wrong relocation addend: the first item of main.OBJ whose expression
    // is section start + constant gets the constant one higher.
    TempDir d;
    copy_project(d);
    for (const auto& m : kModules)
        ASSERT_EQ(qztest::run("qzasm", {m + ".src"}, in_dir(d.path())).exit_code, 0) << m;
    bool changed = rewrite_relocations(d, "main.OBJ", [](Bytes& body) {
        // item: kind, field address (4), bit offset, width, length L, expression
        for (std::size_t i = 0; i + 8 < body.size();) {
            std::size_t len = body[i + 7];
            std::size_t e = i + 8;
            if (len >= 10 && body[e] == 0x00 && body[e + 3] == 0x03 && body[e + 4] == 0x04) {
                ++body[e + 8];
                return true;
            }
            i = e + len;
        }
        return false;
    });
    ASSERT_TRUE(changed) << "no relocation item with an addend in main.OBJ";
    ASSERT_EQ(qztest::run("qzlink", {"-subcommand=demo.sub"}, in_dir(d.path())).exit_code, 0);
    LoadModule broken = read_load_module(d.read("demo.ABS"));
    ASSERT_TRUE(broken.ok);
    EXPECT_NE(joined(image_differences(broken.data)), "");

    // What a wrong addend does reaches the S-records too.
    ASSERT_EQ(qztest::run("qzconv", {"demo.ABS"}, in_dir(d.path())).exit_code, 0);
    Bytes image;
    std::string why;
    ASSERT_TRUE(srec_image(d, "demo.MOT", image, why)) << why;
    EXPECT_NE(joined(srec_differences(image)), "");

    // A converter that loses a byte: one data byte of the good demo.MOT
    // changed (with a valid line check sum) shows in what srec_cat reads.
    std::string bad = c.dir.read_text("demo.MOT");
    auto at = bad.find("\r\nS1130400");
    ASSERT_NE(at, std::string::npos);
    std::size_t rec = at + 2;
    bad[rec + 8] = bad[rec + 8] == '0' ? '1' : '0';   // first data byte's high digit
    unsigned sum = 0;
    for (std::size_t i = 0; i < 0x13; ++i) sum += std::stoul(bad.substr(rec + 2 + 2 * i, 2), nullptr, 16);
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", (~sum) & 0xFF);
    bad.replace(rec + 2 + 2 * 0x13, 2, cs);
    d.write("bad.MOT", Bytes(bad.begin(), bad.end()));
    ASSERT_TRUE(srec_image(d, "bad.MOT", image, why)) << why;
    EXPECT_NE(joined(srec_differences(image)), "");
}

} // namespace
