// The program generator: a fixed frame (globals, two inline helpers, a
// self tail call, a function with a memory effect) around two functions
// with random bodies, g1 and f; f may call g1.
#include "tests/ileval/c_generator.h"

#include <random>

namespace cgen {

namespace {

struct Var {
    std::string name;
    const char* type;   // "unsigned", "int", ...
    bool is_signed;
    bool is_long;
};

class Gen {
public:
    explicit Gen(std::uint32_t seed) : rng_(seed) {}

    std::string run() {
        out_ =
            "unsigned g_u = 7U; int g_i = -3; long g_l = 100000L; unsigned char g_uc = 200;\n"
            "signed char g_sc = -5; short g_s = 1234; unsigned long g_ul = 3000000000UL;\n"
            "volatile unsigned g_v; int g_arr[8] = {1, -2, 3, -4, 5, -6, 7, -8}; unsigned char g_buf[8];\n"
            "#pragma inline(h_mix)\n"
            "unsigned h_mix(unsigned a, unsigned b) { unsigned t; t = a ^ (b << 3); return t + (a >> 2); }\n"
            "#pragma inline(h_clamp)\n"
            "int h_clamp(int x) { if (x > 100) return 100; if (x < -100) return -100; return x; }\n"
            "unsigned long tr(unsigned n, unsigned long acc) { if (n == 0) return acc; return tr(n - 1, acc * 3UL + n); }\n"
            "void bump(int k) { g_arr[k & 7] = (int)((unsigned)g_arr[k & 7] + 1U); g_buf[k & 7]++; }\n";
        function("unsigned g1(unsigned x, int y)", {{"x", "unsigned", false, false}, {"y", "int", true, false}}, false,
                 "u0");
        function("unsigned long f(int a, unsigned b, char c)",
                 {{"a", "int", true, false}, {"b", "unsigned", false, false}, {"c", "char", true, false}}, true,
                 "ul0 + (unsigned long)u0 + (unsigned long)(unsigned)i0 + (unsigned long)l0 + c0 + (unsigned)s0");
        return out_;
    }

private:
    std::mt19937 rng_;
    std::string out_;
    std::vector<Var> vars_;       // readable
    std::vector<Var> targets_;    // assignable
    bool may_call_g1_ = false;
    bool writes_globals_ = false;   // g1 leaves the globals alone: f's reads around its calls stay defined
    bool p_ready_ = false;
    int loop_depth_ = 0;

    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string constant(bool is_long) {
        static const char* const small[] = {"0", "1", "2", "3", "7", "15", "100", "255", "4096", "32767", "40000", "65535"};
        std::string c = small[pick(12)];
        return c + (is_long ? "UL" : "U");
    }

    // An expression of type unsigned (16 bits), or unsigned long.
    std::string expr(int depth, bool is_long) {
        const char* cast = is_long ? "(unsigned long)" : "(unsigned)";
        if (depth <= 0 || chance(25)) {
            switch (pick(is_long ? 6 : 8)) {
            case 0: return constant(is_long);
            case 1: case 2: {
                const Var& v = vars_[static_cast<std::size_t>(pick(static_cast<int>(vars_.size())))];
                return cast + v.name;
            }
            case 3: return std::string(cast) + "g_arr[" + expr(depth - 1, false) + " & 7U]";
            case 4: return p_ready_ ? std::string(cast) + "*p" : constant(is_long);
            case 5: return writes_globals_ ? std::string(cast) + "g_v" : constant(is_long);
            case 6: return "h_mix(" + expr(depth - 1, false) + ", " + expr(depth - 1, false) + ")";
            default:
                if (may_call_g1_) return "g1(" + expr(depth - 1, false) + ", (int)(" + expr(depth - 1, false) + " & 0xFFU))";
                return "(unsigned)tr(" + expr(depth - 1, false) + " & 7U, 1UL)";
            }
        }
        std::string a = expr(depth - 1, is_long), b = expr(depth - 1, is_long);
        switch (pick(16)) {
        case 0: return "(" + a + " + " + b + ")";
        case 1: return "(" + a + " - " + b + ")";
        case 2: return "(" + a + " * " + b + ")";
        case 3: return "(" + a + " & " + b + ")";
        case 4: return "(" + a + " | " + b + ")";
        case 5: return "(" + a + " ^ " + b + ")";
        case 6: return "(" + a + " / (" + b + " | 1U))";
        case 7: return "(" + a + " % (" + b + " | 1U))";
        case 8: return "(" + a + " << (" + b + (is_long ? " & 31U))" : " & 15U))");
        case 9: return "(" + a + " >> (" + b + (is_long ? " & 31U))" : " & 15U))");
        case 10: return cast + std::string("(") + a + (chance(50) ? " < " : " >= ") + b + ")";
        case 11: return "(" + a + " ? " + b + " : " + expr(depth - 1, is_long) + ")";
        case 12: return cast + std::string("(") + a + " && " + b + ")";
        case 13: return "~" + a;
        case 14:
            // Signed arithmetic whose operands keep the result in range.
            if (is_long) return "(unsigned long)((long)(int)(" + a + " & 0x7FFFUL) * (long)(int)(" + b + " & 0x7FFFUL))";
            return "(unsigned)(((int)(" + a + " & 0x7FFFU) - 16384) / ((int)(" + b + " & 7U) + 1))";
        default:
            if (is_long) return "(unsigned long)" + expr(depth - 1, false) + " * " + b;
            return "(unsigned)(((int)(" + a + " & 0xFFU) - 128) >> (" + b + " & 3U))";
        }
    }

