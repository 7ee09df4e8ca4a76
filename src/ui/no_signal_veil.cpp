#include "no_signal_veil.h"

#include "core/pulsa_strings.h"
#include "pulsa_theme.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace pulsa {

namespace {

// Over the white card the trace and the paper fade to a pale grey.
constexpr QRgb kVeil = 0xC8ECEFF1;
constexpr QRgb kText = 0xFF546E7A;

}  // namespace

NoSignalVeil::NoSignalVeil(MonitorUnit& unit, QWidget* covered) : QWidget(covered), m_unit(unit)
{
    setObjectName(QStringLiteral("noSignalVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    covered->installEventFilter(this);
    setGeometry(covered->rect());
    m_subscriptions.add(unit.ecgConnectStatusStream().listen([this](ConnectStatus) { refresh(); }));
    m_subscriptions.add(unit.dataStallStream().listen([this](DataStall) { refresh(); }));
    refresh();
}

void NoSignalVeil::refresh()
{
    const bool show = !m_unit.isEcgReceived();
    // Hidden or not by this rule alone, whether or not the tile is on screen yet.
    if (show == !isHidden())
        return;
    setVisible(show);
    if (show)
        raise();
}

bool NoSignalVeil::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void NoSignalVeil::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), PulsaTheme::color(kVeil));
    QFont font = PulsaTheme::smallTitleFont();
    // Large enough to read across the ward, small enough for the smallest tile.
    font.setPixelSize(std::clamp(height() / 6, 12, 28));
    p.setFont(font);
    p.setPen(PulsaTheme::color(kText));
    p.drawText(rect(), Qt::AlignCenter, PulsaStrings::of(locale()).noSignal());
}

}  // namespace pulsa
