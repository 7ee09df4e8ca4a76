// The tone goes out through a new QAudioSink for every play, fed in push mode on a sound thread of
// its own, and each play is watched until the sound server has taken it.
//
// Why not QSoundEffect, or Qt's pull mode (QAudioSink::start(QIODevice*)): on PulseAudio, Qt 6.4
// pulls whole 20 ms periods only while the server asks for at least one, so a stream whose server
// buffer ends short of the prebuffer mark is never started: it stays open, uncorked and starved,
// and Qt reports nothing. A reused QSoundEffect fell into this after a few repeats and stayed
// silent. Here every write takes all the room the server offers, so the prebuffer mark is always
// reached.
//
// Also seen on PulseAudio: stopping a stream that still holds samples can leave the next new
// stream starved. A replaced play is therefore not stopped but left to run dry (its server buffer
// is a quarter of a second) and closed afterwards.
//
// A play counts as going out once the server has consumed kToneSoundingMark of it; a stream that takes
// nothing for kStallLimit is given up and the tone started again on a new stream, up to
// kAttempts times, before the play is reported as failed.

#include "alarm_tone_player.h"
#include "thread_mailbox.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <iostream>
#include <vector>

namespace pulsa {

namespace {

using namespace std::chrono_literals;

constexpr auto kPumpInterval = 10ms;
constexpr auto kStallLimit = 300ms;
constexpr auto kRetiredLife = 1500ms;
constexpr int kAttempts = 3;

struct SinkDeleter {
    void operator()(QAudioSink* sink) const
    {
        sink->stop();
        // Qt's PulseAudio sink processes events in its destructor: never delete it inside our own
        // event handling.
        sink->deleteLater();
    }
};
using SinkPtr = std::unique_ptr<QAudioSink, SinkDeleter>;

// Lives on the sound thread; every member is touched there only.
class ToneStreamer : public QObject {
public:
    explicit ToneStreamer(std::shared_ptr<ThreadMailbox> mailbox, std::function<void(int, SoundStatus)> report)
        : m_mailbox(std::move(mailbox)), m_report(std::move(report))
    {
        m_pump.setTimerType(Qt::PreciseTimer);
        m_pump.setInterval(kPumpInterval);
        connect(&m_pump, &QTimer::timeout, this, [this] { pump(); });
    }

    ~ToneStreamer() override
    {
        // The thread is ending: nothing is handled any more, so the sinks go at once.
        auto close = [](SinkPtr& sink) {
            if (QAudioSink* s = sink.release()) {
                s->stop();
                delete s;
            }
        };
        if (m_current)
            close(m_current->sink);
        for (Retired& r : m_retired)
            close(r.sink);
    }

    void play(int id, const AlarmTone& tone) { start(id, tone, 1); }

private:
    struct Stream {
        int id = 0;
        int attempt = 1;
        AlarmTone tone;
        SinkPtr sink;
        QIODevice* io = nullptr;
        qint64 written = 0;
        qint64 processedUs = 0;
        QElapsedTimer sinceProgress;
        bool sounding = false;
    };
    struct Retired {
        SinkPtr sink;
        QDeadlineTimer closeAt;
    };

    void report(int id, SoundStatus status)
    {
        m_mailbox->post([report = m_report, id, status = std::move(status)] { report(id, status); });
    }

    void retireCurrent()
    {
        if (m_current && m_current->sink)
            m_retired.push_back({std::move(m_current->sink), QDeadlineTimer(kRetiredLife)});
        m_current.reset();
    }

