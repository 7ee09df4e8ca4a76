#include "alarm_history_page.h"

#include "review_strings.h"

#include "app/folder_chooser.h"
#include "app/save_flow.h"

#include "core/date_time_utils.h"
#include "core/os_kind.h"
#include "core/pulsa_strings.h"
#include "reports/background_task.h"
#include "reports/pdf_file_path.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/key_activation.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pulsa {

namespace {

constexpr int kRowHeight = 32;
constexpr AlarmType kTypes[] = {AlarmType::hrLow, AlarmType::hrHigh, AlarmType::rrLow, AlarmType::rrHigh,
                                AlarmType::ecgBatteryLow};

QString optionalNumber(std::optional<int> v)
{
    return v ? QString::number(*v) : QStringLiteral("--");
}

QString patientText(const AlarmHistoryEntry& e)
{
    const QString id = QString::fromStdString(e.key.patientId);
    return e.patientName.empty() ? id : QString::fromStdString(e.patientName) + QStringLiteral(" (") + id + ')';
}

// A type's name for the filter: the shared table's alarm text without its exclamation mark.
QString typeName(AlarmType type)
{
    QString text = PulsaStrings::of(QLocale()).buildAlarmType(type);
    if (text.endsWith(QLatin1Char('!')))
        text.chop(1);
    return text;
}

// Draws a cell as one line of text cut with an ellipsis, over the style's own cell background and
// selection. The style's item drawing lays the text out several times a cell to place an icon and a
// check box this table never has; this lays it out once, so a frame of scrolling stays short.
class PlainCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect text = opt.rect.adjusted(margin, 0, -margin, 0);
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(
            opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text, int(opt.displayAlignment),
                          opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
        painter->restore();
    }
};

Future<QString> writeCsv(std::vector<AlarmHistoryEntry> entries, QString path)
{
    // Both the text and the write run on the report thread.
    Future<QByteArray> built = runInBackground([entries = std::move(entries)] { return alarmHistoryCsv(entries); });
    const QByteArray bytes = co_await built;
    Future<QString> written = writeFileAtomically(path, bytes);
    co_return co_await written;
}

}  // namespace

AlarmHistoryModel::AlarmHistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

void AlarmHistoryModel::setEntries(std::vector<AlarmHistoryEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_shown.resize(m_entries.size());
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        m_shown[i] = i;
    endResetModel();
}

void AlarmHistoryModel::setFilter(std::optional<JournalPatientKey> patient, std::optional<AlarmType> type)
{
    beginResetModel();
    m_shown.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const AlarmHistoryEntry& e = m_entries[i];
        if (patient && e.key != *patient)
            continue;
        if (type && std::find(e.types.begin(), e.types.end(), *type) == e.types.end())
            continue;
        m_shown.push_back(i);
    }
    endResetModel();
}

std::vector<AlarmHistoryEntry> AlarmHistoryModel::shownEntries() const
{
    std::vector<AlarmHistoryEntry> out;
    out.reserve(m_shown.size());
    for (std::size_t i : m_shown)
        out.push_back(m_entries[i]);
    return out;
}

int AlarmHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

int AlarmHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::kColumnCount;
}

QVariant AlarmHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const AlarmHistoryEntry& e = entryAt(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case Column::kTime:
                return QString::fromStdString(DateTimeUtils::toBasicFormat(DateTime(e.utcMicros, false)));
            case Column::kPatient:
                return patientText(e);
            case Column::kServer:
                return QString::fromStdString(e.key.serverKey);
            case Column::kAlarm: {
                const PulsaStrings& strings = PulsaStrings::of(QLocale());
                QStringList names;
                for (AlarmType t : e.types)
                    names.append(strings.buildAlarmType(t));
                // A type this station does not know shows as the journal names it.
                if (names.isEmpty())
                    names = e.typeNames;
                return names.join(QStringLiteral(", "));
            }
            case Column::kHr:
                return optionalNumber(e.hr);
            case Column::kRr:
                return optionalNumber(e.rr);
            default:
                return {};
        }
    }
    if (role == Qt::ForegroundRole && index.column() == Column::kAlarm)
        return PulsaTheme::color(PulsaTheme::kAlarmRed);
    if (role == Qt::TextAlignmentRole && (index.column() == Column::kHr || index.column() == Column::kRr))
        return int(Qt::AlignCenter);
    if (role == Qt::ToolTipRole && index.column() == Column::kPatient)
        return patientText(e) + QStringLiteral(" · ") + QString::fromStdString(e.key.serverKey);
    return {};
}

