// The update flow end to end: the update prompt around a screen, the real checker and downloader
// against a local HTTPS server whose test CA only this test trusts, and an installer that records
// what it would have started. One row per way a published update can be good or bad.
#include "app/updater.h"
#include "app/notification_bar.h"
#include "app/update_dialog.h"

#include "update/file_downloader.h"
#include "update/s3_update_checker.h"
#include "update/update_manager.h"

#include "https_test_server.h"
#include "refused_port.h"
#include "release_signer.h"
#include "scoped_qt_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace pulsa;
using namespace pulsa::sign;
using pulsa::testing::HttpsTestServer;

namespace {

// Records what would have been started, and the file as it was when handed over.
class RecordingInstaller : public IInstaller {
public:
    Future<void> install(const std::string& path) override
    {
        paths.push_back(path);
        QFile file(QString::fromStdString(path));
        contents = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return makeReadyFuture();
    }
    std::vector<std::string> paths;
    QByteArray contents;
};

// The real checker; marks when the prompt has had the check's answer (the mark is posted after the
// prompt's own continuation).
class ObservedChecker : public IUpdateChecker {
public:
    explicit ObservedChecker(UpdateSettings settings) : m_real(std::move(settings)) {}
    Future<std::optional<VersionInfo>> getLatestVersion() override
    {
        auto result = m_real.getLatestVersion();
        result.onSettled([this] { Scheduler::instance().post([this] { answered = true; }); });
        return result;
    }
    Future<std::optional<std::string>> getInstallerUrl() override { return m_real.getInstallerUrl(); }
    bool answered = false;

private:
    S3UpdateChecker m_real;
};

class CountingDownloader : public IFileDownloader {
public:
    explicit CountingDownloader(UpdateSettings settings) : m_real(std::move(settings)) {}
    Future<bool> download(const std::string& url, const std::string& directory, const std::string& fileName) override
    {
        ++calls;
        return m_real.download(url, directory, fileName);
    }
    Stream<int>& downloadProgressStream() override { return m_real.downloadProgressStream(); }
    void dispose() override { m_real.dispose(); }
    int calls = 0;

private:
    FileDownloader m_real;
};

enum class Signed { byReleaseKey, byOtherKey, otherBytes, underOtherName, malformed, missing };
enum class Body { asSigned, truncated, padded };

struct Row {
    const char* name;
    // Published
    int buildNumber = 3;
    const char* versionName = "1.3.0";
    const char* versionJson = nullptr;  // replaces the generated version file
    Signed versionSignature = Signed::byReleaseKey;
    const char* installerPrefix = "";  // a way of serving it (see https_file_server.py)
    bool installerOverHttp = false;
    Body body = Body::asSigned;
    Signed installerSignature = Signed::byReleaseKey;
    bool unreachable = false;
    qint64 maxBytes = 1024 * 1024;
    bool olderFileInDownloads = false;
    bool answer = true;  // the user's
    // Expected
    bool asked = false;
    bool downloads = false;  // the downloader is asked for the installer
    bool installed = false;
    int progress = -1;  // the bar's value at the end; -1: it never shows
};

constexpr qint64 kInstallerSize = 300 * 1024;

class UpdaterFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = std::make_unique<QTemporaryDir>();
        s_server = std::make_unique<HttpsTestServer>(s_root->path());
        s_release = std::make_unique<Ed25519PrivateKey>(Ed25519PrivateKey::generate());
        s_other = std::make_unique<Ed25519PrivateKey>(Ed25519PrivateKey::generate());
    }
    static void TearDownTestSuite()
    {
        s_server.reset();
        s_root.reset();
    }
    void SetUp() override { ASSERT_TRUE(s_server->isRunning()) << s_server->error().toStdString(); }
    void TearDown() override { QCoreApplication::processEvents(); }

    static QByteArray installerBytes()
    {
        QByteArray bytes(kInstallerSize, Qt::Uninitialized);
        for (qint64 i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        return bytes;
    }

    // The signature of the file under the name the station gives it.
    static QByteArray signatureOf(Signed how, const QByteArray& bytes, const QString& name)
    {
        switch (how) {
            case Signed::byReleaseKey:
                return signatureFileFor(*s_release, bytes, name);
            case Signed::byOtherKey:
                return signatureFileFor(*s_other, bytes, name);
            case Signed::otherBytes:
                return signatureFileFor(*s_release, bytes + "x", name);
            case Signed::underOtherName:  // an older release's file
                return signatureFileFor(*s_release, bytes, name.contains("version") ? "version.json" : "v1.2.0.deb");
            case Signed::malformed:
                return "not a signature\n";
            case Signed::missing:
                break;
        }
        return {};
    }

    static void publish(const QString& path, const QByteArray& bytes, Signed how, const QByteArray& signedBytes,
                        const QString& signedName)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (how == Signed::missing)
            return;
        QFile signature(path + ".sig");
        ASSERT_TRUE(signature.open(QIODevice::WriteOnly));
        signature.write(signatureOf(how, signedBytes, signedName));
    }

    struct Outcome {
        bool asked = false;
        int downloads = 0;
        std::vector<std::string> installed;
        QByteArray installedBytes;
        bool barShown = false;
        int barValue = 0;
        QString notice;  // the notification shown over the station at the end, if any
        QStringList leftInDownloads;
    };

    Outcome run(const Row& row, const QString& folderName)
    {
        Outcome out;
        const QString folder = s_root->filePath(folderName);
        EXPECT_TRUE(QDir().mkpath(folder));
        const QByteArray installer = installerBytes();
        QByteArray served = installer;
        if (row.body == Body::truncated)
            served.chop(1000);
        else if (row.body == Body::padded)
            served.append(QByteArray(16, '\0'));
        publish(folder + "/installer.bin", served, row.installerSignature, installer,
                QString("central_pulsa_v%1.deb").arg(QString::fromUtf8(row.versionName)));

        const std::string installerPath = row.installerPrefix + folderName.toStdString() + "/installer.bin";
        const std::string installerUrl =
            row.installerOverHttp ? "http://127.0.0.1:" + std::to_string(s_server->httpPort()) + "/" + installerPath
                                  : s_server->url(installerPath);
        const QByteArray versionFile =
            row.versionJson ? QByteArray(row.versionJson)
                            : QJsonDocument(QJsonObject{{"versionName", QString::fromUtf8(row.versionName)},
                                                        {"buildNumber", row.buildNumber},
                                                        {"url", QString::fromStdString(installerUrl)}})
                                  .toJson();
        publish(folder + "/version_info.json", versionFile, row.versionSignature, versionFile, "version_info.json");

        UpdateSettings settings;
        settings.runningBuildNumber = 2;
        const pulsa::testing::RefusedPort refused;
        settings.baseUrl = QUrl(row.unreachable ? QString("https://127.0.0.1:%1/").arg(refused.port()) + folderName
                                                : QString::fromStdString(s_server->url(folderName.toStdString())));
        settings.maxInstallerBytes = row.maxBytes;
        settings.publicKey = s_release->publicKey();
        settings.extraCaCertificates = QSslCertificate::fromPath(s_server->caCertificatePath());
        EXPECT_EQ(settings.extraCaCertificates.size(), 1);

        QTemporaryDir downloads;
        const QString olderFile = downloads.filePath("central_pulsa_v" + QString::fromUtf8(row.versionName) + ".deb");
        if (row.olderFileInDownloads) {
            QFile older(olderFile);
            EXPECT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("an older installer");
        }
        ObservedChecker checker(settings);
        CountingDownloader downloader(settings);
        RecordingInstaller recorder;
        {
            auto manager = std::make_unique<UpdateManager>(
                checker, downloader, recorder,
                UpdateManager::Options{2, OsKind::other, [&] { return downloads.path().toStdString(); }});
            Updater updater(new QWidget, std::move(manager), [&](QWidget*, const VersionInfo& info) {
                out.asked = true;
                EXPECT_EQ(info.versionName, row.versionName);
                return makeReadyFuture(row.answer);
            });
            updater.resize(800, 600);
            updater.show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return checker.answered; }, 10000)) << "no answer to the check";
            if (out.asked && row.answer) {
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return updater.startedUpdate().isValid() && updater.startedUpdate().isReady(); }, 15000))
                    << "the update did not end";
            }
            QCoreApplication::processEvents();  // progress values still on their way
            out.barShown = updater.progressBar()->isVisible();
            out.barValue = updater.progressBar()->value();
            if (auto* bar = NotificationBar::current(&updater))
                out.notice = bar->text();
        }
        out.downloads = downloader.calls;
        out.installed = recorder.paths;
        out.installedBytes = recorder.contents;
        out.leftInDownloads = QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden);
        if (row.installed) {
            EXPECT_EQ(recorder.paths, std::vector<std::string>{downloads.path().toStdString() + "/central_pulsa_v" +
                                                               std::string(row.versionName) + ".deb"});
            EXPECT_EQ(recorder.contents, installer) << "not the signed installer";
        }
        return out;
    }

    static std::unique_ptr<QTemporaryDir> s_root;
    static std::unique_ptr<HttpsTestServer> s_server;
    static std::unique_ptr<Ed25519PrivateKey> s_release;
    static std::unique_ptr<Ed25519PrivateKey> s_other;
    ScopedQtScheduler m_scheduler;
};

