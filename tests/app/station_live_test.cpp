// The station, started and built as the program does it, against a real gRPC server on loopback
// (the in-process bedside simulator), driven like a user: the connect dialog, the tiles and the
// record control.
#include "client_test_support.h"

#include "app/central_pulsa_bloc.h"
#include "app/central_pulsa_ecg_viewer.h"
#include "app/central_pulsa_strings.h"
#include "app/confirm_dialog.h"
#include "app/connect_start_button.h"
#include "app/ecg_record_button.h"
#include "app/ecg_records_dialog.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "app/notification_bar.h"
#include "app/patient_detail.h"
#include "app/pulsa_app.h"
#include "app/service_info_dialog.h"
#include "app/simple_patient_info.h"
#include "app/station_runtime.h"

#include "core/in_memory_preferences.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/monitor_unit_item.h"
#include "ui/vital_signs_chart_base.h"
#include "ui/vital_signs_table.h"

#include "bedside_simulator.h"
#include "refused_port.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace pulsa;
using namespace pulsa::testing;

namespace {

// The station's start-up with a silent ringer and a preferences store in memory.
StationServices testServices()
{
    StationServices services;
    services.alarmRinger = [] { return std::make_shared<SilentRinger>(); };
    services.preferences = [] { return std::make_shared<InMemoryPreferences>(); };
    return services;
}

class StationLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::make_unique<MyApp>();
        window = &root->window();
        page = &root->monitorPage();
        bloc = &root->bloc();
        window->show();
    }

    void TearDown() override
    {
        root.reset();
        disposeCachedUnits();
        if (sim)
            sim->stop();
        EXPECT_TRUE(waitUntil([] { return liveGrpcCalls() == 0; }, 5000));
        QCoreApplication::processEvents();
        ServiceRegistry::instance().reset();
    }

    // Presses the connect cell and types host and port into the dialog, then Enter.
    void connectLikeAUser(const QString& host, const QString& port)
    {
        page->grid()->connectCell()->button()->click();
        auto* dialog = window->findChild<ServiceInfoDialog*>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->hostField(), host);
        QTest::keyClicks(dialog->portField(), port);
        QTest::keyClick(dialog->portField(), Qt::Key_Return);
    }

    // A simulator with one patient of historyHours of stored vital signs (and its recordings) and one
    // admitted just now ("Nabi"), connected to like a user; returns the two.
    std::pair<sim::SimPatient, sim::SimPatient> startKeptAndFresh(int historyHours)
    {
        sim::SimulatorConfig config;
        config.patients = 1;
        config.historyHours = historyHours;
        sim = std::make_unique<sim::BedsideSimulator>(config);
        sim->start();
        sim::SimPatient fresh;
        fresh.id = uniquePatientId("S");
        fresh.name = "Nabi";
        sim->admit(fresh);
        connectLikeAUser(QStringLiteral("127.0.0.1"), QString::number(sim->port()));
        return {sim->patients().front(), fresh};
    }

    // The grid's unit of that patient, or none.
    std::shared_ptr<ClientMonitorUnit> unitOf(const std::string& id) const
    {
        for (const auto& u : page->grid()->units())
            if (u->patientId() == id)
                return u;
        return nullptr;
    }

    StationRuntime runtime{testServices()};
    std::unique_ptr<MyApp> root;
    QWidget* window = nullptr;
    MonitorPage* page = nullptr;
    CentralPulsaBloc* bloc = nullptr;
    std::unique_ptr<sim::BedsideSimulator> sim;
};

}  // namespace

TEST_F(StationLiveTest, ConnectShowsTheTilesAndTheRecordControlStartsAndStopsARecording)
{
    sim::SimulatorConfig config;
    config.patients = 0;
    sim = std::make_unique<sim::BedsideSimulator>(config);
    sim->start();
    sim::SimPatient a;
    a.id = uniquePatientId("S");
    a.name = "Coco";
    sim::SimPatient b;
    b.id = uniquePatientId("S");
    b.name = "Nabi";
    sim->admit(a);
    sim->admit(b);

    connectLikeAUser(QStringLiteral("127.0.0.1"), QString::number(sim->port()));
    MonitorGridView* grid = page->grid();
    ASSERT_TRUE(waitUntil([&] { return grid->units().size() == 2; }));
    auto unit = grid->units().front();
    auto* tile = grid->tileOf(*unit);
    ASSERT_NE(tile, nullptr);
    auto* record = tile->findChild<EcgRecordButton*>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(waitUntil([&] { return record->isEnabled(); })) << "record control never enabled";
    EXPECT_FALSE(record->isRecording());

    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sim->isRecording(unit->patientId()) && record->isRecording(); }));
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !sim->isRecording(unit->patientId()) && !record->isRecording(); }));
    EXPECT_EQ(NotificationBar::current(window), nullptr);
}

