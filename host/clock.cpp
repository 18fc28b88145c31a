// Local time, and the moment every stamp the programs write shows:
// SOURCE_DATE_EPOCH in UTC when that is set, so that a build gives the same
// files in any time zone.
#include "host.h"

#include <cstdlib>

namespace host {

namespace {

// The seconds in SOURCE_DATE_EPOCH, when it holds a number.
bool fixed_epoch(std::time_t& t) {
    std::string fixed = env("SOURCE_DATE_EPOCH");
    if (fixed.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(fixed.c_str(), &end, 10);
    if (!end || *end != '\0') return false;
    t = static_cast<std::time_t>(v);
    return true;
}

} // namespace

std::time_t now() {
    std::time_t t;
    if (fixed_epoch(t)) return t;
    return std::time(nullptr);
}

std::tm local_parts(std::time_t t) {
    std::tm parts{};
    ::localtime_r(&t, &parts);
    return parts;
}

std::tm stamp_parts() {
    std::time_t t;
    std::tm parts{};
    if (fixed_epoch(t)) {
        ::gmtime_r(&t, &parts);
        return parts;
    }
    t = std::time(nullptr);
    ::localtime_r(&t, &parts);
    return parts;
}

std::string time_text(const std::tm& p) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %4d", kDays[p.tm_wday % 7],
                  kMonths[p.tm_mon % 12], p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec,
                  p.tm_year + 1900);
    return buf;
}

std::string time_text(std::time_t t) {
    return time_text(local_parts(t));
}

} // namespace host
