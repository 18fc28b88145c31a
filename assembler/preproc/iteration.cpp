// Iteration: counted (.AREPEAT) and conditional (.AWHILE) repetition of a
// captured body, the iteration limit, and the expansion through kind-3
// input frames.
#include <cstring>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

// The operand up to a ";" outside quotes, through variable substitution;
// a "," outside quotes cuts the rest (822); a leading "," is 816.
bool number_operand(PpState& pp, const PpStatement& st, std::int32_t& value) {
    value = 0;
    std::string conv;
    // Mode 0 knows no terminator, so the conversion runs to the end of the text and commas are
    // left to the checks below.
    const Conv c = pp_subst_line(pp, operand_text(st), conv, 0);
    if (c != Conv::end && c != Conv::terminator) return false;
    // Tested before the loop, which would otherwise cut the operand to an empty text and report
    // 822 in place of 816.
    if (!conv.empty() && conv[0] == ',') {
        pp_report(pp, code(816));
        return false;
    }
    bool in_str = false;
    for (std::size_t i = 0; i < conv.size(); ++i) {
        if (conv[i] == '"') in_str = !in_str;
        if (conv[i] == ',' && !in_str) {
            // The part before the comma still counts: "4,5" reports 822 and goes on as 4.
            conv.resize(i);
            pp_report(pp, code(822));
            break;
        }
    }
    const int r = pp_eval_number(pp, conv, value);
    if (r == 1) pp_report(pp, code(860));
    if (r == 4) pp_report(pp, code(900));
    return r == 0;
}

// Evaluates the condition of a conditional iteration: 0 true, 1 false,
// -1 error. A true result past the limit is false with `limit_exceeded`.
int while_condition(PpState& pp, Iteration& it) {
    const int r = pp_eval_condition(pp, it.cond);
    // Counted on each evaluation, the first one in pp_while included. With a limit of 3, the
    // fourth true result gives evals 4 > 3 and comes back as false, so the body runs three times
    // at most.
    ++it.evals;
    if (r == 0 && it.evals > it.limit) {
        it.limit_exceeded = true;
        return 1;
    }
    return r;
}

// The body keyword of a line: its first word after leading blanks (a word
// in column 1 or ending in ":" is a label and the line is ordinary).
// Returns 0 none, 1 .END, 2 .AWHILE, 3 .AENDW, 4 .AREPEAT, 5 .AENDR.
int body_keyword(PpState& pp, std::string& line, const char*& after) {
    const char* base = line.c_str();
    if (*base == 0 || !is_blank(*base)) return 0;
    const char* s = skip_blanks(base);
    const char* e = s;
    while (*e && !is_blank(*e) && *e != ';' && static_cast<unsigned char>(*e) != 255) ++e;
    if (e > s && e[-1] == ':') return 0;
    const std::string w = pp_upper(std::string(s, e));
    static const char* const words[] = {".END", ".AWHILE", ".AENDW", ".AREPEAT", ".AENDR"};
    for (int i = 0; i < 5; ++i) {
        const std::size_t n = std::strlen(words[i]);
        if (w.compare(0, n, words[i]) != 0) continue;
        // A longer word passes when a period follows the keyword: ".AENDW.W" matches, while
        // ".ENDM" is not taken for ".END".
        if (w.size() != n && w[n] != '.') continue;
        if (w.size() > n) {
            pp_report_public(pp, pub(807));
            const std::size_t from = static_cast<std::size_t>(s - base) + n;
            const std::size_t to = static_cast<std::size_t>(e - base);
            // Blanks replace the suffix without changing the length, so the offsets from base
            // still hold for `after`, and the line is stored without its suffix.
            for (std::size_t k = from; k < to; ++k) line[k] = ' ';
        }
        after = line.c_str() + (e - base);
        if ((i == 2 || i == 4) && !rest_is_empty(after)) pp_report(pp, code(822));
        return i + 1;
    }
    return 0;
}

