#include "folder_chooser.h"

#include <QFileDialog>

namespace pulsa {

Future<std::optional<QString>> DialogFolderChooser::chooseFolder(QWidget* parent, const QString& title)
{
    Promise<std::optional<QString>> answer;
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [answer](const QString& folder) mutable { answer.resolve(folder); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [answer]() mutable { answer.resolve(std::optional<QString>()); });
    // A dialog that goes away unanswered (its window closed) counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.resolve(std::optional<QString>()); });
    dialog->open();
    return answer.future();
}

}  // namespace pulsa
