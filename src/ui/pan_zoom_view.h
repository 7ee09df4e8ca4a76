#pragma once
// Shows an EcgRecordSheet that the user may drag and zoom (0.8 to 2.5 times, around the pointer;
// wheel and pinch), never squeezed to fit: it starts unscaled at the top-left corner and can be
// moved until half the sheet's width or height of empty margin shows beside it. The view repaints
// from a picture of the sheet kept at the current zoom: a pan is one blit; a zoom shows the old
// picture scaled at once and has a sharp one drawn when the zoom has rested a moment. Pictures are
// drawn on a worker thread below the UI thread's priority, from a copy of what the sheet shows, so a
// large one never holds up the ward's frames.

#include "core/future.h"
#include "core/scheduler.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QThreadPool;

namespace pulsa {

class EcgRecordSheet;
class SheetDrawing;

class PanZoomView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 2.5;
    // The picture is drawn anew at the zoom this long after the last zoom step.
    static constexpr Micros kSharpenDelay = std::chrono::milliseconds(150);
    // The picture never holds more device pixels per logical pixel than this (memory).
    static constexpr double kMaxPictureScale = 3.0;

    // Takes ownership of the sheet, which is laid out offscreen and never shown itself.
    explicit PanZoomView(std::unique_ptr<EcgRecordSheet> sheet, QWidget* parent = nullptr);
    ~PanZoomView() override;

    EcgRecordSheet& sheet() const { return *m_sheet; }
    double scale() const { return m_scale; }
    // The sheet's top-left corner in this view's coordinates.
    QPointF offset() const { return m_offset; }

    // Zooms by factor around a point of the view (clamped to the scale limits), then keeps the
    // sheet within its margins.
    void zoomBy(double factor, QPointF anchor);
    // Moves the sheet by delta, kept within its margins.
    void panBy(QPointF delta);

    // The scale the current picture was drawn at (device pixels per sheet pixel; 0 before the
    // first), and how many pictures were asked for.
    double pictureScale() const { return m_pictureScale; }
    int pictureRenderCount() const { return m_requests; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // Asks for a picture at the current zoom when the one shown is stale or of another scale (also
    // done by a paint that needs one).
    void sharpen();
    // Where pictures are drawn (one low-priority thread; tests wait on it).
    static QThreadPool& pictureThreadPool();
    // Draws a picture of drawing at scale device pixels per sheet pixel; thread-safe.
    static QImage renderPicture(const SheetDrawing& drawing, double scale);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;

private:
    void clampOffset();
    double wantedPictureScale() const;
    void invalidatePicture();
    void adoptPicture(QImage picture, double scale, int request, int contentRevision);

    std::unique_ptr<EcgRecordSheet> m_sheet;
    double m_scale = 1.0;
    QPointF m_offset;
    QImage m_picture;
    double m_pictureScale = 0;
    bool m_pictureStale = true;
    int m_contentRevision = 0;
    int m_requests = 0;
    int m_adopted = 0;
    // The picture being drawn, if any: its scale and the content it shows.
    std::optional<std::pair<double, int>> m_pending;
    Timer m_sharpenTimer;
    std::optional<QPointF> m_dragFrom;
    Lifetime m_lifetime;
};

}  // namespace pulsa
