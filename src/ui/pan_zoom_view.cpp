#include "pan_zoom_view.h"

#include "ecg_record_sheet.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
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
    // The sheet is laid out like a shown window, so its rows draw their samples, but it never
    // reaches the screen: this view shows a picture of it.
    m_sheet->setParent(nullptr);
    m_sheet->setAttribute(Qt::WA_DontShowOnScreen);
    m_sheet->show();
    connect(m_sheet.get(), &EcgRecordSheet::contentChanged, this, &PanZoomView::invalidatePicture);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
}

PanZoomView::~PanZoomView() = default;

void PanZoomView::invalidatePicture()
{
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
    const double s = wantedPictureScale();
    if (!m_pictureStale && s == m_pictureScale)
        return;
    const QSizeF size = m_sheet->sheetSize() * s;
    QImage picture(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(s, s);
    m_sheet->paintSheet(p);
    p.end();
    m_picture = std::move(picture);
    m_pictureScale = s;
    m_pictureStale = false;
    ++m_renders;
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
    if (m_pictureStale || m_picture.isNull())
        sharpen();
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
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
