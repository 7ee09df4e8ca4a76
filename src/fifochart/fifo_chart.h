#pragma once
// The FIFO chart view: a cached background layer under one cached layer per series, in the order
// the series were first added. The background is re-rendered only when the data bounds or the size
// change; a series layer only when its notifier fires (or the size changes).
//
// Series named as a sweep (setSweepSeries) share one layer that is updated incrementally (see
// SweepTrace); the series below it are then drawn once into the background layer, and the sweep
// layer is composed over it, so a frame of a sweeping chart blits one image.

#include "data_bounds.h"
#include "fifo_chart_controller.h"
#include "sweep_trace.h"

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

    // Draws the named series together as one sweeping trace (see SweepTrace for what they must
    // satisfy). They must share one line without a leading point; otherwise each is drawn on its own.
    // The trace takes the place of the first of them in the stacking order.
    void setSweepSeries(std::vector<std::string> names);

    // How often each layer was brought up to date (diagnostics and tests): the background layer (with
    // the series drawn into it), and per series the layer that holds it, whether the sweep layer was
    // drawn in full or in part.
    int backgroundRenderCount() const { return m_backgroundRenders; }
    int seriesRenderCount(const std::string& name) const;
    // How often the sweep layer was drawn in full rather than only where it changed.
    int sweepFullRenderCount() const { return m_sweep.fullRedrawCount(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where a series is drawn: its own layer, the background layer or the sweep layer.
    enum class Role { Own, Background, Sweep };

    struct Layer {
        std::string name;
        std::shared_ptr<DataChangeNotifier> notifier;
        std::shared_ptr<const LineSpec> lineSpec;
        Subscription subscription;
        QImage image;
        bool dirty = true;
        bool hasContent = false;
        int renders = 0;
        Role role = Role::Own;
    };

    void rebindLayers();
    void markAllDirty();
    // An opaque background covers the whole view, so the widgets beneath need not be painted.
    void applyOpacity();
    void assignRoles();
    bool prepareImage(QImage& image);

    FifoChartController* m_controller;
    DataBounds m_bounds;
    Subscription m_seriesSubscription;
    Subscription m_backgroundSubscription;
    QImage m_background;
    bool m_backgroundDirty = true;
    int m_backgroundRenders = 0;
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::vector<std::string> m_sweepNames;
    SweepTrace m_sweep;
    bool m_sweepRedrawAll = true;
    std::vector<const DataChangeNotifier*> m_sweepSeries;  // scratch, in stacking order
};

}  // namespace pulsa
