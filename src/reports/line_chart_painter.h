#pragma once
// One vital sign drawn as a simple line chart without a chart library: a title with a colour key,
// value lines with labels, the alarm limits as coloured bands, and the values as a polyline at equal
// horizontal steps. The same input always gives the same picture. Paints on any QPainter on any
// thread (the report paints it offscreen).

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QFont;
class QPainter;
class QSizeF;

namespace pulsa {

// Alarm limits of the drawn value: start is the low limit, end the high one.
struct LineChartRange {
    double start = 0;
    double end = 0;
};

class LineChartPainter {
public:
    // Scale bounds: multiples of 20 around the values and the limits; 0 and 1 without values.
    struct Bounds {
        std::int64_t minY = 0;
        std::int64_t maxY = 1;
        bool operator==(const Bounds&) const = default;
    };

    LineChartPainter(std::vector<int> values, QColor color, std::optional<QColor> highColor,
                     std::optional<QColor> lowColor, QString title, std::optional<LineChartRange> range);

    static Bounds bounds(const std::vector<int>& values, const std::optional<LineChartRange>& range);

    // Draws the chart into the rectangle (0, 0, size); keeps nothing between paints.
    void paint(QPainter& canvas, const QSizeF& size) const;

    // Text styles: labels at the default size, the title at 18 with weight 500.
    static QFont labelFont();
    static QFont titleFont();

private:
    std::vector<int> m_values;
    QColor m_color;
    std::optional<QColor> m_highColor;
    std::optional<QColor> m_lowColor;
    QString m_title;
    std::optional<LineChartRange> m_range;
};

}  // namespace pulsa
