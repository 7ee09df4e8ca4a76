#pragma once
// A PDF being drawn in memory: pages of one size without printer margins, and the helpers the
// reports lay out with. Geometry is given in points (1/72 inch) and converted to device units with
// pt(); fonts are sized in points as usual. Owns its writer and painter, so a report thread can use
// it on its own.

#include "pdf_document.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <map>
#include <memory>

namespace pulsa {

class PdfCanvas {
public:
    // Device units per inch: fine enough that hinting never shifts a glyph measurably.
    static constexpr double kDpi = 720.0;
    static constexpr double kPointsPerCm = 72.0 / 2.54;

    PdfCanvas(QPageSize::PageSizeId pageSize, QPageLayout::Orientation orientation);
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    static constexpr double pt(double points) { return points * kDpi / 72.0; }
    static QPointF pt(QPointF points) { return points * (kDpi / 72.0); }
    static QRectF pt(const QRectF& points)
    {
        return {pt(points.topLeft()), QSizeF(pt(points.width()), pt(points.height()))};
    }

    // Page size in points.
    QSizeF pageSize() const { return m_pageSize; }
    QPainter& painter() { return *m_painter; }

    // Metrics of a font on this device, in points.
    double lineHeight(const QFont& font) const;
    double textWidth(const QFont& font, const QString& text) const;
    // Draws one line of text whose box (width textWidth, height lineHeight) has its top-left corner
    // at topLeft (points).
    void drawText(const QFont& font, const QColor& color, QPointF topLeft, const QString& text);
    // A straight line in points.
    void drawLine(QPointF from, QPointF to, double widthPt, const QColor& color);

    void newPage();
    int pageCount() const { return m_pages; }
    // Ends the document and hands over its bytes; throws PulsaException when the writer failed.
    PdfDocument finish();

private:
    const QFontMetricsF& metrics(const QFont& font) const;

    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    QSizeF m_pageSize;
    int m_pages = 1;
    mutable std::map<QString, QFontMetricsF> m_metrics;  // by QFont::key()
};

}  // namespace pulsa
