#include "ecg_record_sheet.h"

#include "ecg_chart.h"
#include "pulsa_theme.h"

#include "core/ecg_rows.h"

#include <QPainter>

#include <cmath>

namespace pulsa {

namespace {

constexpr int kCells = 10;
constexpr double kCellWidthCm = 2.5;
constexpr double kCellHeightCm = 0.4;
constexpr double kShiftPx = 0.25;

}  // namespace

SecondsIndicator::SecondsIndicator(double pixelPerCm, QString secondUnit, QWidget* parent)
    : QWidget(parent), m_pixelPerCm(pixelPerCm), m_secondUnit(std::move(secondUnit))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString SecondsIndicator::label(int cell) const
{
    return QStringLiteral("  ") + QString::number(cell + 1) + m_secondUnit;
}

QRectF SecondsIndicator::cellRect(int cell) const
{
    const double w = kCellWidthCm * m_pixelPerCm;
    return {cell * w - kShiftPx, 0, w, kCellHeightCm * m_pixelPerCm};
}

void SecondsIndicator::paintScale(QPainter& painter) const
{
    const QColor color = QColor::fromRgba(kColor);
    painter.save();
    painter.setFont(PulsaTheme::smallBodyFont());
    painter.setPen(QPen(color, 1));
    for (int k = 0; k < kCells; ++k) {
        const QRectF cell = cellRect(k);
        const double x = cell.left() + 0.5;
        painter.drawLine(QPointF(x, cell.top()), QPointF(x, cell.bottom()));
        if (k == kCells - 1)
            painter.drawLine(QPointF(cell.right() - 0.5, cell.top()), QPointF(cell.right() - 0.5, cell.bottom()));
        painter.drawText(cell.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom, label(k));
    }
    painter.restore();
}

void SecondsIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintScale(p);
}

EcgRecordSheet::EcgRecordSheet(double pixelPerCm, QString secondUnit, QWidget* parent)
    : QWidget(parent), m_pixelPerCm(pixelPerCm)
{
    for (int r = 0; r < kRows; ++r) {
        m_charts.push_back(makeChart({}, r));
        m_scales.push_back(new SecondsIndicator(pixelPerCm, secondUnit, this));
    }
    // Laid out at its full size from the start: the sheet is never squeezed to fit a window.
    resize(sizeHint());
    layoutBands();
}

EcgRecordSheet::~EcgRecordSheet() = default;

QSize EcgRecordSheet::sizeHint() const
{
    const QSizeF s = sheetSize();
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

EcgChart* EcgRecordSheet::makeChart(const std::vector<int>& samples, int)
{
    auto* chart = new EcgChart(nullptr, EcgChartParams::viewerRow(samples, m_pixelPerCm), this);
    chart->setAttribute(Qt::WA_TransparentForMouseEvents);
    return chart;
}

void EcgRecordSheet::setRows(const std::vector<std::vector<int>>& rows)
{
    std::vector<std::vector<int>> shown(rows.begin(), rows.begin() + std::min<std::ptrdiff_t>(rows.size(), kRows));
    for (int r = 0; r < kRows; ++r) {
        const std::vector<int> empty;
        const std::vector<int>& now = r < int(shown.size()) ? shown[r] : empty;
        const std::vector<int>& before = r < int(m_rows.size()) ? m_rows[r] : empty;
        if (now == before)
            continue;
        delete m_charts[r];
        m_charts[r] = makeChart(now, r);
    }
    m_rows = std::move(shown);
    layoutBands();
    emit contentChanged();
}

void EcgRecordSheet::resizeEvent(QResizeEvent*)
{
    layoutBands();
}

QRectF EcgRecordSheet::rowRect(int row) const
{
    const double p = m_pixelPerCm;
    return {0, row * (kRowHeightCm + kScaleHeightCm) * p, kWidthCm * p, kRowHeightCm * p};
}

QRectF EcgRecordSheet::scaleRect(int row) const
{
    const QRectF r = rowRect(row);
    return {0, r.bottom(), r.width(), kScaleHeightCm * m_pixelPerCm};
}

void EcgRecordSheet::layoutBands()
{
    for (int r = 0; r < kRows; ++r) {
        const QRectF row = rowRect(r);
        m_charts[r]->setGeometry(row.toRect());
        m_charts[r]->show();
        m_scales[r]->setGeometry(scaleRect(r).toRect());
        m_scales[r]->show();
    }
}

void EcgRecordSheet::paintSheet(QPainter& painter) const
{
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), sheetSize()), Qt::white);
    for (int r = 0; r < kRows; ++r) {
        // Widgets sit on whole pixels (a row of 156.6 px gets 157); the picture draws each row with
        // the data bounds of its exact place, so 1 mV stays exactly 1 cm.
        const EcgChart* chart = m_charts[r];
        const QRectF exact = rowRect(r);
        const FifoChart* row = chart->rowCount() > 0 ? chart->rowChart(0) : nullptr;
        if (row && chart->pixelPerCm()) {
            painter.save();
            painter.translate(exact.topLeft());
            painter.setClipRect(QRectF(QPointF(0, 0), exact.size()));
            row->paintContent(painter, chart->getDataBounds(exact.width(), exact.height()), exact.size());
            painter.restore();
        }
        painter.save();
        painter.translate(scaleRect(r).topLeft());
        m_scales[r]->paintScale(painter);
        painter.restore();
    }
    painter.restore();
}

}  // namespace pulsa
