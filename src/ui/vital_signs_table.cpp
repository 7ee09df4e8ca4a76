#include "vital_signs_table.h"

#include "circular_progress_indicator.h"
#include "empty_result.h"
#include "pulsa_icons.h"
#include "pulsa_theme.h"

#include "core/alarm_utils.h"
#include "core/date_time_utils.h"
#include "core/pulsa_strings.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace pulsa {

namespace {

constexpr int kBellSize = 24;
constexpr int kHeaderTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
// Used once even the smallest text size leaves a word wider than its column.
constexpr int kHeaderTextBreakFlags = Qt::AlignCenter | Qt::TextWrapAnywhere;
constexpr int kBellInset = 4;

// Paints a body cell: hairlines at its left and right edge, the text centred, the bell at its right
// end when the value raises an alarm.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, Qt::white);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(Qt::black, 0.25));
        p->drawLine(QPointF(r.left() + 0.125, r.top()), QPointF(r.left() + 0.125, r.bottom() + 1));
        p->drawLine(QPointF(r.right() + 0.875, r.top()), QPointF(r.right() + 0.875, r.bottom() + 1));
        p->setPen(PulsaTheme::color(PulsaTheme::kButtonText));
        p->setFont(option.font);
        p->drawText(r, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        if (index.data(VitalSignsTableModel::AlarmRole).toBool()) {
            static const QPixmap bell =
                PulsaIcons::pixmap(Glyph::bell, kBellSize, PulsaTheme::color(PulsaTheme::kAlarmRed), 2.0);
            p->drawPixmap(
                QRect(r.right() - kBellInset - kBellSize, r.center().y() - kBellSize / 2 + 1, kBellSize, kBellSize),
                bell);
        }
        p->restore();
    }
};

}  // namespace

void VitalSignsTableModel::setRecords(std::vector<VitalSigns> records)
{
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

void VitalSignsTableModel::setAlarmSetting(const AlarmSetting& setting)
{
    if (setting == m_alarm)
        return;
    m_alarm = setting;
    if (!m_records.empty())
        emit dataChanged(index(0, heartRateColumn), index(rowCount() - 1, respiratoryRateColumn), {AlarmRole});
}

void VitalSignsTableModel::setWideScreen(bool wide)
{
    if (wide == m_wide)
        return;
    m_wide = wide;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
}

int VitalSignsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int VitalSignsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant VitalSignsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VitalSigns& r = m_records[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case recordDateColumn:
                return QString::fromStdString(DateTimeUtils::toSimpleString(r.recordTime));
            case heartRateColumn:
                return r.hr <= 0 ? QStringLiteral("--") : QString::number(r.hr);
            case respiratoryRateColumn:
                return QString::number(r.rr);
        }
    } else if (role == AlarmRole) {
        // The stored value as it is: a heart rate of 0 shown as "--" is still below a low limit.
        switch (index.column()) {
            case heartRateColumn:
                return getAlarmType(AlarmParameter::hr, r.hr, m_alarm.hrLow, m_alarm.hrHigh).has_value();
            case respiratoryRateColumn:
                return getAlarmType(AlarmParameter::rr, r.rr, m_alarm.rrLow, m_alarm.rrHigh).has_value();
            default:
                return false;
        }
    }
    return {};
}

QVariant VitalSignsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const PulsaStrings& strings = PulsaStrings::of(QLocale());
    QString text;
    switch (section) {
        case recordDateColumn:
            text = strings.recordDate();
            break;
        case heartRateColumn:
            text = strings.heartRate();
            break;
        case respiratoryRateColumn:
            text = strings.respiratoryRate();
            break;
        default:
            return {};
    }
    if (!m_wide)
        text.replace(QLatin1Char(' '), QLatin1Char('\n'));
    return text;
}

VitalSignsTableHeader::VitalSignsTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setFont(PulsaTheme::smallTitleFont());
    setSectionsClickable(false);
    setHighlightSections(false);
}

namespace {

bool wordsFit(const QHeaderView& header, const QFont& font)
{
    const QFontMetrics metrics(font);
    for (int i = 0; header.model() && i < header.model()->columnCount(); ++i) {
        const QString text = header.model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        const int width = header.sectionSize(i) - 2 * VitalSignsTableHeader::kTextInset;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            if (metrics.horizontalAdvance(word) > width)
                return false;
    }
    return true;
}

}  // namespace

void VitalSignsTableHeader::fitTexts()
{
    QFont f = PulsaTheme::smallTitleFont();
    while (f.pixelSize() > kSmallestPixelSize && !wordsFit(*this, f))
        f.setPixelSize(f.pixelSize() - 1);
    if (f != font()) {
        setFont(f);
        updateGeometry();
        viewport()->update();
    }
}

bool VitalSignsTableHeader::textsFit() const
{
    return wordsFit(*this, font());
}

