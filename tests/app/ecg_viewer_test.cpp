// The ECG viewer pages in virtual time: loading into rows, the busy and saving states behind the
// action button, the load failure, and the report shared or saved (read back with poppler).
#include "../reports/report_test_support.h"

#include "answering_chooser.h"
#include "app/central_pulsa_bloc.h"
#include "app/central_pulsa_ecg_viewer.h"
#include "app/ecg_viewer.h"
#include "app/folder_chooser.h"
#include "app/folder_opener.h"
#include "app/notification_bar.h"

#include "scoped_time_zone.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/circular_progress_indicator.h"
#include "ui/ecg_chart.h"
#include "ui/ecg_record_sheet.h"
#include "ui/pan_zoom_view.h"
#include "ui/pulsa_dialog.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::test_support;

namespace {

class PendingRegistry : public EcgRecordDao {
public:
    Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey&) override
    {
        return makeReadyFuture(std::vector<EcgRecord>{});
    }
    Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey& patient, int key) override
    {
        asked.emplace_back(patient, key);
        samples.emplace_back();
        return samples.back().future();
    }
    Future<void> removeEcgRecord(const EcgRecord&) override
    {
        return makeFailedFuture<void>(Error::notImplemented("removeEcgRecord"));
    }
    std::vector<std::pair<PatientKey, int>> asked;
    std::vector<Promise<std::vector<EcgSample>>> samples;
};

// The patient of coco(): P001 of one server.
const PatientKey kViewedPatient{"ward:50051", "P001"};

EcgRecord coco(const std::string& name = "Coco")
{
    return ecgRecord(name);
}

std::vector<EcgSample> blocks(int count)
{
    std::vector<EcgSample> v(count);
    for (int i = 0; i < count; ++i)
        v[i].ecg.assign(128, i);
    return v;
}

class EcgViewerTest : public ::testing::Test {
protected:
    void SetUp() override { window.resize(1600, 1000); }
    void TearDown() override { EcgViewer::setPixelPerCm(std::nullopt); }

    template <class Viewer>
    Viewer* show(Viewer* viewer)
    {
        FullWindowPage::showAsPage(viewer, &window);
        window.show();
        return viewer;
    }

    ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;
    PendingRegistry registry;
    CentralPulsaBloc bloc;
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    QWidget window;
};

}  // namespace

TEST_F(EcgViewerTest, LoadsOnceIntoRowsOfTenBlocksWhileTheSharedButtonShowsProgress)
{
    EcgViewer::setPixelPerCm(40.0);
    auto* viewer = show(new EcgViewer(kViewedPatient, coco(), registry));
    EXPECT_EQ(registry.asked, (std::vector<std::pair<PatientKey, int>>{{kViewedPatient, 7}}));
    EXPECT_TRUE(viewer->isLoading());
    EXPECT_EQ(viewer->busyStream().value(), true);
    auto* share = static_cast<ButtonWithProgressIndicator*>(viewer->actionButton());
    EXPECT_TRUE(share->isBusy());
    EXPECT_TRUE(viewer->progressIndicator()->isVisible());
    EXPECT_EQ(viewer->nameLabel()->text(), QStringLiteral("Coco"));
    EXPECT_EQ(viewer->startTimeLabel()->text(), QStringLiteral("2024-03-07 09:05:12"));
    EXPECT_EQ(viewer->averageHrLabel()->text(), QStringLiteral("72 BPM Average"));

    registry.samples[0].resolve(blocks(25));
    sched.runPending();
    EXPECT_FALSE(viewer->isLoading());
    EXPECT_FALSE(share->isBusy());
    EXPECT_FALSE(viewer->progressIndicator()->isVisible());
    ASSERT_EQ(viewer->rows().size(), 3u);
    EXPECT_EQ(viewer->rows()[2].size(), 640u);
    EXPECT_EQ(viewer->rows()[1][0], 10);  // block 10 starts row 1
    // The sheet is drawn at the shared scale and shows the rows.
    const EcgRecordSheet& sheet = viewer->paper()->sheet();
    EXPECT_EQ(sheet.pixelPerCm(), 40.0);
    EXPECT_EQ(sheet.rows(), viewer->rows());
    viewer->close();
}

TEST_F(EcgViewerTest, TheStationsViewerDrawsAtItsOwnScaleAndItsSaveButtonIgnoresLoading)
{
    EcgViewer::setPixelPerCm(40.0);
    auto* viewer = show(new CentralPulsaEcgViewer(bloc, kViewedPatient, coco(), registry));
    EXPECT_EQ(EcgViewer::pixelPerCm(), 52.2);
    EXPECT_EQ(viewer->paper()->sheet().sheetSize(), QSizeF(1305, 835.2));
    EXPECT_TRUE(viewer->isLoading());
    auto* save = static_cast<ButtonWithProgressIndicator*>(viewer->actionButton());
    EXPECT_FALSE(save->isBusy());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), QStringLiteral("Save"));
    // A second viewer later uses the same scale.
    auto* second = new EcgViewer(kViewedPatient, coco(), registry);
    second->show();
    EXPECT_EQ(second->paper()->sheet().pixelPerCm(), 52.2);
    delete second;
    viewer->close();
}

