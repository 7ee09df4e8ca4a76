/*
 * Covers the monitor tile together with smaller views in and around it, such as the rate text, the
 * pulsing icon, the alarm buttons and the dialog. The fixture holds one unit with a patient and a
 * silent ringer; its tests change the unit, let the manual scheduler deliver the changes, and read
 * the widgets. Views fed by a plain stream are tested without the fixture, by adding values to the
 * stream. Animations are moved by setting their time, so that a test can stop at an exact point of
 * a run. The last test plays an artificial ECG and can save pictures.
 */
#include "core/alarm_utils.h"
#include "core/in_memory_preferences.h"
#include "core/monitor_unit.h"
#include "core/service_registry.h"
#include "manual_scheduler.h"
#include "ui/alarm_icon.h"
#include "ui/alarm_logs_button.h"
#include "ui/alarm_snooze_button.h"
#include "ui/animated_icon_by_rate.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/circular_progress_indicator.h"
#include "ui/menu_entry.h"
#include "ui/monitor_unit_item.h"
#include "ui/picture_icon.h"
#include "ui/problem_bounce_effect.h"
#include "ui/pulsa_dialog.h"
#include "ui/pulsa_pictures.h"
#include "ui/rate_panel.h"
#include "ui/screen_utils.h"
#include "ui/species_icon.h"
#include "ui/wifi_connect_status_icon.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>

using namespace pulsa;

namespace {

// Answers with a finished future at once, so code that waits for the sound goes on and the tests
// stay quiet.
class SilentRinger : public AlarmRinger {
public:
    Future<void> playAlarmSound() override { return makeReadyFuture(); }
};

// The id is the same as in alarmAt(), so the alarms made there belong to this patient. Passing an
// empty species gives a patient without one.
Patient patient(std::optional<Species> species = Species::canine)
{
    Patient p;
    p.patientId = "p-1";
    p.patientName = "Bori";
    p.species = species;
    p.alarmSetting = AlarmSetting{true, 60, 180, 10, 40};
    return p;
}

// Places the alarm that many minutes from now, negative for the past: -3 gives -180,000,000
// microseconds.
Alarm alarmAt(AlarmType type, std::int64_t minute)
{
    Alarm a;
    a.patientId = "p-1";
    a.alarmType = type;
    a.dateTime = DateTime::now().addMicros(minute * 60'000'000LL);
    return a;
}

struct TileTest : ::testing::Test {
    TileTest()
    {
        // Process-wide: texts formatted with the default locale come out the same whatever the
        // machine's settings are.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The registry outlives the fixture and this constructor runs for each test, so the
        // preferences are registered only the first time.
        if (!ServiceRegistry::instance().isRegistered<Preferences>())
            ServiceRegistry::instance().registerSingleton<Preferences>(
                [] { return std::make_shared<InMemoryPreferences>(); });
        // makeTile() reads the patient's species and name, so a patient has to be set before it is
        // called.
        unit.setPatient(patient());
        sched.runPending();
    }

    // A tile built the way the monitor page builds it.
    std::unique_ptr<MonitorUnitItem> makeTile(QSize size, int* presses = nullptr)
    {
        MonitorUnitItem::Inputs in;
        in.patientHeader = new QWidget;
        auto* row = new QHBoxLayout(in.patientHeader);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new SpeciesIcon(unit.patient()->species));
        row->addWidget(new QLabel(QString::fromStdString(unit.patient()->patientName)), 1);
        in.alarmCorner = new AlarmLogsButton(unit);
        in.headerStatusViews = {new WifiConnectStatusIcon(unit.ecgConnectStatusStream())};
        // The tile keeps this pointer, so the counter must live at least as long as the tile; null
        // leaves presses uncounted.
        in.onPressed = [presses] {
            if (presses)
                ++*presses;
        };
        auto tile = std::make_unique<MonitorUnitItem>(unit, std::move(in));
        tile->resize(size);
        tile->show();
        sched.runPending();
        return tile;
    }

