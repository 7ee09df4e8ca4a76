#pragma once
// Orientation of a box: landscape when it is wider than high, portrait otherwise.

#include <QSize>

namespace pulsa {

enum class Orientation { portrait, landscape };

inline Orientation orientationOf(const QSize& size)
{
    return size.width() > size.height() ? Orientation::landscape : Orientation::portrait;
}

}  // namespace pulsa
