#pragma once
// One command's connection to one bedside server: the patient list within a connect timeout, a
// patient looked up by identifier, and the patient's stored vital signs. Failures come back as
// errors whose message is fit for the command's one line on standard error.

#include "client/pulsa_client.h"
#include "client/server_address.h"

#include "core/future.h"
#include "core/models.h"

#include <memory>
#include <string>
#include <vector>

namespace pulsa::report {

class ServerSession {
public:
    static constexpr Micros kConnectTimeout = std::chrono::seconds(5);
    // A week of records arrives in well under a second on a ward network.
    static constexpr Micros kListTimeout = std::chrono::seconds(60);

    explicit ServerSession(ServerAddress address, Micros connectTimeout = kConnectTimeout);
    // Ends every call still running.
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The admitted patients; fails when the server cannot be reached within the connect timeout.
    Future<std::vector<Patient>> patients();
    // The admitted patient with that identifier; fails (not found) for any other.
    Future<Patient> patient(std::string patientId);
    // The patient's stored records, newest first.
    Future<std::vector<VitalSigns>> vitalSigns(std::string patientId);

    // The patient's ECG recordings as the server lists them, each with the patient attached.
    Future<std::vector<EcgRecord>> ecgRecords(Patient patient);
    // The sample blocks of one recording, in the order the server sends them.
    Future<std::vector<EcgSample>> ecgSamples(std::string patientId, int key);

    std::string addressText() const;

private:
    // A gRPC failure with a message that names the server; other errors as they are.
    Error describe(const Error& error) const;

    ServerAddress m_address;
    Micros m_connectTimeout;
    std::shared_ptr<PulsaClient> m_client;
};

}  // namespace pulsa::report
