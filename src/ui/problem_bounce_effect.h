#pragma once
// Slides its child towards an offset (fractions of the child's size, 15 % upwards by default) and
// back while the unit has a problem that the test picks out: ease on the way out, bounce on the
// way back. The child is laid out smaller than the effect by the offset, at the far side from it at
// rest, so the slide stays inside the effect: a widget cannot draw outside its parent, and a panel
// moved past the edge would lose the top of its digits exactly while staff look at it.

#include "problems_yoyo_effect_state.h"

#include <QPointF>
#include <QWidget>

namespace pulsa {

class ProblemBounceEffect : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 750;
    static constexpr QPointF kDefaultOffset{0, -0.15};

    ProblemBounceEffect(QWidget* child, ReplayStream<ProblemSet>& problems, ProblemsYoyoEffectState::Test test,
                        QPointF offset = kDefaultOffset, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    ProblemsYoyoEffectState& state() const { return *m_state; }
    // The child's current shift in pixels from its place at rest.
    QPointF currentShift() const;
    // The child's rectangle at rest.
    QRect restRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void placeChild();

    QWidget* m_child;
    QPointF m_offset;
    ProblemsYoyoEffectState* m_state;
};

}  // namespace pulsa
