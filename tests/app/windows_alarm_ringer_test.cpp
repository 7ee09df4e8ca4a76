#include "app/windows_alarm_ringer.h"
#include "manual_scheduler.h"
#include "refused_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace pulsa;
using namespace std::chrono_literals;

namespace {

// Takes the tones it is given and reports only when told.
class FakePlayer : public AlarmTonePlayer {
public:
    void play(const AlarmTone& tone, Report report) override
    {
        tones.push_back(tone);
        m_report = std::move(report);
    }
    void report(const SoundStatus& status) { m_report(status); }
    std::vector<AlarmTone> tones;

private:
    Report m_report;
};

class FakeWatch : public SoundOutputWatch {
public:
    void start(Changed changed) override { this->changed = std::move(changed); }
    Changed changed;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isSilent(const AlarmTone& tone)
{
    return tone.pcm.count('\0') == tone.pcm.size();
}

const SoundStatus kRefused = SoundStatus::unavailable(SoundFault::serverUnreachable, "Connection refused");
const SoundStatus kStalled = SoundStatus::unavailable(SoundFault::playFailed, "stalled");

class RingerTest : public ::testing::Test {
protected:
    std::unique_ptr<WindowsAlarmRinger> makeRinger(QString folder = {}, QString asset = {})
    {
        auto player = std::make_unique<FakePlayer>();
        auto watch = std::make_unique<FakeWatch>();
        this->player = player.get();
        this->watch = watch.get();
        return std::make_unique<WindowsAlarmRinger>(WindowsAlarmRinger::Parts{
            std::move(player), std::move(watch), folder.isEmpty() ? dir.path() : folder, std::move(asset)});
    }
    std::optional<SoundStatus> status(WindowsAlarmRinger& ringer) const { return ringer.soundStatusStream().value(); }

    ScopedManualScheduler sched;
    QTemporaryDir dir;
    FakePlayer* player = nullptr;
    FakeWatch* watch = nullptr;
};

TEST_F(RingerTest, FirstPlayCopiesTheToneLaterPlaysReuseTheFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/alarm_sound.wav";
    auto ringer = makeRinger();

    EXPECT_TRUE(ringer->playAlarmSound().hasValue());
    const QByteArray tone = readAll(":/assets/alarm_sound.wav");
    ASSERT_FALSE(tone.isEmpty()) << "the tone is embedded";
    EXPECT_EQ(readAll(path), tone);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"alarm_sound.wav"})
        << "no temporary file left behind";
    ASSERT_EQ(player->tones.size(), 1u);
    EXPECT_EQ(player->tones[0].pcm, tone.mid(44)) << "the whole tone goes to the player";

    // An existing file is never copied over; the tone read from it is kept.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kept");
    }
    EXPECT_TRUE(ringer->playAlarmSound().hasValue());
    EXPECT_EQ(readAll(path), QByteArray("kept"));
    ASSERT_EQ(player->tones.size(), 2u);
    EXPECT_EQ(player->tones[1].pcm, player->tones[0].pcm);
}

TEST_F(RingerTest, ToneThatCannotBeProvidedFailsQuietlyAndIsReported)
{
    struct Case {
        const char* name;
        QString folder;
        QString asset;
    };
    const Case cases[] = {
        {"no such folder", dir.path() + "/missing/deeper", {}},
        {"no asset", {}, dir.path() + "/no_such_tone.wav"},
        {"not a wave file", {}, ":/assets/central-pulsa.svg"},
    };
    for (const auto& c : cases) {
        QFile::remove(dir.path() + "/alarm_sound.wav");
        auto ringer = makeRinger(c.folder, c.asset);
        Future<void> result;
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(result = ringer->playAlarmSound()) << c.name;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.hasError()) << c.name;
        EXPECT_EQ(result.error().kind, Error::Kind::FileSystem) << c.name;
        EXPECT_TRUE(player->tones.empty()) << c.name;
        ASSERT_TRUE(status(*ringer)) << c.name;
        EXPECT_EQ(status(*ringer)->fault, SoundFault::playFailed) << c.name;
        EXPECT_NE(log.find("alarm sound unavailable: the sound failed to play"), std::string::npos) << log;
    }
}

