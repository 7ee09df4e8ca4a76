#pragma once
// The sub-commands of pulsa-journal, one table entry each. A command writes JSON lines through the
// given writer and fails with an error whose message is the one line for standard error.

#include "command_arguments.h"

#include "core/future.h"

#include <functional>
#include <string>
#include <vector>

namespace pulsa::journal_tool {

using LineWriter = std::function<void(const std::string&)>;

struct Command {
    std::string name;
    std::string usage;
    std::string summary;
    // Throws tools::UsageError before doing anything for arguments it cannot use.
    std::function<Future<void>(const std::vector<std::string>& args, const LineWriter& writeLine)> run;
};

const std::vector<Command>& commands();

}  // namespace pulsa::journal_tool
