// The compilation run: for each source file, the temporary names, the
// control file, the passes one after another with their exit codes
// decoded, and the temporary files deleted as soon as no later pass needs
// them.
#include "driver/driver.h"

#include "host/host.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

struct Pass {
    const char* program;
    int message_base;
};
constexpr Pass kFront{"qzfront", 4030};
constexpr Pass kOpt{"qzopt", 4070};
constexpr Pass kGen{"qzgen", 4040};
constexpr Pass kPeep{"qzpeep", 4050};
constexpr Pass kEmit{"qzemit", 4060};

// The recorded signal: set by the handlers, or to 2 (interrupt) and 11
// (internal error) by the exit-code decoding.
int g_forced_signal = 0;

int recorded_signal() { return g_forced_signal ? g_forced_signal : host::interrupt_signal(); }

// True when some name of this base is taken (any spelling), scratch
// files of the passes included.
bool base_taken(const std::string& base) {
    cc_temp_set names;
    cc_temp_names(base, names);
    if (host::file_exists(names[cc_tmp_ilc])) return true;
    for (const std::string& n : names)
        if (host::file_exists(n)) return true;
    for (int i = 1; i <= 5; ++i)
        if (host::file_exists(base + ".TM" + std::to_string(i))) return true;
    return false;
}

// A pass that died by a signal it did not handle (SIGKILL, SIGXFSZ under a
// file-size limit, an interrupt while it left signals alone) removed
// nothing of its own: its scratch files, named after the temporary base,
// and the temporaries of the files it writes under a temporary name, named
// after its process id, are removed here. The nine names themselves go
// with the deletion stages.
void remove_pass_leftovers(const cc_state& st, int pid) {
    const std::string& control = st.temps[cc_tmp_ilc];
    if (control.size() < 4) return;
    std::string base = control.substr(0, control.size() - 4);
    for (int i = 1; i <= 5; ++i) host::remove_file(base + ".TM" + std::to_string(i));
    if (pid <= 0) return;
    for (const std::string& n : st.temps)
        if (!n.empty()) host::remove_output_temps(n, pid);
    for (const std::string& n : st.outputs)
        if (!n.empty()) host::remove_output_temps(n, pid);
}

void append_log(const cc_options& rec, const std::string& text) {
    if (!rec.log_on || rec.log_name.empty()) return;
    std::FILE* fp = host::open_append(rec.log_name, false);
    if (!fp) return;
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

int run_pass(cc_state& st, const Pass& pass) {
    std::vector<std::string> argv = {pass.program, "-v", "BS1.0E", st.temps[cc_tmp_ilc]};
    return cc_spawn_pass(st, argv, pass.message_base);
}

// Ends the chain after a failed pass: every temporary goes.
int failed(cc_state& st, const cc_options& rec, int d) {
    cc_delete_temps(st, rec, cc_stage_all);
    return d;
}

// One source file: open check, compilation, log status. False when the
// run must stop.
bool compile_source(cc_state& st, cc_options& rec) {
    std::FILE* src = host::open_read(rec.source, true);
    if (!src) {
        std::string name = host::base_part(rec.source);
        std::size_t n = name.size() > 10 ? host::utf8_cut(name, 10) : name.size();
        char column[16];
        std::snprintf(column, sizeof column, "%10s", name.substr(0, n).c_str());
        std::string line = std::string(column) + "       " + "3019 (F)  CANNOT OPEN SOURCE FILE\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        append_log(rec, line);
        st.flags |= cc_flag_fatal;
        st.any_failed = true;
        return true;
    }
    std::fclose(src);
    int status = cc_run_passes(st, rec);
    bool bad = (st.flags & (cc_flag_error | cc_flag_fatal)) != 0;
    if (status > 3) {
        st.flags |= cc_flag_fatal;
        bad = true;
    }
    if (bad) st.any_failed = true;
    char line[32];
    std::snprintf(line, sizeof line, "\nstatus=%d\n", bad ? 1 : 0);
    append_log(rec, line);
    return status <= 3;
}

} // namespace

void cc_signals(int mode) {
    if (mode == 0) {
        host::install_interrupt_handlers();
    } else {
        for (int s : host::interrupt_signals) std::signal(s, SIG_IGN);
    }
}

