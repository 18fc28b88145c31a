// Fixture O of the optimizer and code generator tests: a working directory
// with t.c; `qzcc -EXTRA=c=5[,m=<hex>] [options] t.c` writes the control
// file t.ilc (temporaries named after the source, no pass run); then
// `qzfront -v BS1.0E t.ilc` writes t.ILF and `qzopt -v BS1.0E t.ilc`
// writes t.ILM. Control fields qzcc never sets are changed by reading t.ilc
// back and writing it again with the library's writer.
#pragma once

#include "common/common.h"
#include "tests/harness/harness.h"
#include "tests/harness/ilf_reader.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fixo {

struct Fixture {
    qztest::TempDir dir;

    // Writes t.c and runs qzcc with the options and "-EXTRA=c=5" (plus
    // ",m=<opt_word>" when given).
    void compile(const std::string& source, const std::string& opt_word = "",
                 const std::vector<std::string>& options = {}) {
        dir.write("t.c", source);
        std::vector<std::string> args = {"-EXTRA=c=5" + (opt_word.empty() ? "" : ",m=" + opt_word)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("t.c");
        qztest::RunResult r = qztest::run(qztest::upstream_bin("qzcc"), args, options_here());
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        ASSERT_TRUE(dir.exists("t.ilc"));
    }

    // Changes one 16-bit field of the control block: offset is the field's
    // offset within COMINF (MSG 30, CPUEX 26, VOL 38, CPU 16, LIS 4, SYM 34).
    void patch(int cominf_offset, std::int16_t value) {
        cm_extra extra;
        cm_cominf block;
        cm_control_text text;
        ASSERT_EQ(cm_read_control_file(dir.file("t.ilc"), extra, block, text), 0);
        std::uint8_t bytes[cm_cominf_size];
        cm_cominf_to_bytes(block, bytes);
        bytes[cominf_offset] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[cominf_offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        cm_cominf_from_bytes(bytes, block);
        std::remove(dir.file("t.ilc").c_str());
        ASSERT_EQ(cm_write_control_file(dir.file("t.ilc"), extra, block, text), 0);
    }

    qztest::RunResult pass(const std::string& program, std::vector<std::string> args = {}) {
        if (args.empty()) args = {"-v", "BS1.0E", "t.ilc"};
        return qztest::run(program, args, options_here());
    }
    qztest::RunResult front() { return pass(qztest::upstream_bin("qzfront")); }
    qztest::RunResult opt(std::vector<std::string> args = {}) { return pass("qzopt", args); }

    // qzcc, qzfront (which must end with 1) and qzopt.
    qztest::RunResult run(const std::string& source, const std::string& opt_word = "",
                          const std::vector<std::string>& options = {}) {
        compile(source, opt_word, options);
        qztest::RunResult f = front();
        EXPECT_EQ(f.exit_code, 1) << f.out;
        return opt();
    }

    qztest::Bytes ilf() const { return dir.read("t.ILF"); }
    qztest::Bytes ilm() const { return dir.read("t.ILM"); }
    qztest::Bytes ilf_section(int n) const { return ilfread::section(ilf(), n); }
    qztest::Bytes ilm_section(int n) const { return ilfread::section(ilm(), n); }

    // Scratch files (t.TM1 ...) left in the directory.
    std::vector<std::string> scratch_left() const {
        std::vector<std::string> left;
        for (const std::string& n : dir.list())
            if (n.rfind("t.TM", 0) == 0) left.push_back(n);
        return left;
    }

    qztest::RunOptions options_here() const {
        qztest::RunOptions o;
        o.cwd = dir.path();
        // What a pass wrote before it stopped stays readable.
        o.env = {{"SOURCE_DATE_EPOCH", "920643229"}, {"QZ_TEST_KEEP_FAILED_PRODUCT", "1"}};
        o.unset = {"QZCC"};
        return o;
    }
};

// Offsets of the COMINF fields the tests change.
constexpr int cominf_lis = 4, cominf_opt = 12, cominf_cpu = 16, cominf_cpuex = 26, cominf_msg = 30,
              cominf_sym = 34, cominf_vol = 38;

// The records of one function: from its FUN record (symbol `fun`) to the
// E_BLOCK that closes its body.
inline std::vector<ilfread::Node> function_records(const std::vector<ilfread::Node>& all, std::uint32_t fun) {
    std::vector<ilfread::Node> out;
    std::size_t i = 0;
    while (i < all.size() && !(all[i].code == 4 && all[i].number == fun)) ++i;
    int depth = 0;
    for (; i < all.size(); ++i) {
        out.push_back(all[i]);
        if (all[i].code == 8) ++depth;
        if (all[i].code == 9 && --depth == 0) break;
    }
    return out;
}

} // namespace fixo
