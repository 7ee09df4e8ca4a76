#pragma once
// The rate panels of a tile: a pulsing icon and the rate in large digits with its unit label below.
// In a portrait box the icon stands above the value, in a landscape box to its left. While the
// rate is present but not yet settled (calculated flag false) a small spinner replaces the digits.

#include <optional>

#include "core/stream.h"
#include "orientation.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace pulsa {

class AnimatedIconByRate;
class CircularProgressIndicator;

// The rate as shown: "--" when absent or below 1; landscape pads to the right ("7    ", "72  "),
// portrait on both sides ("  7  ", " 72 "); three or more digits as they are.
QString buildRateString(std::optional<int> rate, Orientation orientation);

class RatePanelBase : public QWidget {
    Q_OBJECT
public:
    using CalculatedFlag = std::function<bool()>;
    static constexpr QRgb kValueColor = 0xFF2A4B7C;
    static constexpr QRgb kLabelColor = 0xFF9E9E9E;

    ~RatePanelBase() override;

    const std::optional<int>& rate() const { return m_rate; }
    bool isCalculated() const { return m_calculated; }
    Orientation orientation() const { return orientationOf(size()); }
    // The digits shown, or an empty string while the spinner stands in their place.
    QString displayedText() const;
    bool isShowingProgress() const;
    const QString& label() const { return m_label; }
    AnimatedIconByRate* icon() const { return m_icon; }

    void setRate(std::optional<int> rate);

    QSize sizeHint() const override { return {160, 96}; }
    QSize minimumSizeHint() const override { return {40, 24}; }

protected:
    // The rate stream feeds the value; on each rate, `calculated` (when given) is read for the flag.
    RatePanelBase(ReplayStream<std::optional<int>>& rate, CalculatedFlag calculated, AnimatedIconByRate* icon,
                  QString label, QWidget* parent);

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void refresh();

    std::optional<int> m_rate;
    bool m_calculated = true;
    CalculatedFlag m_readCalculated;
    QString m_label;
    AnimatedIconByRate* m_icon;
    CircularProgressIndicator* m_progress;
    QRectF m_valueRect;
    QRectF m_labelRect;
    Subscription m_subscription;
};

class HeartRatePanel : public RatePanelBase {
    Q_OBJECT
public:
    explicit HeartRatePanel(ReplayStream<std::optional<int>>& hr, QWidget* parent = nullptr)
        : HeartRatePanel(hr, QString(), parent)
    {}

    // The pulsing heart.
    static AnimatedIconByRate* buildIcon(ReplayStream<std::optional<int>>& hr);

protected:
    HeartRatePanel(ReplayStream<std::optional<int>>& hr, QString label, QWidget* parent);
};

class HeartRatePanelWithBpm : public HeartRatePanel {
    Q_OBJECT
public:
    explicit HeartRatePanelWithBpm(ReplayStream<std::optional<int>>& hr, QWidget* parent = nullptr);
    static QString buildLabel() { return QStringLiteral("BPM"); }
};

class RespiratoryRatePanel : public RatePanelBase {
    Q_OBJECT
public:
    explicit RespiratoryRatePanel(ReplayStream<std::optional<int>>& rr, CalculatedFlag calculated = {},
                                  QWidget* parent = nullptr)
        : RespiratoryRatePanel(rr, std::move(calculated), QString(), parent)
    {}

    // The pulsing lungs.
    static AnimatedIconByRate* buildIcon(ReplayStream<std::optional<int>>& rr);

protected:
    RespiratoryRatePanel(ReplayStream<std::optional<int>>& rr, CalculatedFlag calculated, QString label,
                         QWidget* parent);
};

class RespiratoryPanelWithRpm : public RespiratoryRatePanel {
    Q_OBJECT
public:
    explicit RespiratoryPanelWithRpm(ReplayStream<std::optional<int>>& rr, CalculatedFlag calculated = {},
                                     QWidget* parent = nullptr);
    static QString buildLabel() { return QStringLiteral("RPM"); }
};

}  // namespace pulsa