TEST_F(EcgViewerTest, AFailedLoadShowsConnectionFailedOnceAndThePageStaysUsable)
{
    auto* viewer = show(new CentralPulsaEcgViewer(bloc, kViewedPatient, coco(), registry));
    registry.samples[0].reject(Error::grpc(14, "unavailable"));
    sched.runPending();
    PulsaDialog* dialog = viewer->errorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Connection failed"));
    EXPECT_NE(dialog->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(viewer->findChildren<PulsaDialog*>().size(), 1);
    EXPECT_TRUE(viewer->isLoading());
    EXPECT_TRUE(viewer->progressIndicator()->isVisible());
    EXPECT_TRUE(viewer->rows().empty());
    QPointer<EcgViewer> page(viewer);
    viewer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

TEST_F(EcgViewerTest, SavingWritesTheReportUnderTheStationsNameAndOffersTheFolder)
{
    auto* viewer = show(new CentralPulsaEcgViewer(bloc, kViewedPatient, coco(), registry));
    viewer->setFolderChooser(chooser);
    std::vector<std::pair<QString, QStringList>> started;
    viewer->setProcessStarter([&](const QString& program, const QStringList& arguments) {
        started.emplace_back(program, arguments);
        return true;
    });
    registry.samples[0].resolve(blocks(40));
    sched.runPending();
    QTemporaryDir folder;
    chooser->answer = folder.path();
    std::vector<bool> saving;
    auto subscription = viewer->savingStream().listen([&](const bool& b) { saving.push_back(b); });
    auto done = viewer->save();
    finishReportWork(sched);
    EXPECT_TRUE(done.isReady());
    // The same title as every save of the station.
    EXPECT_EQ(chooser->titles, std::vector<QString>{QStringLiteral("Save")});
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("Coco_2024-03-07 09:05:12_ECG.pdf")});
    EXPECT_EQ(saving, (std::vector<bool>{false, true, false}));  // a listener first gets the current state
    NotificationBar* bar = NotificationBar::current(viewer);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Save complete"));
    ASSERT_NE(bar->actionButton(), nullptr);
    bar->actionButton()->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].second, QStringList{folder.path()});
    viewer->close();
}

TEST_F(EcgViewerTest, CancelOrAFailedWriteEndsTheSaveAndTheButtonIsUsableAgain)
{
    auto* viewer = show(new CentralPulsaEcgViewer(bloc, kViewedPatient, coco(), registry));
    viewer->setFolderChooser(chooser);
    auto* save = static_cast<ButtonWithProgressIndicator*>(viewer->actionButton());

    chooser->answer.reset();
    auto cancelled = viewer->save();
    finishReportWork(sched);
    EXPECT_TRUE(cancelled.isReady());
    NotificationBar* bar = NotificationBar::current(viewer);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Save canceled"));
    EXPECT_EQ(bar->actionButton(), nullptr);
    EXPECT_TRUE(save->isEnabled());

    const ReadOnlyFolder readOnly;
    chooser->answer = readOnly.path();
    auto failed = viewer->save();
    finishReportWork(sched);
    EXPECT_TRUE(failed.isReady());
    bar = NotificationBar::current(viewer);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Permission denied"))) << bar->text().toStdString();
    EXPECT_FALSE(viewer->isSaving());
    EXPECT_TRUE(save->isEnabled());
    viewer->close();
}

TEST_F(EcgViewerTest, SharingWritesOneFileIntoTheTemporaryFolderAndHandsItToTheDesktop)
{
    QTemporaryDir temp;
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    EcgViewer::setPixelPerCm(40.0);
    auto* viewer = show(new EcgViewer(kViewedPatient, coco("../../Coco/x"), registry));
    std::vector<std::pair<QString, QStringList>> started;
    viewer->setProcessStarter([&](const QString& program, const QStringList& arguments) {
        started.emplace_back(program, arguments);
        return true;
    });
    std::vector<bool> busy;
    auto subscription = viewer->busyStream().listen([&](const bool& b) { busy.push_back(b); });
    for (int i = 0; i < 2; ++i) {
        auto shared = viewer->share();
        finishReportWork(sched);
        EXPECT_TRUE(shared.isReady());
    }
    // Written once, directly in the temporary folder, whatever the name holds; opened each time.
    const QStringList files = QDir(temp.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files, QStringList{QStringLiteral(".._.._Coco_x_2024-03-07 09:05:12_ECG.pdf")});
    EXPECT_EQ(viewer->sharedFilePath(), temp.path() + QLatin1Char('/') + files.front());
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].first, folderOpenCommand(currentOsKind()));
    EXPECT_EQ(started[1].second, QStringList{*viewer->sharedFilePath()});
    // Still loading: the busy state falls back to true after each share.
    EXPECT_EQ(busy, (std::vector<bool>{true, true, true, true, true}));
    viewer->close();
    if (previous.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previous);
}
