#pragma once
// A notification bar at the bottom of a window (the station's "snackbar"): one line of text, shown
// over the window's content for a few seconds, then hidden. A new notification replaces the one
// shown.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace pulsa {

class NotificationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;

    // Shows text in the given colour at the bottom of host's window; returns the bar.
    static NotificationBar* show(QWidget* host, const QString& text, const QColor& textColor);
    // The bar currently shown over host's window, or null.
    static NotificationBar* current(QWidget* host);

    QString text() const;
    QColor textColor() const { return m_textColor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    explicit NotificationBar(QWidget* window);
    void place();

    QLabel* m_label;
    QTimer* m_timer;
    QColor m_textColor;
};

}  // namespace pulsa
