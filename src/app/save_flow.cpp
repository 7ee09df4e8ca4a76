#include "save_flow.h"

#include "central_pulsa_bloc.h"
#include "central_pulsa_strings.h"
#include "folder_chooser.h"
#include "notification_bar.h"
#include "save_complete_snackbar.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace pulsa {

namespace {

Future<QString> saveGenerated(CentralPulsaBloc& bloc, Future<PdfDocument> generated, QString name, QString folder)
{
    const PdfDocument document = co_await generated;
    Future<QString> saved = bloc.savePdf(document, name, folder);
    co_return co_await saved;
}

}  // namespace

FolderWriter pdfWriter(CentralPulsaBloc& bloc, Future<PdfDocument> generated, QString fileName)
{
    return [&bloc, generated, fileName](const QString& folder) {
        return saveGenerated(bloc, generated, fileName, folder);
    };
}

Future<void> saveIntoChosenFolder(QWidget* host, std::shared_ptr<FolderChooser> chooser, FolderWriter write,
                                  ProcessStarter start, QString what)
{
    QPointer<QWidget> self(host);
    std::optional<Error> failure;
    try {
        const QString title = CentralPulsaStrings::of(host->locale()).save();
        Future<std::optional<QString>> chosen = chooser->chooseFolder(host, title);
        const std::optional<QString> folder = co_await chosen;
        if (!self)
            co_return;
        if (folder) {
            Future<QString> saved = write(*folder);
            co_await saved;
        }
        if (self)
            SaveCompleteSnackbar::show(self, folder, start);
    } catch (const PulsaException& e) {
        failure = e.error();
    }
    if (!self || !failure)
        co_return;
    // A file-system error is the user's to act on (another folder, free space); the system's
    // message says what went wrong. Other failures are only logged.
    if (failure->kind == Error::Kind::FileSystem && !failure->message.empty())
        NotificationBar::show(self, QString::fromStdString(failure->message), Qt::white);
    else
        qWarning().noquote() << what << "not saved:" << QString::fromStdString(failure->toString());
}

}  // namespace pulsa
