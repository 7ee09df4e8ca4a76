#include "central_pulsa_ecg_viewer.h"

#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "folder_chooser.h"
#include "save_flow.h"

#include "reports/ecg_report.h"
#include "ui/button_with_progress_indicator.h"
#include "ui/pulsa_dialog.h"
#include "ui/pulsa_icons.h"
#include "ui/pulsa_theme.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>

namespace pulsa {

CentralPulsaEcgViewer::CentralPulsaEcgViewer(CentralPulsaBloc& bloc, PatientKey patient, EcgRecord record,
                                             EcgRecordDao& registry, QWidget* parent)
    : EcgViewer(std::move(patient), std::move(record), registry, parent), m_bloc(bloc),
      m_chooser(std::make_shared<DialogFolderChooser>())
{
    m_savingStream.add(false);
    // The station always draws at its own fixed scale and never asks for the screen's size.
    setPixelPerCm(kPixelPerCm);
    ensureBody();
}

CentralPulsaEcgViewer::~CentralPulsaEcgViewer()
{
    m_savingStream.close();
}

void CentralPulsaEcgViewer::onError(const Error& error)
{
    EcgViewer::onError(error);
    if (m_errorDialog)
        return;
    auto* body = new QLabel(QStringLiteral("Please try again later"));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    m_errorDialog = new PulsaDialog(body, QStringLiteral("Connection failed"), {}, this);
    m_errorDialog->setObjectName(QStringLiteral("connectionFailedDialog"));
    // No buttons: a press outside the dialog closes it.
    m_errorDialog->setWindowFlag(Qt::Popup);
    m_errorDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_errorDialog->show();
}

QWidget* CentralPulsaEcgViewer::buildActionButton()
{
    // Follows the saving state only: usable while the samples still load.
    return new ButtonWithProgressIndicator(
        m_savingStream, PulsaIcons::icon(Glyph::save, PulsaTheme::color(PulsaTheme::kButtonText)),
        CentralPulsaStrings::of(QLocale()).save(), [this] { save(); }, this);
}

Future<void> CentralPulsaEcgViewer::save()
{
    if (m_saving)
        co_return;
    QPointer<CentralPulsaEcgViewer> self(this);
    m_saving = true;
    m_savingStream.add(true);
    // Every save builds the report anew from what the page shows now, while the user picks a folder.
    FolderWriter write = pdfWriter(m_bloc, generatePdf(), EcgReport::fileName(record()));
    Future<void> done =
        saveIntoChosenFolder(this, m_chooser, std::move(write), processStarter(), QStringLiteral("ECG report"));
    co_await done;
    if (!self)
        co_return;
    m_saving = false;
    m_savingStream.add(false);
}

void CentralPulsaEcgViewer::closeEvent(QCloseEvent* event)
{
    m_savingStream.close();
    EcgViewer::closeEvent(event);
}

}  // namespace pulsa