TEST_F(StationLiveTest, AFailedConnectShowsTheRedNoticeAndLeavesTheWorkingServerMonitoring)
{
    const auto [kept, fresh] = startKeptAndFresh(0);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->units().size() == 2; }));
    auto unit = unitOf(kept.id);
    ASSERT_TRUE(waitUntil([&] { return unit->hr().has_value(); }));

    // A mistyped port on the same host.
    const RefusedPort refused;
    const int port = refused.port();
    ASSERT_GT(port, 0);
    connectLikeAUser(QStringLiteral("127.0.0.1"), QString::number(port));
    ASSERT_TRUE(waitUntil([&] { return NotificationBar::current(window) != nullptr; }, 15000));
    NotificationBar* bar = NotificationBar::current(window);
    const PulsaServiceInfo info{"127.0.0.1:" + std::to_string(port), "127.0.0.1", port};
    EXPECT_EQ(bar->text(), CentralPulsaStrings::of(QLocale(QLocale::English)).buildConnectionFailed(info));
    EXPECT_EQ(bar->textColor(), QColor::fromRgba(0xFFFF5252));
    EXPECT_EQ(bar->geometry().bottom(), window->rect().bottom());
    EXPECT_EQ(page->grid()->units().size(), 2u);
    EXPECT_EQ(bloc->clients().size(), 1u);
    EXPECT_EQ(unit->ecgConnectStatus(), ConnectStatus::connected);
    QTest::qWait(500);
    EXPECT_TRUE(unit->hr().has_value()) << "the working server's rates keep coming";

    // A port that is no number keeps the dialog open with what was typed, says why, and connects
    // nothing; Cancel closes it.
    delete bar;
    connectLikeAUser(QStringLiteral("127.0.0.1"), QStringLiteral("5005x"));
    auto* dialog = window->findChild<ServiceInfoDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->portMessage()->isVisible());
    EXPECT_EQ(dialog->portField()->text(), QStringLiteral("5005x"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(window->findChild<ServiceInfoDialog*>(), nullptr);
    EXPECT_EQ(NotificationBar::current(window), nullptr);
    EXPECT_EQ(bloc->clients().size(), 1u);
}

TEST_F(StationLiveTest, SelectingATileLoadsItsStoredHistoryIntoThePanel)
{
    // One patient on the ward for an hour, with a stored record a minute; one admitted just now.
    const auto [kept, fresh] = startKeptAndFresh(1);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->units().size() == 2; }));
    PatientDetail* panel = page->detailPanel();

    auto coco = unitOf(kept.id);
    ASSERT_TRUE(coco);
    bloc->select(coco);
    ASSERT_TRUE(waitUntil([&] { return panel->charts()->loadState() == VitalSignsChartBase::LoadState::loaded; }));
    EXPECT_EQ(panel->patientInfo()->patient()->patientName, kept.name);
    const auto records = panel->charts()->vitalSignsList();
    ASSERT_GE(records.size(), 59u);
    EXPECT_GT(records.front().recordTime, records.back().recordTime);  // newest first, as served
    EXPECT_EQ(panel->charts()->table()->model()->rowCount(), int(records.size()));
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return panel->ecgRecordsButton()->isEnabled(); })) << "ECG stream never connected";

    // A patient admitted just now has no stored vital signs until the simulator stores its next
    // minute: nothing to save. A run that crosses that minute sees one record, and may save it.
    bloc->select(unitOf(fresh.id));
    ASSERT_TRUE(waitUntil([&] {
        return panel->patient()->patientName == "Nabi" &&
               panel->charts()->loadState() == VitalSignsChartBase::LoadState::loaded;
    }));
    const auto freshRecords = panel->charts()->vitalSignsList().size();
    EXPECT_LE(freshRecords, 1u);
    EXPECT_EQ(panel->saveButton()->isEnabled(), freshRecords > 0);

    // The ECG connection lost: the button follows, the rest of the panel stays usable.
    sim->stop();
    EXPECT_TRUE(waitUntil([&] { return !panel->ecgRecordsButton()->isEnabled(); }, 15000));
}

