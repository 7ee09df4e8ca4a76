#include "line_chart_painter.h"

#include "report_fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pulsa {

namespace {

constexpr std::int64_t kNoLowLimit = 4294967296LL;  // 2^32: above any value
constexpr QRgb kFaintBlack = 0x42000000;
constexpr QRgb kShade = 0x1F000000;
constexpr QRgb kGrey = 0xFF9E9E9E;
constexpr int kLabelPixelSize = 14;
constexpr int kTitlePixelSize = 18;

// A laid-out line of text: its advance and its height rounded up to whole pixels.
struct TextBox {
    QString text;
    double width = 0;
    double height = 0;
};

TextBox layout(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return {text, metrics.horizontalAdvance(text), std::ceil(metrics.height())};
}

void drawTextAt(QPainter& p, const QFont& font, const TextBox& box, QPointF topLeft)
{
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(topLeft, QSizeF(box.width + 1, box.height)), Qt::AlignLeft | Qt::AlignTop, box.text);
}

}  // namespace

LineChartPainter::LineChartPainter(std::vector<int> values, QColor color, std::optional<QColor> highColor,
                                   std::optional<QColor> lowColor, QString title, std::optional<LineChartRange> range)
    : m_values(std::move(values)), m_color(color), m_highColor(highColor), m_lowColor(lowColor),
      m_title(std::move(title)), m_range(range)
{}

QFont LineChartPainter::labelFont()
{
    QFont font(ReportFonts::sansFamily());
    font.setPixelSize(kLabelPixelSize);
    return font;
}

QFont LineChartPainter::titleFont()
{
    QFont font(ReportFonts::sansFamily());
    font.setPixelSize(kTitlePixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

LineChartPainter::Bounds LineChartPainter::bounds(const std::vector<int>& values,
                                                  const std::optional<LineChartRange>& range)
{
    if (values.empty())
        return {0, 1};
    const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
    const std::int64_t low = range ? static_cast<std::int64_t>(std::trunc(range->start)) : kNoLowLimit;
    const std::int64_t high = range ? static_cast<std::int64_t>(std::trunc(range->end)) : 0;
    const std::int64_t m = std::min<std::int64_t>(*smallest, low);
    const std::int64_t bigM = std::max<std::int64_t>(*largest, high);
    // Integer division truncates towards zero, so a small negative minimum still gives 0.
    const std::int64_t minY = std::max<std::int64_t>(0, m / 20 * 20 - 20);
    const std::int64_t maxY = bigM / 20 * 20 + 20;
    return {minY, maxY};
}

void LineChartPainter::paint(QPainter& p, const QSizeF& size) const
{
    const double w = size.width();
    const double h = size.height();
    const Bounds b = bounds(m_values, m_range);
    const QFont labelF = labelFont();
    const QFont titleF = titleFont();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const TextBox maxLabel = layout(labelF, QString::number(b.maxY));
    const double plotLeft = maxLabel.width + 4;

    const TextBox title = layout(titleF, m_title);
    p.setPen(QPen(m_values.empty() ? QColor::fromRgba(kGrey) : m_color, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(plotLeft, title.height / 2), QPointF(plotLeft + 8, title.height / 2));
    drawTextAt(p, titleF, title, QPointF(plotLeft + 16, 0));

    const double plotBottom = h - 2 * maxLabel.height;
    const double plotTop = 2 * title.height;
    const double plotHeight = plotBottom - plotTop;
    auto yOf = [&](double v) { return plotBottom - plotHeight * (v - double(b.minY)) / double(b.maxY - b.minY); };
    auto drawYLine = [&](std::int64_t value, std::optional<QColor> color) {
        const double y = yOf(double(value));
        const TextBox label = layout(labelF, QString::number(value));
        drawTextAt(p, labelF, label, QPointF(maxLabel.width - label.width, y - label.height / 2));
        p.setPen(QPen(color.value_or(QColor::fromRgba(kFaintBlack)), 1));
        p.drawLine(QPointF(plotLeft, y), QPointF(w, y));
    };

    drawYLine(b.minY, QColor(Qt::black));
    drawYLine(b.maxY, std::nullopt);
    if ((b.minY + b.maxY) % 2 == 0)
        drawYLine((b.minY + b.maxY) / 2, std::nullopt);

    if (m_values.empty()) {
        p.fillRect(QRectF(QPointF(plotLeft, plotTop), QPointF(w, plotBottom)), QColor::fromRgba(kShade));
        p.restore();
        return;
    }

    if (m_range) {
        const auto low = static_cast<std::int64_t>(std::trunc(m_range->start));
        const auto high = static_cast<std::int64_t>(std::trunc(m_range->end));
        const double lowY = yOf(double(low));
        const double highY = yOf(double(high));
        if (low != b.minY) {
            p.fillRect(QRectF(QPointF(plotLeft, lowY), QPointF(w, plotBottom)),
                       m_lowColor.value_or(QColor::fromRgba(kShade)));
            drawYLine(low, std::nullopt);
        }
        if (high != b.maxY) {
            p.fillRect(QRectF(QPointF(plotLeft, plotTop), QPointF(w, highY)),
                       m_highColor.value_or(QColor::fromRgba(kShade)));
            drawYLine(high, std::nullopt);
        }
        const TextBox lowLabel = layout(labelF, QStringLiteral("Low"));
        drawTextAt(p, labelF, lowLabel, QPointF(w - lowLabel.width, lowY - lowLabel.height));
        const TextBox highLabel = layout(labelF, QStringLiteral("High"));
        drawTextAt(p, labelF, highLabel, QPointF(w - highLabel.width, highY));
    }

    if (m_values.size() > 1) {
        // One segment per step, each with round ends so neighbours join smoothly. Stroked one by one
        // rather than as one path: a week of values is rasterised many times faster that way.
        const double step = (w - plotLeft) / double(m_values.size() - 1);
        std::vector<QLineF> segments;
        segments.reserve(m_values.size() - 1);
        QPointF previous(plotLeft, yOf(m_values.front()));
        for (std::size_t i = 1; i < m_values.size(); ++i) {
            const QPointF next(plotLeft + step * double(i), yOf(m_values[i]));
            segments.emplace_back(previous, next);
            previous = next;
        }
        p.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLines(segments.data(), int(segments.size()));
    }
    p.restore();
}

}  // namespace pulsa
