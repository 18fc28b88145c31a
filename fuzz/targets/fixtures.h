// Fixture files of the fuzz targets (fuzz/fixtures), copied into the
// working directory before a run.
#pragma once

#include "fuzz/support/fuzz_support.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qzfuzz {

inline void put_fixture(const std::string& name) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::ifstream in(fuzz_source_dir() + "/fixtures/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        it = cache.emplace(name, s.str()).first;
    }
    write_file(name, it->second);
}

} // namespace qzfuzz
