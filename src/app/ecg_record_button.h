#pragma once
// The ECG record control laid over a tile's chart: a round button with a circle above "REC".
// Enabled only while the unit may record and its ECG streams are connected. While the server
// reports a recording the circle is filled and blinks once per second; otherwise it is hollow, red
// when enabled and in the disabled colour when not. Pressing stops a recording or starts one
// without waiting for the answer; the look changes only when the server's state arrives.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/scheduler.h"
#include "core/stream.h"
#endif

#include <memory>
#include <optional>

namespace pulsa {

class CentralPulsaBloc;

class EcgRecordButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 48;
    static constexpr Micros kBlinkPeriod = std::chrono::seconds(1);

    EcgRecordButton(CentralPulsaBloc& bloc, std::shared_ptr<ClientMonitorUnit> unit, QWidget* parent = nullptr);

    bool isRecording() const { return m_recording; }
    // True while the filled circle is shown in red (false while it blinks off, or when idle).
    bool isBlinkOn() const { return m_recording && isEnabled() && m_blinkTick % 2 == 0; }
    // The colour of the circle now: transparent while blinking off.
    QColor circleColor() const;

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void refresh();
    void onPressed();

    CentralPulsaBloc& m_bloc;
    std::shared_ptr<ClientMonitorUnit> m_unit;
    std::optional<ConnectStatus> m_status;
    bool m_canRecord = false;
    bool m_recording = false;
    // 0 before the first tick; tick n (n ≥ 1) shows red when n is even, i.e. the first tick after
    // one second blinks off.
    int m_blinkTick = 0;
    Timer m_blinkTimer;
    SubscriptionGroup m_subscriptions;

    // The control as last drawn and what it was drawn for. It lies over the live chart, so every
    // chart frame repaints it; a blit spares rasterising the translucent disc and text each time.
    struct Look {
        QSize size;
        qreal dpr = 0;
        bool down = false;
        bool enabled = false;
        bool recording = false;
        QRgb circle = 0;
        bool operator==(const Look&) const = default;
    };
    void drawControl(QPainter& p) const;
    QPixmap m_cache;
    Look m_cachedLook;
};

// The record control of one tile.
QWidget* buildControlEcgRecordButton(CentralPulsaBloc& bloc, std::shared_ptr<ClientMonitorUnit> unit,
                                     QWidget* parent = nullptr);

}  // namespace pulsa
