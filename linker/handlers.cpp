// The subcommand handlers: each records what its row's operands ask for in
// the options and the request tables of the link.
#include "linker/linker.h"
#include "linker/session.h"

#include "host/host.h"

#include <string>
#include <vector>

namespace {

constexpr std::int32_t kMaxFiles = 256;
constexpr std::int32_t kMaxRoms = 64;
constexpr std::int32_t kMaxDirectories = 16;

// A switch pair: a second use in the same link is a warning naming the
// positive keyword; the later one takes effect.
void set_switch(int& state, int value, const char* positive) {
    if (state != 0) lk_report(101, positive);
    state = value;
}

void set_flag(bool& flag, const char* keyword) {
    if (flag) lk_report(101, keyword);
    flag = true;
}

const LkItem& item(std::size_t i) { return lk_items[i]; }
bool more(std::size_t i) { return i < lk_items.size() && lk_items[i].code != LK_TK_END_ITEM; }

bool is_name_item(int code) {
    return code == LK_TK_QUOTED || code == LK_TK_NAME || code == LK_TK_SYMBOL;
}

// The file of a one-file row, with its default extension when one applies.
std::string file_operand(const char* ext) {
    std::string name = lk_text(item(0).value);
    return ext ? lk_add_extension(name, ext) : name;
}

int handle_library() {
    if (lk_opt.library == 2) lk_report(101, "LIBRARY");
    lk_opt.library = 1;
    std::int32_t first = lk_library_names.count();
    auto undo = [&] { lk_library_names.alloc(-(lk_library_names.count() - first)); };
    for (std::size_t i = 0; more(i); ++i) {
        if (lk_inputs.count() + lk_library_names.count() >= kMaxFiles) {
            lk_report(210);
            undo();
            return LK_REFUSED;
        }
        std::string name = lk_add_extension(lk_text(item(i).value), ".LIB");
        if (!host::file_exists(name)) {
            lk_report(211, name.c_str());
            undo();
            return LK_REFUSED;
        }
        std::int32_t text = lk_pool_text(name);
        std::int32_t k = lk_library_names.alloc(1);
        lk_library_names[k].file = text;
    }
    return 0;
}

int handle_start() {
    std::int32_t first_group = lk_starts.count();
    std::int32_t first_section = lk_start_sections.count();
    auto undo = [&] {
        lk_starts.alloc(-(lk_starts.count() - first_group));
        lk_start_sections.alloc(-(lk_start_sections.count() - first_section));
    };
    std::size_t i = 0;
    while (more(i)) {
        std::int32_t group_first = lk_start_sections.count();
        std::uint32_t kept = 0;
        while (more(i) && item(i).code == LK_TK_SECTION) {
            std::string_view name = lk_name(item(i).value);
            bool seen = false;
            for (std::int32_t s = 0; s < lk_start_sections.count(); ++s) {
                if (lk_name(lk_start_sections[s].name) == name) seen = true;
            }
            if (seen) {
                std::string n(name);
                lk_report(111, n.c_str());
            } else {
                std::int32_t k = lk_start_sections.alloc(1);
                lk_start_sections[k].name = item(i).value;
                ++kept;
            }
            ++i;
        }
        LkStart g;
        if (more(i) && item(i).code == LK_TK_PAGE) {
            g.form = 1;
            g.page = static_cast<std::uint32_t>(item(i).value);
            ++i;
        }
        if (more(i) && item(i).code == LK_TK_ADDRESS) {
            g.address = static_cast<std::uint32_t>(item(i).value);
            ++i;
        }
        if (kept == 0) continue;
        for (std::int32_t k = 0; k < lk_starts.count(); ++k) {
            if (lk_starts[k].address == g.address && lk_starts[k].page == g.page) {
                lk_report(214);
                undo();
                return LK_REFUSED;
            }
        }
        g.count = kept;
        g.first = group_first;
        std::int32_t k = lk_starts.alloc(1);
        lk_starts[k] = g;
    }
    return 0;
}

int handle_define() {
    std::size_t i = 0;
    while (more(i)) {
        LkDefine d;
        d.symbol = item(i).value;
        d.cpp = item(i).code == LK_TK_QUOTED ? 1 : 0;
        ++i;
        if (more(i) && item(i).code == LK_TK_PAGE) {
            d.form = LK_DEF_PAGE_ADDRESS;
            d.page = static_cast<std::uint32_t>(item(i).value);
            ++i;
            d.address = static_cast<std::uint32_t>(item(i).value);
            ++i;
        } else if (more(i) && item(i).code == LK_TK_ADDRESS) {
            d.form = LK_DEF_ADDRESS;
            d.address = static_cast<std::uint32_t>(item(i).value);
            ++i;
        } else if (more(i) && is_name_item(item(i).code)) {
            d.form = LK_DEF_SYMBOL;
            d.value_symbol = item(i).value;
            d.value_cpp = item(i).code == LK_TK_QUOTED ? 1 : 0;
            ++i;
        }
        std::int32_t k = lk_defines.alloc(1);
        lk_defines[k] = d;
    }
    return 0;
}

bool rom_name_used(std::string_view name, std::int32_t except) {
    for (std::int32_t k = 0; k < lk_roms.count(); ++k) {
        if (k == except) continue;
        if (lk_name(lk_roms[k].rom) == name || lk_name(lk_roms[k].ram) == name) return true;
    }
    return false;
}

int handle_rom() {
    std::int32_t first = lk_roms.count();
    for (std::size_t i = 0; more(i) && more(i + 1); i += 2) {
        if (lk_roms.count() >= kMaxRoms) {
            lk_report(220);
            lk_roms.alloc(-(lk_roms.count() - first));
            return LK_REFUSED;
        }
        std::string rom(lk_name(item(i).value));
        std::string ram(lk_name(item(i + 1).value));
        if (rom_name_used(rom, -1)) {
            lk_report(111, rom.c_str());
            continue;
        }
        std::int32_t k = lk_roms.alloc(1);
        lk_roms[k].rom = item(i).value;
        lk_roms[k].ram = item(i + 1).value;
        if (ram == rom || rom_name_used(ram, k)) {
            lk_report(111, ram.c_str());
            lk_roms.alloc(-1);
        }
    }
    return 0;
}

int handle_rename_delete(bool rename) {
    std::size_t i = 0;
    while (more(i)) {
        LkRequest r;
        r.operation = rename ? LK_REQ_RENAME : LK_REQ_DELETE;
        int kind = item(i).code;
        ++i;
        if (kind == LK_TK_UN) {
            r.object = LK_REQ_UNIT;
            r.unit_name = item(i++).value;
            if (rename) r.new_name = item(i++).value;
        } else {
            r.object = kind == LK_TK_ER ? LK_REQ_REFERENCE : LK_REQ_DEFINITION;
            r.unit_name = item(i++).value;
            r.cpp_old = item(i).code == LK_TK_QUOTED ? 1 : 0;
            r.old_name = item(i++).value;
            if (rename) {
                r.cpp_new = item(i).code == LK_TK_QUOTED ? 1 : 0;
                r.new_name = item(i++).value;
            }
        }
        std::int32_t k = lk_requests.alloc(1);
        lk_requests[k] = r;
    }
    if (rename) lk_opt.rename_pending = true;
    else lk_opt.delete_pending = true;
    return 0;
}

void clear_pending_after_input() {
    lk_opt.rename_pending = lk_opt.delete_pending = false;
    lk_opt.requests_before_input = lk_requests.count();
}

void drop_unit(std::int32_t u) {
    if (lk_units[u].state != -1) {
        lk_units[u].state = -1;
        lk_remove_unit_symbols(u);
    }
}

int handle_exchange() {
    std::string name = lk_add_extension(lk_text(item(0).value), ".OBJ");
    if (!host::file_exists(name)) {
        lk_report(211, name.c_str());
        return LK_REFUSED;
    }
    std::int32_t text = lk_pool_text(name);
    std::int32_t request = lk_exchanges.alloc(1);
    std::int32_t entry = lk_inputs.alloc(1);
    lk_inputs[entry].kind = LK_INPUT_OBJECT;
    lk_inputs[entry].exchange = 1;
    lk_inputs[entry].file = text;
    lk_exchanges[request].file = text;
    lk_exchanges[request].input = entry;
    lk_read_objects(entry, 1);
    lk_opt.rename_pending = lk_opt.delete_pending = false;
    if (!more(1)) {
        lk_exchanges[request].count = -1;
        lk_exchanges[request].first = -1;
        return 0;
    }
    std::int32_t first_module = lk_exchange_modules.count();
    std::int32_t listed = 0;
    for (std::size_t i = 1; more(i); ++i) {
        std::int32_t k = lk_exchange_modules.alloc(1);
        lk_exchange_modules[k].name = item(i).value;
        ++listed;
        std::int32_t found = -1;
        for (std::int32_t u = lk_inputs[entry].first_unit; u >= 0; u = lk_units[u].next) {
            if (lk_name(lk_units[u].name) == lk_name(item(i).value)) {
                found = u;
                break;
            }
        }
        if (found < 0) {
            std::string missing(lk_name(item(i).value));
            lk_report(212, missing.c_str());
            for (std::int32_t u = lk_inputs[entry].first_unit; u >= 0; u = lk_units[u].next) drop_unit(u);
            lk_inputs[entry].first_unit = -1;
            lk_inputs[entry].unit_count = 0;
            lk_exchange_modules.alloc(-(lk_exchange_modules.count() - first_module));
            lk_exchanges.alloc(-1);
            return LK_REFUSED;
        }
        lk_exchange_modules[k].unit = found;
    }
    for (std::int32_t u = lk_inputs[entry].first_unit; u >= 0; u = lk_units[u].next) {
        bool keep = false;
        for (std::int32_t k = first_module; k < lk_exchange_modules.count(); ++k) {
            if (lk_exchange_modules[k].unit == u) keep = true;
        }
        if (!keep) drop_unit(u);
    }
    lk_exchanges[request].count = listed;
    lk_exchanges[request].first = first_module;
    return 0;
}

int handle_directory() {
    lk_opt.directory = true;
    if (lk_directories.count() >= kMaxDirectories) {
        lk_report(123);
        return 0;
    }
    std::int32_t k = lk_directories.alloc(1);
    lk_directories[k].name = item(0).value;
    lk_directories[k].path = item(1).value;
    return 0;
}

} // namespace

