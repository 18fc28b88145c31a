// The evaluator's inputs: the S-record file of qzconv (data records and the
// entry of the end record) and the externally defined symbols of qzlink's
// link map.
#include "tests/eval/eval.h"

#include <cstdio>

#include "host/host.h"

namespace qzeval {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string where(const std::string& path, long line) {
    return path + " line " + std::to_string(line);
}

// One S-record line into its bytes (count, address, data, check); false when
// it is not a well-formed record.
bool parse_srecord(const std::string& line, int& type, std::vector<std::uint8_t>& bytes) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
    type = line[1] - '0';
    if ((line.size() - 2) % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 2; i < line.size(); i += 2) {
        int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(std::uint8_t(hi * 16 + lo));
    }
    if (bytes.empty() || bytes[0] + 1u != bytes.size()) return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    return std::uint8_t(~sum) == bytes.back();
}

} // namespace

bool read_srecords(const std::string& path, Machine& m, bool& has_entry, std::uint32_t& entry, std::string& error) {
    std::FILE* fp = host::open_read(path, true);
    if (!fp) {
        error = path + ": cannot open";
        return false;
    }
    host::LineReader reader(fp);
    std::string line;
    long number = 0;
    std::vector<std::uint8_t> bytes;
    bool ok = true;
    while (ok && reader.next(line)) {
        ++number;
        if (line.empty()) continue;
        int type = 0;
        if (!parse_srecord(line, type, bytes)) {
            ok = false;
            break;
        }
        // Address bytes by record type; 0 where the type has no address.
        static const int kAddressBytes[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
        int a = kAddressBytes[type];
        if (a < 0 || int(bytes.size()) < 2 + a) {
            ok = false;
            break;
        }
        std::uint32_t address = 0;
        for (int i = 0; i < a; ++i) address = (address << 8) | bytes[1 + i];
        if (type >= 1 && type <= 3) {
            for (std::size_t i = 1 + a; i + 1 < bytes.size(); ++i)
                m.mem.load(std::uint32_t(address + (i - 1 - a)), bytes[i]);
        } else if (type >= 7) {
            if (int(bytes.size()) != 2 + a) { ok = false; break; }
            has_entry = true;
            entry = address;
        }
    }
    if (!ok) error = where(path, number) + ": malformed S-record";
    else if (reader.error()) { ok = false; error = path + ": read error"; }
    std::fclose(fp);
    return ok;
}

// The list of externally defined symbols: after its title, lines of a name,
// an address H'xxxxxxxx and a type; a name longer than the column stands on
// a line of its own, its address and type on the next. Page headings and the
// column heading are skipped; the next list's title ends it.
bool read_link_map(const std::string& path, Symbols& symbols, std::string& error) {
    std::FILE* fp = host::open_read(path, false);
    if (!fp) {
        error = path + ": cannot open";
        return false;
    }
    host::LineReader reader(fp);
    std::string line, pending;
    long number = 0;
    bool in_list = false, ok = true;
    while (ok && reader.next(line)) {
        ++number;
        if (line.find("***") != std::string::npos && line.find("LIST") != std::string::npos) {
            in_list = line.find("EXTERNALLY DEFINED SYMBOLS LIST") != std::string::npos;
            pending.clear();
            continue;
        }
        if (!in_list) continue;
        std::vector<std::string> words;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
            std::size_t s = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\f') ++i;
            if (i > s) words.push_back(line.substr(s, i - s));
        }
        if (words.empty()) continue;
        if (line.find("PAGE :") != std::string::npos || line.find("QZLINK") != std::string::npos) continue;
        if (words.size() == 4 && words[0] == "SYMBOL" && words[1] == "NAME") continue;
        auto address_of = [](const std::string& w, std::uint32_t& v) {
            if (w.size() != 10 || w[0] != 'H' || w[1] != '\'') return false;
            v = 0;
            for (std::size_t k = 2; k < w.size(); ++k) {
                int d = hex_digit(w[k]);
                if (d < 0) return false;
                v = (v << 4) | std::uint32_t(d);
            }
            return true;
        };
        std::uint32_t v = 0;
        if (words.size() == 3 && pending.empty() && address_of(words[1], v)) {
            symbols.by_name[words[0]] = v;
        } else if (words.size() == 2 && !pending.empty() && address_of(words[0], v)) {
            symbols.by_name[pending] = v;
            pending.clear();
        } else if (words.size() == 1 && pending.empty() && words[0].size() > 32) {
            pending = words[0];
        } else {
            ok = false;
        }
    }
    if (ok && !pending.empty()) ok = false;
    if (!ok) error = where(path, number) + ": malformed link map line";
    else if (reader.error()) { ok = false; error = path + ": read error"; }
    std::fclose(fp);
    return ok;
}

} // namespace qzeval
