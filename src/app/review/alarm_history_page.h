#pragma once
// The ward's alarm history: every alarm the station's journal holds, of every patient of every
// server, newest first, filtered by patient and by alarm type. A row (pressed, or Enter) opens the
// patient's review page at that alarm; Export CSV writes the rows shown into a folder the user
// picks. The list is read on the journal's query thread; the table only ever lays out the rows in
// view, so ten thousand alarms show and scroll without a pause.

#include "app/full_window_page.h"

#include <QAbstractTableModel>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/stream.h"
#include "journal/journal_queries.h"
#include "review_data.h"
#endif

#include "app/folder_opener.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QTableView;

namespace pulsa {

class ButtonWithProgressIndicator;
class FolderChooser;

class AlarmHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kTime, kPatient, kServer, kAlarm, kHr, kRr, kColumnCount };

    explicit AlarmHistoryModel(QObject* parent = nullptr);

    void setEntries(std::vector<AlarmHistoryEntry> entries);
    const std::vector<AlarmHistoryEntry>& entries() const { return m_entries; }
    // Shows the entries of one patient (none: all) with one of the types (none: any).
    void setFilter(std::optional<JournalPatientKey> patient, std::optional<AlarmType> type);
    // The entry of a row shown.
    const AlarmHistoryEntry& entryAt(int row) const { return m_entries[m_shown[std::size_t(row)]]; }
    // Copies of the entries shown, in order.
    std::vector<AlarmHistoryEntry> shownEntries() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<AlarmHistoryEntry> m_entries;
    std::vector<std::size_t> m_shown;
};

class AlarmHistoryPage : public FullWindowPage {
    Q_OBJECT
public:
    using ReviewOpener = std::function<void(const JournalPatientKey& patient, std::int64_t utc)>;

    explicit AlarmHistoryPage(std::shared_ptr<JournalQueries> journal, QWidget* parent = nullptr);
    ~AlarmHistoryPage() override;

    // What a row opens: the patient's review page at the alarm.
    void setReviewOpener(ReviewOpener open) { m_open = std::move(open); }
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser) { m_chooser = std::move(chooser); }
    void setProcessStarter(ProcessStarter start) { m_processStarter = std::move(start); }

    // Reads the list again (the page reads it once when it opens).
    void reload();
    bool isLoading() const { return m_loading; }
    // Opens the review page at the row's alarm.
    void openRow(int row);
    // Asks for a folder and writes the rows shown there as CSV; says how it went. Never fails.
    Future<void> exportCsv();
    // The exported file's name at a moment: "Alarm history_2024-03-07 08:00:00.csv".
    static QString csvFileName(const QLocale& locale, const DateTime& at);

    AlarmHistoryModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QComboBox* patientFilter() const { return m_patients; }
    QComboBox* typeFilter() const { return m_types; }
    ButtonWithProgressIndicator* exportButton() const { return m_export; }
    QLabel* countLabel() const { return m_count; }
    QLabel* statusLabel() const { return m_status; }

protected:
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEntries(std::vector<AlarmHistoryEntry> entries);
    void applyFilter();
    void setStatus(const QString& text);

    std::shared_ptr<JournalQueries> m_journal;
    ReviewOpener m_open;
    std::shared_ptr<FolderChooser> m_chooser;
    ProcessStarter m_processStarter = startDetached;
    bool m_loading = false;
    bool m_exporting = false;
    ReplayStream<bool> m_exportingStream;
    std::vector<JournalPatientKey> m_patientKeys;  // the patient filter's entries after "all"

    AlarmHistoryModel* m_model;
    QTableView* m_table;
    QComboBox* m_patients;
    QComboBox* m_types;
    QLabel* m_count;
    QLabel* m_status;
    ButtonWithProgressIndicator* m_export;
    Lifetime m_lifetime;
};

}  // namespace pulsa
