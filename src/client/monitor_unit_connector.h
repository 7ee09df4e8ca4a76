#pragma once
// The three per-patient server streams that feed one ClientMonitorUnit: ECG parameters (HR/RR), ECG
// samples (the waveform) and ECG-recording state. Each opening waits for the previous opening of the
// same stream, replaces its subscription, and a failed stream is reopened by its own rule: at once the
// first time, after growing delays while it keeps failing without delivering anything.

#include "client_monitor_unit.h"
#include "pulsa_channel.h"
#include "reopen_backoff.h"

#include "core/future.h"
#include "core/stream.h"

#include <memory>
#include <optional>

namespace pulsa {

class MonitorUnitConnector {
public:
    MonitorUnitConnector(std::shared_ptr<ClientMonitorUnit> unit, std::shared_ptr<PulsaChannel> channel,
                         const ConnectionSettings& settings = {});
    // Cancels the streams without reporting a status.
    ~MonitorUnitConnector();
    MonitorUnitConnector(const MonitorUnitConnector&) = delete;
    MonitorUnitConnector& operator=(const MonitorUnitConnector&) = delete;

    const std::shared_ptr<ClientMonitorUnit>& unit() const { return m_unit; }

    // (Re)open one stream; each completes once the new subscription is in place.
    // Parameters: every message goes to onGetEcgSampleData; a failure sets the unit's status to
    // error and reopens. Samples: every message goes to updateEcg; a failure reopens. Recording
    // state: canRecordEcg true and isEcgRecording per message; UNIMPLEMENTED sets canRecordEcg false
    // for good, any other failure reopens. A stream that ends normally stays closed.
    Future<void> connectEcgParameter();
    Future<void> connectEcgSample();
    Future<void> connectEcgRecordingState();

    // Reports disconnected (byUser) or notFound to the unit, then cancels the three streams and any
    // reopening still waiting.
    void disconnect(bool byUser);
    void disconnectEcgSample();

    bool isEcgParameterOpen() const { return m_parameterSubscription.isActive(); }
    bool isEcgSampleOpen() const { return m_sampleSubscription.isActive(); }
    bool isEcgRecordingStateOpen() const { return m_recordingStateSubscription.isActive(); }

private:
    // A failed stream's next opening, at once or after the stream's back-off delay.
    struct Reopening {
        explicit Reopening(const ConnectionSettings& settings) : backoff(settings) {}
        ReopenBackoff backoff;
        Timer timer;
    };
    void reopen(Reopening& reopening, Future<void> (MonitorUnitConnector::*connect)());

    std::shared_ptr<CallBridge> openParameterCall();
    std::shared_ptr<CallBridge> openSampleCall();
    std::shared_ptr<CallBridge> openRecordingStateCall();
    // A failed stream is not reopened once the channel is gone: that would only fail again at once.
    bool canReopen() const { return !m_channel->isTerminated(); }

    std::shared_ptr<ClientMonitorUnit> m_unit;
    std::shared_ptr<PulsaChannel> m_channel;
    Subscription m_parameterSubscription;
    std::optional<Completer> m_parameterCompleter;
    Reopening m_parameterReopening;
    Subscription m_sampleSubscription;
    std::optional<Completer> m_sampleCompleter;
    Reopening m_sampleReopening;
    Subscription m_recordingStateSubscription;
    std::optional<Completer> m_recordingStateCompleter;
    Reopening m_recordingStateReopening;
    // Openings still waiting for an earlier one are dropped when the connector goes.
    Lifetime m_lifetime;
};

}  // namespace pulsa
