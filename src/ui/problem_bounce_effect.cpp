#include "problem_bounce_effect.h"

#include "pulsa_curves.h"

#include <cmath>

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
    const QRect rest = restRect();
    return {m_offset.x() * rest.width() * curved, m_offset.y() * rest.height() * curved};
}

QRect ProblemBounceEffect::restRect() const
{
    // The child plus its full offset fill the effect: size × (1 + |offset|) = the effect's size.
    const int w = qRound(width() / (1.0 + std::abs(m_offset.x())));
    const int h = qRound(height() / (1.0 + std::abs(m_offset.y())));
    return {m_offset.x() < 0 ? width() - w : 0, m_offset.y() < 0 ? height() - h : 0, w, h};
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
    m_child->setGeometry(restRect().translated(qRound(shift.x()), qRound(shift.y())));
}

}  // namespace pulsa
