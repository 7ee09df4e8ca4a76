#include "wifi_connect_status_icon.h"

#include "pulsa_theme.h"

#include <QPainter>

namespace pulsa {

WifiConnectStatusIcon::WifiConnectStatusIcon(std::optional<ConnectStatus> status, QWidget* parent)
    : QWidget(parent), m_status(status)
{
    setFixedSize(kSize, kSize);
}

WifiConnectStatusIcon::WifiConnectStatusIcon(ReplayStream<ConnectStatus>& status, QWidget* parent)
    : WifiConnectStatusIcon(status.value(), parent)
{
    m_subscription = status.listen([this](const ConnectStatus& s) { setStatus(s); });
}

void WifiConnectStatusIcon::setStatus(std::optional<ConnectStatus> status)
{
    if (status == m_status)
        return;
    m_status = status;
    update();
}

Glyph WifiConnectStatusIcon::glyphFor(std::optional<ConnectStatus> status)
{
    if (status == ConnectStatus::connected)
        return Glyph::wifi;
    if (status == ConnectStatus::disconnected)
        return Glyph::wifiSignal;
    return Glyph::wifiOff;
}

QColor WifiConnectStatusIcon::colorFor(std::optional<ConnectStatus> status)
{
    if (status == ConnectStatus::connected)
        return PulsaTheme::color(PulsaTheme::kConnectedGreen);
    if (status == ConnectStatus::disconnected)
        return PulsaTheme::color(PulsaTheme::kDarkPrimary);
    return PulsaTheme::color(PulsaTheme::kAccent);
}

void WifiConnectStatusIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PulsaIcons::paint(p, glyphFor(m_status), QRectF(rect()), colorFor(m_status));
}

}  // namespace pulsa
