#include "journal_settings.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace pulsa {

namespace {

int readInt(const QSettings& settings, const char* key, int low, int high, int fallback)
{
    const QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int n = value.toString().trimmed().toInt(&ok);
    if (!ok || n < low || n > high) {
        qWarning().noquote() << "journal: refused" << key << "=" << value.toString() << "(allowed" << low << "to"
                             << high << "), using" << fallback;
        return fallback;
    }
    return n;
}

}  // namespace

QString defaultJournalPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Pulsa/journal.sqlite");
}

JournalSettings readJournalSettings(const QSettings& settings)
{
    JournalSettings s;
    s.path = defaultJournalPath();
    const QString path = settings.value(QLatin1String(kJournalPathKey)).toString().trimmed();
    if (!path.isEmpty()) {
        if (QDir::isAbsolutePath(path))
            s.path = QDir::cleanPath(path);
        else
            qWarning().noquote() << "journal: refused" << kJournalPathKey << "=" << path
                                 << "(not an absolute path), using" << s.path;
    }
    s.hours = readInt(settings, kJournalHoursKey, JournalSettings::kMinHours, JournalSettings::kMaxHours,
                      JournalSettings::kDefaultHours);
    s.maxMegabytes = readInt(settings, kJournalMaxMegabytesKey, JournalSettings::kMinMegabytes,
                             JournalSettings::kMaxMegabytes, JournalSettings::kDefaultMaxMegabytes);
    return s;
}

}  // namespace pulsa