    static WifiConnectStatusIcon* wifiOf(MonitorUnitItem& tile) { return tile.findChild<WifiConnectStatusIcon*>(); }

    // The order matters: members are destroyed in reverse, so the unit goes before the ringer it
    // points to and before the scheduler.
    ScopedManualScheduler sched;
    SilentRinger ringer;
    MonitorUnit unit{7, &ringer};
};

}  // namespace

TEST(RateString, PadsByOrientationAndShowsDashesForNoRate)
{
    struct Case {
        std::optional<int> rate;
        Orientation orientation;
        const char* expected;
    };
    // Padding makes up for digits missing from three, two spaces for each: in portrait half of
    // them go before the number, in landscape all follow it. Four digits get none, and the dashes
    // are not padded.
    const Case cases[] = {
        {7, Orientation::portrait, "  7  "},
        {72, Orientation::portrait, " 72 "},
        {120, Orientation::portrait, "120"},
        {1200, Orientation::portrait, "1200"},
        {0, Orientation::portrait, "--"},
        {-101, Orientation::portrait, "--"},
        {std::nullopt, Orientation::portrait, "--"},
        {7, Orientation::landscape, "7    "},
        {72, Orientation::landscape, "72  "},
        {120, Orientation::landscape, "120"},
        {1, Orientation::landscape, "1    "},
        {0, Orientation::landscape, "--"},
        {-3, Orientation::landscape, "--"},
        {std::nullopt, Orientation::landscape, "--"},
    };
    // -9999 in a failure message means that the case had no rate.
    for (const Case& c : cases)
        EXPECT_EQ(buildRateString(c.rate, c.orientation), QString::fromUtf8(c.expected))
            << (c.rate ? *c.rate : -9999) << " " << int(c.orientation);
}

TEST(AnimatedIcon, DurationIsHalfABeatWithAFloor)
{
    // Half a beat in milliseconds is 60000 / rate / 2 with the fraction cut: 7 gives 4285.7, so
    // 4285. At 200 the result would be 150, but it is held at 166, the value for 180; slow rates
    // have no such limit down to 1.
    const std::pair<int, int> cases[] = {{60, 500}, {30, 1000}, {180, 166}, {200, 166}, {1, 30000}, {7, 4285}};
    for (auto [rate, ms] : cases)
        EXPECT_EQ(AnimatedIconByRate::calculateDuration(rate), ms) << rate;
}

TEST(AnimatedIcon, PulsesWhileARateIsPresentAndRestsAtFullSizeOtherwise)
{
    ScopedManualScheduler sched;
    ReplayStream<std::optional<int>> rate;
    AnimatedIconByRate icon(rate, new HeartIcon());
    EXPECT_TRUE(icon.isStopped());

    rate.add(60);
    sched.runPending();
    ASSERT_TRUE(icon.isAnimating());
    EXPECT_EQ(icon.currentDuration(), 500);

    // Half-way through a run a new rate only changes the runs that follow.
    icon.animation()->setCurrentTime(250);
    rate.add(120);
    sched.runPending();
    EXPECT_EQ(icon.currentDuration(), 500);
    EXPECT_EQ(icon.nextDuration(), 250);
    EXPECT_GT(icon.value(), 0.4);
    // The scale falls from its resting 1.1 as the value rises from 0, so a pulse shrinks the icon
    // first.
    EXPECT_LT(icon.currentScale(), 1.1);
    icon.animation()->setCurrentTime(500);  // the forward run ends: the pulse turns round
    EXPECT_TRUE(icon.isAnimating());
    EXPECT_EQ(icon.animation()->direction(), QAbstractAnimation::Backward);
    // The run back takes up the waiting duration, 60000 / 120 / 2 = 250.
    EXPECT_EQ(icon.currentDuration(), 250);

    // Zero, absent and negative rates all mean rest. Each pass first has the pulse running and
    // moves it part of the way through a run, so that the return to the resting values can be
    // seen.
    for (std::optional<int> rest : {std::optional<int>(0), std::optional<int>(), std::optional<int>(-2)}) {
        rate.add(90);
        sched.runPending();
        icon.animation()->setCurrentTime(100);
        rate.add(rest);
        sched.runPending();
        EXPECT_TRUE(icon.isStopped());
        EXPECT_FALSE(icon.isAnimating());
        EXPECT_EQ(icon.value(), 0);
        EXPECT_DOUBLE_EQ(icon.currentScale(), 1.1);
        EXPECT_DOUBLE_EQ(icon.currentOpacity(), 1.0);
    }
}

