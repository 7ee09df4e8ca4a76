// The station's start-up as the program runs it: the locale it resolves brings Qt's own texts in
// that language, and an administrator's system-wide settings file presets the station.
#include "app/station_runtime.h"
#include "app/qsettings_preferences.h"
#include "app/qt_translations.h"

#include "core/preferences.h"
#include "core/service_registry.h"
#include "update/update_settings.h"

#include "scoped_env.h"
#include "silent_ringer.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace pulsa;
using pulsa::test_support::ScopedEnv;

namespace {

// Texts Qt draws itself: standard dialog buttons and a text field's context menu (without shortcuts).
std::string qtOwnTexts()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    QStringList texts = {box.button(QDialogButtonBox::Cancel)->text(), box.button(QDialogButtonBox::Save)->text()};
    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// Qt fixes the user's settings folder once per process; a test points it at a folder of its own and
// back.
class ScopedUserSettingsFolder {
public:
    explicit ScopedUserSettingsFolder(const QString& folder)
    {
        const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("o"), QStringLiteral("a"));
        // "<folder>/o/a.conf"
        m_previous = QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    }
    ~ScopedUserSettingsFolder() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_previous); }
    ScopedUserSettingsFolder(const ScopedUserSettingsFolder&) = delete;
    ScopedUserSettingsFolder& operator=(const ScopedUserSettingsFolder&) = delete;

private:
    QString m_previous;
};

class StationRuntimeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ServiceRegistry::instance().reset();
        QLocale::setDefault(m_locale);
    }

    // The platform's preferences store, a ringer that plays nothing.
    static StationServices silentServices()
    {
        StationServices services;
        services.alarmRinger = [] { return std::make_shared<pulsa::testing::SilentRinger>(); };
        return services;
    }

    const QLocale m_locale;
};

}  // namespace

TEST_F(StationRuntimeTest, QtsOwnTextsFollowTheResolvedLocale)
{
    const std::string english = "Cancel | Save | &Undo | &Redo | Cu&t | &Copy | &Paste | Delete | Select All";
    const std::string korean =
        "취소 | 저장 | 실행 취소(&U) | 다시 실행(&R) | 잘라내기(&T) | 복사(&C) | 붙여넣기(&P) | 삭제 | 모두 선택";
    const struct {
        const char* system;
        std::string expected;
    } cases[] = {{"ko_KR.UTF-8", korean}, {"ko", english}, {"en_US.UTF-8", english}, {"de_DE.UTF-8", english}};
    for (const auto& c : cases) {
        {
            ScopedEnv locale("LC_ALL", c.system);
            StationRuntime runtime(silentServices());
            EXPECT_EQ(qtOwnTexts(), c.expected) << c.system;
            ServiceRegistry::instance().reset();
        }
        // The translation goes with the runtime.
        EXPECT_EQ(qtOwnTexts(), english) << c.system;
    }
}

TEST_F(StationRuntimeTest, WindowsShowTheProductsNameWhileSettingsKeepTheirs)
{
    StationRuntime runtime(silentServices());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Central Pulsa"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("CentralPulsa"));
}

TEST(QtTranslations, WithoutQtsTranslationsInstalledQtsTextsStayInEnglish)
{
    QTemporaryDir empty;
    EXPECT_EQ(installQtTranslations(QLocale(QStringLiteral("ko_KR")), empty.path()), nullptr);
    EXPECT_EQ(qtOwnTexts(), "Cancel | Save | &Undo | &Redo | Cu&t | &Copy | &Paste | Delete | Select All");
}

TEST_F(StationRuntimeTest, SystemWideSettingsFilePresetsWhatTheUserHasNotSet)
{
    QTemporaryDir dir;
    const QString systemFile = dir.filePath(QStringLiteral("xdg/Pulsa/CentralPulsa.conf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(systemFile).absolutePath()));
    {
        QFile file(systemFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[General]\nrow=3\ncolumn=4\nsnoozeMinutes=5\n\n"
            "[update]\nbaseUrl=https://pulsa-mirror.clinic.example/updates\n");
    }
    // The system-wide folders as a desktop session lists them: ours is one of several.
    ScopedEnv systemFolders("XDG_CONFIG_DIRS", (dir.filePath(QStringLiteral("xdg-desktop")) + QLatin1Char(':') +
                                                dir.filePath(QStringLiteral("xdg")))
                                                   .toStdString());
    ScopedUserSettingsFolder userFolder(dir.filePath(QStringLiteral("home")));
    StationRuntime runtime(silentServices());

    Preferences& preferences = ServiceRegistry::instance().get<Preferences>();
    EXPECT_FALSE(preferences.open().hasError());
    EXPECT_EQ(preferences.getInt("row"), 3);
    EXPECT_EQ(preferences.getInt("column"), 4);
    EXPECT_EQ(preferences.getInt("snoozeMinutes"), 5);
    EXPECT_EQ(readUpdateSettings(QSettings()).baseUrl,
              QUrl(QStringLiteral("https://pulsa-mirror.clinic.example/updates")));

    // What the station writes goes to the user's file and wins over the preset, which stays as it was.
    preferences.setInt("row", 2);
    const QSettingsPreferences reread;
    EXPECT_EQ(reread.getInt("row"), 2);
    EXPECT_EQ(reread.getInt("column"), 4);
    EXPECT_EQ(QSettings(systemFile, QSettings::IniFormat).value(QStringLiteral("row")).toInt(), 3);
    QSettings().sync();
    EXPECT_EQ(QSettings(dir.filePath(QStringLiteral("home/Pulsa/CentralPulsa.conf")), QSettings::IniFormat)
                  .value(QStringLiteral("row"))
                  .toInt(),
              2);
}

TEST_F(StationRuntimeTest, RememberedServersArePresetSystemWideUntilTheUsersOwnListWins)
{
    using List = std::optional<std::vector<std::string>>;
    const struct {
        const char* preset;  // the system-wide file's [General] line, none when empty
        List expected;
    } cases[] = {
        {"servers=10.0.0.5:50051, 10.0.0.6:50051\n", List({"10.0.0.5:50051", "10.0.0.6:50051"})},
        {"servers=10.0.0.7:50051\n", List({"10.0.0.7:50051"})},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString systemFile = dir.filePath(QStringLiteral("xdg/Pulsa/CentralPulsa.conf"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(systemFile).absolutePath()));
        {
            QFile file(systemFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[General]\n") + c.preset);
        }
        ScopedEnv systemFolders("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("xdg")).toStdString());
        ScopedUserSettingsFolder userFolder(dir.filePath(QStringLiteral("home")));
        StationRuntime runtime(silentServices());
        Preferences& preferences = ServiceRegistry::instance().get<Preferences>();
        ASSERT_FALSE(preferences.open().hasError());
        EXPECT_EQ(preferences.getStringList("servers"), c.expected) << c.preset;

        // The user's list wins once written, one server or none: forgetting every preset server
        // must not bring the preset back at the next start.
        for (const List& written : {List({"10.0.0.6:50051"}), List(std::vector<std::string>())}) {
            preferences.setStringList("servers", *written);
            QSettings().sync();
            EXPECT_EQ(QSettingsPreferences().getStringList("servers"), written) << c.preset;
        }
        ServiceRegistry::instance().reset();
    }
}
