#pragma once
// A page that covers the station's window (the ECG viewer, the review pages): white, with a title
// bar in the primary colour at the top of its column whose back button closes it, as Escape does;
// it deletes itself once closed and says so.

#include <QWidget>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace pulsa {

class FullWindowPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 56;

    explicit FullWindowPage(QWidget* parent = nullptr);

    // Shows page over the whole of window (raised above everything in it, following its size) and
    // gives it the keyboard focus.
    static void showAsPage(QWidget* page, QWidget* window);

    QWidget* titleBar() const { return m_titleBar; }
    QToolButton* backButton() const { return m_back; }

signals:
    void closed();

protected:
    // The page's column (the title bar first) and the title bar's row (the back button first), for
    // the page to fill. Titles on the bar are white.
    QVBoxLayout* column() const { return m_column; }
    QHBoxLayout* titleRow() const { return m_titleRow; }

    void keyPressEvent(QKeyEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_column;
    QWidget* m_titleBar;
    QHBoxLayout* m_titleRow;
    QToolButton* m_back;
};

}  // namespace pulsa
