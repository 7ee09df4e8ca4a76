#pragma once
// Drawing settings of one FIFO chart series.

#include <QRgb>

#include <optional>

namespace pulsa {

enum class StrokeCap { Butt, Round, Square };

// Marks the newest point of a series with a small white dot.
struct LeadingPointSpec {
    double radius = 2.0;  // screen px
};

struct LineSpec {
    double strokeWidth = 1.0;  // screen px
    QRgb color = 0xFF000000;
    StrokeCap strokeCap = StrokeCap::Butt;
    bool fade = false;  // older segments more transparent
    std::optional<LeadingPointSpec> leadingPointSpec;
};

}  // namespace pulsa
