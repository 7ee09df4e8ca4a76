#pragma once
// The time line shared by the review page's ruler and trend strip: the span the journal holds of the
// patient, the part of it in view (zoomed with the wheel or the keys), the chosen moment and the
// stretch shown at it. Both views draw from it and pick moments through it, so they always agree.

#include <QObject>

#include <cstdint>
#include <optional>

namespace pulsa {

class TimeAxis : public QObject {
    Q_OBJECT
public:
    // The narrowest view: two minutes.
    static constexpr std::int64_t kMinViewMicros = 120'000'000;

    using QObject::QObject;

    // Sets the span and shows the whole of it; the moment is kept (clamped into the span).
    void setSpan(std::int64_t fromUtc, std::int64_t toUtc);
    bool hasSpan() const { return m_spanTo > m_spanFrom; }
    std::int64_t spanFrom() const { return m_spanFrom; }
    std::int64_t spanTo() const { return m_spanTo; }
    std::int64_t viewFrom() const { return m_viewFrom; }
    std::int64_t viewTo() const { return m_viewTo; }

    // Shows [from, to), kept inside the span and at least kMinViewMicros wide.
    void setView(std::int64_t fromUtc, std::int64_t toUtc);
    // Narrows (factor < 1) or widens the view around a moment, which stays where it is on screen.
    void zoom(double factor, std::int64_t anchorUtc);
    void showWholeSpan() { setView(m_spanFrom, m_spanTo); }

    // The chosen moment, clamped into the span; the view moves (without zooming) to keep it in view.
    void setMoment(std::int64_t utc);
    const std::optional<std::int64_t>& moment() const { return m_moment; }
    // The stretch shown at the moment (drawn as a band), or none.
    void setShown(std::optional<std::pair<std::int64_t, std::int64_t>> shown);
    const std::optional<std::pair<std::int64_t, std::int64_t>>& shown() const { return m_shown; }

    // The user chose a moment on a view: sets it and tells the page.
    void pick(std::int64_t utc);

    // Pointer input on a view of the given width (the ruler and the trend strip alike): a press or a
    // drag picks the moment under x (held within the view), a wheel turn of angleDelta eighths of a
    // degree zooms around it (a notch narrows the view to 80 %).
    void pickAt(double x, double width);
    void wheelAt(double x, double width, int angleDelta);

    // Maps between time and x in a view of the given width.
    double xOf(std::int64_t utc, double width) const;
    std::int64_t timeAt(double x, double width) const;

signals:
    // The view, the moment or the shown stretch changed: repaint.
    void changed();
    // The view (zoom or scroll) changed: pictures of it are stale.
    void viewChanged();
    void picked(qint64 utc);

private:
    std::int64_t clampToSpan(std::int64_t utc) const;

    std::int64_t m_spanFrom = 0;
    std::int64_t m_spanTo = 0;
    std::int64_t m_viewFrom = 0;
    std::int64_t m_viewTo = 0;
    std::optional<std::int64_t> m_moment;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_shown;
};

}  // namespace pulsa
