// Local time, fixed by SOURCE_DATE_EPOCH when that is set.
#include "host.h"

#include <cstdlib>

namespace host {

std::time_t now() {
    std::string fixed = env("SOURCE_DATE_EPOCH");
    if (!fixed.empty()) {
        char* end = nullptr;
        long long v = std::strtoll(fixed.c_str(), &end, 10);
        if (end && *end == '\0') return static_cast<std::time_t>(v);
    }
    return std::time(nullptr);
}

std::tm local_parts(std::time_t t) {
    std::tm parts{};
    ::localtime_r(&t, &parts);
    return parts;
}

std::string time_text(std::time_t t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm p = local_parts(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %4d", kDays[p.tm_wday % 7],
                  kMonths[p.tm_mon % 12], p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec,
                  p.tm_year + 1900);
    return buf;
}

} // namespace host
