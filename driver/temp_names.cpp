// The temporary names of one compilation: a base made of the QZCCTMP
// directory, "qzvcc" and three digits, followed by one extension per
// intermediate file. The passes create their files with upper-case
// extensions; the driver uses exactly those names.
#include "driver/driver.h"

#include "host/host.h"

#include <cstdio>

namespace {

constexpr const char* kExtensions[cc_temp_slots] = {".ILF", ".ILG", ".ILP", ".DBF", ".DBG",
                                                    ".PRG", ".ILM", ".ilc", ".PRF"};

} // namespace

std::string cc_temp_base(const cc_state& st, const cc_options& rec, unsigned number) {
    if (st.trace & cc_trace_keep) {
        // Named after the source: at most 10 characters, cut at the first ".".
        std::string name = host::base_part(rec.source);
        std::size_t dot = name.find('.');
        if (dot != std::string::npos) name.resize(dot);
        if (name.size() > 10) name.resize(host::utf8_cut(name, 10));
        return name;
    }
    std::string base;
    if (host::env_set("QZCCTMP")) {
        base = host::env("QZCCTMP");
        if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03u", number % 1000);
    return base + "qzvcc" + digits;
}

void cc_temp_names(const std::string& base, cc_temp_set& names) {
    for (int i = 0; i < cc_temp_slots; ++i) names[i] = base + kExtensions[i];
}

void cc_temp_select(const cc_options& rec, cc_temp_set& names) {
    bool object = rec.output & cc_out_object;
    if (!object) {
        names[cc_tmp_ilg].clear();
        names[cc_tmp_ilp].clear();
        names[cc_tmp_dbf].clear();
        names[cc_tmp_dbg].clear();
    }
    if (rec.optimize == 0) names[cc_tmp_ilp].clear();
    if (!rec.debug) {
        names[cc_tmp_dbf].clear();
        names[cc_tmp_dbg].clear();
    }
    if (!rec.assembly) names[cc_tmp_prg].clear();
    if ((rec.list_items & 0x05) != 0x05) names[cc_tmp_prf].clear();
}
