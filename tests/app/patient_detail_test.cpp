// The patient detail panel in virtual time: the ECG-records button, the history it loads on each
// update, and the save flow with the folder chooser answered by the test.
#include "../reports/report_test_support.h"

#include "answering_chooser.h"
#include "app/folder_chooser.h"
#include "app/folder_opener.h"
#include "app/notification_bar.h"
#include "app/patient_detail.h"
#include "app/simple_patient_info.h"

#include "client/client_monitor_unit.h"
#include "core/service_registry.h"
#include "manual_scheduler.h"
#include "reports/background_task.h"
#include "scoped_time_zone.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/pulsa_dialog.h"
#include "ui/vital_signs_chart_base.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace pulsa;
using namespace pulsa::test_support;

namespace {

class QuietRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override { return makeReadyFuture(); }
};

// Serves the same records for every patient, counting the loads.
class FixedDao : public VitalSignsDao {
public:
    Future<std::vector<VitalSigns>> getAllOrderByKeyDesc(const PatientKey& patient) override
    {
        loads.push_back(patient);
        return makeReadyFuture(records);
    }
    std::vector<VitalSigns> records;
    std::vector<PatientKey> loads;
};

// The server of the patients shown.
const std::string kServer = "ward:50051";

class PatientDetailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().registerSingleton<AlarmRinger>([] { return std::make_shared<QuietRinger>(); });
        window.resize(1000, 800);
        panel = new PatientDetail(dao, reports, &window);
        panel->resize(500, 800);
        panel->setFolderChooser(chooser);
        panel->setProcessStarter([this](const QString& program, const QStringList& arguments) {
            started.emplace_back(program, arguments);
            return true;
        });
        window.show();
    }

    void TearDown() override
    {
        for (const auto& unit : units)
            unit->dispose();
        ServiceRegistry::instance().reset();
    }

    // A cached unit for the patient, as the registry has for every shown patient.
    std::shared_ptr<ClientMonitorUnit> unitOf(const Patient& p)
    {
        units.push_back(ClientMonitorUnit::from(kServer, p));
        return units.back();
    }

    Patient patientNamed(const std::string& id, const std::string& name)
    {
        Patient p = patient(name);
        p.patientId = id;
        return p;
    }

    // Runs a save to its end: the report thread, then what it handed back.
    void saveAndFinish()
    {
        auto done = panel->save();
        finishReportWork(sched);
        EXPECT_TRUE(done.isReady());
    }

    ScopedTimeZone zone{"Asia/Seoul"};
    ScopedManualScheduler sched;
    FixedDao dao;
    VitalSignsBloc reports;
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    std::vector<std::pair<QString, QStringList>> started;
    std::vector<std::shared_ptr<ClientMonitorUnit>> units;
    QWidget window;
    PatientDetail* panel = nullptr;
};

}  // namespace

TEST_F(PatientDetailTest, EveryUpdateWithAPatientReloadsItsHistoryAndNoneChangesNothing)
{
    EXPECT_FALSE(panel->patientInfo()->isVisible());  // nothing without a patient
    EXPECT_TRUE(dao.loads.empty());
    dao.records = newestFirst(3);
    const Patient coco = patientNamed("P-coco", "Coco");
    panel->setPatient(kServer, coco);
    sched.runPending();
    EXPECT_TRUE(panel->patientInfo()->isVisible());
    EXPECT_EQ(panel->patientInfo()->patient()->patientName, "Coco");
    EXPECT_EQ(panel->charts()->vitalSignsList().size(), 3u);
    panel->setPatient(kServer, coco);
    panel->setPatient(kServer, std::nullopt);
    sched.runPending();
    EXPECT_EQ(dao.loads, (std::vector<PatientKey>{{kServer, "P-coco"}, {kServer, "P-coco"}}));
    EXPECT_EQ(panel->patient()->patientName, "Coco");
    EXPECT_EQ(panel->charts()->vitalSignsList().size(), 3u);
}

TEST_F(PatientDetailTest, SaveIsOfferedOnlyWithRecords)
{
    panel->setPatient(kServer, patientNamed("P-empty", "Nabi"));
    sched.runPending();
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    dao.records = newestFirst(1);
    panel->setPatient(kServer, patientNamed("P-empty", "Nabi"));
    sched.runPending();
    EXPECT_TRUE(panel->saveButton()->isEnabled());
}