QSize VitalSignsTableHeader::sizeHint() const
{
    // As tall as the tallest header text, wrapped to its column, with some room around it.
    int tallest = 0;
    const QFontMetrics metrics(font());
    const int flags = textsFit() ? kHeaderTextFlags : kHeaderTextBreakFlags;
    for (int i = 0; model() && i < model()->columnCount(); ++i) {
        const QString text = model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        const int width = std::max(1, sectionSize(i) - 2 * kTextInset);
        const QRect box = metrics.boundingRect(QRect(0, 0, width, 10000), flags, text);
        tallest = std::max(tallest, box.height());
    }
    return {QHeaderView::sizeHint().width(), tallest + 16};
}

void VitalSignsTableHeader::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    p->save();
    p->fillRect(rect, PulsaTheme::color(PulsaTheme::kLightPrimary));
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(Qt::black, 0.5));
    p->drawRect(QRectF(rect).adjusted(0.25, 0.25, 0.75, 0.75));
    p->setPen(Qt::white);
    p->setFont(font());
    p->drawText(rect.adjusted(kTextInset, 0, -kTextInset, 0), textsFit() ? kHeaderTextFlags : kHeaderTextBreakFlags,
                model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());
    p->restore();
}

VitalSignsTable::VitalSignsTable(QWidget* parent)
    : QTableView(parent), m_model(new VitalSignsTableModel(this)), m_indicator(new CircularProgressIndicator(this)),
      m_empty(new EmptyResult(this))
{
    setObjectName(QStringLiteral("vitalSignsTable"));
    setModel(m_model);
    auto* header = new VitalSignsTableHeader(this);
    setHorizontalHeader(header);
    connect(m_model, &QAbstractItemModel::headerDataChanged, header, &VitalSignsTableHeader::fitTexts);
    setItemDelegate(new CellDelegate(this));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the table (its rows are read with the arrow and page keys) rather than walking its
    // cells, so the keyboard never gets stuck in a long history.
    setTabKeyNavigation(false);
    setStyleSheet(QStringLiteral("QTableView#vitalSignsTable { border: 1px solid black; background: white; }"
                                 "QTableView#vitalSignsTable:focus { border-color: %1; }")
                      .arg(PulsaTheme::color(PulsaTheme::kFocusRing).name()));
    m_indicator->setDiameter(28);
    m_indicator->setStrokeWidth(3);
    m_indicator->hide();
    m_empty->hide();
    connect(m_model, &QAbstractItemModel::modelReset, this, &VitalSignsTable::placeOverlays);
}

void VitalSignsTable::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_indicator->setVisible(refreshing);
    placeOverlays();
}

void VitalSignsTable::setShowsEmpty(bool shows)
{
    m_showsEmpty = shows;
    placeOverlays();
}

void VitalSignsTable::placeOverlays()
{
    const QRect area = viewport()->geometry();
    m_indicator->move(area.center().x() - 14, area.top() + 12);
    m_indicator->raise();
    const QSize emptySize = m_empty->sizeHint();
    m_empty->setGeometry(QRect(area.center() - QPoint(emptySize.width() / 2, emptySize.height() / 2), emptySize));
    m_empty->setVisible(m_showsEmpty && m_model->rowCount() == 0 && !m_refreshing);
}

void VitalSignsTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    layoutColumns();
    placeOverlays();
}

void VitalSignsTable::layoutColumns()
{
    const int width = viewport()->width();
    const int total = kColumnRatio[0] + kColumnRatio[1] + kColumnRatio[2];
    int used = 0;
    for (int c = 0; c < 2; ++c) {
        const int w = width * kColumnRatio[c] / total;
        horizontalHeader()->resizeSection(c, w);
        used += w;
    }
    horizontalHeader()->resizeSection(2, std::max(0, width - used));
    // A narrower column may wrap a header text onto another line, or need a smaller text.
    static_cast<VitalSignsTableHeader*>(horizontalHeader())->fitTexts();
    horizontalHeader()->updateGeometry();
    updateGeometries();
}

bool VitalSignsTable::viewportEvent(QEvent* event)
{
    // Pull to refresh: a press while the list is at its top, dragged down far enough, asks for a
    // reload on release.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton && verticalScrollBar()->value() == verticalScrollBar()->minimum())
                m_pullStartY = int(e->position().y());
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (m_pullStartY && int(e->position().y()) - *m_pullStartY >= kPullDistance && !m_refreshing)
                m_indicator->setVisible(true);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            const bool pulled = m_pullStartY && int(e->position().y()) - *m_pullStartY >= kPullDistance;
            m_pullStartY.reset();
            if (pulled && !m_refreshing)
                emit refreshRequested();
            else
                m_indicator->setVisible(m_refreshing);
            break;
        }
        default:
            break;
    }
    return QTableView::viewportEvent(event);
}

}  // namespace pulsa
