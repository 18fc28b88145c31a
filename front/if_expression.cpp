// Conditional-directive expressions: an operator-precedence evaluator over
// one stack of values and operators, in signed 32-bit arithmetic that wraps.
#include "front/front.h"
#include "front/run.h"

namespace front {

namespace {

// Bounds two things separately: the entries on the stack, checked in push(), and the tokens read
// by run(). Passing either one gives message 2016.
constexpr int kMaxEntries = 512;

// One stack slot. Operators carry their code in op and leave value at 0, so op == 0 is the sole
// test for a value and no operator may use code 0.
struct Entry {
    std::int32_t value;
    int op;   // 0 for a value
};

// Binding strength, higher binds tighter. The codes are the tokens' mrec numbers, except that 3
// and 4 are unary plus and minus, which run() substitutes for 10 and 11. "?" and ":" share the
// lowest level, 4, so run() needs an extra rule to tell them apart.
int priority(int op) {
    if (op >= 3 && op <= 6) return 26;
    if (op >= 7 && op <= 9) return 22;
    if (op == 10 || op == 11) return 19;
    if (op == 12 || op == 13) return 17;
    if (op >= 14 && op <= 17) return 15;
    if (op == 18 || op == 19) return 11;
    if (op == 20) return 9;
    if (op == 21) return 8;
    if (op == 22) return 7;
    if (op == 23) return 6;
    if (op == 24) return 5;
    if (op == 25 || op == 26) return 4;
    return 0;   // "("
}

// State for one expression. run() alternates between wanting an operand and wanting an operator,
// pushes both kinds on the one stack, and calls reduce() whenever the waiting operator binds at
// least as tightly as the new one. A failure sets error, and run() checks that flag after each
// step that can set it, since the stack may then be half popped.
struct Evaluator {
    explicit Evaluator(FeRun& run) : fe(run) {}
    FeRun& fe;
    std::vector<Entry> stack;
    bool error = false;
    // Scan position in the directive's text. It is stale while an expansion runs; get() reloads it
    // from fe.src.scan when the expansion is exhausted.
    char* pos = nullptr;
    bool in_macro = false;

    // Reports only the first error of an expression; later calls just keep the flag set, so one
    // mistake does not produce a chain of messages.
    void msg(int number) {
        if (!error) report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, number, nullptr);
        error = true;
    }

    void push(std::int32_t v, int op) {
        if (static_cast<int>(stack.size()) >= kMaxEntries) {
            msg(2016);
            return;
        }
        stack.push_back({v, op});
    }

    // Next token of the line, macros expanded; skips white space.
    void get(Wd& w) {
        for (;;) {
            if (in_macro) {
                if (mx_expand(fe, true, w) == 0) {
                    if (w.sidc == 1) continue;
                    return;
                }
                in_macro = false;
                // The expansion may have read past the macro's name, for example over its
                // arguments, so scanning resumes where it left the shared pointer.
                pos = fe.src.scan;
            }
            pos = pp_scan_token(fe, pos, w, false, true, true);
            if (w.sidc == 1) continue;
            if (w.varc == 2) {
                // mx_expand() works from the shared scan pointer, so it must stand behind the
                // macro's name before the call.
                fe.src.scan = pos;
                if (mx_expand(fe, true, w) == 0) {
                    in_macro = true;
                    if (w.sidc == 1) continue;
                    return;
                }
                // The macro expanded to nothing: go on with the text behind the call.
                pos = fe.src.scan;
                continue;
            }
            return;
        }
    }

    // Next token without expanding macros (the operand of `defined`).
    void get_raw(Wd& w) {
        if (in_macro) {
            get(w);
            return;
        }
        for (;;) {
            pos = pp_scan_token(fe, pos, w, false, true, true);
            if (w.sidc == 1) continue;
            return;
        }
    }