[[noreturn]] void cc_interrupt_exit(cc_state& st) {
    cc_options none;
    none.optimize = st.temps_optimize;
    cc_delete_temps(st, none, cc_stage_all);
    int sig = recorded_signal();
    cc_message(st, host::is_interrupt_signal(sig) ? 3306 : 4099);
    std::exit(1);
}

int cc_delete_temps(cc_state& st, const cc_options& rec, int stage) {
    if (st.trace & cc_trace_keep) return 0;
    std::vector<int> slots;
    switch (stage) {
    // The control file goes last: while it exists its base stays claimed
    // against other compilations in the same directory.
    case cc_stage_front_only:
        slots = {cc_tmp_ilf, cc_tmp_dbf, cc_tmp_prg, cc_tmp_prf, cc_tmp_ilc};
        break;
    case cc_stage_after_opt: slots = {cc_tmp_ilf}; break;
    case cc_stage_after_gen: slots = {cc_tmp_ilm}; break;
    case cc_stage_after_peep: slots = {cc_tmp_ilg}; break;
    case cc_stage_after_emit:
        slots = {rec.optimize == 1 ? cc_tmp_ilp : cc_tmp_ilg, cc_tmp_dbg, cc_tmp_dbf, cc_tmp_prg, cc_tmp_prf, cc_tmp_ilc};
        break;
    default:
        for (int i = 0; i < cc_temp_slots; ++i)
            if (i != cc_tmp_ilc) slots.push_back(i);
        slots.push_back(cc_tmp_ilc);
        break;
    }
    int result = 0;
    for (int slot : slots) {
        const std::string& name = st.temps[slot];
        if (name.empty()) continue;
        if (!host::remove_file(name) && host::file_exists(name)) {
            cc_message(st, 3304);
            result = 4;
        }
    }
    return result;
}

