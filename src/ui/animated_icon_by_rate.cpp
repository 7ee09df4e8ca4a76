#include "animated_icon_by_rate.h"

#include "pulsa_curves.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace pulsa {

AnimatedIconByRate::AnimatedIconByRate(QWidget* icon, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setParent(this);
    m_icon->hide();
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        update();
    });
    connect(m_animation, &QAbstractAnimation::finished, this, &AnimatedIconByRate::onRunFinished);
}

AnimatedIconByRate::AnimatedIconByRate(ReplayStream<std::optional<int>>& rate, QWidget* icon, QWidget* parent)
    : AnimatedIconByRate(icon, parent)
{
    setRate(rate.value().value_or(std::nullopt));
    m_subscription = rate.listen([this](const std::optional<int>& r) { setRate(r); });
}

AnimatedIconByRate::~AnimatedIconByRate()
{
    m_animation->stop();
}

int AnimatedIconByRate::calculateDuration(int rate)
{
    if (rate <= 0)
        return 166;
    return std::max(30000 / rate, 166);
}

void AnimatedIconByRate::setRate(std::optional<int> rate)
{
    if (rate && *rate > 0) {
        m_nextDuration = calculateDuration(*rate);
        m_stopped = false;
        if (m_animation->state() != QAbstractAnimation::Running) {
            m_animation->setDuration(m_nextDuration);
            m_animation->setDirection(QAbstractAnimation::Forward);
            m_animation->start();
        }
        return;
    }
    m_stopped = true;
    m_animation->stop();
    m_value = 0;
    update();
}

void AnimatedIconByRate::onRunFinished()
{
    if (m_stopped)
        return;
    // A yo-yo: turn round at each end, with the latest rate's duration.
    m_animation->setDuration(m_nextDuration);
    m_animation->setDirection(m_animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                      : QAbstractAnimation::Forward);
    m_animation->start();
}

bool AnimatedIconByRate::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

int AnimatedIconByRate::currentDuration() const
{
    return m_animation->duration();
}

double AnimatedIconByRate::currentScale() const
{
    return kScaleFrom + (kScaleTo - kScaleFrom) * PulsaCurves::ease(m_value);
}

double AnimatedIconByRate::currentOpacity() const
{
    return kOpacityFrom + (kOpacityTo - kOpacityFrom) * PulsaCurves::ease(m_value);
}

void AnimatedIconByRate::resizeEvent(QResizeEvent*)
{
    m_layer = QPixmap();
}

void AnimatedIconByRate::paintEvent(QPaintEvent*)
{
    // The picture at rest (scale 1.1) just fills the box.
    const double side = std::min(width(), height()) / kScaleFrom;
    if (side < 1)
        return;
    const QSize layerSize(qRound(side), qRound(side));
    const qreal dpr = devicePixelRatioF();
    if (m_layer.isNull() || m_layer.deviceIndependentSize().toSize() != layerSize ||
        m_layer.devicePixelRatio() != dpr) {
        m_icon->resize(layerSize);
        m_layer = QPixmap(layerSize * dpr);
        m_layer.setDevicePixelRatio(dpr);
        m_layer.fill(Qt::transparent);
        m_icon->render(&m_layer, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(currentOpacity());
    p.translate(width() / 2.0, height() / 2.0);
    const double s = currentScale();
    p.scale(s, s);
    p.drawPixmap(QPointF(-layerSize.width() / 2.0, -layerSize.height() / 2.0), m_layer);
}

}  // namespace pulsa
