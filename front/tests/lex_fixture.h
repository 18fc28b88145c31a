// In-process helper for the reader, lexer and preprocessor tests: runs the
// token stream of a source text and collects the messages.
#pragma once

#include "front/front.h"
#include "front/run.h"
#include "tests/harness/harness.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace lexfix {

struct Msg {
    std::string file;
    std::uint32_t line;
    int number;
    std::string arg;
};

struct Stopped {
    int status;
};

inline std::vector<Msg>& messages() {
    static std::vector<Msg> m;
    return m;
}

inline void sink(const char* file, std::uint32_t line, int number, const char* arg) {
    messages().push_back({file ? file : "", line, number, arg ? arg : ""});
}

inline void stop(int status) { throw Stopped{status}; }

struct Result {
    std::vector<front::Wd> tokens;   // without the end token
    std::vector<std::string> files;  // each token's file name, as messages give it
    std::vector<Msg> msgs;
    int stopped = -1;                // C_STOP status, or -1
    int open_conditionals = 0;       // conditionals still open at the end
    bool has(int number) const {
        for (const Msg& m : msgs)
            if (m.number == number) return true;
        return false;
    }
    std::string texts() const {
        std::string s;
        for (const front::Wd& w : tokens) {
            if (!s.empty()) s += " ";
            if (w.conc == 4) s += "\"" + std::string(w.text.c_str()) + "\"";
            else s += w.text;
        }
        return s;
    }
};

// Lexes `text` as t.c in a fresh directory (the current directory while it
// runs); `extra` files are written beside it first.
inline Result lex(const std::string& text, front::Options opt = front::Options{},
                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    qztest::TempDir dir;
    for (const auto& f : extra) {
        std::string name = f.first;
        auto slash = name.rfind('/');
        if (slash != std::string::npos) dir.mkdir(name.substr(0, slash));
        dir.write(name, f.second);
    }
    dir.write("t.c", text);
    char old[4096];
    if (!getcwd(old, sizeof old)) old[0] = 0;
    if (chdir(dir.path().c_str()) != 0) return {};
    Result res;
    messages().clear();
    // The run's record, as fe_main makes it.
    auto run = std::make_unique<front::FeRun>();
    front::FeRun& fe = *run;
    fe.opt = opt;
    front::set_message_sink(sink);
    front::set_stop_hook(stop);
    try {
        front::src_reset(fe);
        front::sy_init(fe);
        front::lx_init(fe);
        front::pp_reset(fe);
        front::pp_predefine(fe);
        int r = front::src_open_main(fe, "t.c");
        if (r == 2) front::pp_directive(fe);
        for (int i = 0; i < 100000; ++i) {
            front::next_token(fe);
            if (fe.lx.cur.endc) break;
            res.tokens.push_back(fe.lx.cur);
            const char* name = front::src_file_name(fe, fe.lx.cur.file);
            res.files.push_back(name ? name : "");
        }
    } catch (const Stopped& s) {
        res.stopped = s.status;
    }
    res.open_conditionals = front::pp_open_conditionals(fe);
    front::src_reset(fe);
    res.msgs = messages();
    if (chdir(old) != 0) {
    }
    return res;
}

} // namespace lexfix
