#pragma once
// The review page's time ruler: the part of the patient's span in view with hour (or minute) ticks in
// local time, marks for alarms (red lines), snoozes (amber), connection losses (grey) and recordings
// (blue), the stretch shown on the paper as a band and the chosen moment as a cursor (TimelineView).

#include "review_data.h"
#include "timeline_view.h"

#include <vector>

namespace pulsa {

class TimeRuler : public TimelineView {
    Q_OBJECT
public:
    static constexpr QRgb kAlarmColor = 0xFFCD212A;
    static constexpr QRgb kSnoozeColor = 0xFFFFA000;
    static constexpr QRgb kLossColor = 0xFF9E9E9E;
    static constexpr QRgb kRecordingColor = 0xFF4982CF;

    explicit TimeRuler(TimeAxis& axis, QWidget* parent = nullptr);

    void setMarks(std::vector<TimelineMark> marks);
    const std::vector<TimelineMark>& marks() const { return m_marks; }
    // Text shown in place of the ruler while it has no span (loading, nothing in the journal).
    void setPlaceholder(const QString& text);

    // The colour a mark is drawn in.
    static QColor colorOf(TimelineMark::Kind kind);
    // Vertical extent of a kind's marks in the ruler.
    QRectF bandOf(TimelineMark::Kind kind) const;

    QSize sizeHint() const override { return {640, 60}; }
    QSize minimumSizeHint() const override { return {200, 60}; }

protected:
    void paintLayer(QPainter& p) const override;

private:
    std::vector<TimelineMark> m_marks;
    QString m_placeholder;
};

// Ticks of a time line in local time: the step (at least minPixels apart in a view of width pixels)
// and the tick times in [from, to).
std::vector<std::int64_t> localTicks(std::int64_t fromUtc, std::int64_t toUtc, double width, double minPixels,
                                     std::int64_t* stepMicros = nullptr);
// "03:00", or "03-07" at a local midnight.
QString tickLabel(std::int64_t utc);

}  // namespace pulsa