int cc_spawn_pass(cc_state& st, const std::vector<std::string>& argv, int message_base) {
    if (st.trace & cc_trace_dump) {
        std::string line = "           =====";
        for (const std::string& a : argv) line += " " + a;
        line += "=====\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (st.trace & cc_trace_no_passes) return 0;

    // The driver's handlers stay in place while the pass runs: an interrupt
    // sent to the driver alone is recorded, passed on to the pass, which
    // stops at its next clean point, and taken as the interrupt exit when
    // the pass has ended.
    if (recorded_signal()) cc_interrupt_exit(st);
    std::fflush(stdout);
    host::SpawnResult r = host::spawn_wait(argv, true);

    int code = 0;
    switch (r.kind) {
    case host::SpawnResult::exited:
        code = r.code;
        break;
    case host::SpawnResult::not_found:
    case host::SpawnResult::not_executable:
    case host::SpawnResult::no_memory:
        cc_message(st, message_base + 1);
        code = 11;
        break;
    case host::SpawnResult::interrupted:
        remove_pass_leftovers(st, r.pid);
        g_forced_signal = SIGINT;
        cc_interrupt_exit(st);
    case host::SpawnResult::signalled:
        remove_pass_leftovers(st, r.pid);
        cc_message(st, message_base);
        code = 11;
        break;
    default:
        g_forced_signal = SIGINT;
        cc_interrupt_exit(st);
    }
    int d = (code - 1) / 2;
    if (d >= 8 || d == 6) {
        g_forced_signal = SIGINT;
        cc_interrupt_exit(st);
    }
    if (d == 7 || d < 0) {
        g_forced_signal = SIGSEGV;
        cc_interrupt_exit(st);
    }
    if (d == 2) st.flags |= cc_flag_warning;
    if (d == 3) st.flags |= cc_flag_error;
    if (d == 4 || d == 5) st.flags |= cc_flag_fatal;
    if (recorded_signal()) cc_interrupt_exit(st);
    return d;
}

namespace {
int run_chain(cc_state& st, cc_options& rec, const cc_temp_set& names);
} // namespace

int cc_run_passes(cc_state& st, cc_options& rec) {
    if (rec.output_name.size() > 128 || rec.listing_name.size() > 128) {
        cc_message(st, 3305, rec.output_name.size() > 128 ? rec.output_name.size() : rec.listing_name.size(),
                   rec.output_name.size() > 128 ? rec.output_name : rec.listing_name);
        return 4;
    }
    cc_temp_set names;
    bool keep = (st.trace & cc_trace_keep) != 0;
    // The three digits come from the clock. A base of which any name is
    // taken moves on to the next number; so does one whose control file
    // another compilation created first (its exclusive creation is what
    // claims the base), so that compilations started together in one
    // directory each find a base of their own.
    unsigned start = keep ? 0 : static_cast<unsigned>(static_cast<unsigned long long>(host::now()) % 1000);
    int written = -1;
    for (unsigned k = 0; k < (keep ? 1u : 1000u) && written < 0; ++k) {
        std::string base = cc_temp_base(st, rec, (start + k) % 1000);
        if (!keep && base_taken(base)) continue;
        cc_temp_names(base, names);
        cc_temp_select(rec, names);
        int r = cc_write_cominf(st, rec, names);
        if (r == cc_cominf_taken && !keep) continue;
        written = r;
    }
    if (written != 0) {
        // Every number taken: this source is skipped. A control file that
        // could not be written ends the run.
        if (written == cc_cominf_taken || written < 0) cc_message(st, 3300);
        return written < 0 ? 3 : 4;
    }
    for (int i = 0; i < cc_temp_slots; ++i) st.temps[i] = names[i];
    st.outputs[0] = rec.output_name;
    st.outputs[1] = rec.listing_name;
    st.temps_optimize = rec.optimize;
    // Should qzcc itself crash, its fault handler removes these.
    if (!keep)
        for (const std::string& n : names)
            if (!n.empty()) host::register_scratch(n);
    int status = run_chain(st, rec, names);
    for (const std::string& n : names)
        if (!n.empty()) host::unregister_scratch(n);
    // The names are free again, perhaps soon another compilation's: nothing
    // later deletes them on this compilation's behalf.
    for (std::string& n : st.temps) n.clear();
    for (std::string& n : st.outputs) n.clear();
    return status;
}

namespace {

// The chain of passes for one source file, from the written control file on.
int run_chain(cc_state& st, cc_options& rec, const cc_temp_set& names) {
    if ((st.trace & cc_trace_dump) && cc_dump_cominf(st, names[cc_tmp_ilc]) != 0) return failed(st, rec, 4);
    int d = run_pass(st, kFront);
    if (d >= 3) return failed(st, rec, d);
    if (!(rec.output & cc_out_object)) {
        int r = cc_delete_temps(st, rec, cc_stage_front_only);
        return r > 2 ? r : d;
    }
    struct Step {
        const Pass* pass;
        int stage;
    };
    std::vector<Step> steps = {{&kOpt, cc_stage_after_opt}, {&kGen, cc_stage_after_gen}};
    if (rec.optimize == 1) steps.push_back({&kPeep, cc_stage_after_peep});
    steps.push_back({&kEmit, cc_stage_after_emit});
    for (const Step& s : steps) {
        d = run_pass(st, *s.pass);
        if (d >= 3) return failed(st, rec, d);
        int r = cc_delete_temps(st, rec, s.stage);
        if (r > 2) return r;
    }
    return d;
}

} // namespace

int cc_main(int argc, char** argv) {
    std::fprintf(stderr, "\n%s\n", cc_banner);
    if (argc < 2) {
        for (const char* const* l = cc_usage; *l; ++l) std::printf("%s", *l);
        std::fflush(stdout);
        return 0;
    }
    host::install_fault_handlers(1);
    cc_signals(0);
    cc_state st;
    std::vector<std::string> args(argv + 1, argv + argc);
    cc_begin(st, args);
    if (cc_parse_options(st, 0, st.global) != 0) return 1;
    host::test_point("driver-start");
    for (int count = 0; count < 16; ++count) {
        cc_options rec = st.global;
        // Errors of an earlier file do not carry over; a warning does.
        st.flags &= cc_flag_warning;
        int r = cc_parse_file_operand(st, rec);
        if (r == 4 || cc_fix_options(st, rec) != 0) {
            st.any_failed = true;
            break;
        }
        if (!compile_source(st, rec)) break;
        if (r == 1) break;
    }
    // An interrupt that arrived after the last pass still ends the run as
    // interrupted, never as a success.
    if (recorded_signal()) cc_interrupt_exit(st);
    bool failure = st.any_failed || (st.flags & (cc_flag_error | cc_flag_fatal)) != 0;
    return failure ? 1 : 0;
}
