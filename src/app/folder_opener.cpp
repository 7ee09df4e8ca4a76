#include "folder_opener.h"

#include <QProcess>

namespace pulsa {

QString folderOpenCommand(OsKind os)
{
    switch (os) {
        case OsKind::windows:
            return QStringLiteral("explorer");
        case OsKind::macos:
            return QStringLiteral("open");
        case OsKind::other:
            break;
    }
    return QStringLiteral("xdg-open");
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool openFolder(const QString& folder, OsKind os, const ProcessStarter& start)
{
    return start(folderOpenCommand(os), {folder});
}

}  // namespace pulsa
