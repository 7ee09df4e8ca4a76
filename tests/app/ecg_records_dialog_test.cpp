// The ECG records dialog and the viewer pages it opens, in virtual time over a registry the test
// answers: the order received, the empty and failed states, late answers, and the page over the
// window with the dialog waiting underneath.
#include "app/ecg_records_dialog.h"
#include "app/ecg_viewer.h"

#include "client/client_monitor_unit.h"
#include "core/service_registry.h"
#include "manual_scheduler.h"
#include "scoped_time_zone.h"
#include "silent_ringer.h"
#include "ui/circular_progress_indicator.h"
#include "ui/empty_result.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::test_support;
using namespace pulsa::testing;

namespace {

// Answers each query when the test settles its promise.
class PendingRecordDao : public EcgRecordDao {
public:
    Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey& patient) override
    {
        queried.push_back(patient);
        records.emplace_back();
        return records.back().future();
    }
    Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey& patient, int key) override
    {
        samplesOf.push_back(patient);
        sampleKeys.push_back(key);
        samples.emplace_back();
        return samples.back().future();
    }
    Future<void> removeEcgRecord(const EcgRecord&) override
    {
        return makeFailedFuture<void>(Error::notImplemented("removeEcgRecord"));
    }
    std::vector<PatientKey> queried;
    std::vector<PatientKey> samplesOf;
    std::vector<int> sampleKeys;
    std::vector<Promise<std::vector<EcgRecord>>> records;
    std::vector<Promise<std::vector<EcgSample>>> samples;
};

EcgRecord recordAt(int key, int month, int day, int hour, int minute)
{
    EcgRecord r;
    r.key = key;
    r.patientId = "P-ecg";
    r.startDate = DateTime::fromLocalFields({2024, month, day, hour, minute, 12, 0});
    r.averageHr = 80;
    r.sampleRate = 128;
    return r;
}

class EcgRecordsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().registerSingleton<AlarmRinger>([] { return std::make_shared<SilentRinger>(); });
        Patient p;
        p.patientId = "P-ecg";
        p.patientName = "Coco";
        p.species = Species::canine;
        unit = ClientMonitorUnit::from("ward:50051", p);
        window.resize(1400, 900);
        host = new QWidget(&window);
        window.show();
    }
    void TearDown() override
    {
        unit->dispose();
        ServiceRegistry::instance().reset();
    }

    EcgRecordsDialog* open(EcgViewerBuilder builder = {})
    {
        auto* dialog = new EcgRecordsDialog(*unit, registry, std::move(builder), host);
        dialog->show();
        return dialog;
    }

    ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;
    PendingRecordDao registry;
    std::shared_ptr<ClientMonitorUnit> unit;
    QWidget window;
    QWidget* host = nullptr;
};

}  // namespace

TEST_F(EcgRecordsDialogTest, ListsTheRecordsInTheOrderReceived)
{
    EcgRecordsDialog* dialog = open();
    EXPECT_EQ(dialog->title(), QStringLiteral("Coco ECG Records"));
    EXPECT_EQ(registry.queried, (std::vector<PatientKey>{{"ward:50051", "P-ecg"}}));
    EXPECT_EQ(dialog->state(), QStringLiteral("loading"));
    EXPECT_NE(dialog->findChild<CircularProgressIndicator*>(), nullptr);
    EXPECT_EQ(dialog->content()->size(), QSize(300, 500));

    // Not sorted: shown exactly as the registry returns them.
    registry.records[0].resolve({recordAt(3, 3, 7, 9, 5), recordAt(9, 12, 31, 23, 59), recordAt(1, 1, 2, 0, 0)});
    sched.runPending();
    EXPECT_EQ(dialog->state(), QStringLiteral("records"));
    QStringList texts;
    for (int i = 0; dialog->card(i); ++i)
        texts << dialog->card(i)->accessibleName();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("03-07 09:05"), QStringLiteral("12-31 23:59"),
                                  QStringLiteral("01-02 00:00")}));
    std::vector<int> keys;
    for (const auto& r : dialog->records())
        keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<int>{3, 9, 1}));
    ASSERT_NE(dialog->card(2), nullptr);
    EXPECT_EQ(dialog->card(3), nullptr);
    delete dialog;
}

TEST_F(EcgRecordsDialogTest, NoRecordsShowTheEmptyBowlAndAFailureSaysSo)
{
    EcgRecordsDialog* empty = open();
    registry.records[0].resolve({});
    sched.runPending();
    EXPECT_EQ(empty->state(), QStringLiteral("empty"));
    auto* bowl = empty->findChild<EmptyResult*>();
    ASSERT_NE(bowl, nullptr);
    EXPECT_TRUE(bowl->isVisible());

    EcgRecordsDialog* failed = open();
    registry.records[1].reject(Error::grpc(14, "unavailable"));
    sched.runPending();
    EXPECT_EQ(failed->state(), QStringLiteral("failed"));
    auto* text = failed->findChild<QLabel*>(QStringLiteral("ecgRecordsFailure"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(failed->findChild<EmptyResult*>(), nullptr);
    delete empty;
    delete failed;
}

TEST_F(EcgRecordsDialogTest, AnAnswerAfterClosingIsDropped)
{
    QPointer<EcgRecordsDialog> dialog = open();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog.isNull());
    registry.records[0].resolve({recordAt(3, 3, 7, 9, 5)});
    sched.runPending();  // nothing to update, nothing fails
}

TEST_F(EcgRecordsDialogTest, ACardOpensThePageOverTheWindowAndTheDialogComesBackUnchanged)
{
    EcgRecordsDialog* dialog = open();
    registry.records[0].resolve({recordAt(3, 3, 7, 9, 5), recordAt(2, 3, 6, 8, 0)});
    sched.runPending();

    QTest::mouseClick(dialog->card(1), Qt::LeftButton);
    auto* page = window.findChild<EcgViewer*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->record().key, 2);
    EXPECT_EQ(registry.sampleKeys, std::vector<int>{2});
    EXPECT_EQ(registry.samplesOf, (std::vector<PatientKey>{{"ward:50051", "P-ecg"}})) << "the recording of that server";
    EXPECT_EQ(page->geometry(), window.rect());
    EXPECT_FALSE(dialog->isVisible());
    window.resize(1200, 700);
    EXPECT_EQ(page->geometry(), window.rect());

    QTest::keyClick(page, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<EcgViewer*>(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->records().size(), 2u);
    EXPECT_EQ(registry.queried.size(), 1u);  // no new query
    // The page's samples arriving after it closed are dropped.
    registry.samples[0].resolve({});
    sched.runPending();
    delete dialog;
}

TEST_F(EcgRecordsDialogTest, TheBuilderMakesThePageAndNothingFallsBackToTheSharedViewer)
{
    int built = 0;
    EcgRecordsDialog* dialog =
        open([&](const PatientKey& patient, const EcgRecord& record, EcgRecordDao& dao) -> EcgViewer* {
            ++built;
            return record.key == 3 ? new EcgViewer(patient, record, dao) : nullptr;
        });
    registry.records[0].resolve({recordAt(3, 3, 7, 9, 5), recordAt(2, 3, 6, 8, 0)});
    sched.runPending();
    for (int i : {0, 1}) {
        EcgViewer* page = dialog->openRecord(i);
        ASSERT_NE(page, nullptr);
        page->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(built, 2);
    delete dialog;
}
