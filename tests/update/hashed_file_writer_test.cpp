// The installer file writer: the file takes its name only on commit; whatever fails or is aborted
// leaves nothing behind; a slow disk holds the download back instead of filling memory.
#include "update/hashed_file_writer.h"

#include "core/qt_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

using namespace pulsa;

namespace {

class HashedFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = Scheduler::hasInstance() ? &Scheduler::instance() : nullptr;
        Scheduler::setInstance(&m_scheduler);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { Scheduler::setInstance(m_previous); }

    template <class T>
    Future<T> settled(Future<T> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isReady(); }, 10000)) << "did not settle";
        return future;
    }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QString target() const { return m_dir.filePath(QStringLiteral("central_pulsa_v1.3.0.deb")); }

    QtScheduler m_scheduler;
    Scheduler* m_previous = nullptr;
    QTemporaryDir m_dir;
};

TEST_F(HashedFileWriterTest, CommittedFileReplacesTheOldOneWithTheHashedBytes)
{
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older installer");
    old.close();

    HashedFileWriter writer(target());
    Sha512 expected;
    for (int i = 0; i < 20; ++i) {
        const QByteArray chunk(100 * 1024 + i, static_cast<char>('a' + i));
        expected.add(chunk);
        writer.write(chunk);
    }
    auto digest = settled(writer.finish());
    ASSERT_TRUE(digest.hasValue());
    EXPECT_EQ(digest.value(), expected.finish());
    EXPECT_EQ(files(), QStringList{"central_pulsa_v1.3.0.deb"}) << "the old file stays until commit";
    EXPECT_FALSE(settled(writer.commit()).hasError());
    EXPECT_EQ(files(), QStringList{"central_pulsa_v1.3.0.deb"});
    EXPECT_EQ(QFileInfo(target()).size(), 20 * 100 * 1024 + 190);
}

TEST_F(HashedFileWriterTest, AbortedOrDroppedWriterLeavesNoFile)
{
    {
        HashedFileWriter writer(target());
        writer.write(QByteArray(1024 * 1024, 'x'));
        writer.abort();
        EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
        EXPECT_TRUE(settled(writer.commit()).hasError());
        EXPECT_TRUE(files().isEmpty());
    }
    {
        HashedFileWriter writer(target());
        writer.write(QByteArray(1024 * 1024, 'x'));
        auto digest = settled(writer.finish());
        EXPECT_TRUE(digest.hasValue());
    }
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
}

TEST_F(HashedFileWriterTest, FolderThatCannotBeWrittenFailsWithTheSystemsMessage)
{
    HashedFileWriter writer(m_dir.filePath(QStringLiteral("no such folder/central_pulsa_v1.3.0.deb")));
    writer.write("bytes");
    auto digest = settled(writer.finish());
    ASSERT_TRUE(digest.hasError());
    EXPECT_EQ(digest.error().kind, Error::Kind::FileSystem);
    EXPECT_FALSE(digest.error().message.empty());
    EXPECT_TRUE(writer.hasFailed());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(HashedFileWriterTest, FullQueueCallsBackOnceItHasDrained)
{
    HashedFileWriter writer(target());
    EXPECT_FALSE(writer.waitForRoom(1024, [] {})) << "an empty queue has room";
    for (int i = 0; i < 64; ++i)
        writer.write(QByteArray(256 * 1024, 'x'));
    bool room = false;
    if (writer.waitForRoom(1024 * 1024, [&] { room = true; })) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return room; }, 10000));
    }
    EXPECT_LE(writer.queuedBytes(), 1024 * 1024 / 2 + 256 * 1024);
    writer.abort();
}

}  // namespace
