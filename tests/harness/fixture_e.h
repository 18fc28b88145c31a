// Fixture E of the output pass and improver tests: a directory with a
// control file h.ilc written by the library writer and the pseudo-code
// file (h.ILP, or h.ILG with OPT 0 and as qzpeep's input) assembled from
// three byte lists: pseudo records (section 1, made with the codec's record
// writer `pcode_encode`), table-stream records (section 3, the codec's
// `ltab_*` writers) and location-stream records (section 7, `loc_*`), with
// the common section (section 2) written by the library from the fields
// below. The table stream ends with the unit's end records, kinds 6, 15 and
// 14, made from `unit_sections` and the counts below, unless a test turns
// them off to write its own. A run
// is `<program> -v BS1.0E h.ilc` in that directory with
// SOURCE_DATE_EPOCH=0 (and TZ=UTC from the harness).
//
// "E+X=v" in a test is this fixture with control field X set to v before
// run().
#pragma once

#include "pcode/pcode.h"
#include "common/common.h"
#include "host/program_exit.h"
#include "tests/harness/harness.h"
#include "tests/harness/ilf_reader.h"

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

namespace fixe {

struct Fixture {
    qztest::TempDir dir;
    cm_extra extra;
    cm_cominf c;
    cm_control_text text;

    // Sections of the pseudo-code file, as bytes.
    qztest::Bytes pcode;   // section 1: pseudo records
    qztest::Bytes table;       // section 3: records before the kind-6 record
    qztest::Bytes table_tail;  // records between kind 6 and kind 15 (kinds 7-12)
    qztest::Bytes loc;     // section 7: location stream
    qztest::Bytes ra;      // section 6: register allocation (empty: none)

    // The end records of the table stream: one used section 0 of size 0
    // unless a test says otherwise (kind 6 takes each row's code size,
    // kind 14 its constant, data and BSS sizes).
    bool end_records = true;
    std::vector<ltab_section_row> unit_sections = {ltab_section_row{}};
    std::uint16_t last_label = 0;
    std::uint16_t export_count = 0;   // kind 15 count A
    std::uint16_t import_count = 0;   // kind 15 count B
    std::uint32_t rt_used[8] = {};

    // Common section (section 2).
    std::uint32_t label_counter = 0;
    std::uint32_t symbol_count = 0;
    std::vector<cm_file_entry> files;
    std::vector<cm_name_entry> names;

    // The pseudo-code file's name; empty: "h.ILP", or "h.ILG" with OPT 0
    // and for qzpeep.
    std::string input_name;
    bool write_input = true;   // false: no pseudo-code file at all

    Fixture() {
        c.LIS = 0; c.SHO = 0; c.COD = 1; c.OBJ = 1; c.DEB = 0; c.OPT = 1; c.SPD = 0; c.FRM = 0;
        c.CPU = 5; c.MOD = 4; c.WID = 132; c.LEN = 60; c.SYM = 1; c.ENV = 0;
        text.source = "h.c";
        text.output = "h.obj";
        text.listing = "h.lis";
        text.sections[0] = "P";
        text.sections[1] = "C";
        text.sections[2] = "D";
        text.sections[3] = "B";
        text.temp_base = "h";
    }

    // A section-name list entry (its stored length follows the name).
    void name(std::uint16_t number, const std::string& n) {
        cm_name_entry e;
        e.number = number;
        e.name = n;
        e.length = static_cast<std::uint8_t>(n.size() + 1);
        names.push_back(e);
    }

    std::string input_for(const std::string& program) const {
        if (!input_name.empty()) return input_name;
        return (program == "qzpeep" || c.OPT == 0) ? "h.ILG" : "h.ILP";
    }

    // Writes h.ilc and the pseudo-code file (when asked for).
    void write_files(const std::string& program = "qzemit") {
        if (c.COD == 2 && text.output == "h.obj") text.output = "h.src";
        if (!dir.exists("h.ilc")) {
            EXPECT_EQ(cm_write_control_file(dir.file("h.ilc"), extra, c, text), 0);
        }
        std::string in = input_for(program);
        if (!write_input || dir.exists(in)) return;
        write_sections(dir.file(in));
    }

