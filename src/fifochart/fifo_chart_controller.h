#pragma once
// Holds a FIFO chart's background settings, capacity and named series. Callers append points; each
// series keeps only its newest `fifoCapacity` points.

#include "background_spec.h"
#include "data_change_notifier.h"
#include "line_spec.h"

#include <QPointF>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pulsa {

class FifoChartController {
public:
    struct Series {
        std::string name;
        std::shared_ptr<DataChangeNotifier> notifier;
        std::shared_ptr<const LineSpec> lineSpec;
    };

    explicit FifoChartController(BackgroundSpec backgroundSpec);
    ~FifoChartController();
    FifoChartController(const FifoChartController&) = delete;
    FifoChartController& operator=(const FifoChartController&) = delete;

    const BackgroundSpec& backgroundSpec() const { return m_backgroundSpec; }
    // Changes the colour under the grid and notifies the background listeners.
    void setBackgroundColor(QRgb color);
    Subscription addBackgroundListener(std::function<void()> listener)
    {
        return m_backgroundChanged.addListener(std::move(listener));
    }

    // Maximum points kept per series; writing only stores it, series are trimmed on their next addAll.
    std::optional<int> fifoCapacity() const { return m_fifoCapacity; }
    void setFifoCapacity(std::optional<int> capacity) { m_fifoCapacity = capacity; }

    // Adds an empty series, or empties an existing one of that name while keeping its place.
    void addDataSeries(const std::string& name, std::shared_ptr<const LineSpec> lineSpec);
    // Appends points to series `name`, trims it to the capacity and notifies its layer.
    // Throws PulsaException (NotFound) before changing anything when no such series exists.
    void addAll(std::span<const QPointF> points, const std::string& name);

    // The series in the order they were first added.
    const std::vector<Series>& dataMap() const { return m_series; }
    const Series* series(const std::string& name) const;
    std::shared_ptr<const LineSpec> lineSpec(const std::string& name) const;

    // Notified when a series is added or replaced (views rebind their layers).
    Subscription addSeriesListener(std::function<void()> listener)
    {
        return m_seriesChanged.addListener(std::move(listener));
    }

    // Releases every series; the controller is not used afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    Series* findSeries(const std::string& name);

    BackgroundSpec m_backgroundSpec;
    std::optional<int> m_fifoCapacity;
    std::vector<Series> m_series;
    DataChangeNotifier m_seriesChanged;
    DataChangeNotifier m_backgroundChanged;
    bool m_disposed = false;
};

}  // namespace pulsa
