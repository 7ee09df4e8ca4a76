// The journal from the writer's input calls back through its queries: samples and their times, gaps,
// rates, events, alarms; ECG timing when streams stall, lose samples or the clock steps; retention
// and the size limit on virtual time; the file's permissions; the settings; a full queue.
#include "journal_test_support.h"

#include "journal/journal_events.h"
#include "journal/journal_settings.h"

#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

#include <filesystem>

using namespace pulsa;
using namespace pulsa::journal_test;

namespace {

// Feeds a journal with samples whose values follow from their position and a seed, flushes it, and
// compares what a reader finds in the file with the same values computed again. The feeder carries
// its own wall clock and sample count, so a test makes a stall, a loss or a clock step by changing
// those. Maintenance goes by a separate time held in the fixture, which tests set by hand. Reading
// comes after a flush, since records wait in a queue until then. This second P1 shares its patient
// id with another server's patient, which shows whether queries keep the two apart.
const JournalPatientKey kOtherP1{"10.0.0.6:50051", "P1"};

// The samples from position from up to, but not including, from + count. The seed must be the
// feeder's, or the values differ.
std::vector<int> expected(std::int64_t from, std::int64_t count, int seed = 0)
{
    std::vector<int> out;
    for (std::int64_t n = from; n < from + count; ++n)
        out.push_back(sampleValue(n, seed));
    return out;
}

TEST(JournalTest, RoundTripKeepsSamplesGapsRatesAndEventsPerServer)
{
    JournalFixture f;
    {
        Journal journal(f.options());
        journal.patient(kCoco, "Coco", Species::canine, "Ward A");
        journal.patient(kOtherP1, "Nabi", Species::feline, "Ward B");
        EcgFeeder coco{journal, kCoco};
        // The seed of 7 gives this P1 other sample values, so ECG stored under the wrong server
        // would fail the comparison.
        EcgFeeder nabi{journal, kOtherP1, kT0, 5'000 * kSecond, 0, 7};
        coco.run(90);  // longer than a merged chunk
        nabi.run(10);
        journal.event(kCoco, DateTime(coco.wall, false), journal_events::kStreamLost,
                      journal_events::streamChanged("ecg"));
        // Moves time on by 5 s without sending. The sample count stays, so the numbering runs on
        // across the gap.
        coco.pause(5);
        journal.event(kCoco, DateTime(coco.wall, false), journal_events::kStreamRegained,
                      journal_events::streamChanged("ecg"));
        coco.run(10);
        // Heart rates cycle through 80 to 84; the respiratory value is 20 for the first 50 s and
        // absent after that.
        for (int s = 0; s < 100; ++s)
            journal.rates(kCoco, DateTime(kT0 + s * kSecond, false), 80 + s % 5,
                          s < 50 ? std::optional<int>(20) : std::nullopt);
        AlarmSetting limits{true, 60, 180, 10, 60};
        journal.event(kCoco, DateTime(kT0 + 30 * kSecond, false), journal_events::kAlarmRaised,
                      journal_events::alarmRaised({AlarmType::hrHigh}, 190, 20, limits));
        journal.event(kCoco, DateTime(kT0 + 40 * kSecond, false), journal_events::kAlarmCleared,
                      journal_events::alarmCleared({AlarmType::hrHigh}));
        journal.event(kCoco, DateTime(kT0 + 50 * kSecond, false), journal_events::kSnoozeStarted,
                      journal_events::snoozeStarted(5));
        journal.event(kCoco, DateTime(kT0 + 70 * kSecond, false), journal_events::kAlarmRaised,
                      journal_events::alarmRaised({AlarmType::rrLow}, 80, 4, limits));
        ASSERT_TRUE(journal.flush());
        EXPECT_EQ(journal.status().state, JournalStatus::State::running) << journal.status().message;
        EXPECT_EQ(journal.status().droppedRecords, 0u);
    }
    JournalReader reader(f.path);

    const std::vector<EcgPiece> pieces = reader.ecg(kCoco, kT0, kT0 + 200 * kSecond);
    ASSERT_EQ(pieces.size(), 2u);  // the lost stream left a gap
    EXPECT_EQ(pieces[0].sampleRate, kRate);
    EXPECT_EQ(pieces[0].startUtc, kT0);  // the first block ended when it arrived
    EXPECT_EQ(pieces[0].samples.size(), 90u * kRate);
    // 90 s of ECG plus the pause of 5 s put the second piece at 95 s.
    EXPECT_EQ(pieces[1].startUtc, kT0 + 95 * kSecond);
    EXPECT_EQ(allSamples(pieces), expected(0, 100 * kRate));
    EXPECT_EQ(allSamples(reader.ecg(kOtherP1, kT0, kT0 + 200 * kSecond)), expected(0, 10 * kRate, 7));

    // A window inside a merged chunk starts at the first sample at or after it.
    const std::vector<EcgPiece> window = reader.ecg(kCoco, kT0 + 40 * kSecond + 1, kT0 + 80 * kSecond);
    ASSERT_EQ(window.size(), 1u);
    // The window opens 1 µs after the sample at 40 s, so that sample is out and the next one, a
    // sample period later, comes first.
    EXPECT_EQ(window[0].startUtc, kT0 + 40 * kSecond + kSecond / kRate);
    // The end is exclusive: samples 40 * kRate + 1 to 80 * kRate - 1 remain, which is 40 * kRate -
    // 1 of them.
    EXPECT_EQ(window[0].samples, expected(40 * kRate + 1, 40 * kRate - 1));

    const std::vector<RateUpdate> rates = reader.rates(kCoco, kT0 + 10 * kSecond, kT0 + 60 * kSecond);
    // Seconds 10 to 59 are in the window; the update at 60 s is not.
    ASSERT_EQ(rates.size(), 50u);
    EXPECT_EQ(rates.front().hr, 80);
    EXPECT_EQ(rates.back().rr, std::nullopt);
    const std::vector<RateMedian> medians = reader.minuteMedians(kCoco, kT0, kT0 + 120 * kSecond);
    ASSERT_EQ(medians.size(), 2u);
    // The first minute holds each of 80 to 84 twelve times, so the median is 82. Its ten updates
    // without a respiratory value do not count, which leaves 20; the second minute has none at
    // all.
    EXPECT_EQ(medians[0].hr, 82);
    EXPECT_EQ(medians[0].rr, 20);
    EXPECT_EQ(medians[1].rr, std::nullopt);

    JournalEventFilter alarms;
    alarms.kinds = {journal_events::kAlarmRaised};
    // No server is set, so the filter admits P1 on both servers; the two alarms found are those of
    // kCoco.
    alarms.patientId = "P1";
    const std::vector<JournalEvent> raised = reader.events(alarms);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].fields.value("hr").toInt(), 190);
    EXPECT_EQ(raised[0].fields.value("limits").toObject().value("hrHigh").toInt(), 180);
    // The search is strict on both sides: asked at the moment of an alarm, it returns the
    // neighbour and not that alarm.
    EXPECT_EQ(reader.nextAlarm(kCoco, kT0 + 30 * kSecond)->utcMicros, kT0 + 70 * kSecond);
    EXPECT_EQ(reader.previousAlarm(kCoco, kT0 + 70 * kSecond)->utcMicros, kT0 + 30 * kSecond);
    // The other server's P1 had no alarm, and the shared patient id must not bring up one.
    EXPECT_FALSE(reader.nextAlarm(kOtherP1, kT0));

