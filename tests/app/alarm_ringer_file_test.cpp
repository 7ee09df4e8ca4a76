#include "app/windows_alarm_ringer.h"
#include "manual_scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace pulsa;

namespace {

// Records what would be played instead of playing it: the path and the file's bytes at that moment.
class RecordingFileRinger : public WindowsAlarmRinger {
public:
    using WindowsAlarmRinger::WindowsAlarmRinger;
    std::vector<QString> played;
    std::vector<QByteArray> playedBytes;

protected:
    void playFile(const QString& path) override
    {
        played.push_back(path);
        QFile f(path);
        playedBytes.push_back(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AlarmSoundFile, FirstPlayCopiesTheToneLaterPlaysReuseTheFile)
{
    ScopedManualScheduler sched;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/alarm_sound.wav";
    RecordingFileRinger ringer(dir.path());

    auto first = ringer.playAlarmSound();
    EXPECT_TRUE(first.hasValue());
    const QByteArray tone = readAll(":/assets/alarm_sound.wav");
    ASSERT_FALSE(tone.isEmpty()) << "the tone is embedded";
    ASSERT_EQ(ringer.played, std::vector<QString>{path});
    EXPECT_EQ(ringer.playedBytes[0], tone) << "played only once completely written";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"alarm_sound.wav"})
        << "no temporary file left behind";

    // An existing file is played as it is, never copied over.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kept");
    }
    EXPECT_TRUE(ringer.playAlarmSound().hasValue());
    EXPECT_EQ(ringer.played.size(), 2u);
    EXPECT_EQ(readAll(path), QByteArray("kept"));
}

TEST(AlarmSoundFile, UnwritableFolderOrMissingAssetFailsQuietly)
{
    ScopedManualScheduler sched;
    QTemporaryDir dir;
    RecordingFileRinger noFolder(dir.path() + "/missing/deeper");
    Future<void> result;
    EXPECT_NO_THROW(result = noFolder.playAlarmSound());
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(result.error().kind, Error::Kind::FileSystem);
    EXPECT_TRUE(noFolder.played.empty());

    RecordingFileRinger noAsset(dir.path(), dir.path() + "/no_such_tone.wav");
    EXPECT_TRUE(noAsset.playAlarmSound().hasError());
    EXPECT_FALSE(QFile::exists(dir.path() + "/alarm_sound.wav"));
}

TEST(AlarmSoundFile, EmbeddedToneIsPcmWave)
{
    const QByteArray wav = readAll(":/assets/alarm_sound.wav");
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    const auto* d = reinterpret_cast<const uchar*>(wav.constData());
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 20), 1) << "PCM";
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 22), 1) << "mono";
    const auto rate = qFromLittleEndian<quint32>(d + 24);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    const auto dataBytes = qFromLittleEndian<quint32>(d + 40);
    EXPECT_EQ(static_cast<qsizetype>(dataBytes) + 44, wav.size());
    const double seconds = dataBytes / 2.0 / rate;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 10.0) << "shorter than the repeat period";
}

TEST(AlarmSoundFile, RealPlayerWithoutSoundDeviceWritesTheFileAndDoesNotFail)
{
    ScopedManualScheduler sched;
    QTemporaryDir dir;
    WindowsAlarmRinger ringer(dir.path());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ringer.playAlarmSound().hasValue()) << "a player that cannot play is not a failure";
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(readAll(dir.path() + "/alarm_sound.wav"), readAll(":/assets/alarm_sound.wav"));
}

}  // namespace
