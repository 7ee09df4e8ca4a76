#include "ecg_record_button.h"

#include "central_pulsa_bloc.h"

#include "ui/key_activation.h"
#include "ui/pulsa_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace pulsa {

EcgRecordButton::EcgRecordButton(CentralPulsaBloc& bloc, std::shared_ptr<ClientMonitorUnit> unit, QWidget* parent)
    : QAbstractButton(parent), m_bloc(bloc), m_unit(std::move(unit))
{
    setObjectName(QStringLiteral("ecgRecordButton"));
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it (a mouse press leaves the focus where it was); Enter or Space presses it.
    setFocusPolicy(Qt::TabFocus);
    activateOnEnter(this);
    // Start from the current values; the streams then deliver each change.
    m_status = m_unit->ecgConnectStatus();
    m_canRecord = m_unit->canRecordEcg();
    m_recording = m_unit->isEcgRecording();
    m_subscriptions.add(m_unit->ecgConnectStatusStream().listen([this](ConnectStatus s) {
        m_status = s;
        refresh();
    }));
    m_subscriptions.add(m_unit->canRecordEcgStream().listen([this](bool can) {
        m_canRecord = can;
        refresh();
    }));
    m_subscriptions.add(m_unit->isEcgRecordingStream().listen([this](bool recording) {
        if (recording != m_recording) {
            m_recording = recording;
            m_blinkTick = 0;
        }
        refresh();
    }));
    connect(this, &QAbstractButton::clicked, this, &EcgRecordButton::onPressed);
    refresh();
}

void EcgRecordButton::refresh()
{
    setEnabled(m_canRecord && m_status == ConnectStatus::connected);
    if (m_recording && !m_blinkTimer.isActive()) {
        m_blinkTick = 0;
        m_blinkTimer.startPeriodic(kBlinkPeriod, [this] {
            ++m_blinkTick;
            update();
        });
    } else if (!m_recording) {
        m_blinkTimer.cancel();
    }
    update();
}

void EcgRecordButton::onPressed()
{
    // Not awaited: the control follows the server's state on isEcgRecordingStream, and a failure
    // leaves it showing the last reported state.
    if (m_unit->isEcgRecording())
        m_bloc.stopEcgRecording(*m_unit);
    else
        m_bloc.startEcgRecording(*m_unit);
}

QColor EcgRecordButton::circleColor() const
{
    if (!isEnabled())
        return PulsaTheme::color(PulsaTheme::kDisabled);
    if (m_recording && m_blinkTick > 0 && m_blinkTick % 2 == 1)
        return Qt::transparent;
    return PulsaTheme::color(PulsaTheme::kRedAccent);
}

bool EcgRecordButton::hitButton(const QPoint& pos) const
{
    const QPointF c = QRectF(rect()).center();
    const qreal r = qMin(width(), height()) / 2.0;
    const QPointF d = QPointF(pos) - c;
    return d.x() * d.x() + d.y() * d.y() <= r * r;
}

void EcgRecordButton::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const Look look{size(), dpr, isDown(), isEnabled(), m_recording, circleColor().rgba()};
    if (m_cache.isNull() || look != m_cachedLook) {
        m_cache = QPixmap(QSize(qRound(width() * dpr), qRound(height() * dpr)));
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::transparent);
        QPainter c(&m_cache);
        drawControl(c);
        m_cachedLook = look;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
    if (hasFocus())
        PulsaTheme::paintFocusRing(p, QRectF(rect()), -1);
}

void EcgRecordButton::drawControl(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal side = qMin(bounds.width(), bounds.height());
    const QRectF disc(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side));

    // Circular surface, translucent so the trace behind it stays readable.
    QColor surface = PulsaTheme::color(PulsaTheme::kButtonFill);
    surface.setAlphaF(isDown() ? 0.95 : 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(surface);
    p.drawEllipse(disc);

    const qreal iconSize = side * 0.36;
    const QRectF icon(disc.center().x() - iconSize / 2, disc.top() + side * 0.16, iconSize, iconSize);
    const QColor color = circleColor();
    if (m_recording && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(icon);
    } else {
        const qreal stroke = qMax<qreal>(1.5, iconSize * 0.14);
        p.setPen(QPen(color, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(icon.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    }

    QFont f = font();
    f.setPixelSize(qMax(8, int(side * 0.22)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(isEnabled() ? PulsaTheme::color(PulsaTheme::kButtonText) : PulsaTheme::color(PulsaTheme::kDisabled));
    const QRectF text(disc.left(), icon.bottom() + side * 0.02, disc.width(), side * 0.3);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("REC"));
}

QWidget* buildControlEcgRecordButton(CentralPulsaBloc& bloc, std::shared_ptr<ClientMonitorUnit> unit, QWidget* parent)
{
    return new EcgRecordButton(bloc, std::move(unit), parent);
}

}  // namespace pulsa
