#pragma once
// The physical size of the device's screen, asked on phones and tablets to calibrate ECG paper.

#include "core/future.h"

#include <QSizeF>

#include <optional>

namespace pulsa {

class DeviceExtInfo {
public:
    // Diagonal of the screen in inches, from the size the platform reports for the primary screen.
    // Fails (NotFound) where the platform reports no physical size.
    static Future<double> screenSizeInches();

    // True when built for a phone or tablet platform (Android, iOS).
    static constexpr bool isMobile()
    {
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
        return true;
#else
        return false;
#endif
    }
};

// Diagonal in inches of a screen of `millimetres`; absent for an empty or invalid size.
std::optional<double> diagonalInches(QSizeF millimetres);

// Logical pixels per centimetre of a screen of `logicalPixels` whose diagonal is `inches`; absent
// when the inches are not a positive number.
std::optional<double> pixelPerCmFromScreen(QSizeF logicalPixels, double inches);

}  // namespace pulsa
