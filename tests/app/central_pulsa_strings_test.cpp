// Selection and texts of the station's string table.
#include "app/central_pulsa_strings.h"
#include "core/pulsa_strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace pulsa;

namespace {

std::string s(const QString& q)
{
    return q.toStdString();
}

TEST(CentralPulsaStringsTest, SelectedByLanguageLikeTheSharedTable)
{
    const CentralPulsaStrings* ko = &KoCentralPulsaStrings::instance();
    const CentralPulsaStrings* en = &EnCentralPulsaStrings::instance();
    const std::pair<QLocale, const CentralPulsaStrings*> locales[] = {
        {QLocale(QLocale::Korean, QLocale::SouthKorea), ko},
        {QLocale(QLocale::Korean, QLocale::NorthKorea), ko},
        {QLocale(QLocale::Korean), ko},
        {QLocale(QLocale::English), en},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), en},
        {QLocale(QLocale::Hebrew), en},
        {QLocale::c(), en},
    };
    for (const auto& [locale, expected] : locales) {
        EXPECT_EQ(&CentralPulsaStrings::of(locale), expected) << s(locale.name());
        // Both tables follow one rule, so a screen never mixes languages.
        const bool korean = expected == ko;
        EXPECT_EQ(&PulsaStrings::of(locale) == &KoPulsaStrings::instance(), korean) << s(locale.name());
    }
    EXPECT_EQ(&CentralPulsaStrings::of(QStringLiteral("ko_KR")), ko);
    EXPECT_EQ(&CentralPulsaStrings::of(QStringLiteral("ko")), ko);
    EXPECT_EQ(&CentralPulsaStrings::of(QStringLiteral("en")), en);
    EXPECT_EQ(&CentralPulsaStrings::of(QString()), en);
    EXPECT_EQ(&CentralPulsaStrings::of(QStringLiteral("iw")), en);
}

TEST(CentralPulsaStringsTest, BuildersJoinPiecesWithoutSeparators)
{
    const CentralPulsaStrings& en = EnCentralPulsaStrings::instance();
    const CentralPulsaStrings& ko = KoCentralPulsaStrings::instance();

    const PulsaServiceInfo server{"ward", "192.168.0.10", 8080};
    EXPECT_EQ(s(en.buildConnectionFailed(server)), "Connection with 192.168.0.10:8080 failed!");
    EXPECT_EQ(s(ko.buildConnectionFailed(server)), "192.168.0.10:8080와의 연결에 실패하였습니다!");

    EXPECT_EQ(s(en.buildUpdateMessage({120, "1.2.0"})),
              "A new version 1.2.0 is available. Do you want to update it now?");
    EXPECT_EQ(s(ko.buildUpdateMessage({120, "1.2.0"})),
              "새로운 버전 1.2.0(이)가 발견되었습니다. 업데이트 하시겠습니까?");
    // The version name is shown exactly as published, suffix and non-ASCII text included.
    EXPECT_EQ(s(en.buildUpdateMessage({121, "1.2.1-beta 정식"})),
              "A new version 1.2.1-beta 정식 is available. Do you want to update it now?");
}

TEST(CentralPulsaStringsTest, TheQuestionBeforeForgettingAServerNamesAFewOfItsPatients)
{
    const CentralPulsaStrings& en = EnCentralPulsaStrings::instance();
    const CentralPulsaStrings& ko = KoCentralPulsaStrings::instance();
    const QString server = QStringLiteral("10.0.0.5:50051");
    const struct {
        QStringList names;
        const char* english;
        const char* korean;
    } cases[] = {
        {{},
         "Forget 10.0.0.5:50051? The station will no longer connect to it.",
         "10.0.0.5:50051 서버를 삭제할까요? 이 서버에 더 이상 연결하지 않습니다."},
        {{"Coco"},
         "Forget 10.0.0.5:50051? Coco will no longer be monitored.",
         "10.0.0.5:50051 서버를 삭제할까요? Coco의 모니터링이 중단됩니다."},
        {{"Coco", "Bori"},
         "Forget 10.0.0.5:50051? Coco and Bori will no longer be monitored.",
         "10.0.0.5:50051 서버를 삭제할까요? Coco, Bori의 모니터링이 중단됩니다."},
        {{"Coco", "Bori", "%1"},
         "Forget 10.0.0.5:50051? Coco, Bori and %1 will no longer be monitored.",
         "10.0.0.5:50051 서버를 삭제할까요? Coco, Bori, %1의 모니터링이 중단됩니다."},
        {{"Coco", "Bori", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
         "Forget 10.0.0.5:50051? Coco, Bori and 10 more will no longer be monitored.",
         "10.0.0.5:50051 서버를 삭제할까요? Coco, Bori 외 10명의 모니터링이 중단됩니다."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s(en.buildForgetServerWarning(server, c.names)), c.english);
        EXPECT_EQ(s(ko.buildForgetServerWarning(server, c.names)), c.korean);
    }
}

TEST(CentralPulsaStringsTest, PortIsPlainDecimalWhateverTheDefaultLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(s(EnCentralPulsaStrings::instance().buildConnectionFailed({"", "pulsa.local", 50051})),
              "Connection with pulsa.local:50051 failed!");
    QLocale::setDefault(previous);
}

}  // namespace
