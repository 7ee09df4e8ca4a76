#include "full_window_page.h"

#include "ui/key_activation.h"
#include "ui/pulsa_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pulsa {

FullWindowPage::FullWindowPage(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setFixedHeight(kTitleBarHeight);
    m_titleBar->setAutoFillBackground(true);
    QPalette bar = m_titleBar->palette();
    bar.setColor(QPalette::Window, PulsaTheme::color(PulsaTheme::kPrimary));
    bar.setColor(QPalette::WindowText, Qt::white);
    m_titleBar->setPalette(bar);
    m_titleRow = new QHBoxLayout(m_titleBar);
    m_titleRow->setContentsMargins(4, 0, 16, 0);
    m_titleRow->setSpacing(8);
    m_back = new QToolButton(m_titleBar);
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_back->setIconSize(QSize(24, 24));
    m_back->setAutoRaise(true);
    activateOnEnter(m_back);
    connect(m_back, &QToolButton::clicked, this, &QWidget::close);
    m_titleRow->addWidget(m_back);
    m_column->addWidget(m_titleBar);
}

void FullWindowPage::showAsPage(QWidget* page, QWidget* window)
{
    page->setParent(window);
    page->setGeometry(window->rect());
    // Follows the window's size while it is open.
    struct Follower : QObject {
        QPointer<QWidget> page;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize && page)
                page->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }
    };
    auto* follower = new Follower;
    follower->setParent(page);
    follower->page = page;
    window->installEventFilter(follower);
    page->show();
    page->raise();
    page->setFocus();
}

void FullWindowPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullWindowPage::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

void FullWindowPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
}

}  // namespace pulsa
