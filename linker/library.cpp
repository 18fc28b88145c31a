// Library files: the header, the module directory and the symbol index, the
// three search lists, and the members that resolution asks for.
#include "linker/run.h"
#include "linker/linker.h"
#include "linker/session.h"

#include "host/bytes.h"
#include "host/host.h"
#include "objfmt/items.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads library files into the run's shared tables and later turns wanted modules into input
// entries. lk_library_paths empties the three lists, then lk_search_library reads each file's
// header, directory and index through lk.input_stream and the one buffer lk.record, and links the
// library in last. lk_add_library_members walks the lists from 0 to 2 and queues modules marked
// needed. lk_find_members is a separate path: it rereads a directory to locate members that input
// entries already name, and adds nothing to the library tables. File positions count in blocks of
// 256 bytes.
constexpr long kBlock = 256;

struct LibHeader {
    std::uint8_t flags = 0;
    std::uint16_t modules = 0;
    std::uint16_t symbols = 0;
    std::uint16_t index_block = 0;
};

// Reads the header record at offset 0; 0 or a catalogue number.
int read_header(LkRun& lk, LibHeader& h) {
    int r = lk_read_record(lk, lk.record);
    if (r != 0) return r;
    if (objfmt::kind_of(lk.record[0]) != objfmt::KIND_LIB_HEADER) return 306;
    const std::uint8_t* p = lk.record + 2;
    const std::uint8_t* end = lk.record + lk.record_end;
    // The fixed part is 32 bytes, so the reads up to the name count below stay inside the record.
    if (end - p < 1 + 12 + 12 + 2 + 2 + 2 + 1) return 306;
    h.flags = *p++;
    p += 24;
    h.modules = host::get_be16(p);
    h.symbols = host::get_be16(p + 2);
    h.index_block = host::get_be16(p + 4);
    p += 6;
    std::size_t n = *p++;
    if (static_cast<std::size_t>(end - p) != n) return 306;
    // Refusing an empty library here lets later code count on at least one directory entry.
    if ((h.flags & 0x80) || h.modules == 0) return 306;
    return 0;
}

// Items of a directory or symbol index, continued across records of one kind.
struct ItemReader {
    LkRun& lk;
    std::uint8_t kind;
    std::size_t pos = 2;
    int error = 0;
    // lk.record still holds another record, such as the header, when a reader is made, so the
    // first u8 must refill whatever pos says.
    bool started = false;
    bool refill() {
        int r = lk_read_record(lk, lk.record);
        if (r != 0) {
            error = r;
            return false;
        }
        // A record with no body is refused, so u8 can take the byte at position 2 straight after a
        // refill.
        if (objfmt::kind_of(lk.record[0]) != kind || lk.record_end <= 2) {
            error = 306;
            return false;
        }
        pos = 2;
        return true;
    }
    bool u8(std::uint8_t& out) {
        if (!started || pos >= lk.record_end) {
            started = true;
            if (!refill()) return false;
        }
        out = lk.record[pos++];
        return true;
    }
    // Once a byte fails, the remaining calls supply 0 without reading on, so error keeps the first
    // failure.
    bool bytes(std::size_t n, std::uint32_t& out) {
        bool ok = true;
        out = host::read_be(n, [&] {
            std::uint8_t b = 0;
            if (ok) ok = u8(b);
            return b;
        });
        return ok;
    }
    bool counted(std::string& s) {
        std::uint8_t n;
        if (!u8(n)) return false;
        s.clear();
        for (std::uint8_t i = 0; i < n; ++i) {
            std::uint8_t b;
            if (!u8(b)) return false;
            s += static_cast<char>(b);
        }
        // All n bytes are consumed before the cut, so the next item starts in the right place: a
        // count of 255 reads 255 bytes and keeps 251.
        if (s.size() > 251) s.resize(251);
        return true;
    }
    bool finished() {
        if (pos != lk.record_end) {
            error = 306;
            return false;
        }
        return true;
    }
};

struct DirEntry {
    std::uint16_t block;
    std::string name;
};

// Reads the whole module directory of the open library.
int read_directory(LkRun& lk, std::uint16_t count, std::vector<DirEntry>& out) {
    if (std::fseek(lk.input_stream, kBlock, SEEK_SET) != 0) return 303;
    ItemReader items{lk, objfmt::KIND_LIB_DIRECTORY};
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t stamp_skip, block, unused;
        DirEntry d;
        if (!items.bytes(12, stamp_skip) || !items.bytes(2, block) || !items.bytes(2, unused) ||
            !items.counted(d.name)) {
            return items.error;
        }
        d.block = static_cast<std::uint16_t>(block);
        out.push_back(std::move(d));
    }
    if (!items.finished()) return items.error;
    return 0;
}