// Captures an iteration body (kind 0 .AWHILE, 1 .AREPEAT); true on success.
bool capture_body(PpState& pp, Iteration& it) {
    const int saved_capture = pp.capture;
    // Capture 6 makes pp_iteration_next_line and pp_convert_macro_line leave variable references
    // as they stand, so that each pass over the body can put in the value of that moment.
    pp.capture = 6;
    // The opening statement is already read, so `same` starts at 1. A nested iteration of the same
    // kind takes it to 2, its closing line back to 1, and the next closing line to 0, which ends
    // the capture.
    int same = 1, other = 0;
    const int open_same = it.kind == 0 ? 2 : 4, close_same = it.kind == 0 ? 3 : 5;
    const int open_other = it.kind == 0 ? 4 : 2, close_other = it.kind == 0 ? 5 : 3;
    std::string line;
    bool ok = false;
    while (true) {
        const int r = pp.host.read_line ? pp.host.read_line(line) : -1;
        if (r != 0) {
            pp_report(pp, code(890));
            break;
        }
        const char* after = nullptr;
        const int k = body_keyword(pp, line, after);
        if (k == 1) {
            pp_report(pp, code(890));
            break;
        }
        if (k == close_other && other == 0) {
            // The closing line of an enclosing iteration of the other kind.
            const bool active = it.kind == 0 ? pp.repeat_depth > 0 : pp.while_depth > 0;
            if (active) {
                pp_report(pp, code(891));
                // Goes back to the start of the line delivered last, so the enclosing iteration
                // gets its closing line again; with abort set, pp_iteration_end then ends that
                // iteration instead of repeating it.
                if (pp.cur_iter && top_kind(pp) == 3) pp.cur_iter->pos = pp.cur_iter->line_start;
                pp.abort = true;
                break;
            }
            it.body.add_line(line);
            continue;
        }
        // The closing line is stored too: reading it back during expansion is what leads to
        // pp_iteration_end and so to the next pass.
        it.body.add_line(line);
        if (k == open_same) ++same;
        if (k == close_same && --same == 0) {
            ok = true;
            break;
        }
        if (k == open_other) ++other;
        if (k == close_other) --other;
    }
    pp.capture = saved_capture;
    return ok;
}

void start_iteration(PpState& pp, std::unique_ptr<Iteration> it, const PpStatement& st) {
    // The label is defined once, before the first pass, and not again on later ones.
    if (st.has_label && pp.host.define_label) pp.host.define_label(st.label);
    it->pos = 0;
    // pp_iteration_next_line and pp_macro_exit compare against this depth to drop the conditionals
    // opened inside the iteration and keep the outer ones.
    it->cond_depth = pp.cond_depth;
    if (it->kind == 1)
        ++pp.repeat_depth;
    else
        ++pp.while_depth;
    pp.listing_class = 0;
    frame_push(pp, 3, nullptr, std::move(it));
}

}  // namespace

void pp_repeat(PpState& pp, const PpStatement& st) {
    std::int32_t count = 0;
    const bool good = number_operand(pp, st, count);
    auto it = std::make_unique<Iteration>();
    it->kind = 1;
    // Done even after a bad operand or a count below 1: the body lines must be taken from the
    // input, or they would be read as ordinary lines.
    const bool captured = capture_body(pp, *it);
    if (!good || !captured || count < 1) {
        pp.stage = 0;
        return;
    }
    it->remaining = count;
    start_iteration(pp, std::move(it), st);
}

void pp_while(PpState& pp, const PpStatement& st) {
    const std::string text = operand_text(st);
    if (text.empty()) {
        pp_report(pp, code(816));
        return;
    }
    auto it = std::make_unique<Iteration>();
    it->kind = 0;
    it->cond = text;
    it->limit = pp.limit;
    const int r = while_condition(pp, *it);
    if (r < 0) {
        pp.stage = 0;
        return;
    }
    // A condition that is false from the start still needs the capture, which here serves to skip
    // the body.
    const bool captured = capture_body(pp, *it);
    if (r == 0 && captured) {
        start_iteration(pp, std::move(it), st);
        return;
    }
    if (it->limit_exceeded) pp_report_public(pp, pub(854));
}

