#include "monitor_unit_item.h"

#include "core/alarm_utils.h"
#include "divider.h"
#include "ecg_chart.h"
#include "key_activation.h"
#include "no_signal_veil.h"
#include "problem_bounce_effect.h"
#include "pulsa_theme.h"
#include "rate_panel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pulsa {

namespace {

constexpr int kCardPadding = 12;
// Room at the header's left for the alarm corner that lies over the card's corner.
constexpr int kHeaderCornerInset = 36;

// Keeps its overlay views in a row over the bottom-left corner of the full-size content.
class OverlayArea : public QWidget {
public:
    OverlayArea(QWidget* content, const QList<QWidget*>& overlays, QWidget* parent)
        : QWidget(parent), m_content(content), m_overlay(new QWidget(this))
    {
        m_content->setParent(this);
        auto* row = new QHBoxLayout(m_overlay);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
        for (QWidget* w : overlays)
            row->addWidget(w);
        m_overlay->setVisible(!overlays.isEmpty());
        m_overlay->raise();
        m_overlay->installEventFilter(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_overlay && event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::eventFilter(watched, event);
    }

private:
    void place()
    {
        m_content->setGeometry(rect());
        const QSize hint = m_overlay->sizeHint().boundedTo(size());
        m_overlay->setGeometry(0, height() - hint.height(), hint.width(), hint.height());
    }

    QWidget* m_content;
    QWidget* m_overlay;
};

}  // namespace

MonitorUnitItem::MonitorUnitItem(MonitorUnit& unit, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_unit(unit), m_onPressed(std::move(inputs.onPressed))
{
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    const int inset = kCardMargin + kCardPadding;
    m_column->setContentsMargins(inset, kCardMargin + kHeaderTopGap, inset, kCardMargin);
    m_column->setSpacing(0);

    // 1. Header: patient header taking the free width, then the status views.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(kHeaderCornerInset, 0, 0, 0);
    header->setSpacing(kHeaderGap);
    if (inputs.patientHeader)
        header->addWidget(inputs.patientHeader, 1);
    else
        header->addStretch(1);
    for (QWidget* w : inputs.headerStatusViews)
        header->addWidget(w, 0, Qt::AlignVCenter);
    m_column->addLayout(header);
    m_column->addWidget(new Divider(Qt::Horizontal));

    // 3. Rates: HR and RR side by side, each bouncing on its own alarm condition.
    m_ratesArea = new QWidget;
    auto* rates = new QHBoxLayout(m_ratesArea);
    rates->setContentsMargins(0, 0, 0, 0);
    rates->setSpacing(0);
    m_hrPanel = new HeartRatePanelWithBpm(unit.hrStream());
    m_hrBounce = new ProblemBounceEffect(m_hrPanel, unit.problemsStream(),
                                         [](const ProblemSet& set) { return Problems::containsHr(set); });
    m_rrPanel = new RespiratoryPanelWithRpm(unit.rrStream(), [&unit] { return unit.isRrCalculated(); });
    m_rrBounce = new ProblemBounceEffect(m_rrPanel, unit.problemsStream(),
                                         [](const ProblemSet& set) { return Problems::containsRr(set); });
    rates->addWidget(m_hrBounce, 1);
    rates->addWidget(new Divider(Qt::Vertical));
    rates->addWidget(m_rrBounce, 1);
    m_column->addWidget(m_ratesArea, kLandscapeRatesShare);
    m_column->addWidget(new Divider(Qt::Horizontal));

    // 5. ECG trace with the overlay views at its bottom left.
    m_ecgChart = new EcgChart(unit.ecgStream(), EcgChartParams::tile());
    m_noSignalVeil = new NoSignalVeil(unit, m_ecgChart);
    m_overlayViews = inputs.chartOverlayViews;
    m_ecgArea = new OverlayArea(m_ecgChart, inputs.chartOverlayViews, this);
    m_column->addWidget(m_ecgArea, kLandscapeEcgShare);
    m_column->addWidget(new Divider(Qt::Horizontal, true));

    // The alarm corner lies over everything at the tile's top-left corner.
    if (inputs.alarmCorner) {
        m_alarmCorner = inputs.alarmCorner;
        m_alarmCorner->setParent(this);
        m_alarmCorner->installEventFilter(this);
        m_alarmCorner->raise();
        placeAlarmCorner();
    }
}

MonitorUnitItem::~MonitorUnitItem() = default;

QRect MonitorUnitItem::cardRect() const
{
    return rect().adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin);
}

QList<QWidget*> MonitorUnitItem::tabStops() const
{
    QList<QWidget*> stops;
    auto collect = [&stops](QWidget* root) {
        if (!root)
            return;
        if (root->focusPolicy() & Qt::TabFocus)
            stops.append(root);
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus)
                stops.append(w);
    };
    collect(m_alarmCorner);
    for (QWidget* w : m_overlayViews)
        collect(w);
    return stops;
}

