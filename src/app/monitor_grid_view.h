#pragma once
// The grid of tiles: `column` cells per row, each (area width ÷ column) by (area height ÷ row), so
// exactly `row` rows fill the visible height and more scroll vertically. One tile per monitor unit
// in the registry's sorted order, then the connect cell. Four size buttons over the edges of the
// grid area change the column and row counts within 2..6 and 2..4. Tiles keep their identity by
// unit across re-sorts.

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/stream.h"
#endif

#include <map>
#include <memory>
#include <vector>

class QScrollArea;
class QToolButton;

namespace pulsa {

class CentralPulsaBloc;
class ConnectStartButton;
class MonitorUnitItem;

class MonitorGridView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 16;
    static constexpr int kMinColumn = 2;
    static constexpr int kMaxColumn = 6;
    static constexpr int kMinRow = 2;
    static constexpr int kMaxRow = 4;
    static constexpr int kSizeButton = 32;

    explicit MonitorGridView(CentralPulsaBloc& bloc, QWidget* parent = nullptr);
    ~MonitorGridView() override;

    // left minus: one more column; right plus: one fewer; top minus: one more row; bottom plus:
    // one fewer.
    QToolButton* moreColumnsButton() const { return m_moreColumns; }
    QToolButton* fewerColumnsButton() const { return m_fewerColumns; }
    QToolButton* moreRowsButton() const { return m_moreRows; }
    QToolButton* fewerRowsButton() const { return m_fewerRows; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ConnectStartButton* connectCell() const { return m_connect; }

    // The units shown, in grid order, and the tile of a unit (null when it has none).
    const std::vector<std::shared_ptr<ClientMonitorUnit>>& units() const { return m_units; }
    MonitorUnitItem* tileOf(const ClientMonitorUnit& unit) const;
    // The size of one cell now.
    QSize cellSize() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units);
    MonitorUnitItem* buildTile(const std::shared_ptr<ClientMonitorUnit>& unit);
    void relayout();
    void placeSizeButtons();
    void updateSizeButtons();

    CentralPulsaBloc& m_bloc;
    QScrollArea* m_scroll;
    QWidget* m_content;
    ConnectStartButton* m_connect;
    QToolButton* m_moreColumns;
    QToolButton* m_fewerColumns;
    QToolButton* m_moreRows;
    QToolButton* m_fewerRows;
    std::vector<std::shared_ptr<ClientMonitorUnit>> m_units;
    std::map<const ClientMonitorUnit*, QPointer<MonitorUnitItem>> m_tiles;
    Subscription m_unitsSubscription;
};

}  // namespace pulsa
