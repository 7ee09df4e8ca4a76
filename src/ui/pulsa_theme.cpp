#include "pulsa_theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace pulsa::PulsaTheme {

namespace {

QFont fontOf(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QString hex(QRgb argb)
{
    const QColor c = color(argb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

QFont largeTitleFont()
{
    return fontOf(20, QFont::Medium);
}
QFont smallTitleFont()
{
    return fontOf(14, QFont::Medium);
}
QFont smallBodyFont()
{
    return fontOf(12, QFont::Normal);
}

QString styleSheet()
{
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: %12px solid transparent; border-radius: %3px;"
               " min-width: 88px; min-height: 36px; padding: 0 16px; font-weight: 500; }"
               "QPushButton:hover { background-color: %4; }"
               "QPushButton:focus { border-color: %13; outline: none; }"
               "QPushButton:pressed { background-color: %5; }"
               "QPushButton:disabled { background-color: %6; color: %7; }"
               "QMenu { background-color: %8; border: 1px solid %9; border-radius: 4px; padding: 8px 0; }"
               "QToolTip { background-color: rgba(97, 97, 97, 230); color: white; border: none; padding: 4px 8px; }"
               "QSlider::groove:horizontal { height: 4px; background: %10; border-radius: 2px; }"
               "QSlider::sub-page:horizontal { background: %11; border-radius: 2px; }"
               "QSlider::handle:horizontal { background: %11; width: 16px; margin: -6px 0; border-radius: 8px; }")
        .arg(hex(kButtonFill), hex(kButtonText), QString::number(kButtonRadius), color(kButtonFill).lighter(104).name(),
             color(kButtonFill).darker(110).name(), hex(0x1F000000), hex(kDisabled), hex(kMenuBackground),
             hex(kDivider))
        .arg(hex(kDarkPrimary), hex(kLightPrimary), QString::number(kFocusRingWidth - 1), hex(kFocusRing));
}

void paintFocusRing(QPainter& p, const QRectF& rect, double radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(kFocusRing), kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    const double inset = kFocusRingWidth / 2.0;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    if (radius < 0)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, radius, radius);
    p.restore();
}

QString iconButtonStyleSheet(bool onDark)
{
    const int shade = onDark ? 255 : 0;
    return QStringLiteral(
               "QToolButton { background: transparent; border: %1px solid transparent; border-radius: 8px;"
               " padding: 2px; }"
               "QToolButton:hover { background: rgba(%2, %2, %2, %3); }"
               "QToolButton:pressed { background: rgba(%2, %2, %2, %4); }"
               "QToolButton:focus { border-color: %5; outline: none; }")
        .arg(kFocusRingWidth - 1)
        .arg(shade)
        .arg(onDark ? 36 : 20)
        .arg(onDark ? 64 : 40)
        .arg(hex(kFocusRing));
}

void apply(QApplication& app)
{
    QPalette p = app.palette();
    p.setColor(QPalette::Window, color(kBackground));
    // Texts sit on light cards and dialogs; the dark page itself carries pictures and buttons.
    p.setColor(QPalette::WindowText, color(kButtonText));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, color(0xFFF5F5F5));
    p.setColor(QPalette::Text, color(kButtonText));
    p.setColor(QPalette::Button, color(kButtonFill));
    p.setColor(QPalette::ButtonText, color(kButtonText));
    p.setColor(QPalette::Highlight, color(kPrimary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, color(kLightPrimary));
    p.setColor(QPalette::ToolTipBase, color(0xE6616161));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Text, color(kDisabled));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, color(kDisabled));
    p.setColor(QPalette::Disabled, QPalette::WindowText, color(kDisabled));
    app.setPalette(p);
    app.setStyleSheet(styleSheet());
}

}  // namespace pulsa::PulsaTheme
