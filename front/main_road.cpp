// The front end's main road: start-up, the order in which outputs are
// opened, the parse, the assembly of ".ILF", and the pass exit C_STOP.
#include "front/catalogue.h"
#include "front/front.h"
#include "front/il.h"
#include "front/listing.h"
#include "front/parser.h"
#include "front/pragma.h"
#include "front/state_reset.h"
#include "front/types.h"
#include "front/run.h"

#include "host/host.h"
#include "host/program_exit.h"

#include <cstdlib>
#include <memory>

namespace front {

FeRun* fe_current = nullptr;

namespace {

// The listing file, written under a temporary name and renamed over the
// listing's name only when complete, error-information listing included.
// It has static storage, as the library's product has: an interrupt ends
// the process through std::exit, which runs the destructors of static
// objects only, and the destructor removes the temporary.
host::OutputFile g_listing_file;

const char* source_column() { return cm_ctl ? cm_ctl->source.c_str() : nullptr; }

[[noreturn]] void stop_with(int number) {
    cm_error(source_column(), 0, number, nullptr);
    C_STOP(4);
}

void out_of_nodes() {
    if (fe_current) fe_msg_here(*fe_current, 3027);
    C_STOP(4);
}

std::FILE* open_internal() {
    std::FILE* fp = cm_temp_open();
    if (!fp) stop_with(3300);
    return fp;
}

// Opens the listing's temporary; 3300 when that fails, or when an existing
// listing may not be written.
void open_listing_file(cm_control* ctl) {
    bool refused = host::file_exists(ctl->listing) && !host::writable(ctl->listing);
    if (refused || !g_listing_file.open(ctl->listing, false)) stop_with(3300);
    ctl->listing_stream = g_listing_file.stream();
}

// Creates a pass file exclusively; 3300 when that fails.
std::FILE* create_pass_file(const std::string& name) {
    std::FILE* fp = host::create_exclusive(name, true);
    if (!fp) stop_with(3300);
    return fp;
}

void options_from_control(FeRun& fe, const cm_control* ctl) {
    fe.opt.sho = ctl->SHO;
    fe.opt.deb = ctl->DEB;
    fe.opt.cpu = ctl->CPU;
    fe.opt.mac = ctl->MAC;
    fe.opt.sym = ctl->SYM;
    fe.opt.cmt = ctl->CMT;
    fe.opt.env = ctl->ENV;
    fe.opt.date_stamp = ctl->date_stamp;
    fe.opt.defines = ctl->defines;
    fe.opt.include_dirs.clear();
    for (const cm_include_dir& d : ctl->includes) fe.opt.include_dirs.push_back(d.name);
}

int fe_init(FeRun& fe, int argc, char** argv) {
    std::uint32_t word = 0;
    fe.ctl = cm_start(cm_pass_front, argc, argv, &word);
    cm_control* ctl = fe.ctl;
    ctl->label_counter = 0;
    ctl->symbol_count = 0;
    ctl->files.clear();
    options_from_control(fe, ctl);
    pragma_start(fe);
    switch (ctl->MOD) {
    case 0: fe.ty.address_mask = 0xFFFF; break;
    case 1: fe.ty.address_mask = 0xFFFFF; break;
    case 2: fe.ty.address_mask = 0xFFFFFF; break;
    case 3: fe.ty.address_mask = 0xFFFFFFF; break;
    case 4: fe.ty.address_mask = 0xFFFFFFFF; break;
    default: break;
    }
    sy_init(fe);
    ty_init(fe);
    lx_init(fe);
    if (cm_node_pool_init(sizeof(FeNode), 2048) != 0) stop_with(3021);
    cm_node_set_overflow(out_of_nodes);

    fe.out.tree.fp = cm_create_product(ctl->out_name.c_str());
    if (!fe.out.tree.fp) stop_with(3300);
    fe.out.sym.fp = open_internal();
    fe.out.init.fp = open_internal();
    fe.out.sw.fp = open_internal();
    fe.out.string.fp = open_internal();

    if (ctl->LIS != 0) {
        fe.road.prf_mode = (ctl->SHO & 0x03) == 0x03;
        open_listing_file(ctl);
        fe.road.listing = fe.road.prf_mode ? create_pass_file(ctl->prf_name) : g_listing_file.stream();
        ls_open(fe, fe.road.listing, fe.road.prf_mode);
    }
    if (ctl->DEB == 1 && ctl->COD == 1) fe.out.dbf.fp = create_pass_file(ctl->dbf_name);
    if (ctl->COD == 2) fe.out.prg.fp = create_pass_file(ctl->prg_name);

    pp_predefine(fe);
    int r = src_open_main(fe, ctl->source);
    if (r == 1) {
        cm_error(ctl->source.c_str(), 0, 3019, ctl->source.c_str());
        C_STOP(4);
    }
    if (r == 2) pp_directive(fe);
    next_token(fe);
    return fe.lx.cur.endc ? -1 : 0;
}

void fe_append_strings(FeRun& fe) {
    buflsh(fe.out.string);
    std::rewind(fe.out.string.fp);
    std::uint8_t block[1024];
    for (;;) {
        std::size_t n = std::fread(block, 1, sizeof block, fe.out.string.fp);
        if (n == 0) {
            if (std::ferror(fe.out.string.fp)) {
                fe_msg_here(fe, 3302);
                C_STOP(4);
            }
            break;
        }
        bufwrt(fe.out.init, block, static_cast<int>(n));
    }
    buflsh(fe.out.init);
}

void fe_finish(FeRun& fe) {
    cm_control* ctl = fe.ctl;
    if (fe.road.phase == 2) {
        sy_write_all(fe);
        if (pp_open_conditionals(fe) > 0) report_msg(fe, src_current_file(fe), src_current_line(fe), 2014, nullptr);
    }
    buflsh(fe.out.tree);
    buflsh(fe.out.sym);
    buflsh(fe.out.init);
    buflsh(fe.out.sw);
    buflsh(fe.out.string);
    fe_append_strings(fe);
    const std::vector<FileEntry>& files = (fe.opt.deb == 1) ? src_debug_name_list(fe) : src_file_list(fe);
    ctl->files.clear();
    for (const FileEntry& f : files) ctl->files.push_back({static_cast<std::uint16_t>(f.number), f.name});
    pragma_section_names(fe, ctl->names);
    ctl->record_word = 0;
    ctl->symbol_count = static_cast<std::uint32_t>(sy_symbol_count(fe));
    ctl->label_counter = fe_label_counter(fe);
    std::FILE* tree = fe.out.tree.fp;
    fe.out.tree.fp = nullptr;
    if (cm_merge_sections_fe(tree, ctl, fe.out.sym.fp, fe.out.init.fp, fe.out.sw.fp, nullptr) != 0) {
        cm_error(source_column(), 0, 3301, nullptr);
        C_STOP(4);
    }
    if (ctl->COD == 2 && fe.out.prg.fp) {
        buflsh(fe.out.prg);
        std::FILE* fp = fe.out.prg.fp;
        fe.out.prg.fp = nullptr;
        if (std::fclose(fp) != 0) {
            cm_error(source_column(), 0, 3301, nullptr);
            C_STOP(4);
        }
    }
    if (ctl->LIS != 0 && fe.road.listing) {
        if (ctl->SHO & 0x10) ls_expansion_flush(fe);
        ls_finish(fe);
        buflsh(fe.listing.records);
        // The .PRF file is complete; the listing itself stays open for the
        // error-information listing and is committed by the stop.
        if (fe.road.prf_mode) std::fclose(fe.road.listing);
        ls_open(fe, nullptr, false);
        fe.road.listing = nullptr;
    }
    if (ctl->DEB == 1 && ctl->COD == 1 && fe.out.dbf.fp) {
        buflsh(fe.out.dbf);
        std::FILE* fp = fe.out.dbf.fp;
        fe.out.dbf.fp = nullptr;
        // Records still in the file's buffer: a file not written whole is
        // reported, not left short behind a normal status.
        bool written = std::fflush(fp) == 0;
        bool closed = std::fclose(fp) == 0;
        if (!written || !closed) {
            cm_error(source_column(), 0, written ? 3301 : 3303, nullptr);
            C_STOP(4);
        }
    }
    cm_node_pool_free();
}

} // namespace

FeOutputs::~FeOutputs() {
    for (std::FILE* fp : {dbf.fp, prg.fp})
        if (fp) std::fclose(fp);
}

FeMainRoad::~FeMainRoad() {
    if (listing && prf_mode) std::fclose(listing);
}

void fe_msg_here(FeRun& fe, int number, const char* arg) {
    if (number == 2500 && (!fe_decl_syntax_report(fe) || !st_syntax_report(fe))) return;
    report_msg(fe, fe.lx.cur.file, fe.lx.cur.line, number, arg);
}

namespace {

// Makes the run's record and leaves it as the run of this process while the
// pass runs; a stop that a harness traps unwinds through here and frees it.
struct RunHolder {
    std::unique_ptr<FeRun> run = std::make_unique<FeRun>();
    RunHolder() { fe_current = run.get(); }
    ~RunHolder() { fe_current = nullptr; }
    RunHolder(const RunHolder&) = delete;
    RunHolder& operator=(const RunHolder&) = delete;
};

} // namespace

int fe_main(int argc, char** argv) {
    // A fresh process is in this state already; a process that runs the
    // pass again must be brought back to it.
    fe_reset_state();
    RunHolder holder;
    FeRun& fe = *holder.run;
    fe.road.phase = 0;
    cm_set_signals(0);
    int r = fe_init(fe, argc, argv);
    fe.road.phase = 1;
    int status = 0;
    if (r == 0) {
        host::test_point("front-parse");
        parse_file(fe);
        fe.road.phase = 2;
        fe_finish(fe);
    } else {
        if (fe_prg_written(fe)) {
            write_file_records(fe);
        } else {
            report_msg(fe, src_current_file(fe), 0, 2117, nullptr);
        }
        fe.road.phase = 2;
        fe_finish(fe);
    }
    if (fe.ctl->error_count != 0) status = 3;
    else if (fe.ctl->warning_count != 0) status = 2;
    C_STOP(status);
}

// Program-start state (see state_reset.h): a listing a stop left
// unfinished is dropped.
void fe_reset_main_road() { g_listing_file.abort(); }

} // namespace front

