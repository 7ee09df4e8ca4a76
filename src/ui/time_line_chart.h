#pragma once
// One vital sign over time on a chart view: the values as a line with points, a legend naming the
// series, the alarm limits as bands beyond them (cut to the value axis, which follows the data
// alone) labelled "Low" and "High", and ticks only at the two ends of the time axis. Changes
// animate in 300 ms while the chart is shown. Beyond a day's worth of points the points are not
// marked one by one and changes do not animate: at a panel's width they merge into the line.

#include <QChartView>
#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace pulsa {

class TimeLineChart : public QChartView {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;
    static constexpr std::size_t kMostMarkedPoints = 1440;
    // Time-axis labels: month, day and hour with AM/PM, in the order the language reads them:
    // "Mar 5 2PM" in English, "3월 5일" above "오후 2시" in Korean.
    static QString timeFormat(const QLocale& locale);

    struct Point {
        qint64 msSinceEpoch = 0;
        int value = 0;
    };

    explicit TimeLineChart(QWidget* parent = nullptr);

    // The one series drawn: its name (shown in the legend), its colour, and its points in time order.
    void setSeries(const QString& name, const QColor& color, const std::vector<Point>& points);
    // Alarm limits of the drawn value; an absent low limit draws no low band, an absent high limit
    // no high band.
    void setLimits(std::optional<int> low, std::optional<int> high);

    QLineSeries* series() const { return m_series; }
    QDateTimeAxis* timeAxis() const { return m_timeAxis; }
    QValueAxis* valueAxis() const { return m_valueAxis; }
    std::optional<int> low() const { return m_low; }
    std::optional<int> high() const { return m_high; }
    // The bands as drawn now, in value units, cut to the value axis; empty when off the axis.
    struct Band {
        double from = 0;
        double to = 0;
    };
    std::optional<Band> lowBand() const;
    std::optional<Band> highBand() const;

private:
    class BandsItem;

    QLineSeries* m_series;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    BandsItem* m_bands;
    std::optional<int> m_low;
    std::optional<int> m_high;
};

}  // namespace pulsa
