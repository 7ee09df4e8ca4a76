#pragma once
// Settings of a FIFO chart's background: grid spacing, colours, widths, border and labels.

#include <QPointF>
#include <QRgb>

#include <optional>
#include <string>

namespace pulsa {

// Title settings of a chart. The background painter draws no title; the record carries the text
// for views that show one themselves.
struct TitleSpec {
    std::string text;
};

struct BackgroundSpec {
    double majorGridWidth = 1.0;      // px, major grid lines and border
    double minorGridWidth = 0.5;      // px
    QPointF majorInterval{200, 500};  // data units along x and y; <= 0 draws no lines on that axis
    QPointF minorInterval{40, 100};
    QRgb majorGridColor = 0xFFC4CCD1;
    QRgb minorGridColor = 0xFFC4CCD1;
    QRgb backgroundColor = 0x00000000;
    bool canDrawIntervalText = false;  // label the major horizontal lines with their value
    std::optional<TitleSpec> titleSpec;
    std::string intervalTextSuffix;
    bool showBorder = false;
};

}  // namespace pulsa
