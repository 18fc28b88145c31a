// The subcommand handlers: each records what its row's operands ask for in
// the options and the request tables of the link.
#include "linker/run.h"
#include "linker/linker.h"
#include "linker/session.h"

#include "host/host.h"

#include <string>
#include <vector>

namespace {

// Applies to input rows and library names added together.
constexpr std::int32_t kMaxFiles = 256;
constexpr std::int32_t kMaxRoms = 64;
constexpr std::int32_t kMaxDirectories = 16;

// A switch pair: a second use in the same link is a warning naming the
// positive keyword; the later one takes effect.
void set_switch(LkRun& lk, int& state, int value, const char* positive) {
    // State 0 means not given yet. The callers pass 1 for the positive keyword and 2 for its NO
    // form, so both "ECHO, ECHO" and "ECHO, NOECHO" warn.
    if (state != 0) lk_report(lk, 101, positive);
    state = value;
}

void set_flag(LkRun& lk, bool& flag, const char* keyword) {
    if (flag) lk_report(lk, 101, keyword);
    flag = true;
}

// No bounds check: callers test more first or rely on the operands their row requires.
const LkItem& item(LkRun& lk, std::size_t i) { return lk.items[i]; }
// The operands end at an end item or at the end of the list, whichever comes first.
bool more(LkRun& lk, std::size_t i) { return i < lk.items.size() && lk.items[i].code != LK_TK_END_ITEM; }

bool is_name_item(int code) {
    return code == LK_TK_QUOTED || code == LK_TK_NAME || code == LK_TK_SYMBOL;
}

// The file of a one-file row, with its default extension when one applies.
std::string file_operand(LkRun& lk, const char* ext) {
    // Reads the first operand, which must exist. A null ext leaves the name as written.
    std::string name = lk_text(lk, item(lk, 0).value);
    return ext ? lk_add_extension(name, ext) : name;
}

int handle_library(LkRun& lk) {
    // A repeated LIBRARY adds names without a warning; only an earlier NOLIBRARY gives one.
    if (lk.opt.library == 2) lk_report(lk, 101, "LIBRARY");
    lk.opt.library = 1;
    std::int32_t first = lk.library_names.count();
    // A negative count takes rows off the end of the table. A refused command thus leaves no names
    // of its own, while those of earlier commands stay.
    auto undo = [&] { lk.library_names.alloc(-(lk.library_names.count() - first)); };
    for (std::size_t i = 0; more(lk, i); ++i) {
        if (lk.inputs.count() + lk.library_names.count() >= kMaxFiles) {
            lk_report(lk, 210);
            undo();
            return LK_REFUSED;
        }
        std::string name = lk_add_extension(lk_text(lk, item(lk, i).value), ".LIB");
        if (!host::file_exists(name)) {
            lk_report(lk, 211, name.c_str());
            undo();
            return LK_REFUSED;
        }
        std::int32_t text = lk_pool_text(lk, name);
        std::int32_t k = lk.library_names.alloc(1);
        lk.library_names[k].file = text;
    }
    return 0;
}

// Splits the operands into groups of section names, each with an optional page and address. The
// names go to start_sections and each group row refers to its run by first and count. Example: if
// 3 names are stored already and a group brings two new ones, it gets first 3 and count 2.
int handle_start(LkRun& lk) {
    std::int32_t first_group = lk.starts.count();
    std::int32_t first_section = lk.start_sections.count();
    auto undo = [&] {
        lk.starts.alloc(-(lk.starts.count() - first_group));
        lk.start_sections.alloc(-(lk.start_sections.count() - first_section));
    };
    std::size_t i = 0;
    while (more(lk, i)) {
        // Taken before the names are added, so that it marks where the group's run begins.
        std::int32_t group_first = lk.start_sections.count();
        std::uint32_t kept = 0;
        while (more(lk, i) && item(lk, i).code == LK_TK_SECTION) {
            std::string_view name = lk_name(lk, item(lk, i).value);
            bool seen = false;
            // Searches the names of all groups so far, those of earlier START commands included. A
            // repeated name is a warning and keeps its first place.
            for (std::int32_t s = 0; s < lk.start_sections.count(); ++s) {
                if (lk_name(lk, lk.start_sections[s].name) == name) seen = true;
            }
            if (seen) {
                std::string n(name);
                lk_report(lk, 111, n.c_str());
            } else {
                std::int32_t k = lk.start_sections.alloc(1);
                lk.start_sections[k].name = item(lk, i).value;
                ++kept;
            }
            ++i;
        }
        LkStart g;
        if (more(lk, i) && item(lk, i).code == LK_TK_PAGE) {
            g.form = 1;
            g.page = static_cast<std::uint32_t>(item(lk, i).value);
            ++i;
        }
        if (more(lk, i) && item(lk, i).code == LK_TK_ADDRESS) {
            g.address = static_cast<std::uint32_t>(item(lk, i).value);
            ++i;
        }
        // If each name was a repeat, no row is made, and the page and address read with them are
        // ignored.
        if (kept == 0) continue;
        // Two groups may not start at the same page and address. The whole command is then taken
        // back, names included.
        for (std::int32_t k = 0; k < lk.starts.count(); ++k) {
            if (lk.starts[k].address == g.address && lk.starts[k].page == g.page) {
                lk_report(lk, 214);
                undo();
                return LK_REFUSED;
            }
        }
        g.count = kept;
        g.first = group_first;
        std::int32_t k = lk.starts.alloc(1);
        lk.starts[k] = g;
    }
    return 0;
}

int handle_define(LkRun& lk) {
    std::size_t i = 0;
    while (more(lk, i)) {
        LkDefine d;
        d.symbol = item(lk, i).value;
        // A quoted operand is a C++ declaration, so the flag travels with the name; value_cpp does
        // the same for the value.
        d.cpp = item(lk, i).code == LK_TK_QUOTED ? 1 : 0;
        ++i;
        // A page item is followed by its address item, which is read without a further check.
        if (more(lk, i) && item(lk, i).code == LK_TK_PAGE) {
            d.form = LK_DEF_PAGE_ADDRESS;
            d.page = static_cast<std::uint32_t>(item(lk, i).value);
            ++i;
            d.address = static_cast<std::uint32_t>(item(lk, i).value);
            ++i;
        } else if (more(lk, i) && item(lk, i).code == LK_TK_ADDRESS) {
            d.form = LK_DEF_ADDRESS;
            d.address = static_cast<std::uint32_t>(item(lk, i).value);
            ++i;
        } else if (more(lk, i) && is_name_item(item(lk, i).code)) {
            // The value is another symbol. With none of the three forms present, d keeps the
            // default form of LkDefine.
            d.form = LK_DEF_SYMBOL;
            d.value_symbol = item(lk, i).value;
            d.value_cpp = item(lk, i).code == LK_TK_QUOTED ? 1 : 0;
            ++i;
        }
        std::int32_t k = lk.defines.alloc(1);
        lk.defines[k] = d;
    }
    return 0;
}

// A name counts as used in either role, rom or ram. except is a row to leave out, or -1 for none.
bool rom_name_used(LkRun& lk, std::string_view name, std::int32_t except) {
    for (std::int32_t k = 0; k < lk.roms.count(); ++k) {
        if (k == except) continue;
        if (lk_name(lk, lk.roms[k].rom) == name || lk_name(lk, lk.roms[k].ram) == name) return true;
    }
    return false;
}

int handle_rom(LkRun& lk) {
    std::int32_t first = lk.roms.count();
    // Operands come in pairs, rom name first. The second test keeps i + 1 inside the list.
    for (std::size_t i = 0; more(lk, i) && more(lk, i + 1); i += 2) {
        if (lk.roms.count() >= kMaxRoms) {
            lk_report(lk, 220);
            // Takes back just the rows of this command.
            lk.roms.alloc(-(lk.roms.count() - first));
            return LK_REFUSED;
        }
        std::string rom(lk_name(lk, item(lk, i).value));
        std::string ram(lk_name(lk, item(lk, i + 1).value));
        // A used name drops this pair with a warning, and the command goes on. Example: after the
        // pair D, R a pair R, X is dropped, because R already serves as a ram name.
        if (rom_name_used(lk, rom, -1)) {
            lk_report(lk, 111, rom.c_str());
            continue;
        }
        std::int32_t k = lk.roms.alloc(1);
        lk.roms[k].rom = item(lk, i).value;
        lk.roms[k].ram = item(lk, i + 1).value;
        // The new row is already in the table and holds ram itself, so it is left out of the
        // search. That is why ram equal to rom needs its own test.
        if (ram == rom || rom_name_used(lk, ram, k)) {
            lk_report(lk, 111, ram.c_str());
            // Removes the row just added, which is the last one.
            lk.roms.alloc(-1);
        }
    }
    return 0;
}

// Reads requests laid out as a kind item, a unit name and, unless the unit itself is meant, a
// symbol name; RENAME adds the new name at the end. The items are taken without checking for the
// end, so the operands must be complete.
int handle_rename_delete(LkRun& lk, bool rename) {
    std::size_t i = 0;
    while (more(lk, i)) {
        LkRequest r;
        r.operation = rename ? LK_REQ_RENAME : LK_REQ_DELETE;
        int kind = item(lk, i).code;
        ++i;
        if (kind == LK_TK_UN) {
            r.object = LK_REQ_UNIT;
            r.unit_name = item(lk, i++).value;
            if (rename) r.new_name = item(lk, i++).value;
        } else {
            // Any kind other than LK_TK_UN and LK_TK_ER is taken as a definition.
            r.object = kind == LK_TK_ER ? LK_REQ_REFERENCE : LK_REQ_DEFINITION;
            r.unit_name = item(lk, i++).value;
            // The code has to be read before the next line moves i past the item.
            r.cpp_old = item(lk, i).code == LK_TK_QUOTED ? 1 : 0;
            r.old_name = item(lk, i++).value;
            if (rename) {
                r.cpp_new = item(lk, i).code == LK_TK_QUOTED ? 1 : 0;
                r.new_name = item(lk, i++).value;
            }
        }
        std::int32_t k = lk.requests.alloc(1);
        lk.requests[k] = r;
    }
    // The flag stays up until a following input or exchange has been read.
    if (rename) lk.opt.rename_pending = true;
    else lk.opt.delete_pending = true;
    return 0;
}

// Runs after inputs are read: no request is waiting any more, and requests_before_input notes how
// many had been recorded by then.
void clear_pending_after_input(LkRun& lk) {
    lk.opt.rename_pending = lk.opt.delete_pending = false;
    lk.opt.requests_before_input = lk.requests.count();
}

void drop_unit(LkRun& lk, std::int32_t u) {
    // The state test makes a second call on the same unit do nothing, so its symbols are removed
    // once.
    if (lk.units[u].state != -1) {
        lk.units[u].state = -1;
        lk_remove_unit_symbols(lk, u);
    }
}

// Reads the replacement file at once into an input row of its own and records the request. The
// units are not exchanged here; lk_exchange_units does that later from the stored rows.
int handle_exchange(LkRun& lk) {
    std::string name = lk_add_extension(lk_text(lk, item(lk, 0).value), ".OBJ");
    if (!host::file_exists(name)) {
        lk_report(lk, 211, name.c_str());
        return LK_REFUSED;
    }
    std::int32_t text = lk_pool_text(lk, name);
    std::int32_t request = lk.exchanges.alloc(1);
    std::int32_t entry = lk.inputs.alloc(1);
    lk.inputs[entry].kind = LK_INPUT_OBJECT;
    // The mark keeps lk_find_unit_by_name from taking these units for ordinary ones.
    lk.inputs[entry].exchange = 1;
    lk.inputs[entry].file = text;
    lk.exchanges[request].file = text;
    lk.exchanges[request].input = entry;
    lk_read_objects(lk, entry, 1);
    lk.opt.rename_pending = lk.opt.delete_pending = false;
    if (!more(lk, 1)) {
        // No module names: -1 in both fields tells lk_exchange_units to use the whole file.
        lk.exchanges[request].count = -1;
        lk.exchanges[request].first = -1;
        return 0;
    }
    std::int32_t first_module = lk.exchange_modules.count();
    std::int32_t listed = 0;
    for (std::size_t i = 1; more(lk, i); ++i) {
        std::int32_t k = lk.exchange_modules.alloc(1);
        lk.exchange_modules[k].name = item(lk, i).value;
        ++listed;
        std::int32_t found = -1;
        // Looks among the units of this file only, as an ordinary input may hold a unit of the
        // same name.
        for (std::int32_t u = lk.inputs[entry].first_unit; u >= 0; u = lk.units[u].next) {
            if (lk_name(lk, lk.units[u].name) == lk_name(lk, item(lk, i).value)) {
                found = u;
                break;
            }
        }
        if (found < 0) {
            std::string missing(lk_name(lk, item(lk, i).value));
            lk_report(lk, 212, missing.c_str());
            // One missing module refuses the whole command. The units just read are dropped and
            // the module and exchange rows removed; the input row stays, but with an empty chain.
            for (std::int32_t u = lk.inputs[entry].first_unit; u >= 0; u = lk.units[u].next) drop_unit(lk, u);
            lk.inputs[entry].first_unit = -1;
            lk.inputs[entry].unit_count = 0;
            lk.exchange_modules.alloc(-(lk.exchange_modules.count() - first_module));
            lk.exchanges.alloc(-1);
            return LK_REFUSED;
        }
        lk.exchange_modules[k].unit = found;
    }
    for (std::int32_t u = lk.inputs[entry].first_unit; u >= 0; u = lk.units[u].next) {
        bool keep = false;
        // Starts at first_module so that modules listed by earlier commands are not compared.
        for (std::int32_t k = first_module; k < lk.exchange_modules.count(); ++k) {
            if (lk.exchange_modules[k].unit == u) keep = true;
        }
        // Units not listed lose their symbols now but remain in the chain in state -1, which
        // lk_exchange_units passes over.
        if (!keep) drop_unit(lk, u);
    }
    lk.exchanges[request].count = listed;
    lk.exchanges[request].first = first_module;
    return 0;
}

int handle_directory(LkRun& lk) {
    lk.opt.directory = true;
    // A directory beyond the limit is reported and ignored, and the command still counts as done.
    if (lk.directories.count() >= kMaxDirectories) {
        lk_report(lk, 123);
        return 0;
    }
    std::int32_t k = lk.directories.alloc(1);
    lk.directories[k].name = item(lk, 0).value;
    lk.directories[k].path = item(lk, 1).value;
    return 0;
}

} // namespace