int close_stream(LkRun& lk, std::FILE* fp) {
    lk.input_stream = nullptr;
    return std::fclose(fp) == 0 ? 0 : 305;
}

// Sorts the module order of one library by member block (a diminishing-
// increment exchange sort).
void sort_modules(LkRun& lk, std::int32_t first, std::int32_t last) {
    std::int32_t n = last - first + 1;
    // Five modules give gaps 2 and 1; a single module gives no pass at all. The last gap of 1
    // repeats until neighbours are in order, and since equal blocks are not exchanged the loop
    // ends.
    for (std::int32_t gap = n / 2; gap >= 1; gap /= 2) {
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (std::int32_t i = first; i + gap <= last; ++i) {
                std::int32_t a = lk.module_order[i].module, b = lk.module_order[i + gap].module;
                if (lk.library_modules[a].block > lk.library_modules[b].block) {
                    // Just the order table changes. library_modules stays in directory order
                    // because the symbol index refers to modules by that position.
                    lk.module_order[i].module = b;
                    lk.module_order[i + gap].module = a;
                    exchanged = true;
                }
            }
        }
    }
}

std::int32_t shared_name(LkRun& lk, const std::string& name) {
    std::int32_t s = lk_hashed_symbol(lk, name);
    return s >= 0 ? lk.symbols[s].name : lk_pool_counted(lk, name);
}

void append_to_list(LkRun& lk, int list, std::int32_t lib) {
    // The pointer stands on the slot to fill, so an empty list and a tail are handled alike, and
    // libraries keep the order they were loaded in.
    std::int32_t* link = &lk.library_list_heads[list];
    while (*link >= 0) link = &lk.libraries[*link].next;
    *link = lib;
}

} // namespace

int lk_search_library(LkRun& lk, bool from_library_option, std::int32_t file_name) {
    std::string name = lk_text(lk, file_name);
    std::FILE* fp = host::open_read(name, true);
    // 302 comes back before any table grows, which lets lk_library_paths carry on after it.
    if (!fp) return 302;
    lk.input_stream = fp;
    LibHeader h;
    int r = read_header(lk, h);
    std::vector<DirEntry> dir;
    if (r == 0) r = read_directory(lk, h.modules, dir);
    if (r != 0) {
        close_stream(lk, fp);
        return r;
    }
    std::int32_t lib = lk.libraries.alloc(1);
    std::int32_t first_module = lk.library_modules.alloc(h.modules);
    std::int32_t first_order = lk.module_order.alloc(h.modules);
    LkLibrary& l = lk.libraries[lib];
    l.file = file_name;
    l.first_module = first_module;
    l.first_order = first_order;
    l.module_count = h.modules;
    l.symbol_count = h.symbols;
    l.index_block = h.index_block;
    l.flags = h.flags;
    for (std::uint16_t i = 0; i < h.modules; ++i) {
        LkLibraryModule& m = lk.library_modules[first_module + i];
        m.block = dir[i].block;
        m.name = lk_pool_counted(lk, dir[i].name);
        m.state = LK_MODULE_NOT_NEEDED;
        m.library = lib;
        lk.module_order[first_order + i].module = first_module + i;
    }
    sort_modules(lk, first_order, first_order + h.modules - 1);
    if (h.symbols != 0) {
        std::int32_t first_symbol = lk.library_symbols.alloc(h.symbols);
        lk.libraries[lib].first_symbol = first_symbol;
        if (std::fseek(fp, kBlock * h.index_block, SEEK_SET) != 0) {
            close_stream(lk, fp);
            return 303;
        }
        ItemReader items{lk, objfmt::KIND_LIB_INDEX};
        for (std::uint16_t i = 0; i < h.symbols; ++i) {
            std::uint32_t module;
            std::string sname;
            if (!items.bytes(2, module) || !items.counted(sname)) {
                close_stream(lk, fp);
                return items.error;
            }
            // Index entries name a module by zero-based directory position: with 10 modules 9 is
            // the last valid value, and with first_module 40 it is stored as 49.
            if (module >= h.modules) {
                close_stream(lk, fp);
                return 306;
            }
            lk.library_symbols[first_symbol + i].module = first_module + static_cast<std::int32_t>(module);
            lk.library_symbols[first_symbol + i].name = shared_name(lk, sname);
        }
        if (!items.finished()) {
            close_stream(lk, fp);
            return items.error;
        }
    }
    r = close_stream(lk, fp);
    if (r != 0) return r;
    // Libraries from the option go to list 1 when flag 0x40 is set and to list 0 otherwise; those
    // from the environment go to list 2 whatever the flag. Linking comes last, so a library that
    // failed partway is on no list.
    int list = from_library_option ? ((h.flags & 0x40) ? 1 : 0) : 2;
    append_to_list(lk, list, lib);
    return 0;
}