std::unique_ptr<QTemporaryDir> UpdaterFlowTest::s_root;
std::unique_ptr<HttpsTestServer> UpdaterFlowTest::s_server;
std::unique_ptr<Ed25519PrivateKey> UpdaterFlowTest::s_release;
std::unique_ptr<Ed25519PrivateKey> UpdaterFlowTest::s_other;

TEST_F(UpdaterFlowTest, OnlyASignedNewerInstallerOverHttpsIsHandedOver)
{
    const Row rows[] = {
        {.name = "valid update", .asked = true, .downloads = true, .installed = true, .progress = 100},
        {.name = "version name with blanks and dots",
         .versionName = "1.3.0 beta",
         .asked = true,
         .downloads = true,
         .installed = true,
         .progress = 100},
        {.name = "older installer of the same name replaced",
         .olderFileInDownloads = true,
         .asked = true,
         .downloads = true,
         .installed = true,
         .progress = 100},
        {.name = "redirect to https followed",
         .installerPrefix = "redirect-https/",
         .asked = true,
         .downloads = true,
         .installed = true,
         .progress = 100},
        {.name = "unknown length: no progress",
         .installerPrefix = "no-length/",
         .asked = true,
         .downloads = true,
         .installed = true},
        {.name = "equal build number", .buildNumber = 2},
        {.name = "lower build number", .buildNumber = 1},
        {.name = "declined", .answer = false, .asked = true},
        {.name = "unsigned version file", .versionSignature = Signed::missing},
        {.name = "version file with a bad signature", .versionSignature = Signed::otherBytes},
        {.name = "version file signed by another key", .versionSignature = Signed::byOtherKey},
        {.name = "version file with a malformed signature", .versionSignature = Signed::malformed},
        {.name = "version file signed under another name", .versionSignature = Signed::underOtherName},
        {.name = "malformed JSON", .versionJson = R"({"versionName": "1.3.0", "buildNumber": 3, )"},
        {.name = "version file without url", .versionJson = R"({"versionName": "1.3.0", "buildNumber": 3})"},
        {.name = "server unreachable", .unreachable = true},
        {.name = "unsigned installer", .installerSignature = Signed::missing, .asked = true, .downloads = true},
        {.name = "installer with a bad signature",
         .installerSignature = Signed::otherBytes,
         .asked = true,
         .downloads = true},
        {.name = "installer signed by another key",
         .installerSignature = Signed::byOtherKey,
         .asked = true,
         .downloads = true},
        {.name = "an older release's signed installer",
         .installerSignature = Signed::underOtherName,
         .asked = true,
         .downloads = true},
        {.name = "truncated installer", .body = Body::truncated, .asked = true, .downloads = true},
        {.name = "padded installer", .body = Body::padded, .asked = true, .downloads = true},
        {.name = "connection closed mid-body", .installerPrefix = "cut/", .asked = true, .downloads = true},
        {.name = "redirect to http", .installerPrefix = "redirect-http/", .asked = true, .downloads = true},
        {.name = "installer address over http", .installerOverHttp = true, .asked = true, .downloads = true},
        {.name = "body over the limit", .maxBytes = kInstallerSize - 1, .asked = true, .downloads = true},
        {.name = "body over the limit, length not announced",
         .installerPrefix = "no-length/",
         .maxBytes = kInstallerSize - 1,
         .asked = true,
         .downloads = true},
        // A version the update would refuse is not put to the user at all.
        {.name = "version name with ../", .versionName = "../1.3.0"},
        {.name = "version name with \\", .versionName = "..\\1.3.0"},
        {.name = "version name leaving the folder", .versionName = "/../../evil"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome out = run(row, QString("row%1").arg(index++));
        EXPECT_EQ(out.asked, row.asked);
        EXPECT_EQ(out.downloads > 0, row.downloads);
        EXPECT_EQ(!out.installed.empty(), row.installed) << "nothing may be launched unless it is valid";
        // An accepted update that stops on the way takes the bar away and says so: a bar left full
        // would read as an installed update.
        const bool failedAfterYes = row.asked && row.answer && !row.installed;
        EXPECT_EQ(out.barShown, !failedAfterYes && row.progress >= 0);
        if (row.progress >= 0) {
            EXPECT_EQ(out.barValue, row.progress);
        }
        EXPECT_EQ(out.notice,
                  failedAfterYes ? QString("The update was not installed. The station keeps running.") : QString());
        const QStringList expectedFiles =
            row.installed || row.olderFileInDownloads
                ? QStringList{"central_pulsa_v" + QString::fromUtf8(row.versionName) + ".deb"}
                : QStringList{};
        EXPECT_EQ(out.leftInDownloads, expectedFiles) << out.leftInDownloads.join(", ").toStdString();
    }
}

// Services that answer at once, for the prompt itself.
class FixedChecker : public IUpdateChecker {
public:
    Future<std::optional<VersionInfo>> getLatestVersion() override
    {
        return makeReadyFuture(std::optional<VersionInfo>(VersionInfo{3, "1.3.0 beta"}));
    }
    Future<std::optional<std::string>> getInstallerUrl() override
    {
        return makeReadyFuture(std::optional<std::string>("https://u.example/i.deb"));
    }
};

class ScriptedDownloader : public IFileDownloader {
public:
    Future<bool> download(const std::string&, const std::string&, const std::string&) override
    {
        ++calls;
        m_progress.add(40);
        return makeReadyFuture(true);
    }
    Stream<int>& downloadProgressStream() override { return m_progress; }
    void dispose() override
    {
        disposed = true;
        m_progress.close();
    }
    int calls = 0;
    bool disposed = false;

private:
    Stream<int> m_progress;
};

TEST(UpdatePrompt, AsksWithTheDialogAndFollowsTheDownload)
{
    ScopedQtScheduler scheduler;
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "update" : "no, thanks");
        FixedChecker checker;
        ScriptedDownloader downloader;
        RecordingInstaller installer;
        {
            Updater updater(new QWidget,
                            std::make_unique<UpdateManager>(
                                checker, downloader, installer,
                                UpdateManager::Options{2, OsKind::other, [] { return std::string("/downloads"); }}),
                            &UpdateDialog::ask);
            updater.setLocale(QLocale(QLocale::English));
            updater.resize(800, 600);
            updater.show();
            UpdateDialog* dialog = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                dialog = updater.findChild<UpdateDialog*>();
                return dialog && dialog->isVisible();
            }));
            EXPECT_TRUE(dialog->isModal());
            EXPECT_EQ(dialog->title(), "Update Central Pulsa");
            EXPECT_EQ(dialog->message()->text(),
                      "A new version 1.3.0 beta is available. Do you want to update it now?");
            EXPECT_EQ(dialog->message()->textFormat(), Qt::PlainText);
            EXPECT_EQ(dialog->noThanksButton()->text(), "No, Thanks");
            EXPECT_EQ(dialog->updateButton()->text(), "Update");
            EXPECT_LT(dialog->noThanksButton()->x(), dialog->updateButton()->x());
            EXPECT_FALSE(updater.progressBar()->isVisible());

            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            QCoreApplication::processEvents();
            ASSERT_TRUE(dialog->isVisible()) << "only the buttons close the prompt";

            QTest::mouseClick(accept ? dialog->updateButton() : dialog->noThanksButton(), Qt::LeftButton);
            if (accept) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !installer.paths.empty(); }));
                EXPECT_EQ(installer.paths, std::vector<std::string>{"/downloads/central_pulsa_v1.3.0 beta.deb"});
                ASSERT_TRUE(QTest::qWaitFor([&] { return updater.progressBar()->isVisible(); }));
                EXPECT_EQ(updater.progressBar()->value(), 40);
                EXPECT_EQ(updater.progressBar()->geometry(), QRect(0, 0, 800, Updater::kProgressHeight));
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return updater.findChild<UpdateDialog*>() == nullptr; }));
                EXPECT_FALSE(updater.startedUpdate().isValid());
                EXPECT_EQ(downloader.calls, 0);
                EXPECT_FALSE(updater.progressBar()->isVisible());
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return updater.findChild<UpdateDialog*>() == nullptr; }));
        }
        EXPECT_TRUE(downloader.disposed) << "the prompt disposes its manager";
    }

    QWidget korean;
    korean.setLocale(QLocale(QLocale::Korean, QLocale::SouthKorea));
    UpdateDialog dialog(VersionInfo{3, "1.3.0"}, &korean);
    EXPECT_EQ(dialog.title(), "Central Pulsa 업데이트");
    EXPECT_EQ(dialog.noThanksButton()->text(), "아니요");
}

}  // namespace
