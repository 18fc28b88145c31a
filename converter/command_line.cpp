// The converter's command line: one to three arguments, the LOG option, the
// file-name rules and the default and derived names.
#include "converter/converter.h"

#include <cctype>

namespace qzconv {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Characters that may not appear in a name part.
bool legal_char(char c) {
    switch (c) {
    case ',': case '.': case ':': case ';': case '[': case ']': case '{': case '}':
        return false;
    default:
        return true;
    }
}

bool all_legal(std::string_view s) {
    for (char c : s)
        if (!legal_char(c)) return false;
    return true;
}

// An option introducer at `i` starts an option only when the keyword LOG
// follows it, up to the next "=", "(", ",", "-", "/", blank or end; anywhere
// else "-" and "/" are ordinary name characters (paths, "my-prog"), except a
// "-" that begins an argument (is_option_argument). A LOG that a "/" follows
// is a directory ("/var/log/", "build-log/").
bool starts_option(std::string_view arg, std::size_t i) {
    std::size_t end = i + 1;
    while (end < arg.size()) {
        char c = arg[end];
        if (c == '=' || c == '(' || c == ',' || c == '-' || c == '/' || c == ' ') break;
        ++end;
    }
    if (end < arg.size() && arg[end] == '/') return false;
    std::string_view word = arg.substr(i + 1, end - i - 1);
    if (word.size() != 3) return false;
    return std::toupper(static_cast<unsigned char>(word[0])) == 'L' &&
           std::toupper(static_cast<unsigned char>(word[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(word[2])) == 'G';
}

// An argument that begins with "-" is an option, whatever follows: never a
// name ("-FOO", "--help" and "-LOGX=a" are refused, not taken as files).
bool is_option_argument(std::string_view arg) { return !arg.empty() && arg[0] == '-'; }

// Position where the extension's "." of the last name part stands, or npos.
// A name part that begins with "." has no extension.
std::size_t extension_dot(std::string_view name) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (is_separator(name[i]) || name[i] == ':') start = i + 1;
    if (start >= name.size()) return std::string_view::npos;
    std::size_t dot = name.find('.', start + 1);
    return dot;
}

} // namespace

bool split_log_option(std::string_view arg, std::string& name, std::string& log_name) {
    name.clear();
    log_name.clear();
    if (is_option_argument(arg) && !starts_option(arg, 0)) return false;
    std::size_t i = 0;
    for (; i < arg.size(); ++i)
        if ((arg[i] == '-' || arg[i] == '/') && starts_option(arg, i)) break;
    name = std::string(arg.substr(0, i));
    if (i == arg.size()) return true;
    // The introducer, "LOG", "=" and at least one character of the log name.
    if (arg.size() < i + 6 || arg[i + 4] != '=') return false;
    log_name = std::string(arg.substr(i + 5));
    return true;
}

bool parse_arguments(const std::vector<std::string>& args, Arguments& out) {
    out = Arguments{};
    std::string name;
    switch (args.size()) {
    case 1:
        if (!split_log_option(args[0], name, out.log_name)) return false;
        out.input_arg = name;
        break;
    case 2:
        out.input_arg = args[0];
        if (!split_log_option(args[1], name, out.log_name)) return false;
        out.output_arg = name;
        break;
    case 3:
        out.input_arg = args[0];
        out.output_arg = args[1];
        if (!split_log_option(args[2], name, out.log_name)) return false;
        if (!name.empty()) return false;
        break;
    default:
        return false;
    }
    if (is_option_argument(out.input_arg) || is_option_argument(out.output_arg)) return false;
    return !out.input_arg.empty();
}

bool legal_name(std::string_view name) {
    if (name.empty() || name.size() > 124) return false;
    std::string_view rest = name;
    std::size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        std::string_view drive = name.substr(0, colon);
        if (drive.size() > 1 && !all_legal(drive.substr(1))) return false;
        rest = name.substr(colon + 1);
    }
    // Directory parts: each ends in a separator.
    std::size_t part_start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!is_separator(rest[i])) continue;
        // Directory names may hold "." on this host (".config", "build.1").
        for (char c : rest.substr(part_start, i - part_start))
            if (c != '.' && !legal_char(c)) return false;
        part_start = i + 1;
    }
    std::string_view file = rest.substr(part_start);
    if (file.empty()) return false;
    std::size_t dot = file.find('.', 1);
    if (file[0] == '.') return dot == std::string_view::npos && all_legal(file.substr(1));
    if (dot == std::string_view::npos) return all_legal(file.substr(1));
    return all_legal(file.substr(1, dot - 1)) && all_legal(file.substr(dot + 1));
}

std::string with_default_extension(std::string_view name, std::string_view ext) {
    std::string out(name);
    if (extension_dot(name) == std::string_view::npos) out += ext;
    return out;
}

std::string derived_output_name(std::string_view input) {
    // The completed input name up to the extension of its last part (or a
    // ";"), so that "." and ".." and dotted directory names survive.
    std::size_t end = extension_dot(input);
    std::size_t semi = input.find(';');
    if (semi < end) end = semi;
    return std::string(input.substr(0, end)) + ".MOT";
}

} // namespace qzconv
