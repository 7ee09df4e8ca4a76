// The tone through the PulseAudio server's own client library (libpulse's simple API) on a sound
// thread of its own, one playback stream per play, watched until the server has played it.
//
// Why not Qt Multimedia here: on PulseAudio, Qt 6.4's sinks write whole periods only while the
// server asks for at least one, so a stream whose buffer ends short of the server's start mark is
// never started — it stays open, uncorked and starved, and Qt reports nothing. A reused sound
// effect fell into that after a few plays and the alarm went silent. Here the tone is written in
// small blocking pieces into a short server buffer and drained at its end (a drain starts a stream
// whatever its fill), so nothing waits for a mark; the server's own latency says how much of the
// tone has really been played. The short buffer keeps a replaced tone from sounding on.
//
// A new play replaces the tone going out (its rest is dropped) and starts from the beginning.
// PipeWire's PulseAudio service speaks the same protocol, so the same code serves a PipeWire desktop.

#include "alarm_tone_player.h"

#ifdef PULSA_HAVE_LIBPULSE

#include "thread_mailbox.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace pulsa {

namespace {

using namespace std::chrono_literals;

// The server's buffer for the tone, and the pieces it is written in.
constexpr auto kBufferLength = 200ms;
constexpr auto kPieceLength = 40ms;
// How long the owner waits for a sound thread held up inside the sound library when it goes.
constexpr auto kStopWait = 1s;

std::optional<pa_sample_spec> sampleSpecOf(const QAudioFormat& format)
{
    pa_sample_spec spec{};
    switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            spec.format = PA_SAMPLE_U8;
            break;
        case QAudioFormat::Int16:
            spec.format = PA_SAMPLE_S16LE;
            break;
        case QAudioFormat::Int32:
            spec.format = PA_SAMPLE_S32LE;
            break;
        case QAudioFormat::Float:
            spec.format = PA_SAMPLE_FLOAT32LE;
            break;
        default:
            return std::nullopt;
    }
    spec.rate = std::uint32_t(format.sampleRate());
    spec.channels = std::uint8_t(format.channelCount());
    if (!pa_sample_spec_valid(&spec))
        return std::nullopt;
    return spec;
}

SoundStatus failureOf(int error, const std::string& step)
{
    const std::string detail = step + ": " + pa_strerror(error);
    switch (error) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_TIMEOUT:
        case PA_ERR_ACCESS:
            return SoundStatus::unavailable(SoundFault::serverUnreachable, detail);
        case PA_ERR_NOENTITY:
            return SoundStatus::unavailable(SoundFault::noOutputDevice, detail);
        default:
            return SoundStatus::unavailable(SoundFault::playFailed, detail);
    }
}

// The sound thread's side; shared with the player, so a thread held up in the sound library at exit
// can be left behind without touching a player that is gone.
struct PulsePlayerState {
    struct Request {
        int id = 0;
        AlarmTone tone;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending;
    bool stopping = false;
    bool done = false;
    std::shared_ptr<ThreadMailbox> mailbox;
    std::function<void(int, SoundStatus)> deliver;  // runs on the owner's thread, through the mailbox