    const std::vector<JournalPatient> patients = reader.patients();
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_EQ(patients[0].key, kCoco);
    EXPECT_EQ(patients[0].name, "Coco");
    EXPECT_EQ(patients[0].species, Species::canine);
    EXPECT_EQ(patients[0].firstUtc, kT0);
    // The ECG ends last: 90 s, 5 s of pause and 10 s more make 105 s, while the rates stop at 99
    // s.
    EXPECT_EQ(patients[0].lastUtc, kT0 + 105 * kSecond);
    EXPECT_EQ(patients[1].name, "Nabi");
    EXPECT_EQ(reader.serversOf("P1"), (std::vector<std::string>{kCoco.serverKey, kOtherP1.serverKey}));
}

// One disturbance between two undisturbed runs of 20 s. With all amounts at zero it is the plain
// case, and secondStart is compared only when more than one piece is expected.
struct TimingCase {
    const char* name;
    // What happens after 20 s on time: arrival-clock changes, then 20 s more on time.
    double stallSeconds;       // blocks held back, then delivered at once (nothing lost)
    double lostSeconds;        // samples never delivered
    double wallStepSeconds;    // the wall clock set forward (+) or back (-)
    std::size_t pieces;        // segments the query returns
    std::int64_t secondStart;  // where the second piece starts, from kT0 (µs)
};

class JournalTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(JournalTimingTest, SamplesKeepTheirTimesAndNothingIsLostOrReordered)
{
    const TimingCase c = GetParam();
    JournalFixture f;
    {
        Journal journal(f.options());
        EcgFeeder feed{journal, kCoco};
        feed.run(20);
        if (c.stallSeconds > 0) {
            // The blocks of the stall arrive together when it ends.
            feed.pause(c.stallSeconds);
            // As many blocks as the stall would have held: 3 s at eight blocks a second make 24.
            const int blocks = int(c.stallSeconds * kRate / kBlock);
            for (int b = 0; b < blocks; ++b)
                feed.block();
        }
        if (c.lostSeconds > 0) {
            feed.pause(c.lostSeconds);
            // Skips the sample numbers of the lost time, so later samples carry the values of
            // their true position. After a stall the count is left alone, because nothing was
            // lost.
            feed.sent += std::int64_t(c.lostSeconds * kRate);
        }
        // Changes the wall clock alone, which sets a clock step apart from time that really
        // passed.
        feed.wall += std::int64_t(c.wallStepSeconds * kSecond);
        feed.run(20);
        ASSERT_TRUE(journal.flush());
    }
    JournalReader reader(f.path);
    // Wide enough for both clock steps: one starts its second piece 10 s before kT0, the other
    // ends at 3640 s.
    const std::vector<EcgPiece> pieces = reader.ecg(kCoco, kT0 - 100 * kSecond, kT0 + 4000 * kSecond);
    ASSERT_EQ(pieces.size(), c.pieces);
    EXPECT_EQ(pieces[0].startUtc, kT0);
    std::vector<int> want = expected(0, std::int64_t((20 + c.stallSeconds) * kRate));
    // The second run starts after the lost samples. With 4 s lost, the wanted values cover seconds
    // 0 to 20 and 24 to 44.
    const std::vector<int> after = expected(std::int64_t((20 + c.stallSeconds + c.lostSeconds) * kRate), 20 * kRate);
    want.insert(want.end(), after.begin(), after.end());
    EXPECT_EQ(allSamples(pieces), want);  // every sample, in the order received
    if (c.pieces > 1) {
        EXPECT_EQ(pieces[1].startUtc - kT0, c.secondStart);
    }
}

