#pragma once
// Standard output of the command-line tools: one JSON object per line, flushed at once so a reading
// script sees each line as it comes.

#include <cstdio>
#include <string>

namespace pulsa::tools {

inline void writeLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace pulsa::tools
