#pragma once
// The station's two supported locales and the rule that picks one from the system's locale.

#include <QLocale>
#include <QString>

namespace pulsa {

// A locale as language plus optional region ("en", "ko_KR"); the region is empty when none is given.
struct LocaleId {
    QString language;
    QString region;
    bool operator==(const LocaleId&) const = default;
};

// Supported locales in order of preference: English without a region, then Korean of Korea.
const QList<LocaleId>& supportedLocales();

// Splits a POSIX or BCP 47 name ("ko_KR.UTF-8", "ko-KR", "en", "C") into language and region.
LocaleId parseLocaleName(const QString& name);

// The supported locale equal to the system's in language and region, else the first one (English).
LocaleId resolveLocale(const LocaleId& system);

// The system's locale name as the user set it (on POSIX the first of LC_ALL, LC_MESSAGES, LANG that
// is set, so that a bare "ko" stays without a region), else Qt's system locale.
QString systemLocaleName();

// The QLocale the program runs in for a resolved locale.
QLocale toQLocale(const LocaleId& id);

}  // namespace pulsa
