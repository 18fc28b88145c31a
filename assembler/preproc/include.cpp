// The INCLUDE statement: operand checks, the file search (relative to the
// including file, then the include directories) and path normalisation.
#include "assembler/preproc/pp_state.h"
#include "host/host.h"

namespace qzpp {

namespace {

constexpr std::size_t kIncludeNest = 30;
// A file that includes itself (directly or through others) more than once
// per level multiplies its text with every level down to the nesting limit:
// two self-includes make about 2^30 files. Re-entering an open file is
// therefore counted over the whole pass, and past this many it is refused
// as nested too deeply. Recursion that ends by itself stays well below.
constexpr std::size_t kRecursiveIncludes = 256;
constexpr std::size_t kPathMax = 256;

bool absolute_name(const std::string& name) {
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

bool opens(const std::string& candidate, std::string& found) {
    if (candidate.empty()) return false;
    const std::string hit = host::find_file(candidate);
    if (hit.empty() || host::is_directory(hit)) return false;
    std::FILE* f = host::open_read(hit);
    if (!f) return false;
    std::fclose(f);
    found = hit;
    return true;
}

}  // namespace

std::string pp_include_dir_of(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\:");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

int pp_join_path(const std::string& name, const std::string& dir, std::string& out) {
    std::string t = dir + name;
    for (char& c : t)
        if (c == '\\') c = '/';
    out.clear();
    std::size_t i = 0;
    std::string prefix;
    if (!t.empty() && t[0] == '/') {
        prefix = "/";
        i = 1;
    }
    std::vector<std::string> parts;
    while (i < t.size()) {
        const std::size_t j = t.find('/', i);
        const bool slash = j != std::string::npos;
        const std::string comp = t.substr(i, slash ? j - i : std::string::npos);
        if (slash && comp == "..") {
            if (!parts.empty() && parts.back() != "../")
                parts.pop_back();
            else
                parts.push_back("../");
        } else if (slash && (comp == "." || comp.empty())) {
            // "./" and empty components are dropped
        } else {
            parts.push_back(slash ? comp + "/" : comp);
        }
        if (!slash) break;
        i = j + 1;
    }
    out = prefix;
    for (const std::string& p : parts) out += p;
    return out.size() >= kPathMax ? 1 : 0;
}

int pp_find_include(PpState& pp, const std::string& name, std::string& found) {
    const bool nested = !pp.includes.empty();
    const std::string inner = nested ? pp.includes.back().dir : std::string();
    std::string cand;
    if (nested && !absolute_name(name)) {
        if (pp_join_path(name, inner, cand)) return 2;
    } else if (pp_join_path(name, "", cand)) {
        return 2;
    }
    if (opens(cand, found)) return 0;
    for (const std::string& dir : pp.host.include_dirs) {
        std::string d = dir;
        if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
        if (pp_join_path(name, d, cand)) return 2;
        if (nested && !absolute_name(cand)) {
            std::string again;
            if (pp_join_path(cand, inner, again)) return 2;
            cand = again;
        }
        if (opens(cand, found)) return 0;
    }
    return 1;
}

int pp_include_depth(const PpState& pp) { return static_cast<int>(pp.includes.size()); }

void pp_include_pass2() {}

void pp_include(PpState& pp, const PpStatement& st) {
    if (pp.includes.size() >= kIncludeNest) {
        pp_report(pp, code(874));
        return;
    }
    const char* p = st.line.c_str() + st.operand_pos;
    std::string operand;
    bool in_str = false;
    while (*p && (in_str || (!is_blank(*p) && *p != ',' && *p != ';'))) {
        if (*p == '"') in_str = !in_str;
        operand += *p++;
    }
    if (operand.empty()) {
        pp_report(pp, code(850));
        return;
    }
    const char* q = skip_blanks(p);
    if (*q == ',' || (*q && *q != ';')) pp_report(pp, code(822));
    if (operand.size() < 2 || operand.front() != '"' || operand.back() != '"') {
        pp_report(pp, code(876));
        return;
    }
    const std::string name = operand.substr(1, operand.size() - 2);
    // Bytes of 128 or more are refused unless they form valid UTF-8 (the
    // host's file names).
    if (!host::valid_utf8(name)) {
        pp_report(pp, code(850));
        return;
    }
    std::string found;
    const int r = pp_find_include(pp, name, found);
    if (r == 1) {
        pp_report(pp, code(851));
        return;
    }
    if (r == 2) {
        pp_report(pp, code(850));
        return;
    }
    bool reentry = false;
    for (const IncludeLevel& level : pp.includes)
        if (level.path == found) reentry = true;
    if (reentry && pp.recursive_includes >= kRecursiveIncludes) {
        pp_report(pp, code(874));
        return;
    }
    if (!pp.host.open_include || !pp.host.open_include(found)) {
        pp_report(pp, code(851));
        return;
    }
    // The INCLUDE line is listed plainly.
    pp.stage = 0;
    pp.listing_class = 0;
    if (reentry) ++pp.recursive_includes;
    pp.includes.push_back(IncludeLevel{found, pp_include_dir_of(found), pp.cond_depth});
    frame_push(pp, 0, nullptr, nullptr);
}

}  // namespace qzpp
