#pragma once
// A raised button with an icon and a label that shows a busy flag: while the latest flag is true a
// 24 × 24 spinner (stroke 4) replaces the icon and the button is disabled; with false or no flag yet
// it shows the icon and runs its action (disabled when it has none).

#include <QIcon>
#include <QPushButton>

#include <functional>

#include "core/stream.h"

namespace pulsa {

class CircularProgressIndicator;

class ButtonWithProgressIndicator : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kIndicatorSize = 24;
    static constexpr int kIndicatorStroke = 4;

    // Starts from the stream's latest value.
    ButtonWithProgressIndicator(ReplayStream<bool>& busy, QIcon icon, const QString& label,
                                std::function<void()> action, QWidget* parent = nullptr);
    // A broadcast stream: no flag until the first value arrives.
    ButtonWithProgressIndicator(Stream<bool>& busy, QIcon icon, const QString& label, std::function<void()> action,
                                QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    // Replaces the action; without one the button is disabled.
    void setAction(std::function<void()> action);
    void setBusy(bool busy);
    CircularProgressIndicator* progressIndicator() const { return m_indicator; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void placeIndicator();

    QIcon m_icon;
    std::function<void()> m_action;
    bool m_busy = false;
    CircularProgressIndicator* m_indicator;
    Subscription m_subscription;
};

}  // namespace pulsa
