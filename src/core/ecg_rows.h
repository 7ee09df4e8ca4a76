#pragma once
// A recording cut into rows of ten seconds: every ten consecutive sample blocks (one second each)
// form one row, in the order received. The viewer shows and the ECG report prints the first rows.

#include "models.h"

#include <limits>
#include <vector>

namespace pulsa {

inline constexpr int kEcgBlocksPerRow = 10;
// Rows shown on a record sheet and printed on the report (40 s).
inline constexpr int kEcgRowsShown = 4;
// A place in a row without a sample (a gap in the journal): the report's trace is interrupted there.
inline constexpr int kEcgNoSample = std::numeric_limits<int>::min();

// Block i goes to row i / 10; a row starts with a copy of its first block's samples.
std::vector<std::vector<int>> groupEcgRows(const std::vector<EcgSample>& samples);

}  // namespace pulsa
