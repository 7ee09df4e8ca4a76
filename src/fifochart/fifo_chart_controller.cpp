/*
 * Looks series up by name in one vector and notifies listeners when the set of series or the
 * background colour changes, while appended points go through their own series' notifier. A series
 * must be added before points can be appended to it.
 */
#include "fifo_chart_controller.h"

#include "core/error.h"

namespace pulsa {

FifoChartController::FifoChartController(BackgroundSpec backgroundSpec) : m_backgroundSpec(std::move(backgroundSpec)) {}

void FifoChartController::setBackgroundColor(QRgb color)
{
    if (m_backgroundSpec.backgroundColor == color)
        return;
    m_backgroundSpec.backgroundColor = color;
    m_backgroundChanged.notifyListeners();
}

FifoChartController::~FifoChartController()
{
    dispose();
}

FifoChartController::Series* FifoChartController::findSeries(const std::string& name)
{
    for (auto& s : m_series)
        if (s.name == name)
            return &s;
    return nullptr;
}

const FifoChartController::Series* FifoChartController::series(const std::string& name) const
{
    // The cast lets both lookups share one loop; findSeries() itself modifies nothing.
    return const_cast<FifoChartController*>(this)->findSeries(name);
}

std::shared_ptr<const LineSpec> FifoChartController::lineSpec(const std::string& name) const
{
    const auto* s = series(name);
    // Null means either an unknown name or a series added with a null spec.
    return s ? s->lineSpec : nullptr;
}

void FifoChartController::addDataSeries(const std::string& name, std::shared_ptr<const LineSpec> lineSpec)
{
    auto notifier = std::make_shared<DataChangeNotifier>();
    if (auto* existing = findSeries(name)) {
        // Anyone still sharing the old notifier now holds a disposed one.
        existing->notifier->dispose();
        existing->notifier = std::move(notifier);
        existing->lineSpec = std::move(lineSpec);
    } else {
        // Growth may reallocate the vector, invalidating pointers obtained from series().
        m_series.push_back({name, std::move(notifier), std::move(lineSpec)});
    }
    m_seriesChanged.notifyListeners();
}

void FifoChartController::addAll(std::span<const QPointF> points, const std::string& name)
{
    auto* s = findSeries(name);
    if (!s)
        throw PulsaException(Error::notFound("no chart series named " + name));
    s->notifier->append(points, m_fifoCapacity);
}

void FifoChartController::dispose()
{
    if (m_disposed)
        return;
    // Set first, so the destructor's later call, or a nested one, returns at once.
    m_disposed = true;
    for (auto& s : m_series)
        s.notifier->dispose();
    m_series.clear();
    m_seriesChanged.dispose();
    m_backgroundChanged.dispose();
}

}  // namespace pulsa
