#pragma once
// The packaged pictures of the views: vector drawings (SVG) in the resource bundle, looked up by
// picture name ("heart-128", "dog_license", "lumetra_logo_white", ...) and rendered at the size asked
// for. A folder or extension around the name is ignored, so an asset path such as
// "packages/pulsa_ui/assets/heart-128.png" finds the same drawing.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace pulsa::PulsaPictures {

// Resource path of the drawing of that name, or an empty string when there is none.
QString resourcePath(const QString& pictureName);
bool exists(const QString& pictureName);

// Natural size of the drawing (its view box), or an empty size when unknown.
QSizeF naturalSize(const QString& pictureName);

// Draws the picture into target, keeping its aspect ratio and centring it. Unknown names draw nothing.
void paint(QPainter& painter, const QString& pictureName, const QRectF& target);

// The picture rendered into a transparent image of size × devicePixelRatio.
QImage image(const QString& pictureName, QSize size, qreal devicePixelRatio = 1.0);
QPixmap pixmap(const QString& pictureName, QSize size, qreal devicePixelRatio = 1.0);

// The picture's shape filled with one colour (its alpha kept), for single-colour icons.
QPixmap tinted(const QString& pictureName, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace pulsa::PulsaPictures
