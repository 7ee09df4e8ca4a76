#pragma once
// An icon that pulses at a rate: while the rate is above 0 it shrinks (scale 1.1 → 0.8) and fades
// (opacity 1.0 → 0.5) and grows back, each way taking calculateDuration(rate); with no rate it rests
// at scale 1.1 and full opacity. The icon is drawn from a cached layer on this widget alone, so the
// pulse repaints only the icon's own box.

#include "core/stream.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace pulsa {

class AnimatedIconByRate : public QWidget {
    Q_OBJECT
public:
    static constexpr double kScaleFrom = 1.1;
    static constexpr double kScaleTo = 0.8;
    static constexpr double kOpacityFrom = 1.0;
    static constexpr double kOpacityTo = 0.5;

    // Takes ownership of icon, which is drawn but not shown itself.
    AnimatedIconByRate(ReplayStream<std::optional<int>>& rate, QWidget* icon, QWidget* parent = nullptr);
    // A rate given directly (no stream).
    explicit AnimatedIconByRate(QWidget* icon, QWidget* parent = nullptr);
    ~AnimatedIconByRate() override;

    // Milliseconds of one direction of the pulse: max(30000 / rate, 166), integer division.
    static int calculateDuration(int rate);

    void setRate(std::optional<int> rate);

    bool isStopped() const { return m_stopped; }
    bool isAnimating() const;
    double value() const { return m_value; }
    // Duration of the run in progress and of the runs that follow.
    int currentDuration() const;
    int nextDuration() const { return m_nextDuration; }
    double currentScale() const;
    double currentOpacity() const;
    QWidget* icon() const { return m_icon; }
    QVariantAnimation* animation() const { return m_animation; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void onRunFinished();

    QWidget* m_icon;
    QVariantAnimation* m_animation;
    Subscription m_subscription;
    bool m_stopped = false;
    double m_value = 0;
    int m_nextDuration = 0;
    QPixmap m_layer;
};

}  // namespace pulsa
