#pragma once
// An indeterminate circular progress indicator: a spinning arc that animates only while shown.

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace pulsa {

class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgressIndicator(QWidget* parent = nullptr);

    void setStrokeWidth(qreal width);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Fixed side of the indicator; 0 lets it fill its box.
    void setDiameter(int side);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal m_strokeWidth = 4.0;
    QColor m_color;
    int m_diameter = 0;
    qreal m_phase = 0;
    QVariantAnimation* m_animation;
};

}  // namespace pulsa