std::string lk_add_extension(const std::string& name, const char* ext) {
    std::size_t last = name.find_last_of("\\:/");
    std::size_t from = last == std::string::npos ? 0 : last + 1;
    if (name.find('.', from) != std::string::npos) return name;
    return name + ext;
}

int lk_handle_input(bool read_now) {
    std::int32_t first = lk_inputs.count();
    auto refuse = [&] {
        lk_inputs.alloc(-(lk_inputs.count() - first));
        return LK_REFUSED;
    };
    std::size_t i = 0;
    while (more(i)) {
        std::int32_t file_item = item(i).value;
        ++i;
        std::vector<std::int32_t> members;
        while (more(i) && item(i).code == LK_TK_MEMBER) members.push_back(item(i++).value);
        if (lk_inputs.count() + lk_library_names.count() >= kMaxFiles) {
            lk_report(210);
            return refuse();
        }
        std::string name = lk_add_extension(lk_text(file_item), members.empty() ? ".OBJ" : ".LIB");
        if (!host::file_exists(name)) {
            lk_report(211, name.c_str());
            return refuse();
        }
        std::int32_t text = lk_pool_text(name);
        if (members.empty()) {
            std::int32_t k = lk_inputs.alloc(1);
            lk_inputs[k].kind = LK_INPUT_OBJECT;
            lk_inputs[k].file = text;
            continue;
        }
        std::int32_t first_member = -1, previous = -1;
        for (std::int32_t m : members) {
            std::int32_t k = lk_inputs.alloc(1);
            lk_inputs[k].kind = LK_INPUT_MEMBER;
            lk_inputs[k].file = text;
            lk_inputs[k].member = m;
            if (previous >= 0) lk_inputs[previous].next_member = k;
            else first_member = k;
            previous = k;
        }
        std::int32_t missing = lk_find_members(first_member);
        if (missing >= 0) {
            std::string m(lk_name(lk_inputs[missing].member));
            lk_report(213, m.c_str());
            return refuse();
        }
    }
    if (read_now) {
        lk_read_objects(first, lk_inputs.count() - first);
        clear_pending_after_input();
        lk_input_present = true;
    }
    return 0;
}