// The second start is 20 s plus the disturbance: 20 + 4 = 24, 20 + 3600 = 3620 and 20 - 30 = -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalTimingTest,
    ::testing::Values(TimingCase{"onTime", 0, 0, 0, 1, 0},
                      // A 3-s stall delivered at once is no gap: the samples keep their times.
                      TimingCase{"stallThenBacklog", 3, 0, 0, 1, 0},
                      TimingCase{"samplesLost", 0, 4, 0, 2, 24 * kSecond},
                      // A clock set forward or back starts a new segment on the new wall clock; the samples
                      // before it keep theirs, and a later segment may start before the earlier ends.
                      TimingCase{"clockForward", 0, 0, 3600, 2, 3620 * kSecond},
                      TimingCase{"clockBack", 0, 0, -30, 2, -10 * kSecond}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalTest, LocalOffsetOfTheMomentIsKeptAcrossDaylightSavingTime)
{
    JournalFixture f;
    // Europe/Berlin went from +01:00 to +02:00 at 2024-03-31 01:00 UTC.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read TZ again; setting the variable alone need not change the zone in
    // use.
    tzset();
    const std::int64_t change = 1711846800LL * kSecond;
    {
        Journal journal(f.options());
        journal.event(kCoco, DateTime(change - kSecond, false), journal_events::kSnoozeEnded);
        journal.event(kCoco, DateTime(change + kSecond, false), journal_events::kSnoozeEnded);
        ASSERT_TRUE(journal.flush());
    }
    // The zone is dropped before reading, so the offsets have to come from the file and not from
    // the reader's own zone.
    unsetenv("TZ");
    tzset();
    JournalReader reader(f.path);
    const std::vector<JournalEvent> events = reader.events({});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].utcOffsetSeconds, 3600);
    EXPECT_EQ(events[1].utcOffsetSeconds, 7200);
    // The local clock jumps from 01:59:59 to 03:00:01 between the events, yet in UTC they stay two
    // seconds apart.
    EXPECT_EQ(events[1].utcMicros - events[0].utcMicros, 2 * kSecond);
}

TEST(JournalTest, RetentionRemovesOldDataAndPatientsAndTheSizeLimitTheOldestFirst)
{
    JournalFixture f;
    JournalOptions options = f.options();
    options.hours = 2;
    const JournalPatientKey gone{"10.0.0.5:50051", "OLD"};
    {
        Journal journal(options);
        journal.patient(gone, "Old", Species::feline, "Ward A");
        EcgFeeder old{journal, gone};
        old.run(60);
        EcgFeeder coco{journal, kCoco};
        coco.wall = kT0 + 3 * 3600 * kSecond;
        coco.run(60);
        ASSERT_TRUE(journal.flush());
        // With two hours kept, this time puts the limit at kT0 + 1 h: the first patient's minute
        // lies before it, the second's at 3 h after it.
        f.now->store(kT0 + 3 * 3600 * kSecond);
        ASSERT_TRUE(journal.maintainNow());
    }
    {
        JournalReader reader(f.path);
        EXPECT_TRUE(reader.ecg(gone, kT0, kT0 + 60 * kSecond).empty());
        const std::vector<JournalPatient> patients = reader.patients();
        ASSERT_EQ(patients.size(), 1u);
        EXPECT_EQ(patients[0].key, kCoco);
        EXPECT_TRUE(reader.serversOf("OLD").empty());  // its name is gone too
    }

    // Beyond the size limit the oldest minutes go and the file shrinks.
    const auto sizeOf = [&] { return std::filesystem::file_size(f.path); };
    {
        Journal journal(options);
        for (int p = 0; p < 6; ++p) {
            EcgFeeder feed{journal, {"10.0.0.7:50051", "N" + std::to_string(p)}};
            feed.wall = kT0 + 4 * 3600 * kSecond;
            feed.seed = p * 13;
            feed.run(1200);
            // Flushing per patient empties the queue before the next 20 minutes are fed.
            ASSERT_TRUE(journal.flush());
        }
    }
    // Set only after the file was filled, so the growth is not held back. The check that follows
    // makes sure there is something to shrink.
    options.maxBytes = 1 << 20;
    ASSERT_GT(sizeOf(), std::uintmax_t(options.maxBytes));
    {
        Journal journal(options);
        // The age limit is now kT0 + 3 h, so the data from 4 h on is young enough to stay and can
        // only go because of its size.
        f.now->store(kT0 + 5 * 3600 * kSecond);
        ASSERT_TRUE(journal.maintainNow());
        EXPECT_EQ(journal.status().state, JournalStatus::State::running);
    }
    // An eighth above the limit is tolerated: 1048576 bytes allow 1179648. The journal is closed
    // by now, so the size is not taken in the middle of a write.
    EXPECT_LE(sizeOf(), std::uintmax_t(options.maxBytes) * 9 / 8);
    JournalReader reader(f.path);
    const auto span = reader.span();
    ASSERT_TRUE(span);
    // The start has moved past 4 h, so part of the new data went too, while the end checked below
    // is untouched.
    EXPECT_GT(span->first, kT0 + 4 * 3600 * kSecond);  // the newest data is kept
    EXPECT_EQ(span->second, kT0 + 4 * 3600 * kSecond + 1200 * kSecond);
}

