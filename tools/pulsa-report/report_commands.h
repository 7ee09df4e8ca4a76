#pragma once
// The sub-commands of pulsa-report, one table entry each: its name, its usage line, and how it runs.
// A command writes JSON lines through the given writer and fails with an error whose message is
// the one line for standard error; a failed command writes no file.

#include "command_arguments.h"

#include "core/future.h"

#include <functional>
#include <string>
#include <vector>

namespace pulsa::report {

using LineWriter = std::function<void(const std::string&)>;

using tools::Arguments;
using tools::UsageError;

struct Command {
    std::string name;
    std::string usage;    // e.g. "vitals HOST:PORT PATIENT_ID --out DIR [--lang en|ko]"
    std::string summary;  // one line of help
    // Throws UsageError before doing anything for arguments it cannot use.
    std::function<Future<void>(const std::vector<std::string>& args, const LineWriter& writeLine)> run;
};

// Every command, in the order the help lists them.
const std::vector<Command>& commands();

}  // namespace pulsa::report
