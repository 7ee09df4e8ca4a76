#pragma once
// The list of a patient's ECG recordings on their bedside server, in the standard dialog frame:
// "<name> ECG Records", a 300 × 500 box with a spinner while the query runs, then one card per
// recording (start time as "MM-dd HH:mm", in the order received), the empty bowl when there are
// none, or a short failure text when the query failed. A card opens the recording's viewer as a
// page over the whole window; the dialog waits hidden underneath, unchanged, until the page closes.
// An answer after the dialog closed is dropped.

#include <QWidget>

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "client/client_monitor_unit.h"
#include "core/ecg_record_dao.h"
#include "core/future.h"
#include "core/models.h"
#endif

#include <functional>
#include <vector>

#include "ui/pulsa_dialog.h"

class QStackedWidget;
class QVBoxLayout;

namespace pulsa {

class EcgViewer;

// Builds the page for a record of the patient; nothing (null) falls back to the shared viewer.
using EcgViewerBuilder =
    std::function<EcgViewer*(const PatientKey& patient, const EcgRecord& record, EcgRecordDao& registry)>;

class EcgRecordsDialog : public PulsaDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 300;
    static constexpr int kContentHeight = 500;

    // Starts the query at once. parent is the widget whose window the viewer pages cover.
    EcgRecordsDialog(const ClientMonitorUnit& unit, EcgRecordDao& registry, EcgViewerBuilder viewerBuilder,
                     QWidget* parent);
    ~EcgRecordsDialog() override;

    bool isLoading() const { return m_loading; }
    bool hasFailed() const { return m_failed; }
    const std::vector<EcgRecord>& records() const { return m_records; }
    // The shown state: "loading", "records", "empty" or "failed".
    QString state() const;
    // Card i of the list (null when absent); a click on it opens the record.
    QWidget* card(int index) const;
    // Opens the viewer page of records()[index] over the window; returns it.
    EcgViewer* openRecord(int index);

private:
    void showRecords(const std::vector<EcgRecord>& records);

    const PatientKey m_patient;
    EcgRecordDao& m_registry;
    EcgViewerBuilder m_viewerBuilder;
    std::vector<EcgRecord> m_records;
    bool m_loading = true;
    bool m_failed = false;
    QStackedWidget* m_box;
    QVBoxLayout* m_list = nullptr;
    std::vector<QWidget*> m_cards;
    Lifetime m_lifetime;
};

}  // namespace pulsa