TEST(JournalTest, FileFolderAndLogAreTheOwnersOnly)
{
    JournalFixture f;
    // Stays open during the checks, because SQLite normally deletes the -wal and -shm files when
    // the last connection closes.
    Journal journal(f.options());
    EcgFeeder{journal, kCoco}.run(2);
    ASSERT_TRUE(journal.flush());
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask removes the file type bits and leaves the permissions.
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(std::filesystem::path(f.path).parent_path()), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode(f.path + suffix), 0600u) << suffix;
}

TEST(JournalTest, SettingsOutOfRangeAreRefusedForTheDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("s.conf"));
    struct Case {
        QString path, hours, megabytes;
        QString wantPath;
        int wantHours, wantMegabytes;
    };
    // The first row is valid throughout. The second has a relative path and numbers that are too
    // small; the third has no path, hours that are no number and a size that is too large.
    const Case cases[] = {
        {"/srv/pulsa/j.sqlite", "24", "1024", "/srv/pulsa/j.sqlite", 24, 1024},
        {"relative/j.sqlite", "0", "10", defaultJournalPath(), 96, 8192},
        {"", "many", "99999999", defaultJournalPath(), 96, 8192},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the writing QSettings, which stores its values in the file
            // before the next one reads it.
            QSettings s(ini, QSettings::IniFormat);
            // Removes the keys of the previous row; otherwise the row without a path would find an
            // old one.
            s.clear();
            if (!c.path.isEmpty())
                s.setValue(kJournalPathKey, c.path);
            s.setValue(kJournalHoursKey, c.hours);
            s.setValue(kJournalMaxMegabytesKey, c.megabytes);
        }
        const JournalSettings read = readJournalSettings(QSettings(ini, QSettings::IniFormat));
        EXPECT_EQ(read.path, c.wantPath);
        EXPECT_EQ(read.hours, c.wantHours);
        EXPECT_EQ(read.maxMegabytes, c.wantMegabytes);
    }
    EXPECT_TRUE(defaultJournalPath().endsWith(QStringLiteral("/Pulsa/journal.sqlite")));
}

TEST(JournalTest, AFullQueueDropsTheOldestAndCountsThem)
{
    JournalFixture f;
    JournalOptions options = f.options();
    options.queueBytes = 64 * 1024;
    // An hour between batches keeps the writer from emptying the queue during the feed, so the
    // size limit is what decides.
    options.batchInterval = std::chrono::hours(1);
    Journal journal(options);
    EcgFeeder feed{journal, kCoco};
    feed.run(120);  // 960 blocks, far more than the queue holds before the writer wakes
    ASSERT_TRUE(journal.flush());
    const std::uint64_t dropped = journal.status().droppedRecords;
    EXPECT_GT(dropped, 0u);
    JournalReader reader(f.path);
    const std::vector<int> kept = allSamples(reader.ecg(kCoco, kT0, kT0 + 200 * kSecond));
    // A block is one record, either stored or counted as dropped. If 700 were dropped, 260 *
    // kBlock samples would have to be in the file.
    EXPECT_EQ(kept.size(), (960 - dropped) * kBlock);
    EXPECT_EQ(kept.back(), sampleValue(960 * kBlock - 1));  // the newest data is what stays
}

}  // namespace