    void run()
    {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || pending; });
                if (stopping)
                    break;
                request = std::move(*pending);
                pending.reset();
            }
            playOne(request);
        }
        std::lock_guard lock(mutex);
        done = true;
        wake.notify_all();
    }

    void report(int id, SoundStatus status)
    {
        if (!status.isAvailable())
            std::cerr << "alarm sound: " << status.describe() << '\n';
        mailbox->post([deliver = deliver, id, status = std::move(status)] { deliver(id, status); });
    }

    // A newer play replaces the tone going out: it starts again from its beginning.
    bool replaced()
    {
        std::lock_guard lock(mutex);
        return stopping || pending.has_value();
    }

    void playOne(const Request& request)
    {
        const AlarmTone& tone = request.tone;
        const std::optional<pa_sample_spec> spec = sampleSpecOf(tone.format);
        if (!spec) {
            report(request.id, SoundStatus::unavailable(SoundFault::playFailed, "the tone's sample format"));
            return;
        }
        const auto bytesFor = [&](std::chrono::microseconds length) {
            return std::max<std::size_t>(pa_frame_size(&*spec), pa_usec_to_bytes(pa_usec_t(length.count()), &*spec));
        };
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(bytesFor(kBufferLength));
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Central Pulsa", PA_STREAM_PLAYBACK, nullptr, "alarm tone", &*spec,
                                          nullptr, &attr, &error);
        if (!stream) {
            report(request.id, failureOf(error, "cannot open a stream"));
            return;
        }
        const std::size_t total = std::size_t(tone.pcm.size());
        const std::size_t piece = bytesFor(kPieceLength);
        const auto mark = std::min<std::chrono::microseconds>(
            kToneSoundingMark, std::chrono::duration_cast<std::chrono::microseconds>(tone.duration()) * 4 / 5);
        std::size_t written = 0;
        bool sounding = false;
        bool failed = false;
        while (written < total && !replaced()) {
            const std::size_t n = std::min(piece, total - written);
            if (pa_simple_write(stream, tone.pcm.constData() + written, n, &error) < 0) {
                report(request.id, failureOf(error, "the tone could not be written"));
                failed = true;
                break;
            }
            written += n;
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            if (latency == pa_usec_t(-1)) {
                report(request.id, failureOf(error, "the stream was lost"));
                failed = true;
                break;
            }
            const auto writtenLength = std::chrono::microseconds(pa_bytes_to_usec(written, &*spec));
            const auto played = writtenLength - std::chrono::microseconds(latency);
            if (!sounding && played >= mark) {
                sounding = true;
                report(request.id, SoundStatus::available());
            }
        }
        if (!failed && replaced()) {
            pa_simple_flush(stream, &error);
        } else if (!failed) {
            // The rest of the buffer plays out; a drain starts even a stream that never filled.
            if (pa_simple_drain(stream, &error) < 0)
                report(request.id, failureOf(error, "the tone could not be played out"));
            else if (!sounding)
                report(request.id, SoundStatus::available());
        }
        pa_simple_free(stream);
    }
};

class PulseAlarmTonePlayer : public AlarmTonePlayer {
public:
    PulseAlarmTonePlayer() : m_state(std::make_shared<PulsePlayerState>())
    {
        m_state->mailbox = std::make_shared<ThreadMailbox>(&m_receiver);
        m_state->deliver = [this](int id, const SoundStatus& status) {
            if (id == m_lastId && m_report)
                m_report(status);
        };
        m_thread = std::thread([state = m_state] { state->run(); });
    }

    ~PulseAlarmTonePlayer() override
    {
        m_state->mailbox->close();
        std::unique_lock lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
        // A thread held up inside the sound library (a hung server) is left behind rather than
        // holding up the station's exit; it owns its share of the state.
        if (m_state->wake.wait_for(lock, kStopWait, [this] { return m_state->done; })) {
            lock.unlock();
            m_thread.join();
        } else {
            lock.unlock();
            std::cerr << "alarm sound: the sound thread does not stop; left running\n";
            m_thread.detach();
        }
    }

    void play(const AlarmTone& tone, Report report) override
    {
        m_report = std::move(report);
        const int id = ++m_lastId;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->pending = PulsePlayerState::Request{id, tone};
        }
        m_state->wake.notify_all();
    }

private:
    QObject m_receiver;  // on the owner's thread: reports arrive through it
    std::shared_ptr<PulsePlayerState> m_state;
    std::thread m_thread;
    // Owner's thread.
    Report m_report;
    int m_lastId = 0;
};

}  // namespace

std::unique_ptr<AlarmTonePlayer> makePulseAlarmTonePlayer()
{
    return std::make_unique<PulseAlarmTonePlayer>();
}

}  // namespace pulsa

#endif  // PULSA_HAVE_LIBPULSE
