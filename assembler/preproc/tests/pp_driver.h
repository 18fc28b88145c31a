// A small pass-1 stand-in for the preprocessor tests: a stack of input
// frames over in-memory or real files, a tiny expression evaluator, and a
// record of every line handed on for assembly with its listing mark and of
// every message number reported.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/preproc/pp.h"
#include "assembler/preproc/pp_state.h"
#include "assembler/preproc/preproc.h"

namespace pptest {

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Evaluates decimal numbers, H'..., "ab" character constants, + - * / and
// parentheses. The name SECT stands for a section-relative value, ATTR for
// one with an attribute, BADSYM for a symbol error of the 665 kind.
class MiniEval {
public:
    qzpp::EvalKind operator()(const std::string& text, std::int64_t& v) {
        p_ = text.c_str();
        kind_ = qzpp::EvalKind::ok;
        v = sum();
        skip();
        if (*p_ != 0 && kind_ == qzpp::EvalKind::ok) kind_ = qzpp::EvalKind::error;
        return kind_;
    }

private:
    const char* p_ = nullptr;
    qzpp::EvalKind kind_ = qzpp::EvalKind::ok;
    void skip() {
        while (*p_ == ' ' || *p_ == '\t') ++p_;
    }
    std::int64_t sum() {
        std::int64_t v = product();
        while (true) {
            skip();
            if (*p_ == '+') {
                ++p_;
                v += product();
            } else if (*p_ == '-') {
                ++p_;
                v -= product();
            } else {
                return v;
            }
        }
    }
    std::int64_t product() {
        std::int64_t v = unary();
        while (true) {
            skip();
            if (*p_ == '*') {
                ++p_;
                v *= unary();
            } else if (*p_ == '/') {
                ++p_;
                const std::int64_t d = unary();
                v = d ? v / d : 0;
            } else {
                return v;
            }
        }
    }
    std::int64_t unary() {
        skip();
        if (*p_ == '-') {
            ++p_;
            return -unary();
        }
        if (*p_ == '(') {
            ++p_;
            const std::int64_t v = sum();
            skip();
            if (*p_ == ')') ++p_;
            else kind_ = qzpp::EvalKind::error;
            return v;
        }
        if (*p_ == '"') {
            std::int64_t v = 0;
            ++p_;
            while (*p_ && *p_ != '"') v = v * 256 + static_cast<unsigned char>(*p_++);
            if (*p_ == '"') ++p_;
            return v;
        }
        if ((*p_ == 'H' || *p_ == 'h') && p_[1] == '\'') {
            p_ += 2;
            std::int64_t v = 0;
            while (std::isxdigit(static_cast<unsigned char>(*p_))) {
                const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p_++)));
                v = v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
            }
            return v;
        }
        if (std::isdigit(static_cast<unsigned char>(*p_))) {
            std::int64_t v = 0;
            while (std::isdigit(static_cast<unsigned char>(*p_))) v = v * 10 + (*p_++ - '0');
            return v;
        }
        std::string name;
        while (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '$') name += *p_++;
        if (name == "SECT") kind_ = qzpp::EvalKind::section;
        else if (name == "ATTR") kind_ = qzpp::EvalKind::attribute;
        else if (name == "BADSYM") kind_ = qzpp::EvalKind::bad_symbol;
        else kind_ = qzpp::EvalKind::error;
        return 0;
    }
};

struct Driver {
    struct DFrame {
        int kind = 0;
        std::vector<std::string> lines;
        std::size_t pos = 0;
    };
    std::vector<DFrame> frames;
    std::vector<std::string> out;     // lines handed on for assembly
    std::vector<char> marks;          // listing mark of each of them
    std::vector<int> messages;        // public numbers in order
    std::vector<std::string> labels;  // labels defined by the preprocessor
    std::vector<std::string> include_dirs;
    std::vector<int> classes;         // listing class of every line offered
    std::vector<std::string> definitions;  // generated label definitions taken as they are
    int cpu = 5;
    bool ended = false;
    MiniEval eval;
    // The preprocessor's record of the run in hand.
    std::unique_ptr<qzpp::PpState> pp = std::make_unique<qzpp::PpState>();

