#pragma once
// The ECG connection state as a Wi-Fi glyph: connected green, disconnected grey-blue, any other
// state (or none yet) orange with the Wi-Fi-off glyph.

#include <optional>

#include "core/models.h"
#include "core/stream.h"
#include "pulsa_icons.h"

#include <QWidget>

namespace pulsa {

class WifiConnectStatusIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 24;

    // A fixed status.
    explicit WifiConnectStatusIcon(std::optional<ConnectStatus> status, QWidget* parent = nullptr);
    // Follows the stream, starting from its current value.
    explicit WifiConnectStatusIcon(ReplayStream<ConnectStatus>& status, QWidget* parent = nullptr);

    void setStatus(std::optional<ConnectStatus> status);
    const std::optional<ConnectStatus>& status() const { return m_status; }

    static Glyph glyphFor(std::optional<ConnectStatus> status);
    static QColor colorFor(std::optional<ConnectStatus> status);

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<ConnectStatus> m_status;
    Subscription m_subscription;
};

}  // namespace pulsa
