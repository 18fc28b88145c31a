// Fixture F of the front-end tests: a working directory with t.c and an
// empty w/, a control file w/qz.ilc written by the library writer, and a
// run of `qzfront -v BS1.0E w/qz.ilc`.
#pragma once

#include "common/common.h"
#include "front/il.h"
#include "tests/harness/harness.h"
#include "tests/harness/ilf_reader.h"

#include <dirent.h>

#include <string>
#include <vector>

namespace fixf {

struct Fixture {
    qztest::TempDir dir;
    cm_cominf c;
    cm_control_text text;
    cm_extra extra;

    Fixture() {
        // The front end library provides the pass exit the common library calls.
        int (*volatile keep)(int, char**) = &front::fe_main;
        (void)keep;
        c.FRM = 0; c.SHO = 0; c.LIS = 0; c.COD = 1; c.OBJ = 1; c.DEB = 0; c.OPT = 1; c.SPD = 0;
        c.CPU = 1; c.STR = 0; c.WID = 132; c.LEN = 60; c.MOD = 0; c.CPUEX = 0; c.ENM = 0; c.MSG = 0;
        c.MAC = 1; c.SYM = 1; c.CMT = 0; c.VOL = 0; c.ENV = 0; c.IND = 0; c.AB8 = 0; c.AB16 = 0;
        c.EMV = 0; c.CAS = 0; c.RGEX = 1; c.LOG = 0;
        text.source = "t.c";
        text.output = "t.obj";
        text.temp_base = "w/qz";
        dir.mkdir("w");
    }

    void source(const std::string& s) { dir.write("t.c", s); }

    qztest::RunResult run(std::vector<std::string> args = {"-v", "BS1.0E", "w/qz.ilc"}) {
        if (c.LIS != 0 && text.listing.empty()) text.listing = "t.lst";
        if (!dir.exists("w/qz.ilc")) {
            int r = cm_write_control_file(dir.file("w/qz.ilc"), extra, c, text);
            EXPECT_EQ(r, 0);
        }
        qztest::RunOptions o;
        o.cwd = dir.path();
        // What the pass wrote before it stopped stays readable.
        o.env = {{"SOURCE_DATE_EPOCH", "920643229"}, {"QZ_TEST_KEEP_FAILED_PRODUCT", "1"}};
        o.unset = {"QZCC"};
        return qztest::run("qzfront", args, o);
    }

    // Names of scratch files left in w/.
    std::vector<std::string> scratch_left() const {
        std::vector<std::string> left;
        qztest::TempDir const& d = dir;
        std::string w = d.file("w");
        for (const std::string& n : list_dir(w))
            if (n.find(".TM") != std::string::npos) left.push_back(n);
        return left;
    }

    static std::vector<std::string> list_dir(const std::string& path);

    qztest::Bytes ilf() const { return dir.read("w/qz.ILF"); }

    // Section n of the .ILF.
    qztest::Bytes section(int n) const { return ilfread::section(ilf(), n); }
};

inline std::vector<std::string> Fixture::list_dir(const std::string& path) {
    std::vector<std::string> out;
    std::string cmd;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// Lines of output that end with `tail`.
inline int count_lines_ending(const qztest::RunResult& r, const std::string& tail) {
    int n = 0;
    for (const std::string& l : r.out_lines())
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) ++n;
    return n;
}

// A run on arbitrary input ends in order: a user-level status (1, 5, 7 or
// 9), no sanitizer report, no unknown message, no scratch file left.
inline void expect_orderly_end(const Fixture& f, const qztest::RunResult& r, const std::string& src) {
    bool ok = r.exit_code == 1 || r.exit_code == 5 || r.exit_code == 7 || r.exit_code == 9;
    EXPECT_TRUE(ok) << "exit " << r.exit_code << "\n" << src << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << src << "\n" << r.err;
    EXPECT_EQ(r.out.find("(?)"), std::string::npos) << src << "\n" << r.out;
    EXPECT_TRUE(f.scratch_left().empty()) << src;
}

} // namespace fixf
