// Pass start-up: the check of the pass command line, the control file, the
// names of this compilation's intermediate files and the common section of
// the pass's input.
#include "common/internal.h"

#include "host/bytes.h"
#include "host/host.h"
#include "host/program_exit.h"

#include <cctype>
#include <cstring>
#include <utility>

// Null until cm_start has read the control file. Messages raised before that go to standard output
// only, since the log, the counts and the records all need this block.
cm_control* cm_ctl = nullptr;

void cm_set_control(cm_control* ctl) { cm_ctl = ctl; }

namespace {

// The control block cm_start fills; it stays in place from run to run.
cm_control g_control;

// cm_error returns after a fatal message, so the stop has to be made here.
[[noreturn]] void stop(int number, int status) {
    cm_error(nullptr, 0, number);
    C_STOP(status);
}

// Reads exactly n bytes of section 2.
bool read_exact(std::FILE* fp, void* buf, long n) {
    // A zero length succeeds without touching the file, which lets empty counted fields through; a
    // short read fails.
    return n == 0 || cm_read_section_2(fp, buf, n) == n;
}
bool read_be16(std::FILE* fp, std::uint32_t* v) {
    std::uint8_t b[2];
    if (!read_exact(fp, b, 2)) return false;
    *v = host::get_be16(b);
    return true;
}
bool read_be32(std::FILE* fp, std::uint32_t* v) {
    std::uint8_t b[4];
    if (!read_exact(fp, b, 4)) return false;
    *v = host::get_be32(b);
    return true;
}
// The text has no length in front of it, so it is read byte by byte up to its zero. Running out of
// data before the zero is a failure.
bool read_cstring(std::FILE* fp, std::string& s) {
    s.clear();
    for (;;) {
        char c;
        if (!read_exact(fp, &c, 1)) return false;
        if (c == '\0') return true;
        s += c;
    }
}

void trim_trailing_blanks(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

} // namespace

// Returns -1 for an empty path, 1 when there was no separator and 0 when a directory was cut off.
// A colon also separates, so "C:prog.c" gives "prog.c"; a path that ends in a separator gives an
// empty name and 0.
int cm_base_name(std::string& out, std::string_view path) {
    out.clear();
    if (path.empty()) return -1;
    std::size_t cut = path.find_last_of("/:\\");
    if (cut == std::string_view::npos) {
        out.assign(path);
        return 1;
    }
    out.assign(path.substr(cut + 1));
    return 0;
}

// Cuts only when a dot stands fourth from the end: "PROG.SRC" becomes "PROG", but "A.C" stays
// whole.
void cm_cut_extension(std::string& name) {
    if (name.size() >= 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
}

// The first entry with the key wins. On 0 the caller's value is left as it was, and value may be
// null when only the presence matters.
int cm_find_key(const cm_control* ctl, std::uint16_t key, std::uint32_t* value) {
    if (!ctl) return 0;
    for (const cm_key_entry& k : ctl->keys) {
        if (k.key == key) {
            if (value) *value = k.value;
            return 1;
        }
    }
    return 0;
}

// Every name is cleared first, so an empty one means this pass has no such file. The names form a
// chain in which one pass's out_name is the next one's input, so an extension must be changed on
// both sides.
void cm_file_names(cm_control* ctl, int pass_id) {
    const std::string& base = ctl->temp_base;
    // With COD at 2 the debug files are off even if DEB is 1, and the .PRG file is named instead.
    bool debug = ctl->DEB == 1 && ctl->COD != 2;
    bool prg = ctl->COD == 2;
    // Both low bits of SHO are needed: 3 and 7 turn this on, 1 and 2 do not.
    bool prf = (ctl->SHO & 0x03) == 0x03;
    ctl->out_name.clear();
    ctl->dbf_name.clear();
    ctl->dbg_name.clear();
    ctl->prg_name.clear();
    ctl->prf_name.clear();
    ctl->input = base;
    switch (pass_id) {
    case cm_pass_front:
        ctl->out_name = base + ".ILF";
        if (debug) ctl->dbf_name = base + ".DBF";
        if (prg) ctl->prg_name = base + ".PRG";
        if (prf) ctl->prf_name = base + ".PRF";
        break;
    case cm_pass_opt:
        ctl->input = base + ".ILF";
        ctl->out_name = base + ".ILM";
        break;
    case cm_pass_gen:
        ctl->input = base + ".ILM";
        ctl->out_name = base + ".ILG";
        if (debug) ctl->dbg_name = base + ".DBG";
        break;
    case cm_pass_peep:
        ctl->input = base + ".ILG";
        ctl->out_name = base + ".ILP";
        break;
    case cm_pass_emit:
        // The .ILP file is written by the peep pass, so it is the input only when OPT is 1;
        // otherwise the .ILG file of the gen pass is read directly.
        ctl->input = base + (ctl->OPT == 1 ? ".ILP" : ".ILG");
        ctl->out_name = base;
        if (debug) {
            ctl->dbf_name = base + ".DBF";
            ctl->dbg_name = base + ".DBG";
        }
        if (prg) ctl->prg_name = base + ".PRG";
        if (prf) ctl->prf_name = base + ".PRF";
        break;
    default:
        break;
    }
}

// Reads the fields strictly in file order, numbers big-endian. The first failure clears ok, after
// which nothing more is read but the section is still closed. Returns 0, 3300 when the section
// cannot be opened, or 3302 for a failed read.
int cm_read_common_section(cm_control* ctl) {
    std::FILE* fp = cm_open_section_2(ctl->input.c_str());
    if (!fp) return 3300;
    bool ok = read_be32(fp, &ctl->label_counter) && read_be32(fp, &ctl->symbol_count);
    std::uint32_t n = 0;
    std::string skipped;
    ok = ok && read_be16(fp, &n);
    // This counted block is not kept, but its bytes must be read to reach the file list behind it.
    if (ok) {
        skipped.resize(n);
        ok = read_exact(fp, skipped.data(), static_cast<long>(n));
    }
    ctl->files.clear();
    ok = ok && read_be16(fp, &n);
    for (std::uint32_t i = 0; ok && i < n; ++i) {
        cm_file_entry e;
        std::uint32_t num = 0;
        ok = read_be16(fp, &num) && read_cstring(fp, e.name);
        e.number = static_cast<std::uint16_t>(num);
        // An entry is added only when all of it was read, so a cut-off file leaves no half-filled
        // entry at the end of a list.
        if (ok) ctl->files.push_back(std::move(e));
    }
    ctl->names.clear();
    ok = ok && read_be16(fp, &n);
    for (std::uint32_t i = 0; ok && i < n; ++i) {
        cm_name_entry e;
        std::uint32_t num = 0;
        std::uint8_t len = 0;
        ok = read_be16(fp, &num) && read_exact(fp, &len, 1);
        std::string raw(len, '\0');
        ok = ok && read_exact(fp, raw.data(), len);
        e.number = static_cast<std::uint16_t>(num);
        e.length = len;
        // The name ends at its first zero byte, while length keeps the stored count: eight bytes
        // holding "main" and four zeros give the name "main" with length 8.
        e.name = std::string(raw.c_str());
        if (ok) ctl->names.push_back(std::move(e));
    }
    ctl->records.clear();
    ok = ok && read_be32(fp, &ctl->record_word) && read_be16(fp, &n);
    for (std::uint32_t i = 0; ok && i < n; ++i) {
        cm_inline_record r;
        std::uint32_t sym = 0;
        // Seven bytes per record: four for the value, two for the symbol and one for the flag.
        ok = read_be32(fp, &r.value) && read_be16(fp, &sym) && read_exact(fp, &r.flag, 1);
        r.symbol = static_cast<std::uint16_t>(sym);
        if (ok) ctl->records.push_back(r);
    }
    ctl->keys.clear();
    ok = ok && read_be16(fp, &n);
    for (std::uint32_t i = 0; ok && i < n; ++i) {
        cm_key_entry k;
        std::uint32_t key = 0;
        ok = read_be32(fp, &k.value) && read_be16(fp, &key);
        k.key = static_cast<std::uint16_t>(key);
        if (ok) ctl->keys.push_back(k);
    }
    cm_close_section(2, fp);
    return ok ? 0 : 3302;
}

// Checks the command line, reads the control file, fills g_control, makes it current, derives the
// file names and, for all but the front end, reads the common section. Failures stop the pass, so
// a null return means only that pass_id was cm_pass_check_only.
cm_control* cm_start(int pass_id, int argc, char** argv, std::uint32_t* pass_word) {
    // Messages that could not be written make the pass's end a fatal one.
    host::set_lost_output_exit(cm_exit_code(cm_status_fatal));
    // 1. The pass command line, tested in this order.
    bool refused = argc != 4 || !argv || std::strncmp(argv[1], "-v", 2) != 0 ||
                   std::strcmp(argv[2], "BS1.0E") != 0;
    // The count and null tests stand first in the condition, so missing arguments are never
    // compared. Only the start of argv[1] has to match, so "-v2" passes too, while argv[2] must
    // match in full.
    if (refused) {
        std::string name;
        if (argv && argc > 0 && argv[0]) cm_base_name(name, argv[0]);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        cm_error(nullptr, 0, 3307, name.c_str());
        C_STOP(cm_status_fatal);
    }
    // 2. Only the command line to check.
    if (pass_id == cm_pass_check_only) return nullptr;

    // 3-6. The control file.
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    int r = cm_read_control_file(argv[3], extra, block, text);
    if (r != 0) stop(r, cm_status_fatal);

    // Wipes what an earlier run left, lists included. It has to come before the next assignment,
    // which fills only the cm_cominf part of the block.
    g_control = cm_control();
    cm_control* ctl = &g_control;
    static_cast<cm_cominf&>(*ctl) = block;
    ctl->pass_id = pass_id;
    ctl->date_stamp = cm_date_stamp(host::stamp_parts());
    std::uint32_t word = 0;
    switch (pass_id) {
    case cm_pass_front: word = extra.F; break;
    case cm_pass_gen: word = extra.C; break;
    case cm_pass_peep: word = extra.P; break;
    case cm_pass_emit: word = extra.A; break;
    case cm_pass_opt: word = extra.M; break;
    default: break;
    }
    if (pass_word) *pass_word = word;

    ctl->source = text.source;
    ctl->listing = text.listing;
    ctl->output = text.output;
    if (ctl->LOG == 1) ctl->log = text.log;
    // Made current only once the log name is in place, so that messages from here on also reach
    // the log.
    cm_ctl = ctl;
    if (pass_id == cm_pass_front) {
        ctl->defines = text.defines;
        for (const std::string& dir : text.includes) ctl->includes.push_back({dir, 1});
        // This directory goes behind those of the control file and is marked 0 where they have 1.
        // A value of nothing but blanks adds no entry.
        if (host::env_set("QZCC")) {
            std::string dir = host::env("QZCC");
            trim_trailing_blanks(dir);
            if (!dir.empty()) ctl->includes.push_back({dir, 0});
        }
    }
    if (pass_id == cm_pass_emit)
        for (int i = 0; i < 4; ++i) ctl->sections[i] = text.sections[i];
    // Without a base the names below would shrink to bare extensions such as ".ILF".
    if (text.temp_base.empty()) {
        cm_error(nullptr, 0, 4860);
        C_STOP(cm_status_internal);
    }
    ctl->temp_base = text.temp_base;

    // 7. The names of this pass.
    cm_file_names(ctl, pass_id);

    // 9. The common section of the input.
    if (pass_id != cm_pass_front) {
        // Relies on ctl->input, which cm_file_names has just set. The front end skips this, as no
        // earlier pass has written a file for it.
        r = cm_read_common_section(ctl);
        if (r != 0) stop(r, cm_status_fatal);
    }
    return ctl;
}

namespace cm_detail {

void reset_control() {
    // Swapped with an empty block, whose end frees what the run's strings
    // and lists held; assigning an empty one would keep their storage.
    cm_control empty;
    std::swap(g_control, empty);
}

} // namespace cm_detail
