#pragma once
// A view of the review page's time line (the ruler, the trend strip). What does not change with the
// moment is drawn once into a picture (paintLayer, again only when the view, the data or the size
// changed) and blitted; the stretch shown on the paper and the moment are drawn over it. A press or
// a drag picks a moment, the wheel zooms around the pointer.

#include <QPixmap>
#include <QWidget>

namespace pulsa {

class TimeAxis;

class TimelineView : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kCursorColor = 0xFF2A4B7C;

    explicit TimelineView(TimeAxis& axis, QWidget* parent = nullptr);

protected:
    // Everything but the moment and the stretch shown, in widget coordinates.
    virtual void paintLayer(QPainter& p) const = 0;
    // The data drawn changed: the picture is drawn anew at the next paint.
    void invalidateLayer();

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void focusInEvent(QFocusEvent*) override;

    TimeAxis& m_axis;

private:
    QPixmap m_layer;
    bool m_layerStale = true;
    // The focus ring shows for focus the keyboard gave, not the mouse.
    bool m_focusRingWanted = false;
};

}  // namespace pulsa
