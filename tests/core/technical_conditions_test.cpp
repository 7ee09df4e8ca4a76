#include "core/technical_conditions.h"
#include "core/technical_alarm_sound.h"
#include "manual_scheduler.h"

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

using What = TechnicalConditionChange::What;

// Records every change the store publishes.
struct ChangeLog {
    explicit ChangeLog(TechnicalConditions& conditions)
        : subscription(
              conditions.changeStream().listen([this](const TechnicalConditionChange& c) { changes.push_back(c); }))
    {}
    std::vector<What> whats() const
    {
        std::vector<What> w;
        for (const auto& c : changes)
            w.push_back(c.what);
        return w;
    }
    std::vector<TechnicalConditionChange> changes;
    Subscription subscription;
};

// Counts its plays (in virtual seconds) and publishes the sound status it is told.
class StatusRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override
    {
        plays.push_back(std::chrono::duration_cast<Seconds>(Scheduler::instance().monotonicNow()).count());
        return makeReadyFuture();
    }
    void report(const SoundStatus& status) { reportSoundStatus(status); }
    std::vector<long long> plays;
};

const PatientKey kCoco{"10.0.0.5:50051", "P1"};

}  // namespace

TEST(TechnicalConditions, AConditionIsRaisedUpdatedAndEndedAsOneOccurrence)
{
    ScopedManualScheduler sched;
    TechnicalConditions conditions;
    ChangeLog log(conditions);
    sched.advance(5s);
    const auto id = conditions.raise(serverLostCondition("10.0.0.5:50051", 3));
    const DateTime raisedAt = DateTime::now();
    sched.advance(2s);
    // The same kind and subject: the same occurrence, its detail brought up to date.
    EXPECT_EQ(conditions.raise(serverLostCondition("10.0.0.5:50051", 4)), id);
    EXPECT_EQ(conditions.raise(serverLostCondition("10.0.0.5:50051", 4)), id) << "unchanged: no change published";
    ASSERT_EQ(conditions.active().size(), 1u);
    EXPECT_EQ(conditions.active()[0].start, raisedAt);
    EXPECT_EQ(conditions.active()[0].describe(), "10.0.0.5:50051 lost — 4 patients not monitored");
    conditions.clear(TechnicalKind::serverLost, TechnicalSubject::server("10.0.0.5:50051"));
    conditions.clear(TechnicalKind::serverLost, TechnicalSubject::server("10.0.0.5:50051"));
    EXPECT_TRUE(conditions.active().empty());
    // Back again: a new occurrence.
    EXPECT_NE(conditions.raise(serverLostCondition("10.0.0.5:50051", 4)), id);
    sched.runPending();

    EXPECT_EQ(log.whats(), (std::vector<What>{What::raised, What::updated, What::ended, What::raised}));
    const auto& ended = log.changes[2].condition;
    EXPECT_EQ(ended.id, id);
    EXPECT_FALSE(ended.isActive());
    EXPECT_EQ(ended.end, raisedAt.addMicros(2'000'000));
}

TEST(TechnicalConditions, SubjectsKeepConditionsApartAndAcknowledgingMarksOnlyWhatIsActive)
{
    ScopedManualScheduler sched;
    TechnicalConditions conditions;
    const auto coco = conditions.raise(streamStalledCondition(kCoco, "Coco", {true, false}));
    // Another server's patient of the same id is another condition; a renamed patient is not.
    const auto other = conditions.raise(streamStalledCondition({"10.0.0.6:50051", "P1"}, "Nabi", {true, true}));
    EXPECT_NE(coco, other);
    EXPECT_EQ(conditions.raise(streamStalledCondition(kCoco, "Coco II", {true, true})), coco);
    const auto journal = conditions.raise(journalStoppedCondition("No space left on device"));
    EXPECT_EQ(conditions.active().size(), 3u);

    ChangeLog log(conditions);
    conditions.acknowledge(coco);
    conditions.acknowledge(coco);
    conditions.acknowledge(12345);
    conditions.acknowledgeAll();
    conditions.clear(TechnicalKind::streamStalled, TechnicalSubject::patient(kCoco, ""));
    conditions.acknowledge(coco);
    sched.runPending();
    EXPECT_EQ(log.whats(),
              (std::vector<What>{What::acknowledged, What::acknowledged, What::acknowledged, What::ended}));
    EXPECT_EQ(log.changes[1].condition.id, other);
    EXPECT_EQ(log.changes[2].condition.id, journal);
    EXPECT_TRUE(log.changes[3].condition.acknowledged) << "an acknowledged condition ends as such";
}

