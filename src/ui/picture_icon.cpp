#include "picture_icon.h"

#include "pulsa_pictures.h"

#include <QPainter>

namespace pulsa {

PictureIcon::PictureIcon(QString pictureName, QWidget* parent) : QWidget(parent), m_pictureName(std::move(pictureName))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PictureIcon::sizeHint() const
{
    return {48, 48};
}

void PictureIcon::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != size() || m_cache.devicePixelRatio() != dpr)
        m_cache = PulsaPictures::pixmap(m_pictureName, size(), dpr);
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
}

}  // namespace pulsa
