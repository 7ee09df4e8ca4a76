#pragma once
// A live ECG trace on calibrated paper (25 mm/s, 10 mm/mV, 1 mm and 5 mm grid, 1 mV calibration
// pulse), built on the FIFO chart. Samples (µV, 128 per second) come from a stream as a sweeping
// display that restarts at the left edge, or are given up front (`initialData`) and drawn at once.

#include "core/scheduler.h"
#include "core/stream.h"
#include "fifochart/fifo_chart.h"
#include "fifochart/fifo_chart_controller.h"
#include "frame_ticker.h"

#include <QRgb>
#include <QWidget>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pulsa {

struct EcgChartParams {
    std::optional<std::vector<int>> initialData;  // samples drawn at once at the first layout
    int framesPerSecond = 24;                     // drawing ticks per second when pacing
    double baselineRatio = 1000.0 / 2618;         // height of 0 µV above the bottom, fraction of height
    bool fadeTrace = true;
    QRgb lineColor = 0xFF1B5E20;
    double lineWidth = 2.0;  // px
    QRgb majorGridColor = 0xFFC4CCD1;
    double majorGridWidth = 1.0;  // px, 5 mm grid and border
    double minorGridWidth = 0.5;  // px, 1 mm grid
    QRgb minorGridColor = 0xFFC4CCD1;
    QRgb calibrationColor = 0xFF607D8B;
    double calibrationWidth = 1.2;     // px
    bool smoothDrawing = true;         // pace samples with a timer instead of drawing each chunk
    std::optional<double> pixelPerCm;  // absent: the shared defaultPixelPerCm
    int channelCount = 1;              // sweep rows stacked vertically
    bool showBorder = true;
    // Under the grid; an opaque colour makes the rows opaque, so nothing beneath them is painted.
    QRgb backgroundColor = 0x00000000;

    // The live chart of a monitor tile, on the tile's card.
    static EcgChartParams tile();
    // One row of a recording in the viewer, drawn at once at its own scale.
    static EcgChartParams viewerRow(std::vector<int> samples, double pixelPerCm);
};

class EcgChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSamplesPerSecond = 128;
    static constexpr double kSampleStepMs = 1000.0 / kSamplesPerSecond;  // 7.8125
    static constexpr std::size_t kCatchUpSamples = 384;                  // 3 s of backlog
    static constexpr double kDesktopPixelPerCm = 52.2;

    // `stream` may be null (nothing live, e.g. the viewer); the chart listens to it for its whole life.
    EcgChart(Stream<std::vector<int>>* stream, EcgChartParams params, QWidget* parent = nullptr);
    EcgChart(Stream<std::vector<int>>& stream, EcgChartParams params, QWidget* parent = nullptr)
        : EcgChart(&stream, std::move(params), parent)
    {}
    ~EcgChart() override;

    const EcgChartParams& params() const { return m_params; }
    // Repaints the rows' backgrounds in `color` (the tile tints its card while hovered or pressed).
    void setBackgroundColor(QRgb color);

    // Pixels per centimetre shared by every chart without its own; absent until first worked out.
    static std::optional<double> defaultPixelPerCm() { return s_defaultPixelPerCm; }
    static bool isMobile();
    // This chart's pixels per centimetre: its own, else the shared default (absent: chart empty).
    std::optional<double> pixelPerCm() const;

    // Data bounds (ms, µV) of a row of width × height logical pixels; requires pixelPerCm().
    DataBounds getDataBounds(double width, double height) const;

    // Places samples on the sweep: one point per sample in "a" and in "b" (value in one, gap in the
    // other), switching series at every wrap; one addAll per series and row.
    void drawFrame(std::span<const int> samples);

    // State, for the views that embed the chart and for tests.
    int rowCount() const { return static_cast<int>(m_controllers.size()); }
    FifoChartController& controller(int row) { return *m_controllers.at(row); }
    FifoChart* rowChart(int row) const { return m_rows.at(row); }
    double sweepX() const { return m_sweepX; }
    double sweepWidth() const { return m_sweepWidth; }
    int channelIndex() const { return m_channelIndex; }
    bool seriesAFlag(int row) const { return m_seriesAFlags.at(row); }
    std::size_t pendingSampleCount() const { return m_pendingSamples.size(); }
    bool isPacing() const { return m_timer.isActive(); }

    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initChartController();
    void listenEcg(Stream<std::vector<int>>* stream);
    void onChunk(const std::vector<int>& chunk);
    void startPacing();
    void onTick();
    void initPixelPerCm();
    void layoutRows();
    // Empties, in every row, the series holding the previous sweep (the one not being written).
    void dropPreviousSweep();

    EcgChartParams m_params;
    std::vector<std::unique_ptr<FifoChartController>> m_controllers;
    std::vector<FifoChart*> m_rows;
    std::shared_ptr<const LineSpec> m_traceSpec;
    std::shared_ptr<const LineSpec> m_pulseSpec;
    Subscription m_subscription;
    FrameTicker m_timer;
    std::vector<int> m_pendingSamples;
    double m_sweepX = 0;
    std::vector<bool> m_seriesAFlags;
    int m_channelIndex = 0;
    double m_sweepWidth = 0;
    bool m_initialDataDrawn = false;
    bool m_sized = false;
    // Per-row point lists reused by every drawFrame, so pacing does not allocate per tick.
    std::vector<std::vector<QPointF>> m_framesA;
    std::vector<std::vector<QPointF>> m_framesB;

    static std::optional<double> s_defaultPixelPerCm;
    static bool s_screenQueryRunning;
};

}  // namespace pulsa