    void start(int id, const AlarmTone& tone, int attempt)
    {
        retireCurrent();
        if (QMediaDevices::audioOutputs().isEmpty()) {
            report(id, SoundStatus::unavailable(SoundFault::noOutputDevice, "the system lists no audio output"));
            return;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        auto stream = std::make_unique<Stream>();
        stream->id = id;
        stream->attempt = attempt;
        stream->tone = tone;
        stream->sink = SinkPtr(new QAudioSink(device, tone.format));
        stream->io = stream->sink->start();
        if (!stream->io) {
            const QAudio::Error error = stream->sink->error();
            if (error == QAudio::FatalError)
                report(id, SoundStatus::unavailable(SoundFault::serverUnreachable,
                                                    "Qt Multimedia has no connection to the sound server"));
            else
                report(id, SoundStatus::unavailable(SoundFault::playFailed,
                                                    "the audio output \"" + device.description().toStdString() +
                                                        "\" could not be opened (Qt audio error " +
                                                        std::to_string(int(error)) + ")"));
            return;
        }
        stream->sinceProgress.start();
        m_current = std::move(stream);
        pump();
        if (!m_pump.isActive())
            m_pump.start();
    }

    void pump()
    {
        std::erase_if(m_retired, [](const Retired& r) { return r.closeAt.hasExpired(); });
        if (m_current)
            feed(*m_current);
        if (!m_current && m_retired.empty())
            m_pump.stop();
    }

    void feed(Stream& s)
    {
        QAudioSink& sink = *s.sink;
        if (sink.state() == QAudio::StoppedState || sink.error() == QAudio::FatalError) {
            giveUp(s, SoundStatus::unavailable(SoundFault::serverUnreachable,
                                               "the connection to the sound server was lost"));
            return;
        }
        const QByteArray& pcm = s.tone.pcm;
        const qint64 room = std::min<qint64>(sink.bytesFree(), pcm.size() - s.written);
        if (room > 0) {
            const qint64 n = s.io->write(pcm.constData() + s.written, room);
            if (n > 0)
                s.written += n;
        }
        const qint64 processed = sink.processedUSecs();
        if (processed > s.processedUs) {
            s.processedUs = processed;
            s.sinceProgress.restart();
        }
        const qint64 durationUs = s.tone.duration().count();
        const qint64 mark = std::min<qint64>(std::chrono::microseconds(kToneSoundingMark).count(), durationUs * 4 / 5);
        if (!s.sounding && s.processedUs >= mark) {
            s.sounding = true;
            report(s.id, SoundStatus::available());
        }
        if (s.written == pcm.size() && s.processedUs >= durationUs - 50'000) {
            retireCurrent();  // played through; closed once surely drained
            return;
        }
        if (s.sinceProgress.hasExpired(std::chrono::milliseconds(kStallLimit).count())) {
            std::cerr << "alarm sound: the stream took nothing for " << kStallLimit.count() << " ms after "
                      << s.processedUs / 1000 << " ms of the tone (attempt " << s.attempt << " of " << kAttempts
                      << ")\n";
            giveUp(s,
                   SoundStatus::unavailable(SoundFault::playFailed, "the sound server took no samples for " +
                                                                        std::to_string(kStallLimit.count()) + " ms"));
        }
    }

    // Starts the tone again on a new stream, or reports the play as failed after the last attempt.
    void giveUp(Stream& s, SoundStatus why)
    {
        const int id = s.id;
        const int attempt = s.attempt;
        const AlarmTone tone = s.tone;
        if (attempt < kAttempts && why.fault != SoundFault::serverUnreachable) {
            start(id, tone, attempt + 1);
            return;
        }
        retireCurrent();
        report(id, std::move(why));
    }

    std::shared_ptr<ThreadMailbox> m_mailbox;
    std::function<void(int, SoundStatus)> m_report;
    QTimer m_pump{this};  // a child, so it moves to the sound thread with its streamer
    std::unique_ptr<Stream> m_current;
    std::vector<Retired> m_retired;
};

// Owns the sound thread and ends it with the application object, before Qt Multimedia's own
// globals go.
class SoundThread : public QObject {
public:
    SoundThread() : QObject(QCoreApplication::instance()), m_thread(new QThread)
    {
        m_thread->setObjectName(QStringLiteral("alarm sound"));
        m_thread->start();
    }
    ~SoundThread() override
    {
        m_thread->quit();
        // A thread held up inside the sound library is left behind rather than hanging the exit.
        if (m_thread->wait(QDeadlineTimer(3000)))
            delete m_thread;
        else
            std::cerr << "alarm sound: the sound thread does not stop; left running\n";
    }
    QThread* thread() const { return m_thread; }

private:
    QThread* m_thread;
};

class QtAlarmTonePlayer : public AlarmTonePlayer {
public:
    QtAlarmTonePlayer() : m_soundThread(new SoundThread), m_mailbox(std::make_shared<ThreadMailbox>(&m_receiver))
    {
        m_streamer = new ToneStreamer(m_mailbox, [this](int id, const SoundStatus& status) { deliver(id, status); });
        m_streamer->moveToThread(m_soundThread->thread());
        QObject::connect(m_soundThread->thread(), &QThread::finished, m_streamer, &QObject::deleteLater);
    }
    ~QtAlarmTonePlayer() override
    {
        m_mailbox->close();
        // Without an application object the thread is ours to end.
        if (m_soundThread && !m_soundThread->parent())
            delete m_soundThread.data();
    }

    void play(const AlarmTone& tone, Report report) override
    {
        const int id = ++m_lastId;
        m_report = std::move(report);
        if (!m_soundThread) {
            m_report(SoundStatus::unavailable(SoundFault::playFailed, "the application is shutting down"));
            return;
        }
        ToneStreamer* streamer = m_streamer;
        QMetaObject::invokeMethod(
            streamer, [streamer, id, tone] { streamer->play(id, tone); }, Qt::QueuedConnection);
    }

private:
    void deliver(int id, const SoundStatus& status)
    {
        if (id == m_lastId && m_report)
            m_report(status);
    }

    QObject m_receiver;  // on the owner's thread: reports arrive through it
    QPointer<SoundThread> m_soundThread;
    std::shared_ptr<ThreadMailbox> m_mailbox;
    ToneStreamer* m_streamer = nullptr;  // deleted on the sound thread when it ends
    int m_lastId = 0;
    Report m_report;
};

}  // namespace

std::unique_ptr<AlarmTonePlayer> makeQtAlarmTonePlayer()
{
    return std::make_unique<QtAlarmTonePlayer>();
}

std::unique_ptr<AlarmTonePlayer> makePlatformAlarmTonePlayer()
{
#ifdef PULSA_HAVE_LIBPULSE
    return makePulseAlarmTonePlayer();
#else
    return makeQtAlarmTonePlayer();
#endif
}

}  // namespace pulsa
