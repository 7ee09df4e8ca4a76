/*
 * Builds a monitor tile around a test unit and checks what it shows and how it takes presses. The
 * tests push rates, ECG samples and connection states into the unit, let the scheduler deliver
 * them, and then read the tile's panels, icons and veil or its drawn pixels. Time is virtual, so
 * updates to the unit are followed by runPending() or advance() before the tile is read. The press
 * tests send mouse events to the widgets under the pointer and look at the count kept by the
 * tile's press action.
 */
#include "ui/monitor_unit_item.h"
#include "ui_test_support.h"

#include "ui/alarm_logs_button.h"
#include "ui/alarm_snooze_button.h"
#include "ui/animated_icon_by_rate.h"
#include "ui/circular_progress_indicator.h"
#include "ui/ecg_chart.h"
#include "ui/no_signal_veil.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"
#include "ui/rate_panel.h"
#include "ui/species_icon.h"
#include "ui/wifi_connect_status_icon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace pulsa::testing;

namespace {

// A tile built the way the monitor page builds it.
struct TileTest : UnitTest {
    // The counter behind presses must outlive the tile, whose press action keeps the pointer; null
    // means presses are not counted. Without an alarmCorner the tile gets an alarm log button. The
    // unit needs a patient before this runs, because the header reads its species and name.
    std::unique_ptr<MonitorUnitItem> makeTile(QSize size, int* presses = nullptr, QWidget* alarmCorner = nullptr)
    {
        MonitorUnitItem::Inputs in;
        in.patientHeader = new QWidget;
        auto* row = new QHBoxLayout(in.patientHeader);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new SpeciesIcon(unit.patient()->species));
        row->addWidget(new QLabel(QString::fromStdString(unit.patient()->patientName)), 1);
        in.alarmCorner = alarmCorner ? alarmCorner : new AlarmLogsButton(unit);
        in.headerStatusViews = {new WifiConnectStatusIcon(unit.ecgConnectStatusStream())};
        in.onPressed = [presses] {
            if (presses)
                ++*presses;
        };
        auto tile = std::make_unique<MonitorUnitItem>(unit, std::move(in));
        tile->resize(size);
        tile->show();
        // The icons and panels take their first values from streams, so the pending deliveries run
        // before a test looks at the tile.
        sched.runPending();
        return tile;
    }

    static WifiConnectStatusIcon* wifiOf(MonitorUnitItem& tile) { return tile.findChild<WifiConnectStatusIcon*>(); }
};

}  // namespace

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
    // Connected has to stay last, because the checks after the loop need a unit that is still
    // connected.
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
    // One beat at 72 a minute lasts 60000 / 72 = 833.3 ms, and the icon runs half a beat each way:
    // 416.6, cut to 416.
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
    // A zero has to count as present but unsettled; otherwise the spinner checks below would look
    // at a different state.
    ASSERT_FALSE(unit.isRrCalculated());
    EXPECT_TRUE(rr->isShowingProgress());
    EXPECT_TRUE(rr->findChild<CircularProgressIndicator*>()->isVisible());
    EXPECT_EQ(rr->displayedText(), "");

    unit.updateRr(24);  // settles
    sched.runPending();
    EXPECT_FALSE(rr->isShowingProgress());
    // The spinner is hidden rather than removed, so it can still be found after the digits return.
    EXPECT_FALSE(rr->findChild<CircularProgressIndicator*>()->isVisible());
    EXPECT_EQ(rr->displayedText().trimmed(), "24");
}

