#pragma once
// The grid of tiles: `column` cells per row, each (area width ÷ column) by (area height ÷ row), so
// exactly `row` rows fill the visible height and more scroll vertically. One tile per monitor unit
// in the registry's sorted order, then the connect cell. Four size buttons over the edges of the
// grid area change the column and row counts within 2..6 and 2..4.
//
// Only cells on screen carry a tile: every unit whose cell intersects the scroll area's viewport has
// one, built as soon as its cell comes into view (by scrolling, resizing, a row or column change or a
// re-sort). A tile scrolled off screen is kept while its cell stays within one row of the viewport,
// for kOffScreenKeep, so small scroll movements rebuild nothing; a tile that anything else moved off
// screen (a re-sort, a resize, a row or column change) is destroyed at once. So the tiles held are
// those on screen and at most a row on either side that a scroll passed less than kOffScreenKeep ago,
// however often alarms re-sort the ward; a unit off screen costs only its data ingest. Tiles keep
// their identity by unit while they stay in that range. A rebuilt tile reads its unit's replay
// streams and shows the same state; only its ECG sweep starts afresh.
//
// Tiles are never narrower or lower than kMinTileWidth × kMinTileHeight, so a patient's name and
// rates stay readable: where the area cannot hold `column` such columns (or `row` such rows) the grid
// shows as many as fit, and the buttons step from what is shown.
//
// Tiles do not move under a pointer that is pressed: while a mouse button pressed in the grid is
// down, or a tile's menu is open, a newly sorted list is held and applied once the press or the menu
// ends. So a press selects the tile that was under the pointer, and a menu stays at its tile.
//
// Keyboard: Tab goes through the tiles in grid order, each followed by its own controls, then the
// connect cell and the size buttons; a tile not built yet is built (and scrolled into view) when Tab
// reaches it, and focus scrolls every tile it reaches into view.

