#include "qt_translations.h"

#include <QCoreApplication>
#include <QDebug>

namespace pulsa {

std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale, const QString& directory)
{
    if (locale.language() == QLocale::English)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // "qtbase" holds the texts of Qt's widgets and dialogs; the file for "ko_KR" is qtbase_ko.qm.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), directory)) {
        qWarning().noquote() << "Qt's translations for" << locale.name() << "are not installed in" << directory
                             << "(package qt6-translations-l10n): Qt's dialogs stay in English";
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace pulsa