void lk_read_pending_inputs() {
    lk_read_objects(0, lk_inputs.count());
    clear_pending_after_input();
}

int lk_call_handler(int code) {
    switch (code) {
    case LK_C_OUTPUT:
        set_switch(lk_opt.output, 1, "OUTPUT");
        lk_opt.output_name = lk_pool_text(file_operand(nullptr));
        return 0;
    case LK_C_NOOUTPUT:
        set_switch(lk_opt.output, 2, "OUTPUT");
        lk_opt.output_name = -1;
        return 0;
    case LK_C_LIBRARY: return handle_library();
    case LK_C_NOLIBRARY:
        set_switch(lk_opt.library, 2, "LIBRARY");
        lk_library_names.alloc(-lk_library_names.count());
        return 0;
    case LK_C_PRINT:
        set_switch(lk_opt.lists, 1, "PRINT");
        if (item(0).code == LK_TK_HASH) lk_opt.list_name = -1;
        else lk_opt.list_name = lk_pool_text(file_operand(".MAP"));
        return 0;
    case LK_C_NOPRINT:
        set_switch(lk_opt.lists, 2, "PRINT");
        lk_opt.list_name = -1;
        return 0;
    case LK_C_START: return handle_start();
    case LK_C_ENTRY:
        set_flag(lk_opt.entry, "ENTRY");
        lk_opt.entry_symbol = item(0).value;
        lk_opt.entry_cpp = item(0).code == LK_TK_QUOTED ? 1 : 0;
        return 0;
    case LK_C_AUTOPAGE: set_switch(lk_opt.autopage, 1, "AUTOPAGE"); return 0;
    case LK_C_NOAUTOPAGE: set_switch(lk_opt.autopage, 2, "AUTOPAGE"); return 0;
    case LK_C_CPU: {
        std::string name = file_operand(".CPU");
        if (!host::file_exists(name)) {
            lk_report(211, name.c_str());
            return LK_REFUSED;
        }
        set_flag(lk_opt.cpu, "CPU");
        lk_opt.cpu_name = lk_pool_text(name);
        return 0;
    }
    case LK_C_SUBCOMMAND:
        if (lk_in_subcommand_file()) {
            lk_report(217);
            return LK_REFUSED;
        }
        lk_subcommand_name = item(0).value;
        return lk_open_subcommand_file();
    case LK_C_DEBUG: set_switch(lk_opt.debug, 1, "DEBUG"); return 0;
    case LK_C_NODEBUG: set_switch(lk_opt.debug, 2, "DEBUG"); return 0;
    case LK_C_DEFINE: return handle_define();
    case LK_C_UDF: set_switch(lk_opt.undefined, 1, "UDF"); return 0;
    case LK_C_NOUDF: set_switch(lk_opt.undefined, 2, "UDF"); return 0;
    case LK_C_ECHO: set_switch(lk_opt.echo, 1, "ECHO"); return 0;
    case LK_C_NOECHO: set_switch(lk_opt.echo, 2, "ECHO"); return 0;
    case LK_C_ROM: return handle_rom();
    case LK_C_EXCLUDE: set_switch(lk_opt.exclude, 1, "EXCLUDE"); return 0;
    case LK_C_NOEXCLUDE: set_switch(lk_opt.exclude, 2, "EXCLUDE"); return 0;
    case LK_C_ALIGN_SECTION: set_flag(lk_opt.align_section, "ALIGN_SECTION"); return 0;
    case LK_C_CHECK_SECTION: set_flag(lk_opt.check_section, "CHECK_SECTION"); return 0;
    case LK_C_CPUCHECK: set_flag(lk_opt.cpucheck, "CPUCHECK"); return 0;
    case LK_C_UDFCHECK: set_flag(lk_opt.udfcheck, "UDFCHECK"); return 0;
    case LK_C_LOG:
        if (lk_log_requested) {
            lk_report(101, "LOG");
            return 0;
        }
        lk_log_requested = true;
        lk_log_name = lk_text(item(0).value);
        return 0;
    case LK_C_SDEBUG: set_flag(lk_opt.sdebug, "SDEBUG"); return 0;
    case LK_C_LIST:
        lk_list_now(static_cast<char>(item(0).value));
        return 0;
    case LK_C_RENAME: return handle_rename_delete(true);
    case LK_C_DELETE: return handle_rename_delete(false);
    case LK_C_INPUT: return lk_handle_input(lk_command_line_done);
    case LK_C_EXCHANGE: return handle_exchange();
    case LK_C_END: return lk_prepare_link() == 0 ? LK_END : -1;
    case LK_C_EXIT: return lk_prepare_link() == 0 ? LK_EXIT : -1;
    case LK_C_DIRECTORY: return handle_directory();
    case LK_C_ABORT:
        lk_error_flag = 1;
        return LK_ABORT;
    default:
        return 0;
    }
}
