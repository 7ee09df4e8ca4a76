// Whether there is a sound server and an output to play the alarm on, without playing anything:
// opening a stream to find out would wake a sleeping sound card (a click on some) every time.
//
// Linux: a PulseAudio client context of its own (libpulse, its own threaded main loop) follows the
// server's sink events and its connection; a lost server is retried every second. Qt 6.4's own
// list of outputs is not enough there: it keeps a dead server's outputs and sends no change signal
// when one goes. Elsewhere: Qt's list of outputs, on its change signal and once a second.

#include "alarm_tone_player.h"
#include "thread_mailbox.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTimer>

#ifdef PULSA_HAVE_LIBPULSE
#include <pulse/pulseaudio.h>
#endif

#include <optional>
#include <string>

namespace pulsa {

namespace {

class QtSoundOutputWatch : public SoundOutputWatch {
public:
    void start(Changed changed) override
    {
        m_changed = std::move(changed);
        QObject::connect(&m_devices, &QMediaDevices::audioOutputsChanged, &m_poll, [this] { check(); });
        QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
        m_poll.start(1000);
        check();
    }

private:
    void check()
    {
        const SoundStatus status =
            QMediaDevices::audioOutputs().isEmpty()
                ? SoundStatus::unavailable(SoundFault::noOutputDevice, "the system lists no audio output")
                : SoundStatus::available();
        if (status != m_last) {
            m_last = status;
            m_changed(status);
        }
    }

    Changed m_changed;
    QMediaDevices m_devices;
    QTimer m_poll;
    std::optional<SoundStatus> m_last;
};

#ifdef PULSA_HAVE_LIBPULSE

constexpr pa_usec_t kReconnectDelayUs = 1'000'000;

// Every pa_* call below runs on the main loop's thread (its callbacks) or under its lock.
class PulseSoundOutputWatch : public SoundOutputWatch {
public:
    PulseSoundOutputWatch() : m_mailbox(std::make_shared<ThreadMailbox>(&m_receiver)) {}
    ~PulseSoundOutputWatch() override
    {
        m_mailbox->close();
        if (!m_loop)
            return;
        pa_threaded_mainloop_stop(m_loop);
        dropContext();
        pa_threaded_mainloop_free(m_loop);
    }

    void start(Changed changed) override
    {
        m_changed = std::move(changed);
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            m_changed(SoundStatus::unavailable(SoundFault::serverUnreachable, "cannot start the sound client"));
            return;
        }
        pa_threaded_mainloop_lock(m_loop);
        connectContext();
        pa_threaded_mainloop_unlock(m_loop);
    }

private:
    void report(SoundStatus status)
    {
        if (status == m_last)
            return;
        m_last = status;
        m_mailbox->post([this, status] { m_changed(status); });
    }

    void connectContext()
    {
        dropContext();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "central-pulsa alarm sound watch");
        if (!m_context) {
            report(SoundStatus::unavailable(SoundFault::serverUnreachable, "cannot make a sound client context"));
            retryLater();
            return;
        }
        pa_context_set_state_callback(m_context, &PulseSoundOutputWatch::onState, this);
        // Never start a server of our own: the station reports a missing one.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            report(serverError());
            retryLater();
        }
    }

    void dropContext()
    {
        if (m_retry) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
            m_retry = nullptr;
        }
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    SoundStatus serverError() const
    {
        const int code = m_context ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
        return SoundStatus::unavailable(SoundFault::serverUnreachable, pa_strerror(code));
    }

    void retryLater()
    {
        if (m_retry)
            return;
        m_retry = pa_threaded_mainloop_get_api(m_loop)->time_new(
            pa_threaded_mainloop_get_api(m_loop), nullptr,
            [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
                auto* watch = static_cast<PulseSoundOutputWatch*>(self);
                api->time_free(e);
                watch->m_retry = nullptr;
                watch->connectContext();
            },
            this);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), kReconnectDelayUs);
        pa_threaded_mainloop_get_api(m_loop)->time_restart(m_retry, &when);
    }

    static void onState(pa_context* context, void* self)
    {
        auto* watch = static_cast<PulseSoundOutputWatch*>(self);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: {
                pa_context_set_subscribe_callback(context, &PulseSoundOutputWatch::onEvent, self);
                if (pa_operation* o = pa_context_subscribe(
                        context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                        nullptr, nullptr))
                    pa_operation_unref(o);
                watch->countSinks();
                break;
            }
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                watch->report(watch->serverError());
                watch->retryLater();
                break;
            default:
                break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* self)
    {
        static_cast<PulseSoundOutputWatch*>(self)->countSinks();
    }

    void countSinks()
    {
        m_sinks = 0;
        if (pa_operation* o = pa_context_get_sink_info_list(
                m_context,
                [](pa_context*, const pa_sink_info* info, int eol, void* self) {
                    auto* watch = static_cast<PulseSoundOutputWatch*>(self);
                    if (eol == 0 && info) {
                        ++watch->m_sinks;
                        return;
                    }
                    if (eol > 0)
                        watch->report(watch->m_sinks > 0 ? SoundStatus::available()
                                                         : SoundStatus::unavailable(SoundFault::noOutputDevice,
                                                                                    "the sound server has no output"));
                },
                this))
            pa_operation_unref(o);
    }

    QObject m_receiver;
    std::shared_ptr<ThreadMailbox> m_mailbox;
    Changed m_changed;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    int m_sinks = 0;
    std::optional<SoundStatus> m_last;  // on the main loop's thread
};

#endif

}  // namespace

std::unique_ptr<SoundOutputWatch> makePlatformSoundOutputWatch()
{
#ifdef PULSA_HAVE_LIBPULSE
    return std::make_unique<PulseSoundOutputWatch>();
#else
    return std::make_unique<QtSoundOutputWatch>();
#endif
}

}  // namespace pulsa
