#include "pulsa_dialog.h"

#include "pulsa_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pulsa {

namespace {

// Title bar in the primary colour with only its top corners rounded.
class TitleBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        const double k = PulsaDialog::kRadius;
        QPainterPath path;
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + k);
        path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 180, -90);
        path.lineTo(r.right() - k, r.top());
        path.arcTo(QRectF(r.right() - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
        path.lineTo(r.right(), r.bottom() + 1);
        path.closeSubpath();
        p.fillPath(path, PulsaTheme::color(PulsaTheme::kPrimary));
    }
};

}  // namespace

PulsaDialog::PulsaDialog(QWidget* content, const QString& title, const QList<QWidget*>& actions, QWidget* parent)
    : QDialog(parent), m_content(content), m_titleBar(new TitleBar), m_titleLabel(new QLabel(title)),
      m_titleIcon(new QLabel)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, PulsaTheme::color(PulsaTheme::kCard));
    surface.setColor(QPalette::WindowText, PulsaTheme::color(PulsaTheme::kButtonText));
    setPalette(surface);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(24, 16, 24, 16);
    m_titleLabel->setFont(PulsaTheme::largeTitleFont());
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_titleLabel->setPalette(pal);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleIcon->hide();
    titleRow->setSpacing(8);
    titleRow->addWidget(m_titleIcon);
    titleRow->addWidget(m_titleLabel, 1);
    column->addWidget(m_titleBar);

    auto* contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(kContentInsets);
    if (m_content)
        contentBox->addWidget(m_content, 1);
    column->addLayout(contentBox, 1);

    if (!actions.isEmpty()) {
        auto* actionRow = new QHBoxLayout;
        actionRow->setContentsMargins(8, 0, 8, 8);
        actionRow->setSpacing(8);
        actionRow->addStretch(1);
        for (QWidget* a : actions)
            actionRow->addWidget(a);
        column->addLayout(actionRow);
    }
}

QString PulsaDialog::title() const
{
    return m_titleLabel->text();
}

void PulsaDialog::setTitleIcon(const QPixmap& icon)
{
    m_titleIcon->setPixmap(icon);
    m_titleIcon->setVisible(!icon.isNull());
}

QSize PulsaDialog::maximumSizeFor(const QSize& windowSize)
{
    return {std::max(0, windowSize.width() - 2 * kWindowSideInset),
            std::max(0, windowSize.height() - 2 * kWindowTopBottomInset)};
}

void PulsaDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(PulsaTheme::color(PulsaTheme::kCard));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void PulsaDialog::showEvent(QShowEvent* event)
{
    if (QWidget* host = parentWidget() ? parentWidget()->window() : nullptr) {
        setMaximumSize(maximumSizeFor(host->size()));
        resize(sizeHint().boundedTo(maximumSize()).expandedTo(minimumSizeHint()));
        QRect box(QPoint(), size());
        box.moveCenter(host->geometry().center());
        move(box.topLeft());
    }
    QDialog::showEvent(event);
}

}  // namespace pulsa
