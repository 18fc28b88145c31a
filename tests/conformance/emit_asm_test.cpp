// qzemit against qzasm and qzlink. For every CPU code, every instruction
// form qzemit takes (the generator walks its tables), its branches of each
// stored size and its directives are written by qzemit once as an object
// module (COD 1) and once as assembly source (COD 2, the same control
// file otherwise); qzasm assembles the source. The two objects must hold
// the same sections, the same bytes outside the relocated fields and the
// same fix-ups, and link to the same bytes at two START addresses; every
// S-record file made of the links must read back to the same bytes.
#include "tests/conformance/form_generator.h"
#include "tests/conformance/object_compare.h"
#include "tests/harness/srec_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace conform;
using qztest::RunResult;
using qztest::TempDir;

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// A number as the linker's subcommands take it: hexadecimal, led by a digit.
std::string link_hex(std::uint32_t v) { return "0" + hex(v); }

std::string joined(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

RunResult run_in(const TempDir& d, const std::string& program, const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
    qztest::RunOptions o;
    o.cwd = d.path();
    o.env = {{"SOURCE_DATE_EPOCH", "0"}};
    for (auto& e : env) o.env.push_back(e);
    o.unset = {"QZVCPU"};
    return qztest::run(program, args, o);
}

// The START subcommand of link 1 or 2: P moves; x's constant area stays
// in the 8-bit window (for @x:8) and v's data area below H'100 (for the
// vectors of @@v:8).
std::string starts(int cpu, int mod, int which) {
    static const std::uint32_t window[5] = {0xFF00u, 0xFFF00u, 0xFFFF00u, 0xFFFFF00u, 0xFFFFFF00u};
    std::uint32_t w = window[mod];
    if (which == 1) return "-start=P(01000),C(" + link_hex(w) + "),D(080)";
    return "-start=P(" + link_hex(second_start(cpu)) + "),C(" + link_hex(w + 0x40) + "),D(040)";
}

// A link of one object module, its load module's bytes, and the same
// bytes read back by srec_cat from the S-records qzconv makes of it.
struct Linked {
    RunResult link;
    std::map<std::uint32_t, std::uint8_t> image;
};

Linked link_one(const TempDir& d, const std::string& object, const std::string& name, int cpu, int mod, int which) {
    Linked l;
    std::string abs = name + std::to_string(which) + ".ABS";
    l.link = run_in(d, "qzlink", {object, "-output=" + abs, starts(cpu, mod, which), "-define=_e(0F00)"});
    if (!d.exists(abs)) return l;
    l.image = load_image(d.read(abs), cpu <= 1 ? 2 : 4);
    RunResult conv = run_in(d, "qzconv", {abs});
    std::string mot = name + std::to_string(which) + ".MOT";
    EXPECT_TRUE(d.exists(mot)) << "qzconv " << abs << "\n" << conv.out;
    // The load module keeps the sections in link order, P before the
    // vectors at H'80: its records need not ascend.
    if (d.exists(mot)) qztest::check_srecords(d, mot, l.image, true);
    return l;
}

// Copies a file of a run's directory to `to`.
void copy_out(const TempDir& d, const std::string& name, const std::string& to) {
    qztest::Bytes b = d.read(name);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// qzemit with COD 1 on `object` and with COD 2 on `source` (the same unit
// written twice), qzasm on the source; the two objects compared and
// linked. Every difference is named by the form at its place.
void conform_unit(Unit& object, Unit& source, int cpu, const std::vector<std::string>& known = {}) {
    int mod = object.f.c.MOD;
    std::string where = "CPU code " + std::to_string(cpu) + " MOD " + std::to_string(mod);
    object.f.c.COD = 1;
    RunResult e1 = object.f.run();
    ASSERT_TRUE(object.f.dir.exists("h.obj")) << where << "\n" << e1.out;
    EXPECT_EQ(message_lines(e1), std::vector<std::string>{}) << where;
    source.f.c.COD = 2;
    RunResult e2 = source.f.run();
    ASSERT_TRUE(source.f.dir.exists("h.src")) << where << "\n" << e2.out;
    EXPECT_EQ(message_lines(e2), std::vector<std::string>{}) << where;

    // qzasm takes the CPU type from the ".CPU" line, or for the base
    // codes, which write none, from QZVCPU.
    std::vector<std::pair<std::string, std::string>> env;
    if (cpu <= 1) env.push_back({"QZVCPU", "V10"});
    RunResult a = run_in(source.f.dir, "qzasm", {"h.src"}, env);
    std::vector<std::string> asm_messages;
    for (const std::string& l : message_lines(a))
        if (l.find("817") == std::string::npos) asm_messages.push_back(l);
    EXPECT_EQ(a.exit_code, 0) << where << "\n" << a.out;
    EXPECT_EQ(joined(asm_messages), "") << where;
    ASSERT_TRUE(source.f.dir.exists("h.OBJ")) << where << "\n" << a.out;

    // QZ_CONFORM_KEEP names a directory that gets both objects and the
    // source, for a look at a difference by hand.
    if (const char* keep = std::getenv("QZ_CONFORM_KEEP")) {
        std::string base = std::string(keep) + "/cpu" + std::to_string(cpu) + "-" + std::to_string(mod) + "-" +
                           std::to_string(object.pieces.size()) + "-";
        copy_out(object.f.dir, "h.obj", base + "h.obj");
        copy_out(source.f.dir, "h.src", base + "h.src");
        copy_out(source.f.dir, "h.OBJ", base + "h.OBJ");
    }
    ObjModule emitted = read_object(object.f.dir.read("h.obj"));
    ObjModule assembled = read_object(source.f.dir.read("h.OBJ"));
    std::vector<Difference> diffs = compare_objects(emitted, assembled, cpu, mod);
    std::vector<std::string> found;
    for (const Difference& d : diffs) {
        std::string at = d.section.empty() ? "module" : object.what(d.section, d.offset);
        found.push_back(at + ": " + d.text);
    }
    // Differences known and reported, kept here by name until mended.
    std::vector<std::string> unexpected;
    for (const std::string& f : found) {
        bool is_known = false;
        for (const std::string& k : known) is_known = is_known || f.find(k) != std::string::npos;
        if (!is_known) unexpected.push_back(f);
    }
    if (unexpected.size() > 40) unexpected.resize(40);
    EXPECT_EQ(joined(unexpected), "") << where << " (" << found.size() << " differences)";

    // Linked at two START addresses, the two load modules hold the same
    // bytes.
    for (int which = 1; which <= 2; ++which) {
        Linked le = link_one(object.f.dir, "h.obj", "e", cpu, mod, which);
        Linked la = link_one(source.f.dir, "h.OBJ", "a", cpu, mod, which);
        EXPECT_EQ(message_lines(le.link), message_lines(la.link)) << where << " link " << which;
        EXPECT_FALSE(le.image.empty()) << where << " link " << which << "\n" << le.link.out;
        if (le.image == la.image) continue;
        int shown = 0;
        for (const auto& [address, byte] : le.image) {
            auto it = la.image.find(address);
            if (it != la.image.end() && it->second == byte) continue;
            if (++shown > 10) break;
            ADD_FAILURE() << where << " link " << which << ": byte at H'" << hex(address) << " is " << hex(byte)
                          << " from qzemit, " << (it == la.image.end() ? std::string("none") : hex(it->second))
                          << " from qzasm";
        }
        EXPECT_EQ(le.image.size(), la.image.size()) << where << " link " << which;
    }
}

class Conformance : public ::testing::TestWithParam<int> {};

TEST_P(Conformance, EveryInstructionForm) {
    int cpu = GetParam();
    std::vector<Form> forms = accepted_forms(cpu);
    ASSERT_FALSE(forms.empty());
    Unit object, source;
    instruction_unit(object, cpu, forms);
    instruction_unit(source, cpu, forms);
    conform_unit(object, source, cpu);
}

// BRANCH and BBSR of every condition at each stored size, forward and
// backward; the sizes qzemit chose are the ones the distances ask for.
TEST_P(Conformance, BranchesOfEverySize) {
    int cpu = GetParam();
    Unit object, source;
    branch_unit(object, cpu);
    branch_unit(source, cpu);
    conform_unit(object, source, cpu);
    ObjModule m = read_object(object.f.dir.read("h.obj"));
    std::uint32_t expected = 0, code = 0;
    for (const Piece& p : object.pieces)
        if (p.section == "P") expected = std::max(expected, p.offset + p.length);
    for (const ObjSection& s : m.sections)
        if (s.name == "P") code = s.size;
    EXPECT_EQ(code, expected) << "CPU code " << cpu;
}

// The data directives, case tables, imports and exports.
TEST_P(Conformance, Directives) {
    int cpu = GetParam();
    Unit object, source;
    directive_unit(object, cpu, mod_for(cpu));
    directive_unit(source, cpu, mod_for(cpu));
    conform_unit(object, source, cpu);
    // The unit's source line reached the assembler as a directive.
    EXPECT_NE(source.f.dir.read_text("h.src").find(".LINE       \"t.c\",12\n"), std::string::npos)
        << source.f.dir.read_text("h.src");
}

// The same with a narrower address space: ".CPU V480A:20".
TEST(ConformanceNarrow, DirectivesOnV480aWith20Bits) {
    Unit object, source;
    directive_unit(object, 5, 1);
    directive_unit(source, 5, 1);
    conform_unit(object, source, 5);
    EXPECT_NE(source.f.dir.read_text("h.src").find(".CPU        V480A:20"), std::string::npos)
        << source.f.dir.read_text("h.src");
}

INSTANTIATE_TEST_SUITE_P(CpuCodes, Conformance, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return "Cpu" + std::to_string(i.param); });

}  // namespace
