#include "ecg_chart.h"

#include "core/ecg_rows.h"
#include "core/perf_probe.h"
#include "device_ext_info.h"
#include "pulsa_theme.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pulsa {

std::optional<double> EcgChart::s_defaultPixelPerCm;
bool EcgChart::s_screenQueryRunning = false;

namespace {

// Paper scale: 1 cm is 400 ms horizontally (25 mm/s) and 1000 µV vertically (10 mm/mV).
constexpr double kMsPerCm = 400;
constexpr double kMicrovoltsPerCm = 1000;

// The 1 mV, 5 mm wide calibration pulse with 1 mm of baseline either side, its rising edge 5 mm in.
const QPointF kCalibrationPulse[] = {{160, 0}, {200, 0}, {200, 1000}, {400, 1000}, {400, 0}, {440, 0}};

// Every chart alive, so a screen size worked out late can lay them all out.
std::vector<EcgChart*>& liveCharts()
{
    static std::vector<EcgChart*> charts;
    return charts;
}

}  // namespace

EcgChartParams EcgChartParams::tile()
{
    EcgChartParams p;
    p.backgroundColor = PulsaTheme::kCard;
    return p;
}

EcgChartParams EcgChartParams::viewerRow(std::vector<int> samples, double pixelPerCm)
{
    EcgChartParams p;
    p.initialData = std::move(samples);
    p.framesPerSecond = 64;
    p.baselineRatio = 1.0 / 3.0;
    p.fadeTrace = false;
    p.smoothDrawing = false;
    p.pixelPerCm = pixelPerCm;
    p.showBorder = false;
    return p;
}

EcgChart::EcgChart(Stream<std::vector<int>>* stream, EcgChartParams params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    m_params.channelCount = std::max(1, m_params.channelCount);
    m_params.framesPerSecond = std::max(1, m_params.framesPerSecond);
    liveCharts().push_back(this);
    m_seriesAFlags.assign(m_params.channelCount, true);
    initChartController();
    listenEcg(stream);
    initPixelPerCm();
}

EcgChart::~EcgChart()
{
    qDebug("dispose ecg chart");
    std::erase(liveCharts(), this);
    m_subscription.cancel();
    m_timer.cancel();
    // The row views borrow the controllers: remove them before the controllers go.
    for (auto* row : m_rows)
        delete row;
    m_rows.clear();
    for (auto& c : m_controllers)
        c->dispose();
}

bool EcgChart::isMobile()
{
    return DeviceExtInfo::isMobile();
}

std::optional<double> EcgChart::pixelPerCm() const
{
    return m_params.pixelPerCm ? m_params.pixelPerCm : s_defaultPixelPerCm;
}

void EcgChart::setBackgroundColor(QRgb color)
{
    m_params.backgroundColor = color;
    for (auto& c : m_controllers)
        c->setBackgroundColor(color);
}

void EcgChart::initChartController()
{
    BackgroundSpec background;
    background.majorGridWidth = m_params.majorGridWidth;
    background.minorGridWidth = m_params.minorGridWidth;
    background.majorInterval = QPointF(200, 500);  // 5 mm × 5 mm
    background.minorInterval = QPointF(40, 100);   // 1 mm × 1 mm
    background.majorGridColor = m_params.majorGridColor;
    background.minorGridColor = m_params.minorGridColor;
    background.backgroundColor = m_params.backgroundColor;
    background.canDrawIntervalText = false;
    background.intervalTextSuffix = "";
    background.showBorder = m_params.showBorder;

    m_pulseSpec = std::make_shared<LineSpec>(
        LineSpec{m_params.calibrationWidth, m_params.calibrationColor, StrokeCap::Round, false, std::nullopt});
    m_traceSpec = std::make_shared<LineSpec>(
        LineSpec{m_params.lineWidth, m_params.lineColor, StrokeCap::Butt, m_params.fadeTrace, std::nullopt});

    for (int r = 0; r < m_params.channelCount; ++r) {
        auto controller = std::make_unique<FifoChartController>(background);
        controller->addDataSeries("mV", m_pulseSpec);
        controller->addAll(kCalibrationPulse, "mV");
        controller->addDataSeries("a", m_traceSpec);
        controller->addDataSeries("b", m_traceSpec);
        auto* row = new FifoChart(controller.get(), DataBounds{}, this);
        // "a" and "b" take turns holding the one sweep: drawn as one trace, only the new part per frame.
        row->setSweepSeries({"a", "b"});
        row->hide();
        m_rows.push_back(row);
        m_controllers.push_back(std::move(controller));
    }
    m_framesA.resize(m_params.channelCount);
    m_framesB.resize(m_params.channelCount);
}

void EcgChart::listenEcg(Stream<std::vector<int>>* stream)
{
    if (!stream)
        return;
    m_subscription = stream->listen([this](const std::vector<int>& chunk) { onChunk(chunk); });
}

void EcgChart::onChunk(const std::vector<int>& chunk)
{
    if (chunk.empty())
        return;
    m_pendingSamples.insert(m_pendingSamples.end(), chunk.begin(), chunk.end());
    if (!m_params.smoothDrawing) {
        const std::vector<int> batch = std::move(m_pendingSamples);
        m_pendingSamples.clear();
        drawFrame(batch);
        return;
    }
    if (!m_timer.isActive())
        startPacing();
}

void EcgChart::startPacing()
{
    const Micros period(1'000'000 / m_params.framesPerSecond);
    // Every chart of a ward ticks at the same moments, so the window repaints them all in one pass
    // per frame instead of one pass per chart: much less repaint work, and steadier frame intervals.
    m_timer.start(period, [this] { onTick(); });
}

