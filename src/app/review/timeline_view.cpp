#include "timeline_view.h"

#include "time_axis.h"

#include "ui/pulsa_theme.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pulsa {

TimelineView::TimelineView(TimeAxis& axis, QWidget* parent) : QWidget(parent), m_axis(axis)
{
    setCursor(Qt::PointingHandCursor);
    connect(&m_axis, &TimeAxis::viewChanged, this, [this] { m_layerStale = true; });
    connect(&m_axis, &TimeAxis::changed, this, qOverload<>(&QWidget::update));
}

void TimelineView::invalidateLayer()
{
    m_layerStale = true;
    update();
}

void TimelineView::resizeEvent(QResizeEvent*)
{
    m_layerStale = true;
}

void TimelineView::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    if (m_layerStale || m_layer.size() != size() * dpr) {
        m_layer = QPixmap(size() * dpr);
        m_layer.setDevicePixelRatio(dpr);
        QPainter lp(&m_layer);
        paintLayer(lp);
        m_layerStale = false;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_layer);
    if (m_axis.hasSpan()) {
        const double w = width();
        if (const auto& shown = m_axis.shown()) {
            const double x0 = m_axis.xOf(shown->first, w);
            const double x1 = m_axis.xOf(shown->second, w);
            QColor band = PulsaTheme::color(kCursorColor);
            band.setAlpha(50);
            // At least two pixels wide, so the stretch shows at any zoom.
            p.fillRect(QRectF(x0, 0, std::max(2.0, x1 - x0), height()), band);
        }
        if (const auto& moment = m_axis.moment()) {
            const double x = std::round(m_axis.xOf(*moment, w));
            p.setPen(QPen(PulsaTheme::color(kCursorColor), 2));
            p.drawLine(QPointF(x, 0), QPointF(x, height()));
        }
    }
    if (hasFocus() && m_focusRingWanted)
        PulsaTheme::paintFocusRing(p, QRectF(rect()), 0);
}

void TimelineView::focusInEvent(QFocusEvent* event)
{
    m_focusRingWanted = event->reason() != Qt::MouseFocusReason;
    QWidget::focusInEvent(event);
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_axis.pickAt(event->position().x(), width());
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        m_axis.pickAt(event->position().x(), width());
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    m_axis.wheelAt(event->position().x(), width(), event->angleDelta().y());
    event->accept();
}

}  // namespace pulsa
