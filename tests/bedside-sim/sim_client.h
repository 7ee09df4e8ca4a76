#pragma once
// A plain generated-stub client of the simulator for tests: every call has a deadline so a fault in the
// server fails the test instead of hanging it.

#include "bedside_simulator.h"
#include "pulsa.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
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

// True when the text is a date-time form clients accept.
inline bool isClientDate(const std::string& text)
{
    static const std::regex grammar(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
    return std::regex_match(text, grammar);
}

}  // namespace pulsa::sim::testing
