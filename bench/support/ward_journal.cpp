#include "ward_journal.h"

#include "ecg_generator.h"

#include "journal/journal.h"
#include "journal/journal_events.h"

#include <cmath>

namespace pulsa::bench {

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr int kRate = 128;
constexpr int kBlock = 16;
constexpr int kBlocksPerSecond = kRate / kBlock;

int heartRate(const WardJournalOptions& o, int patient, std::int64_t second)
{
    return 70 + patient % 50 + int(std::lround(o.hrWanderBpm * std::sin(double(second) / 3600 + patient)));
}

}  // namespace

std::vector<JournalPatientKey> wardPatientKeys(int patients)
{
    std::vector<JournalPatientKey> keys;
    for (int p = 0; p < patients; ++p)
        keys.push_back({"10.0.0." + std::to_string(1 + p / 32) + ":50051", "P" + std::to_string(p)});
    return keys;
}

std::int64_t writeWardJournal(const WardJournalOptions& o)
{
    namespace ev = journal_events;
    const std::vector<JournalPatientKey> keys = wardPatientKeys(o.patients);
    std::vector<sim::EcgGenerator> generators;
    for (int p = 0; p < o.patients; ++p)
        generators.emplace_back(static_cast<uint64_t>(p + 1));
    JournalOptions options;
    options.path = o.path;
    options.wallClock = [] { return std::int64_t(0); };  // no retention while the past is written
    Journal journal(options);
    for (int p = 0; p < o.patients; ++p)
        journal.patient(keys[std::size_t(p)], "Patient " + std::to_string(p),
                        p % 3 == 2 ? Species::feline : Species::canine, "Ward");
    const AlarmSetting limits{true, 60, 180, 10, 60};
    const std::int64_t seconds = std::int64_t(o.hours) * 3600;
    const int blocksPerBatch = std::max(1, int(std::lround(o.batchSeconds * kBlocksPerSecond)));
    const std::int64_t eventsEvery = std::int64_t(o.eventsEveryHours) * 3600;
    std::vector<std::int32_t> samples;
    std::int64_t alarms = 0;
    std::int64_t block = 0;  // blocks of the ward written, per patient
    for (std::int64_t s = 0; s < seconds; ++s) {
        for (int b = 0; b < kBlocksPerSecond; ++b, ++block) {
            const std::int64_t t = o.startUtc + s * kSecond + (b + 1) * kSecond / kBlocksPerSecond;
            for (int p = 0; p < o.patients; ++p) {
                const int hr = heartRate(o, p, s);
                const int rr = 15 + p % 10;
                samples.clear();
                generators[std::size_t(p)].generate(kBlock, hr, rr, samples);
                // A lost stream leaves a gap: 30 s without blocks.
                const std::int64_t phase = eventsEvery ? (s + p * 97) % eventsEvery : -1;
                if (phase >= 600 && phase < 630)
                    continue;
                journal.ecgBlock(keys[std::size_t(p)], {t, t - o.startUtc}, kRate,
                                 std::vector<int>(samples.begin(), samples.end()));
            }
            if ((block + 1) % blocksPerBatch == 0)
                journal.flush();
        }
        const DateTime now(o.startUtc + (s + 1) * kSecond, false);
        for (int p = 0; p < o.patients; ++p) {
            const JournalPatientKey& key = keys[std::size_t(p)];
            journal.rates(key, now, heartRate(o, p, s), 15 + p % 10);
            const std::int64_t alarmPhase =
                (s + std::int64_t(p) * o.alarmEverySeconds / std::max(1, o.patients)) % o.alarmEverySeconds;
            if (alarmPhase == 0) {
                journal.event(key, now, ev::kAlarmRaised, ev::alarmRaised({AlarmType::hrHigh}, 190, 20, limits));
                ++alarms;
            } else if (alarmPhase == 30) {
                journal.event(key, now, ev::kAlarmCleared, ev::alarmCleared({AlarmType::hrHigh}));
            }
            if (!eventsEvery)
                continue;
            const std::int64_t phase = (s + p * 97) % eventsEvery;
            if (phase == 300)
                journal.event(key, now, ev::kSnoozeStarted, ev::snoozeStarted(5));
            else if (phase == 600)
                journal.event(key, now, ev::kStreamLost, ev::streamChanged("ecg"));
            else if (phase == 630)
                journal.event(key, now, ev::kStreamRegained, ev::streamChanged("ecg"));
            else if (phase == 1200)
                journal.event(key, now, ev::kRecordingStarted);
            else if (phase == 1260)
                journal.event(key, now, ev::kRecordingStopped);
        }
        if (o.progress && s % 3600 == 3599)
            o.progress(int(s / 3600 + 1));
    }
    journal.close(std::chrono::minutes(10));
    return alarms;
}

}  // namespace pulsa::bench