TEST_F(PatientDetailTest, EcgRecordsButtonFollowsTheEcgConnectionAndOpensTheNotice)
{
    const Patient p = patientNamed("P-ecg", "Choco");
    auto unit = unitOf(p);
    panel->setPatient(kServer, p);
    sched.runPending();
    QToolButton* button = panel->ecgRecordsButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("ECG Records"));
    EXPECT_FALSE(button->isEnabled());  // no status yet
    for (const auto& [status, enabled] : {std::pair{ConnectStatus::connected, true},
                                          {ConnectStatus::disconnected, false},
                                          {ConnectStatus::connected, true},
                                          {ConnectStatus::error, false},
                                          {ConnectStatus::notFound, false},
                                          {ConnectStatus::ready, false}}) {
        unit->ecgConnectStatusStream().add(status);
        sched.runPending();
        EXPECT_EQ(button->isEnabled(), enabled) << int(status);
    }
    unit->ecgConnectStatusStream().add(ConnectStatus::connected);
    sched.runPending();
    for (bool canRecord : {false, true}) {
        unit->canRecordEcgStream().add(canRecord);
        sched.runPending();
        button->click();
        auto* notice = panel->findChild<PulsaDialog*>(QStringLiteral("notSupportedNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->title(), QStringLiteral("Not Supported!"));
        EXPECT_TRUE(notice->titleIcon()->isVisible());
        notice->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PatientDetailTest, FollowsThePatientOfItsOwnServerWhenAnotherNumbersAPatientAlike)
{
    const Patient p = patientNamed("P001", "Coco");
    units.push_back(ClientMonitorUnit::from("a:1", p));
    units.push_back(ClientMonitorUnit::from("b:1", p));
    units[0]->ecgConnectStatusStream().add(ConnectStatus::connected);
    panel->setPatient("b:1", p);
    sched.runPending();
    EXPECT_EQ(dao.loads, (std::vector<PatientKey>{{"b:1", "P001"}}));
    EXPECT_FALSE(panel->ecgRecordsButton()->isEnabled()) << "b's patient is not connected";
    units[1]->ecgConnectStatusStream().add(ConnectStatus::connected);
    sched.runPending();
    EXPECT_TRUE(panel->ecgRecordsButton()->isEnabled());
}

TEST_F(PatientDetailTest, EcgRecordsButtonOpensTheRecordsWhereTheServerKeepsThem)
{
    class NoRecords : public EcgRecordDao {
    public:
        Future<std::vector<EcgRecord>> findByPatientIdOrderByKeyDesc(const PatientKey& patient) override
        {
            asked.push_back(patient);
            return makeReadyFuture(std::vector<EcgRecord>{});
        }
        Future<std::vector<EcgSample>> findEcgSamplesByEcgRecordKey(const PatientKey&, int) override
        {
            return makeReadyFuture(std::vector<EcgSample>{});
        }
        Future<void> removeEcgRecord(const EcgRecord&) override { return makeReadyFuture(); }
        std::vector<PatientKey> asked;
    } registry;
    panel->setEcgRecordAccess(&registry, {});
    const Patient p = patientNamed("P-rec", "Choco");
    auto unit = unitOf(p);
    panel->setPatient(kServer, p);
    unit->ecgConnectStatusStream().add(ConnectStatus::connected);
    for (const auto& [canRecord, dialogName] :
         {std::pair{false, "notSupportedNotice"}, std::pair{true, "ecgRecordsDialog"}}) {
        unit->canRecordEcgStream().add(canRecord);
        sched.runPending();
        panel->ecgRecordsButton()->click();
        auto* dialog = panel->findChild<PulsaDialog*>(QString::fromLatin1(dialogName));
        ASSERT_NE(dialog, nullptr) << dialogName;
        EXPECT_EQ(dialog->findChildren<PulsaDialog*>().size(), 0);
        dialog->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(registry.asked, (std::vector<PatientKey>{{kServer, "P-rec"}}));
}

TEST_F(PatientDetailTest, SavingIntoAChosenFolderWritesTheReportAndOffersToOpenIt)
{
    dao.records = newestFirst(20);
    panel->setPatient(kServer, patientNamed("P-save", "Coco"));
    sched.runPending();
    QTemporaryDir folder;
    chooser->answer = folder.path();
    std::vector<bool> saving;
    auto subscription = panel->savingStream().listen([&](const bool& b) { saving.push_back(b); });
    saveAndFinish();

    EXPECT_EQ(chooser->titles, (std::vector<QString>{QStringLiteral("Save")}));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files, QStringList{QStringLiteral("Coco_2024-03-07 09:00:00.pdf")});
    QFile file(folder.path() + QLatin1Char('/') + files.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(PdfFile(file.readAll()).pages(), 2);
    EXPECT_EQ(saving, (std::vector<bool>{true, false}));
    EXPECT_TRUE(panel->saveButton()->isEnabled());

    NotificationBar* bar = NotificationBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Save complete"));
    ASSERT_NE(bar->actionButton(), nullptr);
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Open"));
    bar->actionButton()->click();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, folderOpenCommand(currentOsKind()));
    EXPECT_EQ(started[0].second, QStringList{folder.path()});
}

TEST_F(PatientDetailTest, CancelledChooserWritesNothingAndSaysSo)
{
    dao.records = newestFirst(2);
    panel->setPatient(kServer, patientNamed("P-cancel", "Coco"));
    sched.runPending();
    chooser->answer.reset();
    saveAndFinish();
    NotificationBar* bar = NotificationBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Save canceled"));
    EXPECT_EQ(bar->actionButton(), nullptr);
    EXPECT_FALSE(panel->isSaving());
    EXPECT_TRUE(panel->saveButton()->isEnabled());
}

TEST_F(PatientDetailTest, ReadOnlyFolderShowsTheSystemsMessageAndTheButtonStaysUsable)
{
    dao.records = newestFirst(2);
    panel->setPatient(kServer, patientNamed("P-ro", "Coco"));
    sched.runPending();
    const ReadOnlyFolder readOnly;
    chooser->answer = readOnly.path();
    saveAndFinish();
    NotificationBar* bar = NotificationBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("Permission denied"))) << bar->text().toStdString();
    EXPECT_EQ(bar->actionButton(), nullptr);
    EXPECT_FALSE(panel->isSaving());
    EXPECT_TRUE(panel->saveButton()->isEnabled());
}

TEST(FolderOpener, EachSystemItsCommandWithTheFolderAsOneArgument)
{
    const std::pair<OsKind, const char*> cases[] = {
        {OsKind::windows, "explorer"}, {OsKind::macos, "open"}, {OsKind::other, "xdg-open"}};
    const QString folder = QStringLiteral("/home/vet/My Reports; rm -rf ~ $(x)");
    for (const auto& [os, command] : cases) {
        std::vector<std::pair<QString, QStringList>> started;
        openFolder(folder, os, [&](const QString& program, const QStringList& arguments) {
            started.emplace_back(program, arguments);
            return true;
        });
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].first, QString::fromLatin1(command));
        EXPECT_EQ(started[0].second, QStringList{folder});
    }
}