TEST(ProblemsYoyo, StartsOnAProblemKeepsRunningOnRepeatsAndStopsAtRest)
{
    ScopedManualScheduler sched;
    ReplayStream<ProblemSet> problems;
    auto* child = new QWidget;
    // Only sets with an HR problem count for this effect; the predicate is what keeps an RR alarm
    // from moving it.
    ProblemBounceEffect bounce(child, problems, [](const ProblemSet& s) { return Problems::containsHr(s); });
    bounce.resize(100, 100);
    auto& state = bounce.state();
    EXPECT_EQ(state.durationMs(), 750);

    problems.add({AlarmType::rrLow});  // not this panel's problem
    sched.runPending();
    EXPECT_FALSE(state.isRunning());

    problems.add({AlarmType::rrLow, AlarmType::hrHigh});
    sched.runPending();
    ASSERT_TRUE(state.isRunning());
    EXPECT_EQ(state.animation()->state(), QAbstractAnimation::Running);
    state.animation()->setCurrentTime(300);
    EXPECT_LT(bounce.currentShift().y(), 0);  // moving up
    EXPECT_EQ(bounce.currentShift().x(), 0);

    problems.add({AlarmType::rrLow, AlarmType::hrHigh, AlarmType::hrLow});
    sched.runPending();
    EXPECT_EQ(state.animation()->currentTime(), 300);  // not restarted

    state.animation()->setCurrentTime(750);  // forward run done: back again
    EXPECT_FALSE(state.isForward());
    EXPECT_EQ(state.animation()->state(), QAbstractAnimation::Running);
    EXPECT_NEAR(bounce.currentShift().y(), -15, 0.5);  // 15 % of the height at the far end

    // The set empties while the child is at the far end, and the effect goes straight to rest
    // instead of running back first.
    problems.add({});
    sched.runPending();
    EXPECT_FALSE(state.isRunning());
    EXPECT_NE(state.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(state.value(), 0);
    EXPECT_EQ(child->pos(), QPoint(0, 0));
}

TEST_F(TileTest, HeaderAndRatesFollowTheUnitState)
{
    auto tile = makeTile({400, 300});
    auto* wifi = wifiOf(*tile);
    ASSERT_NE(wifi, nullptr);
    auto* hr = tile->heartRatePanel();
    auto* rr = tile->respiratoryRatePanel();
    EXPECT_EQ(hr->label(), "BPM");
    EXPECT_EQ(rr->label(), "RPM");

    struct Case {
        ConnectStatus status;
        Glyph glyph;
        QRgb color;
    };
    // Connected stays last because the part after the loop relies on that state.
    const Case cases[] = {
        {ConnectStatus::notFound, Glyph::wifiOff, 0xFFF48037},
        {ConnectStatus::error, Glyph::wifiOff, 0xFFF48037},
        {ConnectStatus::disconnected, Glyph::wifiSignal, 0xFF577284},
        {ConnectStatus::connected, Glyph::wifi, 0xFF00A086},
    };
    for (const Case& c : cases) {
        unit.updateHr(72);
        unit.updateRr(20);
        unit.onEcgConnectStatusChanged(c.status);
        sched.advance(MonitorUnit::kSilencePeriod);  // no more updates: the vitals are cleared
        EXPECT_EQ(WifiConnectStatusIcon::glyphFor(wifi->status()), c.glyph) << int(c.status);
        EXPECT_EQ(WifiConnectStatusIcon::colorFor(wifi->status()).rgba(), c.color) << int(c.status);
        if (c.status != ConnectStatus::connected) {
            // The vitals are cleared: dashes and still icons.
            EXPECT_EQ(hr->displayedText().trimmed(), "--");
            EXPECT_EQ(rr->displayedText().trimmed(), "--");
            EXPECT_TRUE(hr->icon()->isStopped());
            EXPECT_TRUE(rr->icon()->isStopped());
        }
    }
    EXPECT_EQ(WifiConnectStatusIcon::glyphFor(std::nullopt), Glyph::wifiOff);

    // Connected with updates: numbers, pulsing at their rates.
    unit.updateHr(72);
    sched.runPending();
    EXPECT_EQ(tile->orientation(), Orientation::landscape);
    EXPECT_EQ(hr->displayedText(), buildRateString(72, hr->orientation()));
    EXPECT_TRUE(hr->icon()->isAnimating());
    // 60000 / 72 / 2 = 416.6, cut to 416.
    EXPECT_EQ(hr->icon()->nextDuration(), 416);

    // A status code as HR shows dashes and stops the heart.
    unit.updateHr(-101);
    sched.runPending();
    EXPECT_EQ(hr->displayedText().trimmed(), "--");
    EXPECT_TRUE(hr->icon()->isStopped());
}

TEST_F(TileTest, UnsettledRespiratoryRateShowsASpinnerInPlaceOfTheDigits)
{
    auto tile = makeTile({400, 300});
    auto* rr = tile->respiratoryRatePanel();
    EXPECT_FALSE(rr->isShowingProgress());  // no value yet: no spinner, dashes

    unit.updateRr(0);  // an RR is present but has not settled
    sched.runPending();
    // The spinner depends on this state, so the test ends here if a zero already counts as
    // settled.
    ASSERT_FALSE(unit.isRrCalculated());
    EXPECT_TRUE(rr->isShowingProgress());
    EXPECT_TRUE(rr->findChild<CircularProgressIndicator*>()->isVisible());
    EXPECT_EQ(rr->displayedText(), "");

    unit.updateRr(24);  // settles
    sched.runPending();
    EXPECT_FALSE(rr->isShowingProgress());
    EXPECT_FALSE(rr->findChild<CircularProgressIndicator*>()->isVisible());
    EXPECT_EQ(rr->displayedText().trimmed(), "24");
}

TEST_F(TileTest, SharesAndCornerFollowTheTileShape)
{
    for (QSize size : {QSize(400, 300), QSize(300, 400)}) {
        auto tile = makeTile(size);
        const double rates = tile->ratesArea()->height();
        const double ecg = tile->ecgArea()->height();
        // The ECG area gets the larger share in landscape and the smaller in portrait; the
        // tolerance of 0.05 covers rounding to whole pixels.
        const double expected = size.width() > size.height() ? 1000.0 / 1618 : 1618.0 / 1000;
        EXPECT_NEAR(rates / ecg, expected, 0.05) << size.width();
        EXPECT_EQ(tile->cardRect(), QRect(12, 12, size.width() - 24, size.height() - 24));
        EXPECT_EQ(tile->alarmCorner()->pos(), QPoint(0, 0));
        EXPECT_EQ(tile->heartRatePanel()->orientation(),
                  size.width() > size.height() ? Orientation::landscape : Orientation::portrait);
    }
}

TEST_F(TileTest, PressingTheCardRunsThePressAction)
{
    int presses = 0;
    auto tile = makeTile({400, 300}, &presses);
    // Clicks land on whatever view lies under them (here the ECG trace) and reach the card.
    for (QPoint at : {QPoint(200, 250), QPoint(100, 100)}) {
        QWidget* target = tile->childAt(at);
        ASSERT_NE(target, nullptr);
        // The event goes to the child, so its position must be in the child's coordinates.
        const QPointF local = target->mapFrom(tile.get(), QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // sendEvent() delivers at once, and Qt hands an ignored mouse event on to the parent
        // widget until one accepts it.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    EXPECT_EQ(presses, 2);
}

TEST_F(TileTest, AlarmButtonCountsTheLogAndListsItNewestFirst)
{
    QWidget corner;
    // The corner owns the button and deletes it, so the reference is good until the end of the
    // test.
    auto& button = *new AlarmLogsButton(unit, &corner);
    // isVisible() is false under a hidden parent, so the corner must be shown for the button's own
    // state to count.
    corner.show();
    sched.runPending();
    EXPECT_FALSE(button.isVisible());  // empty log: nothing shown

    // Added out of order, 3, 1 and 2 minutes ago, so that the menu has to sort them.
    unit.addAlarms({alarmAt(AlarmType::hrLow, -3), alarmAt(AlarmType::rrHigh, -1), alarmAt(AlarmType::hrHigh, -2)});
    sched.runPending();
    EXPECT_TRUE(button.isVisible());
    EXPECT_EQ(button.count(), 3);
    EXPECT_TRUE(button.isActive());
    EXPECT_TRUE(button.state().isRunning());
    EXPECT_EQ(button.state().durationMs(), 500);

    auto menu = button.buildMenu();
    const auto actions = menu->actions();
    // Two commands, a gap and three alarms. The gap and the alarm rows are disabled, so they can
    // be read but not chosen.
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "Snooze");
    EXPECT_EQ(actions[1]->text(), "Clear");
    EXPECT_EQ(static_cast<MenuEntry*>(static_cast<QWidgetAction*>(actions[1])->defaultWidget())->color().rgba(),
              0xFFCD212Au);
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_EQ(static_cast<QWidgetAction*>(actions[2])->defaultWidget()->height(), 10);
    const QStringList expected{"RR HIGH!", "HR HIGH!", "HR LOW!"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(actions[3 + i]->isEnabled());
        EXPECT_EQ(actions[3 + i]->text(), expected[i]);
        auto* row = static_cast<QWidgetAction*>(actions[3 + i])->defaultWidget();
        auto* typeLabel = row->findChild<QLabel*>("alarmType");
        EXPECT_GE(typeLabel->width(), AlarmLogsButton::kAlarmTextWidth);
        // A type name wider than the column must widen it instead of being cut off.
        EXPECT_GE(typeLabel->width(), typeLabel->fontMetrics().horizontalAdvance(typeLabel->text()));
        EXPECT_FALSE(row->findChild<QLabel*>("alarmTime")->text().isEmpty());
    }

    // Clearing from the menu empties the log and hides the button.
    actions[1]->trigger();
    sched.runPending();
    EXPECT_TRUE(unit.alarmLogs().empty());
    EXPECT_FALSE(button.isVisible());
    EXPECT_FALSE(button.state().isRunning());
}

TEST_F(TileTest, LoggedAlarmsWithoutActiveConditionShowAStillPlainBell)
{
    unit.addAlarms({alarmAt(AlarmType::hrLow, 0)});
    unit.updateHr(72);
    unit.updateRr(20);
    sched.runPending();
    unit.onEcgConnectStatusChanged(ConnectStatus::notFound);  // clears the HR/RR conditions, keeps the log
    sched.runPending();
    // Built after the alarm was logged, so the button has to take its count from what the unit
    // already holds.
    AlarmLogsButton button(unit);
    sched.runPending();
    EXPECT_EQ(button.count(), 1);
    EXPECT_FALSE(button.isActive());
    EXPECT_FALSE(button.state().isRunning());
    EXPECT_EQ(button.rotationTurns(), 0);

    // At rest the button shows exactly the bell as drawn for its count and state, and a new count
    // is drawn anew rather than taken from what was drawn before.
    auto bellOf = [&](int count, bool active) {
        // Both pictures use the same size and format and start transparent, so that they can be
        // compared pixel by pixel.
        QImage img(button.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        AlarmIcon::paint(p, QRectF(button.rect()), count, active);
        return img;
    };
    auto shown = [&] {
        QImage img(button.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Leaves the window background out, which bellOf() does not paint either.
        button.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    EXPECT_EQ(shown(), bellOf(1, false));
    unit.addAlarms({alarmAt(AlarmType::rrHigh, 1)});
    sched.runPending();
    ASSERT_EQ(button.count(), 2);
    // Whether the bell is active is read from the button, since the new alarm may change it; only
    // the drawing is under test.
    EXPECT_EQ(shown(), bellOf(2, button.isActive()));
}

TEST_F(TileTest, SnoozeEntriesStartAndFinishTheSnooze)
{
    unit.addAlarms({alarmAt(AlarmType::hrLow, 0)});
    sched.runPending();
    AlarmLogsButton logs(unit);
    // The first entry is Snooze. It both starts the snooze and empties the log.
    logs.buildMenu()->actions()[0]->trigger();
    sched.runPending();
    EXPECT_TRUE(unit.isOnSnooze());
    EXPECT_TRUE(unit.alarmLogs().empty());

    AlarmSnoozeButton snooze(unit);
    EXPECT_EQ(snooze.toolTip(), "Snooze");
    auto menu = snooze.buildMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Finish Snooze");
    menu->actions()[0]->trigger();
    sched.runPending();
    EXPECT_FALSE(unit.isOnSnooze());
}

TEST(SpeciesIcon, PicksThePictureBySpecies)
{
    EXPECT_EQ(SpeciesIcon(Species::canine).assetName(), SpeciesIcon::kDogAsset);
    EXPECT_EQ(SpeciesIcon(Species::feline).assetName(), SpeciesIcon::kCatAsset);
    for (auto species : {std::optional<Species>(Species::feline), std::optional<Species>()}) {
        SpeciesIcon icon(species);
        EXPECT_EQ(icon.size(), QSize(32, 32));
        QImage drawn(32, 32, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        // Only the icon's own painting is drawn, so with no species the middle pixel keeps its
        // zero alpha.
        icon.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(qAlpha(drawn.pixel(16, 16)), species ? 255 : 0);  // absent: an empty box
    }
    EXPECT_TRUE(SpeciesIcon(std::nullopt).assetName().isEmpty());
}

TEST(Pictures, EveryNamedAssetRenders)
{
    for (const char* name : {"packages/pulsa_ui/assets/dog_license.png", "packages/pulsa_ui/assets/cat_license.png",
                             "packages/pulsa_ui/assets/heart-128.png", "packages/pulsa_ui/assets/lungs-128.png",
                             "packages/pulsa_ui/assets/ecg_record.png", "packages/pulsa_ui/assets/empty_bowl.png",
                             "assets/lumetra_logo_white.png"}) {
        const QImage img = PulsaPictures::image(name, QSize(64, 64));
        ASSERT_FALSE(img.isNull()) << name;
        // 200 of 4096 pixels with any alpha is a low bar that an empty picture still fails.
        int opaque = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(opaque, 200) << name;
    }
    EXPECT_TRUE(PulsaPictures::image("nothing.png", QSize(8, 8)).isNull());
}

TEST(SharedViews, BusyButtonSwapsItsIconForASpinnerAndDisables)
{
    ScopedManualScheduler sched;
    ReplayStream<bool> busy;
    int runs = 0;
    ButtonWithProgressIndicator button(busy, QIcon(), "Save", [&] { ++runs; });
    button.show();
    EXPECT_TRUE(button.isEnabled());  // no value yet counts as idle
    button.click();
    EXPECT_EQ(runs, 1);

    busy.add(true);
    sched.runPending();
    // Disabling also stops a second click from running the action while the first is under way.
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.progressIndicator()->isVisible());
    EXPECT_EQ(button.progressIndicator()->size(), QSize(24, 24));
    EXPECT_EQ(button.progressIndicator()->strokeWidth(), 4);

    busy.add(false);
    sched.runPending();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(button.progressIndicator()->isVisible());

    // Without an action the button stays disabled.
    ButtonWithProgressIndicator inert(busy, QIcon(), "Save", {});
    // The last busy value was false, so only the empty action can be what disables it.
    EXPECT_FALSE(inert.isEnabled());
}

TEST(SharedViews, ScreenTestsAreStrict)
{
    EXPECT_FALSE(isTallScreen(QSize(800, 400)));
    EXPECT_TRUE(isTallScreen(QSize(800, 401)));
    EXPECT_FALSE(isWideScreen(QSize(480, 900)));
    EXPECT_TRUE(isWideScreen(QSize(481, 900)));
    EXPECT_FALSE(isTallScreen(static_cast<const QWidget*>(nullptr)));
}

TEST(SharedViews, DialogKeepsItsDistanceFromTheWindow)
{
    // The window loses 80 pixels across and 48 down; 500 x 400 below therefore allows 420 x 352.
    EXPECT_EQ(PulsaDialog::maximumSizeFor(QSize(1000, 700)), QSize(920, 652));
    QWidget window;
    window.resize(500, 400);
    window.show();
    struct Large : QWidget {
        QSize sizeHint() const override { return {2000, 2000}; }
    };
    PulsaDialog dialog(new Large, "Title", {}, &window);
    dialog.show();
    EXPECT_LE(dialog.width(), 420);
    EXPECT_LE(dialog.height(), 352);
    EXPECT_EQ(dialog.title(), "Title");
    dialog.close();
}

// Writes pictures of a live-looking tile when PULSA_TILE_SNAPSHOT_DIR names a folder.
TEST_F(TileTest, RendersALiveTile)
{
    unit.setPatient(patient(Species::feline));
    unit.onEcgConnectStatusChanged(ConnectStatus::connected);
    unit.updateHr(186);
    unit.updateRr(24);
    unit.addAlarms({alarmAt(AlarmType::hrHigh, -1), alarmAt(AlarmType::hrHigh, 0)});
    sched.runPending();
    // Without the variable the tile is still drawn and its pixels checked, but no file is written.
    const QString dir = qEnvironmentVariable("PULSA_TILE_SNAPSHOT_DIR");
    for (QSize size : {QSize(400, 300), QSize(300, 400)}) {
        QWidget page;
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, QColor(0xFF2F3441));
        page.setPalette(pal);
        page.setAutoFillBackground(true);
        page.resize(size);
        auto tile = makeTile(size);
        // The tile now has two owners, the pointer and the page. It is declared after the page, so
        // it is destroyed first and takes itself out of the page's children.
        tile->setParent(&page);
        // setParent() hides a widget, so it has to be shown again.
        tile->show();
        page.show();
        // 40 chunks of 16 samples, one per 125 ms, make 5 s at 128 samples a second.
        for (int i = 0; i < 40; ++i) {
            std::vector<int> chunk(16);
            for (int k = 0; k < 16; ++k) {
                const double t = (i * 16 + k) / 128.0;
                // Place within a beat of 0.8 s: at i = 8, k = 0 the time is 1.0 s and the phase
                // 0.2 s.
                const double phase = std::fmod(t, 0.8);
                // Three bell curves make a beat: a sharp peak of 900 at 0.3 s, a dip of 150 just
                // after it and a broad bump of 180 at 0.55 s.
                chunk[k] = int(900 * std::exp(-std::pow((phase - 0.3) / 0.012, 2)) -
                               150 * std::exp(-std::pow((phase - 0.33) / 0.01, 2)) +
                               180 * std::exp(-std::pow((phase - 0.55) / 0.05, 2)));
            }
            unit.updateEcg(chunk);
            // Renews the rates once a second, as 8 x 125 ms = 1 s, because rates without updates
            // are cleared after the silence period.
            if (i % 8 == 0) {
                unit.updateHr(186);
                unit.updateRr(24);
            }
            sched.advance(std::chrono::milliseconds(125));
        }
        const QImage shot = page.grab().toImage();
        // This point lies in the 12 pixel margin, where the page colour shows through; the next
        // one is on the card.
        EXPECT_EQ(QColor(shot.pixel(2, 2)).name(), "#2f3441");
        EXPECT_EQ(QColor(shot.pixel(size.width() / 2, 40)).name(), "#ffffff");
        if (!dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("tile_%1x%2.png").arg(size.width()).arg(size.height())));
    }
}
