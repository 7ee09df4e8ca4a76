#include "ecg_rows.h"

namespace pulsa {

std::vector<std::vector<int>> groupEcgRows(const std::vector<EcgSample>& samples)
{
    std::vector<std::vector<int>> rows;
    rows.reserve((samples.size() + kEcgBlocksPerRow - 1) / kEcgBlocksPerRow);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i % kEcgBlocksPerRow == 0)
            rows.emplace_back();
        rows.back().insert(rows.back().end(), samples[i].ecg.begin(), samples[i].ecg.end());
    }
    return rows;
}

}  // namespace pulsa
