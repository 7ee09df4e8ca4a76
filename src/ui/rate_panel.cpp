#include "rate_panel.h"

#include "animated_icon_by_rate.h"
#include "circular_progress_indicator.h"
#include "core/perf_probe.h"
#include "picture_icon.h"
#include "pulsa_theme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

namespace pulsa {

namespace {

constexpr double kIconShare = 1000;
constexpr double kValueShare = 1618;
constexpr double kIconAspect = 1.618;  // width : height of the icon box
constexpr double kLabelPixelSize = 13;

QFont labelFont()
{
    QFont f = PulsaTheme::smallTitleFont();
    f.setPixelSize(int(kLabelPixelSize));
    return f;
}

// The largest box of the icon's aspect ratio inside area.
QSizeF iconBoxIn(const QSizeF& area)
{
    return QSizeF(kIconAspect, 1.0).scaled(area, Qt::KeepAspectRatio);
}

}  // namespace

QString buildRateString(std::optional<int> rate, Orientation orientation)
{
    if (!rate || *rate < 1)
        return QStringLiteral("--");
    const QString digits = QString::number(*rate);
    if (orientation == Orientation::landscape) {
        if (digits.size() == 1)
            return digits + QStringLiteral("    ");
        if (digits.size() == 2)
            return digits + QStringLiteral("  ");
        return digits;
    }
    if (digits.size() == 1)
        return QStringLiteral("  ") + digits + QStringLiteral("  ");
    if (digits.size() == 2)
        return QStringLiteral(" ") + digits + QStringLiteral(" ");
    return digits;
}

RatePanelBase::RatePanelBase(ReplayStream<std::optional<int>>& rate, CalculatedFlag calculated,
                             AnimatedIconByRate* icon, QString label, QWidget* parent)
    : QWidget(parent), m_readCalculated(std::move(calculated)), m_label(std::move(label)), m_icon(icon),
      m_progress(new CircularProgressIndicator(this))
{
    m_icon->setParent(this);
    m_progress->setStrokeWidth(3);
    m_progress->hide();
    if (rate.value())
        setRate(*rate.value());
    m_subscription = rate.listen([this](const std::optional<int>& r) { setRate(r); });
}

RatePanelBase::~RatePanelBase() = default;

void RatePanelBase::setRate(std::optional<int> rate)
{
    m_rate = rate;
    if (m_readCalculated)
        m_calculated = m_readCalculated();
    refresh();
}

bool RatePanelBase::isShowingProgress() const
{
    return !m_calculated && m_rate.has_value();
}

QString RatePanelBase::displayedText() const
{
    return isShowingProgress() ? QString() : buildRateString(m_rate, orientation());
}

void RatePanelBase::refresh()
{
    const bool progress = isShowingProgress();
    if (progress != m_progress->isVisibleTo(this))
        m_progress->setVisible(progress);
    update(m_valueRect.toAlignedRect());
}

void RatePanelBase::resizeEvent(QResizeEvent*)
{
    relayout();
}

void RatePanelBase::relayout()
{
    const QRectF area(rect());
    const double labelHeight = m_label.isEmpty() ? 0 : QFontMetricsF(labelFont()).height();
    QRectF iconPart;
    QRectF valuePart;
    QRectF iconBox;
    if (orientation() == Orientation::portrait) {
        const double iconH = area.height() * kIconShare / (kIconShare + kValueShare);
        iconPart = QRectF(area.left(), area.top(), area.width(), iconH);
        valuePart = QRectF(area.left(), iconPart.bottom(), area.width(), area.height() - iconH);
        iconBox = QRectF(QPointF(), iconBoxIn(iconPart.size()));
        iconBox.moveCenter(iconPart.center());
        iconBox.moveBottom(iconPart.bottom());
    } else {
        const double iconW = area.width() * kIconShare / (kIconShare + kValueShare);
        iconPart = QRectF(area.left(), area.top(), iconW, area.height());
        valuePart = QRectF(iconPart.right(), area.top(), area.width() - iconW, area.height());
        iconBox = QRectF(QPointF(), iconBoxIn(iconPart.size()));
        iconBox.moveCenter(iconPart.center());
        iconBox.moveRight(iconPart.right());
    }
    m_icon->setGeometry(iconBox.toAlignedRect());
    const QRectF inner = valuePart.adjusted(4, 2, -4, -2);
    m_valueRect = QRectF(inner.left(), inner.top(), inner.width(), std::max(0.0, inner.height() - labelHeight));
    m_labelRect = QRectF(inner.left(), m_valueRect.bottom(), inner.width(), labelHeight);
    const int side = int(std::min(m_valueRect.width(), m_valueRect.height()) / 2);
    QRect spinner(0, 0, side, side);
    spinner.moveCenter(m_valueRect.center().toPoint());
    m_progress->setGeometry(spinner);
}

void RatePanelBase::paintEvent(QPaintEvent* event)
{
    // The pulsing icon repaints its own box often; nothing of the panel's own lies there.
    if (!event->rect().intersects(m_valueRect.toAlignedRect()) &&
        !event->rect().intersects(m_labelRect.toAlignedRect()))
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool landscape = orientation() == Orientation::landscape;
    const Qt::Alignment align = (landscape ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
    if (!isShowingProgress() && !m_valueRect.isEmpty()) {
        const QString text = displayedText();
        const QFont font = PulsaTheme::largeTitleFont();
        const QFontMetricsF fm(font);
        const QSizeF natural(fm.horizontalAdvance(text), fm.height());
        const double scale = std::min(m_valueRect.width() / natural.width(), m_valueRect.height() / natural.height());
        if (scale > 0) {
            p.save();
            p.setFont(font);
            p.setPen(PulsaTheme::color(kValueColor));
            const QSizeF drawn = natural * scale;
            QPointF origin(landscape ? m_valueRect.left() : m_valueRect.center().x() - drawn.width() / 2,
                           m_valueRect.center().y() - drawn.height() / 2);
            p.translate(origin);
            p.scale(scale, scale);
            p.drawText(QRectF(QPointF(), natural), Qt::AlignLeft | Qt::AlignVCenter, text);
            p.restore();
            if (auto* probe = PerfProbe::sink())
                probe->rateShown(this, m_rate);
        }
    }
    if (!m_label.isEmpty()) {
        p.setFont(labelFont());
        p.setPen(PulsaTheme::color(kLabelColor));
        p.drawText(m_labelRect, align, m_label);
    }
}

AnimatedIconByRate* HeartRatePanel::buildIcon(ReplayStream<std::optional<int>>& hr)
{
    return new AnimatedIconByRate(hr, new HeartIcon());
}

HeartRatePanel::HeartRatePanel(ReplayStream<std::optional<int>>& hr, QString label, QWidget* parent)
    : RatePanelBase(hr, {}, buildIcon(hr), std::move(label), parent)
{}

HeartRatePanelWithBpm::HeartRatePanelWithBpm(ReplayStream<std::optional<int>>& hr, QWidget* parent)
    : HeartRatePanel(hr, buildLabel(), parent)
{}

AnimatedIconByRate* RespiratoryRatePanel::buildIcon(ReplayStream<std::optional<int>>& rr)
{
    return new AnimatedIconByRate(rr, new LungsIcon());
}

RespiratoryRatePanel::RespiratoryRatePanel(ReplayStream<std::optional<int>>& rr, CalculatedFlag calculated,
                                           QString label, QWidget* parent)
    : RatePanelBase(rr, std::move(calculated), buildIcon(rr), std::move(label), parent)
{}

RespiratoryPanelWithRpm::RespiratoryPanelWithRpm(ReplayStream<std::optional<int>>& rr, CalculatedFlag calculated,
                                                 QWidget* parent)
    : RespiratoryRatePanel(rr, std::move(calculated), buildLabel(), parent)
{}

}  // namespace pulsa
