#include "server_session.h"

#include <grpcpp/support/status_code_enum.h>

namespace pulsa::report {

namespace {

// Settles with the future's result, or fails with onTimeout when it takes longer than timeout.
template <class T>
Future<T> withTimeout(Future<T> future, Micros timeout, Error onTimeout)
{
    Promise<T> result;
    auto timer = std::make_shared<Timer>();
    timer->start(timeout, [result, onTimeout]() mutable { result.reject(onTimeout); });
    future.then(
        [result, timer](const T& value) mutable {
            timer->cancel();
            result.resolve(value);
        },
        [result, timer](const Error& error) mutable {
            timer->cancel();
            result.reject(error);
        });
    return result.future();
}

}  // namespace

ServerSession::ServerSession(ServerAddress address, Micros connectTimeout)
    : m_address(std::move(address)), m_connectTimeout(connectTimeout),
      m_client(std::make_shared<PulsaClient>(
          PulsaServiceInfo{formatServerAddress(m_address), m_address.host, m_address.port}))
{}

ServerSession::~ServerSession()
{
    m_client->cancelAll();
}

std::string ServerSession::addressText() const
{
    return formatServerAddress(m_address);
}

Error ServerSession::describe(const Error& error) const
{
    if (error.isGrpc(grpc::StatusCode::UNAVAILABLE) || error.isGrpc(grpc::StatusCode::DEADLINE_EXCEEDED))
        return Error::grpc(error.code, "cannot reach " + addressText() + ": " + error.message);
    if (error.kind == Error::Kind::Grpc)
        return Error::grpc(error.code, addressText() + " answered with an error: " + error.message);
    return error;
}

Future<std::vector<Patient>> ServerSession::patients()
{
    Future<std::vector<Patient>> listing =
        withTimeout(m_client->getPatients(), m_connectTimeout,
                    Error::other("cannot reach " + addressText() + " within " +
                                 std::to_string(std::chrono::duration_cast<Seconds>(m_connectTimeout).count()) + " s"));
    try {
        co_return co_await listing;
    } catch (const PulsaException& e) {
        throw PulsaException(describe(e.error()));
    }
}

Future<Patient> ServerSession::patient(std::string patientId)
{
    Future<std::vector<Patient>> listing = patients();
    const std::vector<Patient> all = co_await listing;
    for (const Patient& p : all)
        if (p.patientId == patientId)
            co_return p;
    throw PulsaException(Error::notFound("no patient " + patientId + " is admitted on " + addressText()));
}

Future<std::vector<VitalSigns>> ServerSession::vitalSigns(std::string patientId)
{
    Future<std::vector<VitalSigns>> listing =
        withTimeout(m_client->getVitalSignsListOrderByDesc(patientId), kListTimeout,
                    Error::other(addressText() + " did not send the vital signs of " + patientId + " in time"));
    try {
        co_return co_await listing;
    } catch (const PulsaException& e) {
        throw PulsaException(describe(e.error()));
    }
}

Future<std::vector<EcgRecord>> ServerSession::ecgRecords(Patient patient)
{
    Future<std::vector<EcgRecord>> listing =
        withTimeout(m_client->getEcgRecords(patient.patientId), kListTimeout,
                    Error::other(addressText() + " did not send the ECG records of " + patient.patientId + " in time"));
    try {
        std::vector<EcgRecord> records = co_await listing;
        for (EcgRecord& r : records) {
            r.patientId = patient.patientId;
            r.patient = patient;
        }
        co_return records;
    } catch (const PulsaException& e) {
        throw PulsaException(describe(e.error()));
    }
}

Future<std::vector<EcgSample>> ServerSession::ecgSamples(std::string patientId, int key)
{
    Future<std::vector<EcgSample>> listing =
        withTimeout(m_client->readEcgRecord(patientId, key), kListTimeout,
                    Error::other(addressText() + " did not send ECG record " + std::to_string(key) + " in time"));
    try {
        co_return co_await listing;
    } catch (const PulsaException& e) {
        throw PulsaException(describe(e.error()));
    }
}

}  // namespace pulsa::report
