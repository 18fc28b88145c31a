// The target's C as the campaign's own program generators model it (the
// plain idioms of idioms_generator.cpp, the control flow and data shapes of
// flow_generator.cpp): its integer types (char 8 bits and signed, short and
// int 16, long 32), their conversions, the arithmetic whose behaviour is
// defined and what it gives, constants as a program writes them, values
// drawn often from each type's edges, and the frame of a generated program
// (csmith.h without its safe arithmetic, main and its checksum).
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qzgenc {

// The integer types, as the target has them.
enum Ty { SC, UC, SI, UI, SL, UL, kTypes };
struct TypeInfo {
    const char* name;        // as a cast writes it
    int bits;
    bool is_signed;
    const char* spellings[3];   // as a declaration may write it
};
inline constexpr TypeInfo kType[kTypes] = {
    {"signed char", 8, true, {"signed char", "char", "signed char"}},
    {"unsigned char", 8, false, {"unsigned char", "unsigned char", "unsigned char"}},
    {"int", 16, true, {"int", "short", "signed int"}},
    {"unsigned int", 16, false, {"unsigned int", "unsigned", "unsigned short"}},
    {"long", 32, true, {"long", "long int", "signed long"}},
    {"unsigned long", 32, false, {"unsigned long", "unsigned long int", "unsigned long"}},
};
inline int64_t min_of(Ty t) { return kType[t].is_signed ? -(int64_t(1) << (kType[t].bits - 1)) : 0; }
inline int64_t max_of(Ty t) {
    return kType[t].is_signed ? (int64_t(1) << (kType[t].bits - 1)) - 1 : (int64_t(1) << kType[t].bits) - 1;
}
inline bool fits(int64_t v, Ty t) { return v >= min_of(t) && v <= max_of(t); }
// The value `v` converted to `t`: modulo the width (for a signed type the
// target's two's complement, as gcc and the compiler both convert).
inline int64_t wrap(int64_t v, Ty t) {
    const int bits = kType[t].bits;
    uint64_t u = uint64_t(v) & ((uint64_t(1) << bits) - 1);
    if (kType[t].is_signed && (u >> (bits - 1)) & 1) return int64_t(u) - (int64_t(1) << bits);
    return int64_t(u);
}
inline Ty promote(Ty t) { return t == SC || t == UC ? SI : t; }
inline Ty common(Ty a, Ty b) {
    a = promote(a);
    b = promote(b);
    if (a == UL || b == UL) return UL;
    if (a == SL || b == SL) return SL;   // a long holds every unsigned int
    if (a == UI || b == UI) return UI;
    return SI;
}
inline Ty unsigned_of(Ty t) { return t == SC ? UC : t == SI ? UI : t == SL ? UL : t; }

// Why a run stopped: its behaviour is not defined, or it ran too long.
struct Undefined {};
struct TooLong {};

// The binary operators.
enum Op { ADD, SUB, MUL, DIV, MOD, SHL, SHR, AND, OR, XOR, LT, LE, GT, GE, EQ, NE, kOps };
inline const char* const kOpText[kOps] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^",
                                          "<", "<=", ">", ">=", "==", "!="};

// A value of an integer type.
struct Typed {
    Ty t = SI;
    int64_t v = 0;
};

// `x op y` as the target computes it, or Undefined: a signed result out of
// its type, a shift by the width or more or of a negative value, a
// division by zero (or of the minimum by -1).
inline Typed arithmetic(Op op, Typed a, Typed b) {
    if (op == SHL || op == SHR) {
        const Ty t = promote(a.t);
        const int64_t x = wrap(a.v, t);
        if (b.v < 0 || b.v >= kType[t].bits) throw Undefined();
        if (kType[t].is_signed && x < 0) throw Undefined();   // undefined, or the implementation's
        if (op == SHR) return {t, x >> b.v};
        const int64_t y = int64_t(uint64_t(x) << b.v);
        if (kType[t].is_signed && !fits(y, t)) throw Undefined();
        return {t, wrap(y, t)};
    }
    const Ty t = common(a.t, b.t);
    const int64_t x = wrap(a.v, t), y = wrap(b.v, t);
    const bool s = kType[t].is_signed;
    int64_t z = 0;
    switch (op) {
    case ADD: z = x + y; break;
    case SUB: z = x - y; break;
    case MUL: z = s ? x * y : int64_t((uint64_t(x) * uint64_t(y)) & 0xFFFFFFFFULL); break;
    case DIV:
    case MOD:
        if (y == 0 || (s && x == min_of(t) && y == -1)) throw Undefined();
        z = op == DIV ? x / y : x % y;
        break;
    case AND: z = x & y; break;
    case OR: z = x | y; break;
    case XOR: z = x ^ y; break;
    case LT: return {SI, x < y};
    case LE: return {SI, x <= y};
    case GT: return {SI, x > y};
    case GE: return {SI, x >= y};
    case EQ: return {SI, x == y};
    case NE: return {SI, x != y};
    default: throw Undefined();
    }
    if (s && !fits(z, t)) throw Undefined();
    return {t, wrap(z, t)};
}

