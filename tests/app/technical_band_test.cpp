// Technical alarms on the station's main screen, in virtual time: each condition from its own
// source, its line in the band above the grid, its sound, its acknowledgement and pulsa-watch's
// lines for it. (A server killed under the station is in station_live_test.)
#include "app/technical_band.h"
#include "app/central_pulsa_bloc.h"
#include "app/monitor_grid_view.h"
#include "app/monitor_page.h"
#include "core/in_memory_preferences.h"
#include "core/technical_alarm_sound.h"
#include "manual_scheduler.h"
#include "silent_ringer.h"
#include "watch_session.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

constexpr const char* kServer = "10.0.0.5:50051";

// Plays nothing, counts its plays and publishes the sound status it is told.
class StatusRinger : public pulsa::testing::SilentRinger {
public:
    void report(const SoundStatus& status) { reportSoundStatus(status); }
};

class TechnicalBandTest : public ::testing::Test {
protected:
    TechnicalBandTest()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        page.resize(1280, 800);
        page.show();
        sched.runPending();
    }

    // A patient of kServer whose streams have just started.
    std::shared_ptr<ClientMonitorUnit> connectedUnit(int id, const std::string& name)
    {
        auto unit = std::make_shared<ClientMonitorUnit>(id, MonitorUnitServices{&ringer, &prefs}, kServer);
        Patient p;
        p.patientId = "P" + std::to_string(id);
        p.patientName = name;
        p.alarmSetting = AlarmSetting{true, 60, 180, 10, 40};
        unit->setPatient(p);
        unit->onEcgConnectStatusChanged(ConnectStatus::connected);
        bloc.addMonitorUnits({unit});
        sched.runPending();
        return unit;
    }

    TechnicalBand& band() const { return *page.technicalBand(); }

    // The colour a line is filled with, left of its sign.
    static QRgb fillOf(QWidget* line) { return line->grab().toImage().pixel(4, line->height() / 2); }

    // pulsa-watch's technical lines as (change, active) pairs.
    std::vector<std::pair<QString, bool>> technicalLines() const
    {
        std::vector<std::pair<QString, bool>> out;
        for (const auto& line : watchLines)
            if (line["event"] == "technical")
                out.emplace_back(line["change"].toString(), line["active"].toBool());
        return out;
    }

    ScopedManualScheduler sched;
    StatusRinger ringer;
    InMemoryPreferences prefs;
    CentralPulsaBloc bloc{&prefs};
    TechnicalAlarmSound sound{bloc.technicalConditions(), ringer};
    std::vector<QJsonObject> watchLines;
    watch::UnitWatcher watcher{
        bloc,
        [this](const std::string& line) {
            watchLines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        },
        &bloc.technicalConditions()};
    MonitorPage page{bloc};
};

}  // namespace

