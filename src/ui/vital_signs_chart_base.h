#pragma once
// The vital-signs history of one patient: loads the patient's stored records through a
// VitalSignsDao, keeps them (newest first, as loaded), and shows them on two tabs: the table and a
// pair of line charts (heart rate and respiratory rate) with the alarm limits as bands. A reload
// empties the views first; only the answer to the latest reload is shown, so a slow answer for
// another patient never lands in the list. A failed load says so, with a retry; F5, the refresh
// button and pulling the table down reload.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/future.h"
#include "core/models.h"
#include "core/vital_signs_dao.h"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace pulsa {

class TimeLineChart;
class VitalSignsTable;

class VitalSignsChartBase : public QWidget {
    Q_OBJECT
public:
    enum class LoadState { idle, loading, loaded, failed };

    explicit VitalSignsChartBase(VitalSignsDao& bloc, QWidget* parent = nullptr);
    ~VitalSignsChartBase() override;

    // The patient whose limits mark the values. Loads nothing by itself.
    void setPatient(const Patient& patient);
    const std::optional<Patient>& patient() const { return m_patient; }

    // Empties the views at once, then loads the patient's records and shows them; a pull or F5
    // loads them again. Fails with the load's error (the views say so); a reload started meanwhile
    // makes this one resolve without showing anything.
    Future<void> refresh(const PatientKey& patient);
    // A copy of the records shown, newest first; it stays valid while the view reloads.
    std::vector<VitalSigns> vitalSignsList() const { return m_records; }
    bool hasVitalSigns() const { return !m_records.empty(); }
    LoadState loadState() const { return m_loadState; }

    QTabWidget* tabs() const { return m_tabs; }
    VitalSignsTable* table() const { return m_table; }
    TimeLineChart* hrChart() const { return m_hrChart; }
    TimeLineChart* rrChart() const { return m_rrChart; }
    QAction* refreshAction() const { return m_refreshAction; }
    QToolButton* refreshButton() const { return m_refreshButton; }
    QWidget* failureNotice() const { return m_failure; }
    QLabel* failureDetail() const { return m_failureDetail; }
    QPushButton* retryButton() const { return m_retry; }
    // The width the views ask for (a layout may give them less); their own need when not set.
    void setPreferredWidth(int width);
    QSize sizeHint() const override;

    // True when the charts stand one above the other (a tall window), false side by side.
    bool chartsStacked() const;

signals:
    // The records shown changed: emptied by a reload, or filled by its answer.
    void vitalSignsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildCharts();
    QWidget* buildTableChart();
    QWidget* buildLineChart();
    void showRecords();
    void setLoadState(LoadState state, const QString& error = {});
    void adaptToWindow();
    void reloadCurrent();

    VitalSignsDao& m_bloc;
    std::optional<Patient> m_patient;
    // Whose records the latest refresh loaded.
    std::optional<PatientKey> m_loaded;
    std::vector<VitalSigns> m_records;
    LoadState m_loadState = LoadState::idle;
    std::uint64_t m_generation = 0;
    std::optional<int> m_preferredWidth;

    QTabWidget* m_tabs = nullptr;
    VitalSignsTable* m_table = nullptr;
    QBoxLayout* m_chartsLayout = nullptr;
    TimeLineChart* m_hrChart = nullptr;
    TimeLineChart* m_rrChart = nullptr;
    QAction* m_refreshAction = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureDetail = nullptr;
    QPushButton* m_retry = nullptr;
};

}  // namespace pulsa
