#include "time_line_chart.h"

#include "core/vital_signs_dao.h"

#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsItem>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>

namespace pulsa {

namespace {

// Above the plot area's background, below the grid, the axes and the series.
constexpr qreal kBandsZ = 0.5;
constexpr double kNoHighLimit = 4294967296.0;  // 2^32: the high band reaches "to infinity"

}  // namespace

// Paints the two bands and their labels inside the plot area, mapped through the value axis.
class TimeLineChart::BandsItem : public QGraphicsItem {
public:
    BandsItem(TimeLineChart& view, QChart* chart) : QGraphicsItem(chart), m_view(view), m_chart(chart)
    {
        setZValue(kBandsZ);
    }

    QRectF boundingRect() const override { return m_chart->plotArea(); }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF plot = m_chart->plotArea();
        const double min = m_view.m_valueAxis->min();
        const double max = m_view.m_valueAxis->max();
        if (plot.isEmpty() || max <= min)
            return;
        auto yOf = [&](double v) { return plot.bottom() - plot.height() * (v - min) / (max - min); };
        p->save();
        p->setClipRect(plot);
        p->setFont(m_chart->font());
        const QFontMetricsF metrics(p->font());
        if (auto band = m_view.lowBand()) {
            const QRectF r(QPointF(plot.left(), yOf(band->to)), QPointF(plot.right(), yOf(band->from)));
            p->fillRect(r, QColor::fromRgba(VitalSignsColors::lowColor));
            p->setPen(Qt::black);
            p->drawText(QRectF(r.left() + 4, r.top(), r.width() - 8, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                        QStringLiteral("Low"));
        }
        if (auto band = m_view.highBand()) {
            const QRectF r(QPointF(plot.left(), yOf(band->to)), QPointF(plot.right(), yOf(band->from)));
            p->fillRect(r, QColor::fromRgba(VitalSignsColors::highColor));
            p->setPen(Qt::black);
            p->drawText(QRectF(r.left() + 4, r.bottom() - metrics.height(), r.width() - 8, metrics.height()),
                        Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("High"));
        }
        p->restore();
    }

    void refresh()
    {
        prepareGeometryChange();
        update();
    }

private:
    TimeLineChart& m_view;
    QChart* m_chart;
};

TimeLineChart::TimeLineChart(QWidget* parent)
    : QChartView(parent), m_series(new QLineSeries), m_timeAxis(new QDateTimeAxis), m_valueAxis(new QValueAxis)
{
    auto* chart = new QChart;
    chart->setAnimationDuration(kAnimationMs);
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->addSeries(m_series);
    m_timeAxis->setTickCount(2);
    // The chart writes its labels in its own locale.
    m_timeAxis->setFormat(timeFormat(chart->locale()));
    m_valueAxis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_series->attachAxis(m_timeAxis);
    m_series->attachAxis(m_valueAxis);
    m_series->setPointsVisible(true);
    m_series->setMarkerSize(3);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // The view made a chart of its own; setChart hands it back to us instead of deleting it.
    QChart* builtIn = QChartView::chart();
    setChart(chart);
    delete builtIn;
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);
    setStyleSheet(QStringLiteral("QChartView { background: white; }"));
    m_bands = new BandsItem(*this, chart);
    connect(chart, &QChart::plotAreaChanged, this, [this] { m_bands->refresh(); });
    connect(m_valueAxis, &QValueAxis::rangeChanged, this, [this] { m_bands->refresh(); });
}

QString TimeLineChart::timeFormat(const QLocale& locale)
{
    // Korean puts the day and hour units after the numbers and the half of the day before the hour;
    // on two lines (labels are rich text), or in a narrow panel the first label finds no room.
    if (locale.language() == QLocale::Korean)
        return QStringLiteral("MMM d일<br>AP h시");
    return QStringLiteral("MMM d hAP");
}

void TimeLineChart::setSeries(const QString& name, const QColor& color, const std::vector<Point>& points)
{
    m_series->setName(name);
    QPen pen(color, 2);
    m_series->setPen(pen);
    m_series->setBrush(color);
    m_series->setColor(color);

    QList<QPointF> data;
    data.reserve(qsizetype(points.size()));
    int lowest = 0;
    int highest = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        data.append(QPointF(double(points[i].msSinceEpoch), points[i].value));
        lowest = i == 0 ? points[i].value : std::min(lowest, points[i].value);
        highest = i == 0 ? points[i].value : std::max(highest, points[i].value);
    }
    // The axes follow the data alone: the bands never widen them.
    if (points.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        m_timeAxis->setRange(now.addSecs(-3600), now);
        m_valueAxis->setRange(0, 1);
    } else {
        const qint64 first = points.front().msSinceEpoch;
        qint64 last = points.back().msSinceEpoch;
        if (last <= first)
            last = first + 60 * 1000;  // a single point still gets a time span to stand in
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
        m_valueAxis->setRange(lowest - (lowest == highest ? 1 : 0), highest + (lowest == highest ? 1 : 0));
        m_valueAxis->applyNiceNumbers();
    }
    // More points than a day's would merge into the line at a panel's width, while drawing each one
    // costs several times the line (a week: 40 ms a repaint instead of 7): they are marked up to a
    // day's worth. Nobody sees an animation of a hidden chart, nor of a week of points, and each of its
    // frames would cost the ward's charts theirs.
    const bool dense = points.size() > kMostMarkedPoints;
    m_series->setPointsVisible(!dense);
    QChart* c = chart();
    c->setAnimationOptions(isVisible() && !dense ? QChart::SeriesAnimations : QChart::NoAnimation);
    m_series->replace(data);
    c->setAnimationOptions(QChart::SeriesAnimations);
    m_bands->refresh();
}

void TimeLineChart::setLimits(std::optional<int> low, std::optional<int> high)
{
    m_low = low;
    m_high = high;
    m_bands->refresh();
}

std::optional<TimeLineChart::Band> TimeLineChart::lowBand() const
{
    const double from = std::max(0.0, m_valueAxis->min());
    const double to = std::min(double(m_low.value_or(0)), m_valueAxis->max());
    if (!m_low || to <= from)
        return std::nullopt;
    return Band{from, to};
}

std::optional<TimeLineChart::Band> TimeLineChart::highBand() const
{
    const double from = std::max(m_high ? double(*m_high) : kNoHighLimit, m_valueAxis->min());
    const double to = std::min(kNoHighLimit, m_valueAxis->max());
    if (!m_high || to <= from)
        return std::nullopt;
    return Band{from, to};
}

}  // namespace pulsa