    qztest::RunResult run(const std::string& program = "qzemit",
                          std::vector<std::string> args = {"-v", "BS1.0E", "h.ilc"},
                          std::vector<std::pair<std::string, std::string>> env = {}) {
        write_files(program);
        qztest::RunOptions o;
        o.cwd = dir.path();
        o.env = {{"SOURCE_DATE_EPOCH", "0"}};
        for (auto& e : env) o.env.push_back(e);
        return qztest::run(program, args, o);
    }

    // Scratch files (h.TM1 ... h.TM5) and temporary outputs left behind.
    std::vector<std::string> left_over() const {
        std::vector<std::string> out;
        for (const std::string& n : dir.list())
            if (n.rfind("h.TM", 0) == 0 || (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0))
                out.push_back(n);
        return out;
    }

    // The pseudo-code file from the byte lists: a zeroed header, section 1,
    // then the library's merge (sections 2, 3, 7 and 6, header filled in).
    void write_sections(const std::string& path) const {
        cm_control ctl;
        ctl.out_name = path;
        ctl.input = "h.ILM";
        ctl.label_counter = label_counter;
        ctl.symbol_count = symbol_count;
        ctl.files = files;
        ctl.names = names;
        std::FILE* main = cm_create_section_file(path.c_str());
        ASSERT_NE(main, nullptr) << path;
        if (!pcode.empty()) {
            ASSERT_EQ(std::fwrite(pcode.data(), 1, pcode.size(), main), pcode.size());
        }
        std::FILE* s3 = stream_of(table_stream());
        std::FILE* s7 = stream_of(loc);
        std::FILE* s6 = ra.empty() ? nullptr : stream_of(ra);
        if (s6) std::rewind(s6);
        EXPECT_EQ(cm_merge_sections(main, &ctl, s3, s7, s6), 0);
        for (std::FILE* fp : {s3, s7, s6})
            if (fp) std::fclose(fp);
    }

    // Section n of a pseudo-code file in the directory (empty when the file
    // or its header is short).
    qztest::Bytes section_of(const std::string& file, int n) const { return ilfread::section(dir.read(file), n); }

    // Section 3 as written: the test's records and the end records.
    qztest::Bytes table_stream() const {
        qztest::Bytes t = table;
        if (!end_records) {
            t.insert(t.end(), table_tail.begin(), table_tail.end());
            return t;
        }
        ltab_write_sections(t, unit_sections);
        t.insert(t.end(), table_tail.begin(), table_tail.end());
        ltab_write_routines(t, export_count, import_count, rt_used);
        ltab_write_end(t, last_label, unit_sections);
        return t;
    }

    static std::FILE* stream_of(const qztest::Bytes& bytes) {
        std::FILE* fp = std::tmpfile();
        if (fp && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
        return fp;
    }
};

// Message lines of a run (standard output), for comparisons.
inline bool has_line(const qztest::RunResult& r, const std::string& line) {
    for (const std::string& l : r.out_lines())
        if (l == line) return true;
    return false;
}

// The line of a message without a file: 17 blanks, the number and text.
inline std::string message_line(const std::string& text) { return std::string(17, ' ') + text; }

// A call of a pass's routines in the test's own process that may end the
// pass: its exit code (-1 when the call returned) and what it printed.
struct Stopped {
    int code = -1;
    std::string out;
};

template <class F> Stopped catch_stop(F f) {
    Stopped s;
    testing::internal::CaptureStdout();
    {
        host::ExitTrap trap;
        try {
            f();
        } catch (const host::ProgramExit& e) {
            s.code = e.code;
        }
    }
    s.out = testing::internal::GetCapturedStdout();
    return s;
}

}  // namespace fixe
