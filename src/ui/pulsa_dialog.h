#pragma once
// The standard dialog frame: a title bar with rounded top corners, the content inset 24/20/24/24,
// the actions below without further inset; kept 40 from the window's sides and 24 from its top and
// bottom, centred over the window.

#include <QDialog>
#include <QList>
#include <QMargins>
#include <QPixmap>

class QLabel;

namespace pulsa {

class PulsaDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRadius = 24;
    static constexpr QMargins kContentInsets{24, 20, 24, 24};
    static constexpr int kWindowSideInset = 40;
    static constexpr int kWindowTopBottomInset = 24;

    // Takes ownership of content and actions.
    PulsaDialog(QWidget* content, const QString& title, const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QWidget* titleBar() const { return m_titleBar; }
    QString title() const;
    // A picture before the title (none by default), kept apart from it by a small gap.
    void setTitleIcon(const QPixmap& icon);
    QLabel* titleIcon() const { return m_titleIcon; }
    // The largest size the dialog may take over a window of the given size.
    static QSize maximumSizeFor(const QSize& windowSize);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QWidget* m_content;
    QWidget* m_titleBar;
    QLabel* m_titleLabel;
    QLabel* m_titleIcon;
};

}  // namespace pulsa
