// Object modules written through the output pass's writer in the test's
// own process: fixture E's control block and table stream, the sections
// numbered and the object row opened, then the writer's entry points, and
// the finished h.obj read back. Its records are read with the assembler
// tests' record reader, and qzlink and qzconv run on it.
#pragma once

#include "assembler/core/tests/asm_run.h"
#include "emit/tests/in_process.h"
#include "objfmt/items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace emtest {

using qztest::Bytes;

// SOURCE_DATE_EPOCH=0 for the stamps written while it lives.
struct FixedClock {
    std::string old;
    bool had = false;
    FixedClock() {
        if (const char* v = std::getenv("SOURCE_DATE_EPOCH")) {
            had = true;
            old = v;
        }
        ::setenv("SOURCE_DATE_EPOCH", "0", 1);
    }
    ~FixedClock() {
        if (had) ::setenv("SOURCE_DATE_EPOCH", old.c_str(), 1);
        else ::unsetenv("SOURCE_DATE_EPOCH");
    }
};

struct Module {
    Sections s;

    explicit Module(int cpu = 5, int mod = 4) {
        s.h.ctl.CPU = static_cast<std::int16_t>(cpu);
        s.h.ctl.MOD = static_cast<std::int16_t>(mod);
        s.h.ctl.source = "h.c";
    }
    em_run& r() { return s.h.r(); }
    const qztest::TempDir& dir() const { return s.h.dir; }

    // Reads the table stream, numbers the sections and opens the object.
    void begin() {
        s.write();
        Stopped st = catch_stop([&] {
            em_setup(r());
            em_number_sections(r());
            em_open(r(), em_row_object);
        });
        ASSERT_EQ(st.code, -1) << st.out;
    }
    // Makes a section's area current, as a section switch does.
    void at(int section, int area) {
        em_reloc_flush(r());
        r().cur_section = section;
        r().cur_area = area;
    }
    // Closes and keeps the object; its bytes.
    Bytes finish() {
        Stopped st = catch_stop([&] { em_close(r(), em_row_object); });
        EXPECT_EQ(st.code, -1) << st.out;
        EXPECT_TRUE(r().product.commit());
        return dir().read("h.obj");
    }
    // The whole road of a module: head, the body `code`, end.
    Bytes write(const std::function<void(em_run&)>& code) {
        begin();
        Stopped st = catch_stop([&] {
            em_write_presence(r());
            em_write_module_header(r());
            em_write_unit_header(r());
            em_write_section_records(r());
            code(r());
            em_write_end(r());
        });
        EXPECT_EQ(st.code, -1) << st.out;
        return finish();
    }
};

// Expression terms of a fix-up item.
inline void section_term(em_run& r, std::uint16_t index, std::uint32_t offset = 0) {
    em_fixup_byte(r, objfmt::RX_SECTION_START);
    em_fixup_word(r, index);
    if (offset == 0) return;
    em_fixup_byte(r, objfmt::RX_CONSTANT);
    em_fixup_byte(r, 4);
    em_fixup_long(r, offset);
    em_fixup_byte(r, objfmt::RX_ADD);
}
inline void import_term(em_run& r, std::uint16_t number) {
    em_fixup_byte(r, objfmt::RX_IMPORT);
    em_fixup_word(r, number);
}
// A fix-up item of a section term, committed.
inline void section_fixup(em_run& r, std::uint32_t field, int width, int type, std::uint16_t index,
                          std::uint32_t offset = 0) {
    em_fixup_item(r, field, width, type);
    section_term(r, index, offset);
    em_fixup_put(r, nullptr, 0);
}

// Options of a qzcc run in a directory: the driver finds its passes through
// PATH, the ones built beside it; stamps at SOURCE_DATE_EPOCH 0.
inline qztest::RunOptions compiler_options(const qztest::TempDir& dir) {
    qztest::RunOptions o;
    o.cwd = dir.path();
    o.unset = {"QZCC"};
    std::string bin = qztest::bin("qzcc");
    bin.erase(bin.rfind('/'));
    o.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    return o;
}

// qzlink run in the module's directory.
inline qztest::RunResult link(const qztest::TempDir& d, const std::vector<std::string>& args) {
    qztest::RunOptions o;
    o.cwd = d.path();
    return qztest::run("qzlink", args, o);
}

inline bool reader_refused(const qztest::RunResult& r) {
    return r.out.find("** 306") != std::string::npos || r.out.find("** 307") != std::string::npos;
}

}  // namespace emtest
