#pragma once
// The rectangle of data values a FIFO chart shows. Named like a screen rectangle but read as a value
// range: `top` holds the LOWEST y (shown at the view's bottom edge) and `bottom` the HIGHEST y (shown
// at the top edge). `left` is the x at the left edge, `right` the x at the right edge.

namespace pulsa {

struct DataBounds {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool operator==(const DataBounds&) const = default;
};

}  // namespace pulsa