void pp_limit(PpState& pp, const PpStatement& st) {
    std::int32_t value = 0;
    if (!number_operand(pp, st, value)) {
        pp.stage = 0;
        return;
    }
    // pp_while copies the limit into its iteration, so a change made inside a running .AWHILE does
    // not affect that one.
    pp.limit = static_cast<std::uint32_t>(value);
}

int pp_iteration_next_line(PpState& pp, std::string& out) {
    Iteration* it = pp.cur_iter;
    if (!it || top_kind(pp) != 3) return -1;
    // Kept for capture_body, which may have to deliver this same line a second time.
    it->line_start = it->pos;
    std::string raw;
    if (!it->body.read_line(it->pos, raw, pp.host.sjis)) {
        if (pp.assemble != 1) {
            pp_report(pp, code(892));
            // Pops conditionals from the innermost outwards and stops as soon as lines are
            // assembled again or the depth at the iteration's start is reached.
            while (pp.cond_depth > it->cond_depth && pp.assemble != 1 && !pp.cond_stack.empty()) {
                pp.cond_stack.pop_back();
                --pp.cond_depth;
                if (pp.cond_stack.empty()) {
                    pp.cond_state = 0;
                    pp.assemble = 1;
                } else {
                    pp.cond_state = pp.cond_stack.back().state;
                    pp.assemble = pp.cond_stack.back().assemble;
                }
            }
            if (pp.assemble == 1) {
                // The made-up closing line goes through pp_iteration_end like a real one; abort
                // makes it finish there without another count or condition.
                pp.abort = true;
                out = it->kind == 1 ? " .AENDR" : " .AENDW";
                return 0;
            }
            // Still skipping because of a conditional opened before the
            // iteration: a delivered end line would be skipped too and the
            // body would end again and again. The iteration ends here.
            pp.abort = false;
            if (it->kind == 1) {
                if (pp.repeat_depth > 0) --pp.repeat_depth;
            } else if (pp.while_depth > 0) {
                --pp.while_depth;
            }
            frame_pop(pp);
            return -1;
        }
        pp_report_public(pp, pub(940));
        if (it->kind == 1) {
            if (pp.repeat_depth > 0) --pp.repeat_depth;
        } else if (pp.while_depth > 0) {
            --pp.while_depth;
        }
        frame_pop(pp);
        return -1;
    }
    const PpStatement st = pp_split_statement(raw);
    const bool opening = !st.operation.empty() && st.operation[0] == '.' &&
                         (st.name == "AWHILE" || st.name == "AREPEAT");
    // Opening lines and lines being captured pass unconverted. Substituting in the operand of
    // .AWHILE here would fix the values of this moment in a condition that is evaluated anew for
    // each pass.
    if (in_macro(pp) && !opening && pp.capture != 6) {
        const Conv c = pp_subst_line(pp, raw, out, 0);
        (void)c;
    } else {
        out = raw;
    }
    return 0;
}

void pp_iteration_end(PpState& pp, int kind, const PpStatement& st) {
    (void)st;
    if (top_kind(pp) == 3 && pp.capture == 0 && pp.cur_iter) {
        Iteration* it = pp.cur_iter;
        if (it->kind != kind) {
            pp_report(pp, code(821));
            return;
        }
        bool finish = false;
        if (pp.abort) {
            pp.abort = false;
            finish = true;
        } else if (kind == 1) {
            // A count of 3 goes to 2 and 1, each starting another pass, and to 0 after the third
            // pass, which ends the iteration.
            finish = --it->remaining < 1;
        } else {
            const int r = while_condition(pp, *it);
            finish = r != 0;
            if (it->limit_exceeded) pp_report_public(pp, pub(854));
        }
        if (!finish) {
            // The frame and the captured body stay; the next line read is the first body line
            // again.
            it->pos = 0;
            return;
        }
        if (kind == 1) {
            if (pp.repeat_depth > 0) --pp.repeat_depth;
        } else if (pp.while_depth > 0) {
            --pp.while_depth;
        }
        pp.stage = 0;
        frame_pop(pp);
        return;
    }
    pp_report(pp, code(821));
}

}  // namespace qzpp
