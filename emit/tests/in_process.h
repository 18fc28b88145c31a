// Runs of the output pass's routines in the test's own process, on a
// control block of fixture E's values: a stop of the pass (C_STOP) comes
// back as its exit code and what it printed (fixture E's catch_stop).
#pragma once

#include "emit/emit.h"
#include "tests/harness/fixture_e.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace emtest {

using namespace emit;

// A run of the pass in this process, on a control block of fixture E's
// values whose scratch files go to a temporary directory.
struct Here {
    qztest::TempDir dir;
    cm_control ctl;
    std::unique_ptr<em_run> run = std::make_unique<em_run>();

    Here() {
        ctl.COD = 1; ctl.CPU = 5; ctl.MOD = 4; ctl.WID = 132; ctl.LEN = 60; ctl.SYM = 1; ctl.OPT = 1;
        ctl.temp_base = dir.file("h");
        ctl.input = dir.file("h.ILP");
        ctl.output = dir.file("h.obj");
        ctl.listing = dir.file("h.lis");
        const char* names[4] = {"P", "C", "D", "B"};
        for (int i = 0; i < 4; ++i) ctl.sections[i] = names[i];
        cm_set_control(&ctl);
        run->ctl = &ctl;
        em_active = run.get();
    }
    ~Here() {
        cm_close_internal();
        em_active = nullptr;
        cm_set_control(nullptr);
    }
    em_run& r() { return *run; }
    void name(std::uint16_t number, const std::string& n) {
        ctl.names.push_back({number, static_cast<std::uint8_t>(n.size() + 1), n});
    }
};

// One instruction record: opcode, size code, extra record flags, operands
// (kept in `ops`, which is padded to two).
inline pcode_rec insn_rec(std::uint8_t opcode, int size, std::uint16_t flags, std::vector<ea_rec>& ops) {
    pcode_rec rec;
    rec.opcode = opcode;
    rec.flags = static_cast<std::uint16_t>(ops.size() | (size << 4) | flags);
    ops.resize(2);
    rec.op1 = &ops[0];
    rec.op2 = &ops[1];
    return rec;
}

// The same in its file form.
inline qztest::Bytes insn(std::uint8_t opcode, int size, std::uint16_t flags, std::vector<ea_rec> ops) {
    pcode_rec rec = insn_rec(opcode, size, flags, ops);
    qztest::Bytes out;
    EXPECT_EQ(pcode_encode(rec, out), 0);
    return out;
}

using fixe::catch_stop;
using fixe::Stopped;

// Section reads of a pseudo-code file made by fixture E's writer.
struct Sections {
    fixe::Fixture f;
    Here h;
    Sections() { h.ctl.input = f.dir.file("h.ILP"); }
    void write() { f.write_sections(h.ctl.input); }
};

}  // namespace emtest