using namespace front;

[[noreturn]] void C_STOP(int status) {
    if (cm_signal()) cm_interrupt_exit();
    // The run's record, while fe_main runs; a stop without it is one of
    // start-up, before the record has a phase.
    FeRun* fe = fe_current;
    int phase = fe ? fe->road.phase : 0;
    if (fe) fe->road.phase = 4;
    cm_control* ctl = cm_ctl;
    switch (phase) {
    case 0:
        if (ctl && ctl->LIS != 0) {
            if (fe && fe->road.listing) {
                ls_finish(*fe);
                if (fe->road.prf_mode) std::fclose(fe->road.listing);
                ls_open(*fe, nullptr, false);
                fe->road.listing = nullptr;
            }
            if (!g_listing_file.is_open()) {
                if (g_listing_file.open(ctl->listing, false)) {
                    ctl->listing_stream = g_listing_file.stream();
                } else {
                    cm_file_error(3300);
                    status = 4;
                }
            }
            if (ctl->listing_stream) cm_error_listing(cm_pass_front, ctl);
        }
        break;
    case 1:
        if (fe) fe_finish(*fe);
        if (ctl && ctl->LIS != 0) cm_error_listing(cm_pass_front, ctl);
        break;
    case 2:
        if (ctl && ctl->LIS != 0) cm_error_listing(cm_pass_front, ctl);
        break;
    default:
        break;
    }
    if (ctl) ctl->listing_stream = nullptr;
    if (g_listing_file.is_open() && !g_listing_file.commit()) {
        cm_error(source_column(), 0, 3303, nullptr);
        status = 4;
    }
    if (cm_close_internal() != 0) status = 4;
    status = cm_end_product(status);
    std::fflush(stdout);
    // std::exit, or back to a harness that runs the pass in its own process.
    host::program_exit(cm_exit_code(status));
}
