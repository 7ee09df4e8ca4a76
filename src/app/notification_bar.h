#pragma once
// A notification bar at the bottom of a window (the station's "snackbar"): one line of text and at
// most one action, shown over the window's content for a few seconds, then hidden. Swiping it
// downwards dismisses it at once. A new notification replaces the one shown.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace pulsa {

class NotificationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    // A button at the bar's end; pressing it runs onPressed and hides the bar.
    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    // Shows text in the given colour at the bottom of host's window; returns the bar.
    static NotificationBar* show(QWidget* host, const QString& text, const QColor& textColor,
                                 std::optional<Action> action = std::nullopt);
    // The bar currently shown over host's window, or null.
    static NotificationBar* current(QWidget* host);

    QString text() const;
    QColor textColor() const { return m_textColor; }
    // The action's button, or null without an action.
    QPushButton* actionButton() const { return m_action; }
    // Hides the bar and lets it go.
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    explicit NotificationBar(QWidget* window);
    void place();

    QLabel* m_label;
    QPushButton* m_action = nullptr;
    QTimer* m_timer;
    QColor m_textColor;
    std::optional<int> m_swipeStartY;
};

}  // namespace pulsa