void EcgChart::onTick()
{
    // At least one sample per tick, so a rate above 128 frames per second still drains the backlog.
    const std::size_t samplesPerFrame = std::max(1, kSamplesPerSecond / m_params.framesPerSecond);
    const std::size_t n =
        std::min((m_pendingSamples.size() / kCatchUpSamples + 1) * samplesPerFrame, m_pendingSamples.size());
    drawFrame(std::span<const int>(m_pendingSamples.data(), n));
    m_pendingSamples.erase(m_pendingSamples.begin(), m_pendingSamples.begin() + static_cast<std::ptrdiff_t>(n));
    if (m_pendingSamples.empty())
        m_timer.cancel();
}

void EcgChart::drawFrame(std::span<const int> samples)
{
    constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
    const int rows = static_cast<int>(m_controllers.size());
    for (int r = 0; r < rows; ++r) {
        m_framesA[r].clear();
        m_framesB[r].clear();
    }
    for (const int s : samples) {
        const int r = m_channelIndex;
        // A place without a sample (a gap in the journal) breaks the trace instead of joining across.
        const double y = s == kEcgNoSample ? kGap : double(s);
        if (m_seriesAFlags[r]) {
            m_framesA[r].emplace_back(m_sweepX, y);
            m_framesB[r].emplace_back(m_sweepX, kGap);
        } else {
            m_framesA[r].emplace_back(m_sweepX, kGap);
            m_framesB[r].emplace_back(m_sweepX, y);
        }
        m_sweepX += kSampleStepMs;
        if (m_sweepX > m_sweepWidth) {
            m_sweepX = 0;
            m_channelIndex = (m_channelIndex + 1) % rows;
            m_seriesAFlags[m_channelIndex] = !m_seriesAFlags[m_channelIndex];
        }
    }
    for (int r = 0; r < rows; ++r) {
        m_controllers[r]->addAll(m_framesA[r], "a");
        m_controllers[r]->addAll(m_framesB[r], "b");
    }
    if (auto* p = PerfProbe::sink())
        p->ecgFrameDrawn(this, static_cast<int>(samples.size()));
}

void EcgChart::dropPreviousSweep()
{
    for (std::size_t r = 0; r < m_controllers.size(); ++r)
        m_controllers[r]->addDataSeries(m_seriesAFlags[r] ? "b" : "a", m_traceSpec);
}

DataBounds EcgChart::getDataBounds(double width, double height) const
{
    const double p = pixelPerCm().value_or(std::numeric_limits<double>::quiet_NaN());
    DataBounds b;
    b.left = 0;
    b.right = width / p * kMsPerCm;
    const double d = height / p * kMicrovoltsPerCm;
    b.top = -d * m_params.baselineRatio;
    b.bottom = b.top + d;
    return b;
}

void EcgChart::initPixelPerCm()
{
    if (s_defaultPixelPerCm)
        return;
    if (!isMobile()) {
        s_defaultPixelPerCm = kDesktopPixelPerCm;
        layoutRows();
        return;
    }
    if (s_screenQueryRunning)
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSizeF media = screen->size();
    s_screenQueryRunning = true;
    DeviceExtInfo::screenSizeInches().then(
        [media](double inches) {
            s_screenQueryRunning = false;
            // A failed or meaningless answer leaves the default absent; the next change of a
            // chart's surroundings asks again.
            if (auto p = pixelPerCmFromScreen(media, inches); p && !s_defaultPixelPerCm) {
                s_defaultPixelPerCm = *p;
                for (auto* chart : liveCharts())
                    chart->layoutRows();
            }
        },
        [](const Error& error) {
            s_screenQueryRunning = false;
            qWarning("screen size unknown: %s", error.toString().c_str());
        });
}

void EcgChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sized = true;
    initPixelPerCm();
    layoutRows();
}

void EcgChart::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    initPixelPerCm();
}

void EcgChart::layoutRows()
{
    // Before its first resize event the widget only has Qt's placeholder geometry.
    if (!m_sized)
        return;
    const auto p = pixelPerCm();
    const int w = width();
    const int h = height();
    if (!p || w <= 0 || h <= 0) {
        for (auto* row : m_rows)
            row->hide();
        return;
    }
    const int rows = static_cast<int>(m_rows.size());
    bool firstLayout = false;
    bool capacityChanged = false;
    for (int r = 0; r < rows; ++r) {
        const int y0 = r * h / rows;
        const int y1 = (r + 1) * h / rows;
        m_rows[r]->setGeometry(0, y0, w, y1 - y0);
        const DataBounds bounds = getDataBounds(w, y1 - y0);
        auto& controller = *m_controllers[r];
        if (!controller.fifoCapacity())
            firstLayout = true;
        // The number of samples spanning the row. The tiny tolerance keeps a row of exactly N cm at
        // its full count despite the rounding of width / pixelPerCm.
        const double span = kSamplesPerSecond * bounds.width() / 1000.0;
        const int capacity = static_cast<int>(std::floor(span + 1e-9));
        capacityChanged = capacityChanged || (controller.fifoCapacity() && *controller.fifoCapacity() != capacity);
        controller.setFifoCapacity(capacity);
        m_rows[r]->setDataBounds(bounds);
        m_rows[r]->show();
    }
    // A live trace laid out anew keeps the sweep being drawn and drops the previous one: a series
    // keeps as many points as the row held before, so with a wider row the previous sweep and the
    // one being drawn would both show over the same stretch of paper until the old points aged out.
    if (capacityChanged && !m_params.initialData)
        dropPreviousSweep();
    m_sweepWidth = *m_controllers[m_channelIndex]->fifoCapacity() * kSampleStepMs;
    if (firstLayout && m_params.initialData && !m_initialDataDrawn) {
        m_initialDataDrawn = true;
        drawFrame(*m_params.initialData);
    }
}

}  // namespace pulsa
