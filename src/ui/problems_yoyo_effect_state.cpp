#include "problems_yoyo_effect_state.h"

#include <QVariantAnimation>

namespace pulsa {

ProblemsYoyoEffectState::ProblemsYoyoEffectState(ReplayStream<ProblemSet>& problems, Test hasProblem, int durationMs,
                                                 QObject* parent)
    : QObject(parent), m_hasProblem(std::move(hasProblem)), m_durationMs(durationMs),
      m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        emit valueChanged(m_value);
    });
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        if (!m_running)
            return;
        m_animation->setDirection(isForward() ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
        m_animation->start();
    });
    m_subscription = problems.listen([this](const ProblemSet& set) { onProblems(set); });
}

ProblemsYoyoEffectState::~ProblemsYoyoEffectState()
{
    m_subscription.cancel();
    m_running = false;
    m_animation->stop();
}

bool ProblemsYoyoEffectState::isForward() const
{
    return m_animation->direction() == QAbstractAnimation::Forward;
}

void ProblemsYoyoEffectState::onProblems(const ProblemSet& problems)
{
    const bool has = m_hasProblem(problems);
    if (has == m_running)
        return;
    m_running = has;
    if (has) {
        m_animation->setDirection(QAbstractAnimation::Forward);
        m_animation->start();
        return;
    }
    m_animation->stop();
    m_value = 0;
    emit valueChanged(m_value);
}

}  // namespace pulsa
