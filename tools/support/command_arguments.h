#pragma once
// The command lines of the command-line tools: positional arguments and "--name value" options, and
// the usage error a tool answers with its usage text (exit status 2).

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pulsa::tools {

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
                           const std::vector<std::string>& known)
    {
        Arguments result;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.starts_with("--")) {
                if (std::find(known.begin(), known.end(), arg) == known.end())
                    throw UsageError("unknown option " + arg);
                if (i + 1 >= args.size())
                    throw UsageError(arg + " needs a value");
                result.options[arg] = args[++i];
            } else {
                result.positional.push_back(arg);
            }
        }
        if (result.positional.size() != positionalCount)
            throw UsageError("expected " + std::to_string(positionalCount) + " argument(s), got " +
                             std::to_string(result.positional.size()));
        return result;
    }

    // The option's value, absent when not given.
    const std::string* option(const std::string& name) const
    {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

}  // namespace pulsa::tools
