#include "ecg_record_sheet.h"

#include "ecg_chart.h"
#include "pulsa_theme.h"

#include "core/ecg_rows.h"
#include "fifochart/background_painter.h"
#include "fifochart/data_painter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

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

QString SecondsIndicator::labelOf(int cell, const QString& secondUnit)
{
    return QStringLiteral("  ") + QString::number(cell + 1) + secondUnit;
}

QRectF SecondsIndicator::cellRectOf(int cell, double pixelPerCm)
{
    const double w = kCellWidthCm * pixelPerCm;
    return {cell * w - kShiftPx, 0, w, kCellHeightCm * pixelPerCm};
}

void SecondsIndicator::paintScale(QPainter& painter, double pixelPerCm, const QString& secondUnit, const QFont& font)
{
    const QColor color = QColor::fromRgba(kColor);
    painter.save();
    painter.setFont(font);
    painter.setPen(QPen(color, 1));
    for (int k = 0; k < kCells; ++k) {
        const QRectF cell = cellRectOf(k, pixelPerCm);
        const double x = cell.left() + 0.5;
        painter.drawLine(QPointF(x, cell.top()), QPointF(x, cell.bottom()));
        if (k == kCells - 1)
            painter.drawLine(QPointF(cell.right() - 0.5, cell.top()), QPointF(cell.right() - 0.5, cell.bottom()));
        painter.drawText(cell.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom, labelOf(k, secondUnit));
    }
    painter.restore();
}

void SecondsIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintScale(p, m_pixelPerCm, m_secondUnit, PulsaTheme::smallBodyFont());
}

EcgRecordSheet::EcgRecordSheet(double pixelPerCm, QString secondUnit, QWidget* parent)
    : QWidget(parent), m_pixelPerCm(pixelPerCm), m_secondUnit(secondUnit)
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
        // The sheet is never shown, so Qt keeps its children's resize events pending: the chart
        // gets its size now, lays its row out and draws its samples.
        QResizeEvent resized(m_charts[r]->size(), QSize());
        QCoreApplication::sendEvent(m_charts[r], &resized);
        m_scales[r]->setGeometry(scaleRect(r).toRect());
        m_scales[r]->show();
    }
}

std::shared_ptr<const SheetDrawing> EcgRecordSheet::drawing() const
{
    auto d = std::make_shared<SheetDrawing>();
    d->size = sheetSize();
    d->pixelPerCm = m_pixelPerCm;
    d->secondUnit = m_secondUnit;
    d->labelFont = PulsaTheme::smallBodyFont();
    for (int r = 0; r < kRows; ++r) {
        d->scales.push_back(scaleRect(r));
        EcgChart* chart = m_charts[r];
        if (!chart->pixelPerCm() || chart->rowCount() == 0)
            continue;
        // Widgets sit on whole pixels (a row of 156.6 px gets 157); the drawing uses the data
        // bounds of the row's exact place, so 1 mV stays exactly 1 cm.
        SheetDrawing::Row row;
        row.rect = rowRect(r);
        row.bounds = chart->getDataBounds(row.rect.width(), row.rect.height());
        FifoChartController& controller = chart->controller(0);
        row.background = controller.backgroundSpec();
        for (const auto& series : controller.dataMap()) {
            if (!series.notifier || !series.lineSpec || series.notifier->data().empty())
                continue;
            auto points = std::make_shared<DataChangeNotifier>();
            points->setData(series.notifier->data());
            row.series.push_back({series.lineSpec, std::move(points)});
        }
        d->rows.push_back(std::move(row));
    }
    return d;
}

void SheetDrawing::paint(QPainter& painter) const
{
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), size), Qt::white);
    for (const Row& row : rows) {
        painter.save();
        painter.translate(row.rect.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), row.rect.size()));
        BackgroundPainter(row.bounds, row.background).paint(painter, row.rect.size());
        for (const Series& series : row.series)
            DataPainter(row.bounds, *series.lineSpec, *series.points).paint(painter, row.rect.size());
        painter.restore();
    }
    for (const QRectF& scale : scales) {
        painter.save();
        painter.translate(scale.topLeft());
        SecondsIndicator::paintScale(painter, pixelPerCm, secondUnit, labelFont);
        painter.restore();
    }
    painter.restore();
}

}  // namespace pulsa
