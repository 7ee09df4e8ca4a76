#pragma once
// Shared logic of the alarm animations: follows a unit's active alarm conditions and, while its
// test says there is a problem, runs an animation value 0 → 1 → 0 ... back and forth; when the
// problem ends the animation stops and rests at 0.

#include <optional>

#include "core/monitor_unit.h"
#include "core/stream.h"

#include <QObject>

#include <functional>

class QVariantAnimation;

namespace pulsa {

class ProblemsYoyoEffectState : public QObject {
    Q_OBJECT
public:
    using Test = std::function<bool(const ProblemSet&)>;

    ProblemsYoyoEffectState(ReplayStream<ProblemSet>& problems, Test hasProblem, int durationMs,
                            QObject* parent = nullptr);
    ~ProblemsYoyoEffectState() override;

    // What the stream delivers; public so the state can also be driven directly.
    void onProblems(const ProblemSet& problems);

    bool isRunning() const { return m_running; }
    double value() const { return m_value; }
    bool isForward() const;
    int durationMs() const { return m_durationMs; }
    QVariantAnimation* animation() const { return m_animation; }

signals:
    void valueChanged(double value);

private:
    Test m_hasProblem;
    int m_durationMs;
    bool m_running = false;
    double m_value = 0;
    QVariantAnimation* m_animation;
    Subscription m_subscription;
};

}  // namespace pulsa
