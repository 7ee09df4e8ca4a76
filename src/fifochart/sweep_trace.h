#pragma once
// The image of a sweeping trace: several series that take turns holding the values of one window
// (at each index at most one of them holds a value, the same index means the same x in all of them,
// and every append adds as many points to each). It is kept up to date incrementally: each update
// strokes only the newly appended segments and erases the columns of the segments that dropped out,
// redrawing there whatever other segments touch those columns, so the image always equals a full
// redraw. Fading is applied when composing, as one alpha per device column: the alpha of the segment
// index that covers the column, which is what a per-segment fade gives to a lone segment. Where
// neighbouring segments overlap (the strokes of a steep spike), a per-segment fade blends each at its
// own partial alpha, which is darker than fading their union; so consecutive segments go to separate
// images (by index modulo kLayers), faded apart and blended like the per-segment painter does. Columns
// where segments of very different alpha meet (the head of the sweep and the oldest trace just ahead
// of it) are drawn segment by segment, as the per-segment painter would.
//
// Per frame this costs a few strokes clipped to narrow bands plus one pass over the inked pixels, all
// on the calling thread: the fade and the composition are plain loops, not painter fills, which Qt
// would hand to worker threads once they span many rows.

#include "data_bounds.h"
#include "data_change_notifier.h"
#include "data_painter.h"
#include "line_spec.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QPainter;
class QPen;

namespace pulsa {

class SweepTrace {
public:
    // Three: the up and down strokes of a spike and the one between them overlap; segments three
    // apart rarely do.
    static constexpr int kLayers = 3;

    // Brings the trace up to date with `series` (drawn in this order, all with `lineSpec`) for a view of
    // `size` logical px showing `bounds` at `dpr` device px per logical px, and composes it (faded when
    // the line fades) over `underlay` (the layers below, device px; may be null) into frame().
    // Draws and composes everything anew when `redrawAll` is set, when the geometry, the line or the
    // series changed, or when a series was changed other than by appending; otherwise only the
    // columns the appends changed, and the ink of every column (its fade changed).
    void update(std::span<const DataChangeNotifier* const> series, const LineSpec& lineSpec, DataBounds bounds,
                QSize size, qreal dpr, bool redrawAll, const QImage& underlay);

    // The underlay with the trace over it; null before the first update or after clear().
    const QImage& frame() const { return m_frame; }
    // Releases the images; the next update draws everything.
    void clear();

    // The unfaded trace in device px, and how often it was drawn in full (diagnostics and tests).
    QImage traceImage() const;
    int fullRedrawCount() const { return m_fullRedraws; }

private:
    // The device pixels a segment may touch: columns [first, last), rows [top, bottom]; empty when it
    // is no segment (a gap at either end).
    struct Box {
        int first = 0;
        int last = 0;
        int top = 0;
        int bottom = -1;
    };
    struct Track {
        const DataChangeNotifier* notifier = nullptr;
        std::uint64_t appended = 0;
        std::uint64_t revision = 0;
        std::vector<QPointF> points;  // the series' points in logical px as drawn (y NaN for gaps)
        std::vector<Box> boxes;       // box k: the segment from point k to point k + 1
        std::uint64_t firstIndex() const { return appended - points.size(); }  // stream index of point 0
    };
    struct Geometry {
        DataBounds bounds;
        QSize size;
        qreal dpr = 0;
        double strokeWidth = 0;
        QRgb color = 0;
        StrokeCap cap = StrokeCap::Butt;
        bool fade = false;
        bool operator==(const Geometry&) const = default;
    };

    bool canAppend(std::span<const DataChangeNotifier* const> series) const;
    void redrawAll(std::span<const DataChangeNotifier* const> series);
    void redrawChanged(std::span<const DataChangeNotifier* const> series);
    // Appends the boxes of the segments ending at points [from, end) of `t`.
    void addBoxes(Track& t, std::size_t from);
    void strokeBand(QPainter& painter, int layer, int first, int last);
    void computeColumnAlpha();
    void composeColumns(const QImage& underlay);
    void paintMixedColumns();

    QPen coveragePen() const;
    void addInk(const Box& box, int first, int last);
    void eraseColumns(int first, int last);
    void tightenInk(int first, int last);
    bool isMixed(int column) const;

    Geometry m_geometry;
    LineSpec m_lineSpec;
    QSize m_pixels;      // device px
    ViewMapping m_map;   // data to logical px, as every series drawing maps
    double m_reach = 0;  // device px a stroke may reach past the box of its ends
    std::vector<Track> m_tracks;
    // The coverage of the unfaded trace (device px, 8-bit alpha): segment i of the stream in image
    // i % kLayers.
    std::array<QImage, kLayers> m_traces;
    QImage m_frame;  // the underlay with the faded trace over it
    // Per device column, the rows that may hold ink in any trace image (empty when top > bottom), and
    // the rows of m_frame that may differ from the underlay.
    std::vector<int> m_inkTop;
    std::vector<int> m_inkBottom;
    std::vector<int> m_frameTop;
    std::vector<int> m_frameBottom;
    std::vector<int> m_columnAlpha;
    // Per device column, the lowest and highest alpha of the segments that may touch it; columns where
    // they differ much (the head of the sweep meeting its oldest part) are drawn segment by segment.
    std::vector<int> m_alphaLow;
    std::vector<int> m_alphaHigh;
    std::vector<int> m_boxTop;  // and the rows they may reach
    std::vector<int> m_boxBottom;
    std::vector<std::pair<int, int>> m_mixedBands;
    std::vector<std::pair<int, int>> m_bands;
    int m_fullRedraws = 0;
};

}  // namespace pulsa