    qzpp::PpHost host() {
        qzpp::PpHost h;
        h.report = [this](qzpp::PubMsg m) { messages.push_back(static_cast<int>(m)); };
        h.evaluate = [this](const std::string& t, std::int64_t& v) { return eval(t, v); };
        h.define_label = [this](const std::string& n) { labels.push_back(n); };
        h.is_reserved = [](std::string_view n) {
            static const char* const words[] = {"MOV", "CMP", "ADD", "SUB", "BRA", "NOP", "RTS",
                                                "DATA", "SDATA", "EQU", "END", "SECTION"};
            for (const char* w : words)
                if (n == w) return true;
            return false;
        };
        h.push_frame = [this](int k) {
            DFrame f;
            f.kind = k;
            frames.push_back(f);
        };
        h.pop_frame = [this]() { frames.pop_back(); };
        h.read_line = [this](std::string& l) { return next_line(l); };
        h.open_include = [this](const std::string& path) {
            std::ifstream in(path);
            if (!in) return false;
            std::stringstream ss;
            ss << in.rdbuf();
            DFrame f;
            f.kind = 0;
            f.lines = split_lines(ss.str());
            frames.push_back(f);
            return true;
        };
        h.cpu = cpu;
        h.include_dirs = include_dirs;
        return h;
    }

    // 0 a line, 1 the supplied end line, -1 nothing.
    int next_line(std::string& l) {
        while (true) {
            if (frames.empty()) {
                l = " .END ;";
                return 1;
            }
            DFrame& f = frames.back();
            if (f.kind == 0) {
                if (f.pos < f.lines.size()) {
                    l = f.lines[f.pos++];
                    return 0;
                }
                if (frames.size() == 1) {
                    l = " .END ;";
                    return 1;
                }
                qzpp::pp_include_ended(*pp);
                frames.pop_back();
                continue;
            }
            int r;
            if (f.kind == 1) r = qzpp::pp_macro_next_line(*pp, l);
            else if (f.kind == 2) {
                std::string_view v;
                r = qzpp::pp_struct_next_line(*pp, v);
                if (r == 0) l.assign(v);
            }
            else r = qzpp::pp_iteration_next_line(*pp, l);
            if (r == 0) return 0;
        }
    }

    // Starts a run: a new record with the services installed.
    void start() {
        pp = std::make_unique<qzpp::PpState>();
        qzpp::pp_init(*pp, host());
    }

    // Assembles `source` as the main file, in a run of its own unless
    // `init` is false (then in the record as the test left it).
    void run(const std::string& source, bool init = true) {
        if (init) start();
        frames.clear();
        DFrame f;
        f.lines = split_lines(source);
        frames.push_back(f);
        for (int guard = 0; guard < 2000000; ++guard) {
            // Messages of 900 and above are fatal: the run stops there.
            if (!messages.empty() && messages.back() >= 900) {
                ended = true;
                return;
            }
            std::string l;
            const int r = next_line(l);
            const char mark = qzpp::pp_line_mark(*pp);
            const bool is_end = r != 0 || qzpp::pp_split_statement(l).name == "END";
            // As the assembler does: a generated label definition is taken
            // without the statement split.
            const bool definition = r == 0 && qzpp::pp_struct_label_definition(*pp, l.c_str());
            if (definition) definitions.push_back(l);
            const bool consumed = !definition && qzpp::pp_process_line(*pp, l.c_str()) && !is_end;
            classes.push_back(qzpp::pp_line_mark_input(*pp).listing_class);
            if (consumed) continue;
            if (is_end) {
                qzpp::pp_end_checks(*pp);
                ended = true;
                return;
            }
            out.push_back(l);
            marks.push_back(mark);
        }
    }

    bool has(int number) const {
        for (int m : messages)
            if (m == number) return true;
        return false;
    }
    int count(int number) const {
        int n = 0;
        for (int m : messages)
            if (m == number) ++n;
        return n;
    }
};

// Runs `source` and returns the lines handed on.
inline std::vector<std::string> expand(const std::string& source, std::vector<int>* messages = nullptr) {
    Driver d;
    d.run(source);
    if (messages) *messages = d.messages;
    return d.out;
}

}  // namespace pptest
