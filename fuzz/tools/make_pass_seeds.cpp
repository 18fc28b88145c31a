// Makes seeds of the qzpeep and qzemit fuzz targets from C programs: each
// program is compiled by the built passes under the control file of one
// row of fuzz/targets/pass_inputs.h (the n-th program takes row n modulo
// the row count), and the files the pass under test reads are bundled in
// the targets' input form.
//
//   make_pass_seeds BIN_DIR OUT_DIR INCLUDE_DIR PROGRAM.c...
//
// writes OUT_DIR/qzpeep_ilg/<program>_<row> and OUT_DIR/qzemit_pcode/
// <program>_<row>. INCLUDE_DIR is searched for the programs' headers
// (besides each program's own folder). A program that does not compile
// under its row is left out, with a line saying so.
#include "fuzz/targets/pass_inputs.h"
#include "host/host.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// Runs the passes of one row in the current directory; true when each
// ended without an error (exit code 1, or 3 and 5 with a warning).
bool run_passes(const std::string& bin, const std::vector<std::string>& passes) {
    for (const std::string& pass : passes) {
        host::SpawnResult r = host::spawn_wait({bin + "/" + pass, "-v", "BS1.0E", "q.ilc"});
        if (r.kind != host::SpawnResult::exited || (r.code != 1 && r.code != 3 && r.code != 5)) {
            std::fprintf(stderr, "%s ended with %d\n", pass.c_str(), r.code);
            return false;
        }
    }
    return true;
}

// One seed: the row's passes up to the one under test, then the bundle.
bool make_seed(const std::string& bin, const fs::path& program, const fs::path& include, std::size_t row_index,
               qzfuzz::PassKind kind, const fs::path& out) {
    const qzfuzz::PassRow& row = qzfuzz::pass_rows[row_index];
    fs::path work = fs::temp_directory_path() / ("qzseed." + std::to_string(host::process_id()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path back = fs::current_path();
    fs::current_path(work);
    bool ok = write_all("q.c", read_all(program));
    cm_extra extra;
    cm_cominf c;
    cm_control_text text;
    qzfuzz::pass_control(row, kind, extra, c, text);
    text.includes = {fs::absolute(program).parent_path().string(), fs::absolute(include).string()};
    ok = ok && cm_write_control_file("q.ilc", extra, c, text) == 0;
    std::vector<std::string> passes = {"qzfront", "qzopt", "qzgen"};
    if (kind == qzfuzz::PassKind::emit && c.OPT == 1) passes.push_back("qzpeep");
    ok = ok && run_passes(bin, passes);
    std::string seed;
    if (ok) {
        seed.push_back(static_cast<char>(row_index));
        qzfuzz::put_pass_file(seed, read_all(qzfuzz::pass_input_name(row, kind)));
        for (const std::string& ext : qzfuzz::pass_extra_files(row, kind)) qzfuzz::put_pass_file(seed, read_all("q" + ext));
    }
    fs::current_path(back);
    fs::remove_all(work);
    return ok && write_all(out, seed);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_pass_seeds BIN_DIR OUT_DIR INCLUDE_DIR PROGRAM.c...\n");
        return 2;
    }
    std::string bin = fs::absolute(argv[1]).string();
    fs::path out = fs::absolute(argv[2]);
    fs::path include = fs::absolute(argv[3]);
    int failed = 0;
    for (int i = 4; i < argc; ++i) {
        fs::path program = fs::absolute(argv[i]);
        std::size_t row = static_cast<std::size_t>(i - 4) % qzfuzz::pass_row_count;
        std::string name = program.stem().string() + "_" + std::to_string(row);
        for (auto [kind, folder] : {std::pair{qzfuzz::PassKind::peep, "qzpeep_ilg"},
                                    std::pair{qzfuzz::PassKind::emit, "qzemit_pcode"}}) {
            fs::create_directories(out / folder);
            if (!make_seed(bin, program, include, row, kind, out / folder / name)) {
                std::printf("left out: %s for %s\n", name.c_str(), folder);
                ++failed;
            }
        }
    }
    return failed == 0 ? 0 : 1;
}