TEST_F(StationLiveTest, TheRecordsOfAPatientOpenFromThePanelAndARecordingLoadsIntoTheViewer)
{
    // One patient with the simulator's three finished recordings (12, 30 and 60 s), one without.
    const auto [kept, fresh] = startKeptAndFresh(0);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->units().size() == 2; }));
    PatientDetail* panel = page->detailPanel();
    auto openRecords = [&](const std::string& id) -> EcgRecordsDialog* {
        bloc->select(unitOf(id));
        EXPECT_TRUE(waitUntil([&] { return panel->ecgRecordsButton()->isEnabled() && unitOf(id)->canRecordEcg(); }));
        return dynamic_cast<EcgRecordsDialog*>(panel->openEcgRecords());
    };

    EcgRecordsDialog* none = openRecords(fresh.id);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !none->isLoading(); }));
    EXPECT_EQ(none->state(), QStringLiteral("empty"));
    none->close();

    EcgRecordsDialog* dialog = openRecords(kept.id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QString::fromStdString(kept.name) + QStringLiteral(" ECG Records"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
    ASSERT_EQ(dialog->records().size(), 3u);
    // As the server lists them: the newest first.
    EXPECT_GT(dialog->records()[0].startDate, dialog->records()[1].startDate);
    EXPECT_GT(dialog->records()[1].startDate, dialog->records()[2].startDate);

    QTest::mouseClick(dialog->card(0), Qt::LeftButton);
    auto* viewer = window->findChild<CentralPulsaEcgViewer*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !viewer->isLoading(); }));
    // The 12-s recording: one full row and two seconds of the next.
    ASSERT_EQ(viewer->rows().size(), 2u);
    EXPECT_EQ(viewer->rows()[0].size(), 1280u);
    EXPECT_EQ(viewer->rows()[1].size(), 256u);
    EXPECT_EQ(viewer->errorDialog(), nullptr);
    viewer->close();
    EXPECT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    dialog->close();
}

namespace {

// The station starts inside the test, once its settings hold the remembered servers.
class StationRememberedServersTest : public StationLiveTest {
protected:
    void SetUp() override {}
    void start() { StationLiveTest::SetUp(); }
    InMemoryPreferences& preferences() const
    {
        return static_cast<InMemoryPreferences&>(ServiceRegistry::instance().get<Preferences>());
    }
    std::vector<std::string> savedServers() const
    {
        return preferences().getStringList("servers").value_or(std::vector<std::string>{"(none)"});
    }
};

}  // namespace

TEST_F(StationRememberedServersTest, StartsWithItsRememberedServersByItselfAndForgetsOneWhenAsked)
{
    sim::SimulatorConfig config;
    config.patients = 0;
    sim = std::make_unique<sim::BedsideSimulator>(config);
    sim->start();
    for (const char* name : {"Coco", "Bori"}) {
        sim::SimPatient p;
        p.id = uniquePatientId("S");
        p.name = name;
        sim->admit(p);
    }
    const RefusedPort refused;
    const std::string up = "127.0.0.1:" + std::to_string(sim->port());
    const std::string down = "127.0.0.1:" + std::to_string(refused.port());
    preferences().setStringList("servers", {up, "ward-3", down, " " + up + " "});
    start();

    // Nobody at the station: the server that answers has its tiles, connected; the entry that is
    // no address is skipped, the repeated one kept once; the one that does not answer is shown
    // waiting in the connect cell.
    ASSERT_TRUE(waitUntil([&] {
        const auto& units = page->grid()->units();
        return units.size() == 2 && std::all_of(units.begin(), units.end(), [](const auto& u) {
                   return u->ecgConnectStatus() == ConnectStatus::connected;
               });
    }));
    std::vector<std::string> remembered;
    for (const auto& info : bloc->rememberedServers())
        remembered.push_back(info.key());
    EXPECT_EQ(remembered, (std::vector<std::string>{up, down}));
    ConnectStartButton* cell = page->grid()->connectCell();
    ASSERT_TRUE(
        waitUntil([&] { return cell->progress()->text().contains("Waiting for " + QString::fromStdString(down)); }));
    EXPECT_TRUE(cell->progress()->isVisible());
    EXPECT_FALSE(cell->progress()->text().contains(QString::fromStdString(up))) << "a connected server is not listed";

    // The connect dialog lists both; forgetting the one with patients asks first, naming them.
    cell->button()->click();
    auto* dialog = window->findChild<ServiceInfoDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->forgetButtons().size(), 2);
    QTest::mouseClick(dialog->forgetButtons()[0], Qt::LeftButton);
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = dialog->findChild<ConfirmDialog*>();
        return confirm && confirm->isVisible();
    }));
    EXPECT_EQ(confirm->message()->text(),
              QString::fromStdString("Forget " + up + "? Coco and Bori will no longer be monitored."));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->grid()->units().empty(); }));
    EXPECT_EQ(savedServers(), std::vector<std::string>{down});
    EXPECT_EQ(dialog->forgetButtons().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return sim->openCalls(sim::SimMethod::GetPatientEventStream) == 0; }));

    // Typed again by hand, it is remembered again once connected.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !window->findChild<ServiceInfoDialog*>(); }));
    connectLikeAUser(QStringLiteral("127.0.0.1"), QString::number(sim->port()));
    ASSERT_TRUE(waitUntil([&] { return page->grid()->units().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return savedServers() == std::vector<std::string>{down, up}; }));
}