    std::string cond(int depth) {
        std::string a = expr(depth, chance(30)), b = expr(depth - 1, false);
        static const char* const ops[] = {" < ", " <= ", " == ", " != ", " > ", " >= "};
        std::string c = a + ops[pick(6)] + b;
        if (chance(20)) c = "(" + c + ") && h_mix(" + expr(1, false) + ", 1U) > 9U";
        if (chance(10)) c = "(int)" + std::string("(") + expr(1, false) + ") < g_i";
        return c;
    }

    void assignment(std::string& s, const std::string& pad) {
        int what = writes_globals_ ? pick(10) : 6;
        if (what == 0) {
            s += pad + "g_arr[" + expr(1, false) + " & 7U] = (int)(" + expr(2, false) + ");\n";
        } else if (what == 1) {
            s += pad + "*p = h_clamp((int)(" + expr(2, false) + " & 0x3FFU) - 500);\n";
        } else if (what == 2) {
            s += pad + "p = &g_arr[" + expr(1, false) + " & 3U];\n";
        } else if (what == 3) {
            s += pad + "p[" + expr(1, false) + " & 3U] = (int)(" + expr(1, false) + ");\n";
        } else if (what == 4) {
            s += pad + "g_v = " + expr(2, false) + ";\n";
        } else if (what == 5) {
            s += pad + "bump((int)(" + expr(2, false) + "));\n";
        } else {
            const Var& v = targets_[static_cast<std::size_t>(pick(static_cast<int>(targets_.size())))];
            if (!v.is_signed && chance(40)) {
                static const char* const ops[] = {" += ", " -= ", " *= ", " ^= ", " |= "};
                s += pad + v.name + ops[pick(5)] + expr(2, v.is_long) + ";\n";
            } else {
                s += pad + v.name + " = (" + v.type + ")(" + expr(3, v.is_long) + ");\n";
            }
        }
    }