// Which conditions sound: every one in which patients are not watched, the journal's not.
TEST(TechnicalAlarmSound, ConditionsWherePatientsAreNotWatchedRingUntilAcknowledgedOrEnded)
{
    struct Case {
        const char* name;
        std::function<void(TechnicalConditions&, StatusRinger&)> raise;
        std::function<void(TechnicalConditions&, StatusRinger&)> end;
        bool rings;
    };
    const Case cases[] = {
        {"no sound device",
         [](auto&, StatusRinger& r) { r.report(SoundStatus::unavailable(SoundFault::noOutputDevice, "no sink")); },
         [](auto&, StatusRinger& r) { r.report(SoundStatus::available()); }, true},
        {"server lost", [](TechnicalConditions& c, auto&) { c.raise(serverLostCondition("10.0.0.5:50051", 2)); },
         [](TechnicalConditions& c, auto&) {
             c.clear(TechnicalKind::serverLost, TechnicalSubject::server("10.0.0.5:50051"));
         },
         true},
        {"stream stalled",
         [](TechnicalConditions& c, auto&) {
             c.raise(streamStalledCondition(kCoco, "Coco", {true, true}));
         },
         [](TechnicalConditions& c, auto&) {
             c.clear(TechnicalKind::streamStalled, TechnicalSubject::patient(kCoco, ""));
         },
         true},
        {"journal stopped", [](TechnicalConditions& c, auto&) { c.raise(journalStoppedCondition("disk full")); },
         [](TechnicalConditions& c, auto&) { c.clear(TechnicalKind::journalStopped, TechnicalSubject::station()); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedManualScheduler sched;
        TechnicalConditions conditions;
        StatusRinger ringer;
        TechnicalAlarmSound sound(conditions, ringer);
        c.raise(conditions, ringer);
        sched.runPending();
        ASSERT_EQ(conditions.active().size(), 1u);
        EXPECT_EQ(ringer.ringingConditions().size(), c.rings ? 1u : 0u);
        sched.advanceTo(25s);
        EXPECT_EQ(ringer.plays, c.rings ? (std::vector<long long>{0, 10, 20}) : std::vector<long long>{});
        c.end(conditions, ringer);
        sched.runPending();
        EXPECT_TRUE(conditions.active().empty());
        EXPECT_TRUE(ringer.ringingConditions().empty());
    }
}

TEST(TechnicalAlarmSound, AcknowledgingSilencesThatConditionOnlyAndANewOneSoundsAgain)
{
    ScopedManualScheduler sched;
    TechnicalConditions conditions;
    StatusRinger ringer;
    TechnicalAlarmSound sound(conditions, ringer);
    ringer.startRingAlarm(7);  // a patient's own alarm
    const auto lost = conditions.raise(serverLostCondition("10.0.0.5:50051", 2));
    const auto stalled = conditions.raise(streamStalledCondition(kCoco, "Coco", {true, false}));
    sched.runPending();
    conditions.acknowledge(lost);
    sched.runPending();
    EXPECT_EQ(ringer.ringingConditions(), std::vector<std::uint64_t>{stalled});
    EXPECT_EQ(ringer.ringingUnits(), std::vector<int>{7});
    conditions.acknowledgeAll();
    ringer.stopRingAlarm(7);
    sched.advanceTo(12s);
    EXPECT_TRUE(ringer.ringingConditions().empty());
    EXPECT_EQ(conditions.active().size(), 2u) << "acknowledged conditions stay until their cause is gone";

    const auto plays = ringer.plays.size();
    sched.advanceTo(15s);
    const auto again = conditions.raise(streamStalledCondition({"10.0.0.5:50051", "P2"}, "Nabi", {false, true}));
    sched.runPending();
    EXPECT_EQ(ringer.ringingConditions(), std::vector<std::uint64_t>{again});
    EXPECT_EQ(ringer.plays.size(), plays + 1) << "a new condition sounds at once";
    EXPECT_EQ(ringer.plays.back(), 15);
}

TEST(TechnicalAlarmSound, SoundStatusBecomesTheConditionWithItsReason)
{
    ScopedManualScheduler sched;
    TechnicalConditions conditions;
    StatusRinger ringer;
    // Found out before anything listened: the replayed status still raises it.
    ringer.report(SoundStatus::unavailable(SoundFault::serverUnreachable, "Connection refused"));
    TechnicalAlarmSound sound(conditions, ringer);
    sched.runPending();
    ASSERT_EQ(conditions.active().size(), 1u);
    const auto& c = conditions.active()[0];
    EXPECT_EQ(c.kind, TechnicalKind::soundUnavailable);
    EXPECT_TRUE(c.subject.isStation());
    EXPECT_EQ(c.soundFault, SoundFault::serverUnreachable);
    EXPECT_EQ(c.describe(), "alarm sound unavailable: sound server unreachable (Connection refused)");
    const auto id = c.id;
    ringer.report(SoundStatus::unavailable(SoundFault::noOutputDevice));
    sched.runPending();
    ASSERT_EQ(conditions.active().size(), 1u);
    EXPECT_EQ(conditions.active()[0].id, id) << "another reason: the same condition, its reason updated";
    EXPECT_EQ(conditions.active()[0].detail, "no audio output device");
    ringer.report(SoundStatus::available());
    sched.runPending();
    EXPECT_TRUE(conditions.active().empty());
}
