#pragma once
// Qt's own texts (standard buttons and dialogs, context menus, the folder chooser) in the station's
// language, from the translations installed with Qt.

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

namespace pulsa {

// Loads Qt's translation of its own texts for `locale` from `directory` and installs it in the
// application; the translator stays installed while the returned object lives. Null for English
// (Qt's texts are English) and when the translation is not installed there; the latter writes one
// line to standard error and leaves Qt's texts in English.
std::unique_ptr<QTranslator> installQtTranslations(
    const QLocale& locale, const QString& directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace pulsa
