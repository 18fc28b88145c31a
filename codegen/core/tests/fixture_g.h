// Fixture G of the code generator's tests: a working directory with an
// empty w/, a control file w/q.ilc written by the library writer, and the
// optimizer's file w/q.ILM assembled from records on the library's own
// container routines, so that it has the layout qzopt writes. A run is
// `qzgen -v BS1.0E w/q.ilc`, which writes w/q.ILG (and w/q.DBG).
#pragma once

#include "codegen/core/gen.h"
#include "common/common.h"
#include "host/bytes.h"
#include "tests/harness/harness.h"

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fixg {

using qztest::Bytes;

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline Bytes cat(Bytes a, const Bytes& b) {
    append(a, b);
    return a;
}

// A tree record: the node code, the head (file 1, line and list number n)
// and the operand bytes.
inline Bytes node(std::uint8_t code, std::uint32_t n, const Bytes& operands = {}) {
    Bytes b;
    host::put_u8(b, code);
    host::put_be16(b, 1);
    host::put_be16(b, n);
    host::put_be32(b, n);
    append(b, operands);
    return b;
}

inline Bytes u16(std::uint32_t v) {
    Bytes b;
    host::put_be16(b, v);
    return b;
}

// Records written in order, each head numbered by its position.
struct Trees {
    Bytes bytes;
    std::uint32_t n = 0;
    Trees& add(std::uint8_t code, const Bytes& operands = {}) {
        append(bytes, node(code, ++n, operands));
        return *this;
    }
    Trees& raw(const Bytes& b) {
        append(bytes, b);
        return *this;
    }
};

// The standard records of `extern int x; void go(void) { ... }`.
inline const Bytes sym_x = qztest::from_hex("00 01 00 00 02 01 78 10 00 00 00");
inline const Bytes sym_go = qztest::from_hex("00 02 00 00 01 02 67 6F 48 00 01 00 50 00 00");
inline const Bytes sym_block = qztest::from_hex("00 03 00 00 0A 00 00 00 00 00 00 00 00 00");
inline const Bytes sym_g = qztest::from_hex("00 02 00 00 02 01 67 48 00 01 00");

// Unit E: FILE; FUN 2; BLOCK 3; E_BLOCK; E_FILE.
inline Bytes unit_e_trees() {
    Trees t;
    t.add(N_FILE).add(N_FUN, u16(2)).add(N_BLOCK, u16(3)).add(N_E_BLOCK).add(N_E_FILE);
    return t.bytes;
}

// Every table record of a section 3, in order.
inline std::vector<ltab_rec> table_records(const Bytes& s3) {
    std::vector<ltab_rec> v;
    pcode_in in = pcode_in_bytes(s3);
    ltab_rec r;
    ltab_read_status st;
    while ((st = ltab_read(in, r)) == lrs_ok) v.push_back(r);
    EXPECT_EQ(st, lrs_end);
    return v;
}

struct Section {
    std::uint32_t offset = 0, length = 0;
};

struct Fixture {
    qztest::TempDir dir;
    cm_cominf c;
    cm_control_text text;
    cm_extra extra;
    // The .ILM's parts.
    Bytes trees, syms, inits, switches, ra;
    std::uint32_t S = 0, L = 0;
    std::vector<cm_key_entry> keys;
    std::string ilm_input = "w/q.ILF";
    bool write_ilm_file = true;

    Fixture() {
        // The code generator library provides the pass exit the common library calls.
        int (*volatile keep)(int, char**) = &cg_main;
        (void)keep;
        c.FRM = 1; c.SHO = 0; c.LIS = 0; c.COD = 1; c.OBJ = 1; c.DEB = 0; c.OPT = 0; c.SPD = 0;
        c.CPU = 1; c.STR = 0; c.WID = 132; c.LEN = 60; c.MOD = 0; c.CPUEX = 0; c.ENM = 0; c.MSG = 0;
        c.MAC = 1; c.SYM = 1; c.CMT = 0; c.VOL = 0; c.ENV = 0; c.IND = 0; c.AB8 = 0; c.AB16 = 0;
        c.EMV = 0; c.CAS = 0; c.RGEX = 1; c.LOG = 0;
        text.source = "t.c";
        text.output = "t.obj";
        text.listing = "t.lst";
        text.temp_base = "w/q";
        dir.mkdir("w");
    }

    // Unit E with its three symbols.
    void unit_e() {
        syms = sym_x;
        append(syms, sym_go);
        append(syms, sym_block);
        S = 3;
        L = 0;
        trees = unit_e_trees();
    }

    static std::FILE* stream_of(const Bytes& b) {
        std::FILE* fp = std::tmpfile();
        if (fp && !b.empty()) std::fwrite(b.data(), 1, b.size(), fp);
        return fp;
    }

    void write_ilm() {
        cm_control ctl;
        ctl.out_name = dir.file("w/q.ILM");
        ctl.input = ilm_input;
        ctl.label_counter = L;
        ctl.symbol_count = S;
        ctl.files = {{1, "t.c"}};
        ctl.keys = keys;
        std::remove(ctl.out_name.c_str());
        std::FILE* main = cm_create_section_file(ctl.out_name.c_str());
        ASSERT_NE(main, nullptr);
        if (!trees.empty()) {
            ASSERT_EQ(std::fwrite(trees.data(), 1, trees.size(), main), trees.size());
        }
        std::FILE* s3 = stream_of(syms);
        std::FILE* s4 = stream_of(inits);
        std::FILE* s5 = stream_of(switches);
        std::FILE* s6 = stream_of(ra);
        ASSERT_EQ(cm_merge_sections_fe(main, &ctl, s3, s4, s5, s6), 0);
        for (std::FILE* fp : {s3, s4, s5, s6}) std::fclose(fp);
    }

    // The control file and the .ILM written afresh, the outputs removed.
    void prepare_run() {
        std::remove(dir.file("w/q.ilc").c_str());
        EXPECT_EQ(cm_write_control_file(dir.file("w/q.ilc"), extra, c, text), 0);
        if (write_ilm_file) write_ilm();
        std::remove(dir.file("w/q.ILG").c_str());
        std::remove(dir.file("w/q.DBG").c_str());
    }

    qztest::RunResult run(std::vector<std::string> args = {"-v", "BS1.0E", "w/q.ilc"},
                          std::vector<std::pair<std::string, std::string>> env = {}) {
        prepare_run();
        qztest::RunOptions o;
        o.cwd = dir.path();
        o.env = std::move(env);
        // What the pass wrote before it stopped stays readable.
        o.env.push_back({"QZ_TEST_KEEP_FAILED_PRODUCT", "1"});
        return qztest::run("qzgen", args, o);
    }

    Bytes ilg() const { return dir.read("w/q.ILG"); }

    static std::uint32_t be32(const Bytes& f, std::size_t at) { return host::get_be32(f.data() + at); }

    Section pair(int n) const {
        Bytes f = ilg();
        if (f.size() < 64) return {};
        return {be32(f, static_cast<std::size_t>(8 * n)), be32(f, static_cast<std::size_t>(8 * n + 4))};
    }

    // Section n of the .ILG.
    Bytes section(int n) const {
        Bytes f = ilg();
        if (f.size() < 64) return {};
        Section s{be32(f, static_cast<std::size_t>(8 * n)), be32(f, static_cast<std::size_t>(8 * n + 4))};
        if (std::uint64_t{s.offset} + s.length > f.size()) return {};
        return Bytes(f.begin() + s.offset, f.begin() + s.offset + s.length);
    }

    // Section 1 without its LINE records.
    Bytes code_without_lines() const {
        Bytes s = section(1), out;
        pcode_in in = pcode_in_bytes(s);
        std::size_t at = 0;
        pcode_rec r;
        ea_rec o1, o2;
        while (pcode_read(in, r, o1, o2) == prs_ok) {
            if (r.opcode != op_line) out.insert(out.end(), s.begin() + at, s.begin() + in.pos);
            at = in.pos;
        }
        return out;
    }

    // Scratch files left in w/.
    std::vector<std::string> scratch_left() const {
        std::vector<std::string> left;
        for (const std::string& n : dir.list())
            if (n.find(".TM") != std::string::npos) left.push_back(n);
        if (DIR* d = opendir(dir.file("w").c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.find(".TM") != std::string::npos) left.push_back(n);
            }
            closedir(d);
        }
        return left;
    }
};

} // namespace fixg