// A constant of type t as the program writes it (an unsigned one in hex
// when `hex`); the minimum of int and long as an expression, since the
// constant itself would not fit its type.
inline std::string number(Ty t, int64_t v, bool hex) {
    char text[40];
    if (t == SI) {
        if (v == min_of(SI)) return "(-32767 - 1)";
        std::snprintf(text, sizeof text, v < 0 ? "(%lld)" : "%lld", static_cast<long long>(v));
    } else if (t == SL) {
        if (v == min_of(SL)) return "(-2147483647L - 1)";
        std::snprintf(text, sizeof text, v < 0 ? "(%lldL)" : "%lldL", static_cast<long long>(v));
    } else if (hex) {
        std::snprintf(text, sizeof text, t == UI ? "0x%llXU" : "0x%llXUL", static_cast<unsigned long long>(v));
    } else {
        std::snprintf(text, sizeof text, t == UI ? "%lluU" : "%lluUL", static_cast<unsigned long long>(v));
    }
    return text;
}

// A value of type t: often one of the type's edges (0, 1, -1, the minimum
// and maximum, powers of two and their neighbours).
inline int64_t edge_value(std::mt19937& rng, Ty t) {
    auto r = [&rng](unsigned n) { return n ? rng() % n : 0; };
    const int bits = kType[t].bits;
    switch (r(10)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return kType[t].is_signed ? -1 : max_of(t);
    case 3: return min_of(t);
    case 4: return max_of(t);
    case 5: {
        const int k = int(r(bits - (kType[t].is_signed ? 1 : 0)));
        const int64_t p = int64_t(1) << k;
        const int64_t v = p + int64_t(r(3)) - 1;
        return fits(v, t) ? v : p;
    }
    case 6: {
        const int64_t v = kType[t].is_signed && r(100) < 50 ? min_of(t) + r(3) : max_of(t) - r(3);
        return v;
    }
    case 7: return kType[t].is_signed ? -int64_t(r(10)) : int64_t(r(10));
    default: {
        const uint64_t u = (uint64_t(rng()) << 32) | rng();
        return wrap(int64_t(u), t);
    }
    }
}

// ------------------------------------------------------------- the frame

// The start of a program: its comment, and csmith.h without the
// safe-arithmetic functions, which a generated program does not call:
// their labels would count towards the unit's capacity (3016).
inline std::string program_head(const std::string& comment) {
    return "/* " + comment + " */\n#define QZ_CSMITH_NO_SAFE_MATH\n#include \"csmith.h\"\n\n";
}

// A value main hashes after the program's function has run: the expression
// and its name in the host's print-out.
struct Hashed {
    std::string value, name;
};

// main as csmith writes it: it runs the program's function `top`, hashes
// `values` and ends with the checksum.
inline std::string program_main(const std::string& top, const std::vector<Hashed>& values) {
    std::string out = "int main(int argc, char *argv[])\n{\n";
    out += "    int print_hash_value = 0;\n";
    out += "    if (argc == 2 && strcmp(argv[1], \"1\") == 0)\n        print_hash_value = 1;\n";
    out += "    platform_main_begin();\n    crc32_gentab();\n    " + top + "();\n";
    for (const Hashed& h : values)
        out += "    transparent_crc(" + h.value + ", \"" + h.name + "\", print_hash_value);\n";
    out += "    platform_main_end(crc32_context ^ 0xFFFFFFFFUL, print_hash_value);\n    return 0;\n}\n";
    return out;
}

} // namespace qzgenc
