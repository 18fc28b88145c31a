// Shared pieces of the common library's tests: the stand-in pass under the
// names of the real passes, control files made through the library writer,
// and the exit routine the library needs from the program it is linked in.
#pragma once

#include "common/common.h"
#include "tests/harness/harness.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

// The exit routine of the test programs themselves: what every pass does.
[[noreturn]] void C_STOP(int status) {
    if (cm_close_internal() != 0 && status < 4) status = 4;
    std::fflush(stdout);
    std::_Exit(2 * status + 1);
}

namespace cmtest {

// Makes dir/bin with the stand-in pass under the five pass names.
inline std::string pass_dir(const qztest::TempDir& dir) {
    dir.mkdir("bin");
    for (const char* name : {"qzfront", "qzopt", "qzgen", "qzpeep", "qzemit"}) {
        std::string link = dir.file(std::string("bin/") + name);
        if (::symlink(QZ_PROBE, link.c_str()) != 0) ADD_FAILURE() << "symlink " << link;
    }
    return dir.file("bin");
}

// A control block with the values qzcc writes by default.
inline cm_cominf default_block() {
    cm_cominf b;
    b.OBJ = 1;
    b.COD = 1;
    b.OPT = 1;
    b.CPU = 3;
    b.MOD = 2;
    b.WID = 132;
    b.LEN = 60;
    b.MAC = 1;
    b.SYM = 1;
    b.RGEX = 1;
    return b;
}

inline cm_control_text default_text(const qztest::TempDir& dir, const std::string& base = "t") {
    cm_control_text t;
    t.source = "t.c";
    t.output = "t.obj";
    t.sections[0] = "P";
    t.sections[1] = "C";
    t.sections[2] = "D";
    t.sections[3] = "B";
    t.temp_base = dir.file(base);
    return t;
}

inline void write_control(const std::string& path, const cm_cominf& b, const cm_control_text& t,
                          const cm_extra& e = {}) {
    ASSERT_EQ(cm_write_control_file(path, e, b, t), 0) << path;
}

// Runs one stand-in pass with the usual pass arguments.
inline qztest::RunResult run_pass(const qztest::TempDir& dir, const std::string& pass,
                                  const std::string& control,
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.env = std::move(env);
    return qztest::run(dir.file("bin/" + pass), {"-v", "BS1.0E", control}, o);
}

} // namespace cmtest
