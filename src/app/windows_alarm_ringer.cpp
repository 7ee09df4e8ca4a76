#include "windows_alarm_ringer.h"

#include "alarm_sound_resource.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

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

WindowsAlarmRinger::WindowsAlarmRinger() : WindowsAlarmRinger(QString(), QString()) {}

WindowsAlarmRinger::WindowsAlarmRinger(QString temporaryDirectory, QString assetPath)
    : m_temporaryDirectory(std::move(temporaryDirectory)),
      m_assetPath(assetPath.isEmpty() ? QString::fromLatin1(alarmSoundResourcePath()) : std::move(assetPath))
{}

WindowsAlarmRinger::~WindowsAlarmRinger()
{
    // The effect belongs to the application object when there is one; otherwise it is ours.
    if (m_effect && !m_effect->parent())
        delete m_effect.data();
}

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
    try {
        const QString directory = temporaryDirectory();
        if (directory.isEmpty())
            return makeFailedFuture<void>(Error::fileSystem("no temporary folder"));
        const QString path = soundFilePathIn(directory);
        if (!QFileInfo::exists(path)) {
            if (auto error = copyAssetTo(path))
                return makeFailedFuture<void>(*error);
        }
        playFile(path);
        return makeReadyFuture();
    } catch (const std::exception& e) {
        return makeFailedFuture<void>(Error::other(e.what()));
    } catch (...) {
        return makeFailedFuture<void>(Error::other("alarm sound failed"));
    }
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

void WindowsAlarmRinger::playFile(const QString& path)
{
#ifdef _WIN32
    // Asynchronous: returns at once and replaces the sound this process started earlier.
    // The result is ignored; the next repeat tries again.
    const std::wstring widePath = path.toStdWString();
    PlaySoundW(widePath.c_str(), nullptr, SND_FILENAME | SND_ASYNC);
#else
    if (!m_effect)
        m_effect = new QSoundEffect(QCoreApplication::instance());
    const QUrl source = QUrl::fromLocalFile(path);
    m_effect->stop();
    if (m_effect->source() != source)
        m_effect->setSource(source);
    m_effect->play();
#endif
}

}  // namespace pulsa