    // r is the right operand and l the left; unary operators use r and ignore l. Arithmetic goes
    // through unsigned so that overflow wraps instead of being undefined: 2147483647 + 1 gives
    // -2147483648.
    std::int32_t apply(int op, std::int32_t r, std::int32_t l) {
        std::uint32_t ur = static_cast<std::uint32_t>(r), ul = static_cast<std::uint32_t>(l);
        switch (op) {
        case 3: return r;
        case 4: return static_cast<std::int32_t>(0u - ur);
        case 5: return r == 0 ? 1 : 0;
        case 6: return static_cast<std::int32_t>(~ur);
        case 7: return static_cast<std::int32_t>(ul * ur);
        case 8:
        case 9:
            if (r == 0) {
                // Reported directly and not through msg(), so error stays clear and evaluation
                // goes on with 0. Both sides of && and || are computed before they are combined,
                // so 0 && 1 / 0 reports this too.
                report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 2501, nullptr);
                return 0;
            }
            // The one quotient that does not fit in 32 bits; dividing would be undefined in C++.
            // The result wraps to INT32_MIN, with remainder 0.
            if (l == INT32_MIN && r == -1) return op == 8 ? INT32_MIN : 0;
            return op == 8 ? l / r : l % r;
        case 10: return static_cast<std::int32_t>(ul + ur);
        case 11: return static_cast<std::int32_t>(ul - ur);
        // Counts outside 0..31 are undefined in C++, so they are settled here: 1 << 33 gives 0, 8
        // >> 40 gives 0 and -8 >> 40 gives -1.
        case 12: return (r >= 0 && r <= 31) ? static_cast<std::int32_t>(ul << r) : 0;
        case 13:
            if (r >= 0 && r <= 31) return l >> r;
            return l < 0 ? -1 : 0;
        case 14: return l < r;
        case 15: return l > r;
        case 16: return l <= r;
        case 17: return l >= r;
        case 18: return l == r;
        case 19: return l != r;
        case 20: return static_cast<std::int32_t>(ul & ur);
        case 21: return static_cast<std::int32_t>(ul ^ ur);
        case 22: return static_cast<std::int32_t>(ul | ur);
        case 23: return (l != 0 && r != 0) ? 1 : 0;
        case 24: return (l != 0 || r != 0) ? 1 : 0;
        default:
            report_msg(fe, fe.dir.dir_file, fe.dir.dir_line, 4106, nullptr);
            fe_stop(5);
        }
    }

    std::int32_t pop_value() {
        if (stack.empty() || stack.back().op != 0) {
            msg(2001);
            return 0;
        }
        std::int32_t v = stack.back().value;
        stack.pop_back();
        return v;
    }

    int pop_op() {
        if (stack.empty() || stack.back().op == 0) {
            msg(2001);
            return 0;
        }
        int op = stack.back().op;
        stack.pop_back();
        return op;
    }

    // Pops one operator with its operands and pushes the result.
    void reduce() {
        std::int32_t right = pop_value();
        if (error) return;
        int op = pop_op();
        if (error) return;
        std::int32_t result;
        if (op == 26) {
            std::int32_t mid = pop_value();
            // For cond ? mid : right the stack holds cond, 25, mid, 26, right, so one reduction
            // takes all five entries. A ":" with no "?" under its middle value ends in 2001.
            int q = error ? 0 : pop_op();
            if (error || q != 25) {
                msg(2001);
                return;
            }
            std::int32_t cond = pop_value();
            if (error) return;
            result = cond != 0 ? mid : right;
        } else if (op == 25) {
            // A "?" reached before any ":" was stacked over it, as in 1 ? 2.
            msg(2001);
            return;
        } else if (op == 1) {
            stack.push_back({0, 1});
            stack.push_back({right, 0});
            return;
        } else if (op >= 3 && op <= 6) {
            result = apply(op, right, 0);
        } else {
            std::int32_t left = pop_value();
            if (error) return;
            result = apply(op, right, left);
        }
        push(result, 0);
    }

    // Nearest operator below any values on top, or 0 when there is none: with 2 + 3 stacked it
    // returns 10.
    int top_op() const {
        for (std::size_t i = stack.size(); i-- > 0;)
            if (stack[i].op != 0) return stack[i].op;
        return 0;
    }
    bool has_op() const {
        for (const Entry& e : stack)
            if (e.op != 0) return true;
        return false;
    }

