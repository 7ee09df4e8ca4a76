#pragma once
// What the review page tests share: a small journal written with the station's own writer in a
// temporary folder, and a way to let the journal's query thread, the picture thread and the report
// thread finish and run what they handed back.
//
// The journal (kT0 = 2024-03-07 03:12:00 UTC, 12:12:00 in Seoul), all times from kT0:
//   Coco, P1 of 10.0.0.5:50051: ECG 0-60 s, its stream lost 60-65 s (a gap), ECG 65-125 s; HR/RR
//     every second; alarms raised at 30 s (HR high) and 90 s (RR low); a snooze 40-50 s; a
//     recording 100-110 s; its server lost 115-118 s.
//   Nabi, P1 of 10.0.0.6:50051 (another server, the same id): ECG 0-10 s, an alarm at 20 s (HR low).

#include "../../journal/journal_test_support.h"

#include "journal/journal_events.h"
#include "journal/journal_queries.h"
#include "manual_scheduler.h"
#include "reports/background_task.h"
#include "ui/pan_zoom_view.h"

#include <QApplication>

namespace pulsa::review_test {

using journal_test::kSecond;
using journal_test::kT0;

inline const JournalPatientKey kCoco{"10.0.0.5:50051", "P1"};
inline const JournalPatientKey kNabi{"10.0.0.6:50051", "P1"};

inline std::int64_t at(double seconds)
{
    return kT0 + std::int64_t(seconds * kSecond);
}

struct ReviewJournal {
    journal_test::JournalFixture files;

    ReviewJournal()
    {
        namespace ev = journal_events;
        Journal journal(files.options());
        journal.patient(kCoco, "Coco", Species::canine, "Ward A");
        journal.patient(kNabi, "Nabi", Species::feline, "Ward B");
        journal_test::EcgFeeder coco{journal, kCoco};
        journal_test::EcgFeeder nabi{journal, kNabi, kT0, 5'000 * kSecond, 0, 7};
        coco.run(60);
        journal.event(kCoco, DateTime(at(60), false), ev::kStreamLost, ev::streamChanged("ecg"));
        coco.pause(5);
        journal.event(kCoco, DateTime(at(65), false), ev::kStreamRegained, ev::streamChanged("ecg"));
        coco.run(60);
        nabi.run(10);
        for (int s = 0; s <= 125; ++s)
            journal.rates(kCoco, DateTime(at(s), false), 80 + s % 5, 20);
        const AlarmSetting limits{true, 60, 180, 10, 60};
        journal.event(kCoco, DateTime(at(30), false), ev::kAlarmRaised,
                      ev::alarmRaised({AlarmType::hrHigh}, 190, 20, limits));
        journal.event(kCoco, DateTime(at(40), false), ev::kSnoozeStarted, ev::snoozeStarted(5));
        journal.event(kCoco, DateTime(at(50), false), ev::kSnoozeEnded);
        journal.event(kCoco, DateTime(at(90), false), ev::kAlarmRaised,
                      ev::alarmRaised({AlarmType::rrLow}, 80, 4, limits));
        journal.event(kCoco, DateTime(at(100), false), ev::kRecordingStarted);
        journal.event(kCoco, DateTime(at(110), false), ev::kRecordingStopped);
        journal.event({kCoco.serverKey, ""}, DateTime(at(115), false), ev::kServerLost);
        journal.event({kCoco.serverKey, ""}, DateTime(at(118), false), ev::kServerRegained);
        journal.event(kNabi, DateTime(at(20), false), ev::kAlarmRaised,
                      ev::alarmRaised({AlarmType::hrLow}, 40, 22, limits));
        EXPECT_TRUE(journal.flush());
    }

    std::shared_ptr<JournalQueries> queries() const { return std::make_shared<JournalQueries>(files.path); }
};

// Lets the background threads finish and runs what they handed back, until nothing is left. A paint
// during processEvents may start a picture, so the pools are asked again before it returns: work
// still running when the test's scheduler is gone would hand its answer to nothing.
inline void settle(ManualScheduler& sched)
{
    auto idle = [] {
        return JournalQueries::queryThreadPool().waitForDone(0) && PanZoomView::pictureThreadPool().waitForDone(0) &&
               reportThreadPool().waitForDone(0);
    };
    do {
        JournalQueries::queryThreadPool().waitForDone();
        PanZoomView::pictureThreadPool().waitForDone();
        reportThreadPool().waitForDone();
        QApplication::processEvents();
    } while (sched.runPending() > 0 || !idle());
}

}  // namespace pulsa::review_test