// What the station says about its sound: the output watch first, then whether the latest play or
// silent check went out, each change on stderr.
TEST_F(RingerTest, StatusFollowsTheOutputAndEveryPlay)
{
    auto ringer = makeRinger();
    EXPECT_FALSE(status(*ringer)) << "nothing known before the watch reports";

    ::testing::internal::CaptureStderr();
    watch->changed(kRefused);
    EXPECT_EQ(status(*ringer), kRefused);
    EXPECT_TRUE(player->tones.empty()) << "no check without a server";

    watch->changed(SoundStatus::available());
    ASSERT_EQ(player->tones.size(), 1u) << "a server came: a silent check goes out";
    EXPECT_TRUE(isSilent(player->tones[0]));
    EXPECT_EQ(status(*ringer), kRefused) << "not available before the check went out";
    player->report(SoundStatus::available());
    EXPECT_EQ(status(*ringer), SoundStatus::available());

    ringer->startRingAlarm(1);
    ASSERT_EQ(player->tones.size(), 2u);
    EXPECT_FALSE(isSilent(player->tones[1]));
    player->report(kStalled);
    EXPECT_EQ(status(*ringer), kStalled) << "a play that did not go out";
    player->report(kStalled);

    sched.advance(10s);
    ASSERT_EQ(player->tones.size(), 3u) << "the repeat tries again";
    player->report(SoundStatus::available());
    EXPECT_EQ(status(*ringer), SoundStatus::available());

    watch->changed(SoundStatus::unavailable(SoundFault::noOutputDevice));
    EXPECT_EQ(status(*ringer)->fault, SoundFault::noOutputDevice) << "an output that goes away is told at once";
    watch->changed(SoundStatus::available());
    EXPECT_EQ(player->tones.size(), 3u) << "no check while the alarm tone is still going out";
    EXPECT_EQ(status(*ringer), SoundStatus::available());

    const std::string log = ::testing::internal::GetCapturedStderr();
    const char* lines[] = {"alarm sound unavailable: sound server unreachable (Connection refused)\n",
                           "alarm sound available\n", "alarm sound unavailable: the sound failed to play (stalled)\n",
                           "alarm sound unavailable: no audio output device\n"};
    for (const char* line : lines)
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "in:\n" << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << "one line per change:\n" << log;
}

TEST_F(RingerTest, PlayWithoutWordInTwoSecondsCountsAsFailed)
{
    auto ringer = makeRinger();
    watch->changed(SoundStatus::available());
    player->report(SoundStatus::available());
    ringer->startRingAlarm(1);
    sched.advance(WindowsAlarmRinger::kPlayAnswerLimit - 1ms);
    EXPECT_EQ(status(*ringer), SoundStatus::available());
    sched.advance(1ms);
    ASSERT_TRUE(status(*ringer));
    EXPECT_EQ(status(*ringer)->fault, SoundFault::playFailed);
    player->report(SoundStatus::available());
    EXPECT_EQ(status(*ringer), SoundStatus::available()) << "a late word still counts";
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

// ---- against real sound servers (the real player and watch, in a process of their own) ----

struct BenchRun {
    QString out;
    QString err;
    QString lastLine;
    int exitCode = -1;
};

BenchRun runBench(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PULSA_ALARM_SOUND_BENCH), args);
    BenchRun run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    run.lastLine = run.out.trimmed().split('\n').last();
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

int figure(const QString& line, const QString& name)
{
    for (const QString& pair : line.split(' '))
        if (pair.startsWith(name + '='))
            return pair.mid(name.size() + 1).toInt();
    return -1;
}

TEST(AlarmSoundLive, NoSoundServerIsKnownWithinTwoSeconds)
{
    QTemporaryDir dir;
    pulsa::testing::RefusedPort refused;
    for (const QString& server :
         {"unix:" + dir.path() + "/no-server", "tcp:127.0.0.1:" + QString::number(refused.port())}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", server);
        env.insert("XDG_RUNTIME_DIR", dir.path());
        const BenchRun run = runBench({"status", "3"}, env, 30000);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(figure(run.lastLine, "available"), 0) << server.toStdString() << ": " << run.out.toStdString();
        const int ms = figure(run.lastLine, "first_status_ms");
        EXPECT_GE(ms, 0) << server.toStdString();
        EXPECT_LE(ms, 2000) << server.toStdString();
        EXPECT_TRUE(run.out.contains("alarm sound unavailable: sound server unreachable")) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("alarm sound unavailable: sound server unreachable")) << "logged";
    }
}

// Ten plays 1.5 s apart, each replacing the one before (the tone lasts 3.5 s), on a private
// PulseAudio daemon whose null sink is recorded: every play must start a tone in the recording
// within a second. A QSoundEffect reused this way went silent after a few plays without a word.
TEST(AlarmSoundLive, EveryPlayIsHeardOnARecordedSink)
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty() || QStandardPaths::findExecutable("parec").isEmpty())
        GTEST_SKIP() << "pulseaudio and parec are not installed (scripts/install-deps installs them)";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PULSE_SERVER");
    const BenchRun run = runBench({"plays", "10", "1500"}, env, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(figure(run.lastLine, "plays"), 10) << run.out.toStdString();
    EXPECT_EQ(figure(run.lastLine, "heard"), 10) << run.out.toStdString() << run.err.toStdString();
    EXPECT_LT(figure(run.lastLine, "max_onset_ms"), 1000) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("status ") && run.out.contains("alarm sound available")) << run.out.toStdString();
}

}  // namespace
