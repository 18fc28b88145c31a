// Preprocessor variables: the numeric and string assignment statements,
// command-line variables, and the evaluation of numeric operands.
#include <cctype>

#include "assembler/preproc/pp_state.h"

namespace qzpp {

// Keeps the preprocessor's variables in pp.vars and gives them values from assignment statements
// and the command line. Every value is held as text, numbers in signed decimal, so substitution
// can insert it unchanged. A numeric assignment substitutes its operand, has pp_eval_number pass
// it to the host's evaluator and stores the result; a string assignment stores the substituted
// contents. Values from the command line are marked prot, and assignment statements still check
// their operands but leave such values alone.
Variable* pp_find_variable(PpState& pp, const std::string& name) {
    for (Variable& v : pp.vars)
        if (pp_same_name(v.name, name)) return &v;
    return nullptr;
}

const std::string* pp_variable_value(PpState& pp, const std::string& name) {
    const Variable* v = pp_find_variable(pp, name);
    // Null means there is no such variable; an existing one may well have an empty value.
    return v ? &v->value : nullptr;
}

namespace {

Variable* variable_for_label(PpState& pp, const PpStatement& st) {
    // Callers report the null as a missing label.
    if (!st.has_label || st.label == "$") return nullptr;
    Variable* v = pp_find_variable(pp, st.label);
    if (v) return v;
    // The variable exists from here on, even if its operand then proves faulty.
    pp.vars.push_back(Variable{st.label.substr(0, 32), "", false});
    return &pp.vars.back();
}

// Takes the name as it is; pp_option_variables checks it with valid_name first.
Variable& make_variable(PpState& pp, const std::string& name) {
    Variable* v = pp_find_variable(pp, name);
    if (v) return *v;
    pp.vars.push_back(Variable{name.substr(0, 32), "", false});
    return pp.vars.back();
}

bool valid_name(const std::string& n) {
    // A lone "$" is refused, as it is for a label in variable_for_label.
    if (n.empty() || n.size() > 32 || n == "$") return false;
    // Plain ranges instead of isalpha, whose answer depends on the locale.
    const auto ascii_alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!(ascii_alpha(n[0]) || n[0] == '$' || n[0] == '_')) return false;
    for (char c : n)
        if (!(ascii_alpha(c) || (c >= '0' && c <= '9') || c == '$' || c == '_')) return false;
    return true;
}

// An integer constant of the command line: optional B' Q' D' H' prefix,
// digits of that radix, at most 32 bits.
bool option_integer(const std::string& text, std::int64_t& out) {
    // Prefix and hexadecimal digits may thus be in either case.
    std::string t = pp_upper(text);
    unsigned radix = 10;
    if (t.size() >= 2 && t[1] == '\'') {
        switch (t[0]) {
        case 'B': radix = 2; break;
        case 'Q': radix = 8; break;
        case 'D': radix = 10; break;
        case 'H': radix = 16; break;
        default: return false;
        }
        t = t.substr(2);
    }
    // Also catches a prefix without digits, such as H'.
    if (t.empty()) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Refuses digits the radix does not have, such as 8 after Q' or A without a prefix.
        if (d >= radix) return false;
        v = v * radix + d;
        // Checked after every digit: v stays below 2^32, so the next multiplication cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return false;
    }
    // Keeps the bit pattern and reads it as signed: 4294967295 becomes -1.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

}  // namespace

void pp_set_command_variable(PpState& pp, const std::string& name, const std::string& value) {
    Variable& v = make_variable(pp, name);
    // Replaces an earlier value, protected or not, so of N=1,N=2 the second counts.
    v.value = value;
    v.prot = true;
}