    void statements(std::string& s, int count, int depth) {
        std::string pad(static_cast<std::size_t>(2 * (loop_depth_ + 2)), ' ');
        for (int k = 0; k < count; ++k) {
            int what = depth > 0 ? pick(10) : 0;
            if (what <= 4) {
                assignment(s, pad);
            } else if (what == 5) {
                s += pad + "if (" + cond(2) + ") {\n";
                statements(s, 1 + pick(3), depth - 1);
                s += pad + "} else {\n";
                statements(s, 1 + pick(2), depth - 1);
                s += pad + "}\n";
            } else if (what == 6 && loop_depth_ < 2) {
                std::string k_var = "k" + std::to_string(loop_depth_);
                std::string limit = chance(50) ? std::to_string(1 + pick(6)) : "(int)(" + expr(1, false) + " & 7U)";
                s += pad + "for (" + k_var + " = 0; " + k_var + " < " + limit + "; " + k_var + "++) {\n";
                ++loop_depth_;
                statements(s, 1 + pick(3), depth - 1);
                if (chance(30)) s += pad + "  if (" + cond(1) + ") " + (chance(50) ? "continue;\n" : "break;\n");
                --loop_depth_;
                s += pad + "}\n";
            } else if (what == 7 && loop_depth_ < 2) {
                std::string k_var = "k" + std::to_string(loop_depth_);
                bool is_do = chance(50);
                s += pad + k_var + " = 0;\n" + pad + (is_do ? "do {\n" : "while (" + k_var + " < " + std::to_string(1 + pick(5)) + ") {\n");
                ++loop_depth_;
                statements(s, 1 + pick(3), depth - 1);
                s += pad + "  " + k_var + "++;\n";
                --loop_depth_;
                s += pad + (is_do ? "} while (" + k_var + " < " + std::to_string(1 + pick(5)) + ");\n" : "}\n");
            } else if (what == 8) {
                s += pad + "switch (" + expr(2, false) + " & 7U) {\n";
                s += pad + "case 0:\n";
                statements(s, 1, depth - 1);
                s += pad + "  break;\n" + pad + "case 2:\n";
                statements(s, 1, depth - 1);
                s += pad + "case 3:\n";
                statements(s, 1 + pick(2), depth - 1);
                s += pad + "  break;\n" + pad + "default:\n";
                statements(s, 1, depth - 1);
                s += pad + "}\n";
            } else {
                assignment(s, pad);
            }
        }
    }

    void function(const std::string& head, const std::vector<Var>& params, bool calls_g1, const std::string& result) {
        vars_ = params;
        targets_.clear();
        may_call_g1_ = false;
        writes_globals_ = calls_g1;
        p_ready_ = false;
        std::string s = head + " {\n  int k0 = 0, k1 = 0;\n  int *p = &g_arr[" + expr(1, false) + " & 3U];\n";
        p_ready_ = true;
        struct Local {
            const char* type;
            const char* name;
            bool is_signed, is_long;
        };
        const Local locals[] = {{"unsigned", "u0", false, false}, {"int", "i0", true, false}, {"long", "l0", true, true},
                                {"unsigned char", "c0", false, false}, {"short", "s0", true, false},
                                {"unsigned long", "ul0", false, true}};
        for (const Local& l : locals) {
            s += std::string("  ") + l.type + " " + l.name + " = (" + l.type + ")(" + expr(2, l.is_long) + ");\n";
            Var v{l.name, l.type, l.is_signed, l.is_long};
            vars_.push_back(v);
            targets_.push_back(v);
        }
        for (const char* g : {"g_u", "g_i", "g_l", "g_uc", "g_sc", "g_s", "g_ul"}) {
            bool is_long = g[2] == 'l' || (g[2] == 'u' && g[3] == 'l');
            bool is_signed = std::string(g) == "g_i" || std::string(g) == "g_l" || std::string(g) == "g_sc" ||
                             std::string(g) == "g_s";
            static const std::pair<const char*, const char*> types[] = {
                {"g_u", "unsigned"}, {"g_i", "int"}, {"g_l", "long"}, {"g_uc", "unsigned char"},
                {"g_sc", "signed char"}, {"g_s", "short"}, {"g_ul", "unsigned long"}};
            const char* type = "unsigned";
            for (const auto& t : types)
                if (std::string(t.first) == g) type = t.second;
            Var v{g, type, is_signed, is_long};
            vars_.push_back(v);
            if (writes_globals_) targets_.push_back(v);
        }
        may_call_g1_ = calls_g1;
        statements(s, 4 + pick(5), 2);
        s += "  return " + result + ";\n}\n";
        out_ += s;
    }
};

}  // namespace

std::string program(std::uint32_t seed) { return Gen(seed).run(); }

const std::vector<std::vector<std::int32_t>>& input_rows() {
    static const std::vector<std::vector<std::int32_t>> rows = {
        {1, 2, 3}, {-1, 65535, -128}, {-32768, 40000, 127}};
    return rows;
}

}  // namespace cgen
