#pragma once
// The tile of one monitor unit: a card with the patient header and status icons, the heart and
// respiratory rate panels (bouncing while their alarm condition is active), the live ECG trace with
// overlay controls at its bottom left (greyed out and marked "No signal" while the ECG is not being
// received), and the alarm corner laid over the card's top-left corner.
// Landscape tiles give the rates 1000 and the ECG 1618 parts of the height, portrait tiles the
// other way round. Everything inside reads the one unit; pressing the card runs the press action.
// The tile takes keyboard focus: Enter or Space runs the press action, and a focus ring drawn round
// the card shows where the keyboard is (not after a mouse press).

#include <optional>

#include "core/monitor_unit.h"
#include "orientation.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QVBoxLayout;

namespace pulsa {

class EcgChart;
class HeartRatePanelWithBpm;
class NoSignalVeil;
class ProblemBounceEffect;
class RespiratoryPanelWithRpm;

class MonitorUnitItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardMargin = 12;
    static constexpr int kHeaderTopGap = 4;
    static constexpr int kHeaderGap = 8;
    static constexpr int kLandscapeRatesShare = 1000;
    static constexpr int kLandscapeEcgShare = 1618;

    // The views the page supplies; the tile takes ownership of every view given.
    struct Inputs {
        QWidget* patientHeader = nullptr;
        QWidget* alarmCorner = nullptr;
        QList<QWidget*> headerStatusViews;
        QList<QWidget*> chartOverlayViews;
        std::function<void()> onPressed;
    };

    MonitorUnitItem(MonitorUnit& unit, Inputs inputs, QWidget* parent = nullptr);
    ~MonitorUnitItem() override;

    MonitorUnit& unit() const { return m_unit; }
    Orientation orientation() const { return orientationOf(size()); }

    HeartRatePanelWithBpm* heartRatePanel() const { return m_hrPanel; }
    RespiratoryPanelWithRpm* respiratoryRatePanel() const { return m_rrPanel; }
    ProblemBounceEffect* heartRateBounce() const { return m_hrBounce; }
    ProblemBounceEffect* respiratoryRateBounce() const { return m_rrBounce; }
    EcgChart* ecgChart() const { return m_ecgChart; }
    NoSignalVeil* noSignalVeil() const { return m_noSignalVeil; }
    QWidget* alarmCorner() const { return m_alarmCorner; }
    QWidget* ratesArea() const { return m_ratesArea; }
    QWidget* ecgArea() const { return m_ecgArea; }
    // Shaded as pressed: a press on the card whose release has not come yet.
    bool isPressed() const { return m_pressed; }
    // Shaded as under the pointer. Follows the pointer's entering and leaving; whoever moves the
    // tile under a still pointer says where the pointer is now (Qt reports nothing until it moves).
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);
    // The card's rectangle inside the margin.
    QRect cardRect() const;
    // The focus ring is drawn: the tile has focus, not given by a mouse press.
    bool isFocusRingShown() const { return hasFocus() && m_focusRingWanted; }
    // The controls inside the tile that take Tab focus (the alarm corner's, then the chart
    // overlay's), in that order; those hidden or disabled now included.
    QList<QWidget*> tabStops() const;

    QSize sizeHint() const override { return {400, 300}; }
    QSize minimumSizeHint() const override { return {160, 160}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyShares();
    void placeAlarmCorner();
    // The black laid over the card while hovered or pressed (0–255), and passing it on to the chart.
    int cardShade() const;
    void cardStateChanged();

    MonitorUnit& m_unit;
    std::function<void()> m_onPressed;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_ratesArea = nullptr;
    QWidget* m_ecgArea = nullptr;
    HeartRatePanelWithBpm* m_hrPanel = nullptr;
    RespiratoryPanelWithRpm* m_rrPanel = nullptr;
    ProblemBounceEffect* m_hrBounce = nullptr;
    ProblemBounceEffect* m_rrBounce = nullptr;
    EcgChart* m_ecgChart = nullptr;
    NoSignalVeil* m_noSignalVeil = nullptr;
    QWidget* m_alarmCorner = nullptr;
    QList<QWidget*> m_overlayViews;
    bool m_pressed = false;
    bool m_hovered = false;
    bool m_focusRingWanted = false;
    // The card and its shadow at the current size. The card under the live chart is repainted with
    // every chart frame; a blit costs far less than rasterising four antialiased rounded
    // rectangles, which Qt hands to its fill worker threads at this height.
    QPixmap m_cardCache;
};

}  // namespace pulsa
