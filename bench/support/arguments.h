#pragma once
// Reading the benchmark programs' command-line arguments.

namespace pulsa::bench {

// The argument after argv[i] as a whole number within [low, high]: advances i to it and stores it in
// out. False when there is none or it is not such a number.
bool nextNumberArgument(int argc, char** argv, int& i, int low, int high, int& out);

}  // namespace pulsa::bench
