// The front end's message reporter: maps a file number to its name and
// prints through the common reporter (or a sink that tests install).
#include "front/front.h"
#include "front/state_reset.h"
#include "front/run.h"

#include "common/common.h"

namespace front {

namespace {

MessageSink g_sink = nullptr;
StopHook g_stop_hook = nullptr;
int g_error_flag = 0;

} // namespace

void set_message_sink(MessageSink sink) { g_sink = sink; }
void set_stop_hook(StopHook hook) { g_stop_hook = hook; }
int fe_error_flag() { return g_error_flag; }
void fe_clear_error_flag() { g_error_flag = 0; }
void fe_set_error_flag(int flag) { g_error_flag = flag; }

void report_msg(FeRun& fe, int file, std::uint32_t line, int number, const char* arg) {
    if (number / 1000 >= 2) g_error_flag = 1;
    const char* name = src_file_name(fe, file);
    std::string cut;
    if (arg && (number == 2118 || number == 2225 || number == 2119 || number == 2500)) {
        cut.assign(arg);
        if (cut.size() > 30) cut.resize(30);
        arg = cut.c_str();
    }
    if (g_sink) {
        g_sink(name, line, number, arg);
        return;
    }
    if (!name && file != 0) {
        cm_error("*******", line, 4403, nullptr);
        fe_stop(5);
    }
    cm_error(name, line, number, arg);
}

[[noreturn]] void fe_stop(int status) {
    if (g_stop_hook) g_stop_hook(status);
    C_STOP(status);
}

// Program-start state (see state_reset.h).
void fe_reset_report() {
    g_sink = nullptr;
    g_stop_hook = nullptr;
    g_error_flag = 0;
}

} // namespace front
