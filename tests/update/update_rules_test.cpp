// The pure rules of the update flow: installer names, version files, the installer command and the
// administrator's settings.
#include "update/installer.h"
#include "update/s3_update_checker.h"
#include "update/update_manager.h"
#include "update/update_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace pulsa;

namespace {

TEST(UpdateRules, InstallerLandsDirectlyInTheDownloadsFolder)
{
    struct Case {
        std::string versionName;
        const char* windows;  // nullptr: the update stops
        const char* other;
    };
    const Case cases[] = {
        {"1.3.0", "central_pulsa_v1.3.0.exe", "central_pulsa_v1.3.0.deb"},
        {"1.3.0 beta", "central_pulsa_v1.3.0 beta.exe", "central_pulsa_v1.3.0 beta.deb"},
        {"1.3.0-rc.1+b7", "central_pulsa_v1.3.0-rc.1+b7.exe", "central_pulsa_v1.3.0-rc.1+b7.deb"},
        {"1.3.0 한국", "central_pulsa_v1.3.0 한국.exe", "central_pulsa_v1.3.0 한국.deb"},
        {"../1.3.0", nullptr, nullptr},
        {"1.3.0/../../x", nullptr, nullptr},
        {"..\\1.3.0", nullptr, nullptr},
        {"a\\b", nullptr, nullptr},
        {"/etc/x", nullptr, nullptr},
        {"..", nullptr, nullptr},
        {"C:x", nullptr, nullptr},
        {"1.3.0:stream", nullptr, nullptr},
        {"1.3.0\n", nullptr, nullptr},
        {std::string("1.3\0.0", 6), nullptr, nullptr},
        {"1.3.0\x7f", nullptr, nullptr},
        {"1.3.0\u0085", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto windows = installerFileName(OsKind::windows, c.versionName);
        const auto other = installerFileName(OsKind::other, c.versionName);
        EXPECT_EQ(windows.value_or("(stop)"), c.windows ? c.windows : "(stop)") << c.versionName;
        EXPECT_EQ(other.value_or("(stop)"), c.other ? c.other : "(stop)") << c.versionName;
    }
}

TEST(UpdateRules, VersionFileHasThreeTypedKeys)
{
    const VersionFile file = parseVersionFile(
        R"({"versionName": "1.3.0 beta", "buildNumber": 3, "url": "https://u.example/i.exe", "notes": [1]})");
    EXPECT_EQ(file.info, (VersionInfo{3, "1.3.0 beta"}));
    EXPECT_EQ(file.url, "https://u.example/i.exe");

    const char* malformed[] = {
        "",
        "not json",
        "[1, 2]",
        R"({"versionName": "1.3.0", "buildNumber": 3})",
        R"({"versionName": "1.3.0", "url": "https://u"})",
        R"({"buildNumber": 3, "url": "https://u"})",
        R"({"versionName": 130, "buildNumber": 3, "url": "https://u"})",
        R"({"versionName": "1.3.0", "buildNumber": "3", "url": "https://u"})",
        R"({"versionName": "1.3.0", "buildNumber": 3.5, "url": "https://u"})",
        R"({"versionName": "1.3.0", "buildNumber": 1e12, "url": "https://u"})",
        R"({"versionName": "1.3.0", "buildNumber": 3, "url": null})",
        R"({"versionName": "1.3.0", "buildNumber": 3, "url": "https://u")",
    };
    for (const char* json : malformed) {
        try {
            parseVersionFile(json);
            ADD_FAILURE() << "accepted: " << json;
        } catch (const PulsaException& e) {
            EXPECT_EQ(e.error().kind, Error::Kind::Format) << json;
        }
    }
}

TEST(UpdateRules, VersionFileAddressAndInstallerCommand)
{
    EXPECT_EQ(versionFileUrl(QUrl("https://u.example/releases/")).toString(),
              "https://u.example/releases/version_info.json");
    EXPECT_EQ(versionFileUrl(QUrl("https://u.example")).toString(), "https://u.example/version_info.json");

    const QString path = QStringLiteral("C:/Users/vet/Downloads/central_pulsa_v1.3.0 beta.exe");
    const InstallerCommand windows = installerCommand(OsKind::windows, path);
    EXPECT_EQ(windows.program, path);
    EXPECT_TRUE(windows.arguments.isEmpty());
    const InstallerCommand other = installerCommand(OsKind::other, QStringLiteral("/home/vet/Downloads/a b.deb"));
    EXPECT_EQ(other.program, "xdg-open");
    EXPECT_EQ(other.arguments, QStringList{"/home/vet/Downloads/a b.deb"});
}

TEST(UpdateRules, DesktopInstallerOpensThePackageWithoutAShell)
{
    QStringList launched;
    bool starts = true;
    DesktopInstaller installer([&](const QString& program, const QStringList& arguments) {
        launched = QStringList{program} + arguments;
        return starts;
    });
    auto ok = installer.install("/home/vet/Downloads/central_pulsa_v1.3.0; rm -rf ~.deb");
    EXPECT_TRUE(ok.isReady() && !ok.hasError());
    EXPECT_EQ(launched, (QStringList{"xdg-open", "/home/vet/Downloads/central_pulsa_v1.3.0; rm -rf ~.deb"}));
    starts = false;
    auto failed = installer.install("/x.deb");
    EXPECT_TRUE(failed.hasError());
}

TEST(UpdateRules, AdministratorMayPointAtAnHttpsMirrorWithItsOwnCa)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("station.ini"));
    const UpdateSettings built = buildUpdateSettings();
    EXPECT_EQ(built.runningBuildNumber, 2);
    {
        QSettings empty(ini, QSettings::IniFormat);
        const UpdateSettings s = readUpdateSettings(empty);
        EXPECT_EQ(s.baseUrl, built.baseUrl);
        EXPECT_TRUE(s.extraCaCertificates.isEmpty());
    }
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(kUpdateBaseUrlKey, "https://mirror.clinic.example/pulsa/");
        settings.setValue(kUpdateCaCertificateFileKey, dir.filePath(QStringLiteral("missing.pem")));
        const UpdateSettings s = readUpdateSettings(settings);
        EXPECT_EQ(s.baseUrl.toString(), "https://mirror.clinic.example/pulsa/");
        EXPECT_TRUE(s.extraCaCertificates.isEmpty());
        EXPECT_EQ(s.runningBuildNumber, built.runningBuildNumber);
    }
    for (const char* insecure : {"http://mirror.clinic.example/pulsa", "file:///srv/pulsa", "mirror.clinic.example"}) {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(kUpdateBaseUrlKey, insecure);
        EXPECT_TRUE(readUpdateSettings(settings).baseUrl.isEmpty()) << insecure;
    }
}

}  // namespace
