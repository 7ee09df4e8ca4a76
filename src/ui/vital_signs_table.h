#pragma once
// The vital-signs table: one 48-pixel row per record in list order (newest first as loaded), the
// record time in the short relative form, the heart rate ("--" for 0 or less) and the respiratory
// rate, a red bell on values outside the patient's alarm limits (each strictly beyond). Rows are
// painted only when they come into view. Pulling the list down from its top asks for a reload.

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/models.h"
#endif

#include <optional>
#include <vector>

namespace pulsa {

class CircularProgressIndicator;
class EmptyResult;

class VitalSignsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { recordDateColumn, heartRateColumn, respiratoryRateColumn, columnCount_ };
    // True on a value cell whose value raises an alarm against the patient's limits.
    static constexpr int AlarmRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setRecords(std::vector<VitalSigns> records);
    const std::vector<VitalSigns>& records() const { return m_records; }
    void setAlarmSetting(const AlarmSetting& setting);
    // Header texts break at every blank when the window is not wide.
    void setWideScreen(bool wide);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<VitalSigns> m_records;
    AlarmSetting m_alarm;
    bool m_wide = true;
};

// The header row: light primary cells with a black hairline border and white centred text, all as
// tall as the tallest. Texts wrap between words; where a word is wider than its column the text
// size steps down until every word fits (down to kSmallestPixelSize, below which words break), so a
// narrow panel never cuts a header text.
class VitalSignsTableHeader : public QHeaderView {
    Q_OBJECT
public:
    static constexpr int kSmallestPixelSize = 10;
    // Room left free on either side of a header text.
    static constexpr int kTextInset = 4;

    explicit VitalSignsTableHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Picks the text size for the sections' widths now.
    void fitTexts();
    // True when every word of every header text fits its section on one line at the size chosen.
    bool textsFit() const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class VitalSignsTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;
    // Column widths stand in this ratio.
    static constexpr int kColumnRatio[] = {1618, 1000, 1000};
    // How far the list must be pulled down from its top to ask for a reload.
    static constexpr int kPullDistance = 64;

    explicit VitalSignsTable(QWidget* parent = nullptr);

    VitalSignsTableModel* tableModel() const { return m_model; }
    // Shows the refresh indicator at the top while a reload runs.
    void setRefreshing(bool refreshing);
    bool isRefreshing() const { return m_refreshing; }
    // Shows the empty-list picture in place of rows (a loaded, empty history).
    void setShowsEmpty(bool shows);
    EmptyResult* emptyResult() const { return m_empty; }

signals:
    void refreshRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void layoutColumns();
    void placeOverlays();

    VitalSignsTableModel* m_model;
    CircularProgressIndicator* m_indicator;
    EmptyResult* m_empty;
    bool m_refreshing = false;
    bool m_showsEmpty = false;
    std::optional<int> m_pullStartY;
};

}  // namespace pulsa