TEST_F(TechnicalBandTest, EachConditionShowsItsLineSoundsUntilAcknowledgedAndLeavesWithItsCause)
{
    struct Case {
        const char* name;
        std::function<void()> cause;
        std::function<void()> end;
        QString text;
        bool red;  // patients not watched: red, and it sounds
        QJsonObject watchLine;
    };
    std::shared_ptr<ClientMonitorUnit> coco;
    const Case cases[] = {
        {"no sound device", [&] { ringer.report(SoundStatus::unavailable(SoundFault::noOutputDevice, "no sink")); },
         [&] { ringer.report(SoundStatus::available()); }, "Alarm sound unavailable: no audio output device", true,
         QJsonObject{{"kind", "soundUnavailable"}, {"subject", "station"}}},
        {"stream stalled",
         [&] {
             coco = connectedUnit(1, "Coco");
             sched.advance(MonitorUnit::kSilencePeriod);
         },
         [&] {
             coco->onGetEcgSampleData(EcgSampleData{80, 20, {1, 2, 3}});
             sched.runPending();
         },
         "No data from Coco (P1, 10.0.0.5:50051) — ECG and rates stopped arriving", true,
         QJsonObject{{"kind", "streamStalled"},
                     {"subject", "patient"},
                     {"server", kServer},
                     {"patientId", "P1"},
                     {"patientName", "Coco"}}},
        {"journal stopped", [&] { bloc.technicalConditions().journalStopped("No space left on device"); },
         [&] { bloc.technicalConditions().journalWriting(); }, "Journal stopped: No space left on device", false,
         QJsonObject{{"kind", "journalStopped"}, {"subject", "station"}, {"detail", "No space left on device"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watchLines.clear();
        const long plays = ringer.plays;
        EXPECT_TRUE(band().isHidden());
        EXPECT_EQ(page.grid()->y(), 0) << "no room taken while there is nothing to show";

        c.cause();
        sched.runPending();
        ASSERT_EQ(band().lineTexts(), QStringList{c.text});
        EXPECT_FALSE(band().isHidden());
        EXPECT_EQ(page.grid()->y(), band().height()) << "the grid moves down, under the band";
        EXPECT_EQ(page.grid()->height(), page.height() - band().height());
        EXPECT_EQ(fillOf(band().lines()[0]), c.red ? TechnicalBand::kRed : TechnicalBand::kAmber);
        const auto id = band().conditions()[0].id;
        QPushButton* acknowledge = band().acknowledgeButton(id);
        EXPECT_EQ(ringer.plays, plays + (c.red ? 1 : 0));
        ASSERT_EQ(ringer.ringingConditions().size(), c.red ? 1u : 0u);
        ASSERT_EQ(acknowledge != nullptr, c.red) << "only a sounding condition has a button";

        if (c.red) {
            QTest::mouseClick(acknowledge, Qt::LeftButton);
            sched.runPending();
            EXPECT_TRUE(ringer.ringingConditions().empty());
            EXPECT_EQ(band().lineTexts(), QStringList{c.text}) << "shown until its cause is gone";
            EXPECT_EQ(band().acknowledgeButton(id), nullptr);
            EXPECT_TRUE(band().conditions()[0].acknowledged);
        }
        c.end();
        sched.runPending();
        EXPECT_TRUE(band().isHidden());
        EXPECT_EQ(page.grid()->y(), 0);
        EXPECT_TRUE(ringer.ringingConditions().empty());

        using Lines = std::vector<std::pair<QString, bool>>;
        EXPECT_EQ(technicalLines(), c.red ? (Lines{{"raised", true}, {"acknowledged", true}, {"ended", false}})
                                          : (Lines{{"raised", true}, {"ended", false}}));
        const auto raised = std::find_if(watchLines.begin(), watchLines.end(),
                                         [](const QJsonObject& line) { return line["event"] == "technical"; });
        ASSERT_NE(raised, watchLines.end());
        for (auto it = c.watchLine.begin(); it != c.watchLine.end(); ++it)
            EXPECT_EQ((*raised)[it.key()].toVariant(), it.value().toVariant()) << it.key().toStdString();
    }
}

// Several conditions: the keyboard reaches the band's buttons before the grid, each
// acknowledgement silences its own condition, a new condition sounds again, and beyond three lines
// the band shows the most urgent ones until asked for all.
TEST_F(TechnicalBandTest, SeveralConditionsAreAcknowledgedOneByOneOrAllAndCollapseBeyondThree)
{
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto coco = connectedUnit(1, "Coco");
    auto bori = connectedUnit(2, "Bori");
    sched.advance(MonitorUnit::kSilencePeriod);
    ASSERT_EQ(band().lineTexts().size(), 2);
    ASSERT_EQ(ringer.ringingConditions().size(), 2u);
    ASSERT_FALSE(band().acknowledgeAllButton()->isHidden());

    // From the page, Tab reaches the newest line's button first; Enter acknowledges it and the
    // keyboard moves to the other one.
    page.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&page, Qt::Key_Tab);
    const auto first = band().conditions()[0].id;
    const auto second = band().conditions()[1].id;
    ASSERT_EQ(QApplication::focusWidget(), band().acknowledgeButton(first));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    sched.runPending();
    EXPECT_EQ(ringer.ringingConditions(), std::vector<std::uint64_t>{second});
    EXPECT_EQ(QApplication::focusWidget(), band().acknowledgeButton(second));
    EXPECT_TRUE(band().acknowledgeAllButton()->isHidden()) << "one left to acknowledge";

    // A new condition sounds again; "Acknowledge all" silences every one.
    sched.advance(1s);
    auto nabi = connectedUnit(3, "Nabi");
    sched.advance(MonitorUnit::kSilencePeriod);
    const long plays = ringer.plays;
    ringer.report(SoundStatus::unavailable(SoundFault::serverUnreachable));
    sched.runPending();
    EXPECT_EQ(ringer.plays, plays + 1);
    EXPECT_EQ(ringer.ringingConditions().size(), 3u);
    QTest::mouseClick(band().acknowledgeAllButton(), Qt::LeftButton);
    sched.runPending();
    EXPECT_TRUE(ringer.ringingConditions().empty());

    // Five conditions: three lines and a button for the other two, which show when asked.
    bloc.technicalConditions().journalStopped("Read-only file system");
    sched.runPending();
    ASSERT_EQ(bloc.technicalConditions().active().size(), 5u);
    EXPECT_EQ(band().lines().size(), TechnicalBand::kCollapsedLines);
    EXPECT_EQ(band().showAllButton()->text(), "Show all (2 more)");
    const int collapsed = band().height();
    QTest::mouseClick(band().showAllButton(), Qt::LeftButton);
    EXPECT_EQ(band().lines().size(), 5);
    EXPECT_GT(band().height(), collapsed);
    EXPECT_LE(band().height(), page.height() / 2) << "the grid keeps at least half the page";
    EXPECT_EQ(page.grid()->y(), band().height());
    EXPECT_TRUE(band().lineTexts().last().startsWith("Journal stopped")) << "amber after red";
}
