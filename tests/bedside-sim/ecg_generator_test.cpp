/*
 * Runs a seeded ECG generator over a simulated span and judges the samples by their number of R
 * peaks, their extremes or plain equality. Each length is a sample count, mostly seconds times
 * kSampleRate, so no test waits on real time. The stop-and-resume test keeps one generator across
 * its calls, so the order of those calls matters.
 */
#include "ecg_generator.h"

#include <gtest/gtest.h>

#include <algorithm>

using pulsa::sim::EcgGenerator;

namespace {

// R peaks: local maxima well above every other deflection of the trace.
int countBeats(const std::vector<int32_t>& s)
{
    int beats = 0;
    // With >= on the left and > on the right, a flat-topped peak counts once, at its last sample.
    // Writing i + 1 < size keeps an empty vector from wrapping around.
    for (size_t i = 1; i + 1 < s.size(); ++i)
        if (s[i] > 600 && s[i] >= s[i - 1] && s[i] > s[i + 1])
            ++beats;
    return beats;
}

}  // namespace

TEST(EcgGenerator, BeatRateFollowsHeartRate)
{
    for (int hr : {60, 95, 140, 210}) {
        EcgGenerator g(7);
        std::vector<int32_t> samples;
        g.generate(60 * EcgGenerator::kSampleRate, hr, 20, samples);
        // The slack is 3% plus one beat: 2.8 at 60, 7.3 at 210.
        EXPECT_NEAR(countBeats(samples), hr, hr * 0.03 + 1) << "hr " << hr;
    }
}

TEST(EcgGenerator, WaveHasLeadTwoShapeInMicrovolts)
{
    EcgGenerator g(3);
    std::vector<int32_t> samples;
    g.generate(10 * EcgGenerator::kSampleRate, 100, 20, samples);
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*hi, 800);  // R wave about a millivolt
    EXPECT_LT(*hi, 1600);
    EXPECT_LT(*lo, -100);  // S wave below the baseline
    EXPECT_GT(*lo, -600);
}

TEST(EcgGenerator, NoBeatsWhileRateIsZeroOrStatusCodeAndBeatsResumeAfter)
{
    EcgGenerator g(5);
    std::vector<int32_t> samples;
    g.generate(2 * EcgGenerator::kSampleRate, 120, 20, samples);  // let the last T wave pass
    for (int hr : {0, -101, -316}) {
        std::vector<int32_t> flat;
        g.generate(5 * EcgGenerator::kSampleRate, hr, 0, flat);
        EXPECT_EQ(countBeats(flat), 0) << "hr " << hr;
    }
    std::vector<int32_t> resumed;
    g.generate(10 * EcgGenerator::kSampleRate, 120, 20, resumed);
    // Ten seconds at 120 a minute make 20 beats.
    EXPECT_NEAR(countBeats(resumed), 20, 2);
}

TEST(EcgGenerator, SameSeedGivesSameTrace)
{
    EcgGenerator a(11), b(11), c(12);
    std::vector<int32_t> sa, sb, sc;
    a.generate(500, 90, 20, sa);
    b.generate(500, 90, 20, sb);
    c.generate(500, 90, 20, sc);
    EXPECT_EQ(sa, sb);
    EXPECT_NE(sa, sc);
}