QVariant AlarmHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    switch (section) {
        case Column::kTime:
            return strings.timeColumn();
        case Column::kPatient:
            return strings.patientColumn();
        case Column::kServer:
            return strings.serverColumn();
        case Column::kAlarm:
            return strings.alarmColumn();
        case Column::kHr:
            return strings.hrShort();
        case Column::kRr:
            return strings.rrShort();
        default:
            return {};
    }
}

AlarmHistoryPage::AlarmHistoryPage(std::shared_ptr<JournalQueries> journal, QWidget* parent)
    : FullWindowPage(parent), m_journal(std::move(journal)), m_chooser(std::make_shared<DialogFolderChooser>())
{
    setObjectName(QStringLiteral("alarmHistoryPage"));
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    m_exportingStream.add(false);

    QVBoxLayout* column = this->column();
    QWidget* titleBar = this->titleBar();
    QHBoxLayout* title = titleRow();
    backButton()->setObjectName(QStringLiteral("alarmHistoryBack"));
    backButton()->setToolTip(strings.back());
    auto* name = new QLabel(strings.alarmHistory(), titleBar);
    name->setFont(PulsaTheme::largeTitleFont());
    name->setStyleSheet(QStringLiteral("color: white;"));
    title->addWidget(name, 1);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(16, 10, 16, 10);
    filters->setSpacing(10);
    m_patients = new QComboBox(this);
    m_patients->setObjectName(QStringLiteral("alarmHistoryPatient"));
    m_patients->addItem(strings.allPatients());
    m_patients->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_patients->setMinimumContentsLength(18);
    filters->addWidget(m_patients);
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("alarmHistoryType"));
    m_types->addItem(strings.allAlarmTypes());
    for (AlarmType t : kTypes)
        m_types->addItem(typeName(t));
    filters->addWidget(m_types);
    m_count = new QLabel(this);
    m_count->setStyleSheet(QStringLiteral("color: #616161;"));
    filters->addWidget(m_count, 1);
    m_export = new ButtonWithProgressIndicator(
        m_exportingStream, PulsaIcons::icon(Glyph::save, PulsaTheme::color(PulsaTheme::kButtonText)),
        strings.exportCsv(), nullptr, this);
    m_export->setObjectName(QStringLiteral("alarmHistoryExport"));
    activateOnEnter(m_export);
    filters->addWidget(m_export);
    column->addLayout(filters);

    m_model = new AlarmHistoryModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("alarmHistoryTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new PlainCellDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->verticalHeader()->hide();
    // Every row the same height and every column of a set width: nothing is measured over all rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The patient's column takes what the others leave, so the table fills the page at any width.
    header->setSectionResizeMode(AlarmHistoryModel::kPatient, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->installEventFilter(this);
    column->addWidget(m_table, 1);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_patients, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(m_types, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("alarmHistoryStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_status->setStyleSheet(QStringLiteral("color: #616161;"));

    setTabOrder(backButton(), m_patients);
    setTabOrder(m_patients, m_types);
    setTabOrder(m_types, m_export);
    setTabOrder(m_export, m_table);
    reload();
}

AlarmHistoryPage::~AlarmHistoryPage()
{
    m_exportingStream.close();
}

void AlarmHistoryPage::reload()
{
    if (m_loading)
        return;
    m_loading = true;
    setStatus(ReviewStrings::of(QLocale()).loading());
    m_journal->run([](JournalReader& reader) { return loadAlarmHistory(reader); })
        .then(
            m_lifetime,
            [this](const std::vector<AlarmHistoryEntry>& entries) {
                m_loading = false;
                showEntries(entries);
            },
            [this](const Error& error) {
                m_loading = false;
                qWarning().noquote() << "alarm history not read:" << QString::fromStdString(error.toString());
                const QString reason = QString::fromStdString(error.message.empty() ? error.toString() : error.message);
                setStatus(ReviewStrings::of(QLocale()).buildJournalUnreadable(reason));
            });
}

void AlarmHistoryPage::showEntries(std::vector<AlarmHistoryEntry> entries)
{
    // The patients in the filter, by name, each once.
    std::vector<std::pair<QString, JournalPatientKey>> patients;
    for (const AlarmHistoryEntry& e : entries)
        if (std::none_of(patients.begin(), patients.end(), [&](const auto& p) { return p.second == e.key; }))
            patients.emplace_back(patientText(e) + QStringLiteral(" · ") + QString::fromStdString(e.key.serverKey),
                                  e.key);
    std::sort(patients.begin(), patients.end(),
              [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    const QSignalBlocker blockPatients(m_patients);
    while (m_patients->count() > 1)
        m_patients->removeItem(1);
    m_patientKeys.clear();
    for (const auto& [text, key] : patients) {
        m_patients->addItem(text);
        m_patientKeys.push_back(key);
    }
    m_patients->setCurrentIndex(0);
    m_model->setEntries(std::move(entries));
    applyFilter();
    // Column widths from the header texts and one sample row, never from every row.
    const QFontMetrics metrics(m_table->font());
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 24;
    m_table->setColumnWidth(AlarmHistoryModel::kTime, timeWidth);
    m_table->setColumnWidth(AlarmHistoryModel::kServer, 170);
    m_table->setColumnWidth(AlarmHistoryModel::kAlarm, 200);
    m_table->setColumnWidth(AlarmHistoryModel::kHr, 64);
    m_table->setColumnWidth(AlarmHistoryModel::kRr, 64);
}

void AlarmHistoryPage::applyFilter()
{
    std::optional<JournalPatientKey> patient;
    if (const int i = m_patients->currentIndex(); i > 0 && i - 1 < int(m_patientKeys.size()))
        patient = m_patientKeys[std::size_t(i - 1)];
    std::optional<AlarmType> type;
    if (const int i = m_types->currentIndex(); i > 0 && i - 1 < int(std::size(kTypes)))
        type = kTypes[i - 1];
    m_model->setFilter(patient, type);
    const ReviewStrings& strings = ReviewStrings::of(QLocale());
    const int shown = m_model->rowCount();
    const int total = int(m_model->entries().size());
    m_count->setText(strings.buildAlarmCount(shown, total));
    setStatus(shown == 0 ? strings.noAlarms() : QString());
    if (shown > 0)
        m_export->setAction([this] { exportCsv(); });
    else
        m_export->setAction(nullptr);
}

void AlarmHistoryPage::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !m_open)
        return;
    const AlarmHistoryEntry& e = m_model->entryAt(row);
    m_open(e.key, e.utcMicros);
}

QString AlarmHistoryPage::csvFileName(const QLocale& locale, const DateTime& at)
{
    return ReviewStrings::of(locale).alarmHistoryFileName() + QLatin1Char('_') +
           QString::fromStdString(DateTimeUtils::toBasicFormat(at)) + QStringLiteral(".csv");
}

Future<void> AlarmHistoryPage::exportCsv()
{
    if (m_exporting || m_model->rowCount() == 0)
        co_return;
    QPointer<AlarmHistoryPage> self(this);
    m_exporting = true;
    m_exportingStream.add(true);
    const QString name = csvFileName(QLocale(), DateTime::now());
    auto write = [entries = m_model->shownEntries(), name](const QString& folder) {
        return writeCsv(entries, joinPdfPath(folder, name, currentOsKind()));
    };
    Future<void> done =
        saveIntoChosenFolder(this, m_chooser, std::move(write), m_processStarter, QStringLiteral("alarm history"));
    co_await done;
    if (!self)
        co_return;
    m_exporting = false;
    m_exportingStream.add(false);
}

bool AlarmHistoryPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_table->currentIndex().isValid()) {
            openRow(m_table->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AlarmHistoryPage::closeEvent(QCloseEvent* event)
{
    m_exportingStream.close();
    FullWindowPage::closeEvent(event);
}

void AlarmHistoryPage::setStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        const QRect table = m_table->geometry();
        m_status->setGeometry(table.left() + 16, table.top() + 48, std::max(0, table.width() - 32), 80);
        m_status->raise();
    }
}

void AlarmHistoryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (layout())
        layout()->activate();
    setStatus(m_status->text());
}

}  // namespace pulsa