#include <QPointer>
#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/scheduler.h"
#include "core/stream.h"
#endif

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScrollArea;
class QScrollBar;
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
    static constexpr int kMinTileWidth = 208;
    static constexpr int kMinTileHeight = 180;
    static constexpr int kScrollBarWidth = 8;
    // The longest a new order waits for a press or a menu: a release lost to the window system, or
    // a menu left open, must not keep the ward's most urgent patients from moving up.
    static constexpr Micros kLongestHold = std::chrono::seconds(10);
    // Tiles built in one pass of the event loop: a tile costs several milliseconds to build, and a
    // whole screen of them at once (a server's patients appearing) would hold the UI thread, the
    // sweeps and the alarm sound for well over 100 ms. The rest follow on the next passes, in grid
    // order (the most urgent first). A row of the widest grid fits in one pass, so a scroll step
    // still shows its row at once.
    static constexpr int kTilesPerPass = kMaxColumn;
    // How long a tile just scrolled off screen is kept for a scroll back.
    static constexpr Micros kOffScreenKeep = std::chrono::seconds(10);

    explicit MonitorGridView(CentralPulsaBloc& bloc, QWidget* parent = nullptr);
    ~MonitorGridView() override;

    // left minus: one more column; right plus: one fewer; top minus: one more row; bottom plus:
    // one fewer.
    QToolButton* moreColumnsButton() const { return m_moreColumns; }
    QToolButton* fewerColumnsButton() const { return m_fewerColumns; }
    QToolButton* moreRowsButton() const { return m_moreRows; }
    QToolButton* fewerRowsButton() const { return m_fewerRows; }
    // The ward's alarm history, at the bottom left corner.
    QToolButton* alarmHistoryButton() const { return m_alarmHistory; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The scroll bar shown, in the grid area's right margin: the area's own bar is hidden so that
    // it takes no width from the cells, and follows this one (and the wheel) as before.
    QScrollBar* scrollBar() const { return m_scrollBar; }
    ConnectStartButton* connectCell() const { return m_connect; }

    // The columns and rows shown: the preferences, as far as tiles of the minimum size fit.
    int shownColumns() const;
    int shownRows() const;
    // A newly sorted list waits for a press or a tile's menu to end.
    bool isHoldingOrder() const;

    // The units in the grid, in grid order, on screen or not.
    const std::vector<std::shared_ptr<ClientMonitorUnit>>& units() const { return m_units; }
    // The tile of a unit; null for a unit not in the grid and for one off screen: a tile is built
    // when its cell comes on screen and dropped once the cell lies more than a row away from it.
    MonitorUnitItem* tileOf(const ClientMonitorUnit& unit) const;
    // The size of one cell now.
    QSize cellSize() const;
    // The rectangle of cell `index` (the units in grid order, then the connect cell) in the grid's
    // content, and the part of the content the viewport shows now.
    QRect cellRect(int index) const;
    QRect visibleContentRect() const;

signals:
    void alarmHistoryRequested();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void onSortedUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units);
    // Applies a held list once nothing holds it any more (posted: a release is handled first).
    void applyHeldOrderLater();
    void applyHeldOrder();
    void holdWhileOpen(QMenu* menu);
    void setUnits(std::vector<std::shared_ptr<ClientMonitorUnit>> units);
    // The tile of unit `index`, built now if it has none (its cell is scrolled into view).
    MonitorUnitItem* ensureTile(int index);
    void scrollToCell(int index);
    void onFocusChanged(QWidget* now);
    // The real focus chain follows the grid order, so Tab enters and leaves the grid in place.
    void orderFocusChain();
    void orderFocusChainLater();
    // Posts work once: further calls before it ran add nothing.
    void postOnce(bool MonitorGridView::*posted, void (MonitorGridView::*work)());
    // The tile under the pointer is shaded, no other: after tiles moved under a still pointer (Qt
    // reports nothing then), and after the pointer crossed any widget's edge in the window.
    void refreshHover();
    void refreshHoverLater();
    int fitColumns() const;
    int fitRows() const;
    MonitorUnitItem* buildTile(const std::shared_ptr<ClientMonitorUnit>& unit, const QRect& cell);
    void relayout();
    // Builds the tiles of cells on screen (kTilesPerPass at most in one pass of the event loop,
    // the rest on the next), drops those off screen unless `scrolled` moved them just out of view
    // (or an earlier scroll did, less than kOffScreenKeep ago), and places the rest.
    void syncTiles(bool scrolled = false);
    // Posts the end of this pass, once: the tile budget is restored there and the tiles left over
    // are built.
    void endPassLater();
    void endPass();
    void placeSizeButtons();
    void placeScrollBar();
    void updateSizeButtons();

    CentralPulsaBloc& m_bloc;
    QScrollArea* m_scroll;
    QScrollBar* m_scrollBar;
    QWidget* m_content;
    ConnectStartButton* m_connect;
    QToolButton* m_moreColumns;
    QToolButton* m_fewerColumns;
    QToolButton* m_moreRows;
    QToolButton* m_fewerRows;
    QToolButton* m_alarmHistory;
    std::vector<std::shared_ptr<ClientMonitorUnit>> m_units;
    std::map<const ClientMonitorUnit*, QPointer<MonitorUnitItem>> m_tiles;
    // When each tile kept off screen was scrolled out of view; the timer drops the first to expire.
    std::map<const ClientMonitorUnit*, Micros> m_offScreenSince;
    Timer m_offScreenDrop;
    Micros m_offScreenDropAt{};  // when m_offScreenDrop fires, while it is active
    Subscription m_unitsSubscription;
    bool m_syncing = false;
    bool m_syncAgain = false;
    bool m_syncScrolled = false;
    bool m_relayingOut = false;  // the content is being resized: scroll bar moves are not scrolls
    // Tiles built in this pass of the event loop; the pass's end is posted once the first is built.
    int m_builtInPass = 0;
    bool m_passEndPosted = false;
    // Cells on screen were left without a tile: the pass's end syncs again.
    bool m_syncAtPassEnd = false;
    // A mouse button was pressed in the grid and not all buttons are up yet.
    bool m_pressInGrid = false;
    std::vector<QPointer<QMenu>> m_openMenus;
    std::optional<std::vector<std::shared_ptr<ClientMonitorUnit>>> m_heldUnits;
    Timer m_holdLimit;
    bool m_focusOrderPosted = false;
    bool m_hoverRefreshPosted = false;
};

}  // namespace pulsa
