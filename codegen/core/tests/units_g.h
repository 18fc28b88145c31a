// Units of fixture G built from named symbols (functions with parameters,
// blocks with members, variables), and runs of qzgen on them: as a child
// process, or in this process with a selector installed in place of the
// expression code. Stamps are fixed (SOURCE_DATE_EPOCH 0), so listing page
// headers can be compared whole.
#pragma once

#include "codegen/core/services.h"
#include "codegen/core/tests/fixture_g.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace fixg {

using sym_items = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

inline Bytes unit_named(std::uint16_t number, std::uint16_t section, std::uint8_t kind, const std::string& name) {
    Bytes b;
    host::put_be16(b, number);
    host::put_be16(b, section);
    host::put_u8(b, kind);
    host::put_u8(b, static_cast<std::uint32_t>(name.size()));
    append(b, qztest::to_bytes(name));
    return b;
}

// A variable or parameter of a kind (5 auto, 6 register, 7 parameter, 8
// register parameter); aggregates carry their size.
inline Bytes unit_var(std::uint16_t number, std::uint8_t kind, std::uint8_t type, const std::string& name,
                     std::uint32_t size = 0) {
    Bytes b = unit_named(number, 0, kind, name);
    host::put_u8(b, type);
    if (cg_aggregate_type(type)) host::put_be32(b, size);
    append(b, qztest::from_hex("00 00 00"));
    return b;
}

// A global function defined here with its parameters (symbol, flag);
// `variadic` marks a prototype ending in an ellipsis after `fixed` ones.
inline Bytes unit_function(std::uint16_t number, const std::string& name, const sym_items& params = {},
                          std::uint8_t result = 0x10, bool variadic = false, std::uint8_t fixed = 0) {
    Bytes b = unit_named(number, 0, 1, name);
    host::put_u8(b, 0x48);
    host::put_u8(b, 0);
    host::put_u8(b, variadic ? 3 : 1);
    host::put_u8(b, 0);
    host::put_u8(b, result);
    host::put_u8(b, variadic ? fixed : static_cast<std::uint32_t>(params.size()));
    host::put_u8(b, static_cast<std::uint32_t>(params.size()));
    for (auto [n, flag] : params) {
        host::put_be16(b, n);
        host::put_u8(b, flag);
    }
    return b;
}

inline Bytes unit_block(std::uint16_t number, const sym_items& members = {}) {
    Bytes b = unit_named(number, 0, 10, "");
    append(b, qztest::from_hex("00 00 00 00 0000"));
    host::put_be16(b, static_cast<std::uint32_t>(members.size()));
    for (auto [n, flag] : members) {
        host::put_be16(b, n);
        host::put_u8(b, flag);
    }
    return b;
}

// Tree records with explicit lines: FILE; per function FUN (line of the
// function), BLOCK, the statements' records, E_BLOCK; E_FILE.
struct UnitTrees {
    Bytes bytes;
    UnitTrees() { append(bytes, node(N_FILE, 1)); }
    UnitTrees& fun(std::uint16_t symbol, std::uint16_t line, std::uint16_t body) {
        append(bytes, node(N_FUN, line, u16(symbol)));
        append(bytes, node(N_BLOCK, line, u16(body)));
        return *this;
    }
    UnitTrees& rec(std::uint8_t code, std::uint16_t line, const Bytes& operands = {}) {
        append(bytes, node(code, line, operands));
        return *this;
    }
    UnitTrees& end_fun(std::uint16_t line) { return rec(N_E_BLOCK, line); }
    Bytes done() {
        Bytes b = bytes;
        append(b, node(N_E_FILE, 1));
        return b;
    }
};

// The page header the library writes for a page, at a width, under the
// fixed stamp of the runs here.
inline std::string page_header_line(int page, int width) {
    cm_control ctl;
    ctl.WID = static_cast<std::int16_t>(width);
    std::time_t zero = 0;
    std::tm parts{};
    gmtime_r(&zero, &parts);
    ctl.date_stamp = cm_date_stamp(parts);
    cm_control* before = cm_ctl;
    cm_set_control(&ctl);
    std::string h;
    cm_page_header(h, page);
    cm_set_control(before);
    if (!h.empty() && h.back() == '\n') h.pop_back();
    return h;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        v.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return v;
}

// Fixture G with a fixed stamp, run as a child process or in this process.
struct UnitRun : Fixture {
    void prepare() {
        std::remove(dir.file("w/q.ilc").c_str());
        EXPECT_EQ(cm_write_control_file(dir.file("w/q.ilc"), extra, c, text), 0);
        if (write_ilm_file) write_ilm();
        std::remove(dir.file("w/q.ILG").c_str());
        std::remove(dir.file("w/q.DBG").c_str());
    }
    qztest::RunResult child() {
        prepare();
        qztest::RunOptions o;
        o.cwd = dir.path();
        o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"QZ_TEST_KEEP_FAILED_PRODUCT", "1"}};
        return qztest::run("qzgen", {"-v", "BS1.0E", "w/q.ilc"}, o);
    }
    // In this process with `selector` in place of the expression code (the
    // pass word is extra.C).
    qztest::RunResult here(cg_selector selector) {
        prepare();
        cg_selector before = sel_code_install(selector);
        setenv("SOURCE_DATE_EPOCH", "0", 1);
        qztest::RunResult r =
            qztest::run_here(dir.path(), {"qzgen", "-v", "BS1.0E", "w/q.ilc"}, cg_main, cg_reset_state);
        unsetenv("SOURCE_DATE_EPOCH");
        sel_code_install(before);
        return r;
    }
    std::string listing() const {
        Bytes b = dir.read("t.lst");
        return std::string(b.begin(), b.end());
    }
};

} // namespace fixg
