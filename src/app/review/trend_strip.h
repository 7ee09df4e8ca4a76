#pragma once
// The review page's trend strip: the one-minute medians of HR and RR over the part of the span in
// view (the ruler's), each on a scale of its own (HR on the left, RR on the right), a minute without
// readings left as a gap; the stretch shown on the paper and the moment over it (TimelineView).

#include "timeline_view.h"

#include "journal/journal_reader.h"

#include <vector>

namespace pulsa {

class TrendStrip : public TimelineView {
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
    void paintLayer(QPainter& p) const override;

private:
    QRectF plotRect() const;

    QString m_hrName;
    QString m_rrName;
    std::vector<RateMedian> m_medians;
    int m_hrTop = 200;
    int m_rrTop = 60;
};

}  // namespace pulsa
