#pragma once
// A plain generated-stub client of the simulator for tests: every call has a deadline so a fault in the
// server fails the test instead of hanging it.

#include "bedside_simulator.h"
#include "pulsa.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pulsa::sim::testing {

inline std::unique_ptr<pulsagrpc::PulsaGrpcService::Stub> stubFor(const BedsideSimulator& sim)
{
    return pulsagrpc::PulsaGrpcService::NewStub(grpc::CreateChannel(sim.address(), grpc::InsecureChannelCredentials()));
}

inline void setDeadline(grpc::ClientContext& context, std::chrono::milliseconds timeout)
{
    context.set_deadline(std::chrono::system_clock::now() + timeout);
}

template <typename Msg>
struct ReadResult {
    std::vector<Msg> messages;
    grpc::Status status;
};

// Reads a server stream to its end (or the deadline).
template <typename Msg, typename Start>
ReadResult<Msg> readAll(Start start, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    grpc::ClientContext context;
    setDeadline(context, timeout);
    auto reader = start(context);
    ReadResult<Msg> result;
    Msg msg;
    while (reader->Read(&msg))
        result.messages.push_back(msg);
    result.status = reader->Finish();
    return result;
}

// Reads a server stream on a thread of its own, so the test can move the simulator's clock meanwhile.
template <typename Msg>
class BackgroundReader {
public:
    template <typename Start>
    explicit BackgroundReader(Start start, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        setDeadline(m_context, timeout);
        m_result = std::async(std::launch::async, [this, start] {
            auto reader = start(m_context);
            ReadResult<Msg> result;
            Msg msg;
            while (reader->Read(&msg)) {
                result.messages.push_back(msg);
                ++m_received;
            }
            result.status = reader->Finish();
            return result;
        });
    }
    ~BackgroundReader()
    {
        if (m_result.valid()) {
            m_context.TryCancel();
            m_result.wait();
        }
    }

    int received() const { return m_received; }
    // Everything read once the call ended (at the latest at its deadline).
    ReadResult<Msg> result() { return m_result.get(); }

private:
    grpc::ClientContext m_context;
    std::atomic<int> m_received{0};
    std::future<ReadResult<Msg>> m_result;
};

// Waits until `done` holds, at most `timeout`; returns whether it holds, for the test to assert, so that a
// wait that runs out fails the test.
template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// True when the text is a date-time form clients accept.
inline bool isClientDate(const std::string& text)
{
    static const std::regex grammar(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
    return std::regex_match(text, grammar);
}

}  // namespace pulsa::sim::testing
