#pragma once
// The panel beside the grid for the selected patient: the patient's species and name with a
// button to the ECG recordings, the vital-signs history as a table or as charts, and a button that
// saves the history as a PDF report into a folder the user picks. Each update that carries a
// patient makes it the current one and reloads its history; an update without one changes nothing.
// Shows nothing until it has a patient. Its close button (and Escape, handled by the page) asks
// for the panel to close.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/future.h"
#include "core/models.h"
#include "core/stream.h"
#include "core/vital_signs_dao.h"
#include "reports/vital_signs_bloc.h"
#endif

#include "ecg_records_dialog.h"
#include "folder_opener.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QToolButton;

namespace pulsa {

class ButtonWithProgressIndicator;
class FolderChooser;
class PulsaDialog;
class SimplePatientInfo;
class VitalSignsChartBase;

class PatientDetail : public QWidget {
    Q_OBJECT
public:
    // The history views are this wide at most.
    static constexpr int kViewsWidth = 500;

    // Records come from dao and reports are made by reports: in the station both are the central
    // state holder.
    PatientDetail(VitalSignsDao& dao, VitalSignsBloc& reports, QWidget* parent = nullptr);
    ~PatientDetail() override;

    // The patient of the server of serverKey.
    void setPatient(const std::string& serverKey, const std::optional<Patient>& patient);
    const std::optional<Patient>& patient() const { return m_patient; }

    // Where the ECG recordings are listed and how a recording's page is built; without it the
    // ECG-records button gives the not-supported notice.
    void setEcgRecordAccess(EcgRecordDao* registry, EcgViewerBuilder viewerBuilder);

    // What the review entry opens for the current patient (the patient's page of the station's
    // journal); without it the entry is hidden.
    void setReviewOpener(std::function<void(const PatientKey&)> open);

    // Where the save asks for a folder (the platform's dialog unless replaced) and how the saved
    // folder is opened.
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
    void setProcessStarter(ProcessStarter start) { m_processStarter = std::move(start); }

    // Asks for a folder and saves the report there; says how it went in a notification. Never
    // fails.
    Future<void> save();
    bool isSaving() const { return m_saving; }
    // True while a save runs.
    Stream<bool>& savingStream() { return m_savingStream; }

    SimplePatientInfo* patientInfo() const { return m_info; }
    QToolButton* ecgRecordsButton() const { return m_ecgRecords; }
    QToolButton* reviewButton() const { return m_review; }
    QToolButton* closeButton() const { return m_close; }
    ButtonWithProgressIndicator* saveButton() const { return m_save; }
    VitalSignsChartBase* charts() const { return m_charts; }

signals:
    // The close button was pressed.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void followUnit(const PatientKey& patient);
    void onEcgConnectStatus(std::optional<ConnectStatus> status);

public:
    // The records dialog when the patient's server keeps recordings, the not-supported notice
    // otherwise; returns the dialog shown.
    PulsaDialog* openEcgRecords();

private:
    PulsaDialog* showNotSupported();
    void updateSaveAction();

    VitalSignsBloc& m_reports;
    std::optional<Patient> m_patient;
    std::string m_serverKey;
    std::shared_ptr<ClientMonitorUnit> m_unit;
    std::function<void(const PatientKey&)> m_openReview;
    std::shared_ptr<FolderChooser> m_chooser;
    ProcessStarter m_processStarter = startDetached;
    EcgRecordDao* m_ecgRegistry = nullptr;
    EcgViewerBuilder m_viewerBuilder;
    Stream<bool> m_savingStream;
    bool m_saving = false;
    SubscriptionGroup m_unitSubscriptions;

    QWidget* m_card;
    SimplePatientInfo* m_info;
    QToolButton* m_ecgRecords;
    QToolButton* m_review;
    QToolButton* m_close;
    VitalSignsChartBase* m_charts;
    ButtonWithProgressIndicator* m_save;
};

}  // namespace pulsa
