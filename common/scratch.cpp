// Scratch files of a pass: the temporary base followed by ".TM" and a digit
// 1 to 5. They are created exclusively, registered so that the fault
// handler can remove them, and closed and deleted at every exit.
#include "common/internal.h"

#include "host/host.h"

#include <string>

namespace {

struct Scratch {
    std::string name;
    std::FILE* fp = nullptr;
};

Scratch g_scratch[cm_scratch_max];
int g_count = 0;

} // namespace

namespace cm_detail {

std::FILE* create_rw(const std::string& name) {
    // Exclusive creation (never through an existing name or link), open for
    // reading and writing: the file is never opened by its name again, so a
    // link planted at the name later cannot redirect its writes.
    return host::create_exclusive_rw(name);
}

std::FILE* temp_create(int* failure) {
    if (g_count >= cm_scratch_max) {
        *failure = 1;
        return nullptr;
    }
    if (g_count == 0)
        for (Scratch& s : g_scratch) s = Scratch();
    std::string name = cm_temp_name(g_count + 1);
    if (name.empty()) {
        *failure = 3;
        return nullptr;
    }
    if (host::file_exists(name)) {
        *failure = 2;
        return nullptr;
    }
    std::FILE* fp = create_rw(name);
    if (!fp) {
        *failure = 3;
        return nullptr;
    }
    host::register_scratch(name);
    g_scratch[g_count].name = name;
    g_scratch[g_count].fp = fp;
    ++g_count;
    return fp;
}

} // namespace cm_detail

std::string cm_temp_name(int n) {
    if (!cm_ctl || cm_ctl->temp_base.empty()) return std::string();
    return cm_ctl->temp_base + ".TM" + std::to_string(n);
}

std::FILE* cm_temp_open() {
    int failure = 0;
    std::FILE* fp = cm_detail::temp_create(&failure);
    if (fp || failure == 1) return fp;
    cm_error(nullptr, 0, 3300);
    C_STOP(cm_status_fatal);
}

int cm_close_internal() {
    int result = 0;
    for (int i = g_count - 1; i >= 0; --i) {
        Scratch& s = g_scratch[i];
        if (s.fp) {
            if (cm_ctl && cm_ctl->message_file == s.fp) cm_ctl->message_file = nullptr;
            if (std::fclose(s.fp) != 0) {
                cm_file_error(3301);
                result = -1;
            }
            s.fp = nullptr;
        }
        if (!s.name.empty()) {
            if (!host::remove_file(s.name) && host::file_exists(s.name)) {
                cm_file_error(3304);
                result = -1;
            }
            host::unregister_scratch(s.name);
        }
        s = Scratch();
    }
    g_count = 0;
    return result;
}
