#include "locale_resolution.h"

#include <QtGlobal>

namespace pulsa {

const QList<LocaleId>& supportedLocales()
{
    static const QList<LocaleId> kLocales = {{QStringLiteral("en"), QString()},
                                             {QStringLiteral("ko"), QStringLiteral("KR")}};
    return kLocales;
}

LocaleId parseLocaleName(const QString& name)
{
    QString base = name.trimmed();
    // Drop the encoding and modifier of POSIX names: "ko_KR.UTF-8@euro".
    base = base.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    base.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = base.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    LocaleId id;
    if (parts.isEmpty())
        return id;
    id.language = parts[0].toLower();
    // The region is the first two-letter or three-digit part after the language (a script such as
    // "Hans" may come between).
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& p = parts[i];
        if (p.size() == 2 || (p.size() == 3 && p[0].isDigit())) {
            id.region = p.toUpper();
            break;
        }
    }
    return id;
}

LocaleId resolveLocale(const LocaleId& system)
{
    for (const LocaleId& supported : supportedLocales())
        if (supported == system)
            return supported;
    return supportedLocales().front();
}

QString systemLocaleName()
{
#ifndef Q_OS_WIN
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty())
            return value;
    }
#endif
    return QLocale::system().name();
}

QLocale toQLocale(const LocaleId& id)
{
    if (id.region.isEmpty())
        return QLocale(id.language);
    return QLocale(id.language + QLatin1Char('_') + id.region);
}

}  // namespace pulsa
