#include "problem_bounce_effect.h"

#include "pulsa_curves.h"

namespace pulsa {

ProblemBounceEffect::ProblemBounceEffect(QWidget* child, ReplayStream<ProblemSet>& problems,
                                         ProblemsYoyoEffectState::Test test, QPointF offset, QWidget* parent)
    : QWidget(parent), m_child(child), m_offset(offset),
      m_state(new ProblemsYoyoEffectState(problems, std::move(test), kDurationMs, this))
{
    m_child->setParent(this);
    connect(m_state, &ProblemsYoyoEffectState::valueChanged, this, [this] { placeChild(); });
}

QPointF ProblemBounceEffect::currentShift() const
{
    const double t = m_state->value();
    const double curved = m_state->isForward() ? PulsaCurves::ease(t) : PulsaCurves::bounceIn(t);
    return {m_offset.x() * width() * curved, m_offset.y() * height() * curved};
}

QSize ProblemBounceEffect::sizeHint() const
{
    return m_child->sizeHint();
}

QSize ProblemBounceEffect::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

void ProblemBounceEffect::resizeEvent(QResizeEvent*)
{
    placeChild();
}

void ProblemBounceEffect::placeChild()
{
    const QPointF shift = currentShift();
    m_child->setGeometry(QRect(QPoint(qRound(shift.x()), qRound(shift.y())), size()));
}

}  // namespace pulsa
