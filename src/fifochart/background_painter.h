#pragma once
// Draws a FIFO chart's background: fill, optional border, minor and major grid (and optional labels).

#include "background_spec.h"
#include "data_bounds.h"

#include <QPointF>
#include <QSizeF>

class QPainter;
class QPen;
class QString;

namespace pulsa {

class BackgroundPainter {
public:
    enum class Axis { Vertical, Horizontal };  // Vertical: lines stepping along x

    BackgroundPainter(DataBounds dataBounds, const BackgroundSpec& spec) : m_bounds(dataBounds), m_spec(spec) {}

    // Draws into `painter` (in its current coordinate system) a view of `size` logical pixels.
    void paint(QPainter& painter, QSizeF size) const;

    // One family of grid lines. `scale` is (sx, sy) in px per data unit, `shift` (sX, sY) the grid
    // shift in data units; lines are `strokeWidth` screen pixels wide.
    void drawGridLine(QPainter& painter, QPen& pen, double strokeWidth, QPointF scale, QPointF shift, double interval,
                      Axis axis, bool canDrawIntervalText = false) const;
    // Draws a label for the horizontal line at grid offset g (`position` = (−sX, g·sy)).
    void drawIntervalTextY(QPainter& painter, const QString& text, QPointF scale, QPointF shift,
                           QPointF position) const;

    bool shouldRepaint(const BackgroundPainter& previous) const { return !(previous.m_bounds == m_bounds); }
    const DataBounds& dataBounds() const { return m_bounds; }

private:
    DataBounds m_bounds;
    const BackgroundSpec& m_spec;
};

// Non-negative remainder.
double positiveMod(double value, double modulus);

}  // namespace pulsa
