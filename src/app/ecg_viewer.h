#pragma once
// A full-window page showing one ECG recording on calibrated paper: the title bar (back, species
// picture, name, start time), the average heart rate, and the record sheet in a pan-and-zoom view,
// with an action button floating at the bottom right. The samples are loaded once, at creation; an
// answer after the page closed is dropped. The shared viewer's action shares the ECG report as a
// file; CentralPulsaEcgViewer replaces it with a save.

#include "full_window_page.h"

#ifndef Q_MOC_RUN  // moc cannot parse the C++20 library headers behind these
#include "core/ecg_record_dao.h"
#include "core/future.h"
#include "core/models.h"
#include "core/stream.h"
#include "reports/pdf_document.h"
#endif

#include "folder_opener.h"

#include <optional>
#include <vector>

class QLabel;

namespace pulsa {

class ButtonWithProgressIndicator;
class CircularProgressIndicator;
class PanZoomView;

class EcgViewer : public FullWindowPage {
    Q_OBJECT
public:
    // A recording of patient, whose samples come from registry.
    EcgViewer(PatientKey patient, EcgRecord record, EcgRecordDao& registry, QWidget* parent = nullptr);
    ~EcgViewer() override;

    // Logical pixels per centimetre of paper shared by every viewer of the process; absent until set.
    static std::optional<double> pixelPerCm() { return s_pixelPerCm; }
    static void setPixelPerCm(std::optional<double> value) { s_pixelPerCm = value; }

    const EcgRecord& record() const { return m_record; }
    const std::vector<std::vector<int>>& rows() const { return m_rows; }
    bool isLoading() const { return m_loading; }
    bool isSharing() const { return m_sharing; }
    // True while loading, otherwise while a share runs; a new listener gets the current value.
    ReplayStream<bool>& busyStream() { return m_busyStream; }

    // The ECG report of what the page shows now (an empty recording gives grid and pulse only),
    // built on the report thread.
    Future<PdfDocument> generatePdf();
    // Writes the report once into the temporary folder and hands that file to the desktop to open;
    // later shares reuse the file. Never fails; the busy state is reset in every case.
    Future<void> share();
    const std::optional<QString>& sharedFilePath() const { return m_sharedFilePath; }
    // How the shared file is handed to the desktop (tests replace it).
    void setProcessStarter(ProcessStarter start) { m_processStarter = std::move(start); }

    PanZoomView* paper() const { return m_paper; }
    QWidget* actionButton() const { return m_actionButton; }
    CircularProgressIndicator* progressIndicator() const { return m_progress; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* startTimeLabel() const { return m_startTime; }
    QLabel* averageHrLabel() const { return m_averageHr; }

protected:
    // Called with a failed load; the shared viewer does nothing.
    virtual void onError(const Error& error);
    // The floating action button: share, bound to the busy stream.
    virtual QWidget* buildActionButton();
    // Builds the body once the scale is known; the derived viewer calls it after setting the scale.
    void ensureBody();
    ProcessStarter& processStarter() { return m_processStarter; }

    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void loadData();
    void initPixelPerCm();
    void placeOverlays();

    static std::optional<double> s_pixelPerCm;

    PatientKey m_patient;
    EcgRecord m_record;
    EcgRecordDao& m_registry;
    std::vector<std::vector<int>> m_rows;
    bool m_loading = false;
    bool m_sharing = false;
    ReplayStream<bool> m_busyStream;
    std::optional<QString> m_sharedFilePath;
    ProcessStarter m_processStarter = startDetached;

    QLabel* m_name = nullptr;
    QLabel* m_startTime = nullptr;
    QLabel* m_averageHr = nullptr;
    PanZoomView* m_paper = nullptr;
    QWidget* m_actionButton = nullptr;
    CircularProgressIndicator* m_progress = nullptr;
    bool m_screenQueryRunning = false;
    Lifetime m_lifetime;
};

}  // namespace pulsa
