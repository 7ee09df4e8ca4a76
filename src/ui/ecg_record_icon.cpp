#include "ecg_record_icon.h"

#include "pulsa_pictures.h"
#include "pulsa_theme.h"

#include <QIcon>
#include <QPainter>

namespace pulsa {

EcgRecordIcon::EcgRecordIcon(std::optional<int> size, std::optional<QColor> color, qreal opacity, QWidget* parent)
    : QWidget(parent), m_size(size.value_or(24)), m_color(color.value_or(PulsaTheme::color(PulsaTheme::kButtonText))),
      m_opacity(opacity)
{
    setFixedSize(m_size, m_size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor EcgRecordIcon::effectiveColor() const
{
    QColor c = m_color;
    if (m_opacity != 1.0)
        c.setAlphaF(c.alphaF() * m_opacity);
    return c;
}

QIcon EcgRecordIcon::icon(const QColor& color, int size)
{
    QIcon result;
    QColor faded = color;
    faded.setAlphaF(color.alphaF() * 0.38);
    for (qreal dpr : {1.0, 2.0}) {
        result.addPixmap(PulsaPictures::tinted(kPicture, QSize(size, size), color, dpr), QIcon::Normal);
        result.addPixmap(PulsaPictures::tinted(kPicture, QSize(size, size), faded, dpr), QIcon::Disabled);
    }
    return result;
}

void EcgRecordIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, PulsaPictures::tinted(kPicture, size(), effectiveColor(), devicePixelRatioF()));
}

}  // namespace pulsa