TEST_F(TileTest, SharesAndCornerFollowTheTileShape)
{
    for (QSize size : {QSize(400, 300), QSize(300, 400)}) {
        auto tile = makeTile(size);
        const double rates = tile->ratesArea()->height();
        const double ecg = tile->ecgArea()->height();
        // Landscape gives the rates the smaller share, 1000 / 1618 or about 0.62 of the ECG
        // height, and portrait turns the ratio over to about 1.62. The tolerance leaves room for
        // whole-pixel heights.
        const double expected = size.width() > size.height() ? 1000.0 / 1618 : 1618.0 / 1000;
        EXPECT_NEAR(rates / ecg, expected, 0.05) << size.width();
        // The card lies 12 pixels in from each edge, so 400 x 300 leaves 376 x 276. The alarm
        // corner sits at the tile's own origin, outside that inset.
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
        // childAt() finds the deepest child at the point, and the event position must then be in
        // that child's coordinates. Qt passes a mouse event that the child ignores on to its
        // parents, which is how it gets to the card.
        QWidget* target = tile->childAt(at);
        ASSERT_NE(target, nullptr);
        const QPointF local = target->mapFrom(tile.get(), QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
    EXPECT_EQ(presses, 2);
}

TEST_F(TileTest, AClickOnTheAlarmCornerOpensItsMenuAndLeavesTheCardUnpressed)
{
    // An empty log hides the alarm log button, and a hidden button could not be clicked.
    unit.addAlarms({Alarm{std::nullopt, unit.patientId(), AlarmType::hrHigh, DateTime::now()}});
    sched.runPending();
    struct Case {
        const char* what;
        // A corner goes into the tile built for its case, so each pass makes a new one.
        std::function<QWidget*()> makeCorner;
    };
    const std::vector<Case> cases = {
        {"alarm log button", [&] { return new AlarmLogsButton(unit); }},
        {"snooze button", [&] { return new AlarmSnoozeButton(unit); }},
    };
    for (const auto& c : cases) {
        int presses = 0;
        QWidget* corner = c.makeCorner();
        auto tile = makeTile({400, 300}, &presses, corner);
        ASSERT_TRUE(corner->isVisible()) << c.what;
        const QPoint centre = corner->rect().center();

        QTest::mousePress(corner, Qt::LeftButton, {}, centre);
        EXPECT_FALSE(tile->isPressed()) << c.what << ": the press is the button's";
        QTest::mouseRelease(corner, Qt::LeftButton, {}, centre);
        // The menu must open without blocking: mouseRelease() has to return for the popup to be
        // found and closed here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << c.what << ": the release opens the menu";

        menu->close();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.what;
        EXPECT_FALSE(tile->isPressed()) << c.what << ": the card is not left shaded";
        EXPECT_EQ(presses, 0) << c.what << ": the tile was not selected";
    }
}

// A tile whose patient's ECG is not being received must not look live: its last trace is greyed
// out and marked until samples flow again.
TEST_F(TileTest, AStalledOrShutEcgGreysTheTraceOutUntilSamplesFlowAgain)
{
    auto tile = makeTile({400, 300});
    NoSignalVeil* veil = tile->noSignalVeil();
    ASSERT_NE(veil, nullptr);
    // Trace-coloured pixels of the ECG area, as drawn now.
    auto tracePixels = [&] {
        // The whole tile is grabbed, so the veil over the chart is in the picture as well. Widget
        // coordinates serve as image coordinates, which needs a device pixel ratio of 1.
        const QImage image = tile->grab().toImage();
        const QRect area(tile->ecgArea()->mapTo(tile.get(), QPoint(0, 0)), tile->ecgArea()->size());
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts dark greens only: green 61 to 139 with red and blue below 70. A grey such
                // as (100, 100, 100) fails on red, so a greyed trace no longer counts.
                count += c.green() > 60 && c.green() < 140 && c.red() < 70 && c.blue() < 70;
            }
        return count;
    };
    unit.onEcgConnectStatusChanged(ConnectStatus::connected);
    for (int i = 0; i < 24; ++i) {  // 3 s of a square wave, one chunk each 1/8 s
        unit.updateEcg(std::vector<int>(16, (i % 2) ? 800 : -400));
        sched.advance(std::chrono::milliseconds(125));
    }
    EXPECT_TRUE(veil->isHidden());
    EXPECT_GT(tracePixels(), 50) << "a live trace is drawn";

    // The loop's last step already let 125 ms pass after the final chunk: 125 + 3874 = 3999 ms.
    sched.advance(std::chrono::milliseconds(3874));
    EXPECT_TRUE(veil->isHidden()) << "3.999 s without samples";
    sched.advance(std::chrono::milliseconds(1));
    ASSERT_FALSE(veil->isHidden()) << "4 s without samples";
    EXPECT_EQ(veil->geometry(), tile->ecgChart()->rect());
    EXPECT_EQ(tracePixels(), 0) << "the frozen trace is greyed out";
    EXPECT_NE(tile->childAt(veil->mapTo(tile.get(), veil->rect().center())), veil) << "presses go to the tile";

    unit.updateEcg(std::vector<int>(16, 800));
    sched.runPending();
    EXPECT_TRUE(veil->isHidden());
    // A lost connection brings the veil back at once, without the 4 s wait.
    unit.onEcgConnectStatusChanged(ConnectStatus::notFound);
    sched.runPending();
    EXPECT_FALSE(veil->isHidden()) << "its server lost";
}

// The trace is drawn opaque on the card's colour, so the card's shade while hovered or pressed must
// reach it too: a chart left light on a darkened card would look like a hole in it.
TEST_F(TileTest, TheChartTakesTheCardsShadeWhileHoveredOrPressed)
{
    auto tile = makeTile({400, 300});
    unit.onEcgConnectStatusChanged(ConnectStatus::connected);
    unit.updateEcg(std::vector<int>(16, 0));
    sched.runPending();
    // The veil would tint the sampled pixel, so it must be out of the way.
    ASSERT_TRUE(tile->noSignalVeil()->isHidden());
    FifoChart* row = tile->ecgChart()->rowChart(0);
    EXPECT_TRUE(row->testAttribute(Qt::WA_OpaquePaintEvent)) << "nothing beneath the chart is painted per frame";
    // A pixel of the chart between its grid lines, where the card's own colour shows.
    const QImage atRest = tile->grab().toImage();
    // A negative x means not found yet, and both loops end once it is set. The search takes the
    // right half of the row, and the exact match with the card colour skips grid and trace pixels.
    QPoint at(-1, -1);
    for (int y = 0; y < row->height() && at.x() < 0; ++y)
        for (int x = row->width() / 2; x < row->width() && at.x() < 0; ++x)
            if (atRest.pixel(row->mapTo(tile.get(), QPoint(x, y))) == PulsaTheme::kCard)
                at = row->mapTo(tile.get(), QPoint(x, y));
    ASSERT_GE(at.x(), 0);
    const auto shown = [&] { return QColor(tile->grab().toImage().pixel(at)); };
    const QColor rest = shown();
    // The expected colour is black laid over the resting one with alpha shade: a channel of 255
    // becomes 247 at 8 and 231 at 24.
    const auto shaded = [&](int shade) {
        const auto keep = [&](int c) { return qRound(c * (255 - shade) / 255.0); };
        return QColor(keep(rest.red()), keep(rest.green()), keep(rest.blue()));
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1;
    };

    tile->setHovered(true);
    EXPECT_TRUE(near(shown(), shaded(8))) << shown().name().toStdString() << " hovered";
    const QPoint card = tile->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, card, tile->mapToGlobal(card), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The tile is still hovered here, and the pressed shade replaces the hover shade instead of
    // adding to it: 255 goes to 231, not to about 224.
    QApplication::sendEvent(tile.get(), &press);
    EXPECT_TRUE(near(shown(), shaded(24))) << shown().name().toStdString() << " pressed";
    QMouseEvent release(QEvent::MouseButtonRelease, card, tile->mapToGlobal(card), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(tile.get(), &release);
    tile->setHovered(false);
    EXPECT_EQ(shown(), rest);
}
