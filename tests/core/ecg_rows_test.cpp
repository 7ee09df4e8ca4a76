// Cutting a recording into rows of ten one-second blocks.
#include "core/ecg_rows.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(EcgRows, TenBlocksARowInTheOrderReceived)
{
    struct Case {
        int blocks;
        std::vector<std::size_t> rowLengths;
    };
    const Case cases[] = {
        {0, {}},
        {9, {9 * 128}},
        {10, {1280}},
        {25, {1280, 1280, 640}},
        {45, {1280, 1280, 1280, 1280, 640}},  // all kept; the sheet and the report show the first four
    };
    for (const Case& c : cases) {
        std::vector<EcgSample> samples(c.blocks);
        for (int i = 0; i < c.blocks; ++i)
            for (int j = 0; j < 128; ++j)
                samples[i].ecg.push_back(i * 1000 + j);
        const auto rows = groupEcgRows(samples);
        std::vector<std::size_t> lengths;
        for (const auto& r : rows)
            lengths.push_back(r.size());
        EXPECT_EQ(lengths, c.rowLengths) << c.blocks << " blocks";
        // Block i is row i / 10, at (i % 10) seconds; blocks are never reordered.
        for (int i = 0; i < c.blocks; ++i)
            EXPECT_EQ(rows[i / 10][(i % 10) * 128], i * 1000) << c.blocks << " blocks, block " << i;
    }
    // Short blocks are appended as they come: a row is as long as its blocks together.
    std::vector<EcgSample> uneven(3);
    uneven[0].ecg = {1, 2};
    uneven[2].ecg = {3};
    EXPECT_EQ(groupEcgRows(uneven), (std::vector<std::vector<int>>{{1, 2, 3}}));
}