void MonitorUnitItem::applyShares()
{
    const bool landscape = orientation() == Orientation::landscape;
    const int ratesShare = landscape ? kLandscapeRatesShare : kLandscapeEcgShare;
    const int ecgShare = landscape ? kLandscapeEcgShare : kLandscapeRatesShare;
    if (m_column->stretch(m_column->indexOf(m_ratesArea)) != ratesShare) {
        m_column->setStretch(m_column->indexOf(m_ratesArea), ratesShare);
        m_column->setStretch(m_column->indexOf(m_ecgArea), ecgShare);
        // Lay out at once rather than on the next event loop pass, so the shares match the size now.
        m_column->activate();
    }
}

void MonitorUnitItem::placeAlarmCorner()
{
    if (!m_alarmCorner)
        return;
    m_alarmCorner->setGeometry(QRect(QPoint(0, 0), m_alarmCorner->sizeHint().expandedTo(QSize(0, 0))));
    m_alarmCorner->raise();
}

void MonitorUnitItem::resizeEvent(QResizeEvent*)
{
    applyShares();
    placeAlarmCorner();
}

bool MonitorUnitItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_alarmCorner && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        placeAlarmCorner();
    return QWidget::eventFilter(watched, event);
}

void MonitorUnitItem::paintEvent(QPaintEvent*)
{
    const QRectF card = QRectF(cardRect());
    const double r = PulsaTheme::kCardRadius;
    const qreal dpr = devicePixelRatioF();
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (m_cardCache.size() != px || m_cardCache.devicePixelRatio() != dpr) {
        m_cardCache = QPixmap(px);
        m_cardCache.setDevicePixelRatio(dpr);
        m_cardCache.fill(Qt::transparent);
        QPainter c(&m_cardCache);
        c.setRenderHint(QPainter::Antialiasing);
        // Elevation 2: a soft shadow under the card.
        c.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            c.setBrush(QColor(0, 0, 0, 18 * (4 - i)));
            c.drawRoundedRect(card.adjusted(-i * 0.5, i * 0.5, i * 0.5, i * 1.0), r, r);
        }
        c.setBrush(PulsaTheme::color(PulsaTheme::kCard));
        c.drawRoundedRect(card, r, r);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cardCache);
    if (const int shade = cardShade()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, shade));
        p.drawRoundedRect(card, r, r);
    }
    if (isFocusRingShown()) {
        // In the margin round the card, where it stands out against the dark page.
        const double gap = 2 + PulsaTheme::kFocusRingWidth;
        PulsaTheme::paintFocusRing(p, card.adjusted(-gap, -gap, gap, gap), r + gap);
    }
}

int MonitorUnitItem::cardShade() const
{
    return m_pressed ? 24 : m_hovered ? 8 : 0;
}

void MonitorUnitItem::cardStateChanged()
{
    // The chart is opaque (the card's colour under its grid): it takes the card's shade itself.
    const QColor card = PulsaTheme::color(PulsaTheme::kCard);
    const int keep = 255 - cardShade();
    m_ecgChart->setBackgroundColor(qRgb(qRound(card.red() * keep / 255.0), qRound(card.green() * keep / 255.0),
                                        qRound(card.blue() * keep / 255.0)));
    update();
}

void MonitorUnitItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint())) {
        m_pressed = true;
        cardStateChanged();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MonitorUnitItem::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = std::exchange(m_pressed, false);
    cardStateChanged();
    if (wasPressed && event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint())) {
        if (m_onPressed)
            m_onPressed();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MonitorUnitItem::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    cardStateChanged();
}

void MonitorUnitItem::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void MonitorUnitItem::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void MonitorUnitItem::keyPressEvent(QKeyEvent* event)
{
    m_focusRingWanted = true;
    update();
    if (isActivationKey(*event)) {
        if (m_onPressed)
            m_onPressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MonitorUnitItem::focusInEvent(QFocusEvent* event)
{
    m_focusRingWanted = event->reason() != Qt::MouseFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void MonitorUnitItem::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace pulsa
