// qzconv: converts an absolute load module into an S-record file.
#include "converter/converter.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return qzconv::run(args);
}
