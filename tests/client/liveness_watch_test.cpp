// The liveness watch in virtual time, against a scripted link: what arrives when, and whether the
// server answers a probe.
#include "client/liveness_watch.h"

#include "manual_scheduler.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

// A server link: arrivals come from streaming (every 125 ms while it streams) and from answers to
// probes (50 ms after the probe while it answers).
struct ScriptedLink {
    std::uint64_t arrivals = 0;
    Micros lastArrivalAt{0};
    bool streaming = false;
    bool answers = true;
    int probes = 0;
    int probesCancelled = 0;
    std::optional<Micros> lostAt;
    int lostCount = 0;
    Timer stream;
    std::vector<std::unique_ptr<Timer>> answersDue;

    void startStreaming()
    {
        streaming = true;
        stream.startPeriodic(125ms, [this] { arrive(); });
    }
    void stopStreaming()
    {
        streaming = false;
        stream.cancel();
    }
    void arrive()
    {
        ++arrivals;
        lastArrivalAt = Scheduler::instance().monotonicNow();
    }
    Subscription probe()
    {
        ++probes;
        auto cancelled = std::make_shared<bool>(false);
        if (answers) {
            answersDue.push_back(std::make_unique<Timer>());
            answersDue.back()->start(50ms, [this, cancelled] {
                if (!*cancelled)
                    arrive();
            });
        }
        return Subscription([this, cancelled] {
            *cancelled = true;
            ++probesCancelled;
        });
    }
};

class LivenessWatchTest : public ::testing::Test {
protected:
    ScopedManualScheduler scheduler;
    ScriptedLink link;
    LivenessWatch watch{ConnectionSettings(), [this] { return link.arrivals; }, [this] { return link.probe(); },
                        [this] {
                            link.lostAt = scheduler.monotonicNow();
                            ++link.lostCount;
                        }};
};

}  // namespace

TEST_F(LivenessWatchTest, AQuietServerThatAnswersIsNeverLost)
{
    watch.start();
    scheduler.advance(10min);
    EXPECT_FALSE(link.lostAt);
    // One probe per quiet spell plus the check that sees its answer.
    const ConnectionSettings s;
    const int expected = int(10min / (s.quietBeforeProbe + s.livenessCheckPeriod));
    EXPECT_GE(link.probes, expected - 1);
    EXPECT_LE(link.probes, expected + 1);
    EXPECT_EQ(link.probesCancelled, link.probes) << "every answered probe is ended";
}

TEST_F(LivenessWatchTest, AStreamingServerIsNeverProbed)
{
    link.startStreaming();
    watch.start();
    scheduler.advance(10min);
    EXPECT_FALSE(link.lostAt);
    EXPECT_EQ(link.probes, 0);
}

TEST(LivenessWatch, ALinkThatFallsSilentIsLostWithinQuietTimePlusProbeTimeout)
{
    const ConnectionSettings s;
    // 10.5 s with the station's settings.
    const Micros longest = s.livenessCheckPeriod + s.quietBeforeProbe + s.probeTimeout;
    struct Case {
        const char* what;
        bool streaming;
        Micros dropAfter;
    };
    // Drops just after and long after a check, and (quiet) just after a probe was answered.
    for (const Case& c : {Case{"streaming", true, 30s + 10ms}, Case{"streaming", true, 30s + 490ms},
                          Case{"quiet", false, 30s + 10ms}, Case{"quiet", false, 32s + 60ms}}) {
        ScopedManualScheduler scheduler;
        ScriptedLink link;
        LivenessWatch watch(
            ConnectionSettings(), [&] { return link.arrivals; }, [&] { return link.probe(); },
            [&] {
                link.lostAt = scheduler.monotonicNow();
                ++link.lostCount;
            });
        if (c.streaming)
            link.startStreaming();
        watch.start();
        scheduler.advance(c.dropAfter);
        ASSERT_FALSE(link.lostAt) << c.what;
        // The cable is pulled: nothing arrives any more, probe answers included.
        link.stopStreaming();
        link.answers = false;
        const Micros droppedAt = scheduler.monotonicNow();
        scheduler.advance(20s);
        ASSERT_TRUE(link.lostAt) << c.what;
        EXPECT_LE(*link.lostAt - droppedAt, longest) << c.what << " dropped at " << c.dropAfter.count() << " us";
        // Never on less silence than the quiet time and the probe timeout together.
        EXPECT_GE(*link.lostAt - link.lastArrivalAt, s.quietBeforeProbe + s.probeTimeout) << c.what;
        EXPECT_EQ(link.lostCount, 1) << c.what;
        EXPECT_FALSE(watch.isWatching()) << c.what;
        const int probes = link.probes;
        scheduler.advance(1min);
        EXPECT_EQ(link.probes, probes) << c.what << ": a lost link is not probed any more";
    }
}

TEST_F(LivenessWatchTest, AnythingArrivingWhileAProbeIsOutProvesTheServerAlive)
{
    link.answers = false;
    watch.start();
    scheduler.advance(3s);
    ASSERT_TRUE(watch.isProbing());
    // The probe goes unanswered, but a late message of another call arrives before its timeout.
    scheduler.advance(6s);
    link.arrive();
    scheduler.advance(2s);
    EXPECT_FALSE(link.lostAt);
    EXPECT_EQ(link.probesCancelled, 1) << "the probe is ended";
    EXPECT_TRUE(watch.isWatching());
}

TEST_F(LivenessWatchTest, StopCancelsTheProbeAndEndsTheWatch)
{
    link.answers = false;
    watch.start();
    scheduler.advance(3s);
    ASSERT_TRUE(watch.isProbing());
    watch.stop();
    EXPECT_EQ(link.probesCancelled, 1);
    scheduler.advance(1min);
    EXPECT_FALSE(link.lostAt);
    EXPECT_EQ(link.probes, 1);
}
