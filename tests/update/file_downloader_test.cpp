// The installer downloader against a local HTTPS server with a test CA: what is left behind when a
// download is stopped or cannot be written, and a download held to a rate limit.
#include "update/file_downloader.h"

#include "https_test_server.h"
#include "release_signer.h"
#include "scoped_qt_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pulsa;
using namespace pulsa::sign;

namespace {

class FileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        publish("installer.bin", 1536 * 1024);
        m_server = std::make_unique<pulsa::testing::HttpsTestServer>(m_published.path());
        ASSERT_TRUE(m_server->isRunning()) << m_server->error().toStdString();
        m_settings.maxInstallerBytes = 16 * 1024 * 1024;
        m_settings.publicKey = m_key.publicKey();
        m_settings.extraCaCertificates = QSslCertificate::fromPath(m_server->caCertificatePath());
    }
    void TearDown() override
    {
        m_server.reset();
        QCoreApplication::processEvents();
    }

    void publish(const QString& name, qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        QFile file(m_published.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QFile signature(file.fileName() + ".sig");
        ASSERT_TRUE(signature.open(QIODevice::WriteOnly));
        signature.write(signatureFileFor(m_key, bytes, "i.deb"));
    }

    Future<bool> settled(Future<bool> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isReady(); }, 20000)) << "did not settle";
        return future;
    }
    QStringList downloaded() const { return QDir(m_downloads.path()).entryList(QDir::Files | QDir::Hidden); }

    ScopedQtScheduler m_scheduler;
    QTemporaryDir m_published;
    QTemporaryDir m_downloads;
    Ed25519PrivateKey m_key = Ed25519PrivateKey::generate();
    std::unique_ptr<pulsa::testing::HttpsTestServer> m_server;
    UpdateSettings m_settings;
};

TEST_F(FileDownloaderTest, DisposingOrDroppingTheDownloaderStopsTheDownloadAndLeavesNoFile)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "disposed");
        auto downloader = std::make_unique<FileDownloader>(m_settings);
        std::vector<int> progress;
        Subscription subscription =
            downloader->downloadProgressStream().listen([&](const int& p) { progress.push_back(p); });
        auto done =
            downloader->download(m_server->url("slow/installer.bin"), m_downloads.path().toStdString(), "i.deb");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 20000)) << "no progress";
        if (destroy) {
            subscription.cancel();
            downloader.reset();
        } else {
            downloader->dispose();
        }
        EXPECT_TRUE(downloaded().isEmpty()) << downloaded().join(", ").toStdString();
        ASSERT_TRUE(settled(done).hasValue());
        EXPECT_FALSE(done.value());
        EXPECT_LT(progress.back(), 100);
        if (!destroy) {
            auto again =
                downloader->download(m_server->url("installer.bin"), m_downloads.path().toStdString(), "i.deb");
            EXPECT_FALSE(settled(again).value()) << "a disposed downloader downloads nothing";
        }
    }
}

TEST_F(FileDownloaderTest, FolderThatCannotBeWrittenAnswersFalse)
{
    FileDownloader downloader(m_settings);
    for (const std::string& folder : {m_downloads.filePath("missing").toStdString(), std::string("/proc")}) {
        auto done = settled(downloader.download(m_server->url("installer.bin"), folder, "i.deb"));
        ASSERT_TRUE(done.hasValue());
        EXPECT_FALSE(done.value()) << folder;
    }
    EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(FileDownloaderTest, RateLimitedDownloadCompletes)
{
    m_settings.maxDownloadBytesPerSecond = 2 * 1024 * 1024;
    FileDownloader downloader(m_settings);
    std::vector<int> progress;
    Subscription subscription =
        downloader.downloadProgressStream().listen([&](const int& p) { progress.push_back(p); });
    auto done = settled(downloader.download(m_server->url("installer.bin"), m_downloads.path().toStdString(), "i.deb"));
    ASSERT_TRUE(done.hasValue());
    EXPECT_TRUE(done.value());
    EXPECT_EQ(downloaded(), QStringList{"i.deb"});
    EXPECT_EQ(QFileInfo(m_downloads.filePath("i.deb")).size(), 1536 * 1024);
    QCoreApplication::processEvents();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
}

}  // namespace
