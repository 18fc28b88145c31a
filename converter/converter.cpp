// The converter's main road: banner, arguments, log, load module, S-record
// output, completion line and status.
#include "converter/converter.h"

#include <cstdio>

namespace qzconv {

namespace {

// Reads the whole input; the right message on each failure.
bool read_input(const std::string& name, host::InputBytes& data, Reporter& rep) {
    std::string found = host::find_file(name);
    if (found.empty() || host::is_directory(found)) {
        rep.report(kNotFound, name);
        return false;
    }
    switch (data.load(found)) {
    case host::InputBytes::kLoaded: return true;
    case host::InputBytes::kCannotOpen: rep.report(kCannotOpen, name); return false;
    case host::InputBytes::kCannotRead: rep.report(kCannotRead, name); return false;
    case host::InputBytes::kCannotClose: rep.report(kCannotClose, name); return false;
    case host::InputBytes::kNoMemory: rep.report(kMemoryOverflow); return false;
    }
    return false;
}

// The completed names of one run.
struct Names {
    std::string input;
    std::string output;
};

// Checks and completes the names: 308 for an illegal name (as typed), 302
// for an input that does not exist. Done before the log is opened.
bool make_names(const Arguments& args, Names& names, Reporter& rep) {
    if (!legal_name(args.input_arg)) {
        rep.report(kBadName, args.input_arg);
        return false;
    }
    names.input = with_default_extension(args.input_arg, ".ABS");
    if (args.output_arg.empty()) {
        names.output = derived_output_name(names.input);
    } else if (!legal_name(args.output_arg)) {
        rep.report(kBadName, args.output_arg);
        return false;
    } else {
        names.output = with_default_extension(args.output_arg, ".MOT");
    }
    if (!args.log_name.empty() && !legal_name(args.log_name)) {
        rep.report(kBadName, args.log_name);
        return false;
    }
    std::string found = host::find_file(names.input);
    if (found.empty() || host::is_directory(found)) {
        rep.report(kNotFound, names.input);
        return false;
    }
    return true;
}

void convert(const Names& names, Reporter& rep) {
    host::InputBytes data;
    if (!read_input(names.input, data, rep)) return;
    Module module;
    ModuleReader reader(data.data(), data.size(), names.input, rep);
    if (!reader.read_header(module)) return;

    // The output is written under a temporary name and only takes its own
    // name once complete: an aborted run leaves no partial file.
    host::OutputFile out;
    if (!out.open(names.output)) return rep.report(kCannotOpen, names.output);
    SrecWriter writer(out, rep);
    writer.write_header(names.output);
    if (rep.error == 0 && reader.convert_data(module, writer)) writer.write_end(module.entry);
    if (rep.error != 0) {
        out.abort();
        return;
    }
    // A write that fails when the file is completed (a full disk) is a
    // write error; only a failing rename is one of closing.
    if (!out.finish()) return rep.report(kCannotWrite, names.output);
    if (!out.commit()) rep.report(kCannotClose, names.output);
}

} // namespace

int run(const std::vector<std::string>& argv) {
    Reporter rep;
    std::printf("%s\n", kBanner);
    std::fflush(stdout);

    // Arguments and names first: a fault there ends the run before any
    // file, the log included, is made.
    Arguments args;
    Names names;
    host::OutputFile log;
    bool ok = parse_arguments(argv, args);
    if (!ok) rep.report(kBadParameter);
    if (ok) ok = make_names(args, names, rep);
    if (ok && !args.log_name.empty()) {
        if (!log.open(args.log_name)) {
            rep.report(kCannotOpen, args.log_name);
            ok = false;
        } else {
            rep.log = &log;
            rep.log_name = args.log_name;
            log.write(std::string(kBanner) + "\n");
        }
    }
    if (ok) convert(names, rep);

    rep.line(rep.error == 0 ? "\nOBJECT CONVERTER COMPLETED" : "\nOBJECT CONVERTER ABORT");
    int status = rep.error == 0 ? 0 : 2;
    if (log.is_open()) {
        std::string last = "status=" + std::to_string(status) + "\n";
        if (!log.write(last)) {
            std::printf("%s\n", message_text(kCannotWrite, args.log_name).c_str());
            status = 2;
        }
        if (!log.commit()) {
            std::printf("%s\n", message_text(kCannotClose, args.log_name).c_str());
            status = 2;
        }
    }
    std::fflush(stdout);
    return status;
}

} // namespace qzconv
