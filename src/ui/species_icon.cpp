#include "species_icon.h"

#include "pulsa_pictures.h"

#include <QPainter>

namespace pulsa {

SpeciesIcon::SpeciesIcon(std::optional<Species> species, int size, QWidget* parent)
    : QWidget(parent), m_species(species)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString SpeciesIcon::pictureFor(std::optional<Species> species)
{
    if (!species)
        return {};
    return *species == Species::canine ? kDogPicture : kCatPicture;
}

QString SpeciesIcon::pictureName() const
{
    return pictureFor(m_species);
}

void SpeciesIcon::paintEvent(QPaintEvent*)
{
    const QString asset = pictureName();
    if (asset.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    if (m_cache.isNull() || m_cache.devicePixelRatio() != dpr)
        m_cache = PulsaPictures::pixmap(asset, size(), dpr);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(0, 0, m_cache);
}

}  // namespace pulsa