std::string lk_add_extension(const std::string& name, const char* ext) {
    // Only a dot after the last separator counts as an extension. With ".OBJ", "A.B\MAIN" becomes
    // "A.B\MAIN.OBJ", while "MAIN.O" stays as it is.
    std::size_t last = name.find_last_of("\\:/");
    std::size_t from = last == std::string::npos ? 0 : last + 1;
    if (name.find('.', from) != std::string::npos) return name;
    return name + ext;
}

// Checks all files and members before reading any, so a refusal has only table rows to take back.
// Each plain file gets one input row, each named library member a row of its own.
int lk_handle_input(LkRun& lk, bool read_now) {
    std::int32_t first = lk.inputs.count();
    auto refuse = [&] {
        lk.inputs.alloc(-(lk.inputs.count() - first));
        return LK_REFUSED;
    };
    std::size_t i = 0;
    while (more(lk, i)) {
        std::int32_t file_item = item(lk, i).value;
        ++i;
        std::vector<std::int32_t> members;
        while (more(lk, i) && item(lk, i).code == LK_TK_MEMBER) members.push_back(item(lk, i++).value);
        if (lk.inputs.count() + lk.library_names.count() >= kMaxFiles) {
            lk_report(lk, 210);
            return refuse();
        }
        // Member names make the file a library, which changes the default extension.
        std::string name = lk_add_extension(lk_text(lk, file_item), members.empty() ? ".OBJ" : ".LIB");
        if (!host::file_exists(name)) {
            lk_report(lk, 211, name.c_str());
            return refuse();
        }
        std::int32_t text = lk_pool_text(lk, name);
        if (members.empty()) {
            std::int32_t k = lk.inputs.alloc(1);
            lk.inputs[k].kind = LK_INPUT_OBJECT;
            lk.inputs[k].file = text;
            continue;
        }
        std::int32_t first_member = -1, previous = -1;
        for (std::int32_t m : members) {
            std::int32_t k = lk.inputs.alloc(1);
            lk.inputs[k].kind = LK_INPUT_MEMBER;
            lk.inputs[k].file = text;
            lk.inputs[k].member = m;
            // Links the rows of one library in the order written, so that lk_find_members can be
            // given the first row alone.
            if (previous >= 0) lk.inputs[previous].next_member = k;
            else first_member = k;
            previous = k;
        }
        std::int32_t missing = lk_find_members(lk, first_member);
        // A result of zero or more is the row whose member was not found; a negative one means
        // that none is missing.
        if (missing >= 0) {
            std::string m(lk_name(lk, lk.inputs[missing].member));
            lk_report(lk, 213, m.c_str());
            return refuse();
        }
    }
    // Otherwise the rows wait for lk_read_pending_inputs.
    if (read_now) {
        lk_read_objects(lk, first, lk.inputs.count() - first);
        clear_pending_after_input(lk);
        lk.input_present = true;
    }
    return 0;
}

