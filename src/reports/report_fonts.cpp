#include "report_fonts.h"

#include "core/error.h"

#include <QFontDatabase>
#include <QStringList>

#include <mutex>

namespace pulsa::ReportFonts {

namespace {

struct Families {
    QString sans;
    QString korean;
};

QString addFont(const QString& resource)
{
    const int id = QFontDatabase::addApplicationFont(resource);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw PulsaException(Error::notFound("report font cannot be loaded: " + resource.toStdString()));
    return families.front();
}

Families& families()
{
    static Families instance;
    return instance;
}

}  // namespace

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Families loaded;
        loaded.sans = addFont(QStringLiteral(":/pulsa_reports/fonts/LiberationSans-Regular.ttf"));
        addFont(QStringLiteral(":/pulsa_reports/fonts/LiberationSans-Bold.ttf"));
        loaded.korean = addFont(QStringLiteral(":/pulsa_reports/fonts/IBMPlexSansKR-Regular.ttf"));
        families() = loaded;
    });
}

QString sansFamily()
{
    return families().sans;
}

QString koreanFamily()
{
    return families().korean;
}

namespace {

QFont make(const QString& family, double pointSize, bool bold)
{
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Only the embedded face: a missing glyph falls back, but the face itself is never swapped
    // for a look-alike of the machine.
    font.setStyleStrategy(QFont::PreferMatch);
    font.setKerning(false);
    return font;
}

}  // namespace

QFont sans(double pointSize, bool bold)
{
    return make(sansFamily(), pointSize, bold);
}

QFont korean(double pointSize)
{
    return make(koreanFamily(), pointSize, false);
}

}  // namespace pulsa::ReportFonts
