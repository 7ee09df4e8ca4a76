#include "app/locale_resolution.h"

#include <gtest/gtest.h>

using namespace pulsa;

TEST(LocaleResolution, OnlyAnExactSupportedLocaleIsKept)
{
    const LocaleId en{QStringLiteral("en"), QString()};
    const LocaleId ko{QStringLiteral("ko"), QStringLiteral("KR")};
    const struct {
        const char* system;
        LocaleId expected;
    } cases[] = {
        {"ko_KR.UTF-8", ko}, {"ko-KR", ko}, {"ko_KR", ko}, {"ko", en}, {"ko_KP", en}, {"en", en},
        {"en_US.UTF-8", en}, {"en_GB", en}, {"de_DE", en}, {"C", en},  {"", en},      {"ja_JP", en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveLocale(parseLocaleName(QString::fromLatin1(c.system))), c.expected) << c.system;
}

TEST(LocaleResolution, ParsesPosixAndTagNames)
{
    EXPECT_EQ(parseLocaleName(QStringLiteral("ko_KR.UTF-8@x")), (LocaleId{QStringLiteral("ko"), QStringLiteral("KR")}));
    EXPECT_EQ(parseLocaleName(QStringLiteral("zh-Hans-CN")), (LocaleId{QStringLiteral("zh"), QStringLiteral("CN")}));
    EXPECT_EQ(parseLocaleName(QStringLiteral("es_419")), (LocaleId{QStringLiteral("es"), QStringLiteral("419")}));
    EXPECT_EQ(toQLocale({QStringLiteral("ko"), QStringLiteral("KR")}).language(), QLocale::Korean);
    EXPECT_EQ(toQLocale({QStringLiteral("en"), QString()}).language(), QLocale::English);
}
