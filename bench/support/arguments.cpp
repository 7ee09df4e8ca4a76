#include "arguments.h"

#include <cstdlib>

namespace pulsa::bench {

bool nextNumberArgument(int argc, char** argv, int& i, int low, int high, int& out)
{
    if (i + 1 >= argc)
        return false;
    char* end = nullptr;
    const long v = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace pulsa::bench
