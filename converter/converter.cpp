// The converter's main road: banner, arguments, log, load module, S-record
// output, completion line and status.
#include "converter/converter.h"

#include <cstdio>

namespace qzconv {

namespace {

// Opens the input; the right message on each failure.
bool open_input(const std::string& name, host::InputStream& in, Reporter& rep) {
    std::string found = host::find_file(name);
    if (found.empty() || host::is_directory(found)) {
        rep.report(kNotFound, name);
        return false;
    }
    if (in.open(found) == host::InputStream::kOk) return true;
    rep.report(kCannotOpen, name);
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
    // The input is read a buffer at a time as the conversion goes. Its own
    // faults come first: before any later fault is reported, the reader
    // reads the rest of it (input_whole).
    host::InputStream in;
    if (!open_input(names.input, in, rep)) return;
    Module module;
    ModuleReader reader(in, names.input, rep);
    if (!reader.read_header(module)) return;

    // The output is written under a temporary name and only takes its own
    // name once complete: an aborted run leaves no partial file.
    host::OutputFile out;
    if (!out.open(names.output)) {
        if (reader.input_whole()) rep.report(kCannotOpen, names.output);
        return;
    }
    SrecWriter writer(out, rep);
    writer.write_header(names.output);
    bool whole = reader.convert_data(module, writer) && reader.input_whole();
    if (whole) writer.write_end(module.entry);
    if (writer.failed() && rep.error == 0 && reader.input_whole()) rep.report(kCannotWrite, names.output);
    if (!whole || writer.failed() || rep.error != 0) {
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
