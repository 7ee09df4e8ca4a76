#include "device_ext_info.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace pulsa {

std::optional<double> diagonalInches(QSizeF millimetres)
{
    const double w = millimetres.width();
    const double h = millimetres.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    return std::hypot(w, h) / 25.4;
}

std::optional<double> pixelPerCmFromScreen(QSizeF logicalPixels, double inches)
{
    if (!(inches > 0) || !std::isfinite(inches))
        return std::nullopt;
    const double d =
        std::sqrt(logicalPixels.width() * logicalPixels.width() + logicalPixels.height() * logicalPixels.height());
    return d / inches / 2.54;
}

Future<double> DeviceExtInfo::screenSizeInches()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return makeFailedFuture<double>(Error::notFound("no screen"));
    if (auto inches = diagonalInches(screen->physicalSize()))
        return makeReadyFuture(*inches);
    return makeFailedFuture<double>(Error::notFound("the platform reports no physical screen size"));
}

}  // namespace pulsa
