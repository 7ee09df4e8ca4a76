#include "windows_alarm_ringer.h"

#include "alarm_sound_resource.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <exception>

#ifdef _WIN32
#include <windows.h>

// After windows.h, whose types it uses.
#include <mmsystem.h>
#ifdef _MSC_VER
#pragma comment(lib, "winmm.lib")
#endif
#include <string>
#endif

namespace pulsa {

WindowsAlarmRinger::WindowsAlarmRinger() : WindowsAlarmRinger(Parts{}) {}

WindowsAlarmRinger::WindowsAlarmRinger(Parts parts)
    : m_temporaryDirectory(std::move(parts.temporaryDirectory)),
      m_assetPath(parts.assetPath.isEmpty() ? QString::fromLatin1(alarmSoundResourcePath())
                                            : std::move(parts.assetPath)),
      m_player(parts.player ? std::move(parts.player) : makePlatformAlarmTonePlayer()),
      m_watch(parts.watch ? std::move(parts.watch) : makePlatformSoundOutputWatch())
{
    m_watch->start([this](const SoundStatus& status) { onOutputChanged(status); });
}

WindowsAlarmRinger::~WindowsAlarmRinger() = default;

QString WindowsAlarmRinger::soundFilePathIn(const QString& directory)
{
    return directory + QLatin1Char('/') + QLatin1String(kSoundFileName);
}

QString WindowsAlarmRinger::temporaryDirectory() const
{
    if (!m_temporaryDirectory.isEmpty())
        return m_temporaryDirectory;
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

Future<void> WindowsAlarmRinger::playAlarmSound()
{
    std::optional<Error> failure;
    try {
        const QString directory = temporaryDirectory();
        const QString path = soundFilePathIn(directory);
        if (directory.isEmpty())
            failure = Error::fileSystem("no temporary folder");
        else if (!QFileInfo::exists(path))
            failure = copyAssetTo(path);
#ifdef _WIN32
        if (!failure) {
            // SND_FILENAME | SND_ASYNC: returns at once and replaces the sound this process
            // started earlier.
            const std::wstring widePath = path.toStdWString();
            if (PlaySoundW(widePath.c_str(), nullptr, SND_FILENAME | SND_ASYNC))
                m_playStatus = SoundStatus::available();
            else
                m_playStatus = SoundStatus::unavailable(SoundFault::playFailed, "PlaySound refused the tone");
            publish();
            return makeReadyFuture();
        }
#else
        if (!failure)
            failure = loadTone(path);
        if (!failure) {
            startTone(*m_tone);
            return makeReadyFuture();
        }
#endif
    } catch (const std::exception& e) {
        failure = Error::other(e.what());
    } catch (...) {
        failure = Error::other("alarm sound failed");
    }
    m_playStatus = SoundStatus::unavailable(SoundFault::playFailed, failure->toString());
    publish();
    return makeFailedFuture<void>(*failure);
}

std::optional<Error> WindowsAlarmRinger::copyAssetTo(const QString& path) const
{
    QFile asset(m_assetPath);
    if (!asset.open(QIODevice::ReadOnly))
        return Error::fileSystem(
            QStringLiteral("cannot read %1: %2").arg(m_assetPath, asset.errorString()).toStdString());
    const QByteArray bytes = asset.readAll();

    // QSaveFile writes a temporary file beside the target and renames it on commit.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return Error::fileSystem(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()).toStdString());
    if (out.write(bytes) != bytes.size()) {
        const QString message = out.errorString();
        out.cancelWriting();
        out.commit();
        return Error::fileSystem(QStringLiteral("cannot write %1: %2").arg(path, message).toStdString());
    }
    if (!out.commit())
        return Error::fileSystem(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()).toStdString());
    return std::nullopt;
}

std::optional<Error> WindowsAlarmRinger::loadTone(const QString& path)
{
    if (m_tone)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::fileSystem(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QString why;
    m_tone = readWaveTone(file.readAll(), &why);
    if (!m_tone)
        return Error::fileSystem(QStringLiteral("%1 is not a playable tone: %2").arg(path, why).toStdString());
    return std::nullopt;
}

void WindowsAlarmRinger::startTone(const AlarmTone& tone)
{
    m_toneEndsAt = Scheduler::instance().monotonicNow() + tone.duration();
    m_answerTimer.cancel();
    m_player->play(tone, [this](const SoundStatus& status) { onPlayReport(status); });
    // Without a word from the player in time the sound system is held up somewhere.
    m_answerTimer.start(kPlayAnswerLimit, [this] {
        onPlayReport(SoundStatus::unavailable(
            SoundFault::playFailed, "no word from the sound system within " +
                                        std::to_string(std::chrono::duration_cast<Seconds>(kPlayAnswerLimit).count()) +
                                        " s"));
    });
}

void WindowsAlarmRinger::onOutputChanged(const SoundStatus& status)
{
    const bool cameBack = status.isAvailable() && !(m_outputStatus && m_outputStatus->isAvailable());
    m_outputStatus = status;
    publish();
#ifndef _WIN32
    // At start and whenever an output comes back, a short silence checks the whole way out, unless
    // the alarm tone is going out right now (it would be cut short; its own play tells).
    if (cameBack && Scheduler::instance().monotonicNow() >= m_toneEndsAt) {
        m_playStatus.reset();  // available again only once the check goes out
        startTone(silentTone(kCheckLength, m_tone ? m_tone->format : QAudioFormat()));
        m_toneEndsAt = Micros{0};
    }
#else
    (void)cameBack;
#endif
}

void WindowsAlarmRinger::onPlayReport(const SoundStatus& status)
{
    // A word that the play failed keeps the watchdog off; one that it went out ends it.
    m_answerTimer.cancel();
    m_playStatus = status;
    publish();
}

void WindowsAlarmRinger::publish()
{
    if (m_outputStatus && !m_outputStatus->isAvailable())
        reportSoundStatus(*m_outputStatus);
    else if (m_playStatus)
        reportSoundStatus(*m_playStatus);
#ifdef _WIN32
    // No silent check there: an output is as far as it can be known before a play.
    else if (m_outputStatus)
        reportSoundStatus(*m_outputStatus);
#endif
}

}  // namespace pulsa
