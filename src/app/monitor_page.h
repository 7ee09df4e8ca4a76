#pragma once
// The station's main screen: the logo on the page background, the technical alarm band across the
// top (no room while it is empty), the grid of tiles below it, and the detail panel of the selected
// patient sliding in from the right (200 ms, ease curve) with a width of 0.618 × the page height
// while the grid narrows by the panel's visible part. The band takes at most half the page's height
// and the grid and panel move down by its height, so it never covers a tile. Pressing the page
// background, the panel's close button or Escape clears the selection.

#include <QPixmap>
#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#endif

#include <memory>

class QPropertyAnimation;

namespace pulsa {

class CentralPulsaBloc;
class MonitorGridView;
class PatientDetail;
class ReviewLauncher;
class TechnicalBand;

class MonitorPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal openness READ openness WRITE setOpenness)
public:
    static constexpr int kSlideMs = 200;
    static constexpr qreal kGolden = 0.618;

    explicit MonitorPage(CentralPulsaBloc& bloc, QWidget* parent = nullptr);
    ~MonitorPage() override;

    // 0 closed .. 1 open.
    qreal openness() const { return m_openness; }
    void setOpenness(qreal value);
    // True while the panel is opening or open (the animation's target is 1).
    bool isPanelOpening() const { return m_target > 0.5; }

    MonitorGridView* grid() const { return m_grid; }
    TechnicalBand* technicalBand() const { return m_band; }
    PatientDetail* detailPanel() const { return m_panel; }
    // Opens the review pages of the station's journal over the window.
    ReviewLauncher& review() const { return *m_review; }
    QPropertyAnimation* panelAnimation() const { return m_animation; }
    int panelWidth() const;
    // Where the logo is drawn.
    QRectF logoRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onBlocChanged();
    // Clears the selection; a keyboard inside the panel goes back to the tile it came from.
    void closePanel();
    void animateTo(qreal target);
    void layoutChildren();

    CentralPulsaBloc& m_bloc;
    TechnicalBand* m_band;
    MonitorGridView* m_grid;
    PatientDetail* m_panel;
    std::unique_ptr<ReviewLauncher> m_review;
    QPropertyAnimation* m_animation;
    qreal m_openness = 0;
    qreal m_target = 0;
    // The logo over the page's colour, rendered once per size: the page is painted wherever a
    // translucent view above it changes (pulsing icons, gaps between tiles), and drawing the vector
    // logo there on every frame costs more than the ward's traces.
    QPixmap m_backdrop;
};

}  // namespace pulsa
