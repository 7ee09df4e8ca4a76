#pragma once
// The FIFO chart view: a cached background layer under one cached layer per series, in the order
// the series were first added. The background is re-rendered only when the data bounds or the size
// change; a series layer only when its notifier fires (or the size changes).

#include "data_bounds.h"
#include "fifo_chart_controller.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace pulsa {

class FifoChart : public QWidget {
    Q_OBJECT
public:
    // The controller is borrowed and must outlive this view.
    FifoChart(FifoChartController* controller, DataBounds dataBounds, QWidget* parent = nullptr);
    ~FifoChart() override;

    DataBounds dataBounds() const { return m_bounds; }
    void setDataBounds(DataBounds bounds);

    // How often each layer was rendered into its cache (diagnostics and tests).
    int backgroundRenderCount() const { return m_backgroundRenders; }
    int seriesRenderCount(const std::string& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layer {
        std::string name;
        std::shared_ptr<DataChangeNotifier> notifier;
        std::shared_ptr<const LineSpec> lineSpec;
        Subscription subscription;
        QImage image;
        bool dirty = true;
        bool hasContent = false;
        int renders = 0;
    };

    void rebindLayers();
    void markAllDirty();
    bool prepareImage(QImage& image);

    FifoChartController* m_controller;
    DataBounds m_bounds;
    Subscription m_seriesSubscription;
    QImage m_background;
    bool m_backgroundDirty = true;
    int m_backgroundRenders = 0;
    std::vector<std::unique_ptr<Layer>> m_layers;
};

}  // namespace pulsa
