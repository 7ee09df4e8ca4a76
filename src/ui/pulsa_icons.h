#pragma once
// Line/fill glyphs of the views, drawn with QPainter paths on a 24 × 24 design grid and scaled to
// any size.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace pulsa {

enum class Glyph {
    bell,
    ringingBell,
    snooze,
    clearAll,
    wifi,
    wifiSignal,
    wifiOff,
    cast,
    plus,
    minus,
    error,    // a filled circle with an exclamation mark cut out
    refresh,  // a circular arrow
    save,     // a floppy disk
    close,    // a diagonal cross
};

namespace PulsaIcons {

// Paints the glyph in one colour into target (a square is centred in a non-square target).
void paint(QPainter& painter, Glyph glyph, const QRectF& target, const QColor& color);

// The glyph as a transparent pixmap of size × size logical pixels.
QPixmap pixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The glyph as an icon (normal and a faded disabled mode).
QIcon icon(Glyph glyph, const QColor& color, int size = 24);

}  // namespace PulsaIcons

}  // namespace pulsa
