#pragma once
// Server-streaming call of the simulator: a callback write reactor with its own queue, so producers on
// any thread push messages without waiting for the client. One write is in flight at a time; gRPC is
// never called with a lock held, so callbacks that gRPC runs inline cannot deadlock.

#include "sim_types.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/server_callback.h>

#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pulsa::sim {

class SimStream {
public:
    SimStream(SimMethod method, std::string patientId) : m_method(method), m_patientId(std::move(patientId)) {}
    virtual ~SimStream() = default;

    // Calls that send what happens from now on, as opposed to a list of what is stored.
    static bool isLive(SimMethod method)
    {
        return method == SimMethod::GetEcgParameterStream || method == SimMethod::GetEcgSampleStream ||
               method == SimMethod::GetPatientEventStream || method == SimMethod::GetEcgRecordingStateStream;
    }

    SimMethod method() const { return m_method; }
    const std::string& patientId() const { return m_patientId; }

    // Ends the call with `status`; with `drain` the queued messages go out first.
    virtual void finish(const grpc::Status& status, bool drain) = 0;
    // Ends the call with `status` once `afterMessages` more messages were pushed (0: now, drained).
    virtual void armFault(const grpc::Status& status, int afterMessages) = 0;
    virtual bool isDone() const = 0;
    // Whether the call was ended or is ending (refused, failed, finished, cancelled), although gRPC
    // may not be done with it yet.
    virtual bool isEnding() const = 0;

private:
    SimMethod m_method;
    std::string m_patientId;
};

template <typename Msg>
class SimStreamReactor final : public grpc::ServerWriteReactor<Msg>, public SimStream {
public:
    // On a live call a slow client loses its oldest messages rather than growing the queue without end. A
    // list (patients, vital signs, recordings, a recording's samples) is queued whole: it is finite, and
    // a dropped message would be a record missing from the answer.
    static constexpr size_t kMaxLiveQueue = 2048;

    static std::shared_ptr<SimStreamReactor> create(SimMethod method, std::string patientId)
    {
        std::shared_ptr<SimStreamReactor> r(new SimStreamReactor(method, std::move(patientId)));
        r->m_self = r;  // released in OnDone, gRPC's last call on the reactor
        r->m_maxQueue = isLive(method) ? kMaxLiveQueue : std::numeric_limits<size_t>::max();
        return r;
    }

    void push(const Msg& msg)
    {
        bool write = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_finishing)
                return;
            if (m_writing) {
                if (m_queue.size() >= m_maxQueue)
                    m_queue.pop_front();
                m_queue.push_back(msg);
            } else {
                m_current = msg;
                m_writing = true;
                write = true;
            }
            if (m_faultLeft && --*m_faultLeft <= 0) {
                m_finishing = true;
                m_status = m_faultStatus;
            }
        }
        if (write)
            this->StartWrite(&m_current);
    }

    void finish(const grpc::Status& status, bool drain) override
    {
        bool now = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_finishing && !(m_writing && !drain))
                return;
            if (!m_finishing) {
                m_finishing = true;
                m_status = status;
            }
            if (!drain)
                m_queue.clear();
            if (!m_writing && !m_finishCalled) {
                m_finishCalled = true;
                now = true;
            }
        }
        if (now)
            this->Finish(m_status);
    }

    void armFault(const grpc::Status& status, int afterMessages) override
    {
        if (afterMessages <= 0) {
            finish(status, true);
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_faultLeft = afterMessages;
        m_faultStatus = status;
    }

    bool isDone() const override
    {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

    bool isEnding() const override
    {
        std::lock_guard lock(m_mutex);
        return m_finishing || m_done;
    }

    void OnWriteDone(bool ok) override
    {
        enum { None, Write, Finish } next = None;
        {
            std::lock_guard lock(m_mutex);
            if (!ok) {
                // The call is broken or cancelled: nothing more can be written.
                m_queue.clear();
                m_writing = false;
                if (!m_finishing) {
                    m_finishing = true;
                    m_status = grpc::Status(grpc::StatusCode::CANCELLED, "write failed");
                }
            } else if (!m_queue.empty()) {
                m_current = std::move(m_queue.front());
                m_queue.pop_front();
                next = Write;
            } else {
                m_writing = false;
            }
            if (next == None && m_finishing && !m_finishCalled) {
                m_finishCalled = true;
                next = Finish;
            }
        }
        if (next == Write)
            this->StartWrite(&m_current);
        else if (next == Finish)
            this->Finish(m_status);
    }

    void OnCancel() override { finish(grpc::Status::CANCELLED, false); }

    void OnDone() override
    {
        std::shared_ptr<SimStreamReactor> self;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            self = std::move(m_self);
        }
        // `self` may be the last owner: the reactor is destroyed on return.
    }

private:
    SimStreamReactor(SimMethod method, std::string patientId) : SimStream(method, std::move(patientId)) {}

    mutable std::mutex m_mutex;
    std::shared_ptr<SimStreamReactor> m_self;
    std::deque<Msg> m_queue;
    size_t m_maxQueue = kMaxLiveQueue;
    Msg m_current;
    bool m_writing = false;
    bool m_finishing = false;
    bool m_finishCalled = false;
    bool m_done = false;
    grpc::Status m_status;
    std::optional<int> m_faultLeft;
    grpc::Status m_faultStatus;
};

}  // namespace pulsa::sim