    int run() {
        bool want_operand = true;
        int parens = 0;
        int count = 0;
        for (;;) {
            Wd w;
            get(w);
            bool end = w.sidc == 2 || w.sidc == 3 || w.endc;
            if (!end && ++count > kMaxEntries) msg(2016);
            if (error) break;
            if (want_operand) {
                if (end) {
                    msg(2001);
                    break;
                }
                if (w.conc == 2 || w.conc == 3) {
                    push(w.value, 0);
                    want_operand = false;
                } else if (w.mrec == 10 || w.mrec == 11) {
                    // Where an operand is due, + and - are signs: 3 - -2 stacks 3, 11, 4, 2 and
                    // reduces to 3 - (-2) = 5. Prefix operators are stacked without reducing, so
                    // the innermost is applied first.
                    push(0, w.mrec == 10 ? 3 : 4);
                } else if (w.mrec == 5 || w.mrec == 6) {
                    push(0, w.mrec);
                } else if (w.mrec == 1) {
                    push(0, 1);
                    ++parens;
                } else if (w.pcdc == 3) {
                    Wd n;
                    // The operand must be read unexpanded, since the question is whether the name
                    // is a macro and not what it stands for: a macro defined as 0 still yields 1.
                    get_raw(n);
                    bool paren = n.mrec == 1;
                    if (paren) get_raw(n);
                    std::int32_t v = 0;
                    if (n.varc == 2) v = 1;
                    else if (n.varc == 1) v = 0;
                    else {
                        msg(2001);
                        break;
                    }
                    if (paren) {
                        Wd c;
                        get_raw(c);
                        if (c.mrec != 2) {
                            msg(2003);
                            break;
                        }
                    }
                    push(v, 0);
                    want_operand = false;
                } else {
                    msg(2001);
                }
            } else {
                if (!end && w.mrec == 2) {
                    // Guarantees that a "(" is on the stack, so the reductions below have a place
                    // to stop.
                    if (parens == 0) {
                        msg(2001);
                        break;
                    }
                    while (!error && top_op() != 1) reduce();
                    if (error) break;
                    std::int32_t v = pop_value();
                    pop_op();   // the "("
                    push(v, 0);
                    --parens;
                } else if (end) {
                    // An unclosed "(" is rejected here, which keeps the final reductions from
                    // meeting one.
                    if (parens) {
                        msg(2001);
                        break;
                    }
                    while (!error && has_op()) reduce();
                    if (error) break;
                    std::int32_t v = pop_value();
                    if (error) break;
                    return v != 0 ? 1 : 0;
                } else if (w.mrec >= 7 && w.mrec <= 26) {
                    int op = w.mrec;
                    int p = priority(op);
                    for (;;) {
                        int t = top_op();
                        if (t == 0 || t == 1) break;
                        bool reduce_it;
                        // Equal priority reduces for binary operators, making them group to the
                        // left: 10 - 4 - 3 is 6 - 3. Conditionals group to the right, so 1 ? 2 : 0
                        // ? 3 : 4 keeps the first ":" waiting and gives 2. Only a ":" meeting a
                        // ":" reduces, which closes an inner conditional: in 1 ? 0 ? 3 : 4 : 5 the
                        // inner one becomes 4 before the last ":" is stacked.
                        if (op == 25 || op == 26) reduce_it = priority(t) > p || (op == 26 && t == 26);
                        else reduce_it = priority(t) >= p;
                        if (!reduce_it) break;
                        reduce();
                        if (error) break;
                    }
                    if (error) break;
                    push(0, op);
                    want_operand = true;
                } else {
                    msg(2001);
                }
            }
            if (error) break;
        }
        // Drop the rest of the line (finishing an active expansion).
        for (;;) {
            Wd w;
            get(w);
            if (w.sidc == 2 || w.sidc == 3 || w.endc) break;
        }
        // An expression that failed counts as false.
        return 0;
    }
};

} // namespace

// Evaluates the text at p and leaves the shared scan pointer where the evaluator stopped, so the
// caller continues from there. The result is 1 or 0, never the raw value.
int pp_if_eval(FeRun& fe, char* p) {
    Evaluator e{fe};
    e.pos = p;
    int r = e.run();
    fe.src.scan = e.pos;
    return r;
}

} // namespace front