int lk_library_paths(LkRun& lk) {
    lk.library_list_heads[0] = lk.library_list_heads[1] = lk.library_list_heads[2] = -1;
    if (lk.opt.library == 1) {
        for (std::int32_t i = 0; i < lk.library_names.count(); ++i) {
            std::int32_t file = lk.library_names[i].file;
            int r = lk_search_library(lk, true, file);
            if (r != 0) {
                std::string name = lk_text(lk, file);
                lk_report(lk, r, name.c_str());
                return LK_ABORT;
            }
        }
    }
    static const char* const kVariables[] = {"QZLD_LIBRARY1", "QZLD_LIBRARY2", "QZLD_LIBRARY3"};
    for (const char* var : kVariables) {
        if (!host::env_set(var)) continue;
        std::int32_t file = lk_pool_text(lk, host::env(var));
        int r = lk_search_library(lk, false, file);
        // A file that can't be opened ends the search without a report, later variables included,
        // whereas an unset variable is just skipped. Other failures abort.
        if (r == 302) break;
        if (r != 0) {
            lk_report(lk, r, var);
            return LK_ABORT;
        }
    }
    return 0;
}

void lk_add_library_members(LkRun& lk) {
    std::int32_t first_new = lk.inputs.count();
    for (int list = 0; list < 3; ++list) {
        for (std::int32_t lib = lk.library_list_heads[list]; lib >= 0; lib = lk.libraries[lib].next) {
            // Starts afresh for each library, so the next_member links made here never cross from
            // one file to another.
            std::int32_t previous = -1;
            const LkLibrary& l = lk.libraries[lib];
            for (std::int32_t o = 0; o < l.module_count; ++o) {
                // Going by module_order makes the offsets of a library's members rise, as the
                // order was sorted by block.
                std::int32_t m = lk.module_order[l.first_order + o].module;
                if (lk.library_modules[m].state != LK_MODULE_NEEDED) continue;
                std::int32_t k = lk.inputs.alloc(1);
                LkInputFile& in = lk.inputs[k];
                in.kind = LK_INPUT_MEMBER;
                in.file = lk.libraries[lib].file;
                in.member = lk.library_modules[m].name;
                in.member_offset = static_cast<std::uint32_t>(lk.library_modules[m].block) * kBlock;
                in.library = lib;
                if (previous >= 0) lk.inputs[previous].next_member = k;
                previous = k;
                // The new state keeps a later call from queuing the same module again.
                lk.library_modules[m].state = LK_MODULE_READ;
            }
        }
    }
    if (lk.inputs.count() > first_new) lk_read_objects(lk, first_new, lk.inputs.count() - first_new);
}

// Returns the first entry of the chain whose member isn't in the directory, or -1 when all were
// found and given their offsets. Entries ahead of a missing one already have theirs.
std::int32_t lk_find_members(LkRun& lk, std::int32_t entry) {
    std::string name = lk_text(lk, lk.inputs[entry].file);
    std::FILE* fp = host::open_read(name, true);
    if (!fp) lk_fatal(lk, 302, name.c_str());
    lk.input_stream = fp;
    LibHeader h;
    int r = read_header(lk, h);
    std::vector<DirEntry> dir;
    if (r == 0) r = read_directory(lk, h.modules, dir);
    int c = close_stream(lk, fp);
    if (r != 0) lk_fatal(lk, r, name.c_str());
    if (c != 0) lk_fatal(lk, c, name.c_str());
    for (std::int32_t e = entry; e >= 0; e = lk.inputs[e].next_member) {
        std::string_view want = lk_name(lk, lk.inputs[e].member);
        // The halving search needs the directory sorted by name in ascending byte order. With five
        // names and the fourth wanted, it tries positions 2 and 3.
        std::int32_t lo = 0, hi = static_cast<std::int32_t>(dir.size()) - 1, found = -1;
        while (lo <= hi) {
            std::int32_t mid = (lo + hi) / 2;
            int cmp = std::string_view(dir[mid].name).compare(want);
            if (cmp == 0) {
                found = mid;
                break;
            }
            if (cmp < 0) lo = mid + 1;
            else hi = mid - 1;
        }
        if (found < 0) return e;
        lk.inputs[e].member_offset = static_cast<std::uint32_t>(dir[found].block) * kBlock;
    }
    return -1;
}
