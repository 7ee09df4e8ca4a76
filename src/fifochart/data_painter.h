#pragma once
// Draws one FIFO chart series: straight segments between consecutive points, gaps at NaN values,
// optional fading of older segments and an optional dot on the newest point.

#include "data_bounds.h"
#include "data_change_notifier.h"
#include "line_spec.h"

#include <QLineF>
#include <QSizeF>
#include <QTransform>

#include <vector>

class QPainter;
class QPen;
class QRect;

namespace pulsa {

// Intersects the painter's clip with `rect` given in device pixels, whatever the painter's transform
// or the device's pixel ratio.
void clipToDeviceRect(QPainter& painter, const QRect& rect);

// Data values to the logical px of a view of `size` showing `bounds`: x = left lands on the left
// edge, y = bottom (the highest value) on the top edge. Every series drawing goes through it, so
// views that draw the same points land on the same pixels.
class ViewMapping {
public:
    ViewMapping() = default;
    ViewMapping(const DataBounds& bounds, QSizeF size)
        : m_left(bounds.left), m_bottom(bounds.bottom), m_sx(size.width() / bounds.width()),
          m_sy(size.height() / bounds.height())
    {}
    QPointF operator()(const QPointF& p) const { return QPointF((p.x() - m_left) * m_sx, (m_bottom - p.y()) * m_sy); }

private:
    double m_left = 0;
    double m_bottom = 0;
    double m_sx = 0;  // logical px per data unit along x
    double m_sy = 0;  // and along y
};

// The pen of a series: its colour, width in screen px and cap.
QPen seriesPen(const LineSpec& lineSpec);

// Strokes separate straight segments (never joined) with the painter's current pen, batched into as
// few calls as possible. A segment tall enough to make Qt's raster engine hand its spans to worker
// threads is drawn in bands of whole device rows instead, each clipped to its band: the same pixels
// with the same coverage, all on the calling thread. Call flush() before changing the pen.
class SegmentStroker {
public:
    SegmentStroker(QPainter& painter, double strokeWidth);
    ~SegmentStroker() { flush(); }
    SegmentStroker(const SegmentStroker&) = delete;
    SegmentStroker& operator=(const SegmentStroker&) = delete;

    // `segment` is in the painter's coordinates.
    void add(const QLineF& segment);
    void flush();

private:
    QPainter& m_painter;
    QTransform m_device;
    bool m_bandable;
    double m_deviceWidth;
    std::vector<QLineF>& m_lines;
};

class DataPainter {
public:
    DataPainter(DataBounds dataBounds, const LineSpec& lineSpec, const DataChangeNotifier& notifier)
        : m_bounds(dataBounds), m_lineSpec(lineSpec), m_notifier(notifier)
    {}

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
