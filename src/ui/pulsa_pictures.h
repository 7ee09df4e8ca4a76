#pragma once
// The packaged pictures of the views, looked up by their asset names ("heart-128.png",
// "packages/pulsa_ui/assets/dog_license.png", "assets/lumetra_logo_white.png", ...). The pictures
// are vector drawings kept in the resource bundle and rendered at the size asked for.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace pulsa::PulsaPictures {

// Resource path of the drawing behind an asset name, or an empty string when there is none.
QString resourcePath(const QString& assetName);
bool exists(const QString& assetName);

// Natural size of the drawing (its view box), or an empty size when unknown.
QSizeF naturalSize(const QString& assetName);

// Draws the picture into target, keeping its aspect ratio and centring it. Unknown names draw nothing.
void paint(QPainter& painter, const QString& assetName, const QRectF& target);

// The picture rendered into a transparent image of size × devicePixelRatio.
QImage image(const QString& assetName, QSize size, qreal devicePixelRatio = 1.0);
QPixmap pixmap(const QString& assetName, QSize size, qreal devicePixelRatio = 1.0);

// The picture's shape filled with one colour (its alpha kept), for single-colour icons.
QPixmap tinted(const QString& assetName, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace pulsa::PulsaPictures
