#pragma once
// Rows of the tiles' popup menus: an icon and a text in one colour, 48 high, that trigger their
// action when clicked; and disabled rows (a spacer, an alarm line) that only show.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QMenu;
class QWidgetAction;

namespace pulsa {

class MenuEntry : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    MenuEntry(QPixmap icon, QString text, QColor color, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    const QColor& color() const { return m_color; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QPixmap m_icon;
    QString m_text;
    QColor m_color;
    bool m_hovered = false;
};

namespace MenuEntries {

// Adds an active row; choosing it closes the menu and triggers the returned action.
QWidgetAction* addEntry(QMenu& menu, QPixmap icon, const QString& text, const QColor& color);
// Adds a disabled row showing the given widget.
QWidgetAction* addDisabled(QMenu& menu, QWidget* row, const QString& text = {});

}  // namespace MenuEntries

}  // namespace pulsa
