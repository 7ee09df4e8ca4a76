#include "fifo_chart.h"

#include "background_painter.h"
#include "data_painter.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace pulsa {

FifoChart::FifoChart(FifoChartController* controller, DataBounds dataBounds, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_bounds(dataBounds)
{
    if (m_controller)
        m_seriesSubscription = m_controller->addSeriesListener([this] { rebindLayers(); });
    rebindLayers();
}

FifoChart::~FifoChart() = default;

void FifoChart::setDataBounds(DataBounds bounds)
{
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    markAllDirty();
    update();
}

int FifoChart::seriesRenderCount(const std::string& name) const
{
    for (const auto& l : m_layers)
        if (l->name == name)
            return l->renders;
    return 0;
}

void FifoChart::rebindLayers()
{
    std::vector<std::unique_ptr<Layer>> next;
    if (m_controller && !m_controller->isDisposed()) {
        for (const auto& series : m_controller->dataMap()) {
            auto it = std::find_if(m_layers.begin(), m_layers.end(),
                                   [&](const auto& l) { return l && l->name == series.name; });
            std::unique_ptr<Layer> layer;
            if (it != m_layers.end())
                layer = std::move(*it);
            else {
                layer = std::make_unique<Layer>();
                layer->name = series.name;
            }
            if (layer->notifier != series.notifier) {
                layer->notifier = series.notifier;
                Layer* raw = layer.get();
                layer->subscription = series.notifier->addListener([this, raw] {
                    raw->dirty = true;
                    update();
                });
                layer->dirty = true;
            }
            if (layer->lineSpec != series.lineSpec) {
                layer->lineSpec = series.lineSpec;
                layer->dirty = true;
            }
            next.push_back(std::move(layer));
        }
    }
    m_layers = std::move(next);
    update();
}

void FifoChart::markAllDirty()
{
    m_backgroundDirty = true;
    for (auto& l : m_layers)
        l->dirty = true;
}

void FifoChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    markAllDirty();
}

// Sizes the cache to the view in device pixels and clears it. Returns false for an empty view.
bool FifoChart::prepareImage(QImage& image)
{
    const qreal dpr = devicePixelRatioF();
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (px.isEmpty())
        return false;
    if (image.size() != px || image.devicePixelRatio() != dpr) {
        image = QImage(px, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
    }
    image.fill(Qt::transparent);
    return true;
}

void FifoChart::paintEvent(QPaintEvent* event)
{
    const QSizeF viewSize = size();
    if (m_backgroundDirty && m_controller) {
        if (prepareImage(m_background)) {
            QPainter p(&m_background);
            BackgroundPainter(m_bounds, m_controller->backgroundSpec()).paint(p, viewSize);
            ++m_backgroundRenders;
        }
        m_backgroundDirty = false;
    }
    for (auto& l : m_layers) {
        if (!l->dirty)
            continue;
        l->dirty = false;
        l->hasContent = l->notifier && !l->notifier->data().empty() && l->lineSpec;
        if (!l->hasContent || !prepareImage(l->image)) {
            l->hasContent = false;
            continue;
        }
        QPainter p(&l->image);
        DataPainter(m_bounds, *l->lineSpec, *l->notifier).paint(p, viewSize);
        ++l->renders;
    }

    // The paint system already clips to the exposed region; the layers are plain blits.
    Q_UNUSED(event);
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawImage(QPointF(0, 0), m_background);
    for (const auto& l : m_layers)
        if (l->hasContent)
            painter.drawImage(QPointF(0, 0), l->image);
}

}  // namespace pulsa
