#pragma once
// The station's ECG viewer: always 52.2 logical pixels per centimetre, a "Connection failed" dialog
// when the samples cannot be loaded, and a save button (bound to the saving state only) that writes
// the ECG report into a folder the user picks.

#include "ecg_viewer.h"

#include <memory>

namespace pulsa {

class CentralPulsaBloc;
class FolderChooser;
class PulsaDialog;

class CentralPulsaEcgViewer : public EcgViewer {
    Q_OBJECT
public:
    static constexpr double kPixelPerCm = 52.2;

    CentralPulsaEcgViewer(CentralPulsaBloc& bloc, PatientKey patient, EcgRecord record, EcgRecordDao& registry,
                          QWidget* parent = nullptr);
    ~CentralPulsaEcgViewer() override;

    // Builds the report anew, asks for a folder and saves it there through the central state holder;
    // says how it went in a notification. Never fails; the saving state is reset in every case.
    Future<void> save();
    bool isSaving() const { return m_saving; }
    ReplayStream<bool>& savingStream() { return m_savingStream; }

    void setFolderChooser(std::shared_ptr<FolderChooser> chooser) { m_chooser = std::move(chooser); }
    PulsaDialog* errorDialog() const { return m_errorDialog; }

protected:
    void onError(const Error& error) override;
    QWidget* buildActionButton() override;
    void closeEvent(QCloseEvent*) override;

private:
    CentralPulsaBloc& m_bloc;
    std::shared_ptr<FolderChooser> m_chooser;
    bool m_saving = false;
    ReplayStream<bool> m_savingStream;
    PulsaDialog* m_errorDialog = nullptr;
};

}  // namespace pulsa
