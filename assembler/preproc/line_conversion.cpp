// Line conversion: parameters, preprocessor variables, serial numbers,
// literal text and string functions put into macro body lines and into the
// operands of preprocessor statements.
#include "assembler/preproc/pp_state.h"

namespace qzpp {

namespace {

constexpr std::size_t kLineMax = 255;  // the guard byte stands at index 255

// The caller asks this outside quotes, so a quoted comma or parenthesis does not end an operand.
bool is_terminator(int mode, char c, int depth) {
    switch (mode) {
    case 1:
        return c == ',';
    case 2:
        return c == ')';
    case 3:
        return c == ')' || c == ',';
    case 4:
        return c == ')' && depth == 0;
    default:
        return false;
    }
}

bool name_char(char c) {
    const int k = pp_char_class(static_cast<unsigned char>(c));
    return k == 0 || k == 1;
}

bool iteration_opening(const std::string& line) {
    // The operation is ".AWHILE" or ".AREPEAT" (any case): a line without
    // ".A" anywhere cannot open an iteration, and most lines have none.
    bool dot_a = false;
    for (std::size_t i = line.find('.'); i != std::string::npos && !dot_a; i = line.find('.', i + 1))
        dot_a = i + 1 < line.size() && (line[i + 1] == 'A' || line[i + 1] == 'a');
    if (!dot_a) return false;
    const PpStatement st = pp_split_statement(line);
    return !st.operation.empty() && st.operation[0] == '.' &&
           (st.name == "AWHILE" || st.name == "AREPEAT");
}

}  // namespace

// Appends to dst without clearing it and moves src along. On Conv::terminator src still points at
// the terminator, which the caller has to step over. After an error or overflow dst keeps what was
// converted up to that point.
Conv pp_convert(PpState& pp, const char*& src, std::string& dst, int mode, const ConvContext& cx) {
    bool in_str = false;
    int depth = 0;
    const PpCode overflow_code = code(cx.full ? 811 : 894);
    auto put = [&](char c) {
        // The limit is on the converted text, so a short line can still overflow once values are
        // put in.
        if (dst.size() >= kLineMax) return false;
        dst += c;
        return true;
    };
    auto put_text = [&](const std::string& t) {
        for (char c : t)
            if (!put(c)) return false;
        return true;
    };
    auto read_var = [&](std::string& value) {
        std::string name;
        if (!pp_read_name(src, name)) {
            pp_report(pp, code(814));
            return false;
        }
        const Variable* v = pp_find_variable(pp, name);
        if (!v) {
            pp_report(pp, code(814));
            return false;
        }
        // An apostrophe closes the name and is swallowed, so text can follow directly: with N
        // holding 12, "\&N'0" gives "120".
        if (*src == '\'') ++src;
        value = v->value;
        return true;
    };

    while (true) {
        const char c = *src;
        if (c == 0 || static_cast<unsigned char>(c) == 255) {
            // Mode 0 accepts a quote left open at the end of the line; in the other modes the
            // quote may have hidden the terminator, so it is an error.
            if (in_str && mode != 0) {
                pp_report(pp, code(838));
                return Conv::unclosed;
            }
            return Conv::end;
        }
        if (c == '\\' && cx.full) {
            const int e = pp_escape_class(static_cast<unsigned char>(src[1]));
            if (e == 1) {
                // "\;" begins a comment that does not reach the output. With nothing converted
                // before it the whole line is dropped, and pp_macro_next_line goes on to the next
                // body line.
                return dst.empty() ? Conv::drop : Conv::end;
            }
            if (e == 3) {
                ++src;
                std::string name;
                while (name_char(*src)) {
                    // Characters past the 32nd are read over but not kept, so a long name is
                    // consumed whole and compared by its first 32.
                    if (name.size() < 32) name += *src;
                    ++src;
                }
                const std::string* v = macro_param_value(pp, name);
                if (!v) {
                    pp_report(pp, code(813));
                    return Conv::error;
                }
                if (*src == '\'') ++src;
                // The value is copied, not scanned again: a backslash inside an argument is not
                // converted here.
                if (!put_text(*v)) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
            if (e == 5) {
                if (cx.excluded) {
                    // The reference stays in the line for a later pass of the iteration to
                    // resolve; the name after it is then copied as ordinary text.
                    if (!put('\\') || !put('&')) {
                        pp_report(pp, overflow_code);
                        return Conv::overflow;
                    }
                    src += 2;
                    continue;
                }
                src += 2;
                std::string value;
                if (!read_var(value)) return Conv::error;
                if (!put_text(value)) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
            if (e == 6) {
                src += 2;
                if (!put_text(macro_serial(pp))) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
            if (e == 7) {
                // Text between "\(" and the first ")" is taken literally: "\(\&A)" gives "\&A".
                // Parentheses do not nest here.
                const char* q = src + 2;
                std::string lit;
                while (*q && *q != ')') lit += *q++;
                if (*q != ')') {
                    pp_report(pp, code(877));
                    return Conv::error;
                }
                src = q + 1;
                if (!put_text(lit)) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
            // Other escapes keep their backslash, and the next turn of the loop looks at the
            // following character by itself.
            if (!put('\\')) {
                pp_report(pp, overflow_code);
                return Conv::overflow;
            }
            ++src;
            continue;
        }
        if (c == '\\' && !cx.full) {
            if (src[1] == '&' && !cx.excluded) {
                src += 2;
                std::string value;
                if (!read_var(value)) return Conv::error;
                if (!put_text(value)) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
            // Outside macro body lines the backslash and its follower are copied as a pair, so a
            // quote or terminator after a backslash is not acted on.
            if (!put('\\') || (src[1] && !put(src[1]))) {
                pp_report(pp, overflow_code);
                return Conv::overflow;
            }
            // A backslash at the very end advances by one, or src would pass the closing zero
            // byte.
            src += src[1] ? 2 : 1;
            continue;
        }
        // A run of ordinary characters of a macro body line goes over at
        // once: nothing in it ends the line, quotes or asks for a function.
        if (mode == 0 && c != '"' && c != '.' && c != '\\') {
            const char* q = src + 1;
            while (*q && static_cast<unsigned char>(*q) != 255 && *q != '"' && *q != '.' && *q != '\\') ++q;
            const auto n = static_cast<std::size_t>(q - src);
            // A run that does not fit falls through to the single-character path, which fills dst
            // up to 255 and then reports the overflow.
            if (dst.size() + n <= kLineMax) {
                dst.append(src, n);
                src = q;
                continue;
            }
        }
        // An ordinary character.
        if (c == '"') in_str = !in_str;
        // Tested before the depth is changed: in mode 4, "(A)+1)" goes to depth 1 and back to 0 at
        // the first ")", and the last ")" ends the text.
        if (!in_str && is_terminator(mode, c, depth)) return Conv::terminator;
        if (!in_str && mode == 4) {
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
        }
        if (c == '.' && !cx.excluded && cx.functions) {
            const char* q = src + 1;
            std::size_t name_size = 0;
            while (*q && *q != '(' && !is_blank(*q) && name_size <= 6) {
                ++q;
                ++name_size;
            }
            q = skip_blanks(q);
            // Only a name of at most six characters before "(" can be a
            // function: the name is looked at then (otherwise it stays empty).
            const std::string fname =
                *q == '(' && name_size <= 6 ? pp_upper(std::string(src + 1, name_size)) : std::string();
            if (fname == "LEN" || fname == "INSTR" || fname == "SUBSTR") {
                std::string result;
                // q stands at the "(" and is moved by the call; src takes it over after success,
                // so a failed call leaves src at the period.
                if (!pp_string_function(pp, fname, q, result, cx)) {
                    pp.function_failed = true;
                    return Conv::error;
                }
                src = q;
                if (!put_text(result)) {
                    pp_report(pp, overflow_code);
                    return Conv::overflow;
                }
                continue;
            }
        }
        if (!put(c)) {
            pp_report(pp, overflow_code);
            return Conv::overflow;
        }
        ++src;
    }
}

bool pp_convert_macro_line(PpState& pp, const std::string& body_line, std::string& out) {
    ConvContext cx;
    cx.full = true;
    // Variable references and string functions must survive in lines that an iteration will
    // evaluate later, so both are held back while a body is captured and on opening lines.
    cx.excluded = pp.capture == 6 || iteration_opening(body_line);
    cx.functions = true;
    out.clear();
    // Cleared first, since a flag left from an earlier line would make another kind of error look
    // like a failed function.
    pp.function_failed = false;
    const char* src = body_line.c_str();
    const Conv r = pp_convert(pp, src, out, 0, cx);
    if (r == Conv::drop) return false;
    // After a failed function the body line is delivered unconverted, cut to 255. Other errors
    // deliver the part converted before the error.
    if (r == Conv::error && pp.function_failed) out = body_line.substr(0, kLineMax);
    return true;
}

Conv pp_subst_line(PpState& pp, const std::string& src, std::string& dst, int mode) {
    ConvContext cx;
    cx.full = false;
    cx.excluded = false;
    // String functions are recognized while a macro is being expanded; elsewhere ".LEN(" stays
    // ordinary text.
    cx.functions = pp.macro_depth > 0;
    dst.clear();
    const char* p = src.c_str();
    return pp_convert(pp, p, dst, mode, cx);
}

}  // namespace qzpp
