#include "empty_result.h"

#include "pulsa_pictures.h"
#include "pulsa_theme.h"

#include <QPainter>

namespace pulsa {

EmptyResult::EmptyResult(QWidget* parent) : QWidget(parent) {}

void EmptyResult::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap pm = PulsaPictures::tinted(kPicture, QSize(kSize, kSize), PulsaTheme::color(PulsaTheme::kDisabled),
                                             devicePixelRatioF());
    p.drawPixmap((width() - kSize) / 2, (height() - kSize) / 2, pm);
}

}  // namespace pulsa