// Reads a list of name=value pairs and returns 0, or 1 at the first pair it refuses. Pairs are
// stored as they are read, so those before the refused one remain set.
int pp_option_variables(PpState& pp, int code_number, const std::string& text) {
    std::size_t i = 0;
    if (text.empty()) return 1;
    while (i <= text.size()) {
        const std::size_t eq = text.find('=', i);
        // Also refuses a trailing comma: after "N=5," the loop runs once more on the empty rest
        // and finds no "=".
        if (eq == std::string::npos) return 1;
        const std::string name = text.substr(i, eq - i);
        // The value runs to the next comma, so it can hold an "=" but no comma.
        std::size_t end = text.find(',', eq + 1);
        if (end == std::string::npos) end = text.size();
        const std::string value = text.substr(eq + 1, end - eq - 1);
        if (!valid_name(name)) return 1;
        // Code 27 takes integers; any other code takes the text as it stands, 1 to 255 characters.
        if (code_number == 27) {
            std::int64_t v;
            if (!option_integer(value, v)) return 1;
            pp_set_command_variable(pp, name, std::to_string(v));
        } else {
            if (value.empty() || value.size() > 255) return 1;
            pp_set_command_variable(pp, name, value);
        }
        if (end == text.size()) break;
        i = end + 1;
    }
    return 0;
}

// Returns 0 with the value, 1 for an attribute, 2 for an error, 3 for an empty operand and 4 for a
// bad symbol. The value is 0 unless the result is 0. Results 1 and 4 are not reported here, so the
// caller has to do it.
int pp_eval_number(PpState& pp, const std::string& text, std::int32_t& value) {
    value = 0;
    const std::string t = trim(text);
    if (t.empty()) {
        pp_report_public(pp, pub(102));
        return 3;
    }
    PpHost& h = pp.host;
    if (!h.evaluate) return 2;
    std::int64_t v = 0;
    switch (h.evaluate(t, v)) {
    case EvalKind::ok:
        // Takes the signed and the unsigned 32-bit range together, -2147483648 to 4294967295.
        // 65536*65536 is 4294967296 and falls just outside.
        if (v < INT32_MIN || v > static_cast<std::int64_t>(UINT32_MAX)) {
            pp_report(pp, code(835));
            return 2;
        }
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return 0;
    case EvalKind::attribute:
        return 1;
    case EvalKind::section:
        pp_report(pp, code(860));
        return 2;
    case EvalKind::bad_symbol:
        return 4;
    case EvalKind::error:
    default:
        return 2;
    }
}

void pp_assign_number(PpState& pp, const PpStatement& st) {
    Variable* v = variable_for_label(pp, st);
    if (!v) {
        pp_report(pp, code(838));
        return;
    }
    const std::string text = operand_text(st).substr(0, 256);
    // A comma inside quotes belongs to a string; only one outside means a second operand, as in
    // 1,2.
    bool in_str = false, comma = false;
    for (char c : text) {
        if (c == '"') in_str = !in_str;
        if (c == ',' && !in_str) comma = true;
    }
    if (text.empty() || comma) {
        pp_report(pp, code(838));
        if (!v->prot) v->value = "0";
        return;
    }
    std::string conv;
    std::int32_t value = 0;
    // Stands for failure when the substitution below does not complete, so the variable then
    // becomes 0 as after a failed evaluation.
    int r = 2;
    const Conv c = pp_subst_line(pp, text, conv, 0);
    if (c == Conv::end || c == Conv::terminator) {
        r = pp_eval_number(pp, conv, value);
        // These two results come back from pp_eval_number without a message.
        if (r == 1) pp_report(pp, code(860));
        if (r == 4) pp_report(pp, code(900));
    }
    // Any failure stores 0 instead of keeping the old value, unless the variable is protected.
    if (!v->prot) v->value = std::to_string(r == 0 ? value : 0);
}

void pp_assign_string(PpState& pp, const PpStatement& st) {
    Variable* v = variable_for_label(pp, st);
    const char* p = st.line.c_str() + st.operand_pos;
    // With no operand, p stands on the terminating zero of the line, which this test refuses as
    // well.
    if (!v || *p != '"') {
        pp_report(pp, code(838));
        return;
    }
    std::string contents;
    // Unlike a numeric assignment, a failure here or in the substitution keeps the old value.
    if (!pp_get_string(pp, p, contents)) return;
    // Extra text only draws a message; the assignment goes on.
    if (!rest_is_empty(p)) pp_report(pp, code(822));
    std::string conv;
    // Substituted now, not at use: a later change of N does not alter a string built from it.
    const Conv c = pp_subst_line(pp, contents, conv, 0);
    if (c != Conv::end && c != Conv::terminator) return;
    if (!v->prot) v->value = conv;
}

}  // namespace qzpp
