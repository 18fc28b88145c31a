// A pass run of qzgen set up in the test's own process as cg_init leaves
// it, on a control block of fixture G's values, writing into a temporary
// directory: for tests of the record builder, the buffer flush and the
// frame that call the core's routines directly.
#pragma once

#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace fixg {

inline Bytes read_stream(std::FILE* fp, long from = 0) {
    Bytes b;
    if (!fp) return b;
    std::fflush(fp);
    long end = (std::fseek(fp, 0, SEEK_END), std::ftell(fp));
    if (end > from) {
        b.resize(static_cast<std::size_t>(end - from));
        std::fseek(fp, from, SEEK_SET);
        EXPECT_EQ(std::fread(b.data(), 1, b.size(), fp), b.size());
    }
    std::fseek(fp, 0, SEEK_END);
    return b;
}

// A pass run set up as cg_init leaves it, writing into a temporary directory.
struct Builder {
    qztest::TempDir dir;
    cm_control ctl;
    cg_run run;

    explicit Builder(int cpu = 1, int opt = 0) {
        int (*volatile keep)(int, char**) = &cg_main;
        (void)keep;
        ctl.CPU = static_cast<std::int16_t>(cpu);
        ctl.OPT = static_cast<std::int16_t>(opt);
        ctl.SYM = 1;
        ctl.COD = 1;
        ctl.source = "t.c";
        ctl.temp_base = dir.file("q");
        ctl.out_name = dir.file("q.ILG");
        ctl.input = dir.file("q.ILM");
        ctl.symbol_count = 3;
        cm_set_control(&ctl);
        run.ctl = &ctl;
        run.cpu_code = cpu;
        run.cpu_class = pcode_cpu_class(cpu);
        bool wide = cg_wide_class(run.cpu_class);
        run.fp_reg = wide ? 0x86 : 0x26;
        run.sp_reg = wide ? 0x87 : 0x27;
        run.fp_used = opt == 0;
        run.frame_base = opt == 0 ? run.fp_reg : run.sp_reg;
        run.label_limit = 2048;
        run.symbol_count = 3;
        run.label_counter = 3;
        run.syms.assign(2049, sym_entry());
        run.buffer.assign(cg_buffer_records, pcode_rec());
        cg_current = &run;
    }
    ~Builder() {
        cg_current = nullptr;
        cm_close_internal();
        // The ".ILG" stream belongs to the library's product writer.
        if (run.pcode_out) cm_drop_product();
        cm_set_control(nullptr);
    }
    void out(pcode_rec& r) { out_code(run, oc_append, &r); }
    void flush() { out_code(run, oc_flush); }
    Bytes code() {
        pcode_file_drain(run);
        return read_stream(run.pcode_out, 64);
    }
    Bytes locations() { return read_stream(run.loc_out); }
    Bytes table() { return read_stream(run.ltab_out); }
    ea_rec* reg(std::uint8_t code) { return mk_ea(run, ea_reg, 0, code, 0, 0); }
    void mov_w(std::uint8_t from, std::uint8_t to) { out(mk_code(run, op_mov, 1, 0, reg(from), reg(to))); }
};

} // namespace fixg
