#include "pdf_canvas.h"

#include "core/error.h"

namespace pulsa {

PdfCanvas::PdfCanvas(QPageSize::PageSizeId pageSize, QPageLayout::Orientation orientation)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    // The reports set no metadata: no title, author or creator tool.
    m_writer->setCreator(QString());
    m_writer->setResolution(int(kDpi));
    const QPageLayout layout(QPageSize(pageSize), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    m_writer->setPageLayout(layout);
    m_pageSize = layout.fullRect(QPageLayout::Point).size();
    m_painter = std::make_unique<QPainter>(m_writer.get());
    if (!m_painter->isActive())
        throw PulsaException(Error::other("the PDF writer cannot start a document"));
    // Charts and marks are line art: kept exact (Flate), never JPEG-compressed.
    m_painter->setRenderHint(QPainter::LosslessImageRendering);
}

PdfCanvas::~PdfCanvas()
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
}

const QFontMetricsF& PdfCanvas::metrics(const QFont& font) const
{
    const QString key = font.key();
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.emplace(key, QFontMetricsF(font, m_writer.get())).first;
    return it->second;
}

double PdfCanvas::lineHeight(const QFont& font) const
{
    return metrics(font).height() * 72.0 / kDpi;
}

double PdfCanvas::textWidth(const QFont& font, const QString& text) const
{
    return metrics(font).horizontalAdvance(text) * 72.0 / kDpi;
}

void PdfCanvas::drawText(const QFont& font, const QColor& color, QPointF topLeft, const QString& text)
{
    m_painter->setFont(font);
    m_painter->setPen(color);
    m_painter->drawText(pt(topLeft) + QPointF(0, metrics(font).ascent()), text);
}

void PdfCanvas::drawLine(QPointF from, QPointF to, double widthPt, const QColor& color)
{
    m_painter->setPen(QPen(color, pt(widthPt), Qt::SolidLine, Qt::FlatCap));
    m_painter->drawLine(pt(from), pt(to));
}

void PdfCanvas::newPage()
{
    if (!m_writer->newPage())
        throw PulsaException(Error::other("the PDF writer cannot add a page"));
    ++m_pages;
}

PdfDocument PdfCanvas::finish()
{
    if (!m_painter->end())
        throw PulsaException(Error::other("the PDF writer cannot finish the document"));
    m_buffer.close();
    return {m_buffer.data(), m_pages};
}

}  // namespace pulsa
