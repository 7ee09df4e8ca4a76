#pragma once
// The review page's trend strip: the one-minute medians of HR and RR over the part of the span in
// view (the ruler's), each on a scale of its own (HR on the left, RR on the right), a minute without
// readings left as a gap; the stretch shown on the paper and the moment over it. A press or a drag
// picks a moment, the wheel zooms, as on the ruler.

#include "journal/journal_reader.h"

#include <QPixmap>
#include <QWidget>

#include <vector>

namespace pulsa {

class TimeAxis;

class TrendStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kHrColor = 0xFFFF6F61;
    static constexpr QRgb kRrColor = 0xFFFCD06B;

    TrendStrip(TimeAxis& axis, QString hrName, QString rrName, QWidget* parent = nullptr);

    // Ascending by minute.
    void setMedians(std::vector<RateMedian> medians);
    const std::vector<RateMedian>& medians() const { return m_medians; }
    // The tops of the two scales (bottoms are 0).
    int hrScaleTop() const { return m_hrTop; }
    int rrScaleTop() const { return m_rrTop; }

    QSize sizeHint() const override { return {640, 76}; }
    QSize minimumSizeHint() const override { return {200, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void paintLayer(QPainter& p) const;
    QRectF plotRect() const;

    TimeAxis& m_axis;
    QString m_hrName;
    QString m_rrName;
    std::vector<RateMedian> m_medians;
    int m_hrTop = 200;
    int m_rrTop = 60;
    QPixmap m_layer;
    bool m_layerStale = true;
};

}  // namespace pulsa