void lk_read_pending_inputs(LkRun& lk) {
    // Starts at row 0, so rows that lk_handle_input has already read would be handed to
    // lk_read_objects a second time.
    lk_read_objects(lk, 0, lk.inputs.count());
    clear_pending_after_input(lk);
}

// Runs the handler for one subcommand code. 0 means done and LK_REFUSED that the command was not
// accepted; END, EXIT and ABORT have results of their own. Codes without a case do nothing and
// return 0.
int lk_call_handler(LkRun& lk, int code) {
    switch (code) {
    case LK_C_OUTPUT:
        set_switch(lk, lk.opt.output, 1, "OUTPUT");
        lk.opt.output_name = lk_pool_text(lk, file_operand(lk, nullptr));
        return 0;
    case LK_C_NOOUTPUT:
        set_switch(lk, lk.opt.output, 2, "OUTPUT");
        // -1 stands for no name, so a name from an earlier OUTPUT is forgotten.
        lk.opt.output_name = -1;
        return 0;
    case LK_C_LIBRARY: return handle_library(lk);
    case LK_C_NOLIBRARY:
        set_switch(lk, lk.opt.library, 2, "LIBRARY");
        // Drops all library names given so far; a later LIBRARY starts with an empty list.
        lk.library_names.alloc(-lk.library_names.count());
        return 0;
    case LK_C_PRINT:
        set_switch(lk, lk.opt.lists, 1, "PRINT");
        // A hash operand selects the list without a file name.
        if (item(lk, 0).code == LK_TK_HASH) lk.opt.list_name = -1;
        else lk.opt.list_name = lk_pool_text(lk, file_operand(lk, ".MAP"));
        return 0;
    case LK_C_NOPRINT:
        set_switch(lk, lk.opt.lists, 2, "PRINT");
        lk.opt.list_name = -1;
        return 0;
    case LK_C_START: return handle_start(lk);
    case LK_C_ENTRY:
        set_flag(lk, lk.opt.entry, "ENTRY");
        lk.opt.entry_symbol = item(lk, 0).value;
        lk.opt.entry_cpp = item(lk, 0).code == LK_TK_QUOTED ? 1 : 0;
        return 0;
    case LK_C_AUTOPAGE: set_switch(lk, lk.opt.autopage, 1, "AUTOPAGE"); return 0;
    case LK_C_NOAUTOPAGE: set_switch(lk, lk.opt.autopage, 2, "AUTOPAGE"); return 0;
    case LK_C_CPU: {
        std::string name = file_operand(lk, ".CPU");
        // Tested before anything is set, so a refused CPU leaves an earlier one in force.
        if (!host::file_exists(name)) {
            lk_report(lk, 211, name.c_str());
            return LK_REFUSED;
        }
        set_flag(lk, lk.opt.cpu, "CPU");
        lk.opt.cpu_name = lk_pool_text(lk, name);
        return 0;
    }
    case LK_C_SUBCOMMAND:
        // Subcommand files do not nest.
        if (lk_in_subcommand_file(lk)) {
            lk_report(lk, 217);
            return LK_REFUSED;
        }
        // Stored first, since the open call gets nothing but lk.
        lk.subcommand_name = item(lk, 0).value;
        return lk_open_subcommand_file(lk);
    case LK_C_DEBUG: set_switch(lk, lk.opt.debug, 1, "DEBUG"); return 0;
    case LK_C_NODEBUG: set_switch(lk, lk.opt.debug, 2, "DEBUG"); return 0;
    case LK_C_DEFINE: return handle_define(lk);
    case LK_C_UDF: set_switch(lk, lk.opt.undefined, 1, "UDF"); return 0;
    case LK_C_NOUDF: set_switch(lk, lk.opt.undefined, 2, "UDF"); return 0;
    case LK_C_ECHO: set_switch(lk, lk.opt.echo, 1, "ECHO"); return 0;
    case LK_C_NOECHO: set_switch(lk, lk.opt.echo, 2, "ECHO"); return 0;
    case LK_C_ROM: return handle_rom(lk);
    case LK_C_EXCLUDE: set_switch(lk, lk.opt.exclude, 1, "EXCLUDE"); return 0;
    case LK_C_NOEXCLUDE: set_switch(lk, lk.opt.exclude, 2, "EXCLUDE"); return 0;
    case LK_C_ALIGN_SECTION: set_flag(lk, lk.opt.align_section, "ALIGN_SECTION"); return 0;
    case LK_C_CHECK_SECTION: set_flag(lk, lk.opt.check_section, "CHECK_SECTION"); return 0;
    case LK_C_CPUCHECK: set_flag(lk, lk.opt.cpucheck, "CPUCHECK"); return 0;
    case LK_C_UDFCHECK: set_flag(lk, lk.opt.udfcheck, "UDFCHECK"); return 0;
    case LK_C_LOG:
        // Unlike the other options, a repeated LOG keeps the first name and ignores the new one.
        if (lk.log_requested) {
            lk_report(lk, 101, "LOG");
            return 0;
        }
        lk.log_requested = true;
        lk.log_name = lk_text(lk, item(lk, 0).value);
        return 0;
    case LK_C_SDEBUG: set_flag(lk, lk.opt.sdebug, "SDEBUG"); return 0;
    case LK_C_LIST:
        lk_list_now(lk, static_cast<char>(item(lk, 0).value));
        return 0;
    case LK_C_RENAME: return handle_rename_delete(lk, true);
    case LK_C_DELETE: return handle_rename_delete(lk, false);
    // Inputs on the command line are only recorded; once it is done, each INPUT reads its files at
    // once.
    case LK_C_INPUT: return lk_handle_input(lk, lk.command_line_done);
    case LK_C_EXCHANGE: return handle_exchange(lk);
    // Reports the end only when the link could be prepared; otherwise the result is -1. EXIT works
    // the same way.
    case LK_C_END: return lk_prepare_link(lk) == 0 ? LK_END : -1;
    case LK_C_EXIT: return lk_prepare_link(lk) == 0 ? LK_EXIT : -1;
    case LK_C_DIRECTORY: return handle_directory(lk);
    case LK_C_ABORT:
        lk.error_flag = 1;
        return LK_ABORT;
    default:
        return 0;
    }
}
