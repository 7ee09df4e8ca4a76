#pragma once
// Draws one FIFO chart series: straight segments between consecutive points, gaps at NaN values,
// optional fading of older segments and an optional dot on the newest point.

#include "data_bounds.h"
#include "data_change_notifier.h"
#include "line_spec.h"

#include <QSizeF>

class QPainter;

namespace pulsa {

class DataPainter {
public:
    DataPainter(DataBounds dataBounds, const LineSpec& lineSpec, const DataChangeNotifier& notifier)
        : m_bounds(dataBounds), m_lineSpec(lineSpec), m_notifier(notifier)
    {
    }

    // Draws into `painter` (in its current coordinate system) a view of `size` logical pixels.
    void paint(QPainter& painter, QSizeF size) const;

    // A series layer repaints only when its notifier fires or the view is laid out anew.
    bool shouldRepaint(const DataPainter&) const { return false; }

    // Alpha of segment i (from point i to i+1) of n points when fading: round((i+1)/n*255), halves
    // rounded away from zero.
    static int fadeAlpha(std::size_t i, std::size_t n);

private:
    DataBounds m_bounds;
    const LineSpec& m_lineSpec;
    const DataChangeNotifier& m_notifier;
};

}  // namespace pulsa
