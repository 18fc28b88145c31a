// The front end's message reporter: maps a file number to its name and
// prints through the common reporter (or a sink that tests install).
#include "front/front.h"
#include "front/state_reset.h"
#include "front/run.h"

#include "common/common.h"

namespace front {

namespace {

// Hooks of the in-process tests that drive the parser's steps without
// fe_main, set before the run record exists: where messages go instead of
// the common reporter, and what a stop does before C_STOP (the test throws
// to get back). fe_main clears them: the pass reports as a process does.
MessageSink g_sink = nullptr;
StopHook g_stop_hook = nullptr;

} // namespace

void set_message_sink(MessageSink sink) { g_sink = sink; }
void set_stop_hook(StopHook hook) { g_stop_hook = hook; }

void report_msg(FeRun& fe, int file, std::uint32_t line, int number, const char* arg) {
    if (number / 1000 >= 2) fe.error_flag = 1;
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
}

} // namespace front
