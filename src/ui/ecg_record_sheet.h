#pragma once
// The paper of a recording: 25 × 16 cm, four pairs of an ECG row (25 × 3 cm, an EcgChart in viewer
// mode) and its seconds scale (25 × 1 cm), stacked from the top. The trace is static: the rows are
// drawn once from their samples, nothing is paced or swept. The sheet is a model for the view that
// shows it: it lays its rows out but is never shown or painted itself; drawing() hands out what it
// shows, which the view paints, as vectors, at whatever scale it keeps its picture.

#include "fifochart/background_spec.h"
#include "fifochart/data_bounds.h"
#include "fifochart/data_change_notifier.h"
#include "fifochart/line_spec.h"

#include <QFont>
#include <QWidget>

#include <memory>
#include <vector>

namespace pulsa {

class EcgChart;

// Everything a record sheet shows, copied out of its charts: painted on any thread, so a picture
// of the sheet can be drawn away from the UI thread while the sheet itself changes or goes.
class SheetDrawing {
public:
    struct Series {
        std::shared_ptr<const LineSpec> lineSpec;
        std::shared_ptr<DataChangeNotifier> points;  // a copy of the chart's series
    };
    struct Row {
        QRectF rect;  // exact place on the sheet, logical px
        DataBounds bounds;
        BackgroundSpec background;
        std::vector<Series> series;  // in stacking order
    };

    QSizeF size;
    double pixelPerCm = 0;
    QString secondUnit;
    QFont labelFont;
    std::vector<Row> rows;
    std::vector<QRectF> scales;

    // Draws the white paper, every row and every seconds scale into `painter` in sheet coordinates
    // (logical pixels); the caller scales the painter as it needs.
    void paint(QPainter& painter) const;
};

// Ten cells of 2.5 × 0.4 cm at the top of a 25 × 1 cm band, one per second: a 1-px left border
// (the tenth cell also a right one) under every fifth major grid line of the row above, and "  Ns"
// at the cell's bottom-left. Shifted a quarter pixel to the left as a whole.
class SecondsIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFC4CCD1;

    SecondsIndicator(double pixelPerCm, QString secondUnit, QWidget* parent = nullptr);

    // The label of cell k (0 … 9): two blanks, k + 1 and the unit.
    QString label(int cell) const { return labelOf(cell, m_secondUnit); }
    static QString labelOf(int cell, const QString& secondUnit);
    // Cell k in this widget's logical pixels.
    QRectF cellRect(int cell) const { return cellRectOf(cell, m_pixelPerCm); }
    static QRectF cellRectOf(int cell, double pixelPerCm);
    // Draws a scale at the painter's origin; thread-safe.
    static void paintScale(QPainter& painter, double pixelPerCm, const QString& secondUnit, const QFont& font);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_pixelPerCm;
    QString m_secondUnit;
};

class EcgRecordSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidthCm = 25;
    static constexpr double kHeightCm = 16;
    static constexpr double kRowHeightCm = 3;
    static constexpr double kScaleHeightCm = 1;
    static constexpr int kRows = 4;

    // An empty sheet (grid and pulse only) at pixelPerCm logical pixels per centimetre.
    EcgRecordSheet(double pixelPerCm, QString secondUnit, QWidget* parent = nullptr);
    ~EcgRecordSheet() override;

    double pixelPerCm() const { return m_pixelPerCm; }
    QSizeF sheetSize() const { return {kWidthCm * m_pixelPerCm, kHeightCm * m_pixelPerCm}; }

    // Shows the first four rows (ten seconds each); a row that changed gets a fresh chart that draws
    // it, a missing row an empty one.
    void setRows(const std::vector<std::vector<int>>& rows);
    const std::vector<std::vector<int>>& rows() const { return m_rows; }

    // Exact places of row r's chart and seconds scale on the sheet, in logical pixels (widgets are
    // placed on whole pixels; the pictures use these).
    QRectF rowRect(int row) const;
    QRectF scaleRect(int row) const;

    EcgChart* chart(int row) const { return m_charts.at(row); }
    SecondsIndicator* secondsIndicator(int row) const { return m_scales.at(row); }

    // What the sheet shows now, for painting anywhere.
    std::shared_ptr<const SheetDrawing> drawing() const;

    QSize sizeHint() const override;

signals:
    // Something drawn on the sheet changed: pictures of it are stale.
    void contentChanged();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    EcgChart* makeChart(const std::vector<int>& samples, int row);
    void layoutBands();

    double m_pixelPerCm;
    QString m_secondUnit;
    std::vector<std::vector<int>> m_rows;
    std::vector<EcgChart*> m_charts;
    std::vector<SecondsIndicator*> m_scales;
};

}  // namespace pulsa
