/*
 * Keeps the chart as cached images and, on a paint, redraws the stale ones before blitting. Change
 * callbacks draw nothing: they set dirty flags and call update(), and paintEvent clears the flags
 * as it works. rebindLayers matches layers to the controller's series, then assignRoles decides
 * whether each goes into the background image, the shared sweep or an image of its own. paintEvent
 * handles them in that order because the sweep is composed over the finished background.
 */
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
    if (m_controller) {
        m_seriesSubscription = m_controller->addSeriesListener([this] { rebindLayers(); });
        m_backgroundSubscription = m_controller->addBackgroundListener([this] {
            applyOpacity();
            markAllDirty();
            update();
        });
    }
    applyOpacity();
    rebindLayers();
}

void FifoChart::applyOpacity()
{
    // Without a controller the attribute stays off, and paintEvent relies on that: its opaque
    // branch reads the controller without a null check.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 m_controller && qAlpha(m_controller->backgroundSpec().backgroundColor) == 255);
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

void FifoChart::setSweepSeries(std::vector<std::string> names)
{
    m_sweepNames = std::move(names);
    // A series that leaves its own layer loses its image here, so everything must be marked dirty
    // afterwards for a series that returns to one to be drawn again.
    assignRoles();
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
            // A layer found by name is moved over with its image and render count. The move leaves
            // a null pointer in m_layers, hence the null test in the search.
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
                // The listener may keep this raw pointer because the Layer stays at its heap
                // address while its unique_ptr moves between vectors, and the subscription is a
                // member of the layer, so it ends with it.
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
    // Layers whose series is no longer in the map are destroyed here, along with their
    // subscriptions.
    m_layers = std::move(next);
    assignRoles();
    // A series may have moved into or out of the background or the sweep: draw those again.
    if (!m_sweepNames.empty())
        markAllDirty();
    update();
}

void FifoChart::assignRoles()
{
    const auto inSweep = [&](const Layer& l) {
        return std::find(m_sweepNames.begin(), m_sweepNames.end(), l.name) != m_sweepNames.end();
    };
    const Layer* first = nullptr;
    bool shared = true;
    for (const auto& l : m_layers) {
        if (!inSweep(*l))
            continue;
        if (!first)
            first = l.get();
        // The first series is also compared with itself, so a missing line spec or a leading point
        // rules out the sweep even when it would hold a single series.
        const LineSpec* a = first->lineSpec.get();
        const LineSpec* b = l->lineSpec.get();
        shared = shared && a && b && !a->leadingPointSpec && !b->leadingPointSpec && a->strokeWidth == b->strokeWidth &&
                 a->color == b->color && a->strokeCap == b->strokeCap && a->fade == b->fade;
    }
    const bool sweep = first && shared;
    // Stays true until the first sweep series is met. With A, B, C, D in stacking order and B and
    // D swept, A goes into the background, B and D into the sweep, and C gets its own image, which
    // is blitted above the whole sweep.
    bool belowSweep = sweep;
    for (auto& l : m_layers) {
        if (sweep && inSweep(*l)) {
            l->role = Role::Sweep;
            belowSweep = false;
        } else {
            l->role = belowSweep ? Role::Background : Role::Own;
        }
        if (l->role != Role::Own) {
            l->image = QImage();
            l->hasContent = false;
        }
    }
    if (!sweep)
        m_sweep.clear();
}

void FifoChart::markAllDirty()
{
    m_backgroundDirty = true;
    m_sweepRedrawAll = true;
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
    // The image is sized in device pixels but painted in logical ones, since it carries the pixel
    // ratio. A view 333 wide at ratio 1.25 gives 416.25, rounded to 416.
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
    // Moved to a screen of another pixel ratio: every cache is drawn anew at the new one.
    if (!m_background.isNull() && m_background.devicePixelRatio() != devicePixelRatioF())
        markAllDirty();
    const QSizeF viewSize = size();
    // One changed series in the background role makes the whole background stale, because its old
    // line can't be taken out of the shared image.
    bool backgroundDirty = m_backgroundDirty;
    bool sweepDirty = m_sweepRedrawAll;
    for (const auto& l : m_layers) {
        if (l->dirty && l->role == Role::Background)
            backgroundDirty = true;
        if (l->dirty && l->role == Role::Sweep)
            sweepDirty = true;
    }

    if (backgroundDirty && m_controller) {
        if (prepareImage(m_background)) {
            QPainter p(&m_background);
            BackgroundPainter(m_bounds, m_controller->backgroundSpec()).paint(p, viewSize);
            for (auto& l : m_layers) {
                if (l->role != Role::Background || !l->notifier || l->notifier->data().empty() || !l->lineSpec)
                    continue;
                DataPainter(m_bounds, *l->lineSpec, *l->notifier).paint(p, viewSize);
                ++l->renders;
            }
            ++m_backgroundRenders;
        }
        // Cleared even when the view was empty and nothing was drawn; the next resize sets it
        // again.
        m_backgroundDirty = false;
        // The sweep layer is composed over the background: compose it afresh.
        m_sweepRedrawAll = true;
        sweepDirty = true;
        for (auto& l : m_layers)
            if (l->role == Role::Background)
                l->dirty = false;
    }

    if (sweepDirty) {
        m_sweepSeries.clear();
        const LineSpec* spec = nullptr;
        bool hasData = false;
        for (auto& l : m_layers) {
            if (l->role != Role::Sweep)
                continue;
            l->dirty = false;
            m_sweepSeries.push_back(l->notifier.get());
            // Whichever series comes last supplies the spec; assignRoles gave out the sweep role
            // only after finding the drawn settings equal.
            spec = l->lineSpec.get();
            hasData = hasData || !l->notifier->data().empty();
        }
        // An update needs at least one point among the swept series. When all are empty the sweep
        // is cleared instead.
        if (hasData) {
            m_sweep.update(m_sweepSeries, *spec, m_bounds, size(), devicePixelRatioF(), m_sweepRedrawAll, m_background);
            for (auto& l : m_layers)
                if (l->role == Role::Sweep)
                    ++l->renders;
        } else {
            m_sweep.clear();
        }
        m_sweepRedrawAll = false;
    }

    for (auto& l : m_layers) {
        if (!l->dirty || l->role != Role::Own)
            continue;
        l->dirty = false;
        // A series that has become empty keeps its old image, but this flag stops the final loop
        // from blitting it.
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
    // With a sweep its frame holds the background too, so a frame is one blit (plus any series
    // stacked above the sweep).
    QPainter painter(this);
    // The sweep's frame replaces the background rather than being drawn on top of it; the
    // background alone is the fallback when there is no frame.
    const QImage& base = m_sweep.frame().isNull() ? m_background : m_sweep.frame();
    if (!base.isNull())
        painter.drawImage(QPointF(0, 0), base);
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // At a fractional pixel ratio the view can reach a device pixel past its images (Qt rounds
        // each edge on its own); nothing beneath an opaque view paints that sliver.
        const QSizeF covered = base.isNull() ? QSizeF() : base.deviceIndependentSize();
        const QColor color = QColor::fromRgba(m_controller->backgroundSpec().backgroundColor);
        // For the 416 pixel image at ratio 1.25, 332.8 of 333 logical pixels are covered, leaving
        // a strip 0.2 wide. The bottom strip stops at the covered width so that the two don't
        // overlap. Without a base image this first rectangle spans the whole view.
        if (covered.width() < width())
            painter.fillRect(QRectF(covered.width(), 0, width() - covered.width(), height()), color);
        if (covered.height() < height())
            painter.fillRect(QRectF(0, covered.height(), covered.width(), height() - covered.height()), color);
    }
    for (const auto& l : m_layers)
        if (l->role == Role::Own && l->hasContent)
            painter.drawImage(QPointF(0, 0), l->image);
}

}  // namespace pulsa
