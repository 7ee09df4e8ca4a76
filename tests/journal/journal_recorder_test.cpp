// The recorder on virtual time: what monitor units show (ECG, rates, alarms raised and cleared, a
// user's clear, a snooze, the server's recording, a stream lost and back, a patient's new details,
// the discharge) comes back from the journal's queries, per patient, with two servers' "P1" apart.
#include "journal_test_support.h"

#include "journal/journal_events.h"
#include "journal/journal_recorder.h"

#include "core/in_memory_preferences.h"
#include "core/jsonify.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"

#include <QJsonArray>

using namespace pulsa;
using namespace pulsa::journal_test;
namespace ev = pulsa::journal_events;

namespace {

const AlarmSetting kLimits{true, 60, 180, 10, 40};

// A patient's unit fed as its connector feeds it: eight ECG blocks and one parameter update a
// second, on the scheduler's virtual time.
struct Bedside {
    ScopedManualScheduler& scheduler;
    std::shared_ptr<MonitorUnit> unit;
    int seed = 0;
    std::vector<int> sent;

    void run(int seconds, int hr, int rr)
    {
        for (int s = 0; s < seconds; ++s) {
            for (int b = 0; b < 8; ++b) {
                std::vector<int> block(kBlock);
                for (int i = 0; i < kBlock; ++i)
                    block[std::size_t(i)] = sampleValue(std::int64_t(sent.size()) + i, seed);
                sent.insert(sent.end(), block.begin(), block.end());
                unit->updateEcg(block);
                if (b == 7)
                    unit->onGetEcgSampleData(EcgSampleData{hr, rr, {}});
                scheduler.advance(std::chrono::milliseconds(125));
            }
        }
    }
};

std::shared_ptr<MonitorUnit> startedUnit(int id, MonitorUnitServices services, const std::string& name)
{
    auto unit = std::make_shared<MonitorUnit>(id, services);
    unit->setPatient(Patient{"P1", name, Species::canine, DateTime(kT0, true), kLimits});
    unit->startMonitor(true);
    unit->onEcgConnectStatusChanged(ConnectStatus::connected);
    return unit;
}

QJsonArray typeNames(std::initializer_list<AlarmType> types)
{
    QJsonArray names;
    for (AlarmType t : types)
        names.append(QString::fromStdString(alarmTypeToJson(t)));
    return names;
}

}  // namespace

TEST(JournalRecorderTest, WhatTheUnitsShowComesBackPerPatient)
{
    ScopedManualScheduler scheduler;
    JournalFixture fixture;
    Journal journal(fixture.options());
    pulsa::testing::SilentRinger ringer;
    InMemoryPreferences preferences({{preference_keys::kSnoozeMinutes, 2}});
    const MonitorUnitServices services{&ringer, &preferences};
    Bedside coco{scheduler, startedUnit(1, services, "Coco"), 0, {}};
    Bedside nabi{scheduler, startedUnit(2, services, "Nabi"), 7, {}};
    ReplayStream<bool> recording;
    {
        JournalRecorder recorder(journal);
        recorder.follow(coco.unit, kCoco, "Ward A", &recording);
        recorder.follow(nabi.unit, kNabi, "Ward B");
        recorder.follow(coco.unit, kCoco, "Ward A");  // followed already: nothing twice

        nabi.run(3, 120, 25);
        coco.run(8, 100, 20);  // a batch in the limits
        coco.run(8, 200, 20);  // HR above: raised
        coco.run(8, 100, 20);  // back: cleared
        coco.run(8, 200, 20);  // raised again, then the user clears the log
        coco.unit->clearAlarms();
        coco.unit->startSnooze();
        coco.run(125, 100, 20);  // the two-minute snooze runs out
        recording.add(true);
        recording.add(false);
        coco.unit->onEcgConnectStatusChanged(ConnectStatus::error);
        scheduler.advance(std::chrono::seconds(1));
        coco.unit->onEcgConnectStatusChanged(ConnectStatus::connected);
        coco.run(2, 100, 20);
        scheduler.advance(std::chrono::seconds(5));  // no updates: the rates go blank
        Patient renamed = *coco.unit->patient();
        renamed.patientName = "Coco Kim";
        coco.unit->setPatient(renamed);
        coco.unit->setPatient(renamed);  // the same details again: no second update
        coco.unit->dispose();
        scheduler.runPending();
    }
    ASSERT_TRUE(journal.flush());
    JournalReader reader(fixture.path);

    const auto patients = reader.patients();
    ASSERT_EQ(patients.size(), 2u);
    for (const auto& [key, name, server] : {std::tuple{kCoco, "Coco Kim", "Ward A"}, {kNabi, "Nabi", "Ward B"}}) {
        const auto p = reader.patient(key);
        ASSERT_TRUE(p) << key.serverKey;
        EXPECT_EQ(p->name, name);
        EXPECT_EQ(p->species, Species::canine);
        EXPECT_EQ(p->serverName, server);
    }

    // Every sample each unit was handed, in order, under its own server.
    for (const Bedside* b : {&coco, &nabi}) {
        const JournalPatientKey& key = b == &coco ? kCoco : kNabi;
        EXPECT_EQ(allSamples(reader.ecg(key, 0, kForever)), b->sent) << key.serverKey;
    }
    // One rates record per update, then a blank one when the updates stopped.
    const auto rates = reader.rates(kCoco, 0, kForever);
    ASSERT_EQ(rates.size(), std::size_t(8 * 4 + 125 + 2 + 1));
    EXPECT_EQ(rates.front().hr, 100);
    EXPECT_EQ(rates.front().rr, 20);
    EXPECT_FALSE(rates.back().hr);
    EXPECT_FALSE(rates.back().rr);

    struct Expected {
        const char* kind;
        QJsonObject fields;
    };
    const QJsonObject raised = ev::alarmRaised({AlarmType::hrHigh}, 200, 20, kLimits);
    const std::vector<Expected> expected{
        {ev::kAlarmRaised, raised},
        {ev::kAlarmCleared, {{"types", typeNames({AlarmType::hrHigh})}}},
        {ev::kAlarmRaised, raised},
        {ev::kAlarmLogCleared, {}},
        {ev::kAlarmCleared, {{"types", typeNames({AlarmType::hrHigh})}}},
        {ev::kSnoozeStarted, {{"minutes", 2}}},
        {ev::kSnoozeEnded, {}},
        {ev::kRecordingStarted, {}},
        {ev::kRecordingStopped, {}},
        {ev::kStreamLost, {{"stream", "ecg"}, {"reason", "error"}}},
        {ev::kStreamRegained, {{"stream", "ecg"}}},
        {ev::kPatientUpdated, ev::patientChanged(*coco.unit->patient())},
        {ev::kPatientDischarged, {}},
    };
    JournalEventFilter filter;
    filter.serverKey = kCoco.serverKey;
    const auto events = reader.events(filter);
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].fields, expected[i].fields) << events[i].kind;
        EXPECT_EQ(events[i].key, kCoco);
    }
    // The snooze lasted its two minutes on the scheduler's clock.
    EXPECT_EQ(events[6].utcMicros - events[5].utcMicros, 120 * kSecond);
    filter.serverKey = kNabi.serverKey;
    EXPECT_TRUE(reader.events(filter).empty());
}
