// A stand-in compiler pass for tests. It takes its pass id from the name it
// was started under (qzfront, qzopt, qzgen, qzpeep, qzemit), starts up
// through the library, writes a valid (empty) output file so that the next
// pass can start, and then does what the environment asks:
//   QZPROBE_TRACE          file to which one line per pass run is appended
//   QZPROBE_<PASS>_MSGS    messages "number|line|file|argument;..."
//   QZPROBE_<PASS>_SCRATCH number of scratch files to open
//   QZPROBE_<PASS>_WAIT    poll for an interrupt (up to 30 s), then stop
//   QZPROBE_<PASS>_RAISE   "SEGV", "INT", "KILL" or "XFSZ": raise that signal
//                          (once its output is complete, before it is put
//                          under its name)
//   QZPROBE_<PASS>_BLOCK   extension (".TM1", ".DBG", ...): the file of the
//                          temporary base with it becomes a directory, so
//                          that it cannot be deleted
//   QZPROBE_<PASS>_EXIT    end with this exit code
//   QZPROBE_SIGMODE        mode for cm_set_signals (default 0)
//   QZPROBE_SOURCE         when set, the actions apply only to this source
#include "common/common.h"

#include "host/host.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_pass = 0;
bool g_stopping = false;

std::string pass_env(const std::string& pass, const char* what) {
    std::string only = host::env("QZPROBE_SOURCE");
    if (!only.empty() && (!cm_ctl || cm_ctl->source != only)) return std::string();
    std::string name = "QZPROBE_";
    for (char c : pass) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name += "_";
    name += what;
    return host::env(name.c_str());
}

void trace(const std::string& line) {
    std::string file = host::env("QZPROBE_TRACE");
    if (file.empty()) return;
    std::FILE* fp = std::fopen(file.c_str(), "a");
    if (!fp) return;
    std::fputs(line.c_str(), fp);
    std::fputc('\n', fp);
    std::fclose(fp);
}

std::string yes_no(const std::string& name) {
    return name.empty() ? "-" : (host::file_exists(name) ? "yes" : "no");
}

void touch(const std::string& name) {
    if (name.empty()) return;
    std::FILE* fp = host::create_exclusive(name, true);
    if (fp) std::fclose(fp);
}

void split(const std::string& s, char sep, std::vector<std::string>& out) {
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
}

} // namespace

[[noreturn]] void C_STOP(int status) {
    if (g_stopping) {
        // Entered again from the error listing: still remove the scratch files.
        cm_close_internal();
        cm_drop_product();
        std::fflush(stdout);
        std::exit(2 * status + 1);
    }
    g_stopping = true;
    if (cm_ctl && cm_ctl->LIS) cm_error_listing(g_pass, cm_ctl);
    if (cm_close_internal() != 0 && status < 4) status = 4;
    status = cm_end_product(status);
    std::fflush(stdout);
    std::exit(2 * status + 1);
}

int main(int argc, char** argv) {
    std::string name;
    cm_base_name(name, argc > 0 ? argv[0] : "");
    struct { const char* name; int id; } const kPasses[] = {
        {"qzfront", 1}, {"qzgen", 2}, {"qzpeep", 3}, {"qzemit", 4}, {"qzopt", 5},
    };
    for (const auto& p : kPasses)
        if (name == p.name) g_pass = p.id;

    std::uint32_t word = 0;
    cm_control* ctl = cm_start(g_pass, argc, argv, &word);
    cm_set_signals(std::atoi(host::env("QZPROBE_SIGMODE").c_str()));
    if (!ctl) C_STOP(0);

    std::string line = name + " argc=" + std::to_string(argc);
    for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", word);
    line += " word=" + std::string(hex);
    line += " input=" + ctl->input + "(" + yes_no(g_pass == 1 ? std::string() : ctl->input) + ")";
    line += " out=" + ctl->out_name;
    line += " dbf=" + ctl->dbf_name + " dbg=" + ctl->dbg_name + " prg=" + ctl->prg_name +
            " prf=" + ctl->prf_name;
    line += " ilf=" + yes_no(ctl->temp_base + ".ILF");
    line += " sections=" + ctl->sections[0] + "/" + ctl->sections[1] + "/" + ctl->sections[2] +
            "/" + ctl->sections[3];
    line += " includes=";
    for (const cm_include_dir& d : ctl->includes) line += "<" + d.name + ":" + std::to_string(d.flag) + ">";
    line += " source=" + ctl->source + " listing=" + ctl->listing + " output=" + ctl->output +
            " log=" + ctl->log;
    trace(line);

    // Messages asked for.
    std::string msgs = pass_env(name, "MSGS");
    if (!msgs.empty()) {
        std::vector<std::string> items;
        split(msgs, ';', items);
        for (const std::string& item : items) {
            std::vector<std::string> f;
            split(item, '|', f);
            f.resize(4);
            cm_error(f[2].empty() ? nullptr : f[2].c_str(), std::atoll(f[1].c_str()),
                     std::atoi(f[0].c_str()), f[3].empty() ? nullptr : f[3].c_str());
        }
    }
    int scratch = std::atoi(pass_env(name, "SCRATCH").c_str());
    for (int i = 0; i < scratch; ++i)
        if (!cm_temp_open()) trace(name + " scratch refused");

    // The pass's output, so that the next pass can start.
    if (g_pass == 1 || g_pass == 5) {
        std::FILE* out = cm_create_product(ctl->out_name.c_str());
        if (!out || cm_merge_sections_fe(out, ctl, nullptr, nullptr, nullptr, nullptr) != 0) {
            cm_error(nullptr, 0, 3303);
            C_STOP(4);
        }
    } else if (g_pass == 2 || g_pass == 3) {
        std::FILE* out = cm_create_product(ctl->out_name.c_str());
        if (!out || cm_merge_sections(out, ctl, nullptr, nullptr, nullptr) != 0) {
            cm_error(nullptr, 0, 3303);
            C_STOP(4);
        }
    }
    if (g_pass == 1 || g_pass == 2 || g_pass == 4) {
        if (g_pass == 1) touch(ctl->dbf_name);
        if (g_pass == 2) touch(ctl->dbg_name);
        if (g_pass == 1) touch(ctl->prg_name);
        if (g_pass == 1) touch(ctl->prf_name);
    }

    std::string block = pass_env(name, "BLOCK");
    if (!block.empty()) {
        std::string path = ctl->temp_base + block;
        ::unlink(path.c_str());
        ::mkdir(path.c_str(), 0700);
    }

    std::string raise_sig = pass_env(name, "RAISE");
    if (raise_sig == "SEGV") std::raise(SIGSEGV);
    if (raise_sig == "INT") std::raise(SIGINT);
    if (raise_sig == "KILL") std::raise(SIGKILL);
    if (raise_sig == "XFSZ") std::raise(SIGXFSZ);
    if (!pass_env(name, "WAIT").empty()) {
        trace(name + " waiting");
        for (int i = 0; i < 3000 && !cm_signal(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (cm_signal()) cm_interrupt_exit();

    std::string code = pass_env(name, "EXIT");
    if (!code.empty()) {
        int c = std::atoi(code.c_str());
        if (c % 2 == 1 && c <= 11) C_STOP((c - 1) / 2);
        std::fflush(stdout);
        std::exit(c);
    }
    int status = ctl->error_count ? 3 : ctl->warning_count ? 2 : ctl->info_count ? 1 : 0;
    C_STOP(status);
}
