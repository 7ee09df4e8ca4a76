#pragma once
// The station's one theme: colours, text styles and the QApplication palette/stylesheet.

#include <QColor>
#include <QFont>

class QApplication;
class QPainter;
class QRectF;

namespace pulsa::PulsaTheme {

inline constexpr QRgb kPrimary = 0xFF2A4B7C;         // primary colour, app bar background, rate values
inline constexpr QRgb kLightPrimary = 0xFF4982CF;    // light primary: snooze icon, slider
inline constexpr QRgb kDarkPrimary = 0xFF577284;     // dark primary: slider ticks, disconnected Wi-Fi
inline constexpr QRgb kAccent = 0xFFF48037;          // toggles and progress indicators
inline constexpr QRgb kBackground = 0xFF2F3441;      // page background
inline constexpr QRgb kButtonFill = 0xFFE6DDC5;      // classic/raised/floating buttons
inline constexpr QRgb kButtonText = 0xDE000000;      // black at 87 %
inline constexpr QRgb kCard = 0xFFFFFFFF;            // card surface
inline constexpr QRgb kDivider = 0xFFCFD8DC;         // blue-grey, shade 100
inline constexpr QRgb kDisabled = 0x61000000;        // black at 38 %
inline constexpr QRgb kGrey = 0xFF9E9E9E;            // unit labels
inline constexpr QRgb kAlarmRed = 0xFFCD212A;        // alarm bell, clear entry
inline constexpr QRgb kRedAccent = 0xFFFF5252;       // failure notices
inline constexpr QRgb kConnectedGreen = 0xFF00A086;  // connected Wi-Fi
inline constexpr QRgb kMenuBackground = 0xFFFFFFFF;
// The keyboard-focus ring: at least 3:1 against both the dark page and the white cards.
inline constexpr QRgb kFocusRing = 0xFF2196F3;
inline constexpr int kFocusRingWidth = 3;
inline constexpr int kButtonRadius = 24;
inline constexpr int kCardRadius = 24;
inline constexpr int kDialogRadius = 24;
inline constexpr int kCardElevation = 2;

inline QColor color(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// Text styles: large title 20 medium, small title 14 medium, small body 12 regular.
QFont largeTitleFont();
QFont smallTitleFont();
QFont smallBodyFont();

// Draws the keyboard-focus ring along a rounded rectangle (radius ≥ 0) or the ellipse in rect
// (radius < 0); the pen lies inside rect.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius);

// A borderless icon button (QToolButton) that shades on hover and press and shows the focus ring;
// `onDark` for buttons on the dark page, otherwise on a light card.
QString iconButtonStyleSheet(bool onDark);

// Installs the palette and the stylesheet of the theme on the application.
void apply(QApplication& app);

// The stylesheet apply() installs (also usable on a single top-level widget).
QString styleSheet();

}  // namespace pulsa::PulsaTheme
