#include "pan_zoom_view.h"

#include "ecg_record_sheet.h"

#include "core/background_threads.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pulsa {

namespace {

// One wheel notch (120 eighths of a degree) zooms by this factor.
constexpr double kWheelStep = 1.1;

}  // namespace

PanZoomView::PanZoomView(std::unique_ptr<EcgRecordSheet> sheet, QWidget* parent)
    : QWidget(parent), m_sheet(std::move(sheet))
{
    // The sheet never reaches the screen: this view shows a picture of it.
    m_sheet->setParent(nullptr);
    connect(m_sheet.get(), &EcgRecordSheet::contentChanged, this, &PanZoomView::invalidatePicture);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
}

PanZoomView::~PanZoomView() = default;

QThreadPool& PanZoomView::pictureThreadPool()
{
    static QThreadPool* pool = newBackgroundThreadPool();
    return *pool;
}

QImage PanZoomView::renderPicture(const SheetDrawing& drawing, double scale)
{
    const QSizeF size = drawing.size * scale;
    QImage picture(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    drawing.paint(p);
    p.end();
    return picture;
}

void PanZoomView::invalidatePicture()
{
    ++m_contentRevision;
    m_pictureStale = true;
    update();
}

double PanZoomView::wantedPictureScale() const
{
    return std::min(m_scale * devicePixelRatioF(), kMaxPictureScale);
}

void PanZoomView::sharpen()
{
    m_sharpenTimer.cancel();
    const double scale = wantedPictureScale();
    if (!m_pictureStale && scale == m_pictureScale)
        return;
    if (m_pending && *m_pending == std::pair(scale, m_contentRevision))
        return;
    m_pending = std::pair(scale, m_contentRevision);
    const int request = ++m_requests;
    const int revision = m_contentRevision;
    std::shared_ptr<const SheetDrawing> drawing = m_sheet->drawing();
    const LifetimeToken owner(m_lifetime);
    pictureThreadPool().start([this, owner, drawing = std::move(drawing), scale, request, revision] {
        lowerCurrentThreadPriority();
        QImage picture = renderPicture(*drawing, scale);
        Scheduler::instance().post([this, owner, picture = std::move(picture), scale, request, revision]() mutable {
            if (owner.isAlive())
                adoptPicture(std::move(picture), scale, request, revision);
        });
    });
}

void PanZoomView::adoptPicture(QImage picture, double scale, int request, int contentRevision)
{
    if (m_pending && request == m_requests)
        m_pending.reset();
    // An older request finishing after a newer one changes nothing.
    if (request < m_adopted)
        return;
    m_adopted = request;
    m_picture = std::move(picture);
    m_pictureScale = scale;
    m_pictureStale = contentRevision != m_contentRevision;
    update();
}

void PanZoomView::zoomBy(double factor, QPointF anchor)
{
    const double next = std::clamp(m_scale * factor, kMinScale, kMaxScale);
    if (next == m_scale)
        return;
    // The sheet point under the anchor stays under it.
    m_offset = anchor - (anchor - m_offset) * (next / m_scale);
    m_scale = next;
    clampOffset();
    update();
    m_sharpenTimer.start(kSharpenDelay, [this] { sharpen(); });
}

void PanZoomView::panBy(QPointF delta)
{
    m_offset += delta;
    clampOffset();
    update();
}

void PanZoomView::clampOffset()
{
    // The view may show up to half the sheet's width (height) of margin beside the sheet.
    const QSizeF sheet = m_sheet->sheetSize();
    const QSizeF margin = sheet / 2;
    auto clampAxis = [](double offset, double sheetLen, double marginLen, double scale, double viewLen) {
        const double high = marginLen * scale;
        const double low = viewLen - (sheetLen + marginLen) * scale;
        return std::clamp(offset, std::min(low, high), std::max(low, high));
    };
    m_offset.setX(clampAxis(m_offset.x(), sheet.width(), margin.width(), m_scale, width()));
    m_offset.setY(clampAxis(m_offset.y(), sheet.height(), margin.height(), m_scale, height()));
}

void PanZoomView::paintEvent(QPaintEvent* event)
{
    // A stale picture is shown until the new one is drawn; a zoom asks for one when it rests.
    if (m_pictureStale || m_picture.isNull())
        sharpen();
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    if (m_picture.isNull())
        return;
    const QRectF target(m_offset, m_sheet->sheetSize() * m_scale);
    const QRectF source(QPointF(0, 0), m_picture.size());
    if (m_pictureScale == m_scale * devicePixelRatioF()) {
        // The picture is at the zoom: a plain blit of the part in view.
        QImage image = m_picture;
        image.setDevicePixelRatio(m_pictureScale / m_scale);
        p.drawImage(m_offset, image);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_picture, source);
    }
}

void PanZoomView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    clampOffset();
}

void PanZoomView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void PanZoomView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragFrom)
        return QWidget::mouseMoveEvent(event);
    const QPointF now = event->position();
    panBy(now - *m_dragFrom);
    m_dragFrom = now;
}

void PanZoomView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void PanZoomView::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    // A touch pad's two-finger scroll pans; a wheel zooms.
    if (!pixels.isNull() && event->phase() != Qt::NoScrollPhase && !(event->modifiers() & Qt::ControlModifier)) {
        panBy(QPointF(pixels));
    } else {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            zoomBy(std::pow(kWheelStep, notches), event->position());
    }
    event->accept();
}

bool PanZoomView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomBy(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace pulsa
