// Selection and texts of the shared string table.
#include "core/pulsa_strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace pulsa;

namespace {

std::string s(const QString& q)
{
    return q.toStdString();
}

TEST(PulsaStringsTest, KoreanOnlyForKoreanLanguageWhateverTheCountry)
{
    const PulsaStrings* ko = &KoPulsaStrings::instance();
    const PulsaStrings* en = &EnPulsaStrings::instance();
    EXPECT_EQ(&PulsaStrings::of(QLocale(QLocale::Korean, QLocale::SouthKorea)), ko);
    EXPECT_EQ(&PulsaStrings::of(QLocale(QLocale::Korean, QLocale::NorthKorea)), ko);
    EXPECT_EQ(&PulsaStrings::of(QLocale(QLocale::English)), en);
    EXPECT_EQ(&PulsaStrings::of(QLocale::c()), en);
    const std::pair<const char*, const PulsaStrings*> names[] = {
        {"ko", ko}, {"ko_KR", ko}, {"en", en}, {"en_US", en}, {"", en}, {"iw", en}, {"ja_JP", en}, {"xx", en},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(&PulsaStrings::of(QString::fromLatin1(name)), expected) << name;
}

TEST(PulsaStringsTest, AverageHrIsPlainDecimal)
{
    const PulsaStrings& en = EnPulsaStrings::instance();
    const PulsaStrings& ko = KoPulsaStrings::instance();
    // The default locale must not leak grouping or other digits into the builders.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(s(en.buildAverageHr(72)), "72 BPM Average");
    EXPECT_EQ(s(ko.buildAverageHr(72)), "평균 72 BPM");
    EXPECT_EQ(s(en.buildAverageHr(0)), "0 BPM Average");
    EXPECT_EQ(s(ko.buildAverageHr(0)), "평균 0 BPM");
    EXPECT_EQ(s(en.buildAverageHr(-3)), "-3 BPM Average");
    EXPECT_EQ(s(en.buildAverageHr(1234567)), "1234567 BPM Average");
    QLocale::setDefault(previous);
}

TEST(PulsaStringsTest, AlarmTypeLines)
{
    struct Case {
        AlarmType type;
        const char* en;
        const char* ko;
    };
    const Case cases[] = {
        {AlarmType::hrLow, "HR LOW!", "심박수 낮음!"},
        {AlarmType::hrHigh, "HR HIGH!", "심박수 높음!"},
        {AlarmType::rrLow, "RR LOW!", "호흡수 낮음!"},
        {AlarmType::rrHigh, "RR HIGH!", "호흡수 높음!"},
        {AlarmType::ecgBatteryLow, "BATTERY LOW!", "배터리 낮음!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s(EnPulsaStrings::instance().buildAlarmType(c.type)), c.en);
        EXPECT_EQ(s(KoPulsaStrings::instance().buildAlarmType(c.type)), c.ko);
    }
}

}  // namespace
