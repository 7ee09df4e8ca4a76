#pragma once
// The sub-commands of pulsa-report, one table entry each: its name, its usage line, and how it runs.
// A command writes JSON lines through the given writer and fails with an error whose message is
// the one line for standard error; a failed command writes no file.

#include "core/future.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pulsa::report {

using LineWriter = std::function<void(const std::string&)>;

// A command line the command cannot use; main answers it with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command's arguments after its name: positional ones in order, and "--name value" options.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    // Splits args; throws UsageError for an option not in `known`, one without a value, or a count
    // of positional arguments other than `positionalCount`.
    static Arguments parse(const std::vector<std::string>& args, std::size_t positionalCount,
                           const std::vector<std::string>& known);
};

struct Command {
    std::string name;
    std::string usage;    // e.g. "vitals HOST:PORT PATIENT_ID --out DIR [--lang en|ko]"
    std::string summary;  // one line of help
    // Throws UsageError before doing anything for arguments it cannot use.
    std::function<Future<void>(const std::vector<std::string>& args, const LineWriter& writeLine)> run;
};

// Every command, in the order the help lists them.
const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

}  // namespace pulsa::report
